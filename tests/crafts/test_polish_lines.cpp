// The polishing instructions' job lines and JSON: each form reads back to its line, and a
// real where a whole number belongs is a syntax error.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "joblang/job_parser.h"
#include "joblang/polish_commands.h"

namespace {

std::unique_ptr<Command> parsePolishLine(const std::string& line, bool& ok)
{
    std::vector<std::unique_ptr<Command>> out;
    JobParseError error;
    ok = joblang::parseStatementText(line + "\n", out, &error) >= 0 && out.size() == 1;
    return ok ? std::move(out[0]) : nullptr;
}

TEST(PolishLines, EachFormReadsBackToItsLine)
{
    const struct {
        const char* line;
        const char* written;  // null: as read
        int type;
    } cases[] = {
        {"POLISH_CONTINUE ID = 1 TIMES = 3 ANGLE = 45 2", nullptr, 129},
        {"POLISH_CONTINUE ID = 1 TIMES = 3 ANGLE = 45 2.7", "POLISH_CONTINUE ID = 1 TIMES = 3 ANGLE = 45 2", 129},
        {"POLISH_CONTINUE ID = 2 TIMES = 0 ANGLE = -30", "POLISH_CONTINUE ID = 2 TIMES = 0 ANGLE = -30 0", 129},
        {"POLISH_OFF ID = 7", nullptr, 130},
        {"POLISH_EDGE P001 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 T = 3 ID = 2 ANGLE = 1.5 0", nullptr, 107},
        {"POLISH_EDGE P001 V = 1000000 mm/s PL = 0 ACC = 0.00001 DEC = 50 T = 1 ID = 1 ANGLE = 0 0", nullptr, 107},
    };
    for (const auto& c : cases) {
        bool ok = false;
        std::unique_ptr<Command> cmd = parsePolishLine(c.line, ok);
        ASSERT_TRUE(ok) << c.line;
        EXPECT_EQ(cmd->type, c.type) << c.line;
        const std::string written = cmd->toString();
        EXPECT_EQ(written, c.written ? c.written : c.line);
        bool again = false;
        std::unique_ptr<Command> back = parsePolishLine(written, again);
        ASSERT_TRUE(again) << written;
        EXPECT_EQ(back->toString(), written);
        if (c.type == 107) continue;
        POLISHCommand fromJson(c.type);
        EXPECT_TRUE(fromJson.fromJson(cmd->toJson(), nullptr)) << c.line;
        EXPECT_EQ(fromJson.toString(), written);
    }
}

TEST(PolishLines, MalformedLinesAreSyntaxErrors)
{
    for (const char* line :
         {"POLISH_CONTINUE ID = 1 TIMES = 3 ANGLE = 4.5", "POLISH_CONTINUE ID = 1.5 TIMES = 3 ANGLE = 4",
          "POLISH_CONTINUE ID = 1 TIMES = 2.5 ANGLE = 4", "POLISH_CONTINUE ID = 1 ANGLE = 4", "POLISH_OFF",
          "POLISH_OFF ID = 1.5", "POLISH_OFF ID = x"}) {
        bool ok = true;
        (void)parsePolishLine(line, ok);
        EXPECT_FALSE(ok) << line;
    }
}

TEST(PolishLines, JsonCarriesEveryFieldAndMissingKeysReadZero)
{
    POLISHCommand cmd(129);
    cmd.times = 4;
    cmd.angle = -20;
    cmd.polishID = 3;
    cmd.time = 9;
    const Json::Value json = cmd.toJson();
    EXPECT_EQ(json["type"].asInt(), 129);
    EXPECT_EQ(json["times"].asInt(), 4);
    EXPECT_EQ(json["angle"].asInt(), -20);
    EXPECT_EQ(json["polishID"].asInt(), 3);
    EXPECT_EQ(json["time"].asInt(), 9);
    Json::Value empty;
    empty["type"] = 130;
    POLISHCommand off(130);
    EXPECT_TRUE(off.fromJson(empty, nullptr));
    EXPECT_EQ(off.polishID, 0);
    EXPECT_EQ(off.toString(), "POLISH_OFF ID = 0");
    Json::Value text;
    text["type"] = 129;
    text["times"] = "3";
    POLISHCommand refused(129);
    EXPECT_FALSE(refused.fromJson(text, nullptr));
}

}  // namespace
