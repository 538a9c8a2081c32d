#pragma once
// The robot count as the remote services read it from the controller state (the current
// robot's number is currentRobotNumber of pendant/robot_access.h).
#include "foundation/controller_state.h"

inline int configuredRobotCount() { return ControllerState::get().m_robotSum.load(); }
