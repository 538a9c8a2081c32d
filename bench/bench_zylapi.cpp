// The programming interface inside a controller started in this process on the sample cell.
// BM_QueuedCommandRate: jog commands queued by Zyl_JogMove against the same frames from a
//   loopback pendant, each batch ended by a coordinate change whose effect is awaited;
//   "ratio" = interface commands/s over pendant commands/s (target: at least 1).
// BM_AppendRun1000Movl: Zyl_AppendRunInstr of 1000 MOVL; no peer queues these instructions, so
//   it states the time per appended instruction and its share of the 1 ms bus cycle
//   ("of_cycle").
#include <benchmark/benchmark.h>
#include <semaphore.h>
#include <sys/ipc.h>
#include <sys/sem.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/pendant/pendant_client.h"
#include "api/zylAPI.h"
#include "api_controller.h"

namespace {

using Clock = std::chrono::steady_clock;

bool waitCoord(int coord)
{
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Zyl_GetCurrentCoord() != coord) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void BM_QueuedCommandRate(benchmark::State& state)
{
    constexpr int kBatch = 200;
    pendanttest::PendantClient pendant;
    if (!benchapi::startWithPendant(state, 0x58000000, pendant)) return;
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        while (!stop) (void)pendant.readFrame();
    });
    int coord = 1;
    double apiSeconds = 0;
    double pendantSeconds = 0;
    for (auto _ : state) {
        coord = coord == 1 ? 2 : 1;
        Clock::time_point t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) (void)Zyl_JogMove(1, 1);
        (void)Zyl_SetCurrentCoord(coord);
        if (!waitCoord(coord)) {
            state.SkipWithError("interface batch not executed");
            break;
        }
        apiSeconds += secondsSince(t0);

        coord = coord == 1 ? 2 : 1;
        t0 = Clock::now();
        for (int i = 0; i < kBatch; ++i) (void)pendant.sendFrame(0x2901, R"({"axis":1,"direction":1})");
        (void)pendant.sendFrame(0x2201, "{\"coord\":" + std::to_string(coord) + ",\"robot\":1}");
        if (!waitCoord(coord)) {
            state.SkipWithError("pendant batch not executed");
            break;
        }
        pendantSeconds += secondsSince(t0);
    }
    stop = true;
    pendant.shutdownBoth();
    drain.join();
    const double commands = static_cast<double>(state.iterations()) * (kBatch + 1);
    if (apiSeconds > 0 && pendantSeconds > 0) {
        state.counters["api_cmds_per_s"] = commands / apiSeconds;
        state.counters["pendant_cmds_per_s"] = commands / pendantSeconds;
        state.counters["ratio"] = pendantSeconds / apiSeconds;
    }
}

// Servo ready (a flushed batch may have left the servo off), then the mode.
bool openAppendRun()
{
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Zyl_GetRunStatus() != 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (Zyl_GetServoState() != 1 && Zyl_GetServoState() != 3) (void)Zyl_SetServoReadyStatus(1);
    while (Zyl_GetServoState() != 1 && Zyl_GetServoState() != 3 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int code = -103;
    while ((code = Zyl_OpenInstrAppendRunMode()) != 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (code != 0) std::fprintf(stderr, "open %d servo %d run %d\n", code, Zyl_GetServoState(), Zyl_GetRunStatus());
    return code == 0;
}

void BM_AppendRun1000Movl(benchmark::State& state)
{
    constexpr int kInstructions = 1000;
    if (!benchapi::startController(0x58000000)) {
        state.SkipWithError("controller not started");
        return;
    }
    (void)Zyl_SetOperationMode(2);
    if (!openAppendRun()) {
        state.SkipWithError("append-run mode not opened");
        return;
    }
    std::vector<std::unique_ptr<Zyl_InstrDataMOVL>> moves;
    std::vector<Zyl_InstrDataBase*> batch;
    for (int i = 0; i < kInstructions; ++i) {
        auto m = std::make_unique<Zyl_InstrDataMOVL>();
        m->velocity = 500;
        m->acc = 50;
        m->dec = 50;
        m->pos.coord = 0;
        m->pos.values[0] = (i % 2) == 0 ? 5.0 : -5.0;
        m->pos.values[2] = 20.0;
        m->pos.values[4] = 30.0;
        batch.push_back(m.get());
        moves.push_back(std::move(m));
    }
    double appendSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        const int code = Zyl_AppendRunInstr(batch);
        appendSeconds += secondsSince(t0);
        if (code != 0) {
            state.SkipWithError("batch refused");
            break;
        }
        state.PauseTiming();
        (void)Zyl_StopInstrAppendRun();
        const auto drained = Clock::now() + std::chrono::seconds(30);
        while ((Zyl_GetRunStatus() != 0 || Zyl_GetAppendInstrNum() != 0) && Clock::now() < drained)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The next batch gets the mode afresh.
        (void)Zyl_CloseInstrAppendRunMode();
        if (!openAppendRun()) {
            state.SkipWithError("append-run mode not opened again");
            break;
        }
        state.ResumeTiming();
    }
    const double perInstruction = appendSeconds / (static_cast<double>(state.iterations()) * kInstructions);
    state.counters["append_us_per_instr"] = perInstruction * 1e6;
    state.counters["of_cycle"] = perInstruction / 1e-3;
    state.SetLabel("no peer; reference: the 1 ms bus cycle");
}
BENCHMARK(BM_AppendRun1000Movl)->Unit(benchmark::kMillisecond)->Iterations(5);
// Last: after its jog batches in teach mode the job side refused the appended batches.
BENCHMARK(BM_QueuedCommandRate)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
