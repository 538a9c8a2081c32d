/*
 * Counts 5 ms ticks in one shared counter, which jog commands reset under the jog mutex, and ends
 * the jog or only the task when a limit is reached.
 */
#include "foundation/tasks/jog_keepalive.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#include "foundation/ports/pendant_port.h"

namespace {

// Written only under the jog mutex; the task reads it without, once per tick.
std::atomic<int> g_ticks{0};

void writeTicks(int ticks) {
    std::lock_guard<std::mutex> lock(jogMutex());
    g_ticks.store(ticks, std::memory_order_relaxed);
}

void sleepTick() {
    timespec req{0, 5 * 1000000L};
    timespec rem{};
    if (nanosleep(&req, &rem) == -1 && errno == EINTR) nanosleep(&rem, nullptr);
}

}  // namespace

std::mutex& jogMutex() {
    static std::mutex mutex;
    return mutex;
}

void setDotMoveTimerCount(int ticks) { writeTicks(ticks); }

void* dotMoveTimerTask(void*) {
    writeTicks(0);
    for (;;) {
        const int ticks = g_ticks.load(std::memory_order_relaxed);
        if (ticks == DOT_MOVE_STOP_TICKS) {
            giveSemForJog(nullptr);
            return nullptr;
        }
        // A range, not an equality: an increment may land after 1000 was written, and 1001 must
        // still end the task without a release.
        if (ticks > DOT_MOVE_END_QUIETLY - 1) return nullptr;
        sleepTick();
        // Locked only after the sleep; reading and adding under one lock keeps a concurrent reset
        // from being overwritten by a stale count.
        std::lock_guard<std::mutex> lock(jogMutex());
        g_ticks.store(g_ticks.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}
