// The bus cycle's step of one six-axis arm with real links, outputting a segment: plain, and
// while it follows a conveyor (each point shifted by the follow position of its cycle, one
// correction value taken, the queue refilled when it runs empty). Target: the tracking step
// within 1.2x of the plain one; the counter allocs_per_cycle must stay 0 in both. Measured
// twice: the robot's step alone (stepRobot) and the bus task's whole cycle entry with the arm as
// the one robot (robotCycleCallback: the safety checks, then the step). Beside them the two
// parts of the tracking step: the conveyor's own follow calls, and the conversion of one point
// into the conveyor's frame and back (forward, then inverse kinematics) that the step makes.
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "conveyor/convey_track.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "kinematics/ik_config.h"
#include "motion/cycle.h"
#include "motion/robot_step.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot_records.h"

namespace {

thread_local bool t_counting = false;
std::atomic<long> g_cycleAllocs{0};

}  // namespace

// Every allocation passes malloc (operator new included); counted only around the step.
extern "C" {
void* __libc_malloc(size_t n);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t n);
void __libc_free(void* p);
void* malloc(size_t n)
{
    if (t_counting) g_cycleAllocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size)
{
    if (t_counting) g_cycleAllocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    if (t_counting) g_cycleAllocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
}

namespace {

constexpr size_t POINTS = 500;
constexpr double STEP = 0.002;  // degrees per cycle on every axis
constexpr double kStart[6] = {0, 10, 10, 0, 40, 0};

class Job : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    JobRunState state;
};

class OneTrack : public IConveyorSource {
public:
    IConveyorFollow* conveyorFollow(int, int) override { return &track; }
    TrackSpace::ConveyTrack track{nullptr, 1, 1};
};

struct Arm {
    Arm()
    {
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = 2;
        RobotModelParam p = testsupport::sampleArmModelParam();
        robot = std::make_shared<Robot>(createRobotModel(p), testsupport::simpleRobotConfig(1, 1, 6, 0), p, &slaves);
        robot->driveOutput().init(p);
        robot->setAxisServoMap(std::vector<int>(6, 0));
        robot->driveOutput().maxMotorStep.fill(10.0);
        robot->setJobLink(std::shared_ptr<IRobotJob>(&job, [](IRobotJob*) {}));
        job.state.programRunStatus = JOB_RUNNING;
        robot->Robot_Group_State = RUN_STOPPED;
        // The drives commanded to the start joints, where every segment begins.
        double drive[DRIVE_OUTPUT_MAX_AXES] = {};
        robot->driveOutput().toDriveTargetRobot(kStart, drive);
        for (int i = 0; i < 6; ++i) {
            robot->driveOutput().cycleTarget[static_cast<size_t>(i)] = kStart[i];
            robot->driveOutput().cmdMotorPos[static_cast<size_t>(i)] = drive[i];
        }
    }
    ~Arm() { ControllerState::get().resetToDefaults(); }
    void plan()
    {
        sem_trywait(robot->ringSem(semFreeSegments));
        robot->setRunStateRunning();
        MotionSegment& seg = robot->beginPlannedSegment();
        for (size_t k = 0; k < POINTS; ++k)
            for (int i = 0; i < seg.axisCount(); ++i)
                seg.queues[static_cast<size_t>(i)]->push_back(kStart[i] + STEP * static_cast<double>(k));
        robot->commitPlannedSegment();
    }

    SlaveManager slaves;
    Job job;
    std::shared_ptr<Robot> robot;
};

void runSegments(benchmark::State& state, bool tracking, bool wholeCycle)
{
    Arm arm;
    if (wholeCycle) {
        ControllerState::get().m_robotSum = 1;
        StartupStatus::get().robotsReady = true;
        installRobot(1, arm.robot);
    }
    Robot& r = *arm.robot;
    DriveOutputState& d = r.driveOutput();
    OneTrack source;
    TrackSpace::ConveyTrack& t = source.track;
    t.settings.userCoord = 0;
    t.settings.compensationTimeMs = 0.0;
    t.conveySpeed = 100.0;
    t.robotMaxVel = 500.0;
    t.robotAcc = 2000.0;
    if (tracking) ProcessHooks::get().setConveyorSource(&source);
    const CycleContext ctx = currentCycleContext();
    double start[7] = {};
    r.ACStoUCS(kStart, 0, start, true);
    long cycles = 0;
    for (auto _ : state) {
        if (r.MotionState.load() == MOTION_NONE) {
            state.PauseTiming();
            arm.plan();
            if (tracking) {
                // Each segment a tracking segment from a fresh base at its first point; the
                // workpiece a little ahead, so that corrections are queued as the follow runs.
                d.trackFlagCount = 3;
                d.followBaseReset = true;
                for (int i = 0; i < 7; ++i) d.followPosUCS[i] = start[i];
                for (double& v : d.overlapOffsetPosUSC) v = 0.0;
                d.followCompensateXUCS = 0.0;
                t.clearCompensateData();
                t.detectPosUCS[0] = start[0] + 1.0;
            }
            state.ResumeTiming();
        }
        t_counting = true;
        if (wholeCycle)
            robotCycleCallback();
        else
            stepRobot(r, ctx);
        t_counting = false;
        ++cycles;
    }
    ProcessHooks::get().setConveyorSource(nullptr);
    if (wholeCycle) {
        installRobot(1, nullptr);
        StartupStatus::get().resetToDefaults();
    }
    state.counters["allocs_per_cycle"] = cycles ? static_cast<double>(g_cycleAllocs.exchange(0)) / cycles : 0.0;
    state.counters["tracking_ended"] = tracking && d.trackFlagCount.load() == 0 ? 1 : 0;
    state.counters["points_output"] = static_cast<double>(r.popNum.load());
}

void BM_CycleStepPlain(benchmark::State& state) { runSegments(state, false, false); }
BENCHMARK(BM_CycleStepPlain)->MinTime(1.0);

// Within 1.2x of the plain step, no allocation, and tracking_ended 0 (every target reached).
void BM_CycleStepFollowingConveyor(benchmark::State& state) { runSegments(state, true, false); }
BENCHMARK(BM_CycleStepFollowingConveyor)->MinTime(1.0);

void BM_WholeCyclePlain(benchmark::State& state) { runSegments(state, false, true); }
BENCHMARK(BM_WholeCyclePlain)->MinTime(1.0);

void BM_WholeCycleFollowingConveyor(benchmark::State& state) { runSegments(state, true, true); }
BENCHMARK(BM_WholeCycleFollowingConveyor)->MinTime(1.0);

// The conveyor's part of a tracking cycle: the follow position advanced, one correction taken,
// the next correction profile queued when the last value was taken.
void BM_ConveyorFollowCalls(benchmark::State& state)
{
    ControllerState::get().m_controlCycleMs = 2;
    TrackSpace::ConveyTrack t(nullptr, 1, 1);
    t.settings.compensationTimeMs = 0.0;
    t.conveySpeed = 100.0;
    t.robotMaxVel = 500.0;
    t.robotAcc = 2000.0;
    double follow[7] = {};
    long cycles = 0;
    long refills = 0;
    for (auto _ : state) {
        t_counting = true;
        t.updateFollowPos(follow);
        double dx = 0.0;
        if (!t.popCompensateValue(dx)) {
            follow[0] += dx;
            t.setFollowPos(follow);
            // The workpiece 1 mm ahead again: a correction of 31 values at 2 ms.
            t.detectPosUCS[0] = follow[0] + 1.0;
            refills += t.caclFollowCompensateData(follow[0]) ? 1 : 0;
        }
        t_counting = false;
        benchmark::DoNotOptimize(follow);
        ++cycles;
    }
    state.counters["allocs_per_cycle"] = cycles ? static_cast<double>(g_cycleAllocs.exchange(0)) / cycles : 0.0;
    state.counters["refills_per_cycle"] = cycles ? static_cast<double>(refills) / cycles : 0.0;
    ControllerState::get().resetToDefaults();
}
BENCHMARK(BM_ConveyorFollowCalls)->MinTime(1.0);

// The conversion the tracking step makes of every point: the joints into a pose of the
// conveyor's frame, the pose moved along X, back into joints.
// forward, inverse: which halves of it run.
void runPointConversion(benchmark::State& state, bool forward, bool inverse)
{
    Arm arm;
    Robot& r = *arm.robot;
    double joints[6];
    for (int i = 0; i < 6; ++i) joints[i] = kStart[i];
    double pose[7] = {};
    r.ACStoUCS(joints, 0, pose, true);
    size_t k = 0;
    long failed = 0;
    for (auto _ : state) {
        if (forward) r.ACStoUCS(joints, 0, pose, true);
        pose[0] += 0.2;
        double out[DRIVE_OUTPUT_MAX_AXES] = {};
        if (inverse) failed += r.UCStoACSNoNeedSwitch(pose, 0, out, true, IkConfig()) ? 0 : 1;
        pose[0] -= 0.2;
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(pose);
        k = (k + 1) % POINTS;
        for (int i = 0; i < 6; ++i) joints[i] = kStart[i] + STEP * static_cast<double>(k);
    }
    if (failed) state.SkipWithError("a point had no inverse");
}

void BM_FollowPointConversion(benchmark::State& state) { runPointConversion(state, true, true); }
BENCHMARK(BM_FollowPointConversion)->MinTime(1.0);

void BM_FollowPointForwardOnly(benchmark::State& state) { runPointConversion(state, true, false); }
BENCHMARK(BM_FollowPointForwardOnly)->MinTime(1.0);

void BM_FollowPointInverseOnly(benchmark::State& state) { runPointConversion(state, false, true); }
BENCHMARK(BM_FollowPointInverseOnly)->MinTime(1.0);

}  // namespace

// --- The seam correction of one point ---------------------------------------------------

namespace {

class ConstantTrack : public SeamSpace::ITrack {
public:
    int compensation(double out[7]) override
    {
        for (int i = 0; i < 7; ++i) out[i] = i < 3 ? offset[i] : 0.0;
        return kind;
    }
    int kind = 1;
    double offset[3] = {0.1, 0.05, -0.05};
};

class ConstantTrackSource : public ITrackerSource {
public:
    SeamSpace::ITrack* activeTracker(int, int, int, bool) override { return &track; }
    ConstantTrack track;
};

// The correction of one point by a constant offset of the kind given: as the cycle applies
// it (new 1), or through the conversions it made before (new 0: the pose in Euler angles, the
// inverse from the drives' position) as the reference.
void BM_SeamPointCorrection(benchmark::State& state)
{
    Arm arm;
    Robot& r = *arm.robot;
    const int kind = static_cast<int>(state.range(0));
    const bool matrix = state.range(1) != 0;
    ConstantTrackSource source;
    source.track.kind = kind;
    ProcessHooks::get().setTrackerSource(&source);
    arm.job.state.seamTracking = true;
    size_t k = 0;
    long failed = 0;
    for (auto _ : state) {
        double joints[7] = {};
        for (int i = 0; i < 6; ++i) joints[i] = kStart[i] + STEP * static_cast<double>(k);
        if (matrix) {
            failed += r.applySeamTrackCorrection(joints) > 0 ? 0 : 1;
        } else {
            double c[7] = {};
            source.track.compensation(c);
            double out[7];
            for (int i = 0; i < 7; ++i) out[i] = joints[i];
            if (kind == 1) {
                failed += r.toolFrameOffsetPos(0, out, c) ? 0 : 1;
            } else {
                double base[7] = {};
                r.posToMCS(0, joints, base, true);
                for (int i = 0; i < 3; ++i) base[i] += c[i];
                failed += r.convertPosCoord(1, base, 0, out, IkConfig(), true, true) ? 0 : 1;
            }
            for (int i = 0; i < 6; ++i) joints[i] = out[i];
        }
        benchmark::DoNotOptimize(joints);
        k = (k + 1) % POINTS;
    }
    ProcessHooks::get().setTrackerSource(nullptr);
    state.counters["failed"] = static_cast<double>(failed);
    if (failed) state.SkipWithError("a point had no inverse");
}
BENCHMARK(BM_SeamPointCorrection)
    ->ArgNames({"kind", "matrix"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->MinTime(1.0);

}  // namespace
