// Building a robot for its configured slot, binding its axes to drives, and the simulated
// robot that takes its place without servos.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/controller_file.h"
#include "foundation/controller_state.h"
#include "pendant_recorder.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot/virtual_robot.h"
#include "temp_dir.h"

namespace {

const std::vector<std::string> kSixDrives(6, "DYNATRON_SERVO_R");

class RobotObjectTest : public ::testing::Test {
protected:
    RobotObjectTest()
    {
        ControllerState::get().m_controlCycleMs = 2;
        StartupStatus& st = StartupStatus::get();
        RobotConfig& c = st.robotConfigs[0];
        c = RobotConfig();
        c.letter = "A";
        c.number = 1;
        c.typeName = "R_GENERAL_6S";
        c.robotType = R_GENERAL_6S;
        c.axisNum = 6;
        st.robotServoMaps[0] = {1, 2, 3, 4, 5, 6};
        st.robotDrivenShaftMaps[0] = std::vector<std::vector<int>>(6);
    }
    ~RobotObjectTest() override
    {
        ControllerState::get().resetToDefaults();
        StartupStatus::get().resetToDefaults();
    }

    // Robot messages only: file creation notices (0x4xxx) depend on what exists.
    std::vector<int> codes(size_t from = 0)
    {
        std::vector<int> out;
        const std::vector<int> all = pendant.codes();
        for (size_t i = from; i < all.size(); ++i)
            if ((all[i] & 0xF000) != 0x4000) out.push_back(all[i]);
        return out;
    }

    testsupport::TempDir m_dir{true};
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
};

TEST_F(RobotObjectTest, ConfiguredSlotFromControllerFileBindsARealRobot)
{
    ASSERT_EQ(mkdir("config", 0755), 0);
    ASSERT_EQ(readControllerFile(), 0);  // writes the default file
    std::string text = testsupport::readFile("config/controller.json");
    const std::string unset = "\"robotType\" : \"R_NULL\"";
    const size_t at = text.find(unset);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, unset.size(), "\"robotType\" : \"R_GENERAL_6S\"");
    ASSERT_TRUE(testsupport::writeFile("config/controller.json", text));
    StartupStatus::get().resetToDefaults();
    ASSERT_EQ(readControllerFile(), 0);
    StartupStatus& st = StartupStatus::get();
    ASSERT_EQ(st.robotConfigs[0].robotType, 1);
    const RobotConfig config = st.robotConfigs[0];
    ASSERT_GT(config.axisNum, 0);
    std::vector<std::string> drives(static_cast<size_t>(config.axisNum + config.syncAxisNum), "DYNATRON_SERVO_R");
    ASSERT_TRUE(slaves.setSlaveTypeVec_Ec(drives));
    std::vector<int> map;
    for (int i = 1; i <= config.axisNum + config.syncAxisNum; ++i) map.push_back(i);
    st.robotServoMaps[0] = map;

    std::shared_ptr<Robot> robot = createRobotForSlot(robotSlotSetup(0), nullptr, &slaves);
    ASSERT_TRUE(robot);
    EXPECT_FALSE(robot->isVirtual());
    EXPECT_TRUE(robot->axesMapped());
    EXPECT_TRUE(testsupport::fileExists("config/Robot_" + config.letter + ".json"));
    EXPECT_EQ(robot->name(), "Robot_" + config.letter);
    EXPECT_EQ(robot->positionFilePath(), "variant/position_R1.json");
    for (int i = 0; i < robot->totalAxisNum(); ++i)
        EXPECT_EQ(robot->axis(i)->getDrive(0), slaves.servoList[static_cast<size_t>(i)]);
    EXPECT_EQ(robot->servoNum(), robot->totalAxisNum());
}

TEST_F(RobotObjectTest, WithoutServosTheRobotIsVirtualAndItsDrivesFollowTargets)
{
    // Servo not connected: the bus has no drives, so the map cannot bind.
    ControllerState::get().m_startupError = 1;
    std::shared_ptr<Robot> robot = createRobotForSlot(robotSlotSetup(0), nullptr, &slaves);
    ASSERT_TRUE(robot->isVirtual());
    EXPECT_EQ(codes(), std::vector<int>({0x2012}));
    EXPECT_EQ(robot->getRunState(), RUN_SERVO_ERROR);
    robot->setRunState(RUN_RUNNING);
    EXPECT_EQ(robot->getRunState(), RUN_SERVO_ERROR);
    EXPECT_EQ(robot->getServoState(), 0);

    ASSERT_EQ(robot->totalAxisNum(), 6);
    for (int i = 0; i < 6; ++i) {
        ServoAxis* a = robot->axis(i);
        ASSERT_NE(a, nullptr);
        a->setTargetPos(10.0 * (i + 1));
    }
    JointVector pos;
    robot->getActualJointPos(pos);
    ASSERT_EQ(pos.size(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(pos[i], 10.0 * (i + 1), 0.01) << i;

    // A zero adjustment has no drive to act on: the operator hears why, nothing moves.
    const size_t before = pendant.messages().size();
    const double values[7] = {5, 5, 5, 5, 5, 5, 5};
    robot->adjustSingleTurn(0, values);
    robot->adjustSyncSingleTurn(0, values);
    const auto after = pendant.messages();
    ASSERT_EQ(after.size(), before + 2);
    EXPECT_EQ(after.back().record.code, 0x2012);
    robot->getActualJointPos(pos);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(pos[i], 10.0 * (i + 1), 0.01) << i;
}

TEST_F(RobotObjectTest, NoServoReasons)
{
    struct Case {
        const char* what;
        int robotType;
        std::vector<int> map;
        bool versionError;
        std::vector<int> expected;
    } cases[] = {
        {"type R_NULL", 0, {0, 0, 0, 0, 0, 0}, false, {0x2001}},
        {"servo 7 on six drives", 1, {1, 2, 3, 4, 5, 7}, false, {0x2012}},
        {"shared drive", 1, {1, 1, 3, 4, 5, 6}, false, {0x2012}},
        {"five entries", 1, {1, 2, 3, 4, 5}, false, {0x2012}},
        {"real drives during a version error", 1, {1, 2, 3, 4, 5, 6}, true, {0x1201, 0x2011}},
    };
    ASSERT_TRUE(slaves.setSlaveTypeVec_Ec(kSixDrives));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StartupStatus& st = StartupStatus::get();
        st.configFileVersionMismatch = c.versionError;
        st.setStartupErrorMsg(c.versionError ? MessageRecord(0x2011, 0) : MessageRecord());
        st.robotConfigs[0].robotType = static_cast<RobotType>(c.robotType);
        st.robotServoMaps[0] = c.map;
        const size_t before = pendant.messages().size();
        std::shared_ptr<Robot> robot = createRobotForSlot(robotSlotSetup(0), nullptr, &slaves);
        EXPECT_TRUE(robot->isVirtual());
        const std::vector<int> got = codes(before);
        if (c.robotType == 0) {
            robot->Man_Beg();
            robot->Man_Beg();
            const auto after = pendant.messages();
            EXPECT_EQ(after.back().record.code, 0x2001);
            EXPECT_EQ(after[after.size() - 2].record.code, 0x2001);
        } else {
            EXPECT_EQ(got, c.expected);
        }
        robot->unbindAxisServoMap();
        for (ServoAxis* a : robot->axes()) EXPECT_EQ(a->getServoNum(), 1);
    }
}

TEST_F(RobotObjectTest, SimulatedMapBindsEvenDuringAVersionError)
{
    StartupStatus::get().configFileVersionMismatch = true;
    StartupStatus::get().robotServoMaps[0] = {0, 0, 0, 0, 0, 0};
    std::shared_ptr<Robot> robot = createRobotForSlot(robotSlotSetup(0), nullptr, &slaves);
    EXPECT_FALSE(robot->isVirtual());
    EXPECT_TRUE(robot->axesMapped());
}

TEST_F(RobotObjectTest, ForcedVirtualRobotBecomesRealWhenItsMapsBind)
{
    StartupStatus::get().robotServoMaps[0] = {0, 0, 0, 0, 0, 0};
    std::shared_ptr<Robot> robot = createRobotForSlot(robotSlotSetup(0), nullptr, &slaves, true);
    EXPECT_FALSE(robot->isVirtual());
    EXPECT_TRUE(robot->axesMapped());

    // Without a robot type nothing binds, forced or not.
    StartupStatus::get().robotConfigs[0].robotType = R_NULL;
    robot = createRobotForSlot(robotSlotSetup(0), std::move(robot), &slaves, true);
    EXPECT_TRUE(robot->isVirtual());
}

TEST_F(RobotObjectTest, CycleDerivedCountsAndPosture)
{
    struct Case {
        int cycleMs;
        double cycleTime;
        int half;
        int stop;
    } cases[] = {{2, 0.002, 60, 105}, {4, 0.004, 30, 52}};
    for (const Case& c : cases) {
        ControllerState::get().m_controlCycleMs = c.cycleMs;
        std::shared_ptr<Robot> robot = createRobot(StartupStatus::get().robotConfigs[0], &slaves);
        EXPECT_DOUBLE_EQ(robot->cycleSec(), c.cycleTime);
        EXPECT_EQ(robot->halfStopCycles(), c.half);
        EXPECT_EQ(robot->stopCycles(), c.stop);
        EXPECT_EQ(robot->cartesianNum(), 6);
        const double zero[6] = {0, 0, 0, 0, 0, 0};
        const double j1at90[6] = {90, 0, 0, 0, 0, 0};
        EXPECT_EQ(robot->getPosture(zero), 8);
        EXPECT_EQ(robot->getPosture(j1at90), 4);
    }
}

TEST_F(RobotObjectTest, SyncAxisToGroupWalksTheGroups)
{
    RobotConfig c = StartupStatus::get().robotConfigs[0];
    c.syncAxisNum = 3;
    c.syncGroupNum = 2;
    c.syncType = {{2, 3, 0}};
    c.hasSyncAxis = true;
    RobotModelParam p;
    p.robotAxisCount = 6;
    p.syncAxisCount = 3;
    p.totalAxisCount = 9;
    p.axes.resize(9);
    Robot robot(createRobotModel(p), c, p, &slaves);
    const int expected[4][2] = {{0, 0}, {0, 1}, {1, 0}, {-1, -1}};
    for (int i = 0; i < 4; ++i) {
        int g = -1, a = -1;
        robot.syncAxisToGroup(i, g, a);
        EXPECT_EQ(g, expected[i][0]) << i;
        EXPECT_EQ(a, expected[i][1]) << i;
    }
}

TEST_F(RobotObjectTest, AxisCountMismatchIsReported)
{
    RobotConfig c = StartupStatus::get().robotConfigs[0];
    RobotModelParam p;
    p.robotAxisCount = 6;
    p.syncAxisCount = 1;
    p.totalAxisCount = 7;
    p.axes.resize(7);
    Robot robot(createRobotModel(p), c, p, &slaves);
    EXPECT_EQ(codes(), std::vector<int>({0x2021}));
    EXPECT_EQ(robot.totalAxisNum(), 7);
    EXPECT_EQ(robot.cartesianNum(), 6);
}

}  // namespace
