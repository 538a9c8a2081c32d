#pragma once
// Quick stop of a robot from its registered sources (safety inputs, torch anti-collision
// sensor, ...): the per-cycle source check and the cycle's reaction to an active stop.
class Robot;

// Polls every enabled source once (bus cycle); cycleMs times the shielding.
void quick_stop_executecheck(Robot& robot, int cycleMs);
// The cycle's reaction to an active quick stop: a ramp-out, with a stop path when a job
// runs along enough planned path; a robot at rest only has its job stopped.
void quickStopJudge(Robot& robot);
