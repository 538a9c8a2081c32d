/*
 * Checks the millisecond clock, the interruptible sleep, the interval check and the stopwatch,
 * first on real time and then on a virtual clock. Real-time tests use a lower bound a little under
 * the requested time and a generous upper one, so a busy machine does not fail them. The
 * VirtualTime fixture replaces the process-wide clock, so its tests can expect exact values. It
 * must put back the system clock and reset the millisecond base, which later tests share.
 */
#include "foundation/tasks/ms_clock.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "platform/os_clock.h"

namespace {

using Steady = std::chrono::steady_clock;

int64_t msSince(Steady::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t0).count();
}

// Installs a virtual clock for one test, with the millisecond base taken from it.
class VirtualTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        os::installClock(&m_clock);
        // The clock must be in place before the base is dropped, because the following getTimeMs
        // takes a new base from it.
        resetTimeMsBase();
        getTimeMs();
        m_clock.advanceMs(1000);  // a zero reading would look like an unset stamp
    }
    void TearDown() override
    {
        os::installClock(nullptr);
        resetTimeMsBase();
    }
    os::VirtualClock m_clock;
};

// Atomic, since the handler runs on the sleeping thread while the test thread reads the count.
std::atomic<int> g_signals{0};
void onSignal(int) { g_signals.fetch_add(1); }

// Runs sleepMs(ms) on a thread that is signalled every 10 ms; returns the elapsed time.
int64_t sleepThroughSignals(unsigned ms, int* rc)
{
    struct sigaction sa {};
    struct sigaction old {};
    // No restart flag is set, so each signal interrupts a blocking sleep. sleepMs has to go on
    // with the remaining time, or a 300 ms sleep would end after about 10 ms.
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, &old);
    std::atomic<bool> done{false};
    std::atomic<int64_t> elapsed{0};
    std::atomic<int> result{-1};
    std::thread sleeper([&] {
        const auto t0 = Steady::now();
        result.store(sleepMs(ms));
        elapsed.store(msSince(t0));
        done.store(true);
    });
    const int before = g_signals.load();
    // Gives up after 3000 rounds of 10 ms, about 30 s. The thread is not yet joined, so its handle
    // stays valid even if it has just finished.
    for (int i = 0; i < 3000 && !done.load(); ++i) {
        pthread_kill(sleeper.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sleeper.join();
    // Restored only after the join. With the default action back in place, a late SIGUSR1 would
    // end the process.
    sigaction(SIGUSR1, &old, nullptr);
    // Without at least one handled signal, the measured time would prove nothing about
    // interruptions.
    EXPECT_GT(g_signals.load(), before);
    *rc = result.load();
    return elapsed.load();
}

}  // namespace

TEST(MsClock, CountsWallClockMilliseconds)
{
    const int64_t t0 = getTimeMs();
    EXPECT_GE(t0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const int64_t d = getTimeMs() - t0;
    EXPECT_GE(d, 50);
    EXPECT_LT(d, 10000);
}

TEST(MsClock, SleepZeroReturnsAtOnce)
{
    const auto t0 = Steady::now();
    EXPECT_EQ(sleepMs(0), 0);
    EXPECT_LT(msSince(t0), 2000);
}

// The switch to the monotonic sleep is one-way for the process, so both modes are checked
// in one test, in order.
TEST(MsClock, SleepLastsTheFullTimeThroughSignalsInBothModes)
{
    int rc = -1;
    // Skipped if the monotonic sleep is already active, since this process cannot return to the
    // first mode.
    if (!os::monotonicSleepActive()) {
        const int64_t ms = sleepThroughSignals(300, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_GE(ms, 295);
        EXPECT_LT(ms, 15000);
    }
    os::useMonotonicSleep();
    EXPECT_TRUE(os::monotonicSleepActive());
    const int64_t ms = sleepThroughSignals(300, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_GE(ms, 295);
    EXPECT_LT(ms, 15000);
}

TEST(MsClock, SleepCrossingWholeSeconds)
{
    const auto t0 = Steady::now();
    // 1050 ms is one second and 50 ms, so the sleep passes a whole-second boundary wherever in the
    // second it starts.
    EXPECT_EQ(sleepMs(1050), 0);
    const int64_t ms = msSince(t0);
    EXPECT_GE(ms, 1045);
    EXPECT_LT(ms, 15000);
}

TEST_F(VirtualTime, GetTimeMsFollowsTheInstalledClock)
{
    const int64_t t0 = getTimeMs();
    m_clock.advanceMs(1234);
    EXPECT_EQ(getTimeMs() - t0, 1234);
    sleepMs(50);  // a virtual sleep moves the clock
    EXPECT_EQ(getTimeMs() - t0, 1284);
}

TEST_F(VirtualTime, CheckElapsedMs)
{
    // Zero means that no interval is running. The function keeps its state in this variable, which
    // belongs to the caller.
    int64_t stamp = 0;
    // First call only stores the time.
    EXPECT_EQ(checkElapsedMs(stamp, 200, 50), 0);
    const int64_t started = stamp;
    EXPECT_NE(stamp, 0);
    m_clock.advanceMs(199);
    EXPECT_EQ(checkElapsedMs(stamp, 200, 50), 0);
    EXPECT_EQ(stamp, started);
    // At 199 ms the answer is 0 and the stamp is unchanged. At exactly 200 ms it is 1, the stamp
    // returns to 0 and the extra 50 ms are slept.
    m_clock.advanceMs(1);
    const int64_t before = getTimeMs();
    EXPECT_EQ(checkElapsedMs(stamp, 200, 50), 1);
    EXPECT_EQ(stamp, 0);
    EXPECT_EQ(getTimeMs() - before, 50);  // it slept 50 ms
    // The next call starts a new interval.
    EXPECT_EQ(checkElapsedMs(stamp, 200, 50), 0);
    EXPECT_EQ(stamp, getTimeMs());
    m_clock.advanceMs(500);
    EXPECT_EQ(checkElapsedMs(stamp, 200, 50), 1);
}

TEST_F(VirtualTime, StopWatchStates)
{
    enum Op { START, PAUSE, RESUME, RESET, WAIT };
    // Each row gives an operation and the state and elapsed time expected after it. One stopwatch
    // goes through all rows, so a new row in the middle can change what the later ones should
    // expect.
    const struct Step {
        Op op;
        int64_t waitMs;
        int state;
        int64_t elapsed;
    } steps[] = {
        {WAIT, 40, StopWatch::STOPPED, 0},  // a new stopwatch does not run
        {PAUSE, 0, StopWatch::STOPPED, 0},    {RESUME, 0, StopWatch::STOPPED, 0},
        {START, 0, StopWatch::RUNNING, 0},    {WAIT, 100, StopWatch::RUNNING, 100},
        {START, 0, StopWatch::RUNNING, 100},  // start while running changes nothing
        {WAIT, 10, StopWatch::RUNNING, 110},  {PAUSE, 0, StopWatch::PAUSED, 110},
        {WAIT, 50, StopWatch::PAUSED, 110},  // a paused stopwatch does not grow
        {PAUSE, 0, StopWatch::PAUSED, 110},  // a second pause adds nothing
        {RESUME, 0, StopWatch::RUNNING, 110}, {WAIT, 30, StopWatch::RUNNING, 140},
        {RESUME, 0, StopWatch::RUNNING, 140},  // resume only acts when paused
        {PAUSE, 0, StopWatch::PAUSED, 140},   {WAIT, 70, StopWatch::PAUSED, 140},
        {START, 0, StopWatch::RUNNING, 140},  // start from paused keeps the accumulated time
        {WAIT, 20, StopWatch::RUNNING, 160},  {RESET, 0, StopWatch::STOPPED, 0},
        {WAIT, 20, StopWatch::STOPPED, 0},    {START, 0, StopWatch::RUNNING, 0},
        {WAIT, 5, StopWatch::RUNNING, 5},     {PAUSE, 0, StopWatch::PAUSED, 5},
        {RESET, 0, StopWatch::STOPPED, 0},
    };
    StopWatch watch;
    EXPECT_EQ(watch.startMs, 0);
    EXPECT_EQ(watch.accumulatedMs, 0);
    EXPECT_EQ(watch.state, StopWatch::STOPPED);
    int i = 0;
    for (const Step& s : steps) {
        // Shows the row's index, counted from 0, when an expectation fails.
        SCOPED_TRACE(i++);
        switch (s.op) {
        case START: watch.start(); break;
        case PAUSE: watch.pause(); break;
        case RESUME: watch.resume(); break;
        case RESET: watch.reset(); break;
        case WAIT: m_clock.advanceMs(s.waitMs); break;
        }
        EXPECT_EQ(watch.state, s.state);
        EXPECT_EQ(watch.elapsedMs(), s.elapsed);
    }
    // The last row is a reset, which must clear the stored times as well as the state.
    EXPECT_EQ(watch.startMs, 0);
    EXPECT_EQ(watch.accumulatedMs, 0);
}

TEST(MsClock, StopWatchOnTheRealClock)
{
    StopWatch watch;
    watch.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    watch.pause();
    const int64_t paused = watch.elapsedMs();
    EXPECT_GE(paused, 50);
    EXPECT_LT(paused, 10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Exact equality is possible even on the real clock, because a paused stopwatch no longer
    // reads it.
    EXPECT_EQ(watch.elapsedMs(), paused);
}

TEST(VirtualClock, SleepAdvancesAndReadingsStayContinuous)
{
    const os::WallTime realBefore = os::systemClock().wallTime();
    os::VirtualClock clock;
    const os::WallTime start = clock.wallTime();
    EXPECT_GE(start.sec, realBefore.sec);
    const int64_t mono = clock.monotonicMs();
    EXPECT_EQ(clock.sleepMs(1500), 0);
    const os::WallTime later = clock.wallTime();
    // Compared in microseconds over both fields, because the microsecond part alone may wrap: 10.6
    // s plus 1.5 s gives 12 s and 100000 us.
    EXPECT_EQ((later.sec - start.sec) * 1000000 + (later.usec - start.usec), 1500000);
    EXPECT_GE(later.usec, 0);
    EXPECT_LT(later.usec, 1000000);
    EXPECT_EQ(clock.monotonicMs() - mono, 1500);
    clock.advanceMs(-2500);  // a wall-clock change backwards
    const os::WallTime back = clock.wallTime();
    EXPECT_EQ((back.sec - start.sec) * 1000000 + (back.usec - start.usec), -1000000);
    // Going back 2.5 s from 12.1 s gives 9.6 s. The microseconds would be 100000 - 500000, so a
    // second must be borrowed to keep them from turning negative.
    EXPECT_GE(back.usec, 0);
}
