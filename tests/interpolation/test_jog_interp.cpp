// The jog interpolator: ramps from rest and from motion, the dead band, stops, stop plans and
// the command clamp.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "interpolation/jog_interp.h"

namespace {

constexpr double T = 0.002;

AxisPointSet freshSet(int n)
{
    AxisPointSet s;
    for (int i = 0; i < n; ++i) s.push_back(std::make_shared<PointQueue>());
    return s;
}

std::vector<double> values(const PointQueue& q)
{
    std::vector<double> v;
    for (size_t i = 0; i < q.size(); ++i) v.push_back(q.at(i));
    return v;
}

// One axis, vmax 50 units/s, amax 500 units/s^2: a full ramp takes 50 cycles.
struct OneAxis {
    JogInterp jog{JointVector{10.0}, JointVector{50.0}, JointVector{500.0}, 1, T};
    // Runs batches with the command and returns every appended point.
    std::vector<double> run(double command, int batches)
    {
        std::vector<double> all;
        for (int b = 0; b < batches; ++b) {
            AxisPointSet s = freshSet(1);
            jog.jogStep({command});
            jog.jogAdvance(s);
            const std::vector<double> v = values(*s[0]);
            EXPECT_EQ(v.size(), 20u);
            all.insert(all.end(), v.begin(), v.end());
        }
        return all;
    }
};

TEST(JogInterp, RestRightAfterCreationAndWithoutAxes)
{
    OneAxis a;
    EXPECT_TRUE(a.jog.isJogAtRest());
    JogInterp none(JointVector{}, JointVector{}, JointVector{}, 0, T);
    EXPECT_TRUE(none.isJogAtRest());
    AxisPointSet s;
    none.jogStep({});
    none.jogAdvance(s);
    none.jogStopPlan(s);
}

TEST(JogInterp, FullCommandRampsFromRestToExactlyTheCapAndCruises)
{
    OneAxis a;
    const std::vector<double> p = a.run(1.0, 5);
    ASSERT_EQ(p.size(), 100u);
    EXPECT_DOUBLE_EQ(p[0], 10.0);  // the first point is the start itself
    EXPECT_EQ(a.jog.rampStepsOf(0), 50u);
    // Monotone, and no step faster than vmax * T.
    for (size_t k = 1; k < p.size(); ++k) {
        EXPECT_GE(p[k], p[k - 1]);
        EXPECT_LE(p[k] - p[k - 1], 50.0 * T + 1e-9) << k;
    }
    // After the ramp (index 50 holds its end) every step is exactly vmax * T.
    for (size_t k = 52; k < p.size(); ++k) EXPECT_NEAR(p[k] - p[k - 1], 0.1, 1e-9) << k;
    // The ramp covers 1/2 a D^2 with D = 0.1 s: 2.5 units.
    EXPECT_NEAR(p[50], 12.5, 1e-9);
    EXPECT_EQ(a.jog.phaseOf(0), JogInterp::JOG_CRUISING);
    EXPECT_DOUBLE_EQ(a.jog.committedVelocity()[0], 50.0);
}

TEST(JogInterp, CommandChangesWithinTheDeadBandAreIgnored)
{
    struct Case {
        double second;
        bool restarts;
    };
    const Case cases[] = {{1.0, false}, {0.995, false}, {0.991, false}, {0.98, true}, {0.5, true}, {-1.0, true}};
    for (const Case& c : cases) {
        OneAxis a;
        a.run(1.0, 4);  // cruising at 50
        AxisPointSet s = freshSet(1);
        a.jog.jogStep({c.second});
        EXPECT_EQ(a.jog.phaseOf(0) == JogInterp::JOG_RAMPING, c.restarts) << c.second;
        EXPECT_EQ(a.jog.targetSpeedOf()[0], c.restarts ? c.second * 50.0 : 50.0) << c.second;
    }
}

TEST(JogInterp, SlowDownKeepsTheAccelerationOfTheHigherSpeed)
{
    OneAxis a;
    a.run(1.0, 4);
    a.jog.jogStep({0.5});
    // |25 - 50| / (1.0 * 500) / T = 25 cycles (0.5 * amax would give 50).
    EXPECT_EQ(a.jog.rampStepsOf(0), 25u);
    const std::vector<double> p = a.run(0.5, 3);
    for (size_t k = 30; k < p.size(); ++k) EXPECT_NEAR(p[k] - p[k - 1], 25.0 * T, 1e-9) << k;
}

TEST(JogInterp, ReleaseWhileCruisingStopsWithTheTargetAccelerationAndHolds)
{
    OneAxis a;
    a.run(0.6, 4);  // cruising at 30, targetAcc 300
    a.jog.jogStep({0.0});
    EXPECT_EQ(a.jog.phaseOf(0), JogInterp::JOG_STOPPING);
    EXPECT_EQ(a.jog.rampStepsOf(0), 50u);  // 30 / 300 / T
    const std::vector<double> p = a.run(0.0, 4);
    EXPECT_TRUE(a.jog.isJogAtRest());
    // Decelerating all the way, then a fixed end position.
    for (size_t k = 1; k < 50; ++k) EXPECT_GE(p[k], p[k - 1]);
    for (size_t k = 51; k < p.size(); ++k) EXPECT_DOUBLE_EQ(p[k], p[50]) << k;
    EXPECT_DOUBLE_EQ(a.jog.committedPosition()[0], p.back());
}

TEST(JogInterp, NewCommandDuringAStopRampsFromTheCurrentMotion)
{
    OneAxis a;
    a.run(1.0, 4);
    a.run(0.0, 1);  // 20 cycles into the stop
    const double v = a.jog.committedVelocity()[0];
    ASSERT_GT(v, 1.0);
    ASSERT_LT(v, 50.0);
    a.jog.jogStep({1.0});
    EXPECT_EQ(a.jog.phaseOf(0), JogInterp::JOG_RAMPING);
    const std::vector<double> p = a.run(1.0, 4);
    // The ramp starts from the current speed: the first step is close to v * T, not 0.
    EXPECT_NEAR(p[1] - p[0], v * T, 0.02);
}

TEST(JogInterp, CommandsOutsideTheUnitRangeAreClamped)
{
    for (double c : {5.0, 1e9, -7.0}) {
        OneAxis a;
        const std::vector<double> p = a.run(c, 5);
        const double cap = std::copysign(50.0, c);
        EXPECT_DOUBLE_EQ(a.jog.targetSpeedOf()[0], cap) << c;
        for (size_t k = 1; k < p.size(); ++k) EXPECT_LE(std::fabs(p[k] - p[k - 1]), 50.0 * T + 1e-9) << c;
    }
    OneAxis n;
    n.jog.jogStep({std::nan("")});
    EXPECT_TRUE(n.jog.isJogAtRest());
}

TEST(JogInterp, StopPlanLengthsAndEndState)
{
    // All at rest: 41 copies of the position.
    OneAxis rest;
    AxisPointSet s = freshSet(1);
    rest.jog.jogStopPlan(s);
    ASSERT_EQ(s[0]->size(), 41u);
    for (double v : values(*s[0])) EXPECT_DOUBLE_EQ(v, 10.0);

    // Cruising at 50 with targetAcc 500: 0.1 s -> 51 points, ending at rest.
    OneAxis moving;
    moving.run(1.0, 4);
    AxisPointSet m = freshSet(1);
    moving.jog.jogStopPlan(m);
    const std::vector<double> p = values(*m[0]);
    ASSERT_EQ(p.size(), 51u);
    const double p0 = moving.jog.committedPosition()[0];
    EXPECT_NEAR(p[0] - p0, 50.0 * T, 1e-3);
    EXPECT_NEAR(p[50] - p[49], 0.0, 1e-3);
    for (size_t k = 1; k < p.size(); ++k) EXPECT_GE(p[k], p[k - 1] - 1e-12);
    // The plan changes nothing: the next advance still cruises.
    EXPECT_EQ(moving.jog.phaseOf(0), JogInterp::JOG_CRUISING);
}

TEST(JogInterp, LongStopIsCutTo520PointsOnEveryAxis)
{
    // Axis 0: 3 s to stop (v 150, a 50); axis 1 at rest gets the same count.
    JogInterp jog(JointVector{0.0, 5.0}, JointVector{150.0, 10.0}, JointVector{50.0, 10.0}, 2, T);
    for (int b = 0; b < 160; ++b) {
        AxisPointSet s = freshSet(2);
        jog.jogStep({1.0, 0.0});
        jog.jogAdvance(s);
    }
    ASSERT_EQ(jog.phaseOf(0), JogInterp::JOG_CRUISING);
    AxisPointSet s = freshSet(2);
    jog.jogStopPlan(s);
    ASSERT_EQ(s[0]->size(), 520u);
    ASSERT_EQ(s[1]->size(), 520u);
    const std::vector<double> p = values(*s[0]);
    EXPECT_NEAR(p[519] - p[518], 0.0, 1e-4);
    for (double v : values(*s[1])) EXPECT_DOUBLE_EQ(v, 5.0);
}

TEST(JogInterp, AxesRampIndependently)
{
    JogInterp jog(JointVector{0.0, 0.0}, JointVector{50.0, 50.0}, JointVector{500.0, 500.0}, 2, T);
    AxisPointSet s = freshSet(2);
    jog.jogStep({1.0, 0.0});
    jog.jogAdvance(s);
    EXPECT_FALSE(jog.isJogAtRest());
    EXPECT_EQ(jog.phaseOf(1), JogInterp::JOG_AT_REST);
    for (double v : values(*s[1])) EXPECT_DOUBLE_EQ(v, 0.0);
}

TEST(JogInterp, TinyCommandOnASlowAxisNeverEvaluatesAZeroLengthRamp)
{
    // |vt| / a / T < 1: the ramp has no cycles; the axis stays put and stays finite.
    JogInterp jog(JointVector{1.0}, JointVector{0.5}, JointVector{1e6}, 1, T);
    AxisPointSet s = freshSet(1);
    jog.jogStep({0.5});
    jog.jogAdvance(s);
    for (double v : values(*s[0])) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_DOUBLE_EQ(v, 1.0);
    }
}

}  // namespace
