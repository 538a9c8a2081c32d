/*
 * Checks the joint speed limits by giving the model two joint vectors and the time between them
 * and reading back which axis, if any, was too fast. Two checks are covered, one with a wider
 * margin and one with a tighter margin that also returns by how much the limit was exceeded. The
 * steps start from zero and mostly last one second, so a step in degrees equals the speed in
 * degrees per second. Further tests add joint and motor directions, coupling between axes, and
 * unusable times or values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kin_fixtures.h"
#include "kinematics/kin_status.h"

using namespace kintest;

namespace {

// An arm whose axes all allow 100 deg/s (RatedVel 100, MaxRotSpeed 1).
std::shared_ptr<RobotModel> speedModel(RobotType type, int n, const std::vector<int>& dirs = {},
                                       const std::vector<int>& motorDirs = {})
{
    // Axis ids start at 1 while the direction lists are indexed from 0, and an empty list stands
    // for +1 on each axis. The link geometry is zero, as these tests compare joint values and no
    // positions.
    auto model = std::make_shared<RobotModel>("Robot_A", "XYZ", type, 1, 1, 1, 1);
    for (int i = 0; i < n; ++i) {
        AxisParam p = axisParam(i + 1, DhRow{0, 0, 0, 0}, 180.0, dirs.empty() ? 1 : dirs[static_cast<std::size_t>(i)]);
        p.RatedVel = 100.0;
        p.MaxRotSpeed = 1.0;
        p.Direction = motorDirs.empty() ? 1 : motorDirs[static_cast<std::size_t>(i)];
        model->addAxis(std::make_shared<Axis>(p), i + 1);
    }
    return model;
}

// A step of axis `axis` by `degPerSecond` degrees in one second.
JointVector stepOf(int n, int axis, double degPerSecond)
{
    JointVector b(n, 0.0);
    b[axis] = degPerSecond * DEG;
    return b;
}

// One speed is judged by both checks: 101.5 lies inside the 10 percent margin (limit 110) but
// outside the 1 percent margin (limit 101).
struct MarginCase {
    double speed;  // deg/s against a limit of 100
    bool passesCheck;
    bool passesScale;
};

TEST(JointSpeed, MarginsOfTenAndOnePercent)
{
    const MarginCase cases[] = {
        {100.0, true, true},  {100.9, true, true},   {101.5, true, false},
        {109.9, true, false}, {110.5, false, false}, {-130.0, false, false},
    };
    auto model = speedModel(R_GENERAL_6S, 6);
    const JointVector a(6, 0.0);
    for (const MarginCase& c : cases) {
        for (int axis = 0; axis < 6; ++axis) {
            const JointVector b = stepOf(6, axis, c.speed);
            // The failing axis is coded as the base value plus its zero-based index, so the third
            // axis gives base + 2.
            const uint32_t expected = SPEED_AXIS_OVERLIMIT + static_cast<uint32_t>(axis);
            EXPECT_EQ(model->checkJointSpeed(a, b, 1.0, 6), c.passesCheck ? SPEED_NOOVERLIMIT : expected)
                << c.speed << " axis " << axis;
            // A scale of -1 cannot result from a speed ratio, so finding it unchanged shows that a
            // passing check leaves the output alone. On failure it is the ratio to the plain limit
            // without margin: -130 gives 1.3.
            double scale = -1.0;
            EXPECT_EQ(model->checkJointSpeedScale(a, b, scale, 1.0, 6), c.passesScale ? SPEED_NOOVERLIMIT : expected)
                << c.speed << " axis " << axis;
            if (c.passesScale)
                EXPECT_EQ(scale, -1.0);
            else
                EXPECT_NEAR(scale, std::fabs(c.speed) / 100.0, 1e-9);
        }
    }
}

TEST(JointSpeed, EqualVectorsPassAndTheFirstFailingAxisDecides)
{
    auto model = speedModel(R_GENERAL_6S, 6);
    const JointVector a{0.1, 0.2, 0.3, 0.4, 0.5, 0.6};
    EXPECT_EQ(model->checkJointSpeed(a, a, 0.002, 6), SPEED_NOOVERLIMIT);
    JointVector b(6, 0.0);
    // Axes with index 1 and 4 are equally too fast; the result must name the lower index.
    b[1] = 300 * DEG;
    b[4] = 300 * DEG;
    EXPECT_EQ(model->checkJointSpeed(JointVector(6, 0.0), b, 1.0, 6), SPEED_AXIS_OVERLIMIT + 1);
    // Only the first n axes are checked.
    EXPECT_EQ(model->checkJointSpeed(JointVector(6, 0.0), b, 1.0, 1), SPEED_NOOVERLIMIT);
}

TEST(JointSpeed, DirectionsDoNotMatterWithoutCoupling)
{
    // The two lists together contain all four sign combinations, for example -1 with +1 on the
    // first axis and -1 with -1 on the third.
    auto model = speedModel(R_GENERAL_6S, 6, {-1, 1, -1, 1, -1, 1}, {1, -1, -1, 1, 1, -1});
    for (int axis = 0; axis < 6; ++axis) {
        EXPECT_EQ(model->checkJointSpeed(JointVector(6, 0.0), stepOf(6, axis, 105), 1.0, 6), SPEED_NOOVERLIMIT);
        EXPECT_EQ(model->checkJointSpeed(JointVector(6, 0.0), stepOf(6, axis, 115), 1.0, 6),
                  SPEED_AXIS_OVERLIMIT + static_cast<uint32_t>(axis));
    }
}

TEST(JointSpeed, CouplingIsAppliedOnTheMotorSide)
{
    // SCARA with c34 = 1: turning joints 3 and 4 together leaves no speed on joint 3.
    auto scara = speedModel(R_SCARA, 4);
    // The fourth entry is c34. Motor 3 sees 150 - 1 * 150 = 0, while joint 4 still runs at 150, so
    // the reported index is 3 and not 2.
    const double coe[7] = {0, 0, 0, 1, 0, 0, 0};
    scara->setCoupleCoe(coe);
    JointVector b{0, 0, 150 * DEG, 150 * DEG};
    EXPECT_EQ(scara->checkJointSpeed(JointVector(4, 0.0), b, 1.0, 4), SPEED_AXIS_OVERLIMIT + 3);
    // With joint 4 at rest nothing cancels the 150 of joint 3, and index 2 is reported.
    b[3] = 0.0;
    EXPECT_EQ(scara->checkJointSpeed(JointVector(4, 0.0), b, 1.0, 4), SPEED_AXIS_OVERLIMIT + 2);
    b = JointVector{0, 0, 90 * DEG, 90 * DEG};
    EXPECT_EQ(scara->checkJointSpeed(JointVector(4, 0.0), b, 1.0, 4), SPEED_NOOVERLIMIT);

    // Six-axis arm with c23 = 1: joint 2 alone drives motor 3 backwards as fast.
    auto arm = speedModel(R_GENERAL_6S, 6);
    // The second entry is c23. Joint 2 at 95 gives motor 3 a speed of -95, which is still within
    // 110.
    const double coe23[7] = {0, 1, 0, 0, 0, 0, 0};
    arm->setCoupleCoe(coe23);
    EXPECT_EQ(arm->checkJointSpeed(JointVector(6, 0.0), stepOf(6, 1, 95), 1.0, 6), SPEED_NOOVERLIMIT);
    JointVector both = stepOf(6, 1, 95);
    // Each joint alone is allowed, but motor 3 now sees -95 - 95 = -190, so the failure is
    // reported on index 2.
    both[2] = -95 * DEG;
    EXPECT_EQ(arm->checkJointSpeed(JointVector(6, 0.0), both, 1.0, 6), SPEED_AXIS_OVERLIMIT + 2);

    // The external-axes model has neither coupling nor kinematic signs.
    auto sync = speedModel(SYNC_AXES_MODEL_TYPE, 3, {-1, -1, -1});
    sync->setCoupleCoe(coe23);
    EXPECT_EQ(sync->checkJointSpeed(JointVector(3, 0.0), stepOf(3, 1, 105), 1.0, 3), SPEED_NOOVERLIMIT);
}

TEST(JointSpeed, BadArgumentsNeitherOverrunNorPassAMovingStep)
{
    auto model = speedModel(R_GENERAL_6S, 6);
    const JointVector a(6, 0.0);
    const JointVector b = stepOf(6, 0, 1.0);
    // More axes than the vectors or the model hold: only the existing ones are checked.
    EXPECT_EQ(model->checkJointSpeed(a, stepOf(6, 5, 500), 1.0, 12), SPEED_AXIS_OVERLIMIT + 5);
    // The model has two axes under a type of six, so the check has to stay within those two and
    // still find the fast one.
    auto two = speedModel(R_GENERAL_6S, 2);
    EXPECT_EQ(two->checkJointSpeed(JointVector(2, 0.0), stepOf(2, 1, 500), 1.0, 2), SPEED_AXIS_OVERLIMIT + 1);
    // No time, negative time or a value that is not a number: a moving axis fails.
    EXPECT_EQ(model->checkJointSpeed(a, b, 0.0, 6), SPEED_AXIS_OVERLIMIT);
    EXPECT_EQ(model->checkJointSpeed(a, b, -0.002, 6), SPEED_AXIS_OVERLIMIT);
    EXPECT_EQ(model->checkJointSpeed(a, a, 0.0, 6), SPEED_NOOVERLIMIT);
    JointVector nanStep(6, 0.0);
    // Comparisons with NaN are false, so a plain test for being above the limit would let this
    // axis through.
    nanStep[3] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(model->checkJointSpeed(a, nanStep, 0.002, 6), SPEED_AXIS_OVERLIMIT + 3);
}

}  // namespace
