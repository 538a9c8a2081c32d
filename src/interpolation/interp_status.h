#pragma once
// Result codes of the interpolation library (the kinematics codes are in kinematics/kin_status.h).
#include <cstdint>

#include "kinematics/kin_status.h"

// Warning: start equals target within the planner's tolerance; no points.
constexpr uint32_t INTERP_NOTHING_TO_MOVE = 0xA002000Eu;
// A Cartesian target whose value count is not the pose size.
constexpr uint32_t INTERP_CART_TARGET_SIZE = 0xE002000Bu;
// A velocity profile with speed 0, or a pose, target or start of the wrong value count.
constexpr uint32_t INTERP_PROFILE_OR_SIZE = 0xE002000Du;
// A planner's common ramp time came out as 0.
constexpr uint32_t INTERP_RAMP_TIME_ZERO = 0xE002000Fu;
// Three positions give no usable arc.
constexpr uint32_t INTERP_NO_ARC = 0xE0020014u;
// A joint target or start whose value count does not match the axes.
constexpr uint32_t PLAN_JOINT_COUNT = 0xE0040001u;
constexpr uint32_t PLAN_CYLINDER_GEOMETRY = 0xE0040004u;
constexpr uint32_t PLAN_TOO_FEW_POINTS = 0xE0040005u;
constexpr uint32_t SYNC_INTERSECT_FAILED = 0xE0070005u;
// A synchronised operation on a facade without a slave model.
constexpr uint32_t SYNC_NO_SLAVE_MODEL = 0xE0070006u;
// Planning ended because the model's stop-planning flag was set.
constexpr uint32_t PLAN_STOPPED = 0xE0090001u;

// Text of an interpolation result for logs, or of a kinematics result it passes through;
// never null (see kinStatusText).
const char* interpStatusText(uint32_t code);
