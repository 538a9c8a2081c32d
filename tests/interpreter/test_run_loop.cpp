// One pass of the run loop over real job files: the order of the lines it reports, the holds
// for pauses and speed changes, the ends on errors and stops, called programs, appended
// lists and the shown-line bookkeeping.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/tasks/ms_clock.h"
#include "interpreter/flow_runs.h"
#include "interpreter/move_runs.h"
#include "interpreter/run_condition.h"
#include "job_fixture.h"
#include "joblang/move_commands.h"
#include "joblang/timing_commands.h"

using namespace testsupport;

namespace {

std::atomic<int> g_din{-1};
std::function<void()> g_onRead;
int readDin(int)
{
    if (g_onRead) g_onRead();
    return g_din.load();
}

class RunLoop : public JobFixture {
protected:
    void SetUp() override
    {
        JobFixture::SetUp();
        g_din = -1;
        g_onRead = nullptr;
        interp::ConditionIo io;
        io.digitalIn = readDin;
        interp::setConditionIo(io);
    }

    std::shared_ptr<JobRun> ready(const std::string& body, const std::string& positions = "")
    {
        bool ok = false;
        auto run = prepare(body, ok, positions);
        EXPECT_TRUE(ok);
        host.tracked = run.get();
        return run;
    }
};

using Clock = std::chrono::steady_clock;
long msSince(Clock::time_point t)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

const char* kFlowJob =
    "TIMER T = 0.5\n"  // 1
    "IF (I001 == 1)\n"  // 2
    "TIMER T = 1\n"  // 3
    "ELSE\n"  // 4
    "TIMER T = 2\n"  // 5
    "ENDIF\n"  // 6
    "TIMER T = 3 DISABLE\n"  // 7
    "WHILE (I002 < 2)\n"  // 8
    "TIMER T = 4\n"  // 9
    "ENDWHILE\n"  // 10
    "LABEL *A\n"  // 11
    "UNTIL (I003 == 0)\n"  // 12
    "TIMER T = 5\n"  // 13
    "ENDUNTIL\n"  // 14
    "JUMP *B\n"  // 15
    "TIMER T = 6\n"  // 16
    "LABEL *B\n"  // 17
    "TIMER T = 7\n";  // 18

}  // namespace

TEST_F(RunLoop, FlowJobReportsTheLinesThatRunInOrder)
{
    auto run = ready(kFlowJob, "INTV I001 = 0 \nINTV I002 = 5 \n");
    run->run(1);
    EXPECT_EQ(host.waited, (std::vector<double>{0.5, 2, 7}));
    // Each report moves the shown line to the next line that runs; disabled line 7 and the
    // skipped blocks never show.
    EXPECT_EQ(host.shownLineTrace(), (std::vector<int>{2, 4, 5, 6, 8, 11, 12, 15, 18, 0}));
    EXPECT_TRUE(codes().empty());
    EXPECT_FALSE(host.rs.quitJob.load());
    // The run puts the declared values back.
    EXPECT_EQ(run->intVars_[1].toInt(), 5);
}

TEST_F(RunLoop, WhileLoopReportsItsJumpBack)
{
    auto run = ready("WHILE (I001 < 1)\nTIMER T = 1\nENDWHILE\nTIMER T = 2\n");
    // The timer's wait ends the loop by changing the variable.
    int rounds = 0;
    host.onBlock = [&](FakeRunHost&) {
        if (run->current() && run->current()->type == 14 && ++rounds == 2) run->intVars_[0].assignDouble(1);
    };
    interp::jobRun(*run, 1);
    EXPECT_EQ(host.waited, (std::vector<double>{1, 1, 2}));
    EXPECT_EQ(host.shownLineTrace(), (std::vector<int>{2, 3, 1, 2, 3, 1, 4, 0}));
}

TEST_F(RunLoop, IfSkipFlagDiffersBetweenTeachAndRunMode)
{
    struct Case {
        int mode;
        std::vector<double> secondPass;
    };
    for (const Case& c : {Case{2, {1}}, Case{0, {1, 2}}}) {
        setMode(c.mode);
        host.waited.clear();
        auto run = ready("IF (I001 == 1)\nTIMER T = 1\nELSE\nTIMER T = 2\nENDIF\n");
        interp::jobRun(*run, 1);
        EXPECT_EQ(host.waited, (std::vector<double>{2})) << c.mode;
        host.waited.clear();
        run->intVars_[0].assignDouble(1);
        interp::jobRun(*run, 1);
        EXPECT_EQ(host.waited, c.secondPass) << c.mode;
    }
}

TEST_F(RunLoop, CancelledBeforeThePassRunsNothingAndKeepsVariables)
{
    auto run = ready("TIMER T = 1\n");
    run->intVars_[3].assignDouble(42);
    host.cancel = true;
    interp::jobRun(*run, 1);
    EXPECT_TRUE(host.waited.empty());
    EXPECT_EQ(run->intVars_[3].toInt(), 42);
    EXPECT_EQ(host.postWaits, 0);
}

TEST_F(RunLoop, PassEndClearsLocalVariables)
{
    auto run = ready("TIMER T = 1\n");
    run->intVars_[3].assignDouble(42);
    interp::jobRun(*run, 1);
    EXPECT_EQ(run->intVars_[3].toInt(), 0);
    EXPECT_EQ(host.postWaits, 1);
}

TEST_F(RunLoop, PausedAtTheStartNothingRunsUntilResumed)
{
    auto run = ready("TIMER T = 1\n");
    host.rs.stopRequest = true;
    std::thread loop([&] { interp::jobRun(*run, 1); });
    sleepMs(250);
    EXPECT_TRUE(host.waited.empty());
    host.rs.stopRequest = false;
    loop.join();
    EXPECT_EQ(host.waited, (std::vector<double>{1}));
}

TEST_F(RunLoop, FailingInstructionEndsThePassAndClearsThePause)
{
    auto run = ready("TIMER T = 1\nWAIT (DIN3 == 1)\nTIMER T = 2\n");
    // The operator pauses just as the input read fails.
    g_onRead = [&] { host.rs.stopRequest = true; };
    interp::jobRun(*run, 1);
    g_onRead = nullptr;
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_FALSE(host.rs.stopRequest.load());
    EXPECT_EQ(host.waited, (std::vector<double>{1}));
    EXPECT_EQ(codes(), (std::vector<int>{0x1401}));
    // The WAIT line is not reported done: only the TIMER's report.
    EXPECT_EQ(host.reports().size(), 1u);
    EXPECT_EQ(run->curEntry_.load(), 1);
}

TEST_F(RunLoop, RunHeldBySpeedChangeRunsTheSameLineAgain)
{
    auto run = ready("TIMER T = 1\nTIMER T = 2\n");
    bool once = false;
    host.onBlock = [&](FakeRunHost& h) {
        if (once) return;
        once = true;
        h.rs.speedAdjusting = true;
        h.rs.adjustPointReached = false;
    };
    std::thread adjust([&] {
        // The adjustment task waits for the loop's acknowledge, then ends the adjustment.
        for (int i = 0; i < 500 && !host.rs.adjustPointReached.load(); ++i) sleepMs(2);
        host.rs.speedAdjusting = false;
    });
    interp::jobRun(*run, 1);
    adjust.join();
    EXPECT_TRUE(host.rs.adjustPointReached.load());
    EXPECT_EQ(host.waited, (std::vector<double>{1, 2}));
}

TEST_F(RunLoop, SpeedChangeStillRequestedAfterDrainingRestartsThePass)
{
    auto run = ready("TIMER T = 1\nTIMER T = 2\n");
    int blocks = 0;
    host.onBlock = [&](FakeRunHost& h) {
        ++blocks;
        if (blocks == 3) h.rs.speedAdjusting = true;  // the drain after the last instruction
        if (blocks == 4) h.rs.speedAdjusting = false;
    };
    interp::jobRun(*run, 1);
    EXPECT_EQ(host.waited, (std::vector<double>{1, 2, 1, 2}));
}

TEST_F(RunLoop, StopRunNeitherReportsNorAdvances)
{
    auto run = ready("STOPRUN\nTIMER T = 1\n");
    interp::jobRun(*run, 1);
    EXPECT_EQ(host.stopTasks, 1);
    EXPECT_TRUE(host.reports().empty());
    EXPECT_TRUE(host.waited.empty());
    EXPECT_EQ(run->curEntry_.load(), 0);
}

TEST_F(RunLoop, PauseAllPausesBackgroundProgramsAndTheJob)
{
    auto run = ready("PAUSERUN ALL\nPAUSERUN MAIN\nRESTARTRUN\n");
    host.onBlock = [&](FakeRunHost& h) {
        if (h.restartTasks) h.cancel = true;
    };
    interp::jobRun(*run, 1);
    EXPECT_EQ(host.pthreadPauses, 1);
    EXPECT_EQ(host.mainPauses, 2);
    EXPECT_EQ(host.restartTasks, 1);
    EXPECT_EQ(host.reports().size(), 2u);
}

TEST_F(RunLoop, ContinueAllDoesNothingButReports)
{
    PROGRAMRUNCommand command(110);
    command.programtype = 0;
    JobRun run(1, ".JBR", 0);
    run.runList_.push_back(std::make_shared<ProgramOPCmdRun>(command));
    interp::jobRun(run, 1);
    EXPECT_EQ(host.mainRestarts, 0);
    EXPECT_EQ(host.reports().size(), 1u);
}

TEST_F(RunLoop, CallRunsTheCalledProgramNestedAndReportsTheCallLine)
{
    writeJob("sub", "TIMER T = 9\n");
    auto run = ready("CALL [$sub$]\nTIMER T = 1\n");
    interp::jobRun(*run, 1);
    EXPECT_EQ(host.waited, (std::vector<double>{9, 1}));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"sub"}));
    EXPECT_EQ(host.reports().size(), 3u);
}

TEST_F(RunLoop, UntilFiringDuringAWaitEndsTheWaitWithoutStoppingMotion)
{
    g_din = 0;
    auto run = ready("UNTIL (DIN1 == 1)\nWAIT (I002 == 1)\nTIMER T = 1\nENDUNTIL\nTIMER T = 2\n");
    std::thread fire([&] {
        sleepMs(100);
        g_din = 1;
    });
    auto start = Clock::now();
    interp::jobRun(*run, 1);
    fire.join();
    EXPECT_LT(msSince(start), 5000);
    EXPECT_EQ(host.manEnds, 0);
    EXPECT_EQ(host.bufferClears, 1);
    // The block's TIMER never ran; the one after the block did.
    EXPECT_EQ(host.waited, (std::vector<double>{2}));
    EXPECT_FALSE(host.rs.untilCut.load());
    EXPECT_FALSE(host.rs.untilTriggered.load());
    EXPECT_TRUE(codes().empty());
}

TEST_F(RunLoop, UntilThatNeverFiresClosesItsWatcher)
{
    auto run = ready("UNTIL (I001 == 1)\nTIMER T = 1\nENDUNTIL\nTIMER T = 2\n");
    auto start = Clock::now();
    interp::jobRun(*run, 1);
    EXPECT_LT(msSince(start), 3000);
    EXPECT_EQ(host.waited, (std::vector<double>{1, 2}));
    EXPECT_EQ(host.bufferClears, 0);
}

TEST_F(RunLoop, WaitTimesOutWithoutMessage)
{
    g_din = 0;
    auto run = ready("WAIT (DIN1 == 1)  T = 0.2\nTIMER T = 1\n");
    auto start = Clock::now();
    interp::jobRun(*run, 1);
    EXPECT_GE(msSince(start), 150);
    EXPECT_EQ(host.waited, (std::vector<double>{1}));
    EXPECT_TRUE(codes().empty());
}

TEST_F(RunLoop, WaitWithoutTimeOutWaitsForItsInput)
{
    g_din = 0;
    auto run = ready("WAIT (DIN1 == 1)\n");
    std::thread in([] {
        sleepMs(300);
        g_din = 1;
    });
    auto start = Clock::now();
    interp::jobRun(*run, 1);
    in.join();
    EXPECT_GE(msSince(start), 250);
    EXPECT_EQ(run->curEntry_.load(), 1);
}

TEST_F(RunLoop, AppendedListRunsOnceAndStopsOnCancel)
{
    auto run = ready("TIMER T = 1\nTIMER T = 2\n");
    interp::instrAppendJobRun(*run);
    EXPECT_EQ(host.waited, (std::vector<double>{1, 2}));

    host.waited.clear();
    host.onBlock = [](FakeRunHost& h) { h.is.appendRunCancel = true; };
    interp::instrAppendJobRun(*run);
    EXPECT_EQ(host.waited, (std::vector<double>{1}));
}

TEST_F(RunLoop, NoFileRunKeepsChangedPositionsAndClearsVariables)
{
    auto run = ready("TIMER T = 1\n", "P001 = 0,0,0,0,0,0,0,1,2,3,4,5,6,7\nINTV I001 = 3 \n");
    run->positionVars_["P001"][7] = 99;
    run->run(1);
    EXPECT_EQ(run->intVars_[0].toInt(), 3);
    EXPECT_DOUBLE_EQ(run->positionVars_["P001"][7], 1);

    host.is.noFileRun = true;
    run->positionVars_["P001"][7] = 99;
    run->run(1);
    EXPECT_EQ(run->intVars_[0].toInt(), 0);
    EXPECT_DOUBLE_EQ(run->positionVars_["P001"][7], 99);
}

TEST_F(RunLoop, ServoNotReadyRunsNothing)
{
    auto run = ready("TIMER T = 1\n");
    host.servo = false;
    run->run(1);
    run->stepRun(1);
    EXPECT_TRUE(host.waited.empty());
}

TEST_F(RunLoop, SingleStepRunsOneInstructionBySequenceNumber)
{
    setMode(0);
    auto run = ready("TIMER T = 1\nTIMER T = 2 DISABLE\nTIMER T = 3\n");
    run->stepRun(3);
    EXPECT_EQ(host.waited, (std::vector<double>{3}));
    EXPECT_FALSE(host.rs.quitJob.load());

    run->stepRun(2);
    EXPECT_TRUE(host.rs.quitJob.load());
    EXPECT_EQ(codes(), (std::vector<int>{0x330a}));
    EXPECT_EQ(pendant.messages().back().record.robot, 0);
}

TEST_F(RunLoop, SingleStepOfALocalBackgroundProgramRefusesACall)
{
    setMode(0);
    writeJob("bg", "TIMER T = 1\nCALL [$x$]\n", "", ".JBP");
    auto run = open("bg", ".JBP", 1);
    run->stepRun(2);
    EXPECT_EQ(codes(), (std::vector<int>{0x330b}));
    EXPECT_TRUE(host.rs.quitJob.load());
}

TEST_F(RunLoop, ReportCountOfAnAppendedList)
{
    JobRun run(1, ".JBR", 0);
    auto add = [&](int type) {
        MoveCommand command(type);
        if (type == 6) {
            run.runList_.push_back(std::make_shared<MOVSCmdRun>(command));
        } else {
            run.runList_.push_back(std::make_shared<MoveCmdRun>(command));
        }
    };
    for (int t : {1, 3, 3, 6, 6, 6}) add(t);
    dynamic_cast<MOVSCmdRun*>(run.entry(3))->splineCount = 3;
    EXPECT_EQ(interp::getInstrFactRunNum(run), 3);
}

TEST_F(RunLoop, ShownLineSpansArcsAndSplines)
{
    JobRun run(1, ".JBR", 0);
    for (int t : {1, 3, 3, 6, 6, 6, 6, 1}) {
        MoveCommand command(t);
        if (t == 6) {
            run.runList_.push_back(std::make_shared<MOVSCmdRun>(command));
        } else {
            run.runList_.push_back(std::make_shared<MoveCmdRun>(command));
        }
    }
    dynamic_cast<MOVSCmdRun*>(run.entry(3))->splineCount = 4;
    EXPECT_EQ(interp::jumpShowLine(run, 1), 1);
    EXPECT_EQ(run.shownEntry_.load(), 1);
    EXPECT_EQ(interp::jumpShowLine(run, 1), 2);  // the arc's two entries
    EXPECT_EQ(run.shownEntry_.load(), 3);
    EXPECT_EQ(interp::jumpShowLine(run, 1), 4);  // the spline's four
    EXPECT_EQ(run.shownEntry_.load(), 7);
    EXPECT_EQ(interp::jumpShowLine(run, 5), 5);  // never past the end
    EXPECT_EQ(run.shownEntry_.load(), 8);
}

TEST_F(RunLoop, LineJumpOutOfAnUntilBlockGoesToItsEnd)
{
    auto run = ready("UNTIL (I001 == 1)\nTIMER T = 1\nTIMER T = 2\nENDUNTIL\nTIMER T = 3\n");
    host.tracked = nullptr;
    run->shownEntry_ = 2;
    run->curEntry_ = 2;
    host.rs.untilCut = true;
    EXPECT_EQ(interp::jumpShowLine(*run, 1), 1);
    EXPECT_EQ(run->shownEntry_.load(), 3);
    EXPECT_EQ(run->curEntry_.load(), 3);

    // Without an UNTIL before the shown entry both positions stay.
    run->shownEntry_ = 4;
    run->curEntry_ = 4;
    auto* until = dynamic_cast<UNTILCmdRun*>(run->entry(0));
    until->type = 7;  // as if the block had no start
    EXPECT_EQ(interp::jumpShowLine(*run, 1), 0);
    EXPECT_EQ(run->shownEntry_.load(), 4);
    until->type = 85;
}

TEST_F(RunLoop, CallLineIsReportedWhenShown)
{
    writeJob("sub", "TIMER T = 9\n");
    auto run = ready("CALL [$sub$]\nTIMER T = 1\n");
    host.tracked = nullptr;
    EXPECT_EQ(interp::notifyCallDone(*run), 1);
    run->shownEntry_ = 1;
    EXPECT_EQ(interp::notifyCallDone(*run), 0);
    EXPECT_EQ(host.reports().size(), 1u);
}

TEST_F(RunLoop, LineJumpOutOfAConveyorSectionGoesToItsEnd)
{
    struct Bare : Command {
        explicit Bare(int type) : Command(type) {}
        std::string toString() const override { return ""; }
    };
    // 0 CONVEYOR_ON, 1 MOVJ, 2 MOVJ, 3 CONVEYOR_OFF, 4 MOVJ
    JobRun run(1, ".JBR", 0);
    for (int t : {103, 1, 1, 104, 1}) {
        Bare command(t);
        run.runList_.push_back(std::make_shared<CMDNOTECmdRun>(command));
    }
    host.rs.untilCut = true;
    host.rs.conveyorTrack = true;
    struct Case {
        int shown;
        int cur;
        int count;
        int moved;
        int newCur;
    };
    for (Case c : {Case{1, 2, 1, 2, 3}, Case{1, 3, 1, 3, 3}, Case{0, 1, 1, 3, 2}, Case{3, 3, 1, 1, 3}}) {
        run.shownEntry_ = c.shown;
        run.curEntry_ = c.cur;
        EXPECT_EQ(interp::jumpShowLine(run, c.count), c.moved) << c.shown << " " << c.cur;
        EXPECT_EQ(run.curEntry_.load(), c.newCur) << c.shown << " " << c.cur;
        EXPECT_EQ(run.shownEntry_.load(), c.shown + c.moved);
    }
    // No CONVEYOR_OFF ahead: the positions stay inside the list.
    run.shownEntry_ = 4;
    run.curEntry_ = 4;
    interp::jumpShowLine(run, 3);
    EXPECT_LE(run.shownEntry_.load(), run.runSize());
}

TEST_F(RunLoop, LoopPassesWithinOneMillisecondAreSlowedDown)
{
    JobRun run(1, ".JBR", 0);
    run.throttleLoop();
    auto start = Clock::now();
    run.throttleLoop();
    EXPECT_GE(msSince(start), 4);
}

TEST_F(RunLoop, StartEntryGetsItsPreTreatmentOnlyAtACycleBoundary)
{
    struct Counting : CMDNOTECmdRun {
        using CMDNOTECmdRun::CMDNOTECmdRun;
        void run(int, JobRun& r) override { r.advance(); }
        void preTreatment(int, JobRun&) override { ++pre; }
        int pre = 0;
    };
    PROGRAMRUNCommand command(110);
    JobRun run(1, ".JBR", 0);
    auto entry = std::make_shared<Counting>(command);
    run.runList_.push_back(entry);
    interp::jobRun(run, 1);
    EXPECT_EQ(entry->pre, 1);
    // A cycle started but not yet shown complete: no pre-treatment.
    host.is.cyclesDone = 1;
    interp::jobRun(run, 1);
    EXPECT_EQ(entry->pre, 1);
}
