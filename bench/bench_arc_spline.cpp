// Planning speed of arcs, splines and the blend step. "speedup" is how many times faster than
// the move lasts the plan is made (target: at least 1000). The blend step (copy of a 5000
// point segment of 7 axes, the trims and the flyby) must stay well under 1 ms: it runs inside
// the few cycles the blend leaves.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../tests/interpolation/interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"

using namespace interptest;

namespace {

void setSpeedup(benchmark::State& state, std::size_t n, double cycle)
{
    const double moveSeconds = static_cast<double>(n) * cycle;
    state.counters["points"] = static_cast<double>(n);
    state.counters["move_s"] = moveSeconds;
    state.counters["speedup"] =
        benchmark::Counter(moveSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Half a circle of 0.5 m radius in the horizontal plane, bowing towards the base, IK on every
// point.
void BM_HalfCircle500mm(benchmark::State& state)
{
    const double cycle = 0.001, speed = 500.0, acc = 2000.0;
    std::shared_ptr<RobotModelProxy> proxy = makeProxy();
    const JointVector q0 = degrees({0, 10, -10, 0, 40, 0});
    JointVector centre(6);
    proxy->calcForwardKin(q0, centre);
    JointVector start(centre), mid(centre), end(centre);
    start[1] -= 500.0;
    end[1] += 500.0;
    mid[0] -= 500.0;
    JointVector startJoints(6);
    proxy->calcInverseKin_RPY(start, q0, startJoints, IkConfig());
    AxisPointSet points;
    std::size_t n = 0;
    for (auto _ : state) {
        const uint32_t code = proxy->calcCircleInterp(mid, moveRequest(end, cycle, speed, acc, acc),
                                                      PathStart{start, startJoints}, false, 0, points);
        if (code != RBTINTERF_NO_ERROR) {
            state.SkipWithError(interpStatusText(code));
            break;
        }
        n = pointCount(points);
        benchmark::DoNotOptimize(points);
    }
    setSpeedup(state, n, cycle);
}
BENCHMARK(BM_HalfCircle500mm)->Unit(benchmark::kMillisecond);

// Splines through m taught points along a smooth joint curve.
void BM_Spline(benchmark::State& state)
{
    const double cycle = 0.001, speed = 100.0;
    const Eigen::Index m = state.range(0);
    std::shared_ptr<RobotModelProxy> proxy = makeProxy();
    Eigen::MatrixXd taught(6, m);
    for (Eigen::Index j = 0; j < m; ++j) {
        const double t = static_cast<double>(j) / static_cast<double>(m - 1);
        const double q[6] = {-30 + 60 * t,
                             10 + 10 * std::sin(KIN_PI * t),
                             -10 + 10 * std::sin(2 * KIN_PI * t),
                             5 * std::sin(KIN_PI * t),
                             40,
                             10 * t};
        for (int i = 0; i < 6; ++i) taught(i, j) = q[i] * DEG;
    }
    AxisPointSet points;
    std::size_t n = 0;
    for (auto _ : state) {
        const uint32_t code = proxy->calcSplineInterp(taught, speed, cycle, points);
        if (code != RBTINTERF_NO_ERROR) {
            state.SkipWithError(interpStatusText(code));
            break;
        }
        n = pointCount(points);
        benchmark::DoNotOptimize(points);
    }
    setSpeedup(state, n, cycle);
}
BENCHMARK(BM_Spline)->Arg(4)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

// The blend step as the motion calculation makes it on a segment the cycle may be in: a copy
// of the previous segment, its trim, the flyby, and a copy of the new segment without the
// points the blend replaces.
void BM_BlendStep(benchmark::State& state)
{
    constexpr int AXES = 7, POINTS = 5000;
    RobotModelParam p = industrialParam();
    p.totalAxisCount = 7;
    p.robotAxisCount = 7;
    p.axes.push_back(axisParam(7, 0, 0, 0, 50, AxisLimits{}));
    std::shared_ptr<RobotModelProxy> proxy = makeProxy(p);
    if (!proxy) {
        state.SkipWithError("no seven-axis model");
        return;
    }
    AxisPointSet prev, fresh;
    resetPointSet(prev, AXES);
    resetPointSet(fresh, AXES);
    for (int k = 0; k < POINTS; ++k)
        for (int i = 0; i < AXES; ++i) {
            prev[static_cast<std::size_t>(i)]->push_back(0.01 * k + i);
            fresh[static_cast<std::size_t>(i)]->push_back(50.0 + 0.02 * k + i);
        }
    const std::size_t nout = 70, nin = 70;
    // The slot's copy lives as long as the ring, as the motion calculation's does.
    AxisPointSet copy, lead;
    const AxisPointSet& newSeg = fresh;
    for (auto _ : state) {
        if (!copyPointSet(prev, copy)) {
            state.SkipWithError("copy failed");
            break;
        }
        const std::size_t a = POINTS - nout - 1;
        FlybyEnds e{JointVector(AXES), JointVector(AXES), JointVector(AXES),
                    JointVector(AXES), JointVector(AXES), JointVector(AXES)};
        for (int i = 0; i < AXES; ++i) {
            const PointQueue& c = *copy[static_cast<std::size_t>(i)];
            const PointQueue& f = *newSeg[static_cast<std::size_t>(i)];
            e.A[i] = c.at(a);
            e.B[i] = c.at(a - 1);
            e.C[i] = c.at(a - 2);
            e.D[i] = f.at(nin);
            e.E[i] = f.at(nin + 1);
            e.F[i] = f.at(nin + 2);
        }
        // Planned aside and appended, as the motion calculation does.
        AxisPointSet blend;
        resetPointSet(blend, AXES);
        proxy->calcFlybyInterp(e, 0.001, 3, static_cast<int>((nout + nin) / 2), blend);
        for (auto& q : copy) q->truncate(a);
        for (std::size_t i = 0; i < blend.size(); ++i)
            for (std::size_t k = 0; k < blend[i]->size(); ++k) copy[i]->push_back(blend[i]->at(k));
        // The new segment's trimmed start goes beside it, for the cycle to take with the copy.
        copyPointSet(newSeg, lead, nin + 1);
        benchmark::DoNotOptimize(copy);
        benchmark::DoNotOptimize(lead);
    }
}
BENCHMARK(BM_BlendStep)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// A 40 ms piece of a stream of timed points at 1 ms, with every point checked as a joint
// move's (range, forward kinematics, Cartesian box, joint speed).
void BM_StreamedPiece40ms(benchmark::State& state)
{
    const double cycle = 0.001;
    std::shared_ptr<RobotModelProxy> proxy = makeProxy();
    ContinuePiece piece;
    piece.start = JointVector{0, 10, -10, 0, 40, 0};
    piece.target = JointVector{1, 10.5, -9.6, 0.3, 40.2, 0.5};
    piece.startSpeeds = JointVector{20, 10, 8, 6, 4, 10};
    piece.endSpeeds = piece.startSpeeds;
    piece.startAccs = piece.endAccs = JointVector(6, 0.0);
    piece.cycleSec = cycle;
    piece.durationSec = 0.0405;
    AxisPointSet points;
    std::size_t n = 0;
    for (auto _ : state) {
        resetPointSet(points, 6);
        const uint32_t code = proxy->calcContinueInterp(piece, points);
        if (code != RBTINTERF_NO_ERROR) {
            state.SkipWithError(interpStatusText(code));
            break;
        }
        n = pointCount(points);
        benchmark::DoNotOptimize(points);
    }
    setSpeedup(state, n, cycle);
}
BENCHMARK(BM_StreamedPiece40ms)->Unit(benchmark::kMicrosecond);

}  // namespace
