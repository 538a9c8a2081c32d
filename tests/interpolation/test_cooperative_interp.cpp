// Moves of a cooperating pair: each tool on its own line or circle, both timed by one path
// parameter over the longer path. The planned joints are read back through an independent
// chain (KDL) of each arm.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <vector>

#include "interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/sync_interpolation.h"
#include "kdl_tool_frame.h"
#include "kinematics/error_cells.h"

using namespace interptest;

namespace {

const JointVector CO_SECOND_START_DEG{0, 5, -5, 0, 30, 0};

class CooperativePair : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::internal::CaptureStdout();
        // Wrists that may turn a tool once around.
        AxisLimits wide;
        wide.limitDeg = 400;
        const RobotModelParam arm = industrialParam({{}, {}, {}, wide, {}, wide});
        master = makeProxy(arm);
        second = makeProxy(arm);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(master && second);
        master->setSlaveModel(second->getRobotModel());
        master->createSyncInterpolation();
        ASSERT_TRUE(master->getSyncInterpolation());
        rectLimit = RANGE_NOOVERLIMIT;
        speedLimit = SPEED_NOOVERLIMIT;
        startRad = radians(START_DEG);
        secondRad = radians(CO_SECOND_START_DEG);
        startPose = poseOf(*master, startRad);
        secondPose = poseOf(*second, secondRad);
    }

    static JointVector radians(const JointVector& deg)
    {
        JointVector r(deg.size(), 0.0);
        for (int i = 0; i < deg.size(); ++i) r[i] = deg[i] * DEG;
        return r;
    }

    static JointVector poseOf(const RobotModelProxy& p, const JointVector& rad)
    {
        JointVector pose(6, 0.0);
        EXPECT_EQ(p.calcForwardKin(rad, pose), RBTINTERF_NO_ERROR);
        return pose;
    }

    static JointVector shifted(const JointVector& pose, double dx, double dy, double dz)
    {
        JointVector p = pose;
        p[0] += dx;
        p[1] += dy;
        p[2] += dz;
        return p;
    }

    uint32_t line(const JointVector& target, const JointVector& secondTarget, double speed = 200)
    {
        return master->calcCooperativeLineInterp(target, startPose, startRad, secondTarget, secondPose, secondRad,
                                                 CYCLE, speed, 2000, 2000, 0, 20, 50, 50, 360, PROFILE_QUINTIC, points);
    }

    uint32_t arc(const JointVector& mid, const JointVector& end, const JointVector& secondMid,
                 const JointVector& secondEnd, bool full = false, int mode = 0, double speed = 200)
    {
        resetPointSet(points, 12);
        return master->calcCooperativeArcInterp(mid, end, startPose, startRad, secondMid, secondEnd, secondPose,
                                                secondRad, CYCLE, speed, 2000, 2000, 0, 30, 60, 60, 10000,
                                                PROFILE_QUINTIC, full, mode, points);
    }

    // Tool positions of robot r (0 the master, 1 the second) at every planned point.
    std::vector<Eigen::Vector3d> tool(int r) const
    {
        const KdlArm arm(r == 0 ? *master->getRobotModel() : *second->getRobotModel());
        std::vector<Eigen::Vector3d> out;
        for (std::size_t k = 0; k < pointCount(points); ++k) {
            const JointVector q = pointAt(points, k);
            JointVector part(6, 0.0);
            for (int i = 0; i < 6; ++i) part[i] = q[6 * r + i];
            out.push_back(arm.frame(part).p);
        }
        return out;
    }

    static double fastest(const std::vector<Eigen::Vector3d>& p)
    {
        double v = 0.0;
        for (std::size_t k = 1; k < p.size(); ++k) v = std::max(v, (p[k] - p[k - 1]).norm() / CYCLE);
        return v;
    }

    static constexpr double CYCLE = 0.001;
    std::shared_ptr<RobotModelProxy> master, second;
    JointVector startRad, secondRad, startPose, secondPose;
    AxisPointSet points;
};

Eigen::Vector3d coPosOf(const JointVector& pose) { return Eigen::Vector3d(pose[0], pose[1], pose[2]); }

struct CoLineCase {
    const char* label;
    double dx, dy, dz;  // the master's line
    double sx, sy, sz;  // the second robot's
};

void PrintTo(const CoLineCase& c, std::ostream* os) { *os << c.label; }

class CooperativeLines : public CooperativePair, public ::testing::WithParamInterface<CoLineCase> {};

// Each tool stays on its own straight line, both at one fraction of their lines in every
// cycle; the longer line cruises at the programmed speed and neither tool runs faster.
TEST_P(CooperativeLines, EachToolOnItsLineTimedByTheLongerOne)
{
    const CoLineCase& c = GetParam();
    const JointVector target = shifted(startPose, c.dx, c.dy, c.dz);
    const JointVector secondTarget = shifted(secondPose, c.sx, c.sy, c.sz);
    const double speed = 200;
    ASSERT_EQ(line(target, secondTarget, speed), RBTINTERF_NO_ERROR);
    ASSERT_EQ(points.size(), 12u);
    ASSERT_TRUE(equalLengths(points));
    ASSERT_GT(pointCount(points), 100u);
    const std::vector<Eigen::Vector3d> p1 = tool(0), p2 = tool(1);
    const Eigen::Vector3d s1 = coPosOf(startPose), e1 = coPosOf(target), s2 = coPosOf(secondPose),
                          e2 = coPosOf(secondTarget);
    const double L1 = (e1 - s1).norm(), L2 = (e2 - s2).norm();
    EXPECT_LT((p1.front() - s1).norm(), 0.01);
    EXPECT_LT((p2.front() - s2).norm(), 0.01);
    EXPECT_LT((p1.back() - e1).norm(), 0.01);
    EXPECT_LT((p2.back() - e2).norm(), 0.01);
    // The share of its line a tool has covered at p; a tool that stands stays at its start.
    const auto share = [](const Eigen::Vector3d& p, const Eigen::Vector3d& s, const Eigen::Vector3d& e, double& u) {
        const double L = (e - s).norm();
        if (L < 1e-9) {
            u = -1;
            return (p - s).norm();
        }
        const Eigen::Vector3d d = (e - s) / L;
        u = (p - s).dot(d) / L;
        return (p - s - u * L * d).norm();
    };
    for (std::size_t k = 0; k < p1.size(); ++k) {
        double u1 = 0, u2 = 0;
        ASSERT_LT(share(p1[k], s1, e1, u1), 0.01) << k;
        ASSERT_LT(share(p2[k], s2, e2, u2), 0.01) << k;
        if (u1 >= 0 && u2 >= 0) {
            ASSERT_NEAR(u1, u2, 1e-4) << k;
        }
    }
    const double v1 = fastest(p1), v2 = fastest(p2);
    EXPECT_LE(std::max(v1, v2), speed * 1.001);
    EXPECT_GT(std::max(v1, v2), speed * 0.95);
    // The shorter line is run at its share of the speed.
    EXPECT_NEAR(std::min(v1, v2) / std::max(v1, v2), std::min(L1, L2) / std::max(L1, L2), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Pair, CooperativeLines,
                         ::testing::Values(CoLineCase{"masterTwiceAsLong", 200, 0, -100, 100, 0, -50},
                                           CoLineCase{"secondTwiceAsLong", 0, 80, 0, -60, 0, 140},
                                           CoLineCase{"secondStands", 150, 50, 0, 0, 0, 0}));

// One arm's circle through three positions: centre, normal and radius.
struct CoCircle {
    Eigen::Vector3d c, n;
    double r;
};

CoCircle coCircleThrough(const Eigen::Vector3d& s, const Eigen::Vector3d& m, const Eigen::Vector3d& e)
{
    const Eigen::Vector3d n = (m - s).cross(e - s);
    Eigen::Matrix3d a;
    a.row(0) = 2 * (m - s);
    a.row(1) = 2 * (e - s);
    a.row(2) = n;
    const Eigen::Vector3d rhs(m.squaredNorm() - s.squaredNorm(), e.squaredNorm() - s.squaredNorm(), n.dot(s));
    const Eigen::Vector3d c = a.colPivHouseholderQr().solve(rhs);
    return CoCircle{c, n.normalized(), (s - c).norm()};
}

double coOffCircle(const CoCircle& k, const Eigen::Vector3d& p)
{
    const Eigen::Vector3d o = p - k.c;
    const double axial = o.dot(k.n);
    return std::hypot(axial, (o - axial * k.n).norm() - k.r);
}

// A point on the circle of centre c through start s (radius |s - c|) at angle deg about n.
JointVector coOnCircle(const JointVector& start, const Eigen::Vector3d& c, const Eigen::Vector3d& n, double deg)
{
    const Eigen::Vector3d p = c + Eigen::AngleAxisd(deg * DEG, n) * (coPosOf(start) - c);
    JointVector out = start;
    for (int i = 0; i < 3; ++i) out[i] = p[i];
    return out;
}

struct CoArcCase {
    const char* label;
    bool full;
    int mode;
    double midDeg, endDeg;  // both robots' points on their circles
};

void PrintTo(const CoArcCase& c, std::ostream* os) { *os << c.label; }

class CooperativeArcs : public CooperativePair, public ::testing::WithParamInterface<CoArcCase> {};

// Each tool on the circle through its own three points (a level circle of 100 mm for the
// master, an upright one of 40 mm for the second robot); a full circle comes back to the start.
TEST_P(CooperativeArcs, EachToolOnItsCircle)
{
    const CoArcCase& c = GetParam();
    const Eigen::Vector3d c1 = coPosOf(startPose) - Eigen::Vector3d(100, 0, 0);
    const Eigen::Vector3d c2 = coPosOf(secondPose) - Eigen::Vector3d(40, 0, 0);
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ(), y = -Eigen::Vector3d::UnitY();
    const JointVector mid = coOnCircle(startPose, c1, z, c.midDeg), end = coOnCircle(startPose, c1, z, c.endDeg);
    const JointVector smid = coOnCircle(secondPose, c2, y, c.midDeg), send = coOnCircle(secondPose, c2, y, c.endDeg);
    const double speed = 200;
    ASSERT_EQ(arc(mid, end, smid, send, c.full, c.mode, speed), RBTINTERF_NO_ERROR);
    ASSERT_TRUE(equalLengths(points));
    ASSERT_GT(pointCount(points), 100u);
    const std::vector<Eigen::Vector3d> p1 = tool(0), p2 = tool(1);
    const CoCircle k1 = coCircleThrough(coPosOf(startPose), coPosOf(mid), coPosOf(end));
    const CoCircle k2 = coCircleThrough(coPosOf(secondPose), coPosOf(smid), coPosOf(send));
    EXPECT_NEAR(k1.r, 100, 1e-6);
    EXPECT_NEAR(k2.r, 40, 1e-6);
    double far1 = 0.0, far2 = 0.0;
    for (std::size_t k = 0; k < p1.size(); ++k) {
        ASSERT_LT(coOffCircle(k1, p1[k]), 0.01) << k;
        ASSERT_LT(coOffCircle(k2, p2[k]), 0.01) << k;
        // One path parameter: both at the same share of their sweeps (equal here).
        const double a1 = std::atan2((p1[k] - k1.c).cross(coPosOf(startPose) - k1.c).norm(),
                                     (p1[k] - k1.c).dot(coPosOf(startPose) - k1.c));
        const double a2 = std::atan2((p2[k] - k2.c).cross(coPosOf(secondPose) - k2.c).norm(),
                                     (p2[k] - k2.c).dot(coPosOf(secondPose) - k2.c));
        ASSERT_NEAR(a1, a2, 1e-4) << k;
        far1 = std::max(far1, (p1[k] - coPosOf(startPose)).norm());
        far2 = std::max(far2, (p2[k] - coPosOf(secondPose)).norm());
    }
    const Eigen::Vector3d back1 = c.full ? coPosOf(startPose) : coPosOf(end);
    const Eigen::Vector3d back2 = c.full ? coPosOf(secondPose) : coPosOf(send);
    EXPECT_LT((p1.back() - back1).norm(), 0.01);
    EXPECT_LT((p2.back() - back2).norm(), 0.01);
    if (c.full) {
        // Around once: the far side of each circle is passed.
        EXPECT_GT(far1, 199.9);
        EXPECT_GT(far2, 79.9);
    }
    const double v1 = fastest(p1), v2 = fastest(p2);
    EXPECT_LE(std::max(v1, v2), speed * 1.001);
    EXPECT_GT(v1, speed * 0.95);
    EXPECT_NEAR(v2 / v1, 0.4, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Pair, CooperativeArcs,
                         ::testing::Values(CoArcCase{"arc", false, 0, 60, 120}, CoArcCase{"longWay", false, 0, 200, 90},
                                           CoArcCase{"fullFixedTool", true, 0, 90, 180}));

// A full circle with a fixed tool keeps the start orientation; modes 1 and 2 turn it with the
// circle (level circles for both robots, about their vertical axes).
TEST_F(CooperativePair, FullCircleOrientationModes)
{
    const Eigen::Vector3d c1 = coPosOf(startPose) - Eigen::Vector3d(100, 0, 0);
    const Eigen::Vector3d c2 = coPosOf(secondPose) - Eigen::Vector3d(40, 0, 0);
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
    const auto plan = [&](int mode) {
        ASSERT_EQ(arc(coOnCircle(startPose, c1, z, 90), coOnCircle(startPose, c1, z, 180),
                      coOnCircle(secondPose, c2, z, 90), coOnCircle(secondPose, c2, z, 180), true, mode),
                  RBTINTERF_NO_ERROR);
        EXPECT_TRUE(equalLengths(points));
        EXPECT_LT((tool(0).back() - coPosOf(startPose)).norm(), 0.01);
        EXPECT_LT((tool(1).back() - coPosOf(secondPose)).norm(), 0.01);
    };
    const KdlArm arm(*master->getRobotModel());
    const Eigen::Matrix3d r0 = arm.frame(START_DEG).r;
    plan(0);
    const std::size_t half = pointCount(points) / 2;
    JointVector q = pointAt(points, half);
    q.resize(6);
    EXPECT_LT((arm.frame(q).r - r0).norm(), 1e-4);
    plan(1);
    plan(2);
    q = pointAt(points, pointCount(points) / 2);
    q.resize(6);
    // Half way round the tool has turned by pi about the circle's axis.
    const Eigen::Matrix3d turned = Eigen::AngleAxisd(KIN_PI, z).toRotationMatrix() * r0;
    EXPECT_LT((arm.frame(q).r - turned).norm(), 0.02);
}

TEST_F(CooperativePair, RefusedMoves)
{
    const JointVector target = shifted(startPose, 100, 0, 0);
    const JointVector secondTarget = shifted(secondPose, 50, 0, 0);
    JointVector shortPose = secondTarget;
    shortPose.resize(5);
    JointVector nan = secondTarget;
    nan[1] = NAN;
    struct Refusal {
        const char* label;
        uint32_t code;
    };
    const auto check = [&](const Refusal& r) {
        EXPECT_EQ(r.code, INTERP_PROFILE_OR_SIZE) << r.label;
        EXPECT_EQ(pointCount(points), 0u) << r.label;
    };
    check({"second pose of five values", line(target, shortPose)});
    check({"second pose NaN", line(target, nan)});
    check({"zero speed", line(target, secondTarget, 0)});
    check({"negative speed", line(target, secondTarget, -5)});
    check({"NaN speed", line(target, secondTarget, NAN)});
    // Neither tool travels: nothing to time the move by.
    JointVector turned = startPose;
    turned[5] += 0.2;
    check({"only turning", line(turned, secondPose)});

    const Eigen::Vector3d c1 = coPosOf(startPose) - Eigen::Vector3d(100, 0, 0);
    const Eigen::Vector3d c2 = coPosOf(secondPose) - Eigen::Vector3d(40, 0, 0);
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ(), y = -Eigen::Vector3d::UnitY();
    const JointVector mid = coOnCircle(startPose, c1, z, 60), end = coOnCircle(startPose, c1, z, 120);
    const JointVector smid = coOnCircle(secondPose, c2, y, 60), send = coOnCircle(secondPose, c2, y, 120);
    check({"full circle mode 3", arc(mid, end, smid, send, true, 3)});
    check({"arc zero speed", arc(mid, end, smid, send, false, 0, 0)});
    JointVector shortMid = smid;
    shortMid.resize(5);
    check({"second mid of five values", arc(mid, end, shortMid, send)});
    // Three points on one line give no circle, for either robot: no straight line instead.
    const JointVector lineMid = shifted(startPose, 50, 0, 0), lineEnd = shifted(startPose, 100, 0, 0);
    const JointVector sLineMid = shifted(secondPose, 20, 0, 0), sLineEnd = shifted(secondPose, 40, 0, 0);
    EXPECT_EQ(arc(mid, end, sLineMid, sLineEnd), INTERP_NO_ARC);
    EXPECT_EQ(pointCount(points), 0u);
    EXPECT_EQ(arc(lineMid, lineEnd, smid, send), INTERP_NO_ARC);
    EXPECT_EQ(pointCount(points), 0u);
    EXPECT_EQ(arc(startPose, end, smid, send), INTERP_NO_ARC);
    EXPECT_EQ(pointCount(points), 0u);

    // Without a second robot there is no pair.
    std::shared_ptr<RobotModelProxy> alone = makeProxy();
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->calcCooperativeLineInterp(target, startPose, startRad, secondTarget, secondPose, secondRad, CYCLE,
                                               200, 2000, 2000, 0, 0, 0, 0, 0, PROFILE_QUINTIC, points),
              SYNC_NO_SLAVE_MODEL);
}

// A second-robot line through its unreachable region ends the plan with the kinematics code.
TEST_F(CooperativePair, UnreachableSecondPointEndsThePlan)
{
    const JointVector target = shifted(startPose, 100, 0, 0);
    const JointVector far = shifted(secondPose, 3000, 0, 0);
    const uint32_t code = line(target, far);
    EXPECT_NE(code, RBTINTERF_NO_ERROR);
    EXPECT_NE(code, INTERP_PROFILE_OR_SIZE);
    EXPECT_LT(pointCount(points), 20000u);
}

TEST_F(CooperativePair, StopRequestEndsThePlan)
{
    master->setStopPlanFlag(true);
    EXPECT_EQ(line(shifted(startPose, 100, 0, 0), shifted(secondPose, 50, 0, 0)), PLAN_STOPPED);
    EXPECT_LE(pointCount(points), 1u);
    master->setStopPlanFlag(false);
}

}  // namespace
