/*
 * Keeps the state of the pendant jog in one process-wide object: stopped flags per robot, the tick
 * count and the release semaphore. The keep-alive task raises the count that setKeepAliveTicks
 * resets, and calls giveSemForJog when it reaches the limit.
 */
#include "foundation/tasks/pendant_jog.h"

#include <cerrno>
#include <ctime>

#include "foundation/log/elog.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/sem.h"

namespace {

void sleepTick()
{
    timespec req{0, 5 * 1000000L};
    timespec rem{};
    if (nanosleep(&req, &rem) == -1 && errno == EINTR) nanosleep(&rem, nullptr);
}

}  // namespace

PendantJog& PendantJog::get()
{
    // Never destroyed: detached tasks may still use it at exit.
    static PendantJog* jog = new PendantJog;
    return *jog;
}

PendantJog::PendantJog()
{
    // A default-initialised array of atomics is not a useful start state; with true, no robot
    // counts as jogging before setStopped(robot, false).
    for (std::atomic<bool>& s : m_stopped) s.store(true);
    initSem(&m_releaseSem, 0, 0);
}

bool PendantJog::stopped(int robot) const
{
    if (robot < 1 || robot > static_cast<int>(m_stopped.size())) return true;
    return m_stopped[static_cast<size_t>(robot - 1)].load();
}

void PendantJog::setStopped(int robot, bool stopped)
{
    if (robot >= 1 && robot <= static_cast<int>(m_stopped.size()))
        m_stopped[static_cast<size_t>(robot - 1)].store(stopped);
}

void PendantJog::setKeepAliveTicks(int ticks)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ticks.store(ticks, std::memory_order_relaxed);
}

void PendantJog::giveRelease()
{
    log_i("jogMove", "停止执行点动命令");
    giveSem(&m_releaseSem);
}

void PendantJog::clearRelease()
{
    // Never blocks: sem_trywait fails as soon as the count is 0.
    while (sem_trywait(&m_releaseSem) == 0) {}
}

bool PendantJog::firstRefusal(int robot)
{
    if (robot < 1 || robot > static_cast<int>(m_lastRefusalMs.size())) return false;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    // Each refusal renews the time, and the limit is 100 * 5 = 500 ms. Refusals at 1000, 1300 and
    // 1700 ms count as one press; one at 2300 is a first again.
    const int64_t last = m_lastRefusalMs[static_cast<size_t>(robot - 1)].exchange(ms);
    return last == 0 || ms - last > static_cast<int64_t>(DOT_MOVE_STOP_TICKS) * 5;
}

void* dotMoveTimerTask(void*)
{
    PendantJog& jog = PendantJog::get();
    jog.setKeepAliveTicks(0);
    for (;;) {
        const int ticks = jog.m_ticks.load(std::memory_order_relaxed);
        if (ticks == DOT_MOVE_STOP_TICKS) {
            giveSemForJog(nullptr);
            return nullptr;
        }
        // Catches 1000 as well as 1001, which an increment just after the write leaves behind.
        if (ticks > DOT_MOVE_END_QUIETLY - 1) return nullptr;
        sleepTick();
        std::lock_guard<std::mutex> lock(jog.m_mutex);
        jog.m_ticks.store(jog.m_ticks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}
