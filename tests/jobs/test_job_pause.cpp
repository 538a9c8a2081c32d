// A pause in the middle of a move brings the robot to rest on its path; the resume goes on
// along the same path, and the job ends at its last target with every line shown once.
#include <algorithm>

#include "test_job_pause_fixture.h"

namespace {

using pausetest::PauseFixture;

using pausetest::kP1;
using pausetest::kP2;

class JobPause : public PauseFixture {
protected:
    // The job runs its straight line and the flange has left P001 by at least mm.
    bool onTheLine(double mm)
    {
        const std::vector<int> seq = seqNums();
        const bool on = jobtest::waitFor(
            [&] {
                const std::vector<int> shown = shownLines();
                return !shown.empty() && shown.back() == seq[1] && flangeDistance(drives(), kP1) > mm;
            },
            30000);
        if (!on) {
            ADD_FAILURE() << "shown " << ::testing::PrintToString(shownLines()) << " at "
                          << ::testing::PrintToString(drives()) << " callbacks "
                          << ::testing::PrintToString(jobtest::CallbackLog::get().all()) << " status "
                          << job->m_state.programRunStatus.load() << " messages "
                          << ::testing::PrintToString(pendant.codes());
        }
        return on;
    }

    // Every sample lies on the line P001-P002 and none goes back along it.
    void expectOnePassAlongTheLine(const std::vector<std::vector<double>>& samples)
    {
        ASSERT_FALSE(samples.empty());
        double last = -1.0;
        const double total = flangeDistance(kP1, kP2);
        for (const std::vector<double>& s : samples) {
            ASSERT_LT(offLine(s, kP1, kP2), 0.5) << "off the path";
            const double along = flangeDistance(s, kP1);
            ASSERT_GE(along, last - 0.01) << "moved back along the path";
            ASSERT_LE(along, total + 0.01);
            last = along;
        }
    }

    void expectEndAtP2AndEveryLineOnce()
    {
        const std::vector<int> seq = seqNums();
        ASSERT_EQ(seq.size(), 3u);
        EXPECT_EQ(shownLines(), (std::vector<int>{seq[0], seq[1], seq[2], seq[0]}));
        const std::vector<double> end = drives();
        for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(end[i], kP2[i], 0.01) << "axis " << i;
    }
};

TEST_F(JobPause, PauseMidMoveRestsOnThePathAndTheResumeGoesOnAlongIt)
{
    putJob(pausetest::lineJob());
    start();
    ASSERT_TRUE(onTheLine(40.0));
    startSampling();

    job->robotJobStop();
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_PAUSED);
    ASSERT_TRUE(atRest());
    const std::vector<double> rest = drives();
    EXPECT_LT(offLine(rest, kP1, kP2), 0.5);
    EXPECT_GT(flangeDistance(rest, kP2), 20.0) << "the pause must not run the move out";
    const std::vector<int> shownAtPause = shownLines();

    // Paused: nothing moves and no further line is shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(drives(), rest);
    EXPECT_EQ(shownLines(), shownAtPause);
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_PAUSED);

    job->robotJobRestart();
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_RUNNING);
    ASSERT_TRUE(idle());
    expectOnePassAlongTheLine(stopSampling());
    expectEndAtP2AndEveryLineOnce();
}

// A resume that comes while the pause still brakes (here at once) is taken at the rest point:
// the arm stands there, then rejoins the path and the job ends at its last target.
TEST_F(JobPause, AResumeWhileThePauseStillBrakesGoesOnFromItsRestPoint)
{
    putJob(pausetest::lineJob());
    start();
    ASSERT_TRUE(onTheLine(40.0));
    startSampling();
    job->robotJobStop();
    job->robotJobRestart();
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_RUNNING);
    ASSERT_TRUE(idle());
    const std::vector<std::vector<double>> samples = stopSampling();
    expectOnePassAlongTheLine(samples);
    expectEndAtP2AndEveryLineOnce();
    bool stood = false;
    for (size_t k = 1; k < samples.size() && flangeDistance(samples[k], kP2) > 1.0; ++k)
        stood = stood || samples[k] == samples[k - 1];
    EXPECT_TRUE(stood) << "the arm went on without coming to rest";
}

// A resume of a paused job that the robot cannot go on from (no restart path waits at its rest
// point, as a path changed under the pause leaves it) is refused aloud, the job stays paused.
TEST_F(JobPause, AResumeThatCannotBeTakenIsRefusedAloud)
{
    putJob(pausetest::lineJob());
    start();
    ASSERT_TRUE(onTheLine(40.0));
    job->robotJobStop();
    ASSERT_TRUE(atRest());
    job->m_state.reStart = false;
    const size_t before = pendant.codes().size();
    job->robotJobRestart();
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_PAUSED);
    const std::vector<int> codes = pendant.codes();
    EXPECT_EQ(std::count(codes.begin() + static_cast<long>(before), codes.end(), 0x4352), 1);
    job->m_state.reStart = true;
    job->robotJobRestart();
    ASSERT_TRUE(idle());
    expectEndAtP2AndEveryLineOnce();
}

TEST_F(JobPause, PauseWithLessThanAStopQueuedRunsItOutThenPauses)
{
    putJob(pausetest::lineJob());
    start();
    ASSERT_TRUE(onTheLine(10.0));
    // A stop ramp with its margin no longer fits into what is left of the line.
    const unsigned stop = 2u * static_cast<unsigned>(robot->halfStopCycles()) + 11u;
    ASSERT_TRUE(jobtest::waitFor([&] { return robot->getBufferedPointNum() < stop - 40; }, 30000));

    job->robotJobStop();
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_PAUSED);
    ASSERT_TRUE(atRest());
    const std::vector<double> rest = drives();
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(rest[i], kP2[i], 0.01) << "axis " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_PAUSED) << "the job stays paused at the end of the queue";

    job->robotJobRestart();
    ASSERT_TRUE(idle());
    expectEndAtP2AndEveryLineOnce();
}

TEST_F(JobPause, ARepeatedPauseChangesNothingAndAStartResumesThePausedJob)
{
    putJob(pausetest::lineJob());
    start();
    ASSERT_TRUE(onTheLine(40.0));
    job->robotJobStop();
    ASSERT_TRUE(atRest());
    const std::vector<double> rest = drives();
    const int offs = robot->servoOffs.load();
    job->robotJobStop();
    EXPECT_EQ(robot->servoOffs.load(), offs);
    EXPECT_EQ(job->m_state.programRunStatus.load(), JOB_PAUSED);
    EXPECT_EQ(drives(), rest);

    // A start of the paused job resumes it instead of starting it again.
    jobtest::CallbackLog::get().clear();
    start();
    ASSERT_TRUE(idle());
    EXPECT_EQ(jobtest::CallbackLog::get().all().front(), START_OK);
    expectEndAtP2AndEveryLineOnce();
}

}  // namespace
