// Blending of consecutive moves, circular and spline calculations: the blend lengths as a
// table, corners rounded on a ring drained by a consumer thread as the bus cycle does, and
// the arc and spline calculations' own exits.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/messages/message_codes.h"
#include "foundation/tasks/sem.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "interpolation/robot_model_proxy.h"
#include "motion/motion_calc.h"
#include "motion/motion_calc_blend.h"
#include "robot/job_link.h"
#include "test_motion_calc_fixture.h"

namespace {

using namespace motiontest;

// The blending tests drain the ring faster than the calculation tests.
constexpr std::chrono::microseconds kBlendCyclePeriod{300};

TEST(BlendLengths, FollowTheLevelThePointsLeftAndTheNewSegment)
{
    // PL 3 at 1 ms (210 points per level), K = 1 / 3 from the file's ratio, both ratios 3:
    // 70 points on each side.
    BlendInputs equal;
    equal.prevPL = 3;
    equal.plPointsPerLevel = 210;
    equal.K = 1.0 / 3.0;
    equal.prevBlendRatio = 3.0;
    equal.R = 3.0;
    BlendInputs mixed = equal;
    mixed.R = 3000.0;  // the job's mm/s^2 against the file's ratio
    BlendInputs plZero = equal;
    plZero.prevPL = 0;
    struct Case {
        const char* label;
        BlendInputs in;
        int avail, newSize;
        bool newIsRead;
        int nout, nin;
        bool blend, tooShort;
    };
    const Case cases[] = {
        {"equalLines", equal, 1000, 1000, false, 70, 70, true, false},
        {"mixedReadings", mixed, 1000, 1000, false, 70, 0, false, true},
        {"plZero", plZero, 1000, 1000, false, 0, 0, false, true},
        {"tenPointsLeft", equal, 10, 1000, false, 70, 70, false, false},
        {"shrinksInFives", equal, 60, 1000, false, 50, 50, true, false},
        {"shortNewCut", equal, 1000, 100, false, 70, 45, true, false},
        {"shortNewCutToOne", equal, 1000, 12, false, 70, 1, true, false},
        {"newCutBelowZero", equal, 1000, 8, false, 70, -1, false, true},
        {"newIsRead", equal, 1000, 1000, true, 70, 70, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const BlendLengths l = blendLengths(c.in, c.avail, c.newSize, c.newIsRead);
        EXPECT_EQ(l.blend, c.blend);
        EXPECT_EQ(l.tooShort, c.tooShort);
        if (c.blend) {
            EXPECT_EQ(l.nout, c.nout);
            EXPECT_EQ(l.nin, c.nin);
        }
    }
}

class BlendTest : public MotionFixture {
protected:
    BlendTest()
    {
        robot->setJobLink(job);
        robot->restartMark = false;
        ControllerState::get().m_teachState = 2;
        robot->Robot_Group_State = RUN_STOPPED;
    }
    template <typename F>
    uint32_t calc(F&& f)
    {
        EXPECT_EQ(sem_trywait(robot->ringSem(semFreeSegments)), 0);
        const uint32_t st = f();
        EXPECT_EQ(sem_trywait(robot->ringSem(semCalcDone)), 0) << "calculation done must be posted";
        EXPECT_NE(sem_trywait(robot->ringSem(semCalcDone)), 0) << "posted only once";
        return st;
    }
    uint32_t movj(const JointVector& target)
    {
        return calc([&] {
            return MC_MoveDirectAbsolute(*robot, moveRequest(*robot, target, 0, {50, 50, 50, 0}), currentCalcContext());
        });
    }
    MotionRequest pathRequest(const JointVector& target) const
    {
        MotionRequest req = moveRequest(*robot, target, 1, {speed, acc, acc, 0});
        req.orientation = MotionLimits{20, 50, 50, 360};
        return req;
    }
    uint32_t movl(const JointVector& target)
    {
        return calc([&] { return MC_MoveLinearAbsolute(*robot, pathRequest(target), currentCalcContext()); });
    }
    // As the interpreter books a line with PL before the next one.
    void bookLine(int pl)
    {
        JobRunState& rs = job->m_state;
        rs.plLevel = pl;
        rs.lastMoveShape = 1;
        rs.moveShape = 1;
        // acc / speed against MaxAcc / MaxVel of the job: the same ratio as R.
        rs.blendValue = (acc / speed) / (rs.maxCartAcc.load() / rs.maxCartSpeed.load());
    }
    JointVector poseOf(const std::vector<double>& jointsDeg)
    {
        JointVector rad(6, 0.0), pose(6, 0.0);
        for (int i = 0; i < 6; ++i) rad[i] = jointsDeg[static_cast<size_t>(i)] * DEG;
        motionLibrary(*robot)->calcForwardKin(rad, pose);
        return pose;
    }
    JointVector lastPose()
    {
        std::vector<double> last(robot->lastPlannedPos().begin(), robot->lastPlannedPos().end());
        return poseOf(last);
    }
    int countSince(size_t mark, int code)
    {
        const std::vector<int> all = pendant.codes();
        int n = 0;
        for (size_t i = mark; i < all.size(); ++i) n += all[i] == code ? 1 : 0;
        return n;
    }
    double speed = 200.0, acc = 1000.0;
    std::shared_ptr<JobRecorder> job = std::make_shared<JobRecorder>();
};

TEST_F(BlendTest, CornerOfTwoLinesIsRoundedWithPlAndStoppedOnWithout)
{
    for (int pl : {0, 2}) {
        SCOPED_TRACE(pl);
        RingConsumer cycle(*robot, kBlendCyclePeriod);
        job->m_state.plLevel = 0;
        ASSERT_EQ(movj(JointVector{0, 10, -20, 0, 40, 0}), RBTINTERF_NO_ERROR);
        ASSERT_TRUE(cycle.waitIdle());
        const size_t from = cycle.points().size();
        const JointVector a = lastPose();
        JointVector corner(a), end(a);
        corner[0] += 120;
        end[0] += 120;
        end[2] -= 120;
        job->m_state.plLevel = 0;
        job->m_state.moveShape = 1;
        ASSERT_EQ(movl(corner), RBTINTERF_NO_ERROR);
        bookLine(pl);
        ASSERT_EQ(movl(end), RBTINTERF_NO_ERROR);
        ASSERT_TRUE(cycle.waitIdle());
        const auto pts = cycle.points();
        ASSERT_GT(pts.size(), from + 50);
        double nearest = 1e9;
        double slowest = 1e9;
        for (size_t k = from; k < pts.size(); ++k) {
            const JointVector p = poseOf(pts[k]);
            const double d = std::hypot(std::hypot(p[0] - corner[0], p[1] - corner[1]), p[2] - corner[2]);
            nearest = std::min(nearest, d);
            if (k > from + 5 && k + 5 < pts.size()) {
                const JointVector q = poseOf(pts[k - 1]);
                slowest = std::min(slowest, std::hypot(std::hypot(p[0] - q[0], p[1] - q[1]), p[2] - q[2]));
            }
        }
        const JointVector last = poseOf(pts.back());
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(last[k], end[k], 0.01);
        if (pl == 0) {
            EXPECT_LT(nearest, 0.01);  // stops on the corner
        } else {
            EXPECT_GT(nearest, 0.05);  // passes it, not through it
            EXPECT_LT(nearest, 120.0);
            EXPECT_GT(slowest, 0.0);  // never stops
        }
    }
}

TEST_F(BlendTest, CircularMoveArcsAndAnArcOfNoCircleIsALineQueuedAlone)
{
    RingConsumer cycle(*robot, kBlendCyclePeriod);
    ASSERT_EQ(movj(JointVector{0, 10, -20, 0, 40, 0}), RBTINTERF_NO_ERROR);
    ASSERT_TRUE(cycle.waitIdle());
    const JointVector a = lastPose();
    JointVector aux(a), end(a);
    aux[0] += 50;
    aux[1] += 50;
    end[0] += 100;
    job->m_state.moveShape = 2;
    uint32_t st =
        calc([&] { return MC_MoveCircularAbsolute(*robot, aux, pathRequest(end), false, 0, currentCalcContext()); });
    EXPECT_EQ(st, RBTINTERF_NO_ERROR);
    ASSERT_TRUE(cycle.waitIdle());
    JointVector p = lastPose();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], end[k], 0.01);
    EXPECT_EQ(robot->arcPoints[1][0], aux[0]);

    // Collinear points: a line, the warning, and the line waits for the move before it.
    JointVector back(end);
    back[2] -= 60;
    JointVector far(back), mid(back);
    far[0] -= 100;
    mid[0] -= 50;
    ASSERT_EQ(movl(back), RBTINTERF_NO_ERROR);
    size_t mark = pendant.codes().size();
    st = calc([&] { return MC_MoveCircularAbsolute(*robot, mid, pathRequest(far), false, 0, currentCalcContext()); });
    EXPECT_EQ(st, INTERP_NO_ARC);
    EXPECT_EQ(countSince(mark, MSG_POINTS_FORM_NO_CIRCLE), 1);
    ASSERT_TRUE(cycle.waitIdle());
    p = lastPose();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], far[k], 0.01);
}

TEST_F(BlendTest, SplineExitsAsATable)
{
    RingConsumer cycle(*robot, kBlendCyclePeriod);
    ASSERT_EQ(movj(JointVector{0, 10, -20, 0, 40, 0}), RBTINTERF_NO_ERROR);
    ASSERT_TRUE(cycle.waitIdle());
    auto jointRow = [](std::vector<double> q) {
        q.resize(7, 0.0);
        q.push_back(0);  // joint
        q.push_back(0);  // degrees
        return q;
    };
    auto matrix = [](const std::vector<std::vector<double>>& rows) {
        SplinePointMatrix m;
        m.rows = static_cast<int>(rows.size());
        for (const auto& r : rows) m.data.insert(m.data.end(), r.begin(), r.end());
        return m;
    };
    const auto p1 = jointRow({10, 15, -15, 5, 35, 10}), p2 = jointRow({20, 10, -10, 10, 30, 5}),
               p3 = jointRow({30, 20, -20, 0, 40, 0});
    MotionRequest req = pathRequest(JointVector{});
    req.limits.speed = 150;
    struct Case {
        const char* label;
        SplinePointMatrix points;
        uint32_t code;
        int message;
    };
    const Case cases[] = {
        {"threePoints", matrix({p1, p2, p3}), PLAN_TOO_FEW_POINTS, MSG_MOVS_TOO_FEW_POINTS},
        {"duplicateDropped", matrix({p1, p1, p2, p3}), RBTINTERF_NO_ERROR, MSG_MOVS_DUPLICATE_POINTS},
        {"startPrepended", matrix({p1, p2, p3, jointRow({35, 22, -22, -2, 42, -3})}), RBTINTERF_NO_ERROR, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t mark = pendant.codes().size();
        const uint32_t st = calc([&] { return MC_MoveSpline(*robot, c.points, req, currentCalcContext()); });
        EXPECT_EQ(st, c.code);
        if (c.message) {
            EXPECT_EQ(countSince(mark, c.message), 1);
        }
        ASSERT_TRUE(cycle.waitIdle());
        if (st == RBTINTERF_NO_ERROR) {
            const auto& last = c.points.data;
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(robot->lastPlannedPos()[k], last[last.size() - 9 + static_cast<size_t>(k)], 1e-6);
        }
        robot->interpError = false;
    }
    // A row of the wrong width is refused without stopping the robot.
    SplinePointMatrix wide = matrix({p1, p2, p3, p1});
    wide.cols = 8;
    EXPECT_EQ(calc([&] { return MC_MoveSpline(*robot, wide, req, currentCalcContext()); }), INTERP_CART_TARGET_SIZE);
}

TEST_F(BlendTest, TypedReplanStartsFromTheAdjustmentPointAtItsSpeed)
{
    // The adjustment cut a joint move of joint 1 running at 0.05 degrees per cycle.
    JobRunState& rs = job->m_state;
    rs.speedAdjusting = true;
    rs.speedAdjustType = 4;
    const double p0[6] = {10, 10, -20, 0, 40, 0};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 6; ++i) rs.speedAdjustPositions[k][i] = p0[i] - (i == 0 ? 0.05 * k : 0.0);
    struct Case {
        const char* label;
        JointVector target;
        bool line;
    };
    const JointVector lineTarget = [&] {
        JointVector pose = poseOf({10, 10, -20, 0, 40, 0});
        pose[1] += 40;
        return pose;
    }();
    const Case cases[] = {
        {"jointMove", JointVector{30, 10, -20, 0, 40, 0}, false},
        {"jointMoveToTheStartPoint", JointVector{10, 10, -20, 0, 40, 0}, false},
        {"lineMove", lineTarget, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int w = robot->writeIndex();
        const uint32_t st = c.line ? movl(c.target) : movj(c.target);
        ASSERT_EQ(st, RBTINTERF_NO_ERROR);
        EXPECT_EQ(robot->writeIndex(), (w + 1) % SEGMENT_RING_SIZE);
        const MotionSegment& seg = robot->segmentRing().Snap_AglSeqPtr[static_cast<size_t>(w)];
        ASSERT_GT(seg.length(), 3u);
        if (!c.line) {
            // From the start point, the first step goes on at the speed of the cut move.
            EXPECT_NEAR(seg.queues[0]->at(0), p0[0], 1e-9);
            EXPECT_NEAR(seg.queues[0]->at(1) - seg.queues[0]->at(0), 0.05, 0.01);
        } else {
            const JointVector first = poseOf({seg.queues[0]->at(0), seg.queues[1]->at(0), seg.queues[2]->at(0),
                                              seg.queues[3]->at(0), seg.queues[4]->at(0), seg.queues[5]->at(0)});
            const JointVector start = poseOf({p0[0], p0[1], p0[2], p0[3], p0[4], p0[5]});
            EXPECT_LT(std::hypot(std::hypot(first[0] - start[0], first[1] - start[1]), first[2] - start[2]), 5.0);
        }
        // Taken back for the next case: the ring is not drained here.
        sem_trywait(robot->ringSem(semAglSeqPtrInfo));
        sem_post(robot->ringSem(semFreeSegments));
    }
}

}  // namespace
