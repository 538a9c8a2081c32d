// Planning speed of a straight line: a 1 m MOVL at a 1 ms cycle, inverse kinematics on every
// point. "speedup" is how many times faster than the move lasts the plan is made (target:
// at least 1500).
#include <benchmark/benchmark.h>

#include "../tests/interpolation/interp_fixtures.h"
#include "interpolation/interp_status.h"

using namespace interptest;

namespace {

// Poses and joints are both kept because the planner is given the start in both forms: start and
// target are Cartesian poses, startJoints the joint solution of start.
struct LineSetup {
    std::shared_ptr<RobotModelProxy> proxy;
    JointVector start, target, startJoints;
};

// Takes the pose of a known joint set as the middle of the line and moves its second coordinate
// 500 mm each way, so the ends lie 1000 mm apart with the same orientation.
LineSetup makeLine()
{
    LineSetup s;
    s.proxy = makeProxy();
    const JointVector mid = degrees({0, 10, -10, 0, 40, 0});
    JointVector pose(6);
    s.proxy->calcForwardKin(mid, pose);
    s.start = pose;
    s.target = pose;
    s.start[1] -= 500.0;
    s.target[1] += 500.0;
    s.startJoints = JointVector(6);
    // mid, the joints of the line's centre, goes in as the reference for solving the start pose.
    s.proxy->calcInverseKin_RPY(s.start, mid, s.startJoints, IkConfig());
    return s;
}

void BM_Movl1m(benchmark::State& state)
{
    const double cycle = 0.001, speed = 1000.0, acc = 4000.0;
    // Built before the loop, so the kinematics of the set-up stay out of the measured time.
    const LineSetup s = makeLine();
    AxisPointSet points;
    std::size_t n = 0;
    for (auto _ : state) {
        const uint32_t code = s.proxy->calcLineInterp(moveRequest(s.target, cycle, speed, acc, acc),
                                                      PathStart{s.start, s.startJoints}, points);
        if (code != RBTINTERF_NO_ERROR) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("line not planned");
            break;
        }
        n = pointCount(points);
        benchmark::DoNotOptimize(points);
    }
    // One point per cycle: 1250 points at 0.001 s would be 1.25 s of motion. The rate counter
    // divides by the time of all iterations, so this is multiplied by their number.
    const double moveSeconds = static_cast<double>(n) * cycle;
    state.counters["points"] = static_cast<double>(n);
    state.counters["move_s"] = moveSeconds;
    // Seconds of motion planned per second of planning.
    state.counters["speedup"] =
        benchmark::Counter(moveSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Movl1m)->Unit(benchmark::kMillisecond);

void BM_Movj(benchmark::State& state)
{
    std::shared_ptr<RobotModelProxy> proxy = makeProxy();
    MotionRequest request;
    request.target = JointVector{90, -30, 45, 120, -60, 170};
    request.limits = MotionLimits{100, 100, 100, 0};
    request.cycleSec = 0.001;
    request.profileKind = 0;
    JointStart start;
    start.joints = JointVector(6, 0.0);
    AxisPointSet points;
    std::size_t n = 0;
    for (auto _ : state) {
        if (proxy->calcJointInterp(request, start, points) != RBTINTERF_NO_ERROR) {
            state.SkipWithError("joint move not planned");
            break;
        }
        n = pointCount(points);
    }
    // The factor must equal request.cycleSec, or both counters are wrong.
    const double moveSeconds = static_cast<double>(n) * 0.001;
    state.counters["move_s"] = moveSeconds;
    state.counters["speedup"] =
        benchmark::Counter(moveSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Movj)->Unit(benchmark::kMillisecond);

}  // namespace
