#pragma once
// The start-up layer's table of the four robot slots. Slots are replaced while no motion of
// their robot runs; readers take a shared reference so a replaced robot lives until they let go.
//
// The bus cycle reads the robots from an array of its own instead (no lock, no reference
// count): an installation first tells the cycle to skip the slot and waits until the cycle
// has left any pass that could still see the old robot, so the old robot is released on the
// installing thread, never on the cycle.
#include <memory>

class Robot;

// The robot of the 1-based number; null for an empty slot or a number outside 1 to 4.
std::shared_ptr<Robot> robotOfNumber(int number);
// Puts robot into the slot of the 1-based number (null empties it); other numbers are ignored.
void installRobot(int number, std::shared_ptr<Robot> robot);
// Takes the slot's robot out of the cycle until the next installRobot of that number: on
// return the cycle no longer uses it (for a robot about to be rebuilt in place).
void withdrawFromCycle(int number);

// --- Rebuilding robots in their slots ---
// Clears robotsReady and returns once the bus cycle and the robot status task have each left
// any pass that began while it was set: every later pass sees it cleared and skips the robots.
void holdRobotsForRebuild();
// The status task marks its passes as the cycle does.
void enterStatusPass();
void leaveStatusPass();

// --- The cycle's side (one cycle thread at a time) ---
// Marks the cycle inside and outside one pass over the robots.
void enterCyclePass();
void leaveCyclePass();
// The robot of the 0-based index for this pass; null for a skipped or empty slot.
Robot* cycleRobot(int index);
