#pragma once
// The robot count and the current robot, as the remote services read them from the
// controller state.
#include "foundation/controller_state.h"

inline int configuredRobotCount() { return ControllerState::get().m_robotSum.load(); }
inline int currentRobotNumber() { return ControllerState::get().m_robotNumber.load(); }
