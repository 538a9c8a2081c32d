#pragma once
// Supervision of the EtherCAT bus for all robots, once per status cycle: every configured
// slave must be connected and every connected slave in OP. On the first loss the robots
// are put into the servo-error state, powered off and their jobs cleared; on recovery they
// return to run state 0 and servo state 0. Each transition is reported once.
//
// Runs on the robot status task only; the flags of robot/bus_health.h are its output.
#include <atomic>

// 1-based number of the first slave found outside OP; 0 after recovery.
extern std::atomic<int> notOpSlaveNumber;

void checkSlaveConnectState();
// For a pendant that just connected: 0x1203 while the counts differ, else 0x1205 while a
// slave is outside OP (sent without logging).
void reportServoNotOpOnConnect();
