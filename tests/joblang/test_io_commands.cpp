// IO instruction lines: the fields each form sets, the lines written, the round trip through
// JSON, and the lines refused.
#include <gtest/gtest.h>

#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "joblang/command.h"
#include "joblang/io_commands.h"
#include "joblang/job_parser.h"
#include "line_helpers.h"

namespace {

using linetest::parseLine;

// Sends the command through JSON text, not just the value toJson() builds, so number formatting
// and escaping are checked too. The null second argument means no program is there to look
// positions up in. The EXPECTs do not stop the test, so a failed conversion comes back as a null
// pointer that the caller must test before using it.
std::unique_ptr<Command> viaJson(const Command& c)
{
    Json::Value json;
    EXPECT_TRUE(Json::Reader().parse(Json::FastWriter().write(c.toJson()), json));
    int status = -1;
    std::unique_ptr<Command> back(joblang::createCommandFromJson(json, nullptr, &status));
    EXPECT_EQ(status, CMD_JSON_OK);
    return back;
}

// Lines that read and write back unchanged, also through their JSON.
const char* const kLines[] = {
    "DOUT OT#(3) 1 T = 0",
    "DOUT OG#(2) GI001 T = 0.5",
    "DIN B001 IN#(4)",
    "AOUT AOUT2 3.75",
    "AIN D003 AIN1",
    "PULSEOUT RATE = 1000 SUM = 20",
    "READ_DOUT I002 OGH#(1) ",
    "AITOON AIN1 AOUT2  0.01  1.5  0",
    "AITOOFF",
    "READ_DOUT I002 OT#(1)  DISABLE",
};

class IoLines : public ::testing::TestWithParam<const char*> {};

TEST_P(IoLines, WriteBackUnchanged)
{
    // The comparison is exact, down to the blank that ends the first READ_DOUT line and the double
    // blanks between the AITOON arguments. The text taken after the JSON trip is held to the same
    // standard.
    auto c = parseLine(GetParam());
    ASSERT_TRUE(c) << GetParam();
    EXPECT_EQ(c->toString(), GetParam());
    auto back = viaJson(*c);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toString(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, IoLines, ::testing::ValuesIn(kLines));

struct Fields {
    const char* line;
    int type;
    // The prefix with its # sign; empty for AIN and AOUT lines, which carry only a port number.
    const char* groupType;
    int portId;
    // Stays -1.0 when the line names a variable instead of a number.
    double portValue;
    bool variant;
    // The number depends on the instruction as well as on the variable: D001 is 2 after DOUT but 0
    // after DIN, and I001 is 0 after AIN but 1 after READ_DOUT. A number from one row cannot be
    // carried over to another instruction.
    int varType;
    const char* varName;
    double time;
    const char* written;  // nullptr: the line itself
};

class IoLineFields : public ::testing::TestWithParam<Fields> {};

TEST_P(IoLineFields, AreSetAsWritten)
{
    const Fields& f = GetParam();
    auto c = parseLine(f.line);
    // The cast gives null both for a refused line and for a command of another class, so one
    // ASSERT covers both. The pointer is borrowed from c.
    auto* io = dynamic_cast<IOCommand*>(c.get());
    ASSERT_TRUE(io) << f.line;
    EXPECT_EQ(io->type, f.type);
    EXPECT_EQ(io->groupType, f.groupType);
    EXPECT_EQ(io->portId, f.portId);
    EXPECT_DOUBLE_EQ(io->portValue, f.portValue);
    EXPECT_EQ(io->valueIsVariant, f.variant);
    EXPECT_EQ(io->varType, f.varType);
    EXPECT_EQ(io->varName, f.varName);
    EXPECT_DOUBLE_EQ(io->time, f.time);
    EXPECT_EQ(io->group, -1);
    // The text can hold less than the field: 1.23456789 is kept in portValue but written as
    // 1.23457, with six significant digits. ON becomes 1, and a missing time is written as T = 0.
    EXPECT_EQ(io->toString(), f.written ? f.written : f.line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IoLineFields,
    ::testing::Values(
        Fields{"DOUT OT#(3) ON", 16, "OT#", 3, 1.0, false, 0, "", 0.0, "DOUT OT#(3) 1 T = 0"},
        Fields{"DOUT OGH#(5) D001 T = 2", 16, "OGH#", 5, -1.0, true, 2, "D001", 2.0, nullptr},
        Fields{"DOUT IN#(1) 1", 16, "IN#", 1, 1.0, false, 0, "", 0.0, "DOUT IN#(1) 1 T = 0"},
        Fields{"DIN D001 IN#(2)", 17, "IN#", 2, -1.0, true, 0, "D001", 0.0, nullptr},
        Fields{"DIN GB002 IG#(1)", 17, "IG#", 1, -1.0, true, 6, "GB002", 0.0, nullptr},
        Fields{"AIN I001 AIN1", 21, "", 1, -1.0, true, 0, "I001", 0.0, nullptr},
        Fields{"AOUT AOUT3 GD004", 20, "", 3, -1.0, true, 5, "GD004", 0.0, nullptr},
        Fields{"AOUT AOUT1 1.23456789", 20, "", 1, 1.23456789, false, 0, "", 0.0, "AOUT AOUT1 1.23457"},
        Fields{"READ_DOUT I001 OT#(5)", 97, "OT#", 5, -1.0, true, 1, "I001", 0.0, "READ_DOUT I001 OT#(5) "},
        Fields{"READ_DOUT B001 OT#(5)", 97, "OT#", 5, -1.0, true, 0, "B001", 0.0, "READ_DOUT B001 OT#(5) "}));

TEST(IoCommands, PulseAndAitoFields)
{
    auto p = parseLine("PULSEOUT RATE = 99.9 SUM = 3.7");
    auto* pulse = dynamic_cast<IOCommand*>(p.get());
    ASSERT_TRUE(pulse);
    // Fractions are cut off, not rounded: 99.9 gives 99 and 3.7 gives 3, where rounding would give
    // 100 and 4.
    EXPECT_EQ(pulse->rate, 99);
    EXPECT_EQ(pulse->sum, 3);

    auto off = parseLine("AITOOFF");
    auto* aito = dynamic_cast<AITOCommand*>(off.get());
    ASSERT_TRUE(aito);
    EXPECT_EQ(aito->type, 19);
    // AITOOFF names no ports, so these are the values the command has without any from the line.
    EXPECT_EQ(aito->ain, 1);
    EXPECT_EQ(aito->aout, 1);
    EXPECT_EQ(aito->para1, 0.0);

    auto on = parseLine("AITOON AIN2 AOUT1 0.5 -1 3");
    auto* a = dynamic_cast<AITOCommand*>(on.get());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->ain, 2);
    EXPECT_EQ(a->aout, 1);
    EXPECT_EQ(a->para2, -1.0);
    EXPECT_EQ(a->para3, 3.0);
}

TEST(IoCommands, RefusedLines)
{
    for (const char* line : {"DOUT OT#(3) 2.5", "DOUT OT#3 ON", "DIN IN#(2)", "AOUT 3 2.5", "IOCTL 1",
                             "PULSEOUT RATE = 10", "AITOON AIN1 AOUT2 1 2", "READ_DOUT I001 OT#(x)"}) {
        // Starts as success, so a refusal that left the status alone would fail the check below.
        int rc = PARSE_OK;
        EXPECT_FALSE(parseLine(line, &rc)) << line;
        EXPECT_EQ(rc, PARSE_SYNTAX_ERROR) << line;
    }
}

TEST(IoCommands, JsonDefaultsAndMissingKeys)
{
    int status = -1;
    std::unique_ptr<Command> c(joblang::createCommandFromJson(Json::Value(Json::objectValue), nullptr, &status));
    EXPECT_FALSE(c);
    Json::Value dout;
    dout["type"] = 16;
    IOCommand io(16);
    // fromJson fills in the fields without judging them; the same JSON is turned down further on
    // by the factory.
    EXPECT_TRUE(io.fromJson(dout, nullptr));
    EXPECT_EQ(io.group, 0);  // missing keys read as 0, not the constructor's -1
    EXPECT_EQ(io.groupValue, 0);
    EXPECT_EQ(io.portId, 0);
    // Without its prefix the line would not read back: refused as an instruction.
    EXPECT_FALSE(std::unique_ptr<Command>(joblang::createCommandFromJson(dout, nullptr, &status)));
    // A key left out would read back as 0 and lose the constructor's value, so even an untouched
    // command has to write them all.
    Json::Value json = IOCommand(17).toJson();
    for (const char* key : {"group", "groupValue", "groupType", "portId", "portValue", "valueIsVariant", "varType",
                            "varName", "sum", "rate", "time"})
        EXPECT_TRUE(json.isMember(key)) << key;
    // A name that would add a line to the job file is refused.
    Json::Value bad = IOCommand(17).toJson();
    bad["varName"] = "I001\nEND";
    // A prefix is filled in so that its absence, which got the DOUT refused, cannot be the reason
    // here.
    bad["groupType"] = "IN#";
    EXPECT_FALSE(std::unique_ptr<Command>(joblang::createCommandFromJson(bad, nullptr, &status)));
}

}  // namespace
