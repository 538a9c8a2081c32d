/*
 * Measures milliseconds from a base that the first reading takes from the wall clock; the
 * initialiser of g_baseTaken makes that reading, and the interval check and the stopwatch build on
 * it.
 */
#include "foundation/tasks/ms_clock.h"

#include <atomic>

#include "platform/os_clock.h"

namespace {

// Both zero: base not yet taken. Atomics only so that a late first call from a task is
// not a data race; the first call normally happens before main.
std::atomic<int64_t> g_baseSec{0};
std::atomic<int64_t> g_baseUsec{0};

const int64_t g_baseTaken = getTimeMs();

}  // namespace

int64_t getTimeMs()
{
    const os::WallTime now = os::wallTime();
    if (g_baseSec.load(std::memory_order_relaxed) == 0 && g_baseUsec.load(std::memory_order_relaxed) == 0) {
        g_baseSec.store(now.sec, std::memory_order_relaxed);
        g_baseUsec.store(now.usec, std::memory_order_relaxed);
    }
    // The microsecond part may be negative: base 10 s 900000 us and now 12 s 100000 us give 2000 -
    // 800 = 1200 ms.
    return (now.sec - g_baseSec.load(std::memory_order_relaxed)) * 1000 +
           (now.usec - g_baseUsec.load(std::memory_order_relaxed)) / 1000;
}

void resetTimeMsBase()
{
    g_baseSec.store(0, std::memory_order_relaxed);
    g_baseUsec.store(0, std::memory_order_relaxed);
}

int sleepMs(unsigned ms) { return os::sleepMs(ms); }

int checkElapsedMs(int64_t& stamp, int64_t intervalMs, unsigned sleepMsAfter)
{
    if (stamp == 0) {
        stamp = getTimeMs();
        return 0;
    }
    if (getTimeMs() - stamp >= intervalMs) {
        sleepMs(sleepMsAfter);
        // A cleared stamp makes the next call start a new interval, so the sleep above is not
        // counted in it.
        stamp = 0;
        return 1;
    }
    return 0;
}

void StopWatch::start()
{
    if (state == RUNNING) return;
    state = RUNNING;
    startMs = getTimeMs();
}

void StopWatch::pause()
{
    if (state != RUNNING) return;
    state = PAUSED;
    // Started at 100 and paused at 350, the watch holds 250; resumed at 900 and read at 1000, it
    // shows 250 + 100 = 350, without the pause.
    accumulatedMs += getTimeMs() - startMs;
}

void StopWatch::resume()
{
    if (state != PAUSED) return;
    state = RUNNING;
    startMs = getTimeMs();
}

void StopWatch::reset()
{
    startMs = 0;
    accumulatedMs = 0;
    state = STOPPED;
}

int64_t StopWatch::elapsedMs() const
{
    return state == RUNNING ? accumulatedMs + (getTimeMs() - startMs) : accumulatedMs;
}
