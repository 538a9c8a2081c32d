// The pendant link of the running daemon confined to one CPU, where its tasks and the pendant
// share that CPU: requests at a pendant's pace are all answered, in order.
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "daemon_fixture.h"

namespace {

constexpr uint16_t kModeQuery = 0x2102;
constexpr uint16_t kModeReply = 0x2103;
constexpr uint16_t kRobotSumQuery = 0x2e05;
constexpr uint16_t kRobotSumReply = 0x2e06;

class PendantPace : public daemontest::DaemonTest {};

// Restores the calling thread's CPUs when it goes.
class OneCpu {
public:
    OneCpu()
    {
        m_ok = pthread_getaffinity_np(pthread_self(), sizeof m_before, &m_before) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        m_ok = m_ok && pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
    }
    ~OneCpu() { pthread_setaffinity_np(pthread_self(), sizeof m_before, &m_before); }
    bool ok() const { return m_ok; }

private:
    cpu_set_t m_before;
    bool m_ok = false;
};

// Two kinds of request in turn, one every 2.5 ms as a pendant sends them, without waiting
// for the replies: each is answered, and the answers come in the order of the requests.
TEST_F(PendantPace, RequestsAtAPendantsPaceOnOneCpuAreAllAnsweredInOrder)
{
    if (IsSkipped() || HasFatalFailure()) return;
    {
        // The daemon inherits the CPU of the thread that starts it, and so does each of its tasks.
        const OneCpu pinned;
        ASSERT_TRUE(pinned.ok());
        launchUntilStarted();
    }
    cpu_set_t daemonCpus;
    ASSERT_EQ(sched_getaffinity(daemonPid(), sizeof daemonCpus, &daemonCpus), 0);
    ASSERT_EQ(CPU_COUNT(&daemonCpus), 1);
    cpu_set_t ownCpus;
    CPU_ZERO(&ownCpus);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &daemonCpus)) CPU_SET(cpu, &ownCpus);
    // The pendant sends from the daemon's CPU as well.
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof ownCpus, &ownCpus), 0);

    pendanttest::PendantClient pendant;
    ASSERT_TRUE(pendant.connectWithin(daemontest::kCommandPort, 60000)) << outputSinceLaunch();
    ASSERT_TRUE(waitForLog("doThingWhenConnection() completed", 20000)) << logSinceLaunch();

    constexpr int kRequests = 400;
    std::vector<uint16_t> expected;
    for (int i = 0; i < kRequests; ++i) expected.push_back(i % 2 == 0 ? kModeReply : kRobotSumReply);
    std::vector<uint16_t> replies;
    std::atomic<bool> sendFailed{false};
    std::thread sender([&] {
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (int i = 0; i < kRequests; ++i) {
            next.tv_nsec += 2500000;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {}
            if (!pendant.sendFrame(i % 2 == 0 ? kModeQuery : kRobotSumQuery, "")) {
                sendFailed = true;
                return;
            }
        }
    });
    // Each read waits at most the client's receive time-out; the daemon's own frames in
    // between (messages, status) are passed over.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (replies.size() < expected.size() && std::chrono::steady_clock::now() < end) {
        const pendanttest::Frame f = pendant.readFrame();
        if (!f.ok) break;
        if (f.command == kModeReply || f.command == kRobotSumReply) replies.push_back(f.command);
    }
    pendant.shutdownBoth();
    sender.join();
    EXPECT_FALSE(sendFailed);
    EXPECT_EQ(replies, expected) << logSinceLaunch().substr(0, 4000);
}

}  // namespace
