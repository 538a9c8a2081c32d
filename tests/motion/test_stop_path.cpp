// Pause along the planned path: the stop path into the middle point, the rest, the restart
// path back to path speed and the normal output from the point after the end point.
#include "test_stop_path_support.h"

#include <algorithm>
#include <string>

using namespace stoptest;

namespace {

enum Resume { AT_REST, DURING_PRE_POINTS, DURING_STOP_PATH };

struct PauseCase {
    const char* name;
    int externalAxes;
    size_t pauseAt;  // points output before the pause
    Resume resume;
};

class PauseResumeTest : public StopFixture, public ::testing::WithParamInterface<PauseCase> {
protected:
    PauseResumeTest() : StopFixture(GetParam().externalAxes) {}

    void step()
    {
        stepRobot(*robot);
        seq.push_back(targets());
        drives.push_back(driveTargets());
    }

    std::vector<std::vector<double>> seq;  // joint side
    std::vector<std::vector<double>> drives;  // what the drives were sent
};

TEST_P(PauseResumeTest, RobotComesToRestOnThePathAndResumesOnIt)
{
    const PauseCase& c = GetParam();
    const int axes = robot->totalAxisNum();
    const size_t A = static_cast<size_t>(a());
    const size_t T = 2 * A;
    ASSERT_EQ(A, 60u);  // 2 ms cycle: 120 ms / 2
    const std::vector<std::vector<double>> path = smoothPath(axes, 1200, VMAX);
    for (size_t s = 0; s < 3; ++s) queuePoints(*robot, path, 400 * s, 400 * (s + 1));
    limitSteps(VMAX, 1.0);

    for (size_t k = 0; k < c.pauseAt; ++k) step();
    ASSERT_NEAR(seq.back()[0], path[c.pauseAt - 1][0], 1e-9);

    const size_t p = c.pauseAt;  // P(0)
    robot->Robot_Group_State = RUN_PAUSED;
    step();
    ASSERT_TRUE(waitTasks(*robot));
    EXPECT_FALSE(out().stopPathArmed.load());
    for (int i = 0; i < axes; ++i) {
        const size_t k = static_cast<size_t>(i);
        EXPECT_DOUBLE_EQ(stop().stopStart[k], path[p + 9][k]) << i;
        EXPECT_DOUBLE_EQ(stop().stopMiddle[k], path[p + A + 9][k]) << i;
        EXPECT_DOUBLE_EQ(stop().stopEnd[k], path[p + 2 * A + 9][k]) << i;
        EXPECT_DOUBLE_EQ(stop().vel_stop[k], path[p + 9][k] - path[p + 8][k]) << i;
        EXPECT_DOUBLE_EQ(stop().vel_start[k], path[p + 2 * A + 10][k] - path[p + 2 * A + 9][k]) << i;
    }
    ASSERT_EQ(stop().stopPath[0]->size(), T);
    ASSERT_EQ(stop().restartPath[0]->size(), T);

    // Ten pre-points on the path, then the stop path (the resume may come in between).
    const size_t resumeAfter = c.resume == DURING_PRE_POINTS ? 5 : c.resume == DURING_STOP_PATH ? 10 + A : 0;
    for (size_t k = 1; k < 10 + T; ++k) {
        if (resumeAfter != 0 && k == resumeAfter) robot->Robot_Group_State = RUN_RUNNING;
        step();
        if (k < 10) {
            ASSERT_NEAR(seq.back()[0], path[p + k][0], 1e-9) << k;
        }
    }
    for (int i = 0; i < axes; ++i)
        EXPECT_NEAR(seq.back()[static_cast<size_t>(i)], path[p + A + 9][static_cast<size_t>(i)], 1e-6) << i;
    EXPECT_TRUE(job.state.reStart.load());

    if (c.resume == AT_REST) {
        // At rest: more paused cycles change nothing.
        for (int k = 0; k < 20; ++k) step();
        EXPECT_EQ(seq.back(), seq[seq.size() - 21]);
        EXPECT_FALSE(stop().stopCalcRunning.busy());
        robot->Robot_Group_State = RUN_RUNNING;
    }
    for (size_t k = 0; k < T; ++k) step();
    EXPECT_FALSE(job.state.reStart.load());
    EXPECT_TRUE(out().stopPathArmed.load());
    for (int i = 0; i < axes; ++i)
        EXPECT_NEAR(seq.back()[static_cast<size_t>(i)], path[p + 2 * A + 9][static_cast<size_t>(i)], 1e-6) << i;

    // Normal output from P(2a + 10) to the planned end.
    for (size_t k = p + 2 * A + 10; k < path.size(); ++k) {
        step();
        ASSERT_NEAR(seq.back()[0], path[k][0], 1e-9) << k;
    }
    EXPECT_FALSE(robot->robotRunning.load());
    EXPECT_EQ(robot->getRunState(), RUN_STOPPED);
    for (int i = 0; i < axes; ++i)
        EXPECT_NEAR(seq.back()[static_cast<size_t>(i)], path.back()[static_cast<size_t>(i)], 1e-9);
    EXPECT_EQ(job.doneReports.load(), 3);

    // No step of the whole output above the path's own step (one encoder count of
    // rounding at each end), no error stop.
    for (size_t k = 1; k < drives.size(); ++k)
        for (int i = 0; i < axes; ++i)
            ASSERT_LE(std::fabs(drives[k][static_cast<size_t>(i)] - drives[k - 1][static_cast<size_t>(i)]),
                      axisSpeed(VMAX, i) * 1.001 + 2 * COUNT_DEG)
                << "cycle " << k << " axis " << i;
    // Nor a jump in speed: the slow-down and speed-up stay as gentle as the path's own.
    for (size_t k = 2; k < seq.size(); ++k)
        for (int i = 0; i < axes; ++i) {
            const size_t j = static_cast<size_t>(i);
            ASSERT_LE(std::fabs(seq[k][j] - 2 * seq[k - 1][j] + seq[k - 2][j]), axisSpeed(VMAX, i) * 0.03)
                << "cycle " << k << " axis " << i;
        }
    EXPECT_EQ(out().stopKind.load(), 0);
    EXPECT_TRUE(pendant.codes().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PauseResumeTest,
                         ::testing::Values(PauseCase{"MidSlot", 0, 300, AT_REST},
                                           PauseCase{"FiveBeforeSlotEnd", 0, 395, AT_REST},
                                           PauseCase{"AllAxesSlot", 1, 300, AT_REST},
                                           PauseCase{"ResumeDuringPrePoints", 0, 300, DURING_PRE_POINTS},
                                           PauseCase{"ResumeDuringStopPath", 0, 395, DURING_STOP_PATH}),
                         [](const ::testing::TestParamInfo<PauseCase>& i) { return std::string(i.param.name); });

// --- Buffered points needed for a stop path ---

struct BufferCase {
    int extra;  // remaining points at the pause: 2a + 10 + extra
    bool planned;
};

class StopPathBufferTest : public StopFixture, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(StopPathBufferTest, StopPathNeedsTwoRampsAndElevenPoints)
{
    const int A = a();
    const size_t n = 300;
    const size_t remaining = static_cast<size_t>(2 * A + 10 + GetParam().extra);
    const std::vector<std::vector<double>> path = smoothPath(6, n, VMAX, 20);
    queuePoints(*robot, path, 0, n);
    for (size_t k = 0; k < n - remaining; ++k) stepRobot(*robot);
    const std::vector<double> before = targets();
    robot->Robot_Group_State = RUN_PAUSED;
    stepRobot(*robot);
    ASSERT_TRUE(waitTasks(*robot));
    EXPECT_EQ(out().stopPathArmed.load(), !GetParam().planned);
    if (!GetParam().planned) {
        // No stop path: nothing is output while paused.
        for (int k = 0; k < 30; ++k) stepRobot(*robot);
        EXPECT_EQ(targets(), before);
        EXPECT_EQ(robot->popNum.load(), static_cast<int>(n - remaining));
        return;
    }
    // The stop path runs out with the path's last point still buffered.
    for (int k = 1; k < 10 + 2 * A; ++k) stepRobot(*robot);
    EXPECT_TRUE(job.state.reStart.load());
    EXPECT_EQ(robot->popNum.load(), static_cast<int>(n - remaining) + 2 * A + 10);
    EXPECT_NEAR(targets()[0], path[n - remaining + static_cast<size_t>(A) + 9][0], 1e-9);
    robot->Robot_Group_State = RUN_RUNNING;
    for (int k = 0; k < 2 * A + 1; ++k) stepRobot(*robot);
    EXPECT_NEAR(targets()[0], path.back()[0], 1e-9);
    EXPECT_FALSE(robot->robotRunning.load());
}

INSTANTIATE_TEST_SUITE_P(Cases, StopPathBufferTest, ::testing::Values(BufferCase{0, false}, BufferCase{1, true}),
                         [](const ::testing::TestParamInfo<BufferCase>& i) {
                             return std::string(i.param.planned ? "TwoRampsAndEleven" : "TwoRampsAndTen");
                         });

// --- Restart without a restart path ---

TEST_F(StopFixture, ReStartWithoutRestartPathOutputsNothingAndKeepsTheFlag)
{
    planSegment(*robot, 400, 0.0, 0.01);
    for (int k = 0; k < 20; ++k) stepRobot(*robot);
    const std::vector<double> before = targets();
    job.state.reStart = true;
    for (int k = 0; k < 10; ++k) stepRobot(*robot);
    EXPECT_EQ(targets(), before);
    EXPECT_EQ(robot->popNum.load(), 20);
    EXPECT_TRUE(job.state.reStart.load());
    // Cleared again, the normal output goes on where it stopped.
    job.state.reStart = false;
    stepRobot(*robot);
    EXPECT_NEAR(targets()[0], pointValue(0.0, 0.01, 20, 0), 1e-9);
}

// --- Quintic through the stop points ---

TEST_F(StopFixture, StopPathMeetsItsBoundaryConditions)
{
    const int T = 2 * a();
    StopPathState& s = stop();
    s.stopAxisCount = 2;
    s.stopStart[0] = 10.0, s.stopMiddle[0] = 13.0, s.stopEnd[0] = 16.0, s.vel_stop[0] = 0.05, s.vel_start[0] = 0.05;
    s.stopStart[1] = -4.0, s.stopMiddle[1] = -4.0, s.stopEnd[1] = -2.0, s.vel_stop[1] = 0.0, s.vel_start[1] = 0.02;
    robot->stopPathState().suddenlyCalculate();
    ASSERT_TRUE(s.stopPathReady.load());
    for (int i = 0; i < 2; ++i) {
        const PathQueue& stopQ = *s.stopPath[static_cast<size_t>(i)];
        const PathQueue& restartQ = *s.restartPath[static_cast<size_t>(i)];
        const size_t k = static_cast<size_t>(i);
        ASSERT_EQ(stopQ.size(), static_cast<size_t>(T));
        ASSERT_EQ(restartQ.size(), static_cast<size_t>(T));
        // From the start at its speed into the middle point at rest ...
        EXPECT_NEAR(stopQ[0] - s.stopStart[k], s.vel_stop[k], 1e-4) << i;
        EXPECT_EQ(stopQ.back(), s.stopMiddle[k]) << i;
        EXPECT_NEAR(stopQ[static_cast<size_t>(T) - 1] - stopQ[static_cast<size_t>(T) - 2], 0.0, 1e-4) << i;
        // ... and from there back to the end point's speed.
        EXPECT_NEAR(restartQ[0] - s.stopMiddle[k], 0.0, 1e-4) << i;
        EXPECT_EQ(restartQ.back(), s.stopEnd[k]) << i;
        EXPECT_NEAR(restartQ[static_cast<size_t>(T) - 1] - restartQ[static_cast<size_t>(T) - 2], s.vel_start[k], 1e-4)
            << i;
    }
}

}  // namespace

namespace {

TEST_F(StopFixture, StopPathThatIsNeverDeliveredStopsAfterThePrePointsAndResumesOnThePath)
{
    // The task works only on a robot of the table: without it no stop path arrives.
    installRobot(1, nullptr);
    planSegment(*robot, 600, 0.0, 0.01);
    for (int k = 0; k < 100; ++k) stepRobot(*robot);
    robot->Robot_Group_State = RUN_PAUSED;
    stepRobot(*robot);
    ASSERT_TRUE(waitTasks(*robot));
    for (int k = 0; k < 30; ++k) stepRobot(*robot);
    EXPECT_EQ(robot->popNum.load(), 110);
    EXPECT_NEAR(targets()[0], pointValue(0.0, 0.01, 109, 0), 1e-12);
    robot->Robot_Group_State = RUN_RUNNING;
    stepRobot(*robot);
    EXPECT_NEAR(targets()[0], pointValue(0.0, 0.01, 110, 0), 1e-12);
    EXPECT_TRUE(out().stopPathArmed.load());
    EXPECT_FALSE(job.state.reStart.load());
}

}  // namespace

namespace {

TEST_F(StopFixture, RingResetArmsBothStopsAgainAndDropsTheirPaths)
{
    planSegment(*robot, 600, 0.0, 0.01);
    for (int k = 0; k < 50; ++k) stepRobot(*robot);
    robot->Robot_Group_State = RUN_PAUSED;
    stepRobot(*robot);
    ASSERT_TRUE(waitTasks(*robot));
    for (int k = 0; k < 40; ++k) stepRobot(*robot);  // part of the stop path
    StopPathState& s = stop();
    resetPathQueues(s.continueRestartPath, 6);
    s.continueRestartPath[0]->push_back(1.0);
    s.continueRestartPending = true;
    out().continueStopArmed = false;

    robot->stopPathState().resetStopPaths();
    EXPECT_TRUE(out().stopPathArmed.load());
    EXPECT_TRUE(out().continueStopArmed.load());
    EXPECT_EQ(out().pausePointCount, 0);
    EXPECT_TRUE(pathFrontEmpty(s.stopPath));
    EXPECT_TRUE(pathFrontEmpty(s.restartPath));
    EXPECT_TRUE(pathFrontEmpty(s.continueRestartPath));
    EXPECT_FALSE(s.continueRestartPending.load());
}

}  // namespace
