// Variable, arithmetic, logic, clock, setting, message and comment lines: the fields each
// form sets, the lines written, the round trip through JSON with the families' own keys, and
// the lines and JSON refused.
#include <gtest/gtest.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "joblang/clock_commands.h"
#include "joblang/command.h"
#include "joblang/job_parser.h"
#include "joblang/message_commands.h"
#include "joblang/var_commands.h"
#include "line_helpers.h"

namespace {

using linetest::as;
using linetest::fromJson;
using linetest::parseJson;
using linetest::parseLine;

// Every line reads and writes back byte-identical, and text -> Command -> JSON -> Command ->
// text is the identity.
const char* const kVarClockLines[] = {
    // message and comment
    "SENDMSG ID = 2 #START#",
    "SENDMSG ID = 3 #a#b#",
    "MSG_CONN_ST 2 B001",
    "PARSEMSG ID = 2 GD003 CLEARCACHE = 1",
    "READCOMM ID = 1 MODBUS TO P002 GI004",
    "READCOMM ID = 1 EHTERNET TO P012 GI001",
    "OPENMSG ID = 2",
    "CLOSEMSG ID = 2",
    "PRINTMSG #done#",
    "PRINTMSG ##",
    "PRINTMSG #I=$I001 D=$.2GD010#",
    "##two\nlines$$",
    "##one\ntwo\nthree$$",
    "##x$$",
    "##x$$ DISABLE",
    // variables and arithmetic
    "INT I001 = 5",
    "DOUBLE D001 = 1.5",
    "BOOLEAN B001 = 1",
    "SETINT I001 = GB002",
    "SETDOUBLE GD002 = D001",
    "SETBOOL B001 = 0",
    "ADD I003 1",
    "SUB D002 GD004",
    "MUL GI001 2.5",
    "DIV D001 I002",
    "MOD I001 3",
    "SIN D004 30.5",
    "COS D004 D005",
    "ATAN D004 -1",
    "LOGICAL_OP B001 = B002 AND DIN3",
    "LOGICAL_OP GB001 = DIN2 OR 1.000",
    "LOGICAL_OP B003 = NOT B004",
    "LOGICAL_OP I001 = GD001 OR -2.500",
    "FORCESET GI003",
    "FORCESET GD001 DISABLE",
    // clocks and settings
    "CLKSTART ID = 2 GD005",
    "CLKSTART ID = 1 D001",
    "CLKSTOP ID = 2",
    "CLKRESET ID = 32",
    "SPEED = 50 %",
    "SPEED = 12.5 %",
    "CRAFTLINE 3",
    "MRESET 0",
    "USERDEFINE ID = 7",
};

// The parameter is one line of the table, so every entry runs as a test of its own and a failing
// line does not hide the others. New lines only need an entry in the table.
class LineRoundTrip : public ::testing::TestWithParam<const char*> {};

// An entry must already be in its written form. A line that is accepted but written differently
// fails here and belongs in kRewritten.
TEST_P(LineRoundTrip, TextJsonTextIsTheIdentity) { linetest::expectTextJsonTextIdentity(GetParam()); }

// ValuesIn copies the pointers and not the text, which is fine for string literals as they live as
// long as the program. The prefix Table can be used again below because the fixture name is part
// of the test name.
INSTANTIATE_TEST_SUITE_P(Table, LineRoundTrip, ::testing::ValuesIn(kVarClockLines));

// Lines accepted in one form and written in another.
const linetest::Rewritten kRewritten[] = {
    {"FLOAT D001 = 1.5", "DOUBLE D001 = 1.5"},
    {"INT I001 = 5 I002 = 2.5", "INT I002 = 2.5"},
    {"INT I001 = 3.0", "INT I001 = 3"},
    {"SETINT", "SETINT I000 = 0"},
    {"LOGICAL_OP I001 = NOT DIN 5", "LOGICAL_OP I001 = NOT DIN5"},
    {"LOGICAL_OP B001 = B002 AND 1", "LOGICAL_OP B001 = B002 AND 1.000"},
    {"SPEED = 30 mm/s", "SPEED = 30 %"},
    {"SPEED = 33.3333333 %", "SPEED = 33.3333 %"},
    {"SPEED = 20 cm/s", "SPEED = 20 %"},
    {"PARSEMSG ID = 1 I005", "PARSEMSG ID = 1 I005 CLEARCACHE = 0"},
    {"MSG_CONN_ST 1.9 B001", "MSG_CONN_ST 1 B001"},
    {"CLKSTART ID = 1.9 D001", "CLKSTART ID = 1 D001"},
    {"USERDEFINE ID = 1.5", "USERDEFINE ID = 1"},
    {"ADD I001 0.00001", "ADD I001 0.00001"},
    {"SETDOUBLE D001 = 12345678.5", "SETDOUBLE D001 = 12345678.5"},
    // Zero of either sign: "-0" would read back as the integer 0.
    {"DOUBLE GD003 = -0.", "DOUBLE GD003 = 0"},
    {"SETDOUBLE D001 = -0.0", "SETDOUBLE D001 = 0"},
    {"ADD D001 -0.0", "ADD D001 0"},
};

// The parameter pairs a line as read with the line expected back.
class LineRewritten : public ::testing::TestWithParam<linetest::Rewritten> {};

// Writing may lose what the line's form cannot hold, but only once. "SPEED = 20 cm/s" is written
// as "SPEED = 20 %", with the number kept and not converted, and that text then reads and writes
// unchanged.
TEST_P(LineRewritten, AndTheWrittenFormReadsBackUnchanged)
{
    auto c = parseLine(GetParam().in);
    ASSERT_TRUE(c) << GetParam().in;
    EXPECT_EQ(c->toString(), GetParam().out);
    auto again = parseLine(c->toString());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->toString(), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Table, LineRewritten, ::testing::ValuesIn(kRewritten));

TEST(VariableLines, FieldsOfTheForms)
{
    auto var = parseLine("INT I001 = 5 I002 = 2.5");
    ASSERT_TRUE(as<VARCommand>(var));
    // Both assignments land in one command. The 5 goes to intValue and the 2.5, having a decimal
    // point, to doubleValue, while key keeps the last name, so only "I002 = 2.5" is written back.
    EXPECT_EQ(as<VARCommand>(var)->intValue, 5);
    EXPECT_DOUBLE_EQ(as<VARCommand>(var)->doubleValue, 2.5);
    EXPECT_EQ(as<VARCommand>(var)->key, "I002");
    auto f = parseLine("FLOAT D001 = 1.5");
    // FLOAT is read as another spelling of DOUBLE: it gets the same type and is written back as
    // DOUBLE.
    EXPECT_EQ(f->type, 36);
    EXPECT_TRUE(f->isVarDefine());
    // SETINT yields the same class as INT but is an assignment, so isVarDefine has to go by the
    // type and not by the class.
    EXPECT_FALSE(parseLine("SETINT I001 = 2")->isVarDefine());
    EXPECT_TRUE(as<VARCommand>(parseLine("BOOLEAN B001 = 1"))->boolValue);
    // boolValue is not derived from an integer value: 7 leaves it false.
    EXPECT_FALSE(as<VARCommand>(parseLine("INT I001 = 7"))->boolValue);

    // The two families number the global kinds differently.
    EXPECT_EQ(as<VARCommand>(parseLine("SETINT I001 = GB002"))->varType, 4);
    EXPECT_EQ(as<OPCommand>(parseLine("ADD I001 GB002"))->desType, 6);
    EXPECT_EQ(as<OPCommand>(parseLine("ADD I001 GI002"))->desType, 4);
    EXPECT_EQ(as<OPCommand>(parseLine("ADD I001 GD002"))->desType, 5);
    // A plain number has kind 0, so a kind other than 0 means that the operand names a variable.
    EXPECT_EQ(as<OPCommand>(parseLine("ADD I001 7"))->desType, 0);

    auto notDin = parseLine("LOGICAL_OP I001 = NOT DIN 5");
    auto* l = as<LOGICAL_OPCommand>(notDin);
    ASSERT_TRUE(l);
    // The blank between DIN and its number is dropped on reading, so the name is stored as it will
    // be written.
    EXPECT_EQ(l->firstName, "DIN5");
    EXPECT_EQ(l->firstType, 7);
    EXPECT_EQ(l->secondName, "");
    // NOT has one operand, so the second is an empty name with kind 0. That is also the kind of a
    // constant, as in the OR line below, so logicalType or the name must be checked to tell the
    // two apart.
    EXPECT_EQ(l->secondType, 0);
    EXPECT_EQ(l->logicalType, 2);
    EXPECT_EQ(l->answerType, 1);
    auto orConst = parseLine("LOGICAL_OP GB001 = GD002 OR 1");
    // Logic lines number the global kinds as the arithmetic lines do: GB is 6 and GD is 5.
    EXPECT_EQ(as<LOGICAL_OPCommand>(orConst)->answerType, 6);
    EXPECT_EQ(as<LOGICAL_OPCommand>(orConst)->firstType, 5);
    EXPECT_EQ(as<LOGICAL_OPCommand>(orConst)->secondType, 0);
    EXPECT_EQ(as<LOGICAL_OPCommand>(orConst)->logicalType, 1);

    EXPECT_EQ(as<FORCESETCommand>(parseLine("FORCESET GD001"))->gVarType, 3);
    // GA and GB both give 1, so this value alone does not identify a GB variable.
    EXPECT_EQ(as<FORCESETCommand>(parseLine("FORCESET GA001"))->gVarType, 1);
    EXPECT_EQ(as<FORCESETCommand>(parseLine("FORCESET GB001"))->gVarType, 1);
    // Without the leading G the same letter gets another number: GD001 is 3 but D001 is 2.
    EXPECT_EQ(as<FORCESETCommand>(parseLine("FORCESET D001"))->gVarType, 2);
    // Without "gVarName" the name is empty, not the constructor's default (and the line
    // "FORCESET " is no instruction the factory accepts).
    FORCESETCommand bare;
    EXPECT_TRUE(bare.fromJson(parseJson(R"({"type": 41})"), nullptr));
    EXPECT_EQ(bare.gVarName, "");
    int status = -1;
    // Reading the fields succeeded above; it is the factory that refuses, because the line the
    // command would write cannot be read.
    EXPECT_FALSE(fromJson(R"({"type": 41})", &status));
    EXPECT_EQ(status, CMD_JSON_UNREADABLE_LINE);
}

TEST(ClockAndMessageLines, FieldsOfTheForms)
{
    auto speed = parseLine("SPEED = 30 mm/s");
    ASSERT_TRUE(as<SysSettingCommand>(speed));
    // The unit survives in the field and in the JSON but not in the text, where the same command
    // is written with a percent sign. A trip through text therefore turns mm/s into %.
    EXPECT_EQ(as<SysSettingCommand>(speed)->sUnit, 1);
    EXPECT_EQ(speed->toJson()["sUnit"].asInt(), 1);
    EXPECT_EQ(as<ClkCommand>(parseLine("CLKSTART ID = 1 I004"))->m_vartype, 0);
    EXPECT_EQ(as<ClkCommand>(parseLine("CLKSTART ID = 1 GD004"))->m_vartype, 1);

    // The clock's key is "ID", the user-defined instruction's "id".
    const Json::Value clk = parseLine("CLKSTOP ID = 4")->toJson();
    EXPECT_EQ(clk["ID"].asInt(), 4);
    // jsoncpp returns member names in sorted order, with capitals first, so the whole list can be
    // compared and an added or renamed key is noticed. CLKSTOP also carries the variable's name
    // and kind, although its line does not show them.
    EXPECT_EQ(clk.getMemberNames(), (std::vector<std::string>{"ID", "logout", "m_varname", "m_vartype", "type"}));
    const Json::Value user = parseLine("USERDEFINE ID = 7")->toJson();
    EXPECT_EQ(user.getMemberNames(), (std::vector<std::string>{"id", "logout", "type"}));

    auto send = parseLine("SENDMSG ID = 3 #a#b#");
    // The text runs from the first # to the last one, so a # in between is part of the message.
    EXPECT_EQ(as<SENDMSGCommand>(send)->sendChar, "a#b");
    auto parse = parseLine("PARSEMSG ID = 1 GD005");
    EXPECT_EQ(as<PARSEMSGCommand>(parse)->expvarType, 1);
    EXPECT_EQ(as<PARSEMSGCommand>(parseLine("PARSEMSG ID = 1 I005"))->expvarType, 0);
    auto read = parseLine("READCOMM ID = 1 EHTERNET TO P012 GI001");
    // 'P' is 80, so P012 packs to 5242892, the same number that the refused READCOMM JSON below
    // uses.
    EXPECT_EQ(as<READCOMMCommand>(read)->positionId, (80u << 16) | 12u);
    auto conn = parseLine("MSG_CONN_ST 1 GB002");
    EXPECT_EQ(as<MSG_CONN_STCommand>(conn)->varType, 1);

    // A comment block over three lines is one instruction, kept with its delimiters.
    std::vector<std::unique_ptr<Command>> out;
    // Line breaks inside a note do not end the instruction; only the closing $$ does. The four
    // lines of text therefore give two commands.
    ASSERT_EQ(joblang::parseStatementText("##one\ntwo\nthree$$\nMRESET 2\n", out), PARSE_OK);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->type, 125);
    EXPECT_EQ(as<CMDNOTECommand>(out[0])->note, "##one\ntwo\nthree$$");
    EXPECT_EQ(out[1]->type, 147);

    // commType 2 writes no channel keyword (and so is no line the factory accepts).
    READCOMMCommand odd;
    odd.commType = 2;
    odd.positionId = (80u << 16) | 12u;
    // Only two fields were set, so the ID and the variable name come from the constructor. That
    // name is spelled with two letters O, not zeros. Without the keyword there is also no blank
    // before TO.
    EXPECT_EQ(odd.toString(), "READCOMM ID = 1TO P012 GIOO1");
    // The note has to bring its own ## and $$, since they are stored as part of the text and not
    // added on writing.
    auto fromNote = fromJson(R"({"type": 125, "note": "##x$$"})");
    ASSERT_TRUE(fromNote);
    EXPECT_EQ(fromNote->toString(), "##x$$");
}

// Lines outside the forms.
const char* const kSyntaxErrors[] = {
    "MRESET 1.5",
    "LOGICAL_OP B001 = 1 AND B002",
    "LOGICAL_OP B001 = NOT 1",
    "LOGICAL_OP B001 = B002 B003",
    "LOGICAL_OP B001 = B002 AND 100000000000.5",
    "SPEED = 50",
    "CLKSTART ID = 1",
    "CRAFTLINE 2.5",
    "READCOMM ID = 1 TO P001 GI001",
    "PRINTMSG done",
    "SENDMSG #x#",
    "FORCESET 5",
};

// The parameter is one line that must not parse.
class LineRefused : public ::testing::TestWithParam<const char*> {};

// The entries fail for different reasons: a fraction where a whole number is required, a constant
// as first operand or after NOT, a missing operator, unit, variable, channel or ID, or text
// without its # marks. 100000000000.5 fails on length, since with three decimals it takes 12 + 1 +
// 3 = 16 characters. Not every number refuses a fraction: CLKSTART cuts 1.9 to 1, while MRESET
// refuses 1.5.
TEST_P(LineRefused, IsASyntaxError)
{
    int rc = -1;
    EXPECT_FALSE(parseLine(GetParam(), &rc));
    EXPECT_EQ(rc, PARSE_SYNTAX_ERROR) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Table, LineRefused, ::testing::ValuesIn(kSyntaxErrors));

TEST(LogicalConstant, FifteenCharactersAreKept)
{
    // "%.3f" of 99999999999.0 is 15 characters.
    auto c = parseLine("LOGICAL_OP B001 = B002 AND 99999999999.0");
    ASSERT_TRUE(c);
    // The constant is kept as text already formatted with three decimals: 11 digits, the point and
    // 3 more make 15 characters, the longest accepted.
    EXPECT_EQ(as<LOGICAL_OPCommand>(c)->secondName, "99999999999.000");
    // What was written must itself be short enough to be read again.
    EXPECT_EQ(parseLine(c->toString())->toString(), c->toString());
}

// Pairs a JSON text with the status expected for it. CMD_JSON_BAD_VALUE stands for a value of the
// wrong JSON type or out of range, such as a number as printChar or a logicalType of 3.
// CMD_JSON_UNREADABLE_LINE stands for fields that load but would write a line that does not read
// back as that instruction, such as a message with a line break that would start a second
// instruction.
struct RefusedJson {
    const char* json;
    int status;
};

// JSON the factory refuses, never throwing.
const RefusedJson kRefusedJson[] = {
    {R"({"type": 118, "printChar": "a\nDOUT OT#(1) 1 T = 0"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 92, "sendChar": "x\ny", "ID": 1})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 125, "note": "##a$$\nDOUT OT#(1) 1 T = 0"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 125, "note": "##a#b$$"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 125, "note": "##a$b$$"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 125, "note": "DOUT OT#(1) 1 T = 0"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 119, "answerName": "B001", "firstName": "B002", "secondName": "B003", "logicalType": 3})",
     CMD_JSON_BAD_VALUE},
    {R"({"type": 119, "answerName": "B001", "firstName": "B002", "secondName": "B003", "logicalType": -1})",
     CMD_JSON_BAD_VALUE},
    {R"({"type": 119, "answerName": "B001", "firstName": "B002", "secondName": "1e5", "logicalType": 0})",
     CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 35, "key": "I001", "strValue": "1e+06"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 35, "key": 5, "strValue": "1"})", CMD_JSON_BAD_VALUE},
    {R"({"type": 42, "key": "I001", "desValue": "1", "desType": "0"})", CMD_JSON_BAD_VALUE},
    {R"({"type": 30, "speed": "fast"})", CMD_JSON_BAD_VALUE},
    {R"({"type": 126, "ID": 1, "m_varname": ["D001"]})", CMD_JSON_BAD_VALUE},
    {R"({"type": 126, "ID": 1, "m_varname": ""})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 169, "id": {"a": 1}})", CMD_JSON_BAD_VALUE},
    {R"({"type": 118, "printChar": 5})", CMD_JSON_BAD_VALUE},
    {R"({"type": 108, "ID": 1, "commType": 2, "positionId": 5242892, "m_varname": "GI001"})", CMD_JSON_UNREADABLE_LINE},
    {R"({"type": 41, "gVarName": "GI001 DISABLE"})", CMD_JSON_UNREADABLE_LINE},
};

class JsonRefused : public ::testing::TestWithParam<RefusedJson> {};

// The exact status matters here, not just the refusal. Strings are not converted to numbers: a
// desType of "0" is a bad value, although the number 0 is a valid kind. Exponent forms such as 1e5
// are well-formed JSON strings but give lines that cannot be read.
TEST_P(JsonRefused, WithItsStatus)
{
    int status = -1;
    EXPECT_FALSE(fromJson(GetParam().json, &status));
    EXPECT_EQ(status, GetParam().status) << GetParam().json;
}

INSTANTIATE_TEST_SUITE_P(Table, JsonRefused, ::testing::ValuesIn(kRefusedJson));

TEST(SpeedJson, LargeAndSmallValuesAreWrittenSoThatTheyReadBack)
{
    // Default number formatting would print the first three as 1e+06, 2.5e+07 and 1e-05, which the
    // line syntax does not accept. The last has six significant digits, so it shows whether digits
    // are lost behind the leading zeros.
    for (double v : {1e6, 2.5e7, 1e-5, 0.000123456}) {
        Json::Value json;
        json["type"] = 30;
        json["speed"] = v;
        json["sUnit"] = 2;
        int status = -1;
        // No program is needed, since this instruction refers to no position.
        std::unique_ptr<Command> c(joblang::createCommandFromJson(json, nullptr, &status));
        ASSERT_TRUE(c) << v << " status " << status;
        auto back = parseLine(c->toString());
        ASSERT_TRUE(back) << c->toString();
        // The tolerance grows with the value because the speed is written with about six
        // significant digits. Rounding to six digits is off by at most 5e-6 of the value, half of
        // what is allowed; for 1e6 the limit is 10.
        EXPECT_NEAR(as<SysSettingCommand>(back)->speed, v, v * 1e-5);
    }
}

}  // namespace
