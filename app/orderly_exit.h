#pragma once
// SIGINT, SIGTERM and SIGQUIT end the controller in order, whatever runs: the jobs stopped,
// the drives powered off as the pendant's servo-off does it, every changed file written, the
// log drained, exit status 0.

// Starts the task that waits for the three signals (blocked in every thread by setupSignals).
void startOrderlyExitTask();

// The steps before the process ends (the task runs them, then exits): the robots first, then
// the files. True when every changed file reached the disk.
bool endControllerInOrder(int signal);
