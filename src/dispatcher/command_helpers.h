#pragma once
// Small pieces several command groups share: the current robot and the robot count as the
// dispatch robots report them, the read of a robot's model file, and value counts of the
// pendant's position arrays.
#include <json/value.h>

#include <algorithm>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_codes.h"

constexpr int POSE_VALUES = 6;  // x, y, z, A, B, C
constexpr int SYNC_VALUES = 5;  // the synchronised axes of a position
// Each robot of a cooperation needs at least this many axes of its own.
constexpr int COOPERATION_MIN_AXES = 6;

inline Json::ArrayIndex idx(int i) { return static_cast<Json::ArrayIndex>(i); }

inline int currentRobot() { return dispatchRobots().controllerModes().robotNumber; }
inline int robotCount() { return std::min(dispatchRobots().controllerModes().robotSum, MAX_ROBOT_NUM); }
// The controller state's robot count within 0..MAX_ROBOT_NUM.
inline int configuredRobots() { return std::min(std::max(ControllerState::get().m_robotSum.load(), 0), MAX_ROBOT_NUM); }

// The robot's model file into d.fileJson; false after telling the pendant it cannot be read.
inline bool readModelOf(Dispatcher& d, int robot)
{
    if (dispatchRobots().readModelFile(robot, d.fileJson)) return true;
    d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
    return false;
}
inline bool readModel(Dispatcher& d) { return readModelOf(d, currentRobot()); }
