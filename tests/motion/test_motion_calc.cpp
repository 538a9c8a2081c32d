// Joint and linear move calculations: their exits and semaphore protocol, and the hand-over
// of the planned segment to a consumer thread that drains the ring as the bus cycle does.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/tasks/sem.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "motion/motion_calc.h"
#include "robot/job_link.h"
#include "test_motion_calc_fixture.h"

namespace {

using namespace motiontest;

// Fixture for the joint and linear moves. movj and movl play the job's part of the semaphore
// protocol around a calculation, so each test that moves through them also checks that the done
// semaphore is posted exactly once. Tests that let a planned segment be output create a
// RingConsumer first; the others look only at the exits.
class MotionCalcTest : public MotionFixture {
protected:
    MotionCalcTest()
    {
        // The default initialiser of job has already run when this body starts, so the robot gets
        // a valid recorder.
        robot->setJobLink(job);
        // Starting from false lets a test that later finds the mark set conclude that the move, or
        // the handling of it, set it.
        robot->restartMark = false;
    }
    // As the job side does: a free-slot token, the calculation, its done semaphore.
    uint32_t movj(const JointVector& target, int coordType = 0, double speed = 50)
    {
        // sem_trywait does not block, so a missing free slot shows up as a failed expectation
        // instead of a hung test. It also means that a test cannot have more moves outstanding
        // than there are slots.
        EXPECT_EQ(sem_trywait(robot->ringSem(semFreeSegments)), 0);
        const uint32_t st = MC_MoveDirectAbsolute(*robot, moveRequest(*robot, target, coordType, {speed, 50, 50, 0}),
                                                  currentCalcContext());
        EXPECT_EQ(sem_trywait(robot->ringSem(semCalcDone)), 0) << "calculation done must be posted";
        // The line before consumed the one expected post, so this second try must fail. Together
        // they leave the semaphore at zero, and the next call again starts from an empty one.
        EXPECT_NE(sem_trywait(robot->ringSem(semCalcDone)), 0) << "posted only once";
        return st;
    }
    // Same protocol as movj, but the request also needs limits for the orientation, which are set
    // after moveRequest has filled in the path limits.
    uint32_t movl(const JointVector& target, int coordType)
    {
        EXPECT_EQ(sem_trywait(robot->ringSem(semFreeSegments)), 0);
        MotionRequest req = moveRequest(*robot, target, coordType, {200, 1000, 1000, 0});
        req.orientation = MotionLimits{20, 50, 50, 360};
        const uint32_t st = MC_MoveLinearAbsolute(*robot, req, currentCalcContext());
        EXPECT_EQ(sem_trywait(robot->ringSem(semCalcDone)), 0) << "calculation done must be posted";
        EXPECT_NE(sem_trywait(robot->ringSem(semCalcDone)), 0) << "posted only once";
        return st;
    }
    // Takes joint angles in degrees, as the ring's points and the planned positions hold them, and
    // converts them to the radians that the forward kinematics works in. The argument must have at
    // least six values. The first three results are the position that the tests compare in
    // millimetres.
    JointVector poseOf(const std::vector<double>& jointsDeg)
    {
        JointVector rad(6, 0.0), pose(6, 0.0);
        for (int i = 0; i < 6; ++i) rad[i] = jointsDeg[static_cast<size_t>(i)] * DEG;
        motionLibrary(*robot)->calcForwardKin(rad, pose);
        return pose;
    }
    // Shared with the robot, so the test can read the report counter after a call while the robot
    // still holds its link.
    std::shared_ptr<JobRecorder> job = std::make_shared<JobRecorder>();
};

// Runs the table on one robot, in order. A case that kept its slot token or published a segment
// would spoil the counts of the cases after it, so the ring is checked in full after each one.
TEST_F(MotionCalcTest, ExitsBeforePlanningGiveBackTheSlotAndReportTheirCode)
{
    // One row: the conditions set before the call, then what must be seen after it. The rows are
    // filled by position, so a new field has to be added to each of them in the same place.
    struct Case {
        const char* name;
        bool linear;
        int driveState;
        int teachState;
        int runState;
        bool noLibrary;
        JointVector target;
        int coordType;
        uint32_t status;
        // The exact list of codes sent during the call; an empty list means that no message may
        // appear at all.
        std::vector<int> messages;
        bool interpError;
        // Number of done reports to the job. Only the "same position" rows expect one, because a
        // move with nothing to do counts as finished, not as an error.
        int doneReports;
    };
    // A target that is fine in itself, so the rows using it fail because of the state they set up
    // and not because of the target.
    const JointVector six{10, 0, 0, 0, 0, 0};
    // Used as a pose, with x at 5000 mm, to make the inverse kinematics find no solution.
    const JointVector far{5000, 0, 800, 0, 0, 0};
    // The "same position" row is off by 0.005 on the first axis and by -0.005 on the last, and
    // must still count as no movement in either direction. The size errors appear for both move
    // types, since movj and movl enter through different functions.
    const Case cases[] = {
        {"no motion library", false, 7, 2, RUN_STOPPED, true, six, 0, CALC_NO_MOTION_LIBRARY, {}, true, 0},
        {"fault reaction active", false, 15, 2, RUN_STOPPED, false, six, 0, CALC_SERVO_NOT_ENABLED, {}, true, 0},
        {"servo off", true, 64, 2, RUN_STOPPED, false, six, 0, CALC_SERVO_NOT_ENABLED, {0x1211}, true, 0},
        {"drives disagree", false, 8, 0, RUN_STOPPED, false, six, 0, CALC_SERVO_NOT_ENABLED, {0x1212}, true, 0},
        {"teach step while a stop is pending",
         false,
         7,
         0,
         RUN_PAUSED,
         false,
         six,
         0,
         CALC_TEACH_STEP_REFUSED,
         {},
         true,
         0},
        {"joint target one value short",
         false,
         7,
         2,
         RUN_STOPPED,
         false,
         JointVector{1, 2, 3, 4, 5},
         0,
         INTERP_PROFILE_OR_SIZE,
         {},
         true,
         0},
        {"joint target one value short, linear",
         true,
         7,
         0,
         RUN_STOPPED,
         false,
         JointVector{1, 2, 3, 4, 5},
         0,
         INTERP_PROFILE_OR_SIZE,
         {},
         true,
         0},
        {"Cartesian target of seven values",
         false,
         7,
         2,
         RUN_STOPPED,
         false,
         JointVector{1, 2, 3, 4, 5, 6, 7},
         1,
         INTERP_CART_TARGET_SIZE,
         {},
         true,
         0},
        {"Cartesian target of seven values, linear",
         true,
         7,
         2,
         RUN_STOPPED,
         false,
         JointVector{1, 2, 3, 4, 5, 6, 7},
         3,
         INTERP_CART_TARGET_SIZE,
         {},
         true,
         0},
        {"same position",
         false,
         7,
         2,
         RUN_STOPPED,
         false,
         JointVector{0.005, 0, 0, 0, 0, -0.005},
         0,
         CALC_NOTHING_TO_MOVE,
         {},
         false,
         1},
        {"same position, teach",
         true,
         7,
         0,
         RUN_STOPPED,
         false,
         JointVector{0, 0, 0, 0, 0, 0},
         0,
         CALC_NOTHING_TO_MOVE,
         {},
         false,
         1},
        {"unreachable pose", false, 7, 2, RUN_STOPPED, false, far, 1, KIN_NO_SOLUTION, {0x2615}, true, 0},
        {"unreachable pose, linear teach", true, 7, 0, RUN_STOPPED, false, far, 1, KIN_NO_SOLUTION, {0x2615}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A local copy for the lambda to capture by value, as the installed source is still in
        // place after this loop step ends.
        const int state = c.driveState;
        setServoDriveStateSource([state](Robot&) { return state; });
        ControllerState::get().m_teachState = c.teachState;
        robot->Robot_Group_State = c.runState;
        robot->interpError = false;
        robot->restartMark = false;
        job->m_done = 0;
        if (c.noLibrary) setMotionLibrary(*robot, nullptr);
        // The recorded codes pile up over the cases, so only those after this position belong to
        // the current one.
        const size_t before = codes().size();
        const uint32_t st = c.linear ? movl(c.target, c.coordType) : movj(c.target, c.coordType);
        EXPECT_EQ(st, c.status);
        // One copy is kept so that both iterators below come from the same vector.
        const std::vector<int> all = codes();
        EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), c.messages);
        EXPECT_EQ(robot->interpError.load(), c.interpError);
        EXPECT_EQ(job->m_done.load(), c.doneReports);
        // The helper took one token, leaving five; six again means that the calculation itself
        // gave the slot back.
        EXPECT_EQ(robot->semValue(semFreeSegments), 6);
        // Nothing may be announced to the consumer, or it would read a segment that was never
        // written.
        EXPECT_EQ(robot->semValue(semAglSeqPtrInfo), 0);
        EXPECT_EQ(robot->writeIndex(), 0);
        EXPECT_FALSE(robot->robotRunning.load());
        // The paused row is excluded by its run state: it is refused while a stop is pending, and
        // these checks are for a robot that stood still before the call.
        if (c.teachState == 0 && c.runState == RUN_STOPPED) {
            // Stopped, or powered off by the stop after an error.
            EXPECT_NE(robot->Robot_Group_State.load(), RUN_RUNNING);
            EXPECT_EQ(robot->MotionState.load(), 0);
        }
        // Ends the override of the row without a library, so that later rows can get as far as the
        // kinematics.
        forgetMotionLibrary(*robot);
    }
}

// There is deliberately no waitIdle before the points are read: the call itself has to wait for
// the output, and an added wait would hide a return that came too early.
TEST_F(MotionCalcTest, TeachStepReturnsOnlyAfterTheCycleHasOutputIt)
{
    ControllerState::get().m_teachState = 0;
    // Has to exist before the move, since a teach step returns only when something has drained its
    // segment.
    RingConsumer cycle(*robot);
    const JointVector target{10, -5, 3, 8, -4, 6};
    EXPECT_EQ(movj(target), RBTINTERF_NO_ERROR);
    const auto pts = cycle.points();
    // Also guards the indexing below, which reads the fourth point and the third from the end.
    ASSERT_GT(pts.size(), 10u);
    // Output completely by the time the call returned; the last point is the target.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(pts.back()[static_cast<size_t>(i)], target[i], 1e-6) << i;
    // All axes start and arrive together: each moves on the first and still moves near the end.
    for (int i = 0; i < 6; ++i) {
        // Works because the start is exactly 0 and none of the six target values is 0, so an axis
        // that waited for the others would still read 0 here.
        EXPECT_NE(pts[3][static_cast<size_t>(i)], 0.0) << i;
        EXPECT_NE(pts[pts.size() - 3][static_cast<size_t>(i)], target[i]) << i;
    }
    EXPECT_EQ(robot->Robot_Group_State.load(), RUN_STOPPED);
    EXPECT_EQ(robot->MotionState.load(), 0);
    EXPECT_TRUE(robot->restartMark.load());
    EXPECT_EQ(robot->semValue(semFreeSegments), 6);
    EXPECT_EQ(robot->writeIndex(), 1);
}

// Four moves fit into the six slots even if the consumer has not drained one yet, so the
// non-blocking token take in movj cannot fail for lack of room.
TEST_F(MotionCalcTest, RunModeQueuesAheadAndTheCycleChainsTheSegments)
{
    ControllerState::get().m_teachState = 2;
    robot->Robot_Group_State = RUN_STOPPED;
    RingConsumer cycle(*robot);
    const JointVector targets[] = {{10, 0, 0, 0, 0, 0}, {10, 10, 0, 0, 0, 0}, {0, 10, 5, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
    for (const JointVector& t : targets) {
        EXPECT_EQ(movj(t), RBTINTERF_NO_ERROR);
        // The planned end must be the target as soon as the call returns, whether or not the
        // consumer has already output the segment.
        EXPECT_EQ(robot->lastPlannedPos()[0], t[0]);
        EXPECT_EQ(robot->lastPlannedPos()[2], t[2]);
    }
    ASSERT_TRUE(cycle.waitIdle());
    const auto pts = cycle.points();
    ASSERT_GT(pts.size(), 40u);
    // One continuous path through every target: no jump between points.
    for (size_t k = 1; k < pts.size(); ++k)
        for (int i = 0; i < 6; ++i)
            EXPECT_LT(std::fabs(pts[k][static_cast<size_t>(i)] - pts[k - 1][static_cast<size_t>(i)]), 1.0) << k;
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(pts.back()[static_cast<size_t>(i)], 0.0, 1e-6);
    // The path ends where it began, so the last point alone would not prove that the robot moved.
    // The corner at 10, 10 must be hit to within 1e-6, which also shows that the path is not
    // rounded off there.
    bool passedSecond = false;
    for (const auto& p : pts)
        if (std::fabs(p[0] - 10) < 1e-6 && std::fabs(p[1] - 10) < 1e-6) passedSecond = true;
    EXPECT_TRUE(passedSecond);
    EXPECT_EQ(robot->semValue(semFreeSegments), 6);
    EXPECT_EQ(robot->writeIndex(), 4);
    // Equal read and write indices mean that the four published segments were also taken.
    EXPECT_EQ(robot->readIndex(), 4);
    EXPECT_EQ(robot->Robot_Group_State.load(), RUN_STOPPED);
}

TEST_F(MotionCalcTest, LinearMoveKeepsTheToolOnTheLineUntilTheTarget)
{
    ControllerState::get().m_teachState = 2;
    robot->Robot_Group_State = RUN_STOPPED;
    RingConsumer cycle(*robot);
    // A posture away from singularities first, then a line of 60 mm along x and z.
    EXPECT_EQ(movj(JointVector{0, 10, -20, 0, 40, 0}), RBTINTERF_NO_ERROR);
    ASSERT_TRUE(cycle.waitIdle());
    // Points from this index on belong to the line; the joint move before it is not straight in
    // space and must not be measured.
    const size_t firstLinePoint = cycle.points().size();
    std::vector<double> last(robot->lastPlannedPos().begin(), robot->lastPlannedPos().end());
    const JointVector a = poseOf(last);
    // Copying the start pose keeps its orientation, so only x and z change.
    JointVector target(a);
    target[0] += 40;
    target[2] -= 45;
    EXPECT_EQ(movl(target, 1), RBTINTERF_NO_ERROR);
    ASSERT_TRUE(cycle.waitIdle());
    const auto pts = cycle.points();
    ASSERT_GT(pts.size(), firstLinePoint + 20);
    // About 60.2 mm, the root of 1600 + 2025. Its square scales t below, so t runs from 0 at the
    // start to 1 at the target.
    const double L = std::hypot(40.0, 45.0);
    for (size_t k = firstLinePoint; k < pts.size(); ++k) {
        const JointVector p = poseOf(pts[k]);
        // Distance of p from the line a..target.
        const double t = ((p[0] - a[0]) * 40 + (p[2] - a[2]) * -45) / (L * L);
        // Offset of p from its foot point on the line. Halfway, p - a is (20, 0, -22.5), so t =
        // (800 + 1012.5) / 3625 = 0.5 and the foot point is a + (20, 0, -22.5), which gives an
        // offset of zero.
        const double dx = p[0] - (a[0] + 40 * t), dy = p[1] - a[1], dz = p[2] - (a[2] - 45 * t);
        EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 0.01) << k;
    }
    const JointVector end = poseOf(pts.back());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(end[k], target[k], 0.01) << k;
}

TEST_F(MotionCalcTest, PlannerErrorStopsTheRobotAndTheNextPlanStartsFromTheDrives)
{
    ControllerState::get().m_teachState = 2;
    robot->Robot_Group_State = RUN_STOPPED;
    RingConsumer cycle(*robot);
    // 175 degrees lies beyond the axis's 170: the planner refuses the point.
    const uint32_t st = movj(JointVector{175, 0, 0, 0, 0, 0});
    // The exact status is left open; it only has to differ from success and from the harmless
    // "nothing to move".
    EXPECT_NE(st, RBTINTERF_NO_ERROR);
    EXPECT_NE(st, CALC_NOTHING_TO_MOVE);
    EXPECT_TRUE(robot->interpError.load());
    EXPECT_TRUE(robot->restartMark.load());
    EXPECT_NE(robot->Robot_Group_State.load(), RUN_RUNNING);
    EXPECT_EQ(robot->MotionState.load(), 0);
    ASSERT_FALSE(codes().empty());
    EXPECT_EQ(codes().back(), 0x2611);  // the axis limit, named by the error report
    ASSERT_TRUE(cycle.waitIdle());
    // Unlike an abandoned plan, a refused one returns its slot.
    EXPECT_EQ(robot->semValue(semFreeSegments), 6);
    EXPECT_EQ(robot->semValue(semAglSeqPtrInfo), 0);
    EXPECT_EQ(robot->writeIndex(), 0);
    // The next plan is fine and clears the restart mark.
    EXPECT_EQ(movj(JointVector{5, 0, 0, 0, 0, 0}), RBTINTERF_NO_ERROR);
    EXPECT_FALSE(robot->restartMark.load());
    ASSERT_TRUE(cycle.waitIdle());
    EXPECT_NEAR(cycle.points().back()[0], 5.0, 1e-6);
}

// Needs no consumer, since nothing is published. The flag is set before the call, so the planner
// meets it while planning.
TEST_F(MotionCalcTest, AbandonedPlanLeavesTheSlotTokenToTheCanceller)
{
    ControllerState::get().m_teachState = 2;
    robot->Robot_Group_State = RUN_STOPPED;
    motionLibrary(*robot)->setStopPlanFlag(true);
    EXPECT_EQ(movj(JointVector{10, 0, 0, 0, 0, 0}), PLAN_STOPPED);
    motionLibrary(*robot)->setStopPlanFlag(false);
    EXPECT_TRUE(robot->interpError.load());
    // Five, not six: the token taken by movj stays taken. Whoever cancels the plan has to post it,
    // and a post here as well would count the slot twice.
    EXPECT_EQ(robot->semValue(semFreeSegments), 5);
    EXPECT_EQ(robot->writeIndex(), 0);
}

TEST_F(MotionCalcTest, UserFrameTargetIsTurnedIntoTheBaseFrame)
{
    ControllerState::get().m_teachState = 2;
    robot->Robot_Group_State = RUN_STOPPED;
    RingConsumer cycle(*robot);
    EXPECT_EQ(movj(JointVector{0, 10, -20, 0, 40, 0}), RBTINTERF_NO_ERROR);
    ASSERT_TRUE(cycle.waitIdle());
    std::vector<double> last(robot->lastPlannedPos().begin(), robot->lastPlannedPos().end());
    const JointVector here = poseOf(last);
    // User frame shifted by (100, -50, 20): the same base point is (x-100, y+50, z-20) in it.
    const double frame[6] = {100, -50, 20, 0, 0, 0};
    // The frame has no rotation, so only the position part of the target differs between the two
    // frames.
    motionLibrary(*robot)->updateUserTransMatrix(frame);
    JointVector inUser(here);
    // With x in the base frame, this gives x - 70 in the user frame; adding the frame's 100 yields
    // x + 30, the value expected at the end.
    inUser[0] -= 100 - 30;  // and 30 mm further along x
    inUser[1] += 50;
    inUser[2] -= 20;
    // Coordinate type 3 marks the pose as given in the user frame. It is a joint move, so only its
    // end point is checked and not the path.
    EXPECT_EQ(movj(inUser, 3), RBTINTERF_NO_ERROR);
    ASSERT_TRUE(cycle.waitIdle());
    const JointVector end = poseOf(cycle.points().back());
    EXPECT_NEAR(end[0], here[0] + 30, 0.01);
    EXPECT_NEAR(end[1], here[1], 0.01);
    EXPECT_NEAR(end[2], here[2], 0.01);
}

}  // namespace
