#pragma once
// Quick stop of a robot from its registered sources (safety inputs, torch anti-collision
// sensor, ...): the per-cycle source check and the cycle's reaction to an active stop.
class Robot;

// Polls every enabled source once (bus cycle).
void quick_stop_executecheck(Robot& robot);
// Works off the robot's queued quick-stop events (robot status task).
void handleQuickStopEvents(Robot& robot);
