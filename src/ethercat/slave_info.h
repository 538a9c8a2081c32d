#pragma once
// Plain records that describe the slaves of the EtherCAT bus: what the slave manager knows
// of each configured slave, and the identity of each slave a bus scan found.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Slave kinds of SlaveInfo::kind and Slave::SlaveBase::kind.
enum SlaveKind : int32_t {
    SLAVE_KIND_SERVO = 0,
    SLAVE_KIND_IO = 1,
    SLAVE_KIND_OTHER = 2,
    SLAVE_KIND_NONE = 3,
};

// One configured slave, in bus order.
struct SlaveInfo {
    int32_t kind = SLAVE_KIND_SERVO;
    std::string name;  // type (enum) name
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
    int32_t slaveIndex = 0;  // 0-based bus position
    int32_t firstAxisIndex = 0;  // index of the slave's first handle in the slave list
    std::string jsonName;
    int32_t diCount = 0;
    int32_t doCount = 0;
    int32_t aiCount = 0;
    int32_t aoCount = 0;
    int32_t axisCount = 1;
    int32_t typeOrdinal = 0;  // earlier records of the same name

    SlaveInfo() = default;
    explicit SlaveInfo(std::string typeName) : name(std::move(typeName)) {}
};

// EtherCAT identity of one slave found on the bus.
struct BusSlaveId {
    uint32_t vendorId = 0;
    uint32_t productCode = 0;
};

// The identities of the bus slaves in bus order, as the bus scan reports them.
using BusSlaveIdList = std::vector<BusSlaveId>;
