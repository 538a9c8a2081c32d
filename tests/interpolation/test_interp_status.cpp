/*
 * Pins down how interpStatusText turns a result code into text, by handing the named planner codes
 * to a shared check and comparing the others with kinStatusText or a fixed string.
 */
#include "interpolation/interp_status.h"
#include "status_text_check.h"

TEST(InterpStatusText, EveryNamedCodeHasATextOfItsOwn)
{
    expectOwnTexts(interpStatusText,
                   {INTERP_NOTHING_TO_MOVE, INTERP_CART_TARGET_SIZE, INTERP_PROFILE_OR_SIZE, INTERP_RAMP_TIME_ZERO,
                    INTERP_NO_ARC, PLAN_JOINT_COUNT, PLAN_CYLINDER_GEOMETRY, PLAN_TOO_FEW_POINTS, SYNC_INTERSECT_FAILED,
                    SYNC_NO_SLAVE_MODEL, PLAN_STOPPED},
                   kinStatusText);
}

TEST(InterpStatusText, KinematicsCodesReadAsTheKinematicsSaysAndUnknownOnesShowTheirNumber)
{
    for (uint32_t code : {RBTINTERF_NO_ERROR, KIN_NO_SOLUTION, RANGE_Z_OVERLIMIT, SPEED_AXIS_OVERLIMIT + 2})
        EXPECT_STREQ(interpStatusText(code), kinStatusText(code)) << std::hex << code;
    // The whole string is compared, which fixes the 0x prefix and the upper-case hex digits.
    EXPECT_STREQ(interpStatusText(0xE0060001u), "unknown result 0xE0060001");
    EXPECT_STREQ(interpStatusText(0xA0020010u), "unknown result 0xA0020010");
}
