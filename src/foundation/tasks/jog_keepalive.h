#pragma once
// Jog keep-alive: a pendant jog lasts while jog commands keep coming. The task
// dotMoveTimerTask counts 5 ms ticks; each jog command sets the count back to 0, and at 100
// ticks (500 ms without a command) the task stops the jog through giveSemForJog.
#include <mutex>

constexpr int DOT_MOVE_KEEP_JOGGING = 0;
constexpr int DOT_MOVE_STOP_TICKS = 100;
constexpr int DOT_MOVE_END_QUIETLY = 1000;  // the jog was stopped by another path

// Entry of the task started from TaskInfos::dotMoveTimerTask; its argument is ignored.
void* dotMoveTimerTask(void* arg);
// Writes the tick count under the jog mutex.
void setDotMoveTimerCount(int ticks);

// The process-wide jog mutex: guards the tick count, and the posting of the jog-release
// semaphore takes it too.
std::mutex& jogMutex();
