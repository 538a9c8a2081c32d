// The arc-welding lines: they read and write back in their own form, set the fields the runs
// use, and the malformed ones are refused at load.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "joblang/arc_commands.h"
#include "line_helpers.h"

namespace {

TEST(ArcLines, WrittenLinesReadBackUnchanged)
{
    for (const char* line : {
             "ARCON #2",
             "ARCOFF ",
             "ARCSET V= 20.5 A= 180",
             "WVON #1",
             "WVOFF ",
             "FEEDWIRE T = 1.5",
             "ARCBUILTIN ID = 3 1 0.5",
             "ARCBUILTIN ID = 0",
             "TIGWELDON T = 2 L2 = 5",
             "TIGWELDON L1 = 3 L2 = 5",
             "TIGWELDOFF",
             "ARCON #7 DISABLE",
         })
        linetest::expectTextJsonTextIdentity(line);
}

TEST(ArcLines, LinesAsWrittenByHandAndTheirFields)
{
    struct Case {
        const char* line;
        const char* printed;
        int type;
    };
    const Case cases[] = {
        {"ARCON # 3", "ARCON #3", 23},
        {"ARCON #ON", "ARCON #1", 23},
        {"ARCOFF", "ARCOFF ", 24},
        {"ARCSET V= 20 A= 180.25", "ARCSET V= 20 A= 180.25", 25},
        {"FEEDWIRE T = 0.35", "FEEDWIRE T = 0.35", 68},
        // A line keeps five values and is written with what it kept.
        {"ARCBUILTIN ID = 2.9 1 2 3 4 5 6", "ARCBUILTIN ID = 2 1 2 3 4 5", 168},
        {"ARCBUILTIN ID = 4 1 2 3 4 5 6 7 8", "ARCBUILTIN ID = 4 1 2 3 4 5", 168},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto cmd = linetest::parseLine(c.line);
        ASSERT_TRUE(cmd);
        EXPECT_EQ(cmd->type, c.type);
        EXPECT_EQ(cmd->toString(), c.printed);
    }
    auto set = linetest::parseLine("ARCSET V= 21.5 A= 180");
    auto* arc = linetest::as<ARCCommand>(set);
    ASSERT_TRUE(arc);
    EXPECT_EQ(arc->voltage, 21.5);
    EXPECT_EQ(arc->current, 180.0);
    auto builtin = linetest::parseLine("ARCBUILTIN ID = 4 1 2 3 4 5 6 7");
    auto* b = linetest::as<ARCBUILTINCommand>(builtin);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->Value, std::vector<double>({1, 2, 3, 4, 5}));
    EXPECT_EQ(b->toJson()["Value"].size(), 5u);
    auto tig = linetest::parseLine("TIGWELDON L1 = 10 L2 = 20");
    auto* t = linetest::as<TIGWeldCommand>(tig);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->typeOFTIG, 2);
    EXPECT_EQ(t->l1, 10.0);
    EXPECT_EQ(t->l2, 20.0);
    EXPECT_EQ(t->timeOFTIG, 0.0);
}

TEST(ArcLines, JsonOfEachClass)
{
    // The record keeps every value JSON gives, unlike a line, and writes them all; the
    // factory makes it (a job file read again keeps five).
    ARCBUILTINCommand six(168);
    ASSERT_TRUE(six.fromJson(linetest::parseJson(R"({"type":168,"ID":4,"Value":[1,2,3,4,5,6]})"), nullptr));
    EXPECT_EQ(six.Value.size(), 6u);
    EXPECT_EQ(six.toString(), "ARCBUILTIN ID = 4 1 2 3 4 5 6");
    EXPECT_EQ(six.toJson()["Value"].size(), 6u);
    EXPECT_EQ(linetest::parseLine(six.toString())->toString(), "ARCBUILTIN ID = 4 1 2 3 4 5");
    int status = -1;
    auto made = linetest::fromJson(R"({"type":168,"ID":4,"Value":[1,2,3,4,5,6]})", &status);
    EXPECT_EQ(status, CMD_JSON_OK);
    ASSERT_TRUE(linetest::as<ARCBUILTINCommand>(made));
    EXPECT_EQ(made->toString(), "ARCBUILTIN ID = 4 1 2 3 4 5 6");
    EXPECT_EQ(made->toJson()["Value"].size(), 6u);
    // None at all: no "Value" key and the bare line.
    auto none = linetest::fromJson(R"({"type":168,"ID":4})");
    ASSERT_TRUE(linetest::as<ARCBUILTINCommand>(none));
    EXPECT_EQ(none->toString(), "ARCBUILTIN ID = 4");
    EXPECT_FALSE(none->toJson().isMember("Value"));
    // Values past six digits are written in full and read back as they were.
    auto large = linetest::fromJson(R"({"type":168,"ID":4,"Value":[2147483647,1234567,-0.00001234]})");
    ASSERT_TRUE(linetest::as<ARCBUILTINCommand>(large));
    EXPECT_EQ(large->toString(), "ARCBUILTIN ID = 4 2147483647 1234567 -0.00001234");
    auto read = linetest::parseLine(large->toString());
    auto* back = linetest::as<ARCBUILTINCommand>(read);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Value, std::vector<double>({2147483647.0, 1234567.0, -0.00001234}));
    auto five = linetest::fromJson(R"({"type":168,"ID":4,"Value":[1,2.5,3,4,5]})");
    ASSERT_TRUE(linetest::as<ARCBUILTINCommand>(five));
    EXPECT_EQ(five->toString(), "ARCBUILTIN ID = 4 1 2.5 3 4 5");
    // No "Value" key for an empty list; the form's own keys only.
    EXPECT_FALSE(ARCBUILTINCommand(168).toJson().isMember("Value"));
    const Json::Value off = TIGWeldCommand(66).toJson();
    EXPECT_FALSE(off.isMember("typeOFTIG"));
    EXPECT_TRUE(off.isMember("l2"));
    // Missing keys read as 0.
    auto arc = linetest::fromJson(R"({"type":23})");
    ASSERT_TRUE(linetest::as<ARCCommand>(arc));
    EXPECT_EQ(arc->toString(), "ARCON #0");
}

TEST(ArcLines, WrongJsonKindsAreRefused)
{
    for (const char* text : {
             R"({"type":23,"arcParameterId":"2"})",
             R"({"type":25,"voltage":[20]})",
             R"({"type":168,"ID":1,"Value":"1 2"})",
             R"({"type":168,"ID":1,"Value":[1,"x"]})",
             R"({"type":65,"typeOFTIG":1,"timeOFTIG":"2"})",
         }) {
        int status = 0;
        EXPECT_FALSE(linetest::fromJson(text, &status)) << text;
    }
}

TEST(ArcLines, MalformedLinesAreSyntaxErrors)
{
    for (const char* line : {
             "ARCON #2.5",
             "ARCON 2",
             "ARCSET V =20 A= 100",
             "ARCSET A= 100 V= 20",
             "TIGTIME = 2",
             "TIGWELDON TIGTIME = 2 L2 = 5",
             "TIGWELDON T = 2",
             "FEEDWIRE 2",
             "ARCBUILTIN 3",
         }) {
        int rc = -1;
        EXPECT_FALSE(linetest::parseLine(line, &rc)) << line;
        EXPECT_EQ(rc, PARSE_SYNTAX_ERROR) << line;
    }
}

}  // namespace
