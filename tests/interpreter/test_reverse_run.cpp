// Sub-program calls (which loaded program a call takes, names refused before any file is
// opened, the CALL line shown by its number) and single steps backwards: the move to the shown
// line's target by the kind of the next motion, the line shown afterwards, calls entered and
// left, and every target back as it was for the next forward run.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/controller_state.h"
#include "interpreter/flow_runs.h"
#include "interpreter/move_runs.h"
#include "job_fixture.h"

using namespace testsupport;

namespace {

const char kReversePositions[] =
    "P001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0\n"
    "P002 = 0,0,0,0,0,0,0,11,21,31,41,51,61,0\n"
    "P003 = 0,0,0,0,0,0,0,12,22,32,42,52,62,0\n";
const char kMoves[] =
    "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
    "MOVL P002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
    "MOVL P003 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n";

std::vector<double> taught(int n)
{
    std::vector<double> v;
    for (int i = 0; i < 6; ++i) v.push_back(10.0 * (i + 1) + (n - 1));
    v.push_back(0.0);
    return v;
}

class CallsAndReverseSteps : public JobFixture {
protected:
    void SetUp() override
    {
        JobFixture::SetUp();
        setMode(0);
        ControllerState::get().m_reverseStepRun = true;
    }
    void TearDown() override { ControllerState::get().m_reverseStepRun = false; }

    std::shared_ptr<JobRun> main(const std::string& body)
    {
        writeJob("main", body, kReversePositions);
        auto run = open("main");
        host.stack = {run};
        return run;
    }
    // The target data of every motion entry, to compare before and after.
    static std::vector<std::string> targets(const JobRun& run)
    {
        std::vector<std::string> out;
        for (int i = 0; i < run.runSize(); ++i) {
            auto* m = dynamic_cast<MoveCmdRun*>(run.entry(i));
            if (!m) continue;
            std::string t = m->m_moveCmdPosName + std::string(1, m->posLetter) + std::to_string(m->posSettings[0]) +
                            std::to_string(m->posSettings[1]);
            for (double v : m->posValues) t += "," + std::to_string(v);
            out.push_back(t);
        }
        return out;
    }
};

}  // namespace

TEST_F(CallsAndReverseSteps, ACallTakesTheLastLoadedProgramOfItsNameAndNotABackgroundOne)
{
    writeJob("sub", "TIMER T = 1\n");
    auto background = std::make_shared<JobRun>(1, ".JBP", 1);
    background->jobName_ = "sub";
    auto older = std::make_shared<JobRun>(1, ".JBR", 0);
    older->jobName_ = "sub";
    auto newer = std::make_shared<JobRun>(1, ".JBR", 0);
    newer->jobName_ = "sub";
    host.loaded = {older, newer, background};
    auto run = main("CALL [$sub$]\n");
    ASSERT_TRUE(run->entry(0)->check(1, *run));
    EXPECT_EQ(dynamic_cast<CallCmdRun*>(run->entry(0))->called, newer);
    EXPECT_EQ(host.loaded.size(), 3u);
}

TEST_F(CallsAndReverseSteps, ANameThatIsNoJobNameIsRefusedBeforeAnyFileIsOpened)
{
    setMode(2);
    // A file that the name would reach if it were opened.
    ASSERT_TRUE(writeFile("job/x.JBR", jobText("TIMER T = 1\n")));
    auto run = main("TIMER T = 1\nCALL [$sub$]\n");
    auto* call = dynamic_cast<CallCmdRun*>(run->entry(1));
    call->jobName = "../x";
    run->curEntry_ = 1;
    EXPECT_FALSE(call->check(1, *run));
    EXPECT_EQ(codes(), (std::vector<int>{0x3002}));
    // Shown by the CALL line's sequence number.
    EXPECT_EQ(host.shownLines, (std::vector<std::string>{"main:" + std::to_string(call->seqNum)}));
    EXPECT_TRUE(host.loaded.empty());
}

TEST_F(CallsAndReverseSteps, StepsBackMoveByTheNextMotionsKindAndShowTheLineBefore)
{
    auto run = main(kMoves);
    const std::vector<std::string> before = targets(*run);
    struct Step {
        int line;
        int kind;  // 1 joint, 2 linear
        int target;
        const char* shown;
    } steps[] = {
        {3, 1, 3, "main:2"},  // no motion after the last line: the default joint move
        {2, 2, 2, "main:1"},  // left P002 by the linear move of line 3
        {1, 2, 1, "main:3"},  // the first line of the main job shows its last
    };
    for (const Step& s : steps) {
        const size_t moves = host.moves.size();
        host.shownLines.clear();
        run->reverseOrderRun(s.line);
        ASSERT_EQ(host.moves.size(), moves + 1) << s.line << ::testing::PrintToString(codes());
        EXPECT_EQ(host.moves.back().kind, s.kind) << s.line;
        EXPECT_EQ(host.moves.back().values, taught(s.target)) << s.line;
        EXPECT_EQ(host.shownLines, std::vector<std::string>{s.shown}) << s.line;
        EXPECT_EQ(targets(*run), before) << s.line;
    }
    EXPECT_FALSE(host.rs.quitJob.load());

    // Forward again: every move reaches its own target.
    host.moves.clear();
    ControllerState::get().m_reverseStepRun = false;
    for (int line = 1; line <= 3; ++line) run->stepRun(line);
    ASSERT_EQ(host.moves.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(host.moves[static_cast<size_t>(i)].values, taught(i + 1));
}

TEST_F(CallsAndReverseSteps, LinesWithoutMotionOnlyMoveTheShownLineBack)
{
    auto run = main("MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nWAIT (I001 == 1)\nTIMER T = 1\n");
    run->reverseOrderRun(2);
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(host.shownLines, std::vector<std::string>{"main:1"});
    EXPECT_TRUE(host.waited.empty());
}

TEST_F(CallsAndReverseSteps, ALineNotInTheRunListStopsTheStep)
{
    auto run = main(kMoves);
    run->reverseOrderRun(99);
    EXPECT_EQ(codes(), std::vector<int>{0x330a});
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_TRUE(host.moves.empty());
}

TEST_F(CallsAndReverseSteps, ACallLineEntersTheCalleeAtItsLastLine)
{
    writeJob("sub", "TIMER T = 1\nMOVL P002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\nTIMER T = 2\n", kReversePositions);
    auto run = main("MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nCALL [$sub$]\n");
    run->reverseOrderRun(2);
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(host.calls, std::vector<std::string>{"sub"});
    ASSERT_EQ(host.stack.size(), 2u);
    EXPECT_EQ(host.shownLines, std::vector<std::string>{"sub:3"});

    // From the callee's first line back out to the line before the CALL.
    host.shownLines.clear();
    host.stack.back()->reverseOrderRun(1);
    EXPECT_TRUE(host.moves.empty());
    EXPECT_EQ(host.stack.size(), 1u);
    EXPECT_EQ(host.shownLines, std::vector<std::string>{"main:1"});
}

TEST_F(CallsAndReverseSteps, TheFirstLineOfACalleeCalledFromLineFiveShowsLineFour)
{
    writeJob("sub", "TIMER T = 1\n");
    auto run = main("TIMER T = 1\nTIMER T = 1\nTIMER T = 1\nTIMER T = 1\nCALL [$sub$]\n");
    auto sub = open("sub");
    run->shownEntry_ = 4;
    host.stack = {run, sub};
    sub->reverseOrderRun(1);
    EXPECT_EQ(host.callReturns, 1);
    EXPECT_EQ(host.stack.size(), 1u);
    EXPECT_EQ(host.shownLines, std::vector<std::string>{"main:4"});
}

TEST_F(CallsAndReverseSteps, AMoveBeforeACallLeavesByTheCalleesFirstMotion)
{
    writeJob("sub", "TIMER T = 1\nMOVL P001 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n", kReversePositions);
    auto run = main("MOVJ P003 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\nCALL [$sub$]\n");
    const std::vector<std::string> before = targets(*run);
    run->reverseOrderRun(1);
    ASSERT_EQ(host.moves.size(), 1u) << ::testing::PrintToString(codes());
    EXPECT_EQ(host.moves[0].kind, 2);
    EXPECT_EQ(host.moves[0].values, taught(3));
    EXPECT_EQ(host.shownLines, std::vector<std::string>{"main:2"});
    EXPECT_EQ(targets(*run), before);
}

TEST_F(CallsAndReverseSteps, AFailedMoveLeavesTheShownLineAndPutsTheTargetsBack)
{
    auto run = main(kMoves);
    const std::vector<std::string> before = targets(*run);
    host.planFails = true;
    run->reverseOrderRun(2);
    EXPECT_TRUE(host.shownLines.empty());
    EXPECT_EQ(targets(*run), before);
}

TEST_F(CallsAndReverseSteps, FromTheSecondOfTwoArcLinesTheLineBeforeTheArcIsShown)
{
    auto run = main(
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
        "MOVC P002 V = 100 mm/s PL = 0 ACC = 20 DEC = 30 0\n"
        "MOVC P003 V = 100 mm/s PL = 0 ACC = 20 DEC = 30 0\n");
    const std::vector<std::string> before = targets(*run);
    run->reverseOrderRun(3);
    EXPECT_EQ(host.shownLines, std::vector<std::string>{"main:1"}) << ::testing::PrintToString(codes());
    ASSERT_EQ(host.moves.size(), 1u);
    EXPECT_EQ(host.moves[0].values, taught(3));
    EXPECT_EQ(targets(*run), before);
}

// A step back onto a line with external axes goes there with robot and external axes together.
TEST_F(CallsAndReverseSteps, AStepBackToAnExternalAxisLineMovesTheExternalAxesToo)
{
    host.externalAxes = 1;
    writeJob("ext",
             "MOVJEXT E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
             "MOVJEXT E002 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n",
             "E001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0,15,0,0,0,0,0,0\n"
             "E002 = 0,0,0,0,0,0,0,11,21,31,41,51,61,0,25,0,0,0,0,0,0\n");
    auto run = open("ext");
    host.stack = {run};
    run->reverseOrderRun(2);
    ASSERT_FALSE(host.moves.empty()) << ::testing::PrintToString(codes());
    const PlannedMove& back = host.moves.back();
    EXPECT_EQ(back.kind, 32);
    ASSERT_EQ(back.values.size(), 14u);
    EXPECT_EQ(back.values[0], 11);
    EXPECT_EQ(back.values[7], 25);
}

// With the cooperating pair the step back to an E line moves both robots, robot 2's joints
// from the line's external values.
TEST_F(CallsAndReverseSteps, AStepBackOfTheCooperatingPairMovesBothRobots)
{
    host.externalAxes = 6;
    writeJob("pair",
             "MOVJDOUBLE E001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
             "MOVJDOUBLE E002 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n",
             "E001 = 0,0,0,0,0,0,0,10,20,30,40,50,60,0,15,16,17,18,19,20,0\n"
             "E002 = 0,0,0,0,0,0,0,11,21,31,41,51,61,0,25,26,27,28,29,30,0\n");
    auto run = open("pair");
    host.stack = {run};
    // Switched on after the job was loaded as one of robots that do not cooperate.
    ControllerState& cs = ControllerState::get();
    const int robots = cs.m_robotSum.load();
    cs.m_cooperative = true;
    cs.m_robotSum = 2;
    run->reverseOrderRun(2);
    cs.m_cooperative = false;
    cs.m_robotSum = robots;
    ASSERT_FALSE(host.moves.empty()) << ::testing::PrintToString(codes());
    const PlannedMove& back = host.moves.back();
    EXPECT_EQ(back.kind, 54);
    ASSERT_EQ(back.values.size(), 14u);
    EXPECT_EQ(back.values[0], 11);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(back.values[static_cast<size_t>(7 + k)], 25 + k) << k;
}
