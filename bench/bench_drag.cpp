// The drag teaching's cost; neither part has a peer on this system, so each states its time
// against its own period. The compensation torque runs in its task every 10 control cycles
// (20 ms at the 2 ms cycle): "pass_us", and "of_period_pct" its share of that period (target
// under 1 %). A replay plans one continuous segment per recorded sample while the previous
// ones run: "segment_us", and "of_interval_pct" the share of "SamplingInterval" (0.03 s) one
// segment's plan takes (target under 10, which keeps the planner ahead).
#include <json/json.h>

#include <benchmark/benchmark.h>

#include <chrono>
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
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        dyn.calcDragTorque();
        for (int k = 0; k < 6; ++k) sum += dragtorque::toDriveTorque(dyn.dragTorque(k));
        benchmark::DoNotOptimize(sum);
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    bool any = false;
    for (int k = 0; k < 6; ++k) {
        if (!std::isfinite(dyn.dragTorque(k))) {
            state.SkipWithError("a compensation torque is not finite");
            return;
        }
        any = any || dyn.dragTorque(k) != 0.0;
    }
    if (!any) {
        state.SkipWithError("no compensation torque");
        return;
    }
    state.counters["pass_us"] = us;
    state.counters["of_period_pct"] = us / 20000.0 * 100.0;
    state.SetLabel("no peer; reference: its 20 ms period");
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
    if (segments.empty()) {
        state.SkipWithError("no replay segments");
        return;
    }
    size_t next = 0;
    const auto t0 = std::chrono::steady_clock::now();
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
            return;
        }
        if (interptest::pointCount(points) == 0) {
            state.SkipWithError("a segment planned no points");
            return;
        }
        benchmark::DoNotOptimize(points);
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    state.counters["segment_us"] = us;
    state.counters["of_interval_pct"] = us / (interval * 1e6) * 100.0;
    state.SetLabel("no peer; reference: the 30 ms sampling interval");
}
BENCHMARK(BM_ReplaySegment)->Unit(benchmark::kMicrosecond);

}  // namespace
