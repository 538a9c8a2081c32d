#include "platform/ecat/cycle_timer.h"

#include <cerrno>
#include <ctime>

namespace ecat {

namespace {
constexpr int64_t kNsPerSec = 1000000000;
}

int64_t monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * kNsPerSec + ts.tv_nsec;
}

CycleTimer::CycleTimer(uint32_t periodUs) : m_periodNs(periodUs == 0 ? 1000000 : static_cast<int64_t>(periodUs) * 1000)
{}

void CycleTimer::start() { m_deadlineNs = monotonicNs() + m_periodNs; }

uint32_t CycleTimer::wait()
{
    if (m_deadlineNs == 0) start();
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(m_deadlineNs / kNsPerSec);
    ts.tv_nsec = static_cast<long>(m_deadlineNs % kNsPerSec);
    // A signal interrupts the sleep, the absolute deadline stays the same.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
    const int64_t now = monotonicNs();
    m_wakeNs = now;
    const int64_t late = now - m_deadlineNs;
    uint32_t missed = 0;
    if (late >= m_periodNs) {
        missed = static_cast<uint32_t>(late / m_periodNs);
        m_deadlineNs = now + m_periodNs;
    } else {
        m_deadlineNs += m_periodNs;
    }
    return missed;
}

}  // namespace ecat
