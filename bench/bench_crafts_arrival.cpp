// The laser head's arrival detection: 100 changes of the parked-up input on a simulated IO
// board, each made at a random moment while a wait runs, and the time from the change to the
// end of the wait. Target: the worst case within 50 ms and one IO cycle (measured as the time
// from an output's write to its looped input reading 1).
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "crafts/lasercut.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_handle.h"
#include "ethercat/slave_type_maps.h"
#include "foundation/tasks/task_table.h"
#include "io/io_checkout.h"
#include "io/logical_io.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void BM_ArrivalDetection(benchmark::State& state)
{
    char dir[] = "/tmp/bench_arrivalXXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) {
        state.SkipWithError("no working folder");
        return;
    }
    // Kept for the process: the IO layer keeps the handles.
    fillSlaveTypeMaps();
    static auto* const board = new SlaveHandle(new Slave::SimuSlave());
    IO_Extension_Checkout(std::vector<SlaveHandle*>{board}, false, 1);
    LaserCut& lc = LaserCut::getInstance();
    Json::Value ports;
    ports["IO"]["DO_liftUp"] = 1;
    ports["IO"]["DI_liftUpArrival"] = 1;
    (void)lc.modifyLaserCutIOPort(ports);
    // The monitor alone, as the daemon starts it (its task record's priority): it blocks on its
    // wake semaphore once no wait runs, so it may outlive the run. The waiting and the changing
    // threads take a real-time priority too, as the job thread has in the daemon.
    (void)createTask(
        TaskInfos::LaserCut_FastCheckStatus,
        [](void* cut) -> void* {
            static_cast<LaserCut*>(cut)->monitorLoop();
            return nullptr;
        },
        &lc);
    const auto realTime = [] {
        sched_param p{};
        p.sched_priority = 80;
        (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
    };
    realTime();

    double ioCycle = 0;
    for (int i = 0; i < 20; ++i) {
        (void)Dig_IO_Out(1, 0);
        const auto t0 = Clock::now();
        (void)Dig_IO_Out(1, 1);
        while (Dig_IO_Read_In(1) != 1 && msSince(t0) < 1000) std::this_thread::yield();
        ioCycle = std::max(ioCycle, msSince(t0));
    }
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> delay(0, 60);
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.clear();
        for (int n = 0; n < 100; ++n) {
            (void)Dig_IO_Out(1, 0);
            Clock::time_point changed;
            const int after = delay(rng);
            std::thread changer([&] {
                realTime();
                std::this_thread::sleep_for(std::chrono::milliseconds(after));
                changed = Clock::now();
                (void)Dig_IO_Out(1, 1);
            });
            const bool arrived = lc.waitLiftUpArrival(2.0);
            const auto seen = Clock::now();
            changer.join();
            if (arrived) latencies.push_back(std::chrono::duration<double, std::milli>(seen - changed).count());
        }
    }
    (void)Dig_IO_Out(1, 0);
    if (::chdir("/") == 0) std::filesystem::remove_all(dir);
    std::sort(latencies.begin(), latencies.end());
    const double worst = latencies.empty() ? 1e9 : latencies.back();
    const double median = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    state.counters["arrivals"] = static_cast<double>(latencies.size());
    state.counters["worst_ms"] = worst;
    state.counters["median_ms"] = median;
    state.counters["io_cycle_ms"] = ioCycle;
    const double target = 50.0 + ioCycle;
    std::printf("arrival detection: %zu of 100 seen, worst %.1f ms, median %.1f ms, target %.1f ms %s\n",
                latencies.size(), worst, median, target,
                latencies.size() == 100 && worst <= target ? "met" : "NOT met");
}
BENCHMARK(BM_ArrivalDetection)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
