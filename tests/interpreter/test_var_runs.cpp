// Variable, arithmetic, logic, setting and message instructions in jobs: what each line
// leaves in the variables, the checks that refuse a job, the failures that end it, and the
// text PRINTMSG shows.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../io/io_fixture.h"
#include "foundation/messages/message_codes.h"
#include "interpreter/job_run.h"
#include "interpreter/message_runs.h"
#include "interpreter/var_runs.h"
#include "job_fixture.h"
#include "joblang/clock_commands.h"
#include "joblang/var_commands.h"
#include "jobs/controller.h"

using namespace testsupport;

// Must stay outside the unnamed namespace. The vector comparison inside EXPECT_EQ finds it by
// argument-dependent lookup, which looks in the namespace of the piece's type and not in an
// unnamed one nested there.
bool operator==(const MsgTemplatePiece& a, const MsgTemplatePiece& b) { return a.name == b.name && a.text == b.text; }

namespace {

// Returns a reference to the controller's own slot, so a test can both preset a variable and read
// what a job left in it. A name that does not parse is only reported as a failure; the lookup
// still goes ahead.
VarValue& global(const char* name)
{
    VarName n;
    EXPECT_TRUE(n.parse(name)) << name;
    return Controller::getInstance()->getGlobalVarSlot(n);
}

// The global variables belong to the controller singleton and outlive a single test, so SetUp
// zeroes the ones used here. Rows that expect 0 or an untouched value depend on that. A test that
// uses another global has to add it to the list.
class VarRuns : public JobFixture {
protected:
    void SetUp() override
    {
        JobFixture::SetUp();
        resetIoLayer();
        for (const char* n : {"GB001", "GB010", "GB011", "GB013", "GB014", "GB015", "GI001", "GI002", "GI003", "GI007",
                              "GD004", "GD005", "GD008", "GD009", "GD010"})
            global(n).assignDouble(0);
    }
    void TearDown() override { resetIoLayer(); }
};

// A job can fail at two stages. With checked false it is refused before it runs, so quits stays
// false; with checked true and a code, it starts and the failing line ends it. A null variable
// skips the comparison of the value.
struct RunCase {
    const char* name;
    const char* body;
    bool checked;  // the check lets the job run
    int code;  // the one message, 0 none
    bool quits;  // the run ends with an error stop
    const char* variable;  // afterwards
    double value;
};

class VarRunTable : public VarRuns, public ::testing::WithParamInterface<RunCase> {};

TEST_P(VarRunTable, LeavesItsValueOrItsMessage)
{
    const RunCase& c = GetParam();
    // With two axes present MRESET 3 names a missing one, while MRESET 0 is accepted.
    host.externalAxes = 2;
    EXPECT_EQ(runJob(c.body), c.checked);
    // Code 0 stands for an empty list, so a row without a message also fails if any message is
    // sent.
    EXPECT_EQ(codes(), c.code ? std::vector<int>{c.code} : std::vector<int>{});
    EXPECT_EQ(host.rs.quitJob.load(), c.quits);
    if (c.variable) {
        // The tolerance covers operands and results written with few digits, such as 0.785398 for
        // the arctangent of 1.
        EXPECT_NEAR(global(c.variable).toDouble(), c.value, 1e-6);
    }
}

// MOD works on truncated integers and keeps the sign of the target: -7 MOD 3 is -1, and 7.9 MOD
// -3.2 becomes 7 MOD -3, which is 1. A divisor of 0.5 truncates to 0, and 4000000000 does not fit
// in 32 bits, so both end the job with the target unchanged. The two rows with the same DIV job
// look at different variables: GD005 keeps its 4, and GI007 stays 0 because the line after the
// failure is not reached.
INSTANTIATE_TEST_SUITE_P(
    Table, VarRunTable,
    ::testing::Values(
        RunCase{"setIntTruncates", "SETINT GI001 = 2.9\n", true, 0, false, "GI001", 2},
        RunCase{"setBoolOfAHalf", "SETBOOL GB001 = 0.5\n", true, 0, false, "GB001", 1},
        RunCase{"intFromNegativeDouble", "DOUBLE D001 = -3.7\nINT I002 = D001\nSETINT GI002 = I002\n", true, 0, false,
                "GI002", -3},
        RunCase{"modKeepsTheSignOfTheTarget", "SETINT GI003 = -7\nMOD GI003 3\n", true, 0, false, "GI003", -1},
        RunCase{"modOfTruncatedValues", "SETDOUBLE GD004 = 7.9\nMOD GD004 -3.2\n", true, 0, false, "GD004", 1},
        RunCase{"divByAlmostZeroEndsTheJob",
                "SETDOUBLE GD005 = 4\nDOUBLE D006 = 0.000000001\nDIV GD005 D006\nSETINT GI007 = 1\n", true,
                MSG_DIV_BY_ZERO, true, "GD005", 4},
        RunCase{"jobEndsAtTheFailedLine",
                "SETDOUBLE GD005 = 4\nDOUBLE D006 = 0.000000001\nDIV GD005 D006\nSETINT GI007 = 1\n", true,
                MSG_DIV_BY_ZERO, true, "GI007", 0},
        RunCase{"modByAHalfHasNoRemainder", "SETDOUBLE GD005 = 4\nMOD GD005 0.5\n", true, MSG_MOD_BY_ZERO, true,
                "GD005", 4},
        RunCase{"modOfAValueOutsideInt32", "SETDOUBLE GD005 = 4000000000.0\nMOD GD005 3\n", true, MSG_MOD_BY_ZERO, true,
                "GD005", 4e9},
        RunCase{"sinOfTheOperand", "SETDOUBLE GD008 = 5\nSIN GD008 1.5707963\n", true, 0, false, "GD008", 1.0},
        RunCase{"atanOfOne", "ATAN GD009 1\n", true, 0, false, "GD009", 0.785398},
        RunCase{"addIntoABool", "ADD GB001 1\n", false, MSG_NUMOP_ON_BOOL, false, nullptr, 0},
        RunCase{"addOfABool", "ADD GI001 B001\n", false, MSG_NUMOP_ON_BOOL, false, nullptr, 0},
        RunCase{"unknownTarget", "SETINT I000 = 1\n", false, MSG_UNKNOWN_VARIABLE, false, nullptr, 0},
        RunCase{"unknownForceSet", "FORCESET GI000\n", false, MSG_UNKNOWN_VARIABLE, false, nullptr, 0},
        RunCase{"dinNotRead", "LOGICAL_OP GB010 = DIN5 AND GB011\n", true, MSG_LOGICAL_DIN_NOT_READ, true, "GB010", 0},
        RunCase{"notIgnoresTheSecond", "LOGICAL_OP GB013 = NOT GB011\n", true, 0, false, "GB013", 1},
        RunCase{"constantTwoIsTrue", "LOGICAL_OP GB014 = GB011 OR 2\n", true, 0, false, "GB014", 1},
        RunCase{"constantZeroIsFalse", "SETBOOL GB011 = 1\nLOGICAL_OP GB015 = GB011 AND 0.0\n", true, 0, false, "GB015",
                0},
        RunCase{"andOfLocals",
                "BOOLEAN B001 = 1\nBOOLEAN B002 = 1\nLOGICAL_OP B003 = B001 AND B002\n"
                "SETBOOL GB015 = B003\n",
                true, 0, false, "GB015", 1},
        RunCase{"mresetOfAMissingAxis", "MRESET 3\n", false, MSG_EXTERNAL_AXIS_NOT_SET, false, nullptr, 0},
        RunCase{"mresetOfEveryAxis", "MRESET 0\nSETINT GI001 = 5\n", true, 0, false, "GI001", 5},
        RunCase{"userDefineWithoutHandler", "USERDEFINE ID = 3\n", false, MSG_USERDEFINE_NOT_FOUND, false, nullptr, 0},
        RunCase{"forceSetOnlyLogs", "FORCESET GI001\n", true, 0, false, "GI001", 0}),
    [](const ::testing::TestParamInfo<RunCase>& i) { return i.param.name; });

TEST_F(VarRuns, MessagesNameTheirArguments)
{
    host.externalAxes = 2;
    EXPECT_FALSE(runJob("MRESET 3\n"));
    EXPECT_FALSE(runJob("USERDEFINE ID = 3\n"));
    const auto sent = pendant.messages();
    // Both jobs are refused by their check, so each contributes exactly one message, in the order
    // they were run.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].record.text.find('3'), std::string::npos) << sent[0].record.text;
    EXPECT_NE(sent[1].record.text.find('3'), std::string::npos) << sent[1].record.text;
}

TEST_F(VarRuns, MresetResetsTheNamedExternalAxisOrEveryOne)
{
    host.externalAxes = 2;
    EXPECT_TRUE(runJob("MRESET 2\n"));
    // The instruction counts axes from 1 and the host from 0, so MRESET 2 resets index 1. The
    // number 0 means every axis present, here indices 0 and 1.
    EXPECT_EQ(host.turnResets, (std::vector<int>{1}));
    host.turnResets.clear();
    EXPECT_TRUE(runJob("MRESET 0\n"));
    EXPECT_EQ(host.turnResets, (std::vector<int>{0, 1}));
}

// The background program's codes.
TEST_F(VarRuns, BackgroundChecksUseTheirOwnCodes)
{
    OPCommand add(42);
    add.key = "GB001";
    add.desType = 0;
    add.desValue = "1";
    // The steps are built by hand and only checked, never run, so the background JobRun needs no
    // job text. The same mistakes in a foreground job give MSG_NUMOP_ON_BOOL and
    // MSG_EXTERNAL_AXIS_NOT_SET instead.
    OPCmdRun step(add);
    JobRun background(1, ".JBP", 1);
    EXPECT_FALSE(step.check(1, background));
    MRESETCommand reset(147);
    reset.exterAxis = 3;
    MRESETCmdRun resetStep(reset);
    EXPECT_FALSE(resetStep.check(1, background));
    EXPECT_EQ(codes(), (std::vector<int>{MSG_BACKGROUND_NUMOP_ON_BOOL, MSG_BACKGROUND_EXTERNAL_AXIS_NOT_SET}));
}

// Globals, because the handler below captures nothing and has no other place to leave its result.
int g_userCalls = 0;
int g_userId = 0;

TEST_F(VarRuns, UserDefineCallsTheRegisteredHandler)
{
    registerUserDefineHandler([](int id) {
        ++g_userCalls;
        g_userId = id;
    });
    EXPECT_TRUE(runJob("USERDEFINE ID = 7\nSETINT GI001 = 1\n"));
    // The registration outlasts the job, so it is taken back here; a leftover handler would make
    // the userDefineWithoutHandler row pass its check.
    registerUserDefineHandler(nullptr);
    EXPECT_EQ(g_userCalls, 1);
    EXPECT_EQ(g_userId, 7);
    // The line after USERDEFINE still runs, so calling the handler does not end the job.
    EXPECT_EQ(global("GI001").toInt(), 1);
}

TEST_F(VarRuns, SpeedHandsTheRatioToTheJobManager)
{
    EXPECT_TRUE(runJob("SPEED = 50 %\n"));
    EXPECT_DOUBLE_EQ(host.commandSpeed, 0.5);
    EXPECT_TRUE(runJob("SPEED = 30 mm/s\n"));
    // The number is divided by 100 whatever its unit: 30 mm/s arrives as 0.3 just as 50 % arrives
    // as 0.5.
    EXPECT_DOUBLE_EQ(host.commandSpeed, 0.3);
}

TEST_F(VarRuns, PrintShowsTheFormattedText)
{
    EXPECT_TRUE(
        runJob("INT I001 = 1\nSETDOUBLE GD010 = 3\nPRINTMSG #I=$I001 D=$.2GD010#\n"
               "PRINTMSG #100%% $$ $xI001#\n"));
    const auto sent = pendant.messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].record.code, MSG_PRINT_TEXT);
    // The # signs only delimit the text. $I001 gives 1, and $.2GD010 gives 3 with two decimals.
    EXPECT_EQ(sent[0].record.text, "I=1 D=3.00");
    EXPECT_FALSE(sent[0].keep);
    // A doubled dollar becomes one, but a doubled percent sign in plain text is shown as written.
    EXPECT_EQ(sent[1].record.text, "100%% $ 1");
}

// A lone dollar and a hexadecimal format on a double are format errors. $I000 is well formed but
// names no usable variable, and is reported with the code for an empty text.
TEST_F(VarRuns, PrintChecksItsText)
{
    struct {
        const char* body;
        int code;
    } rows[] = {{"PRINTMSG ##\n", MSG_PRINT_TEXT_EMPTY},
                {"PRINTMSG #cost $#\n", MSG_PRINT_TEXT_FORMAT},
                {"PRINTMSG #$xD001#\n", MSG_PRINT_TEXT_FORMAT},
                {"PRINTMSG #$I000#\n", MSG_PRINT_TEXT_EMPTY}};
    // The codes of all four jobs accumulate in the fixture, so they are collected in order and
    // compared once at the end.
    std::vector<int> expected;
    for (const auto& r : rows) {
        EXPECT_FALSE(runJob(r.body)) << r.body;
        expected.push_back(r.code);
    }
    EXPECT_EQ(codes(), expected);
}

// A result of 1 means the text was accepted and 0 that it was refused. A piece with an empty name
// is literal text; otherwise its text is the printf format for the named variable.
struct TemplateCase {
    const char* text;
    int result;
    std::vector<MsgTemplatePiece> pieces;
};

// Literal text after a reference joins that reference's format with its percent signs doubled, so
// "$I001 5%" gives "%d 5%%", while text before it forms pieces of its own. A refused text keeps
// the pieces read before the error, as "x$" shows with its "x".
TEST(MsgTemplate, ReferencesAndTheirFormats)
{
    const TemplateCase rows[] = {
        {"$D001", 1, {{"D001", "%f"}}},
        {"$I001", 1, {{"I001", "%d"}}},
        {"$5I001", 1, {{"I001", "%5d"}}},
        {"$.3D001", 1, {{"D001", "%.3f"}}},
        {"$8.2D001", 1, {{"D001", "%8.2f"}}},
        {"$-5I001", 1, {{"I001", "%-5d"}}},
        {"$xI001", 1, {{"I001", "%x"}}},
        {"$08XGI003", 1, {{"GI003", "%08X"}}},
        {"a$$b$I001 5%", 1, {{"", "a"}, {"", "$"}, {"", "b"}, {"I001", "%d 5%%"}}},
        {"$xD001", 0, {}},
        {"$-I001", 0, {}},
        {"$1.2.3D001", 0, {}},
        {"$", 0, {}},
        {"x$", 0, {{"", "x"}}},
        {"$I00", 0, {}},
        {"$%s", 0, {}},
    };
    for (const auto& r : rows) {
        std::vector<MsgTemplatePiece> pieces;
        EXPECT_EQ(parseMsgTemplate(r.text, pieces), r.result) << r.text;
        EXPECT_EQ(pieces, r.pieces) << r.text;
    }
}

// Only the first conversion takes the value; later ones such as %s and %n are copied as text,
// since no arguments exist for them. An unsupported first conversion comes back unchanged, and a
// value too large for an integer shows as 0.
TEST(MsgTemplate, OnlyTheBuiltConversionIsFormatted)
{
    EXPECT_EQ(formatMsgPiece("%.2f mm", 3.14159), "3.14 mm");
    EXPECT_EQ(formatMsgPiece("%d%% done", 42), "42% done");
    EXPECT_EQ(formatMsgPiece("%08X", 255), "000000FF");
    EXPECT_EQ(formatMsgPiece("%d %s %n", 1), "1 %s %n");
    EXPECT_EQ(formatMsgPiece("%d", 1e300), "0");
    EXPECT_EQ(formatMsgPiece("%s", 1), "%s");
    // A piece is cut to 1023 characters.
    EXPECT_EQ(formatMsgPiece("%5000d", 1).size(), 1023u);
}

// Width and precision are held to what the text can show: at most 64 digits after the point,
// fields of at most 1023 characters; flags and the literal tail stay.
TEST(MsgTemplate, WidthAndPrecisionAreBounded)
{
    // About 2.1e37, which has 38 digits before the point.
    const double big = std::pow(2147483647.0, 4);
    // In "%-08.3f|" the minus flag wins over the zero, so the padding is spaces on the right.
    // "%.999d" is held to 64 digits, 63 zeros and the 7. "%.f" means no decimals, and 2.5 rounds
    // to the even 2.
    const struct {
        const char* format;
        double value;
        std::string expected;
    } rows[] = {
        {"%.999f", 0.5, "0." + std::string("5") + std::string(63, '0')},
        {"%.99999999999f x", 0.25, "0.25" + std::string(62, '0') + " x"},
        {"%.64f", 0.5, "0.5" + std::string(63, '0')},
        {"%.999d", 7, std::string(63, '0') + "7"},
        {"%-08.3f|", 1.5, "1.500   |"},
        {"%08X", 255, "000000FF"},
        {"%99999999999d", 1, std::string(1022, ' ') + "1"},
        {"%.f", 2.5, "2"},
    };
    for (const auto& r : rows) EXPECT_EQ(formatMsgPiece(r.format, r.value), r.expected) << r.format;
    // The value that made a background program's task die: its integer digits and 64 decimals.
    const std::string shown = formatMsgPiece("%.999f", big);
    // The index of the point equals the count of integer digits; adding 65 covers the point and 64
    // decimals, so 38 + 65 = 103 characters.
    EXPECT_EQ(shown.size(), shown.find('.') + 65) << shown;
}

}  // namespace
