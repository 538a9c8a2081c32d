// The press-tending lines: each form reads, writes back as it stands and survives its JSON
// form; the fields land where the run side takes them; malformed lines are syntax errors.
#include <gtest/gtest.h>

#include <json/json.h>

#include "../joblang/line_helpers.h"
#include "joblang/program_job.h"
#include "joblang/punch_commands.h"
#include "joblang/robot_pos.h"

namespace {

using linetest::as;
using linetest::parseLine;

// Press lines are parsed to PUNCHCommand objects whose fields, text and JSON are then compared
// with literal expectations. The numeric types and defaults are spelled out in the tests, so
// renumbering a type or changing a default shows up as a failure. The last test leaves the text
// parser aside and builds commands from JSON with a ProgramJOB, checking which position record
// each command ends up pointing to.
TEST(PunchLines, ReadWriteAndJsonRoundTrip)
{
    for (const char* line :
         {"PUNCH 1", "PUNCH 0", "PUNCH_PICK 500 1", "PUNCH_LAY 1500 0", "PUNCH_MOVE MovJ P001 50 0",
          "PUNCH_MOVE MovL P012 30.5 1", "PUNCH_PICKPOS MovL P1000 20 1", "PUNCH_LAYPOS MovJ P003 100 0",
          "PUNCH_PICKSAFEPOS MovJ P002 80 1 1", "PUNCH_PICKUPPERPOS MovL P005 60 0 2",
          "PUNCH_LAYSAFEPOS MovL P004 80 1 2", "PUNCH_LAYUPPERPOS MovJ P006 40 1 1", "PUNCH_MOVE MovC P001 50 0"})
        linetest::expectTextJsonTextIdentity(line);
}

TEST(PunchLines, FieldsOfTheLines)
{
    struct Case {
        const char* line;
        int type;
        double time;
        int unDelete;
        const char* moveType;
        int position;
        double v;
        int mark;
        int step;
    };
    // Operands a form lacks are expected at their defaults: MovJ, position 0, speed 0, mark 0,
    // step 1. A position packs its letter above bit 16, so P012 is (80 << 16) | 12 = 5242892. The
    // step 3.9 must come out as 3, which pins truncation rather than rounding.
    const Case cases[] = {
        {"PUNCH 1", 158, 0.0, 1, "MovJ", 0, 0.0, 0, 1},
        {"PUNCH_PICK 1500 0", 160, 1500.0, 0, "MovJ", 0, 0.0, 0, 1},
        {"PUNCH_LAY 20 1", 164, 20.0, 1, "MovJ", 0, 0.0, 0, 1},
        {"PUNCH_MOVE MovL P012 30.5 1", 159, 0.0, 1, "MovL", ('P' << 16) | 12, 30.5, 1, 1},
        {"PUNCH_LAYSAFEPOS MovL P004 80 1 2", 165, 0.0, 1, "MovL", ('P' << 16) | 4, 80.0, 1, 2},
        {"PUNCH_PICKUPPERPOS MovJ P007 10 0 3.9", 162, 0.0, 1, "MovJ", ('P' << 16) | 7, 10.0, 0, 3},
    };
    for (const Case& c : cases) {
        auto cmd = parseLine(c.line);
        ASSERT_TRUE(cmd) << c.line;
        const PUNCHCommand* p = as<PUNCHCommand>(cmd);
        // The cast result is checked with ASSERT because the expectations below dereference it.
        ASSERT_NE(p, nullptr) << c.line;
        EXPECT_EQ(p->type, c.type) << c.line;
        EXPECT_EQ(p->time, c.time) << c.line;
        EXPECT_EQ(p->unDelete, c.unDelete) << c.line;
        EXPECT_EQ(p->moveType, c.moveType) << c.line;
        EXPECT_EQ(p->getPositionId(), c.position) << c.line;
        EXPECT_EQ(p->V, c.v) << c.line;
        EXPECT_EQ(p->markPoint, c.mark) << c.line;
        EXPECT_EQ(p->step, c.step) << c.line;
    }
}

TEST(PunchLines, MalformedLinesAreSyntaxErrors)
{
    // Each line lacks one operand: the switch value, the second pick value, the move type, the
    // position, the step and finally the mark.
    for (const char* line : {"PUNCH", "PUNCH_PICK 500", "PUNCH_MOVE P001 50 0", "PUNCH_MOVE MovJ 50 0",
                             "PUNCH_LAYSAFEPOS MovL P004 80 1", "PUNCH_MOVE MovJ P001 50"}) {
        int rc = -1;
        EXPECT_FALSE(parseLine(line, &rc)) << line;
        EXPECT_EQ(rc, PARSE_SYNTAX_ERROR) << line;
    }
}

TEST(PunchLines, JsonTimeIsWholeAndAPositionJoinsTheProgramTable)
{
    int status = -1;
    auto pick = linetest::fromJson(R"({"type":160,"time":2.7,"unDelete":0})", &status);
    ASSERT_TRUE(pick) << status;
    EXPECT_EQ(as<PUNCHCommand>(pick)->time, 2.0);
    EXPECT_EQ(pick->toString(), "PUNCH_PICK 2 0");

    // Declared ahead of the commands and so destroyed after them, since their getRobotPos() points
    // into this program's table.
    ProgramJOB program;
    RobotPos pos;
    pos.ctype = 'P';
    pos.key = ('P' << 16) | 7;
    Json::Value json;
    json["type"] = 159;
    json["moveType"] = "MovL";
    json["positionId"] = static_cast<int>(pos.key);
    json["V"] = 20;
    json["RobotPos"] = pos.toJson();
    std::unique_ptr<Command> first(joblang::createCommandFromJson(json, &program, &status));
    // The same JSON a second time must find P7 already in the table and share that record, hence
    // the pointer comparison.
    std::unique_ptr<Command> second(joblang::createCommandFromJson(json, &program, &status));
    ASSERT_TRUE(first && second);
    ASSERT_NE(program.findPos('P', 7), nullptr);
    EXPECT_EQ(first->getRobotPos(), program.findPos('P', 7));
    EXPECT_EQ(second->getRobotPos(), first->getRobotPos());
    // Marked as a no-file instruction, it keeps a record of its own.
    json["noFile"] = true;
    std::unique_ptr<Command> own(joblang::createCommandFromJson(json, &program, &status));
    ASSERT_TRUE(own);
    // A null pointer would also differ from the shared record, so presence is checked before the
    // inequality.
    EXPECT_NE(own->getRobotPos(), nullptr);
    EXPECT_NE(own->getRobotPos(), first->getRobotPos());
    // A wrongly typed member refuses the JSON.
    EXPECT_FALSE(linetest::fromJson(R"({"type":159,"moveType":3})"));
}

}  // namespace
