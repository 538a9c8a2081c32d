#pragma once
// The weld's supervision task and its quick-stop source "weld" on robot 1.
class Weld;

namespace weldcraft {

// Adds the source "weld" to robot 1 (kept when it has one) and applies the anti-collision
// settings; again after the robots were re-created.
void registerWeldRunHooks();
// Starts the task that watches arc breaks and machine faults.
void startWeldSupervision(Weld& weld);
// The task's body: polls the link every 50 ms while there is something to watch (a link that
// reports faults, a fault to clear, a weld under arc-break check); never returns.
void checkWeldStatus(Weld& weld);
// After a change that may give the task something to watch.
void wakeWeldSupervision();

}  // namespace weldcraft
