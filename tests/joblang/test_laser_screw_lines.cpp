// The laser switch and screwdriver lines: they read and write back unchanged, the result
// variable's kind follows its name, and malformed lines are refused.
#include <gtest/gtest.h>

#include <string>

#include "joblang/laser_commands.h"
#include "joblang/screw_commands.h"
#include "line_helpers.h"

namespace {

TEST(LaserScrewLines, WrittenLinesReadBackUnchanged)
{
    for (const char* line : {
             "LASER_ON ID = 3",
             "LASER_ON ID = 9 DISABLE",
             "LASER_OFF",
             "SCREW ID = 2 TIGHT I005",
             "SCREW ID = 15 UNSCREW GB002",
             "SCREW ID = 1 FREE GD003 2.5",
             "SCREW ID = 1 TIGHT [-]",
         })
        linetest::expectTextJsonTextIdentity(line);
}

TEST(LaserScrewLines, FieldsOfTheLines)
{
    auto on = linetest::parseLine("LASER_ON ID = 2.9");
    auto* l = linetest::as<LASERCommand>(on);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->type, 59);
    EXPECT_EQ(l->ID, 2);
    auto off = linetest::parseLine("LASER_OFF");
    ASSERT_TRUE(linetest::as<LASERCommand>(off));
    EXPECT_EQ(linetest::as<LASERCommand>(off)->ID, 1);
    auto offJson = linetest::fromJson(R"({"type": 60})");
    ASSERT_TRUE(offJson);
    EXPECT_EQ(linetest::as<LASERCommand>(offJson)->ID, 0);
    EXPECT_EQ(offJson->toString(), "LASER_OFF");

    auto screw = linetest::parseLine("SCREW ID = 1 FREE I001 2.5");
    auto* s = linetest::as<SCREWCommand>(screw);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->type, 141);
    EXPECT_EQ(s->screwType, 2);
    EXPECT_DOUBLE_EQ(s->maxSpinTime, 2.5);
    const Json::Value json = s->toJson();
    EXPECT_EQ(json["screwType"].asInt(), 2);
    EXPECT_EQ(json["varType"].asInt(), 0);
    EXPECT_TRUE(json["maxSpinTime"].isDouble());
}

TEST(LaserScrewLines, VariableKindFromName)
{
    const struct {
        const char* name;
        int kind;
    } cases[] = {{"I005", 0},  {"D001", 1},  {"B002", 2},  {"A001", 2}, {"GI001", 3},
                 {"GD003", 4}, {"GB001", 5}, {"GA002", 5}, {"[-]", 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(joblang::screwVarTypeOf(c.name), c.kind) << c.name;
        auto cmd = linetest::parseLine(std::string("SCREW ID = 1 TIGHT ") + c.name);
        ASSERT_TRUE(cmd) << c.name;
        EXPECT_EQ(linetest::as<SCREWCommand>(cmd)->varType, c.kind) << c.name;
    }
}

TEST(LaserScrewLines, MalformedLinesAreSyntaxErrors)
{
    for (const char* line : {
             "LASER_ON",
             "LASER_ON 3",
             "SCREW ID = 1 I005",
             "SCREW ID = 1 TIGHT",
             "SCREW ID = 1 FREE GD003",
             "SCREW TIGHT I005",
         }) {
        int rc = -1;
        EXPECT_FALSE(linetest::parseLine(line, &rc)) << line;
        EXPECT_EQ(rc, PARSE_SYNTAX_ERROR) << line;
    }
}

}  // namespace
