// Continue-run output: the continue path point by point, its pause with a stop path and a
// restart path, and the hand-back to the job at its end.
#include "test_stop_path_support.h"

#include <string>

using namespace stoptest;

namespace {

// Loads a known continue path and steps the robot one cycle at a time. Each step appends one entry
// to seq and one to drives, so after startContinue the entry at index k belongs to cycle k and can
// be compared directly with path[k] as long as no pause has come between.
class ContinueRunTest : public StopFixture {
protected:
    // The continue path as the resume calculation leaves it: queues filled, then the mode on.
    void startContinue(size_t n, int axes = 6)
    {
        // The whole path is kept here because the output empties the queues; it is the reference
        // for every later comparison.
        path = smoothPath(axes, n, VMAX, 40);
        resetPathQueues(stop().continuePath, axes);
        for (const std::vector<double>& p : path)
            for (int i = 0; i < axes; ++i)
                stop().continuePath[static_cast<size_t>(i)]->push_back(p[static_cast<size_t>(i)]);
        limitSteps(VMAX, 1.0);
        robot->Robot_Group_State = RUN_RUNNING;
        robot->MotionState = 1;
        robot->robotRunning = true;
        out().continueRunActive = true;
    }
    void step()
    {
        stepRobot(*robot);
        seq.push_back(targets());
        drives.push_back(driveTargets());
    }
    // Axis 0 stands for all axes, as startContinue gives each queue the same number of points.
    size_t left() const { return robot->stopPathState().continuePath[0]->size(); }

    std::vector<std::vector<double>> path;
    std::vector<std::vector<double>> seq;
    std::vector<std::vector<double>> drives;
};

// The mode must end in the very cycle that puts out the last point, without an extra step. With no
// segment queued the robot then counts as stopped, and the job is not restarted.
TEST_F(ContinueRunTest, PathIsOutputAndTheModeEndsWithIt)
{
    startContinue(200);
    for (size_t k = 0; k < 200; ++k) {
        step();
        ASSERT_EQ(seq.back(), path[k]) << k;
    }
    EXPECT_FALSE(out().continueRunActive.load());
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    EXPECT_EQ(robot->MotionState.load(), 0);
    EXPECT_EQ(job.restarts.load(), 0);
}

// --- Pause on the continue path ---

struct ContinuePauseCase {
    const char* name;
    size_t pauseAt;
    bool resumeDuringStop;
};

class ContinuePauseTest : public ContinueRunTest, public ::testing::WithParamInterface<ContinuePauseCase> {};

// Traces a pause in cycles, with ramp length A. Ten points from path[p] to path[p + 9] still go
// out while the stop path is planned. The stop path takes 2A cycles but covers only A path points,
// as the speed falls to zero, so the robot rests at path[p + A + 9]. The restart path covers
// another A points in 2A cycles and ends at path[p + 2A + 9], from where the remaining points
// follow unchanged.
TEST_P(ContinuePauseTest, RobotRestsOnTheContinuePathAndGoesOnAlongIt)
{
    const size_t A = static_cast<size_t>(a());
    const size_t T = 2 * A;
    const size_t p = GetParam().pauseAt;
    startContinue(700);
    for (size_t k = 0; k < p; ++k) step();
    robot->Robot_Group_State = RUN_PAUSED;
    step();
    // The stop and restart paths are worked out in a task, so their sizes may be read only after
    // it has finished.
    ASSERT_TRUE(waitTasks(*robot));
    EXPECT_FALSE(out().continueStopArmed.load());
    ASSERT_EQ(stop().continueStopPath[0]->size(), T);
    ASSERT_EQ(stop().continueRestartPath[0]->size(), T);
    for (size_t k = 1; k < 10 + T; ++k) {
        // At this point the ten pre-points and A stop points are out, half of the stop path. The
        // resume must not cut it short: the robot still reaches the rest point and then goes
        // straight into the restart path.
        if (GetParam().resumeDuringStop && k == 10 + A) robot->Robot_Group_State = RUN_RUNNING;
        step();
    }
    EXPECT_TRUE(stop().continueRestartPending.load());
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(seq.back()[static_cast<size_t>(i)], path[p + A + 9][static_cast<size_t>(i)], 1e-9);
    if (!GetParam().resumeDuringStop) {
        for (int k = 0; k < 10; ++k) step();
        // The entry ten cycles back is the last stop point, so the target has not moved at all
        // during the rest.
        EXPECT_EQ(seq.back(), seq[seq.size() - 11]);
        robot->Robot_Group_State = RUN_RUNNING;
    }
    for (size_t k = 0; k < T; ++k) step();
    EXPECT_FALSE(stop().continueRestartPending.load());
    // Armed again, so that a further pause on the same continue path can be planned.
    EXPECT_TRUE(out().continueStopArmed.load());
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(seq.back()[static_cast<size_t>(i)], path[p + 2 * A + 9][static_cast<size_t>(i)], 1e-9);
    // The continue points go on from P(2a + 10) to the break position.
    for (size_t k = p + 2 * A + 10; k < path.size(); ++k) {
        step();
        ASSERT_EQ(seq.back(), path[k]) << k;
    }
    EXPECT_FALSE(out().continueRunActive.load());
    // The two counts of allowance cover the rounding of both neighbouring targets to drive counts.
    for (size_t k = 1; k < drives.size(); ++k)
        for (int i = 0; i < 6; ++i)
            ASSERT_LE(std::fabs(drives[k][static_cast<size_t>(i)] - drives[k - 1][static_cast<size_t>(i)]),
                      axisSpeed(VMAX, i) * 1.001 + 2 * COUNT_DEG)
                << k << " " << i;
    // The second difference is the change of speed per cycle; bounding it shows that the joins
    // between continue, stop and restart path have no jump in speed.
    for (size_t k = 2; k < seq.size(); ++k)
        ASSERT_LE(std::fabs(seq[k][0] - 2 * seq[k - 1][0] + seq[k - 2][0]), VMAX * 0.05) << k;
    EXPECT_EQ(out().stopKind.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContinuePauseTest,
                         ::testing::Values(ContinuePauseCase{"AtRest", 200, false},
                                           ContinuePauseCase{"ResumeDuringStopPath", 300, true}),
                         [](const ::testing::TestParamInfo<ContinuePauseCase>& i) {
                             return std::string(i.param.name);
                         });

struct LeftCase {
    int extra;  // continue points left at the pause: 2a + 10 + extra
    bool planned;
};

class ContinueStopNeedTest : public ContinueRunTest, public ::testing::WithParamInterface<LeftCase> {};

// The need of 2a + 10 points is ten pre-points, a points covered while stopping and a points
// covered while restarting. With exactly that many left the stop is planned and the pausing cycle
// puts out one pre-point. With one fewer nothing is planned: the robot holds its last target from
// the pausing cycle on and no point is taken from the queue.
TEST_P(ContinueStopNeedTest, StopPathNeedsTwoRampsAndTenPoints)
{
    const size_t n = 400;
    startContinue(n);
    const size_t remaining = static_cast<size_t>(2 * a() + 10 + GetParam().extra);
    for (size_t k = 0; k < n - remaining; ++k) step();
    robot->Robot_Group_State = RUN_PAUSED;
    step();
    ASSERT_TRUE(waitTasks(*robot));
    EXPECT_EQ(out().continueStopArmed.load(), !GetParam().planned);
    if (GetParam().planned) {
        EXPECT_EQ(left(), remaining - 1);  // the first pre-point
        return;
    }
    for (int k = 0; k < 20; ++k) step();
    EXPECT_EQ(left(), remaining);
    EXPECT_EQ(seq.back(), path[n - remaining - 1]);
}

INSTANTIATE_TEST_SUITE_P(Cases, ContinueStopNeedTest, ::testing::Values(LeftCase{0, true}, LeftCase{-1, false}),
                         [](const ::testing::TestParamInfo<LeftCase>& i) {
                             return std::string(i.param.planned ? "TwoRampsAndTen" : "TwoRampsAndNine");
                         });

// --- End of the continue path ---

TEST_F(ContinueRunTest, EndWithQueuedSegmentsHandsOverToTheJobOutput)
{
    planSegment(*robot, 50, 30.0, 0.01);
    startContinue(20);
    // Has to come after startContinue, which sets the narrow limit itself.
    limitSteps(VMAX, 1000.0);  // the segment does not start where this path ends
    for (int k = 0; k < 20; ++k) step();
    EXPECT_FALSE(out().continueRunActive.load());
    EXPECT_EQ(robot->getRunState(), RUN_RUNNING);
    EXPECT_EQ(robot->MotionState.load(), 1);
    step();
    EXPECT_NEAR(seq.back()[0], pointValue(30.0, 0.01, 0, 0), 1e-12);
    EXPECT_EQ(robot->popNum.load(), 1);
}

TEST_F(ContinueRunTest, EndWhilePausedJobWaitsForItsCycleEndSwitchesTheServosOff)
{
    job.state.cycleEndStop = true;
    job.state.programRunStatus = 1;
    // Cleared first, so that finding it set afterwards proves the end of the path did it.
    robot->jogState().manEndSeen = false;
    startContinue(20);
    for (int k = 0; k < 20; ++k) step();
    EXPECT_TRUE(robot->jogState().manEndSeen.load());
    EXPECT_FALSE(out().continueRunActive.load());
}

struct HandBackCase {
    const char* name;
    int weldBack;
    bool resumedByRestart;
    bool cycleEndStop;
    bool craftsPending;
    int restarts;  // robotJobRestartOperation calls
    int background;  // background programs released
    bool activeAfter;  // continue-run mode still on
    bool reStartAfter;
};

class ContinueHandBackTest : public ContinueRunTest, public ::testing::WithParamInterface<HandBackCase> {};

// Without a weld-back run the mode ends unless crafts are pending, and a cycle-end stop ends it
// even then. With weldBack 2 the mode always ends and the flag returns to 0; the job is then
// restarted if a restart had resumed it, or else its background programs are released, but a
// cycle-end stop suppresses both.
TEST_P(ContinueHandBackTest, EndOfPathHandsBackToTheJob)
{
    const HandBackCase& c = GetParam();
    robot->weldBackFlag = c.weldBack;
    job.state.restartRunning = c.resumedByRestart;
    job.state.cycleEndStop = c.cycleEndStop;
    // Both flags start out true so that a hand-back that clears them can be told from one that
    // leaves them alone.
    job.state.reStart = true;
    job.state.stopRequest = true;
    robot->continueJobRunAddDeal = c.craftsPending;
    startContinue(15);
    for (int k = 0; k < 15; ++k) step();
    EXPECT_EQ(job.restarts.load(), c.restarts);
    EXPECT_EQ(job.backgroundResumes.load(), c.background);
    EXPECT_EQ(out().continueRunActive.load(), c.activeAfter);
    EXPECT_EQ(job.state.reStart.load(), c.reStartAfter);
    EXPECT_EQ(robot->weldBackFlag.load(), c.weldBack == 2 ? 0 : c.weldBack);
    if (c.weldBack == 2) {
        EXPECT_FALSE(job.state.stopRequest.load());
        // Pending crafts must be cleared by a weld-back run, except at a cycle-end stop, where
        // this line accepts either value.
        EXPECT_FALSE(robot->continueJobRunAddDeal.load() && !c.cycleEndStop);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ContinueHandBackTest,
    ::testing::Values(HandBackCase{"PlainEnd", 0, false, false, false, 0, 0, false, true},
                      HandBackCase{"CraftsStillToTakeUp", 0, false, false, true, 0, 0, true, true},
                      HandBackCase{"CycleEndLeavesTheModeDespiteCrafts", 0, false, true, true, 0, 0, false, true},
                      HandBackCase{"WeldBackRunResumedByRestart", 2, true, false, true, 1, 0, false, false},
                      HandBackCase{"WeldBackRunRestartWaitsForCycleEnd", 2, true, true, false, 0, 0, false, false},
                      HandBackCase{"WeldBackRunReleasesBackground", 2, false, false, true, 0, 1, false, false},
                      HandBackCase{"WeldBackRunAtCycleEnd", 2, false, true, true, 0, 0, false, true}),
    [](const ::testing::TestParamInfo<HandBackCase>& i) { return std::string(i.param.name); });

}  // namespace
