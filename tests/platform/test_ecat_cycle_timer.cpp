#include <gtest/gtest.h>

#include <ctime>

#include "platform/ecat/cycle_timer.h"

using ecat::CycleTimer;
using ecat::monotonicNs;

TEST(EcatCycleTimer, WakesAtOrAfterEachDeadlineOnePeriodApart)
{
    CycleTimer timer(2000);
    EXPECT_EQ(2000u, timer.periodUs());
    const int64_t before = monotonicNs();
    timer.start();
    int64_t deadline = timer.nextDeadlineNs();
    EXPECT_GE(deadline, before + 2000000);
    for (int i = 0; i < 5; ++i) {
        const uint32_t missed = timer.wait();
        EXPECT_GE(monotonicNs(), deadline);  // never early
        if (missed == 0) {
            EXPECT_EQ(deadline + 2000000, timer.nextDeadlineNs());
        }
        deadline = timer.nextDeadlineNs();
    }
}

TEST(EcatCycleTimer, OverrunCountsMissedPeriodsAndRestartsFromNow)
{
    CycleTimer timer(1000);
    timer.start();
    const int64_t first = timer.nextDeadlineNs();
    // Stay busy well past several deadlines before waiting.
    const timespec pause{0, 20 * 1000000};
    nanosleep(&pause, nullptr);
    const uint32_t missed = timer.wait();
    EXPECT_GE(missed, 10u);
    const int64_t now = monotonicNs();
    // Restarted from the wake-up, not first + one period: no burst of catch-up cycles.
    EXPECT_GT(timer.nextDeadlineNs(), first + 19 * 1000000);
    EXPECT_LE(timer.nextDeadlineNs(), now + 1000000);
}

TEST(EcatCycleTimer, WaitWithoutStartBehavesAsStarted)
{
    CycleTimer timer(1000);
    const int64_t before = monotonicNs();
    timer.wait();
    EXPECT_GE(monotonicNs(), before + 1000000);
}

TEST(EcatCycleTimer, ZeroPeriodFallsBackToOneMillisecond) { EXPECT_EQ(1000u, CycleTimer(0).periodUs()); }
