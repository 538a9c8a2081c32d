// The done-line protocol, the look-ahead waits and the run-status messages of a robot job.
#include <json/reader.h>
#include <json/value.h>
#include <unistd.h>

#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "job_test_support.h"

using namespace jobtest;

// Tests the report and wait methods mostly by direct calls on the test's own thread, with no run
// task behind them. openJob() builds the program state those methods read, and the frames sent to
// the pendant show the outcome. Where a method is expected to block, it runs in a helper thread
// that the test releases by changing a flag or counter.
class LineReport : public JobFixture {
protected:
    // A job of n timers opened into the file holder, as a run task leaves it.
    std::shared_ptr<JobRun> openJob(const std::string& name, int n, const std::string& suffix = ".JBR")
    {
        std::vector<std::string> lines(static_cast<size_t>(n), "TIMER T = 0.01");
        putJob(name, lines, suffix);
        auto run = std::make_shared<JobRun>(1, suffix, suffix == ".ResetPro" ? 3 : 0);
        // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions
        // returning void.
        EXPECT_TRUE(run->openJob(name));
        job->currentProgram = job->fileProgram;
        job->fileProgram->mainName = name;
        // current, program and the call stack all share the returned run, so a test that sets
        // curEntry_ or shownEntry_ through it changes what the job sees.
        job->fileProgram->current = run;
        job->fileProgram->program = run;
        job->fileProgram->callStack = {run};
        job->cycleLineCount = run->runSize();
        return run;
    }

    // Entries count from 0, while frames carry the seqNum of the line. seqOf(*run, 1) is therefore
    // the number shown for the second line.
    static int seqOf(const JobRun& run, int entry) { return run.entry(entry)->seqNum; }

    std::vector<int> shownLines()
    {
        std::vector<int> out;
        for (const std::string& f : frames(0x3501)) out.push_back(parse(f)["num"].asInt());
        return out;
    }
};

TEST_F(LineReport, TeachModeShowsTheNextLineInTheReportingTask)
{
    auto run = openJob("main", 3);
    job->sendDoneMsgNoDelay(1);
    // The report says entry 0 is done, so the shown entry moves from 0 to 1 and the frame,
    // currentLine and breakpoint all follow to that line.
    EXPECT_EQ(run->shownEntry_.load(), 1);
    EXPECT_EQ(shownLines(), std::vector<int>{seqOf(*run, 1)});
    EXPECT_EQ(job->currentLine.load(), seqOf(*run, 1));
    EXPECT_EQ(job->getBreakpoint().jobName, "main");
    EXPECT_EQ(job->getBreakpoint().line, seqOf(*run, 1));
    EXPECT_EQ(job->getBreakpoint().mode, 0);
    EXPECT_EQ(job->lineDoneQueueSize(), 0u);
    EXPECT_TRUE(job->runLineHistory().empty());  // teach-mode lines are not recorded
}

TEST_F(LineReport, TeachModeReturnFromACalledJobShowsTheCallLineThenTheNext)
{
    putJob("sub", {"TIMER T = 0.01"});
    putJob("main", {"CALL [$sub$]", "TIMER T = 0.01", "TIMER T = 0.01"});
    auto main = std::make_shared<JobRun>(1, ".JBR", 0);
    auto sub = std::make_shared<JobRun>(1, ".JBR", 0);
    ASSERT_TRUE(main->openJob("main"));
    ASSERT_TRUE(sub->openJob("sub"));
    job->currentProgram = job->fileProgram;
    job->fileProgram->mainName = "main";
    job->fileProgram->current = sub;
    job->fileProgram->program = sub;
    // The innermost job is last on the stack. Its only line being done ends it, so current must go
    // back to main, whose shown entry is still 0, the CALL line.
    job->fileProgram->callStack = {main, sub};
    // The called job's last line is done: the caller's CALL line is shown, and as the call
    // is done as well, the line after it (a report made while the first is being shown).
    job->sendDoneMsgNoDelay(1);
    EXPECT_EQ(shownLines(), (std::vector<int>{seqOf(*main, 0), seqOf(*main, 1)}));
    EXPECT_EQ(job->fileProgram->current, main);
    EXPECT_EQ(main->shownEntry_.load(), 1);
}

TEST_F(LineReport, RunModeQueuesTheReportForThePostTreatmentTask)
{
    ControllerState::get().m_teachState = 2;
    auto run = openJob("main", 3);
    job->sendDoneMsgNoDelay(1);
    EXPECT_EQ(job->lineDoneQueueSize(), 1u);
    EXPECT_TRUE(shownLines().empty());
    // Queueing alone must not move the shown entry; it advances only when the task below takes the
    // report out.
    EXPECT_EQ(run->shownEntry_.load(), 0);

    // The task drains the queue; with no run task it ends after its batch.
    std::thread task([this] { job->runningPostTreatment(); });
    task.join();
    EXPECT_EQ(job->lineDoneQueueSize(), 0u);
    EXPECT_EQ(shownLines(), std::vector<int>{seqOf(*run, 1)});
    // Unlike in teach mode, a line shown in run mode goes into the history.
    EXPECT_EQ(job->runLineHistory().size(), 1u);
}

TEST_F(LineReport, SuppressedAndCancelledReportsAreNotShown)
{
    struct Case {
        const char* name;
        std::function<void(LineReport&)> set;
        // Expected suppressedDoneCount. Only suppressDoneReport makes a dropped report count, with
        // or without noFileRun; the other reasons drop it uncounted.
        int suppressed;
    };
    const std::vector<Case> cases = {
        {"suppressed", [](LineReport& t) { t.job->m_state.suppressDoneReport = true; }, 1},
        {"no-file run suppressed",
         [](LineReport& t) {
             t.job->m_interp.noFileRun = true;
             t.job->m_state.suppressDoneReport = true;
         },
         1},
        {"no-file run", [](LineReport& t) { t.job->m_interp.noFileRun = true; }, 0},
        {"reverse steps in teach mode", [](LineReport&) { ControllerState::get().m_reverseStepRun = true; }, 0},
        {"cancelled", [](LineReport& t) { t.robot->cancelRobotTask = true; }, 0},
    };
    auto run = openJob("main", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case set, so each case is tested by its own flags alone.
        job->m_state.suppressDoneReport = false;
        job->m_interp.noFileRun = false;
        ControllerState::get().m_reverseStepRun = false;
        robot->cancelRobotTask = false;
        job->suppressedDoneCount = 0;
        c.set(*this);
        job->sendDoneMsgNoDelay(1);
        EXPECT_EQ(job->suppressedDoneCount.load(), c.suppressed);
        // The run is opened once for all cases, so the shown entry has to stay at 0 throughout.
        EXPECT_EQ(run->shownEntry_.load(), 0);
    }
    EXPECT_TRUE(shownLines().empty());
}

TEST_F(LineReport, LaggingRecordsAreDeliveredWhenTheShownLineReachesThem)
{
    auto run = openJob("main", 4);
    // Entries 2 and 3 finished while the motion of entry 1 was still being output.
    run->curEntry_ = 1;
    job->sendLagDoneMsg(1);
    run->curEntry_ = 2;
    job->sendLagDoneMsg(1);
    EXPECT_EQ(job->lagRecordCount(), 2u);
    EXPECT_TRUE(shownLines().empty());
    // The motion of entry 1 ends: all three lines pass at once, only the last is sent.
    job->sendDoneMsgNoDelay(1);
    // The direct report moves the shown entry from 0 to 1; the record for 1 then moves it to 2 and
    // the record for 2 to 3. Each record is used up on the way, which leaves none.
    EXPECT_EQ(run->shownEntry_.load(), 3);
    EXPECT_EQ(job->lagRecordCount(), 0u);
    EXPECT_EQ(shownLines(), std::vector<int>{seqOf(*run, 3)});
}

TEST_F(LineReport, LaggingRecordsBeyondTheShownLineAreDroppedAfterASpeedChange)
{
    auto run = openJob("main", 4);
    for (int cur : {1, 2, 3}) {
        run->curEntry_ = cur;
        job->sendLagDoneMsg(1);
    }
    run->shownEntry_ = 1;  // line index 2
    job->adjustSpeedPopLagSendDoneMsgQue();
    // Of the records for entries 1, 2 and 3, only the one for the shown entry 1 stays. The two for
    // later lines go.
    EXPECT_EQ(job->lagRecordCount(), 1u);
}

TEST_F(LineReport, PlannerReportWaitsForTheShownCycleAndHonoursTheHold)
{
    auto run = openJob("main", 3);
    job->doneReportHold = 1;
    job->sendDoneMsg(1);
    // A hold of 1 swallows one report and becomes 2, which lets the next one through.
    EXPECT_EQ(job->doneReportHold.load(), 2);  // swallowed once
    EXPECT_TRUE(shownLines().empty());
    job->sendDoneMsg(1);
    EXPECT_EQ(shownLines(), std::vector<int>{seqOf(*run, 1)});

    // A new cycle started by the job task is not shown before the last one is complete.
    job->m_interp.cyclesDone = 1;
    std::atomic<bool> done{false};
    std::thread planner([&] {
        job->sendDoneMsg(1);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(done.load());
    // The shown cycle catches up with cyclesDone and releases the planner's report.
    job->m_state.cycleCount = 1;
    planner.join();
    EXPECT_EQ(shownLines().size(), 2u);
}

TEST_F(LineReport, CycleLimitStopsTheJobWhenExceeded)
{
    ControllerState::get().m_teachState = 2;
    auto run = openJob("main", 1);
    // With a limit of 2 and two cycles counted, finishing the only line completes a third. The
    // count stays at 2 and is sent once, fullEnd is set and cycleLineCount drops to 0.
    job->setCycleIndex(2);
    job->m_state.cycleCount = 2;
    job->runJumpDeal(1, false);  // the third cycle is shown complete
    EXPECT_EQ(job->m_state.cycleCount.load(), 2);
    EXPECT_EQ(job->fullEnd.load(), 1);
    EXPECT_EQ(job->cycleLineCount.load(), 0);
    const std::vector<std::string> counts = frames(0x5013);
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_EQ(parse(counts[0])["count"].asInt(), 2);
    // Stopping goes on in the background, so it has to finish before the job is opened again
    // below.
    ASSERT_TRUE(waitIdle());

    // Without a limit the count grows.
    run = openJob("main", 1);
    // 0 means no limit: the count goes from 7 to 8 and fullEnd stays 0.
    job->setCycleIndex(0);
    job->m_state.cycleCount = 7;
    job->fullEnd = 0;
    job->runJumpDeal(1, false);
    EXPECT_EQ(job->m_state.cycleCount.load(), 8);
    EXPECT_EQ(job->fullEnd.load(), 0);
}

TEST_F(LineReport, ResetProgramLinesNeedTheOneShotPermission)
{
    auto run = openJob("RobotResetProgram", 3, ".ResetPro");
    // Without permission the line still advances, from entry 0 to 1, but nothing is sent. The next
    // report shows entry 2 and uses the permission up, so the third is silent again.
    job->sendDoneMsgNoDelay(1);
    EXPECT_TRUE(shownLines().empty());
    job->reportResetProgramLine = true;
    job->sendDoneMsgNoDelay(1);
    job->sendDoneMsgNoDelay(1);
    EXPECT_EQ(shownLines(), std::vector<int>{seqOf(*run, 2)});
    EXPECT_FALSE(job->reportResetProgramLine.load());
}

TEST_F(LineReport, HistoryKeepsTheLastHundredLinesAndIsSentInPartsOfFifty)
{
    struct Case {
        int recorded;
        // Running totals, not part sizes: 100 lines give 50 and then 100. An empty history still
        // sends one message with 0, and exactly 50 lines fit in one message.
        std::vector<int> sended;  // "sendednum" of each message
        int total;
        // With 101 lines recorded the oldest is dropped, so the first one sent is 2.
        int firstLine;
    };
    const std::vector<Case> cases = {
        {0, {0}, 0, 0}, {30, {30}, 30, 1}, {50, {50}, 50, 1}, {100, {50, 100}, 100, 1}, {101, {50, 100}, 100, 2},
    };
    ControllerState::get().m_teachState = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded);
        job->clearRunLineHistory();
        for (int i = 1; i <= c.recorded; ++i) job->sendCurrentLine("main", i);
        const size_t before = frames(0x5093).size();
        job->sendRunLineHistory();
        std::vector<std::string> msgs = frames(0x5093);
        // Frames of earlier cases are still in the list; only those of this call are compared.
        msgs.erase(msgs.begin(), msgs.begin() + static_cast<long>(before));
        ASSERT_EQ(msgs.size(), c.sended.size());
        int pairs = 0;
        for (size_t m = 0; m < msgs.size(); ++m) {
            const Json::Value v = parse(msgs[m]);
            EXPECT_EQ(v["sendednum"].asInt(), c.sended[m]);
            EXPECT_EQ(v["totalnum"].asInt(), c.total);
            pairs += static_cast<int>(v["num"].size());
            // num and jobname are parallel arrays, one pair for each line.
            EXPECT_EQ(v["num"].size(), v["jobname"].size());
        }
        EXPECT_EQ(pairs, c.total);
        if (c.total > 0) {
            EXPECT_EQ(parse(msgs[0])["num"][0].asInt(), c.firstLine);
        }
    }
}

TEST_F(LineReport, RunStatusIsSentOnlyWhenItChanged)
{
    job->checkRunStatusChange();
    EXPECT_TRUE(frames(0x3d03).empty());
    job->m_state.programRunStatus = JOB_RUNNING;
    job->checkRunStatusChange();
    // A repeated check with the same status sends nothing, so three checks after the first give
    // two frames.
    job->checkRunStatusChange();
    job->m_state.programRunStatus = JOB_PAUSED;
    job->checkRunStatusChange();
    const std::vector<std::string> sent = frames(0x3d03);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(parse(sent[0])["status"].asInt(), 2);
    EXPECT_EQ(parse(sent[1])["status"].asInt(), 1);
    EXPECT_EQ(parse(sent[1])["robot"].asInt(), 1);
    job->m_state.programRunStatus = JOB_STOPPED;
}

TEST_F(LineReport, RunTimeCountsTheRunningStretchOnlyWhileRunning)
{
    const long perSecond = sysconf(_SC_CLK_TCK);
    // Times are in clock ticks. 3.5 s already counted reads as 3, since fractions are cut off.
    // While running, the 10 s since runStartClock are added: 13.5 s reads as 13, or more if the
    // test is slow.
    job->m_interp.runTimeTicks = 3 * perSecond + perSecond / 2;
    job->m_interp.runStartClock = static_cast<int64_t>(times(nullptr)) - 10 * perSecond;
    job->m_state.programRunStatus = JOB_PAUSED;
    EXPECT_EQ(job->runTimeSeconds(), 3u);
    job->m_state.programRunStatus = JOB_RUNNING;
    EXPECT_GE(job->runTimeSeconds(), 13u);
    job->m_state.programRunStatus = JOB_PAUSED;
    job->sendRunTime();
    EXPECT_EQ(parse(frames(0x5023).back())["time"].asInt(), 3);
    job->m_state.programRunStatus = JOB_STOPPED;
}

TEST_F(LineReport, CurrentRunLineOnlyWhileAJobRuns)
{
    auto run = openJob("main", 2);
    job->sendCurrentRunLine(1);
    EXPECT_TRUE(frames(0x3504).empty());
    job->m_state.programRunStatus = JOB_RUNNING;
    job->currentLine = 3;
    job->sendCurrentRunLine(4);
    const Json::Value v = parse(frames(0x3504).at(0));
    EXPECT_EQ(v["robot"].asInt(), 4);
    EXPECT_EQ(v["jobname"].asString(), "main");
    EXPECT_EQ(v["num"].asInt(), 3);
    job->m_state.programRunStatus = JOB_STOPPED;
}

// --- Waits ---

TEST_F(LineReport, BlockReturnsOnAnEmptyRingAndEndsBlending)
{
    job->m_state.plLevel = 3;
    job->m_state.blendValue = 0.5;
    robot->runState = RUN_RUNNING;
    job->blockNotMoveInstruction(0);
    EXPECT_EQ(job->m_state.plLevel.load(), 0);
    EXPECT_EQ(job->m_state.blendValue.load(), 0.0);
    EXPECT_EQ(robot->runState.load(), RUN_STOPPED);
    // Only a running state is turned into stopped; a servo error must survive the wait.
    robot->runState = RUN_SERVO_ERROR;
    job->blockNotMoveInstruction(0);
    EXPECT_EQ(robot->runState.load(), RUN_SERVO_ERROR);
}

TEST_F(LineReport, BlockHoldsAPausedJobUntilCancelledOrCut)
{
    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        job->m_state.stopRequest = true;
        // Clears all three ways out, since one left set by the previous round would end the wait
        // at once.
        robot->cancelRobotTask = false;
        job->m_state.untilCut = false;
        job->m_state.untilTriggered = false;
        std::atomic<bool> done{false};
        std::thread waiter([&] {
            job->blockNotMoveInstruction(0);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done.load());
        if (which == 0) robot->cancelRobotTask = true;
        if (which == 1) job->m_state.untilCut = true;
        if (which == 2) job->m_state.untilTriggered = true;
        // If the flag just set did not end the wait, this join would hang.
        waiter.join();
    }
    job->m_state.stopRequest = false;
    robot->cancelRobotTask = false;
}

TEST_F(LineReport, BlockDuringASpeedAdjustment)
{
    job->m_state.stopRequest = true;
    job->m_state.speedAdjusting = true;
    job->m_state.plLevel = 2;
    job->blockNotMoveInstruction(0);  // without release: returns at once, blending kept
    EXPECT_EQ(job->m_state.plLevel.load(), 2);
    EXPECT_FALSE(job->m_state.adjustPointReached.load());

    std::thread waiter([&] { job->blockNotMoveInstruction(1); });
    // Cancelling before the adjust point is signalled could end the wait without it, so the signal
    // is awaited first.
    EXPECT_TRUE(waitFor([&] { return job->m_state.adjustPointReached.load(); }));
    robot->cancelRobotTask = true;
    waiter.join();
    job->m_state.stopRequest = false;
    job->m_state.speedAdjusting = false;
    robot->cancelRobotTask = false;
}

TEST_F(LineReport, WaitRunTimeDoesNotCountPausedTime)
{
    int64_t begin = getTimeMs();
    job->waitRunTime(0.1);
    EXPECT_GE(getTimeMs() - begin, 100);

    job->m_state.stopRequest = true;
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        job->m_state.stopRequest = false;
    });
    begin = getTimeMs();
    job->waitRunTime(0.1);
    resume.join();
    // The wait takes seconds: 200 ms paused plus the full 100 ms of running time make 300 ms.
    EXPECT_GE(getTimeMs() - begin, 300);

    robot->cancelRobotTask = true;
    begin = getTimeMs();
    job->waitRunTime(100.0);  // an abort ends it at once
    EXPECT_LT(getTimeMs() - begin, 5000);
    robot->cancelRobotTask = false;
}

TEST_F(LineReport, WaitLineJumpCompleteLeavesOnCancel)
{
    ControllerState::get().m_teachState = 2;
    openJob("main", 2);
    job->sendDoneMsgNoDelay(1);
    std::thread waiter([&] { job->waitLineJumpComplete(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    robot->cancelRobotTask = true;
    waiter.join();
    // No task drains the queue here, so only the cancel can end the wait, and it leaves the report
    // queued.
    EXPECT_EQ(job->lineDoneQueueSize(), 1u);
    robot->cancelRobotTask = false;
}

TEST_F(LineReport, PacingLetsElevenInstructionsRunPer10Ms)
{
    // Starts a fresh count, so the ten calls below are the first of their 10 ms window.
    job->resetRunPacing();
    const int64_t begin = getTimeMs();
    for (int i = 0; i < 10; ++i) job->paceRunLoop();
    job->paceRunLoop();  // the eleventh waits out the 10 ms
    // 9 and not 10, because both times are whole milliseconds and the difference can come out one
    // short.
    EXPECT_GE(getTimeMs() - begin, 9);
}
