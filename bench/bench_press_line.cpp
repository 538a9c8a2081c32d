// The press line on loopback, in one process. Order latency: a first-run order from the first
// of four machines until the last one has its event, over three links; against it the same
// frame relayed by plain TCP over three hops (target: at most twice the relay). Break
// detection: a previous machine that falls silent, until the last machine reports the break,
// in measured heartbeat periods (target: 4 to 5), over 20 runs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "foundation/tasks/ms_clock.h"
#include "pendant/cmd_data.h"
#include "press/punch_comm.h"

namespace {

using Clock = std::chrono::steady_clock;
using press::PressLineEvent;
using press::PunchComm;

class BenchOwner : public press::IPunchCommOwner {
public:
    BenchOwner(int robot, int mode) : m_robot(robot), m_mode(mode) {}
    int robotNumber() const override { return m_robot; }
    int lineMode() const override { return m_mode; }

private:
    int m_robot;
    int m_mode;
};

int freePortBase()
{
    std::mt19937 rng(static_cast<unsigned>(::getpid()));
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int base = 20000 + static_cast<int>(rng() % 30000);
        bool ok = true;
        for (int n = 1; n <= 4 && ok; ++n) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(base + n));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
        }
        if (ok) return base;
    }
    return 0;
}

struct BenchMachine {
    BenchMachine(int robot, int mode, int base, int next) : owner(robot, mode), comm(owner, base)
    {
        comm.set_next_ip("127.0.0.1");
        comm.set_next_robot_num(next);
        sem_init(&orderSem, 0, 0);
        comm.set_notify_callback([this](const PressLineEvent& e) {
            if (e.code == 1) sem_post(&orderSem);
            if (e.code == 19) breaks.fetch_add(1);
        });
    }
    ~BenchMachine()
    {
        comm.stop_network_connect();
        sem_destroy(&orderSem);
    }
    BenchOwner owner;
    PunchComm comm;
    sem_t orderSem;
    std::atomic<int> breaks{0};
};

void BM_PressLineOrderOverThreeLinks(benchmark::State& state)
{
    const int base = freePortBase();
    BenchMachine m1(1, 1, base, 2), m2(2, 2, base, 3), m3(3, 2, base, 4), m4(4, 3, base, 1);
    for (BenchMachine* m : {&m4, &m3, &m2, &m1}) m->comm.start_network_connect();
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (!m1.comm.get_online_normal() && Clock::now() < until) sleepMs(5);
    if (!m1.comm.get_online_normal()) {
        state.SkipWithError("the line did not connect");
        return;
    }
    for (auto _ : state) {
        const auto t0 = Clock::now();
        m1.comm.order_online_first_run();
        while (sem_wait(&m4.orderSem) != 0) {}
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    for (BenchMachine* m : {&m1, &m2, &m3, &m4}) m->comm.stop_network_connect();
}
BENCHMARK(BM_PressLineOrderOverThreeLinks)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// A connected loopback pair: {a, b}.
std::pair<int, int> loopbackPair()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(listener, 1);
    const int c = ::socket(AF_INET, SOCK_STREAM, 0);
    (void)::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int s = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    return {c, s};
}

bool readFull(int fd, char* buf, size_t n)
{
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, buf + got, n - got, 0);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

void BM_PlainTcpRelayOverThreeHops(benchmark::State& state)
{
    CmdData d;
    const std::string text = "{\"target\":1}\n";
    d.PackData(10, static_cast<uint16_t>(text.size()), text.data());
    const size_t n = static_cast<size_t>(d.frameLength);
    std::vector<std::pair<int, int>> hops = {loopbackPair(), loopbackPair(), loopbackPair()};
    std::atomic<bool> stop{false};
    std::vector<std::thread> relays;
    // Each relay takes the frame off one hop and writes it onto the next.
    for (size_t h = 0; h + 1 < hops.size(); ++h) {
        relays.emplace_back([&, h] {
            std::vector<char> buf(n);
            while (!stop.load() && readFull(hops[h].second, buf.data(), n))
                (void)::send(hops[h + 1].first, buf.data(), n, MSG_NOSIGNAL);
        });
    }
    std::vector<char> buf(n);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        (void)::send(hops[0].first, d.frame, n, MSG_NOSIGNAL);
        readFull(hops[2].second, buf.data(), n);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    stop.store(true);
    for (auto& p : hops) {
        ::shutdown(p.first, SHUT_RDWR);
        ::shutdown(p.second, SHUT_RDWR);
    }
    for (std::thread& t : relays) t.join();
    for (auto& p : hops) {
        ::close(p.first);
        ::close(p.second);
    }
}
BENCHMARK(BM_PlainTcpRelayOverThreeHops)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// One run: a previous machine numbers the last machine, answers heartbeats for a while, then
// falls silent; the time from its last answer to the break event, in heartbeat periods.
void BM_BreakDetection(benchmark::State& state)
{
    const int base = freePortBase();
    BenchMachine last(1, 3, base, 1);
    last.comm.start_network_connect();
    double worst = 0;
    double best = 1e9;
    double periodSum = 0;
    for (auto _ : state) {
        int fd = -1;
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(base + 1));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
            ::close(fd);
            fd = -1;
            sleepMs(10);
        }
        if (fd < 0) {
            state.SkipWithError("no connection");
            return;
        }
        CmdData hello;
        const std::string id = "{\"param\":{\"id\":1,\"ver\":\"" + press::pressLineVersion() + "\"},\"target\":0}";
        hello.PackData(2, static_cast<uint16_t>(id.size()), id.data());
        (void)::send(fd, hello.frame, static_cast<size_t>(hello.frameLength), MSG_NOSIGNAL);
        CmdData beat;
        beat.PackData(1, 0, nullptr);
        const int before = last.breaks.load();
        // Answer every heartbeat for 1.5 s, timing the periods between them.
        Clock::time_point lastAnswer = Clock::now();
        Clock::time_point firstBeat{};
        int beats = 0;
        const auto answerUntil = Clock::now() + std::chrono::milliseconds(1500);
        char buf[4096];
        while (Clock::now() < answerUntil) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5) != 1) continue;
            const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
            if (r <= 0) break;
            // Heartbeats are the 10-byte frames of type 1.
            for (ssize_t i = 0; i + 10 <= r; ++i)
                if (buf[i] == 'N' && buf[i + 1] == 'f' && buf[i + 2] == 0 && buf[i + 3] == 0 && buf[i + 4] == 0 &&
                    buf[i + 5] == 1) {
                    (void)::send(fd, beat.frame, static_cast<size_t>(beat.frameLength), MSG_NOSIGNAL);
                    lastAnswer = Clock::now();
                    if (beats++ == 0) firstBeat = lastAnswer;
                }
        }
        while (last.breaks.load() == before) sleepMs(1);
        const double elapsed = std::chrono::duration<double>(Clock::now() - lastAnswer).count();
        const double period =
            beats > 1 ? std::chrono::duration<double>(lastAnswer - firstBeat).count() / (beats - 1) : 0.25;
        const double periods = elapsed / period;
        periodSum += period;
        worst = std::max(worst, periods);
        best = std::min(best, periods);
        state.SetIterationTime(elapsed);
        ::close(fd);
    }
    state.counters["periods_min"] = best;
    state.counters["periods_max"] = worst;
    state.counters["period_ms"] = 1000.0 * periodSum / static_cast<double>(state.iterations());
    last.comm.stop_network_connect();
}
BENCHMARK(BM_BreakDetection)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
