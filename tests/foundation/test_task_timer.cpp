/*
 * Lets real POSIX timers expire and watches them through two globals that the callback writes. The
 * fixture resets the globals, then a test creates a timer, starts it with a first delay and a
 * period in seconds, and polls for the expected expiries. Where nothing more may happen, it sits
 * out a fixed pause instead. Clean-up stops and deletes the fixture's timer if one was created.
 */
#include "foundation/tasks/posix_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> g_fired{0};
std::atomic<int> g_lastValue{-1};

void onExpiry(union sigval v)
{
    // The value is stored before the count, so a test that sees the count rise also reads the
    // value of that expiry.
    g_lastValue.store(v.sival_int);
    g_fired.fetch_add(1);
}

// Waits until `pred` holds, at most `limitMs`.
template <class Pred>
bool waitFor(Pred pred, int limitMs = 10000)
{
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look, for a condition that came true during the final sleep or a limit of 0.
    return pred();
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool armed(timer_t t)
{
    itimerspec now{};
    timer_gettime(t, &now);
    // timer_gettime reports the time left until the next expiry; zero in both fields means
    // disarmed.
    return now.it_value.tv_sec != 0 || now.it_value.tv_nsec != 0;
}

class PosixTimer : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fired.store(0);
        g_lastValue.store(-1);
    }
    void TearDown() override
    {
        if (m_created) {
            stopTimer(&m_timer);
            EXPECT_EQ(deleteTimer(&m_timer), 0);
        }
        // A notify thread may still be finishing its call.
        pause(50);
    }
    void create(const int* arg = nullptr, int kind = 0)
    {
        ASSERT_EQ(createTimer(&m_timer, onExpiry, arg, kind), 0);
        // Reached only when creation succeeded, so TearDown does not delete a timer that never
        // existed.
        m_created = true;
    }

    timer_t m_timer{};
    bool m_created = false;
};

}  // namespace

TEST_F(PosixTimer, ZeroPeriodFiresOnceAndStaysDisarmed)
{
    const int value = 6;
    create(&value);
    ASSERT_EQ(startTimer(&m_timer, 0.05, 0), 0);
    ASSERT_TRUE(waitFor([] { return g_fired.load() >= 1; }));
    // Six times the 50 ms delay, long enough for an unwanted second expiry to show.
    pause(300);
    EXPECT_EQ(g_fired.load(), 1);
    EXPECT_EQ(g_lastValue.load(), 6);
    EXPECT_FALSE(armed(m_timer));
    EXPECT_EQ(stopTimer(&m_timer), 0);
    EXPECT_FALSE(armed(m_timer));
}

TEST_F(PosixTimer, PeriodicFiresUntilStopped)
{
    create();
    ASSERT_EQ(startTimer(&m_timer, 0.02, 0.02), 0);
    // The third expiry is due about 60 ms after the start.
    ASSERT_TRUE(waitFor([] { return g_fired.load() >= 3; }));
    EXPECT_EQ(stopTimer(&m_timer), 0);
    EXPECT_FALSE(armed(m_timer));
    pause(100);  // let a notify thread already started finish
    const int after = g_fired.load();
    pause(300);
    EXPECT_EQ(g_fired.load(), after);
}

TEST_F(PosixTimer, StopBeforeExpiryPreventsIt)
{
    create();
    ASSERT_EQ(startTimer(&m_timer, 0.4, 0), 0);
    EXPECT_TRUE(armed(m_timer));
    EXPECT_EQ(stopTimer(&m_timer), 0);
    // Waits well past the 400 ms at which the timer would have expired.
    pause(700);
    EXPECT_EQ(g_fired.load(), 0);
}

TEST_F(PosixTimer, FireNowExpiresOnce)
{
    create();
    ASSERT_EQ(startTimer(&m_timer, 3600, 0), 0);  // far away: fireTimerNow replaces it
    ASSERT_EQ(fireTimerNow(&m_timer), 0);
    ASSERT_TRUE(waitFor([] { return g_fired.load() >= 1; }));
    pause(200);
    EXPECT_EQ(g_fired.load(), 1);
    EXPECT_FALSE(armed(m_timer));
}

TEST_F(PosixTimer, ArgumentKindsGiveTheValueOrZero)
{
    const int value = 42;
    const struct {
        const int* arg;
        int kind;
        int expected;
    } cases[] = {{&value, 0, 42}, {&value, 1, 42}, {&value, TIMER_ARG_NONE, 0}, {nullptr, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        timer_t t{};
        ASSERT_EQ(createTimer(&t, onExpiry, c.arg, c.kind), 0);
        // The count keeps growing over the cases, so each one waits for a rise above its own
        // start.
        const int before = g_fired.load();
        ASSERT_EQ(fireTimerNow(&t), 0);
        ASSERT_TRUE(waitFor([&] { return g_fired.load() > before; }));
        // The cases expecting 0 follow ones that left 42, so a callback that did not run could not
        // pass.
        EXPECT_EQ(g_lastValue.load(), c.expected);
        EXPECT_EQ(deleteTimer(&t), 0);
    }
}
