// The saddle seam of a branch pipe on a main pipe, checked with an independent forward
// kinematics against the intersection of the two cylinders.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <memory>

#include "interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "kdl_tool_frame.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"

namespace {

using namespace interptest;

// Both pipes are described in the workpiece frame. The branch is x² + y² = r² about z. The main
// pipe is (e + y)² + (z cos a - x sin a)² = R², so e shifts its axis to y = -e and alpha tilts it
// in the x-z plane. The angle is held in degrees here and has to be multiplied by DEG before it
// reaches the proxy.
struct Saddle {
    double R, r, e, alphaDeg;
};

// Seam point, in the workpiece frame, at angle t about the branch axis.
Eigen::Vector3d seamPoint(const Saddle& g, double t)
{
    // w is the sideways distance from the main pipe's axis. A seam exists at t only while |w| <=
    // R.
    const double a = g.alphaDeg * DEG, w = g.e + g.r * std::sin(t);
    // fabs keeps the root real for |w| > R, but the point returned then no longer lies on the main
    // pipe. For R 100, r 50, e 0 at pi/2, w is 50 and h is sqrt(7500), about 86.6.
    const double h = std::sqrt(std::fabs(g.R * g.R - w * w));
    // z is the main pipe equation solved for z: z cos a - x sin a = h.
    return {g.r * std::cos(t), g.r * std::sin(t), (h + g.r * std::cos(t) * std::sin(a)) / std::cos(a)};
}

// The bisector of the two pipe normals there (alpha 0).
Eigen::Vector3d seamBisector(const Saddle& g, double t)
{
    const Eigen::Vector3d p = seamPoint(g, t);
    // The branch normal is purely radial about z. The main pipe's normal has no x part, because at
    // alpha 0 that pipe runs along x. At t 0 with e 0 they are (1, 0, 0) and (0, 0, 1), which
    // gives a bisector of (0.707, 0, 0.707).
    const Eigen::Vector3d a = Eigen::Vector3d(p.x(), p.y(), 0).normalized();
    const Eigen::Vector3d b = Eigen::Vector3d(0, g.e + p.y(), p.z()).normalized();
    return (a + b).normalized();
}

// Each test calls place() before atAngle(), weld() or local(), because these rely on the origin
// and geometry set there. Poses and joints go in as radians, while the planned points come out in
// degrees.
class CylinderWeld : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::internal::CaptureStdout();
        proxy = makeProxy();
        testing::internal::GetCapturedStdout();
        // A fatal failure in SetUp keeps the test body from running, so nothing below dereferences
        // an empty proxy.
        ASSERT_TRUE(proxy);
        arm = std::make_unique<KdlArm>(*proxy->getRobotModel());
        // These two flags live outside the fixture. Without the reset, a limit code left by one
        // test would carry over into the next.
        rectLimit = RANGE_NOOVERLIMIT;
        speedLimit = SPEED_NOOVERLIMIT;
        startJoints = START_DEG * DEG;
        proxy->calcForwardKin(startJoints, startPose);
    }

    // Places the workpiece (frame axes along the base's) so that the seam point at angle 0
    // plus offset lies at the arm's start position.
    void place(const Saddle& g, const Eigen::Vector3d& offset = Eigen::Vector3d::Zero())
    {
        geometry = g;
        // Solved so that origin + seamPoint(0) + offset is the arm's start position. atAngle(0,
        // offset) therefore gives back startPose, which keeps the pose consistent with
        // startJoints.
        origin = Eigen::Vector3d(startPose[0], startPose[1], startPose[2]) - seamPoint(g, 0) - offset;
        const double frame[6] = {origin.x(), origin.y(), origin.z(), 0, 0, 0};
        const double param[4] = {g.R, g.r, g.e, g.alphaDeg * DEG};
        proxy->updateCylinderIntersectParam(frame, param);
    }
    // The start pose moved to the seam point at angle t (plus the start's offset).
    JointVector atAngle(double t, const Eigen::Vector3d& offset = Eigen::Vector3d::Zero()) const
    {
        // The orientation is copied from the start pose, so a test that wants a turn has to change
        // elements 3 to 5 itself.
        JointVector p = startPose;
        const Eigen::Vector3d q = origin + seamPoint(geometry, t) + offset;
        for (int i = 0; i < 3; ++i) p[i] = q[i];
        return p;
    }
    // acc serves as both acceleration and deceleration. The results land in the members endJoints
    // and points.
    uint32_t weld(const JointVector& mid, const JointVector& end, double speed = 20, double acc = 200,
                  int kind = PROFILE_QUINTIC, double cycle = 0.001, const JointVector* start = nullptr)
    {
        MotionRequest request = moveRequest(end, cycle, speed, acc, acc, kind);
        PathStart from;
        from.pose = start ? *start : startPose;
        // The joints stay startJoints even when another start pose is passed, so a start meant to
        // be planned must describe the same arm position.
        from.jointsRad = startJoints;
        return proxy->calcCylinderWeldingInterp(mid, request, from, endJoints, points);
    }
    // Six queues of three points each, standing for what the caller held before.
    void prefill()
    {
        points.clear();
        for (int i = 0; i < 6; ++i) {
            points.push_back(std::make_shared<PointQueue>());
            for (double v : {1.0, 2.0, 3.0}) points.back()->push_back(v);
        }
    }
    // Tool position of point k in the workpiece frame.
    Eigen::Vector3d local(std::size_t k) const { return arm->frame(pointAt(points, k)).p - origin; }

    std::shared_ptr<RobotModelProxy> proxy;
    std::unique_ptr<KdlArm> arm;
    // startJoints and endJoints are in radians. Dividing by DEG makes them comparable with the
    // values in points.
    JointVector startJoints, startPose = JointVector(6), endJoints;
    Saddle geometry{};
    Eigen::Vector3d origin;
    AxisPointSet points;
};

TEST_F(CylinderWeld, EveryPointLiesOnBothPipes)
{
    // In order: centred, offset, tilted, then offset and tilted the negative way. |e| + r stays
    // below R in all four (at most 70 against 120), so the seam exists at every angle.
    const Saddle cases[] = {{100, 50, 0, 0}, {100, 40, 20, 0}, {100, 50, 0, 10}, {120, 30, -40, -8}};
    for (const Saddle& g : cases) {
        SCOPED_TRACE(testing::Message() << "R " << g.R << " r " << g.r << " e " << g.e << " alpha " << g.alphaDeg);
        place(g);
        ASSERT_EQ(weld(atAngle(KIN_PI / 2), atAngle(KIN_PI)), RBTINTERF_NO_ERROR);
        ASSERT_TRUE(equalLengths(points));
        const std::size_t N = pointCount(points);
        // Also keeps the loop from passing on an empty plan and N - 1 from wrapping round.
        ASSERT_GT(N, 100u);
        const double a = g.alphaDeg * DEG;
        for (std::size_t k = 0; k < N; ++k) {
            const Eigen::Vector3d p = local(k);
            ASSERT_NEAR(std::hypot(p.x(), p.y()), g.r, 0.01) << k;
            // This is the main pipe's equation in squared form. A radial error d changes the
            // square by about 2 R d, so 0.01 mm at R 100 becomes a tolerance of 2 on 10000.
            ASSERT_NEAR(std::pow(g.e + p.y(), 2) + std::pow(p.z() * std::cos(a) - p.x() * std::sin(a), 2), g.R * g.R,
                        2.0 * g.R * 0.01)
                << k;
        }
        // The first point is the start itself, the last the end's seam point.
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(pointAt(points, 0)[i], START_DEG[i], 1e-6) << i;
        EXPECT_LT((local(N - 1) - seamPoint(g, KIN_PI)).norm(), 0.01);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(endJoints[i] / DEG, points[static_cast<std::size_t>(i)]->back(), 1e-9);
        // R 100, r 50 at t 0: (50, 0, 100).
        if (g.R == 100 && g.r == 50 && g.e == 0 && g.alphaDeg == 0) {
            EXPECT_LT((local(0) - Eigen::Vector3d(50, 0, 100)).norm(), 1e-6);
        }
    }
}

TEST_F(CylinderWeld, AStartOffTheSeamStaysAsFarOffAlongTheBisector)
{
    const Saddle g{100, 50, 0, 0};
    const Eigen::Vector3d off = 2.0 * seamBisector(g, 0);
    place(g, off);
    const JointVector start = atAngle(0, off);
    // The mid is shifted by the same 2 mm but the end lies on the seam itself. The offset is still
    // expected near the last point, so it has to come from the start and not be blended away
    // towards the end.
    ASSERT_EQ(weld(atAngle(KIN_PI / 2, 2.0 * seamBisector(g, KIN_PI / 2)), atAngle(KIN_PI), 20, 200, PROFILE_QUINTIC,
                   0.001, &start),
              RBTINTERF_NO_ERROR);
    const std::size_t N = pointCount(points);
    ASSERT_GT(N, 100u);
    for (std::size_t k = 0; k < N; k += 7) {
        const Eigen::Vector3d p = local(k);
        // The nearest seam point, and the offset along its bisector.
        double best = INFINITY, at = 0.0;
        const double guess = std::atan2(p.y(), p.x());
        // A step of 2e-5 rad is about 0.001 mm along a radius of 50, a tenth of the tolerance. The
        // window of 0.1 rad either side allows for the bisector leaning sideways, which shifts the
        // point's own angle from that of its seam point.
        for (double t = guess - 0.1; t < guess + 0.1; t += 2e-5) {
            const double dist = (p - seamPoint(g, t)).norm();
            if (dist < best) best = dist, at = t;
        }
        const double t = at;
        EXPECT_NEAR(best, 2.0, 0.01) << k;
        // Distance alone would also accept a point 2 mm off in another direction, so the whole
        // offset vector is compared.
        EXPECT_LT((p - seamPoint(g, t) - 2.0 * seamBisector(g, t)).norm(), 0.01) << k;
    }
}

TEST_F(CylinderWeld, SweepDirectionAndOrientationBlend)
{
    const Saddle g{100, 50, 0, 0};
    place(g);
    // A mid on the far side sends the torch the long way round: 0 -> -135 -> -270 degrees.
    ASSERT_EQ(weld(atAngle(-3 * KIN_PI / 4), atAngle(KIN_PI / 2)), RBTINTERF_NO_ERROR);
    const std::size_t N = pointCount(points);
    double swept = 0.0;
    for (std::size_t k = 1; k < N; ++k) {
        const Eigen::Vector3d a = local(k - 1), b = local(k);
        // atan2 of cross and dot product gives the signed angle between neighbouring points.
        // Summing these small steps avoids the wrap at pi, so -270 degrees stays distinct from
        // +90, although both end at the same place.
        swept += std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y());
    }
    EXPECT_NEAR(swept, -3 * KIN_PI / 2, 1e-3);

    // The end's orientation reached at the end, the start's at the start.
    JointVector end = atAngle(KIN_PI / 2), mid = atAngle(KIN_PI / 4);
    // End and mid are turned about different angles. The checks look at the first and last point,
    // so the mid's 0.1 rad must not show at either.
    end[3] += 0.2;
    mid[4] += 0.1;
    ASSERT_EQ(weld(mid, end), RBTINTERF_NO_ERROR);
    const Eigen::Matrix3d wanted = proxy->getRobotModel()->eulerToRotMatrix(end[3], end[4], end[5]);
    // The transpose times the reached rotation is the remaining error, whose angle is 0 when both
    // agree.
    const Eigen::AngleAxisd last(wanted.transpose() * arm->frame(pointAt(points, pointCount(points) - 1)).r);
    EXPECT_LT(std::fabs(last.angle()), 1e-4);
    const Eigen::AngleAxisd first(arm->frame(START_DEG).r.transpose() * arm->frame(pointAt(points, 0)).r);
    EXPECT_LT(std::fabs(first.angle()), 1e-6);
}

TEST_F(CylinderWeld, AngularSpeedIsCutToWhatTheSweepAllows)
{
    // Start on the seam at radius 50: v 1000 mm/s is 20 rad/s about the axis.
    const struct {
        // Over a sweep of 1 rad, 16 rad/s² gives sqrt(16) = 4 rad/s: speeding up takes 4² / (2 *
        // 16) = 0.5 rad and slowing down the other half. With 100 rad/s² the root would be 10, but
        // the expected peak is 5.
        const char* name;
        double from, to, accRad;
        double peak;  // rad/s
    } cases[] = {
        {"a / sqrt(phi a) above 5: 5 rad/s", 0, 1, 100, 5},
        {"a / sqrt(phi a) 4: sqrt(phi a)", 0, 1, 16, 4},
        {"negative sweep alike", 1, 0, 16, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Saddle g{100, 50, 0, 0};
        // place() puts angle 0 at the start. The origin is then recomputed for the case's own
        // angle and has to be sent to the proxy again, otherwise the test and the planner would
        // use different workpieces.
        place(g);
        // Move the seam so that the start sits at angle `from`.
        origin = Eigen::Vector3d(startPose[0], startPose[1], startPose[2]) - seamPoint(g, c.from);
        const double frame[6] = {origin.x(), origin.y(), origin.z(), 0, 0, 0};
        const double param[4] = {g.R, g.r, g.e, 0};
        proxy->updateCylinderIntersectParam(frame, param);
        const JointVector start = atAngle(c.from);
        ASSERT_EQ(
            weld(atAngle((c.from + c.to) / 2), atAngle(c.to), 1000, c.accRad * 50, PROFILE_CONST_ACC, 0.001, &start),
            RBTINTERF_NO_ERROR);
        double fastest = 0.0;
        for (std::size_t k = 1; k < pointCount(points); ++k) {
            const Eigen::Vector3d a = local(k - 1), b = local(k);
            fastest = std::max(
                fastest, std::fabs(std::atan2(a.x() * b.y() - a.y() * b.x(), a.x() * b.x() + a.y() * b.y())) / 0.001);
        }
        EXPECT_NEAR(fastest, c.peak, 0.03 * c.peak);
    }
}

TEST_F(CylinderWeld, GeometryFaultsEndThePlanWithTheCylinderCode)
{
    const struct {
        const char* name;
        Saddle g;
        const char* printed;
    } cases[] = {
        {"r above R", {50, 60, 0, 0}, "Error: R < r\n"},
        {"branch runs off the main pipe at pi/2", {100, 50, 60, 0}, "Error: sqrt(R*R - pow(r*sin(t)+e,2)) < 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Start at angle 0 on a seam that exists there.
        place(Saddle{100, 50, 0, 0});
        // Both poses are built while the good saddle is in force. The faulty one goes to the proxy
        // alone, so seamPoint() is not asked for a seam that does not exist.
        const JointVector mid = atAngle(KIN_PI / 2), end = atAngle(KIN_PI);
        const double frame[6] = {origin.x(), origin.y(), origin.z(), 0, 0, 0};
        const double param[4] = {c.g.R, c.g.r, c.g.e, 0};
        proxy->updateCylinderIntersectParam(frame, param);
        prefill();
        const auto kept = points[0];
        testing::internal::CaptureStdout();
        EXPECT_EQ(weld(mid, end), PLAN_CYLINDER_GEOMETRY);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.printed), std::string::npos) << out;
        // The queues are new; the caller's old ones untouched.
        ASSERT_EQ(points.size(), 6u);
        EXPECT_NE(points[0], kept);
        EXPECT_EQ(kept->size(), 3u);
        // Empty queues are demanded for r above R only. In the other case w = 60 + 50 sin t passes
        // 100 once sin t exceeds 0.8, so the fault appears part way through the sweep.
        EXPECT_TRUE(std::string(c.name) != "r above R" || pointCount(points) == 0);
    }
}

TEST_F(CylinderWeld, BadRequestsPlanNothing)
{
    place(Saddle{100, 50, 0, 0});
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const JointVector mid = atAngle(KIN_PI / 2), end = atAngle(KIN_PI);
    JointVector nanMid = mid, infEnd = end, shortEnd(5, 0.0), onAxis = startPose;
    nanMid[1] = nan;
    infEnd[4] = inf;
    // x and y are 0 in the workpiece frame here, so the start has no defined angle about the
    // branch.
    for (int i = 0; i < 3; ++i) onAxis[i] = origin[i] + (i == 2 ? 100 : 0);
    const struct {
        const char* name;
        JointVector mid, end;
        double speed, acc, cycle;
        int kind;
        const JointVector* start;
    } cases[] = {
        {"NaN in the mid pose", nanMid, end, 20, 200, 0.001, PROFILE_QUINTIC, nullptr},
        {"infinite end angle", mid, infEnd, 20, 200, 0.001, PROFILE_QUINTIC, nullptr},
        {"end of five values", mid, shortEnd, 20, 200, 0.001, PROFILE_QUINTIC, nullptr},
        {"speed 0", mid, end, 0, 200, 0.001, PROFILE_QUINTIC, nullptr},
        {"negative speed", mid, end, -20, 200, 0.001, PROFILE_QUINTIC, nullptr},
        {"NaN speed", mid, end, nan, 200, 0.001, PROFILE_QUINTIC, nullptr},
        {"acceleration 0", mid, end, 20, 0, 0.001, PROFILE_QUINTIC, nullptr},
        {"cycle 0", mid, end, 20, 200, 0, PROFILE_QUINTIC, nullptr},
        {"unknown profile kind", mid, end, 20, 200, 0.001, 2, nullptr},
        {"no sweep", startPose, startPose, 20, 200, 0.001, PROFILE_QUINTIC, nullptr},
        {"start on the branch axis", mid, end, 20, 200, 0.001, PROFILE_QUINTIC, &onAxis},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prefill();
        // Holding the pointer lets the test tell a queue left alone from one replaced by a new
        // one. Unlike a geometry fault, a refused request must leave the old queues in place.
        const auto kept = points[0];
        // 7.0 is a marker that shows whether a refused plan wrote to the end joints.
        endJoints = JointVector(6, 7.0);
        EXPECT_EQ(weld(c.mid, c.end, c.speed, c.acc, c.kind, c.cycle, c.start), INTERP_PROFILE_OR_SIZE);
        EXPECT_EQ(points[0], kept);
        EXPECT_EQ(kept->size(), 3u);
        EXPECT_EQ(endJoints[0], 7.0);
    }
    // A plan asked to stop stores nothing.
    proxy->setStopPlanFlag(true);
    EXPECT_EQ(weld(mid, end), PLAN_STOPPED);
    proxy->setStopPlanFlag(false);
}

}  // namespace
