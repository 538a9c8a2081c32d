// Arcs, splines and blends: the arc's tool point checked with an independent forward
// kinematics against the circle through the three positions, the spline against an
// independent B-spline fit, and the blend's length rules and continuity.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "kdl_tool_frame.h"
#include "kinematics/error_cells.h"
#include "temp_dir.h"

using namespace interptest;

namespace {

// Plans from START_DEG with a fresh robot per test. plan() fills points and toolAt() reads them,
// so planning comes first. start and startJoints describe the same pose, as position with Euler
// angles and as joint angles, and have to change together.
class ArcMove : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Discards what the factory prints. The capture ends before the assertion, so a failure
        // message still reaches the log.
        testing::internal::CaptureStdout();
        proxy = makeProxy();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(proxy);
        arm = std::make_unique<KdlArm>(*proxy->getRobotModel());
        // These cells are not members of the fixture and outlive a test, so a limit reported by an
        // earlier one is cleared here.
        overLimitAxis = 0;
        rectLimit = RANGE_NOOVERLIMIT;
        speedLimit = SPEED_NOOVERLIMIT;
        // Needs the proxy, so it can only be set once the robot has been built.
        start = poseOf(START_DEG);
        startJoints = START_DEG * DEG;
    }

    // Takes degrees and returns x, y, z in millimetres followed by three Euler angles in radians.
    JointVector poseOf(const JointVector& qDeg) const
    {
        JointVector pose(6);
        proxy->calcForwardKin(qDeg * DEG, pose);
        return pose;
    }

    // Uses a cycle of 1 ms and the same value for acceleration and deceleration. Speeds are in
    // mm/s; mid and end are poses, not joint values.
    uint32_t plan(const JointVector& mid, const JointVector& end, bool full = false, int mode = 0, double speed = 200.0,
                  double acc = 1000.0)
    {
        return proxy->calcCircleInterp(mid, moveRequest(end, 0.001, speed, acc, acc), PathStart{start, startJoints},
                                       full, mode, points);
    }

    // Planned points are in degrees, which is the unit KdlArm::frame takes, so no conversion is
    // needed here.
    Eigen::Vector3d toolAt(std::size_t k) const { return arm->frame(pointAt(points, k)).p; }

    std::shared_ptr<RobotModelProxy> proxy;
    std::unique_ptr<KdlArm> arm;
    JointVector start;
    JointVector startJoints;  // radians
    AxisPointSet points;
};

// Moves the position only; the three Euler angles stay as they are.
JointVector shifted(const JointVector& p, double dx, double dy, double dz)
{
    JointVector q(p);
    q[0] += dx;
    q[1] += dy;
    q[2] += dz;
    return q;
}

Eigen::Vector3d xyz(const JointVector& p) { return Eigen::Vector3d(p[0], p[1], p[2]); }

// Circumcentre by the vector formula (not the linear system the planner uses).
Eigen::Vector3d circumcentre(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c)
{
    // For a = (0,0,0), b = (2,0,0), c = (0,2,0) the normal n is (0,0,4), the cross product gives
    // (32,32,0), and dividing by 32 yields the centre (1,1,0). The points must not be collinear,
    // since n would then be zero.
    const Eigen::Vector3d u = b - a, w = c - a, n = u.cross(w);
    return a + (u.squaredNorm() * w - w.squaredNorm() * u).cross(n) / (2.0 * n.squaredNorm());
}

// Signed angle swept by the tool about axis, summed over the points.
double sweptAngle(const std::vector<Eigen::Vector3d>& ps, const Eigen::Vector3d& c, const Eigen::Vector3d& axis)
{
    // atan2 gives a step between -pi and pi, so neighbouring points must lie less than half a turn
    // apart. Summing the steps lets the total exceed pi, which tells long arcs and full turns from
    // short ones. Counter-clockwise about axis counts as positive.
    double total = 0.0;
    for (std::size_t k = 1; k < ps.size(); ++k) {
        const Eigen::Vector3d a = ps[k - 1] - c, b = ps[k] - c;
        total += std::atan2(axis.dot(a.cross(b)), a.dot(b));
    }
    return total;
}

struct ArcCase {
    const char* label;
    double mx, my, mz, ex, ey, ez;  // mid and end offsets from the start, mm
    bool longWay;  // the mid point lies on the long arc
};

// gtest finds this overload through the argument's namespace and prints the label in place of the
// struct's raw bytes.
void PrintTo(const ArcCase& c, std::ostream* os) { *os << c.label; }

// Joins the planning fixture with the case table, so the robot is rebuilt for each arc.
class ArcCases : public ArcMove, public ::testing::WithParamInterface<ArcCase> {};

TEST_P(ArcCases, ToolPointRunsOnTheCircleThroughTheThreePositions)
{
    const ArcCase& c = GetParam();
    const JointVector mid = shifted(start, c.mx, c.my, c.mz);
    const JointVector end = shifted(start, c.ex, c.ey, c.ez);
    ASSERT_EQ(plan(mid, end), RBTINTERF_NO_ERROR);
    const std::size_t N = pointCount(points);
    ASSERT_GT(N, 10u);
    ASSERT_TRUE(equalLengths(points));
    const Eigen::Vector3d S = xyz(start), M = xyz(mid), E = xyz(end);
    // The circle is worked out from the three requested positions alone, so an error in the
    // planner's own centre cannot hide in the reference.
    const Eigen::Vector3d C = circumcentre(S, M, E);
    const double r = (S - C).norm();
    const Eigen::Vector3d n = (M - S).cross(E - S).normalized();
    std::vector<Eigen::Vector3d> ps;
    double nearestMid = 1e9;
    for (std::size_t k = 0; k < N; ++k) {
        const Eigen::Vector3d p = toolAt(k);
        // The radius alone would accept a point anywhere on a sphere; the distance from the plane
        // in the next check narrows that to the circle.
        EXPECT_NEAR((p - C).norm(), r, 0.01) << "point " << k;
        EXPECT_NEAR((p - C).dot(n), 0.0, 0.01) << "point " << k;
        // The samples need not hit the mid point exactly. At 200 mm/s they lie up to 0.2 mm apart,
        // hence the 1 mm bound below and not 0.01 mm.
        nearestMid = std::min(nearestMid, (p - M).norm());
        ps.push_back(p);
    }
    EXPECT_NEAR((ps.front() - S).norm(), 0.0, 0.01);
    EXPECT_NEAR((ps.back() - E).norm(), 0.0, 0.01);
    EXPECT_LT(nearestMid, 1.0);  // the path passes the mid point
    // About the normal of the short arc's sense (start -> end the short way):
    const Eigen::Vector3d shortAxis = (S - C).cross(E - C).normalized();
    // About this axis the short way is positive and the long way negative. For midOnTheLongArc the
    // centre is (50,49) from the start and the radius about 70 mm; the short arc spans about 91
    // degrees, so the sweep is about -269 degrees or -4.69 rad.
    const double swept = sweptAngle(ps, C, shortAxis);
    if (c.longWay) {
        EXPECT_LT(swept, -KIN_PI);
    } else {
        EXPECT_GT(swept, 0.0);
        EXPECT_LT(swept, KIN_PI);
    }
}

INSTANTIATE_TEST_SUITE_P(Arcs, ArcCases,
                         ::testing::Values(ArcCase{"quarterInXY", 70.7, 29.3, 0, 100, 100, 0, false},
                                           ArcCase{"tiltedPlane", 40, 40, 30, 80, 0, 60, false},
                                           ArcCase{"midOnTheLongArc", -20, 50, 0, 100, 0, 0, true},
                                           ArcCase{"nearlyHalf", 50, 50, 0, 100, 0.5, 0, false}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(ArcMove, OrientationRunsFromStartToEnd)
{
    JointVector mid = shifted(start, 50, 50, 0), end = shifted(start, 100, 0, 0);
    // Only the last Euler angle changes, by 0.2 to the mid point and 0.4 to the end. The
    // orientation is checked at the two ends, not at the mid point.
    mid[5] += 0.2;
    end[5] += 0.4;
    ASSERT_EQ(plan(mid, end), RBTINTERF_NO_ERROR);
    const Eigen::Matrix3d first = arm->frame(pointAt(points, 0)).r;
    const Eigen::Matrix3d last = arm->frame(pointAt(points, pointCount(points) - 1)).r;
    // Rotation matrices are compared, not Euler angles, because different angle triples can
    // describe the same orientation.
    EXPECT_LT((first - proxy->eulerToRotMatrix(start[3], start[4], start[5])).norm(), 1e-6);
    EXPECT_LT((last - proxy->eulerToRotMatrix(end[3], end[4], end[5])).norm(), 1e-6);
}

TEST_F(ArcMove, FullCircleEndsAtTheStartAfterATurn)
{
    struct Case {
        const char* label;
        double mx, my;
        int mode;
    };
    for (const Case& c : {Case{"positive", 50, 50, 0}, Case{"negative", 50, -50, 0}}) {
        SCOPED_TRACE(c.label);
        const JointVector mid = shifted(start, c.mx, c.my, 0), end = shifted(start, 100, 0, 0);
        // With the full flag set, end only helps to define the circle; the path runs on past it
        // and back to the start.
        ASSERT_EQ(plan(mid, end, true, c.mode), RBTINTERF_NO_ERROR);
        const std::size_t N = pointCount(points);
        std::vector<Eigen::Vector3d> ps;
        for (std::size_t k = 0; k < N; ++k) ps.push_back(toolAt(k));
        EXPECT_NEAR((ps.back() - xyz(start)).norm(), 0.0, 0.01);
        // Both cases share the centre (50,0) from the start and a radius of 50 mm; only the side
        // of the mid point differs, and with it the sense of the turn.
        const Eigen::Vector3d C = circumcentre(xyz(start), xyz(mid), xyz(end));
        const double swept = sweptAngle(ps, C, Eigen::Vector3d::UnitZ());
        EXPECT_NEAR(std::fabs(swept), 2.0 * KIN_PI, 1e-3);
        EXPECT_EQ(swept > 0, c.my < 0);  // start, mid, end turn clockwise when the mid is above
        const Eigen::Matrix3d startR = proxy->eulerToRotMatrix(start[3], start[4], start[5]);
        // Half way round, a tool that turned with the circle would be furthest from its start
        // orientation, so this point tells the modes apart best.
        const Eigen::Matrix3d halfR = arm->frame(pointAt(points, N / 2)).r;
        if (c.mode == 0)
            EXPECT_LT((halfR - startR).norm(), 1e-6);  // the orientation stays
        else
            EXPECT_GT((halfR - startR).norm(), 0.5);  // turned with the circle
    }
}

// Full circles with a wrist free to turn a whole revolution: the orientation of every point
// against the rotation its mode stands for, worked out from the point's angle on the circle.
class FullCircleOrientation : public ArcMove {
protected:
    void SetUp() override
    {
        // The base sets start and startJoints with the default robot. They stay valid for the
        // second robot below, because only the limits differ, not the link lengths.
        ArcMove::SetUp();
        std::vector<AxisLimits> limits(6);
        // Indices 3 and 5 are the fourth and sixth axes. The default limit of 180 degrees either
        // way would leave them no room for a whole turn from the start pose.
        for (std::size_t i : {3u, 5u}) {
            limits[i].limitDeg = 720.0;
            limits[i].ratedVel = 720.0;
        }
        testing::internal::CaptureStdout();
        proxy = makeProxy(industrialParam(limits));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(proxy);
        // The arm is rebuilt from the new proxy's model, so planning and checking use the same
        // robot.
        arm = std::make_unique<KdlArm>(*proxy->getRobotModel());
    }

    // The start at START_DEG's position with the tool turned to the given Euler angles.
    void startWith(double a0, double a1, double a2)
    {
        start = poseOf(START_DEG);
        start[3] = a0;
        start[4] = a1;
        start[5] = a2;
        JointVector q(6);
        // A failed assertion in this helper leaves only the helper, not the calling test; the
        // failure is recorded and startJoints keeps its old value.
        ASSERT_EQ(proxy->calcInverseKin_RPY(start, START_DEG * DEG, q, IkConfig()), RBTINTERF_NO_ERROR);
        startJoints = q;
    }
};

Eigen::Matrix3d rotationAbout(const Eigen::Vector3d& axis, double angle)
{
    // The axis may have any length except zero, since it is normalized here. Positive angles
    // follow the right-hand rule.
    return Eigen::AngleAxisd(angle, axis.normalized()).toRotationMatrix();
}

TEST_F(FullCircleOrientation, ModesCarryTheToolAroundAsTheCircleFrameSays)
{
    // The start orientation is part of the case, because in mode 1 the result depends on how the
    // tool's z axis lies to the circle's normal.
    struct Case {
        const char* label;
        double a0, a1, a2;  // start tool orientation
        double mx, my, mz, ex, ey, ez;  // mid and end offsets, mm
        int mode;
        bool keepsStart;  // mode 1 with the tool's z axis along the circle's normal
    };
    const Case cases[] = {
        {"rigidTurnToolDown", KIN_PI, 0, 0, 50, 50, 0, 100, 0, 0, 2, false},
        {"rigidTurnTiltedPlane", KIN_PI, 0, 0, 40, 40, 30, 80, 0, 60, 2, false},
        {"carriedToolAlongNormal", KIN_PI, 0, 0, 50, 50, 0, 100, 0, 0, 1, true},
        {"carriedToolAgainstNormal", KIN_PI, 0, 0, 50, -50, 0, 100, 0, 0, 1, true},
        {"carriedTiltedTool", KIN_PI - 0.4, 0.2, 0, 50, 50, 0, 100, 0, 0, 1, false},
        {"carriedTiltedPlane", KIN_PI, 0, 0, 40, 40, 30, 80, 0, 60, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        startWith(c.a0, c.a1, c.a2);
        const JointVector mid = shifted(start, c.mx, c.my, c.mz), end = shifted(start, c.ex, c.ey, c.ez);
        ASSERT_EQ(plan(mid, end, true, c.mode), RBTINTERF_NO_ERROR);
        const std::size_t N = pointCount(points);
        ASSERT_GT(N, 100u);
        const Eigen::Vector3d S = xyz(start), M = xyz(mid), E = xyz(end);
        const Eigen::Vector3d C = circumcentre(S, M, E);
        // Either sense of the normal gives the same rotations: the angle changes sign with it.
        const Eigen::Vector3d n = (M - S).cross(E - S).normalized();
        // u1 points from the centre to the start and u2 a quarter turn further about n, so the
        // start lies at angle 0.
        const Eigen::Vector3d u1 = (S - C).normalized(), u2 = n.cross(u1);
        const Eigen::Matrix3d RS = proxy->eulerToRotMatrix(start[3], start[4], start[5]);
        // The sign decides which way mode 1 turns the tool back about its own z axis.
        const bool towardsNormal = RS.col(2).dot(n) >= 0.0;
        double phi = 0.0, lastAngle = 0.0, worst = 0.0, worstKeep = 0.0;
        for (std::size_t k = 0; k < N; ++k) {
            const ToolFrame f = arm->frame(pointAt(points, k));
            const Eigen::Vector3d r = f.p - C;
            const double a = std::atan2(r.dot(u2), r.dot(u1));
            // atan2 jumps at half a turn, and the remainder takes the jump out: going from 3.14 to
            // -3.14 is a difference of -6.28, which becomes about 0.003. So phi grows steadily up
            // to a full turn.
            if (k > 0) phi += std::remainder(a - lastAngle, 2.0 * KIN_PI);
            lastAngle = a;
            // Multiplying from the left turns the start orientation about the circle's normal, as
            // if the tool were fixed to the rotating circle. This alone is the expectation for
            // mode 2.
            Eigen::Matrix3d expected = rotationAbout(n, phi) * RS;
            // Multiplying from the right turns about the tool's own z axis, against the circle.
            // With z along or against the normal the two turns cancel and the start orientation
            // remains, which is what keepsStart marks.
            if (c.mode == 1) expected = expected * rotationAbout(Eigen::Vector3d::UnitZ(), towardsNormal ? -phi : phi);
            // The largest errors are kept and checked once after the loop, so a wrong mode gives
            // one message and not one per point.
            worst = std::max(worst, (f.r - expected).norm());
            worstKeep = std::max(worstKeep, (f.r - RS).norm());
            if (c.mode == 1) {
                // The tool's z axis keeps its direction in the circle frame.
                const Eigen::Vector3d z = rotationAbout(n, -phi) * f.r.col(2);
                EXPECT_LT((z - RS.col(2)).norm(), 1e-6) << "point " << k;
            }
        }
        // The size is compared because the sense of the turn follows from the order of the three
        // positions and n.
        EXPECT_NEAR(std::fabs(phi), 2.0 * KIN_PI, 1e-3);
        EXPECT_LT(worst, 1e-6);
        if (c.keepsStart)
            EXPECT_LT(worstKeep, 1e-6);
        else
            EXPECT_GT(worstKeep, 0.5);  // the orientation turned on the way
        const Eigen::Matrix3d last = arm->frame(pointAt(points, N - 1)).r;
        EXPECT_LT((last - RS).norm(), 1e-6);  // back at the start orientation
    }
}

TEST_F(ArcMove, PointsThatFormNoArcGiveALine)
{
    struct Case {
        const char* label;
        JointVector mid, end;
    };
    // About 0.044 mm sideways at 50 mm along the chord. Placed behind the start, at -50, the same
    // offset gives an angle of 179.95 degrees.
    const double tiny = std::tan(0.05 * DEG) * 50;  // 0.05 degree off the chord
    const Case cases[] = {
        {"collinear", shifted(start, 50, 0, 0), shifted(start, 100, 0, 0)},
        {"below0.1deg", shifted(start, 50, tiny, 0), shifted(start, 100, 0, 0)},
        {"above179.9deg", shifted(start, -50, tiny, 0), shifted(start, 100, 0, 0)},
        {"midAtStart", shifted(start, 0.05, 0, 0), shifted(start, 100, 50, 0)},
        {"endAtStart", shifted(start, 50, 50, 0), shifted(start, 0.05, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const uint32_t code = plan(c.mid, c.end);
        if (std::string(c.label) == "endAtStart") {
            // The end lies 0.05 mm from the start, so the fallback line may itself be too short to
            // plan. Both codes are accepted and no points are compared.
            EXPECT_TRUE(code == INTERP_NO_ARC || code == INTERP_NOTHING_TO_MOVE) << std::hex << code;
            continue;
        }
        // Here the code is a notice and not a refusal: the points are filled with the straight
        // move to the end, as the checks below show.
        ASSERT_EQ(code, INTERP_NO_ARC);
        const std::size_t N = pointCount(points);
        const Eigen::Vector3d S = xyz(start), E = xyz(c.end), dir = (E - S).normalized();
        // Every seventh point is enough to show a straight path. Taking away the part along dir
        // leaves the distance from the line through start and end.
        for (std::size_t k = 0; k < N; k += 7) {
            const Eigen::Vector3d p = toolAt(k) - S;
            EXPECT_LT((p - p.dot(dir) * dir).norm(), 0.01) << "point " << k;
        }
        EXPECT_NEAR((toolAt(N - 1) - E).norm(), 0.0, 0.01);
    }
}

TEST_F(ArcMove, SpeedsStayWithinTheirLimits)
{
    // The half circle is about 314 mm long, which leaves room to reach 300 mm/s. The short arc is
    // little more than 10 mm, whereas constant-acceleration ramps to 1000 mm/s at 300 mm/s^2 would
    // need about 3333 mm up and down, so the planner has to lower the speed.
    struct Case {
        const char* label;
        double mx, my, ex, ey;  // mid and end offsets in the horizontal plane, mm
        double speed, acc;
        bool reachesSpeed;
    };
    const Case cases[] = {
        {"halfCircle", 100, 100, 200, 0, 300, 800, true},
        // A negative sweep: the reduction of a speed the sweep cannot reach works on its size.
        {"longWayAround", -20, 50, 100, 0, 300, 800, true},
        {"shortArcTooShortForTheSpeed", 8, 2, 10, 0, 1000, 300, false},
        {"longWayTooShortForTheSpeed", -1, 3, 4, 0, 1000, 300, false},
    };
    const double cycle = 0.001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const JointVector mid = shifted(start, c.mx, c.my, 0), end = shifted(start, c.ex, c.ey, 0);
        ASSERT_EQ(plan(mid, end, false, 0, c.speed, c.acc), RBTINTERF_NO_ERROR);
        const std::size_t N = pointCount(points);
        std::vector<double> v;
        for (std::size_t k = 1; k < N; ++k) {
            // checkJointSpeed is given radians, while the planned points are in degrees.
            EXPECT_EQ(proxy->checkJointSpeed(pointAt(points, k - 1) * DEG, pointAt(points, k) * DEG, cycle, 6, false),
                      SPEED_NOOVERLIMIT);
            // The path speed is taken from the tool's real displacement per cycle, so it covers
            // the kinematics as well as the speed profile.
            v.push_back((toolAt(k) - toolAt(k - 1)).norm() / cycle);
        }
        double peakV = 0, peakA = 0;
        for (std::size_t k = 0; k < v.size(); ++k) {
            peakV = std::max(peakV, v[k]);
            // The first speed has no predecessor, so acceleration is counted from the second on.
            if (k > 0) peakA = std::max(peakA, std::fabs(v[k] - v[k - 1]) / cycle);
        }
        // The margins of 1 and 2 percent allow for the error of taking speed and acceleration from
        // differences of sampled positions.
        EXPECT_LE(peakV, c.speed * 1.01);
        if (c.reachesSpeed) {
            EXPECT_GT(peakV, c.speed * 0.9);
        }
        EXPECT_LE(peakA, c.acc * 1.02);
    }
}

TEST_F(ArcMove, BadInputIsRefused)
{
    const JointVector mid = shifted(start, 50, 50, 0), end = shifted(start, 100, 0, 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each call spoils one argument and leaves the others valid, so the refusal can be traced to
    // it. NaN and infinity matter because comparisons such as speed <= 0 let them pass.
    EXPECT_EQ(plan(shifted(mid, nan, 0, 0), end), INTERP_PROFILE_OR_SIZE);
    EXPECT_EQ(plan(mid, shifted(end, inf, 0, 0)), INTERP_PROFILE_OR_SIZE);
    EXPECT_EQ(plan(mid, end, false, 0, 0.0), INTERP_PROFILE_OR_SIZE);
    EXPECT_EQ(plan(mid, end, false, 0, -5.0), INTERP_PROFILE_OR_SIZE);
    EXPECT_EQ(plan(mid, end, false, 0, 100.0, 0.0), INTERP_PROFILE_OR_SIZE);
    EXPECT_EQ(plan(mid, end, false, 0, nan), INTERP_PROFILE_OR_SIZE);
    // A pose needs six values; both a shorter and a longer one are refused.
    EXPECT_EQ(plan(JointVector{1, 2, 3}, end), INTERP_PROFILE_OR_SIZE);
    EXPECT_EQ(plan(mid, JointVector{1, 2, 3, 4, 5, 6, 7}), INTERP_PROFILE_OR_SIZE);
}

// ---------------------------------------------------------------- splines

class SplineMove : public ArcMove {
protected:
    // Makes one column per taught point and one row per axis, in radians, which is the layout
    // calcSplineInterp takes.
    Eigen::MatrixXd taughtOf(const std::vector<JointVector>& deg) const
    {
        Eigen::MatrixXd m(6, static_cast<Eigen::Index>(deg.size()));
        for (std::size_t j = 0; j < deg.size(); ++j)
            for (int i = 0; i < 6; ++i) m(i, static_cast<Eigen::Index>(j)) = deg[j][i] * DEG;
        return m;
    }
};

// The reference fit: the chord parameters of the tool positions, the joint values and the
// sample parameters go to scipy; its values come back one line per sample.
std::vector<std::vector<double>> scipySpline(const std::vector<double>& u, const Eigen::MatrixXd& Q,
                                             const std::vector<double>& at)
{
    testsupport::TempDir dir;
    const std::string in = dir.path() + "/in.txt", script = dir.path() + "/fit.py";
    {
        std::ofstream f(in);
        // Seventeen significant digits bring a double back unchanged, so the text file adds no
        // error to the comparison at 1e-9.
        f.precision(17);
        for (double x : u) f << x << ' ';
        f << '\n';
        // The matrix has a taught point per column but the script wants one per line, so the outer
        // loop runs over columns. The first line holds the parameters, and the samples follow
        // after AT.
        for (Eigen::Index j = 0; j < Q.cols(); ++j) {
            for (Eigen::Index i = 0; i < Q.rows(); ++i) f << Q(i, j) << ' ';
            f << '\n';
        }
        f << "AT\n";
        for (double x : at) f << x << '\n';
    }
    {
        std::ofstream f(script);
        // Fits one cubic spline per axis with zero first derivative at both ends, then transposes
        // the result so that a printed line holds the six axis values of one sample.
        f << "import sys, numpy as np\n"
             "from scipy.interpolate import make_interp_spline\n"
             "lines = open(sys.argv[1]).read().split('AT\\n')\n"
             "rows = [list(map(float, l.split())) for l in lines[0].strip().split('\\n')]\n"
             "u = np.array(rows[0]); Q = np.array(rows[1:])\n"
             "at = np.array(list(map(float, lines[1].split())))\n"
             "cols = [make_interp_spline(u, Q[:, i], k=3, bc_type=([(1, 0.0)], [(1, 0.0)]))(at)\n"
             "        for i in range(Q.shape[1])]\n"
             "for row in np.array(cols).T: print(' '.join(repr(float(x)) for x in row))\n";
    }
    std::vector<std::vector<double>> out;
    // Error output is merged into the same stream, so a Python traceback ends up in text, where
    // the search for "Error" finds it.
    FILE* p = ::popen(("/usr/bin/python3 " + script + " " + in + " 2>&1").c_str(), "r");
    // The empty result makes the caller's size check fail, so a missing reference cannot pass as a
    // match.
    if (!p) return out;
    char buf[4096];
    std::string text;
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    ::pclose(p);
    if (text.find("Error") != std::string::npos) ADD_FAILURE() << text;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream ls(line);
        std::vector<double> row;
        // Text that is no number ends the row early or leaves it empty; the caller's check for six
        // values per row then catches it.
        double x;
        while (ls >> x) row.push_back(x);
        out.push_back(row);
    }
    return out;
}

TEST_F(SplineMove, PlannedJointsEqualTheReferenceFit)
{
    // The first set has four points, the fewest that are accepted; the second has seven, so that
    // the fit gets more inner knots.
    const std::vector<std::vector<JointVector>> sets = {
        {START_DEG, {10, 15, -5, 5, 35, 10}, {20, 10, 0, 10, 30, 5}, {30, 20, -10, 0, 40, 0}},
        {START_DEG,
         {5, 12, -8, 2, 38, 3},
         {12, 14, -4, 4, 36, 6},
         {18, 11, 0, 6, 33, 2},
         {25, 16, -6, 3, 37, 1},
         {30, 20, -10, 0, 40, 0},
         {34, 22, -12, -2, 42, -3}},
    };
    const double speed = 150.0, cycle = 0.001;
    for (const auto& set : sets) {
        SCOPED_TRACE(set.size());
        const Eigen::MatrixXd Q = taughtOf(set);
        ASSERT_EQ(proxy->calcSplineInterp(Q, speed, cycle, points), RBTINTERF_NO_ERROR);
        // Parameters follow the distance between tool positions and not the point index. Chords of
        // 30, 50 and 20 mm would give 0, 0.3, 0.8 and 1.
        std::vector<double> u{0.0};
        double L = 0.0;
        for (std::size_t j = 1; j < set.size(); ++j) {
            L += (xyz(poseOf(set[j])) - xyz(poseOf(set[j - 1]))).norm();
            u.push_back(L);
        }
        for (double& x : u) x /= L;
        // The duration is the chord length over the speed, with no ramps, so equal time steps are
        // equal steps of the spline parameter.
        const double T = L / speed;
        // The added 0.1 keeps a quotient such as 999.9999 from being cut to 999. It can also let
        // the last sample lie up to a tenth of a cycle past the end.
        const long N = static_cast<long>(T / cycle + 0.1);
        // N points at k * cycle / T, and the end itself when the last of them falls short.
        const bool endShort = N * cycle / T < 1.0;
        ASSERT_EQ(pointCount(points), static_cast<std::size_t>(N + (endShort ? 1 : 0)));
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(points[static_cast<std::size_t>(i)]->back(), Q(i, Q.cols() - 1) / DEG, 1e-9);
        std::vector<double> at;
        // Counting starts at 1 because the start pose is not among the planned points. Clamping to
        // 1 covers a last sample that lies past the end.
        for (long k = 1; k <= N; ++k) at.push_back(std::min(1.0, k * cycle / T));
        const auto ref = scipySpline(u, Q, at);
        // Compares only the N regular samples; an extra end point has no reference row and is
        // covered by the check of the last values above.
        ASSERT_EQ(ref.size(), at.size());
        for (std::size_t k = 0; k < at.size(); ++k) {
            ASSERT_EQ(ref[k].size(), 6u) << "scipy: " << k;
            for (int i = 0; i < 6; ++i)
                ASSERT_NEAR(points[static_cast<std::size_t>(i)]->at(k) * DEG, ref[k][static_cast<std::size_t>(i)], 1e-9)
                    << "point " << k << " axis " << i;
        }
        // Equal joint values do not yet show that the motion is allowed, so neighbouring points
        // are also checked against the axis speed limits.
        for (std::size_t k = 1; k < pointCount(points); ++k)
            EXPECT_EQ(proxy->checkJointSpeed(pointAt(points, k - 1) * DEG, pointAt(points, k) * DEG, cycle, 6, false),
                      SPEED_NOOVERLIMIT);
    }
}

TEST_F(SplineMove, FourPointsGiveTheClampedKnots)
{
    const std::vector<JointVector> set = {
        START_DEG, {10, 15, -5, 5, 35, 10}, {20, 10, 0, 10, 30, 5}, {30, 20, -10, 0, 40, 0}};
    const Eigen::MatrixXd Q = taughtOf(set);
    std::vector<double> knots;
    Eigen::MatrixXd control;
    ASSERT_EQ(proxy->getInterpolation()->calcSplineControlPoints(Q, knots, control), RBTINTERF_NO_ERROR);
    const double h0 = (xyz(poseOf(set[1])) - xyz(poseOf(set[0]))).norm();
    const double h1 = (xyz(poseOf(set[2])) - xyz(poseOf(set[1]))).norm();
    const double h2 = (xyz(poseOf(set[3])) - xyz(poseOf(set[2]))).norm();
    const double D = h0 + h1 + h2;
    // Four equal knots at each end make the cubic spline start and end exactly at the first and
    // last point. The two inner knots are the chord parameters of the middle points.
    const std::vector<double> expected{0, 0, 0, 0, h0 / D, (h0 + h1) / D, 1, 1, 1, 1};
    ASSERT_EQ(knots.size(), expected.size());
    for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_NEAR(knots[i], expected[i], 1e-12) << i;
    // Four points and two end slopes give six conditions, hence six control points; with degree 3
    // that needs the 10 knots above.
    EXPECT_EQ(control.cols(), 6);
}

TEST_F(SplineMove, RefusalsAsATable)
{
    const JointVector a = START_DEG;
    JointVector b = START_DEG, c = START_DEG, d = START_DEG;
    // Turning only the last axis leaves the tool position unchanged, so the chord lengths are zero
    // and there is no length to scale the parameters by.
    b[5] += 10;
    c[5] += 20;
    d[5] += 30;  // the wrist's last axis only: the tool point does not move
    const std::vector<JointVector> moving = {
        START_DEG, {10, 15, -5, 5, 35, 10}, {20, 10, 0, 10, 30, 5}, {30, 20, -10, 0, 40, 0}};
    Eigen::MatrixXd wrongRows = Eigen::MatrixXd::Zero(5, 4);
    Eigen::MatrixXd nanPoints = taughtOf(moving);
    // Spoils one joint value in the middle of an otherwise valid set, so the planner has to look
    // at more than the end points.
    nanPoints(2, 1) = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        Eigen::MatrixXd Q;
        double speed;
        uint32_t code;
    };
    // The oversized matrix is all zeros, so its points coincide as well. That it gives the size
    // code and not the one for nothing to move shows that the size is judged first.
    const Case cases[] = {
        {"threePoints", taughtOf({moving[0], moving[1], moving[2]}), 100, PLAN_TOO_FEW_POINTS},
        {"wrongRows", wrongRows, 100, PLAN_JOINT_COUNT},
        {"wristOnly", taughtOf({a, b, c, d}), 100, INTERP_NOTHING_TO_MOVE},
        {"nanPoint", nanPoints, 100, INTERP_PROFILE_OR_SIZE},
        {"zeroSpeed", taughtOf(moving), 0, INTERP_PROFILE_OR_SIZE},
        {"infiniteSpeed", taughtOf(moving), std::numeric_limits<double>::infinity(), INTERP_PROFILE_OR_SIZE},
        {"oversized", Eigen::MatrixXd::Zero(6, MAX_SPLINE_POINTS + 1), 100, INTERP_PROFILE_OR_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Empties the result, so a case does not start with points of an earlier one.
        points.clear();
        EXPECT_EQ(proxy->calcSplineInterp(c.Q, c.speed, 0.001, points), c.code);
    }
}

// ---------------------------------------------------------------- flyby

class FlybyBlend : public ArcMove {
protected:
    // Axis 0 moves at unit steps into and out of the blend across span; the others stand.
    FlybyEnds ends(double span, double stepIn = 1.0, double stepOut = 1.0) const
    {
        // A is the blend's start, with B and C one and two cycles before it; D is its end, with E
        // and F one and two cycles after. With a span of 10 and unit steps, axis 0 reads -2, -1, 0
        // and then 10, 11, 12.
        FlybyEnds e{JointVector(6, 0.0), JointVector(6, 0.0), JointVector(6, 0.0),
                    JointVector(6, 0.0), JointVector(6, 0.0), JointVector(6, 0.0)};
        e.A[0] = 0;
        e.B[0] = -stepIn;
        e.C[0] = -2 * stepIn;
        e.D[0] = span;
        e.E[0] = span + stepOut;
        e.F[0] = span + 2 * stepOut;
        return e;
    }
};

TEST_F(FlybyBlend, LengthFollowsTheRequestAndTheLevel)
{
    // A span of 10 at unit steps takes 10 cycles by itself. A request of 15 is 1.5 times that and
    // stays; 16 is more and falls back to 10, which gives 11 points. A shorter request such as 6
    // is kept.
    struct Case {
        const char* label;
        int pl, requested;
        std::size_t appended;  // count + 1
    };
    const Case cases[] = {
        {"pl0OnlyD", 0, 12, 1},     {"ratio1.5Stays", 1, 15, 16},    {"above1.5Capped", 1, 16, 11},
        {"belowMaxStays", 1, 6, 7}, {"negativePlAsZero", -3, 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AxisPointSet buf;
        // The planner appends to the set, so it needs one empty queue per axis beforehand.
        resetPointSet(buf, 6);
        ASSERT_EQ(proxy->calcFlybyInterp(ends(10.0), 0.001, c.pl, c.requested, buf), RBTINTERF_NO_ERROR);
        for (const auto& q : buf) EXPECT_EQ(q->size(), c.appended);
        EXPECT_DOUBLE_EQ(buf[0]->back(), 10.0);
        // A blend of several points includes A, where axis 0 is 0. At level 0 or below only D is
        // written, so the first point is also the last.
        EXPECT_DOUBLE_EQ(buf[0]->front(), c.appended > 1 ? 0.0 : 10.0);
    }
    AxisPointSet buf;
    resetPointSet(buf, 6);
    FlybyEnds bad = ends(10.0);
    // One entry with five axes must stop the call before it writes to any queue, so that a move
    // already in the buffer would not get uneven lengths.
    bad.E = JointVector(5, 0.0);
    EXPECT_EQ(proxy->calcFlybyInterp(bad, 0.001, 1, 10, buf), INTERP_PROFILE_OR_SIZE);
    EXPECT_EQ(buf[0]->size(), 0u);
}

TEST_F(FlybyBlend, SpeedAndAccelerationAreContinuousAtBothEnds)
{
    // Constant acceleration into and out of the blend: the ends' finite differences match.
    const double cycle = 0.001;
    FlybyEnds e{JointVector(6, 0.0), JointVector(6, 0.0), JointVector(6, 0.0),
                JointVector(6, 0.0), JointVector(6, 0.0), JointVector(6, 0.0)};
    auto in = [](double k) { return 0.5 * k + 0.001 * k * k; };  // k cycles before A: negative
    // Gives 0, -0.499 and -0.996: the steps into the blend are 0.497 and 0.499, so the change per
    // cycle is 0.002.
    e.A[0] = in(0);
    e.B[0] = in(-1);
    e.C[0] = in(-2);
    auto out = [](double k) { return 20.0 + 0.9 * k - 0.002 * k * k; };
    // Gives 20, 20.898 and 21.792, so the steps out of the blend shrink from 0.898 to 0.894.
    e.D[0] = out(0);
    e.E[0] = out(1);
    e.F[0] = out(2);
    AxisPointSet buf;
    resetPointSet(buf, 6);
    ASSERT_EQ(proxy->calcFlybyInterp(e, cycle, 2, 30, buf), RBTINTERF_NO_ERROR);
    // Puts the neighbouring points around the blend, so one series of steps runs from C through A
    // and D to F.
    std::vector<double> p{e.C[0], e.B[0]};
    for (std::size_t k = 0; k < buf[0]->size(); ++k) p.push_back(buf[0]->at(k));
    p.push_back(e.E[0]);
    p.push_back(e.F[0]);
    // At A (index 2) and at D (index size - 3) the step and its change carry over from the
    // neighbouring move, up to the finite differences' own error.
    auto step = [&](std::size_t k) { return p[k] - p[k - 1]; };
    const std::size_t a = 2, d = p.size() - 3;
    // Index k is the first step after the joint: the first one inside the blend at A, and the one
    // from D to E at the end. It is compared with the step before it, on the other side of the
    // joint.
    for (std::size_t k : {a + 1, d + 1}) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(step(k), step(k - 1), 0.005);
        EXPECT_NEAR(step(k + 1) - step(k), step(k) - step(k - 1), 0.005);
    }
}

}  // namespace

namespace {

// The laser hole, checked in the start frame with the independent forward kinematics.
class LaserCircle : public ArcMove {
protected:
    // Mode 0 uses quintic ramps and mode 1 constant acceleration. The overlap is a length along
    // the circle in mm, not an angle.
    uint32_t cut(double radius, double overlap, double speed, double acc, int mode)
    {
        return proxy->calcLaserCircleInterp(start, startJoints, radius, overlap, 0.001, speed, acc, acc, mode, points);
    }
    // Tool point k in the start frame.
    Eigen::Vector3d local(std::size_t k) const
    {
        // The transpose of the start rotation is its inverse, so the result is the offset from the
        // start point as seen in the start tool frame.
        const ToolFrame f0 = arm->frame(START_DEG);
        return f0.r.transpose() * (toolAt(k) - f0.p);
    }
    // The smallest distance of the planned points from, to, p (start frame).
    double nearest(const Eigen::Vector3d& p, std::size_t from, std::size_t to) const
    {
        // Starting at infinity makes an empty range fail any upper bound in place of passing it.
        // The point at index to is not included.
        double best = INFINITY;
        for (std::size_t k = from; k < to; ++k) best = std::min(best, (local(k) - p).norm());
        return best;
    }
};

TEST_F(LaserCircle, LeadInThenOneTurnAndTheOverlapAroundTheStart)
{
    const double r = 10.0, overlap = 3.0;
    // The lead-in is a half circle from the start to (r,0,0) with radius r/2, about 15.7 mm long.
    // The limit v^2 is compared with is 15708 at 1000 mm/s^2, well above 400, and 7854 at 500
    // mm/s^2, well below 40000.
    struct Case {
        const char* label;
        double speed, acc;
        int mode;
    };
    // 20 mm/s is reached within the lead-in; 200 mm/s with 500 mm/s^2 is not (v^2 > pi a r/2).
    const Case cases[] = {{"reached, quintic", 20, 1000, 0},
                          {"reached, constant acceleration", 20, 1000, 1},
                          {"short lead-in, quintic", 200, 500, 0},
                          {"short lead-in, constant acceleration", 200, 500, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(cut(r, overlap, c.speed, c.acc, c.mode), RBTINTERF_NO_ERROR);
        ASSERT_TRUE(equalLengths(points));
        const std::size_t N = pointCount(points);
        ASSERT_GT(N, 100u);
        EXPECT_LT(local(0).norm(), 1e-6);  // the first point is the start
        // The lead-in runs over +y, the circle leaves its end towards -y.
        std::size_t junction = 1;
        while (junction < N && local(junction).y() >= -1e-9) ++junction;
        ASSERT_LT(junction, N);
        // The loop stops at the first point with negative y, so one step back is the last point of
        // the lead-in.
        --junction;
        // Points lie a step apart: the nearest is within half a step of any point passed.
        const double tol = c.speed * 0.001 / 2 + 0.005;
        // This is the top of the lead-in half circle, which shows that it runs over +y and is not
        // a straight line to the ring.
        EXPECT_LT(nearest({r / 2, r / 2, 0}, 0, junction), tol);
        // Constant-acceleration ramps end where their speeds take them, up to a step short.
        EXPECT_LT(nearest({r, 0, 0}, junction, junction + 1), c.mode == 0 ? 0.05 : 2 * tol);
        double leadIn = 0.0, circle = 0.0;
        for (std::size_t k = 0; k < N; ++k) {
            const Eigen::Vector3d p = local(k);
            EXPECT_NEAR(p.z(), 0.0, 1e-6);
            // Up to the junction the distance is taken from the lead-in's centre at (r/2,0,0), and
            // after it from the start point, which is the centre of the hole.
            if (k <= junction)
                leadIn = std::max(leadIn, std::fabs((p - Eigen::Vector3d(r / 2, 0, 0)).norm() - r / 2));
            else
                circle = std::max(circle, std::fabs(p.norm() - r));
            // The start orientation throughout.
            const Eigen::AngleAxisd turn(arm->frame(START_DEG).r.transpose() * arm->frame(pointAt(points, k)).r);
            // Stops at the first wrong orientation, as a turned tool would otherwise report a
            // failure for each point.
            ASSERT_LT(std::fabs(turn.angle()), 1e-4) << k;
        }
        EXPECT_LT(leadIn, 0.01);
        EXPECT_LT(circle, 0.05);
        for (const Eigen::Vector3d& p :
             {Eigen::Vector3d(0, -r, 0), Eigen::Vector3d(-r, 0, 0), Eigen::Vector3d(0, r, 0)})
            EXPECT_LT(nearest(p, junction, N), tol) << p.transpose();
        // Round from +x towards -y: once and the overlap.
        std::vector<Eigen::Vector3d> ring;
        // Begins at the junction itself, so the step from the lead-in onto the ring counts towards
        // the sweep.
        for (std::size_t k = junction; k < N; ++k) ring.push_back(local(k));
        // Going from +x to -y is negative about z, hence the minus sign. An overlap of 3 mm on a
        // radius of 10 mm adds 0.3 rad, about 6.58 rad in all.
        EXPECT_NEAR(-sweptAngle(ring, Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitZ()), 2 * KIN_PI + overlap / r,
                    c.mode == 0 ? 0.01 : 0.05);
        // No jump of the path speed where the parts meet; the cut ends at rest.
        const double before = (local(junction) - local(junction - 1)).norm();
        // Compares the last step of the lead-in with the first on the ring; a stop or a new ramp
        // between the parts would make them differ.
        const double after = (local(junction + 1) - local(junction)).norm();
        EXPECT_NEAR(after, before, 0.1 * before + 1e-4);
        // The acceleration times the squared cycle of 1 ms is the change of a step per cycle,
        // 0.001 mm at 1000 mm/s^2. A last step of that size means that the speed has come down to
        // zero.
        EXPECT_LT((local(N - 1) - local(N - 2)).norm(), c.acc * 1e-6 + 1e-4);
        // The speed is kept.
        double fastest = 0.0;
        // The bound applies to the short lead-in cases too, where the requested speed is not
        // reached before the ring.
        for (std::size_t k = 1; k < N; ++k) fastest = std::max(fastest, (local(k) - local(k - 1)).norm() / 0.001);
        EXPECT_LT(fastest, c.speed * 1.02);
    }
}

TEST_F(LaserCircle, RefusalsPlanNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* label;
        double radius, overlap, speed, acc;
        int mode;
        uint32_t code;
    };
    // Unlike the arc through three points, a circle that cannot be planned has no straight line to
    // fall back on, so INTERP_NO_ARC leaves the points empty here.
    const Case cases[] = {
        {"radius too small for the lead-in", 0.1, 1, 20, 1000, 0, INTERP_NO_ARC},
        {"radius 0", 0, 1, 20, 1000, 0, INTERP_PROFILE_OR_SIZE},
        {"negative radius", -10, 1, 20, 1000, 0, INTERP_PROFILE_OR_SIZE},
        {"NaN radius", nan, 1, 20, 1000, 0, INTERP_PROFILE_OR_SIZE},
        {"NaN overlap", 10, nan, 20, 1000, 0, INTERP_PROFILE_OR_SIZE},
        {"speed 0", 10, 1, 0, 1000, 0, INTERP_PROFILE_OR_SIZE},
        {"negative acceleration", 10, 1, 20, -5, 0, INTERP_PROFILE_OR_SIZE},
        {"unknown ramp kind", 10, 1, 20, 1000, 2, INTERP_PROFILE_OR_SIZE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cut(c.radius, c.overlap, c.speed, c.acc, c.mode), c.code);
        EXPECT_EQ(pointCount(points), 0u);
    }
    // Shortens only the start pose; the start joints stay valid, so the refusal must come from the
    // pose's size.
    JointVector five(start);
    five.resize(5);
    EXPECT_EQ(proxy->calcLaserCircleInterp(five, startJoints, 10, 1, 0.001, 20, 1000, 1000, 0, points),
              INTERP_PROFILE_OR_SIZE);
}

}  // namespace
