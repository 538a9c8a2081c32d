#include <gtest/gtest.h>

#include "platform/os_clock.h"
#include "test_ec_support.h"

using ecattest::BusCycle;
using ectest::AppBus;

namespace {

// A slave whose outputs put a variable at bit 12: one byte, four bits, then bit 12.
ecat::EniSlave oddModule(uint16_t station)
{
    ecat::EniSlave s;
    s.name = "odd";
    s.stationAddress = station;
    s.vendorId = 0x4321;
    s.productCode = 0x130;
    s.coe = true;
    ecattest::addVar(s.outputs, 0x7000, 0, 5, 8);
    for (uint8_t b = 1; b <= 5; ++b) ecattest::addVar(s.outputs, 0x7010, b, 1, 1);
    for (int i = 0; i < 9; ++i) ecattest::addVar(s.inputs, static_cast<uint16_t>(0x6000 + i), 0, 5, 8);
    return s;
}

// The slaves of a bus on a network card settle as many ms as the cycle has µs; the simulated
// bus's slaves have nothing to settle.
void prepareAndSetUp(AppBus& app, BusCycle& cycle, bool card = true)
{
    (void)cycle;
    app.bus.card = card;
    myPrepare();
    ASSERT_TRUE(app.walkTo(ecat::STATE_PREOP));
    os::VirtualClock clock;
    os::installClock(&clock);
    ecatSetCycleTimeUs(2000);
    const int64_t before = os::monotonicMs();
    mySetupAll();
    EXPECT_EQ(card ? 2000 : 0, os::monotonicMs() - before) << (card ? "network card" : "simulated bus");
    os::installClock(nullptr);
    ecatSetCycleTimeUs(1000);
}

bool inside(const uint8_t* p, const uint8_t* base, uint32_t bytes) { return p >= base && p < base + bytes; }

}  // namespace

TEST(EcSlaveList, InstancesCountEarlierSlavesOfTheSameIdentity)
{
    busSlaveIdList = {{1, 2}, {3, 4}, {1, 2}, {1, 2}, {3, 5}};
    std::vector<int> instances;
    numberSlaveInstances(instances);
    EXPECT_EQ((std::vector<int>{0, 0, 1, 2, 0}), instances);
    busSlaveIdList.clear();
}

// Two drives of one type and a module: each drive finds its own station address, the
// tables have one list per slave with every variable, addresses inside the images.
TEST(EcSlaveList, ThreeSlavesGiveThreeNumberedEntries)
{
    AppBus app({ecattest::drive(1001), ecattest::drive(1002), oddModule(1003)});
    ASSERT_TRUE(app.ok);
    BusCycle cycle(app.bus);
    prepareAndSetUp(app, cycle);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), SlaveListNum);
    ASSERT_EQ(3u, CfgSlaveList.size());
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(1001 + k, CfgSlaveList[k].stationAddress);
        EXPECT_EQ(k, CfgSlaveList[k].slaveId);
    }
    PdVarTables out, in;
    ecatGetPdVarTables(out, in);
    ASSERT_EQ(3u, out.size());
    ASSERT_EQ(3u, in.size());
    EXPECT_EQ(3u, out[0].size());
    EXPECT_EQ(3u, in[1].size());
    EXPECT_EQ(6u, out[2].size());
    EXPECT_EQ(9u, in[2].size());
    uint8_t* obase = app.bus.processImageOut();
    uint8_t* ibase = app.bus.processImageIn();
    for (size_t k = 0; k < 3; ++k) {
        for (const PdVarEntry& e : out[k]) EXPECT_TRUE(inside(e.address, obase, app.bus.processImageOutSize()));
        for (const PdVarEntry& e : in[k]) EXPECT_TRUE(inside(e.address, ibase, app.bus.processImageInSize()));
    }
    EXPECT_EQ(0x6040, out[1][0].index);
    EXPECT_EQ(obase + 7, out[1][0].address);  // after the first drive's 7 output bytes
    // The module starts at byte 14; its bit 5 of 0x7010 is bit 12 of the module: byte + 1.
    EXPECT_EQ(0x7010, out[2][5].index);
    EXPECT_EQ(5, out[2][5].subIndex);
    EXPECT_EQ(obase + 14 + 1, out[2][5].address);
    EXPECT_EQ(obase + 14 + 1, out[2][1].address);  // bits of one byte share it
    const auto log = ectest::takeLog();
    EXPECT_EQ(1u, ectest::countLog(log, "Prepare i=1,SlaveData=3,num=1"));
    EXPECT_EQ(1u, ectest::countLog(log, "findSlaves SlaveList[2].List_Num = 0x2"));
    EXPECT_EQ(1u, ectest::countLog(log, "Setup SlaveList[2] OutVarInfoNum=6, InVarInfoNum=9"));
    EXPECT_EQ(1u, ectest::countLog(log, "mySetup mySlaveInVarInfoNum= 9"));
}

// A scanned slave that cannot be found on the bus is skipped: the found slaves keep the
// first positions, the rest stay unmatched, and the tables cover the found ones only.
TEST(EcSlaveList, SlaveNotOnTheBusIsSkipped)
{
    AppBus app({ecattest::drive(1001), ecattest::ioModule(1002)});
    busSlaveIdList.insert(busSlaveIdList.begin(), BusSlaveId{0x77, 0x88});
    BusCycle cycle(app.bus);
    prepareAndSetUp(app, cycle, false);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, SLAVE_LIST_UNMATCHED}), SlaveListNum);
    EXPECT_EQ(1001, CfgSlaveList[0].stationAddress);
    EXPECT_EQ(1002, CfgSlaveList[1].stationAddress);
    EXPECT_EQ(0, CfgSlaveList[2].stationAddress);  // zero-filled
    EXPECT_EQ(2u, PdOutVarTables.size());
}

// An earlier attempt's numbering stays where this attempt finds nothing.
TEST(EcSlaveList, EarlierNumbersSurviveAShorterAttempt)
{
    AppBus app({ecattest::drive(1001)});
    SlaveListNum = {0, 1, 2};
    busSlaveIdList = {{0x748, 0}, {0x55, 0x66}, {0x55, 0x66}};
    myPrepare();
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), SlaveListNum);
    EXPECT_EQ(3u, CfgSlaveList.size());
}

TEST(EcSlaveList, NoScanNoTables)
{
    AppBus app({ecattest::drive(1001)});
    busSlaveIdList.clear();
    myPrepare();
    EXPECT_TRUE(SlaveListNum.empty());
    os::VirtualClock clock;
    os::installClock(&clock);
    mySetupAll();
    os::installClock(nullptr);
    PdVarTables out{{}}, in{{}};
    ecatGetPdVarTables(out, in);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(in.empty());
}
