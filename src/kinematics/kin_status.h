#pragma once
// Result codes of the kinematics and of the limit checks of the motion library.
#include <cstdint>

constexpr uint32_t RBTINTERF_NO_ERROR = 0x20000000u;

// Axis group.
constexpr uint32_t AXES_GROUP_NULL_AXIS = 0xE0020002u;
constexpr uint32_t AXES_GROUP_DUPLICATE_ID = 0xE0020003u;
constexpr uint32_t AXES_GROUP_UNKNOWN_ID = 0xE0020005u;

// Kinematics.
constexpr uint32_t KIN_JOINT_COUNT_MISMATCH = 0xE0030001u;
constexpr uint32_t KIN_POSE_SIZE_MISMATCH = 0xE0030002u;
constexpr uint32_t KIN_SIZE_MISMATCH = 0xE0030003u;
constexpr uint32_t KIN_UNSUPPORTED_TYPE = 0xE0030004u;
constexpr uint32_t KIN_NO_SOLUTION = 0xE0030005u;

// Limit checks: results, not errors, when nothing is violated.
constexpr uint32_t RANGE_X_OVERLIMIT = 0xE0080001u;
constexpr uint32_t RANGE_Y_OVERLIMIT = 0xE0080002u;
constexpr uint32_t RANGE_Z_OVERLIMIT = 0xE0080003u;
constexpr uint32_t RANGE_NOOVERLIMIT = 0xE0080004u;
constexpr uint32_t SPEED_NOOVERLIMIT = 0xE0080005u;
// SPEED_AXIS_OVERLIMIT + i: axis i (0-based) too fast.
constexpr uint32_t SPEED_AXIS_OVERLIMIT = 0xE0080006u;
