#pragma once
// The controller's millisecond clock, sleep, interval check and stopwatch. Readings come
// from the wall clock through os::currentClock(), so setting the system time moves them.
#include <cstdint>

// Milliseconds since the clock's base, taken while the program's static data are set up.
int64_t getTimeMs();
// Tests only, while no other thread reads the clock: clears the base, so the next getTimeMs
// takes a new one from the installed clock (readings then differ by whole milliseconds).
void resetTimeMsBase();
// Sleeps ms milliseconds (0 yields); 0, or the error of the sleep call.
int sleepMs(unsigned ms);

// Interval check for polling loops. A zero stamp is set to now (result 0); once intervalMs
// have passed since the stamp, sleeps sleepMsAfter, clears the stamp and returns 1.
int checkElapsedMs(int64_t& stamp, int64_t intervalMs, unsigned sleepMsAfter);

// A stopwatch owned by one task (not locked).
struct StopWatch {
    enum State { STOPPED = 0, PAUSED = 1, RUNNING = 2 };

    int64_t startMs = 0;  // getTimeMs when it last started running
    int64_t accumulatedMs = 0;  // run time before the last pause
    int state = STOPPED;

    void start();  // unless running; a paused watch keeps its accumulated time
    void pause();  // only when running
    void resume();  // only when paused
    void reset();
    int64_t elapsedMs() const;
};
