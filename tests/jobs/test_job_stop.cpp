// Ending a running job for good (the stop task) and starting it again from its first line
// (the restart task).
#include "test_job_pause_fixture.h"

namespace {

using pausetest::PauseFixture;

using pausetest::kP1;
using pausetest::kP2;

// Each test starts the line job on simulated drives, lets it get into its second move and then
// ends or restarts it there. The stop and restart requests are handed to tasks, so a test waits
// for idle() and atRest() before it reads run state or drive positions.
class JobStop : public PauseFixture {
protected:
    // Waits up to 30 s until the newest shown line is the second one and the flange is more than
    // 20 from P1. Both conditions are needed: a line can be shown before the robot has moved. The
    // job must hold at least two lines, as seq[1] is read unchecked.
    bool movingOnTheLine()
    {
        const std::vector<int> seq = seqNums();
        return jobtest::waitFor(
            [&] {
                const std::vector<int> shown = shownLines();
                return !shown.empty() && shown.back() == seq[1] && flangeDistance(drives(), kP1) > 20.0;
            },
            30000);
    }

    // The idle values the run-status reset puts back.
    void expectClearedRunState()
    {
        // Call this after idle() and atRest(), since the run state and segment count are still
        // changing while the stop task works. Two idle values are not zero or false:
        // firstMotionPending is true and currentLine is 1.
        const JobRunState& s = job->m_state;
        EXPECT_EQ(s.programRunStatus.load(), JOB_STOPPED);
        EXPECT_FALSE(s.stopRequest.load());
        EXPECT_FALSE(s.cycleEndStop.load());
        EXPECT_FALSE(s.reStart.load());
        EXPECT_FALSE(s.restartRunning.load());
        EXPECT_FALSE(s.quitJob.load());
        EXPECT_FALSE(s.backRunStop.load());
        EXPECT_TRUE(s.firstMotionPending.load());
        EXPECT_DOUBLE_EQ(s.speedRatio.load(), 1.0);
        EXPECT_EQ(job->currentLine.load(), 1);
        EXPECT_EQ(job->cycleLineDone.load(), 0);
        EXPECT_EQ(job->lagRecordCount(), 0u);
        EXPECT_EQ(job->m_interp.cyclesDone.load(), 0);
        EXPECT_FALSE(job->fileProgram->current);
        EXPECT_TRUE(job->fileProgram->callStack.empty());
        EXPECT_EQ(job->getBreakpoint().line, 0) << "the breakpoint goes with the run";
        EXPECT_TRUE(job->getBreakpoint().jobName.empty());
        EXPECT_FALSE(robot->continueJobRunAddDeal.load());
        EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
        EXPECT_EQ(robot->getMotionSegmentCount(), 0);
    }
};

TEST_F(JobStop, StopForGoodClearsTheRunAndTheServoGoesOffUnlessTheModeKeepsIt)
{
    struct Case {
        const char* name;
        int mode;
        bool autoManBeg;
        // Expected number of servo-offs at rest. Only plain run mode gives one; the other two
        // cases must leave the count at 0.
        int servoOffs;
    } cases[] = {
        {"run mode", 2, false, 1},
        {"run mode keeping the servo on", 2, true, 0},
        {"remote mode without a Modbus link", 1, false, 0},
    };
    putJob(pausetest::lineJob());
    const std::vector<int> seq = seqNums();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerState::get().m_teachState = c.mode;
        ControllerState::get().m_runModeAutoManBegFlag = c.autoManBeg;
        // The counter and the shown lines both pile up over the cases, so the counter is zeroed
        // and the list length noted before each start.
        robot->servoOffsAtRest = 0;
        const size_t before = shownLines().size();
        start();
        ASSERT_TRUE(movingOnTheLine());
        // Two requests in quick succession: one stop task.
        job->startStopRunRobotJobTask();
        // A second servo-off caused by this request would make the count 2 in the first case and
        // fail the check below.
        job->startStopRunRobotJobTask();
        ASSERT_TRUE(idle());
        ASSERT_TRUE(atRest());
        expectClearedRunState();
        EXPECT_EQ(robot->servoOffsAtRest.load(), c.servoOffs);
        // The job ended on its line: the timer's line never came up.
        const std::vector<int> shown = shownLines();
        // Must stay fatal: the iterator range below starts at begin() + before and would be
        // invalid on a shorter list.
        ASSERT_GE(shown.size(), before + 2);
        EXPECT_EQ(std::vector<int>(shown.begin() + static_cast<long>(before), shown.end()),
                  (std::vector<int>{seq[0], seq[1]}));
        EXPECT_GT(flangeDistance(drives(), kP2), 5.0) << "the robot stopped short of its target";
        // The robot starts its next job from where it stands.
        moveAway(kP1);
    }
}

TEST_F(JobStop, RestartRunsTheJobAgainFromItsFirstLine)
{
    putJob(pausetest::lineJob());
    const std::vector<int> seq = seqNums();
    start();
    ASSERT_TRUE(movingOnTheLine());
    job->startRestartRunningTask();
    // Six lines are two from the interrupted run plus four from the full one: seq[0], seq[1],
    // seq[2], then seq[0] again when the cycle wraps. The streamed state is evaluated only if the
    // wait fails.
    ASSERT_TRUE(jobtest::waitFor([this] { return shownLines().size() >= 6; }, 60000))
        << ::testing::PrintToString(shownLines()) << " callbacks "
        << ::testing::PrintToString(jobtest::CallbackLog::get().all()) << " status "
        << job->m_state.programRunStatus.load() << " run state " << robot->getRunState() << " restart "
        << job->restartTaskRunning.busy() << " stopping " << job->stopping.busy() << " messages "
        << ::testing::PrintToString(pendant.codes());
    ASSERT_TRUE(jobtest::waitFor([this] { return !job->restartTaskRunning.busy(); }, 60000));
    ASSERT_TRUE(idle());
    EXPECT_EQ(shownLines(), (std::vector<int>{seq[0], seq[1], seq[0], seq[1], seq[2], seq[0]}));
    // The drives take the last planned points after the job's end; on a loaded machine later.
    ASSERT_TRUE(atRest());
    const std::vector<double> end = drives();
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end[i], kP2[i], 0.01) << "axis " << i;
}

TEST_F(JobStop, ALineReportArrivingAfterTheRunEndedDoesNotMoveTheNextRun)
{
    putJob(pausetest::lineJob());
    const std::vector<int> seq = seqNums();
    start();
    ASSERT_TRUE(movingOnTheLine());
    job->startStopRunRobotJobTask();
    ASSERT_TRUE(idle());
    // The cycle side reports a segment end after the run's post-treatment task has gone.
    job->sendDoneMsgNoDelay(1);
    // Counted after the stray report, so the comparison covers only what the second run shows. A
    // report carried over into that run would advance its line too early and change the four
    // expected numbers.
    const size_t before = shownLines().size();
    start();
    ASSERT_TRUE(idle());
    const std::vector<int> shown = shownLines();
    EXPECT_EQ(std::vector<int>(shown.begin() + static_cast<long>(before), shown.end()),
              (std::vector<int>{seq[0], seq[1], seq[2], seq[0]}));
    const std::vector<double> end = drives();
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end[i], kP2[i], 0.01) << "axis " << i;
}

TEST_F(JobStop, RestartIsDroppedWhenTheModeChangesMeanwhile)
{
    putJob(pausetest::lineJob());
    start();
    ASSERT_TRUE(movingOnTheLine());
    job->startRestartRunningTask();
    // The restart task has noted the mode once it has asked for the stop.
    ASSERT_TRUE(
        jobtest::waitFor([this] { return job->stopping.busy() || job->m_state.programRunStatus == JOB_STOPPED; }));
    ControllerState::get().m_teachState = 1;
    ASSERT_TRUE(jobtest::waitFor([this] { return !job->restartTaskRunning.busy(); }, 60000));
    ASSERT_TRUE(idle());
    // The two lines belong to the interrupted run, and the single START_OK below is from its
    // start.
    EXPECT_EQ(shownLines().size(), 2u) << "no second start";
    EXPECT_EQ(jobtest::CallbackLog::get().all(), std::vector<int>{START_OK});
}

}  // namespace
