// One bus cycle of four 7-axis robots (six arm axes and one external axis each): the cycle
// entry as the EtherCAT job task calls it. Measured working: every robot outputs from a ring
// of six full segments with its light-curtain and drive-collision checks on and a follow
// output driving its external axis; beside it the idle cycle. Targets: p99 of single cycles
// at most 20 us (2 % of the 1 ms cycle) and the maximum at most 100 us, on a quiet machine,
// also with the status task, a planner refilling the rings and a pendant client running
// beside the cycle. The counters give the median (p50), the 99th percentile, the maximum and
// the points and follow values output per robot and cycle (1 when the robots really work).
// The corrected runs correct every point (a seam offset, a conveyor followed) and give their
// p50 and p99 against the uncorrected run's (ref_*, *_more_us), the share of points corrected
// and the conversions that failed (none, or the run reports an error).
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

// Cycles of every timed run: a fixed number of corrections (four robots, one point each).
constexpr int64_t CYCLES = 300000;

// The uncorrected run's figures, the reference of the corrected ones (registered after it).
CycleFigures g_uncorrected;

struct Corrections {
    SeamSpace::ITrack* tracks[ROBOTS] = {};  // seam tracker of each robot, none without
    bool following = false;  // every robot follows a conveyor
    long periodNs = 0;  // cycles paced at this period on absolute deadlines; 0 back to back
    CycleFigures* store = nullptr;  // where the run's figures go
    const CycleFigures* against = &g_uncorrected;  // the reference it reports against
};

void runWorkingCycles(benchmark::State& state, bool craftSlots, const Corrections& corrections = {})
{
    BenchRobots bench(true);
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
    std::unique_ptr<CountingTrack> counting[ROBOTS];
    CorrectionSources sources;
    for (int n = 0; n < ROBOTS; ++n)
        if (corrections.tracks[n]) {
            counting[n] = std::make_unique<CountingTrack>(*corrections.tracks[n]);
            sources.tracks[n] = counting[n].get();
        }
    sources.following = corrections.following;
    const bool correcting = sources.tracking() || sources.following;
    std::unique_ptr<CorrectedRobots> corrected;
    if (correcting) corrected = std::make_unique<CorrectedRobots>(bench, sources);
    CycleSamples samples;
    int64_t cycles = 0;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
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
        if (corrections.periodNs > 0) sleepNextPeriod(next, corrections.periodNs);
        samples.timeOne();
        ++cycles;
    }
    const CycleFigures own = samples.report(state);
    if (corrections.store) *corrections.store = own;
    reportWork(state, bench, cycles);
    const double perRobotCycle = static_cast<double>(cycles * ROBOTS);
    if (craftSlots) {
        state.counters["tracker_per_cycle"] = static_cast<double>(craft.track.compensations.load()) / perRobotCycle;
        ProcessHooks::get().clear();
    }
    if (!correcting) {
        if (!craftSlots) g_uncorrected = own;
        return;
    }
    double offsets = 0, followed = 0;
    for (int n = 0; n < ROBOTS; ++n) {
        if (counting[n]) offsets += static_cast<double>(counting[n]->offsets.load());
        if (sources.following) followed += static_cast<double>(sources.conveyors[n].updates.load());
    }
    const double failed = corrected->failedConversions();
    state.counters["seam_corrected_per_cycle"] = offsets / perRobotCycle;
    state.counters["conveyor_corrected_per_cycle"] = followed / perRobotCycle;
    state.counters["failed_conversions"] = failed;
    const double ended = corrected->followingEnded();
    state.counters["following_ended"] = ended;
    reportAgainst(state, own, *corrections.against);
    corrected.reset();
    if (failed > 0 || ended > 0)
        state.SkipWithError(("conversions failed: " + std::to_string(static_cast<long>(failed))).c_str());
}

// The reference of the corrected runs: no correction asked for.
void BM_RobotCycleFourRobots(benchmark::State& state) { runWorkingCycles(state, false); }

BENCHMARK(BM_RobotCycleFourRobots)->Iterations(CYCLES);

// The same with the tracker and conveyor slots filled: within 1.1x of the run above in p99
// and maximum.
void BM_RobotCycleFourRobotsCraftSlots(benchmark::State& state) { runWorkingCycles(state, true); }

BENCHMARK(BM_RobotCycleFourRobotsCraftSlots)->Iterations(CYCLES);

// Every point of every robot corrected, every cycle: a constant seam offset of the kind the
// first argument gives (1 along the tool, 2 in the base frame; 0 none), and with the second
// the conveyor each robot follows moving its points. Goal for one correction a point (either
// seam kind, or the conveyor): p50 at most 3.5 us and p99 at most 20 us above the uncorrected
// run (p50_more_us, p99_more_us), with no failed conversion; both at once is two conversions a
// point.
void BM_RobotCycleFourRobotsCorrected(benchmark::State& state)
{
    const double tool[7] = {0.1, 0.05, -0.05, 0, 0, 0, 0};
    const double base[7] = {0.1, -0.1, 0.05, 0, 0, 0, 0};
    ConstantOffsetTrack offset(static_cast<int>(state.range(0)), state.range(0) == 1 ? tool : base);
    Corrections c;
    for (int n = 0; n < ROBOTS && state.range(0) != 0; ++n) c.tracks[n] = &offset;
    c.following = state.range(1) != 0;
    runWorkingCycles(state, false, c);
}

BENCHMARK(BM_RobotCycleFourRobotsCorrected)
    ->ArgNames({"seam_kind", "conveyor"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Iterations(CYCLES);

// The same with an arc tracker active on every robot (Arg 1): its tasks sample the scripted
// weave of arc_track_scripted.h and decide corrections, which the cycle applies as base-frame
// offsets to the points they come with (seam_corrected_per_cycle: the share of points that
// carried one). Arg 0 is a constant base-frame offset on every point instead: the conversion
// alone, and the reference of Arg 1. Neither follows a conveyor. The tracker decides on its
// own clock: both run 5000 cycles paced at the 1 ms cycle, after the 2.5 s the tracker needs for
// its first corrections.
class ArcTrackers {
public:
    explicit ArcTrackers(bool real)
    {
        const double base[7] = {0.1, -0.1, 0.05, 0, 0, 0, 0};
        m_constant = std::make_unique<ConstantOffsetTrack>(2, base);
        for (int n = 0; n < ROBOTS && real; ++n) {
            m_tracks[n] = std::make_unique<SeamSpace::ArcTrack>(n, 0, m_env);
            startOnScriptedSeam(*m_tracks[n]);
        }
    }
    SeamSpace::ITrack* track(int n) const
    {
        return m_tracks[n] ? static_cast<SeamSpace::ITrack*>(m_tracks[n].get()) : m_constant.get();
    }

private:
    std::shared_ptr<ScriptedArcEnv> m_env = std::make_shared<ScriptedArcEnv>();
    std::unique_ptr<SeamSpace::ArcTrack> m_tracks[ROBOTS];
    std::unique_ptr<ConstantOffsetTrack> m_constant;
};

void BM_RobotCycleFourRobotsArcTracker(benchmark::State& state)
{
    // The trackers' data files go to a directory of their own.
    char dir[] = "/tmp/bench_robot_step_XXXXXX";
    if (::mkdtemp(dir) == nullptr || ::chdir(dir) != 0) {
        state.SkipWithError("no working directory");
        return;
    }
    static CycleFigures constant;
    ArcTrackers trackers(state.range(0) != 0);
    if (state.range(0) != 0) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Corrections c;
    for (int n = 0; n < ROBOTS; ++n) c.tracks[n] = trackers.track(n);
    c.periodNs = 1000000;
    if (state.range(0) == 0)
        c.store = &constant;
    else
        c.against = &constant;
    runWorkingCycles(state, false, c);
}

BENCHMARK(BM_RobotCycleFourRobotsArcTracker)->Arg(0)->Arg(1)->Iterations(5000);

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
