// The run context, the run-object factory and the run list built from a program.
#include <gtest/gtest.h>

#include "foundation/util/text_util.h"
#include "interpreter/flow_runs.h"
#include "interpreter/move_runs.h"
#include "job_fixture.h"
#include "joblang/command.h"
#include "joblang/move_commands.h"
#include "joblang/program_job.h"

using namespace testsupport;

namespace {

std::list<std::unique_ptr<Command>> commandList(std::initializer_list<std::pair<int, bool>> items)
{
    std::list<std::unique_ptr<Command>> list;
    for (const auto& item : items) {
        if (item.first == 1 || item.first == 2) {
            auto move = std::make_unique<MoveCommand>(item.first);
            move->logout = item.second;
            list.push_back(std::move(move));
        } else {
            list.push_back(std::make_unique<BareCommand>(item.first, item.second));
        }
    }
    return list;
}

std::vector<int> seqNums(const JobRun& run)
{
    std::vector<int> out;
    for (const auto& e : run.runList_) out.push_back(e->seqNum);
    return out;
}

class RunList : public JobFixture {};

}  // namespace

TEST_F(RunList, DisabledAndCommentLinesKeepTheirNumbersButNoEntry)
{
    JobRun run(1, ".JBR", 0);
    // NOP, MOVJ, disabled MOVL, comment, MOVJ, END
    auto list = commandList({{31, false}, {1, false}, {2, true}, {125, false}, {1, false}, {31, false}});
    ASSERT_TRUE(interp::buildRunList(run, list, true));
    EXPECT_EQ(seqNums(run), (std::vector<int>{1, 4}));
}

TEST_F(RunList, WithoutSkippingTheEndsTheFirstCommandIsNumberOne)
{
    JobRun run(1, ".JBR", 0);
    auto list = commandList({{7, false}, {7, false}});
    ASSERT_TRUE(interp::buildRunList(run, list, false));
    EXPECT_EQ(seqNums(run), (std::vector<int>{1, 2}));
}

TEST_F(RunList, ProgramOfOnlyTheMarksGivesAnEmptyList)
{
    JobRun run(1, ".JBR", 0);
    auto list = commandList({{31, false}, {31, false}});
    EXPECT_TRUE(interp::buildRunList(run, list, true));
    EXPECT_TRUE(run.runList_.empty());
}

TEST_F(RunList, KindWithoutRunClassFailsEvenWhenDisabled)
{
    struct Case {
        int type;
        bool disabled;
    };
    for (Case c : {Case{62, false}, Case{63, true}, Case{64, true}, Case{71, false}, Case{98, false}, Case{0, false},
                   Case{172, false}}) {
        JobRun run(1, ".JBR", 0);
        auto list = commandList({{31, false}, {7, false}, {c.type, c.disabled}, {7, false}, {31, false}});
        EXPECT_FALSE(interp::buildRunList(run, list, true)) << c.type;
        // The entries before it stay.
        EXPECT_EQ(seqNums(run), (std::vector<int>{1})) << c.type;
    }
}

TEST_F(RunList, LaterRegistrationReplacesACoreClass)
{
    static int made = 0;
    interp::registerCmdRun(7, [](const Command& c) -> CmdRun* {
        ++made;
        return new CMDNOTECmdRun(c);
    });
    BareCommand timer(7);
    std::unique_ptr<CmdRun> run(interp::createCmdRun(timer));
    ASSERT_TRUE(run);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(run->type, 7);
}

TEST_F(RunList, SuffixAndFolderOfNewRunContexts)
{
    struct Case {
        int robot;
        const char* suffix;
        int mode;
        const char* wantSuffix;
        const char* wantFolder;
    };
    for (Case c : {Case{1, "", 0, ".JBR", "job/R1/"}, Case{2, "", 2, ".JBP", "job/R2/"},
                   Case{3, "", 3, ".JBR", "job/R3/"}, Case{4, ".JBPG", 2, ".JBPG", "job/R4/"}}) {
        JobRun run(c.robot, c.suffix, c.mode);
        EXPECT_EQ(run.jobSuffix_, c.wantSuffix);
        EXPECT_EQ(run.jobFolder_, c.wantFolder);
        EXPECT_EQ(run.boolVars_[0].kind, VarValue::BOOL);
        EXPECT_EQ(run.intVars_[998].kind, VarValue::INT);
        EXPECT_EQ(run.doubleVars_[5].kind, VarValue::DOUBLE);
    }
}

TEST_F(RunList, OpenedJobHasItsPositionsVariablesAndNumberedEntries)
{
    writeJob("demo",
             "TIMER T = 1\n"
             "TIMER T = 2 DISABLE\n"
             "MOVJ P012 VJ = 50 % PL = 2 ACC = 10 DEC = 10 0\n",
             "E002 = 0,0,0,0,0,0,0,1,2,3,4,5,6,0,100.5,-20,0,0,0,0,0\n"
             "P001 = 1,0,0,1,0,0,0,400,0,600,180,0,90,0\n"
             "P012 = 0,0,0,0,0,0,0,1,2,3,4,5,6,7\n"
             "P123 = 0,0,0,0,0,0,0,9,9,9,9,9,9,9\n"
             "INTV I005 = 7 \nFLOATV D002 = 2.5000 \nBOOLV B003 = 1 \n");
    auto run = open("demo");
    EXPECT_EQ(run->jobPath_, "job/R1/demo.JBR");
    std::vector<std::string> names;
    for (const auto& p : run->positionVars_) names.push_back(p.first);
    EXPECT_EQ(names, (std::vector<std::string>{"P001", "P012", "P123"}));
    EXPECT_DOUBLE_EQ(run->positionVars_["P001"][7], 400);
    EXPECT_EQ(run->intVars_[4].toInt(), 7);
    EXPECT_DOUBLE_EQ(run->doubleVars_[1].toDouble(), 2.5);
    EXPECT_TRUE(run->boolVars_[2].toBool());
    EXPECT_EQ(seqNums(*run), (std::vector<int>{1, 3}));

    auto* move = dynamic_cast<MOVJCmdRun*>(run->entry(1));
    ASSERT_TRUE(move);
    EXPECT_EQ(move->m_moveCmdPosName, "P012");
    EXPECT_EQ(move->posLetter, 'P');
    EXPECT_EQ(move->pl, 2);
    EXPECT_DOUBLE_EQ(move->posValues[6], 7);
}

TEST_F(RunList, LineToRunIndex)
{
    writeJob("lines", "TIMER T = 1 DISABLE\nTIMER T = 2\nTIMER T = 3 DISABLE\nTIMER T = 4\n");
    auto run = open("lines");
    struct Case {
        int line;
        bool ok;
        int position;
    };
    for (Case c : {Case{1, true, 1}, Case{2, true, 1}, Case{4, true, 2}, Case{3, false, 3}, Case{5, false, 5}}) {
        int line = c.line;
        EXPECT_EQ(run->lineToRunIndex(line), c.ok) << c.line;
        EXPECT_EQ(line, c.position) << c.line;
    }
}

TEST_F(RunList, JobOfAnotherRobotTypeIsRefused)
{
    host.type = 2;  // R_SCARA
    writeJob("other", "TIMER T = 1\n");
    JobRun run(1, ".JBR", 0);
    EXPECT_FALSE(run.openJob("other"));
    EXPECT_EQ(codes(), (std::vector<int>{0x3309}));
    EXPECT_FALSE(run.program_);
}

TEST_F(RunList, MissingFileAndUnsafeNamesAreNotOpened)
{
    for (const char* name : {"absent", "../escape", "a/b", ""}) {
        JobRun run(1, ".JBR", 0);
        EXPECT_FALSE(run.openJob(name)) << name;
    }
    EXPECT_TRUE(codes().empty());
}

TEST_F(RunList, ProgramFromTheEditorIsCheckedForTheRobotType)
{
    std::unique_ptr<ProgramJOB> program(joblang::createProgramJOB("ed", "R_GENERAL_6S", "NoCooperative"));
    JobRun run(1, ".JBR", 0);
    EXPECT_TRUE(run.loadFromProgram(*program, "ed", "job/R1/ed.JBR"));
    EXPECT_EQ(run.jobName_, "ed");

    std::unique_ptr<ProgramJOB> foreign(joblang::createProgramJOB("ed", "R_NOT_A_TYPE", "NoCooperative"));
    EXPECT_FALSE(run.loadFromProgram(*foreign, "ed", "job/R1/ed.JBR"));
    EXPECT_EQ(codes(), (std::vector<int>{0x3309}));
}

TEST_F(RunList, PositionNamesPadToThreeDigits)
{
    struct Case {
        char letter;
        uint32_t number;
        const char* name;
    };
    for (Case c : {Case{'P', 5, "P005"}, Case{'E', 12, "E012"}, Case{'G', 100, "G100"}, Case{'P', 1000, "P1000"}}) {
        EXPECT_EQ(interp::makePositionName(joblang::makePositionKey(c.letter, c.number)), c.name);
    }
}

TEST_F(RunList, TextToNumbers)
{
    struct Case {
        const char* text;
        double d;
        int i;
    };
    for (Case c :
         {Case{"12.5", 12.5, 12}, Case{"  -3x", -3, -3}, Case{"abc", 0, 0}, Case{"", 0, 0}, Case{"7e1", 70, 7}}) {
        EXPECT_DOUBLE_EQ(textutil::stringToDouble(c.text), c.d) << c.text;
        EXPECT_EQ(textutil::stringToInt(c.text), c.i) << c.text;
    }
}
