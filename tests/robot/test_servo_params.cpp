// The preset file a drive type's parameters come from.
#include <gtest/gtest.h>

#include <string>

#include "robot/robot.h"

namespace {

TEST(ServoPresetPath, TheMakerPrefixNamesTheFileAndOnlyCapitalsAndDigitsPass)
{
    // The name is cut at its first '_', so DYNATRON_SERVO_R gives DYNATRON, while _SERVO leaves
    // nothing and is refused like the empty name.
    const struct {
        const char* type;
        const char* path;  // null: refused
    } cases[] = {
        {"DYNATRON_SERVO_R", "preset/servo/pre_servo_DYNATRON.json"},
        {"NEP_SERVO", "preset/servo/pre_servo_NEP.json"},
        {"SERVO2", "preset/servo/pre_servo_SERVO2.json"},  // no '_': the whole name
        {"../../etc/passwd_SERVO", nullptr},
        {"dynatron_SERVO", nullptr},
        {"_SERVO", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // The marker has to survive a refusal: the path may be written only when the function
        // returns true.
        std::string path = "unchanged";
        EXPECT_EQ(servoPresetPath(c.type, path), c.path != nullptr);
        EXPECT_EQ(path, c.path ? c.path : "unchanged");
    }
}

}  // namespace
