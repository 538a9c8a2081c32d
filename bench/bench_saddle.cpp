// Planning speed of the pipe saddle seam. "speedup" is how many times faster than the move
// lasts the plan is made, at 1 ms with inverse kinematics on every point (target: at least
// 500 for one turn round the branch pipe).
#include <benchmark/benchmark.h>

#include <cmath>

#include "../tests/interpolation/interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"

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

}  // namespace
