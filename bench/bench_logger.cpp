// Cost of logging with the writer process running: lines per second from four threads into
// the shared ring, the 99th percentile of one call, and a pendant request's two lines after
// 64 MB of other data went through the caches (no peer: time per request against its 2.5 ms). Runs in a temporary working directory
// with IPC names of its own, and ends the writer and removes everything after each run.
#include "foundation/log/elog.h"
#include "platform/log_shm.h"

#include <benchmark/benchmark.h>
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string g_dir;
std::string g_oldCwd;

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::remove(path);
    return 0;
}

void startLogger(const benchmark::State&)
{
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd)) g_oldCwd = cwd;
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/robotd-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data()) || ::chdir(tmpl.c_str()) != 0) std::abort();
    g_dir = tmpl;
    sys::LogShm& shm = sys::logShm();
    shm.noticeName = "/robotd-bench-" + std::to_string(::getpid());
    shm.fileLockKey = 0x60000000 | (static_cast<int>(::getpid()) & 0xFFFFFF);
    setupLogger();
}

void stopLogger(const benchmark::State&)
{
    elog_deinit();
    sys::logShm().removeObjects();
    if (!g_oldCwd.empty() && ::chdir(g_oldCwd.c_str()) != 0) std::perror("chdir");
    ::nftw(g_dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void BM_LogLinesIntoRing(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        log_i("bench", "thread %d line %d value %.3f", state.thread_index(), n++, 1.25);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLinesIntoRing)->Threads(4)->UseRealTime()->Setup(startLogger)->Teardown(stopLogger);

void BM_LogCallCost(benchmark::State& state)
{
    std::vector<int64_t> costs;
    costs.reserve(1 << 20);
    int n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        log_i("bench", "thread %d line %d value %.3f", state.thread_index(), n++, 1.25);
        auto t1 = std::chrono::steady_clock::now();
        costs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    }
    if (costs.empty()) return;
    std::sort(costs.begin(), costs.end());
    auto at = [&](double q) { return static_cast<double>(costs[static_cast<size_t>(q * (costs.size() - 1))]); };
    state.counters["p50_ns"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p99_ns"] = benchmark::Counter(at(0.99), benchmark::Counter::kAvgThreads);
    state.counters["max_ns"] = benchmark::Counter(static_cast<double>(costs.back()), benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_LogCallCost)->Threads(1)->Threads(4)->UseRealTime()->Setup(startLogger)->Teardown(stopLogger);

}  // namespace

namespace {

// Caches filled with other work between two requests, as the bus cycle and the status task
// leave them for the pendant link's next request: the lines of a request's receipt and
// reply, timed after 8 MB of other data were read.
void BM_RequestLinesCold(benchmark::State& state)
{
    static std::vector<uint64_t> other(size_t{1} << 23, 1);
    uint64_t sum = 0;
    std::vector<int64_t> costs;
    costs.reserve(1 << 16);
    // A reply's payload ends in a line feed, which the line writes as an escape.
    const char* payload = "{\"robot\":1,\"sum\":4}\n";
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t i = 0; i < other.size(); i += 8) sum += other[i]++;
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        log_i("teachBox", "-->>收到指令[0x%x],$%s$", 0x2e05, "");
        log_i("teachBox", "发送指令-->>[0x%x],$%.*s$", 0x2e06, 21, payload);
        auto t1 = std::chrono::steady_clock::now();
        costs.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
    }
    benchmark::DoNotOptimize(sum);
    if (costs.empty()) return;
    std::sort(costs.begin(), costs.end());
    state.counters["p50_ns"] = static_cast<double>(costs[costs.size() / 2]);
    state.counters["p99_ns"] = static_cast<double>(costs[costs.size() * 99 / 100]);
}
BENCHMARK(BM_RequestLinesCold)->Iterations(600)->UseRealTime()->Setup(startLogger)->Teardown(stopLogger);

}  // namespace
