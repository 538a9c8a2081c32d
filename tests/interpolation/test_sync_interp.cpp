// Moves of a robot together with its external axes: the joint-space move of both, the blend
// between two such moves, and the tool's line and arc relative to a turning positioner.
#include <gtest/gtest.h>

#include <Eigen/LU>
#include <cmath>

#include "interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/sync_interpolation.h"
#include "kinematics/error_cells.h"

using namespace interptest;

namespace {

// The industrial arm with external axes: group types as the configuration gives them.
RobotModelParam armWithExternal(std::vector<int> groupTypes, std::vector<AxisLimits> ext)
{
    RobotModelParam p = industrialParam();
    p.syncAxisCount = static_cast<int>(ext.size());
    p.totalAxisCount = 6 + p.syncAxisCount;
    p.syncGroupNum = static_cast<int>(groupTypes.size());
    for (std::size_t g = 0; g < groupTypes.size(); ++g) p.syncType[g] = groupTypes[g];
    for (std::size_t k = 0; k < ext.size(); ++k)
        p.axes.push_back(axisParam(7 + static_cast<int>(k), 0, 0, 0, 0, ext[k]));
    return p;
}

AxisLimits turntable()
{
    AxisLimits l;
    l.limitDeg = 400.0;
    l.ratedVel = 90.0;
    l.maxAcc = 2.0;
    l.maxDecel = -2.0;
    return l;
}

class SyncMoves : public ::testing::Test {
protected:
    void SetUp() override { build(armWithExternal({1}, {turntable()})); }

    void build(const RobotModelParam& p)
    {
        testing::internal::CaptureStdout();
        proxy = makeProxy(p);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(proxy);
        ASSERT_TRUE(proxy->getSyncInterpolation());
        overLimitAxis = 0;
        rectLimit = RANGE_NOOVERLIMIT;
        speedLimit = SPEED_NOOVERLIMIT;
    }

    int axes() const { return proxy->getRobotModel()->axisCount() + proxy->getSlaveModel()->axisCount(); }

    uint32_t joint(const JointVector& rT, const JointVector& rS, const JointVector& sT, const JointVector& sS,
                   double vr = 100, double ar = 100, double dr = 100, double cycle = 0.001)
    {
        resetPointSet(points, axes());
        return proxy->calcJointSyncInterp(rT, rS, sT, sS, cycle, vr, ar, dr, 100, 0, points);
    }

    // Selects positioner frame 1 at pose (x, y, z mm, angles radians).
    void selectPositioner(const double pose[6]) { proxy->updateSyncPositionerTransMatrix(1, pose, pose); }

    std::shared_ptr<RobotModelProxy> proxy;
    AxisPointSet points;
};

struct JointSyncCase {
    const char* label;
    JointVector rS, rT, sS, sT;
    double vr;
    int slowest;  // axis whose full-speed time is the longest
};

void PrintTo(const JointSyncCase& c, std::ostream* os) { *os << c.label; }

class JointSyncCases : public SyncMoves, public ::testing::WithParamInterface<JointSyncCase> {};

// Every axis, robot and slave, leaves its start in the same cycle and arrives in the same
// cycle; the slowest axis cruises at its ratio of the rated speed, every other at D / tC.
TEST_P(JointSyncCases, AllAxesStartAndArriveTogether)
{
    const JointSyncCase& c = GetParam();
    ASSERT_EQ(joint(c.rT, c.rS, c.sT, c.sS, c.vr), RBTINTERF_NO_ERROR);
    ASSERT_TRUE(equalLengths(points));
    const std::size_t N = pointCount(points);
    ASSERT_GT(N, 10u);
    const int n = axes();
    auto startOf = [&](int j) { return j < 6 ? c.rS[j] : c.sS[j - 6]; };
    auto targetOf = [&](int j) { return j < 6 ? c.rT[j] : c.sT[j - 6]; };
    std::size_t firstMove = N, lastMove = 0;
    for (int j = 0; j < n; ++j) {
        const PointQueue& q = *points[static_cast<std::size_t>(j)];
        EXPECT_DOUBLE_EQ(q.front(), startOf(j)) << j;
        EXPECT_DOUBLE_EQ(q.back(), targetOf(j)) << j;
        if (targetOf(j) == startOf(j)) continue;
        std::size_t f = 0, l = N - 1;
        while (f + 1 < N && std::fabs(q[f + 1] - startOf(j)) < 1e-12 * std::fabs(targetOf(j) - startOf(j))) ++f;
        while (l > 0 && std::fabs(q[l - 1] - targetOf(j)) < 1e-12 * std::fabs(targetOf(j) - startOf(j))) --l;
        if (j == 0 || firstMove == N) {
            firstMove = f;
            lastMove = l;
        }
        EXPECT_EQ(f, firstMove) << "axis " << j << " leaves its start in another cycle";
        EXPECT_NEAR(static_cast<double>(l), static_cast<double>(lastMove), 1.0) << "axis " << j;
    }
    // Cruise speeds from the middle of the move.
    const std::size_t mid = N / 2;
    const double cruiseSlowest = (points[static_cast<std::size_t>(c.slowest)]->at(mid + 1) -
                                  points[static_cast<std::size_t>(c.slowest)]->at(mid)) /
                                 0.001;
    const double rated = c.slowest < 6 ? 180.0 : 90.0;
    EXPECT_NEAR(std::fabs(cruiseSlowest), c.vr / 100.0 * rated, 0.01 * rated);
    const double dSlowest = targetOf(c.slowest) - startOf(c.slowest);
    for (int j = 0; j < n; ++j) {
        const double v =
            (points[static_cast<std::size_t>(j)]->at(mid + 1) - points[static_cast<std::size_t>(j)]->at(mid)) / 0.001;
        EXPECT_NEAR(v, cruiseSlowest * (targetOf(j) - startOf(j)) / dSlowest, 1e-6) << "axis " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moves, JointSyncCases,
    ::testing::Values(
        JointSyncCase{"robotSetsTheTime", {0, 10, -10, 0, 40, 0}, {90, 20, -20, 30, 50, 60}, {0}, {30}, 100, 0},
        JointSyncCase{"slaveSetsTheTime", {0, 10, -10, 0, 40, 0}, {20, 15, -15, 10, 45, 30}, {0}, {120}, 50, 6},
        JointSyncCase{"slaveBackwards", {0, 10, -10, 0, 40, 0}, {10, 10, -10, 0, 40, 0}, {100}, {-50}, 80, 6}));

TEST_F(SyncMoves, ShortMoveIsSlowedUntilItsRampsFit)
{
    // 0.5 degrees cannot reach full speed: the ratios shrink by 2 % steps.
    ASSERT_EQ(joint({0.5, 10, -10, 0, 40, 0}, {0, 10, -10, 0, 40, 0}, {0.2}, {0}), RBTINTERF_NO_ERROR);
    const std::size_t N = pointCount(points);
    ASSERT_GT(N, 3u);
    double peak = 0.0;
    for (std::size_t k = 1; k < N; ++k) peak = std::max(peak, (points[0]->at(k) - points[0]->at(k - 1)) / 0.001);
    EXPECT_LT(peak, 180.0 * 0.98);
    EXPECT_DOUBLE_EQ(points[0]->back(), 0.5);
    EXPECT_DOUBLE_EQ(points[6]->back(), 0.2);
}

struct JointSyncError {
    const char* label;
    JointVector rT, sT, sS;
    double vr;
    uint32_t code;
};

TEST_F(SyncMoves, RefusedJointMoves)
{
    const JointVector rS{0, 10, -10, 0, 40, 0};
    const double nan = std::nan("");
    const JointSyncError cases[] = {
        {"nothing to move", rS, {5}, {5}, 100, INTERP_NOTHING_TO_MOVE},
        {"slave target size", rS, {5, 6}, {5}, 100, PLAN_JOINT_COUNT},
        {"robot target size", {1, 2, 3}, {5}, {5}, 100, PLAN_JOINT_COUNT},
        {"zero speed", {10, 10, -10, 0, 40, 0}, {5}, {0}, 0, INTERP_RAMP_TIME_ZERO},
        {"negative speed", {10, 10, -10, 0, 40, 0}, {5}, {0}, -10, INTERP_RAMP_TIME_ZERO},
        {"NaN target", {nan, 10, -10, 0, 40, 0}, {5}, {0}, 100, INTERP_PROFILE_OR_SIZE},
        {"infinite slave", rS, {INFINITY}, {0}, 100, INTERP_PROFILE_OR_SIZE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joint(c.rT, rS, c.sT, c.sS, c.vr), c.code) << c.label;
        EXPECT_EQ(pointCount(points), 0u) << c.label;
    }
}

TEST_F(SyncMoves, SlaveLimitsCountAfterTheRobotAxes)
{
    // The turntable leaves its 400 degree range: combined number 7.
    EXPECT_EQ(joint({0, 10, -10, 0, 40, 0}, {0, 10, -10, 0, 40, 0}, {450}, {0}), KIN_NO_SOLUTION);
    EXPECT_EQ(overLimitAxis.load(), 7);

    // A turntable rated faster than its speed check allows: the speed failure carries its axis
    // plus the robot's axis count, the result plus twice that.
    AxisLimits fast = turntable();
    fast.ratedVel = 5000.0;
    fast.maxRotSpeed = 0.01;
    build(armWithExternal({1}, {fast}));
    const uint32_t code = joint({0, 10, -10, 0, 40, 0}, {0, 10, -10, 0, 40, 0}, {300}, {0});
    ASSERT_NE(code, RBTINTERF_NO_ERROR);
    EXPECT_EQ(code, speedLimit.load() + 6u);
    EXPECT_EQ(speedLimit.load(), 0xE0080006u + 0u + 6u);
}

struct BoxFaceCase {
    const char* label;
    int coord;  // 0 x, 1 y, 2 z
    double share;  // of the move's points, where the face is put
    double beyond;  // the face this far (mm) past the tool's position there; < 0: inside
};

// The tool's position is not computed on every point while it is far from the box, so a face
// the move crosses must still stop the plan on the first point past it, in the ramps and in
// the cruise, and a face just beyond the path must not.
TEST_F(SyncMoves, WorkingBoxStopsThePlanOnTheFirstPointOutside)
{
    const JointVector rS{0, 10, -10, 0, 40, 0}, rT{90, -30, 45, 120, -60, 170}, sS{0}, sT{120};
    ASSERT_EQ(joint(rT, rS, sT, sS), RBTINTERF_NO_ERROR);
    const std::size_t N = pointCount(points);
    std::vector<JointVector> tool;
    for (std::size_t k = 0; k < N; ++k) {
        JointVector q(6), pose(6, 0.0);
        for (int i = 0; i < 6; ++i) q[i] = points[static_cast<std::size_t>(i)]->at(k) * DEG;
        ASSERT_EQ(proxy->calcForwardKin(q, pose), RBTINTERF_NO_ERROR);
        tool.push_back(pose);
    }
    const uint32_t faceCodes[3] = {RANGE_X_OVERLIMIT, RANGE_Y_OVERLIMIT, RANGE_Z_OVERLIMIT};
    const BoxFaceCase cases[] = {
        {"x early in the ramp up", 0, 0.03, 1e-4}, {"z in the ramp up", 2, 0.2, 1e-4},
        {"y in the cruise", 1, 0.5, 1e-4},         {"z in the ramp down", 2, 0.85, 1e-4},
        {"x at the end", 0, 0.995, 1e-4},          {"y just beyond the path", 1, 1.0, -1e-3},
    };
    for (const BoxFaceCase& c : cases) {
        const int i = c.coord;
        // The face on the side the tool moves to from its start.
        std::size_t at = std::min(N - 1, static_cast<std::size_t>(c.share * static_cast<double>(N)));
        const bool upwards = tool[at][i] > tool[0][i];
        if (c.beyond < 0.0)
            for (std::size_t k = 0; k < N; ++k)
                if (upwards ? tool[k][i] > tool[at][i] : tool[k][i] < tool[at][i]) at = k;
        const double face = tool[at][i] + (upwards ? -c.beyond : c.beyond);
        RobotRange box{1e6, 1e6, 1e6, -1e6, -1e6, -1e6};
        double* maxima[3] = {&box.maxX, &box.maxY, &box.maxZ};
        double* minima[3] = {&box.minX, &box.minY, &box.minZ};
        *(upwards ? maxima[i] : minima[i]) = face;
        std::size_t firstOutside = N;
        for (std::size_t k = 0; k < N && firstOutside == N; ++k)
            if (upwards ? tool[k][i] > face : tool[k][i] < face) firstOutside = k;
        proxy->getRobotModel()->setRange(box);
        const uint32_t code = joint(rT, rS, sT, sS);
        proxy->getRobotModel()->setRange(RobotRange{1e6, 1e6, 1e6, -1e6, -1e6, -1e6});
        if (firstOutside == N) {
            EXPECT_EQ(code, RBTINTERF_NO_ERROR) << c.label;
            EXPECT_EQ(pointCount(points), N) << c.label;
            continue;
        }
        ASSERT_GT(firstOutside, 0u) << c.label;
        EXPECT_EQ(code, faceCodes[i]) << c.label;
        // The robot's values of the refused point are stored before its pose is checked.
        EXPECT_EQ(points[0]->size(), firstOutside + 1) << c.label;
    }
}

TEST_F(SyncMoves, StopRequestEndsTheJointPlan)
{
    proxy->setStopPlanFlag(true);
    EXPECT_EQ(joint({50, 10, -10, 0, 40, 0}, {0, 10, -10, 0, 40, 0}, {30}, {0}), PLAN_STOPPED);
    proxy->setStopPlanFlag(false);
}

TEST_F(SyncMoves, SlaveAxisIndexCountsGroupByGroup)
{
    AxisLimits l = turntable();
    build(armWithExternal({2, 0, 3}, {l, l, l}));
    const SyncInterpolation& si = *proxy->getSyncInterpolation();
    struct Case {
        int g, k, expected;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {1, 0, -1}, {2, 0, 2}, {2, 1, -1}, {3, 0, -1}, {-1, 0, -1}};
    for (const auto& c : cases) {
        int index = -1;
        si.getSyncAxisIndex(c.g, c.k, index);
        EXPECT_EQ(index, c.expected) << c.g << "," << c.k;
    }
}

struct FlybyCase {
    const char* label;
    double step;  // per-cycle motion of every axis at both ends
    int proposed;
    std::size_t expectedPoints;
};

// One polynomial per axis from P1 to P2 with both boundary speeds; the proposed count is kept
// unless it exceeds the axes' own count by more than half.
TEST_F(SyncMoves, BlendCountAndEnds)
{
    const FlybyCase cases[] = {
        // Blend distance 2 * 15 steps at the step speed: c = 15 cycles per axis.
        {"proposal within 1.5 times", 1.0, 20, 21},
        {"proposal cut", 1.5, 40, 16},
        {"proposal kept short", 1.0, 5, 6},
    };
    for (const auto& c : cases) {
        const double dist = 15.0 * c.step;
        JointVector p1(6, 10.0), before(6, 10.0 - c.step), p2(6, 10.0 + dist), after(6, 10.0 + dist + c.step);
        JointVector s1{5.0}, sb{5.0 - c.step}, s2{5.0 + dist}, sa{5.0 + dist + c.step};
        resetPointSet(points, 7);
        ASSERT_EQ(
            proxy->calcSyncFlybyInterp(p1, before, s1, sb, {}, {}, p2, after, s2, sa, 0.001, 0, 3, c.proposed, points),
            RBTINTERF_NO_ERROR)
            << c.label;
        ASSERT_TRUE(equalLengths(points));
        EXPECT_EQ(pointCount(points), c.expectedPoints) << c.label;
        for (int i = 0; i < 7; ++i) {
            EXPECT_DOUBLE_EQ(points[static_cast<std::size_t>(i)]->front(), i < 6 ? 10.0 : 5.0);
            EXPECT_DOUBLE_EQ(points[static_cast<std::size_t>(i)]->back(), i < 6 ? 10.0 + dist : 5.0 + dist);
        }
    }
    // Counts capped at 210 * PL / MaxAcc = 840 cycles, beyond 1.5 / (MaxAcc * T) = 750: e = 0,
    // each queue gets P2 only.
    JointVector p1(6, 0.0), before(6, -0.001), p2(6, 200.0), after(6, 200.001);
    resetPointSet(points, 7);
    ASSERT_EQ(proxy->calcSyncFlybyInterp(p1, before, {0.0}, {-0.001}, {}, {}, p2, after, {200.0}, {200.001}, 0.001, 0,
                                         8, 30, points),
              RBTINTERF_NO_ERROR);
    EXPECT_EQ(pointCount(points), 1u);
    // Wrong sizes are refused before anything is appended.
    resetPointSet(points, 7);
    EXPECT_EQ(proxy->calcSyncFlybyInterp(JointVector(5, 0.0), before, {0.0}, {0.0}, {}, {}, p2, after, {1.0}, {1.0},
                                         0.001, 0, 3, 30, points),
              INTERP_PROFILE_OR_SIZE);
    EXPECT_EQ(proxy->calcSyncFlybyInterp(p1, before, {0.0, 1.0}, {0.0}, {}, {}, p2, after, {1.0}, {1.0}, 0.001, 0, 3,
                                         30, points),
              INTERP_PROFILE_OR_SIZE);
    EXPECT_EQ(pointCount(points), 0u);
}

// Tool pose of the planned robot joints, as a matrix.
Matrix4 toolOf(const RobotModelProxy& proxy, const AxisPointSet& set, std::size_t k)
{
    JointVector q(6), pose(6);
    for (int j = 0; j < 6; ++j) q[j] = set[static_cast<std::size_t>(j)]->at(k) * DEG;
    proxy.calcForwardKin(q, pose);
    return proxy.poseToMatrix(pose);
}

Matrix4 rz(double a)
{
    Matrix4 t = Matrix4::Identity();
    t(0, 0) = std::cos(a);
    t(0, 1) = -std::sin(a);
    t(1, 0) = std::sin(a);
    t(1, 1) = std::cos(a);
    return t;
}

class PositionerMoves : public SyncMoves {
protected:
    void SetUp() override
    {
        SyncMoves::SetUp();
        const double frame[6] = {900.0, 0.0, 300.0, 0.0, 0.0, 0.0};
        selectPositioner(frame);
        T0 = proxy->poseToMatrix(JointVector{900.0, 0.0, 300.0, 0.0, 0.0, 0.0});
        startJoints = degrees({0, 10, -10, 0, 40, 0});
        proxy->calcForwardKin(startJoints, startPose);
    }

    // The taught pose carried by the positioner from angle 0 to angle a (radians).
    JointVector carried(const JointVector& pose, double a) const
    {
        return proxy->matrixToPose(T0 * rz(a) * T0.inverse() * proxy->poseToMatrix(pose));
    }

    Matrix4 T0;
    JointVector startJoints;
    JointVector startPose{0, 0, 0, 0, 0, 0};
    IkConfig config;
};

TEST_F(PositionerMoves, RelativeLineKeepsTheToolOnTheTurningWorkpiece)
{
    // Start and target at the same spot of the workpiece, the positioner turned 20 degrees.
    const double a = 20.0 * DEG;
    const JointVector target = carried(startPose, a);
    ASSERT_EQ(proxy->calcPositionerLineInterp(target, startPose, startJoints, {a}, {0.0}, 0.001, 100, 400, 400, 0, 0, 1,
                                              &config, points),
              RBTINTERF_NO_ERROR);
    const std::size_t N = pointCount(points);
    ASSERT_GT(N, 10u);
    ASSERT_TRUE(equalLengths(points));
    const Matrix4 local0 = (T0).inverse() * proxy->poseToMatrix(startPose);
    double prev = 0.0;
    for (std::size_t k = 0; k < N; k += 7) {
        const double theta = points[6]->at(k) * DEG;
        EXPECT_GE(theta, prev - 1e-12);
        prev = theta;
        const Matrix4 local = (T0 * rz(theta)).inverse() * toolOf(*proxy, points, k);
        EXPECT_LT((local.block<3, 1>(0, 3) - local0.block<3, 1>(0, 3)).norm(), 0.01) << k;
        EXPECT_LT((local.block<3, 3>(0, 0) - local0.block<3, 3>(0, 0)).norm(), 1e-5) << k;
    }
    EXPECT_NEAR(points[6]->back(), 20.0, 1e-9);
}

TEST_F(PositionerMoves, BaseLineIsStraightWhileThePositionerTurns)
{
    JointVector target = startPose;
    target[1] += 80.0;
    target[2] -= 40.0;
    ASSERT_EQ(proxy->calcPositionerLineInterp(target, startPose, startJoints, {20 * DEG}, {0.0}, 0.001, 200, 800, 800,
                                              0, 0, 0, &config, points),
              RBTINTERF_NO_ERROR);
    const std::size_t N = pointCount(points);
    const Eigen::Vector3d s(startPose[0], startPose[1], startPose[2]), t(target[0], target[1], target[2]);
    const Eigen::Vector3d dir = (t - s).normalized();
    double lastS = -1.0;
    for (std::size_t k = 0; k < N; k += 5) {
        const Eigen::Vector3d p = toolOf(*proxy, points, k).block<3, 1>(0, 3);
        const double along = (p - s).dot(dir);
        EXPECT_LT(((p - s) - along * dir).norm(), 0.01) << k;
        // The positioner angle is linear in the path parameter.
        EXPECT_NEAR(points[6]->at(k) / 20.0, along / (t - s).norm(), 1e-4) << k;
        EXPECT_GE(along, lastS - 1e-9);
        lastS = along;
    }
}

TEST_F(PositionerMoves, RefusedLines)
{
    JointVector target = startPose;
    target[0] += 10;
    struct Case {
        const char* label;
        JointVector target;
        int relative;
        double speed;
        uint32_t code;
    } cases[] = {
        {"relative flag 2", target, 2, 100, INTERP_PROFILE_OR_SIZE},
        {"speed 0", target, 0, 0, INTERP_PROFILE_OR_SIZE},
        {"NaN", JointVector{std::nan(""), 0, 0, 0, 0, 0}, 0, 100, INTERP_PROFILE_OR_SIZE},
        {"five values", JointVector{1, 2, 3, 4, 5}, 0, 100, INTERP_PROFILE_OR_SIZE},
        {"nothing moves", startPose, 0, 100, INTERP_NOTHING_TO_MOVE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(proxy->calcPositionerLineInterp(c.target, startPose, startJoints, {0.0}, {0.0}, 0.001, c.speed, 400,
                                                  400, 0, 0, c.relative, &config, points),
                  c.code)
            << c.label;
}

TEST_F(PositionerMoves, OnlyThePositionerMovesTimedByItsOwnLimits)
{
    ASSERT_EQ(proxy->calcPositionerLineInterp(startPose, startPose, startJoints, {45 * DEG}, {0.0}, 0.001, 100, 400,
                                              400, 0, 0, 0, &config, points),
              RBTINTERF_NO_ERROR);
    const std::size_t N = pointCount(points);
    ASSERT_GT(N, 100u);
    double peak = 0.0;
    for (std::size_t k = 1; k < N; ++k) peak = std::max(peak, (points[6]->at(k) - points[6]->at(k - 1)) / 0.001);
    EXPECT_LE(peak, 90.0 * 1.01);
    EXPECT_NEAR(points[6]->back(), 45.0, 1e-9);
    for (std::size_t k = 0; k < N; k += 50) EXPECT_NEAR(points[0]->at(k), 0.0, 1e-6);
}

TEST_F(PositionerMoves, ArcThroughThreePointsInBothFrames)
{
    JointVector aux = startPose, target = startPose;
    aux[1] += 50.0;
    aux[2] += 50.0;
    target[1] += 100.0;
    for (int relative = 0; relative <= 1; ++relative) {
        const double a = relative ? 10 * DEG : 0.0;
        const JointVector auxT = relative ? carried(aux, a / 2) : aux;
        const JointVector tgtT = relative ? carried(target, a) : target;
        ASSERT_EQ(proxy->calcPositionerCircleInterp(auxT, tgtT, startPose, startJoints, {a / 2}, {a}, {0.0}, 0.001, 100,
                                                    400, 400, 0, 0, relative, &config, points),
                  RBTINTERF_NO_ERROR);
        // Centre of the circle through (0,0), (50,50), (100,0) in the y-z plane: (50, 0), radius 50.
        const Eigen::Vector3d centre(startPose[0], startPose[1] + 50.0, startPose[2]);
        const std::size_t N = pointCount(points);
        double highest = -1e9;
        for (std::size_t k = 0; k < N; k += 5) {
            Matrix4 tool = toolOf(*proxy, points, k);
            if (relative) tool = T0 * (T0 * rz(points[6]->at(k) * DEG)).inverse() * tool;
            const Eigen::Vector3d p = tool.block<3, 1>(0, 3);
            EXPECT_NEAR((p - centre).norm(), 50.0, 0.01) << relative << " " << k;
            highest = std::max(highest, p[2] - centre[2]);
        }
        EXPECT_GT(highest, 49.9);
    }
}

TEST_F(PositionerMoves, DegenerateAndLongArcs)
{
    JointVector aux = startPose, target = startPose;
    aux[1] += 50.0;
    target[1] += 100.0;
    EXPECT_EQ(proxy->calcPositionerCircleInterp(aux, target, startPose, startJoints, {0.0}, {0.0}, {0.0}, 0.001, 100,
                                                400, 400, 0, 0, 0, &config, points),
              INTERP_NO_ARC);
    EXPECT_GT(pointCount(points), 10u);

    // Auxiliary point beyond the chord's far side: the arc passes it, the long way round.
    aux = startPose;
    target = startPose;
    target[1] += 60.0;
    aux[1] += 30.0;
    aux[2] -= 40.0;  // below the chord: centre above it, so the arc through aux is the long one
    aux[2] = startPose[2] - 10.0;
    ASSERT_EQ(proxy->calcPositionerCircleInterp(aux, target, startPose, startJoints, {0.0}, {0.0}, {0.0}, 0.001, 100,
                                                400, 400, 0, 0, 0, &config, points),
              RBTINTERF_NO_ERROR);
    // Circle through (0,0), (30,-10), (60,0): centre (30, 40), radius 50; the arc through the
    // bottom point is the short one, so none of its points rise above the chord.
    double highest = -1e9;
    for (std::size_t k = 0; k < pointCount(points); k += 5)
        highest = std::max(highest, toolOf(*proxy, points, k)(2, 3) - startPose[2]);
    EXPECT_LT(highest, 0.01);

    aux[2] = startPose[2] + 90.0;  // top of the same circle: the long way over the top
    ASSERT_EQ(proxy->calcPositionerCircleInterp(aux, target, startPose, startJoints, {0.0}, {0.0}, {0.0}, 0.001, 100,
                                                400, 400, 0, 0, 0, &config, points),
              RBTINTERF_NO_ERROR);
    highest = -1e9;
    for (std::size_t k = 0; k < pointCount(points); k += 5)
        highest = std::max(highest, toolOf(*proxy, points, k)(2, 3) - startPose[2]);
    EXPECT_NEAR(highest, 90.0, 0.05);
}

}  // namespace
