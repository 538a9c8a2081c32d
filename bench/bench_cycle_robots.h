#pragma once
// Four working 7-axis robots for the benchmarks of the bus cycle: the robots in the table with
// their rings and follow outputs fed, the single cycles timed, and the cycle task's priority.
// Each robot is the sample cell's arm (its links and joint windows) with one external axis; its
// joints swing inside the windows, away from the wrist and elbow singularities, so that every
// conversion a correction asks for has its answer.
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "interpolation/robot_model_param.h"
#include "io/logical_io.h"
#include "kinematics/kin_failures.h"
#include "motion/cycle.h"
#include "robot/drive_output.h"
#include "robot/follow_state.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"

namespace benchcycle {

constexpr int ROBOTS = 4;
constexpr int ARM_AXES = 6;
constexpr int AXES = 7;
constexpr size_t SEGMENT_POINTS = 5000;
constexpr size_t FOLLOW_BLOCK = 100;
constexpr double STEP = 0.01;

class BenchJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    JobRunState state;
};

// a, alpha, d, theta of each joint (mm, degrees), and the joint windows (degrees) of the sample
// cell's arm; the external axis a track long enough for any run.
constexpr double kLinks[ARM_AXES][4] = {{150, 90, 450, 0}, {570, 0, 0, 90}, {130, 90, 0, 0},
                                        {0, 90, 640, 0},   {0, -90, 0, 90}, {0, 0, 100, 0}};
constexpr double kWindows[AXES][2] = {{-170, 170}, {-120, 120}, {-80, 140}, {-180, 180},
                                      {-125, 125}, {-360, 360}, {-1e6, 1e6}};
// Every joint swings 10 degrees either side of a pose with the wrist bent, one swing in
// SWING_POINTS points (about 0.01 degrees a point), each joint in its own phase.
constexpr double kCentre[ARM_AXES] = {0, 10, 20, 0, 45, 0};
constexpr double SWING_DEG = 10.0;
constexpr double SWING_POINTS = 6000.0;

inline RobotModelParam benchParam()
{
    constexpr double DEG = M_PI / 180.0;
    RobotModelParam p;
    p.robotType = R_GENERAL_6S;
    p.robotAxisCount = ARM_AXES;
    p.syncAxisCount = AXES - ARM_AXES;
    p.totalAxisCount = AXES;
    p.name = "Robot_A";
    p.maxAcc = 1000.0;
    for (int i = 0; i < AXES; ++i) {
        AxisParam a;
        a.axisNum = i + 1;
        a.MaxAcc = 500.0;
        a.NegSWLimit = kWindows[i][0];
        a.PosSWLimit = kWindows[i][1];
        if (i < ARM_AXES) {
            a.a = kLinks[i][0];
            a.alpha = kLinks[i][1] * DEG;
            a.d = kLinks[i][2];
            a.theta = kLinks[i][3] * DEG;
        }
        p.axes.push_back(a);
    }
    p.coupleCoe = {{0.0, 0.01, 0.0, 0.0, 0.02, 0.03}};
    return p;
}

// Joint i (degrees) of point k of the motion.
inline double jointAt(int i, double k) { return kCentre[i] + SWING_DEG * std::sin(2.0 * M_PI * k / SWING_POINTS + i); }

// One planned segment of the arm axes into the ring (its free-slot token already taken); the
// motion continues from where the last one ended. pos counts the points planned.
inline void planSegment(Robot& robot, double& pos)
{
    robot.setRunStateRunning();
    MotionSegment& seg = robot.beginPlannedSegment();
    for (size_t k = 0; k < SEGMENT_POINTS; ++k) {
        pos += 1.0;
        for (int i = 0; i < seg.axisCount(); ++i) seg.queues[static_cast<size_t>(i)]->push_back(jointAt(i, pos));
    }
    robot.commitPlannedSegment();
}

// Fills all six slots.
inline void fillRing(Robot& robot, double& pos)
{
    for (int s = 0; s < SEGMENT_RING_SIZE; ++s) {
        sem_trywait(robot.ringSem(semFreeSegments));
        planSegment(robot, pos);
    }
}

// The next follow block, published as the follow task does; false while the cycle still has
// one queued.
inline bool queueFollowBlock(Robot& robot, double& pos)
{
    FollowState& f = robot.followState();
    std::lock_guard<std::mutex> lock(f.queueLock);
    if (!f.followRunA.empty()) return false;
    for (size_t k = 0; k < FOLLOW_BLOCK; ++k) {
        pos += STEP;
        f.followRunA.push_back(pos);
    }
    f.followDrainedA.store(false);
    return true;
}

// Four robots in the table, ready for the cycle. working: their rings full, both safety
// checks on (curtain inputs clear, drives of the collision-detecting vendor without a
// collision), the job running and a follow output queued; otherwise idle and unchecked.
struct BenchRobots {
    explicit BenchRobots(bool working)
    {
        ControllerState::get().m_controlCycleMs = 2;
        ControllerState::get().m_teachState = 2;
        ControllerState::get().m_robotSum = ROBOTS;
        StartupStatus::get().robotsReady = true;
        ioLayerState().serialIoMode = SERIAL_IO_CUSTOM;
        setCustomIoInputs(16, inputs);
        setCustomIoOutputs(16, outputs);
        const RobotModelParam param = benchParam();
        for (int n = 1; n <= ROBOTS; ++n) {
            RobotConfig config;
            config.letter = std::string(1, static_cast<char>('A' + n - 1));
            config.number = n;
            config.robotType = R_GENERAL_6S;
            config.axisNum = ARM_AXES;
            config.syncAxisNum = AXES - ARM_AXES;
            config.syncGroupNum = 1;
            config.syncType = {{AXES - ARM_AXES, 0, 0}};
            config.hasSyncAxis = true;
            auto r = std::make_shared<Robot>(createRobotModel(param), config, param, &slaves);
            r->driveOutput().init(param);
            r->setAxisServoMap(std::vector<int>(AXES, 0));
            r->driveOutput().maxMotorStep.fill(1.0);
            r->setJobLink(std::shared_ptr<IRobotJob>(&jobs[n - 1], [](IRobotJob*) {}));
            r->Robot_Group_State = RUN_STOPPED;
            if (working) {
                for (int a = 0; a < AXES; ++a) {
                    Slave::SlaveBase& d = *r->axis(a)->getDrive(0);
                    d.StatusWord = &status[n - 1][a];
                    d.SpeedLimit = &limit[n - 1][a];
                    d.vendorId = 153;
                }
                r->collisionDetectOn = true;
                r->setSafeScreenParam(1, 3, 1, 4, 1);
                jobs[n - 1].state.programRunStatus = JOB_RUNNING;
                // The drives commanded to the first point, where the motion begins.
                double first[DRIVE_OUTPUT_MAX_AXES] = {};
                double drive[DRIVE_OUTPUT_MAX_AXES] = {};
                for (int i = 0; i < ARM_AXES; ++i) first[i] = jointAt(i, 1.0);
                r->driveOutput().toDriveTargetRobot(first, drive);
                for (int i = 0; i < ARM_AXES; ++i) {
                    r->driveOutput().cycleTarget[static_cast<size_t>(i)] = first[i];
                    r->driveOutput().cmdMotorPos[static_cast<size_t>(i)] = drive[i];
                }
                r->followState().followGroup = 0;
                fillRing(*r, pos[n - 1]);
                queueFollowBlock(*r, follow[n - 1]);
            }
            installRobot(n, r);
            robots.push_back(r);
        }
    }
    ~BenchRobots()
    {
        for (int n = 1; n <= ROBOTS; ++n) installRobot(n, nullptr);
        resetIoLayer();
        StartupStatus::get().resetToDefaults();
        ControllerState::get().resetToDefaults();
    }
    BenchRobots(const BenchRobots&) = delete;
    BenchRobots& operator=(const BenchRobots&) = delete;

    // Arm points and follow values output since the start, summed over the robots: the points
    // of the segments handed back and those of the one being output.
    void count(double& points, double& followValues) const
    {
        points = followValues = 0;
        for (int n = 0; n < ROBOTS; ++n) {
            Robot& r = *robots[static_cast<size_t>(n)];
            int free = 0;
            sem_getvalue(r.ringSem(semFreeSegments), &free);
            const double done = pos[n] / static_cast<double>(SEGMENT_POINTS) - SEGMENT_RING_SIZE + free;
            points += done * static_cast<double>(SEGMENT_POINTS) + (r.robotRunning.load() ? r.popNum.load() : 0);
            followValues += r.followState().followPos[0].load() / STEP;
        }
    }

    SlaveManager slaves;
    BenchJob jobs[ROBOTS];
    std::vector<std::shared_ptr<Robot>> robots;
    double pos[ROBOTS] = {};
    double follow[ROBOTS] = {};
    uint16_t status[ROBOTS][AXES] = {};
    uint32_t limit[ROBOTS][AXES] = {};
    int inputs[16] = {};
    int outputs[16] = {};
};

// p50 and p99 (µs) of a run's single cycles.
struct CycleFigures {
    double p50 = 0, p99 = 0;
};

// Single-cycle times in µs.
class CycleSamples {
public:
    CycleSamples() { m_us.reserve(1 << 20); }
    // The cycle's time in seconds.
    double timeOne()
    {
        const auto t0 = std::chrono::steady_clock::now();
        robotCycleCallback();
        const auto t1 = std::chrono::steady_clock::now();
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        if (m_us.size() < m_us.capacity()) m_us.push_back(us);
        return us * 1e-6;
    }
    // The counters p50_us, p99_us and max_us; p50 and p99 returned.
    CycleFigures report(benchmark::State& state)
    {
        if (m_us.empty()) return {};
        std::sort(m_us.begin(), m_us.end());
        state.counters["p50_us"] = m_us[m_us.size() / 2];
        state.counters["p99_us"] = m_us[m_us.size() * 99 / 100];
        state.counters["max_us"] = m_us.back();
        return {m_us[m_us.size() / 2], m_us[m_us.size() * 99 / 100]};
    }

private:
    std::vector<double> m_us;
};

// --- Corrections of every point: a seam offset and the conveyor the robots follow ---

// A tracker answering one constant offset of its kind (1 in the tool frame, 2 a base-frame
// translation) at every call.
class ConstantOffsetTrack : public SeamSpace::ITrack {
public:
    ConstantOffsetTrack(int kind, const double offset[7]) : m_kind(kind)
    {
        for (int i = 0; i < 7; ++i) m_offset[i] = offset[i];
    }
    int compensation(double out[7]) override
    {
        for (int i = 0; i < 7; ++i) out[i] = m_offset[i];
        return m_kind;
    }

private:
    int m_kind;
    double m_offset[7];
};

// Counts the calls of the tracker it passes on that carried an offset (the points the cycle
// was asked to correct).
class CountingTrack : public SeamSpace::ITrack {
public:
    explicit CountingTrack(SeamSpace::ITrack& track) : m_track(track) {}
    int compensation(double out[7]) override
    {
        const int kind = m_track.compensation(out);
        bool offset = false;
        for (int i = 0; i < (kind == 1 ? 6 : 3); ++i) offset = offset || out[i] != 0.0;
        if ((kind == 1 || kind == 2) && offset) offsets.fetch_add(1, std::memory_order_relaxed);
        return kind;
    }
    std::atomic<long> offsets{0};

private:
    SeamSpace::ITrack& m_track;
};

// A conveyor whose travel swings 2 mm either way along the frame's X, one swing in 4000
// cycles: the follow position moves every cycle and the robot's points with it, and never
// carries the arm out of reach.
class SwingingConveyor : public IConveyorFollow {
public:
    void updateFollowPos(double pos[7]) override
    {
        constexpr double W = 2.0 * M_PI / 4000.0;
        m_pos[0] += 2.0 * W * std::cos(W * static_cast<double>(m_cycle++));
        for (int i = 0; i < 7; ++i) pos[i] = m_pos[i];
        updates.fetch_add(1, std::memory_order_relaxed);
    }
    bool popCompensateValue(double&) override { return false; }
    bool caclFollowCompensateData(double) override { return false; }
    void shiftCompensateData(double) override {}
    void setFollowPos(const double pos[7]) override
    {
        for (int i = 0; i < 7; ++i) m_pos[i] = pos[i];
    }
    // The base frame.
    int userFrame() const override { return 0; }
    std::atomic<long> updates{0};

private:
    double m_pos[7] = {};
    long m_cycle = 0;
};

// The seam trackers and the conveyors of the robots for the process hooks; either may be absent.
class CorrectionSources : public ITrackerSource, public IConveyorSource {
public:
    SeamSpace::ITrack* activeTracker(int robot, int, int, bool) override
    {
        return robot >= 1 && robot <= ROBOTS ? tracks[robot - 1] : nullptr;
    }
    bool tracking() const
    {
        for (SeamSpace::ITrack* t : tracks)
            if (t) return true;
        return false;
    }
    IConveyorFollow* conveyorFollow(int robot, int) override
    {
        return following && robot >= 1 && robot <= ROBOTS ? &conveyors[robot - 1] : nullptr;
    }
    SeamSpace::ITrack* tracks[ROBOTS] = {};
    bool following = false;
    SwingingConveyor conveyors[ROBOTS];
};

// Every robot of bench corrected at each point: the job's seam tracking on with its tracker of the
// sources (when it has one), and following the sources' conveyor from the next point on (when
// following), its base the pose of the point the ring holds next. Undone when it ends.
class CorrectedRobots {
public:
    CorrectedRobots(BenchRobots& bench, CorrectionSources& sources) : m_bench(bench), m_following(sources.following)
    {
        if (sources.tracking()) ProcessHooks::get().setTrackerSource(&sources);
        if (sources.following) ProcessHooks::get().setConveyorSource(&sources);
        for (int n = 0; n < ROBOTS; ++n) {
            Robot& r = *bench.robots[static_cast<size_t>(n)];
            if (sources.tracks[n]) {
                bench.jobs[n].state.seamTracking = true;
                bench.jobs[n].state.seamTrackKind = 1;
            }
            if (!sources.following) continue;
            DriveOutputState& d = r.driveOutput();
            double next[DRIVE_OUTPUT_MAX_AXES] = {};
            const double k = bench.pos[n] - SEGMENT_RING_SIZE * static_cast<double>(SEGMENT_POINTS) + 1.0;
            for (int i = 0; i < ARM_AXES; ++i) next[i] = jointAt(i, k);
            r.ACStoUCS(next, 0, d.followPosUCS, true);
            d.followBaseReset = true;
            d.followCompensateXUCS = 0.0;
            for (double& v : d.overlapOffsetPosUSC) v = 0.0;
            d.trackFlagCount = 3;
        }
        m_failures = kinFailureTally().count;
    }
    ~CorrectedRobots() { ProcessHooks::get().clear(); }
    CorrectedRobots(const CorrectedRobots&) = delete;
    CorrectedRobots& operator=(const CorrectedRobots&) = delete;

    // Conversions without a joint solution since the start, and the robots whose following
    // ended for one.
    double failedConversions() const { return static_cast<double>(kinFailureTally().count - m_failures); }
    double followingEnded() const
    {
        double ended = 0;
        if (!m_following) return 0;
        for (const auto& r : m_bench.robots) ended += r->driveOutput().trackFlagCount.load() == 0 ? 1 : 0;
        return ended;
    }

private:
    BenchRobots& m_bench;
    bool m_following;
    uint64_t m_failures = 0;
};

// The figures of a corrected run against the uncorrected reference: its own p50 and p99 and
// the difference to the reference's in µs (what the corrections cost the cycle).
inline void reportAgainst(benchmark::State& state, const CycleFigures& own, const CycleFigures& reference)
{
    if (reference.p50 <= 0) return;
    state.counters["ref_p50_us"] = reference.p50;
    state.counters["ref_p99_us"] = reference.p99;
    state.counters["p50_more_us"] = own.p50 - reference.p50;
    state.counters["p99_more_us"] = own.p99 - reference.p99;
}

// Feeds every slot the cycle has handed back and the next follow block, for every robot.
inline void refill(BenchRobots& bench)
{
    for (int n = 0; n < ROBOTS; ++n) {
        Robot& r = *bench.robots[static_cast<size_t>(n)];
        while (sem_trywait(r.ringSem(semFreeSegments)) == 0) planSegment(r, bench.pos[n]);
        queueFollowBlock(r, bench.follow[n]);
    }
}

// Sleeps until the next absolute deadline periodNs after next, as the bus cycle task paces.
inline void sleepNextPeriod(timespec& next, long periodNs)
{
    next.tv_nsec += periodNs;
    if (next.tv_nsec >= 1000000000L) {
        next.tv_nsec -= 1000000000L;
        ++next.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
}

// The bus cycle task's priority for the calling thread while it lives, when the system
// allows it; the old scheduling afterwards.
class RealtimeScope {
public:
    RealtimeScope()
    {
        pthread_getschedparam(pthread_self(), &m_policy, &m_param);
        sched_param rt{};
        rt.sched_priority = 98;
        m_realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;
    }
    ~RealtimeScope()
    {
        if (m_realtime) pthread_setschedparam(pthread_self(), m_policy, &m_param);
    }
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;
    bool realtime() const { return m_realtime; }

private:
    int m_policy = SCHED_OTHER;
    sched_param m_param{};
    bool m_realtime = false;
};

}  // namespace benchcycle
