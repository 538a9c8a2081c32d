#pragma once
// The pendant's jog, one for the process: whether a pendant jog is active per robot, the
// keep-alive that ends a jog whose commands stopped coming, and the release signal that the
// jog calculation polls. The dispatcher starts, refreshes and stops a jog here, the deadman
// supervision and the keep-alive end it here. The per-robot point buffers and hand-over flags
// of a jog are JogState (robot/jog_state.h).
//
// Keep-alive: the task dotMoveTimerTask counts 5 ms ticks; each jog command sets the count
// back to 0, and at 100 ticks (500 ms without a command) the task stops the jog through
// giveSemForJog.
#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

constexpr int DOT_MOVE_KEEP_JOGGING = 0;
constexpr int DOT_MOVE_STOP_TICKS = 100;
constexpr int DOT_MOVE_END_QUIETLY = 1000;  // the jog was stopped by another path

class PendantJog {
public:
    static PendantJog& get();

    // No pendant jog is active for robot 1..4; any other number reads as stopped.
    bool stopped(int robot) const;
    void setStopped(int robot, bool stopped);

    // Writes the keep-alive's tick count under the jog mutex.
    void setKeepAliveTicks(int ticks);
    // Guards the tick count; the posting of the release signal takes it too.
    std::mutex& mutex() { return m_mutex; }

    // Jog released: posted as a signal (never above 1), polled without waiting.
    sem_t* releaseSem() { return &m_releaseSem; }
    // Logs "停止执行点动命令" and gives the release signal.
    void giveRelease();
    // Takes a release that is still posted (a reset of the controller state).
    void clearRelease();

    // A refused jog command of robot 1..4: true for the first of a key press (none refused
    // within the keep-alive's time before it), so the refusal is told once, not per repeat.
    bool firstRefusal(int robot);

    PendantJog(const PendantJog&) = delete;
    PendantJog& operator=(const PendantJog&) = delete;

private:
    PendantJog();
    friend void* dotMoveTimerTask(void*);
    std::array<std::atomic<bool>, 4> m_stopped;
    std::array<std::atomic<int64_t>, 4> m_lastRefusalMs{};
    std::atomic<int> m_ticks{0};  // written only under m_mutex; the task reads it without
    std::mutex m_mutex;
    sem_t m_releaseSem;
};

// Entry of the task started from TaskInfos::dotMoveTimerTask; its argument is ignored.
void* dotMoveTimerTask(void* arg);
