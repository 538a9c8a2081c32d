// The seam-tracking lines: they read, write back in their own form and go through JSON, and
// lines missing their numbers are refused with the line.
#include <gtest/gtest.h>

#include <vector>

#include "joblang/job_parser.h"
#include "joblang/track_commands.h"
#include "line_helpers.h"

namespace {

using linetest::as;
using linetest::parseLine;

// Checks the laser and arc tracking instructions as text, as fields and as JSON. The type number
// held by a TRACKCommand or ARCTRACKCommand selects the line it writes, and a type foreign to the
// class gives the unknown-command text. Refused lines go through parseStatementText instead of the
// parseLine helper, because that call also tells on which line the error lies.
TEST(TrackLines, ReadWriteAndJsonRoundTrip)
{
    for (const char* line : {
             "LASERTRACK_ON ID = 2 1 0.5",
             "LASERTRACK_ON ID = 1 3 0 DISABLE",
             "LASERTRACK_OFF ID =  2",
             "ARCTRACKON ID = 1",
             "ARCTRACKOFF ID = 4",
         })
        linetest::expectTextJsonTextIdentity(line);
}

TEST(TrackLines, FieldsAndTheirWrittenForm)
{
    // ID and segment are cut to whole numbers, not rounded: 2.9 becomes 2 and 1.7 becomes 1. The
    // delay keeps its fraction.
    auto on = parseLine("LASERTRACK_ON ID = 2.9 1.7 0.25");
    ASSERT_TRUE(on);
    const auto* t = as<TRACKCommand>(on);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->type, 83);
    EXPECT_EQ(t->ID, 2);
    EXPECT_EQ(t->segmentParam, 1);
    EXPECT_DOUBLE_EQ(t->delay, 0.25);
    EXPECT_EQ(t->toString(), "LASERTRACK_ON ID = 2 1 0.25");

    // The closer keeps the constructor's segment and delay, and is written with two blanks.
    auto off = parseLine("LASERTRACK_OFF ID = 2");
    ASSERT_TRUE(off);
    const auto* f = as<TRACKCommand>(off);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, 84);
    EXPECT_EQ(f->ID, 2);
    EXPECT_EQ(f->segmentParam, 1);
    EXPECT_DOUBLE_EQ(f->delay, 0.0);
    EXPECT_EQ(f->toString(), "LASERTRACK_OFF ID =  2");

    auto arc = parseLine("ARCTRACKON ID = 3");
    ASSERT_TRUE(as<ARCTRACKCommand>(arc));
    EXPECT_EQ(as<ARCTRACKCommand>(arc)->ID, 3);

    // A type the class does not write has no line.
    const TRACKCommand other(156);
    // The constructor takes the type as given; a mismatch only shows when the line is written.
    EXPECT_EQ(other.toString(), "#UNKNOWN COMMAND!!");
    const ARCTRACKCommand wrong(83);
    EXPECT_EQ(wrong.toString(), "#UNKNOWN COMMAND!!");
}

TEST(TrackLines, JsonReadsEveryKeyAndMissingKeysGiveZero)
{
    auto c = linetest::fromJson(R"({"type": 83, "ID": 5, "segmentParam": 2, "delay": 1.5})");
    ASSERT_TRUE(as<TRACKCommand>(c));
    EXPECT_EQ(c->toString(), "LASERTRACK_ON ID = 5 2 1.5");
    auto bare = linetest::fromJson(R"({"type": 83})");
    ASSERT_TRUE(as<TRACKCommand>(bare));
    EXPECT_EQ(as<TRACKCommand>(bare)->ID, 0);
    // The constructor's segment is 1, as the closer line shows, but a JSON read replaces it with 0
    // when the key is absent.
    EXPECT_EQ(as<TRACKCommand>(bare)->segmentParam, 0);
    auto arc = linetest::fromJson(R"({"type": 157, "ID": 2})");
    ASSERT_TRUE(as<ARCTRACKCommand>(arc));
    EXPECT_EQ(arc->toString(), "ARCTRACKOFF ID = 2");
}

TEST(TrackLines, LinesWithoutTheirNumbersAreSyntaxErrors)
{
    struct Case {
        const char* text;
        int line;
    };
    // The cases leave out the delay, leave out segment and delay, put a letter where a number
    // belongs, stop after ID, give no operands at all, or drop the "ID =" before the numbers.
    for (const Case& c :
         {Case{"LASERTRACK_ON ID = 1", 0}, Case{"LASERTRACK_ON ID = 1 1", 0}, Case{"NOP\nARCTRACKON ID = x", 1},
          Case{"LASERTRACK_OFF ID", 0}, Case{"ARCTRACKOFF", 0}, Case{"LASERTRACK_ON 1 1 0.5", 0}}) {
        SCOPED_TRACE(c.text);
        std::vector<std::unique_ptr<Command>> out;
        JobParseError err;
        EXPECT_EQ(joblang::parseStatementText(c.text, out, &err), PARSE_SYNTAX_ERROR);
        EXPECT_EQ(err.line, c.line);
    }
}

}  // namespace
