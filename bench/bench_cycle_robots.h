#pragma once
// Four working 7-axis robots for the benchmarks of the bus cycle: the robots in the table with
// their rings and follow outputs fed, the single cycles timed, and the cycle task's priority.
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <chrono>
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
#include "motion/cycle.h"
#include "robot/drive_output.h"
#include "robot/follow_state.h"
#include "robot/job_link.h"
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

inline RobotModelParam benchParam()
{
    RobotModelParam p;
    p.robotAxisCount = ARM_AXES;
    p.syncAxisCount = AXES - ARM_AXES;
    p.totalAxisCount = AXES;
    p.name = "Robot_A";
    p.maxAcc = 1000.0;
    for (int i = 0; i < AXES; ++i) {
        AxisParam a;
        a.axisNum = i + 1;
        a.MaxAcc = 500.0;
        p.axes.push_back(a);
    }
    p.coupleCoe = {{0.0, 0.01, 0.0, 0.0, 0.02, 0.03}};
    return p;
}

// One planned segment of the arm axes into the ring (its free-slot token already taken); the
// motion continues from where the last one ended, every axis in step.
inline void planSegment(Robot& robot, double& pos)
{
    robot.setRunStateRunning();
    MotionSegment& seg = robot.beginPlannedSegment();
    for (size_t k = 0; k < SEGMENT_POINTS; ++k) {
        pos += STEP;
        for (int i = 0; i < seg.axisCount(); ++i) seg.queues[static_cast<size_t>(i)]->push_back(pos);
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

    // Arm points and follow values output since the start, summed over the robots.
    void count(double& points, double& followValues) const
    {
        points = followValues = 0;
        for (int n = 0; n < ROBOTS; ++n) {
            const Robot& r = *robots[static_cast<size_t>(n)];
            points += (r.cmdJointPos().size() > 0 ? r.cmdJointPos()[0] : 0.0) / STEP;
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
    void report(benchmark::State& state)
    {
        if (m_us.empty()) return;
        std::sort(m_us.begin(), m_us.end());
        state.counters["p50_us"] = m_us[m_us.size() / 2];
        state.counters["p99_us"] = m_us[m_us.size() * 99 / 100];
        state.counters["max_us"] = m_us.back();
    }

private:
    std::vector<double> m_us;
};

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
