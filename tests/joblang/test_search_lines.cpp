// The seam-search lines: they read and write back in the form their TYPE and PART choose,
// carry their points and numbers, and lines that have no written form are refused.
#include <gtest/gtest.h>

#include "joblang/job_text.h"
#include "joblang/program_job.h"
#include "joblang/robot_pos.h"
#include "joblang/search_commands.h"
#include "line_helpers.h"

#include <vector>

namespace {

using linetest::as;
using linetest::parseLine;

// Checks the seam-search instructions on their way from text to SEARCHCommand, to JSON and back.
// Valid lines are parsed and compared by written text or by field, while refused lines must give
// no command and a syntax error, and refused JSON no command and a non-zero status. The values of
// TYPE and PART decide which operands have to follow, so the tables of lines pair those values
// with fitting and unfitting operands. The last test parses a whole job, because a dynamic search
// takes its position record from the program's table. Expected point fields are packed keys, which
// the helper here computes from letter and number.
int posKey(char letter, int number) { return static_cast<int>(joblang::makePositionKey(letter, number)); }

TEST(SearchLines, ReadWriteAndJsonRoundTrip)
{
    // These lines are already in written form, so a change in blanks, operand order or number
    // format breaks the identity. For SEARCH_CALC with PART 0, TYPE 0 takes two points, 2 three
    // and a number, 4 five, 6 four and a number, 8 six and a number, and 9 two points, a length
    // and a result point.
    for (const char* line : {
             "SEARCH_START ID = 1 TYPE = 2",
             "SEARCH_STATIC ID = 1 2 P003 0.5",
             "SEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 20 PL = 0 ACC = 10",
             "SEARCH_DYNAMIC P001 ID = 3 2 TYPE = 1 P004 0.2",
             "SEARCH_CALC PART = 0 TYPE = 9 P001 P002 15 P003",
             "SEARCH_CALC PART = 0 TYPE = 0 P001 P002",
             "SEARCH_CALC PART = 0 TYPE = 2 P001 P002 P003 4",
             "SEARCH_CALC PART = 0 TYPE = 4 P001 P002 P003 P004 P005",
             "SEARCH_CALC PART = 0 TYPE = 6 P001 P002 P003 P004 7",
             "SEARCH_CALC PART = 0 TYPE = 8 P001 P002 P003 P004 P005 P006 9",
             "SEARCH_CALC PART = 1 TYPE = 0 P001 P002 P003 P004",
             "SEARCH_END ID = 1",
             "SEARCH_OFFSET P1000",
             "SEARCH_OFFSETEND",
             "SEARCH_OFFSET G005 DISABLE",
             "SEARCH_INITIALIZE ID = 1 PRO = 3 CORR = 0",
             "SEARCH_MEASURE ID = 2 POINT = 1 PART = 4 TASK = 5",
             "SEARCH_CORR ID = 1 POINTA = 1 POINTB = 2 POINTC = 3",
             "SEARCH_CANCELCORR ID = 1 USER = 2",
             "SEARCH_CALBR ID = 1 USER = 2 PART = 3 TASK = 4 TOOL = 5",
             "SEARCH_OFF ID = 1",
         })
        linetest::expectTextJsonTextIdentity(line);
}

TEST(SearchLines, LinesReadInOneFormAreWrittenInTheirOwn)
{
    // Reading is looser than writing. A delay left out is written as 0, VJ becomes V, TYPE 7 drops
    // the 15 between its points, an ID of 2.7 is cut to 2, and ON and OFF become 1 and 0. The
    // small delay must keep its plain decimals instead of turning into exponent form.
    const linetest::Rewritten cases[] = {
        {"SEARCH_STATIC ID = 1 2 P003", "SEARCH_STATIC ID = 1 2 P003 0"},
        {"SEARCH_DYNAMIC P001 ID = 1 TYPE = 0 VJ = 20 PL = 1 ACC = 10",
         "SEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 20 PL = 1 ACC = 10"},
        {"SEARCH_CALC PART = 0 TYPE = 7 P001 P002 15 P003", "SEARCH_CALC PART = 0 TYPE = 7 P001 P002 P003"},
        {"SEARCH_START ID = 2.7 TYPE = 2", "SEARCH_START ID = 2 TYPE = 2"},
        {"SEARCH_INITIALIZE ID = 1 PRO = ON CORR = OFF", "SEARCH_INITIALIZE ID = 1 PRO = 1 CORR = 0"},
        {"SEARCH_STATIC ID = 1 2 P003 0.00001", "SEARCH_STATIC ID = 1 2 P003 0.00001"},
    };
    for (const auto& c : cases) {
        auto cmd = parseLine(c.in);
        ASSERT_TRUE(cmd) << c.in;
        EXPECT_EQ(cmd->toString(), c.out) << c.in;
        // The written form has to be stable: reading it again must give the same text, or a job
        // would change with each save.
        auto back = parseLine(c.out);
        ASSERT_TRUE(back) << c.out;
        EXPECT_EQ(back->toString(), c.out);
    }
}

TEST(SearchLines, FieldsOfTheLines)
{
    auto dyn = parseLine("SEARCH_DYNAMIC P001 ID = 3 2 TYPE = 1 P004 0.2");
    ASSERT_TRUE(dyn);
    const auto* d = as<SEARCHCommand>(dyn);
    EXPECT_EQ(d->ID, 3);
    // With TYPE = 1 the line carries a second number after the ID and ends in a point and a delay,
    // in place of the V, PL and ACC of TYPE = 0.
    EXPECT_EQ(d->tableID, 2);
    EXPECT_EQ(d->pointEffet, 1);
    // The field holds the packed key, not the point number: P001 is 5242880 + 1.
    EXPECT_EQ(d->position1Id, posKey('P', 1));
    EXPECT_EQ(d->positionOutId, posKey('P', 4));
    EXPECT_DOUBLE_EQ(d->delay, 0.2);

    auto calc = parseLine("SEARCH_CALC PART = 0 TYPE = 9 P001 P002 15 P003");
    ASSERT_TRUE(calc);
    EXPECT_DOUBLE_EQ(as<SEARCHCommand>(calc)->length, 15);
    // In TYPE 9 the number between the points is the length, and the last point is the result, not
    // a third input.
    EXPECT_EQ(as<SEARCHCommand>(calc)->positionOutId, posKey('P', 3));
    auto frame = parseLine("SEARCH_CALC PART = 0 TYPE = 8 P001 P002 P003 P004 P005 P006 9");
    ASSERT_TRUE(frame);
    EXPECT_EQ(as<SEARCHCommand>(frame)->position6Id, posKey('P', 6));
    // TYPE 8 fills all six input points, so the number at the end goes to coordNum and not to
    // length.
    EXPECT_EQ(as<SEARCHCommand>(frame)->coordNum, 9);

    auto offset = parseLine("SEARCH_OFFSET P005");
    ASSERT_TRUE(offset);
    EXPECT_EQ(as<SEARCHCommand>(offset)->position1Id, posKey('P', 5));
    // The offset's point is found in position1Id only. Code that goes through getPositionId or
    // getRobotPos gets 0 and nullptr for this line.
    EXPECT_EQ(offset->getPositionId(), 0);
    EXPECT_EQ(offset->getRobotPos(), nullptr);

    auto calbr = parseLine("SEARCH_CALBR ID = 1 USER = 2 PART = 3 TASK = 4 TOOL = 5");
    ASSERT_TRUE(calbr);
    const Json::Value json = calbr->toJson();
    // The JSON keys differ from the words of the line, so the four distinct numbers 2 to 5 show
    // that no two fields are swapped.
    EXPECT_EQ(json["m_searchUserCoord"], 2);
    EXPECT_EQ(json["m_searchWorkPieNum"], 3);
    EXPECT_EQ(json["m_searchtaskNum"], 4);
    EXPECT_EQ(json["m_searchToolCoord"], 5);

    // Constructor defaults; a JSON read does not keep them.
    SEARCHCommand fresh(149);
    EXPECT_EQ(fresh.ID, 1);
    EXPECT_EQ(fresh.tableID, 1);
    EXPECT_EQ(fresh.senseType, 1);
    EXPECT_EQ(fresh.coordNum, 1);
    // Reading overwrites each field, and a key that is absent gives 0, so the constructor's 1 in
    // ID and coordNum is lost.
    EXPECT_TRUE(fresh.fromJson(linetest::parseJson(R"({"type":149})"), nullptr));
    EXPECT_EQ(fresh.ID, 0);
    EXPECT_EQ(fresh.coordNum, 0);
}

TEST(SearchLines, LinesWithoutAWrittenFormAreRefused)
{
    // Each line breaks one form: TYPE or the table number is absent, the table number has a
    // fraction, a dynamic line has the tail of the other TYPE, PART or TYPE is out of range, or
    // there are too few or too many operands. Unlike the ID, which may be cut from 2.7 to 2, a
    // table number of 2.5 is refused.
    for (const char* line : {
             "SEARCH_START ID = 1",
             "SEARCH_STATIC ID = 1 P003",
             "SEARCH_STATIC ID = 1 2.5 P003",
             "SEARCH_DYNAMIC P001 ID = 1 TYPE = 1 V = 20 PL = 0 ACC = 10",
             "SEARCH_DYNAMIC P001 ID = 1 2 TYPE = 0 P004 0.2",
             "SEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 20 PL = 0",
             "SEARCH_CALC PART = 2 TYPE = 0 P001 P002",
             "SEARCH_CALC PART = 0 TYPE = 10 P001 P002",
             "SEARCH_CALC PART = 0 TYPE = 5 P001 P002",
             "SEARCH_CALC PART = 0 TYPE = 2 P001 P002 P003",
             "SEARCH_CALC PART = 0 TYPE = 1 P001",
             "SEARCH_CALC PART = 0 TYPE = 1 P001 P002 3.5",
             "SEARCH_CALC PART = 0 TYPE = 9 P001 P002 15 P003 P004",
             "SEARCH_OFFSET",
             "SEARCH_OFFSETEND P001",
             "SEARCH_CORR ID = 1 POINTA = 1 POINTB = 2",
             "SEARCH_CALBR ID = 1 USER = 2 PART = 3 TASK = 4 TOOL = 5.5",
             "SEARCH_MEASURE ID = 1 POINTA = 1 PART = 2 TASK = 3",
         }) {
        int rc = -1;
        EXPECT_FALSE(parseLine(line, &rc)) << line;
        EXPECT_EQ(rc, PARSE_SYNTAX_ERROR) << line;
    }
}

TEST(SearchLines, JsonThatWouldWriteNoReadableLineIsRefused)
{
    // The point keys are packed values: 5242881 is P001, but 65537 is (1 << 16) + 1 and has no
    // letter in its upper part. The other entries lack points their calculType needs, use a
    // pointEffet other than 0 or 1, or have a point key of 0.
    for (const char* text : {
             R"({"type":152,"artifactType":2,"calculType":0,"position1Id":65537,"positionOutId":65538})",
             R"({"type":152,"artifactType":0,"calculType":3,"position1Id":5242881,"positionOutId":5242882})",
             R"({"type":151,"pointEffet":2,"position1Id":5242881})",
             R"({"type":154,"position1Id":0})",
         }) {
        int status = -1;
        EXPECT_FALSE(linetest::fromJson(text, &status)) << text;
        // Only failure is fixed here, not which status is given.
        EXPECT_NE(status, 0) << text;
    }
}

TEST(SearchLines, DynamicSearchRecordsComeFromTheTableOrTheirOwnJson)
{
    const char* text =
        "P001=1,1,0,0,0,0,0,100,200,300,0,0,0,0\n"
        "SEARCH_DYNAMIC P001 ID = 1 TYPE = 0 V = 50 PL = 0 ACC = 100\n"
        "SEARCH_DYNAMIC P009 ID = 1 1 TYPE = 1 P003 0\n";
    std::unique_ptr<ProgramJOB> program;
    ASSERT_EQ(joblang::parseJobText(text, program), PARSE_OK);
    // The P001= line fills the position table and is not counted as an instruction.
    ASSERT_EQ(program->getCommandList().size(), 2u);
    // The pointers are borrowed from the program's list, so the program must outlive them.
    const std::vector<Command*> list = {program->getCommandList().front().get(),
                                        program->getCommandList().back().get()};
    ASSERT_NE(list[0]->getRobotPos(), nullptr);
    // Index 8 is the ninth number of the position line, the 200.
    EXPECT_DOUBLE_EQ(list[0]->getRobotPos()->data[8], 200);
    EXPECT_EQ(list[1]->getRobotPos(), nullptr);  // P009 is not in the table

    // A record whose key the table holds refers to the table's; a static search keeps none.
    Json::Value json = list[0]->toJson();
    // The changed number makes the JSON differ from the table, yet the command must still end up
    // with the table's own record.
    json["RobotPos"]["data"][8] = 999;
    SEARCHCommand fromTable(151);
    EXPECT_TRUE(fromTable.fromJson(json, program.get()));
    EXPECT_EQ(fromTable.getRobotPos(), list[0]->getRobotPos());
    json["type"] = 150;
    SEARCHCommand staticLine(150);
    EXPECT_TRUE(staticLine.fromJson(json, program.get()));
    EXPECT_EQ(staticLine.getRobotPos(), nullptr);
    json["type"] = 151;
    // With noFile set, the command builds its own record from the JSON even though the table holds
    // P001, hence a different pointer. The type has to be back at 151 first, as a static search
    // would keep no record.
    json["noFile"] = true;
    SEARCHCommand own(151);
    EXPECT_TRUE(own.fromJson(json, program.get()));
    ASSERT_NE(own.getRobotPos(), nullptr);
    EXPECT_NE(own.getRobotPos(), list[0]->getRobotPos());
}

}  // namespace
