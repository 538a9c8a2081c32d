// The camera lines: they read and write back, carry their unit, variable and position;
// malformed lines are refused.
#include <gtest/gtest.h>

#include "joblang/vision_commands.h"
#include "line_helpers.h"

namespace {

using linetest::as;
using linetest::parseLine;

TEST(VisionLines, ReadWriteAndJsonRoundTrip)
{
    for (const char* line :
         {"VISION_RUN ID = 1", "VISION_TRG ID = 1", "VISION_POSNUM ID = 2 GI005", "VISION_POS  ID = 1 G001",
          "VISION_POS  ID = 3 P003", "VISION_CLEAR ID = 9", "VISION_END ID = 1"})
        linetest::expectTextJsonTextIdentity(line);
}

TEST(VisionLines, FieldsOfTheLines)
{
    auto pos = parseLine("VISION_POS ID = 1 P009");
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->type, 80);
    EXPECT_EQ(as<VisionCommand>(pos)->m_positionId, ('P' << 16) | 9);
    EXPECT_EQ(pos->getRobotPos(), nullptr);
    EXPECT_FALSE(pos->toJson().isMember("RobotPos"));
    auto clear = parseLine("VISION_CLEAR ID = 3.8");
    ASSERT_TRUE(clear);
    EXPECT_EQ(as<VisionCommand>(clear)->ID, 3);
    auto num = parseLine("VISION_POSNUM ID = 2 GI005");
    ASSERT_TRUE(num);
    EXPECT_EQ(as<VisionCommand>(num)->M_STRPOSNUM, "GI005");
    EXPECT_EQ(VisionCommand(77).M_STRPOSNUM, "0");
}

TEST(VisionLines, MalformedAndOtherFamilyLinesAreRefused)
{
    struct Case {
        const char* line;
        int rc;
    };
    const Case cases[] = {
        {"VISION_RUN", PARSE_SYNTAX_ERROR},
        {"VISION_POSNUM ID = 1", PARSE_SYNTAX_ERROR},
        {"VISION_POS ID = 1 GI005", PARSE_SYNTAX_ERROR},
        {"CONVEYOR_OFF", PARSE_SYNTAX_ERROR},
    };
    for (const Case& c : cases) {
        int rc = -1;
        EXPECT_FALSE(parseLine(c.line, &rc)) << c.line;
        EXPECT_EQ(rc, c.rc) << c.line;
    }
}

}  // namespace
