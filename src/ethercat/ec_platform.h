#pragma once
// Process preparation for the bus master: real-time class and locked memory for the whole
// process, and SIGINT/SIGTERM turned into a stop request of the master.

// 0, or 0x98110000 when a step failed (reported on standard output).
int ecatPlatformInit();
// Blocks SIGALRM for the calling thread (and the threads it creates later); SIGINT and
// SIGTERM clear ecatRunFlag.
void ecatSignalInit();

// The start-up's names for the two.
inline int setupRealtime() { return ecatPlatformInit(); }
inline void setupSignals() { ecatSignalInit(); }
