#pragma once
// POSIX timers on CLOCK_REALTIME whose expiries run a notify function in a new thread.
// Each helper returns the result of its system call (0, or -1 with errno set).
#include <csignal>
#include <ctime>

using TimerNotify = void (*)(union sigval);

// Kind 2, or a null argument, passes the value 0; otherwise the int that arg points to.
constexpr int TIMER_ARG_NONE = 2;
int createTimer(timer_t* timer, TimerNotify notify, const int* arg, int kind);
// First expiry firstSec from now (absolute), then every periodSec (0 = once).
int startTimer(timer_t* timer, double firstSec, double periodSec);
// One expiry 1 ns from now, no period.
int fireTimerNow(timer_t* timer);
int stopTimer(timer_t* timer);
int deleteTimer(timer_t* timer);
