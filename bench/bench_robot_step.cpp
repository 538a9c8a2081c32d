// One bus cycle of four 7-axis robots (six arm axes and one external axis each): the cycle
// entry as the EtherCAT job task calls it. Measured working: every robot outputs from a ring
// of six full segments with its light-curtain and drive-collision checks on and a follow
// output driving its external axis; beside it the idle cycle. Targets: p99 of single cycles
// at most 20 us (2 % of the 1 ms cycle) and the maximum at most 100 us, on a quiet machine,
// also with the status task, a planner refilling the rings and a pendant client running
// beside the cycle. The counters give the median (p50), the 99th percentile, the maximum and
// the points and follow values output per robot and cycle (1 when the robots really work).
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "motion/robot_status.h"
#include "pendant/cmd_data.h"
#include "pendant/socket_connection.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"

#include "arc_track_scripted.h"
#include "bench_cycle_robots.h"
#include "loopback_client.h"
#include "test_craft.h"

namespace {

using namespace benchcycle;

void reportWork(benchmark::State& state, const BenchRobots& bench, int64_t cycles)
{
    double points = 0, followValues = 0;
    bench.count(points, followValues);
    const double perRobotCycle = cycles > 0 ? static_cast<double>(cycles) * ROBOTS : 1.0;
    state.counters["points_per_cycle"] = points / perRobotCycle;
    state.counters["follow_per_cycle"] = followValues / perRobotCycle;
}

void runWorkingCycles(benchmark::State& state, bool craftSlots, ITrackerSource* trackers = nullptr)
{
    BenchRobots bench(true);
    if (trackers) {
        ProcessHooks::get().setTrackerSource(trackers);
        for (int n = 0; n < ROBOTS; ++n) {
            bench.jobs[n].state.seamTracking = true;
            bench.jobs[n].state.seamTrackKind = 2;
        }
    }
    // The test craft's tracker and conveyor in their slots, with empty corrections: the cycle
    // asks the tracker before every point, the conveyor only while it tracks.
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
    if (trackers) ProcessHooks::get().clear();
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

// The same with an arc tracker active on every robot (Arg 1): its tasks sample the scripted
// weave of arc_track_scripted.h and decide corrections, which the cycle applies to every point
// as a base-frame offset, converting the point to the base frame and back. Arg 0 is that
// conversion alone: a tracker that answers a zero base-frame offset every cycle. Targets: p99
// of Arg 1 within 1.05x of Arg 0 (the tracker's own share); beside BM_RobotCycleFourRobots
// the two show what applying an offset costs the cycle.
class ZeroOffsetTrack : public SeamSpace::ITrack {
public:
    int compensation(double out[7]) override
    {
        for (int i = 0; i < 7; ++i) out[i] = 0.0;
        return 2;
    }
};

class ArcTrackers : public ITrackerSource {
public:
    explicit ArcTrackers(bool real)
    {
        for (int n = 0; n < ROBOTS && real; ++n) {
            m_tracks[n] = std::make_unique<SeamSpace::ArcTrack>(n, 0, m_env);
            startOnScriptedSeam(*m_tracks[n]);
        }
    }
    SeamSpace::ITrack* activeTracker(int robot, int, int, bool) override
    {
        if (robot < 1 || robot > ROBOTS) return nullptr;
        if (!m_tracks[robot - 1]) return &m_zero;
        return m_tracks[robot - 1].get();
    }

private:
    std::shared_ptr<ScriptedArcEnv> m_env = std::make_shared<ScriptedArcEnv>();
    std::unique_ptr<SeamSpace::ArcTrack> m_tracks[ROBOTS];
    ZeroOffsetTrack m_zero;
};

void BM_RobotCycleFourRobotsArcTracker(benchmark::State& state)
{
    // The trackers' data files go to a directory of their own.
    char dir[] = "/tmp/bench_robot_step_XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) {
        state.SkipWithError("no working directory");
        return;
    }
    ArcTrackers trackers(state.range(0) != 0);
    runWorkingCycles(state, false, &trackers);
}

BENCHMARK(BM_RobotCycleFourRobotsArcTracker)->Arg(0)->Arg(1)->MinTime(2.0);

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
            refill(m_bench);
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
            sleepNextPeriod(next, PERIOD_NS);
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
