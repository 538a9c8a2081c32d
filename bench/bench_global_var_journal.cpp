// The change journal of the pendant's global variables (0x5607): a value is on the disk
// before the next answer. Measured through the whole command path (command channel on
// loopback, dispatcher, the controller's variables in a scratch working directory): the
// round trip of a set and the query that acknowledges it, with the journal and without it
// (as before), alternately in the same run ("ratio_p50" and "ratio_p99", target at most 3);
// and the bus cycle of four working 7-axis robots, paced every 100 us, while a client sets
// 100 variables a second, with and without the journal ("p99_us" alike).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <ext/stdio_filebuf.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "dispatcher/cmd_parsing.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/controller_state.h"
#include "interpolation/robot_model_param.h"
#include "io/logical_io.h"
#include "jobs/controller.h"
#include "motion/cycle.h"
#include "pendant/cmd_data.h"
#include "pendant/command_channel.h"
#include "robot/drive_output.h"
#include "robot/follow_state.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"

#include "loopback_client.h"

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

double percentile(std::vector<double> v, size_t perCent)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * perCent / 100)];
}

// The controller's variables in a scratch working directory and its command channel on
// loopback with the dispatcher behind it, for the process's lifetime.
class ScratchController {
public:
    static ScratchController& get()
    {
        static ScratchController instance;
        return instance;
    }
    bool ready() const { return m_port > 0; }
    int port() const { return m_port; }

private:
    ScratchController()
    {
        char dir[] = "/tmp/bench-journal-XXXXXX";
        if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) return;
        ::mkdir("variant", 0755);
        startCfgFileSaveTask();
        Controller* controller = Controller::getInstance();
        controller->loadGlobalVariables();
        controller->startGlobalVariableFileTask();
        installPendantLink();
        setCommandHandler(cmdParsing);
        if (!startCommandChannel(0, INADDR_LOOPBACK)) return;
        for (int i = 0; i < 500 && netBoundPort() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_port = netBoundPort();
    }
    int m_port = 0;
};

// A pendant that sets GI001 and asks for it back: the answer acknowledges the set.
class VariableClient {
public:
    VariableClient()
    {
        ScratchController& c = ScratchController::get();
        if (!c.ready()) return;
        m_fd = benchclient::connectWithin(c.port(), 5000);
        if (m_fd < 0) return;
        // The connect handler's own frames come after a settling pause, before any reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(CONNECT_SETTLE_MS + 500));
        m_ok = roundTrip(0) >= 0;
    }
    ~VariableClient()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    VariableClient(const VariableClient&) = delete;
    VariableClient& operator=(const VariableClient&) = delete;
    bool ok() const { return m_ok; }

    // Seconds from the set to the acknowledging answer, -1 on a failure.
    double roundTrip(int value)
    {
        const std::string set = "{\"varName\":\"GI001\",\"varValue\":" + std::to_string(value) + "}";
        static const std::string query = "{\"varName\":\"GI001\",\"varType\":2}";
        CmdData a;
        a.PackData(0x5607, static_cast<uint16_t>(set.size()), set.data());
        CmdData b;
        b.PackData(0x560b, static_cast<uint16_t>(query.size()), query.data());
        const auto t0 = std::chrono::steady_clock::now();
        if (!sendFrame(a) || !sendFrame(b)) return -1;
        for (int i = 0; i < 50; ++i) {
            const int command = benchclient::readFrame(m_fd, m_buffer);
            if (command < 0) return -1;
            if (command == 0x560c) return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        return -1;
    }

private:
    bool sendFrame(const CmdData& f)
    {
        return ::send(m_fd, f.frame, static_cast<size_t>(f.frameLength), MSG_NOSIGNAL) == f.frameLength;
    }
    int m_fd = -1;
    bool m_ok = false;
    std::vector<uint8_t> m_buffer;
};

void BM_SetVariableRoundTrip(benchmark::State& state)
{
    VariableClient client;
    if (!client.ok()) {
        state.SkipWithError("cannot reach the command channel");
        return;
    }
    Controller* controller = Controller::getInstance();
    std::vector<double> before, journaled;
    int value = 0;
    for (auto _ : state) {
        controller->setGlobalVarJournalOn(false);
        const double plain = client.roundTrip(++value);
        controller->setGlobalVarJournalOn(true);
        const double durable = client.roundTrip(++value);
        if (plain < 0 || durable < 0) {
            state.SkipWithError("round trip failed");
            break;
        }
        before.push_back(plain * 1e6);
        journaled.push_back(durable * 1e6);
        state.SetIterationTime(plain + durable);
    }
    controller->setGlobalVarJournalOn(true);
    const double p50Before = percentile(before, 50), p50After = percentile(journaled, 50);
    const double p99Before = percentile(before, 99), p99After = percentile(journaled, 99);
    state.counters["before_p50_us"] = p50Before;
    state.counters["before_p99_us"] = p99Before;
    state.counters["journal_p50_us"] = p50After;
    state.counters["journal_p99_us"] = p99After;
    state.counters["ratio_p50"] = p50Before > 0 ? p50After / p50Before : 0;
    state.counters["ratio_p99"] = p99Before > 0 ? p99After / p99Before : 0;
}

BENCHMARK(BM_SetVariableRoundTrip)->Iterations(2000)->UseManualTime();

// The bus cycle paced every 100 us for 3 s (at the cycle task's priority when allowed) while
// a client sets a variable every 10 ms; argument 1 with the journal, 0 without.
void BM_CycleWhileVariablesAreSet(benchmark::State& state)
{
    constexpr long PERIOD_NS = 100000;
    const bool journal = state.range(0) != 0;
    Controller::getInstance()->setGlobalVarJournalOn(journal);
    VariableClient client;
    if (!client.ok()) {
        state.SkipWithError("cannot reach the command channel");
        return;
    }
    BenchRobots bench(true);
    CycleSamples samples;
    std::atomic<bool> stop{false};
    std::atomic<long> sets{0};
    std::thread setter([&] {
        auto next = std::chrono::steady_clock::now();
        int value = 0;
        while (!stop.load()) {
            next += std::chrono::milliseconds(10);
            if (client.roundTrip(++value) < 0) return;
            sets.fetch_add(1);
            std::this_thread::sleep_until(next);
        }
    });
    sched_param rt{};
    rt.sched_priority = 98;
    int policy = SCHED_OTHER;
    sched_param old{};
    pthread_getschedparam(pthread_self(), &policy, &old);
    const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &rt) == 0;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (auto _ : state) {
        for (int n = 0; n < ROBOTS; ++n) {
            Robot& r = *bench.robots[static_cast<size_t>(n)];
            while (sem_trywait(r.ringSem(semFreeSegments)) == 0) planSegment(r, bench.pos[n]);
            queueFollowBlock(r, bench.follow[n]);
        }
        next.tv_nsec += PERIOD_NS;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        state.SetIterationTime(samples.timeOne());
    }
    if (realtime) pthread_setschedparam(pthread_self(), policy, &old);
    stop = true;
    setter.join();
    Controller::getInstance()->setGlobalVarJournalOn(true);
    samples.report(state);
    state.counters["sets_per_s"] = static_cast<double>(sets.load()) / 3.0;
    state.counters["realtime"] = realtime ? 1 : 0;
}

BENCHMARK(BM_CycleWhileVariablesAreSet)->Arg(0)->Arg(1)->Iterations(30000)->UseManualTime();

}  // namespace

// The controller prints on both standard streams from its own threads: they go to a file of
// the scratch directory, the results to the original standard output. The process ends
// without destroying the controller, whose tasks still run.
int main(int argc, char** argv)
{
    const int results = ::dup(STDOUT_FILENO);
    ScratchController::get();
    std::fflush(nullptr);
    const int sink = ::open("controller.out", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (sink >= 0) {
        ::dup2(sink, STDOUT_FILENO);
        ::dup2(sink, STDERR_FILENO);
        ::close(sink);
    }
    __gnu_cxx::stdio_filebuf<char> buffer(results, std::ios::out);
    std::ostream out(&buffer);
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&out);
    reporter.SetErrorStream(&out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    out.flush();
    ::_exit(0);
}
