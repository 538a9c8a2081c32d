#include "kinematics/kin_status.h"

#include <cstdio>

namespace {

const StatusText kKinTexts[] = {
    {RBTINTERF_NO_ERROR, "no error"},
    {AXES_GROUP_NULL_AXIS, "axis group: empty axis"},
    {AXES_GROUP_DUPLICATE_ID, "axis group: duplicate axis id"},
    {AXES_GROUP_UNKNOWN_ID, "axis group: axis id not present"},
    {KIN_JOINT_COUNT_MISMATCH, "joint count differs from the model's axes"},
    {KIN_POSE_SIZE_MISMATCH, "joint or pose vector of the wrong size"},
    {KIN_SIZE_MISMATCH, "joint, pose or axis count mismatch"},
    {KIN_UNSUPPORTED_TYPE, "robot type without kinematics"},
    {KIN_NO_SOLUTION, "no inverse-kinematics solution"},
    {RANGE_X_OVERLIMIT, "x outside the Cartesian range"},
    {RANGE_Y_OVERLIMIT, "y outside the Cartesian range"},
    {RANGE_Z_OVERLIMIT, "z outside the Cartesian range"},
    {RANGE_NOOVERLIMIT, "inside the Cartesian range"},
    {SPEED_NOOVERLIMIT, "no axis over its speed limit"},
};

// Every axis has a code of its own, up to the end of the limit-check family.
constexpr uint32_t kLimitFamilyEnd = 0xE0090000u;

}  // namespace

const char* unknownStatusText(uint32_t code)
{
    // Per thread, so that a log line on the cycle thread neither allocates nor races.
    thread_local char text[32];
    std::snprintf(text, sizeof text, "unknown result 0x%08X", static_cast<unsigned>(code));
    return text;
}

const char* kinStatusText(uint32_t code)
{
    if (code >= SPEED_AXIS_OVERLIMIT && code < kLimitFamilyEnd) return "an axis over its speed limit";
    return statusText(kKinTexts, code, unknownStatusText);
}
