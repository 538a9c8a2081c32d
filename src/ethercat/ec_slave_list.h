#pragma once
// The slaves the bus start-up found and numbered, and their process-data variables: which
// bus slave is which configured slave (CfgSlaveList, the SDO slave numbers), and for each
// found slave its output and input variables with their addresses in the process image.
//
// Built by the master task during a start-up attempt (myPrepare after INIT, mySetupAll
// after PREOP), read afterwards without a lock.
#include <cstdint>
#include <vector>

#include "ethercat/slave_info.h"
#include "platform/ecat/ecat_types.h"

struct PdVarEntry {
    uint16_t index = 0;
    uint16_t subIndex = 0;
    uint8_t* address = nullptr;  // image base + bit offset / 8
};

// One list per found slave, in slave order.
using PdVarTables = std::vector<std::vector<PdVarEntry>>;

constexpr uint32_t SLAVE_LIST_UNMATCHED = 0xffff;

extern BusSlaveIdList busSlaveIdList;  // the bus scan's identities in bus order
extern std::vector<ecat::CfgSlaveInfo> CfgSlaveList;
extern std::vector<uint32_t> SlaveListNum;
extern PdVarTables PdOutVarTables;
extern PdVarTables PdInVarTables;

// For each busSlaveIdList entry: how many earlier entries carry the same identity.
void numberSlaveInstances(std::vector<int>& instances);
int findSlaves(int found, uint32_t vendorId, uint32_t productCode, int instance);
int myPrepare();
int mySetup(const ecat::CfgSlaveInfo& slave, int number);
int mySetupAll();
void ecatGetPdVarTables(PdVarTables& outputs, PdVarTables& inputs);
