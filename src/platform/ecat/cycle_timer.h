#pragma once
// The bus cycle's clock: absolute deadlines on CLOCK_MONOTONIC, one period apart, reached
// with clock_nanosleep (no spinning), so the cycle does not drift with the work done in it
// and wall-clock changes do not disturb it.
#include <cstdint>

namespace ecat {

class CycleTimer {
public:
    // A period of 0 counts as 1 ms.
    explicit CycleTimer(uint32_t periodUs);

    // The first deadline is one period from now.
    void start();
    // Sleeps until the next deadline and moves it on by one period. Returns the number of
    // whole periods that had already passed as well (0 when on time); after such an overrun
    // the deadlines restart from now, so a late cycle is not followed by a burst.
    uint32_t wait();

    uint32_t periodUs() const { return static_cast<uint32_t>(m_periodNs / 1000); }
    // The deadline the next wait sleeps to, in CLOCK_MONOTONIC nanoseconds.
    int64_t nextDeadlineNs() const { return m_deadlineNs; }
    // When the last wait woke up (CLOCK_MONOTONIC ns), 0 before the first.
    int64_t lastWakeNs() const { return m_wakeNs; }

private:
    int64_t m_periodNs;
    int64_t m_deadlineNs = 0;
    int64_t m_wakeNs = 0;
};

// CLOCK_MONOTONIC now in nanoseconds.
int64_t monotonicNs();

}  // namespace ecat
