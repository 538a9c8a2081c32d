// The pre-checks of a move: the joint speed of a jog step and whether a straight line can be
// planned, neither of them touching the segment ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "arm_robot_fixture.h"
#include "ethercat/slave_manager.h"
#include "fixed_solver.h"
#include "foundation/controller_state.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/ik_config.h"
#include "kinematics/inverse_kin_solver.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot_records.h"

namespace {

// Robots here are built straight from a model parameter set, without a model file. The cycle time
// sits in the shared controller state, so it is set before a robot exists and put back to its
// default afterwards.
class ReachabilityTest : public ::testing::Test {
protected:
    ReachabilityTest() { ControllerState::get().m_controlCycleMs = 1; }
    ~ReachabilityTest() override { ControllerState::get().resetToDefaults(); }

    std::unique_ptr<Robot> armRobot(int type = R_GENERAL_6S)
    {
        const RobotModelParam p = testsupport::armModelParam(type);
        return std::make_unique<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(1, type), p, &slaves);
    }

    // Robots receive its address. As a fixture member it outlives the robots, which are local to
    // the tests.
    SlaveManager slaves;
};

// The joint speed is the difference of the two positions divided by the 0.001 s passed in. The
// result carries the number of the axis that is too fast, counted from 0: axis index 2 gives
// SPEED_AXIS_OVERLIMIT + 2.
TEST_F(ReachabilityTest, JogJointSpeedOfTheMainModel)
{
    std::unique_ptr<Robot> robot = armRobot();
    RobotModelParam none = testsupport::armModelParam(R_GENERAL_6S);
    // The cast gives the null pointer its type, so the constructor taking a proxy is chosen. Such
    // a robot has nothing to check against and reports no overspeed.
    Robot withoutModel(static_cast<RobotModelProxy*>(nullptr), testsupport::simpleRobotConfig(), none, &slaves);
    // The arm's limit is 300 degrees per second on every axis.
    const double slow = 0.1 * RAD_PER_DEG;  // 100 degrees per second over 1 ms
    const double fast = 1.0 * RAD_PER_DEG;  // 1000 degrees per second
    struct Case {
        const char* what;
        const Robot* robot;
        int axis;
        double step;
        // Asks for the check against the slave model. This robot has none, so even the fast step
        // passes.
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
        // Both positions are equal at 0.1 radians except for the one axis under test, so no other
        // axis can cause the result.
        JointVector from(6, 0.1), to(6, 0.1);
        to[c.axis] += c.step;
        EXPECT_EQ(c.robot->checkJogJointSpeed(from, to, 0.001, 6, c.slave), c.expected) << c.what;
    }
}

// Position blocks: type, unit, posture, tool, user frame, two words, seven values.
struct Block {
    // Zero from the start, so the fields that the constructor leaves out (unit, user frame and the
    // two words) read 0.
    double v[14] = {};
    // The values begin at index 7. Fewer than seven leave zeros behind them, and more than seven
    // are cut off. With the unit left at 0 the tests give joints in degrees, and poses in
    // millimetres and radians.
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
    // Base pose of joints given in degrees: position in millimetres, then three angles in radians.
    // The kinematics gets a bare pointer, so the vector has to hold a value for each joint of the
    // robot. The seventh pose value is not passed on.
    std::vector<double> poseOf(Robot& robot, const std::vector<double>& joints)
    {
        double pose[7] = {0, 0, 0, 0, 0, 0, 0};
        robot.ACStoMCS(joints.data(), pose, false);
        return std::vector<double>(pose, pose + 6);
    }
};

// Joint and pose targets describe the same end, so each planned case must finish at the same
// joints. For the poses this also shows that the inverse solution stays in the arm configuration
// of the start.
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
    // 5 m along x is far beyond the arm, so the inverse kinematics has no answer.
    far[0] = 5000.0;
    std::vector<double> notANumber = endPose;
    notANumber[0] = std::numeric_limits<double>::quiet_NaN();
    const Block jointStart(0, startJoints), poseStart(1, startPose);

    struct Case {
        const char* what;
        Block target;
        const Block* start;
        bool result;
        // Separates two kinds of success: a target already at the start returns true with no
        // points, while the others must bring a path.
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
        // A new segment for each case, so points of an earlier plan cannot pass for the result of
        // this one.
        MotionSegment out;
        EXPECT_EQ(robot->tryCalcLineInterp(c.target.v, c.start->v, 200, 500, 500, 0, out), c.result) << c.what;
        // A refused or empty plan may have no queues at all, so the first one is not touched
        // before that is known.
        const size_t points = out.queues.empty() ? 0 : out.queues[0]->size();
        if (!c.planned) {
            if (c.result) {
                EXPECT_EQ(points, 0U) << c.what;
            }
            // Nothing is asked of the segment after a refusal; its contents are not to be relied
            // on then.
            continue;
        }
        ASSERT_EQ(out.queues.size(), 6U) << c.what;
        ASSERT_GT(points, 1U) << c.what;
        // There is one queue per axis and the points are in degrees, whatever the type of the
        // target.
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(out.queues[static_cast<size_t>(i)]->front(), startJoints[static_cast<size_t>(i)], 0.05)
                << c.what << " axis " << i;
            EXPECT_NEAR(out.queues[static_cast<size_t>(i)]->back(), endJoints[static_cast<size_t>(i)], 1e-3)
                << c.what << " axis " << i;
        }
    }
    EXPECT_EQ(robot->getMotionSegmentCount(), 0);  // the ring is not touched
}

// The sign of the second joint gives the hand system of the start, and the posture word of the
// target must be 0 or match it. A straight line cannot change hands on the way.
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
        // The temporary block lives until the end of the whole call expression, so the pointer to
        // its values is valid throughout the call.
        EXPECT_EQ(scara->tryCalcLineInterp(Block(0, {10.001, 30, 5, 0}, c.hand).v, start.v, 100, 500, 500, 0, out),
                  c.result)
            << c.what;
    }
    // The refused target asked for hand 1; the robot's own hand system must not have been changed
    // by that.
    EXPECT_EQ(scara->handSystem(), 2);
}

// Circular and spline pre-checks of the arm: the planned points are read back through the
// forward kinematics.
class CurvePreCheckTest : public LinePreCheckTest {
protected:
    // Set up here and not in a constructor because a fatal assertion needs a function that returns
    // nothing. The start pose needs the finished robot, so it comes last.
    void SetUp() override
    {
        robot = arm();
        ASSERT_TRUE(robot && robot->modelProxy());
        startPose = poseOf(*robot, startJoints);
    }

    // The length of the first queue stands for the plan; it is 0 when there are no queues.
    static size_t pointCount(const MotionSegment& out) { return out.queues.empty() ? 0 : out.queues[0]->size(); }

    // Joints (degrees) of planned point k.
    std::vector<double> jointsAt(const MotionSegment& out, size_t k) const
    {
        // The plan must hold six queues and k must lie below pointCount(); the callers assert both
        // before they read points.
        std::vector<double> joints(6, 0.0);
        for (size_t i = 0; i < 6; ++i) joints[i] = out.queues[i]->at(k);
        return joints;
    }

    std::vector<double> poseAt(const MotionSegment& out, size_t k) { return poseOf(*robot, jointsAt(out, k)); }

    // Joints (degrees) of a base pose, solved near the start.
    std::vector<double> jointsOf(const std::vector<double>& pose)
    {
        // The pose goes in with its angles in radians. The start joints are the reference, also in
        // radians, which picks the solution near the start out of the several an arm can have. The
        // answer is turned back into degrees.
        JointVector p(6, 0.0), ref(6, 0.0), out(6, 0.0);
        for (int i = 0; i < 6; ++i) {
            p[i] = pose[static_cast<size_t>(i)];
            ref[i] = startJoints[static_cast<size_t>(i)] * RAD_PER_DEG;
        }
        // A non-fatal check, since a fatal one cannot be used in a function that returns a value.
        EXPECT_EQ(robot->modelProxy()->calcInverseKin_RPY(p, ref, out, IkConfig{}), RBTINTERF_NO_ERROR);
        std::vector<double> joints(6, 0.0);
        for (int i = 0; i < 6; ++i) joints[static_cast<size_t>(i)] = out[i] * DEG_PER_RAD;
        return joints;
    }

    // Angle (radians) between the orientations of two poses.
    double orientationGap(const std::vector<double>& a, const std::vector<double>& b) const
    {
        JointVector pa(6, 0.0), pb(6, 0.0);
        for (int i = 0; i < 6; ++i) {
            pa[i] = a[static_cast<size_t>(i)];
            pb[i] = b[static_cast<size_t>(i)];
        }
        const Matrix4 ma = robot->modelProxy()->poseToMatrix(pa);
        const Matrix4 mb = robot->modelProxy()->poseToMatrix(pb);
        // The transpose of a rotation is its inverse, so r is the turn that leads from the first
        // orientation to the second. Comparing the three angles directly would fail where
        // different angles describe the same orientation.
        const Matrix3 r = ma.block<3, 3>(0, 0).transpose() * mb.block<3, 3>(0, 0);
        // The trace of a rotation is 1 + 2 cos(angle). A turn of 10 degrees gives about 2.970, and
        // (2.970 - 1) / 2 = 0.985 is the cosine of 10 degrees. The clamp is needed for equal
        // orientations, where rounding can push the value just above 1 and acos would return NaN.
        return std::acos(std::max(-1.0, std::min(1.0, (r.trace() - 1.0) / 2.0)));
    }

    // Only the first three values count, in millimetres; the angles are left out.
    static double distance(const std::vector<double>& a, const std::vector<double>& b)
    {
        return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
    }

    // The base pose at offset (dx, dy, dz) mm from the start, the start's orientation.
    std::vector<double> shifted(double dx, double dy, double dz) const
    {
        std::vector<double> p = startPose;
        p[0] += dx;
        p[1] += dy;
        p[2] += dz;
        return p;
    }

    std::shared_ptr<Robot> robot;
    const std::vector<double> startJoints{0, 10, -20, 0, 40, 0};
    // Filled in SetUp(), so it must not be used for initialising other members.
    std::vector<double> startPose;
};

TEST_F(CurvePreCheckTest, CirclePointsLieOnTheArcThroughItsThreePoints)
{
    // Half a circle of radius 50 in the base x-y plane: start, middle and end at -90, 0 and 90
    // degrees about the centre 50 mm along y from the start.
    const double R = 50.0;
    const std::vector<double> centre = shifted(0, R, 0);
    const std::vector<double> middle = shifted(R, R, 0);
    const std::vector<double> end = shifted(0, 2 * R, 0);
    const Block jointStart(0, startJoints);
    // The same two points as joints, for the cases with joint targets. Both are solved near the
    // start, so the arc stays in one arm configuration.
    const std::vector<double> middleJoints = jointsOf(middle), endJoints = jointsOf(end);
    std::vector<double> far = end;
    far[0] = 5000.0;
    std::vector<double> notANumber = middle;
    notANumber[1] = std::numeric_limits<double>::quiet_NaN();

    // The type of the middle block decides how both points are read: with a middle of type 1, an
    // end marked 0 still holds a pose. The tool is compared for poses only. Three points on one
    // line fix no circle, so they are refused and not turned into a straight move.
    struct Case {
        const char* what;
        Block middle, end;
        bool result;
    } cases[] = {
        {"base poses", Block(1, middle), Block(1, end), true},
        {"tool frame poses taken as base", Block(2, middle), Block(2, end), true},
        {"user poses in no user frame", Block(3, middle), Block(3, end), true},
        {"joint targets", Block(0, middleJoints), Block(0, endJoints), true},
        {"the middle's type reads the end too", Block(1, middle), Block(0, end), true},
        {"joint targets: their tool is not checked", Block(0, middleJoints, 0, 3), Block(0, endJoints, 0, 3), true},
        {"end of another tool", Block(1, middle), Block(1, end, 0, 3), false},
        {"middle of another tool", Block(1, middle, 0, 3), Block(1, end), false},
        {"collinear points: a line is no arc", Block(1, shifted(0, R, 0)), Block(1, end), false},
        {"unreachable end", Block(1, middle), Block(1, far), false},
        {"middle with NaN", Block(1, notANumber), Block(1, end), false},
        {"coordinate type 4", Block(4, middle), Block(4, end), false},
    };
    for (const Case& c : cases) {
        MotionSegment out;
        // The call takes the end before the middle, the other way round from the table.
        const bool result =
            robot->tryCalcCircleInterp(c.end.v, c.middle.v, jointStart.v, 200, 500, 500, 5000, 0, 0, out);
        EXPECT_EQ(result, c.result) << c.what;
        // Leaves out the cases that should fail and also one that failed unexpectedly, since the
        // points read below would not be there.
        if (!c.result || !result) continue;
        const size_t n = pointCount(out);
        ASSERT_EQ(out.queues.size(), 6U) << c.what;
        ASSERT_GT(n, 10U) << c.what;
        double closestToMiddle = 1e9;
        // The step keeps the number of forward kinematics calls at 200 or fewer. With 1000 points
        // it is 6, and with fewer than 200 points each one is looked at.
        for (size_t k = 0; k < n; k += 1 + n / 200) {
            const std::vector<double> p = poseAt(out, k);
            // The distance to the centre, the height and the orientation together pin the path to
            // the flat circle; the distance alone would accept any curve on a sphere.
            EXPECT_NEAR(distance(p, centre), R, 0.05) << c.what << " point " << k;
            EXPECT_NEAR(p[2], startPose[2], 0.05) << c.what << " point " << k;
            EXPECT_LT(orientationGap(p, startPose), 1e-3) << c.what << " point " << k;
            closestToMiddle = std::min(closestToMiddle, distance(p, middle));
        }
        // The half circle is 50 * pi, about 157 mm long, and only samples of it are seen, so the
        // middle is met within 1 mm and not within the 0.05 mm of the ends.
        EXPECT_LT(closestToMiddle, 1.0) << c.what;
        EXPECT_LT(distance(poseAt(out, 0), startPose), 0.05) << c.what;
        // Read separately, because the sampling step can jump over the last point.
        EXPECT_LT(distance(poseAt(out, n - 1), end), 0.05) << c.what;
    }
    EXPECT_EQ(robot->getMotionSegmentCount(), 0);  // the ring is not touched
}

TEST_F(CurvePreCheckTest, CircleTurnsToTheEndOrientationAndGoesRoundWhole)
{
    const double R = 50.0;
    const std::vector<double> centre = shifted(0, R, 0);
    const Block jointStart(0, startJoints), middle(1, shifted(R, R, 0));
    std::vector<double> turned = shifted(0, 2 * R, 0);
    // Ten degrees about the last pose angle, added in radians like the rest of the pose. The
    // position of the end stays the same.
    turned[5] += 10.0 * RAD_PER_DEG;

    MotionSegment out;
    ASSERT_TRUE(robot->tryCalcCircleInterp(Block(1, turned).v, middle.v, jointStart.v, 200, 500, 500, 5000, 0, 0, out));
    const size_t n = pointCount(out);
    ASSERT_GT(n, 10U);
    EXPECT_LT(distance(poseAt(out, n - 1), turned), 0.05);
    EXPECT_LT(orientationGap(poseAt(out, n - 1), turned), 1e-3);
    // Halfway along, the tool has turned part of the way.
    const double halfway = orientationGap(poseAt(out, n / 2), startPose);
    EXPECT_GT(halfway, 1.0 * RAD_PER_DEG);
    EXPECT_LT(halfway, 9.0 * RAD_PER_DEG);

    // The whole circle through the same points ends where it began, passing the end.
    MotionSegment whole;
    // The 1 after the 5000 asks for the whole circle; the half circle above passes 0 there. The
    // end point then only helps to fix the circle.
    ASSERT_TRUE(robot->tryCalcCircleInterp(Block(1, shifted(0, 2 * R, 0)).v, middle.v, jointStart.v, 200, 500, 500,
                                           5000, 1, 0, whole));
    const size_t m = pointCount(whole);
    ASSERT_GT(m, 10U);
    double closestToEnd = 1e9;
    // The path is twice as long as the half circle, about 314 mm, so the limit on samples is
    // doubled to 400 to keep their spacing.
    for (size_t k = 0; k < m; k += 1 + m / 400) {
        const std::vector<double> p = poseAt(whole, k);
        EXPECT_NEAR(distance(p, centre), R, 0.05) << "point " << k;
        closestToEnd = std::min(closestToEnd, distance(p, shifted(0, 2 * R, 0)));
    }
    EXPECT_LT(closestToEnd, 1.0);
    EXPECT_LT(distance(poseAt(whole, m - 1), startPose), 0.05);
}

// The middle and the end are tested apart: in each call one block asks for hand 1 and the other
// leaves the hand open with 0. Without a model the call must refuse before it uses one.
TEST_F(CurvePreCheckTest, CircleOfARobotWithoutModelOrOfTheOtherHandIsRefused)
{
    const RobotModelParam p = testsupport::armModelParam(R_GENERAL_6S);
    Robot bare(static_cast<RobotModelProxy*>(nullptr), testsupport::simpleRobotConfig(), p, &slaves);
    MotionSegment out;
    EXPECT_FALSE(bare.tryCalcCircleInterp(Block(0, {2, 0, 0, 0, 0, 0}).v, Block(0, {1, 1, 0, 0, 0, 0}).v,
                                          Block(0, {0, 0, 0, 0, 0, 0}).v, 100, 500, 500, 0, 0, 0, out));

    std::shared_ptr<Robot> scara = build(robottest::configOf("A", 1, "R_SCARA", 2, 4), nullptr);
    ASSERT_TRUE(scara && scara->modelProxy());
    const Block start(0, {10, 30, 0, 0});
    const Block middle(0, {12, 30, 0, 0}), end(0, {14, 32, 0, 0});
    const Block otherMiddle(0, {12, 30, 0, 0}, 1), otherEnd(0, {14, 32, 0, 0}, 1);
    // Elbow positive: hand system 2; either point of the other hand refuses the arc.
    EXPECT_FALSE(scara->tryCalcCircleInterp(end.v, otherMiddle.v, start.v, 100, 500, 500, 0, 0, 0, out));
    EXPECT_FALSE(scara->tryCalcCircleInterp(otherEnd.v, middle.v, start.v, 100, 500, 500, 0, 0, 0, out));
    EXPECT_EQ(scara->handSystem(), 2);
}

// The same four points are given in four forms (joints in degrees and radians, poses in degrees
// and radians), and each plan is compared with the taught joints. The robot's start is not among
// the rows; the planner puts it in front.
TEST_F(CurvePreCheckTest, SplinePassesThroughItsPointsFromTheStart)
{
    // Joint rows in degrees (flag 0), type and unit flag in columns 7 and 8.
    const std::vector<std::vector<double>> taught{
        {4, 12, -18, 2, 38, 1}, {8, 15, -15, 4, 36, 2}, {12, 12, -12, 6, 34, 3}, {16, 10, -10, 8, 32, 4}};
    // Columns 0 to 5 take the values, column 7 the type and column 8 the unit flag. The matrix has
    // to be cleared first, because Eigen leaves new elements uninitialised, and the zero in column
    // 7 is what marks the rows as joints.
    auto jointRows = [](const std::vector<std::vector<double>>& rows, double scale, double flag) {
        DenseMatrix m(static_cast<Eigen::Index>(rows.size()), 9);
        m.setZero();
        for (size_t r = 0; r < rows.size(); ++r) {
            for (size_t k = 0; k < 6; ++k)
                m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(k)) = rows[r][k] * scale;
            m(static_cast<Eigen::Index>(r), 8) = flag;
        }
        return m;
    };
    const Block jointStart(0, startJoints);
    auto passesThrough = [&](const MotionSegment& out, const std::vector<std::vector<double>>& rows, const char* what) {
        const size_t n = pointCount(out);
        ASSERT_EQ(out.queues.size(), 6U) << what;
        ASSERT_GT(n, 10U) << what;
        // The first point is compared with the start and not with the first row, which the curve
        // reaches only later.
        const std::vector<double> first = jointsAt(out, 0), last = jointsAt(out, n - 1);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(first[i], startJoints[i], 0.05) << what << " axis " << i;
            EXPECT_NEAR(last[i], rows.back()[i], 0.01) << what << " axis " << i;
        }
        for (const std::vector<double>& row : rows) {
            double closest = 1e9;
            for (size_t k = 0; k < n; ++k) {
                const std::vector<double> j = jointsAt(out, k);
                double d = 0;
                // The largest difference over the six axes, so a point counts as close only if no
                // axis is off. The smallest such value along the plan is how near the curve comes
                // to the row.
                for (size_t i = 0; i < 6; ++i) d = std::max(d, std::fabs(j[i] - row[i]));
                closest = std::min(closest, d);
            }
            EXPECT_LT(closest, 0.1) << what;
        }
    };

    const DenseMatrix degrees = jointRows(taught, 1.0, 0.0);
    MotionSegment inDegrees;
    // The matrix is handed over by address; a null pointer in its place is refused, as the next
    // test shows.
    ASSERT_TRUE(robot->tryCalcSplineInterp(jointStart.v, &degrees, 0.5, 0, 0, 0, IkConfig{}, inDegrees));
    passesThrough(inDegrees, taught, "joint rows in degrees");

    const DenseMatrix radians = jointRows(taught, RAD_PER_DEG, 1.0);
    MotionSegment inRadians;
    ASSERT_TRUE(robot->tryCalcSplineInterp(jointStart.v, &radians, 0.5, 0, 0, 0, IkConfig{}, inRadians));
    passesThrough(inRadians, taught, "joint rows in radians");
    // The unit must make no difference to the plan, down to the number of points.
    EXPECT_EQ(pointCount(inRadians), pointCount(inDegrees));

    // The same rows as base poses, orientation in degrees (flag set) and in radians (flag 0).
    DenseMatrix posesDeg(4, 9), posesRad(4, 9);
    // Positions are millimetres in both matrices, so only columns 3 to 5 are converted.
    for (Eigen::Index r = 0; r < 4; ++r) {
        const std::vector<double> pose = poseOf(*robot, taught[static_cast<size_t>(r)]);
        for (Eigen::Index k = 0; k < 6; ++k) {
            posesRad(r, k) = pose[static_cast<size_t>(k)];
            posesDeg(r, k) = k < 3 ? pose[static_cast<size_t>(k)] : pose[static_cast<size_t>(k)] * DEG_PER_RAD;
        }
        posesDeg(r, 6) = posesRad(r, 6) = 0;
        posesDeg(r, 7) = posesRad(r, 7) = 1;
        // The flag works the other way round from joint rows: for poses 1 means degrees and 0
        // radians, while for joints 0 means degrees and 1 radians.
        posesDeg(r, 8) = 1;
        posesRad(r, 8) = 0;
    }
    MotionSegment fromDeg, fromRad;
    ASSERT_TRUE(robot->tryCalcSplineInterp(jointStart.v, &posesDeg, 0.5, 0, 0, 0, IkConfig{}, fromDeg));
    passesThrough(fromDeg, taught, "base poses in degrees");
    ASSERT_TRUE(robot->tryCalcSplineInterp(jointStart.v, &posesRad, 0.5, 0, 0, 0, IkConfig{}, fromRad));
    passesThrough(fromRad, taught, "base poses in radians");
    EXPECT_EQ(robot->getMotionSegmentCount(), 0);  // the ring is not touched
}

TEST_F(CurvePreCheckTest, SplineDropsRepeatedPointsAndRefusesWhatItCannotPlan)
{
    const std::vector<std::vector<double>> rows{
        {4, 12, -18, 2, 38, 1}, {8, 15, -15, 4, 36, 2}, {12, 12, -12, 6, 34, 3}, {16, 10, -10, 8, 32, 4}};
    // Column 8 stays 0, which means degrees for joint rows and radians for pose rows. A row may
    // hold fewer than seven values; the rest remain zero.
    auto matrixOf = [](const std::vector<std::vector<double>>& list, int type = 0) {
        DenseMatrix m(static_cast<Eigen::Index>(list.size()), 9);
        m.setZero();
        for (size_t r = 0; r < list.size(); ++r) {
            for (size_t k = 0; k < list[r].size() && k < 7; ++k)
                m(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(k)) = list[r][k];
            m(static_cast<Eigen::Index>(r), 7) = type;
        }
        return m;
    };
    const Block jointStart(0, startJoints);
    // The posture argument also carries the tool, and its default is tool 0.
    auto plan = [&](const DenseMatrix& m, MotionSegment& out, const IkConfig& posture = IkConfig{}) {
        return robot->tryCalcSplineInterp(jointStart.v, &m, 0.5, 0, 0, 0, posture, out);
    };
    // Equal plans must agree in length first, otherwise reading the shorter one would run past its
    // end. After that each seventh point is compared.
    auto samePlan = [&](const MotionSegment& a, const MotionSegment& b, const char* what) {
        ASSERT_EQ(pointCount(a), pointCount(b)) << what;
        for (size_t i = 0; i < 6; ++i)
            for (size_t k = 0; k < pointCount(a); k += 7)
                ASSERT_DOUBLE_EQ(a.queues[i]->at(k), b.queues[i]->at(k)) << what << " axis " << i << " point " << k;
    };

    // Four rows of which two follow each other equal: the start and three points.
    MotionSegment repeated, three;
    // The minimum of four applies to the rows as given. These four pass although only three
    // differ, while three rows are refused further down.
    ASSERT_TRUE(plan(matrixOf({rows[0], rows[1], rows[1], rows[3]}), repeated));
    ASSERT_TRUE(plan(matrixOf({startJoints, rows[0], rows[1], rows[3]}), three));
    samePlan(repeated, three, "a repeated row is dropped");
    // A first row at the start: no second start in front of it.
    MotionSegment fromStart, plain;
    // The start is put in front only when the first row is somewhere else. A doubled start would
    // leave two points with no distance between them.
    ASSERT_TRUE(plan(matrixOf({startJoints, rows[0], rows[1], rows[2], rows[3]}), fromStart));
    ASSERT_TRUE(plan(matrixOf(rows), plain));
    samePlan(fromStart, plain, "the start given as the first row");

    MotionSegment out;
    EXPECT_FALSE(robot->tryCalcSplineInterp(jointStart.v, nullptr, 20, 0, 0, 0, IkConfig{}, out));
    EXPECT_FALSE(plan(matrixOf({rows[0], rows[1], rows[2]}), out)) << "three rows";
    // A Cartesian row of another tool; joint rows do not check the tool.
    IkConfig otherTool;
    // Word 1 of the posture is the tool number, and 3 is not the tool the robot is using.
    otherTool.words[1] = 3;
    DenseMatrix mixed = matrixOf(rows);
    const std::vector<double> lastPose = poseOf(*robot, rows[3]);
    // Three joint rows and one pose row: the type is read row by row. The pose is in radians,
    // which fits the 0 in column 8.
    for (Eigen::Index k = 0; k < 6; ++k) mixed(3, k) = lastPose[static_cast<size_t>(k)];
    mixed(3, 7) = 1;
    // This must succeed first. The refusals that follow each change one thing in the same matrix
    // or in the posture, so that one thing is the cause.
    EXPECT_TRUE(plan(mixed, out)) << "a Cartesian last row";
    EXPECT_FALSE(plan(mixed, out, otherTool)) << "a Cartesian row of another tool";
    EXPECT_TRUE(plan(matrixOf(rows), out, otherTool)) << "joint rows of another tool";
    DenseMatrix unreachable = mixed;
    unreachable(3, 0) = 5000.0;
    EXPECT_FALSE(plan(unreachable, out)) << "an unreachable row";
    DenseMatrix badType = mixed;
    badType(3, 7) = 5;
    EXPECT_FALSE(plan(badType, out)) << "coordinate type 5";
    DenseMatrix notANumber = matrixOf(rows);
    notANumber(2, 1) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(plan(notANumber, out)) << "a row with NaN";
    // Seven columns leave no room for the type and the unit flag, so the matrix is refused before
    // those columns are read.
    EXPECT_FALSE(plan(DenseMatrix::Zero(4, 7), out)) << "rows of seven columns";

    const RobotModelParam p = testsupport::armModelParam(R_GENERAL_6S);
    Robot bare(static_cast<RobotModelProxy*>(nullptr), testsupport::simpleRobotConfig(), p, &slaves);
    const DenseMatrix m = matrixOf(rows);
    EXPECT_FALSE(bare.tryCalcSplineInterp(jointStart.v, &m, 20, 0, 0, 0, IkConfig{}, out));
}

// The line check refuses a robot without a model in the same way as the circle and spline checks:
// it returns false and does not follow the null pointer.
TEST_F(LinePreCheckTest, RobotWithoutModelRefuses)
{
    const RobotModelParam p = testsupport::armModelParam(R_GENERAL_6S);
    Robot robot(static_cast<RobotModelProxy*>(nullptr), testsupport::simpleRobotConfig(), p, &slaves);
    MotionSegment out;
    EXPECT_FALSE(
        robot.tryCalcLineInterp(Block(0, {1, 0, 0, 0, 0, 0}).v, Block(0, {0, 0, 0, 0, 0, 0}).v, 100, 500, 500, 0, out));
}

}  // namespace
