#pragma once
// Process preparation for the bus master: real-time class and locked memory for the whole
// process, and SIGINT/SIGTERM turned into a stop request of the master. Both run in the
// main thread before any task exists, so every later thread inherits them.

constexpr int EC_PROCESS_FIFO_PRIORITY = 39;
constexpr int EC_PLATFORM_FAILED = static_cast<int>(0x98110000u);

// 0, or EC_PLATFORM_FAILED when the kernel, the scheduling class or the memory lock was
// refused (the reason goes to standard output). The machine is reached only through
// os::realtime().
int ecatPlatformInit();
// Blocks SIGALRM for the calling thread (and the threads it creates later); SIGINT and
// SIGTERM clear ecatRunFlag.
void ecatSignalInit();

// The start-up's names for the two.
inline int setupRealtime() { return ecatPlatformInit(); }
inline void setupSignals() { ecatSignalInit(); }
