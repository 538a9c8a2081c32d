// The interception search of a conveyor tracking, which runs in the job's task when the
// tracking starts, while the workpiece travels. The search steps 5 mm over a 2000 mm tracking
// range; its worst case finds no candidate (a conveyor nearly as fast as the robot, the robot
// 1 m beside the belt) and so times the move to every one of the 400. That case runs beside the
// same search vectorised in numpy (bench/peers/conveyor_intercept_numpy.py, every candidate at
// once) in the same run: "vs_numpy" is our time over numpy's. The usual case ends after nine
// candidates, where no peer does less than compute them all: it states its time per candidate
// and the search's share of the 1 ms bus cycle ("of_cycle").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "conveyor/convey_track.h"
#include "source_paths.h"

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

struct Peer {
    double us = -1.0;
    double x = 0.0;
};

// numpy's time per search of the same case.
Peer numpySearch(double conveySpeed, double workpieceX, const double robot[7])
{
    char args[256];
    std::snprintf(args, sizeof args, " 2000 %.17g %.17g %.17g %.17g 0 100 %.17g %.17g %.17g 0 %.17g", robot[0],
                  robot[1], robot[2], workpieceX, conveySpeed, MAX_VEL, ACC, RANGE);
    const std::string cmd =
        "/usr/bin/python3 " + std::string(ROBOT_SOURCE_DIR) + "/bench/peers/conveyor_intercept_numpy.py" + args;
    Peer peer;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return peer;
    if (std::fscanf(p, "%lf %lf", &peer.us, &peer.x) != 2) peer.us = -1.0;
    ::pclose(p);
    return peer;
}

// The search's time per call in microseconds, or -1 when it did not end as intended.
double runSearch(benchmark::State& state, double conveySpeed, double workpieceX, const double robot[7], bool expected)
{
    TrackSpace::ConveyTrack t(nullptr, 1, 1);
    searchSetup(t, conveySpeed, workpieceX);
    TrackSpace::ConveyTrackParm P;
    double wait = 0.0;
    bool found = false;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        found = t.caclInterceptionPos(robot, P, wait);
        benchmark::DoNotOptimize(P);
        benchmark::DoNotOptimize(wait);
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    if (found != expected) {
        state.SkipWithError("the search did not end as intended");
        return -1.0;
    }
    const double x = found ? P.interceptPosUSC[0] : -1.0;
    const double candidates = found ? x / 5.0 + 1.0 : std::ceil(RANGE / 5.0);
    state.counters["intercept_x"] = x;
    state.counters["candidates"] = candidates;
    state.counters["per_candidate_ns"] = us * 1000.0 / candidates;
    state.counters["of_cycle"] = us / 1000.0;
    return us;
}

// Every candidate tried: 400 move times, none catches the workpiece.
void BM_InterceptionSearchWholeRange(benchmark::State& state)
{
    const double robot[7] = {0.0, 1000.0, 100.0, 0, 0, 0, 0};
    static const Peer peer = numpySearch(480.0, -100.0, robot);
    if (peer.us <= 0.0 || peer.x != -1.0) {
        state.SkipWithError("the numpy search did not run or took a candidate");
        return;
    }
    const double us = runSearch(state, 480.0, -100.0, robot, false);
    if (us < 0.0) return;
    state.counters["numpy_us"] = peer.us;
    state.counters["vs_numpy"] = us / peer.us;
    state.SetLabel("reference: the same search in numpy, vectorised");
}
BENCHMARK(BM_InterceptionSearchWholeRange)->Unit(benchmark::kMicrosecond);

// The usual case: caught at X 40 after nine candidates.
void BM_InterceptionSearchTypical(benchmark::State& state)
{
    const double robot[7] = {0.0, 300.0, 100.0, 0, 0, 0, 0};
    if (runSearch(state, 100.0, -50.0, robot, true) >= 0.0) state.SetLabel("no peer; reference: the 1 ms bus cycle");
}
BENCHMARK(BM_InterceptionSearchTypical)->Unit(benchmark::kMicrosecond);

}  // namespace
