// The weave of the welding planners: its timing and stroke tables as numbers, and the planned
// straight and circular welds read back through an independent forward kinematics (the
// lateral offset against the seam, nothing along the torch, the orientation, the end).
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>

#include "interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "interpolation/weave.h"
#include "kdl_tool_frame.h"
#include "kinematics/error_cells.h"

using namespace interptest;

namespace {

// The arguments follow the order type, travel, frequency, amplitude and dwells, so the case tables
// below stay one line per case. Fields without a parameter here, such as horizontalAngle, keep
// their WeaveParams defaults, and a test that needs them sets them on the returned copy.
WeaveParams weaveSet(int type, bool isMove, double freq, double ampli, double up = 0.0, double down = 0.0,
                     int initDirection = 0)
{
    WeaveParams p;
    p.weavingType = type;
    p.isMove = isMove;
    p.weavingFreq = freq;
    p.weavingAmpli = ampli;
    p.upStandingTime = up;
    p.downStandingTime = down;
    p.initDirection = initDirection;
    return p;
}

// Each row can be checked by hand from the cycle time and the point count. For the first row, 1 Hz
// at 2 ms is 500 cycles a period and 125 a quarter, which gives strokes of 2 * 125 + 1 = 251
// points. Of 2000 points the opening stroke takes 251, and the remaining 1749 hold three pairs of
// strokes (3 * 502 = 1506) with 243 left over, which is 81 for each of the three periods.
TEST(WeaveTimingTable, CountsOfStrokesDwellsAndPeriods)
{
    struct Case {
        const char* name;
        WeaveParams p;
        double cycle;
        std::size_t points;
        int Q, S, up, down, N, rem, upK, upN;
    };
    // The 1.25 Hz row shows both roundings: 400 cycles a period make a quarter of 100, raised to
    // 101, so strokes have 203 points. Then 2000 - 203 = 1797 holds four pairs of 406 and leaves
    // 173, shared out as 43 each with the odd one added to the last period. In the dwell row
    // 0.0119 s is 5.95 cycles, cut to 5, and the 213 points left over add 71 to each up-dwell,
    // giving 76.
    const Case cases[] = {
        {"1 Hz at 2 ms, 2000 points, no dwell", weaveSet(1, true, 1.0, 2.0), 0.002, 2000, 125, 251, 0, 0, 3, 243, 81,
         81},
        {"quarter 100 rounds up to 101", weaveSet(1, true, 1.25, 2.0), 0.002, 2000, 101, 203, 0, 0, 4, 173, 43, 44},
        {"quarter odd stays", weaveSet(0, true, 1.0, 2.0), 0.002, 2000, 125, 251, 0, 0, 3, 243, 81, 81},
        {"dwell truncated to whole cycles", weaveSet(1, true, 1.0, 2.0, 0.0119, 0.0119), 0.002, 2000, 125, 251, 5, 5, 3,
         213, 76, 76},
        {"the sine mode has no dwell", weaveSet(0, false, 1.0, 2.0, 0.5, 0.5), 0.002, 2000, 125, 251, 0, 0, 3, 243, 81,
         81},
        {"no left-over points", weaveSet(1, true, 1.0, 2.0), 0.002, 251 + 2 * 502, 125, 251, 0, 0, 2, 0, 0, 0},
        {"left-over remainder goes to the last period", weaveSet(1, true, 1.0, 2.0), 0.002, 251 + 2 * 502 + 5, 125, 251,
         0, 0, 2, 5, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WeaveTiming t;
        // A refused case must stop here, because the counts in t mean nothing unless the call
        // succeeded.
        ASSERT_EQ(weaveTiming(c.p, weaveModeOf(c.p), c.cycle, c.points, t), RBTINTERF_NO_ERROR);
        EXPECT_EQ(t.Q, c.Q);
        EXPECT_EQ(t.S, c.S);
        EXPECT_EQ(t.up, c.up);
        EXPECT_EQ(t.down, c.down);
        EXPECT_EQ(t.N, c.N);
        // The left-over points are not dropped but lengthen the up-dwells, which is why upK and
        // upN can exceed the dwell asked for in up.
        EXPECT_EQ(t.rem, c.rem);
        EXPECT_EQ(t.upK, c.upK);
        EXPECT_EQ(t.upN, c.upN);
        // Strokes and dwells fill the path exactly.
        EXPECT_EQ(static_cast<std::size_t>(t.S + (t.N - 1) * (t.upK + t.down + 2 * t.S) + t.upN + t.down + 2 * t.S),
                  c.points);
    }
}

// The shortest path without dwells is one opening stroke and one pair of strokes, 251 + 502 = 753
// points. The loop therefore ends at 752, one point short, and the call after it takes exactly
// 753.
TEST(WeaveTimingTable, PathsTooShortForOnePeriod)
{
    const WeaveParams p = weaveSet(1, true, 1.0, 2.0);
    WeaveTiming t;
    for (const std::size_t points : {std::size_t{0}, std::size_t{250}, std::size_t{251}, std::size_t{251 + 501}}) {
        SCOPED_TRACE(points);
        EXPECT_EQ(weaveTiming(p, WeaveMode::STROKE_DWELL, 0.002, points, t), INTERP_PROFILE_OR_SIZE);
    }
    EXPECT_EQ(weaveTiming(p, WeaveMode::STROKE_DWELL, 0.002, 251 + 502, t), RBTINTERF_NO_ERROR);
    // Dwells and periods far beyond any path are refused, not overflowed.
    EXPECT_EQ(weaveTiming(weaveSet(1, true, 1e-12, 2.0, 1e30, 1e30), WeaveMode::STROKE_DWELL, 0.002, 100000, t),
              INTERP_PROFILE_OR_SIZE);
}

// Type 0 gives the sine weave whether or not isMove is set. For type 1, isMove separates the weave
// that travels through its dwells from the one that stops for them. Type 5 is accepted only with
// isMove false, and with travel it yields NONE.
TEST(WeaveModes, KindAndTravelChooseTheMode)
{
    EXPECT_EQ(weaveModeOf(weaveSet(0, false, 1, 1)), WeaveMode::SINE);
    EXPECT_EQ(weaveModeOf(weaveSet(0, true, 1, 1)), WeaveMode::SINE);
    EXPECT_EQ(weaveModeOf(weaveSet(1, true, 1, 1)), WeaveMode::STROKE_DWELL);
    EXPECT_EQ(weaveModeOf(weaveSet(1, false, 1, 1)), WeaveMode::STOP_DWELL);
    EXPECT_EQ(weaveModeOf(weaveSet(5, false, 1, 1)), WeaveMode::STOP_DWELL);
    EXPECT_EQ(weaveModeOf(weaveSet(5, true, 1, 1)), WeaveMode::NONE);
    // Of the three values tested only 1 flips the side; 2 behaves like 0.
    EXPECT_EQ(weaveSide(0), 1.0);
    EXPECT_EQ(weaveSide(1), -1.0);
    EXPECT_EQ(weaveSide(2), 1.0);
}

// The frequency limit depends on the cycle time. At 2 ms a 125 Hz weave has a quarter period of 1
// / (4 * 125) = 0.002 s, exactly one cycle, and is refused, while 124 Hz gives 2.016 ms and
// passes. NaN needs its own rows because every ordered comparison with NaN is false, so a plain
// range test can let it through.
TEST(WeaveModes, UnusableValuesAreRefused)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        WeaveParams p;
        bool usable;
    };
    // weaveSet has no parameter for the angles, so this case is prepared apart from the table.
    WeaveParams nanAngle = weaveSet(0, true, 1, 2);
    nanAngle.horizontalAngle = nan;
    const Case cases[] = {
        {"frequency 0", weaveSet(0, true, 0.0, 2), false},
        {"negative frequency", weaveSet(0, true, -1.0, 2), false},
        {"a quarter period under one cycle", weaveSet(0, true, 125.0, 2), false},
        {"just below", weaveSet(0, true, 124.0, 2), true},
        {"infinite amplitude", weaveSet(0, true, 1.0, inf), false},
        {"NaN dwell", weaveSet(1, true, 1.0, 2, nan), false},
        {"negative dwell", weaveSet(1, true, 1.0, 2, -0.1), false},
        {"NaN angle", nanAngle, false},
        {"20 Hz", weaveSet(1, false, 20.0, 50), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(weaveParamsUsable(c.p, 0.002), c.usable);
    }
}

TEST(WeaveDirection, AcrossTheSeamAndTurnedByTheAngles)
{
    // The torch points straight down and the seam runs along x, so with both angles zero the
    // expected direction is z x d = (0, -1, 0).
    const Eigen::Vector3d z(0, 0, -1), d(1, 0, 0);
    const Eigen::Vector3d w = weaveDirection(z, d, 0, 0);
    EXPECT_NEAR(w.dot(z), 0.0, 1e-12);
    EXPECT_NEAR(w.dot(d), 0.0, 1e-12);
    EXPECT_NEAR(w.norm(), 1.0, 1e-12);
    EXPECT_TRUE(w.isApprox(z.cross(d)));
    // The vertical angle tilts the weave plane about the seam, towards the torch axis.
    const Eigen::Vector3d tilted = weaveDirection(z, d, 0, 90);
    // At 90 degrees the direction lies wholly along the torch axis. The absolute value leaves the
    // sense of the tilt open.
    EXPECT_NEAR(std::fabs(tilted.dot(z)), 1.0, 1e-12);
    // The horizontal angle skews it about the torch axis, towards the seam.
    const Eigen::Vector3d skewed = weaveDirection(z, d, 30, 0);
    EXPECT_NEAR(skewed.dot(z), 0.0, 1e-12);
    // The share along the seam is the sine of the angle, sin 30 = 0.5, again without fixing the
    // sense.
    EXPECT_NEAR(std::fabs(skewed.dot(d)), 0.5, 1e-12);
    // No travel: no weave.
    EXPECT_EQ(weaveDirection(z, Eigen::Vector3d::Zero(), 10, 10), Eigen::Vector3d::Zero());
}

// This checks the two stroke tables first and then the offsets that next() builds from them. The
// path is laid out as an opening stroke from 0 to +a, then for each period an up-dwell, a stroke
// to -a, a down-dwell and a stroke back, the last of which ends at 0 on the seam.
TEST(StrokeDwellWeave, TablesEdgesAndDwells)
{
    const double cycle = 0.002, a = 2.0;
    const WeaveParams p = weaveSet(1, true, 1.0, a, 0.02, 0.03);
    WeaveTiming t;
    const std::size_t points = 3000;
    ASSERT_EQ(weaveTiming(p, WeaveMode::STROKE_DWELL, cycle, points, t), RBTINTERF_NO_ERROR);
    ContinuousWeave cw(p, WeaveMode::STROKE_DWELL, t, cycle);
    // tableA holds the stroke between the seam and an edge, tableB the stroke from +a to -a. Both
    // pass their midpoint at index Q, at a / 2 and 0.
    const auto& A = cw.tableA();
    const auto& B = cw.tableB();
    ASSERT_EQ(A.size(), static_cast<std::size_t>(t.S));
    ASSERT_EQ(B.size(), static_cast<std::size_t>(t.S));
    const std::size_t Q = static_cast<std::size_t>(t.Q);
    EXPECT_NEAR(A[0], 0.0, 1e-12);
    EXPECT_NEAR(A[Q], a / 2, 1e-9);
    EXPECT_NEAR(A[2 * Q], a, 1e-9);
    EXPECT_NEAR(B[0], a, 1e-12);
    EXPECT_NEAR(B[Q], 0.0, 1e-9);
    EXPECT_NEAR(B[2 * Q], -a, 1e-9);
    // Constant acceleration from rest: a t^2 / (2 Tq^2).
    const double Tq = t.Q * cycle;
    // With Q = 125 and steps of 25 the last sample is j = Q itself. For a = 2 the formula gives
    // 0.04 at j = 25, a fifth of the quarter, and a / 2 = 1 at the end of it.
    for (std::size_t j = 0; j <= Q; j += 25) EXPECT_NEAR(A[j], a * std::pow(j * cycle, 2) / (2 * Tq * Tq), 1e-9);

    std::vector<double> off;
    // next() is called once per point and in path order. The division by points - 1 makes the last
    // parameter exactly 1.
    for (std::size_t i = 0; i < points; ++i) off.push_back(cw.next(static_cast<double>(i) / (points - 1)));
    EXPECT_NEAR(off.front(), 0.0, 1e-12);
    EXPECT_NEAR(off.back(), 0.0, 1e-9);
    // Runs of points held at each edge: the edge point is output at the end of the stroke and
    // again through the dwell.
    int upRuns = 0, downRuns = 0;
    // The outer loop jumps from run to run: j stops at the first point that differs from off[i],
    // and i then continues from there. Points in mid-stroke form runs of their own and match
    // neither edge.
    for (std::size_t i = 0; i < points;) {
        std::size_t j = i;
        while (j < points && std::fabs(off[j] - off[i]) < 1e-12) ++j;
        const std::size_t run = j - i;
        if (std::fabs(off[i] - a) < 1e-9) {
            ++upRuns;
            // Only a lower bound holds here, since the last period dwells for upN points, which
            // may be more than upK. The extra two are the end of the stroke into the edge and the
            // start of the stroke out of it.
            EXPECT_GE(run, static_cast<std::size_t>(t.upK + 2));
        } else if (std::fabs(off[i] + a) < 1e-9) {
            ++downRuns;
            // The down-dwell plus the two stroke ends around it.
            EXPECT_EQ(run, static_cast<std::size_t>(t.down + 2));
        }
        i = j;
    }
    // One run per edge and period also shows that no dwell was split or skipped.
    EXPECT_EQ(upRuns, t.N);
    EXPECT_EQ(downRuns, t.N);
    for (const double o : off) EXPECT_LE(std::fabs(o), a + 1e-9);
}

// All three weaves share one timing, since the side is not part of it. Each needs its own object
// because next() moves through the weave as it is called, so a second pass over the same object
// would not start again at the first point.
TEST(StrokeDwellWeave, SideSignMirrorsTheWeave)
{
    const WeaveParams base = weaveSet(1, true, 1.0, 2.0, 0.01, 0.01, 0);
    WeaveTiming t;
    ASSERT_EQ(weaveTiming(base, WeaveMode::STROKE_DWELL, 0.002, 2000, t), RBTINTERF_NO_ERROR);
    WeaveParams one = base, two = base;
    one.initDirection = 1;
    two.initDirection = 2;
    ContinuousWeave w0(base, WeaveMode::STROKE_DWELL, t, 0.002), w1(one, WeaveMode::STROKE_DWELL, t, 0.002),
        w2(two, WeaveMode::STROKE_DWELL, t, 0.002);
    for (int i = 0; i < 2000; ++i) {
        const double s = i / 1999.0;
        const double o0 = w0.next(s), o1 = w1.next(s), o2 = w2.next(s);
        EXPECT_DOUBLE_EQ(o1, -o0);
        EXPECT_DOUBLE_EQ(o2, o0);
    }
}

TEST(StopDwellWeave, SegmentsCoverThePathWithQuinticStrokes)
{
    // At 1 Hz and 2 ms a period is 500 cycles, so 3000 points give 3000 / 500 + 1 = 7 periods. The
    // 60 mm are then divided into two pieces of length q and 2 * 7 - 1 = 13 of length h.
    const double cycle = 0.002, W = 60.0;
    const WeaveParams p = weaveSet(1, false, 1.0, 2.0, 0.1, 0.05);
    StopDwellPlan plan;
    ASSERT_EQ(planStopDwell(p, cycle, 3000, W, 10.0, 100.0, 100.0, 0.0, PROFILE_QUINTIC, plan), RBTINTERF_NO_ERROR);
    EXPECT_EQ(plan.N, 3000 / 500 + 1);
    EXPECT_DOUBLE_EQ(2 * plan.q + (2 * plan.N - 1) * plan.h, W);
    EXPECT_EQ(plan.up, 50);
    EXPECT_EQ(plan.down, 25);
    EXPECT_NEAR(plan.C.front(), 0.0, 1e-12);
    EXPECT_NEAR(plan.C.back(), 2.0, 1e-9);
    EXPECT_NEAR(plan.D.front(), 2.0, 1e-12);
    EXPECT_NEAR(plan.D.back(), -2.0, 1e-9);
    // Consecutive segments meet in one pose; the last returns to the path at its end.
    for (int k = 0; k + 1 < plan.segments(); ++k) {
        const std::size_t last = plan.sequence(k).size() - 1;
        EXPECT_NEAR(plan.pathParam(k, last), plan.pathParam(k + 1, 0), 1e-12);
        EXPECT_NEAR(plan.offset(k, last), plan.offset(k + 1, 0), 1e-9);
        EXPECT_EQ(plan.dwellAfter(k), k % 2 != 0 ? plan.down : plan.up);
    }
    const int K = plan.segments() - 1;
    EXPECT_NEAR(plan.pathParam(K, plan.sequence(K).size() - 1), 1.0, 1e-12);
    EXPECT_NEAR(plan.offset(K, plan.sequence(K).size() - 1), 0.0, 1e-9);
    // The last segment ends on the seam and not at an edge, so it has no dwell, although its
    // neighbours do.
    EXPECT_EQ(plan.dwellAfter(K), 0);
}

// --- The planners, read back through KDL ---

class WeldPlanner : public ::testing::Test {
protected:
    // The start pose comes from the proxy's own forward kinematics, while the torch axis and all
    // later readings come from the KDL arm built from the same model, so an error in the planner's
    // kinematics can't hide itself. Output is captured only while the proxy is built, and the
    // capture ends before the assertion so that a failure message is still printed.
    void SetUp() override
    {
        testing::internal::CaptureStdout();
        // The last axis turns once round with a tool carried round a full circle.
        std::vector<AxisLimits> limits(6);
        limits[5].limitDeg = 400.0;
        proxy = makeProxy(industrialParam(limits));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(proxy);
        arm = std::make_unique<KdlArm>(*proxy->getRobotModel());
        // These limit flags are shared outside the fixture, so a value left by an earlier test
        // would leak into this one without the reset.
        overLimitAxis = 0;
        rectLimit = RANGE_NOOVERLIMIT;
        speedLimit = SPEED_NOOVERLIMIT;
        startJoints = START_DEG * DEG;
        start = JointVector(6);
        proxy->calcForwardKin(startJoints, start);
        const ToolFrame f = arm->frame(START_DEG);
        // The third column of the tool's rotation is its z axis, which these tests take as the
        // torch direction.
        torch = f.r.col(2);
    }

    // Planned points are joint angles in degrees, which is also what KdlArm::frame takes, so no
    // conversion is needed here.
    Eigen::Vector3d toolAt(std::size_t k) const { return arm->frame(pointAt(points, k)).p; }
    Eigen::Matrix3d rotAt(std::size_t k) const { return arm->frame(pointAt(points, k)).r; }

    uint32_t line(const JointVector& end, const WeaveParams& w, double speed = 10.0, double cycle = 0.001)
    {
        return proxy->calcLineWeldingInterp(moveRequest(end, cycle, speed, 100.0, 100.0), PathStart{start, startJoints},
                                            w, points);
    }

    // A seam of length L across the torch axis.
    JointVector seamEnd(double L) const
    {
        // Crossing with the y axis gives a direction square to the torch, provided the torch is
        // not parallel to y, where the product would vanish. Only the three position values of the
        // pose change, so the tool keeps its start orientation along the seam.
        Eigen::Vector3d d = torch.cross(Eigen::Vector3d::UnitY());
        d.normalize();
        JointVector e(start);
        for (int i = 0; i < 3; ++i) e[i] += L * d[i];
        return e;
    }

    std::shared_ptr<RobotModelProxy> proxy;
    std::unique_ptr<KdlArm> arm;
    JointVector start, startJoints;
    Eigen::Vector3d torch;
    AxisPointSet points;
};

// The lateral offset is compared with a sine of the path fraction u, not of time, so the weave
// must slow down with the travel in the ramps. t.N is taken from the same point count as the plan,
// and because it is whole the sine is back at zero at the end of the seam.
TEST_F(WeldPlanner, SineWeaveAcrossAStraightSeam)
{
    const double L = 60.0, a = 2.0, cycle = 0.001;
    const JointVector end = seamEnd(L);
    const WeaveParams w = weaveSet(0, false, 1.0, a);
    ASSERT_EQ(line(end, w, 10.0, cycle), RBTINTERF_NO_ERROR);
    const std::size_t count = pointCount(points);
    // 60 mm at 9.8 mm/s take at least 6.12 s, over 6100 points at 1 ms, even before the ramps are
    // added.
    ASSERT_GT(count, 6000u);
    ASSERT_TRUE(equalLengths(points));
    WeaveTiming t;
    ASSERT_EQ(weaveTiming(w, WeaveMode::SINE, cycle, count, t), RBTINTERF_NO_ERROR);
    const Eigen::Vector3d pS(start[0], start[1], start[2]), pE(end[0], end[1], end[2]);
    const Eigen::Vector3d d = (pE - pS).normalized();
    const Eigen::Vector3d across = torch.cross(d).normalized();
    const Eigen::Matrix3d r0 = rotAt(0);
    double peak = 0.0, fastest = 0.0, prevU = 0.0;
    // Every seventh point is enough: a weave period is close to a second, about 1000 points, so
    // the samples still land near the peaks.
    for (std::size_t k = 0; k < count; k += 7) {
        const Eigen::Vector3d p = toolAt(k);
        const double u = (p - pS).dot(d) / L;
        const double lateral = (p - pS).dot(across);
        EXPECT_NEAR(lateral, a * std::sin(2 * KIN_PI * t.N * u), 0.05) << k;
        // The weave must stay square to the torch, or the distance between torch and seam would
        // change with each swing.
        EXPECT_NEAR((p - pS).dot(torch), 0.0, 0.02) << k;
        EXPECT_LT((rotAt(k) - r0).norm(), 1e-6) << k;
        peak = std::max(peak, std::fabs(lateral));
        // Samples are 7 cycles apart, so the travelled length is divided by 7 * cycle. Using u
        // leaves the sideways motion out of the speed.
        if (k > 0) fastest = std::max(fastest, (u - prevU) * L / (7 * cycle));
        prevU = u;
    }
    EXPECT_GT(peak, a - 0.05);
    EXPECT_NEAR((toolAt(count - 1) - pE).norm(), 0.0, 1e-3);
    // The cruise runs at 98 % of the speed asked for.
    EXPECT_NEAR(fastest, 9.8, 0.05);
}

TEST_F(WeldPlanner, StrokeAndStopDwellOnALine)
{
    const double L = 60.0, a = 2.0, cycle = 0.001;
    const JointVector end = seamEnd(L);
    const Eigen::Vector3d pS(start[0], start[1], start[2]), pE(end[0], end[1], end[2]);
    const Eigen::Vector3d d = (pE - pS).normalized();
    const Eigen::Vector3d across = torch.cross(d).normalized();

    // Stroke and dwell: the edges are held for the dwell while the torch travels on.
    ASSERT_EQ(line(end, weaveSet(1, true, 1.0, a, 0.2, 0.1), 10.0, cycle), RBTINTERF_NO_ERROR);
    std::size_t held = 0, longest = 0;
    for (std::size_t k = 0; k < pointCount(points); ++k) {
        const double lateral = (toolAt(k) - pS).dot(across);
        // The run counter goes back to zero whenever the torch leaves an edge, so longest is the
        // longest unbroken stay. Taking both absolute values lets either edge count.
        held = std::fabs(std::fabs(lateral) - a) < 1e-3 ? held + 1 : 0;
        longest = std::max(longest, held);
    }
    // The up-dwell of 0.2 s is 200 cycles of 1 ms and the stroke's own end point adds at least one
    // more. The down-dwell of 0.1 s could not reach this number by itself.
    EXPECT_GE(longest, 201u);
    EXPECT_NEAR((toolAt(pointCount(points) - 1) - pE).norm(), 0.0, 1e-3);

    // Stop and dwell: the travel stops at every edge; the count follows the segments.
    const WeaveParams stop = weaveSet(1, false, 1.0, a, 0.05, 0.03);
    ASSERT_EQ(line(end, stop, 10.0, cycle), RBTINTERF_NO_ERROR);
    const std::size_t count = pointCount(points);
    StopDwellPlan plan;
    std::deque<double> P;
    // The expected plan has to start from the planner's lowered values, 2 % under those asked for:
    // 9.8 mm/s and 98 mm/s^2.
    const double sp = 10.0 * std::pow(0.98, 1), ac = 100.0 * 0.98;
    // The path parameter runs from 0 to 1, so speeds and accelerations are divided by the length:
    // 9.8 / 60 is about 0.163 per second. Only the number of points in P is used, as the starting
    // count for planStopDwell.
    ASSERT_EQ(InterpMath::planPathVelocity(0, 1, cycle, sp / L, ac / L, ac / L, 0, PROFILE_QUINTIC, P, 0, 0),
              RBTINTERF_NO_ERROR);
    ASSERT_EQ(planStopDwell(stop, cycle, P.size(), L, sp, ac, ac, 0, PROFILE_QUINTIC, plan), RBTINTERF_NO_ERROR);
    // The two outer segments and the 2 * N - 1 between them each contribute all their points, and
    // every period adds one up-dwell and one down-dwell.
    EXPECT_EQ(count, 2 * plan.Pq.size() + (2 * plan.N - 1) * plan.Ph.size() +
                         static_cast<std::size_t>(plan.N * (plan.up + plan.down)));
    // At each edge the torch stands: the point after a segment's end is the same point.
    std::size_t k = plan.Pq.size() - 1;
    EXPECT_NEAR((toolAt(k) - pS).dot(across), a, 1e-3);
    for (int j = 1; j <= plan.up; ++j) EXPECT_LT((toolAt(k + j) - toolAt(k)).norm(), 1e-9);
    EXPECT_NEAR((toolAt(count - 1) - pE).norm(), 0.0, 1e-3);
}

TEST_F(WeldPlanner, PureTurnAndNothingToMove)
{
    // A move under 0.2 mm only turns the tool, on the largest joint's limits.
    JointVector end = seamEnd(0.15);
    // The pose's angles are in radians, hence the factor DEG. The 0.15 mm keeps the move below the
    // 0.2 mm limit, so the turn is all that is left to plan.
    end[5] += 10 * DEG;
    ASSERT_EQ(line(end, weaveSet(0, false, 5.0, 0.5), 200.0), RBTINTERF_NO_ERROR);
    const std::size_t count = pointCount(points);
    ASSERT_GT(count, 0u);
    JointVector endJoints(startJoints);
    // The expected last axis comes from solving the end pose with the start joints as the seed, so
    // that the same one of several joint solutions is compared. It is in radians and is divided by
    // DEG to match the points.
    ASSERT_EQ(proxy->getRobotModel()->calcInverseKin_RPY(end, startJoints, endJoints, IkConfig{}, 1),
              RBTINTERF_NO_ERROR);
    EXPECT_NEAR(pointAt(points, count - 1)[5], endJoints[5] / DEG, 1e-3);

    // A slow speed against a large acceleration: the turn runs at 2 x the largest change per
    // second and 4 x per second squared (a path parameter rate of 2 and 4).
    ASSERT_EQ(line(end, weaveSet(0, false, 5.0, 0.5), 1.0), RBTINTERF_NO_ERROR);
    std::deque<double> P;
    ASSERT_EQ(InterpMath::planPathVelocity(0, 1, 0.001, 2.0, 4.0, 4.0, 0.0, PROFILE_QUINTIC, P, 0, 0),
              RBTINTERF_NO_ERROR);
    // Equal lengths show that neither the 1 mm/s nor the acceleration from the request reached the
    // profile.
    EXPECT_EQ(pointCount(points), P.size());

    // Start and end the same: nothing to move.
    EXPECT_EQ(line(start, weaveSet(0, false, 1.0, 2.0)), INTERP_NOTHING_TO_MOVE);
}

// The shorter orientation path would take the wrist roll past its range: the pre-check's
// failure on the last axis turns the whole weld the long way round.
TEST(WeldLineOrientation, LastAxisFailureInThePreCheckTurnsTheLongWay)
{
    std::vector<AxisLimits> lim(6);
    lim[5].limitDeg = 175.0;
    testing::internal::CaptureStdout();
    std::shared_ptr<RobotModelProxy> proxy = makeProxy(industrialParam(lim));
    ASSERT_TRUE(proxy);
    overLimitAxis = 0;
    const JointVector startJoints = degrees({0, 10, -10, 0, 40, 170});
    JointVector start(6), target(6);
    proxy->calcForwardKin(startJoints, start);
    proxy->calcForwardKin(degrees({0, 10, -10, 0, 40, -170}), target);
    // The 50 mm make this a real weld instead of a pure turn. They also move the end pose off the
    // one computed from -170 degrees, which is why the last value is only required to be below
    // -160.
    target[2] += 50.0;
    AxisPointSet points;
    const uint32_t code =
        proxy->calcLineWeldingInterp(moveRequest(target, 0.001, 10.0, 100.0, 100.0), PathStart{start, startJoints},
                                     weaveSet(0, false, 1.0, 1.0), points);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(code, RBTINTERF_NO_ERROR);
    // The failed pre-check must leave no trace here, or a weld that was planned correctly would
    // still be reported as over its limit.
    EXPECT_EQ(overLimitAxis.load(), 0);
    const PointQueue& q6 = *points[5];
    EXPECT_NEAR(q6.front(), 170.0, 1e-6);
    EXPECT_LT(q6.back(), -160.0);
    bool passedZero = false;
    for (std::size_t k = 0; k < q6.size(); ++k) {
        EXPECT_LE(std::fabs(q6[k]), 175.0) << k;
        // 50 mm at 10 mm/s take at least 5000 points, so 340 degrees are about 0.07 per point on
        // average, and the window of 1 degree around zero is not stepped over.
        passedZero = passedZero || std::fabs(q6[k]) < 1.0;
    }
    EXPECT_TRUE(passedZero);
}

// The flag is raised before the call, so the plan must end with its own code and without handing
// out a partial path.
TEST_F(WeldPlanner, StopPlanningFlagEndsThePlan)
{
    proxy->setStopPlanFlag(true);
    EXPECT_EQ(line(seamEnd(60.0), weaveSet(0, false, 1.0, 2.0)), PLAN_STOPPED);
    EXPECT_EQ(pointCount(points), 0u);
    proxy->setStopPlanFlag(false);
}

TEST_F(WeldPlanner, WeaveEdgeOutsideTheBox)
{
    const JointVector end = seamEnd(60.0);
    const Eigen::Vector3d across = torch.cross(
        (Eigen::Vector3d(end[0], end[1], end[2]) - Eigen::Vector3d(start[0], start[1], start[2])).normalized());
    // A box that holds the seam with a margin of 1 mm on every side but not the 2 mm weave.
    RobotRange range{start[0] + 100, start[1] + 100, start[2] + 100, start[0] - 100, start[1] - 100, start[2] - 100};
    int axis = 0;
    // The box is tightened on the axis with the largest share of the weave direction. That share
    // is at least 1 / sqrt(3), so a 2 mm weave goes at least 1.15 mm that way and breaks the 1 mm
    // margin, while a 0.5 mm weave can't.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(across[i]) > std::fabs(across[axis])) axis = i;
    double* maxes[3] = {&range.maxX, &range.maxY, &range.maxZ};
    double* mins[3] = {&range.minX, &range.minY, &range.minZ};
    *maxes[axis] = start[axis] + 1.0;
    *mins[axis] = start[axis] - 1.0;
    ASSERT_EQ(proxy->updateRobotRange(range), RBTINTERF_NO_ERROR);
    // The codes are listed in axis order, so the error must name the very axis that was tightened.
    const uint32_t codes[3] = {RANGE_X_OVERLIMIT, RANGE_Y_OVERLIMIT, RANGE_Z_OVERLIMIT};
    EXPECT_EQ(line(end, weaveSet(0, false, 1.0, 2.0)), codes[axis]);
    EXPECT_EQ(line(end, weaveSet(0, false, 1.0, 0.5)), RBTINTERF_NO_ERROR);
}

TEST_F(WeldPlanner, BadInputPlansNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const JointVector end = seamEnd(60.0);
    // The short target has five values instead of six and must be refused for its size.
    JointVector nanEnd(end), shortEnd(5, 0.0);
    nanEnd[1] = nan;
    struct Case {
        const char* name;
        JointVector end;
        WeaveParams weave;
        double speed;
        uint32_t code;
    };
    // Apart from the target, weave or speed named in its row, each case is a request the other
    // tests plan successfully. In the last row 2 mm at 10 mm/s last a few tenths of a second, and
    // a period at 0.5 Hz needs 2 s.
    const Case cases[] = {
        {"NaN target", nanEnd, weaveSet(0, false, 1.0, 2.0), 10.0, INTERP_PROFILE_OR_SIZE},
        {"short target", shortEnd, weaveSet(0, false, 1.0, 2.0), 10.0, INTERP_PROFILE_OR_SIZE},
        {"speed 0", end, weaveSet(0, false, 1.0, 2.0), 0.0, INTERP_PROFILE_OR_SIZE},
        {"negative speed", end, weaveSet(0, false, 1.0, 2.0), -5.0, INTERP_PROFILE_OR_SIZE},
        {"frequency 0", end, weaveSet(0, false, 0.0, 2.0), 10.0, INTERP_PROFILE_OR_SIZE},
        {"infinite frequency", end, weaveSet(1, true, std::numeric_limits<double>::infinity(), 2.0), 10.0,
         INTERP_PROFILE_OR_SIZE},
        {"too short for one period", seamEnd(2.0), weaveSet(0, false, 0.5, 2.0), 10.0, INTERP_PROFILE_OR_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The points are emptied first, so a count of zero afterwards proves that the refused call
        // added nothing.
        points.clear();
        EXPECT_EQ(line(c.end, c.weave, c.speed), c.code);
        EXPECT_EQ(pointCount(points), 0u);
    }
    // An arc with a NaN mid point likewise.
    JointVector mid(end);
    mid[2] = nan;
    points.clear();
    EXPECT_EQ(proxy->calcArcWeldingInterp(mid, moveRequest(end, 0.001, 10, 100, 100), PathStart{start, startJoints},
                                          false, 0, weaveSet(0, false, 1, 2), points),
              INTERP_PROFILE_OR_SIZE);
    EXPECT_EQ(pointCount(points), 0u);
}

// The arc in the plane across the torch: start, a mid point and an end on a circle of radius R.
class ArcWeld : public WeldPlanner {
protected:
    // The centre lies R from the start against u, which puts the start at angle 0 of the circle.
    // As u is square to the torch and v = torch x u, the product u x v is the torch axis again,
    // and angles grow in the positive sense about it.
    void SetUp() override
    {
        WeldPlanner::SetUp();
        u = torch.cross(Eigen::Vector3d::UnitY()).normalized();
        v = torch.cross(u).normalized();
        centre = Eigen::Vector3d(start[0], start[1], start[2]) - R * u;
    }

    // The pose keeps the start's orientation, and only the position moves round the circle.
    JointVector onCircle(double angle) const
    {
        const Eigen::Vector3d p = centre + R * (std::cos(angle) * u + std::sin(angle) * v);
        JointVector q(start);
        for (int i = 0; i < 3; ++i) q[i] = p[i];
        return q;
    }

    uint32_t arc(const JointVector& mid, const JointVector& end, const WeaveParams& w, bool full = false, int mode = 0)
    {
        return proxy->calcArcWeldingInterp(mid, moveRequest(end, 0.001, 20.0, 200.0, 200.0),
                                           PathStart{start, startJoints}, full, mode, w, points);
    }

    // R is not const because a test may shrink the circle. The centre is computed from it in
    // SetUp, so whoever changes R must compute the centre again before using onCircle.
    double R = 40.0;
    Eigen::Vector3d u, v, centre;
};

// Each point is split into its place on the circle and the rest. That rest must have no part along
// the torch and must be parallel to torch x tangent, which here is the radial direction.
TEST_F(ArcWeld, WeaveFollowsTheTangentAcrossTheTorch)
{
    const double a = 1.5;
    ASSERT_EQ(arc(onCircle(KIN_PI / 4), onCircle(KIN_PI / 2), weaveSet(0, false, 2.0, a)), RBTINTERF_NO_ERROR);
    const Eigen::Vector3d N = u.cross(v);
    double peak = 0.0;
    for (std::size_t k = 0; k < pointCount(points); k += 11) {
        const Eigen::Vector3d p = toolAt(k) - centre;
        // The weave is across the tangent, so the point's angle in the plane is its path angle.
        const Eigen::Vector3d inPlane = p - p.dot(N) * N;
        const Eigen::Vector3d radial = R * inPlane.normalized();
        const Eigen::Vector3d offset = p - radial;
        const Eigen::Vector3d tangent = N.cross(radial).normalized();
        const Eigen::Vector3d w = torch.cross(tangent).normalized();
        EXPECT_NEAR(offset.dot(torch), 0.0, 0.02) << k;
        // The cross product with a unit vector is the distance of the offset from that direction,
        // so it is zero for either side of the weave.
        EXPECT_NEAR(offset.cross(w).norm(), 0.0, 0.02) << k;
        EXPECT_LE(offset.norm(), a + 0.02);
        peak = std::max(peak, offset.norm());
    }
    EXPECT_GT(peak, a - 0.05);
    EXPECT_NEAR((toolAt(pointCount(points) - 1) - (centre + R * v)).norm(), 0.0, 1e-3);
}

TEST_F(ArcWeld, SpeedTheArcCannotReachIsLoweredInStepsOfTwoPercent)
{
    // A quarter of radius 5 at 200 mm/s and 200 mm/s^2: sqrt(acc * sweep) < speed (angular).
    R = 5.0;
    centre = Eigen::Vector3d(start[0], start[1], start[2]) - R * u;
    // The planner is called directly because arc() fixes the speed at 20 mm/s and the acceleration
    // at 200 mm/s^2.
    ASSERT_EQ(
        proxy->calcArcWeldingInterp(onCircle(KIN_PI / 4), moveRequest(onCircle(KIN_PI / 2), 0.001, 200.0, 200.0, 200.0),
                                    PathStart{start, startJoints}, false, 0, weaveSet(0, false, 5.0, 0.2), points),
        RBTINTERF_NO_ERROR);
    // Divided by the radius, both limits start at 40, in rad/s and rad/s^2. sqrt(40 * pi / 2) is
    // 7.9, well under 40, so both are lowered together until w is no more than pi / 2 = 1.571,
    // which takes 161 steps and ends at about 1.55 rad/s.
    double w = 200.0 / R, a = 200.0 / R;
    for (int i = 0; i < 1000 && std::sqrt(a * KIN_PI / 2) < w; ++i) {
        w *= 0.98;
        a *= 0.98;
    }
    // The angle of each point about the centre (the weave is across the tangent).
    double prev = 0.0, fastest = 0.0;
    for (std::size_t k = 0; k < pointCount(points); ++k) {
        const Eigen::Vector3d p = toolAt(k) - centre;
        // The radial weave doesn't alter this angle, so its change per cycle is the travel speed
        // alone. The sweep ends at 90 degrees, far from the jump of atan2 at 180.
        const double angle = std::atan2(p.dot(v), p.dot(u));
        if (k > 0) fastest = std::max(fastest, (angle - prev) / 0.001);
        prev = angle;
    }
    // Unlowered the arc would run at up to sqrt(acc * sweep), five times as fast.
    EXPECT_LT(fastest, w * 1.02);
    // The lower bound catches a plan that was slowed far more than the steps call for.
    EXPECT_GT(fastest, w * 0.5);
}

TEST_F(ArcWeld, CollinearPointsWeldAStraightLine)
{
    const JointVector end = seamEnd(60.0);
    const JointVector mid = seamEnd(30.0);
    // INTERP_NO_ARC comes with a complete straight weld here, so this code does not mean that
    // nothing was planned.
    ASSERT_EQ(arc(mid, end, weaveSet(0, false, 1.0, 2.0)), INTERP_NO_ARC);
    ASSERT_GT(pointCount(points), 0u);
    EXPECT_NEAR((toolAt(pointCount(points) - 1) - Eigen::Vector3d(end[0], end[1], end[2])).norm(), 0.0, 1e-3);
    // A mid point within 0.1 mm of the start likewise.
    ASSERT_EQ(arc(seamEnd(0.05), end, weaveSet(0, false, 1.0, 2.0)), INTERP_NO_ARC);
}

// With the full flag the second and third points only define the circle, and the path runs on past
// the third to the start. Mode 0 keeps the orientation throughout, while mode 2 turns the tool on
// the way and has it back at the end.
TEST_F(ArcWeld, FullCircleBackOnTheStart)
{
    const Eigen::Vector3d pS(start[0], start[1], start[2]);
    for (const int mode : {0, 2}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(arc(onCircle(KIN_PI / 2), onCircle(KIN_PI), weaveSet(1, true, 1.0, 1.0, 0.05, 0.05), true, mode),
                  RBTINTERF_NO_ERROR);
        const std::size_t count = pointCount(points);
        EXPECT_NEAR((toolAt(count - 1) - pS).norm(), 0.0, 1e-3);
        // Half way round the tool sits opposite the start.
        double farthest = 0.0;
        for (std::size_t k = 0; k < count; k += 50) farthest = std::max(farthest, (toolAt(k) - pS).norm());
        // The point opposite the start is 2 * R = 80 mm away. The 1.5 mm allow for the 1 mm weave
        // and for reading only every fiftieth point, about 1 mm of travel at 20 mm/s.
        EXPECT_GT(farthest, 2 * R - 1.5);
        // The norm of the difference of two rotations is 2 * sqrt(2) * sin(angle / 2), so a value
        // above 1.0 means the tool has turned by more than 41 degrees.
        const Eigen::Matrix3d r0 = rotAt(0), rHalf = rotAt(count / 2);
        if (mode == 0)
            EXPECT_LT((rHalf - r0).norm(), 1e-6);
        else
            EXPECT_GT((rHalf - r0).norm(), 1.0);
        EXPECT_LT((rotAt(count - 1) - r0).norm(), 1e-5);
    }
}

}  // namespace
