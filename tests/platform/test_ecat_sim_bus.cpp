#include <gtest/gtest.h>

#include "platform/ecat/sim_slave.h"
#include "source_paths.h"
#include "test_ecat_support.h"

using namespace ecat;
using ecattest::BusCycle;
using ecattest::Recorder;

namespace {

constexpr uint32_t kStateTimeoutMs = 5000;

// A master configured with a drive and an IO module, a registered recorder.
class SimBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RES_OK, bus.init(InitParams()));
        ASSERT_EQ(RES_OK, bus.registerClient(&Recorder::callback, &rec, clientId));
    }

    void configure(const std::vector<EniSlave>& slaves = {ecattest::drive(1001), ecattest::ioModule(1002)})
    {
        ASSERT_EQ(RES_OK, bus.configure(ecattest::writeEni(dir, slaves))) << bus.lastConfigError();
    }

    void walkTo(uint16_t state)
    {
        for (uint16_t s : {STATE_INIT, STATE_PREOP, STATE_SAFEOP, STATE_OP}) {
            if (s > state) break;
            ASSERT_EQ(RES_OK, bus.setMasterState(s, kStateTimeoutMs)) << stateName(s);
        }
    }

    VarInfo var(uint16_t autoInc, bool inputs, uint16_t index, uint8_t sub = 0)
    {
        VarInfo vars[32];
        uint32_t n = 0;
        const uint32_t r =
            inputs ? bus.slaveInputVars(autoInc, vars, 32, n) : bus.slaveOutputVars(autoInc, vars, 32, n);
        EXPECT_EQ(RES_OK, r);
        for (uint32_t i = 0; i < n; ++i)
            if (vars[i].index == index && vars[i].subIndex == sub) return vars[i];
        ADD_FAILURE() << "no variable " << std::hex << index;
        return VarInfo();
    }

    testsupport::TempDir dir;
    SimBus bus;
    Recorder rec;
    uint32_t clientId = 0;
};

}  // namespace

TEST_F(SimBusTest, WalksToOpWithStateNotifications)
{
    configure();
    EXPECT_EQ(STATE_INIT, bus.masterState());
    EXPECT_EQ(RES_OK, bus.scanBus(1000));
    BusCycle cycle(bus);
    walkTo(STATE_OP);
    EXPECT_EQ(STATE_OP, bus.masterState());
    for (uint32_t id = 0; id < 2; ++id) {
        uint16_t cur = 0, req = 0;
        ASSERT_EQ(RES_OK, bus.slaveState(id, cur, req));
        EXPECT_EQ(STATE_OP, cur);
        EXPECT_EQ(STATE_OP, req);
    }
    StateChangeNotify n;
    ASSERT_TRUE(rec.last(NOTIFY_STATECHANGED, n));
    EXPECT_EQ(STATE_SAFEOP, n.oldState);
    EXPECT_EQ(STATE_OP, n.newState);
    EXPECT_EQ(3u, rec.count(NOTIFY_STATECHANGED));  // PREOP, SAFEOP, OP (INIT was already)
    EXPECT_EQ(1u, rec.count(NOTIFY_ALL_DEVICES_OPERATIONAL));
    EXPECT_EQ(6u, rec.count(NOTIFY_SLAVE_STATECHANGED));
    ScanStatusNotify scan;
    ASSERT_TRUE(rec.last(NOTIFY_SB_STATUS, scan));
    EXPECT_EQ(RES_OK, scan.result);
    EXPECT_EQ(2u, scan.slaveCount);

    // Back to INIT in one request.
    ASSERT_EQ(RES_OK, bus.setMasterState(STATE_INIT, kStateTimeoutMs));
    uint16_t cur = 0, req = 0;
    bus.slaveState(1, cur, req);
    EXPECT_EQ(STATE_INIT, cur);
}

TEST_F(SimBusTest, CallsBeforeTheirTimeAreRefused)
{
    SimBus fresh;
    uint8_t buf[4];
    uint32_t got = 0;
    EXPECT_EQ(ERR_INVALID_STATE, fresh.configure(""));
    EXPECT_EQ(ERR_INVALID_STATE, fresh.scanBus(100));
    EXPECT_EQ(ERR_INVALID_STATE, fresh.execJob(Job::PROCESS_ALL_RX_FRAMES));
    EXPECT_EQ(ERR_INVALID_STATE, fresh.setMasterState(STATE_INIT, 10));
    EXPECT_EQ(ERR_INVALID_STATE, fresh.sdoUpload(0, 0x6041, 0, buf, 4, got, 10));
    EXPECT_EQ(nullptr, fresh.processImageIn());
    EXPECT_EQ(ERR_INVALID_STATE, bus.init(InitParams()));  // already initialised
    InitParams zero;
    zero.cycleUs = 0;
    EXPECT_EQ(ERR_INVALID_PARAM, fresh.init(zero));
    configure();
    EXPECT_EQ(ERR_INVALID_PARAM, bus.setMasterState(3, 10));
    EXPECT_EQ(ERR_CFG_FILE, bus.configure(dir.file("missing.xml")));
    EXPECT_NE(std::string::npos, bus.lastConfigError().find("cannot open"));
}

TEST_F(SimBusTest, StateChangesNeedTheJobTask)
{
    configure();
    EXPECT_EQ(ERR_TIMEOUT, bus.setMasterState(STATE_PREOP, 50));
    EXPECT_EQ(STATE_INIT, bus.masterState());
}

TEST_F(SimBusTest, GeneratedConfigurationStopsAtPreop)
{
    bus.setBusLayout({ecattest::drive(1), ecattest::ioModule(2)});
    ASSERT_EQ(RES_OK, bus.configure(""));
    EXPECT_EQ(2u, bus.numConfiguredSlaves());
    EXPECT_EQ(RES_OK, bus.scanBus(100));
    BusCycle cycle(bus);
    walkTo(STATE_PREOP);
    EXPECT_EQ(ERR_NOT_SUPPORTED, bus.setMasterState(STATE_SAFEOP, kStateTimeoutMs));
    uint32_t n = 99;
    VarInfo vars[4];
    EXPECT_EQ(RES_OK, bus.slaveOutputVars(0, vars, 4, n));
    EXPECT_EQ(0u, n);
}

// Each layout change against the configuration: what the scan reports.
TEST_F(SimBusTest, ScanReportsTheFirstDifference)
{
    const EniSlave extra = ecattest::ioModule(3000, 0x99, 0x77);
    struct Case {
        const char* what;
        std::function<void(SimBus&)> edit;
        uint32_t connected;
        uint16_t a1, a2;
        uint32_t busVendor, busProduct, cfgVendor, cfgProduct;
    } cases[] = {
        {"first differs", [](SimBus& b) { b.setBusSlaveIdentity(0, 0x1, 0x2); }, 3, 1, 0, 0x1, 0x2, 0x748, 0},
        {"missing first", [](SimBus& b) { b.removeBusSlave(0); }, 2, 0, 0xFFFF, 0xB95, 0x521, 0x748, 0},
        {"missing last", [](SimBus& b) { b.removeBusSlave(2); }, 2, 0xFFFF, 0xFFFE, 0, 0, 0xB95, 0x521},
        {"extra at end", [&](SimBus& b) { b.insertBusSlave(3, extra); }, 4, 0xFFFE, 0xFFFD, 0x99, 0x77, 0, 0},
        {"extra in middle", [&](SimBus& b) { b.insertBusSlave(1, extra); }, 4, 0, 0xFFFF, 0x99, 0x77, 0x748, 0},
        {"other identity", [](SimBus& b) { b.setBusSlaveIdentity(1, 0x748, 0x5); }, 3, 0, 0xFFFF, 0x748, 0x5, 0x748, 0},
    };
    configure({ecattest::drive(1001), ecattest::drive(1002), ecattest::ioModule(1003)});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        bus.clearBusEdits();
        k.edit(bus);
        rec.clear();
        EXPECT_EQ(ERR_BUS_CONFIG_MISMATCH, bus.scanBus(1000));
        EXPECT_EQ(k.connected, bus.numConnectedSlaves());
        ASSERT_EQ(1u, rec.count(NOTIFY_SB_MISMATCH));
        MismatchNotify m;
        ASSERT_TRUE(rec.last(NOTIFY_SB_MISMATCH, m));
        EXPECT_EQ(k.a1, m.prevAutoIncAddress);
        EXPECT_EQ(k.a2, m.busAutoIncAddress);
        EXPECT_EQ(k.busVendor, m.busVendorId);
        EXPECT_EQ(k.busProduct, m.busProductCode);
        EXPECT_EQ(k.cfgVendor, m.cfgVendorId);
        EXPECT_EQ(k.cfgProduct, m.cfgProductCode);
        ScanStatusNotify s;
        ASSERT_TRUE(rec.last(NOTIFY_SB_STATUS, s));
        EXPECT_EQ(ERR_BUS_CONFIG_MISMATCH, s.result);
        // A bus that differs does not leave INIT.
        EXPECT_EQ(ERR_BUS_CONFIG_MISMATCH, bus.setMasterState(STATE_PREOP, 100));
    }
    bus.clearBusEdits();
    EXPECT_EQ(RES_OK, bus.scanBus(1000));
}

TEST_F(SimBusTest, BlockingTheUnexpectedSlaveLetsTheBusStart)
{
    configure();
    bus.insertBusSlave(1, ecattest::ioModule(3000, 0x99, 0x77));
    ASSERT_EQ(ERR_BUS_CONFIG_MISMATCH, bus.scanBus(1000));
    MismatchNotify m;
    ASSERT_TRUE(rec.last(NOTIFY_SB_MISMATCH, m));
    ASSERT_TRUE(bus.blockingAvailable());
    ASSERT_EQ(RES_OK, bus.blockNode(m, 2000));
    EXPECT_EQ(2u, bus.numConnectedSlaves());
    EXPECT_EQ(RES_OK, bus.scanBus(1000));
    BusCycle cycle(bus);
    walkTo(STATE_OP);
}

TEST_F(SimBusTest, BusAndConfiguredSlaveInfo)
{
    configure();
    bus.insertBusSlave(2, ecattest::ioModule(3000, 0x99, 0x77));
    BusSlaveInfo b;
    ASSERT_EQ(RES_OK, bus.busSlaveInfo(0xFFFF, b));
    EXPECT_EQ(0xB95u, b.vendorId);
    EXPECT_EQ(1002, b.stationAddress);
    EXPECT_EQ(1u, b.slaveId);
    EXPECT_EQ(PORT_A | PORT_B, b.ports);
    EXPECT_EQ(0u, b.neighbour[0]);
    ASSERT_EQ(RES_OK, bus.busSlaveInfo(0xFFFE, b));  // the unexpected one: last, not placed
    EXPECT_EQ(0x99u, b.vendorId);
    EXPECT_EQ(0, b.stationAddress);
    EXPECT_EQ(PORT_A, b.ports);
    EXPECT_EQ(ERR_NOT_FOUND, bus.busSlaveInfo(0xFFFD, b));

    CfgSlaveInfo c;
    ASSERT_EQ(RES_OK, bus.cfgSlaveInfo(1001, c));
    EXPECT_EQ(0u, c.slaveId);
    EXPECT_EQ(0u, c.autoIncAddress);
    EXPECT_EQ(1, c.present);
    EXPECT_EQ(3, c.numOutpVars);
    EXPECT_EQ(3, c.numInpVars);
    ASSERT_EQ(RES_OK, bus.cfgSlaveInfo(1002, c));
    EXPECT_EQ(0xFFFF, c.autoIncAddress);
    EXPECT_EQ(5, c.numOutpVars);
    EXPECT_EQ(ERR_NOT_FOUND, bus.cfgSlaveInfo(3000, c));

    VarInfo vars[2];
    uint32_t n = 0;
    ASSERT_EQ(RES_OK, bus.slaveOutputVars(0xFFFF, vars, 2, n));  // only as many as room
    EXPECT_EQ(2u, n);
    EXPECT_EQ(0x7011, vars[0].index);
    EXPECT_EQ(0x7020, vars[1].index);
    EXPECT_EQ(1, vars[1].subIndex);
    EXPECT_EQ(1u, vars[1].bitSize);
    EXPECT_EQ(ERR_NOT_FOUND, bus.slaveInputVars(0xFFFD, vars, 2, n));
}

TEST_F(SimBusTest, SlaveThatStaysInPreopFailsSafeop)
{
    configure();
    bus.refuseStateAbove(1, STATE_PREOP);
    ASSERT_EQ(RES_OK, bus.scanBus(1000));
    BusCycle cycle(bus);
    walkTo(STATE_PREOP);
    EXPECT_EQ(ERR_SLAVE_ERROR, bus.setMasterState(STATE_SAFEOP, kStateTimeoutMs));
    EXPECT_EQ(STATE_PREOP, bus.masterState());
    uint16_t cur = 0, req = 0;
    bus.slaveState(1, cur, req);
    EXPECT_EQ(STATE_PREOP | STATE_ERROR_FLAG, cur);
    EXPECT_GE(rec.count(NOTIFY_STATUS_SLAVE_ERROR), 1u);
    // Going back acknowledges the error.
    EXPECT_EQ(RES_OK, bus.setMasterState(STATE_PREOP, kStateTimeoutMs));
    bus.slaveState(1, cur, req);
    EXPECT_EQ(STATE_PREOP, cur);
}

TEST_F(SimBusTest, DriveFollowsTargetThroughTheProcessImage)
{
    configure();
    ASSERT_EQ(RES_OK, bus.scanBus(1000));
    uint8_t* out = bus.processImageOut();
    uint8_t* in = bus.processImageIn();
    ASSERT_NE(nullptr, out);
    ASSERT_NE(nullptr, in);
    const VarInfo cw = var(0, false, 0x6040), target = var(0, false, 0x607A), mode = var(0, false, 0x6060);
    const VarInfo sw = var(0, true, 0x6041), actual = var(0, true, 0x6064);

    std::atomic<int> command{0};
    std::atomic<int> targetPos{0};
    std::atomic<int> status{0};
    std::atomic<int> position{0};
    BusCycle cycle(bus, [&] {
        status = static_cast<int>(ecattest::readImage(in, sw));
        position = static_cast<int>(ecattest::readImage(in, actual));
        ecattest::writeImage(out, cw, command);
        ecattest::writeImage(out, target, targetPos);
        ecattest::writeImage(out, mode, 8);
    });
    walkTo(STATE_OP);
    ASSERT_TRUE(cycle.waitCycles(3));
    EXPECT_EQ(0x0040, status & 0x6F);  // switch on disabled

    struct Step {
        int controlword;
        int statusMask;
        int status;
    } steps[] = {{0x06, 0x6F, 0x21}, {0x07, 0x6F, 0x23}, {0x0F, 0x6F, 0x27}};
    for (const Step& s : steps) {
        command = s.controlword;
        ASSERT_TRUE(cycle.waitCycles(4));
        EXPECT_EQ(s.status, status & s.statusMask) << std::hex << s.controlword;
    }
    for (int t : {1000, -250000, 123456789}) {
        targetPos = t;
        ASSERT_TRUE(cycle.waitCycles(4));
        EXPECT_EQ(t, position.load());
    }
    // Disabled again: the position stays where it is.
    command = 0x06;
    ASSERT_TRUE(cycle.waitCycles(4));
    targetPos = 5;
    ASSERT_TRUE(cycle.waitCycles(4));
    EXPECT_EQ(123456789, position.load());
    int64_t odActual = 0;
    ASSERT_TRUE(bus.getObject(0, 0x6064, 0, odActual));
    EXPECT_EQ(123456789, odActual);
}

TEST_F(SimBusTest, BrakeHeldAxisStandsWhileItsTorqueRisesUntilTheBrakeOpens)
{
    configure();
    ASSERT_EQ(RES_OK, bus.scanBus(1000));
    uint8_t* out = bus.processImageOut();
    const VarInfo cw = var(0, false, 0x6040), target = var(0, false, 0x607A), mode = var(0, false, 0x6060);
    std::atomic<int> command{0};
    std::atomic<int> targetPos{0};
    BusCycle cycle(bus, [&] {
        ecattest::writeImage(out, cw, command);
        ecattest::writeImage(out, target, targetPos);
        ecattest::writeImage(out, mode, 8);
    });
    walkTo(STATE_OP);
    // The 10-byte brake record goes whole both ways.
    const uint8_t record[10] = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(RES_OK, bus.sdoDownload(0, 0x2193, 2, record, sizeof record, 1000));
    uint8_t back[16] = {0};
    uint32_t got = 0;
    ASSERT_EQ(RES_OK, bus.sdoUpload(0, 0x2193, 2, back, sizeof back, got, 1000));
    EXPECT_EQ(10u, got);
    EXPECT_EQ(0, std::memcmp(record, back, sizeof record));
    // Enabled straight from switch-on disabled, with the brake under the brake object.
    command = 0x0F;
    ASSERT_TRUE(cycle.waitCycles(5));
    DriveState ds;
    ASSERT_TRUE(bus.driveState(0, 0, ds));
    ASSERT_EQ(DriveState::OPERATION_ENABLED, ds);
    targetPos = 1000;
    ASSERT_TRUE(cycle.waitCycles(10));
    int64_t position = -1, torque = 0, torqueLater = 0;
    ASSERT_TRUE(bus.getObject(0, 0x6064, 0, position));
    ASSERT_TRUE(bus.getObject(0, 0x6077, 0, torque));
    EXPECT_EQ(0, position);
    EXPECT_GT(torque, 0);
    ASSERT_TRUE(cycle.waitCycles(10));
    ASSERT_TRUE(bus.getObject(0, 0x6077, 0, torqueLater));
    EXPECT_GT(torqueLater, torque);
    // Opened: the axis follows and pushes no more.
    const uint8_t open[2] = {2, 0};
    ASSERT_EQ(RES_OK, bus.sdoDownload(0, 0x2194, 0, open, sizeof open, 1000));
    ASSERT_TRUE(cycle.waitCycles(4));
    ASSERT_TRUE(bus.getObject(0, 0x6064, 0, position));
    ASSERT_TRUE(bus.getObject(0, 0x6077, 0, torque));
    EXPECT_EQ(1000, position);
    EXPECT_EQ(0, torque);
}

// A drive kept from operation (its enable input off, as a test sets it from outside) leaves
// operation enabled for switched on while enabled, cannot be enabled while kept, and is enabled
// again once let go; its neighbour on the bus stays as it is.
TEST_F(SimBusTest, WithheldDriveStaysSwitchedOnUntilLetGo)
{
    configure();
    ASSERT_EQ(RES_OK, bus.scanBus(1000));
    uint8_t* out = bus.processImageOut();
    uint8_t* in = bus.processImageIn();
    const VarInfo cw = var(0, false, 0x6040), sw = var(0, true, 0x6041);
    std::atomic<int> command{0x0F};
    std::atomic<int> status{0};
    BusCycle cycle(bus, [&] {
        status = static_cast<int>(ecattest::readImage(in, sw));
        ecattest::writeImage(out, cw, command);
    });
    walkTo(STATE_OP);
    ASSERT_TRUE(cycle.waitCycles(5));
    DriveState ds;
    ASSERT_TRUE(bus.driveState(0, 0, ds));
    ASSERT_EQ(DriveState::OPERATION_ENABLED, ds);

    std::atomic<bool>& kept = simDrivePanel().withheld[0][0];
    struct Step {
        bool kept;
        int command;
        DriveState expected;
        int statusBits;  // status word & 0x6F
    } steps[] = {
        {true, 0x0F, DriveState::SWITCHED_ON, 0x23},  // dropped while enabled
        {true, 0x06, DriveState::READY_TO_SWITCH_ON, 0x21},  // shut down
        {true, 0x0F, DriveState::SWITCHED_ON, 0x23},  // enabled again: held back
        {false, 0x0F, DriveState::OPERATION_ENABLED, 0x27},  // let go
    };
    for (const Step& s : steps) {
        kept = s.kept;
        command = s.command;
        ASSERT_TRUE(cycle.waitCycles(5));
        ASSERT_TRUE(bus.driveState(0, 0, ds));
        EXPECT_EQ(s.expected, ds) << s.kept << " " << s.command;
        EXPECT_EQ(s.statusBits, status & 0x6F) << s.kept << " " << s.command;
    }
    kept = false;
}

TEST_F(SimBusTest, DriveFaultShowsInStatusErrorCodeAndEmergency)
{
    configure();
    ASSERT_EQ(RES_OK, bus.scanBus(1000));
    uint8_t* out = bus.processImageOut();
    uint8_t* in = bus.processImageIn();
    const VarInfo cw = var(0, false, 0x6040), sw = var(0, true, 0x6041), err = var(0, true, 0x603F);
    std::atomic<int> command{0x0F};
    std::atomic<int> status{0};
    std::atomic<int> code{0};
    BusCycle cycle(bus, [&] {
        status = static_cast<int>(ecattest::readImage(in, sw));
        code = static_cast<int>(ecattest::readImage(in, err));
        ecattest::writeImage(out, cw, command);
    });
    walkTo(STATE_OP);
    command = 0x06;
    ASSERT_TRUE(cycle.waitCycles(3));
    command = 0x0F;
    ASSERT_TRUE(cycle.waitCycles(5));
    ASSERT_EQ(0x27, status & 0x6F);

    ASSERT_TRUE(bus.injectDriveFault(0, 0, 0x7305));
    EXPECT_FALSE(bus.injectDriveFault(0, 1, 0x7305));  // a one-axis drive
    EXPECT_FALSE(bus.injectDriveFault(1, 0, 0x7305));  // not a drive
    ASSERT_TRUE(cycle.waitCycles(3));
    EXPECT_EQ(0x08, status & 0x4F);
    EXPECT_EQ(0x7305, code.load());
    MailboxNotify m;
    ASSERT_TRUE(rec.last(NOTIFY_MBOXRCV, m));
    EXPECT_EQ(0x7305, m.errorCode);
    EXPECT_EQ(1001, m.stationAddress);

    // Fault reset on the rising edge of bit 7, then the drive can be enabled again.
    command = 0x80;
    ASSERT_TRUE(cycle.waitCycles(3));
    EXPECT_EQ(0x40, status & 0x4F);
    EXPECT_EQ(0, code.load());
    DriveState ds;
    ASSERT_TRUE(bus.driveState(0, 0, ds));
    EXPECT_EQ(DriveState::SWITCH_ON_DISABLED, ds);
}

TEST_F(SimBusTest, LinkLossDuringOpAndRecovery)
{
    configure();
    ASSERT_EQ(RES_OK, bus.scanBus(1000));
    uint8_t* out = bus.processImageOut();
    const VarInfo cw = var(0, false, 0x6040);
    std::atomic<int> command{0x06};
    BusCycle cycle(bus, [&] { ecattest::writeImage(out, cw, command); });
    walkTo(STATE_OP);
    ASSERT_TRUE(cycle.waitCycles(3));
    command = 0x0F;
    ASSERT_TRUE(cycle.waitCycles(4));
    DriveState ds;
    ASSERT_TRUE(bus.driveState(0, 0, ds));
    ASSERT_EQ(DriveState::OPERATION_ENABLED, ds);
    rec.clear();
    bus.setLinkConnected(false);
    EXPECT_EQ(ERR_LINK_DISCONNECTED, bus.execJob(Job::PROCESS_ALL_RX_FRAMES));
    EXPECT_EQ(ERR_LINK_DISCONNECTED, bus.execJob(Job::SEND_ALL_CYC_FRAMES));
    EXPECT_EQ(0u, bus.numConnectedSlaves());
    EXPECT_EQ(2u, bus.numConfiguredSlaves());
    EXPECT_GE(rec.count(NOTIFY_ETH_LINK_NOT_CONNECTED), 1u);
    EXPECT_EQ(1u, rec.count(NOTIFY_NOT_ALL_DEVICES_OPERATIONAL));
    EXPECT_EQ(ERR_LINK_DISCONNECTED, bus.setMasterState(STATE_INIT, 100));
    uint16_t cur = 0, req = 0;
    bus.slaveState(0, cur, req);
    EXPECT_EQ(STATE_SAFEOP | STATE_ERROR_FLAG, cur);
    ASSERT_TRUE(bus.driveState(0, 0, ds));
    EXPECT_EQ(DriveState::FAULT, ds);

    bus.setLinkConnected(true);
    EXPECT_EQ(1u, rec.count(NOTIFY_ETH_LINK_CONNECTED));
    EXPECT_EQ(STATE_OP, bus.masterState());
    walkTo(STATE_OP);  // INIT clears the errors, then up again
    bus.slaveState(0, cur, req);
    EXPECT_EQ(STATE_OP, cur);
    EXPECT_EQ(1u, rec.count(NOTIFY_ALL_DEVICES_OPERATIONAL));
}

TEST_F(SimBusTest, FrameLossIsReportedByTheReceiveJob)
{
    configure();
    bus.injectFrameLoss(2);
    bool all = true;
    EXPECT_EQ(RES_OK, bus.execJob(Job::PROCESS_ALL_RX_FRAMES, &all));
    EXPECT_FALSE(all);
    EXPECT_EQ(RES_OK, bus.execJob(Job::PROCESS_ALL_RX_FRAMES, &all));
    EXPECT_FALSE(all);
    EXPECT_EQ(RES_OK, bus.execJob(Job::PROCESS_ALL_RX_FRAMES, &all));
    EXPECT_TRUE(all);
}

TEST_F(SimBusTest, ModuleKeepsOutputsAndShowsSetInputs)
{
    configure();
    ASSERT_EQ(RES_OK, bus.scanBus(1000));
    uint8_t* out = bus.processImageOut();
    uint8_t* in = bus.processImageIn();
    const VarInfo dout = var(0xFFFF, false, 0x7011), din = var(0xFFFF, true, 0x6001);
    const VarInfo bit3 = var(0xFFFF, false, 0x7020, 3);
    std::atomic<int> inputs{0};
    BusCycle cycle(bus, [&] {
        inputs = static_cast<int>(ecattest::readImage(in, din));
        ecattest::writeImage(out, dout, 0xA55A);
        out[bit3.bitOffset / 8] |= static_cast<uint8_t>(1u << (bit3.bitOffset % 8));
    });
    walkTo(STATE_OP);
    ASSERT_TRUE(bus.setObject(1, 0x6001, 0, 0x1234));
    ASSERT_TRUE(cycle.waitCycles(3));
    EXPECT_EQ(0x1234, inputs.load());
    int64_t v = 0;
    ASSERT_TRUE(bus.getObject(1, 0x7011, 0, v));
    EXPECT_EQ(0xA55A, v);
    ASSERT_TRUE(bus.getObject(1, 0x7020, 3, v));
    EXPECT_EQ(1, v);
    ASSERT_TRUE(bus.getObject(1, 0x7020, 2, v));
    EXPECT_EQ(0, v);
    EXPECT_FALSE(bus.getObject(1, 0x1234, 0, v));
    EXPECT_FALSE(bus.getObject(7, 0x7011, 0, v));
}

TEST_F(SimBusTest, SdoTransfers)
{
    configure();
    ASSERT_EQ(RES_OK, bus.scanBus(1000));
    BusCycle cycle(bus);
    uint8_t buf[8] = {0};
    uint32_t got = 0;
    // In INIT the slave has no mailbox.
    EXPECT_EQ(ERR_SDO_NO_MAILBOX, bus.sdoUpload(0, 0x6041, 0, buf, 2, got, 1000));
    walkTo(STATE_PREOP);

    ASSERT_EQ(RES_OK, bus.sdoUpload(0, 0x1018, 1, buf, 4, got, 1000));
    EXPECT_EQ(4u, got);
    EXPECT_EQ(0x748u, buf[0] | buf[1] << 8 | buf[2] << 16 | static_cast<uint32_t>(buf[3]) << 24);
    const uint8_t home[4] = {0x78, 0x56, 0x34, 0x12};
    ASSERT_EQ(RES_OK, bus.sdoDownload(0, 0x607C, 0, home, 4, 1000));
    ASSERT_EQ(RES_OK, bus.sdoUpload(0, 0x607C, 0, buf, 8, got, 1000));  // more room than needed
    EXPECT_EQ(4u, got);
    EXPECT_EQ(0, std::memcmp(home, buf, 4));

    struct Case {
        const char* what;
        bool upload;
        uint32_t slave;
        uint16_t index;
        uint8_t sub;
        uint32_t length;
        uint32_t result;
    } cases[] = {
        {"unknown object", true, 0, 0x2345, 0, 4, ERR_SDO_OBJECT_MISSING},
        {"unknown subindex", false, 0, 0x1018, 9, 4, ERR_SDO_OBJECT_MISSING},
        {"buffer too small", true, 0, 0x6064, 0, 2, ERR_SDO_SIZE_MISMATCH},
        {"wrong write size", false, 0, 0x6040, 0, 4, ERR_SDO_SIZE_MISMATCH},
        {"read-only object", false, 0, 0x6041, 0, 2, ERR_SDO_READ_ONLY},
        {"read-only input of a module", false, 1, 0x6001, 0, 2, ERR_SDO_READ_ONLY},
        {"no such slave", true, 5, 0x6041, 0, 2, ERR_INVALID_PARAM},
        {"zero length", true, 0, 0x6041, 0, 0, ERR_INVALID_PARAM},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const uint32_t r = k.upload ? bus.sdoUpload(k.slave, k.index, k.sub, buf, k.length, got, 1000)
                                    : bus.sdoDownload(k.slave, k.index, k.sub, buf, k.length, 1000);
        EXPECT_EQ(k.result, r) << errorText(r);
    }
}

TEST_F(SimBusTest, SdoTimesOutWithoutAnswer)
{
    configure();
    ASSERT_EQ(RES_OK, bus.scanBus(1000));
    uint8_t buf[2] = {0};
    uint32_t got = 0;
    {
        BusCycle cycle(bus);
        walkTo(STATE_PREOP);
    }
    // No job task carries the transfer.
    EXPECT_EQ(ERR_TIMEOUT, bus.sdoUpload(0, 0x6041, 0, buf, 2, got, 100));
    // A silent mailbox never answers, the other slave still does.
    BusCycle cycle(bus);
    ASSERT_TRUE(cycle.waitCycles(1));
    bus.setMasterState(STATE_INIT, kStateTimeoutMs);
    bus.setSlaveSilent(0, true);
    walkTo(STATE_PREOP);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ERR_TIMEOUT, bus.sdoDownload(0, 0x607C, 0, buf, 2, 200));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(190));
    EXPECT_EQ(RES_OK, bus.sdoUpload(1, 0x1018, 0, buf, 1, got, 1000));
}

TEST_F(SimBusTest, ImagePointersStayUntilDeinit)
{
    configure();
    uint8_t* in = bus.processImageIn();
    uint8_t* out = bus.processImageOut();
    EXPECT_EQ(in, bus.processImageIn());
    EXPECT_EQ(out, bus.processImageOut());
    EXPECT_EQ(bus.processImageInSize(), 2u + 4u + 2u + 2u);
    ASSERT_EQ(RES_OK, bus.deinit());
    EXPECT_EQ(nullptr, bus.processImageOut());
    EXPECT_EQ(ERR_INVALID_STATE, bus.deinit());
}

TEST_F(SimBusTest, EmptyBusStillHasImagesAndReachesOp)
{
    ASSERT_EQ(RES_OK, bus.configure(std::string(ROBOT_SOURCE_DIR) + "/eni/eni-empty-1000.xml"));
    EXPECT_NE(nullptr, bus.processImageOut());
    EXPECT_EQ(0u, bus.processImageOutSize());
    EXPECT_EQ(RES_OK, bus.scanBus(1000));
    BusCycle cycle(bus);
    walkTo(STATE_OP);
}

TEST_F(SimBusTest, UnregisteredClientHearsNothing)
{
    configure();
    ASSERT_EQ(RES_OK, bus.unregisterClient(clientId));
    EXPECT_EQ(ERR_NOT_FOUND, bus.unregisterClient(clientId));
    bus.scanBus(1000);
    EXPECT_TRUE(rec.all().empty());
    uint32_t id = 0;
    EXPECT_EQ(ERR_INVALID_PARAM, bus.registerClient(nullptr, nullptr, id));
}

TEST(EcatTexts, NamesForCodesAndStates)
{
    EXPECT_STREQ("ERROR: Invalid state", errorText(ERR_INVALID_STATE));
    EXPECT_STREQ("ERROR: Ethernet link cable disconnected", errorText(ERR_LINK_DISCONNECTED));
    EXPECT_STREQ("ERROR: Feature disabled", errorText(ERR_FEATURE_DISABLED));
    EXPECT_STREQ("Bus configuration mismatch", errorText(ERR_BUS_CONFIG_MISMATCH));
    EXPECT_STREQ("ERROR: Line crossed", errorText(ERR_LINE_CROSSED));
    EXPECT_STREQ("ERROR: Not ready", errorText(ERR_NOT_READY));
    EXPECT_STREQ("ERROR: Busy", errorText(ERR_BUSY));
    EXPECT_NE(nullptr, errorText(0x12345678));
    EXPECT_STREQ("EC_NOTIFY_SB_MISMATCH", notifyName(NOTIFY_SB_MISMATCH));
    EXPECT_NE(nullptr, notifyName(0x7777));
    const struct {
        uint16_t state;
        const char* name;
    } states[] = {{1, "INIT"}, {2, "PREOP"},   {3, "BOOTSTRAP"},    {4, "SAFEOP"},
                  {8, "OP"},   {0, "UNKNOWN"}, {5, "STATE INVALID"}};
    for (const auto& s : states) EXPECT_STREQ(s.name, stateName(s.state));
}

// Axis k of a multi-axis drive answers to the axis-0 objects + k x 0x800, independently.
TEST_F(SimBusTest, AxesOfAMultiAxisDriveAreIndependent)
{
    configure({ecattest::drive(1001, 0x88, 0x20000, 2)});
    ASSERT_EQ(RES_OK, bus.scanBus(1000));
    uint8_t* out = bus.processImageOut();
    uint8_t* in = bus.processImageIn();
    const VarInfo cw0 = var(0, false, 0x6040), cw1 = var(0, false, 0x6840);
    const VarInfo tp0 = var(0, false, 0x607A), tp1 = var(0, false, 0x687A);
    const VarInfo ap0 = var(0, true, 0x6064), ap1 = var(0, true, 0x6864);
    const VarInfo md0 = var(0, false, 0x6060), md1 = var(0, false, 0x6860);
    std::atomic<int> cmd0{0x06}, cmd1{0x06};
    std::atomic<int> pos0{0}, pos1{0};
    BusCycle cycle(bus, [&] {
        pos0 = static_cast<int>(ecattest::readImage(in, ap0));
        pos1 = static_cast<int>(ecattest::readImage(in, ap1));
        ecattest::writeImage(out, cw0, cmd0);
        ecattest::writeImage(out, cw1, cmd1);
        ecattest::writeImage(out, tp0, 111);
        ecattest::writeImage(out, tp1, 222);
        ecattest::writeImage(out, md0, 8);
        ecattest::writeImage(out, md1, 8);
    });
    walkTo(STATE_OP);
    ASSERT_TRUE(cycle.waitCycles(3));
    cmd1 = 0x0F;  // only axis 1 is enabled
    ASSERT_TRUE(cycle.waitCycles(6));
    EXPECT_EQ(0, pos0.load());
    EXPECT_EQ(222, pos1.load());
    DriveState s0, s1;
    ASSERT_TRUE(bus.driveState(0, 0, s0));
    ASSERT_TRUE(bus.driveState(0, 1, s1));
    EXPECT_EQ(DriveState::READY_TO_SWITCH_ON, s0);
    EXPECT_EQ(DriveState::OPERATION_ENABLED, s1);
    ASSERT_TRUE(bus.injectDriveFault(0, 1, 0x2310));
    int64_t code0 = -1, code1 = -1;
    ASSERT_TRUE(bus.getObject(0, 0x603F, 0, code0));
    ASSERT_TRUE(bus.getObject(0, 0x683F, 0, code1));
    EXPECT_EQ(0, code0);
    EXPECT_EQ(0x2310, code1);
}

// Homing (mode 6): bit 4 starts it; after a few cycles the position is the home offset and
// the statusword shows homing attained and target reached.
TEST_F(SimBusTest, HomingMovesToTheHomeOffset)
{
    configure();
    ASSERT_EQ(RES_OK, bus.scanBus(1000));
    BusCycle cycle(bus);
    walkTo(STATE_PREOP);  // driven by SDO alone: PREOP applies no process data
    auto write = [&](uint16_t index, int64_t value, uint32_t size) {
        uint8_t b[4];
        for (uint32_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(value >> (8 * i));
        ASSERT_EQ(RES_OK, bus.sdoDownload(0, index, 0, b, size, 1000)) << std::hex << index;
        ASSERT_TRUE(cycle.waitCycles(2));
    };
    write(0x6060, 6, 1);
    write(0x607C, -4000, 4);
    write(0x6040, 0x06, 2);
    write(0x6040, 0x07, 2);
    write(0x6040, 0x0F, 2);
    write(0x6040, 0x1F, 2);
    int64_t status = 0, pos = 0, display = 0;
    ASSERT_TRUE(bus.getObject(0, 0x6041, 0, status));
    EXPECT_EQ(0, status & 0x1000);  // still homing
    ASSERT_TRUE(cycle.waitCycles(15));
    ASSERT_TRUE(bus.getObject(0, 0x6041, 0, status));
    ASSERT_TRUE(bus.getObject(0, 0x6064, 0, pos));
    ASSERT_TRUE(bus.getObject(0, 0x6061, 0, display));
    EXPECT_EQ(0x1400, status & 0x1400);
    EXPECT_EQ(-4000, pos);
    EXPECT_EQ(6, display);
}

// Bit copies between an 8-byte aligned image and a value: inside one 64-bit word, across two
// words, byte-aligned or not; neighbouring image bits and the value's bits above the size
// stay as they are.
TEST(SimImageBits, CopiesExactlyTheEntryBits)
{
    struct Case {
        uint32_t offset, size;
    } cases[] = {{0, 16}, {16, 32}, {3, 5}, {60, 8}, {56, 16}, {62, 16}, {8, 64}, {5, 64}, {0, 64}, {127, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.size));
        alignas(8) uint8_t image[24];
        std::memset(image, 0xA5, sizeof image);
        const uint64_t pattern = 0x8123456789ABCDEFull;
        uint8_t value[8];
        std::memcpy(value, &pattern, sizeof value);
        copyValueToBits(value, c.size, image, c.offset);
        for (uint32_t bit = 0; bit < 8 * sizeof image; ++bit) {
            const bool inEntry = bit >= c.offset && bit < c.offset + c.size;
            const bool expected = inEntry ? (pattern >> (bit - c.offset)) & 1 : (0xA5 >> (bit % 8)) & 1;
            ASSERT_EQ(expected, ((image[bit / 8] >> (bit % 8)) & 1) != 0) << "bit " << bit;
        }
        uint8_t back[8];
        std::memset(back, 0xFF, sizeof back);
        copyBitsToValue(image, c.offset, c.size, back);
        uint64_t got = 0;
        std::memcpy(&got, back, sizeof got);
        const uint64_t low = c.size >= 64 ? ~0ull : (1ull << c.size) - 1;
        EXPECT_EQ(got & low, pattern & low);
        EXPECT_EQ(got & ~low, ~low);  // bits above the size kept (all ones here)
    }
}

// Entries longer than one word (records of up to 16 bytes): the same exact copy, part by part.
TEST(SimImageBits, CopiesEntriesLongerThanAWord)
{
    struct Case {
        uint32_t offset, size;
    } cases[] = {{0, 128}, {5, 100}, {60, 72}, {64, 65}, {3, 121}};
    const uint8_t pattern[16] = {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x81,
                                 0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE};
    const auto bitOf = [](const uint8_t* bytes, uint32_t bit) { return ((bytes[bit / 8] >> (bit % 8)) & 1) != 0; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "/" + std::to_string(c.size));
        alignas(8) uint8_t image[24];
        std::memset(image, 0xA5, sizeof image);
        copyValueToBits(pattern, c.size, image, c.offset);
        for (uint32_t bit = 0; bit < 8 * sizeof image; ++bit) {
            const bool inEntry = bit >= c.offset && bit < c.offset + c.size;
            const bool expected = inEntry ? bitOf(pattern, bit - c.offset) : (0xA5 >> (bit % 8)) & 1;
            ASSERT_EQ(expected, bitOf(image, bit)) << "bit " << bit;
        }
        uint8_t back[16];
        std::memset(back, 0xFF, sizeof back);
        copyBitsToValue(image, c.offset, c.size, back);
        for (uint32_t bit = 0; bit < 8 * sizeof back; ++bit)
            ASSERT_EQ(bit < c.size ? bitOf(pattern, bit) : true, bitOf(back, bit)) << "value bit " << bit;
    }
}

// A slave's cycle copies between the images and its mapped entries, at offsets inside one
// word, across two words and byte-aligned or not: each entry gets exactly its bits, and image
// bits outside the inputs stay as they were.
TEST(SimImageBits, SlaveCopiesItsMappedEntries)
{
    struct Mapped {
        uint16_t index;
        uint32_t offset, size;
    };
    const Mapped outs[] = {{0x7001, 3, 16},  {0x7002, 56, 16},  {0x7003, 60, 32}, {0x7004, 100, 8},
                           {0x7005, 127, 1}, {0x7006, 128, 64}, {0x7007, 197, 59}};
    const Mapped ins[] = {{0x6001, 0, 16},   {0x6002, 16, 32}, {0x6003, 120, 16}, {0x6004, 136, 32},
                          {0x6005, 168, 32}, {0x6006, 205, 3}, {0x6007, 192, 8}};
    EniSlave desc;
    desc.vendorId = 0x1234;
    desc.productCode = 0x1;
    for (const Mapped& m : outs) desc.outputs.push_back({"", m.index, 0, 7, m.offset, m.size});
    for (const Mapped& m : ins) desc.inputs.push_back({"", m.index, 0, 7, m.offset, m.size});
    SimSlave slave(desc);
    const auto bitOf = [](const uint8_t* bytes, uint32_t bit) { return ((bytes[bit / 8] >> (bit % 8)) & 1) != 0; };

    alignas(8) uint8_t image[32];
    for (size_t i = 0; i < sizeof image; ++i) image[i] = static_cast<uint8_t>(0x3B * i + 0x91);
    slave.takeOutputs(image, sizeof image);
    for (const Mapped& m : outs) {
        SCOPED_TRACE(m.index);
        const OdEntry* e = slave.find(m.index, 0);
        ASSERT_NE(nullptr, e);
        for (uint32_t b = 0; b < m.size; ++b) ASSERT_EQ(bitOf(image, m.offset + b), bitOf(e->bytes, b)) << "bit " << b;
    }

    const uint64_t values[] = {0xBEEF, 0x89ABCDEF, 0x1357, 0xFEDCBA98, 0x0F0F0F0F, 0x5, 0xC3};
    for (size_t i = 0; i < std::size(ins); ++i) slave.find(ins[i].index, 0)->set(static_cast<int64_t>(values[i]));
    std::memset(image, 0xA5, sizeof image);
    slave.giveInputs(image, sizeof image);
    for (uint32_t bit = 0; bit < 8 * sizeof image; ++bit) {
        bool expected = (0xA5 >> (bit % 8)) & 1;
        for (size_t i = 0; i < std::size(ins); ++i)
            if (bit >= ins[i].offset && bit < ins[i].offset + ins[i].size)
                expected = (values[i] >> (bit - ins[i].offset)) & 1;
        ASSERT_EQ(expected, bitOf(image, bit)) << "image bit " << bit;
    }
}
