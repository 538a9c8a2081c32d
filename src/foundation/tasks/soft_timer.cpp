/*
 * Runs callbacks at intervals from a fixed table of slots, without threads of its own. Adding a
 * timer claims a slot and hands out a handle, starting it sets the interval and enables it, and
 * from then on pollSoftTimers decides when it is due. Each poll first marks the due slots and then
 * calls them, so callbacks may change the table without disturbing the examination.
 */
#include "foundation/tasks/soft_timer.h"

#include "foundation/tasks/ms_clock.h"

SoftTimerTable softTimerTable;

namespace {

// Follows softTimerTable in the same file, so the table exists by now. getTimeMs works this early
// because its base values are constant-initialised atomics.
const bool g_tableReady = (initSoftTimers(softTimerTable), true);

// The slot that a handle names, or null when the handle is refused.
SoftTimer* slotOf(SoftTimerTable& table, const int* handle)
{
    if (handle == nullptr || *handle < 0 || *handle >= SOFT_TIMER_SLOTS) return nullptr;
    return &table.slots[*handle];
}

}  // namespace

void initSoftTimers(SoftTimerTable& table)
{
    const int64_t now = getTimeMs();
    for (SoftTimer& t : table.slots) {
        t.callback = nullptr;
        t.arg = 0;
        t.maxCount = 0;
        t.count = 0;
        t.enabled = 0;
        t.handle = nullptr;
        t.lastMs = now;
    }
    table.used = 0;
}

int findFreeSoftTimer(SoftTimerTable& table)
{
    if (table.used >= SOFT_TIMER_SLOTS) return -1;
    for (int i = 0; i < SOFT_TIMER_SLOTS; ++i) {
        if (table.slots[i].callback == nullptr) return i;
    }
    return -1;
}

int addSoftTimer(SoftTimerTable& table, SoftTimerCallback callback, uint32_t arg, int** handle, int maxCount)
{
    if (callback == nullptr || handle == nullptr) return -1;
    const int slot = findFreeSoftTimer(table);
    if (slot < 0) return -1;
    SoftTimer& t = table.slots[slot];
    t.callback = callback;
    t.arg = arg;
    t.maxCount = maxCount;
    // The caller gets the slot's own int, not a copy, so its pointer dangles once deleteSoftTimer
    // has freed it.
    t.handle = new int(slot);
    *handle = t.handle;
    ++table.used;
    return slot;
}

int addPeriodicSoftTimer(SoftTimerTable& table, SoftTimerCallback callback, uint32_t arg, int** handle)
{
    return addSoftTimer(table, callback, arg, handle, 0);
}

int addOneShotSoftTimer(SoftTimerTable& table, SoftTimerCallback callback, uint32_t arg, int** handle)
{
    return addSoftTimer(table, callback, arg, handle, 1);
}

int startSoftTimer(SoftTimerTable& table, const int* handle, int intervalMs)
{
    SoftTimer* t = slotOf(table, handle);
    if (t == nullptr) return -1;
    t->lastMs = getTimeMs();
    t->intervalMs = intervalMs;
    // Only a start clears the count; a timer that has used up its maxCount does not fire again
    // through enableSoftTimer alone.
    t->count = 0;
    t->enabled = 1;
    return 0;
}

void restartSoftTimer(SoftTimerTable& table, const int* handle)
{
    if (SoftTimer* t = slotOf(table, handle)) t->lastMs = getTimeMs();
}

void enableSoftTimer(SoftTimerTable& table, const int* handle)
{
    if (SoftTimer* t = slotOf(table, handle)) t->enabled = 1;
}

int disableSoftTimer(SoftTimerTable& table, const int* handle)
{
    SoftTimer* t = slotOf(table, handle);
    if (t == nullptr) return -1;
    t->enabled = 0;
    return 0;
}

void toggleSoftTimer(SoftTimerTable& table, const int* handle)
{
    if (SoftTimer* t = slotOf(table, handle)) t->enabled = t->enabled ? 0 : 1;
}

int isSoftTimerEnabled(SoftTimerTable& table, const int* handle)
{
    if (handle == nullptr) return 1;
    SoftTimer* t = slotOf(table, handle);
    return t != nullptr ? t->enabled : 0;
}

int deleteSoftTimer(SoftTimerTable& table, int* handle)
{
    SoftTimer* t = slotOf(table, handle);
    if (t == nullptr) return -1;
    if (table.used == 0 || t->callback == nullptr) return 0;
    t->callback = nullptr;
    t->arg = 0;
    t->intervalMs = 0;
    t->count = 0;
    t->enabled = 0;
    t->fire = 0;
    delete t->handle;
    t->handle = nullptr;
    --table.used;
    return 0;
}

int getSoftTimerCount(SoftTimerTable& table) { return table.used; }

void pollSoftTimers(SoftTimerTable& table)
{
    const int64_t now = getTimeMs();
    for (SoftTimer& t : table.slots) {
        t.fire = 0;
        if (t.callback == nullptr || now - t.lastMs < t.intervalMs) continue;
        // With an interval of 100 and lastMs 1000, polls at 1350, 1351 and 1352 each fire once and
        // move lastMs to 1100, 1200 and 1300; the next expiry is due at 1400. Disabled timers
        // advance too, so they keep their rhythm.
        t.lastMs += t.intervalMs;
        if (!t.enabled) continue;
        if (t.maxCount == 0) {
            t.fire = 1;
        } else if (t.maxCount > t.count) {
            ++t.count;
            // With maxCount 3 the first two expiries give 1 and the third gives 2, which disables
            // the slot after its call.
            t.fire = t.count == t.maxCount ? 2 : 1;
        }
    }
    for (SoftTimer& t : table.slots) {
        // Tested again because an earlier callback in this pass may have deleted this timer.
        if (t.fire == 0 || t.callback == nullptr) continue;
        // Saved before the call, since a callback that deletes its own timer zeroes t.fire.
        const int fire = t.fire;
        t.callback(t.arg);
        if (fire == 2) t.enabled = 0;
    }
}
