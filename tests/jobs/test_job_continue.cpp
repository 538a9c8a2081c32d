// A job stopped in the middle of its straight line is continued from its breakpoint: the
// robot first goes back to where the job stopped, straight, then the job goes on from the
// breakpoint line to its end.
#include "test_job_pause_fixture.h"

namespace {

using pausetest::PauseFixture;

using pausetest::kP1;
using pausetest::kP2;
using pausetest::kP3;

double maxAxisDiff(const std::vector<double>& a, const std::vector<double>& b)
{
    double m = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

class JobContinue : public PauseFixture {
protected:
    // Runs the job into its line, pauses it there and ends it for good; the break position.
    std::vector<double> stopOnTheLine()
    {
        const std::vector<int> seq = seqNums();
        start();
        EXPECT_TRUE(jobtest::waitFor(
            [&] {
                const std::vector<int> shown = shownLines();
                return !shown.empty() && shown.back() == seq[1] && flangeDistance(drives(), kP1) > 40.0;
            },
            30000));
        job->robotJobStop();
        EXPECT_TRUE(atRest());
        const std::vector<double> rest = drives();
        const RunBreakpoint point = job->getBreakpoint();
        EXPECT_EQ(point.jobName, "main");
        EXPECT_EQ(point.line, seq[1]);
        EXPECT_EQ(point.mode, 2);
        job->startStopRunRobotJobTask();
        EXPECT_TRUE(idle());
        // The run-status reset has cleared the breakpoint's line; a stop that keeps it (the
        // quick-stop end, a call) leaves it as the line report recorded it.
        job->setBreakpoint(point);
        return rest;
    }
};

TEST_F(JobContinue, TheRobotGoesBackStraightToTheBreakThenTheJobGoesOnFromTheBreakpointLine)
{
    struct Case {
        const char* name;
        bool moved;
    } cases[] = {{"jogged away", true}, {"still at the break", false}};
    putJob(pausetest::lineJob());
    const std::vector<int> seq = seqNums();
    ASSERT_EQ(seq.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> breakPos = stopOnTheLine();
        jobtest::CallbackLog::get().clear();
        if (c.moved) moveAway(kP3);
        const std::vector<double> from = drives();
        const size_t shownBefore = shownLines().size();

        startSampling();
        start(1, true);
        ASSERT_TRUE(jobtest::waitFor([this] { return job->m_state.programRunStatus.load() == JOB_RUNNING; }));
        ASSERT_TRUE(idle());
        // The start and the continue task each report their start.
        EXPECT_EQ(jobtest::CallbackLog::get().all(), (std::vector<int>{START_OK, START_OK}))
            << "messages " << ::testing::PrintToString(pendant.codes());

        // The breakpoint line first, then the job from there to its end.
        const std::vector<int> shown = shownLines();
        ASSERT_GE(shown.size(), shownBefore);
        EXPECT_EQ(std::vector<int>(shown.begin() + static_cast<long>(shownBefore), shown.end()),
                  (std::vector<int>{seq[1], seq[1], seq[2], seq[0]}));
        const std::vector<double> end = drives();
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end[i], kP2[i], 0.01) << "axis " << i;

        // Straight from where the robot stood to the break position, then along the line.
        const std::vector<std::vector<double>> samples = stopSampling();
        size_t reached = samples.size();
        for (size_t k = 0; k < samples.size(); ++k) {
            if (maxAxisDiff(samples[k], breakPos) < 0.02) {
                reached = k;
                break;
            }
        }
        ASSERT_LT(reached, samples.size()) << "never back at the break position";
        for (size_t k = 0; k < reached; ++k) ASSERT_LT(offLine(samples[k], from, breakPos), 0.5) << "way back";
        for (size_t k = reached; k < samples.size(); ++k) ASSERT_LT(offLine(samples[k], kP1, kP2), 0.5) << "job";
        moveAway(kP1);
    }
}

// A pause on the way back to the break position, then a continue: the robot comes to rest,
// goes on to the break position and the job runs to its end; the continue is not lost.
TEST_F(JobContinue, APauseOnTheWayBackIsContinuedToTheJobsEnd)
{
    putJob(pausetest::lineJob());
    const std::vector<double> breakPos = stopOnTheLine();
    moveAway(kP3);
    const std::vector<double> from = drives();
    start(1, true);
    // Under way back, well before the break position.
    ASSERT_TRUE(jobtest::waitFor(
        [&] { return robot->continueRunActive() && maxAxisDiff(drives(), from) > 0.2 * maxAxisDiff(breakPos, from); },
        30000));
    ASSERT_GT(maxAxisDiff(drives(), breakPos), 0.5 * maxAxisDiff(breakPos, from));
    job->robotJobStop();
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_PAUSED);
    ASSERT_TRUE(atRest());
    EXPECT_GT(maxAxisDiff(drives(), breakPos), 0.1) << "the pause must not run the way back out";
    job->robotJobRestart();
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_RUNNING) << ::testing::PrintToString(pendant.codes());
    ASSERT_TRUE(idle());
    const std::vector<double> end = drives();
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end[i], kP2[i], 0.01) << "axis " << i;
}

TEST_F(JobContinue, AWayBackThatCannotBePlannedEndsTheJobWithTheServoOff)
{
    putJob(pausetest::lineJob());
    const std::vector<int> seq = seqNums();
    stopOnTheLine();
    // No straight line leads from here to the break position with this arm posture.
    const std::vector<double> away{0, 30, 40, 30, 40, 50};
    moveAway(away);
    const std::vector<double> from = drives();
    const size_t shownBefore = shownLines().size();
    const size_t messagesBefore = pendant.codes().size();
    robot->servoOffsAtRest = 0;
    start(1, true);
    ASSERT_TRUE(jobtest::waitFor([this] { return robot->servoOffsAtRest.load() > 0; }, 30000));
    ASSERT_TRUE(idle());
    EXPECT_LT(maxAxisDiff(drives(), from), 1e-9) << "the robot must not move";
    const std::vector<int> shown = shownLines();
    EXPECT_EQ(std::vector<int>(shown.begin() + static_cast<long>(shownBefore), shown.end()), std::vector<int>{seq[1]});
    const std::vector<int> codes = pendant.codes();
    ASSERT_GT(codes.size(), messagesBefore);
    EXPECT_EQ(codes.back() >> 8, 0x26) << "a trajectory error is reported";
    EXPECT_FALSE(robot->continueRunActive());
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_STOPPED);
}

TEST_F(JobContinue, WithoutContinueTheBreakpointIsDroppedAndTheJobStartsAtItsLine)
{
    putJob(pausetest::lineJob());
    const std::vector<int> seq = seqNums();
    stopOnTheLine();
    moveAway(kP3);
    const size_t shownBefore = shownLines().size();
    start(1, false);
    ASSERT_TRUE(idle());
    const std::vector<int> shown = shownLines();
    EXPECT_EQ(std::vector<int>(shown.begin() + static_cast<long>(shownBefore), shown.end()),
              (std::vector<int>{seq[0], seq[1], seq[2], seq[0]}));
    EXPECT_EQ(job->getBreakpoint().line, 0);
}

TEST_F(JobContinue, TheContinueJudgementWantsRunModeTheSameLineAndAnIdleJob)
{
    putJob(pausetest::lineJob());
    const std::vector<int> seq = seqNums();
    stopOnTheLine();
    // The current-run record follows the line report; here it stands on the breakpoint.
    job->currentProgram = job->fileProgram;
    struct Case {
        const char* name;
        int mode;
        std::string job;
        int line;
        bool judged, isContinue;
    } cases[] = {
        {"run mode", 2, "main", seq[1], true, true},
        {"remote mode", 1, "main", seq[1], false, false},  // the breakpoint was taken in run mode
        {"teach mode", 0, "main", seq[1], false, false},
        {"another job", 2, "other", seq[1], false, false},
        {"breakpoint line 0", 2, "main", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerState::get().m_teachState = c.mode;
        job->setBreakpoint(RunBreakpoint{"main", c.line, 2});
        job->setCurrentRun("main", c.line);
        EXPECT_EQ(robot->judgeContinueRunForJobFile(c.job), c.judged);
        EXPECT_EQ(robot->isContinueRunJob(c.job), c.isContinue);
    }
    // Remote mode with a breakpoint taken in remote mode: only the wider test allows it.
    ControllerState::get().m_teachState = 1;
    job->setBreakpoint(RunBreakpoint{"main", seq[1], 1});
    job->setCurrentRun("main", seq[1]);
    EXPECT_FALSE(robot->judgeContinueRunForJobFile("main"));
    EXPECT_TRUE(robot->isContinueRunJob("main"));
    ControllerState::get().m_teachState = 2;
}

}  // namespace
