#pragma once
// A table of 20 software timers driven by one polling task: each calls its function with
// its argument every interval, without end or a given number of times. The table has no
// lock; it belongs to the task that adds, starts and polls its timers.
// A timer is named by its handle: a heap int holding the slot number, freed by
// deleteSoftTimer.
#include <cstdint>

constexpr int SOFT_TIMER_SLOTS = 20;

using SoftTimerCallback = void (*)(uint32_t arg);

struct SoftTimer {
    int64_t lastMs = 0;  // last expiry, getTimeMs milliseconds
    SoftTimerCallback callback = nullptr;  // null = slot free
    uint32_t arg = 0;
    int intervalMs = 0;
    int maxCount = 0;  // expiries before the slot disables itself; 0 = without end
    int count = 0;
    uint8_t enabled = 0;
    int fire = 0;  // verdict of the current poll: 0 none, 1 call, 2 call and disable
    int* handle = nullptr;
};

struct SoftTimerTable {
    SoftTimer slots[SOFT_TIMER_SLOTS];
    int used = 0;
};

// The process's table, initialised while static data are set up.
extern SoftTimerTable softTimerTable;

void initSoftTimers(SoftTimerTable& table);
int findFreeSoftTimer(SoftTimerTable& table);
// Fills the first free slot and allocates *handle; the timer stays inactive until started.
// Slot number, or -1 (table full, null callback or null handle out).
int addSoftTimer(SoftTimerTable& table, SoftTimerCallback callback, uint32_t arg, int** handle, int maxCount);
int addPeriodicSoftTimer(SoftTimerTable& table, SoftTimerCallback callback, uint32_t arg, int** handle);
int addOneShotSoftTimer(SoftTimerTable& table, SoftTimerCallback callback, uint32_t arg, int** handle);

// Handle operations refuse a null handle or a slot number outside 0..19.
int startSoftTimer(SoftTimerTable& table, const int* handle, int intervalMs);  // 0 or -1
void restartSoftTimer(SoftTimerTable& table, const int* handle);
void enableSoftTimer(SoftTimerTable& table, const int* handle);
int disableSoftTimer(SoftTimerTable& table, const int* handle);  // 0 or -1
void toggleSoftTimer(SoftTimerTable& table, const int* handle);
// The enabled flag; 1 for a null handle, 0 for a slot outside the table.
int isSoftTimerEnabled(SoftTimerTable& table, const int* handle);
// Frees the slot and its handle; 0 also when nothing was to delete, -1 when refused.
int deleteSoftTimer(SoftTimerTable& table, int* handle);
int getSoftTimerCount(SoftTimerTable& table);

// Runs the expiries due now. A late poll moves a timer by one period only, so missed
// expiries are caught up over the following polls. Callbacks run after all slots were
// examined, in slot order.
void pollSoftTimers(SoftTimerTable& table);
