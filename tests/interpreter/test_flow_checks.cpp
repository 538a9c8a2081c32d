// The checks before a run: block pairing, labels, UNTIL contents, TIMER variables, called
// programs and the background filter, with the message and the line each failure shows.
#include <gtest/gtest.h>

#include "interpreter/flow_runs.h"
#include "job_fixture.h"
#include "joblang/timing_commands.h"

using namespace testsupport;

namespace {

class FlowChecks : public JobFixture {};

struct FlowCheckCase {
    const char* name;
    const char* body;
    int teachState;  // operating mode
    bool ok;
    int code;  // first message, 0 none
    int shownLine;  // line shown in error (1-based run-list position), 0 none
};

const FlowCheckCase kFlowCases[] = {
    {"nested whiles pair", "WHILE (I001 < 1)\nWHILE (I002 < 1)\nENDWHILE\nENDWHILE\n", 2, true, 0, 0},
    {"missing outer endwhile", "WHILE (I001 < 1)\nWHILE (I002 < 1)\nENDWHILE\n", 2, false, 0x164f, 1},
    {"endwhile alone", "ENDWHILE\n", 2, false, 0x1651, 1},
    {"endwhile alone teach", "ENDWHILE\n", 0, false, 0x1651, 0},
    {"if chain", "IF (I001 == 1)\nELSEIF (I001 == 2)\nELSE\nENDIF\n", 2, true, 0, 0},
    {"elseif after else", "IF (I001 == 1)\nELSE\nELSEIF (I001 == 2)\nENDIF\n", 2, false, 0x1659, 3},
    {"endwhile inside if", "IF (I001 == 1)\nENDWHILE\nENDIF\n", 2, false, 0x1652, 2},
    {"while open at endif", "IF (I001 == 1)\nWHILE (I001 < 1)\nENDIF\n", 2, false, 0x164f, 3},
    {"while open at else", "IF (I001 == 1)\nWHILE (I001 < 1)\nELSE\nENDWHILE\nENDIF\n", 2, false, 0x1657, 1},
    {"if without endif", "IF (I001 == 1)\nELSE\nTIMER T = 1\n", 2, false, 0x1655, 2},
    {"else outside block", "ELSE\n", 2, false, 0x1659, 1},
    {"else outside block teach", "ELSE\n", 0, false, 0x165b, 0},
    {"endif outside block", "ENDIF\n", 2, false, 0x1659, 1},
    {"endif outside block teach", "ENDIF\n", 0, true, 0, 0},
    {"nested if blocks", "IF (I001 == 1)\nIF (I002 == 1)\nELSE\nENDIF\nELSE\nENDIF\n", 2, true, 0, 0},
    {"jump to label", "LABEL *A\nJUMP *A\n", 2, true, 0, 0},
    {"label twice", "LABEL *A\nLABEL *A\nJUMP *A\n", 2, false, 0x165d, 3},
    {"label of other case", "LABEL *a\nJUMP *A\n", 2, false, 0x165f, 2},
    {"until with moves", "UNTIL (I001 == 1)\nTIMER T = 1\nWAIT (I001 == 1)\nENDUNTIL\n", 2, true, 0, 0},
    {"if inside until", "UNTIL (I001 == 1)\nIF (I001 == 1)\nENDIF\nENDUNTIL\n", 2, false, 0x1663, 1},
    {"until inside until", "UNTIL (I001 == 1)\nUNTIL (I001 == 2)\nENDUNTIL\n", 2, false, 0x1663, 1},
    {"until without end", "UNTIL (I001 == 1)\nTIMER T = 1\n", 2, false, 0x1661, 1},
    {"enduntil alone", "ENDUNTIL\n", 2, false, 0x1665, 1},
    {"timer from int", "TIMER T = I001\n", 2, true, 0, 0},
};

class FlowCheckTable : public JobFixture, public ::testing::WithParamInterface<FlowCheckCase> {};

}  // namespace

TEST_P(FlowCheckTable, PreCheck)
{
    const FlowCheckCase& c = GetParam();
    setMode(c.teachState);
    bool ok = false;
    auto run = prepare(c.body, ok);
    EXPECT_EQ(ok, c.ok);
    std::vector<int> want;
    // The whole list is compared, so a failing row must raise exactly one message; a second one
    // that follows from the first would fail the case.
    if (c.code) want.push_back(c.code);
    EXPECT_EQ(codes(), want);
    std::vector<std::string> lines;
    if (c.shownLine) lines.push_back("main:" + std::to_string(c.shownLine));
    EXPECT_EQ(host.shownLines, lines);
    // The ready flag has to agree with the result of the check, so that a refused run list is not
    // marked as ready.
    EXPECT_EQ(run->runListReady_.load(), c.ok);
}

INSTANTIATE_TEST_SUITE_P(Programs, FlowCheckTable, ::testing::ValuesIn(kFlowCases),
                         [](const ::testing::TestParamInfo<FlowCheckCase>& info) {
                             std::string name = info.param.name;
                             // The cast matters because isalnum is undefined for negative char
                             // values. Spaces turn into underscores, as GoogleTest allows no
                             // spaces in case names.
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST_F(FlowChecks, BlockPartnersAreStoredBothWays)
{
    bool ok = false;
    auto run = prepare(
        "WHILE (I001 < 1)\nWHILE (I002 < 1)\nENDWHILE\nENDWHILE\n"
        "IF (I001 == 1)\nELSEIF (I001 == 2)\nELSE\nENDIF\n"
        "UNTIL (I001 == 1)\nENDUNTIL\n",
        ok);
    ASSERT_TRUE(ok);
    // Opening and closing lines share one run class, so the same cast works for WHILE and
    // ENDWHILE. The indexes count from 0, while the lines shown to the user count from 1.
    auto partner = [&](int i) { return dynamic_cast<WHILECmdRun*>(run->entry(i))->partner; };
    EXPECT_EQ((std::vector<int>{partner(0), partner(1), partner(2), partner(3)}), (std::vector<int>{3, 2, 1, 0}));
    auto next = [&](int i) { return dynamic_cast<IFCmdRun*>(run->entry(i))->nextBranch; };
    // An IF chain is linked forwards only: IF at 4 leads to ELSEIF at 5, then ELSE at 6, then
    // ENDIF at 7. The ENDIF has no further branch and holds 0.
    EXPECT_EQ((std::vector<int>{next(4), next(5), next(6), next(7)}), (std::vector<int>{5, 6, 7, 0}));
    EXPECT_EQ(dynamic_cast<UNTILCmdRun*>(run->entry(8))->partner, 9);
    EXPECT_EQ(dynamic_cast<UNTILCmdRun*>(run->entry(9))->partner, 8);
}

TEST_F(FlowChecks, TeachModeStepFindsTheBlockStartBackwards)
{
    setMode(0);
    writeJob("main", "WHILE (I001 < 1)\nUNTIL (I001 == 1)\nENDUNTIL\nENDWHILE\n");
    auto run = open("main");
    // A single step checks only the entry it runs.
    run->curEntry_ = 3;
    EXPECT_TRUE(run->entry(3)->check(1, *run));
    EXPECT_EQ(dynamic_cast<WHILECmdRun*>(run->entry(3))->partner, 0);
    run->curEntry_ = 2;
    EXPECT_TRUE(run->entry(2)->check(1, *run));
    EXPECT_EQ(dynamic_cast<UNTILCmdRun*>(run->entry(2))->partner, 1);
    EXPECT_TRUE(codes().empty());
}

TEST_F(FlowChecks, TimerOnABoolVariableIsRefusedWithTheVariantOfTheRunMode)
{
    struct Case {
        int mode;
        const char* variable;
        int code;
    };
    // Mode 0 has one code and the background modes another, for a wrong type as well as for an
    // unknown name. The IO lines differ: in mode 2 they report the same unknown-variable code as
    // in mode 0, so the two rules must not be merged.
    for (Case c : {Case{0, "B001", 0x1625}, Case{1, "B001", 0x1626}, Case{2, "GB002", 0x1626}, Case{0, "X001", 0x160d},
                   Case{2, "X001", 0x160e}}) {
        // The command is filled in by hand, so the check gets X001 without a job text that would
        // first have to be parsed.
        TimerCommand command;
        command.desType = 1;
        command.desValue = c.variable;
        TimerCmdRun timer(command);
        JobRun run(1, "", c.mode);
        EXPECT_FALSE(timer.check(1, run)) << c.variable;
        // Messages pile up over the rounds, so each round looks at the last one. The assertion
        // keeps back() from being called on an empty list.
        ASSERT_FALSE(codes().empty());
        EXPECT_EQ(codes().back(), c.code) << c.mode << " " << c.variable;
    }
}

TEST_F(FlowChecks, UnknownConditionVariableIsReportedByTheCheck)
{
    // A condition whose variable does not parse; the parser keeps such a text only from JSON.
    writeJob("main", "WAIT (I001 == 1)\n");
    auto run = open("main");
    auto* wait = dynamic_cast<WaitCmdRun*>(run->entry(0));
    ASSERT_TRUE(wait);
    wait->condition.varName = VarName();
    // The check is called directly instead of through prepare, because the condition has to be
    // changed between opening the job and checking it.
    EXPECT_FALSE(interp::preCheckRunList(*run));
    EXPECT_EQ(codes(), (std::vector<int>{0x160d}));
    EXPECT_EQ(host.shownLines, (std::vector<std::string>{"main:1"}));
}

TEST_F(FlowChecks, CalledProgramIsOpenedOnceAndCheckedOnce)
{
    // The called program must exist before prepare, since the check of a CALL opens it.
    writeJob("sub", "WHILE (I001 < 1)\nENDWHILE\n");
    bool ok = false;
    auto run = prepare("CALL [$sub$]\nTIMER T = 1\nCALL [$sub$]\n", ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(host.loaded.size(), 1u);
    auto first = dynamic_cast<CallCmdRun*>(run->entry(0))->called;
    // Both CALL entries have to hold the same run context. The single entry in host.loaded shows
    // that the second CALL reused the first one's program instead of opening it again.
    EXPECT_EQ(first, dynamic_cast<CallCmdRun*>(run->entry(2))->called);
    EXPECT_EQ(first, host.loaded[0]);
    EXPECT_TRUE(first->runListReady_.load());
    // The called program's own blocks are linked as well: its WHILE at 0 points to its ENDWHILE at
    // 1.
    EXPECT_EQ(dynamic_cast<WHILECmdRun*>(first->entry(0))->partner, 1);
}

TEST_F(FlowChecks, CalledProgramThatFailsItsCheckStopsTheStart)
{
    writeJob("sub", "ENDWHILE\n");
    // Starting from true makes sure that the false below comes from prepare.
    bool ok = true;
    prepare("CALL [$sub$]\n", ok);
    EXPECT_FALSE(ok);
    // The code is the one raised inside the called program; the CALL adds no message of its own.
    EXPECT_EQ(codes(), (std::vector<int>{0x1651}));
}

TEST_F(FlowChecks, MissingCalledProgramIsReported)
{
    bool ok = true;
    prepare("TIMER T = 1\nCALL [$nowhere$]\n", ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(codes(), (std::vector<int>{0x3002}));
    // The line shown is that of the CALL in the calling program, as there is no called program to
    // point into.
    EXPECT_EQ(host.shownLines, (std::vector<std::string>{"main:2"}));
    EXPECT_TRUE(host.loaded.empty());
}

TEST_F(FlowChecks, EmptyProgramsAreReportedByKind)
{
    struct Case {
        int mode;
        const char* suffix;
        int code;
    };
    // Both background kinds share 0x3307, while an empty main program gets 0x3006. The messages
    // are not cleared between rounds, hence the look at the last one.
    for (Case c : {Case{0, ".JBR", 0x3006}, Case{1, ".JBP", 0x3307}, Case{2, ".JBPG", 0x3307}}) {
        writeJob("empty", "", "", c.suffix);
        auto run = open("empty", c.suffix, c.mode);
        EXPECT_FALSE(interp::preCheckRunList(*run));
        EXPECT_EQ(codes().back(), c.code);
    }
}

TEST_F(FlowChecks, LocalBackgroundProgramRefusesKindsItCannotRun)
{
    writeJob("bg", "TIMER T = 1\nCALL [$sub$]\n", "", ".JBP");
    auto local = open("bg", ".JBP", 1);
    // The test writes sub only further down, yet the refusal of the kind is the single message and
    // no missing program is reported with it.
    EXPECT_FALSE(interp::preCheckRunList(*local));
    EXPECT_EQ(codes(), (std::vector<int>{0x330b}));

    // A global background program is not filtered here.
    writeJob("sub", "TIMER T = 1\n");
    writeJob("bg", "TIMER T = 1\nCALL [$sub$]\n", "", ".JBPG");
    auto global = open("bg", ".JBPG", 2);
    EXPECT_TRUE(interp::preCheckRunList(*global));
}

TEST_F(FlowChecks, BackgroundKindsTable)
{
    // The numbers sit on both sides of the edges between allowed and refused kinds: 77 and 82 pass
    // where 76 and 83 fail, and 50 passes right after 49 fails. Kinds inside a stretch, such as 78
    // to 81, are not tried, so a change there would go unnoticed.
    for (int t :
         {1, 2, 5, 7, 14, 16, 17, 20, 21, 30, 35, 48, 50, 51, 77, 82, 88, 97, 100, 102, 108, 119, 126, 128, 171}) {
        EXPECT_TRUE(interp::isPthreadAllowedType(t)) << t;
    }
    for (int t : {3, 4, 6, 15, 18, 19, 22, 49, 52, 76, 83, 87, 98, 99, 103, 107, 120, 125, 129, 170}) {
        EXPECT_FALSE(interp::isPthreadAllowedType(t)) << t;
    }
}

TEST_F(FlowChecks, AppendedListIsCheckedWithoutTheMainJobsPrograms)
{
    // This run context is built without a job, so its list has no entries. Calling checkRunList
    // directly gives the same code as an empty main program.
    JobRun run(1, ".JBR", 0);
    EXPECT_FALSE(interp::checkRunList(run));
    EXPECT_EQ(codes(), (std::vector<int>{0x3006}));
}
