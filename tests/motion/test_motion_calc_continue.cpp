// The continue move: pieces of a stream of timed points, their exits and semaphore posts, and
// a stream drained by a consumer thread as the bus cycle does.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <cmath>
#include <vector>

#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "motion/motion_calc.h"
#include "robot/job_link.h"
#include "test_motion_calc_fixture.h"

namespace {

using namespace motiontest;

// Fixture for the continue move. piece builds one timed stretch between two points, and run puts
// it through the job's semaphore protocol. The table test has no consumer, so a queued piece stays
// in the ring; the other two drain the ring and judge the points that come out.
class ContinueMoveCalc : public MotionFixture {
protected:
    ContinueMoveCalc()
    {
        robot->setJobLink(job);
        robot->restartMark = false;
    }
    // Builds a piece that starts and ends at rest, with six zeros for each speed and acceleration
    // vector. Tests overwrite single vectors afterwards to pass a point at speed or to give a
    // wrong size. The duration is taken as it is, so zero and negative values reach the
    // calculation.
    static ContinueMove piece(const JointVector& origin, const JointVector& target, double ms, int coordType = 0)
    {
        ContinueMove m;
        m.origin = origin;
        m.target = target;
        m.coordType = coordType;
        m.durationMs = ms;
        m.targetSpeeds = m.originSpeeds = m.targetAccs = m.originAccs = JointVector(6, 0.0);
        return m;
    }
    // As the job side does: a free-slot token, the calculation, its done semaphore.
    uint32_t run(const ContinueMove& m)
    {
        // Does not block: without a free slot the expectation fails, and the test goes on instead
        // of hanging.
        EXPECT_EQ(sem_trywait(robot->ringSem(semFreeSegments)), 0);
        const uint32_t st = MC_MoveContinue(*robot, m, currentCalcContext());
        EXPECT_EQ(sem_trywait(robot->ringSem(semCalcDone)), 0) << "calculation done must be posted";
        // The first try used up the one expected post, so this one must find the semaphore empty,
        // ready for the next call.
        EXPECT_NE(sem_trywait(robot->ringSem(semCalcDone)), 0) << "posted only once";
        return st;
    }
    std::shared_ptr<JobRecorder> job = std::make_shared<JobRecorder>();
};

// The cases share one robot and its ring. The failing ones must leave the ring as they found it,
// which is why the single successful piece can only stand at the end.
TEST_F(ContinueMoveCalc, EveryExitPostsItsSemaphoresOnce)
{
    struct Case {
        const char* name;
        int teachState;
        ContinueMove move;
        uint32_t status;
        std::vector<int> messages;
        int freeSlots;  // tokens back after the call (6: the slot was returned)
        bool interpError;
        int doneReports;
        bool stopped;  // the robot is stopped (not left running)
    };
    const JointVector zero(6, 0.0);
    const JointVector there{5, -3, 2, 1, 0, 4};
    ContinueMove shortSpeeds = piece(zero, there, 40);
    // Five speeds for six axes, while the positions are right, so the size check on the targets
    // passes and the planner is the one to refuse.
    shortSpeeds.targetSpeeds = JointVector(5, 0.0);
    const JointVector far{5000, 0, 800, 0, 0, 0};
    // A duration of zero or less is no error for the interpolation: it sends a message, yet
    // reports done once and leaves interpError clear. The other refusals set interpError and
    // report nothing to the job.
    const Case cases[] = {
        {"equal time stamps", 2, piece(zero, there, 0), CALC_NOTHING_TO_MOVE, {0x2621}, 6, false, 1, false},
        {"equal time stamps, teach", 0, piece(zero, there, 0), CALC_NOTHING_TO_MOVE, {0x2621}, 6, false, 1, true},
        {"target stamp before the origin's",
         2,
         piece(zero, there, -40),
         CALC_NOTHING_TO_MOVE,
         {0x2621},
         6,
         false,
         1,
         false},
        {"joint target of five values",
         2,
         piece(zero, JointVector(5, 1.0), 40),
         INTERP_PROFILE_OR_SIZE,
         {},
         6,
         true,
         0,
         false},
        {"pose of seven values",
         2,
         piece(zero, JointVector(7, 1.0), 40, 1),
         INTERP_CART_TARGET_SIZE,
         {},
         6,
         true,
         0,
         false},
        {"coordinate type 4", 2, piece(zero, there, 40, 4), INTERP_PROFILE_OR_SIZE, {}, 6, true, 0, false},
        {"unreachable pose", 2, piece(zero, far, 40, 1), KIN_NO_SOLUTION, {0x2615}, 6, true, 0, true},
        {"unreachable user-frame pose, teach", 0, piece(zero, far, 40, 3), KIN_NO_SOLUTION, {0x2615}, 6, true, 0, true},
        {"speeds of five values", 2, shortSpeeds, PLAN_JOINT_COUNT, {0x2612}, 6, true, 0, true},
        {"overlong piece", 2, piece(zero, there, 120000), INTERP_PROFILE_OR_SIZE, {0x2612}, 6, true, 0, true},
        // Last: the queued piece keeps its slot.
        {"joint piece", 2, piece(zero, there, 40), RBTINTERF_NO_ERROR, {}, 5, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerState::get().m_teachState = c.teachState;
        // The state and flags are reset for each case, because an earlier one may have stopped the
        // robot or set interpError.
        robot->Robot_Group_State = RUN_STOPPED;
        robot->interpError = false;
        robot->restartMark = false;
        robot->robotRunning = false;
        job->m_done = 0;
        const size_t before = codes().size();
        const uint32_t st = run(c.move);
        EXPECT_EQ(st, c.status);
        const std::vector<int> all = codes();
        // Only the codes sent by this call; the record keeps those of earlier cases.
        std::vector<int> sent(all.begin() + static_cast<long>(before), all.end());
        // The planner failures are reported by the robot's error report, whatever code it picks.
        if (!c.messages.empty() && c.messages[0] == 0x2612) {
            EXPECT_FALSE(sent.empty());
        } else {
            EXPECT_EQ(sent, c.messages);
        }
        EXPECT_EQ(robot->interpError.load(), c.interpError);
        EXPECT_EQ(job->m_done.load(), c.doneReports);
        EXPECT_EQ(robot->semValue(semFreeSegments), c.freeSlots);
        // A false flag means that the run state is not checked, not that the robot must be
        // running.
        if (c.stopped) {
            EXPECT_NE(robot->Robot_Group_State.load(), RUN_RUNNING);
        }
        // Five free slots identify the queued piece: with no consumer its token stays out, and the
        // write index has moved on by one.
        if (c.freeSlots == 5) {
            EXPECT_EQ(robot->writeIndex(), 1);
        } else {
            EXPECT_EQ(robot->writeIndex(), 0);
            EXPECT_EQ(robot->semValue(semAglSeqPtrInfo), 0);
        }
    }
}

// Checks the joins between pieces: the output must neither halt nor jump where one segment ends
// and the next begins.
TEST_F(ContinueMoveCalc, StreamRunsThroughItsPointsWithoutStopping)
{
    ControllerState::get().m_teachState = 2;
    RingConsumer cycle(*robot);
    // Four points 40 ms apart; the middle ones are passed at speed.
    const JointVector p[] = {{0, 0, 0, 0, 0, 0}, {1, 0.5, 0, 0, 0, 0}, {3, 1.5, 0, 0, 0, 0}, {4, 2, 0, 0, 0, 0}};
    // Each middle speed is the slope between the neighbouring points. For axis 1 at the second
    // point that is (3 - 0) / 0.08 s = 37.5, and for axis 2 it is 1.5 / 0.08 = 18.75.
    const JointVector v[] = {
        {0, 0, 0, 0, 0, 0}, {37.5, 18.75, 0, 0, 0, 0}, {37.5, 18.75, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
    for (int k = 0; k + 1 < 4; ++k) {
        ContinueMove m = piece(p[k], p[k + 1], 40);
        // The origin speed of a piece is the target speed of the one before it, so the speed has
        // no step at the join.
        m.originSpeeds = v[k];
        m.targetSpeeds = v[k + 1];
        ASSERT_EQ(run(m), RBTINTERF_NO_ERROR) << k;
        EXPECT_NEAR(robot->lastPlannedPos()[0], p[k + 1][0], 1e-9);
    }
    ASSERT_TRUE(cycle.waitIdle());
    const auto pts = cycle.points();
    // The count is exact: 40 ms at 2 ms a point gives 20, times three pieces. A point repeated or
    // dropped at a join would change it.
    ASSERT_EQ(pts.size(), 60u);  // 20 points a piece at 2 ms
    const double T = 0.002;
    // The start position of axis 1, so the first difference covers the first cycle's movement.
    double last = 0.0;
    for (size_t k = 0; k < pts.size(); ++k) {
        const double speed = (pts[k][0] - last) / T;
        last = pts[k][0];
        // No stop on the way: every cycle but the first and last few moves axis 1 on.
        if (k > 3 && k + 3 < pts.size()) {
            // Applies to points 4 to 56. More than 5 degrees per second means over 0.01 degrees in
            // each cycle, so a pause at a join would fail here.
            EXPECT_GT(speed, 5.0) << k;
        }
        // The fastest piece covers 2 degrees in 40 ms, an average of 50. The limit of 80, or 0.16
        // degrees a cycle, leaves room for the peak but not for a jump.
        EXPECT_LT(speed, 80.0) << k;
    }
    EXPECT_NEAR(pts.back()[0], 4.0, 1e-9);
    EXPECT_NEAR(pts.back()[1], 2.0, 1e-9);
    EXPECT_EQ(robot->semValue(semFreeSegments), 6);
    EXPECT_EQ(robot->Robot_Group_State.load(), RUN_STOPPED);
}

// The points are read without waitIdle, because the call itself must last until the piece has been
// output.
TEST_F(ContinueMoveCalc, TeachPieceReturnsOnlyOnceOutput)
{
    ControllerState::get().m_teachState = 0;
    RingConsumer cycle(*robot);
    const JointVector target{2, 1, 0, 0, 0, 0};
    EXPECT_EQ(run(piece(JointVector(6, 0.0), target, 40)), RBTINTERF_NO_ERROR);
    const auto pts = cycle.points();
    ASSERT_EQ(pts.size(), 20u);
    EXPECT_NEAR(pts.back()[0], 2.0, 1e-9);
    EXPECT_EQ(robot->Robot_Group_State.load(), RUN_STOPPED);
    // The constructor cleared the mark, so finding it set shows that it was set in the course of
    // the teach piece.
    EXPECT_TRUE(robot->restartMark.load());
}

}  // namespace
