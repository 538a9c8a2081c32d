// The interception search of a conveyor tracking against the planning of one straight move of
// the same length. The search steps 5 mm over a 2000 mm tracking range; its worst case finds
// no candidate (a conveyor nearly as fast as the robot, the robot 1 m beside the belt) and so
// times the move to every one of the 400. The line is a 2000 mm MOVL at 500 mm/s and 2000 mm/s^2
// with a 2 ms cycle across the arm's front, inverse kinematics on every point. Target: the search at most 1x the line.
#include <benchmark/benchmark.h>

#include "../tests/interpolation/interp_fixtures.h"
#include "conveyor/convey_track.h"
#include "interpolation/interp_status.h"

using namespace interptest;

namespace {

constexpr double RANGE = 2000.0;
constexpr double MAX_VEL = 500.0;
constexpr double ACC = 2000.0;

void searchSetup(TrackSpace::ConveyTrack& t, double conveySpeed, double workpieceX)
{
    t.settings.trackStartXPoint = 0.0;
    t.settings.trackRangeXMax = RANGE;
    t.settings.trackRangeYMin = -5000.0;
    t.settings.trackRangeYMax = 5000.0;
    t.settings.trackRangeZMin = -5000.0;
    t.settings.trackRangeZMax = 5000.0;
    t.settings.receLatestPos = RANGE;
    t.conveySpeed = conveySpeed;
    t.robotMaxVel = MAX_VEL;
    t.robotAcc = ACC;
    t.workpiecePosUCS[0] = workpieceX;
    t.workpiecePosUCS[1] = 0.0;
    t.workpiecePosUCS[2] = 100.0;
}

void runSearch(benchmark::State& state, double conveySpeed, double workpieceX, const double robot[7], bool expected)
{
    TrackSpace::ConveyTrack t(nullptr, 1, 1);
    searchSetup(t, conveySpeed, workpieceX);
    TrackSpace::ConveyTrackParm P;
    double wait = 0.0;
    bool found = false;
    for (auto _ : state) {
        found = t.caclInterceptionPos(robot, P, wait);
        benchmark::DoNotOptimize(P);
        benchmark::DoNotOptimize(wait);
    }
    if (found != expected) state.SkipWithError("the search did not end as intended");
    state.counters["intercept_x"] = found ? P.interceptPosUSC[0] : -1.0;
}

// Every candidate tried: 400 move times, none catches the workpiece.
void BM_InterceptionSearchWholeRange(benchmark::State& state)
{
    const double robot[7] = {0.0, 1000.0, 100.0, 0, 0, 0, 0};
    runSearch(state, 480.0, -100.0, robot, false);
}
BENCHMARK(BM_InterceptionSearchWholeRange)->Unit(benchmark::kMicrosecond);

// The usual case: caught at X 40 after nine candidates.
void BM_InterceptionSearchTypical(benchmark::State& state)
{
    const double robot[7] = {0.0, 300.0, 100.0, 0, 0, 0, 0};
    runSearch(state, 100.0, -50.0, robot, true);
}
BENCHMARK(BM_InterceptionSearchTypical)->Unit(benchmark::kMicrosecond);

// One straight move over the tracking range's length.
void BM_LineOverTheTrackingRange(benchmark::State& state)
{
    const double cycle = 0.002;
    // The mid-size arm of the interpolation tests at twice its size: a 2000 mm line lies well
    // inside its reach.
    RobotModelParam param = industrialParam();
    for (AxisParam& a : param.axes) {
        a.a *= 2.0;
        a.d *= 2.0;
    }
    std::shared_ptr<RobotModelProxy> proxy = makeProxy(param);
    const JointVector mid = degrees({0, 10, -10, 0, 40, 0});
    JointVector start(6), target(6), startJoints(6);
    proxy->calcForwardKin(mid, start);
    // Across the arm's front, 1000 mm to either side, as near the base as the line plans.
    AxisPointSet points;
    double out = 300.0;
    bool plans = false;
    for (; out <= 1300.0 && !plans; out += 50.0) {
        start[0] = out;
        start[1] = -RANGE / 2;
        target = start;
        target[1] = RANGE / 2;
        plans = proxy->calcInverseKin_RPY(start, mid, startJoints, IkConfig()) == RBTINTERF_NO_ERROR &&
                proxy->calcLineInterp(moveRequest(target, cycle, MAX_VEL, ACC, ACC), PathStart{start, startJoints},
                                      points) == RBTINTERF_NO_ERROR;
    }
    if (!plans) {
        state.SkipWithError("no line of the range's length plans");
        return;
    }
    state.counters["line_x"] = out - 50.0;
    size_t n = 0;
    for (auto _ : state) {
        const uint32_t code =
            proxy->calcLineInterp(moveRequest(target, cycle, MAX_VEL, ACC, ACC), PathStart{start, startJoints}, points);
        if (code != RBTINTERF_NO_ERROR) {
            state.SkipWithError("line not planned");
            break;
        }
        n = pointCount(points);
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = static_cast<double>(n);
}
BENCHMARK(BM_LineOverTheTrackingRange)->Unit(benchmark::kMicrosecond);

}  // namespace
