#pragma once
// Small pieces several command groups share: the current robot and the robot count as the
// dispatch robots report them, the read and the checked write of a robot's model file, value
// counts of the pendant's position arrays, and the judgement of an instruction a request carries.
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
// Why an instruction of a request in its JSON form (0x3001, 0x50b4, 0x3121, 0x3122) may not be
// taken, or null: "type" an integer naming an instruction the factory makes (and, with needRun,
// one this build can run), each of its keys of the kind the instruction's own JSON writes it,
// speeds and blending levels not negative, a level within 32 bits, a speed unit of the three.
const char* instructionRefusal(const Json::Value& json, bool needRun);

inline bool readModel(Dispatcher& d) { return readModelOf(d, currentRobot()); }

// d.fileJson written as the robot's model file and the robot rebuilt from it; content the
// robot could not be built from is refused with message refusal and nothing written.
bool writeModelAndRebuild(Dispatcher& d, int robot, int refusal);
