#pragma once
// The robot's per-axis monitor tables and the state of its following-error supervision.
// The status task writes the tables while the pendant and data-upload tasks read them;
// every cell is a relaxed atomic so a reader sees whole values (possibly of two cycles).
#include <array>
#include <atomic>
#include <deque>

#include "robot/robot_params.h"

using MonitorRow = std::array<std::atomic<double>, AXIS_TABLE_SIZE>;

struct MonitorTable {
    MonitorRow value{};
    MonitorRow peak{};
};

struct AxisMonitorState {
    MonitorTable torque, modelTorque, motorSpeed, followError;
    MonitorTable syncTorque, syncMotorSpeed, syncFollowError;
    MonitorRow axisVel{}, prevAxisVel{}, axisAcc{};
    // Last direction of motion per axis (+1, -1, 0 unknown); robot axes, then external.
    std::array<std::atomic<int>, AXIS_TABLE_SIZE> backlashDirections{};

    // Status-task side only.
    std::array<std::deque<double>, 2 * AXIS_TABLE_SIZE> targetHistory, actualHistory;
    bool trackInitialised = false;
    std::array<int32_t, 2 * AXIS_TABLE_SIZE> prevTarget{};
    std::array<int, 2 * AXIS_TABLE_SIZE> stillCount{};
};

// Positions kept per axis while the robot moves.
constexpr size_t POSITION_HISTORY_SIZE = 50;
