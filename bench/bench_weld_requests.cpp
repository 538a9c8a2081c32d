// The pendant's weld requests that re-read craft/weld/weldcraft.json (0x4002, 0x4005) against
// the operating-mode inquiry 0x2102, round trip by round trip on the command channel of one
// daemon run on the sample cell (target: each weld request within 5 x the mode inquiry).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "../tests/pendant/pendant_client.h"
#include "sample_cell_daemon.h"

namespace {

class Daemon : public SampleCellDaemon {
public:
    bool connected() { return waitForLog("doThingWhenConnection() completed", 30000); }
};

pendanttest::PendantClient g_client;
double g_seconds[3] = {0, 0, 0};

// One request and its reply; false when no reply came.
bool roundTrip(uint16_t code, uint16_t reply)
{
    if (!g_client.sendFrame(code, "")) return false;
    for (int i = 0; i < 1000; ++i) {
        const pendanttest::Frame f = g_client.readFrame();
        if (!f.ok) return false;
        if (f.command == reply) return true;
    }
    return false;
}

void BM_Request(benchmark::State& state, uint16_t code, uint16_t reply, int slot)
{
    int n = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!roundTrip(code, reply)) {
            state.SkipWithError("no reply");
            return;
        }
        ++n;
    }
    g_seconds[slot] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Daemon daemon;
    int status = 1;
    if (!daemon.start() || !g_client.connect(daemontest::kCommandPort) || !daemon.connected()) {
        std::fprintf(stderr, "the daemon did not start or take the pendant\n");
    } else {
        benchmark::RegisterBenchmark("PendantRequest/0x2102", BM_Request, 0x2102, 0x2103, 0)->Iterations(300);
        benchmark::RegisterBenchmark("PendantRequest/0x4002", BM_Request, 0x4002, 0x4003, 1)->Iterations(300);
        benchmark::RegisterBenchmark("PendantRequest/0x4005", BM_Request, 0x4005, 0x4006, 2)->Iterations(300);
        benchmark::RunSpecifiedBenchmarks();
        if (g_seconds[0] > 0)
            std::printf("round trip: 0x2102 %.3f ms, 0x4002 %.3f ms (%.2fx), 0x4005 %.3f ms (%.2fx); target <= 5x\n",
                        g_seconds[0] * 1e3, g_seconds[1] * 1e3, g_seconds[1] / g_seconds[0], g_seconds[2] * 1e3,
                        g_seconds[2] / g_seconds[0]);
        status = 0;
    }
    g_client.close();
    daemon.stop();
    benchmark::Shutdown();
    return status;
}
