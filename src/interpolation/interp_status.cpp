/*
 * Turns a result code into text for logs: interpStatusText passes statusText the table of this
 * library's own codes, with kinStatusText as the source for codes the table lacks.
 */
#include "interpolation/interp_status.h"

namespace {

// A new interpolation code needs a row here to get a text of its own.
const StatusText kInterpTexts[] = {
    {INTERP_NOTHING_TO_MOVE, "nothing to move"},
    {INTERP_CART_TARGET_SIZE, "Cartesian target of the wrong size"},
    {INTERP_PROFILE_OR_SIZE, "no velocity profile, or a vector of the wrong size"},
    {INTERP_RAMP_TIME_ZERO, "ramp time of zero"},
    {INTERP_NO_ARC, "no usable arc"},
    {PLAN_JOINT_COUNT, "joint target or start of the wrong size"},
    {PLAN_CYLINDER_GEOMETRY, "no cylinder geometry"},
    {PLAN_TOO_FEW_POINTS, "too few taught points"},
    {SYNC_INTERSECT_FAILED, "cylinder intersection failed"},
    {SYNC_NO_SLAVE_MODEL, "no slave model for a synchronised move"},
    {PLAN_STOPPED, "planning stopped"},
};

}  // namespace

const char* interpStatusText(uint32_t code) { return statusText(kInterpTexts, code, kinStatusText); }
