// Link loss in OP, end to end on the simulated bus: six drives in OP under a moving robot,
// the cable pulled. The notification is logged, the status task's supervision puts the robot
// into the servo-error state, powers it off and stops its targets, and tells the operator;
// with the cable back and the bus in OP again the robot may be powered on again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "robot_on_bus_fixture.h"
#include "source_paths.h"

namespace {

using namespace busrobot;

class BusLinkLoss : public RobotOnBus {};

TEST_F(BusLinkLoss, RobotStopsSafelyAndIsToldWhenTheCableIsPulled)
{
    testsupport::writeFile(std::string("eni/") + kEni,
                           testsupport::readFile(std::string(ROBOT_SOURCE_DIR) + "/eni/setups/" + kEni));
    ASSERT_EQ(startEcMaster(), 0);
    SlaveManager* sm = SlaveManager::getInstance();
    ASSERT_EQ(sm->servoList.size(), 6u);

    const RobotModelParam p = simpleModelParam(6, 0);
    auto robot = std::make_shared<Robot>(createRobotModel(p), simpleRobotConfig(1, 1, 6, 0), p, sm);
    robot->driveOutput().init(p);
    ASSERT_TRUE(robot->setAxisServoMap({1, 2, 3, 4, 5, 6}));
    for (int i = 0; i < 6; ++i) robot->driveOutput().maxMotorStep[static_cast<size_t>(i)] = 1e9;
    auto job = std::make_shared<CountingJob>();
    robot->setJobLink(job);
    installRobot(1, robot);
    StartupStatus::get().robotsReady = true;

    robot->setAxesCspMode();
    ASSERT_EQ(robot->powerOn(), 0);
    ASSERT_TRUE(waitUntil([&] { return robot->getServoDriveState() == 7; }));
    ASSERT_TRUE(passUntil([&] { return robot->getServoState() == 3; }, 50));

    planMove(*robot, 5000);
    const double before = driveActual(*robot, 0);
    ASSERT_TRUE(waitUntil([&] { return driveActual(*robot, 0) > before + 1.0; })) << "the robot does not move";
    EXPECT_EQ(robot->getRunState(), RUN_RUNNING);
    ectest::takeLog();

    m_bus.setLinkConnected(false);
    EXPECT_TRUE(passUntil([&] { return robot->getRunState() == RUN_SERVO_ERROR; }, 30));
    EXPECT_EQ(robot->getServoState(), 2);
    EXPECT_FALSE(busSlaveCountOk.load());
    const std::vector<int> codes = m_pendant.codes();
    EXPECT_TRUE(std::find(codes.begin(), codes.end(), 0x1203) != codes.end() ||
                std::find(codes.begin(), codes.end(), 0x1205) != codes.end());
    EXPECT_TRUE(m_log.contains("I/robot"));
    std::vector<ectest::LogLine> seen;
    EXPECT_TRUE(waitUntil([&seen] {
        for (ectest::LogLine& l : ectest::takeLog()) seen.push_back(l);
        return ectest::countLog(seen, "Ethernet cable not connected") > 0;
    }));
    // Powered off: the drives are told to shut down, the robot's job was cleared.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(robot->axis(i)->getControlWord(), 6) << i;
    EXPECT_TRUE(robot->jogState().manEndSeen.load());
    // No further targets: the cycle runs on but the commanded positions stand still.
    const std::vector<double> stopped = targets(*robot);
    const uint64_t cycles = g_cycles.load();
    ASSERT_TRUE(waitUntil([&] { return g_cycles.load() > cycles + 50; }));
    EXPECT_EQ(targets(*robot), stopped);
    EXPECT_EQ(robot->getRunState(), RUN_SERVO_ERROR);

    // Cable back: every slave is connected and in OP again, but the drives faulted when
    // they lost the master, so the robot stays in the servo-error state until the operator
    // resets the faults.
    m_bus.setLinkConnected(true);
    EXPECT_TRUE(passUntil([] { return busSlaveCountOk.load() && busSlavesInOp.load(); }, 2000));
    const std::vector<int> after = m_pendant.codes();
    EXPECT_TRUE(std::find(after.begin(), after.end(), 0x1204) != after.end());
    ecat::DriveState state;
    ASSERT_TRUE(m_bus.driveState(0, 0, state));
    EXPECT_NE(state, ecat::DriveState::OPERATION_ENABLED);

    robot->faultReset();
    EXPECT_TRUE(passUntil([&] { return robot->getRunState() == RUN_POWER_OFF && robot->getServoState() == 0; }, 200));
    const std::vector<int> reset = m_pendant.codes();
    EXPECT_TRUE(std::find(reset.begin(), reset.end(), 0x1202) != reset.end());
}

}  // namespace

namespace {

class LostBus : public EcBusPort {
public:
    int busSlaveCount() override { return 0; }
    int cfgSlaveCount() override { return 2; }
    uint16_t slaveState(uint32_t) override { return 0; }
    void printText(const char*) override {}
};

// The status task supervises the bus every tenth pass, only with slaves and not against
// simulated drives.
TEST(StatusTaskBusCheck, RunsOnlyWithSlavesAndARealBus)
{
    struct Case {
        const char* name;
        bool slaves;
        int startupError;
        bool supervised;
    } cases[] = {
        {"bus drives", true, 0, true},
        {"simulated drives after a failed start", true, 1, false},
        {"no slaves", false, 0, false},
    };
    testsupport::TempDir dir(true);
    testsupport::PendantRecorder pendant;
    LostBus bus;
    installEcBusPort(&bus);
    StartupStatus::get().robotsReady = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        busSlaveCountOk = true;
        busSlavesInOp = true;
        ControllerState::get().m_startupError = c.startupError;
        SlaveManager slaves;
        if (c.slaves) slaves.SlaveList.emplace_back();
        RobotStatusTask task(&slaves);
        for (int i = 0; i < 9; ++i) task.pass();
        EXPECT_TRUE(busSlaveCountOk.load());
        task.pass();
        EXPECT_EQ(busSlaveCountOk.load(), !c.supervised);
    }
    StartupStatus::get().robotsReady = false;
    ControllerState::get().m_startupError = 0;
    installEcBusPort(nullptr);
    busSlaveCountOk = true;
}

}  // namespace
