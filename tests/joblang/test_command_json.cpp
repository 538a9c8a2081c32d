// The instruction factory: type ids, refusals, text that must not reach a job file as
// more than its one line, and the position records of motion instructions.
#include <gtest/gtest.h>

#include <json/json.h>
#include "case_names.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "joblang/command.h"
#include "joblang/flow_commands.h"
#include "joblang/move_commands.h"
#include "joblang/program_job.h"
#include "line_helpers.h"

namespace {

using linetest::parseJson;

// The factory returns a raw pointer that the caller owns, or null with the reason in status.
// Leaving program out passes null, so there is no position table to find or add records in.
std::unique_ptr<Command> make(const std::string& text, int* status, ProgramJOB* program = nullptr)
{
    return std::unique_ptr<Command>(joblang::createCommandFromJson(parseJson(text), program, status));
}

TEST(CommandFactory, BuildsAMoveFromItsTypeAlone)
{
    int status = -1;
    auto cmd = make(R"({"type": 1})", &status);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(status, CMD_JSON_OK);
    EXPECT_FALSE(cmd->logout);
    // Members that are missing read as 0 and the line still comes out whole: unit code 0 is
    // written cm/s, and position id 0 writes no position, so VJ follows MOVJ directly.
    EXPECT_EQ(cmd->toString(), "MOVJ VJ = 0 cm/s PL = 0 ACC = 0 DEC = 0 0");
    auto disabled = make(R"({"type": 1, "logout": true})", &status);
    ASSERT_TRUE(disabled);
    EXPECT_EQ(disabled->toString(), "MOVJ VJ = 0 cm/s PL = 0 ACC = 0 DEC = 0 0 DISABLE");
    EXPECT_FALSE(disabled->isVarDefine());
}

// The range runs from -2 to three past kMaxCommandType, so ids beyond both ends are tried. Each id
// is either unknown, catalogued without a class, or buildable, and that decides the status
// expected.
TEST(CommandFactory, EveryTypeIdIsBuiltOrRefusedWithItsStatus)
{
    for (int id = -2; id <= joblang::kMaxCommandType + 3; id++) {
        Json::Value json;
        json["type"] = id;
        int status = -1;
        std::unique_ptr<Command> cmd(joblang::createCommandFromJson(json, nullptr, &status));
        // Ids 31 and 112 count as unknown whatever the catalogue returns for them; without the
        // exclusions an entry for either would lead to a later branch that expects another status.
        bool catalogued = joblang::commandCatalogEntry(id) != nullptr && id != 31 && id != 112;
        if (!catalogued) {
            EXPECT_EQ(status, CMD_JSON_UNKNOWN_TYPE) << id;
        } else if (!joblang::hasCommandClass(id)) {
            EXPECT_EQ(status, CMD_JSON_NO_CLASS) << id;
        } else {
            // A bare {"type"} may lack what its line needs (a condition, a job name).
            EXPECT_TRUE(status == CMD_JSON_OK || status == CMD_JSON_UNREADABLE_LINE || status == CMD_JSON_BAD_VALUE)
                << id;
        }
        EXPECT_EQ(cmd != nullptr, status == CMD_JSON_OK) << id;
        if (cmd) {
            EXPECT_EQ(cmd->type, id);
        }
    }
    // The loop takes its expectation from the catalogue itself, so these literal ids pin the
    // answer independently of it.
    for (int id : {0, 29, 31, 67, 98, 112, 172, -1}) {
        int status = -1;
        EXPECT_FALSE(make("{\"type\": " + std::to_string(id) + "}", &status)) << id;
        EXPECT_EQ(status, CMD_JSON_UNKNOWN_TYPE) << id;
    }
    int status = -1;
    EXPECT_FALSE(make("[1, 2]", &status));
    EXPECT_EQ(status, CMD_JSON_NOT_OBJECT);
    {
        const linetest::TrackingLinesAbsent absent;
        EXPECT_FALSE(make(R"({"type": 156})", &status));  // ARCTRACKON: its family is not in this build
        EXPECT_EQ(status, CMD_JSON_NO_CLASS);
    }
    EXPECT_STRNE(joblang::commandJsonStatusText(CMD_JSON_NO_CLASS), "?");
    EXPECT_FALSE(make(R"({"type": "MOVJ"})", &status));
    EXPECT_EQ(status, CMD_JSON_UNKNOWN_TYPE);
}

// The rows separate two reasons. CMD_JSON_UNREADABLE_LINE means the written line would not read
// back as this one instruction; CMD_JSON_BAD_VALUE means a value is itself unacceptable, such as a
// job name with a path in it.
struct Refusal {
    const char* json;
    int status;
};
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// Refusal; otherwise a failing case would be printed as raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) { testsupport::printCaseText(c.json, os); }

// JSON whose instruction could not be written as its own single line, or holds a value
// the instruction cannot keep.
const Refusal kRefusals[] = {
    // text that would add instructions to the file
    {R"({"type": 50, "label": "*L1\nMOVJ P001 VJ = 5 % PL = 0 ACC = 0 DEC = 0 0"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 51, "label": "*L1 NOP"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 51, "label": "*ABCDEFGHNOP"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 9, "ifcondition": {"key": "I001) NOP IF (I002", "logicType": 1, "desValue": "0"}})",
     CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 13, "whileCondition": {"key": "I001", "logicType": 1, "desValue": "1)\nNOP"}})",
     CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 5, "vUnit": 2, "positionId": 5439491, "imovecoord": "UF NOP"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 99, "moveType": "MovJ\nNOP", "vUnit": 2})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 99, "moveType": "", "vUnit": 2})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 7, "desType": 1, "desValue": "I001 NOP"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 15, "jobName": "a$] NOP [$b"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 1, "positionId": 655361})", CMD_JSON_UNREADABLE_LINE},  // letter code 10, a line feed
    // lines that would make the file unreadable
    {R"({"type": 9})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 88, "jobName": "bg", "localOrGlobal": 2, "logout": true})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 110, "programtype": 0})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 8, "duration": 5})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 1, "vUnit": 7})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 9, "ifcondition": {"key": "I001", "logicType": 9, "desValue": "1"}})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 51, "label": "*ABCDEFGHI"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 61, "vUnit": 1})", CMD_JSON_UNREADABLE_LINE},  // a shape needs its position
    {R"({"type": 5, "vUnit": 1, "positionId": 5439491})", CMD_JSON_UNREADABLE_LINE},  // no frame name
    // job names that leave the job folder
    {R"({"type": 15, "jobName": "../../etc/passwd"})", CMD_JSON_BAD_VALUE},
    {R"({"type": 15, "jobName": "sub/job"})", CMD_JSON_BAD_VALUE},
    {R"({"type": 15, "jobName": ""})", CMD_JSON_BAD_VALUE},
    {R"({"type": 88, "jobName": "..", "localOrGlobal": 0})", CMD_JSON_BAD_VALUE},
    {R"({"type": 89, "jobName": "bg\u0001", "localOrGlobal": 1})", CMD_JSON_BAD_VALUE},
    {R"({"type": 109, "programtype": 2, "jobname": "/tmp/x"})", CMD_JSON_BAD_VALUE},
    {R"({"type": 110, "programtype": 2, "jobname": "a\nb"})", CMD_JSON_BAD_VALUE},
};

// In the type 5 rows 5439491 is 83 * 65536 + 3, the letter S with number 3, so the position is
// good and the frame name is what fails. A label has room for eight characters after its star:
// *ABCDEFGHI is one too long, and *ABCDEFGHNOP would split after the H and leave a NOP behind.
class JsonRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(JsonRefusal, IsRefusedWithItsStatus)
{
    int status = -1;
    EXPECT_FALSE(make(GetParam().json, &status));
    EXPECT_EQ(status, GetParam().status) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonRefusal, ::testing::ValuesIn(kRefusals));

TEST(CommandFactory, UnusedNamesAndOddValueKindsAreAccepted)
{
    int status = -1;
    // PAUSERUN ALL does not use its name.
    auto all = make(R"({"type": 109, "programtype": 0, "jobname": "../x"})", &status);
    // Program type 0 writes ALL and leaves the name out of the line, so ../x is not judged. With
    // program type 2 the name counts, and the refusal rows expect a path there to be a bad value.
    ASSERT_TRUE(all);
    EXPECT_EQ(all->toString(), "PAUSERUN ALL");
    // Values of another kind convert or read as 0; nothing throws.
    auto odd = make(R"({"type": 2, "velocity": "fast", "vUnit": 1.9, "positionId": 1e20, "logout": "yes",
                        "time": [1], "imovecoord": 5, "acc": true})",
                    &status);
    EXPECT_EQ(status, CMD_JSON_UNREADABLE_LINE);  // positionId saturates to no position letter
    auto fine = make(R"({"type": 2, "velocity": "fast", "vUnit": 1.9, "positionId": 5242881.7, "logout": "yes",
                         "time": [1], "acc": true})",
                     &status);
    // Fractions are cut off: vUnit 1.9 becomes 1, which is mm/s, and 5242881.7 becomes 5242881,
    // which is P001. The text velocity and the array time read as 0, and true for acc reads as 1.
    ASSERT_TRUE(fine) << joblang::commandJsonStatusText(status);
    EXPECT_EQ(fine->toString(), "MOVL P001 V = 0 mm/s PL = 0 ACC = 1 DEC = 0 0");
    EXPECT_FALSE(fine->logout);
}

// The values are set through Json::Value because JSON text has no notation for infinity or NaN.
TEST(CommandFactory, NonFiniteNumbersAreRefused)
{
    Json::Value json;
    json["type"] = 2;
    json["velocity"] = std::numeric_limits<double>::infinity();
    int status = -1;
    EXPECT_FALSE(joblang::createCommandFromJson(json, nullptr, &status));
    EXPECT_EQ(status, CMD_JSON_BAD_VALUE);
    // Starting from an empty value keeps the infinite velocity of the first case from being what
    // gets the second one refused.
    json = Json::Value();
    json["type"] = 7;
    json["duration"] = std::nan("");
    EXPECT_FALSE(joblang::createCommandFromJson(json, nullptr, &status));
    EXPECT_EQ(status, CMD_JSON_BAD_VALUE);
}

TEST(CommandFactory, ConditionsAndScopesFromJson)
{
    int status = -1;
    auto jump = make(R"({"type": 51, "label": "*L9", "jumpConditionFlag": true,
                         "jumpCondition": {"keyType": 7, "key": "DIN3", "inNumLeft": 3, "logicType": 5,
                                           "desType": 0, "desValue": "1"}})",
                     &status);
    ASSERT_TRUE(jump);
    // Operator code 5 is >=. The WHEN clause needs the condition object itself: the next case sets
    // just the flag, is accepted, and is written without a clause.
    EXPECT_EQ(jump->toString(), "JUMP *L9  WHEN (DIN3 >= 1)");
    auto flagOnly = make(R"({"type": 51, "label": "*L9", "jumpConditionFlag": true})", &status);
    ASSERT_TRUE(flagOnly);
    EXPECT_EQ(flagOnly->toString(), "JUMP *L9");
    auto wait = make(R"({"type": 8, "duration": 2.5, "now": 3,
                         "waitCondition": {"key": "GI002", "logicType": 2, "desValue": "7"}})",
                     &status);
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->toString(), "WAIT (GI002 < 7)  T = 2.5 NOW = 3");
    auto partial = make(R"({"type": 13, "whileCondition": {"key": "I004", "logicType": 6, "desValue": "2"}})", &status);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->toString(), "WHILE (I004 != 2)");
    // A missing logicType is 0, "<>", which would read back as ">".
    EXPECT_FALSE(make(R"({"type": 13, "whileCondition": {"key": "I004", "desValue": "2"}})", &status));
    EXPECT_EQ(status, CMD_JSON_UNREADABLE_LINE);
    auto scope = make(R"({"type": 89, "jobName": "bg", "localOrGlobal": 1})", &status);
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->toString(), "PTHREAD_END [$bg$] GLOBAL");
}

// Each test starts with a fresh program holding one record, P001. The program's table owns it; the
// fixture keeps a plain pointer, valid while program lives, to tell a shared record from a copy.
class MovePositions : public ::testing::Test {
protected:
    void SetUp() override
    {
        program.reset(joblang::createProgramJOB("demo", "R_GENERAL_6S", "NoCooperative"));
        auto* p1 = new RobotPos();
        // A key packs the letter code into the upper 16 bits and the number into the lower ones:
        // 80 * 65536 + 1 = 5242881, the positionId that move() sends. The 10 in data[7] marks this
        // record so that output taken from it can be recognised.
        p1->key = (uint32_t('P') << 16) | 1;
        p1->data[7] = 10;
        ASSERT_EQ(program->addPos('P', 1, p1), 1);
        table = p1;
    }

    // Builds a MOVL to P001 with an optional record. The text in extra is pasted behind a member,
    // so it must begin with a comma; an empty posJson leaves RobotPos out altogether. The status
    // check is non-fatal, so callers test the pointer before using it.
    std::unique_ptr<Command> move(const std::string& posJson, const std::string& extra = "")
    {
        std::string text = R"({"type": 2, "vUnit": 1, "velocity": 20, "positionId": 5242881)" + extra;
        if (!posJson.empty()) text += R"(, "RobotPos": )" + posJson;
        text += "}";
        int status = -1;
        auto cmd = make(text, &status, program.get());
        EXPECT_EQ(status, CMD_JSON_OK) << text;
        return cmd;
    }

    std::unique_ptr<ProgramJOB> program;
    RobotPos* table = nullptr;
};

TEST_F(MovePositions, AKeyOfTheTableRefersToItsRecord)
{
    auto a = move(R"({"key": 5242881, "ctype": 80, "data": [9, 9, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]})");
    auto b = move(R"({"key": 5242881, "ctype": 80, "data": [8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]})");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->getRobotPos(), table);
    EXPECT_EQ(b->getRobotPos(), table);
    EXPECT_EQ(table->data[0], 0.0);  // the JSON's values are ignored
    // The export reads the shared record too: the 10 comes from SetUp, whereas both JSON texts
    // have 0 at index 7.
    EXPECT_EQ(dynamic_cast<MoveCommand&>(*a).getRobotPosJson()["RobotPos"]["data"][7].asDouble(), 10.0);
}

// The record's own key decides where it is stored, not the positionId: move() still says P001, but
// 5242882 is 80 * 65536 + 2, so the record becomes P002.
TEST_F(MovePositions, ANewKeyIsAddedToTheTable)
{
    auto cmd = move(R"({"key": 5242882, "ctype": 80, "data": [1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]})");
    ASSERT_TRUE(cmd);
    RobotPos* added = program->findPos('P', 2);
    ASSERT_TRUE(added);
    EXPECT_EQ(cmd->getRobotPos(), added);
    EXPECT_EQ(added->data[2], 3.0);
    EXPECT_EQ(program->getPosCount('P'), 3);
    cmd.reset();
    EXPECT_EQ(program->findPos('P', 2), added);  // the table owns it
}

// Two cases bypass the table. With noFile the command gets its own record although P001 exists. A
// global key, here 4653061 = 71 * 65536 + 5 for G005, also gets its own, and the program's table
// gains no entry.
TEST_F(MovePositions, OwnRecordsForNoFileAndGlobalPositions)
{
    auto own = move(R"({"key": 5242881, "ctype": 80, "data": [4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]})",
                    R"(, "noFile": true)");
    ASSERT_TRUE(own && own->getRobotPos());
    EXPECT_NE(own->getRobotPos(), table);
    EXPECT_EQ(own->getRobotPos()->data[0], 4.0);

    auto global = move(R"({"key": 4653061, "ctype": 71, "data": [5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]})");
    ASSERT_TRUE(global && global->getRobotPos());
    EXPECT_EQ(global->getRobotPos()->data[0], 5.0);
    EXPECT_EQ(program->findPos('G', 5), nullptr);
    EXPECT_EQ(program->getPositionTable().entries().size(), 1u);
}

TEST_F(MovePositions, NoRecordWithoutPositionOrForCircleBegin)
{
    auto none = move("");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->getRobotPos(), nullptr);
    // The line still names P001 because that comes from positionId; the missing RobotPos shows in
    // the null record and the null export.
    EXPECT_EQ(none->toString(), "MOVL P001 V = 20 mm/s PL = 0 ACC = 0 DEC = 0 0");
    EXPECT_TRUE(dynamic_cast<MoveCommand&>(*none).getRobotPosJson().isNull());

    int status = -1;
    // Type 52 takes no record even when one is offered: its pointer stays null and P003 (5242883)
    // is not added to the table.
    auto cil = make(R"({"type": 52, "vUnit": 2, "RobotPos": {"key": 5242883, "ctype": 80}})", &status, program.get());
    ASSERT_TRUE(cil);
    EXPECT_EQ(cil->getRobotPos(), nullptr);
    EXPECT_EQ(program->findPos('P', 3), nullptr);

    // Without a program there is no table to put the record in; the command is still built, but
    // its record pointer stays null.
    auto noProgram = make(R"({"type": 2, "vUnit": 1, "positionId": 5242881, "RobotPos": {"key": 5242881, "ctype": 80, )"
                          R"("data": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}})",
                          &status);
    ASSERT_TRUE(noProgram);
    EXPECT_EQ(noProgram->getRobotPos(), nullptr);
}

// Validation has to finish before the table is touched. A record stored ahead of the refusal would
// remain in the program with no instruction that uses it.
TEST_F(MovePositions, ARefusedInstructionLeavesTheTableAlone)
{
    int status = -1;
    auto bad = make(R"({"type": 2, "vUnit": 7, "positionId": 5242884, "RobotPos": {"key": 5242884, "ctype": 80}})",
                    &status, program.get());
    EXPECT_FALSE(bad);
    EXPECT_EQ(program->findPos('P', 4), nullptr);
    Json::Value json = parseJson(R"({"type": 2, "vUnit": 1, "positionId": 5242884, "RobotPos": {"key": 5242884}})");
    // Assigning index 3 turns the missing data member into an array and puts in an infinity that
    // the parsed text could not carry.
    json["RobotPos"]["data"][3] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(joblang::createCommandFromJson(json, program.get(), &status));
    EXPECT_EQ(status, CMD_JSON_BAD_VALUE);
    EXPECT_EQ(program->getPositionTable().entries().size(), 1u);
}

}  // namespace
