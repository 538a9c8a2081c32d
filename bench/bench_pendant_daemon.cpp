// The pendant link end to end through the running daemon, measured against a one-thread echo
// at the priority of the daemon's socket receive task, on the same loopback and CPUs in the
// same run. At a pendant's pace (a request every 2.5 ms) each peer in turn, one after the
// other, in rounds (ROBOT_PACE_ROUNDS, default 5): p50 and p99 of the round trip and the CPU
// time per request of the echo against that of the daemon's link tasks, each round's ratios
// and their medians. Back to back, the round trips of each peer in turn, and replies
// per second with several requests in flight. The ratios daemon / echo are printed at the end.
// Run it pinned (taskset -c 0, 0-1, 0-3): the daemon and the echo share the CPUs given, and the
// client sits on one of them; ROBOT_CLIENT_CPU=N keeps CPU N of the set for the client alone.
//
// It starts bin/robotd of this build, which binds the fixed command port: run it only under
// the daemon-ports lock (flock /tmp/daemon_ports.lock bench/bench_pendant_daemon).
#include <dirent.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/app/daemon_fixture.h"
#include "../tests/app/sample_cell.h"
#include "loopback_client.h"
#include "sample_cell_daemon.h"

namespace {

using benchclient::connectWithin;
using benchclient::readFrame;

constexpr int kRobotSumQuery = 0x2e05;
constexpr int kRobotSumReply = 0x2e06;
constexpr int kInFlight = 8;
constexpr int kSocketTaskPriority = 93;  // NetSocket_Recv's
constexpr int kLatencyRounds = 10000;
constexpr int kInFlightBlock = 10000;
constexpr int kInFlightBlocks = 10;
constexpr int kPaceRequests = 2000;
constexpr auto kPacePeriod = std::chrono::microseconds(2500);
// The daemon's tasks that carry a request and its reply; their names begin so.
constexpr const char* kLinkTaskPrefix = "NetSocket";

// The request the peers are asked: the dispatcher's robot-count query, no data.
const pendanttest::Bytes& request()
{
    static const pendanttest::Bytes frame = pendanttest::frameBytes(kRobotSumQuery, "");
    return frame;
}

struct Figures {
    double p50Us = 0;
    double p99Us = 0;
    double repliesPerSecond = 0;
    double paceP50Us = 0;
    double paceP99Us = 0;
    double paceCpuUs = 0;  // per request
};

// One side under test: a connected client socket and the command of the frame that answers
// the request (the echo sends the request back).
struct Peer {
    const char* name;
    int fd = -1;
    int replyCommand = 0;
    Figures figures;
};

bool sendRequest(const Peer& peer)
{
    const pendanttest::Bytes& frame = request();
    return ::send(peer.fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

// Reads up to the next reply; the daemon's own status frames in between are passed over.
bool readReply(const Peer& peer, std::vector<uint8_t>& buffer)
{
    for (;;) {
        const int command = readFrame(peer.fd, buffer);
        if (command < 0) return false;
        if (command == peer.replyCommand) return true;
    }
}

class Daemon : public SampleCellDaemon {
public:
    pid_t pid() const { return daemonPid(); }
};

// A one-thread echo on a free loopback port: it sends every byte straight back, at the
// SCHED_FIFO priority of the daemon's socket receive task so that both peers wait for the CPU
// alike. One client, then it ends.
class Echo {
public:
    ~Echo() { stop(); }
    bool start()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (listener >= 0) ::close(listener);
            return false;
        }
        m_port = ntohs(addr.sin_port);
        m_pid = ::fork();
        if (m_pid == 0) serve(listener);
        ::close(listener);
        return m_pid > 0;
    }
    void stop()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

private:
    [[noreturn]] static void serve(int listener)
    {
        sched_param param{};
        param.sched_priority = kSocketTaskPriority;
        (void)::sched_setscheduler(0, SCHED_FIFO, &param);
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) ::_exit(1);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) ::_exit(0);
            for (ssize_t done = 0; done < n;) {
                const ssize_t m = ::send(fd, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
                if (m <= 0) ::_exit(0);
                done += m;
            }
        }
    }

    pid_t m_pid = -1;
    int m_port = 0;
};

// CPU time in nanoseconds: of a whole process, or of the daemon's link tasks (its threads
// whose name starts with kLinkTaskPrefix), from the scheduler's own account.
int64_t processCpuNs(pid_t pid)
{
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t linkTasksCpuNs(pid_t pid, std::string* names = nullptr)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(dir.c_str());
    if (tasks == nullptr) return -1;
    int64_t sum = 0;
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = dir + "/" + e->d_name;
        const std::string comm = testsupport::readFile(task + "/comm");
        if (comm.rfind(kLinkTaskPrefix, 0) != 0) continue;
        sum += std::strtoll(testsupport::readFile(task + "/schedstat").c_str(), nullptr, 10);
        if (names != nullptr) *names += " " + comm.substr(0, comm.find('\n'));
    }
    ::closedir(tasks);
    return sum;
}

// The CPU a thread last ran on (the 39th field of its stat line), -1 when unknown.
int lastCpuOf(const std::string& statPath)
{
    const std::string stat = testsupport::readFile(statPath);
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    size_t at = end + 1;  // the space before the third field
    for (int field = 3; field < 39; ++field) {
        at = stat.find(' ', at + 1);
        if (at == std::string::npos) return -1;
    }
    return std::atoi(stat.c_str() + at);
}

// The daemon's link task with the most CPU time: the one that reads the requests.
int busiestLinkTaskCpu(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = ::opendir(dir.c_str());
    if (tasks == nullptr) return -1;
    int64_t most = -1;
    int cpu = -1;
    while (const dirent* e = ::readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = dir + "/" + e->d_name;
        if (testsupport::readFile(task + "/comm").rfind(kLinkTaskPrefix, 0) != 0) continue;
        const int64_t ns = std::strtoll(testsupport::readFile(task + "/schedstat").c_str(), nullptr, 10);
        if (ns > most) {
            most = ns;
            cpu = lastCpuOf(task + "/stat");
        }
    }
    ::closedir(tasks);
    return cpu;
}

bool roundTrip(const Peer& peer, std::vector<uint8_t>& buffer, std::vector<double>& micros)
{
    const auto t0 = std::chrono::steady_clock::now();
    if (!sendRequest(peer) || !readReply(peer, buffer)) return false;
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    return true;
}

void setFigures(Peer& peer, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    peer.figures.p50Us = micros[micros.size() / 2];
    peer.figures.p99Us = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// One request at a time to each peer in turn: the two round trips of an iteration meet the
// same load on the machine, so a burst of it weighs on both figures alike instead of on the
// peer that happened to be measured then.
void BM_OneAtATime(benchmark::State& state, Peer* echo, Peer* daemon)
{
    std::vector<uint8_t> buffer;
    std::vector<double> echoMicros;
    std::vector<double> daemonMicros;
    echoMicros.reserve(kLatencyRounds);
    daemonMicros.reserve(kLatencyRounds);
    for (auto _ : state) {
        if (!roundTrip(*echo, buffer, echoMicros) || !roundTrip(*daemon, buffer, daemonMicros)) {
            state.SkipWithError("round trip failed");
            return;
        }
    }
    setFigures(*echo, echoMicros);
    setFigures(*daemon, daemonMicros);
    state.counters["echo_p50_us"] = echo->figures.p50Us;
    state.counters["echo_p99_us"] = echo->figures.p99Us;
    state.counters["daemon_p50_us"] = daemon->figures.p50Us;
    state.counters["daemon_p99_us"] = daemon->figures.p99Us;
}

// Every reply lets one more request go, so kInFlight stay outstanding throughout; the seconds
// that many replies took.
double inFlightSeconds(const Peer& peer, int replies, std::vector<uint8_t>& buffer)
{
    for (int i = 0; i < kInFlight; ++i)
        if (!sendRequest(peer)) return -1;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < replies; ++i)
        if (!readReply(peer, buffer) || !sendRequest(peer)) return -1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (int i = 0; i < kInFlight; ++i)
        if (!readReply(peer, buffer)) return -1;
    return seconds;
}

// Blocks of replies from each peer in turn, for the same reason as above.
void BM_InFlight(benchmark::State& state, Peer* echo, Peer* daemon)
{
    std::vector<uint8_t> buffer;
    double echoSeconds = 0;
    double daemonSeconds = 0;
    for (auto _ : state) {
        const double e = inFlightSeconds(*echo, kInFlightBlock, buffer);
        const double d = inFlightSeconds(*daemon, kInFlightBlock, buffer);
        if (e < 0 || d < 0) {
            state.SkipWithError("round trip failed");
            return;
        }
        echoSeconds += e;
        daemonSeconds += d;
    }
    const double replies = static_cast<double>(state.iterations()) * kInFlightBlock;
    echo->figures.repliesPerSecond = replies / echoSeconds;
    daemon->figures.repliesPerSecond = replies / daemonSeconds;
    state.counters["echo_replies_per_s"] = echo->figures.repliesPerSecond;
    state.counters["daemon_replies_per_s"] = daemon->figures.repliesPerSecond;
}

// A request every kPacePeriod, as a pendant sends them, kPaceRequests to one peer; false when
// a round trip failed. The round trips in micros.
bool atPace(const Peer& peer, std::vector<uint8_t>& buffer, std::vector<double>& micros)
{
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const long periodNs = static_cast<long>(std::chrono::nanoseconds(kPacePeriod).count());
    for (int i = 0; i < kPaceRequests; ++i) {
        next.tv_nsec += periodNs;
        if (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {}
        if (!roundTrip(peer, buffer, micros)) return false;
    }
    return true;
}

// One round at a pendant's pace: the echo's run, then the daemon's.
struct PaceRound {
    double echoP50Us = 0, echoP99Us = 0, echoCpuUs = 0;
    double daemonP50Us = 0, daemonP99Us = 0, daemonCpuUs = 0;
    int echoCpu = -1, daemonCpu = -1;
};

std::vector<PaceRound> g_paceRounds;

int paceRounds()
{
    const char* s = std::getenv("ROBOT_PACE_ROUNDS");
    const int v = s ? std::atoi(s) : 0;
    return v > 0 ? std::min(v, 50) : 5;
}

double medianOf(std::vector<double> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Rounds of the echo's whole run, then the daemon's: each run meets the machine alone, and
// the rounds' median ratios keep one burst of a shared machine's load from deciding the
// figures. The daemon's link tasks are charged what they take beyond an idle stretch as long,
// measured once before the first round.
void BM_AtPendantPace(benchmark::State& state, Peer* echo, Peer* daemon, pid_t echoPid, pid_t daemonPid)
{
    std::vector<uint8_t> buffer;
    g_paceRounds.clear();
    for (auto _ : state) {
        std::vector<double> micros;
        micros.reserve(kPaceRequests);
        const auto window = kPacePeriod * kPaceRequests;
        const int64_t idleBefore = linkTasksCpuNs(daemonPid);
        std::this_thread::sleep_for(window);
        const int64_t idleCpu = linkTasksCpuNs(daemonPid) - idleBefore;
        for (int round = 0; round < paceRounds(); ++round) {
            PaceRound r;
            micros.clear();
            const int64_t echoBefore = processCpuNs(echoPid);
            if (!atPace(*echo, buffer, micros)) {
                state.SkipWithError("echo round trip failed");
                return;
            }
            const int64_t echoCpu = processCpuNs(echoPid) - echoBefore;
            setFigures(*echo, micros);
            r.echoP50Us = echo->figures.p50Us;
            r.echoP99Us = echo->figures.p99Us;
            r.echoCpuUs = static_cast<double>(echoCpu) / 1000.0 / kPaceRequests;
            r.echoCpu = lastCpuOf("/proc/" + std::to_string(echoPid) + "/stat");

            micros.clear();
            const int64_t daemonBefore = linkTasksCpuNs(daemonPid);
            if (!atPace(*daemon, buffer, micros)) {
                state.SkipWithError("daemon round trip failed");
                return;
            }
            const int64_t daemonCpu = linkTasksCpuNs(daemonPid) - daemonBefore - idleCpu;
            setFigures(*daemon, micros);
            r.daemonP50Us = daemon->figures.p50Us;
            r.daemonP99Us = daemon->figures.p99Us;
            r.daemonCpuUs = static_cast<double>(std::max<int64_t>(0, daemonCpu)) / 1000.0 / kPaceRequests;
            r.daemonCpu = busiestLinkTaskCpu(daemonPid);
            g_paceRounds.push_back(r);
        }
    }
    std::vector<double> e50, e99, ecpu, d50, d99, dcpu;
    for (const PaceRound& r : g_paceRounds) {
        e50.push_back(r.echoP50Us);
        e99.push_back(r.echoP99Us);
        ecpu.push_back(r.echoCpuUs);
        d50.push_back(r.daemonP50Us);
        d99.push_back(r.daemonP99Us);
        dcpu.push_back(r.daemonCpuUs);
    }
    echo->figures.paceP50Us = medianOf(e50);
    echo->figures.paceP99Us = medianOf(e99);
    echo->figures.paceCpuUs = medianOf(ecpu);
    daemon->figures.paceP50Us = medianOf(d50);
    daemon->figures.paceP99Us = medianOf(d99);
    daemon->figures.paceCpuUs = medianOf(dcpu);
    state.counters["echo_p50_us"] = echo->figures.paceP50Us;
    state.counters["echo_p99_us"] = echo->figures.paceP99Us;
    state.counters["echo_cpu_us_per_request"] = echo->figures.paceCpuUs;
    state.counters["daemon_p50_us"] = daemon->figures.paceP50Us;
    state.counters["daemon_p99_us"] = daemon->figures.paceP99Us;
    state.counters["daemon_cpu_us_per_request"] = daemon->figures.paceCpuUs;
}

// The first reply of the daemon comes once its connect handler has settled; its own frames
// sent meanwhile are read past here, not during the measurement.
bool warmUp(const Peer& peer)
{
    std::vector<uint8_t> buffer;
    if (!sendRequest(peer) || !readReply(peer, buffer)) return false;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return sendRequest(peer) && readReply(peer, buffer);
}

// ROBOT_CLIENT_CPU: a CPU of the given set that the client keeps to itself (a pendant's packets
// arrive on a CPU the controller's tasks may not be using); -1 when unset or not in the set, or
// when the set would be left empty.
int ownClientCpu()
{
    const char* s = std::getenv("ROBOT_CLIENT_CPU");
    if (!s || !*s) return -1;
    char* end = nullptr;
    const long cpu = std::strtol(s, &end, 10);
    cpu_set_t given;
    CPU_ZERO(&given);
    if (*end || cpu < 0 || cpu >= CPU_SETSIZE || sched_getaffinity(0, sizeof given, &given) != 0) return -1;
    if (!CPU_ISSET(static_cast<int>(cpu), &given) || CPU_COUNT(&given) < 2) return -1;
    return static_cast<int>(cpu);
}

// Before the peers start: they inherit the mask, so the client's own CPU is taken out of it.
bool reserveClientCpu(int cpu)
{
    if (cpu < 0) return true;
    cpu_set_t rest;
    CPU_ZERO(&rest);
    if (sched_getaffinity(0, sizeof rest, &rest) != 0) return false;
    CPU_CLR(cpu, &rest);
    return sched_setaffinity(0, sizeof rest, &rest) == 0;
}

// The client sends from one CPU, as a pendant's packets come in on one network queue's CPU;
// left to wander, its placement would decide the figures of both peers: its own CPU when one was
// reserved, else the one it is on once the peers have started (they would inherit the mask).
bool pinClient(int ownCpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(ownCpu >= 0 ? ownCpu : sched_getcpu(), &one);
    return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    Daemon daemon;
    Echo echo;
    Peer viaDaemon{"daemon", -1, kRobotSumReply, {}};
    Peer viaEcho{"echo", -1, kRobotSumQuery, {}};
    int status = 1;
    const int clientCpu = ownClientCpu();
    if (!reserveClientCpu(clientCpu)) {
        std::fprintf(stderr, "cannot keep CPU %d for the client\n", clientCpu);
    } else if (!daemon.start()) {
        std::fprintf(stderr, "the daemon did not start\n%s\n", daemon.output().c_str());
    } else if (!echo.start()) {
        std::fprintf(stderr, "the echo did not start\n");
    } else if (!pinClient(clientCpu) || (viaDaemon.fd = connectWithin(daemontest::kCommandPort, 60000)) < 0 ||
               (viaEcho.fd = connectWithin(echo.port(), 5000)) < 0) {
        std::fprintf(stderr, "cannot connect to the daemon or the echo\n");
    } else if (!warmUp(viaDaemon) || !warmUp(viaEcho)) {
        std::fprintf(stderr, "no reply to the first request\n");
    } else {
        std::string linkTasks;
        linkTasksCpuNs(daemon.pid(), &linkTasks);
        cpu_set_t given;
        CPU_ZERO(&given);
        (void)sched_getaffinity(daemon.pid(), sizeof given, &given);
        const int cpus = CPU_COUNT(&given);
        std::printf("daemon and echo on %d CPU(s), the client on %s; the daemon's link tasks:%s\n", cpus,
                    clientCpu >= 0 ? "a CPU of its own" : "one of theirs", linkTasks.c_str());
        benchmark::RegisterBenchmark("AtPendantPace/echo_then_daemon", BM_AtPendantPace, &viaEcho, &viaDaemon,
                                     echo.pid(), daemon.pid())
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("OneAtATime/echo_then_daemon", BM_OneAtATime, &viaEcho, &viaDaemon)
            ->Iterations(kLatencyRounds)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark("InFlight8/echo_and_daemon_in_blocks", BM_InFlight, &viaEcho, &viaDaemon)
            ->Iterations(kInFlightBlocks)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RunSpecifiedBenchmarks();
        const Figures& d = viaDaemon.figures;
        const Figures& e = viaEcho.figures;
        if (!g_paceRounds.empty() && e.paceP50Us > 0) {
            // On several CPUs a peer that reads on the client's CPU costs a fraction of one
            // woken on another (an idle CPU's wake-up, the data crossing caches): the figures
            // of a round compare alike only where both peers sat alike.
            std::vector<double> p50, p99, cpu;
            for (size_t i = 0; i < g_paceRounds.size(); ++i) {
                const PaceRound& r = g_paceRounds[i];
                p50.push_back(r.daemonP50Us / r.echoP50Us);
                p99.push_back(r.daemonP99Us / r.echoP99Us);
                cpu.push_back(r.echoCpuUs > 0 ? r.daemonCpuUs / r.echoCpuUs : 0);
                std::printf(
                    "at a pendant's pace, round %zu: p50 %.1f/%.1f us %.2fx, p99 %.1f/%.1f us %.2fx, CPU per "
                    "request %.1f/%.1f us %.2fx (daemon/echo); the client on CPU %d, the echo on CPU %d, the "
                    "daemon's reading task on CPU %d\n",
                    i + 1, r.daemonP50Us, r.echoP50Us, p50.back(), r.daemonP99Us, r.echoP99Us, p99.back(),
                    r.daemonCpuUs, r.echoCpuUs, cpu.back(), sched_getcpu(), r.echoCpu, r.daemonCpu);
            }
            std::printf(
                "at a pendant's pace, daemon / echo, median of %zu rounds: p50 %.2fx (target <= %s), p99 %.2fx "
                "(target <= 1.5), CPU per request %.2fx (target <= 3; echo %.1f us, daemon's link tasks %.1f us); "
                "ranges p50 %.2f-%.2fx, p99 %.2f-%.2fx, CPU %.2f-%.2fx\n",
                g_paceRounds.size(), medianOf(p50), cpus == 1 ? "2" : "1.5", medianOf(p99), medianOf(cpu), e.paceCpuUs,
                d.paceCpuUs, *std::min_element(p50.begin(), p50.end()), *std::max_element(p50.begin(), p50.end()),
                *std::min_element(p99.begin(), p99.end()), *std::max_element(p99.begin(), p99.end()),
                *std::min_element(cpu.begin(), cpu.end()), *std::max_element(cpu.begin(), cpu.end()));
        }
        if (e.p50Us > 0 && e.p99Us > 0 && e.repliesPerSecond > 0) {
            std::printf(
                "back to back, daemon / echo: p50 %.2fx (target <= 1.2), p99 %.2fx (target <= 1.5), "
                "%d in flight %.2fx replies/s (target >= 0.5)\n",
                d.p50Us / e.p50Us, d.p99Us / e.p99Us, kInFlight, d.repliesPerSecond / e.repliesPerSecond);
        }
        status = 0;
    }
    for (int fd : {viaDaemon.fd, viaEcho.fd})
        if (fd >= 0) ::close(fd);
    echo.stop();
    daemon.stop();
    benchmark::Shutdown();
    return status;
}
