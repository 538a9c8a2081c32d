#include "interpolation/interp_status.h"
#include "motion/jog.h"
#include "motion/motion_calc.h"
#include "status_text_check.h"

TEST(MotionCalcStatusText, EveryNamedCodeHasATextOfItsOwn)
{
    expectOwnTexts(motionCalcStatusText,
                   {CALC_NO_MOTION_LIBRARY, CALC_NOTHING_TO_MOVE, CALC_SERVO_NOT_ENABLED, CALC_TEACH_STEP_REFUSED},
                   interpStatusText);
}

TEST(JogStatusText, EveryNamedCodeHasATextOfItsOwn)
{
    // JOG_RUN_STATE_LEFT shares its number with an axis-group code and must not read as one.
    expectOwnTexts(
        jogStatusText,
        {JOG_STOPPED_AT_LIMIT, JOG_CALC_REQ_BUSY, JOG_RUN_STATE_LEFT, JOG_NOT_TEACH_MODE, JOG_BAD_COORD_TYPE},
        motionCalcStatusText);
}

TEST(MotionStatusText, PassedThroughCodesReadAsTheirFamilySaysAndUnknownOnesShowTheirNumber)
{
    struct Case {
        StatusTextFn text;
        uint32_t code;
        StatusTextFn family;
    };
    const Case cases[] = {
        {motionCalcStatusText, PLAN_STOPPED, interpStatusText},
        {motionCalcStatusText, INTERP_PROFILE_OR_SIZE, interpStatusText},
        {motionCalcStatusText, KIN_NO_SOLUTION, kinStatusText},
        {motionCalcStatusText, AXES_GROUP_UNKNOWN_ID, kinStatusText},
        {jogStatusText, CALC_SERVO_NOT_ENABLED, motionCalcStatusText},
        {jogStatusText, CALC_NO_MOTION_LIBRARY, motionCalcStatusText},
        {jogStatusText, INTERP_NOTHING_TO_MOVE, interpStatusText},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.text(c.code), c.family(c.code)) << std::hex << c.code;
    EXPECT_STREQ(motionCalcStatusText(0xA0020012u), "unknown result 0xA0020012");
    EXPECT_STREQ(jogStatusText(0xE0060002u), "unknown result 0xE0060002");
}
