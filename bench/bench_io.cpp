// The logical IO layer on two simulated IO boards: single-port reads and writes and a group
// read, alone and while three other threads write the same board; and the two roads to an
// output, a DOUT run step and the pendant's 0x3601 in the dispatcher, each until the bit is
// in the board's process image (from where the next bus cycle sends it). The single
// accesses must stay under 1 us at the 99th percentile, also beside the writers (whose
// writes change their bits atomically, without a lock); the two roads under one bus cycle
// (1 ms). The "p99_ns" counter reports the 99th percentile.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/interpreter/fake_run_host.h"
#include "dispatcher/cmd_parsing.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_handle.h"
#include "ethercat/slave_type_maps.h"
#include "interpreter/io_runs.h"
#include "interpreter/job_run.h"
#include "io/io_checkout.h"
#include "io/logical_io.h"
#include "joblang/io_commands.h"
#include "pendant/cmd_list.h"

namespace {

struct Boards {
    Boards()
    {
        fillSlaveTypeMaps();
        resetIoLayer();
        for (auto& h : handles) h = std::make_unique<SlaveHandle>(new Slave::SimuSlave());
        IO_Extension_Checkout({handles[0].get(), handles[1].get()}, true, 0);
    }
    ~Boards() { resetIoLayer(); }
    std::unique_ptr<SlaveHandle> handles[2];
};

int64_t nowNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Times every call and reports the 99th percentile of the timed calls.
template <typename F>
void timedLoop(benchmark::State& state, F op)
{
    std::vector<int64_t> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        const int64_t t0 = nowNs();
        op();
        const int64_t t1 = nowNs();
        if (samples.size() < samples.capacity()) samples.push_back(t1 - t0);
    }
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["p99_ns"] = static_cast<double>(samples[samples.size() * 99 / 100]);
}

// Writers on the first board while the benchmark thread works: without a pause between
// their writes (the output word's cache line always contended), or one write every 10 us each (far more than jobs,
// timers and the pendant together write in the controller).
struct Writers {
    explicit Writers(int n, bool paced = false)
    {
        for (int i = 0; i < n; ++i)
            threads.emplace_back([this, i, paced] {
                int v = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    (void)Dig_IO_Out(2 + i, v ^= 1);
                    if (paced) std::this_thread::sleep_for(std::chrono::microseconds(10));
                }
            });
    }
    ~Writers()
    {
        stop = true;
        for (std::thread& t : threads) t.join();
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
};

// Args: writers beside, whether they pause between writes.
void BM_DigitalWrite(benchmark::State& state)
{
    Boards boards;
    Writers writers(static_cast<int>(state.range(0)), state.range(1) != 0);
    int v = 0;
    timedLoop(state, [&] { benchmark::DoNotOptimize(Dig_IO_Out(1, v ^= 1)); });
}
BENCHMARK(BM_DigitalWrite)->Args({0, 0})->Args({3, 1})->Args({3, 0})->UseRealTime();

void BM_DigitalRead(benchmark::State& state)
{
    Boards boards;
    Writers writers(static_cast<int>(state.range(0)));
    timedLoop(state, [&] { benchmark::DoNotOptimize(Dig_IO_Read_In(20)); });
}
BENCHMARK(BM_DigitalRead)->Arg(0)->Arg(3)->UseRealTime();

void BM_AnalogRead(benchmark::State& state)
{
    Boards boards;
    Writers writers(static_cast<int>(state.range(0)));
    timedLoop(state, [&] { benchmark::DoNotOptimize(Ana_IO_Read_In(3)); });
}
BENCHMARK(BM_AnalogRead)->Arg(0)->Arg(3)->UseRealTime();

void BM_GroupRead(benchmark::State& state)
{
    Boards boards;
    Writers writers(static_cast<int>(state.range(0)));
    int bits = 0;
    timedLoop(state, [&] { benchmark::DoNotOptimize(Dig_IO_Group_Read_Out(2, 3, bits)); });
}
BENCHMARK(BM_GroupRead)->Arg(0)->Arg(3)->UseRealTime();

// A DOUT run step of robot 1, from its call until the bit is in the image.
void BM_DoutRunStep(benchmark::State& state)
{
    Boards boards;
    testsupport::FakeRunHost host;
    auto run = std::make_shared<JobRun>(1, ".JBR", 0);
    IOCommand dout(16);
    dout.groupType = "OT#";
    dout.portId = 17;
    IOCmdRun step(dout);
    int v = 0;
    timedLoop(state, [&] {
        step.value = v ^= 1;
        run->curEntry_ = 0;
        step.run(1, *run);
        while ((boards.handles[1]->getIoOut_16Bit() & 1) != v) {}
    });
}
BENCHMARK(BM_DoutRunStep)->UseRealTime();

// 0x3601 from its arrival in the dispatcher until the bit is in the image.
void BM_PendantSetOutput(benchmark::State& state)
{
    Boards boards;
    CmdNode nodes[2];
    for (int i = 0; i < 2; ++i) {
        const std::string text = std::string(R"({"port":17,"status":)") + (i ? "1" : "0") + "}";
        nodes[i].command = 0x3601;
        nodes[i].length = static_cast<int>(text.size());
        nodes[i].data.reset(new char[text.size() + 1]);
        std::memcpy(nodes[i].data.get(), text.c_str(), text.size() + 1);
    }
    Dispatcher& d = Dispatcher::get();
    int v = 0;
    timedLoop(state, [&] {
        v ^= 1;
        d.dispatch(nodes[v]);
        while ((boards.handles[1]->getIoOut_16Bit() & 1) != v) {}
    });
}
BENCHMARK(BM_PendantSetOutput)->UseRealTime();

}  // namespace
