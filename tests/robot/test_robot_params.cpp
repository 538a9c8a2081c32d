// Axis and robot parameters copied from the model file, their units, and the readiness flags
// that keep the servos off while a parameter is still unset.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "kinematics/robot_model.h"
#include "pendant_recorder.h"
#include "robot/drive_output.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot_file_fixture.h"
#include "temp_dir.h"

namespace {

using robottest::configOf;

// Fills in the external-axis part of a config. The config comes by value, so the caller's copy
// stays as it was. The sum of the groups' axes has to match the axis count: {1, 3, 0} with two
// groups is one axis of kind 1 and one track of kind 3, two axes together, and the third kind
// stays 0 because there is no third group.
RobotConfig withExternalAxes(RobotConfig c, int axes, std::array<int, 3> kinds, int groups)
{
    c.syncAxisNum = axes;
    c.syncGroupNum = groups;
    c.syncType = kinds;
    c.hasSyncAxis = true;
    return c;
}

class RobotParamsTest : public robottest::RobotFileTest {
protected:
    // Runs before the base fixture is torn down, so a robot that a test installed leaves its slot
    // while the fixture's own members still exist, and the next test finds the slots empty.
    ~RobotParamsTest() override
    {
        for (int n = 1; n <= 4; ++n) installRobot(n, nullptr);
    }

    // Besides building the robot, this leaves a model file whose link parameters are entered. The
    // tests then take it with file(), change it, write it back with store() and call
    // getRobotPara(); until that last call the robot keeps its old values.
    std::shared_ptr<Robot> make(const RobotConfig& c) { return readyRobot(c); }
};

TEST_F(RobotParamsTest, ConstructorDefaultsHoldUntilTheFileIsRead)
{
    std::shared_ptr<Robot> robot = make(configOf("A", 1, "R_GENERAL_6S", 1, 6));
    // Index 5 is the last of the six axes, so the defaults are seen to reach the end of the table.
    const AxisTable& a = robot->params().robotAxes[5];
    EXPECT_EQ(a.encoderResolution, 17);
    EXPECT_EQ(a.direction, 1);
    EXPECT_EQ(a.brakeType, 2);
    EXPECT_EQ(a.jogMaxSpeed, 40.0);
    EXPECT_EQ(a.jogMaxAcc, 800.0);
    const JointParam j = robot->getJointParam(0, 5);
    EXPECT_EQ(j.PosSWLimit, 1.0);
    EXPECT_EQ(j.DeRatedVel, -6.0);
    EXPECT_EQ(j.RatedDeRotSpeed, -1.0);
    EXPECT_EQ(robot->params().jogRectMaxSpeed, 200.0);
    EXPECT_EQ(robot->params().syncJogRectMaxAcc, 3000.0);
    EXPECT_EQ(robot->params().runSpeedStage, 5);
    EXPECT_TRUE(robot->paramsReady());
    EXPECT_TRUE(robot->trackSet());
}

// An index outside the robot gives a zeroed record, not the constructor defaults: those would read
// 1.0 and -6.0 in the two fields checked here.
TEST_F(RobotParamsTest, JointParamOutsideTheRobotIsZero)
{
    std::shared_ptr<Robot> robot = make(configOf("A", 1, "R_GENERAL_6S", 1, 6));
    // One past the last axis, a negative axis, the external group of a robot that has no external
    // axes, and a group number beyond the two in use (0 is the arm, 1 the external axes).
    struct Case {
        int group, axis;
    } cases[] = {{0, 6}, {0, -1}, {1, 0}, {2, 0}};
    for (const Case& c : cases) {
        const JointParam j = robot->getJointParam(c.group, c.axis);
        EXPECT_EQ(j.PosSWLimit, 0.0) << c.group << "," << c.axis;
        EXPECT_EQ(j.DeRatedVel, 0.0) << c.group << "," << c.axis;
    }
}

TEST_F(RobotParamsTest, JointValuesAreCopiedAndTheLargestStepFollows)
{
    std::shared_ptr<Robot> robot = make(configOf("A", 1, "R_GENERAL_6S", 1, 6));
    Json::Value v = file();
    Json::Value& j = v["Joint"][1];
    j["PosSWLimit"] = 170.0;
    j["NegSWLimit"] = -160.0;
    j["RatedVel"] = 300.0;
    j["MaxRotSpeed"] = 1.5;
    j["ReducRatio"] = 121.0;
    j["Direction"] = -1;
    j["BackLash"] = 0.0;
    v["Jog"]["Joint"][1]["MaxSpeed"] = 30.0;
    v["SingleTurn"][1] = 12.5;
    v["brakeAvoidCrushed"]["brakeType"][1] = 1;
    v["dragIOPort"] = 7;
    v["dragIOValue"] = 1;
    store(v);
    robot->getRobotPara();
    const AxisTable& a = robot->params().robotAxes[1];
    EXPECT_EQ(a.joint.PosSWLimit, 170.0);
    EXPECT_EQ(a.joint.NegSWLimit, -160.0);
    EXPECT_EQ(a.reducRatio, 121.0);
    EXPECT_EQ(a.direction, -1);
    EXPECT_EQ(a.singleTurn, 12.5);
    EXPECT_EQ(a.brakeType, 1);
    EXPECT_EQ(a.jogMaxSpeed, 30.0);
    // The largest step is rated speed times speed factor times the cycle: 300 * 1.5 * 0.002 = 0.9
    // per cycle.
    EXPECT_DOUBLE_EQ(robot->maxStepPerCycle(1), 300.0 * 1.5 * 0.002);
    // The cycle's step check uses the same limit; left at 0 it would refuse every move.
    EXPECT_DOUBLE_EQ(robot->driveOutput().maxMotorStep[1], 300.0 * 1.5 * 0.002);
    // Axis 0 was not edited in this test, yet it must also come out of the load with a usable
    // limit.
    EXPECT_GT(robot->driveOutput().maxMotorStep[0], 0.0);
    EXPECT_FALSE(robot->params().backlashInUse);
    EXPECT_EQ(robot->params().dragIOPort, 7);
    EXPECT_EQ(robot->params().dragIOValue, 1);

    // The JSON value still holds the earlier edits, so joint 4 is the only difference between the
    // two loads. One axis with a backlash other than zero is enough to raise the flag for the
    // robot.
    v["Joint"][4]["BackLash"] = 0.02;
    store(v);
    robot->getRobotPara();
    EXPECT_TRUE(robot->params().backlashInUse);
}

// A screw axis is entered in millimetres but driven in degrees. Its factor u is 360 / pitch, here
// 360 / 20 = 18, and v is the inverse. A limit of 100 mm becomes 1800 degrees and a jog speed of
// 10 becomes 180.
TEST_F(RobotParamsTest, ScrewPitchTurnsMillimetresIntoDegreesOnTheScrewAxis)
{
    struct Case {
        const char* typeName;
        int type;
        int axes;
        int screwAxis;
    } cases[] = {{"R_SCARA", 2, 4, 2}, {"R_SCARA_THREEAXIS", 9, 3, 2}, {"R_SCARA_1", 13, 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeName);
        std::shared_ptr<Robot> robot = make(configOf("A", 1, c.typeName, c.type, c.axes));
        Json::Value v = file();
        v["Link&CoupleCoe"]["pitch"] = 20.0;
        v["Joint"][c.screwAxis]["PosSWLimit"] = 100.0;
        v["Joint"][c.screwAxis]["MaxRotSpeed"] = 2.0;
        v["Jog"]["Joint"][c.screwAxis]["MaxSpeed"] = 10.0;
        // Integer division picks an axis other than the screw: screw 2 gives 1 - 1 = 0, screw 0
        // gives 1 - 0 = 1.
        v["Joint"][1 - c.screwAxis / 2]["PosSWLimit"] = 100.0;  // a rotary axis keeps its value
        store(v);
        robot->getRobotPara();
        const AxisTable& screw = robot->params().robotAxes[static_cast<size_t>(c.screwAxis)];
        EXPECT_DOUBLE_EQ(screw.u, 18.0);
        EXPECT_DOUBLE_EQ(screw.v, 1.0 / 18.0);
        EXPECT_DOUBLE_EQ(screw.joint.PosSWLimit, 1800.0);
        EXPECT_DOUBLE_EQ(screw.jogMaxSpeed, 180.0);
        EXPECT_DOUBLE_EQ(screw.joint.MaxRotSpeed, 2.0);  // not a length: unscaled
        EXPECT_DOUBLE_EQ(robot->params().robotAxes[static_cast<size_t>(1 - c.screwAxis / 2)].joint.PosSWLimit, 100.0);
        // The model gets the pitch as well as the parameter table; the two have to agree.
        EXPECT_DOUBLE_EQ(robot->model()->scaraPitch(), 20.0);
        robot.reset();
    }
}

// On an arm without a screw the call changes nothing: the stored pitch stays 0 and the factor
// stays at the neutral 1.0, so lengths cannot leak into rotary axes.
TEST_F(RobotParamsTest, PitchIsIgnoredByOtherTypes)
{
    std::shared_ptr<Robot> robot = make(configOf("A", 1, "R_GENERAL_6S", 1, 6));
    robot->setScaraPitch(20.0);
    EXPECT_EQ(robot->params().scaraPitch, 0.0);
    EXPECT_EQ(robot->params().robotAxes[2].u, 1.0);
}

// Kind 3 makes the only external axis a track, and its conversion ratios are never entered. That
// alone clears trackSet() and with it paramsReady(), while a robot with no track counts as set.
TEST_F(RobotParamsTest, UnsetTrackRatiosKeepTheServosOff)
{
    std::shared_ptr<Robot> robot = make(withExternalAxes(configOf("A", 1, "R_GENERAL_6S", 1, 6), 1, {{3, 0, 0}}, 1));
    robot->getRobotPara();
    EXPECT_FALSE(robot->trackSet());
    EXPECT_FALSE(robot->paramsReady());
    // The recorder keeps codes from the whole test, so the count taken here limits the comparison
    // to what the report itself sends.
    const size_t before = pendant.codes().size();
    robot->reportParamNotReady();
    EXPECT_EQ(codesFrom(before), std::vector<int>({0x4302}));
    EXPECT_TRUE(pendant.keeps().back());
    EXPECT_NE(pendant.messages().back().record.text.find('1'), std::string::npos);
}

// The track's factor is 360 / ratio = 360 / 10 = 36, so 500 mm becomes 18000 degrees and a rated
// speed of 100 becomes 3600, which gives a step of 3600 * 1.0 * 0.002 = 7.2. The positioner in
// front of it stays in degrees.
TEST_F(RobotParamsTest, TrackRatioScalesTheTrackAxis)
{
    std::shared_ptr<Robot> robot = make(withExternalAxes(configOf("A", 1, "R_GENERAL_6S", 1, 6), 2, {{1, 3, 0}}, 2));
    Json::Value v = file();
    Json::Value& track = v["SyncPositionerCoord"]["track"];
    track["xConversionRatio"] = 1.0;
    // The y ratio differs from the other two on purpose of the check: x or z would give a factor
    // of 360 instead of 36.
    track["yConversionRatio"] = 10.0;
    track["zConversionRatio"] = 1.0;
    track["calibrateResult"] = true;
    v["SyncPositioner"]["Joint"][0][0]["PosSWLimit"] = 90.0;
    // The file counts axes within their group, so [1][0] is the first axis of the second group.
    // The parameter table is flat, and the same axis is externalAxes[1] there.
    v["SyncPositioner"]["Joint"][1][0]["PosSWLimit"] = 500.0;
    v["SyncPositioner"]["Joint"][1][0]["RatedVel"] = 100.0;
    v["SyncPositioner"]["Joint"][1][0]["MaxRotSpeed"] = 1.0;
    store(v);
    robot->getRobotPara();
    EXPECT_TRUE(robot->trackSet());
    EXPECT_TRUE(robot->paramsReady());
    const AxisTable& positioner = robot->params().externalAxes[0];
    const AxisTable& rail = robot->params().externalAxes[1];
    EXPECT_DOUBLE_EQ(positioner.joint.PosSWLimit, 90.0);
    EXPECT_DOUBLE_EQ(rail.u, 36.0);
    EXPECT_DOUBLE_EQ(rail.joint.PosSWLimit, 18000.0);
    // Step limits are numbered through the whole robot, the six arm axes first, so external axis 1
    // is index 7.
    EXPECT_DOUBLE_EQ(robot->maxStepPerCycle(6 + 1), 3600.0 * 1.0 * 0.002);
    EXPECT_DOUBLE_EQ(robot->driveOutput().maxMotorStep[6 + 1], 3600.0 * 1.0 * 0.002);
    EXPECT_TRUE(robot->trackParam().calibrated);
    EXPECT_EQ(robot->trackParam().axis, 1);
    EXPECT_TRUE(robot->syncCalibrated(1));
    EXPECT_DOUBLE_EQ(robot->getJointParam(1, 1).PosSWLimit, 18000.0);
}

// A link length of 9999.0 marks a parameter nobody has entered. One such value is enough to keep
// the robot from being ready.
TEST_F(RobotParamsTest, UnsetLinkParametersAreReportedAtServoOn)
{
    std::shared_ptr<Robot> robot = make(configOf("A", 1, "R_GENERAL_6S", 1, 6));
    EXPECT_TRUE(robot->linkParamsSet());
    Json::Value v = file();
    v["Link&CoupleCoe"]["Link"][0]["a"] = 9999.0;
    store(v);
    // The robot is built again through createRobot() because make() would work with link
    // parameters already entered. The new robot sees the mark at creation, with no getRobotPara()
    // call.
    robot.reset();
    robot = createRobot(configOf("A", 1, "R_GENERAL_6S", 1, 6), &slaves);
    EXPECT_FALSE(robot->linkParamsSet());
    EXPECT_FALSE(robot->paramsReady());
    const size_t before = pendant.codes().size();
    robot->reportParamNotReady();
    EXPECT_EQ(codesFrom(before), std::vector<int>({0x4201}));
}

TEST_F(RobotParamsTest, CreationLoadsTheParametersInItsOrder)
{
    RobotConfig c = configOf("A", 1, "R_SCARA", 2, 4);
    // Called for the file it leaves behind; the returned robot is dropped at once.
    make(c);  // the model file, with its link parameters entered
    Json::Value v = file();
    v["Link&CoupleCoe"]["pitch"] = 10.0;
    v["Joint"][2]["PosSWLimit"] = 50.0;
    v["stopTime"] = 1000;
    store(v);
    ControllerState::get().m_defaultRunningSpeed = 30;
    StartupStatus& st = StartupStatus::get();
    // The maps need one entry for each of the four axes before the slot is created. The assertion
    // on isVirtual() ends the test if the slot still came out simulated.
    st.robotServoMaps[0] = std::vector<int>(4, 0);
    st.robotDrivenShaftMaps[0] = std::vector<std::vector<int>>(4);
    std::shared_ptr<Robot> robot = createRobotForSlot(robotSlotSetup(0), nullptr, &slaves);
    ASSERT_FALSE(robot->isVirtual());
    EXPECT_EQ(robot->params().runSpeedStage, 30);
    // A pitch of 10 gives the factor 36, so the 50 mm limit reads 1800 degrees. This holds only if
    // the pitch is known by the time creation finishes with the joint values.
    EXPECT_DOUBLE_EQ(robot->getJointParam(0, 2).PosSWLimit, 50.0 * 36.0);
    // A stop time of 1000 ms is 500 cycles of 2 ms, and half of that is 250.
    EXPECT_EQ(robot->halfStopCycles(), 1000 / 2 / 2);
    EXPECT_TRUE(robot->getParamValidFlag());
    for (ServoAxis* a : robot->axes()) EXPECT_EQ(a->getModerOfOperation(), 8);
}

// Two robots working together: the master, robot 1, uses the arm of its partner, robot 2, as its
// external axes. The flag and the robot count live in the shared controller state, so the
// destructor has to take the flag back.
class CooperationTest : public RobotParamsTest {
protected:
    CooperationTest()
    {
        ControllerState::get().m_cooperative = true;
        ControllerState::get().m_robotSum = 2;
    }
    // While cooperation is on, robot 1 leaves its external axes to its partner when it is
    // destroyed; these masters own theirs, so they go only after the flag is cleared.
    ~CooperationTest() override
    {
        ControllerState::get().m_cooperative = false;
        kept.clear();
    }
    // Returns with cooperation on, so the loader calls that follow see it. Five axes are split 2 +
    // 2 + 1, and other counts use 2 + 2 + 2, which fits the six of a partner's arm.
    std::shared_ptr<Robot> makeMaster(int externalAxes)
    {
        ControllerState::get().m_cooperative = false;  // make() drops a first robot
        kept.push_back(make(
            withExternalAxes(configOf("A", 1, "R_GENERAL_6S", 1, 6), externalAxes,
                             externalAxes == 5 ? std::array<int, 3>{{2, 2, 1}} : std::array<int, 3>{{2, 2, 2}}, 3)));
        ControllerState::get().m_cooperative = true;
        return kept.back();
    }
    // A second owner of each master: when a test's own pointer goes out of scope with cooperation
    // still on, the robot stays alive until the destructor has cleared the flag.
    std::vector<std::shared_ptr<Robot>> kept;
};

TEST_F(CooperationTest, MasterWithoutSixOrSevenBorrowedAxesIsRefused)
{
    // The partner is valid and installed, which leaves the five borrowed axes as the one reason
    // for the refusal.
    std::shared_ptr<Robot> partner = make(configOf("B", 2, "R_GENERAL_6S", 1, 6));
    installRobot(2, partner);
    std::shared_ptr<Robot> master = makeMaster(5);
    Json::Value v = file();
    // A marker: the value 9 would show up in the parameters if the loader read on after the
    // refusal.
    v["dragIOPort"] = 9;
    store(v);
    const size_t before = pendant.codes().size();
    master->getRobotPara();
    EXPECT_EQ(codesFrom(before), std::vector<int>({0x63AC}));
    EXPECT_FALSE(pendant.keeps().back());
    EXPECT_FALSE(master->cooperationValid());
    EXPECT_FALSE(master->paramsReady());
    EXPECT_EQ(master->params().dragIOPort, 0);  // the loader stopped before the drag keys

    const size_t report = pendant.codes().size();
    master->reportParamNotReady();
    EXPECT_EQ(codesFrom(report), std::vector<int>({0x63AF}));
    EXPECT_FALSE(pendant.keeps().back());
}

TEST_F(CooperationTest, MasterBorrowsThePartnersArmAsItsExternalAxes)
{
    std::shared_ptr<Robot> partner = make(configOf("B", 2, "R_GENERAL_6S", 1, 6));
    Json::Value p = file(1);
    p["Joint"][3]["PosSWLimit"] = 123.0;
    p["Joint"][3]["RatedVel"] = 200.0;
    p["Joint"][3]["MaxRotSpeed"] = 1.0;
    p["Link&CoupleCoe"]["CoupleCoe"]["Couple_Coe_5_6"] = 0.25;
    p["dynamicTrackingError"][3] = 4444;
    store(p, 1);
    // The partner loads first, since the master takes these values from the partner robot and not
    // from its own file.
    partner->getRobotPara();
    partner->refreshRobotParameter();
    installRobot(2, partner);

    std::shared_ptr<Robot> master = makeMaster(6);
    master->getRobotPara();
    EXPECT_TRUE(master->cooperationValid());
    EXPECT_DOUBLE_EQ(master->params().externalAxes[3].joint.PosSWLimit, 123.0);
    // External axis 3 is index 9 of the whole robot; its step is 200 * 1.0 * 0.002 = 0.4, computed
    // from the partner's speeds.
    EXPECT_DOUBLE_EQ(master->maxStepPerCycle(6 + 3), 200.0 * 0.002);
    EXPECT_DOUBLE_EQ(master->params().coCoupleCoe[6], 0.25);
    master->refreshRobotParameter();
    ASSERT_EQ(master->dynamicTrackingErrorSync().size(), 6u);
    EXPECT_EQ(master->dynamicTrackingErrorSync()[3], 4444);
}

// The settings loader makes its own check of the cooperation. With a robot count of 1 it reports
// 0x1011 and the robot stays ready; a missing partner or five axes reports 0x63AC and takes
// readiness away.
TEST_F(CooperationTest, SettingsLoaderRefusesCooperationItCannotBuild)
{
    struct Case {
        int robotSum;
        bool partner;
        int externalAxes;
        int code;
        bool readyAfter;
    } cases[] = {
        {1, true, 6, 0x1011, true},
        {2, false, 6, 0x63AC, false},
        {2, true, 5, 0x63AC, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ControllerState::get().m_robotSum = c.robotSum;
        std::shared_ptr<Robot> partner = make(configOf("B", 2, "R_GENERAL_6S", 1, 6));
        installRobot(2, c.partner ? partner : nullptr);
        std::shared_ptr<Robot> master = makeMaster(c.externalAxes);
        Json::Value v = file();
        // A marker again: the job name must not arrive in the settings when the loader stops
        // early.
        v["mainProgram"]["jobName"] = "MAIN";
        store(v);
        const size_t before = pendant.codes().size();
        master->refreshRobotParameter();
        EXPECT_EQ(codesFrom(before), std::vector<int>({c.code}));
        EXPECT_EQ(master->paramsReady(), c.readyAfter);
        EXPECT_EQ(master->settings().mainProgram, "");  // not reached
        installRobot(2, nullptr);
    }
}

}  // namespace
