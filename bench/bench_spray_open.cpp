// The output timing of the spray gun's open sequence on an IO board: 100 opens with staggered
// delays, a watcher task sampling the outputs as fast as it can; per output the largest
// deviation of its switch time from its delay, against the target of one 10 ms step plus one
// IO cycle (the watcher's measured sampling period stands for the cycle).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "../tests/ethercat/process_image.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_handle.h"
#include "ethercat/slave_type_maps.h"
#include "foundation/controller_state.h"
#include "io/io_checkout.h"
#include "io/logical_io.h"
#include "spray/spray.h"

namespace {

using SprayClock = std::chrono::steady_clock;

// One 16-output word board on a plain image.
struct SprayBenchBoard {
    SprayBenchBoard() : image(128)
    {
        base.name = "KORVAL_IO_A1";
        base.IoOut_16Bit = image.at<uint16_t>(0);
        base.IoIn_16Bit = image.at<uint16_t>(8);
        handle = std::make_unique<SlaveHandle>(&base);
    }
    ectest::ProcessImage image;
    Slave::SlaveBase base;
    std::unique_ptr<SlaveHandle> handle;
};

void BM_SprayOpenOutputTiming(benchmark::State& state)
{
    resetIoLayer();
    fillSlaveTypeMaps();
    StartupStatus::get().resetToDefaults();
    SprayBenchBoard board;
    IO_Extension_Checkout({board.handle.get()}, true, 0);

    Spray spray(1);
    SprayGun gun;
    gun.openGun = GunSignal{1, 1, ""};
    gun.flow = GunSignal{2, 1, ""};
    gun.sector = GunSignal{3, 1, ""};
    gun.atom = GunSignal{4, 1, ""};
    gun.color[0] = GunSignal{5, 1, ""};
    spray.setGun(1, gun);
    // Flow, sector, atom, colour: the open delays of the sequence (s).
    const double delays[4] = {0.02, 0.05, 0, 0.035};
    Sequential seq;
    for (int i = 0; i < 4; ++i) seq.openGun[2 * i] = delays[i];
    spray.setSequential(1, seq);

    double worstMs[4] = {};
    double cycleMs = 0;
    int opens = 0;
    for (auto _ : state) {
        for (int n = 0; n < 100; ++n) {
            spray.closeAllGunOutputs(1);
            std::atomic<bool> watching{true};
            std::atomic<bool> ready{false};
            SprayClock::time_point gunOn{};
            SprayClock::time_point on[4]{};
            long samples = 0;
            SprayClock::time_point firstSample{}, lastSample{};
            std::thread watcher([&] {
                bool seen[5] = {};
                firstSample = SprayClock::now();
                ready = true;
                while (watching.load()) {
                    const SprayClock::time_point now = SprayClock::now();
                    for (int p = 0; p < 5; ++p) {
                        if (seen[p] || Dig_IO_Read_Out(p + 1) != 1) continue;
                        seen[p] = true;
                        if (p == 0)
                            gunOn = now;
                        else
                            on[p - 1] = now;
                    }
                    ++samples;
                    lastSample = now;
                }
            });
            while (!ready.load()) std::this_thread::yield();
            (void)spray.openGunSequential(1, 1);
            // The last switch is seen within a few samples.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            watching = false;
            watcher.join();
            for (int i = 0; i < 4; ++i) {
                const double ms = std::chrono::duration<double, std::milli>(on[i] - gunOn).count();
                worstMs[i] = std::max(worstMs[i], std::fabs(ms - delays[i] * 1000.0));
            }
            if (samples > 1)
                cycleMs = std::max(
                    cycleMs, std::chrono::duration<double, std::milli>(lastSample - firstSample).count() / samples);
            ++opens;
        }
    }
    state.counters["opens"] = opens;
    state.counters["flow_worst_ms"] = worstMs[0];
    state.counters["sector_worst_ms"] = worstMs[1];
    state.counters["atom_worst_ms"] = worstMs[2];
    state.counters["color_worst_ms"] = worstMs[3];
    state.counters["io_cycle_ms"] = cycleMs;
    state.counters["target_ms"] = 10.0 + cycleMs;
    resetIoLayer();
}
BENCHMARK(BM_SprayOpenOutputTiming)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
