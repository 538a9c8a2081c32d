#pragma once
// Time source and millisecond sleep of the whole process. Everything that reads the wall
// clock or sleeps goes through the installed Clock, so tests can swap in a VirtualClock.
#include <atomic>
#include <cstdint>
#include <functional>

namespace os {

struct WallTime {
    int64_t sec = 0;
    int64_t usec = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual WallTime wallTime() = 0;
    virtual int64_t monotonicMs() = 0;
    // 0 on success, else the error of the sleep call.
    virtual int sleepMs(unsigned ms) = 0;
};

// The real clock: gettimeofday, CLOCK_MONOTONIC, and a sleep that yields for 0 ms and
// resumes after a signal until the full time has passed.
Clock& systemClock();

// Installed clock, or the system clock when none (nullptr) is installed. The caller keeps
// an installed clock alive until it is uninstalled.
Clock& currentClock();
void installClock(Clock* clock);

inline WallTime wallTime() { return currentClock().wallTime(); }
inline int64_t monotonicMs() { return currentClock().monotonicMs(); }
inline int sleepMs(unsigned ms) { return currentClock().sleepMs(ms); }

// Until the real-time set-up has locked memory and gained SCHED_FIFO, the system clock
// sleeps with usleep; the set-up then calls this once to sleep with clock_nanosleep on
// CLOCK_MONOTONIC, which wall-clock changes do not disturb.
void useMonotonicSleep();
bool monotonicSleepActive();

// While it lives, wake() runs after every jump of a VirtualClock, so that a real-time wait for
// a due time of the installed clock looks at the clock again. wake() must not jump a clock.
class ClockJumpWatch {
public:
    explicit ClockJumpWatch(std::function<void()> wake);
    ~ClockJumpWatch();
    ClockJumpWatch(const ClockJumpWatch&) = delete;
    ClockJumpWatch& operator=(const ClockJumpWatch&) = delete;

private:
    std::function<void()> m_wake;
    friend class VirtualClock;
};

// Test double: time stands still until advanced; a sleep advances it by its length
// (after a yield, so sleeping loops in other threads still make progress).
// It starts at the real readings, so clocks based on an earlier reading stay continuous.
class VirtualClock : public Clock {
public:
    VirtualClock();
    WallTime wallTime() override;
    int64_t monotonicMs() override;
    int sleepMs(unsigned ms) override;
    void advanceMs(int64_t ms);

private:
    WallTime m_wallStart;
    int64_t m_monoStartMs;
    std::atomic<int64_t> m_offsetUs{0};
};

}  // namespace os
