/*
 * Checks the mapping from kinematics status codes to text: named codes have their own text, each
 * axis of the speed check shares one, and other codes are printed as a hexadecimal number. The
 * last test makes sure that such generated texts do not collide between threads.
 */
#include <string>
#include <thread>

#include "kinematics/kin_status.h"
#include "status_text_check.h"

TEST(KinStatusText, EveryNamedCodeHasATextOfItsOwn)
{
    expectOwnTexts(kinStatusText,
                   {RBTINTERF_NO_ERROR, AXES_GROUP_NULL_AXIS, AXES_GROUP_DUPLICATE_ID, AXES_GROUP_UNKNOWN_ID,
                    KIN_JOINT_COUNT_MISMATCH, KIN_POSE_SIZE_MISMATCH, KIN_SIZE_MISMATCH, KIN_UNSUPPORTED_TYPE,
                    KIN_NO_SOLUTION, RANGE_X_OVERLIMIT, RANGE_Y_OVERLIMIT, RANGE_Z_OVERLIMIT, RANGE_NOOVERLIMIT,
                    SPEED_NOOVERLIMIT, SPEED_AXIS_OVERLIMIT},
                   nullptr);
    EXPECT_STREQ(kinStatusText(KIN_NO_SOLUTION), "no inverse-kinematics solution");
}

TEST(KinStatusText, EveryAxisOfTheSpeedCheckReadsAsTooFast)
{
    // The code for an axis is the base plus its index, so 11 stands for the twelfth axis and must
    // not fall through to the unknown text.
    for (uint32_t axis : {1u, 6u, 11u})
        EXPECT_STREQ(kinStatusText(SPEED_AXIS_OVERLIMIT + axis), kinStatusText(SPEED_AXIS_OVERLIMIT)) << axis;
}

TEST(KinStatusText, AnUnknownCodeGivesTheGenericTextWithItsNumber)
{
    // Code 0 counts as unknown here, so zero must not be used to mean success.
    struct Case {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0u, "unknown result 0x00000000"},
        {0xE0030006u, "unknown result 0xE0030006"},
        // Interpolation codes are not the kinematics' own.
        {0xE0090001u, "unknown result 0xE0090001"},
        {0xFFFFFFFFu, "unknown result 0xFFFFFFFF"},
    };
    for (const Case& c : cases) EXPECT_STREQ(kinStatusText(c.code), c.text);
}

TEST(KinStatusText, UnknownTextsOfTwoThreadsDoNotOverwriteEachOther)
{
    const char* mine = kinStatusText(0x11111111u);
    std::string theirs;
    // The text is copied into a string inside the thread, since a buffer belonging to that thread
    // would be gone after the join. The pointer in mine stays valid because its own thread is
    // still running.
    std::thread other([&] { theirs = kinStatusText(0x22222222u); });
    other.join();
    EXPECT_STREQ(mine, "unknown result 0x11111111");
    EXPECT_EQ(theirs, "unknown result 0x22222222");
}
