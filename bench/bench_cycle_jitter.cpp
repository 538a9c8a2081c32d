// Wake-up jitter of the bus-cycle clock (ecat::CycleTimer, 1 ms, absolute deadlines on
// CLOCK_MONOTONIC) measured side by side with cyclictest at the same priority in the same
// run. Latency = time of waking minus the deadline slept to. Reports max and p99 of both and
// the p99 ratio (target: ours <= 1.2 x cyclictest's).
//
// ROBOT_JITTER_SECONDS shortens the 60 s run. Without cyclictest (Debian rt-tests) only our
// figures are reported and the comparison is skipped.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ecat/cycle_timer.h"

// Runs cyclictest as a child process while a thread sleeps through the periods of CycleTimer for
// the same number of seconds. The child is started first and its output is collected only after
// the thread has been joined, so the two runs overlap and meet the same load. Both results end up
// in the same Histogram form, one filled sample by sample and the other parsed from text, and one
// percentile rule serves both.
extern char** environ;

namespace {

constexpr int kPriority = 98;  // the bus-cycle task's
constexpr uint32_t kPeriodUs = 1000;
// Also passed to cyclictest as its histogram size, so that both sides have the same buckets.
constexpr size_t kHistogramUs = 10000;

int runSeconds()
{
    const char* s = std::getenv("ROBOT_JITTER_SECONDS");
    // Unset, not a number, zero or negative all end in the default of 60.
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? v : 60;
}

// Latencies in whole µs, one bucket per µs, overflow counted with the largest value seen.
struct Histogram {
    std::vector<uint64_t> buckets = std::vector<uint64_t>(kHistogramUs, 0);
    uint64_t overflows = 0;
    uint64_t total = 0;
    int64_t maxUs = 0;

    void add(int64_t us)
    {
        // A wake before the deadline counts as latency 0; cast to size_t, a negative value would
        // land among the overflows.
        if (us < 0) us = 0;
        ++total;
        maxUs = std::max(maxUs, us);
        if (static_cast<size_t>(us) < buckets.size())
            ++buckets[static_cast<size_t>(us)];
        else
            ++overflows;
    }
    // Overflows lie above every bucket: when p99 falls among them it is the maximum.
    int64_t percentile(double p) const
    {
        // The rank to reach: of 60000 samples, p 0.99 needs 59400, and the first bucket whose
        // running sum gets there is the answer. An empty histogram needs 0, skips every bucket and
        // returns maxUs.
        const uint64_t need = static_cast<uint64_t>(std::llround(p * static_cast<double>(total)));
        uint64_t seen = 0;
        for (size_t i = 0; i < buckets.size(); ++i) {
            seen += buckets[i];
            if (seen >= need && need > 0) return static_cast<int64_t>(i);
        }
        return maxUs;
    }
};

struct OwnRun {
    Histogram h;
    bool realtime = false;
};

void measureOwn(int seconds, OwnRun& out)
{
    sched_param sp{};
    sp.sched_priority = kPriority;
    // Refused without the privilege for real-time scheduling; the run then goes on at normal
    // priority and the label says so.
    out.realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
    ecat::CycleTimer timer(kPeriodUs);
    timer.start();
    const int64_t endNs = ecat::monotonicNs() + int64_t(seconds) * 1000000000;
    for (;;) {
        // Taken before the wait, so that it is the deadline this wait sleeps to.
        const int64_t deadline = timer.nextDeadlineNs();
        timer.wait();
        const int64_t now = ecat::monotonicNs();
        // Whole microseconds, rounded toward zero: 1999 ns late counts as 1.
        out.h.add((now - deadline) / 1000);
        if (now >= endNs) break;
    }
}

// Holds a running child and the read end of its output only when spawnError is 0; finishCyclictest
// then closes the one and reaps the other.
struct Peer {
    pid_t pid = -1;
    int fd = -1;
    int spawnError = 0;
};

Peer startCyclictest(int seconds)
{
    Peer p;
    int pipefd[2];
    if (::pipe(pipefd) != 0) {
        p.spawnError = errno;
        return p;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&fa, pipefd[0]);
    const std::string prio = std::to_string(kPriority), duration = std::to_string(seconds),
                      hist = std::to_string(kHistogramUs);
    std::vector<std::string> words = {"cyclictest", "-p", prio, "-i", "1000", "-D", duration, "-q", "-h", hist};
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // These point into the strings of words, which must stay unchanged until the spawn has
    // returned.
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    // Returns the error number itself and does not report through errno.
    p.spawnError = posix_spawnp(&p.pid, "cyclictest", &fa, nullptr, argv.data(), environ);
    // The parent's write end is closed next: while it stayed open, reading the pipe would never
    // come to an end of file.
    posix_spawn_file_actions_destroy(&fa);
    ::close(pipefd[1]);
    if (p.spawnError != 0) {
        ::close(pipefd[0]);
        p.pid = -1;
        return p;
    }
    p.fd = pipefd[0];
    return p;
}

struct PeerResult {
    bool ok = false;
    Histogram h;
    std::string why;
};

// The histogram lines "uuuuuu cccccc" and the "# Max Latencies" / "# Histogram Overflows"
// summary lines of cyclictest -h.
PeerResult finishCyclictest(Peer& p)
{
    PeerResult r;
    std::string text;
    // The pipe is emptied before waitpid, since a child blocked on a full pipe would never exit.
    char buf[4096];
    ssize_t n;
    while ((n = ::read(p.fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(p.fd);
    int status = 0;
    ::waitpid(p.pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // 127 is the status a spawned child exits with when the program could not be executed
        // after the spawn itself had succeeded.
        r.why = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "cyclictest not found" : "cyclictest failed";
        return r;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long us = 0, count = 0;
        // "000003 000120" adds 120 samples to bucket 3.
        if (std::sscanf(line.c_str(), "%lu %lu", &us, &count) == 2 && line[0] != '#') {
            if (us < r.h.buckets.size()) r.h.buckets[us] += count;
            r.h.total += count;
        } else if (std::sscanf(line.c_str(), "# Max Latencies: %lu", &us) == 1) {
            r.h.maxUs = static_cast<int64_t>(us);
        } else if (std::sscanf(line.c_str(), "# Histogram Overflows: %lu", &count) == 1) {
            r.h.overflows = count;
        }
    }
    // Overflows belong to the total but to no bucket, so a p99 among them falls through to maxUs.
    r.h.total += r.h.overflows;
    r.ok = r.h.total > 0;
    if (!r.ok) r.why = "no cyclictest histogram";
    return r;
}

void BM_CycleTimerJitterVsCyclictest(benchmark::State& state)
{
    const int seconds = runSeconds();
    OwnRun own;
    PeerResult peer;
    for (auto _ : state) {
        Peer p = startCyclictest(seconds);
        // std::ref because std::thread copies its arguments; own is read only after the join.
        std::thread t(measureOwn, seconds, std::ref(own));
        t.join();
        if (p.spawnError != 0)
            peer.why = "cyclictest not found (Debian package rt-tests)";
        else
            peer = finishCyclictest(p);
    }
    const int64_t ownP99 = own.h.percentile(0.99);
    state.counters["ours_max_us"] = static_cast<double>(own.h.maxUs);
    state.counters["ours_p99_us"] = static_cast<double>(ownP99);
    state.counters["cycles"] = static_cast<double>(own.h.total);
    std::string label = own.realtime ? "SCHED_FIFO 98" : "no SCHED_FIFO (normal priority)";
    if (peer.ok) {
        const int64_t peerP99 = peer.h.percentile(0.99);
        // A cyclictest p99 of 0 µs is taken as 1, which avoids a division by zero: ours at 3 then
        // gives a ratio of 3.
        const double ratio = static_cast<double>(ownP99) / static_cast<double>(std::max<int64_t>(peerP99, 1));
        state.counters["cyclictest_max_us"] = static_cast<double>(peer.h.maxUs);
        state.counters["cyclictest_p99_us"] = static_cast<double>(peerP99);
        state.counters["p99_ratio"] = ratio;
        state.counters["target_met"] = ratio <= 1.2 ? 1 : 0;
        label += ratio <= 1.2 ? ", p99 within 1.2x cyclictest" : ", p99 above 1.2x cyclictest";
    } else {
        label += ", comparison skipped: " + peer.why;
    }
    state.SetLabel(label);
}

// One iteration is already a whole run; wall time, because this thread mostly waits in join and
// uses little CPU time.
BENCHMARK(BM_CycleTimerJitterVsCyclictest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
