// The tracked-path point queue: readings become base points, the points are served up to the
// programmed length with the programmed orientation, a lost seam ends a straight move early,
// incremental readings become correction profiles, and the reference of each move kind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "../robot/arm_robot_fixture.h"
#include "interpolation/axis_point_set.h"
#include "robot/robot_table.h"
#include "seam/track_point_queue.h"

namespace {

using SeamSpace::AbsoluteTrackParams;
using SeamSpace::SeamInfo;
using SeamSpace::TrackPoint;
using SeamSpace::TrackPointQueue;

constexpr double kPi = 3.14159265358979323846;

// A robot whose tool frame is the base frame, whose joints are its pose (x y z, then A B C in
// degrees) and whose joint positions convert to the base frame doubled.
class FakeTrackRobot : public SeamSpace::TrackRobot {
public:
    double pose[7] = {0, 0, 0, 0, 0, 0, 0};
    bool poseReadable = true;
    bool railed = false;
    double railSync = 0;
    double rail[3] = {0, 1, 0};
    bool interpOk = true;
    std::size_t interpPoints = 101;
    int circleCalls = 0;
    int splineCalls = 0;

    bool basePose(double out[7]) override
    {
        if (!poseReadable) return false;
        std::copy(pose, pose + 7, out);
        return true;
    }
    void toolOffset(double p[7], const double offset[7]) override
    {
        for (int i = 0; i < 6; ++i) p[i] += offset[i];
    }
    bool toBase(TrackPoint& p) override
    {
        for (int i = 7; i < 14; ++i) p[static_cast<std::size_t>(i)] *= 2;
        return true;
    }
    int axisCount() override { return 6; }
    void forward(const double* joints, double p[7]) override
    {
        for (int i = 0; i < 6; ++i) p[i] = joints[i];
        p[6] = 0;
    }
    bool groundTravel(double& sync, double r[3]) override
    {
        if (!railed) return false;
        sync = railSync;
        std::copy(rail, rail + 3, r);
        return true;
    }
    // Joints from start to target in even steps.
    bool fill(const TrackPoint& from, const TrackPoint& to, MotionSegment& out)
    {
        if (!interpOk) return false;
        for (std::size_t k = 0; k < interpPoints; ++k) {
            const double f = static_cast<double>(k) / static_cast<double>(interpPoints - 1);
            for (std::size_t a = 0; a < 6; ++a) out.queues[a]->push_back(from[7 + a] + f * (to[7 + a] - from[7 + a]));
        }
        return true;
    }
    bool lineInterp(const TrackPoint& target, const TrackPoint& start, const SeamSpace::TrackMotion&,
                    MotionSegment& out) override
    {
        return fill(start, target, out);
    }
    bool circleInterp(const TrackPoint& end, const TrackPoint&, const TrackPoint& start, const SeamSpace::TrackMotion&,
                      bool, int, MotionSegment& out) override
    {
        ++circleCalls;
        return fill(start, end, out);
    }
    bool splineInterp(const TrackPoint& start, const std::vector<std::array<double, 9>>&, double,
                      MotionSegment& out) override
    {
        ++splineCalls;
        return fill(start, start, out);
    }
};

TrackPoint basePoint(double x, double y, double z, double c = 0)
{
    TrackPoint p{};
    p[0] = 1;
    p[1] = 1;
    p[7] = x;
    p[8] = y;
    p[9] = z;
    p[12] = c;
    return p;
}

SeamInfo seamAt(double x, double y = 0, double z = 0)
{
    SeamInfo s;
    s.x = x;
    s.y = y;
    s.z = z;
    return s;
}

class TrackQueue : public ::testing::Test {
protected:
    std::shared_ptr<FakeTrackRobot> robot = std::make_shared<FakeTrackRobot>();
    TrackPointQueue queue{0, 0, robot};

    void SetUp() override
    {
        const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        const double none[3] = {0, 0, 0};
        queue.setSensor(SeamSpace::LaserSettings(), identity, none);
    }
    // A straight move along base x from the origin, its orientation turning C from 0 to 90.
    void straight(double length, int exceptionType = 0, double exceptionLength = 2.0)
    {
        SeamSpace::LaserTrackTaskParam params;
        params.exceptionType = exceptionType;
        params.exceptionLength = exceptionLength;
        queue.setTrackParams(params);
        AbsoluteTrackParams move;
        move.moveType = 0;
        move.startPoint = basePoint(0, 0, 0, 0);
        move.endPoint = basePoint(length, 0, 0, 90);
        queue.setAbsoluteTrackParams(move);
        queue.resetProgress();
    }
    void push(double x) { ASSERT_EQ(queue.pushPoint(basePoint(x, 0, 0)), 1); }
};

TEST_F(TrackQueue, PointsCloserThanTwoMillimetresToTheLastAreDropped)
{
    struct Case {
        double first;
        double second;
        std::size_t queued;
    };
    // The first point of a move is measured against the move's start.
    for (const Case& c : {Case{10, 1.99, 1}, Case{10, 2.0, 2}, Case{10, -1.99, 1}, Case{10, -2.5, 2}, Case{1.5, 2.0, 1},
                          Case{1.5, 0.1, 0}}) {
        SCOPED_TRACE(c.first + c.second);
        TrackPointQueue fresh(0, 0, robot);
        AbsoluteTrackParams move;
        move.startPoint = basePoint(0, 0, 0);
        move.endPoint = basePoint(100, 0, 0);
        fresh.setAbsoluteTrackParams(move);
        ASSERT_EQ(fresh.pushPoint(basePoint(c.first, 0, 0)), 1);
        ASSERT_EQ(fresh.pushPoint(basePoint(c.first + c.second, 0, 0)), 1);
        EXPECT_EQ(fresh.pointCount(), c.queued);
    }
    // The last point of one move is the reference of the next move's first.
    straight(100);
    push(50);
    queue.reset();
    straight(100);
    push(51);
    EXPECT_EQ(queue.pointCount(), 0u);
    EXPECT_DOUBLE_EQ(queue.lastPushed()[7], 50);
}

TEST_F(TrackQueue, AStraightMoveIsServedUpToItsLengthThenEnds)
{
    straight(100);
    push(50);
    push(98);
    push(103);
    push(110);
    TrackPoint p{};
    ASSERT_EQ(queue.getPoint(p), 0);
    EXPECT_DOUBLE_EQ(p[7], 50);
    // Half the length takes the orientation of the reference's middle.
    EXPECT_NEAR(p[12], 45, 1.0);
    ASSERT_EQ(queue.getPoint(p), 0);
    EXPECT_DOUBLE_EQ(p[7], 98);
    EXPECT_FALSE(queue.ended());
    // 103 lies beyond the end: moved back to 100 along the segment from 98.
    ASSERT_EQ(queue.getPoint(p), 0);
    EXPECT_NEAR(p[7], 100, 1e-9);
    EXPECT_NEAR(p[12], 90, 1e-9);
    EXPECT_TRUE(queue.ended());
    EXPECT_EQ(queue.getPoint(p), -59);
    EXPECT_EQ(queue.pointCount(), 1u);
    // Ended but nothing queued: no point available.
    queue.reset();
    EXPECT_EQ(queue.getPoint(p), -60);
    // A point exactly at the length does not end the move.
    queue.reset();
    straight(100);
    push(100);
    ASSERT_EQ(queue.getPoint(p), 0);
    EXPECT_FALSE(queue.ended());
}

TEST_F(TrackQueue, TheOrientationFollowsTheReferenceAndNeverMovesBack)
{
    straight(100);
    TrackPoint p = basePoint(0.4, 0, 0, 33);
    queue.changePoseByOriAglSeq(0.4, p);
    EXPECT_EQ(queue.referenceIndex(), 0u);
    EXPECT_DOUBLE_EQ(p[12], 0);
    queue.changePoseByOriAglSeq(60, p);
    EXPECT_EQ(queue.referenceIndex(), 60u);
    EXPECT_NEAR(p[12], 54, 1e-9);
    EXPECT_DOUBLE_EQ(p[7], 0.4);
    queue.changePoseByOriAglSeq(30, p);
    EXPECT_EQ(queue.referenceIndex(), 60u);
    // Without a reference path the measured orientation stays.
    robot->interpOk = false;
    straight(100);
    EXPECT_EQ(queue.referencePathLength(), 0u);
    p[12] = 33;
    queue.changePoseByOriAglSeq(60, p);
    EXPECT_DOUBLE_EQ(p[12], 33);
}

TEST_F(TrackQueue, ALostSeamEndsAStraightMoveAtTheExceptionLength)
{
    TrackPoint p{};
    // Type 1, length 2, nothing served yet: one end point 2 mm from the start along the move.
    straight(100, 1, 2.0);
    EXPECT_EQ(queue.handleAbnormal(), -59);
    EXPECT_TRUE(queue.abnormalEnded());
    ASSERT_EQ(queue.getPoint(p), 0);
    EXPECT_NEAR(p[7], 2.0, 1e-9);
    EXPECT_NEAR(p[8], 0.0, 1e-9);
    EXPECT_TRUE(std::isfinite(p[12]));
    EXPECT_EQ(queue.handleAbnormal(), -60);
    EXPECT_EQ(queue.getPoint(p), -60);
    // After points were served the end point lies along the travelled direction.
    queue.reset();
    straight(100, 1, 20.0);
    ASSERT_EQ(queue.pushPoint(basePoint(30, 40, 0)), 1);
    ASSERT_EQ(queue.getPoint(p), 0);
    EXPECT_EQ(queue.handleAbnormal(), -59);
    ASSERT_EQ(queue.getPoint(p), 0);
    EXPECT_NEAR(p[7], 12, 1e-9);
    EXPECT_NEAR(p[8], 16, 1e-9);

    struct Case {
        const char* what;
        int type;
        double served;
    };
    for (const Case& c : {Case{"another exception type", 0, 0}, Case{"at most 2 mm left", 1, 98}}) {
        SCOPED_TRACE(c.what);
        queue.reset();
        straight(100, c.type, 2.0);
        if (c.served > 0) {
            push(c.served);
            ASSERT_EQ(queue.getPoint(p), 0);
        }
        EXPECT_EQ(queue.handleAbnormal(), -60);
        EXPECT_EQ(queue.pointCount(), 0u);
    }
}

TEST_F(TrackQueue, ArcsCircleAndSplineTakeTheirLengths)
{
    AbsoluteTrackParams arc;
    arc.moveType = 1;
    arc.startPoint = basePoint(50, 0, 0);
    arc.middlePoint = basePoint(50 * std::cos(kPi / 8), 50 * std::sin(kPi / 8), 0);
    arc.endPoint = basePoint(0, 50, 0);
    queue.setAbsoluteTrackParams(arc);
    EXPECT_NEAR(queue.radius(), 50, 1e-9);
    EXPECT_NEAR(queue.referenceLength(), 50 * kPi / 2, 1e-9);
    EXPECT_EQ(robot->circleCalls, 1);
    // A lost seam on an arc leaves the queue alone.
    EXPECT_EQ(queue.handleAbnormal(), -60);
    EXPECT_EQ(queue.pointCount(), 0u);

    arc.moveType = 2;
    queue.setAbsoluteTrackParams(arc);
    EXPECT_NEAR(queue.referenceLength(), 314.159, 1e-3);

    // Points of an arc are cut at the travelled length.
    arc.moveType = 1;
    queue.setAbsoluteTrackParams(arc);
    queue.resetProgress();
    push(50 - 40);  // 40 mm from the start
    ASSERT_EQ(queue.pushPoint(basePoint(10, 50, 0)), 1);  // 50 mm further: beyond 78.54
    TrackPoint p{};
    ASSERT_EQ(queue.getPoint(p), 0);
    ASSERT_EQ(queue.getPoint(p), 0);
    EXPECT_TRUE(queue.ended());
    EXPECT_NEAR(std::hypot(p[7] - 10, p[8]), 50 * kPi / 2 - 40, 1e-9);

    // Three points on a line: no circle, no NaN; the polyline is the length.
    arc.middlePoint = basePoint(25, 25, 0);
    arc.endPoint = basePoint(0, 50, 0);
    queue.setAbsoluteTrackParams(arc);
    EXPECT_TRUE(std::isfinite(queue.referenceLength()));
    EXPECT_NEAR(queue.referenceLength(), std::hypot(50, 50), 1e-9);

    const std::vector<std::array<double, 9>> columns = {
        {10, 0, 0, 0, 0, 0, 0, 1, 1}, {10, 10, 0, 0, 0, 0, 0, 1, 1}, {10, 10, 10, 0, 0, 0, 0, 1, 1}};
    AbsoluteTrackParams spline;
    spline.moveType = 3;
    spline.startPoint = basePoint(0, 0, 0);
    spline.splinePoints = &columns;
    queue.setAbsoluteTrackParams(spline);
    EXPECT_EQ(queue.moveType(), 3);
    EXPECT_NEAR(queue.referenceLength(), 30, 1e-9);
    EXPECT_EQ(robot->splineCalls, 1);
    // Without its points the previous reference stays; an unknown type takes nothing over.
    spline.splinePoints = nullptr;
    spline.startPoint = basePoint(5, 5, 5);
    queue.setAbsoluteTrackParams(spline);
    EXPECT_NEAR(queue.referenceLength(), 30, 1e-9);
    AbsoluteTrackParams other;
    other.moveType = 7;
    other.startPoint = basePoint(9, 9, 9);
    queue.setAbsoluteTrackParams(other);
    EXPECT_EQ(queue.moveType(), 3);
    EXPECT_DOUBLE_EQ(queue.startPoint()[7], 0);
}

TEST_F(TrackQueue, PointsOfOtherCoordinatesAreTakenToTheBaseFrame)
{
    AbsoluteTrackParams move;
    move.moveType = 0;
    move.startPoint = basePoint(0, 0, 0);
    move.endPoint = basePoint(30, 40, 0);
    move.endPoint[0] = 0;  // joints
    move.endPoint[1] = 0;
    queue.setAbsoluteTrackParams(move);
    EXPECT_DOUBLE_EQ(queue.endPoint()[0], 1);
    EXPECT_DOUBLE_EQ(queue.endPoint()[1], 1);
    EXPECT_DOUBLE_EQ(queue.endPoint()[7], 60);
    EXPECT_DOUBLE_EQ(queue.startPoint()[7], 0);
    EXPECT_NEAR(queue.referenceLength(), 100, 1e-9);
}

TEST(TrackArcAngle, TheMiddlePointChoosesTheSide)
{
    struct Case {
        double a, b, c, degrees;
    };
    const double o[3] = {1, 2, 3};
    for (const Case& k : {Case{0, 45, 90, 90}, Case{0, 135, 90, 270}, Case{0, 60, 40, 320}, Case{0, 1, 359, 359},
                          Case{0, 90, 180, 180}}) {
        SCOPED_TRACE(k.b);
        const auto at = [&](double deg, double out[3]) {
            out[0] = o[0] + 20 * std::cos(deg * kPi / 180);
            out[1] = o[1] + 20 * std::sin(deg * kPi / 180);
            out[2] = o[2];
        };
        double a[3], b[3], c[3];
        at(k.a, a);
        at(k.b, b);
        at(k.c, c);
        EXPECT_NEAR(SeamSpace::calcArcAngle(a, b, c, o) * 180 / kPi, k.degrees, 1e-6);
    }
    // A point on the centre has no angle.
    const double same[3] = {1, 2, 3}, b[3] = {3, 2, 3};
    EXPECT_EQ(SeamSpace::calcArcAngle(same, b, b, same), 0);
}

TEST_F(TrackQueue, ReadingsBecomePointsThroughTheHandEyeCalibration)
{
    // Sensor x along tool y, sensor z along tool -x, the sensor 5 mm up the tool z.
    const double rotation[9] = {0, 0, -1, 1, 0, 0, 0, 1, 0};
    const double translation[3] = {0, 0, 5};
    queue.setSensor(SeamSpace::LaserSettings(), rotation, translation);
    robot->pose[0] = 100;
    robot->pose[5] = 0.5;
    straight(1000);
    SeamSpace::LaserTrackTaskParam params;
    params.compensateX = 1;
    queue.setTrackParams(params);
    ASSERT_EQ(queue.addSeamInfo(seamAt(10, 0, 3)), 1);
    const TrackPoint& p = queue.lastPushed();
    EXPECT_DOUBLE_EQ(p[7], 100 - 3 + 1);
    EXPECT_DOUBLE_EQ(p[8], 10);
    EXPECT_DOUBLE_EQ(p[9], 5);
    EXPECT_DOUBLE_EQ(p[12], 0.5);
    EXPECT_DOUBLE_EQ(p[0], 1);

    // On a ground axle the rail travel is added.
    robot->railed = true;
    robot->railSync = 50;
    ASSERT_EQ(queue.addSeamInfo(seamAt(10, 0, 10)), 1);
    EXPECT_DOUBLE_EQ(queue.lastPushed()[8], 60);
}

TEST_F(TrackQueue, ReadingsThatAreNotFiniteOrUnplacedNeverBecomePoints)
{
    straight(1000);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const SeamInfo& s : {seamAt(nan), seamAt(10, nan), seamAt(10, 0, inf)}) EXPECT_EQ(queue.addSeamInfo(s), 0);
    robot->poseReadable = false;
    EXPECT_EQ(queue.addSeamInfo(seamAt(10)), 0);
    robot->pose[0] = nan;
    robot->poseReadable = true;
    EXPECT_EQ(queue.addSeamInfo(seamAt(10)), 0);
    EXPECT_EQ(queue.pointCount(), 0u);
    // In incremental mode neither.
    SeamSpace::LaserTrackTaskParam incremental;
    incremental.trackMode = 1;
    queue.setTrackParams(incremental);
    EXPECT_EQ(queue.addSeamInfo(seamAt(nan, 0, 2)), 0);
    EXPECT_EQ(queue.compensationCount(false) + queue.compensationCount(true), 0u);
    // Another mode takes nothing.
    incremental.trackMode = 2;
    queue.setTrackParams(incremental);
    EXPECT_EQ(queue.addSeamInfo(seamAt(5)), 0);
}

TEST_F(TrackQueue, AFullQueueRefusesMoreAndSaysSo)
{
    straight(1e6);
    for (std::size_t i = 1; i <= TrackPointQueue::kMaxPoints; ++i)
        ASSERT_EQ(queue.pushPoint(basePoint(3.0 * static_cast<double>(i), 0, 0)), 1) << i;
    EXPECT_FALSE(queue.overflowed());
    EXPECT_EQ(queue.pushPoint(basePoint(1e5, 0, 0)), 0);
    EXPECT_TRUE(queue.overflowed());
    EXPECT_EQ(queue.pointCount(), TrackPointQueue::kMaxPoints);
    queue.reset();
    EXPECT_FALSE(queue.overflowed());
    EXPECT_EQ(queue.pointCount(), 0u);
}

std::vector<double> drain(TrackPointQueue& q, bool vertical)
{
    std::vector<double> out;
    for (int i = 0; i < 100000; ++i) {
        double lateral = std::nan(""), up = std::nan("");
        q.popCompensation(lateral, up);
        const double v = vertical ? up : lateral;
        if (std::isnan(v)) break;
        out.push_back(v);
    }
    return out;
}

TEST_F(TrackQueue, IncrementalReadingsBecomeSmoothProfiles)
{
    SeamSpace::LaserTrackTaskParam params;
    params.trackMode = 1;
    params.sensitivity = 3;
    queue.setTrackParams(params);
    queue.setCycleMs(1);
    // 1 mm at sensitivity 3: accelerate 33.3 ms, then decelerate; no constant speed.
    ASSERT_EQ(queue.addSeamInfo(seamAt(1.0, 0, 0.05)), 1);
    EXPECT_EQ(queue.compensationCount(true), 0u);
    const std::vector<double> lateral = drain(queue, false);
    ASSERT_FALSE(lateral.empty());
    EXPECT_NEAR(static_cast<double>(lateral.size()), 2 * 33.3, 2.0);
    double sum = 0, peak = 0;
    std::size_t peakAt = 0;
    for (std::size_t i = 0; i < lateral.size(); ++i) {
        EXPECT_GE(lateral[i], 0) << i;
        sum += lateral[i];
        if (lateral[i] > peak) {
            peak = lateral[i];
            peakAt = i;
        }
    }
    EXPECT_NEAR(sum, 1.0, 0.02);
    EXPECT_NEAR(static_cast<double>(peakAt), 33, 2);

    // A long distance reaches the top speed and holds it; never faster, whole distance.
    ASSERT_EQ(queue.addSeamInfo(seamAt(0, 0, -20)), 1);
    const std::vector<double> vertical = drain(queue, true);
    double vsum = 0;
    for (double v : vertical) {
        EXPECT_LE(v, 0);
        EXPECT_GE(v, -225.0 * 0.001 - 1e-9);
        vsum += v;
    }
    EXPECT_NEAR(vsum, -20, 0.3);

    // Dead band: nothing, 0 returned; the edge of it counts.
    EXPECT_EQ(queue.addSeamInfo(seamAt(0.05, 0, -0.05)), 0);
    EXPECT_EQ(queue.compensationCount(false), 0u);
    ASSERT_EQ(queue.addSeamInfo(seamAt(-0.1)), 1);
    const std::vector<double> small = drain(queue, false);
    ASSERT_FALSE(small.empty());
    for (double v : small) EXPECT_LE(v, 0);

    // A new profile replaces what is left of the one before.
    ASSERT_EQ(queue.addSeamInfo(seamAt(2.0)), 1);
    const std::size_t full = queue.compensationCount(false);
    double a = 0, b = 0;
    for (int i = 0; i < 10; ++i) queue.popCompensation(a, b);
    EXPECT_EQ(queue.compensationCount(false), full - 10);
    ASSERT_EQ(queue.addSeamInfo(seamAt(2.0)), 1);
    EXPECT_EQ(queue.compensationCount(false), full);
    // An empty queue leaves the outputs as they were.
    queue.reset();
    double l = 7, v = 8;
    queue.popCompensation(l, v);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(v, 8);
    EXPECT_EQ(queue.droppedIncrements(), 0u);
}

TEST_F(TrackQueue, ATooLongProfileIsCutAndCounted)
{
    SeamSpace::LaserTrackTaskParam params;
    params.trackMode = 1;
    params.sensitivity = 1;
    queue.setTrackParams(params);
    queue.setCycleMs(1);
    // 500 mm at 25 mm/s: 20 s of increments, more than the queue holds.
    ASSERT_EQ(queue.addSeamInfo(seamAt(500)), 1);
    EXPECT_EQ(queue.compensationCount(false), TrackPointQueue::kMaxIncrements);
    EXPECT_GT(queue.droppedIncrements(), 0u);
}

// The daemon's robot access: the reference paths of arcs and splines come from the robot's
// own pre-interpolations.
class TrackQueueOnArm : public robottest::ArmRobotTest {
protected:
    void SetUp() override
    {
        robot = arm();
        ASSERT_TRUE(robot && robot->modelProxy());
        installRobot(1, robot);
        double pose[7] = {0, 0, 0, 0, 0, 0, 0};
        robot->ACStoMCS(startJoints, pose, false);
        for (int i = 0; i < 6; ++i) start[i] = pose[i];
    }
    void TearDown() override { installRobot(1, nullptr); }

    // The base point at (dx, dy, dz) mm from the start, the start's orientation.
    TrackPoint at(double dx, double dy, double dz) const
    {
        TrackPoint p{};
        p[0] = 1;
        for (int i = 0; i < 6; ++i) p[static_cast<std::size_t>(7 + i)] = start[i];
        p[7] += dx;
        p[8] += dy;
        p[9] += dz;
        return p;
    }

    std::shared_ptr<Robot> robot;
    const double startJoints[6] = {0, 10, -20, 0, 40, 0};
    double start[6] = {0, 0, 0, 0, 0, 0};
};

TEST_F(TrackQueueOnArm, ArcsAndSplinesGetAReferencePath)
{
    TrackPointQueue queue{0, 0, nullptr};
    AbsoluteTrackParams move;
    move.motion = SeamSpace::TrackMotion{100, 500, 500, 5000};
    move.moveType = 1;
    move.startPoint = at(0, 0, 0);
    move.middlePoint = at(20, 20, 0);
    move.endPoint = at(0, 40, 0);
    queue.setAbsoluteTrackParams(move);
    EXPECT_NEAR(queue.referenceLength(), 20 * kPi, 1e-6);
    EXPECT_GT(queue.referencePathLength(), 10u) << "half circle";

    move.moveType = 2;
    queue.setAbsoluteTrackParams(move);
    EXPECT_GT(queue.referencePathLength(), 10u) << "whole circle";

    // Three points on a line are no arc: no reference path.
    move.moveType = 1;
    move.middlePoint = at(0, 20, 0);
    queue.setAbsoluteTrackParams(move);
    EXPECT_EQ(queue.referencePathLength(), 0u);

    // A MOVS's columns: base poses with the orientation in radians (flag set), and joint
    // values in degrees.
    std::vector<std::array<double, 9>> columns;
    for (int k = 1; k <= 4; ++k) {
        const TrackPoint p = at(10.0 * k, 5.0 * k * (k % 2), 0);
        std::array<double, 9> c{};
        for (int i = 0; i < 6; ++i) c[static_cast<std::size_t>(i)] = p[static_cast<std::size_t>(7 + i)];
        c[7] = 1;
        c[8] = 1;
        columns.push_back(c);
    }
    move.moveType = 3;
    move.motion.speed = 0.5;
    move.splinePoints = &columns;
    queue.setAbsoluteTrackParams(move);
    EXPECT_GT(queue.referencePathLength(), 10u) << "spline of base poses";
    std::vector<std::array<double, 9>> joints = {{2, 10, -20, 0, 40, 0, 0, 0, 0},
                                                 {4, 12, -20, 0, 40, 0, 0, 0, 0},
                                                 {6, 10, -18, 0, 40, 0, 0, 0, 0},
                                                 {8, 12, -18, 0, 40, 0, 0, 0, 0}};
    move.splinePoints = &joints;
    queue.setAbsoluteTrackParams(move);
    EXPECT_GT(queue.referencePathLength(), 10u) << "spline of joint values";
}

}  // namespace
