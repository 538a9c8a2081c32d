/*
 * Turns status codes into texts through a chain of lookups, each handed the next as its fallback:
 * jog table, calculation table, interpolation texts.
 */
#include "interpolation/interp_status.h"
#include "motion/jog.h"
#include "motion/motion_calc.h"

namespace {

const StatusText kCalcTexts[] = {
    {CALC_NO_MOTION_LIBRARY, "no motion library"},
    {CALC_NOTHING_TO_MOVE, "move skipped: nothing to move"},
    {CALC_SERVO_NOT_ENABLED, "servo drives not enabled"},
    {CALC_TEACH_STEP_REFUSED, "teach step refused"},
};

const StatusText kJogTexts[] = {
    {JOG_STOPPED_AT_LIMIT, "jog stopped at a limit"},     {JOG_CALC_REQ_BUSY, "jog calculation busy"},
    {JOG_RUN_STATE_LEFT, "robot left the stopped state"}, {JOG_NOT_TEACH_MODE, "not in teach mode"},
    {JOG_BAD_COORD_TYPE, "unknown jog coordinate type"},
};

}  // namespace

const char* motionCalcStatusText(uint32_t code) { return statusText(kCalcTexts, code, interpStatusText); }

// CALC_NOTHING_TO_MOVE has no row in the jog table, so its text comes from motionCalcStatusText.
const char* jogStatusText(uint32_t code) { return statusText(kJogTexts, code, motionCalcStatusText); }
