/*
 * Numbers the slaves of the bus scan and collects where their variables lie in the process image.
 * A start-up first runs myPrepare, which looks up each scanned identity on the master and packs
 * the slaves it finds at the front of CfgSlaveList and SlaveListNum. mySetupAll then walks that
 * front part and builds one output and one input list per slave, so the same index means the same
 * slave in all four containers. They are plain globals with no lock, so a reader must wait until
 * the start-up has finished.
 */
#include "ethercat/ec_slave_list.h"

#include <cstdint>
#include <memory>
#include <new>

#include "ethercat/ec_app.h"
#include "ethercat/ec_app_port.h"
#include "ethercat/slave_report.h"
#include "platform/ecat/ecat_master.h"
#include "platform/os_clock.h"

// Only read here: its length sizes the lists in myPrepare and bounds the loop in mySetupAll.
BusSlaveIdList busSlaveIdList;
std::vector<ecat::CfgSlaveInfo> CfgSlaveList;
std::vector<uint32_t> SlaveListNum;
PdVarTables PdOutVarTables;
PdVarTables PdInVarTables;

namespace {

// The kit lists a slave's variables into room the caller provides.
void collectVars(ecat::Master& m, const ecat::CfgSlaveInfo& slave, bool inputs, uint8_t* base,
                 std::vector<PdVarEntry>& list)
{
    // The configured count is the room offered to the master. A slave without variables still gets
    // one element, so the pointer passed on is a real one.
    const uint32_t wanted = inputs ? slave.numInpVars : slave.numOutpVars;
    std::unique_ptr<ecat::VarInfo[]> vars(new (std::nothrow) ecat::VarInfo[wanted ? wanted : 1]);
    if (!vars) {
        ecatPrintf("Malloc memory fail");
        return;
    }
    uint32_t count = 0;
    const uint32_t r = inputs ? m.slaveInputVars(slave.autoIncAddress, vars.get(), wanted, count)
                              : m.slaveOutputVars(slave.autoIncAddress, vars.get(), wanted, count);
    if (r != ecat::RES_OK) {
        ecatErrorPrintf("ERROR: reading the slave's %s variables failed (Result = %s 0x%x)",
                        inputs ? "input" : "output", ecat::errorText(r), r);
        // Nothing has been appended yet, so the slave keeps an empty list and the start-up goes
        // on.
        return;
    }
    ecatLogLine(kEcApiFile, "mySetup", inputs ? 342 : 309,
                inputs ? "mySetup mySlaveInVarInfoNum= %d" : "mySetup mySlaveOutVarInfoNum= %d",
                static_cast<int>(count));
    // Only the filled entries are taken. The division drops the bit position: bit offset 19 gives
    // base + 2, and the entry's place within that byte is not kept.
    for (uint32_t i = 0; i < count; ++i)
        list.push_back({vars[i].index, vars[i].subIndex, base + vars[i].bitOffset / 8});
}

}  // namespace

// Gives equal devices distinct instance numbers, since vendor and product alone cannot tell them
// apart. The identities A, B, A, A give 0, 0, 1, 2.
void numberSlaveInstances(std::vector<int>& instances)
{
    instances.assign(busSlaveIdList.size(), 0);
    for (size_t i = 0; i < busSlaveIdList.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (busSlaveIdList[j].vendorId == busSlaveIdList[i].vendorId &&
                busSlaveIdList[j].productCode == busSlaveIdList[i].productCode)
                ++instances[i];
}

// Stores one slave at position `found` and returns the next free position. Without a master, a
// matching station or room in the lists, it returns `found` unchanged, so an unmatched slave
// leaves no gap.
int findSlaves(int found, uint32_t vendorId, uint32_t productCode, int instance)
{
    ecatPrintf("\n___________________myprepare_____________________________________");
    uint16_t station = 0;
    ecat::Master* m = ecatMaster();
    if (!m || !findSlaveStationAddress(*m, instance, vendorId, productCode, &station)) return found;
    const size_t k = static_cast<size_t>(found);
    if (k >= SlaveListNum.size() || k >= CfgSlaveList.size()) return found;
    SlaveListNum[k] = static_cast<uint32_t>(found);
    ecatLogLine(kEcApiFile, "findSlaves", 236, "findSlaves SlaveList[%d].List_Num = 0x%x", found, found);
    ecat::CfgSlaveInfo info;
    // A record that cannot be read keeps what it had.
    if (m && m->cfgSlaveInfo(station, info) == ecat::RES_OK)
        CfgSlaveList[k] = info;
    else
        ecatErrorPrintf("ERROR: reading the configured slave information failed.");
    ecatPrintf("(%d)my drive have find", found + 1);
    ecatPrintf("Adress is %x", station);
    // The slave counts as found even when its record could not be read.
    return found + 1;
}

int myPrepare()
{
    std::vector<int> instances;
    numberSlaveInstances(instances);
    const size_t n = busSlaveIdList.size();
    // Both lists need their full length before the loop, because findSlaves refuses positions
    // beyond their end.
    CfgSlaveList.resize(n);
    SlaveListNum.resize(n, SLAVE_LIST_UNMATCHED);
    int found = 0;
    for (size_t i = 0; i < n; ++i) {
        ecatLogLine(kEcApiFile, "myPrepare", 258, "Prepare i=%d,SlaveData=%d,num=%d", static_cast<int>(i),
                    static_cast<int>(n), instances[i]);
        found = findSlaves(found, busSlaveIdList[i].vendorId, busSlaveIdList[i].productCode, instances[i]);
    }
    return 0;
}

// Fills the tables at `number`, which must already exist; mySetupAll appends them just before the
// call. The result is 0 in every case, so it tells nothing about success.
int mySetup(const ecat::CfgSlaveInfo& slave, int number)
{
    ecat::Master* m = ecatMaster();
    if (!m || number < 0 || static_cast<size_t>(number) >= PdOutVarTables.size()) return 0;
    uint8_t* out = m->processImageOut();
    uint8_t* in = m->processImageIn();
    ecatPrintf("\n___________________mysetup_____________________________________");
    // The address as a number; the text only labels the line.
    ecatPrintf("pbyPDOut%d", static_cast<int>(reinterpret_cast<uintptr_t>(out)));
    ecatPrintf("OutVarInfoNum = %d", slave.numOutpVars);
    collectVars(*m, slave, false, out, PdOutVarTables[static_cast<size_t>(number)]);
    ecatPrintf("pbyPDin%d", static_cast<int>(reinterpret_cast<uintptr_t>(in)));
    ecatPrintf("InVarInfoNum = %d", slave.numInpVars);
    collectVars(*m, slave, true, in, PdInVarTables[static_cast<size_t>(number)]);
    ecatLogLine(kEcApiFile, "mySetup", 352, "Setup SlaveList[%d] OutVarInfoNum=%d, InVarInfoNum=%d", number,
                slave.numOutpVars, slave.numInpVars);
    return 0;
}

int mySetupAll()
{
    PdOutVarTables.clear();
    PdInVarTables.clear();
    ecat::Master* m = ecatMaster();
    if (m && !busSlaveIdList.empty()) {
        // Found slaves sit at the front, so the first unmatched mark ends the walk. A missing
        // output image ends it too, before any address is computed from a null base.
        for (size_t i = 0; i < busSlaveIdList.size() && i < SlaveListNum.size() && i < CfgSlaveList.size() &&
                           SlaveListNum[i] != SLAVE_LIST_UNMATCHED && m->processImageOut();
             ++i) {
            PdOutVarTables.emplace_back();
            PdInVarTables.emplace_back();
            mySetup(CfgSlaveList[i], static_cast<int>(i));
        }
    }
    // As many milliseconds as the cycle has microseconds: the slaves settle in SAFEOP. The
    // simulated bus has none to settle: its slaves take each state the cycle after it is asked,
    // and a start that paid the settling here would be a second late for nothing.
    if (m == nullptr || m->drivesNetworkCard()) os::sleepMs(ecatCycleTimeUs());
    return 0;
}

// Hands out copies of the lists, but the addresses in them still point into the live process
// image.
void ecatGetPdVarTables(PdVarTables& outputs, PdVarTables& inputs)
{
    outputs = PdOutVarTables;
    inputs = PdInVarTables;
}
