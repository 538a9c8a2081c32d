// Planning speed of the pipe saddle seam. "speedup" is how many times faster than the move
// lasts the plan is made, at 1 ms with inverse kinematics on every point (target: at least
// 500 for one turn round the branch pipe, 200 for the weld with the positioner aligned on
// every point).
#include <benchmark/benchmark.h>

#include <cmath>

#include "../tests/interpolation/interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "interpolation/sync_interpolation.h"

using namespace interptest;

namespace {

void setSaddleSpeedup(benchmark::State& state, std::size_t n, double cycle)
{
    const double moveSeconds = static_cast<double>(n) * cycle;
    state.counters["points"] = static_cast<double>(n);
    state.counters["move_s"] = moveSeconds;
    state.counters["speedup"] =
        benchmark::Counter(moveSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// A branch of radius 50 on a main pipe of radius 100, welded once round from the seam point
// at angle 0 back to it, at 10 mm/s.
void BM_SaddleTurn(benchmark::State& state)
{
    const double cycle = 0.001, speed = 10.0, acc = 100.0;
    const double R = 100.0, r = 50.0;
    std::shared_ptr<RobotModelProxy> proxy = makeProxy();
    const JointVector q0 = START_DEG * DEG;
    JointVector start(6);
    proxy->calcForwardKin(q0, start);
    // Workpiece axes along the base's, the seam point at angle 0 on the start.
    const double frame[6] = {start[0] - r, start[1], start[2] - R, 0, 0, 0};
    const double param[4] = {R, r, 0.0, 0.0};
    proxy->updateCylinderIntersectParam(frame, param);
    // A full turn runs the negative way round: the mid a quarter turn that way.
    JointVector mid = start;
    mid[0] = frame[0];
    mid[1] = frame[1] - r;
    mid[2] = frame[2] + std::sqrt(R * R - r * r);
    AxisPointSet points;
    JointVector end;
    std::size_t n = 0;
    for (auto _ : state) {
        const uint32_t code = proxy->calcCylinderWeldingInterp(mid, moveRequest(start, cycle, speed, acc, acc),
                                                               PathStart{start, q0}, end, points);
        if (code != RBTINTERF_NO_ERROR) {
            state.SkipWithError(interpStatusText(code));
            break;
        }
        n = pointCount(points);
        benchmark::DoNotOptimize(points);
    }
    setSaddleSpeedup(state, n, cycle);
}
BENCHMARK(BM_SaddleTurn)->Unit(benchmark::kMillisecond);

// The same workpiece on a two-axis positioner (tilt along -y, turn upright at zero tilt),
// welded once round at 10 mm/s from the aligned start.
void BM_IntersectWeld(benchmark::State& state)
{
    const double cycle = 0.001;
    RobotModelParam p = industrialParam();
    AxisLimits positioner;
    positioner.limitDeg = 720.0;
    positioner.ratedVel = 120.0;
    p.syncAxisCount = 2;
    p.totalAxisCount = 8;
    p.syncGroupNum = 1;
    p.syncType[0] = 2;
    p.axes.push_back(axisParam(7, 0, 0, 0, 0, positioner));
    p.axes.push_back(axisParam(8, 0, 0, 0, 0, positioner));
    std::shared_ptr<RobotModelProxy> proxy = makeProxy(p);
    const JointVector q0 = START_DEG * DEG;
    JointVector tcp(6);
    proxy->calcForwardKin(q0, tcp);
    const double axes[6] = {tcp[0] + 100, tcp[1], tcp[2] - 50, KIN_PI / 2, 0, 0};
    const double table[6] = {tcp[0] + 100, tcp[1], tcp[2] - 50, 0, 0, 0};
    proxy->updateSyncPositionerTransMatrix(1, axes, table);
    const double frame[6] = {tcp[0] + 100, tcp[1], tcp[2] - 50, 0, 0, 0};
    const double param[4] = {100.0, 50.0, 0.0, 0.0};
    proxy->updateCylinderIntersectParam(frame, param);
    const double angles[2] = {-KIN_PI / 2, 2 * KIN_PI};
    const double gun[6] = {0, 0, 0, 0, 0, 20};
    proxy->updateSyncCylinderIntersectParam(angles, gun);
    JointVector robotStart = q0, positionerStart{0.3, 0.2}, weldJoints, weldPositioner;
    AxisPointSet points;
    uint32_t code = proxy->calcIntersectWeldingStartInterp(robotStart, positionerStart, weldJoints, weldPositioner,
                                                           moveRequest(JointVector(), cycle, 50, 50, 50), points);
    if (code != RBTINTERF_NO_ERROR) {
        state.SkipWithError(interpStatusText(code));
        return;
    }
    PathStart from;
    from.jointsRad = weldJoints * DEG;
    const JointVector positionerRad = weldPositioner * DEG;
    const MotionRequest request = moveRequest(JointVector(), cycle, 10.0, 100.0, 100.0);
    std::size_t n = 0;
    for (auto _ : state) {
        code = proxy->calcIntersectWeldingInterp(from, positionerRad, request, points);
        if (code != RBTINTERF_NO_ERROR) {
            state.SkipWithError(interpStatusText(code));
            break;
        }
        n = pointCount(points);
        benchmark::DoNotOptimize(points);
    }
    setSaddleSpeedup(state, n, cycle);
}
BENCHMARK(BM_IntersectWeld)->Unit(benchmark::kMillisecond);

}  // namespace
