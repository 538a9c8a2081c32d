// Straight-line moves: the tool point stays on the line (checked with an independent forward
// kinematics), the orientation follows its interpolation, and the speed and error rules.
#include <gtest/gtest.h>

#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>

#include "interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "interpolation/slerp.h"
#include "kinematics/error_cells.h"

using namespace interptest;

namespace {

// The arm as a KDL chain: one rotational joint per DH row, then the tool.
KDL::Chain kdlChain(const RobotModel& model)
{
    KDL::Chain chain;
    for (int i = 0; i < model.axisCount(); ++i) {
        // KDL applies the joint's turn first and the DH frame after it. Both begin with a rotation
        // about the same z, so the joint value adds to ax.theta. AxisDirection is the joint's
        // scale factor: with -1 the joint turns the other way.
        const Axis& ax = *model.axisAt(i);
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ, ax.AxisDirection),
                                      KDL::Frame::DH(ax.a, ax.alpha, ax.d, ax.theta)));
    }
    // The tool hangs on a fixed joint, which does not count as a joint of the chain, so a joint
    // array of axisCount values still fits the solver.
    const Matrix4& t = model.toolTransMatrix();
    chain.addSegment(KDL::Segment(
        KDL::Joint(KDL::Joint::None),
        KDL::Frame(KDL::Rotation(t(0, 0), t(0, 1), t(0, 2), t(1, 0), t(1, 1), t(1, 2), t(2, 0), t(2, 1), t(2, 2)),
                   KDL::Vector(t(0, 3), t(1, 3), t(2, 3)))));
    return chain;
}

struct Frame {
    Eigen::Vector3d p;
    Eigen::Matrix3d r;
};

// Holds the planner under test, the KDL chain made from the same model and the queues of the last
// plan. A test that needs other limits calls build again, which replaces the proxy and the chain
// together.
class LineMove : public ::testing::Test {
protected:
    void SetUp() override { build(industrialParam()); }

    void build(const RobotModelParam& p)
    {
        testing::internal::CaptureStdout();
        proxy = makeProxy(p);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(proxy);
        chain = kdlChain(*proxy->getRobotModel());
        // These cells live outside the fixture and keep their value between plans. Without the
        // reset, a code left by an earlier robot could satisfy a later check.
        overLimitAxis = 0;
        rectLimit = RANGE_NOOVERLIMIT;
        speedLimit = SPEED_NOOVERLIMIT;
    }

    // Tool frame of joint values in degrees, by KDL.
    Frame kdlFrame(const JointVector& qDeg) const
    {
        KDL::ChainFkSolverPos_recursive fk(chain);
        KDL::JntArray q(static_cast<unsigned>(qDeg.size()));
        // Planned points are in degrees and KDL takes radians.
        for (int i = 0; i < qDeg.size(); ++i) q(static_cast<unsigned>(i)) = qDeg[i] * DEG;
        KDL::Frame f;
        fk.JntToCart(q, f);
        Frame out;
        for (int r = 0; r < 3; ++r) {
            out.p[r] = f.p(r);
            for (int c = 0; c < 3; ++c) out.r(r, c) = f.M(r, c);
        }
        return out;
    }

    // Goes through the model under test, so starts and targets are written in its own Euler
    // convention. The planned points are judged by kdlFrame instead, which shares no forward
    // kinematics with the planner.
    JointVector poseOf(const JointVector& qDeg) const
    {
        JointVector pose(6);
        proxy->calcForwardKin(qDeg * DEG, pose);
        return pose;
    }

    Eigen::Matrix3d rotationOf(const JointVector& pose) const
    {
        return proxy->eulerToRotMatrix(pose[3], pose[4], pose[5]);
    }

    // The start pose is computed from the start joints, so the two parts of PathStart agree. The
    // joints go in as radians while the planned points come out in degrees. A nonzero append asks
    // the planner to add to the queues already in points.
    uint32_t plan(const JointVector& target, const JointVector& startDeg, double speed, double acc, int kind = 0,
                  double cycle = 0.001, int append = 0, double startSpeed = 0.0,
                  std::deque<JointVector>* poses = nullptr)
    {
        return proxy->calcLineInterp(moveRequest(target, cycle, speed, acc, acc, kind),
                                     PathStart{poseOf(startDeg), startDeg * DEG, startSpeed, 0.0, append != 0}, points,
                                     poses);
    }

    std::shared_ptr<RobotModelProxy> proxy;
    KDL::Chain chain;
    AxisPointSet points;
};

// The last three offsets are added to the Euler angles, in radians. They are not turns about the
// tool's own axes; a test that needs such a turn has to build the matrix.
JointVector offsetPose(const JointVector& pose, double dx, double dy, double dz, double dA, double dB, double dC)
{
    return JointVector{pose[0] + dx, pose[1] + dy, pose[2] + dz, pose[3] + dA, pose[4] + dB, pose[5] + dC};
}

// One row of the line test: offsets in mm and radians from the start pose, speed in mm/s, cycle in
// seconds. The row must move the tool point, because the test divides by the length of the line.
struct LineCase {
    const char* label;
    double dx, dy, dz, dA, dB, dC;
    double speed, acc;
    int kind;
    double cycle;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of LineCase.
// Without it a failing row would be shown as raw bytes instead of its label.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.label; }

class LineCases : public LineMove, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineCases, ToolPointStaysOnTheLineAndTheOrientationFollows)
{
    const LineCase& c = GetParam();
    const JointVector start = poseOf(START_DEG);
    const JointVector target = offsetPose(start, c.dx, c.dy, c.dz, c.dA, c.dB, c.dC);
    std::deque<JointVector> poses;
    ASSERT_EQ(plan(target, START_DEG, c.speed, c.acc, c.kind, c.cycle, 0, 0.0, &poses), RBTINTERF_NO_ERROR);
    ASSERT_EQ(points.size(), 6u);
    ASSERT_TRUE(equalLengths(points));
    const std::size_t N = pointCount(points);
    ASSERT_GT(N, 10u);
    ASSERT_EQ(poses.size(), N);

    // A plan that is not appended stores the start itself as its first point, not the first step
    // away from it.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(points[static_cast<std::size_t>(i)]->at(0), START_DEG[i], 1e-7) << i;

    const Eigen::Vector3d ps(start[0], start[1], start[2]);
    const Eigen::Vector3d pt(target[0], target[1], target[2]);
    const double L = (pt - ps).norm();
    const Eigen::Vector3d dir = (pt - ps) / L;
    const Eigen::Quaterniond qs(rotationOf(start)), qt(rotationOf(target));

    double lastS = -1.0, fastest = 0.0;
    Eigen::Vector3d prev = ps;
    for (std::size_t k = 0; k < N; ++k) {
        const Frame f = kdlFrame(pointAt(points, k));
        const Eigen::Vector3d d = f.p - ps;
        // The offset from the start is split into its part along the line and the rest. The rest
        // is the distance from the line, at most 0.01 mm, and the part along it divided by L is
        // the path fraction s, which must not run backwards.
        const double along = d.dot(dir);
        EXPECT_LT((d - along * dir).norm(), 0.01) << "point " << k;
        const double s = along / L;
        EXPECT_GE(s, lastS - 1e-9) << "point " << k;
        EXPECT_GE(s, -1e-9);
        EXPECT_LE(s, 1.0 + 1e-9);
        lastS = s;
        // Orientation: the shorter-arc interpolation at the same path fraction.
        const Eigen::Matrix3d expected = qs.slerp(s, qt).toRotationMatrix();
        // Rotation matrices are compared because a quaternion and its negative are the same
        // rotation and would differ in every element.
        EXPECT_LT((f.r - expected).cwiseAbs().maxCoeff(), 1e-6) << "point " << k;
        // The recorded pose is the one the joints reach.
        EXPECT_LT((Eigen::Vector3d(poses[k][0], poses[k][1], poses[k][2]) - f.p).norm(), 1e-6);
        if (k > 0) fastest = std::max(fastest, (f.p - prev).norm() / c.cycle);
        prev = f.p;
    }
    EXPECT_NEAR(lastS, 1.0, 1e-9);
    const Frame end = kdlFrame(pointAt(points, N - 1));
    EXPECT_LT((end.r - rotationOf(target)).cwiseAbs().maxCoeff(), 1e-9);
    // Never faster than asked; and at its speed in the middle of a long line.
    EXPECT_LE(fastest, c.speed * 1.01);
    // The short row is left out because it cannot reach its speed: getting to 100 mm/s and back to
    // rest at 1000 mm/s2 takes 10 mm even at constant acceleration, and that line is only 3.74 mm
    // long.
    if (L > 200.0) {
        EXPECT_GT(fastest, c.speed * 0.9);
    }
}

// The third row repeats the second with only the profile kind changed, so a failure in one of the
// two points at the profile rather than the geometry.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineCases,
    ::testing::Values(LineCase{"position only", 200, 150, -100, 0, 0, 0, 500, 2000, 0, 0.001},
                      LineCase{"with orientation", 250, -120, 80, 0.3, -0.2, 0.5, 400, 2000, 0, 0.001},
                      LineCase{"constant acceleration", 250, -120, 80, 0.3, -0.2, 0.5, 400, 2000, 1, 0.001},
                      LineCase{"4 ms cycle", -150, 200, 150, -0.2, 0.1, -0.4, 300, 1500, 0, 0.004},
                      LineCase{"short line", 3, -2, 1, 0.01, 0, 0, 100, 1000, 0, 0.001}));

// The tool point stands still here, so there is no path length to derive a duration from, and the
// timing has to come from the joints. The table above cannot hold this case, since its path
// fraction divides by the length.
TEST_F(LineMove, PureReorientationIsPacedByTheMostTurningJoint)
{
    const JointVector start = poseOf(START_DEG);
    // Turn 90 degrees about the tool axis: only the wrist roll turns much.
    const Eigen::Matrix3d r =
        rotationOf(start) * Eigen::AngleAxisd(KIN_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    // The turn was multiplied on the right of the start rotation, which makes it a turn about the
    // tool's own z; on the left it would be about the base z. The position is copied unchanged.
    Matrix4 t = Matrix4::Identity();
    t.block<3, 3>(0, 0) = r;
    t.block<3, 1>(0, 3) = Eigen::Vector3d(start[0], start[1], start[2]);
    const JointVector target = proxy->matrixToPose(t);
    // The joint acceleration is scaled by the Cartesian limits: ask for enough of it that the
    // speed, speed / maxVel of the rated speed, is reached.
    const double speed = 500.0, acc = 2e6;
    ASSERT_EQ(plan(target, START_DEG, speed, acc), RBTINTERF_NO_ERROR);
    const std::size_t N = pointCount(points);
    const PointQueue& q6 = *points[5];
    EXPECT_NEAR(q6.back() - q6.front(), 90.0, 1e-6);
    double fastest = 0.0;
    for (std::size_t k = 1; k < N; ++k) {
        fastest = std::max(fastest, std::fabs(q6[k] - q6[k - 1]) / 0.001);
        const Frame f = kdlFrame(pointAt(points, k));
        EXPECT_LT((f.p - Eigen::Vector3d(start[0], start[1], start[2])).norm(), 0.01) << k;
    }
    // 500 / 1000 of 180 deg/s is 90 deg/s. The lower bound of 95 % shows that this speed is really
    // reached and not just respected.
    const double vJ = speed / 1000.0 * 180.0;
    EXPECT_LE(fastest, vJ * 1.01);
    EXPECT_GT(fastest, vJ * 0.95);
}

// From 170 to -170 degrees the short arc is 20 degrees through 180, which a range of 175 forbids.
// The remaining way is 340 degrees back through 0.
TEST_F(LineMove, WristRollBeyondItsRangeOnTheShortArcTakesTheLongArc)
{
    std::vector<AxisLimits> lim(6);
    lim[5].limitDeg = 175.0;
    build(industrialParam(lim));
    const JointVector startDeg{0, 10, -10, 0, 40, 170};
    const JointVector target = offsetPose(poseOf({0, 10, -10, 0, 40, -170}), 0, 0, 50, 0, 0, 0);
    testing::internal::CaptureStdout();
    const uint32_t code = plan(target, startDeg, 200, 2000);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, RBTINTERF_NO_ERROR);
    // A plan that succeeds must not leave an axis named as over its limit.
    EXPECT_EQ(overLimitAxis.load(), 0);
    const PointQueue& q6 = *points[5];
    EXPECT_NEAR(q6.front(), 170.0, 1e-6);
    EXPECT_LT(q6.back(), -160.0);
    // The roll turns down through 0, never through +-180, and stays inside its range.
    bool passedZero = false;
    for (std::size_t k = 0; k < q6.size(); ++k) {
        EXPECT_LE(std::fabs(q6[k]), 175.0) << k;
        if (k > 0) {
            EXPECT_LE(q6[k], q6[k - 1] + 1e-9) << k;
        }
        // At the speed limit checked below, a step is at most 1.1 * 180 * 0.001 = 0.198 degrees,
        // so a roll that passes through 0 must leave points inside this band of 2 degrees.
        passedZero = passedZero || std::fabs(q6[k]) < 1.0;
    }
    EXPECT_TRUE(passedZero);
    // The roll turns 340 degrees on a 50 mm line: the speed was lowered until the wrist can follow.
    for (std::size_t k = 1; k < q6.size(); ++k) EXPECT_LE(std::fabs(q6[k] - q6[k - 1]) / 0.001, 1.1 * 180.0) << k;
    // 340 degrees at 180 deg/s take about 1.89 s, so a plan with fewer than 1889 points of 1 ms
    // would be too fast.
    EXPECT_GT(q6.size() * 0.001, 340.0 / 180.0);
}

TEST_F(LineMove, TooFastJointLowersTheSpeed)
{
    std::vector<AxisLimits> lim(6);
    lim[5].ratedVel = 20.0;
    build(industrialParam(lim));
    // The base turns most; the wrist roll turns 20 degrees and is the one that is too slow.
    const JointVector startDeg{-20, 10, -10, 0, 40, 0};
    const JointVector endDeg{20, 12, -8, 0, 40, 20};
    const JointVector target = poseOf(endDeg);
    ASSERT_EQ(plan(target, startDeg, 1000, 4000), RBTINTERF_NO_ERROR);
    const PointQueue& q6 = *points[5];
    for (std::size_t k = 1; k < q6.size(); ++k) EXPECT_LE(std::fabs(q6[k] - q6[k - 1]) / 0.001, 1.1 * 20.0) << k;
    EXPECT_GT(q6.size() * 0.001, 1.0);  // 20 degrees at 20 deg/s at the very least

    // A wrist so slow that even 1 % of the speed is too fast: the axis is named.
    lim[5].ratedVel = 0.05;
    // The limits enter with the parameter record, so a new robot is built; this also clears
    // speedLimit. The target stays usable because only a speed limit has changed.
    build(industrialParam(lim));
    // Speed codes count axes from 0, so joint 6 is + 5. overLimitAxis counts from 1, as the tests
    // on joints 2 and 3 below show.
    EXPECT_EQ(plan(target, startDeg, 1000, 4000), SPEED_AXIS_OVERLIMIT + 5);
    EXPECT_EQ(speedLimit.load(), SPEED_AXIS_OVERLIMIT + 5);
}

// Here the joint that turns most is itself the slow one, whereas in the test above the slow joint
// was not the one that turns most.
TEST_F(LineMove, JointPaceSetsTheDurationWhenItIsTheSlower)
{
    // The base turns 40 degrees at 20 deg/s while the path alone would take a fraction of that.
    std::vector<AxisLimits> lim(6);
    lim[0].ratedVel = 20.0;
    build(industrialParam(lim));
    const JointVector startDeg{-20, 10, -10, 0, 40, 0};
    ASSERT_EQ(plan(poseOf({20, 10, -10, 0, 40, 0}), startDeg, 1000, 4000), RBTINTERF_NO_ERROR);
    const PointQueue& q1 = *points[0];
    // 40 degrees at 20 deg/s need 2 s. The upper bound leaves room for speeding up and slowing
    // down but rejects a plan that was slowed far more than the base requires.
    EXPECT_GE(q1.size() * 0.001, 2.0);
    EXPECT_LT(q1.size() * 0.001, 4.5);
    for (std::size_t k = 1; k < q1.size(); ++k) EXPECT_LE(std::fabs(q1[k] - q1[k - 1]) / 0.001, 1.1 * 20.0) << k;
}

TEST_F(LineMove, UnreachableTargetsNameTheAxis)
{
    struct Case {
        const char* label;
        double j2Limit;
        JointVector target;
        uint8_t axis;
    };
    // The poses are computed on the fixture's first robot, before the loop rebuilds it with
    // narrower limits. In the table, axis 0 means that some axis must be named, whichever it is.
    const JointVector start = poseOf(START_DEG);
    const Case cases[] = {
        {"out of reach", 180.0, offsetPose(start, 3000, 0, 0, 0, 0, 0), 0},
        {"beyond the joint 2 limit", 30.0, poseOf({0, 50, -10, 0, 40, 0}), 2},
    };
    for (const Case& c : cases) {
        std::vector<AxisLimits> lim(6);
        lim[1].limitDeg = c.j2Limit;
        build(industrialParam(lim));
        testing::internal::CaptureStdout();
        const uint32_t code = plan(c.target, START_DEG, 500, 2000);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, KIN_NO_SOLUTION) << c.label;
        if (c.axis != 0)
            EXPECT_EQ(overLimitAxis.load(), c.axis) << c.label;
        else
            EXPECT_NE(overLimitAxis.load(), 0) << c.label;
    }
}

// A joint limit broken between the samples of the pre-check ends the plan at that point: the
// poses are emptied, the joint points before it stay.
TEST_F(LineMove, PointWithoutSolutionEmptiesThePoses)
{
    const JointVector mid = poseOf(START_DEG);
    // Closest to the shoulder at s = 4/9: between the pre-check samples 0.4 and 0.5, where the
    // elbow bends most.
    const JointVector start = offsetPose(mid, 0, -400, 0, 0, 0, 0);
    // The line is 400 + 500 = 900 mm long and passes mid at 400 / 900 = 0.444. With equal halves
    // mid would fall on the sample 0.5 and the pre-check would see the extreme itself.
    const JointVector target = offsetPose(mid, 0, 500, 0, 0, 0, 0);
    JointVector startJoints(6);
    // The start was not made from joint values, so its joints have to be solved for. START_DEG as
    // the reference keeps the arm in the same configuration.
    ASSERT_EQ(proxy->calcInverseKin_RPY(start, START_DEG * DEG, startJoints, IkConfig()), RBTINTERF_NO_ERROR);
    // The proxy is read through the fixture on each call, so after the second build the same line
    // is planned on the robot with the narrower limit.
    auto run = [&](std::deque<JointVector>& poses) {
        return proxy->calcLineInterp(moveRequest(target, 0.001, 200, 2000, 2000), PathStart{start, startJoints}, points,
                                     &poses);
    };
    std::deque<JointVector> poses;
    ASSERT_EQ(run(poses), RBTINTERF_NO_ERROR);
    // The second run plans into the same points, so what is needed from this queue is copied into
    // plain values before then.
    const PointQueue& q3 = *points[2];
    // The elbow's extreme on the way, and its largest value at the samples either side.
    const double j3End = q3.back();
    std::size_t kx = 0;
    for (std::size_t k = 0; k < q3.size(); ++k)
        if (std::fabs(q3[k] - j3End) > std::fabs(q3[kx] - j3End)) kx = k;
    const double extreme = q3[kx];
    // Multiplied by sign, the extreme is a maximum whichever way the elbow bends, and one
    // comparison serves both directions.
    const double sign = extreme > j3End ? 1.0 : -1.0;
    double atSamples = -1e9;
    // These samples lie 40 mm before mid and 50 mm after it in y: -400 + 360 and -400 + 450. The
    // recorded pose nearest to that y gives the index of the joint value.
    for (double sample : {0.4, 0.5}) {
        const double y = start[1] + sample * 900.0;
        std::size_t best = 0;
        for (std::size_t k = 0; k < poses.size(); ++k)
            if (std::fabs(poses[k][1] - y) < std::fabs(poses[best][1] - y)) best = k;
        atSamples = std::max(atSamples, sign * q3[best]);
    }
    ASSERT_GT(sign * extreme - atSamples, 0.005);
    // Halfway between the extreme and the nearer sample. With sign -1, an extreme of -60 and a
    // sample at -59.98, atSamples is 59.98 and the limit becomes -59.99: the samples pass and the
    // extreme does not.
    const double limit = sign * (sign * extreme + atSamples) / 2.0;

    RobotModelParam p = industrialParam();
    if (sign > 0)
        p.axes[2].PosSWLimit = limit;
    else
        p.axes[2].NegSWLimit = limit;
    build(p);
    // Starts with one entry, so that an empty queue afterwards proves the plan cleared it.
    std::deque<JointVector> poses2{JointVector(6, 0.0)};
    testing::internal::CaptureStdout();
    const uint32_t code = run(poses2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, KIN_NO_SOLUTION);
    EXPECT_EQ(overLimitAxis.load(), 3);
    EXPECT_TRUE(poses2.empty());
    EXPECT_GT(pointCount(points), 100u);
    // At most kx points, with indices up to kx - 1, so the extreme at index kx was not stored.
    EXPECT_LT(pointCount(points), kx + 1);
    EXPECT_TRUE(equalLengths(points));
}

TEST_F(LineMove, ErrorsAsATable)
{
    const JointVector start = poseOf(START_DEG);
    const JointVector target = offsetPose(start, 100, 0, 0, 0, 0, 0);
    const JointVector turn = offsetPose(start, 0, 0, 0, 0, 0, 0.3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // append is 0 for a plain plan, 1 for appending to six queues and 2 for appending to only
    // three. cycleSec stands last so that rows about other errors can leave it out.
    struct Case {
        const char* label;
        JointVector target, start;
        double speed;
        int append;
        uint32_t code;
        double cycleSec = 0.001;
    };
    const Case cases[] = {
        {"target of five values", JointVector(5, 0.0), start, 500, 0, INTERP_PROFILE_OR_SIZE},
        {"start of seven values", target, JointVector(7, 0.0), 500, 0, INTERP_PROFILE_OR_SIZE},
        {"speed 0", target, start, 0, 0, INTERP_PROFILE_OR_SIZE},
        {"target equals start", start, start, 500, 0, INTERP_NOTHING_TO_MOVE},
        {"appended from rest, too short", offsetPose(start, 1, 0, 0, 0, 0, 0), start, 500, 1, INTERP_PROFILE_OR_SIZE},
        {"appended to too few queues", target, start, 500, 2, INTERP_PROFILE_OR_SIZE},
        // The cycle comes with the request: one that cannot time a point plans nothing.
        {"cycle 0", target, start, 500, 0, INTERP_PROFILE_OR_SIZE, 0.0},
        {"negative cycle", target, start, 500, 0, INTERP_PROFILE_OR_SIZE, -0.001},
        {"cycle not a number", target, start, 500, 0, INTERP_PROFILE_OR_SIZE, nan},
        {"infinite cycle", target, start, 500, 0, INTERP_PROFILE_OR_SIZE, inf},
        {"cycle 0, appended", target, start, 500, 1, INTERP_PROFILE_OR_SIZE, 0.0},
        {"cycle 0, reorientation", turn, start, 500, 0, INTERP_PROFILE_OR_SIZE, 0.0},
        {"cycle not a number, reorientation", turn, start, 500, 0, INTERP_PROFILE_OR_SIZE, nan},
    };
    for (const Case& c : cases) {
        MotionSegment seg;
        // The queues are shared with points, so the count at the end of the loop also shows that a
        // refused request wrote nothing into the caller's queues.
        seg.reset(c.append == 2 ? 3 : 6);
        points = seg.queues;
        const uint32_t code = proxy->calcLineInterp(moveRequest(c.target, c.cycleSec, c.speed, 2000, 2000),
                                                    PathStart{c.start, START_DEG * DEG, 0, 0, c.append != 0}, points);
        EXPECT_EQ(code, c.code) << c.label;
        EXPECT_EQ(pointCount(points), 0u) << c.label;
    }
}

TEST_F(LineMove, CartesianBoxIsCheckedOnEveryPoint)
{
    const JointVector start = poseOf(START_DEG);
    for (int c = 0; c < 3; ++c) {
        double d[3] = {0, 0, 0};
        d[c] = 100.0;
        const JointVector target = offsetPose(start, d[0], d[1], d[2], 0, 0, 0);
        double hi[3] = {start[0] + 1000, start[1] + 1000, start[2] + 1000};
        const double lo[3] = {start[0] - 1000, start[1] - 1000, start[2] - 1000};
        hi[c] = start[c] + 50.0;
        // The box takes its three upper bounds first, then the lower ones. Its edge lies 50 mm
        // along a move of 100 mm, and the other bounds are 1000 mm away, so just one direction can
        // fail.
        proxy->updateRobotRange(RobotRange{hi[0], hi[1], hi[2], lo[0], lo[1], lo[2]});
        const uint32_t expected = RANGE_X_OVERLIMIT + static_cast<uint32_t>(c);
        EXPECT_EQ(plan(target, START_DEG, 500, 2000), expected) << c;
        // The cell is not cleared between rounds, but each round expects a different code, so a
        // value left from the round before would fail.
        EXPECT_EQ(rectLimit.load(), expected) << c;
        // The points before the box's edge were stored.
        EXPECT_GT(pointCount(points), 10u) << c;
    }
}

TEST_F(LineMove, StopFlagEndsThePlan)
{
    const JointVector target = offsetPose(poseOf(START_DEG), 100, 0, 0, 0, 0, 0);
    proxy->setStopPlanFlag(true);
    EXPECT_EQ(plan(target, START_DEG, 500, 2000), PLAN_STOPPED);
    EXPECT_EQ(pointCount(points), 0u);
    proxy->setStopPlanFlag(false);
}

TEST_F(LineMove, ShortAppendedMoveKeepsItsArrivingSpeed)
{
    MotionSegment seg;
    seg.reset(6);
    // One marker value in each queue stands for the end of an earlier move. It must still be at
    // index 0 afterwards, with the start of this move at index 1.
    for (auto& q : seg.queues) q->push_back(-1.0);
    points = seg.queues;
    const JointVector start = poseOf(START_DEG);
    const JointVector target = offsetPose(start, 0.1, 0, 0, 0, 0, 0);
    ASSERT_EQ(plan(target, START_DEG, 500, 2000, 0, 0.001, 1, 100.0), RBTINTERF_NO_ERROR);
    // Appending must fill the queues that were handed in, not put new ones in their place; a
    // reader holding the old pointers would see no points.
    EXPECT_EQ(points[0], seg.queues[0]);
    ASSERT_TRUE(equalLengths(points));
    ASSERT_GT(pointCount(points), 3u);
    EXPECT_EQ(points[0]->at(0), -1.0);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(points[static_cast<std::size_t>(i)]->at(1), START_DEG[i], 1e-7);
    const Frame end = kdlFrame(pointAt(points, pointCount(points) - 1));
    EXPECT_LT((end.p - Eigen::Vector3d(target[0], target[1], target[2])).norm(), 1e-6);
    // It leaves at about the speed it arrives with, not from rest.
    const Frame second = kdlFrame(pointAt(points, 2));
    // Starting from rest at 2000 mm/s2, the first millisecond would cover about 0.001 mm, or 1
    // mm/s on average. The bound of 20 mm/s therefore tells an arriving speed of 100 mm/s from a
    // standing start.
    EXPECT_GT((second.p - Eigen::Vector3d(start[0], start[1], start[2])).norm() / 0.001, 20.0);
}

}  // namespace
