// One bus cycle of four 7-axis robots (six arm axes and one external axis each): the cycle
// entry as the EtherCAT job task calls it. Measured working: every robot outputs from a ring
// of six full segments with its light-curtain and drive-collision checks on and a follow
// output driving its external axis; beside it the idle cycle. Targets: p99 of single cycles
// at most 20 us (2 % of the 1 ms cycle) and the maximum at most 100 us, on a quiet machine,
// also with the status task, a planner refilling the rings and a pendant client running
// beside the cycle. The counters give the median (p50), the 99th percentile, the maximum and
// the points and follow values output per robot and cycle (1 when the robots really work).
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "interpolation/robot_model_param.h"
#include "io/logical_io.h"
#include "motion/cycle.h"
#include "motion/robot_status.h"
#include "pendant/cmd_data.h"
#include "pendant/socket_connection.h"
#include "robot/drive_output.h"
#include "robot/follow_state.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"

#include "loopback_client.h"
#include "test_craft.h"

namespace {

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

RobotModelParam benchParam()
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
void planSegment(Robot& robot, double& pos)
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
void fillRing(Robot& robot, double& pos)
{
    for (int s = 0; s < SEGMENT_RING_SIZE; ++s) {
        sem_trywait(robot.ringSem(semFreeSegments));
        planSegment(robot, pos);
    }
}

// The next follow block, published as the follow task does; false while the cycle still has
// one queued.
bool queueFollowBlock(Robot& robot, double& pos)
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

void reportWork(benchmark::State& state, const BenchRobots& bench, int64_t cycles)
{
    double points = 0, followValues = 0;
    bench.count(points, followValues);
    const double perRobotCycle = cycles > 0 ? static_cast<double>(cycles) * ROBOTS : 1.0;
    state.counters["points_per_cycle"] = points / perRobotCycle;
    state.counters["follow_per_cycle"] = followValues / perRobotCycle;
}

void runWorkingCycles(benchmark::State& state, bool craftSlots)
{
    BenchRobots bench(true);
    // The test craft's tracker and conveyor in their slots, with empty corrections: the cycle
    // asks both before every point.
    testcraft::TestCraft craft;
    if (craftSlots) {
        craft.install(ProcessHooks::get());
        for (int n = 0; n < ROBOTS; ++n) {
            bench.jobs[n].state.seamTracking = true;
            bench.robots[static_cast<size_t>(n)]->driveOutput().trackFlagCount = 2;
        }
    }
    CycleSamples samples;
    int64_t cycles = 0;
    for (auto _ : state) {
        if (!bench.robots[0]->robotRunning.load() || bench.robots[0]->followState().followRunA.empty()) {
            state.PauseTiming();
            for (int n = 0; n < ROBOTS; ++n) {
                Robot& r = *bench.robots[static_cast<size_t>(n)];
                if (!r.robotRunning.load()) fillRing(r, bench.pos[n]);
                queueFollowBlock(r, bench.follow[n]);
            }
            state.ResumeTiming();
        }
        samples.timeOne();
        ++cycles;
    }
    samples.report(state);
    reportWork(state, bench, cycles);
    if (craftSlots) {
        state.counters["tracker_per_cycle"] =
            static_cast<double>(craft.track.compensations.load()) / static_cast<double>(cycles * ROBOTS);
        ProcessHooks::get().clear();
    }
}

void BM_RobotCycleFourRobots(benchmark::State& state) { runWorkingCycles(state, false); }

BENCHMARK(BM_RobotCycleFourRobots)->MinTime(2.0);

// The same with the tracker and conveyor slots filled: within 1.1x of the run above in p99
// and maximum.
void BM_RobotCycleFourRobotsCraftSlots(benchmark::State& state) { runWorkingCycles(state, true); }

BENCHMARK(BM_RobotCycleFourRobotsCraftSlots)->MinTime(2.0);

// The same four robots at rest: no motion, no checks.
void BM_RobotCycleFourRobotsIdle(benchmark::State& state)
{
    BenchRobots bench(false);
    CycleSamples samples;
    for (auto _ : state) samples.timeOne();
    samples.report(state);
}

BENCHMARK(BM_RobotCycleFourRobotsIdle)->MinTime(2.0);

// What runs beside the cycle in the daemon: the status task's passes, a planner that refills
// every slot the cycle hands back, and a pendant client exchanging requests with the link.
class Neighbours {
public:
    explicit Neighbours(BenchRobots& bench) : m_bench(bench), m_status(&bench.slaves)
    {
        m_threads.emplace_back([this] { m_status.run(&m_stop); });
        m_threads.emplace_back([this] { plan(); });
        startPendant();
    }
    ~Neighbours()
    {
        m_stop = true;
        for (std::thread& t : m_threads) t.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    Neighbours(const Neighbours&) = delete;
    Neighbours& operator=(const Neighbours&) = delete;

    bool pendantConnected() const { return m_fd >= 0; }
    long pendantReplies() const { return m_replies.load(); }

private:
    void plan()
    {
        while (!m_stop.load()) {
            for (int n = 0; n < ROBOTS; ++n) {
                Robot& r = *m_bench.robots[static_cast<size_t>(n)];
                while (sem_trywait(r.ringSem(semFreeSegments)) == 0) planSegment(r, m_bench.pos[n]);
                queueFollowBlock(r, m_bench.follow[n]);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void startPendant()
    {
        m_channel.setAddress(INADDR_LOOPBACK, 0);
        m_channel.relink = 1;
        m_channel.onConnect = [this] { m_channel.startConnectionTasks(); };
        m_channel.onCommand = [this](CmdNode* node) {
            m_channel.pushSendCmd(node->command + 1, static_cast<uint16_t>(node->length), node->data.get(), false);
        };
        m_channel.start();
        for (int i = 0; i < 500 && m_channel.boundPort() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_fd = benchclient::connectWithin(m_channel.boundPort(), 5000);
        if (m_fd < 0) return;
        m_threads.emplace_back([this] { exchange(); });
    }
    // One request after the other, as fast as the link answers.
    void exchange()
    {
        static const std::string request = "{\"robot\":1,\"speed\":15}\n";
        CmdData frame;
        frame.PackData(0x2001, static_cast<uint16_t>(request.size()), request.data());
        std::vector<uint8_t> reply(request.size() + FRAME_OVERHEAD);
        while (!m_stop.load()) {
            if (::send(m_fd, frame.frame, static_cast<size_t>(frame.frameLength), MSG_NOSIGNAL) != frame.frameLength ||
                !benchclient::readExactly(m_fd, reply.data(), reply.size()))
                return;
            m_replies.fetch_add(1);
        }
    }

    BenchRobots& m_bench;
    RobotStatusTask m_status;
    SocketConnection m_channel{"net", 0};
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_replies{0};
    int m_fd = -1;
    std::vector<std::thread> m_threads;
};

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

// The same cycle with its neighbours at work, paced like the bus cycle task (50 000 cycles, every 100 us
// on absolute deadlines, at its priority when allowed); the rings never run dry. The time
// reported is that of the callback alone.
void BM_RobotCycleFourRobotsWithNeighbours(benchmark::State& state)
{
    constexpr long PERIOD_NS = 100000;
    BenchRobots bench(true);
    CycleSamples samples;
    long replies = 0;
    bool realtime = false;
    {
        Neighbours beside(bench);
        if (!beside.pendantConnected()) {
            state.SkipWithError("cannot connect to the pendant link");
            return;
        }
        const RealtimeScope priority;
        realtime = priority.realtime();
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (auto _ : state) {
            next.tv_nsec += PERIOD_NS;
            if (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
            state.SetIterationTime(samples.timeOne());
        }
        replies = beside.pendantReplies();
    }
    samples.report(state);
    reportWork(state, bench, static_cast<int64_t>(state.iterations()));
    state.counters["pendant_replies"] = static_cast<double>(replies);
    state.counters["realtime"] = realtime ? 1 : 0;
}

BENCHMARK(BM_RobotCycleFourRobotsWithNeighbours)->Iterations(50000)->UseManualTime();

}  // namespace
