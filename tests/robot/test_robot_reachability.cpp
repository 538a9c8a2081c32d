// The pre-checks of a move: the joint speed of a jog step and whether a straight line can be
// planned, neither of them touching the segment ring.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "arm_robot_fixture.h"
#include "ethercat/slave_manager.h"
#include "fixed_solver.h"
#include "foundation/controller_state.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/inverse_kin_solver.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot_records.h"

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    ReachabilityTest() { ControllerState::get().m_controlCycleMs = 1; }
    ~ReachabilityTest() override { ControllerState::get().resetToDefaults(); }

    std::unique_ptr<Robot> armRobot(int type = R_GENERAL_6S)
    {
        const RobotModelParam p = testsupport::armModelParam(type);
        return std::make_unique<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(1, type), p, &slaves);
    }

    SlaveManager slaves;
};

TEST_F(ReachabilityTest, JogJointSpeedOfTheMainModel)
{
    std::unique_ptr<Robot> robot = armRobot();
    RobotModelParam none = testsupport::armModelParam(R_GENERAL_6S);
    Robot withoutModel(static_cast<RobotModelProxy*>(nullptr), testsupport::simpleRobotConfig(), none, &slaves);
    // The arm's limit is 300 degrees per second on every axis.
    const double slow = 0.1 * RAD_PER_DEG;  // 100 degrees per second over 1 ms
    const double fast = 1.0 * RAD_PER_DEG;  // 1000 degrees per second
    struct Case {
        const char* what;
        const Robot* robot;
        int axis;
        double step;
        bool slave;
        uint32_t expected;
    } cases[] = {
        {"within the limit", robot.get(), 2, slow, false, SPEED_NOOVERLIMIT},
        {"axis 3 too fast", robot.get(), 2, fast, false, SPEED_AXIS_OVERLIMIT + 2},
        {"axis 1 too fast", robot.get(), 0, fast, false, SPEED_AXIS_OVERLIMIT},
        {"no slave model to check", robot.get(), 0, fast, true, SPEED_NOOVERLIMIT},
        {"robot without a model", &withoutModel, 0, fast, false, SPEED_NOOVERLIMIT},
    };
    for (const Case& c : cases) {
        JointVector from(6, 0.1), to(6, 0.1);
        to[c.axis] += c.step;
        EXPECT_EQ(c.robot->checkJogJointSpeed(from, to, 0.001, 6, c.slave), c.expected) << c.what;
    }
}

// Position blocks: type, unit, posture, tool, user frame, two words, seven values.
struct Block {
    double v[14] = {};
    Block(int type, const std::vector<double>& values, int posture = 0, int tool = 0)
    {
        v[0] = type;
        v[2] = posture;
        v[3] = tool;
        for (size_t i = 0; i < values.size() && i < 7; ++i) v[7 + i] = values[i];
    }
};

class LinePreCheckTest : public robottest::ArmRobotTest {
protected:
    std::vector<double> poseOf(Robot& robot, const std::vector<double>& joints)
    {
        double pose[7] = {0, 0, 0, 0, 0, 0, 0};
        robot.ACStoMCS(joints.data(), pose, false);
        return std::vector<double>(pose, pose + 6);
    }
};

TEST_F(LinePreCheckTest, GeneralArmCases)
{
    std::shared_ptr<Robot> robot = arm();
    ASSERT_TRUE(robot && robot->modelProxy());
    const std::vector<double> startJoints{0, 10, -20, 0, 40, 0};
    const std::vector<double> endJoints{5, 10, -20, 0, 40, 0};
    const std::vector<double> startPose = poseOf(*robot, startJoints);
    const std::vector<double> endPose = poseOf(*robot, endJoints);
    std::vector<double> nearStart = startJoints;
    nearStart[0] += 0.005;  // within the position resolution of 0.01 degrees
    std::vector<double> far = endPose;
    far[0] = 5000.0;
    std::vector<double> notANumber = endPose;
    notANumber[0] = std::numeric_limits<double>::quiet_NaN();
    const Block jointStart(0, startJoints), poseStart(1, startPose);

    struct Case {
        const char* what;
        Block target;
        const Block* start;
        bool result;
        bool planned;
    } cases[] = {
        {"joint target at the start", Block(0, nearStart), &jointStart, true, false},
        {"joint target", Block(0, endJoints), &jointStart, true, true},
        {"joint target from a Cartesian start", Block(0, endJoints), &poseStart, true, true},
        {"base pose, tool 0", Block(1, endPose), &jointStart, true, true},
        {"tool frame pose taken as base", Block(2, endPose), &jointStart, true, true},
        {"user pose in no user frame", Block(3, endPose), &jointStart, true, true},
        {"base pose of another tool", Block(1, endPose, 0, 3), &jointStart, false, false},
        {"joint target: its tool is not checked", Block(0, endJoints, 0, 3), &jointStart, true, true},
        {"unreachable pose", Block(1, far), &jointStart, false, false},
        {"pose with NaN", Block(1, notANumber), &jointStart, false, false},
        {"coordinate type 4", Block(4, endPose), &jointStart, false, false},
    };
    for (const Case& c : cases) {
        MotionSegment out;
        EXPECT_EQ(robot->tryCalcLineInterp(c.target.v, c.start->v, 200, 500, 500, 0, out), c.result) << c.what;
        const size_t points = out.queues.empty() ? 0 : out.queues[0]->size();
        if (!c.planned) {
            if (c.result) {
                EXPECT_EQ(points, 0U) << c.what;
            }
            continue;
        }
        ASSERT_EQ(out.queues.size(), 6U) << c.what;
        ASSERT_GT(points, 1U) << c.what;
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(out.queues[static_cast<size_t>(i)]->front(), startJoints[static_cast<size_t>(i)], 0.05)
                << c.what << " axis " << i;
            EXPECT_NEAR(out.queues[static_cast<size_t>(i)]->back(), endJoints[static_cast<size_t>(i)], 1e-3)
                << c.what << " axis " << i;
        }
    }
    EXPECT_EQ(robot->getMotionSegmentCount(), 0);  // the ring is not touched
}

TEST_F(LinePreCheckTest, ScaraHandSystem)
{
    std::shared_ptr<Robot> scara = build(robottest::configOf("A", 1, "R_SCARA", 2, 4), nullptr);
    ASSERT_TRUE(scara && scara->modelProxy());
    // Elbow positive: hand system 2. The solver (this build has none for SCARA arms) answers
    // the start, so a target that passes the hand check is the start.
    const Block start(0, {10, 30, 0, 0});
    const FixedSolver solver({10 * RAD_PER_DEG, 30 * RAD_PER_DEG, 0, 0});
    scara->model()->setInverseKinSolver(&solver);
    struct Case {
        const char* what;
        int hand;
        bool result;
    } cases[] = {{"hand 0 is any", 0, true}, {"the start's hand", 2, true}, {"the other hand", 1, false}};
    for (const Case& c : cases) {
        MotionSegment out;
        EXPECT_EQ(scara->tryCalcLineInterp(Block(0, {10.001, 30, 5, 0}, c.hand).v, start.v, 100, 500, 500, 0, out),
                  c.result)
            << c.what;
    }
    EXPECT_EQ(scara->handSystem(), 2);
}

TEST_F(LinePreCheckTest, RobotWithoutModelRefuses)
{
    const RobotModelParam p = testsupport::armModelParam(R_GENERAL_6S);
    Robot robot(static_cast<RobotModelProxy*>(nullptr), testsupport::simpleRobotConfig(), p, &slaves);
    MotionSegment out;
    EXPECT_FALSE(
        robot.tryCalcLineInterp(Block(0, {1, 0, 0, 0, 0, 0}).v, Block(0, {0, 0, 0, 0, 0, 0}).v, 100, 500, 500, 0, out));
}

}  // namespace
