#pragma once
// The light curtain and drive collision checks of the bus cycle: their settings (written by
// the pendant's side, read by the cycle) and the state the cycle keeps between its passes.
#include <atomic>
#include <functional>

struct SafetyChecks {
    // Light curtain: enable, and per curtain the input port (1-based) and the value that
    // means it is interrupted.
    std::atomic<int> curtainEnable{0};
    std::atomic<int> curtainInput[2] = {{0}, {0}};
    std::atomic<int> curtainValue[2] = {{0}, {0}};
    // Storing settings asks the cycle to forget what it saw (-1: not yet seen).
    std::atomic<bool> curtainReset{true};
    // Cycle side only.
    int lastAny = -1;
    int last[2] = {-1, -1};
    // Written by the cycle, read by a job start.
    std::atomic<bool> active[2] = {{false}, {false}};
    int pauseSent = 0;
    int repeat = 0;

    // Drive collision: the jog stop (its settings, alarm and latch are the robot's, beside the
    // drives' collision commands).
    std::atomic<bool> jogStop{false};
};

// The input reader of the curtain check (Dig_IO_Read_In unless a test installs another);
// nullptr restores it.
void setCurtainInputReader(std::function<int(int)> reader);
