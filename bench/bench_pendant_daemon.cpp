// The pendant link end to end through the running daemon, measured against a plain socat echo
// on the same loopback in the same run: one request at a time to each in turn (p50 and p99 of
// the round trip) and replies per second with several requests in flight. The ratios daemon / echo are
// printed at the end.
//
// It starts bin/robotd of this build, which binds the fixed command port: run it only under
// the daemon-ports lock (flock /tmp/daemon_ports.lock bench/bench_pendant_daemon).
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

using Daemon = SampleCellDaemon;

// socat on a free loopback port echoing every byte straight back (PIPE), run at the
// SCHED_FIFO priority of the daemon's socket receive task so that both peers wait for the CPU
// alike; in a process group of its own so that its per-connection children end with it.
class Echo {
public:
    ~Echo() { stop(); }
    bool start()
    {
        m_port = freePort();
        if (m_port <= 0) return false;
        const std::string listen = "TCP-LISTEN:" + std::to_string(m_port) + ",bind=127.0.0.1,reuseaddr,fork";
        m_pid = ::fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            ::setpgid(0, 0);
            sched_param param{};
            param.sched_priority = kSocketTaskPriority;
            (void)::sched_setscheduler(0, SCHED_FIFO, &param);
            ::execlp("socat", "socat", listen.c_str(), "PIPE", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::setpgid(m_pid, m_pid);
        return true;
    }
    void stop()
    {
        if (m_pid <= 0) return;
        ::kill(-m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    int port() const { return m_port; }

private:
    static int freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        int port = -1;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
        ::close(fd);
        return port;
    }

    pid_t m_pid = -1;
    int m_port = 0;
};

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

// The first reply of the daemon comes once its connect handler has settled; its own frames
// sent meanwhile are read past here, not during the measurement.
bool warmUp(const Peer& peer)
{
    std::vector<uint8_t> buffer;
    if (!sendRequest(peer) || !readReply(peer, buffer)) return false;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return sendRequest(peer) && readReply(peer, buffer);
}

// The client sends from one CPU, as a pendant's packets come in on one network queue's CPU;
// left to wander, its placement would decide the figures of both peers. Only after the peers
// have started: they would inherit the mask.
bool pinClient()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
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
    if (!daemon.start()) {
        std::fprintf(stderr, "the daemon did not start\n%s\n", daemon.output().c_str());
    } else if (!echo.start()) {
        std::fprintf(stderr, "socat did not start\n");
    } else if (!pinClient() || (viaDaemon.fd = connectWithin(daemontest::kCommandPort, 60000)) < 0 ||
               (viaEcho.fd = connectWithin(echo.port(), 5000)) < 0) {
        std::fprintf(stderr, "cannot connect to the daemon or the echo\n");
    } else if (!warmUp(viaDaemon) || !warmUp(viaEcho)) {
        std::fprintf(stderr, "no reply to the first request\n");
    } else {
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
        if (e.p50Us > 0 && e.p99Us > 0 && e.repliesPerSecond > 0) {
            std::printf(
                "daemon / echo: p50 %.2fx (target <= 1.2), p99 %.2fx (target <= 1.5), "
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
