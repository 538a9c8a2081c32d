// The spray lines' JSON: what a line leaves unset keeps the constructor's value, the explicit
// values of SPRAY_ON travel in the JSON whether or not the line writes them, and the line
// read back from that JSON is the line written.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>

#include "line_helpers.h"

namespace {

using linetest::fromJson;
using linetest::parseLine;

TEST(SprayJson, LinesGiveTheirFieldsAndReadBackFromTheirJson)
{
    const struct {
        const char* line;
        const char* written;
        int anaID;
        double flow, sector, atom;
        int colorID;
    } cases[] = {
        // The line sets no analog group: the constructor's 1 stays and is not written.
        {"SPRAY_CHANGE G = 1 T = 3 COLOR = 2", "SPRAY_CHANGE G = 1 T = 3 COLOR = 2", 1, 0, 0, 0, 2},
        {"SPRAY_ON G = 1 T = 2 AO = 3", "SPRAY_ON G = 1 T = 2 AO = 3", 3, 0, 0, 0, 1},
        {"SPRAY_ON G = 1 T = 2 AO = 0 30 45 60", "SPRAY_ON G = 1 T = 2 AO = 0 30 45 60", 0, 30, 45, 60, 1},
        // A group other than 0 writes no explicit values, though it holds them.
        {"SPRAY_ON G = 1 T = 2 AO = 3 30 45 60", "SPRAY_ON G = 1 T = 2 AO = 3", 3, 30, 45, 60, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto cmd = parseLine(c.line);
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->toString(), c.written);
        const Json::Value json = cmd->toJson();
        EXPECT_EQ(json["gunID"].asInt(), 1);
        EXPECT_EQ(json["anaID"].asInt(), c.anaID);
        EXPECT_EQ(json["flow"].asDouble(), c.flow);
        EXPECT_EQ(json["sector"].asDouble(), c.sector);
        EXPECT_EQ(json["atom"].asDouble(), c.atom);
        EXPECT_EQ(json["colorID"].asInt(), c.colorID);
        auto back = fromJson(Json::FastWriter().write(json));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->toString(), c.written);
        EXPECT_EQ(back->toJson(), json);
    }
    // JSON without a key reads 0 there: a colour change without "anaID" writes the same line.
    auto change = fromJson(R"({"type": 122, "gunID": 1, "seqID": 3, "colorID": 2})");
    ASSERT_TRUE(change);
    EXPECT_EQ(change->toJson()["anaID"].asInt(), 0);
    EXPECT_EQ(change->toString(), "SPRAY_CHANGE G = 1 T = 3 COLOR = 2");
}

}  // namespace
