// The change journal of the pendant's global variables (0x5607): a value is on the disk
// before the next answer. Measured through the whole command path (command channel on
// loopback, dispatcher, the controller's variables in a scratch working directory): the
// round trip of a set and the query that acknowledges it, with the journal and without it
// (as before), alternately in the same run ("ratio_p50" and "ratio_p99", target at most 3);
// and the bus cycle of four working 7-axis robots, paced every 100 us, while a client sets
// 100 variables a second, with and without the journal ("p99_us" alike).
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "dispatcher/cmd_parsing.h"
#include "foundation/config/cfg_file_buff.h"
#include "jobs/controller.h"
#include "pendant/cmd_data.h"
#include "pendant/command_channel.h"

#include "bench_cycle_robots.h"
#include "loopback_client.h"

namespace {

using namespace benchcycle;

double percentile(std::vector<double> v, size_t perCent)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * perCent / 100)];
}

// The controller's variables in a scratch working directory and its command channel on
// loopback with the dispatcher behind it, for the process's lifetime.
class ScratchController {
public:
    static ScratchController& get()
    {
        static ScratchController instance;
        return instance;
    }
    bool ready() const { return m_port > 0; }
    int port() const { return m_port; }

private:
    ScratchController()
    {
        char dir[] = "/tmp/bench-journal-XXXXXX";
        if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) return;
        ::mkdir("variant", 0755);
        startCfgFileSaveTask();
        Controller* controller = Controller::getInstance();
        controller->loadGlobalVariables();
        controller->startGlobalVariableFileTask();
        installPendantLink();
        setCommandHandler(cmdParsing);
        if (!startCommandChannel(0, INADDR_LOOPBACK)) return;
        for (int i = 0; i < 500 && netBoundPort() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_port = netBoundPort();
    }
    int m_port = 0;
};

// A pendant that sets GI001 and asks for it back: the answer acknowledges the set.
class VariableClient {
public:
    VariableClient()
    {
        ScratchController& c = ScratchController::get();
        if (!c.ready()) return;
        m_fd = benchclient::connectWithin(c.port(), 5000);
        if (m_fd < 0) return;
        // The connect handler's own frames come after a settling pause, before any reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(CONNECT_SETTLE_MS + 500));
        m_ok = roundTrip(0) >= 0;
    }
    ~VariableClient()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    VariableClient(const VariableClient&) = delete;
    VariableClient& operator=(const VariableClient&) = delete;
    bool ok() const { return m_ok; }

    // Seconds from the set to the acknowledging answer, -1 on a failure.
    double roundTrip(int value)
    {
        const std::string set = "{\"varName\":\"GI001\",\"varValue\":" + std::to_string(value) + "}";
        static const std::string query = "{\"varName\":\"GI001\",\"varType\":2}";
        CmdData a;
        a.PackData(0x5607, static_cast<uint16_t>(set.size()), set.data());
        CmdData b;
        b.PackData(0x560b, static_cast<uint16_t>(query.size()), query.data());
        const auto t0 = std::chrono::steady_clock::now();
        if (!sendFrame(a) || !sendFrame(b)) return -1;
        for (int i = 0; i < 50; ++i) {
            const int command = benchclient::readFrame(m_fd, m_buffer);
            if (command < 0) return -1;
            if (command == 0x560c) return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        return -1;
    }

private:
    bool sendFrame(const CmdData& f)
    {
        return ::send(m_fd, f.frame, static_cast<size_t>(f.frameLength), MSG_NOSIGNAL) == f.frameLength;
    }
    int m_fd = -1;
    bool m_ok = false;
    std::vector<uint8_t> m_buffer;
};

void BM_SetVariableRoundTrip(benchmark::State& state)
{
    VariableClient client;
    if (!client.ok()) {
        state.SkipWithError("cannot reach the command channel");
        return;
    }
    Controller* controller = Controller::getInstance();
    std::vector<double> before, journaled;
    int value = 0;
    for (auto _ : state) {
        controller->setGlobalVarJournalOn(false);
        const double plain = client.roundTrip(++value);
        controller->setGlobalVarJournalOn(true);
        const double durable = client.roundTrip(++value);
        if (plain < 0 || durable < 0) {
            state.SkipWithError("round trip failed");
            break;
        }
        before.push_back(plain * 1e6);
        journaled.push_back(durable * 1e6);
        state.SetIterationTime(plain + durable);
    }
    controller->setGlobalVarJournalOn(true);
    const double p50Before = percentile(before, 50), p50After = percentile(journaled, 50);
    const double p99Before = percentile(before, 99), p99After = percentile(journaled, 99);
    state.counters["before_p50_us"] = p50Before;
    state.counters["before_p99_us"] = p99Before;
    state.counters["journal_p50_us"] = p50After;
    state.counters["journal_p99_us"] = p99After;
    state.counters["ratio_p50"] = p50Before > 0 ? p50After / p50Before : 0;
    state.counters["ratio_p99"] = p99Before > 0 ? p99After / p99Before : 0;
}

BENCHMARK(BM_SetVariableRoundTrip)->Iterations(2000)->UseManualTime();

// The bus cycle paced every 100 us for 3 s (at the cycle task's priority when allowed) while
// a client sets a variable every 10 ms; argument 1 with the journal, 0 without.
void BM_CycleWhileVariablesAreSet(benchmark::State& state)
{
    constexpr long PERIOD_NS = 100000;
    const bool journal = state.range(0) != 0;
    Controller::getInstance()->setGlobalVarJournalOn(journal);
    VariableClient client;
    if (!client.ok()) {
        state.SkipWithError("cannot reach the command channel");
        return;
    }
    BenchRobots bench(true);
    CycleSamples samples;
    std::atomic<bool> stop{false};
    std::atomic<long> sets{0};
    std::thread setter([&] {
        auto next = std::chrono::steady_clock::now();
        int value = 0;
        while (!stop.load()) {
            next += std::chrono::milliseconds(10);
            if (client.roundTrip(++value) < 0) return;
            sets.fetch_add(1);
            std::this_thread::sleep_until(next);
        }
    });
    bool realtime = false;
    {
        const RealtimeScope priority;
        realtime = priority.realtime();
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (auto _ : state) {
            refill(bench);
            sleepNextPeriod(next, PERIOD_NS);
            state.SetIterationTime(samples.timeOne());
        }
    }
    stop = true;
    setter.join();
    Controller::getInstance()->setGlobalVarJournalOn(true);
    samples.report(state);
    state.counters["sets_per_s"] = static_cast<double>(sets.load()) / 3.0;
    state.counters["realtime"] = realtime ? 1 : 0;
}

BENCHMARK(BM_CycleWhileVariablesAreSet)->Arg(0)->Arg(1)->Iterations(30000)->UseManualTime();

}  // namespace

// The controller prints on both standard streams from its own threads: they go to a file of
// the scratch directory, the results to the original standard output. The process ends
// without destroying the controller, whose tasks still run.
int main(int argc, char** argv)
{
    const int results = ::dup(STDOUT_FILENO);
    ScratchController::get();
    std::fflush(nullptr);
    const int sink = ::open("controller.out", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (sink >= 0) {
        ::dup2(sink, STDOUT_FILENO);
        ::dup2(sink, STDERR_FILENO);
        ::close(sink);
    }
    __gnu_cxx::stdio_filebuf<char> buffer(results, std::ios::out);
    std::ostream out(&buffer);
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    out.flush();
    ::_exit(0);
}
