#pragma once
// Process preparation for the bus master: real-time class and locked memory for the whole
// process, and the signal mask that every thread shares. Both run in the main thread before
// any task exists, so every later thread inherits them.

#include <signal.h>

constexpr int EC_PROCESS_FIFO_PRIORITY = 39;
constexpr int EC_PLATFORM_FAILED = static_cast<int>(0x98110000u);

// 0, or EC_PLATFORM_FAILED when the kernel, the scheduling class or the memory lock was
// refused (the reason goes to standard output). The machine is reached only through
// os::realtime().
int ecatPlatformInit();
// Blocks SIGALRM, the noted signals and the ending signals for the calling thread (and the
// threads it creates later); SIGPIPE is ignored process-wide.
void ecatSignalInit();

// SIGINT, SIGTERM and SIGQUIT: one task takes them with waitEndSignal and ends the controller
// in order.
const sigset_t& endSignals();
int waitEndSignal();

// SIGHUP, SIGUSR1 and SIGUSR2: they end nothing; one thread takes them with waitNotedSignal
// and logs each.
const sigset_t& notedSignals();
// Waits for the next noted signal (they must be blocked in every thread) and returns it.
int waitNotedSignal();
// "SIGHUP" and the like for the signals the controller handles.
const char* signalName(int signal);

// The start-up's names for the two.
inline int setupRealtime() { return ecatPlatformInit(); }
inline void setupSignals() { ecatSignalInit(); }
