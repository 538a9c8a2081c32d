// Point-to-point moves in joint space: timing, limits on every point, and the error returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "kinematics/error_cells.h"

using namespace interptest;

namespace {

// SetUp builds a proxy with the default parameters; a test that needs other limits calls build()
// again, which replaces it. plan() returns the status and leaves the points in the member, so a
// test can also look at what a failed plan had stored.
class JointMove : public ::testing::Test {
protected:
    void SetUp() override { build(industrialParam()); }

    void build(const RobotModelParam& p)
    {
        // Output printed while the proxy is made is caught and dropped. The capture has to end
        // before the assertion below can leave the function, because gtest allows only one stdout
        // capture at a time.
        testing::internal::CaptureStdout();
        proxy = makeProxy(p);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(proxy);
        // These cells are not members of the fixture and would carry a value over from an earlier
        // test, so a later load() could read an old result.
        overLimitAxis = 0;
        rectLimit = RANGE_NOOVERLIMIT;
        speedLimit = SPEED_NOOVERLIMIT;
    }

    // The defaults describe a move from rest at full ratios (in percent) with a 1 ms cycle, into
    // new queues. The start accelerations are zero in every call.
    uint32_t plan(const JointVector& target, const JointVector& start, double cycle = 0.001, double vr = 100,
                  double ar = 100, double dr = 100, int mode = 0, uint8_t append = 0,
                  const JointVector& startSpeeds = JointVector(6, 0.0))
    {
        const MotionRequest request = interptest::moveRequest(target, cycle, vr, ar, dr, mode);
        JointStart from;
        from.joints = start;
        from.speeds = startSpeeds;
        from.accs = JointVector(6, 0.0);
        from.appendToBuffers = append != 0;
        return proxy->calcJointInterp(request, from, points);
    }

    std::shared_ptr<RobotModelProxy> proxy;
    // Keeps its content between calls within a test. The append and early-failure tests rely on
    // this and fill it before they plan.
    AxisPointSet points;
};

// Joint values are in degrees, the cycle in seconds and the three ratios in percent.
struct MoveCase {
    const char* label;
    JointVector start, target;
    double cycle, vr, ar, dr;
    int mode;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of MoveCase.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.label; }

class JointMoveCases : public JointMove, public ::testing::WithParamInterface<MoveCase> {};

// All axes start and arrive together, the first point is the start and the last the target,
// and no point breaks the speed or acceleration of its axis.
TEST_P(JointMoveCases, AxesMoveTogetherWithinTheirLimits)
{
    const MoveCase& c = GetParam();
    ASSERT_EQ(plan(c.target, c.start, c.cycle, c.vr, c.ar, c.dr, c.mode), RBTINTERF_NO_ERROR);
    ASSERT_EQ(points.size(), 6u);
    // Asserted before the loops, which index all six queues with the one count N.
    ASSERT_TRUE(equalLengths(points));
    const std::size_t N = pointCount(points);
    ASSERT_GT(N, 2u);
    for (int i = 0; i < 6; ++i) {
        // The start must be stored unchanged, hence the exact comparison; the end comes out of the
        // profile and gets a tolerance for rounding.
        EXPECT_EQ(points[static_cast<std::size_t>(i)]->at(0), c.start[i]) << i;
        EXPECT_NEAR(points[static_cast<std::size_t>(i)]->back(), c.target[i], 1e-6) << i;
    }

    // From rest every axis follows the same normalised profile: together at every point.
    int ref = -1;
    // Picks the last axis that travels more than one degree, so the division by its distance below
    // is well conditioned and never by zero.
    for (int i = 0; i < 6; ++i)
        if (std::fabs(c.target[i] - c.start[i]) > 1.0) ref = i;
    ASSERT_GE(ref, 0);
    for (std::size_t k = 0; k < N; ++k) {
        const JointVector q = pointAt(points, k);
        // Share of the way covered by the reference axis. In the first case axis 5 at 85 of 170
        // gives 0.5, so at that point axis 0 has to be at 45 and axis 1 at -15.
        const double progress = (q[ref] - c.start[ref]) / (c.target[ref] - c.start[ref]);
        for (int i = 0; i < 6; ++i) {
            const double D = c.target[i] - c.start[i];
            // The tolerance grows with the distance of the axis. An axis that does not move has D
            // = 0 and must hold its start within 1e-9.
            EXPECT_NEAR(q[i], c.start[i] + progress * D, 1e-9 * (1.0 + std::fabs(D))) << "axis " << i << " point " << k;
        }
    }

    // Neither ramp accelerates above the file's rate (the smooth one at its mid-ramp peak).
    // Ramps shortened to whole cycles may be steeper by up to one cycle in their length,
    // speeds by 1 %.
    const double peak = 1.0;
    const RobotModel& m = *proxy->getRobotModel();
    double fastest = 0.0;
    for (int i = 0; i < 6; ++i) {
        const Axis& ax = *m.axisAt(i);
        // Ramp time in seconds. MaxAcc is multiplied by RatedVel further down, so it counts rated
        // speeds per second; with vr 35 and ar 60 the ramp lasts 0.35 / (0.6 * MaxAcc).
        const double rampUp = (c.vr / 100.0) / (c.ar / 100.0 * ax.MaxAcc);
        const double rampDown = (c.vr / 100.0) / (c.dr / 100.0 * std::fabs(ax.MaxDecel));
        const double vmax = c.vr / 100.0 * ax.RatedVel * 1.01;
        // The last factor equals rampUp / (rampUp - cycle), the gain in steepness when a ramp
        // loses one cycle. For a ramp of 0.5 s and a cycle of 1 ms it is about 1.002. It only
        // makes sense for ramps longer than one cycle, so a new case must keep to that.
        const double amax = peak * c.ar / 100.0 * ax.MaxAcc * ax.RatedVel * 1.01 * (1.0 + c.cycle / (rampUp - c.cycle));
        const double dmax =
            peak * c.dr / 100.0 * std::fabs(ax.MaxDecel) * ax.RatedVel * 1.01 * (1.0 + c.cycle / (rampDown - c.cycle));
        const PointQueue& q = *points[static_cast<std::size_t>(i)];
        for (std::size_t k = 1; k < N; ++k) {
            // Speed is taken from neighbouring stored points, so the check covers what is really
            // output and not the planner's own figures.
            const double v = (q[k] - q[k - 1]) / c.cycle;
            EXPECT_LE(std::fabs(v), vmax) << "axis " << i << " point " << k;
            if (std::fabs(v) > fastest) fastest = std::fabs(v);
            // An acceleration needs three points, so it starts at k = 2. The bound depends on the
            // direction of the change because the request has separate ratios for both ramps, 60
            // and 20 in the 4 ms case.
            if (k >= 2) {
                const double vPrev = (q[k - 1] - q[k - 2]) / c.cycle;
                const double a = (v - vPrev) / c.cycle;
                // Speeding up or slowing down, in the direction of travel.
                const bool speedingUp = std::fabs(v) > std::fabs(vPrev);
                EXPECT_LE(std::fabs(a), speedingUp ? amax : dmax) << "axis " << i << " point " << k;
            }
        }
    }
    // The slowest axis really runs at its speed: the move is not planned needlessly slow.
    EXPECT_GT(fastest, 0.95 * c.vr / 100.0 * 180.0);
}

// Covers modes 0 and 1, several cycles, unequal ramp ratios and a move in which five axes stand
// still. Every case needs an axis that travels more than one degree, or the search for the
// reference axis fails.
INSTANTIATE_TEST_SUITE_P(
    Moves, JointMoveCases,
    ::testing::Values(
        MoveCase{"quintic", JointVector(6, 0.0), {90, -30, 45, 120, -60, 170}, 0.001, 100, 100, 100, 0},
        MoveCase{"constant acceleration", JointVector(6, 0.0), {90, -30, 45, 120, -60, 170}, 0.001, 100, 100, 100, 1},
        MoveCase{"slow ratios, 4 ms", {10, 20, 30, -40, 50, -60}, {-80, 25, 30, 100, 0, 60}, 0.004, 35, 60, 20, 0},
        MoveCase{"slow ratios, constant acceleration",
                 {10, 20, 30, -40, 50, -60},
                 {-80, 25, 30, 100, 0, 60},
                 0.002,
                 70,
                 25,
                 45,
                 1},
        MoveCase{"one axis", JointVector(6, 0.0), {0, 0, 0, 0, 0, 150}, 0.001, 100, 100, 100, 0}),
    [](const ::testing::TestParamInfo<MoveCase>& info) {
        // gtest accepts only letters, digits and underscores in these names, and they must be
        // unique. "slow ratios, 4 ms" becomes slow_ratios__4_ms. The cast keeps isalnum defined
        // for negative char values.
        std::string s = info.param.label;
        for (char& ch : s)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return s;
    });

TEST_F(JointMove, ErrorsAsATable)
{
    struct Case {
        const char* label;
        JointVector target, start;
        // The only ratio that varies here. At 0 the ramp time, speed ratio over acceleration, is
        // zero as well.
        double vr;
        uint32_t code;
    };
    const Case cases[] = {
        {"target of five values", JointVector(5, 1.0), JointVector(6, 0.0), 100, PLAN_JOINT_COUNT},
        {"start of seven values", JointVector(6, 1.0), JointVector(7, 0.0), 100, PLAN_JOINT_COUNT},
        {"speed ratio 0", JointVector(6, 10.0), JointVector(6, 0.0), 0, INTERP_RAMP_TIME_ZERO},
        {"target equals start", JointVector(6, 5.0), JointVector(6, 5.0), 100, INTERP_NOTHING_TO_MOVE},
    };
    for (const Case& c : cases) {
        // What the caller held before is left alone on every early failure.
        MotionSegment before;
        before.reset(6);
        before.queues[0]->push_back(42.0);
        // Copies the pointers, not the queues. The same pointer afterwards shows that no new queue
        // was put in place, and a size of 1 that the old one was neither cleared nor extended.
        points = before.queues;
        EXPECT_EQ(plan(c.target, c.start, 0.001, c.vr), c.code) << c.label;
        ASSERT_EQ(points.size(), 6u) << c.label;
        EXPECT_EQ(points[0], before.queues[0]) << c.label;
        EXPECT_EQ(points[0]->size(), 1u) << c.label;
    }
}

TEST_F(JointMove, JointRangeStopsThePlanAtTheFirstPointOutside)
{
    std::vector<AxisLimits> lim(6);
    lim[2].limitDeg = 100.0;
    build(industrialParam(lim));
    const JointVector target{20, 0, 150, 0, 0, 0};
    EXPECT_EQ(plan(target, JointVector(6, 0.0)), KIN_NO_SOLUTION);
    // This cell counts axes from 1, so index 2 is reported as 3.
    EXPECT_EQ(overLimitAxis.load(), 3);
    const std::size_t n = pointCount(points);
    ASSERT_GT(n, 10u);
    // The point that fails is left out on all axes, not just on the one beyond its limit, so the
    // queues still match after an error.
    EXPECT_TRUE(equalLengths(points));
    // The stored points are the ones before the limit.
    EXPECT_LE(points[2]->back(), 100.0);
    // With the bound above, the last stored point lies less than one degree short of the limit:
    // the plan ran right up to it and did not give up early.
    EXPECT_GT(points[2]->back(), 99.0);
}

TEST_F(JointMove, CartesianBoxIsCheckedOnEveryPoint)
{
    const JointVector start{0, 0, 0, 0, 0, 0};
    const JointVector target{60, -20, 30, 0, 40, 0};
    JointVector a(6), b(6);
    // Forward kinematics takes radians, while the planner is given degrees.
    ASSERT_EQ(proxy->calcForwardKin(start * DEG, a), RBTINTERF_NO_ERROR);
    ASSERT_EQ(proxy->calcForwardKin(target * DEG, b), RBTINTERF_NO_ERROR);
    for (int c = 0; c < 3; ++c) {
        // The box will end midway, so this guarantees more than 10 units between that side and
        // either end of the move. The start is then clearly inside and the target clearly outside.
        ASSERT_GT(std::fabs(a[c] - b[c]), 20.0) << c;
        double lo[3], hi[3];
        for (int j = 0; j < 3; ++j) {
            // The wide margin keeps the other sides away from the path, which may bulge beyond
            // both end points, so only the side under test can be hit.
            lo[j] = std::min(a[j], b[j]) - 1000.0;
            hi[j] = std::max(a[j], b[j]) + 1000.0;
        }
        // The box ends half way along coordinate c.
        const double mid = (a[c] + b[c]) / 2.0;
        if (b[c] > a[c])
            hi[c] = mid;
        else
            lo[c] = mid;
        // The range takes the three upper bounds first, then the three lower ones.
        proxy->updateRobotRange(RobotRange{hi[0], hi[1], hi[2], lo[0], lo[1], lo[2]});
        // Relies on the codes for X, Y and Z being consecutive in that order.
        const uint32_t expected = RANGE_X_OVERLIMIT + static_cast<uint32_t>(c);
        EXPECT_EQ(plan(target, start), expected) << c;
        // The cell is not reset between passes, but a stale value cannot match, since each
        // coordinate expects a different code.
        EXPECT_EQ(rectLimit.load(), expected) << c;
        EXPECT_GT(pointCount(points), 1u);
    }
}

TEST_F(JointMove, TooFastAxisIsNamed)
{
    // The planner runs axis 4 at its rated speed; the speed check allows 1.1 x 0.5 of it.
    std::vector<AxisLimits> lim(6);
    lim[4].maxRotSpeed = 0.5;
    build(industrialParam(lim));
    // The speed code adds the axis index counted from 0, unlike overLimitAxis. The 120 degrees
    // give axis 4 enough way to get past 0.55 of its rated speed.
    EXPECT_EQ(plan({10, 0, 0, 0, 120, 0}, JointVector(6, 0.0)), SPEED_AXIS_OVERLIMIT + 4);
    EXPECT_EQ(speedLimit.load(), SPEED_AXIS_OVERLIMIT + 4);
}

TEST_F(JointMove, StopFlagEndsThePlanAfterOnePoint)
{
    proxy->setStopPlanFlag(true);
    EXPECT_EQ(plan({10, 10, 10, 10, 10, 10}, JointVector(6, 0.0)), PLAN_STOPPED);
    ASSERT_EQ(points.size(), 6u);
    // The stop takes effect after a complete point, so each axis holds exactly one value.
    for (const auto& q : points) EXPECT_EQ(q->size(), 1u);
    proxy->setStopPlanFlag(false);
}

TEST_F(JointMove, UnknownModePlansNothing)
{
    // The status alone does not show that nothing was planned: a caller gets the success code
    // together with six empty queues.
    EXPECT_EQ(plan({10, 0, 0, 0, 0, 0}, JointVector(6, 0.0), 0.001, 100, 100, 100, 5), RBTINTERF_NO_ERROR);
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(pointCount(points), 0u);
}

TEST_F(JointMove, NewPlanReleasesTheOldQueuesInsteadOfClearingThem)
{
    ASSERT_EQ(plan({10, 0, 0, 0, 0, 0}, JointVector(6, 0.0)), RBTINTERF_NO_ERROR);
    // Stands for a consumer that still reads the first plan. If the second plan cleared the queue
    // in place, this holder would lose its points.
    const PointQueuePtr held = points[0];
    const std::size_t n = held->size();
    ASSERT_EQ(plan({0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}), RBTINTERF_NO_ERROR);
    EXPECT_NE(points[0], held);
    EXPECT_EQ(held->size(), n);
    EXPECT_NEAR(held->back(), 10.0, 1e-9);
}

TEST_F(JointMove, AppendedMoveGoesBehindWhatTheQueuesHold)
{
    MotionSegment seg;
    seg.reset(6);
    // Fills indices 0 to 4 with a marker, so the appended start has to land at index 5.
    for (auto& q : seg.queues)
        for (int k = 0; k < 5; ++k) q->push_back(-1.0);
    points = seg.queues;
    const JointVector start{1, 2, 3, 4, 5, 6};
    // Axes 1, 3 and 4 keep their value and still have to receive as many points as the moving
    // ones.
    const JointVector target{31, 2, -27, 4, 5, 66};
    ASSERT_EQ(plan(target, start, 0.001, 50, 50, 50, 0, 1), RBTINTERF_NO_ERROR);
    // Appending writes into the caller's own queues, where a plain plan would have replaced them.
    EXPECT_EQ(points[0], seg.queues[0]);
    ASSERT_TRUE(equalLengths(points));
    EXPECT_EQ(points[0]->at(4), -1.0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(points[static_cast<std::size_t>(i)]->at(5), start[i]);
        EXPECT_NEAR(points[static_cast<std::size_t>(i)]->back(), target[i], 1e-6);
    }

    // Too few queues for an appended move.
    points.resize(3);
    EXPECT_EQ(plan(target, start, 0.001, 50, 50, 50, 0, 1), PLAN_JOINT_COUNT);
}

TEST_F(JointMove, StartSpeedCarriesIntoTheFirstStep)
{
    MotionSegment seg;
    seg.reset(6);
    // The queues are empty, so although the move is appended its first point is at index 0.
    points = seg.queues;
    JointVector speeds(6, 0.0);
    speeds[0] = 60.0;
    ASSERT_EQ(plan({60, 0, 0, 0, 0, 0}, JointVector(6, 0.0), 0.001, 100, 100, 100, 0, 1, speeds), RBTINTERF_NO_ERROR);
    const PointQueue& q = *points[0];
    // At 60 degrees per second the first 1 ms step is about 0.06 degree; starting from rest it
    // would be close to zero. The tolerance leaves room for the speed change within that cycle.
    EXPECT_NEAR((q[1] - q[0]) / 0.001, 60.0, 1.0);
    EXPECT_NEAR(q.back(), 60.0, 1e-6);
}

TEST_F(JointMove, ShortMoveIsSlowedUntilItsRampsFit)
{
    // 0.5 degree against ramps of half a second each: lowering speed and acceleration
    // together keeps the ramps, so the move slows until its full-speed time covers them.
    ASSERT_EQ(plan({0.5, 0, 0, 0, 0, 0}, JointVector(6, 0.0)), RBTINTERF_NO_ERROR);
    const PointQueue& q = *points[0];
    EXPECT_NEAR(q.back(), 0.5, 1e-9);
    // At least 500 points of 1 ms spread 0.5 degree over about half a second, an average of no
    // more than about 1 degree per second. The peak below 2 then shows that the speed itself came
    // down.
    EXPECT_GE(q.size(), 500u);
    double fastest = 0.0;
    for (std::size_t k = 1; k < q.size(); ++k) fastest = std::max(fastest, (q[k] - q[k - 1]) / 0.001);
    EXPECT_LT(fastest, 2.0);
}

TEST_F(JointMove, FullSpeedKeepsAMarginOnAxesWithoutSpeedReserve)
{
    // Cruise speed of a long move at full speed, for axes with and without speed reserve.
    auto cruise = [&](double maxRotSpeed) {
        // All six axes get the same reserve and the proxy is rebuilt on each call, so the two runs
        // differ in nothing else.
        std::vector<AxisLimits> lim(6);
        for (auto& l : lim) l.maxRotSpeed = maxRotSpeed;
        build(industrialParam(lim));
        EXPECT_EQ(plan({170, 0, 0, 0, 0, 0}, {-170, 0, 0, 0, 0, 0}), RBTINTERF_NO_ERROR);
        const PointQueue& q = *points[0];
        // The 340 degrees are long enough for the middle of the queue to lie in the constant-speed
        // part, clear of both ramps.
        const std::size_t mid = q.size() / 2;
        return (q[mid] - q[mid - 1]) / 0.001;
    };
    const double without = cruise(1.0);
    const double with = cruise(1.05);
    EXPECT_NEAR(with, 180.0, 0.2);
    // Axes without reserve cruise at 0.998 of the speed, about 179.64 instead of 180. That gap of
    // 0.36 is wider than the 0.2 allowed above, so the two cases cannot be confused.
    EXPECT_NEAR(without / with, 0.998, 0.0003);
}

}  // namespace

namespace {

// Pieces of a continuous move: timed by their caller, each point checked as a joint move's.
class ContinueMove : public JointMove {
protected:
    // Returns a piece that is at rest at both ends; tests then overwrite the speeds or
    // accelerations they care about.
    ContinuePiece piece(const JointVector& start, const JointVector& target, double duration, double cycle = 0.002)
    {
        ContinuePiece p;
        p.start = start;
        p.target = target;
        p.startSpeeds = p.endSpeeds = p.startAccs = p.endAccs = JointVector(6, 0.0);
        p.cycleSec = cycle;
        p.durationSec = duration;
        return p;
    }
    // Hides the plan() of the base class, so tests of this fixture reach only this one by its
    // plain name.
    uint32_t plan(const ContinuePiece& p)
    {
        // The planner adds behind what the queues hold, so each call starts from six empty ones.
        resetPointSet(points, 6);
        return proxy->calcContinueInterp(p, points);
    }
};

TEST_F(ContinueMove, PieceIsPlannedOverItsWholeCyclesAndEndsOnTheTarget)
{
    const JointVector start{0, 0, 0, 0, 0, 0}, target{5, -3, 2, 1, 0, 4};
    ASSERT_EQ(plan(piece(start, target, 0.0995)), RBTINTERF_NO_ERROR);
    ASSERT_EQ(pointCount(points), 49u);  // trunc(0.0995 / 0.002) over 0.098 s
    EXPECT_TRUE(equalLengths(points));
    // The piece still reaches its target although 0.0995 s is no whole number of cycles: the last
    // 1.5 ms are dropped and the profile is fitted to the 49 cycles that remain.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(points[static_cast<size_t>(i)]->back(), target[i], 1e-9) << i;
    // The start itself is not output.
    EXPECT_NE(points[0]->front(), 0.0);
    // Start equal to target at rest: every point is the start (only the duration decides).
    ASSERT_EQ(plan(piece(target, target, 0.01)), RBTINTERF_NO_ERROR);
    // A joint move with equal start and target is refused, whereas a piece still fills its time,
    // here 0.01 / 0.002 = 5 points.
    ASSERT_EQ(pointCount(points), 5u);
    for (size_t k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(points[1]->at(k), -3.0);
}

TEST_F(ContinueMove, PiecesWithMatchingEndsJoinWithContinuousSpeedAndAcceleration)
{
    const double T = 0.002;
    ContinuePiece a = piece(JointVector(6, 0.0), JointVector{4, 2, 0, 0, 0, 0}, 0.1, T);
    a.endSpeeds = JointVector{60, 30, 0, 0, 0, 0};
    a.endAccs = JointVector{-100, 50, 0, 0, 0, 0};
    ContinuePiece b = piece(a.target, JointVector{9, 4, 0, 0, 0, 0}, 0.1, T);
    // Continuity is up to the caller: the second piece has to be given the target, end speeds and
    // end accelerations of the first.
    b.startSpeeds = a.endSpeeds;
    b.startAccs = a.endAccs;
    AxisPointSet all;
    resetPointSet(all, 6);
    ASSERT_EQ(proxy->calcContinueInterp(a, all), RBTINTERF_NO_ERROR);
    const size_t joint = all[0]->size();
    ASSERT_EQ(proxy->calcContinueInterp(b, all), RBTINTERF_NO_ERROR);  // appended behind
    // The second piece does not output its start, so the shared point appears once, at index joint
    // - 1.
    ASSERT_EQ(all[0]->size(), 2 * joint);
    for (int i = 0; i < 2; ++i) {
        const PointQueue& q = *all[static_cast<size_t>(i)];
        // v(k) spans the points k and k + 1, and acc(k) is centred on k + 1. So acc(joint - 2)
        // belongs to the target of the first piece and uses one point from the second.
        auto v = [&](size_t k) { return (q.at(k + 1) - q.at(k)) / T; };
        auto acc = [&](size_t k) { return (v(k + 1) - v(k)) / T; };
        // At the joint point (the first piece's target) the speed and acceleration seen across
        // both pieces are the ones given, within what they change in one cycle inside a piece.
        const double vAcross = (q.at(joint) - q.at(joint - 2)) / (2 * T);
        EXPECT_NEAR(vAcross, a.endSpeeds[i], 0.1) << i;
        // Both differences stay inside one piece: the first uses points joint - 4 to joint - 1,
        // the second joint to joint + 3. The larger one is what the acceleration may change in a
        // cycle without any joint.
        const double step =
            std::max(std::fabs(acc(joint - 3) - acc(joint - 4)), std::fabs(acc(joint + 1) - acc(joint)));
        EXPECT_LE(std::fabs(acc(joint - 2) - a.endAccs[i]), step + 1.0) << i;
    }
}

TEST_F(ContinueMove, RefusalsAndLimitsAsATable)
{
    struct Case {
        const char* label;
        ContinuePiece piece;
        uint32_t code;
        int axis;  // overLimitAxis after the call, -1 not looked at
        // Refused input leaves the queues empty, while a limit met during planning keeps the
        // points stored up to then.
        bool pointsStored;
    };
    const JointVector zero(6, 0.0);
    ContinuePiece shortSpeeds = piece(zero, JointVector(6, 1.0), 0.1);
    shortSpeeds.endSpeeds = JointVector(5, 0.0);
    ContinuePiece longAccs = piece(zero, JointVector(6, 1.0), 0.1);
    longAccs.startAccs = JointVector(7, 0.0);
    ContinuePiece nanSpeed = piece(zero, JointVector(6, 1.0), 0.1);
    nanSpeed.startSpeeds[2] = std::nan("");
    // A duration of 0.0015 s truncates to zero cycles of 2 ms and counts as nothing to move, while
    // infinite, NaN or overlong durations are profile errors. The range row exceeds at index 1 and
    // reports axis 2, counted from 1. The speed row asks for 150 degrees in 0.1 s on index 0, so
    // nothing is added to its code.
    const Case cases[] = {
        {"end speeds of five values", shortSpeeds, PLAN_JOINT_COUNT, -1, false},
        {"start accelerations of seven values", longAccs, PLAN_JOINT_COUNT, -1, false},
        {"target of five values", piece(zero, JointVector(5, 1.0), 0.1), PLAN_JOINT_COUNT, -1, false},
        {"shorter than a cycle", piece(zero, JointVector(6, 1.0), 0.0015), INTERP_NOTHING_TO_MOVE, -1, false},
        {"duration 0", piece(zero, JointVector(6, 1.0), 0.0), INTERP_NOTHING_TO_MOVE, -1, false},
        {"negative duration", piece(zero, JointVector(6, 1.0), -1.0), INTERP_NOTHING_TO_MOVE, -1, false},
        {"infinite duration", piece(zero, JointVector(6, 1.0), INFINITY), INTERP_PROFILE_OR_SIZE, -1, false},
        {"NaN duration", piece(zero, JointVector(6, 1.0), std::nan("")), INTERP_PROFILE_OR_SIZE, -1, false},
        {"over the cap", piece(zero, JointVector(6, 1.0), MAX_CONTINUE_PIECE_SEC + 1), INTERP_PROFILE_OR_SIZE, -1,
         false},
        {"non-finite speed", nanSpeed, INTERP_PROFILE_OR_SIZE, -1, false},
        {"cycle 0", piece(zero, JointVector(6, 1.0), 0.1, 0.0), INTERP_PROFILE_OR_SIZE, -1, false},
        {"axis 2 beyond its range", piece(zero, JointVector{0, 200, 0, 0, 0, 0}, 2.0), KIN_NO_SOLUTION, 2, true},
        {"too fast for its axis", piece(zero, JointVector{150, 0, 0, 0, 0, 0}, 0.1), SPEED_AXIS_OVERLIMIT, -1, true},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so that a value left by an earlier row cannot satisfy the axis
        // check.
        overLimitAxis = 0;
        EXPECT_EQ(plan(c.piece), c.code) << c.label;
        if (c.axis >= 0) {
            EXPECT_EQ(overLimitAxis.load(), c.axis) << c.label;
        }
        EXPECT_EQ(pointCount(points) > 0, c.pointsStored) << c.label;
    }
    // Without a queue per axis nothing is stored.
    AxisPointSet three;
    resetPointSet(three, 3);
    EXPECT_EQ(proxy->calcContinueInterp(piece(zero, JointVector(6, 1.0), 0.1), three), PLAN_JOINT_COUNT);
    // Another mode than 0 and 1 plans nothing; mode 1 runs from the start speed.
    ContinuePiece other = piece(zero, JointVector(6, 1.0), 0.1);
    other.mode = 2;
    EXPECT_EQ(plan(other), RBTINTERF_NO_ERROR);
    EXPECT_EQ(pointCount(points), 0u);
    other.mode = 1;
    // One degree in 0.1 s is an average of 10 degrees per second, so these end speeds fit a motion
    // at constant speed.
    other.startSpeeds = other.endSpeeds = JointVector(6, 10.0);
    EXPECT_EQ(plan(other), RBTINTERF_NO_ERROR);
    ASSERT_EQ(pointCount(points), 50u);
    EXPECT_NEAR(points[0]->back(), 1.0, 1e-9);
}

TEST_F(ContinueMove, StopFlagEndsThePieceAfterOnePoint)
{
    proxy->setStopPlanFlag(true);
    EXPECT_EQ(plan(piece(JointVector(6, 0.0), JointVector(6, 1.0), 0.1)), PLAN_STOPPED);
    proxy->setStopPlanFlag(false);
    // As with a joint move, the point stored before the stop is kept and not taken back.
    EXPECT_EQ(pointCount(points), 1u);
}

}  // namespace
