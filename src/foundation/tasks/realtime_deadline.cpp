/*
 * Converts relative times to absolute deadlines, clamping first so that the later addition stays
 * within range.
 */
#include "foundation/tasks/realtime_deadline.h"

#include <cmath>

namespace {
constexpr double kMaxNs = 100.0 * 365 * 24 * 3600 * 1e9;
}  // namespace

int64_t secondsToNs(double sec)
{
    if (std::isnan(sec)) return 0;
    const double ns = sec * 1e9;
    if (ns >= kMaxNs) return static_cast<int64_t>(kMaxNs);
    if (ns <= -kMaxNs) return -static_cast<int64_t>(kMaxNs);
    return static_cast<int64_t>(ns);
}

timespec realtimeAfterNs(int64_t ns)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    int64_t sec = static_cast<int64_t>(ts.tv_sec) + ns / kNsPerSec;
    // The remainder has the sign of ns, hence both corrections: 0.9 s + 1.3 s carries to 2.2 s,
    // and 5.2 s - 0.5 s borrows to 4.7 s.
    int64_t nsec = static_cast<int64_t>(ts.tv_nsec) + ns % kNsPerSec;
    if (nsec >= kNsPerSec) {
        nsec -= kNsPerSec;
        ++sec;
    } else if (nsec < 0) {
        nsec += kNsPerSec;
        --sec;
    }
    ts.tv_sec = static_cast<time_t>(sec);
    ts.tv_nsec = static_cast<long>(nsec);
    return ts;
}
