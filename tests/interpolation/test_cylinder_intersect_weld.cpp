// Saddle welds with a two-axis positioner: the torch frame on the seam, the approach to the
// aligned first point and the weld that keeps the torch attitude.
#include <gtest/gtest.h>

#include <Eigen/Geometry>
#include <cmath>
#include <limits>
#include <string>

#include "interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/sync_interpolation.h"
#include "kdl_tool_frame.h"
#include "kinematics/error_cells.h"

using namespace interptest;

namespace {

AxisLimits positionerAxis()
{
    // 720 degrees leaves room for the full turn that the weld asks of the turn axis.
    AxisLimits l;
    l.limitDeg = 720.0;
    l.ratedVel = 120.0;
    return l;
}

// Where the positioner's axes cross, from the arm's start point.
constexpr double kOffset[3] = {100, 0, -50};

// approach() comes first and its two outputs, in degrees, are what weld() starts from. Of the
// eight queues in points, 0 to 5 belong to the arm, 6 to the tilt axis and 7 to the turn axis.
class IntersectWeld : public ::testing::Test {
protected:
    void SetUp() override
    {
        RobotModelParam p = industrialParam();
        // The counts and the two pushed axes belong together: six arm joints plus two positioner
        // axes make the eight queues the tests index.
        p.syncAxisCount = 2;
        p.totalAxisCount = 8;
        p.syncGroupNum = 1;
        p.syncType[0] = 2;
        p.axes.push_back(axisParam(7, 0, 0, 0, 0, positionerAxis()));
        p.axes.push_back(axisParam(8, 0, 0, 0, 0, positionerAxis()));
        testing::internal::CaptureStdout();
        proxy = makeProxy(p);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(proxy);
        ASSERT_TRUE(proxy->getSyncInterpolation());
        arm = std::make_unique<KdlArm>(*proxy->getRobotModel());
        // The tests provoke a speed limit on purpose and the flag outlives the fixture, so both
        // are cleared for each test.
        rectLimit = RANGE_NOOVERLIMIT;
        speedLimit = SPEED_NOOVERLIMIT;
        startJoints = START_DEG * DEG;
        JointVector tcp(6);
        proxy->calcForwardKin(startJoints, tcp);
        // Tilt axis along base -y beside the arm's start point; the turn axis upright through it at
        // zero tilt, towards the arm (-x) at 90 degrees.
        const double tiltFrame[6] = {tcp[0] + kOffset[0], tcp[1] + kOffset[1], tcp[2] + kOffset[2], KIN_PI / 2, 0, 0};
        // Both frames share one origin, so the two axes cross there. setWorkpiece() uses the same
        // point, which puts the workpiece origin on both axes.
        const double turnFrame[6] = {tcp[0] + kOffset[0], tcp[1] + kOffset[1], tcp[2] + kOffset[2], 0, 0, 0};
        proxy->updateSyncPositionerTransMatrix(1, tiltFrame, turnFrame);
        // The default weld is a 100 mm main pipe with a centred, untilted 50 mm branch, run once
        // round from -pi/2. Tests that change either setting affect every later plan in the same
        // test.
        setWorkpiece(100, 50, 0, 0);
        setGun(-KIN_PI / 2, 2 * KIN_PI);
    }
    // The tilt a is in radians and goes to the proxy unchanged.
    void setWorkpiece(double R, double r, double e, double a)
    {
        JointVector tcp(6);
        proxy->calcForwardKin(startJoints, tcp);
        const double frame[6] = {tcp[0] + kOffset[0], tcp[1] + kOffset[1], tcp[2] + kOffset[2], 0, 0, 0};
        const double param[4] = {R, r, e, a};
        proxy->updateCylinderIntersectParam(frame, param);
    }
    void setGun(double startAngle, double totalAngle)
    {
        const double angles[2] = {startAngle, totalAngle};
        const double gun[6] = {0, 0, 0, 0, 0, 20};
        proxy->updateSyncCylinderIntersectParam(angles, gun);
    }
    MotionRequest request(double speed, double acc, int mode = PROFILE_QUINTIC, double cycle = 0.001) const
    {
        // The target pose is left empty: the approach and the weld get their goal from the stored
        // workpiece and the sweep angles.
        return moveRequest(JointVector(), cycle, speed, acc, acc, mode);
    }

    std::shared_ptr<RobotModelProxy> proxy;
    std::unique_ptr<KdlArm> arm;
    JointVector startJoints;
    AxisPointSet points;

    // The approach from the start joints and positioner values (radians); the outputs in degrees.
    uint32_t approach(JointVector& weldJoints, JointVector& weldPositioner)
    {
        // The call converts both start vectors from radians to degrees in place. Setting them anew
        // lets approach() be called repeatedly; otherwise a second call would read degrees as
        // radians.
        robotStart = startJoints;
        positionerStart = JointVector{0.3, 0.2};
        return proxy->calcIntersectWeldingStartInterp(robotStart, positionerStart, weldJoints, weldPositioner,
                                                      request(50, 50), points);
    }
    uint32_t weld(const JointVector& jointsDeg, const JointVector& positionerDeg, double speed = 10, double acc = 100,
                  int mode = PROFILE_QUINTIC, double cycle = 0.001)
    {
        PathStart from;
        // Takes degrees, as approach() returns them, and converts here because the planner wants
        // radians. from.pose is not filled in.
        from.jointsRad = jointsDeg * DEG;
        return proxy->calcIntersectWeldingInterp(from, positionerDeg * DEG, request(speed, acc, mode, cycle), points);
    }
    void prefill()
    {
        points.clear();
        for (int i = 0; i < 8; ++i) {
            points.push_back(std::make_shared<PointQueue>());
            points.back()->push_back(1.0);
        }
    }
    JointVector robotPart(std::size_t k) const
    {
        JointVector q(6);
        for (int i = 0; i < 6; ++i) q[i] = points[static_cast<std::size_t>(i)]->at(k);
        return q;
    }

    JointVector robotStart, positionerStart;
};

TEST(IntersectTorchFrame, BisectsTheTwoPipeWallsOnTheSeam)
{
    Matrix4 f;
    // At t 0 the point is (50, 0, 100). Column 0 of the frame is the direction of travel, column 2
    // the bisector of the wall normals and column 3 the position.
    ASSERT_EQ(SyncInterpolation::calcIntersectTorchFrame(100, 50, 0, 0, 0, f), RBTINTERF_NO_ERROR);
    EXPECT_LT((f.block<3, 1>(0, 3) - Eigen::Vector3d(50, 0, 100)).norm(), 1e-12);
    EXPECT_LT((f.block<3, 1>(0, 0) - Eigen::Vector3d(0, 1, 0)).norm(), 1e-12);
    EXPECT_LT((f.block<3, 1>(0, 2) - Eigen::Vector3d(std::sqrt(0.5), 0, std::sqrt(0.5))).norm(), 1e-12);
    // Where the branch touches the main pipe's side (H exactly 0) the tangent rises by the tilt only.
    const double a = 0.2;
    ASSERT_EQ(SyncInterpolation::calcIntersectTorchFrame(100, 50, 50, a, KIN_PI / 2, f), RBTINTERF_NO_ERROR);
    // The slope of a square root divides by the root, which is 0 here because 50 + 50 * 1 equals
    // R. The frame must still come out without NaN or infinity.
    EXPECT_TRUE(f.allFinite());
    const double x = 50 * std::cos(KIN_PI / 2);
    const Eigen::Vector3d tangent = Eigen::Vector3d(-50, x, -(std::sin(a) * x) / std::cos(a)).normalized();
    EXPECT_LT((f.block<3, 1>(0, 0) - tangent).norm(), 1e-12);
    // A branch that misses the main pipe at pi/2.
    testing::internal::CaptureStdout();
    // 60 + 50 = 110 exceeds R = 100, so the value under the root is 10000 - 12100 = -2100.
    EXPECT_EQ(SyncInterpolation::calcIntersectTorchFrame(100, 50, 60, 0, KIN_PI / 2, f), SYNC_INTERSECT_FAILED);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: sqrt(R*R - pow(r*sin(t)+e,2)) < 0\n"),
              std::string::npos);
}

TEST_F(IntersectWeld, ApproachTurnsThePositionerAloneThenMovesBothToTheWeldStart)
{
    JointVector w, pw;
    ASSERT_EQ(approach(w, pw), RBTINTERF_NO_ERROR);
    // Everything in degrees after the call.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(robotStart[i], START_DEG[i], 1e-12);
    // 0.3 rad comes back as about 17.19 degrees, which shows that the inputs are rewritten in
    // place.
    EXPECT_NEAR(positionerStart[0], 0.3 / DEG, 1e-12);
    EXPECT_NEAR(positionerStart[1], 0.2 / DEG, 1e-12);
    ASSERT_EQ(points.size(), 8u);
    ASSERT_TRUE(equalLengths(points));
    const std::size_t N = pointCount(points);
    ASSERT_GT(N, 10u);
    // The positioner reaches 90/0 with the robot standing still, then both move on.
    std::size_t middle = N;
    for (std::size_t k = 0; k < N && middle == N; ++k)
        if (std::fabs(points[6]->at(k) - 90) < 1e-9 && std::fabs(points[7]->at(k)) < 1e-9) middle = k;
    ASSERT_LT(middle, N - 1);
    // The range includes the sample at which the positioner arrives, so the arm may not start
    // moving until the one after it.
    for (std::size_t k = 0; k <= middle; ++k)
        for (int i = 0; i < 6; ++i) ASSERT_NEAR(robotPart(k)[i], START_DEG[i], 1e-9) << k;
    // The returned joints and positioner values must equal the last planned point, or the weld
    // would begin with a jump.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(robotPart(N - 1)[i], w[i], 1e-9);
    EXPECT_NEAR(points[6]->back(), pw[0], 1e-9);
    EXPECT_NEAR(points[7]->back(), pw[1], 1e-9);

    // With r above R no seam point exists, so the approach already fails and there is nothing to
    // weld from.
    setWorkpiece(50, 60, 0, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(approach(w, pw), SYNC_INTERSECT_FAILED);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Error: R < r\n"), std::string::npos);
}

TEST_F(IntersectWeld, TheWeldKeepsTheTorchAttitudeWhileThePositionerTurnsOnce)
{
    JointVector w, pw;
    ASSERT_EQ(approach(w, pw), RBTINTERF_NO_ERROR);
    ASSERT_EQ(weld(w, pw), RBTINTERF_NO_ERROR);
    ASSERT_EQ(points.size(), 8u);
    ASSERT_TRUE(equalLengths(points));
    const std::size_t N = pointCount(points);
    // Once round at 10 mm/s on the main pipe's radius.
    EXPECT_NEAR(static_cast<double>(N) * 0.001, 2 * KIN_PI * 100 / 10, 0.5);
    const Eigen::Matrix3d first = arm->frame(robotPart(0)).r;
    for (std::size_t k = 0; k < N; k += 97) {
        // The rotation is taken relative to the first point, so its angle is the total drift of
        // the torch and not the change between neighbours.
        const Eigen::AngleAxisd turn(first.transpose() * arm->frame(robotPart(k)).r);
        ASSERT_LT(std::fabs(turn.angle()), 1e-6) << k;
    }
    // The arm holds its attitude, so the turn axis has to supply the whole revolution. Either
    // direction is accepted.
    EXPECT_NEAR(std::fabs(points[7]->back() - points[7]->at(0)), 360.0, 1.0);
    // The first point starts where the approach left the positioner.
    EXPECT_NEAR(points[6]->at(0), pw[0], 0.1);
    EXPECT_NEAR(points[7]->at(0), pw[1], 0.1);

    // A positioner start 20 degrees off the first point's: the first speed check compares them.
    testing::internal::CaptureStdout();
    // Covering 20 degrees within one cycle of 0.001 s would mean 20,000 degrees per second, so the
    // very first step trips the limit.
    const uint32_t code = weld(w, JointVector{pw[0], pw[1] + 20});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Positioner speedLimit != SPEED_NOOVERLIMIT\n"),
              std::string::npos);
    // The limit code is both returned and left in the shared flag. The queues are emptied, whereas
    // a refused request leaves them as they were.
    EXPECT_EQ(code, speedLimit.load());
    EXPECT_GE(code, 0xE0080006u + 6u);
    EXPECT_EQ(pointCount(points), 0u);
}

TEST_F(IntersectWeld, GeometryFaultsAndBadRequests)
{
    JointVector w, pw;
    ASSERT_EQ(approach(w, pw), RBTINTERF_NO_ERROR);
    const struct {
        const char* name;
        double R, r, e;
        const char* printed;
    } geometry[] = {
        {"r above R", 50, 51, 0, "Error: R < r\n"},
        {"the branch misses the main pipe", 100, 50, 60, "Error: sqrt(R*R - pow(r*sin(t)+e,2)) < 0\n"},
    };
    for (const auto& g : geometry) {
        SCOPED_TRACE(g.name);
        setWorkpiece(g.R, g.r, g.e, 0);
        // The start, at -pi/2, lies on the seam of either workpiece; the approach to it is planned anew.
        JointVector w2 = w, pw2 = pw;
        // For r above R the approach itself would fail, so the weld is tried from the old start.
        // In the other case the sideways distance at -pi/2 is 60 - 50 = 10, so the approach
        // succeeds and the weld fails later in the turn.
        if (g.r <= g.R) {
            ASSERT_EQ(approach(w2, pw2), RBTINTERF_NO_ERROR);
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(weld(w2, pw2), SYNC_INTERSECT_FAILED);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(g.printed), std::string::npos) << out;
    }
    // With the good workpiece restored, each request below can be refused for its own defect
    // alone.
    setWorkpiece(100, 50, 0, 0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    JointVector nanJoints = w;
    nanJoints[2] = nan;
    const struct {
        const char* name;
        JointVector joints, positioner;
        double speed, acc, cycle;
        int mode;
    } bad[] = {
        {"NaN joint", nanJoints, pw, 10, 100, 0.001, PROFILE_QUINTIC},
        {"one positioner value", w, JointVector{pw[0]}, 10, 100, 0.001, PROFILE_QUINTIC},
        {"speed 0", w, pw, 0, 100, 0.001, PROFILE_QUINTIC},
        {"negative acceleration", w, pw, 10, -100, 0.001, PROFILE_QUINTIC},
        {"cycle 0", w, pw, 10, 100, 0, PROFILE_QUINTIC},
        {"unknown mode", w, pw, 10, 100, 0.001, 2},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        prefill();
        // The pointer comparison shows that the queue was neither replaced nor reallocated by the
        // refused call.
        const auto kept = points[0];
        EXPECT_EQ(weld(c.joints, c.positioner, c.speed, c.acc, c.mode, c.cycle), INTERP_PROFILE_OR_SIZE);
        EXPECT_EQ(points[0], kept);
    }
    // No angle to sweep.
    setGun(0, 0);
    prefill();
    // With a total angle of 0 the sweep is empty, which is reported as a bad request and not as a
    // geometry fault.
    EXPECT_EQ(weld(w, pw), INTERP_PROFILE_OR_SIZE);
    EXPECT_EQ(points[0]->size(), 1u);

    // A robot without a positioner has neither operation.
    testing::internal::CaptureStdout();
    const std::shared_ptr<RobotModelProxy> plain = makeProxy();
    testing::internal::GetCapturedStdout();
    JointVector a = startJoints, b{0, 0}, c, d;
    // The missing positioner is reported even though the second call passes an empty PathStart, so
    // it takes precedence over the bad start.
    EXPECT_EQ(plain->calcIntersectWeldingStartInterp(a, b, c, d, request(50, 50), points), SYNC_NO_SLAVE_MODEL);
    EXPECT_EQ(plain->calcIntersectWeldingInterp(PathStart{}, b, request(10, 100), points), SYNC_NO_SLAVE_MODEL);
}

}  // namespace
