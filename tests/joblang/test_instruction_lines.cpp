// Instruction lines: text -> Command -> JSON text -> Command -> text, the fields the lines
// set, the canonical forms of lines written otherwise, and the lines that are refused.
#include <gtest/gtest.h>

#include <json/json.h>
#include "case_names.h"

#include <memory>
#include <string>
#include <vector>

#include "joblang/command.h"
#include "joblang/command_condition.h"
#include "joblang/flow_commands.h"
#include "joblang/job_parser.h"
#include "joblang/move_commands.h"
#include "joblang/timing_commands.h"
#include "joblang/var_commands.h"
#include "line_helpers.h"

namespace {

// Expects exactly one statement. GoogleTest's ASSERT macros need a function returning void, so the
// failure is reported by non-fatal checks and null is returned; callers assert on the pointer
// before using it.
std::unique_ptr<Command> parseOne(const std::string& line)
{
    std::vector<std::unique_ptr<Command>> out;
    JobParseError err;
    int rc = joblang::parseStatementText(line, out, &err);
    EXPECT_EQ(rc, PARSE_OK) << line << ": " << err.message << " at '" << err.token << "'";
    EXPECT_EQ(out.size(), 1u) << line;
    if (rc != PARSE_OK || out.size() != 1) return nullptr;
    return std::move(out[0]);
}

// Through the JSON text, as the pendant exchanges it.
std::unique_ptr<Command> viaJsonText(const Command& cmd)
{
    // Writing text and parsing it again, instead of handing the Json::Value over, puts the numbers
    // through their printed form as well. The null program means no position table takes part.
    std::string text = Json::FastWriter().write(cmd.toJson());
    Json::Value json;
    EXPECT_TRUE(Json::Reader().parse(text, json)) << text;
    int status = -1;
    std::unique_ptr<Command> back(joblang::createCommandFromJson(json, nullptr, &status));
    EXPECT_EQ(status, CMD_JSON_OK) << joblang::commandJsonStatusText(status) << ": " << text;
    return back;
}

// Every example line of the language as written: it reads and writes back byte-identical,
// also through its JSON.
const char* const kWrittenLines[] = {
    // motion
    "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0",
    "MOVL P002 V = 100 mm/s PL = 1 ACC = 20 DEC = 20 0",
    "MOVC P003 V = 12.5 cm/s PL = 0 ACC = 10 DEC = 10 0",
    "MOVCA P003 V = 100 mm/s PL = 2 ACC = 20 DEC = 20 SPIN = 1 0",
    "MOVS P010 V = 0.001 mm/s PL = 0 ACC = 10 DEC = 10 3",
    "CIL P004 V = 50 mm/s PL = 0 ACC = 10 DEC = 10 ID = 2 0",
    "MOVLEXT E002 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 1 0",
    "MOVCEXT E003 V = 80 mm/s PL = 0 ACC = 10 DEC = 10 SYNC = 0 0",
    "MOVJEXT E004 VJ = 30 % PL = 0 ACC = 10 DEC = 10 0",
    "MOVJDOUBLE E005 VJ = 30 % PL = 0 ACC = 10 DEC = 10 0",
    "MOVLDOUBLE E006 V = 30 mm/s PL = 0 ACC = 10 DEC = 10 0",
    "MOVCDOUBLE E007 V = 30 mm/s PL = 0 ACC = 10 DEC = 10 0",
    "MOVCADOUBLE E008 V = 30 mm/s PL = 0 ACC = 10 DEC = 10 SPIN = 2 0",
    "CILEXT_BEGIN VJ = 30 % ACC = 10 DEC = 10 ID = 2",
    "CILEXT_MOVE VJ = 30 % ACC = 10 DEC = 10",
    "IMOV S003 VJ = 20 %UF PL = 0 ACC = 10 DEC = 10 0",
    "IMOV S004 V = 20 mm/sTF PL = 0 ACC = 10 DEC = 10 0",
    "IMOV S005 V = 20 cm/sUF# PL = 0 ACC = 10 DEC = 10 0",
    "SAMOV R002 VJ = 10 %BF PL = 1 ACC = 10 DEC = 10 0",
    "LASER_CIRCLE P004 R = 10 V = 20 mm/s ACC = 10 DEC = 10 M = 1.5 0",
    "LASER_RECTANGLE P005 LENGTH = 40 WIDTH = 20 V = 20 mm/s ACC = 10 DEC = 10",
    "LASER_MIDDLEHOLE P005 LENGTH = 40 WIDTH = 20 V = 20 mm/s ACC = 10 DEC = 10",
    "LASER_HEX P006 SIDE = 12 V = 20 mm/s ACC = 10 DEC = 10",
    "POLISH_EDGE P005 V = 50 mm/s PL = 0 ACC = 10 DEC = 10 T = 2 ID = 1 ANGLE = 30 0",
    "MOVCOMM  MovJ VJ = 20 % PL = 0 ACC = 10 DEC = 10 0",
    "MOVCOMM  MovL V = 20 mm/s PL = 1 ACC = 10 DEC = 10 5",
    "MOVCOMM  MovS V = 20 mm/s PL = 1 ACC = 10 DEC = 10 0",
    "MOVJ P1000 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0",
    "MOVJ G005 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0",
    "MOVJ P65535 VJ = -0.5 % PL = 0 ACC = 10 DEC = 10 -2",
    "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0 DISABLE",
    // flow control and conditions
    "IF (I001 == 5)",
    "IF (DIN3 >= 1)",
    "ELSEIF (GD002 < D001)",
    "ELSEIF (AIN2 != 2.5)",
    "IF (READ_DOUT7 <= -3)",
    "IF (GA010 > DIN4)",
    "IF (B001 == [-])",
    "ELSE",
    "ENDIF",
    "WHILE (I002 < 10)",
    "ENDWHILE",
    "UNTIL (GB003 == 1)",
    "ENDUNTIL",
    "LABEL *L1",
    "LABEL *ABCDEFGH",
    "JUMP *L1",
    "JUMP *L1  WHEN (DIN3 == 1)",
    "JUMP *L2  WHEN (I001 > 3) DISABLE",
    "CALL [$weld_part$]",
    "CALL [$MAIN$]",
    "CALL [$焊接程序$]",
    "PTHREAD_START [$bg1$] LOCAL",
    "PTHREAD_START [$bg1$] GLOBAL",
    "PTHREAD_END [$bg1$] LOCAL",
    // timing and program control
    "TIMER T = 1.5",
    "TIMER T = 2",
    "TIMER T = 100",
    "TIMER T = 0.25",
    "TIMER T = GD005",
    "TIMER T = I001",
    "WAIT (DIN3 == 1)",
    "WAIT (DIN3 == 1)  T = 5 NOW = 1",
    "WAIT (I001 == 1) NOW = 0",
    "WAIT (D002 >= 1.25)  T = 0.5",
    "PAUSERUN ALL",
    "PAUSERUN MAIN",
    "PAUSERUN [$bg_1$]",
    "CONTINUERUN MAIN",
    "CONTINUERUN [$bg_1$]",
    "STOPRUN",
    "RESTARTRUN DISABLE",
    // variables
    "INT I001 = 5",
    "INT I001 = -3",
    "INT I001 = 2.5",
    "INT GI002 = D001",
    "INT I001 = 10000000000.0",
    "INT I001 = 7 DISABLE",
    // numbers the general format would write with an exponent
    "TIMER T = 0.00001",
    "TIMER T = 1234570",
    "TIMER T = 10000000000.0",
    "MOVJ P001 VJ = 0.0000123457 % PL = 0 ACC = 2500000000.0 DEC = -1000000 0",
    "IF (D001 < 0.00001)",
};

class WrittenLine : public ::testing::TestWithParam<const char*> {};

TEST_P(WrittenLine, ReadsAndWritesBackThroughJson)
{
    std::string line = GetParam();
    auto cmd = parseOne(line);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->toString(), line);
    auto back = viaJsonText(*cmd);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, cmd->type);
    EXPECT_EQ(back->toString(), line);
    // Equal lines do not prove equal commands, because a field such as ctype is absent from the
    // written line; comparing the JSON covers the fields it carries.
    EXPECT_EQ(back->toJson(), cmd->toJson());
}

// A TEST_P body runs only through an instantiation. ValuesIn takes the whole array, so a new row
// in kWrittenLines becomes a test case with no further change.
INSTANTIATE_TEST_SUITE_P(Examples, WrittenLine, ::testing::ValuesIn(kWrittenLines));

// Lines accepted in another form than the writer's: what they are written back as.
struct Canonical {
    const char* in;
    const char* out;
};
void PrintTo(const Canonical& c, std::ostream* os) { testsupport::printCaseText(c.in, os); }

const Canonical kCanonical[] = {
    {"CALL [MAIN]", "CALL [$MAIN$]"},
    {"PTHREAD_START [$bg1$] GLOBAL LOCAL", "PTHREAD_START [$bg1$] LOCAL"},
    {"PTHREAD_END [bg2]", "PTHREAD_END [$bg2$] LOCAL"},
    {"PAUSERUN [bg_1]", "PAUSERUN [$bg_1$]"},
    {"MOVL P001 VJ = 50 mm/s PL = 0 ACC = 10 DEC = 10 0", "MOVL P001 V = 50 mm/s PL = 0 ACC = 10 DEC = 10 0"},
    {"MOVJEXT P007 VJ = 30 % PL = 0 ACC = 10 DEC = 10 0", "MOVJEXT E007 VJ = 30 % PL = 0 ACC = 10 DEC = 10 0"},
    {"MOVJ VJ = 50 % P002 V = 20 %", "MOVJ P002 VJ = 20 % PL = 0 ACC = 0 DEC = 0 0"},
    {"MOVJ P001 VJ=50 % PL=1 ACC=2 DEC=3 4 5", "MOVJ P001 VJ = 50 % PL = 1 ACC = 2 DEC = 3 5"},
    {"MOVJ P001\n VJ = 50 %\n PL = 0 ACC = 10 DEC = 10 CTYPE = 3 7.9",
     "MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 7"},
    {"LASER_CIRCLE P004 R = 10 VJ = 20 mm/s ACC = 10 DEC = 10 M = 1.5",
     "LASER_CIRCLE P004 R = 10 V = 20 mm/s ACC = 10 DEC = 10 M = 1.5 0"},
    {"MOVCOMM MovJ VJ = 20 % PL = 0.9 ACC = 10 DEC = 10 1 2 3", "MOVCOMM  MovJ VJ = 20 % PL = 0 ACC = 10 DEC = 10 3"},
    {"MOVCOMM MovC V = 20 mm/s PL = 0 ACC = 10 DEC = 10", "MOVCOMM  MovC V = 20 mm/s PL = 0 ACC = 10 DEC = 10 0"},
    {"IF (D001 < 2.50)", "IF (D001 < 2.5)"},
    {"IF (D001 < 3.0)", "IF (D001 < 3)"},
    {"IF ( DIN 3 == 1 )", "IF (DIN3 == 1)"},
    {"IF (A001 == 1)", "IF (A001 == 1)"},
    {"IF (I001 > == 5)", "IF (I001 == 5)"},
    {"IF (I001", "IF (I001 == 0)"},
    {"IF (I001 == ON)", "IF (I001 == 1)"},
    {"IF (I001 == 1) == 2)", "IF (I001 == 2)"},
    {"LABEL *A WHEN (I001 == 1)", "LABEL *A"},
    {"JUMP *L2 WHEN (I001 > 3)", "JUMP *L2  WHEN (I001 > 3)"},
    {"JUMP *L2 WHEN (I001 > 3) WHEN (I002 < 4)", "JUMP *L2  WHEN (I002 < 4)"},
    {"WAIT (I001 == 1) T = 0", "WAIT (I001 == 1)"},
    {"TIMER T = B001", "TIMER T = 0"},
    {"TIMER T = 1.500", "TIMER T = 1.5"},
    {"TIMER T = 0010", "TIMER T = 10"},
    {"NOP DISABLE DISABLE", "NOP DISABLE"},
    {"INT I001 = 3.0", "INT I001 = 3"},
    {"INT I001 = 5 I002 = 2.5", "INT I002 = 2.5"},
    {"INT I001 = ON", "INT I001 = 1"},
    {"INT", "INT I000 = 0"},
    {"ENDIF\r", "ENDIF"},
};

// Some rules behind the rows: a repeated clause replaces the earlier one, so MOVJ VJ = 50 % P002 V
// = 20 % keeps 20; the instruction decides whether VJ or V is written, whichever was read; and
// missing parts are filled in, so an IF that stops after I001 becomes == 0.
class CanonicalLine : public ::testing::TestWithParam<Canonical> {};

TEST_P(CanonicalLine, IsWrittenInTheWritersForm)
{
    auto cmd = parseOne(GetParam().in);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->toString(), GetParam().out);
    // The written form must be a fixed point: reading it and writing it once more changes nothing,
    // so repeated saving does not keep altering a line.
    auto again = parseOne(cmd->toString());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toString(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Forms, CanonicalLine, ::testing::ValuesIn(kCanonical));

TEST(MotionLine, FieldsOfTheExampleLine)
{
    auto cmd = parseOne("MOVJ P001 VJ = 50 % PL = 0 ACC = 10 DEC = 10 0");
    auto* move = dynamic_cast<MoveCommand*>(cmd.get());
    ASSERT_TRUE(move);
    EXPECT_EQ(move->type, 1);
    // The letter code sits above the low 16 bits: P is 80, and 80 * 65536 + 1 = 5242881.
    EXPECT_EQ(move->positionId, 5242881);
    EXPECT_EQ(move->getPositionId(), 5242881);
    EXPECT_DOUBLE_EQ(move->velocity, 50);
    EXPECT_EQ(move->vUnit, 2);
    EXPECT_EQ(move->time, 0);
    // The line names no frame, so UF is what the field holds when nothing sets it.
    EXPECT_EQ(move->imovecoord, "UF");
    EXPECT_EQ(move->getRobotPos(), nullptr);  // no position table in a bare line
}

// What ID means depends on whether T has been read. After T it is the polishing id; before T it
// goes to para, the field that the ID of a line without T would use.
TEST(MotionLine, PolishTimesClauseTakesTheIdAndAngleAfterIt)
{
    auto after = parseOne("POLISH_EDGE P005 V = 50 mm/s T = 2 ID = 3 ANGLE = 30");
    auto* m = dynamic_cast<MoveCommand*>(after.get());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->polish, 2);
    EXPECT_EQ(m->polishID, 3);
    EXPECT_DOUBLE_EQ(m->polishAngle, 30);
    EXPECT_EQ(m->para, 0);

    auto before = parseOne("POLISH_EDGE P005 V = 50 mm/s ID = 3 T = 2");
    m = dynamic_cast<MoveCommand*>(before.get());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->para, 3);
    // The ID of 3 was taken by para, and T alone does not change polishID, which stays at its
    // initial 1.
    EXPECT_EQ(m->polishID, 1);
}

// The ctype survives the JSON exchange but not the text: the written line leaves the clause out,
// so reading that line again loses the 3.
TEST(MotionLine, CtypeStaysInJsonOnly)
{
    auto cmd = parseOne("MOVL P001 V = 5 mm/s CTYPE = 3");
    auto* m = dynamic_cast<MoveCommand*>(cmd.get());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ctype, 3);
    EXPECT_EQ(m->toJson()["ctype"].asInt(), 3);
    EXPECT_EQ(m->toString().find("CTYPE"), std::string::npos);
}

TEST(ConditionLine, FieldsOfTheConditionForms)
{
    struct Case {
        const char* line;
        int keyType;
        const char* key;
        int inNumLeft;
        int logicType;
        int desType;
        const char* desValue;
        int inNumRight;
    };
    // Operator codes 1 to 6 stand for ==, <, >, <=, >= and !=. On the right a constant has desType
    // 0, and DIN is 7 on either side. The input number is filled for DIN, AIN and READ_DOUT, so
    // DIN3 sets inNumLeft to 3, while variables leave it at 0. "DIN 4", written with a space, is
    // joined into DIN4 with inNumRight 4.
    const Case cases[] = {
        {"IF (I001 == 5)", 1, "I001", 0, 1, 0, "5", 0},
        {"IF (GA010 > DIN 4)", 6, "GA010", 0, 3, 7, "DIN4", 4},
        {"IF (DIN3 >= 1)", 7, "DIN3", 3, 5, 0, "1", 0},
        {"IF (AIN2 != 2.5)", 8, "AIN2", 2, 6, 0, "2.5", 0},
        {"IF (READ_DOUT9 < D003)", 9, "READ_DOUT9", 9, 2, 2, "D003", 0},
        {"IF (GD002 <= GI003)", 5, "GD002", 0, 4, 4, "GI003", 0},
        {"IF (B001 == 1)", 3, "B001", 0, 1, 0, "1", 0},
        {"IF (A001 == 1)", 3, "A001", 0, 1, 0, "1", 0},
        {"IF ([-] == GB004)", 1, "[-]", 0, 1, 6, "GB004", 0},
    };
    for (const Case& c : cases) {
        auto cmd = parseOne(c.line);
        auto* ifc = dynamic_cast<IFCommand*>(cmd.get());
        // The condition is held by pointer, so it is tested before the dereference below; the
        // fatal check ends the test at the first bad line.
        ASSERT_TRUE(ifc && ifc->condition) << c.line;
        const CommandCondition& cond = *ifc->condition;
        EXPECT_EQ(cond.keyType, c.keyType) << c.line;
        EXPECT_EQ(cond.key, c.key) << c.line;
        EXPECT_EQ(cond.inNumLeft, c.inNumLeft) << c.line;
        EXPECT_EQ(cond.logicType, c.logicType) << c.line;
        EXPECT_EQ(cond.desType, c.desType) << c.line;
        EXPECT_EQ(cond.desValue, c.desValue) << c.line;
        EXPECT_EQ(cond.inNumRight, c.inNumRight) << c.line;
    }
}

TEST(ConditionLine, OperatorFromJsonOutsideTheLanguage)
{
    CommandCondition cond;
    cond.logicType = 0;
    // Code 0 has a written form that the reader does not know as one operator: it takes two, and
    // the later replaces the earlier, which gives 3. A condition would change its meaning on the
    // way through a file, and the factory refuses this code.
    EXPECT_EQ(cond.toString(), "(I000 <> 0)");
    auto back = parseOne("IF " + cond.toString());
    ASSERT_TRUE(back);
    EXPECT_EQ(dynamic_cast<IFCommand&>(*back).condition->logicType, 3);  // "<" then ">"
    cond.logicType = 9;
    // A code beyond the known operators still gets a printable line, but ? cannot be read back as
    // an operator.
    EXPECT_EQ(cond.toString(), "(I000 ? 0)");
}

TEST(FlowLine, FieldsOfFlowAndTimingLines)
{
    auto call = parseOne("CALL [MAIN]");
    auto* c = dynamic_cast<CallCommand*>(call.get());
    ASSERT_TRUE(c);
    // Brackets and dollar signs belong to the notation. The name is stored bare, and the writer
    // puts them back, which is why [MAIN] and [$MAIN$] end up the same.
    EXPECT_EQ(c->jobName, "MAIN");
    EXPECT_EQ(c->lineNoToCall, 0);

    auto pt = parseOne("PTHREAD_START [$bg1$] GLOBAL");
    auto* p = dynamic_cast<PTHREADCommand*>(pt.get());
    ASSERT_TRUE(p);
    // The type tells start from end within this class: 88 is PTHREAD_START and 89 is PTHREAD_END.
    EXPECT_EQ(p->type, 88);
    EXPECT_EQ(p->localOrGlobal, 1);

    auto timer = parseOne("TIMER T = GD005");
    auto* t = dynamic_cast<TimerCommand*>(timer.get());
    ASSERT_TRUE(t);
    // These codes are not shared between classes: 4 means a GD variable here, while in a condition
    // desType 4 is a GI variable. A code must not be carried from one class to the other.
    EXPECT_EQ(t->desType, 4);
    EXPECT_EQ(t->desValue, "GD005");

    auto wait = parseOne("WAIT (I001 == 1) NOW = 0");
    auto* w = dynamic_cast<WaitCommand*>(wait.get());
    ASSERT_TRUE(w);
    // NOW = 0 differs from having no NOW clause, so its presence is kept in hasNow. Judging by the
    // value alone would make the clause vanish when the line is written.
    EXPECT_TRUE(w->hasNow);
    EXPECT_EQ(w->now, 0);
    EXPECT_EQ(w->toJson()["now"].asInt(), 0);

    auto label = parseOne("LABEL *A WHEN (I001 == 1)");
    // LABEL is read into the same class as JUMP. Its WHEN clause stays in the fields and in the
    // JSON, although the written line drops it.
    auto* j = dynamic_cast<JUMPCommand*>(label.get());
    ASSERT_TRUE(j);
    EXPECT_TRUE(j->jumpConditionFlag);
    EXPECT_TRUE(j->toJson().isMember("jumpCondition"));
}

TEST(VariableLine, FieldsOfTheIntDeclaration)
{
    struct Case {
        const char* line;
        const char* key;
        int varType;
        int intValue;
        double doubleValue;
        bool boolValue;
        const char* strValue;
    };
    // A constant with a decimal point fills doubleValue and leaves intValue at 0; one without does
    // the reverse, and boolValue is true for 1 but not for 7. Fields are not cleared between two
    // assignments in one line: in I001 = 5 I002 = 2.5 the intValue 5 is left from the first, while
    // key, doubleValue and strValue come from the second. A variable on the right shows in varType
    // and strValue: 1 is A, 3 is D, 4 is GB and 5 is GI.
    const Case cases[] = {
        {"INT I001 = 3.0", "I001", 0, 0, 3.0, false, "3"},
        {"INT I001 = 7", "I001", 0, 7, 0.0, false, "7"},
        {"INT I001 = 1", "I001", 0, 1, 0.0, true, "1"},
        {"INT I001 = 5 I002 = 2.5", "I002", 0, 5, 2.5, false, "2.5"},
        {"INT I001 = GB002", "I001", 4, 0, 0.0, false, "GB002"},
        {"INT I001 = GI002", "I001", 5, 0, 0.0, false, "GI002"},
        {"INT I001 = A003", "I001", 1, 0, 0.0, false, "A003"},
        {"INT I001 = D003", "I001", 3, 0, 0.0, false, "D003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto cmd = parseOne(c.line);
        auto* v = dynamic_cast<VARCommand*>(cmd.get());
        ASSERT_TRUE(v);
        EXPECT_EQ(v->type, 35);
        EXPECT_TRUE(v->isVarDefine());
        EXPECT_EQ(v->key, c.key);
        EXPECT_EQ(v->varType, c.varType);
        EXPECT_EQ(v->intValue, c.intValue);
        EXPECT_EQ(v->doubleValue, c.doubleValue);
        EXPECT_EQ(v->boolValue, c.boolValue);
        EXPECT_EQ(v->strValue, c.strValue);
    }
    // Written back, the real constant 3.0 reads as the integer 3.
    auto again = parseOne(parseOne("INT I001 = 3.0")->toString());
    ASSERT_TRUE(again);
    EXPECT_EQ(dynamic_cast<VARCommand&>(*again).intValue, 3);
    // Being a declaration depends on the type and not on the class: 35 is one, while 38 uses the
    // same class and is not.
    EXPECT_FALSE(VARCommand(38).isVarDefine());
}

// The field holds the count reached at the token after the statement, not the line the statement
// stands on. The third NOP follows one line feed, but its own, the comment's and the blank line's
// bring the count to 4 at ENDIF.
TEST(StatementList, LineFieldCountsLineFeedsBeforeTheNextToken)
{
    std::vector<std::unique_ptr<Command>> out;
    ASSERT_EQ(joblang::parseStatementText("NOP NOP\nNOP\n// comment\n\nENDIF\n\n\n", out), PARSE_OK);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0]->line, 0);  // the next token stands on the same line
    EXPECT_EQ(out[1]->line, 1);
    EXPECT_EQ(out[2]->line, 4);  // blank and comment lines before ENDIF
    EXPECT_EQ(out[3]->line, 7);  // all line feeds of the text
}

struct Refused {
    const char* text;
    int result;
    // Counted in line feeds from 0, so an error on the first line of the text gives 0.
    int line;
    // Null means the token is not compared. An empty string is a real expectation: the text ended
    // before the statement was complete.
    const char* token;
};
void PrintTo(const Refused& c, std::ostream* os) { testsupport::printCaseText(c.text, os); }

// Lines that are not the language (or not yet): the result, the line counter at the
// offending token and its text.
const Refused kRefused[] = {
    {"DISABLE", PARSE_SYNTAX_ERROR, 0, "DISABLE"},
    {"NOP\nIF\nNOP", PARSE_SYNTAX_ERROR, 2, "NOP"},
    {"NOP\nMODE", PARSE_SYNTAX_ERROR, 1, "MODE"},
    {"NOP\n\nPOS", PARSE_SYNTAX_ERROR, 2, "POS"},
    {"movj P001 VJ = 5 %", PARSE_SYNTAX_ERROR, 0, "P"},
    {"MOVJ P001 PL = 0", PARSE_SYNTAX_ERROR, 0, "PL"},
    {"MOVJ VJ = 5 % PL = 0 DEC = 1", PARSE_SYNTAX_ERROR, 0, "DEC"},
    {"MOVJ VJ = 5 % ACC = 1", PARSE_SYNTAX_ERROR, 0, ""},
    {"MOVJ VJ = 5", PARSE_SYNTAX_ERROR, 0, ""},
    {"MOVJ P70000 VJ = 5 %", PARSE_SYNTAX_ERROR, 0, "70000"},
    {"MOVJ P1.5 VJ = 5 %", PARSE_SYNTAX_ERROR, 0, "1.5"},
    {"LASER_RECTANGLE P005 WIDTH = 20 LENGTH = 40 V = 20 mm/s ACC = 10 DEC = 10", PARSE_SYNTAX_ERROR, 0, "WIDTH"},
    {"LASER_HEX P006 SIDE = 12 V = 20 mm/s PL = 1 ACC = 10 DEC = 10", PARSE_SYNTAX_ERROR, 0, "PL"},
    {"CONTINUERUN ALL", PARSE_SYNTAX_ERROR, 0, "ALL"},
    {"NOP LOCAL", PARSE_SYNTAX_ERROR, 0, "LOCAL"},
    {"TIMER T = 1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
     "000000000000000000000000000000000000.0",
     PARSE_SYNTAX_ERROR, 0, nullptr},
    {"CALL [$../etc/passwd$]", PARSE_UNSAFE_NAME, 0, "[$../etc/passwd$]"},
    {"PTHREAD_START [$a/b$] LOCAL", PARSE_UNSAFE_NAME, 0, "[$a/b$]"},
    {"PAUSERUN [$x\ny$]", PARSE_UNSAFE_NAME, 1, "[$x\ny$]"},
    {"NOP\nARCTRACKOFF", PARSE_UNSUPPORTED, 1, "ARCTRACKOFF"},
    {"INT I001 5", PARSE_SYNTAX_ERROR, 0, "5"},
    {"INT I001 = P001", PARSE_SYNTAX_ERROR, 0, "P"},
    {"ARCTRACKON #", PARSE_UNSUPPORTED, 0, "ARCTRACKON"},
    {"##a comment$$ 5", PARSE_SYNTAX_ERROR, 0, "5"},
    {"LASER_ON ID =", PARSE_SYNTAX_ERROR, 0, nullptr},
};

// The count belongs to the offending token: with NOP, IF and NOP on three lines the second NOP
// stands where a condition is needed, so the line is 2 and not that of the IF. A line feed inside
// a bracketed name counts as well, which gives 1 for the PAUSERUN row. Position 70000 is refused
// because it exceeds 65535, the most the 16 bits below the letter code can hold.
class RefusedText : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedText, GivesItsResultLineAndToken)
{
    const Refused& c = GetParam();
    // Held by pointer so that it is created just for rows expecting PARSE_UNSUPPORTED and still
    // lives across the parse. A local object inside the if would be destroyed before
    // parseStatementText runs.
    std::unique_ptr<linetest::TrackingLinesAbsent> absent;
    if (c.result == PARSE_UNSUPPORTED) absent = std::make_unique<linetest::TrackingLinesAbsent>();
    std::vector<std::unique_ptr<Command>> out;
    JobParseError err;
    EXPECT_EQ(joblang::parseStatementText(c.text, out, &err), c.result);
    EXPECT_EQ(err.line, c.line);
    // Comparing a std::string with a null character pointer is undefined, so rows without a token
    // must skip this check.
    if (c.token) {
        EXPECT_EQ(err.token, c.token);
    }
}

INSTANTIATE_TEST_SUITE_P(Errors, RefusedText, ::testing::ValuesIn(kRefused));

}  // namespace
