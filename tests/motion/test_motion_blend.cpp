// Blending of consecutive moves, circular and spline calculations: the blend lengths as a
// table, corners rounded on a ring drained by a consumer thread as the bus cycle does, and
// the arc and spline calculations' own exits.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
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
    // The pose moved by dx, dy in the base plane: an arc's auxiliary and end points.
    static JointVector shifted(const JointVector& pose, double dx, double dy)
    {
        JointVector p(pose);
        p[0] += dx;
        p[1] += dy;
        return p;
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
            // A: where the path leaves the first line, D: where it joins the second; the
            // corner is passed closer than either of them.
            auto offLine = [&](const JointVector& p, const JointVector& from, const JointVector& to) {
                const double d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
                const double r[3] = {p[0] - from[0], p[1] - from[1], p[2] - from[2]};
                const double c[3] = {r[1] * d[2] - r[2] * d[1], r[2] * d[0] - r[0] * d[2], r[0] * d[1] - r[1] * d[0]};
                return std::hypot(std::hypot(c[0], c[1]), c[2]) / std::hypot(std::hypot(d[0], d[1]), d[2]);
            };
            size_t aIdx = from, dIdx = pts.size() - 1;
            while (aIdx + 1 < pts.size() && offLine(poseOf(pts[aIdx + 1]), a, corner) < 0.01) ++aIdx;
            while (dIdx > aIdx && offLine(poseOf(pts[dIdx - 1]), corner, end) < 0.01) --dIdx;
            ASSERT_LT(aIdx + 2, dIdx);
            auto toCorner = [&](size_t k) {
                const JointVector p = poseOf(pts[k]);
                return std::hypot(std::hypot(p[0] - corner[0], p[1] - corner[1]), p[2] - corner[2]);
            };
            EXPECT_LT(nearest, std::max(toCorner(aIdx), toCorner(dIdx)));
        }
    }
}

TEST_F(BlendTest, CircularMoveArcsAndAnArcOfNoCircleIsALineQueuedAlone)
{
    RingConsumer cycle(*robot, kBlendCyclePeriod);
    ASSERT_EQ(movj(JointVector{0, 10, -20, 0, 40, 0}), RBTINTERF_NO_ERROR);
    ASSERT_TRUE(cycle.waitIdle());
    const JointVector a = lastPose();
    const JointVector aux = shifted(a, 50, 50), end = shifted(a, 100, 0);
    job->m_state.moveShape = 2;
    const int w = robot->writeIndex();
    uint32_t st =
        calc([&] { return MC_MoveCircularAbsolute(*robot, aux, pathRequest(end), false, 0, currentCalcContext()); });
    EXPECT_EQ(st, RBTINTERF_NO_ERROR);
    EXPECT_EQ(robot->writeIndex(), (w + 1) % SEGMENT_RING_SIZE);  // one slot for one arc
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
    // Wrist-only points: nothing to move, the slot given back rather than queued empty.
    {
        const int w = robot->writeIndex();
        // From where the robot stands, the last axis only.
        std::vector<double> here(robot->lastPlannedPos().begin(), robot->lastPlannedPos().begin() + 6);
        auto turned = [&](double d) {
            std::vector<double> q = here;
            q[5] += d;
            return jointRow(q);
        };
        const auto q0 = turned(0), q1 = turned(10), q2 = turned(20), q3 = turned(30);
        const uint32_t st = calc([&] {
            return MC_MoveSpline(*robot, matrix({q0, q1, q2, q3}), req, currentCalcContext());
        });
        EXPECT_EQ(st, CALC_NOTHING_TO_MOVE);
        EXPECT_EQ(robot->writeIndex(), w);
        EXPECT_EQ(robot->semValue(semFreeSegments), SEGMENT_RING_SIZE);
        EXPECT_EQ(robot->semValue(semAglSeqPtrInfo), 0);
    }
    // A row of the wrong width is refused without stopping the robot.
    SplinePointMatrix wide = matrix({p1, p2, p3, p1});
    wide.cols = 8;
    EXPECT_EQ(calc([&] { return MC_MoveSpline(*robot, wide, req, currentCalcContext()); }), INTERP_CART_TARGET_SIZE);
}

// Poses of the wrong length and coordinate types outside 0..3 plan nothing and give the
// slot back; nothing is queued.
TEST_F(BlendTest, ArcAndSplineRefuseBadPosesAsATable)
{
    RingConsumer cycle(*robot, kBlendCyclePeriod);
    ASSERT_EQ(movj(JointVector{0, 10, -20, 0, 40, 0}), RBTINTERF_NO_ERROR);
    ASSERT_TRUE(cycle.waitIdle());
    const JointVector a = lastPose();
    const JointVector aux = shifted(a, 50, 50), end = shifted(a, 100, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    JointVector nanEnd(end);
    nanEnd[1] = nan;
    struct ArcCase {
        const char* label;
        JointVector aux, end;
        int coordType;
        double speed;
    };
    const ArcCase arcs[] = {
        {"coordTypeFour", aux, end, 4, 200},
        {"coordTypeNegative", aux, end, -1, 200},
        {"auxTooShort", JointVector{1, 2, 3, 4, 5}, end, 1, 200},
        {"endTooShort", aux, JointVector{1, 2, 3}, 1, 200},
        {"nanEnd", aux, nanEnd, 1, 200},
        {"zeroSpeed", aux, end, 1, 0},
    };
    for (const ArcCase& c : arcs) {
        SCOPED_TRACE(c.label);
        const int w = robot->writeIndex();
        MotionRequest req = pathRequest(c.end);
        req.coordType = c.coordType;
        req.limits.speed = c.speed;
        const uint32_t st =
            calc([&] { return MC_MoveCircularAbsolute(*robot, c.aux, req, false, 0, currentCalcContext()); });
        EXPECT_NE(st, RBTINTERF_NO_ERROR);
        EXPECT_EQ(robot->writeIndex(), w);
        EXPECT_EQ(robot->semValue(semFreeSegments), SEGMENT_RING_SIZE);
        robot->interpError = false;
    }
    auto row = [](std::vector<double> q, double coordType) {
        q.resize(7, 0.0);
        q.push_back(coordType);
        q.push_back(0);
        return q;
    };
    for (double type : {4.0, -1.0, 9.0}) {
        SCOPED_TRACE(type);
        SplinePointMatrix m;
        m.rows = 4;
        for (const auto& q : {row({10, 15, -15, 5, 35, 10}, 0), row({20, 10, -10, 10, 30, 5}, type),
                              row({30, 20, -20, 0, 40, 0}, 0), row({35, 22, -22, -2, 42, -3}, 0)})
            m.data.insert(m.data.end(), q.begin(), q.end());
        const int w = robot->writeIndex();
        MotionRequest req = pathRequest(JointVector{});
        EXPECT_NE(calc([&] { return MC_MoveSpline(*robot, m, req, currentCalcContext()); }), RBTINTERF_NO_ERROR);
        EXPECT_EQ(robot->writeIndex(), w);
        EXPECT_EQ(robot->semValue(semFreeSegments), SEGMENT_RING_SIZE);
        robot->interpError = false;
    }
    // A matrix claiming more points than a spline may have is refused on its shape, before
    // anything is sized by it.
    SplinePointMatrix huge;
    huge.rows = static_cast<int>(MAX_SPLINE_POINTS + 1);
    EXPECT_EQ(calc([&] { return MC_MoveSpline(*robot, huge, pathRequest(JointVector{}), currentCalcContext()); }),
              INTERP_CART_TARGET_SIZE);
    EXPECT_EQ(robot->semValue(semFreeSegments), SEGMENT_RING_SIZE);
}

// The model file's Cartesian acceleration ratio (3.0) and the job's limits in mm/s and mm/s^2
// read the same way: equal lines give the same length on both sides of the corner.
TEST_F(BlendTest, CartesianBlendInputsGiveEqualLengthsForEqualLines)
{
    JobRunState& rs = job->m_state;
    rs.plLevel = 3;
    rs.maxCartSpeed = 1000;
    rs.maxCartAcc = 100;
    rs.blendValue = 3.0;
    MotionRequest req = pathRequest(JointVector(6, 0.0));
    req.limits.speed = 100;
    req.limits.acc = 30;
    ControllerState::get().m_controlCycleMs = 1;
    BlendInputs in = blendInputsFor(*robot, PathBlendKind::LINE, req);
    in.plPointsPerLevel = 210;  // 1 ms
    EXPECT_DOUBLE_EQ(in.K, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(in.R, 3.0);
    const BlendLengths l = blendLengths(in, 1000, 1000, false);
    EXPECT_TRUE(l.blend);
    EXPECT_EQ(l.nout, 70);
    EXPECT_EQ(l.nin, 70);
    EXPECT_EQ(l.nout, l.nin);
    rs.plLevel = -2;  // a negative level counts as none
    EXPECT_EQ(blendInputsFor(*robot, PathBlendKind::LINE, req).prevPL, 0);
}

// The blend on the ring as it stands: which junctions are blended, in place or on a copy the
// cycle takes, and what both segments hold afterwards.
TEST_F(BlendTest, FrameOnTheRingAsATable)
{
    constexpr int LEN = 500;
    const double base[6] = {0, 10, -20, 0, 40, 0};
    auto queue = [&](int axes, int along, double from) {
        EXPECT_EQ(sem_trywait(robot->ringSem(semFreeSegments)), 0);
        MotionSegment& seg = robot->beginPlannedSegment();
        if (seg.axisCount() != axes) seg.reset(axes);
        for (int k = 0; k < LEN; ++k)
            for (int i = 0; i < axes; ++i) {
                double v = i < 6 ? base[i] : 0.0;
                if (i == 0) v += along == 0 ? from + 0.02 * k : from;
                if (i == 1 && along == 1) v += 0.02 * k;
                seg.queues[static_cast<size_t>(i)]->push_back(v);
            }
        robot->commitPlannedSegment();
    };
    struct Case {
        const char* label;
        int queued;  // segments in the ring, the last two are the junction's
        int readPop;  // points of the read slot already output
        int cyclePopAtSwap;  // where the cycle is when it answers a copy (-1: as read)
        int pl;
        double R;  // the new move's ratio (3: 70 points)
        int freshAxes;
        bool blended, copy, message;
        int prevKind = 1, curKind = 1;  // path kinds: 0 joint, 1 line, 2 arc (collinear: a line planned)
        int readSum = LEN;  // the read slot's length as the cycle last counted it
    };
    const Case cases[] = {
        {"plZero", 2, 0, -1, 0, 3.0, 6, false, false, false},
        {"axisCountsDiffer", 2, 0, -1, 3, 3.0, 7, false, false, false},
        {"copyAndSwapWhileReadingIt", 2, 100, -1, 3, 3.0, 6, true, true, false},
        {"copyBeforeTheSlotIsEntered", 3, LEN - 15, 0, 3, 3.0, 6, true, true, false},
        {"inPlaceFourQueued", 4, 0, -1, 3, 3.0, 6, true, false, false},
        {"tenPointsLeft", 2, LEN - 10, -1, 3, 3.0, 6, false, false, false},
        {"ninNineOrLess", 2, 0, -1, 3, 30.0, 6, false, false, true},
        {"stalledPastTheStart", 2, 100, LEN - 50, 3, 3.0, 6, false, true, false},
        {"jointIntoLine", 4, 0, -1, 3, 3.0, 6, true, false, false, 0, 1},
        {"lineIntoJoint", 4, 0, -1, 3, 3.0, 6, true, false, false, 1, 0},
        {"arcOfNoCircleIntoArc", 4, 0, -1, 3, 3.0, 6, true, false, false, 2, 2},
        // Planned right after the segment before, which the cycle has not counted yet.
        {"readSlotNotYetCounted", 2, 0, -1, 3, 3.0, 6, true, true, false, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        robot->resetMotionCounters();
        robot->rebuildSegmentBuffers();
        robot->popNum = 0;
        job->m_state.plLevel = c.pl;
        for (int k = 0; k + 2 < c.queued; ++k) queue(6, 0, 0.0);
        queue(6, 0, 0.0);
        queue(c.freshAxes, 1, 0.02 * (LEN - 1));
        const int w = robot->writeIndex();
        const size_t prev = static_cast<size_t>((w + SEGMENT_RING_SIZE - 2) % SEGMENT_RING_SIZE);
        const size_t fresh = static_cast<size_t>((w + SEGMENT_RING_SIZE - 1) % SEGMENT_RING_SIZE);
        robot->popNum = c.readPop;
        robot->sumNum = c.readSum;
        SegmentRing& ring = robot->segmentRing();
        const std::vector<double> before0 = [&] {
            std::vector<double> v;
            for (size_t k = 0; k < LEN; ++k) v.push_back(ring.Snap_AglSeqPtr[prev].queues[0]->at(k));
            return v;
        }();
        BlendInputs in;
        in.prevPL = c.pl;
        in.prevPathKind = c.prevKind;
        in.curPathKind = c.curKind;
        // The arc before was planned as a line (its points on one line); the new one arcs.
        robot->prevArcPoints = {JointVector{0, 0, 0}, JointVector{50, 0, 0}, JointVector{100, 0, 0}};
        robot->arcPoints = {JointVector{0, 0, 0}, JointVector{50, 50, 0}, JointVector{100, 0, 0}};
        robot->blendAngle = -1.0;
        in.prevBlendRatio = 3.0;
        in.K = 1.0 / 3.0;
        in.R = c.R;
        in.plPointsPerLevel = 210;
        // The cycle's answer to a copy, at the position the case puts it.
        std::atomic<bool> done{false};
        std::thread cycle([&] {
            for (int k = 0; k < 5000 && !done.load(); ++k) {
                if (ring.swapPending[prev].load()) {
                    ring.takePendingBlend(prev, c.cyclePopAtSwap < 0 ? robot->popNum.load() : c.cyclePopAtSwap);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        const size_t mark = pendant.codes().size();
        JointVector corner(6);
        for (int i = 0; i < 6; ++i) corner[i] = ring.Snap_AglSeqPtr[prev].queues[static_cast<size_t>(i)]->back();
        const bool blended = blendWithPrevious(*robot, in, corner, "MOVL");
        done = true;
        cycle.join();
        EXPECT_EQ(blended, c.blended);
        if (c.blended) {
            EXPECT_TRUE(std::isfinite(robot->blendAngle));
            EXPECT_GE(robot->blendAngle, 0.0);
            EXPECT_LE(robot->blendAngle, 180.0);
        }
        EXPECT_EQ(countSince(mark, MSG_PATH_TOO_SHORT_FOR_PL), c.message ? 1 : 0);
        EXPECT_FALSE(ring.swapPending[prev].load());
        if (c.copy) {
            EXPECT_EQ(ring.blendVerdict[prev].load(), c.blended ? BLEND_TAKEN : BLEND_REFUSED);
        }
        if (c.freshAxes != 6) {
            EXPECT_EQ(job->m_state.plLevel.load(), 0);
        }
        const MotionSegment& p = ring.Snap_AglSeqPtr[prev];
        const MotionSegment& f = ring.Snap_AglSeqPtr[fresh];
        if (!c.blended) {
            // Both as planned.
            EXPECT_EQ(p.length(), static_cast<size_t>(LEN));
            EXPECT_EQ(f.length(), static_cast<size_t>(LEN));
            continue;
        }
        // The previous segment keeps its start, the new one loses the points the blend
        // replaced, and the two run on without a jump.
        ASSERT_GT(p.length(), 400u);
        EXPECT_LT(f.length(), static_cast<size_t>(LEN));
        for (size_t k = 0; k < 400; k += 37) EXPECT_DOUBLE_EQ(p.queues[0]->at(k), before0[k]);
        std::vector<std::vector<double>> path;
        for (const MotionSegment* s : {&p, &f})
            for (size_t k = 0; k < s->length(); ++k) {
                std::vector<double> q;
                for (int i = 0; i < 6; ++i) q.push_back(s->queues[static_cast<size_t>(i)]->at(k));
                path.push_back(q);
            }
        double largest = 0.0;
        for (size_t k = 1; k < path.size(); ++k)
            for (int i = 0; i < 6; ++i)
                largest =
                    std::max(largest, std::fabs(path[k][static_cast<size_t>(i)] - path[k - 1][static_cast<size_t>(i)]));
        EXPECT_LT(largest, 0.05);  // a jump would be the blend length, 1.4
        EXPECT_NEAR(path.back()[1], base[1] + 0.02 * (LEN - 1), 1e-9);  // still ends on the new target
    }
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
