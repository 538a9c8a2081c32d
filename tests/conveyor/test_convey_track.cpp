// The tracking planner of a conveyor without encoder (no travel since detection): where and
// when the robot meets the workpiece, the track segment that brings it up to the conveyor's
// speed, the refusals, and the follow position with its correction queue as the bus cycle uses
// them. Also the hand-shake word between the job and the cycle.
#include <gtest/gtest.h>
#include <semaphore.h>

#include <cmath>
#include <memory>
#include <vector>

#include "conveyor/convey_track.h"
#include "ethercat/slave_manager.h"
#include "interpolation/robot_model_param.h"
#include "motion/robot_step.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot_records.h"

namespace {

using TrackSpace::ConveyTrack;
using TrackSpace::ConveyTrackParm;

// 2 ms cycle, 100 mm/s conveyor, robot 500 mm/s and 2000 mm/s^2, tracking from X 0 to 2000.
std::unique_ptr<ConveyTrack> makeTrack(double maxVel = 500.0, double acc = 2000.0)
{
    auto t = std::make_unique<ConveyTrack>(nullptr, 1, 1);
    t->cycleMsOverride = 2;
    t->conveySpeed = 100.0;
    t->followSpeed = 100.0;
    t->robotMaxVel = maxVel;
    t->robotAcc = acc;
    TrackSpace::TrackSettings& s = t->settings;
    s.compensationTimeMs = 0.0;
    s.trackStartXPoint = 0.0;
    s.trackRangeXMax = 2000.0;
    s.receLatestPos = 1000.0;
    s.trackRangeYMin = -1000.0;
    s.trackRangeYMax = 1000.0;
    s.trackRangeZMin = -1000.0;
    s.trackRangeZMax = 1000.0;
    return t;
}

void setWorkpiece(ConveyTrack& t, double x, double y = 0.0, double z = 100.0)
{
    for (double& v : t.workpiecePosUCS) v = 0.0;
    t.workpiecePosUCS[0] = x;
    t.workpiecePosUCS[1] = y;
    t.workpiecePosUCS[2] = z;
}

std::vector<double> drain(ConveyTrack& t)
{
    std::vector<double> out;
    double v = 0.0;
    while (t.compensationSize() > 0) {
        t.popCompensateValue(v);
        out.push_back(v);
    }
    return out;
}

const double kRobot[7] = {0.0, 300.0, 100.0, 0.0, 0.0, 0.0, 0.0};

TEST(ConveyTrackPlan, InterceptionMeetsTheWorkpieceWhereItArrivesAfterTheRobot)
{
    const struct {
        double workpieceX;
        double interceptX;
        double waitTime;
        int waitCycles;
    } cases[] = {
        // 300 mm at 500 mm/s, 2000 mm/s^2: 0.85 s; the workpiece needs 2 s to X 0.
        {-200.0, 0.0, 1.15, 575},
        // Candidates 0 to 35 come too late for the workpiece; X 40 after about 0.8553 s.
        {-50.0, 40.0, 0.0447, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.workpieceX);
        auto t = makeTrack();
        setWorkpiece(*t, c.workpieceX);
        double wait = 0.0;
        ConveyTrackParm p;
        ASSERT_TRUE(t->caclInterceptionPos(kRobot, p, wait));
        EXPECT_DOUBLE_EQ(p.interceptPosUSC[0], c.interceptX);
        EXPECT_DOUBLE_EQ(p.interceptPosUSC[1], 0.0);
        EXPECT_DOUBLE_EQ(p.interceptPosUSC[2], 100.0);
        EXPECT_NEAR(wait, c.waitTime, 1e-3);
        // A long move keeps the instruction's limits.
        EXPECT_DOUBLE_EQ(p.interceptionMaxVel, 500.0);
        EXPECT_DOUBLE_EQ(p.interceptionAcc, 2000.0);

        setWorkpiece(*t, c.workpieceX);
        ConveyTrackParm whole;
        ASSERT_TRUE(t->planTracking(kRobot, whole));
        EXPECT_EQ(whole.waitCycles, c.waitCycles);
        // 0.14142 s of track segment at 2 ms.
        EXPECT_EQ(whole.trackCycles, 70);
        EXPECT_DOUBLE_EQ(t->detectPosUCS[0], c.workpieceX);
    }
}

// The line planner may plan the move to the meeting point slower than the rest-to-rest
// model: the meeting point and the wait follow the planned move, or the workpiece is refused.
TEST(ConveyTrackPlan, ThePlannedInterceptionMovesTheMeetingAndTheWait)
{
    const struct {
        const char* name;
        double planned;  // s; below 0: the planner fails
        bool ok;
        double interceptX;
        double waitTime;
    } cases[] = {
        {"planned as the model", 0.85, true, 0.0, 1.15},
        // The workpiece is at X 18 after 2.18 s: met at X 20, 0.02 s later.
        {"planned slower", 2.18, true, 20.0, 0.02},
        {"planner fails", -1.0, false, 0.0, 0.0},
        {"planned beyond the range", 30.0, false, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = makeTrack();
        setWorkpiece(*t, -200.0);
        int calls = 0;
        t->interceptionPlanner = [&](const double target[7], double V, double A) {
            ++calls;
            EXPECT_DOUBLE_EQ(target[1], 0.0);
            EXPECT_GT(V, 0.0);
            EXPECT_GT(A, 0.0);
            return c.planned;
        };
        double wait = 0.0;
        ConveyTrackParm p;
        EXPECT_EQ(t->caclInterceptionPos(kRobot, p, wait), c.ok);
        EXPECT_GE(calls, 1);
        EXPECT_LE(calls, 8);
        if (!c.ok) continue;
        EXPECT_DOUBLE_EQ(p.interceptPosUSC[0], c.interceptX);
        EXPECT_NEAR(wait, c.waitTime, 1e-9);
    }
}

// The joints' rated speeds bound the X speed the robot may reach: a conveyor faster than that
// is refused before anything moves; below it the track segment's peak speed is bounded.
TEST(ConveyTrackPlan, TheJointsBoundTheTrackingSpeeds)
{
    auto slow = makeTrack();
    slow->followVelLimit = 100.0;  // 90 % of it is below the conveyor's speed
    setWorkpiece(*slow, -200.0);
    ConveyTrackParm refused;
    EXPECT_FALSE(slow->planTracking(kRobot, refused));

    auto t = makeTrack();
    t->followVelLimit = 150.0 / 0.9;
    EXPECT_NEAR(t->followSpeedCap(0.0, 100.0), 150.0, 1e-9);
    setWorkpiece(*t, -200.0);
    ConveyTrackParm p;
    ASSERT_TRUE(t->planTracking(kRobot, p));
    // As with a robot of 150 mm/s: 1500 mm/s^2, 0.1333 s of speeding up and braking and 0.0333 s
    // at the peak speed.
    EXPECT_NEAR(p.trackMaxVel, 150.0, 1e-9);
    EXPECT_NEAR(p.trackAcc, 1500.0, 1e-9);
    EXPECT_EQ(p.trackCycles, 83);
}

TEST(ConveyTrackPlan, MoveTimeOfAShortMoveReducesBothLimits)
{
    double V = 500.0, A = 2000.0;
    EXPECT_DOUBLE_EQ(ConveyTrack::moveTime(300.0, V, A), 0.85);
    EXPECT_DOUBLE_EQ(V, 500.0);

    V = 500.0;
    A = 2000.0;
    const double t = ConveyTrack::moveTime(20.0, V, A);
    EXPECT_NEAR(V, 79.53, 0.01);
    EXPECT_NEAR(A, 318.13, 0.01);
    EXPECT_NEAR(t, 0.5015, 1e-3);
    EXPECT_NEAR(V / A, 0.25, 1e-12);  // the ratio stays

    V = 500.0;
    A = 2000.0;
    EXPECT_EQ(ConveyTrack::moveTime(0.05, V, A), 0.0);
    EXPECT_DOUBLE_EQ(V, 500.0);
}

TEST(ConveyTrackPlan, TrackSegmentBringsTheRobotUpToConveyorSpeed)
{
    const struct {
        double maxVel, acc;
        double trackMaxVel, trackAcc, trackTime, distance, virtualBeyond;
    } cases[] = {
        {500.0, 2000.0, 170.7107, 1707.107, 0.141421, 14.1421, 17.0711},
        // The speed limit adds a phase at constant speed (0.05 s).
        {150.0, 1000.0, 150.0, 1000.0, 0.25, 25.0, 30.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxVel);
        auto t = makeTrack(c.maxVel, c.acc);
        const double I[7] = {100.0, 10.0, 50.0, 0.1, 0.2, 0.3, 0.0};
        ConveyTrackParm p;
        double time = 0.0;
        ASSERT_TRUE(t->caclTrackSegmentParm(I, p, time));
        EXPECT_NEAR(p.trackMaxVel, c.trackMaxVel, 1e-3);
        EXPECT_NEAR(p.trackAcc, c.trackAcc, 1e-2);
        EXPECT_NEAR(time, c.trackTime, 1e-5);
        EXPECT_NEAR(t->followPosUCS[0], 100.0 + c.distance, 1e-3);
        EXPECT_NEAR(p.virtualTrackPosUCS[0], 100.0 + c.virtualBeyond, 1e-3);
        for (int i = 1; i < 7; ++i) {
            EXPECT_DOUBLE_EQ(p.virtualTrackPosUCS[i], I[i]);
            EXPECT_DOUBLE_EQ(t->followPosUCS[i], I[i]);
        }
    }
}

TEST(ConveyTrackPlan, WorkpiecesThatCannotBeTrackedAreRefusedBeforeAnyDivision)
{
    const struct {
        const char* name;
        double maxVel, acc, speed, workpieceX, xMax;
    } cases[] = {
        {"robot slower than the conveyor", 90.0, 2000.0, 100.0, -200.0, 2000.0},
        {"stopped conveyor", 500.0, 2000.0, 0.0, -200.0, 2000.0},
        {"conveyor barely moving", 500.0, 2000.0, 0.0001, -200.0, 2000.0},
        {"zero acceleration", 500.0, 0.0, 100.0, -200.0, 2000.0},
        {"workpiece at the receiving limit", 500.0, 2000.0, 100.0, 1000.0, 2000.0},
        {"no candidate before the range end", 500.0, 2000.0, 100.0, 500.0, 520.0},
        {"track segment reaches the range end", 500.0, 2000.0, 100.0, -200.0, 12.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = makeTrack(c.maxVel, c.acc);
        t->conveySpeed = c.speed;
        t->settings.trackRangeXMax = c.xMax;
        setWorkpiece(*t, c.workpieceX);
        ConveyTrackParm p;
        EXPECT_FALSE(t->planTracking(kRobot, p));
        EXPECT_TRUE(std::isfinite(p.interceptPosUSC[0]) && std::isfinite(p.virtualTrackPosUCS[0]));
    }
}

TEST(ConveyTrackFollow, CorrectionProfilesTakeUpTheDeviationInWholeCycles)
{
    // +1 mm, a = min(2000, 10 x 100) = 1000: 16 accelerating values, 15 braking.
    auto t = makeTrack();
    t->detectPosUCS[0] = 51.0;
    ASSERT_TRUE(t->caclFollowCompensateData(50.0));
    std::vector<double> up = drain(*t);
    ASSERT_EQ(up.size(), 31u);
    const double expected[][2] = {{0, 0.0},    {1, 0.002},  {2, 0.008},  {15, 0.45},
                                  {16, 0.508}, {17, 0.562}, {29, 0.898}, {30, 0.9}};
    for (const auto& e : expected) EXPECT_NEAR(up[static_cast<size_t>(e[0])], e[1], 1e-9) << e[0];

    t->detectPosUCS[0] = 49.0;
    ASSERT_TRUE(t->caclFollowCompensateData(50.0));
    std::vector<double> down = drain(*t);
    ASSERT_EQ(down.size(), up.size());
    for (size_t i = 0; i < up.size(); ++i) EXPECT_NEAR(down[i], -up[i], 1e-12);

    // +3 mm with the extra speed capped at 125 - 100 = 25 mm/s.
    auto capped = makeTrack(125.0);
    capped->detectPosUCS[0] = 3.0;
    ASSERT_TRUE(capped->caclFollowCompensateData(0.0));
    std::vector<double> c = drain(*capped);
    ASSERT_EQ(c.size(), 72u);
    EXPECT_NEAR(c[12], 0.288, 1e-9);
    EXPECT_NEAR(c[59], 2.638, 1e-9);
    EXPECT_NEAR(c[71], 2.926, 1e-9);

    for (double deviation : {0.2, -0.2, 0.0}) {
        t->detectPosUCS[0] = deviation;
        EXPECT_FALSE(t->caclFollowCompensateData(0.0));
        EXPECT_EQ(t->compensationSize(), 0u);
    }
    // No acceleration: no profile, nothing queued.
    auto still = makeTrack(500.0, 0.0);
    still->detectPosUCS[0] = 5.0;
    EXPECT_FALSE(still->caclFollowCompensateData(0.0));
    EXPECT_EQ(still->compensationSize(), 0u);
}

// The correction's extra speed keeps every joint within its rated speed; a correction that
// cannot be made (no speed left, or its end beyond the tracking range) queues nothing and is
// reported for the error check, which ends the tracking.
TEST(ConveyTrackFollow, CorrectionsStayWithinTheJointSpeeds)
{
    // Bounded by the joints as by a robot of 125 mm/s: the same 72 values.
    auto t = makeTrack();
    t->followVelLimit = 125.0 / 0.9;
    t->detectPosUCS[0] = 3.0;
    ASSERT_TRUE(t->caclFollowCompensateData(0.0));
    std::vector<double> c = drain(*t);
    ASSERT_EQ(c.size(), 72u);
    EXPECT_NEAR(c[71], 2.926, 1e-9);
    EXPECT_FALSE(t->correctionFailed.load());

    const struct {
        const char* name;
        double followVelLimit;
        double xMax;
        double deviation;
        bool made;
    } cases[] = {
        {"no speed left to catch up", 100.0 / 0.9, 2000.0, 3.0, false},
        {"falling back needs no extra speed", 100.0 / 0.9, 2000.0, -3.0, true},
        {"the catch-up ends beyond the range", 1000.0, 2.0, 3.0, false},
        {"the catch-up ends within the range", 1000.0, 60.0, 3.0, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto f = makeTrack();
        f->followVelLimit = k.followVelLimit;
        f->settings.trackRangeXMax = k.xMax;
        f->detectPosUCS[0] = k.deviation;
        EXPECT_EQ(f->caclFollowCompensateData(0.0), k.made);
        EXPECT_EQ(f->correctionFailed.load(), !k.made);
        EXPECT_EQ(f->compensationSize() > 0, k.made);
        f->clearCompensateData();
        EXPECT_FALSE(f->correctionFailed.load());
    }
}

// The joints' limits along the path, stretch by stretch: the cap over a stretch is the lowest
// of them (90 % of it), nothing beyond the arm's reach; the following ends where the joints no
// longer keep up with the conveyor, less what the end of the tracking runs on.
TEST(ConveyTrackFollow, TheJointSpeedTableBoundsEachStretch)
{
    auto t = makeTrack();
    const double limits[] = {300, 300, 200, 200, 200, 200, 200, 200, 120, 100};
    t->setJointSpeedLimits(0.0, 10.0, limits, 10, false);
    EXPECT_NEAR(t->followSpeedCap(0.0, 5.0), 270.0, 1e-9);
    EXPECT_NEAR(t->followSpeedCap(5.0, 25.0), 180.0, 1e-9);
    EXPECT_NEAR(t->followSpeedCap(-50.0, 0.0), 270.0, 1e-9);
    EXPECT_EQ(t->followSpeedCap(0.0, 100.0), 0.0);
    // 90 % of 100 is below the conveyor's speed from X 90 on; 200 cycles of 2 ms of ramp-out and
    // 0.03 s of check at 100 mm/s: 43 mm before.
    EXPECT_NEAR(t->jointFollowEnd(), 90.0 - 43.0, 1e-9);
    // Joints that keep up all along: the range's own end holds, unless the arm's reach ends
    // the path before it.
    auto fast = makeTrack();
    fast->setJointSpeedLimits(0.0, 10.0, limits, 8, false);
    EXPECT_TRUE(std::isinf(fast->jointFollowEnd()));
    fast->setJointSpeedLimits(0.0, 10.0, limits, 8, true);
    EXPECT_NEAR(fast->jointFollowEnd(), 80.0 - 43.0, 1e-9);

    // 10 mm: the extra speed bounded to 180 - 100 mm/s where the catch-up runs.
    t->detectPosUCS[0] = 10.0;
    ASSERT_TRUE(t->caclFollowCompensateData(0.0));
    const std::vector<double> c = drain(*t);
    ASSERT_GT(c.size(), 2u);
    for (size_t i = 1; i < c.size(); ++i) EXPECT_LE(c[i] - c[i - 1], 80.0 * 0.002 + 1e-9) << i;
    EXPECT_NEAR(c.back(), 10.0, 0.2);
    // 30 mm at 80 mm/s extra ends at X 75.5, still where the joints allow 180 mm/s.
    t->detectPosUCS[0] = 30.0;
    ASSERT_TRUE(t->caclFollowCompensateData(0.0));
    EXPECT_NEAR(drain(*t).back(), 30.0, 0.2);
    // 50 mm would run into the stretch where the joints cannot even keep up with the conveyor.
    t->detectPosUCS[0] = 50.0;
    EXPECT_FALSE(t->caclFollowCompensateData(0.0));
    EXPECT_TRUE(t->correctionFailed.load());
    EXPECT_EQ(t->compensationSize(), 0u);
}

TEST(ConveyTrackFollow, QueueFollowPositionAndBraking)
{
    auto t = makeTrack();
    double v = 7.0;
    EXPECT_FALSE(t->popCompensateValue(v));
    EXPECT_EQ(v, 7.0);  // an empty queue leaves the output alone

    t->detectPosUCS[0] = 0.6;  // a 0.6 mm correction, then rebased
    ASSERT_TRUE(t->caclFollowCompensateData(0.0));
    const size_t n = t->compensationSize();
    const double back = t->compensationAt(n - 1);
    const double front = t->compensationAt(0);
    t->shiftCompensateData(0.5);
    EXPECT_NEAR(t->compensationAt(0), front - 0.5, 1e-12);
    EXPECT_NEAR(t->compensationAt(n - 1), back - 0.5, 1e-12);
    for (size_t k = 0; k + 1 < n; ++k) EXPECT_TRUE(t->popCompensateValue(v));
    EXPECT_FALSE(t->popCompensateValue(v));  // the last value comes out with false
    EXPECT_NEAR(v, back - 0.5, 1e-12);
    t->clearCompensateData();
    EXPECT_EQ(t->compensationSize(), 0u);

    double pos[7] = {};
    t->followPosUCS[0] = 10.0;
    t->followPosUCS[1] = 3.0;
    t->updateFollowPos(pos);
    EXPECT_NEAR(pos[0], 10.2, 1e-12);
    EXPECT_EQ(pos[1], 3.0);

    t->followPosUCS[0] = 0.0;
    EXPECT_FALSE(t->decelerateFollowPos(pos));
    EXPECT_NEAR(t->followSpeed, 96.0, 1e-12);
    EXPECT_NEAR(pos[0], 0.196, 1e-12);
    int cycles = 1;
    while (!t->decelerateFollowPos(pos) && cycles < 100) ++cycles;
    EXPECT_EQ(t->followSpeed, 0.0);
    EXPECT_NEAR(pos[0], 100.0 * 100.0 / (2 * 2000.0), 1e-9);  // braking distance u^2 / 2a
}

TEST(TrackFlagCount, AStopRequestIsNeverOverwritten)
{
    SlaveManager slaves;
    const RobotModelParam p = testsupport::simpleModelParam(6, 0);
    Robot robot(createRobotModel(p), testsupport::simpleRobotConfig(1, 1, 6, 0), p, &slaves);
    DriveOutputState& d = robot.driveOutput();
    const struct {
        int stored, value, expected;
    } cases[] = {
        {150, 3, 150}, {120, 0, 120}, {5, 1, 5}, {200, 0, 200}, {201, 0, 0}, {0, 3, 3}, {4, 5, 5}, {1, 2, 2},
    };
    for (const auto& c : cases) {
        d.trackFlagCount = c.stored;
        d.setTrackFlagCount(c.value);
        EXPECT_EQ(d.trackFlagCount.load(), c.expected) << c.stored << " <- " << c.value;
    }
}

// --- The bus cycle following the conveyor, on an arm with real links ---

constexpr double kArmStart[6] = {0, 10, 10, 0, 40, 0};

class FollowJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    JobRunState state;
};

class OneTrackSource : public IConveyorSource {
public:
    IConveyorFollow* conveyorFollow(int, int) override { return &track; }
    ConveyTrack track{nullptr, 1, 1};
};

class CycleFollow : public ::testing::Test {
protected:
    CycleFollow()
    {
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = 2;
        RobotModelParam p = testsupport::sampleArmModelParam();
        robot = std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(1, 1, 6, 0), p, &slaves);
        DriveOutputState& d = robot->driveOutput();
        d.init(p);
        robot->setAxisServoMap(std::vector<int>(6, 0));
        d.maxMotorStep.fill(10.0);
        robot->setJobLink(std::shared_ptr<IRobotJob>(&job, [](IRobotJob*) {}));
        job.state.programRunStatus = JOB_RUNNING;
        robot->Robot_Group_State = RUN_STOPPED;
        // The drives commanded to the start joints, where every segment begins.
        double drive[DRIVE_OUTPUT_MAX_AXES] = {};
        d.toDriveTargetRobot(kArmStart, drive);
        for (int i = 0; i < 6; ++i) {
            d.cycleTarget[static_cast<size_t>(i)] = kArmStart[i];
            d.cmdMotorPos[static_cast<size_t>(i)] = drive[i];
        }
        ConveyTrack& t = source.track;
        t.settings.userCoord = 0;  // the base frame
        t.settings.compensationTimeMs = 0.0;
        // The arm stands near X 580 of the base frame: the range reaches well beyond.
        t.settings.trackRangeXMax = 5000.0;
        t.conveySpeed = 100.0;
        t.robotMaxVel = 500.0;
        t.robotAcc = 2000.0;
        ProcessHooks::get().setConveyorSource(&source);
    }
    ~CycleFollow() override
    {
        ProcessHooks::get().setConveyorSource(nullptr);
        ControllerState::get().resetToDefaults();
    }
    // A segment from the start joints (moved on by from degrees), every axis stepping by step
    // degrees a point.
    void plan(size_t points, double step, double from = 0.0)
    {
        sem_trywait(robot->ringSem(semFreeSegments));
        robot->setRunStateRunning();
        MotionSegment& seg = robot->beginPlannedSegment();
        for (size_t k = 0; k < points; ++k)
            for (int i = 0; i < seg.axisCount(); ++i)
                seg.queues[static_cast<size_t>(i)]->push_back(kArmStart[i] + from + step * static_cast<double>(k));
        robot->commitPlannedSegment();
    }
    void cycles(int n)
    {
        const CycleContext ctx = currentCycleContext();
        for (int k = 0; k < n; ++k) stepRobot(*robot, ctx);
    }
    void runOut(int bound)
    {
        const CycleContext ctx = currentCycleContext();
        for (int k = 0; k < bound && robot->MotionState.load() != MOTION_NONE; ++k) stepRobot(*robot, ctx);
    }
    // The base-frame pose of the last target sent.
    void targetPose(double pose[7])
    {
        double joints[6];
        for (int i = 0; i < 6; ++i) joints[i] = out().cycleTarget[static_cast<size_t>(i)];
        robot->ACStoUCS(joints, 0, pose, true);
    }
    void jointsPose(const double joints[6], double pose[7]) { robot->ACStoUCS(joints, 0, pose, true); }
    DriveOutputState& out() { return robot->driveOutput(); }

    SlaveManager slaves;
    FollowJob job;
    std::shared_ptr<Robot> robot;
    OneTrackSource source;
};

// The interception ends 1 mm behind the workpiece: the correction takes the millimetre up in
// 31 cycles while the follow position runs on at 0.2 mm a cycle; then plain following.
TEST_F(CycleFollow, InterceptionEndStartsTheCorrectionThenPlainFollowing)
{
    plan(200, 0.0);
    double end[7];
    jointsPose(kArmStart, end);
    source.track.detectPosUCS[0] = end[0] + 1.0;
    out().trackFlagCount = 1;
    runOut(1000);
    ASSERT_EQ(robot->MotionState.load(), MOTION_NONE);
    EXPECT_EQ(out().trackFlagCount.load(), 2);
    EXPECT_EQ(source.track.compensationSize(), 31u);

    cycles(31);
    EXPECT_EQ(out().trackFlagCount.load(), 3);
    double pose[7];
    targetPose(pose);
    EXPECT_NEAR(pose[0], end[0] + 31 * 0.2 + 0.9, 1e-3);
    EXPECT_NEAR(pose[1], end[1], 1e-6);
    EXPECT_NEAR(pose[2], end[2], 1e-6);

    // A follow target out of reach ends the following in that cycle; no target is sent.
    const double before = out().cycleTarget[0];
    source.track.followPosUCS[0] += 5000.0;
    source.track.detectPosUCS[0] += 5000.0;
    cycles(1);
    EXPECT_EQ(out().trackFlagCount.load(), 0);
    EXPECT_EQ(out().cycleTarget[0], before);
    EXPECT_TRUE(out().followBaseReset);
}

// Two tracking segments in a row: each point rides on the follow position; after the first the
// base moves to its taught end and the offset keeps what the taught points moved, so the
// second, taught on from that end, goes on from where the follow stands.
TEST_F(CycleFollow, TrackingSegmentsRideOnTheFollowPosition)
{
    double start[7];
    jointsPose(kArmStart, start);
    for (int i = 0; i < 7; ++i) {
        out().followPosUCS[i] = start[i];
        source.track.followPosUCS[i] = start[i];
    }
    source.track.robotAcc = 0.0;  // no correction: the follow position alone
    out().trackFlagCount = 3;
    out().followBaseReset = true;
    plan(100, 0.01);
    runOut(1000);
    ASSERT_EQ(robot->MotionState.load(), MOTION_NONE);
    EXPECT_EQ(out().trackFlagCount.load(), 3);
    EXPECT_FALSE(out().followBaseReset);
    double last[6], taughtEnd[7];
    for (int i = 0; i < 6; ++i) last[i] = kArmStart[i] + 0.01 * 99;
    jointsPose(last, taughtEnd);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(out().followOffsetPosUSC[k], taughtEnd[k], 1e-6);
        EXPECT_NEAR(out().overlapOffsetPosUSC[k], taughtEnd[k] - start[k], 1e-6);
    }
    // The point output last: the taught end carried 100 cycles (20 mm) along X.
    double pose[7];
    targetPose(pose);
    EXPECT_NEAR(pose[0], taughtEnd[0] + 100 * 0.2, 0.05);
    EXPECT_NEAR(pose[1], taughtEnd[1], 0.05);

    cycles(5);
    double following[7];
    targetPose(following);
    EXPECT_NEAR(following[0], pose[0] + 5 * 0.2, 0.05);
    plan(100, 0.0, 0.99);
    cycles(1);
    EXPECT_EQ(out().trackFlagCount.load(), 4);
    targetPose(pose);
    EXPECT_NEAR(pose[0], following[0] + 0.2, 0.05);
    EXPECT_NEAR(pose[1], following[1], 0.05);
    EXPECT_NEAR(pose[2], following[2], 0.05);
}

}  // namespace
