/*
 * Runs the semaphore helpers against real threads, clocks and signals. The base fixture hands its
 * tests a semaphore at count 0, so a take has to wait until some thread gives. The derived fixture
 * adds a SIGUSR1 handler and a helper that keeps signalling a waiting thread, which tells a take
 * that waits on after a signal from one that returns. Elapsed times are checked with wide margins,
 * because a loaded machine may run a thread late.
 */
#include "foundation/tasks/sem.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

// The -1 stays when the read fails, so a failure does not look like an empty semaphore.
int countOf(sem_t* sem)
{
    int v = -1;
    sem_getvalue(sem, &v);
    return v;
}

class Sem : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(initSem(&m_sem, 0, 0), 0); }
    void TearDown() override { sem_destroy(&m_sem); }
    sem_t m_sem;
};

// A handler without SA_RESTART, so blocking calls see EINTR.
std::atomic<int> g_signals{0};
// Only touches an atomic, as little else is allowed inside a signal handler. Without a handler
// SIGUSR1 would end the whole test process.
void onSignal(int) { g_signals.fetch_add(1); }

class SemSignals : public Sem {
protected:
    void SetUp() override
    {
        // The hidden base method must be called by hand, otherwise m_sem is never initialised.
        Sem::SetUp();
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        ASSERT_EQ(sigaction(SIGUSR1, &sa, &m_old), 0);
    }
    void TearDown() override
    {
        sigaction(SIGUSR1, &m_old, nullptr);
        Sem::TearDown();
    }

    // Signals `t` every 20 ms until `stop` is set (bounded to 30 s).
    static void pester(pthread_t t, const std::atomic<bool>& stop)
    {
        // 1500 rounds of 20 ms make the 30 s bound. Join `t` only after this has returned: a
        // thread that has ended but is not yet joined still has a valid ID for pthread_kill.
        for (int i = 0; i < 1500 && !stop.load(); ++i) {
            pthread_kill(t, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    struct sigaction m_old {};
};

}  // namespace

TEST(SemCreate, NewSemAndInitSem)
{
    sem_t* sem = newSem(0, 2);
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(countOf(sem), 2);
    sem_destroy(sem);
    // sem_destroy does not release storage, so the block from newSem is freed separately, and
    // after it.
    std::free(sem);

    sem_t s;
    EXPECT_EQ(initSem(&s, 0, 0), 0);
    sem_destroy(&s);
    EXPECT_EQ(initSem(&s, 0, -1), -1);  // beyond SEM_VALUE_MAX as unsigned
    EXPECT_EQ(newSem(0, -1), nullptr);
}

// A give on a positive count changes nothing: 0 becomes 1 and stays 1 on the second give, while 3
// stays 3 and is not cut down to 1.
TEST_F(Sem, GiveRaisesOnlyAZeroCount)
{
    const struct {
        int initial;
        int after;
    } cases[] = {{0, 1}, {1, 1}, {3, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.initial);
        sem_t s;
        ASSERT_EQ(initSem(&s, 0, c.initial), 0);
        giveSem(&s);
        EXPECT_EQ(countOf(&s), c.after);
        giveSem(&s);
        EXPECT_EQ(countOf(&s), c.after);
        sem_destroy(&s);
    }
}

// If two givers both saw a zero count and both posted, the count would reach 2. Givers and taker
// read the count after each step to catch that.
TEST_F(Sem, ConcurrentGiversNeverCountAboveOne)
{
    constexpr int kGivers = 8;
    constexpr int kRounds = 2000;
    std::atomic<bool> stop{false};
    std::atomic<int> maxSeen{0};
    std::atomic<int> taken{0};
    // A taker keeps emptying the semaphore so the givers keep racing on a zero count.
    std::thread taker([&] {
        while (!stop.load()) {
            // The non-blocking take lets this loop come back to `stop` even when the semaphore is
            // empty.
            if (sem_trywait(&m_sem) == 0) taken.fetch_add(1);
            const int v = countOf(&m_sem);
            if (v > maxSeen.load()) maxSeen.store(v);
        }
    });
    std::vector<std::thread> givers;
    for (int g = 0; g < kGivers; ++g) {
        givers.emplace_back([&] {
            // Until the taker has had its share too (it may start late on a loaded machine).
            const auto t0 = Clock::now();
            // A giver goes on until it has done 2000 rounds and 100 takes have happened, but gives
            // up after 10 s.
            for (int i = 0; (i < kRounds || taken.load() < 100) && msSince(t0) < 10000; ++i) {
                giveSem(&m_sem);
                const int v = countOf(&m_sem);
                if (v > maxSeen.load()) maxSeen.store(v);
            }
        });
    }
    for (auto& t : givers) t.join();
    // Set only after the givers are joined, because their loops wait for the taker's count to
    // grow.
    stop.store(true);
    taker.join();
    EXPECT_LE(maxSeen.load(), 1);
    EXPECT_LE(countOf(&m_sem), 1);
    EXPECT_GT(taken.load(), 0);
}

TEST_F(Sem, GiveWakesAWaiter)
{
    std::thread giver([&] {
        // The delay makes it likely that the main thread is already blocked. A give that came
        // first would stay counted, so the result is the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        giveSem(&m_sem);
    });
    EXPECT_EQ(takeSem(&m_sem, 0), 0);  // no limit
    giver.join();
    EXPECT_EQ(countOf(&m_sem), 0);
}

TEST_F(Sem, TakeSemWithASubNanosecondTimeOutWaitsWithoutLimit)
{
    // 1e-10 s truncates to 0 ns, i.e. no limit: the wait outlasts what a real time-out of
    // that size would allow and ends only with the give.
    std::thread giver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        giveSem(&m_sem);
    });
    const auto t0 = Clock::now();
    EXPECT_EQ(takeSem(&m_sem, 1e-10), 0);
    // The clock starts after the giver thread does, so the measured wait can be a little under its
    // 200 ms sleep.
    EXPECT_GE(msSince(t0), 150);
    giver.join();
}

TEST_F(Sem, TakeSemTimesOut)
{
    const auto t0 = Clock::now();
    // Cleared so that ETIMEDOUT can only come from the call below.
    errno = 0;
    EXPECT_EQ(takeSem(&m_sem, 0.2), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    const int64_t ms = msSince(t0);
    EXPECT_GE(ms, 150);
    EXPECT_LT(ms, 10000);
}

TEST_F(Sem, TakeSemTakesAnAvailableCountAtOnce)
{
    giveSem(&m_sem);
    const auto t0 = Clock::now();
    EXPECT_EQ(takeSem(&m_sem, 5.0), 0);
    EXPECT_LT(msSince(t0), 4000);
    EXPECT_EQ(countOf(&m_sem), 0);
}

// Zero means opposite things in the two calls: takeSemMs tries once and fails with ETIMEDOUT,
// while takeSem waits without limit.
TEST_F(Sem, TakeSemMsZeroFailsAtOnceOnAnEmptySemaphore)
{
    const auto t0 = Clock::now();
    errno = 0;
    EXPECT_EQ(takeSemMs(&m_sem, 0), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_LT(msSince(t0), 4000);
    giveSem(&m_sem);
    EXPECT_EQ(takeSemMs(&m_sem, 0), 0);
}

TEST_F(Sem, TakeSemMsTimesOut)
{
    const auto t0 = Clock::now();
    errno = 0;
    EXPECT_EQ(takeSemMs(&m_sem, 1200), -1);  // carries a whole second into the deadline
    // 1200 ms is 1 s plus 200,000,000 ns. POSIX timed waits refuse a nanosecond field of
    // 1,000,000,000 or more with EINVAL, so errno tells a bad deadline from a real time-out.
    EXPECT_EQ(errno, ETIMEDOUT);
    const int64_t ms = msSince(t0);
    EXPECT_GE(ms, 1100);
    EXPECT_LT(ms, 15000);
}

// About 30 signals arrive within the 0.6 s. A wait that began its full time-out again after each
// one would not end while the signals last.
TEST_F(SemSignals, TakeSemKeepsWaitingThroughSignalsUntilItsDeadline)
{
    std::atomic<int> rc{0};
    std::atomic<int> err{0};
    std::atomic<bool> done{false};
    std::atomic<int64_t> ms{0};
    std::thread waiter([&] {
        const auto t0 = Clock::now();
        rc.store(takeSem(&m_sem, 0.6));
        // errno belongs to the thread, so the waiter has to save it before the main thread can
        // check it.
        err.store(errno);
        ms.store(msSince(t0));
        done.store(true);
    });
    pester(waiter.native_handle(), done);
    waiter.join();
    EXPECT_GT(g_signals.load(), 0);
    EXPECT_EQ(rc.load(), -1);
    EXPECT_EQ(err.load(), ETIMEDOUT);
    EXPECT_GE(ms.load(), 550);
}

TEST_F(SemSignals, TakeSemWithoutLimitSurvivesSignals)
{
    // Starts at -2, which is neither the success nor the failure result.
    std::atomic<int> rc{-2};
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        rc.store(takeSem(&m_sem, 0));
        done.store(true);
    });
    std::atomic<bool> stopPester{false};
    // Signalling needs its own thread here, since the main thread has to check the waiter and then
    // give.
    std::thread pesterer([&] { pester(waiter.native_handle(), stopPester); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load());
    giveSem(&m_sem);
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stopPester.store(true);
    // The pesterer is joined before the waiter, so no signal goes to a thread ID that a join has
    // already ended.
    pesterer.join();
    waiter.join();
    EXPECT_EQ(rc.load(), 0);
}

TEST_F(SemSignals, TakeSemMsReturnsOnASignal)
{
    std::atomic<int> rc{0};
    std::atomic<int> err{0};
    std::atomic<bool> done{false};
    std::atomic<int64_t> ms{0};
    std::thread waiter([&] {
        const auto t0 = Clock::now();
        rc.store(takeSemMs(&m_sem, 20000));
        err.store(errno);
        ms.store(msSince(t0));
        done.store(true);
    });
    // Signals are repeated because one that lands before the waiter blocks only runs the handler
    // and interrupts nothing.
    pester(waiter.native_handle(), done);
    waiter.join();
    EXPECT_EQ(rc.load(), -1);
    EXPECT_EQ(err.load(), EINTR);
    // Staying well below the 20 s limit shows that the signal ended the wait.
    EXPECT_LT(ms.load(), 19000);
}
