// The drag teaching's cost. The compensation torque runs in its task every 10 control cycles:
// target under 1 % of that period at the 2 ms cycle (200 us); "percent_of_period" gives the
// share. A replay plans one continuous segment per recorded sample while the previous ones
// run: target under a tenth of "SamplingInterval" (0.03 s); "percent_of_interval" gives the
// share of the interval one segment's plan takes, so under 10 keeps the planner ahead.
#include <json/json.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../tests/interpolation/interp_fixtures.h"
#include "dynamics/drag_replay.h"
#include "dynamics/drag_torque.h"
#include "dynamics/dynamics.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"

namespace {

JointVector sixOf(const double* v)
{
    JointVector out(6, 0.0);
    for (int k = 0; k < 6; ++k) out[k] = v[k];
    return out;
}

Json::Value dragModelFile()
{
    Json::Value file;
    static const char* const keys[13] = {"axis1_para1", "axis1_para2", "axis2_para1", "axis2_para2", "axis2_para3",
                                         "axis3_para1", "axis3_para2", "axis4_para1", "axis4_para2", "axis5_para1",
                                         "axis5_para2", "axis6_para1", "axis6_para2"};
    for (int k = 0; k < 13; ++k) file["Dynamic"][keys[k]] = 1.0 + k;
    for (int k = 0; k < 12; ++k) file["Dynamic"]["torq_f"].append(2.0 + k);
    for (int k = 0; k < 6; ++k) file["Dynamic"]["frictionOffset"].append(0.5);
    return file;
}

// One pass of the drag-torque task: the window's compensation torques and their drive values.
void BM_DragTorquePass(benchmark::State& state)
{
    Dynamics dyn(dragModelFile(), 6);
    double deg[6] = {10, 20, 30, 40, 50, 60};
    for (int s = 0; s < 3; ++s) {
        for (double& v : deg) v += 0.05;
        dyn.sampleJointValues(2, deg);
    }
    int sum = 0;
    for (auto _ : state) {
        dyn.calcDragTorque();
        for (int k = 0; k < 6; ++k) sum += dragtorque::toDriveTorque(dyn.dragTorque(k));
        benchmark::DoNotOptimize(sum);
    }
    // Elapsed time per pass over the 20 ms period, in percent.
    state.counters["percent_of_period"] = benchmark::Counter(static_cast<double>(state.iterations()) / 5000.0,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DragTorquePass);

// A dragged path of 300 samples 30 ms apart; each iteration plans the next segment at 1 ms.
void BM_ReplaySegment(benchmark::State& state)
{
    const double interval = 0.03;
    std::vector<double> values;
    for (int i = 0; i < 300; ++i) {
        const double t = i * interval;
        for (int k = 0; k < 6; ++k) values.push_back(10.0 * std::sin(0.5 * t + k) + 5.0 * k);
    }
    const std::vector<dragreplay::Segment> segments =
        dragreplay::segmentsOf(dragreplay::buildChain(values, interval, 100), 0.01, interval, 100);
    std::shared_ptr<RobotModelProxy> proxy = interptest::makeProxy();
    AxisPointSet points;
    size_t next = 0;
    for (auto _ : state) {
        const dragreplay::Segment& s = segments[next];
        next = (next + 1) % segments.size();
        ContinuePiece piece;
        piece.start = sixOf(s.origin.pos);
        piece.target = sixOf(s.target.pos);
        piece.startSpeeds = sixOf(s.origin.vel);
        piece.endSpeeds = sixOf(s.target.vel);
        piece.startAccs = sixOf(s.origin.acc);
        piece.endAccs = sixOf(s.target.acc);
        piece.cycleSec = 0.001;
        piece.durationSec = (s.target.timeStamp - s.origin.timeStamp + 0.5) / 1000.0;
        resetPointSet(points, 6);
        const uint32_t code = proxy->calcContinueInterp(piece, points);
        if (code != RBTINTERF_NO_ERROR) {
            state.SkipWithError(interpStatusText(code));
            break;
        }
        benchmark::DoNotOptimize(points);
    }
    // Elapsed time per segment over the 30 ms interval, in percent.
    state.counters["percent_of_interval"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / (100.0 / interval),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReplaySegment)->Unit(benchmark::kMicrosecond);

}  // namespace
