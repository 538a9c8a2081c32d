// Process preparation: what reaches the machine (only through the real-time seam), what is
// printed and the result, and the ending signals held for the task that takes them.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <string>
#include <vector>

#include "ethercat/ec_master_start.h"
#include "ethercat/ec_platform.h"
#include "platform/os_realtime.h"

namespace {

class PlatformInit : public ::testing::Test {
protected:
    PlatformInit() { os::installRealtime(&m_rt); }
    ~PlatformInit() override { os::installRealtime(nullptr); }
    os::RecordingRealtime m_rt;
};

TEST_F(PlatformInit, StopsAtTheFirstRefusedStepWithItsText)
{
    const std::vector<std::string> all = {"uname", "fifo 39", "mlockall", "clockres", "sleep monotonic"};
    struct Case {
        const char* name;
        bool unameOk;
        const char* release;
        bool fifoOk;
        bool lockOk;
        long resolution;
        int result;
        const char* text;  // expected part of standard output ("" nothing)
        size_t calls;  // how many of the steps were reached
    } cases[] = {
        {"all granted", true, "5.10.0-23-rt", true, true, 1, 0, "", 5},
        {"kernel 2.6", true, "2.6.33", true, true, 1, 0, "", 5},
        {"coarse timers only warn", true, "4.19.0", true, true, 4000000, 0,
         "WARNING: High resolution timers not available\n", 5},
        {"uname fails", false, "", true, true, 1, EC_PLATFORM_FAILED,
         "ERROR calling uname(), required Linux kernel >= 2.6\n", 1},
        {"kernel 2.4", true, "2.4.20", true, true, 1, EC_PLATFORM_FAILED,
         "ERROR - detected kernel = 2.4.20, required Linux kernel >= 2.6\n", 1},
        {"kernel 1.x", true, "1.2.13", true, true, 1, EC_PLATFORM_FAILED,
         "ERROR - detected kernel = 1.2.13, required Linux kernel >= 2.6\n", 1},
        {"no privilege for SCHED_FIFO", true, "6.1.0", false, true, 1, EC_PLATFORM_FAILED,
         "root privilege or membership of the realtime group is required", 2},
        {"memory lock refused", true, "6.1.0", true, false, 1, EC_PLATFORM_FAILED, "ERROR - cannot disable paging!\n",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_rt.calls.clear();
        m_rt.unameOk = c.unameOk;
        m_rt.release = c.release;
        m_rt.fifoOk = c.fifoOk;
        m_rt.lockOk = c.lockOk;
        m_rt.resolutionNs = c.resolution;
        ::testing::internal::CaptureStdout();
        const int r = ecatPlatformInit();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, c.result);
        if (*c.text)
            EXPECT_NE(out.find(c.text), std::string::npos) << out;
        else
            EXPECT_EQ(out, "");
        EXPECT_EQ(m_rt.calls, std::vector<std::string>(all.begin(), all.begin() + c.calls));
    }
}

TEST_F(PlatformInit, StartUpNameReachesTheSameSteps)
{
    EXPECT_EQ(setupRealtime(), 0);
    EXPECT_EQ(m_rt.calls.size(), 5u);
}

// The ending signals stay pending, end nothing by themselves and leave the bus running until
// the task that waits for them takes them.
TEST(SignalInit, EndingSignalsWaitForTheirTaskAndSigalrmIsBlocked)
{
    ecatSignalInit();
    sigset_t now;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &now), 0);
    EXPECT_EQ(sigismember(&now, SIGALRM), 1);
    for (int sig : {SIGTERM, SIGINT, SIGQUIT}) {
        EXPECT_EQ(sigismember(&now, sig), 1) << sig;
        ecatRunFlag = 1;
        ASSERT_EQ(::raise(sig), 0);
        EXPECT_EQ(ecatRunFlag.load(), 1) << sig;
        EXPECT_EQ(waitEndSignal(), sig);
        EXPECT_NE(std::string(signalName(sig)), "?");
    }
}

// Threads created later inherit the mask.
TEST(SignalInit, LaterThreadsInheritTheBlockedAlarm)
{
    ecatSignalInit();
    int member = -1;
    pthread_t t;
    ASSERT_EQ(pthread_create(
                  &t, nullptr,
                  [](void* arg) -> void* {
                      sigset_t s;
                      pthread_sigmask(SIG_BLOCK, nullptr, &s);
                      *static_cast<int*>(arg) = sigismember(&s, SIGALRM);
                      return nullptr;
                  },
                  &member),
              0);
    pthread_join(t, nullptr);
    EXPECT_EQ(member, 1);
}

}  // namespace
