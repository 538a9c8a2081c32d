/*
 * Callers reach time through currentClock(), which picks the installed clock or falls back to the
 * real one on each call. The real clock picks its sleep method at each sleepMs from one
 * process-wide flag that nothing here clears. A virtual clock keeps fixed start readings plus one
 * shared offset, so its wall and monotonic times move together, and each advance runs the
 * registered watches in the advancing thread.
 */
#include "platform/os_clock.h"

#include <sched.h>
#include <sys/time.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <vector>

namespace os {
namespace {

std::atomic<Clock*> g_installedClock{nullptr};
std::atomic<bool> g_monotonicSleep{false};

// Allocated once and not destroyed, like the list it guards, so a watch that ends during process
// exit can still lock it.
std::mutex& jumpWatchMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}
std::vector<ClockJumpWatch*>& jumpWatches()
{
    static auto* watches = new std::vector<ClockJumpWatch*>;
    return *watches;
}

int64_t monotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int monotonicSleep(unsigned ms)
{
    timespec req{};
    req.tv_sec = ms / 1000;
    req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    timespec rem{};
    int rc;
    while ((rc = clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &rem)) == EINTR) req = rem;
    return rc;
}

// usleep is only specified below one second, and a signal cuts it short: sleep in pieces
// until the monotonic deadline has passed.
int microSleep(unsigned ms)
{
    const int64_t deadline = monotonicUs() + static_cast<int64_t>(ms) * 1000;
    for (;;) {
        const int64_t left = deadline - monotonicUs();
        if (left <= 0) return 0;
        // A 2500 ms sleep asks for at most 999999, 999999 and then about 500002 us; any oversleep
        // shortens the later pieces.
        const useconds_t piece = static_cast<useconds_t>(left < 999999 ? left : 999999);
        if (usleep(piece) != 0 && errno != EINTR) return errno;
    }
}

class SystemClock : public Clock {
public:
    WallTime wallTime() override
    {
        timeval tv{};
        gettimeofday(&tv, nullptr);
        return WallTime{tv.tv_sec, tv.tv_usec};
    }
    int64_t monotonicMs() override { return monotonicUs() / 1000; }
    int sleepMs(unsigned ms) override
    {
        if (ms == 0) {
            sched_yield();
            return 0;
        }
        return g_monotonicSleep.load(std::memory_order_acquire) ? monotonicSleep(ms) : microSleep(ms);
    }
};

}  // namespace

Clock& systemClock()
{
    // Never destroyed: detached tasks keep sleeping on it while the process exits.
    static SystemClock* clock = new SystemClock;
    return *clock;
}

Clock& currentClock()
{
    Clock* installed = g_installedClock.load(std::memory_order_acquire);
    return installed ? *installed : systemClock();
}

void installClock(Clock* clock) { g_installedClock.store(clock, std::memory_order_release); }

void useMonotonicSleep() { g_monotonicSleep.store(true, std::memory_order_release); }

bool monotonicSleepActive() { return g_monotonicSleep.load(std::memory_order_acquire); }

VirtualClock::VirtualClock() : m_wallStart(systemClock().wallTime()), m_monoStartMs(systemClock().monotonicMs()) {}

WallTime VirtualClock::wallTime()
{
    const int64_t us = m_wallStart.usec + m_offsetUs.load(std::memory_order_acquire);
    int64_t sec = m_wallStart.sec + us / 1000000;
    int64_t usec = us % 1000000;
    // Division truncates toward zero, so a net negative sum borrows a second: usec 200000 moved by
    // -500 ms gives -300000, hence 700000 in the second before.
    if (usec < 0) {
        usec += 1000000;
        --sec;
    }
    return WallTime{sec, usec};
}

int64_t VirtualClock::monotonicMs() { return m_monoStartMs + m_offsetUs.load(std::memory_order_acquire) / 1000; }

int VirtualClock::sleepMs(unsigned ms)
{
    sched_yield();
    advanceMs(ms);
    return 0;
}

void VirtualClock::advanceMs(int64_t ms)
{
    // The offset moves before the wakes, so a woken waiter reads the new time. The wakes run under
    // the mutex, so wake() must not create or destroy a watch either: that would lock it again.
    m_offsetUs.fetch_add(ms * 1000, std::memory_order_acq_rel);
    std::lock_guard<std::mutex> lock(jumpWatchMutex());
    for (ClockJumpWatch* watch : jumpWatches()) watch->m_wake();
}

ClockJumpWatch::ClockJumpWatch(std::function<void()> wake) : m_wake(std::move(wake))
{
    std::lock_guard<std::mutex> lock(jumpWatchMutex());
    jumpWatches().push_back(this);
}

ClockJumpWatch::~ClockJumpWatch()
{
    // Waits out a running round of wakes, so m_wake is not called once this returns. The
    // destroying thread must not hold a lock that wake() takes.
    std::lock_guard<std::mutex> lock(jumpWatchMutex());
    auto& watches = jumpWatches();
    watches.erase(std::remove(watches.begin(), watches.end(), this), watches.end());
}

}  // namespace os
