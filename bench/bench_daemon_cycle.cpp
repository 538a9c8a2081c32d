// One start and one stop of the daemon on the sample cell, as every daemon test pays them: from
// the launch until "控制器初始化完成。" stands in the log, and from SIGTERM until every process of
// its directory is gone (the controller and its log writer). The time is the cycle's; the
// counters "start_s" and "stop_s" split it.
#include <chrono>

#include <benchmark/benchmark.h>

#include "sample_cell_daemon.h"

namespace {

class CycledDaemon : public SampleCellDaemon {
public:
    void stopInOrder() { stopDaemon(); }
};

void BM_DaemonStartAndStop(benchmark::State& state)
{
    double startSum = 0.0, stopSum = 0.0;
    for (auto _ : state) {
        CycledDaemon daemon;
        const auto t0 = std::chrono::steady_clock::now();
        if (!daemon.start()) {
            state.SkipWithError("the daemon did not start");
            daemon.stop();
            break;
        }
        const auto t1 = std::chrono::steady_clock::now();
        daemon.stopInOrder();
        const auto t2 = std::chrono::steady_clock::now();
        daemon.stop();
        const double start = std::chrono::duration<double>(t1 - t0).count();
        const double stop = std::chrono::duration<double>(t2 - t1).count();
        startSum += start;
        stopSum += stop;
        state.SetIterationTime(start + stop);
    }
    const double n = static_cast<double>(state.iterations());
    if (n > 0) {
        state.counters["start_s"] = startSum / n;
        state.counters["stop_s"] = stopSum / n;
    }
}
BENCHMARK(BM_DaemonStartAndStop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
