#pragma once
// Result codes of the kinematics and of the limit checks of the motion library.
#include <cstddef>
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
// A quick reachability solve that leaves the answer to the full one (never a solve's result).
constexpr uint32_t KIN_QUICK_UNDECIDED = 0xE0030006u;

// Limit checks: results, not errors, when nothing is violated.
constexpr uint32_t RANGE_X_OVERLIMIT = 0xE0080001u;
constexpr uint32_t RANGE_Y_OVERLIMIT = 0xE0080002u;
constexpr uint32_t RANGE_Z_OVERLIMIT = 0xE0080003u;
constexpr uint32_t RANGE_NOOVERLIMIT = 0xE0080004u;
constexpr uint32_t SPEED_NOOVERLIMIT = 0xE0080005u;
// SPEED_AXIS_OVERLIMIT + i: axis i (0-based) too fast.
constexpr uint32_t SPEED_AXIS_OVERLIMIT = 0xE0080006u;

// Text of a result of this family for logs; never null. A code that no family names gives
// "unknown result 0x...", held in a per-thread buffer until that thread's next such text.
const char* kinStatusText(uint32_t code);

// The generic text of a code that no family names.
const char* unknownStatusText(uint32_t code);

struct StatusText {
    uint32_t code;
    const char* text;
};

// The text of code in a family's table, else the text of the family it passes codes through.
template <size_t N>
const char* statusText(const StatusText (&table)[N], uint32_t code, const char* (*fallback)(uint32_t))
{
    for (const StatusText& e : table)
        if (e.code == code) return e.text;
    return fallback(code);
}
