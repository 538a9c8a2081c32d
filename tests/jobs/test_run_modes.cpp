// The run modes of a motion job on simulated drives: single steps in teach mode run exactly
// the requested lines and leave the robot at their targets; counted cycles run the job that
// often; a pause between the moves of a cycle run holds the next move back.
#include "jobs/job_edit.h"
#include "test_job_pause_fixture.h"

namespace {

using pausetest::PauseFixture;

using pausetest::expectAt;
using pausetest::kP1;
using pausetest::kP2;
using pausetest::kP3;

class TeachModes : public PauseFixture {
protected:
    TeachModes() : PauseFixture(0) {}
};

class RunModes : public PauseFixture {
protected:
    RunModes() : PauseFixture(2) {}
};

TEST_F(TeachModes, SingleStepsRunTheRequestedMovesOnly)
{
    putJob(
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
        "MOVL P002 V = 100 mm/s PL = 0 ACC = 50 DEC = 50 0\n"
        "MOVJ P003 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n");
    const std::vector<int> seq = seqNums();
    ASSERT_EQ(seq.size(), 3u);
    // Single steps run the job as the editor holds it.
    ASSERT_EQ(JobEdit::getJobEdit(1)->openJob("main", ".JBR"), JobEdit::OPEN_DONE);
    struct Step {
        int line, steps;
        std::vector<double> target;
    } steps[] = {
        {seq[0], 1, kP1},  // the first move only
        {seq[1], 2, kP3},  // the line, then the joint move after it
        {seq[0], 1, kP1},  // back to the first target
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.line);
        JobStartRequest r(1, "main", ".JBR");
        r.line = s.line;
        r.stepRunSum = s.steps;
        r.callback = jobtest::CallbackLog::record;
        jobtest::CallbackLog::get().clear();
        ctl.startRobotJobTask(r);
        ASSERT_TRUE(idle());
        ASSERT_TRUE(atRest());
        EXPECT_EQ(jobtest::CallbackLog::get().all(), std::vector<int>{START_OK});
        expectAt(drives(), s.target);
        EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
        EXPECT_EQ(robot->getMotionSegmentCount(), 0);
    }
}

TEST_F(RunModes, CountedCyclesRunTheMotionJobThatOften)
{
    putJob(pausetest::lineJob());
    const std::vector<int> seq = seqNums();
    job->setCycleIndex(0);  // no cycle limit of the pendant's
    start(2);
    ASSERT_TRUE(idle());
    EXPECT_EQ(shownLines(), (std::vector<int>{seq[0], seq[1], seq[2], seq[0], seq[1], seq[2], seq[0]}));
    expectAt(drives(), kP2);
    EXPECT_EQ(job->m_state.cycleCount.load(), 2);
}

TEST_F(RunModes, APauseBetweenTwoMovesHoldsTheNextMove)
{
    putJob(
        "MOVJ P001 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n"
        "TIMER T = 0.5\n"
        "MOVJ P003 VJ = 50 % PL = 0 ACC = 50 DEC = 50 0\n");
    const std::vector<int> seq = seqNums();
    start();
    // The robot stands at P001 while the timer runs.
    ASSERT_TRUE(jobtest::waitFor([&] {
        const std::vector<int> shown = shownLines();
        return !shown.empty() && shown.back() == seq[1];
    }));
    job->robotJobStop();
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_PAUSED);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(atRest());
    expectAt(drives(), kP1);
    EXPECT_EQ(shownLines().back(), seq[1]);

    job->robotJobRestart();
    ASSERT_TRUE(idle());
    expectAt(drives(), kP3);
    EXPECT_EQ(shownLines(), (std::vector<int>{seq[0], seq[1], seq[2], seq[0]}));
}

}  // namespace
