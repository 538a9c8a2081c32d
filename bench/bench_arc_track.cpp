// The arc tracker's data task and output task over a weld with a scripted weld link, sampling
// every 20 ms, while a 1 ms bus cycle takes the corrections and fills the cycle's logs: the
// CPU time of the two tasks against the wall time of the run. Target: below 2 % of one core.
// Counters: task_cpu_percent (of one core), samples (values written to arcTrackData/current),
// cycles, and moved_mm (the lateral offset reached, following the seam that drifts 1.5 mm
// to the left over the run).
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "arc_track_scripted.h"
#include "foundation/tasks/ms_clock.h"

namespace {

using benchcycle::ScriptedArcEnv;

void BM_ArcTrackTasks(benchmark::State& state)
{
    char dir[] = "/tmp/bench_arc_track_XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) {
        state.SkipWithError("no working directory");
        return;
    }
    for (auto _ : state) {
        auto env = std::make_shared<ScriptedArcEnv>();
        double moved = 0;
        long cycles = 0;
        const auto begin = std::chrono::steady_clock::now();
        {
            SeamSpace::ArcTrack track(0, 0, env);
            benchcycle::startOnScriptedSeam(track);
            std::atomic<bool> stop{false};
            std::thread cycle([&] {
                timespec next{};
                clock_gettime(CLOCK_MONOTONIC, &next);
                double out[7] = {};
                while (!stop.load()) {
                    next.tv_nsec += 1000000;
                    if (next.tv_nsec >= 1000000000) {
                        next.tv_nsec -= 1000000000;
                        ++next.tv_sec;
                    }
                    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
                    for (double& v : out) v = 0;
                    track.compensation(out);
                    moved = out[1];
                    env->offsetY = out[1];
                    ++cycles;
                }
            });
            std::this_thread::sleep_for(std::chrono::seconds(static_cast<long>(state.range(0))));
            stop = true;
            cycle.join();
            track.end();
            for (int i = 0; i < 5000 && env->alive.load() > 0; ++i) sleepMs(1);
        }
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        state.SetIterationTime(wall);
        state.counters["task_cpu_percent"] = static_cast<double>(env->taskCpuNs.load()) / 1e9 / wall * 100.0;
        state.counters["data_cpu_percent"] = static_cast<double>(env->dataCpuNs.load()) / 1e9 / wall * 100.0;
        state.counters["output_cpu_percent"] = static_cast<double>(env->outputCpuNs.load()) / 1e9 / wall * 100.0;
        state.counters["cycles"] = static_cast<double>(cycles);
        state.counters["moved_mm"] = moved;
        long samples = 0;
        std::ifstream in("arcTrackData/current");
        for (std::string line; std::getline(in, line);) ++samples;
        state.counters["samples"] = static_cast<double>(samples);
    }
}

BENCHMARK(BM_ArcTrackTasks)->Arg(5)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// One bus cycle's call of the tracker while corrections play and the tasks run beside it: the
// tracker's own share of the cycle. 3000 calls a run, fewer than its queues hold, so that no
// value is dropped as none is in the daemon, whose output task drains them every 5 ms.
void BM_ArcTrackCompensation(benchmark::State& state)
{
    char dir[] = "/tmp/bench_arc_track_XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) {
        state.SkipWithError("no working directory");
        return;
    }
    auto env = std::make_shared<ScriptedArcEnv>();
    SeamSpace::ArcTrack track(0, 0, env);
    benchcycle::startOnScriptedSeam(track);
    // Let the data task decide its first corrections.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    double out[7] = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(track.compensation(out));
        benchmark::ClobberMemory();
    }
    track.end();
    for (int i = 0; i < 5000 && env->alive.load() > 0; ++i) sleepMs(1);
}

BENCHMARK(BM_ArcTrackCompensation)->Iterations(3000)->Repetitions(3)->ReportAggregatesOnly(true);
