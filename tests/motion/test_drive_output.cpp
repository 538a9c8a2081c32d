// Drive target output: sign factors and coupling, the per-axis step check, the writes to the
// simulated drives, the ramp-out to rest and the rebuild of the commanded position.
#include <gtest/gtest.h>

#include <cmath>

#include "pendant_recorder.h"
#include "temp_dir.h"
#include "test_robot_step_support.h"

using namespace steptest;

namespace {

// Plays the control cycle by hand on simulated drives: one call to outputTarget, or to
// quick_stop_caculate_and_execute once a ramp has begun, stands for one cycle. A test files a
// target or a ramp request in DriveOutputState, makes that call on its own thread and compares the
// commanded values in the state with what the drives received. Because the test paces the cycles,
// ramp counters and positions can be checked cycle by cycle. The controller state is shared by the
// whole process, so the fixture sets it before a robot is built and restores it afterwards.
class DriveOutputTest : public ::testing::Test {
protected:
    DriveOutputTest() : m_dir(true)
    {
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = 2;
    }
    ~DriveOutputTest() override
    {
        // Members are destroyed only after this body, so without the explicit reset the robot
        // would still exist when the controller state returns to its defaults.
        robot.reset();
        ControllerState::get().resetToDefaults();
    }
    // The fixture starts without a robot and out() dereferences it, so a test calls this before it
    // touches any drive state.
    void make(int type = 1, int robotAxes = 6, int externalAxes = 0, const RobotModelParam* p = nullptr)
    {
        robot = makeRobot(slaves, 1, type, robotAxes, externalAxes, p);
    }
    DriveOutputState& out() { return robot->driveOutput(); }

    testsupport::TempDir m_dir;
    testsupport::PendantRecorder pendant;
    SlaveManager slaves;
    std::shared_ptr<Robot> robot;
};

struct CouplingCase {
    // Becomes part of the generated test name, so it must be unique in its table and use letters
    // and digits only.
    const char* name;
    int type;
    double expected[6];  // drive values of joints {10, 20, 30, 40, 50, 60}
};

// Coefficients 1_2 = 0.1, 2_3 = 0.2, 3_4 = 0.3, 4_5 = 0.4, 4_6 = 0.5, 5_6 = 0.6.
const CouplingCase couplingCases[] = {
    // v2 = 30 - 20*0.2 = 26; v4 = 50 - 40*0.4 = 34; v5 = 60 - 34*0.6 - 40*0.5 = 19.6
    {"General", 1, {10, 20, 26, 40, 34, 19.6}},
    // v4 = 50 - 60*0.3 = 32; v1 = 20 - 10*0.1 = 19 (two robot axes coupled from the end)
    {"Scara", 2, {10, 19, 30, 40, 32, 60}},
    {"Type5", 5, {10, 20, 30, 40, 50, 60}},
    {"Type8", 8, {10, 20, 30, 40, 50, 60}},
    {"Type9", 9, {10, 20, 30, 40, 50, 60}},
};

class CouplingTest : public DriveOutputTest, public ::testing::WithParamInterface<CouplingCase> {};

// The way back depends on order. For General, v5 was reduced by the already coupled 34, so 19.6 +
// 34*0.6 + 40*0.5 = 60 holds only while v4 is still 34; restoring v4 to 50 first would give a
// wrong v5.
TEST_P(CouplingTest, JointToDriveAndBack)
{
    RobotModelParam p = simpleModelParam(6, 0);
    // 9.9 is far from the other coefficients, so any use of that slot would miss the 1e-12
    // tolerance clearly.
    p.coupleCoe = {{0.1, 0.2, 9.9, 0.3, 0.4, 0.5, 0.6}};  // 3_2 is never used
    make(GetParam().type, 6, 0, &p);
    double v[6] = {10, 20, 30, 40, 50, 60};
    robot->driveOutput().jointToMotorCoupling(v, 6);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], GetParam().expected[i], 1e-12) << i;
    robot->driveOutput().motorToJointCoupling(v, 6);
    const double joints[6] = {10, 20, 30, 40, 50, 60};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], joints[i], 1e-12) << i;
}

INSTANTIATE_TEST_SUITE_P(Types, CouplingTest, ::testing::ValuesIn(couplingCases),
                         [](const ::testing::TestParamInfo<CouplingCase>& i) { return std::string(i.param.name); });

// Direction and AxisDirection multiply: either one alone flips axes 0 and 1, while axis 2 has both
// at -1 and comes out as +3.
TEST_F(DriveOutputTest, SignFactorsApplyToRobotAndExternalAxes)
{
    RobotModelParam p = simpleModelParam(6, 1);
    p.axes[0].Direction = -1;
    p.axes[1].AxisDirection = -1;
    p.axes[2].Direction = -1;
    p.axes[2].AxisDirection = -1;
    p.axes[6].Direction = -1;  // the external axis
    // Type 5 applies no coupling, as its row in the coupling table shows, so only the signs can
    // change a value.
    make(5, 6, 1, &p);
    const double target[7] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0};
    double drive[7];
    ASSERT_TRUE(robot->driveOutput().toDriveTarget(target, drive));
    const double expected[7] = {-1.0, -2.0, 3.0, 4.0, 5.0, 6.0, -7.0};
    for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(drive[i], expected[i]) << i;
    // The joint side keeps the 2.0 as commanded; the sign appears only in the motor values.
    EXPECT_DOUBLE_EQ(robot->cmdJointPos()[1], 2.0);
    EXPECT_DOUBLE_EQ(out().cmdMotorPos[6], -7.0);
    // The velocity is the change per cycle, not per second: this first target is reached from 0,
    // so axis 1 moves by -2 - 0 = -2.
    EXPECT_DOUBLE_EQ(out().cmdMotorVel[1], -2.0);
}

struct StepCase {
    const char* name;
    // Added to axis 3 alone. The check tolerates 11 percent above the limit in either direction,
    // so 111 passes and 111.1 does not. NaN has to be refused even though it compares false with
    // any limit.
    double step;  // against a limit of 100
    bool passes;
};

const StepCase stepCases[] = {
    {"Within", 50.0, true},           {"AtLimit", 100.0, true},
    {"At111Percent", 111.0, true},    {"Above111Percent", 111.1, false},
    {"NegativeAbove", -111.1, false}, {"NotANumber", NAN, false},
};

class StepCheckTest : public DriveOutputTest, public ::testing::WithParamInterface<StepCase> {};

// The first call commits 1 to 6 from rest and leaves a velocity of 1 on axis 0. The second does
// not move axis 0, so an accepted step turns that velocity into 0; if it is still 1, the refusal
// on axis 3 also held back the update of axis 0.
TEST_P(StepCheckTest, RefusedStepChangesNothing)
{
    make();
    for (int i = 0; i < 6; ++i) out().maxMotorStep[static_cast<size_t>(i)] = 100.0;
    double drive[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(robot->driveOutput().update_quick_stop_param_and_check_eception_stop(drive, true));
    double next[6] = {1, 2, 3, 4, 5, 6};
    next[3] += GetParam().step;
    EXPECT_EQ(robot->driveOutput().update_quick_stop_param_and_check_eception_stop(next, true), GetParam().passes);
    const double expectPos = GetParam().passes ? next[3] : 4.0;
    EXPECT_DOUBLE_EQ(out().cmdMotorPos[3], expectPos);
    EXPECT_DOUBLE_EQ(out().cmdMotorVel[0], GetParam().passes ? 0.0 : 1.0);
}

INSTANTIATE_TEST_SUITE_P(Steps, StepCheckTest, ::testing::ValuesIn(stepCases),
                         [](const ::testing::TestParamInfo<StepCase>& i) { return std::string(i.param.name); });

TEST_F(DriveOutputTest, PendingTargetReachesEveryDriveOnce)
{
    make();
    const double target[6] = {1.5, -2.0, 3.25, 0.5, -0.75, 2.0};
    robot->driveOutput().setCycleTarget(target);
    robot->driveOutput().outputTarget();
    EXPECT_FALSE(out().targetPending.load());
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(driveTarget(*robot, i), target[i], COUNT_DEG) << i;
        EXPECT_NEAR(driveActual(*robot, i), target[i], COUNT_DEG) << i;  // simulated drive follows
    }
    // Nothing pending: the drives keep their target.
    robot->axis(0)->setTargetPos(9.0);
    // Another write of the old target would put axis 0 back to 1.5.
    robot->driveOutput().outputTarget();
    EXPECT_NEAR(driveTarget(*robot, 0), 9.0, COUNT_DEG);
}

TEST_F(DriveOutputTest, ExternalTargetSetterLeavesRobotEntries)
{
    make(1, 6, 2);
    const double all[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    robot->driveOutput().setCycleTargetAll(all);
    const double ext[2] = {-1, -2};
    // The setter counts from the first external axis: ext[0] lands at index 6, behind the six
    // robot axes.
    robot->driveOutput().setCycleTargetExt(ext);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out().cycleTarget[static_cast<size_t>(i)], all[i]);
    EXPECT_EQ(out().cycleTarget[6], -1);
    EXPECT_EQ(out().cycleTarget[7], -2);
    // cycleTarget has room behind the eight axes in use, so an unchecked write to index 8 would
    // show up as 5.0 below.
    robot->driveOutput().setCycleTargetAxis(8, 5.0);  // beyond the axes: ignored
    EXPECT_EQ(out().cycleTarget[8], 0.0);
}

// Sends targets 0, 1, 2, ..., last on axis 0 (one per output), leaving a last step of 1.
void driveUpTo(Robot& robot, int last)
{
    // Counting from 0 keeps each step at 1, within the step limit of 10; a direct jump to a larger
    // last value could be refused.
    for (int k = 0; k <= last; ++k) {
        robot.driveOutput().setCycleTargetAxis(0, k);
        robot.driveOutput().outputTarget();
    }
}

// Ramp cycle k of 100 moves the axis by (100 - k) / 100 of the last step, which is 1 here: 0.99 in
// the first cycle, 0 in the last.
TEST_F(DriveOutputTest, RampFallsLinearlyFromTheLastStepToRest)
{
    make();
    driveUpTo(*robot, 5);
    robot->Robot_Group_State = RUN_RUNNING;
    robot->robotRunning = true;
    // This only files the request. The next outputTarget takes it and runs the first ramp cycle
    // itself, which is why the loop below starts at 2.
    robot->driveOutput().setPointSeqEnd();
    robot->driveOutput().outputTarget();  // first ramp cycle
    double pos = 5.0;
    double expectedMove = 0.99;
    EXPECT_NEAR(out().cmdMotorPos[0] - pos, expectedMove, 1e-12);
    for (int k = 2; k <= 100; ++k) {
        pos = out().cmdMotorPos[0];
        // rampStep holds the number of the cycle about to run and falls back to 0 after the last
        // one.
        ASSERT_EQ(out().rampStep.load(), k);
        robot->driveOutput().quick_stop_caculate_and_execute();
        expectedMove = (100 - k) / 100.0;
        EXPECT_NEAR(out().cmdMotorPos[0] - pos, expectedMove, 1e-12) << k;
    }
    EXPECT_EQ(out().rampStep.load(), 0);
    // The moves add up to (99 + 98 + ... + 0) / 100 = 49.5.
    EXPECT_NEAR(out().cmdMotorPos[0], 5.0 + 49.5, 1e-9);
    EXPECT_NEAR(driveTarget(*robot, 0), 54.5, COUNT_DEG);
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(robot->getRunState(), RUN_PAUSED);  // end of the point sequence: paused
    EXPECT_NEAR(robot->cmdJointPos()[0], 54.5, 1e-9);
    EXPECT_TRUE(pendant.codes().empty());
    // A second ramp request at rest leaves the drives where they are.
    robot->driveOutput().setPointSeqEnd();
    // The last cycle of the first ramp moved by 0, so this ramp has no step left to scale.
    robot->driveOutput().outputTarget();
    while (out().rampStep.load() > 1) robot->driveOutput().quick_stop_caculate_and_execute();
    EXPECT_NEAR(driveTarget(*robot, 0), 54.5, COUNT_DEG);
}

TEST_F(DriveOutputTest, RampLengthKeepsItsLastValue)
{
    make();
    robot->driveOutput().requestRampOut(3);
    // Runs cycle 1 of 3; the two calls below run cycles 2 and 3.
    robot->driveOutput().outputTarget();
    robot->driveOutput().quick_stop_caculate_and_execute();
    robot->driveOutput().quick_stop_caculate_and_execute();
    EXPECT_EQ(out().rampStep.load(), 0);
    robot->driveOutput().requestRampOut(0);  // no new length
    EXPECT_EQ(out().rampCycles.load(), 3);
    robot->driveOutput().setPointSeqEnd();
    EXPECT_EQ(out().rampCycles.load(), 3);
    // Still set, because no output follows that would take it.
    EXPECT_TRUE(out().rampOutRequest.load());
}

TEST_F(DriveOutputTest, TooLargeStepIsNeverSentAndEndsInAnErrorStop)
{
    make();
    CountingJob job;
    job.state.programRunStatus = 2;
    // The job lives on the stack, so the deleter does nothing. The robot outlives this test body,
    // which is why the link is removed at the end.
    robot->setJobLink(std::shared_ptr<IRobotJob>(&job, [](IRobotJob*) {}));
    driveUpTo(*robot, 3);  // last step 1 on axis 0
    robot->Robot_Group_State = RUN_RUNNING;
    robot->robotRunning = true;
    // A short length left from an earlier ramp; the error stop has to replace it with 100 instead
    // of reusing it.
    out().rampCycles = 7;
    robot->driveOutput().setCycleTargetAxis(0, 3.0 + 11.2);  // 112 % of the limit of 10
    robot->driveOutput().outputTarget();
    EXPECT_EQ(out().stopKind.load(), 1);
    EXPECT_EQ(out().rampCycles.load(), 100);
    EXPECT_NEAR(out().cmdMotorPos[0], 3.99, 1e-12);  // the ramp's first cycle, not the refused target
    while (out().rampStep.load() > 1) robot->driveOutput().quick_stop_caculate_and_execute();
    // The ramp scales the last accepted step of 1, not the refused 11.2, and starts from 3, so it
    // ends at 52.5.
    EXPECT_NEAR(driveTarget(*robot, 0), 3.0 + 49.5, COUNT_DEG);
    EXPECT_EQ(out().stopKind.load(), 0);
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(job.state.programRunStatus.load(), 1);
    flushCycleRequests();  // the helper task sends the message
    EXPECT_EQ(pendant.codes(), std::vector<int>{0x2421});
    robot->setJobLink(nullptr);
}

// Signs on axes 1 and 6 and the type 1 coupling are both active, so the rebuild must undo both to
// get the joint targets back.
TEST_F(DriveOutputTest, CommandedPositionRebuiltFromTheDrives)
{
    RobotModelParam p = simpleModelParam(6, 1);
    p.coupleCoe = {{0, 0.2, 0, 0, 0.4, 0.5, 0.6}};
    p.axes[1].Direction = -1;
    p.axes[6].Direction = -1;
    make(1, 6, 1, &p);
    const double target[7] = {1, 2, 3, 4, 5, 6, 7};
    robot->driveOutput().setCycleTargetAll(target);
    robot->driveOutput().outputTarget();
    // Overwrites the stored targets, so the values checked below can come only from the drives.
    robot->driveOutput().setCycleTargetAll(std::array<double, 7>{}.data());
    // The setter marked the zeros as pending; cleared here so that the loop can tell whether the
    // rebuild itself files a target.
    out().targetPending = false;
    // The simulated drives follow their target, so actual and target positions must lead to the
    // same result.
    for (bool actual : {true, false}) {
        robot->driveOutput().syncCmdPosFromDrives(actual);
        EXPECT_FALSE(out().targetPending.load());
        for (int i = 0; i < 7; ++i) EXPECT_NEAR(out().cycleTarget[static_cast<size_t>(i)], target[i], 0.01) << i;
    }
}

}  // namespace
