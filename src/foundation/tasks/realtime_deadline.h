#pragma once
// Time-outs given in seconds or milliseconds become absolute CLOCK_REALTIME deadlines for
// the semaphore waits and the timers.
#include <cstdint>
#include <ctime>

inline constexpr int64_t kNsPerSec = 1000000000;

// Seconds to nanoseconds, truncated toward zero. Values beyond a century are clamped (the
// cast would be undefined and the deadline sum overflow); NaN gives 0.
int64_t secondsToNs(double sec);
// CLOCK_REALTIME now plus ns, nanoseconds kept within 0..999999999.
timespec realtimeAfterNs(int64_t ns);
