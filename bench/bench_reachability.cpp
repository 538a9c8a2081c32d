// The straight-line reachability pre-check against the line planner that a MOVL runs, in one
// program: a 1 m line at a 1 ms cycle, inverse kinematics on every point. "speedup" is how
// many times faster than the move lasts the check is made (target: at least 1000).
#include <benchmark/benchmark.h>

#include <memory>

#include "../tests/interpolation/interp_fixtures.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "interpolation/interp_status.h"
#include "kinematics/units.h"
#include "robot/robot.h"
#include "robot_records.h"

using namespace interptest;

namespace {

constexpr double CYCLE = 0.001;
constexpr double SPEED = 1000.0, ACC = 4000.0;

struct LineSetup {
    JointVector start, target, startJoints;  // poses; joints in radians
};

LineSetup makeLine(RobotModelProxy& proxy)
{
    LineSetup s;
    const JointVector mid = degrees({0, 10, -10, 0, 40, 0});
    JointVector pose(6);
    proxy.calcForwardKin(mid, pose);
    s.start = pose;
    s.target = pose;
    s.start[1] -= 500.0;
    s.target[1] += 500.0;
    s.startJoints = JointVector(6);
    proxy.calcInverseKin_RPY(s.start, mid, s.startJoints, IkConfig());
    return s;
}

void reportSpeedup(benchmark::State& state, std::size_t points)
{
    const double moveSeconds = static_cast<double>(points) * CYCLE;
    state.counters["points"] = static_cast<double>(points);
    state.counters["move_s"] = moveSeconds;
    // Seconds of motion checked per second of checking.
    state.counters["speedup"] =
        benchmark::Counter(moveSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MovlPlanner1m(benchmark::State& state)
{
    std::shared_ptr<RobotModelProxy> proxy = makeProxy();
    const LineSetup s = makeLine(*proxy);
    AxisPointSet points;
    for (auto _ : state) {
        if (proxy->calcLineInterp(moveRequest(s.target, CYCLE, SPEED, ACC, ACC), PathStart{s.start, s.startJoints},
                                  points) != RBTINTERF_NO_ERROR) {
            state.SkipWithError("line not planned");
            break;
        }
        benchmark::DoNotOptimize(points);
    }
    reportSpeedup(state, pointCount(points));
}
BENCHMARK(BM_MovlPlanner1m)->Unit(benchmark::kMillisecond);

void BM_TryCalcLineInterp1m(benchmark::State& state)
{
    ControllerState::get().m_controlCycleMs = 1;
    SlaveManager slaves;
    const RobotModelParam p = industrialParam();
    RobotModelProxy* raw = nullptr;
    if (createRobotModelProxy(p, &raw) != 0) {
        state.SkipWithError("no model");
        return;
    }
    Robot robot(raw, testsupport::simpleRobotConfig(), p, &slaves);
    const LineSetup s = makeLine(*robot.modelProxy());
    // Position blocks: the start as joints (degrees), the target as a base-frame pose.
    double start[14] = {0}, target[14] = {1};
    for (int i = 0; i < 6; ++i) {
        start[7 + i] = s.startJoints[i] * DEG_PER_RAD;
        target[7 + i] = s.target[i];
    }
    MotionSegment out;
    for (auto _ : state) {
        out.queues.clear();
        if (!robot.tryCalcLineInterp(target, start, SPEED, ACC, ACC, 0.0, out)) {
            state.SkipWithError("line not reachable");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
    reportSpeedup(state, pointCount(out.queues));
}
BENCHMARK(BM_TryCalcLineInterp1m)->Unit(benchmark::kMillisecond);

}  // namespace
