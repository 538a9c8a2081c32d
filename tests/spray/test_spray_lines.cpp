// The spray instructions' job lines and JSON: each form reads back to the same line, reals
// where integers belong are refused, and large and small values stay readable.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "joblang/job_parser.h"
#include "joblang/spray_commands.h"

namespace {

// Returns the command only when the text parses to exactly one, and null otherwise, so a caller
// must check ok before using the pointer.
std::unique_ptr<Command> parseSprayLine(const std::string& line, bool& ok)
{
    std::vector<std::unique_ptr<Command>> out;
    JobParseError error;
    // The size check also guards out[0] below: text that gives no command or several counts as a
    // failure.
    ok = joblang::parseStatementText(line + "\n", out, &error) >= 0 && out.size() == 1;
    return ok ? std::move(out[0]) : nullptr;
}

TEST(SprayLines, EachFormReadsBackToItsLine)
{
    // With AO = 0 the three values belong to the line and are written back; with AO = 3 they are
    // read but left out of the written line. A SPRAY_MOVE without its last number is written with
    // 0.
    const struct {
        const char* line;
        const char* written;  // null: as read
        int type;
    } cases[] = {
        {"SPRAY_ON G = 1 T = 2 AO = 0 30 45 60", nullptr, 120},
        {"SPRAY_ON G = 1 T = 1 AO = 1", nullptr, 120},
        {"SPRAY_ON G = 2 T = 1 AO = 3 30 45 60", "SPRAY_ON G = 2 T = 1 AO = 3", 120},
        {"SPRAY_OFF G = 1", nullptr, 121},
        {"SPRAY_CHANGE G = 1 T = 3 COLOR = 2", nullptr, 122},
        {"SPRAY_MOVE ID = 4 V = 300 mm/s PL = 0 ACC = 50 DEC = 50 0", nullptr, 123},
        {"SPRAY_MOVE ID = 1 V = 200 cm/s PL = 2 ACC = 50 DEC = 50",
         "SPRAY_MOVE ID = 1 V = 200 mm/s PL = 2 ACC = 50 DEC = 50 0", 123},
        {"SPRAY_POSE ID = 2 V = 100 mm/s ACC = 30 DEC = 40 5", nullptr, 124},
        {"SPRAY_MOVE ID = 1 V = 1000000 mm/s PL = 0 ACC = 0.00001 DEC = 50 0", nullptr, 123},
    };
    for (const auto& c : cases) {
        bool ok = false;
        std::unique_ptr<Command> cmd = parseSprayLine(c.line, ok);
        ASSERT_TRUE(ok) << c.line;
        EXPECT_EQ(cmd->type, c.type) << c.line;
        const std::string written = cmd->toString();
        EXPECT_EQ(written, c.written ? c.written : c.line);
        // The second pass starts from the written line, not the case's own, so a form that is
        // rewritten once must then stay the same.
        bool again = false;
        std::unique_ptr<Command> back = parseSprayLine(written, again);
        ASSERT_TRUE(again) << written;
        EXPECT_EQ(back->toString(), written);
        // The JSON form carries the same instruction.
        SPRAYCommand fromJson(c.type);
        // The object is built with the case's type before it reads the JSON, and the result is
        // compared through its line, so a field that the line doesn't show isn't checked here.
        EXPECT_TRUE(fromJson.fromJson(cmd->toJson(), nullptr)) << c.line;
        EXPECT_EQ(fromJson.toString(), written);
    }
}

TEST(SprayLines, MalformedLinesAreSyntaxErrors)
{
    for (const char* line :
         {"SPRAY_ON G = 1.5 T = 1 AO = 1", "SPRAY_ON G = 1 T = 1", "SPRAY_OFF", "SPRAY_OFF G = x",
          "SPRAY_CHANGE G = 1 T = 2 COLOR = 2.5", "SPRAY_MOVE ID = 1 V = 200 PL = 0 ACC = 50 DEC = 50",
          "SPRAY_POSE ID = 1 V = 200 mm/s DEC = 50", "SPRAY_ON G = 1 T = 1 AO = 0 30 45"}) {
        // Starts as the wrong answer, so only the parser's refusal can make the check pass.
        bool ok = true;
        (void)parseSprayLine(line, ok);
        EXPECT_FALSE(ok) << line;
    }
}

TEST(SprayLines, JsonOfAnotherKindIsRefusedAndMissingKeysReadZero)
{
    // The type is that of a SPRAY_ON, but gunID is a string instead of a number.
    Json::Value json;
    json["type"] = 120;
    json["gunID"] = "1";
    SPRAYCommand cmd;
    EXPECT_FALSE(cmd.fromJson(json, nullptr));
    Json::Value empty;
    empty["type"] = 121;
    SPRAYCommand off(121);
    EXPECT_TRUE(off.fromJson(empty, nullptr));
    EXPECT_EQ(off.gunID, 0);
    EXPECT_EQ(off.toString(), "SPRAY_OFF G = 0");
}

}  // namespace
