// What welding in jobs adds to the controller's hot paths.
// SensorCycle: the bus cycle of four working robots (as bench_robot_step) with the torch
// sensor's quick-stop source on robot 1, its input clear. Blocks of cycles alternate between
// the source enabled and disabled, so both see the same machine; the counters give both p99
// values and their ratio (target: at most 1.05), and "trips" 1 when the source stops the robot
// once its input is set.
// StrikeLatency: the machine on the controller IO reports its arc at a random moment; the time
// from there to the end of the arc confirmation (0.1 s), against the link's 20 ms input poll.
// Target: p99 at most confirm + 1.2 x poll (124 ms).
// BackRunStart: the back-run start found on 60 s of recorded seam (1 ms cycle, 0.5 s moves,
// the arm's forward kinematics for every point), going back 10 mm and, the worst case, to the
// record's first point. Target: at most 50 ms.
// RecordTrack: a planned 200 mm seam move at 20 mm/s (10 s, 10 000 points) copied into the
// record, seams one after another and new records; no peer keeps this record, so it states the
// time per point and the copy's share of the 1 ms bus cycle ("of_cycle"), beside the time
// planning the move took ("plan_ms").
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/interpolation/interp_fixtures.h"
#include "bench_cycle_robots.h"
#include "interpolation/interp_status.h"
#include "io/logical_io.h"
#include "robot/stop_path_state.h"
#include "weld/weld.h"
#include "weld/weld_back_data.h"
#include "weld/weld_comm.h"
#include "weld/weld_supervise.h"

namespace {

using namespace benchcycle;

double percentile99(std::vector<double>& us)
{
    if (us.empty()) return 0.0;
    std::sort(us.begin(), us.end());
    return us[us.size() * 99 / 100];
}

void SensorCycle(benchmark::State& state)
{
    BenchRobots bench(true);
    antiCollisionParm.enable = true;
    antiCollisionParm.inputPort = 5;
    antiCollisionParm.inputValue = 1;
    antiCollisionParm.stopTime = 100;
    weldcraft::registerWeldRunHooks();
    StopPathState& stops = bench.robots[0]->stopPathState();
    constexpr int kBlock = 1000;
    std::vector<double> on, off;
    on.reserve(1 << 20);
    off.reserve(1 << 20);
    bool enabled = true;
    int inBlock = 0;
    for (auto _ : state) {
        if (inBlock == kBlock || !bench.robots[0]->robotRunning.load() ||
            bench.robots[0]->followState().followRunA.empty()) {
            state.PauseTiming();
            if (inBlock == kBlock) {
                enabled = !enabled;
                stops.configQuickStopSource("weld", enabled, 100, 30);
                inBlock = 0;
            }
            for (int n = 0; n < ROBOTS; ++n) {
                Robot& r = *bench.robots[static_cast<size_t>(n)];
                if (!r.robotRunning.load()) fillRing(r, bench.pos[n]);
                queueFollowBlock(r, bench.follow[n]);
            }
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        robotCycleCallback();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        std::vector<double>& into = enabled ? on : off;
        if (into.size() < into.capacity()) into.push_back(us);
        ++inBlock;
    }
    const double p99On = percentile99(on);
    const double p99Off = percentile99(off);
    state.counters["p99_on_us"] = p99On;
    state.counters["p99_off_us"] = p99Off;
    state.counters["p99_ratio"] = p99Off > 0.0 ? p99On / p99Off : 0.0;
    // The source is live: its input set, the next cycle starts the quick stop.
    stops.configQuickStopSource("weld", true, 100, 30);
    bench.inputs[antiCollisionParm.inputPort - 1] = 1;
    for (int n = 0; n < ROBOTS; ++n) {
        Robot& r = *bench.robots[static_cast<size_t>(n)];
        if (!r.robotRunning.load()) fillRing(r, bench.pos[n]);
    }
    robotCycleCallback();
    state.counters["trips"] = bench.robots[0]->driveOutput().quickStopActive.load() != 0 ? 1.0 : 0.0;
    stops.configQuickStopSource("weld", false, 100, 30);
}

BENCHMARK(SensorCycle)->MinTime(4.0);

int g_strikeInputs[16] = {};

void StrikeLatency(benchmark::State& state)
{
    ioLayerState().serialIoMode = SERIAL_IO_CUSTOM;
    setCustomIoInputs(16, g_strikeInputs);
    // Its poll task runs to the end of the process.
    static auto* const link = new WeldCommIOPort;
    link->arcStableIn = 1;
    link->weldCommTaskStart();
    Weld& weld = Weld::get();
    weld.weldComm = link;
    weld.arconDetect = 5.0F;
    weld.arconConfirm = 0.1F;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> phaseUs(0, 20000);
    std::vector<double> ms;
    int failed = 0;
    for (auto _ : state) {
        __atomic_store_n(&g_strikeInputs[0], 0, __ATOMIC_RELAXED);
        std::this_thread::sleep_for(std::chrono::milliseconds(45));
        while (sem_trywait(&link->arcOnSem) == 0) {}
        std::atomic<int64_t> setAtNs{0};
        const int delayUs = 5000 + phaseUs(random);
        std::thread arc([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
            setAtNs = std::chrono::steady_clock::now().time_since_epoch().count();
            __atomic_store_n(&g_strikeInputs[0], 1, __ATOMIC_RELAXED);
        });
        const bool struck = weld.detectArcOn();
        const int64_t endNs = std::chrono::steady_clock::now().time_since_epoch().count();
        arc.join();
        if (!struck) ++failed;
        const double seconds = static_cast<double>(endNs - setAtNs.load()) * 1e-9;
        state.SetIterationTime(seconds);
        ms.push_back(seconds * 1000.0);
    }
    __atomic_store_n(&g_strikeInputs[0], 0, __ATOMIC_RELAXED);
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["max_ms"] = ms.back();
    state.counters["target_ms"] = 100.0 + 1.2 * 20.0;
    state.counters["failed"] = failed;
}

BENCHMARK(StrikeLatency)->Iterations(80)->UseManualTime()->Unit(benchmark::kMillisecond);

// 60 s of a seam at a 1 ms cycle in 0.5 s moves: the arm's joints (degrees) creeping so the
// tool moves some 20 mm/s; the robot passed all of it.
void recordMinuteOfSeam(WeldBackData& record)
{
    constexpr int kMoves = 120;
    constexpr int kPoints = 500;
    double t = 0.0;
    for (int m = 0; m < kMoves; ++m) {
        MotionSegment s;
        s.reset(6);
        for (int p = 0; p < kPoints; ++p, t += 0.001) {
            const double q[6] = {10.0 * std::sin(t / 20.0), 10.0 + t / 10.0, -10.0, 0.0, 40.0, 0.0};
            for (int a = 0; a < 6; ++a) s.queues[static_cast<size_t>(a)]->push_back(q[a]);
        }
        record.recordTrack(20.0, s, false, MotionSegment{});
    }
    record.backwardShiftPos(kMoves * kPoints);
}

void BackRunStart(benchmark::State& state)
{
    const double distance = state.range(0) == 0 ? 10.0 : 1e9;
    const std::shared_ptr<RobotModelProxy> arm = interptest::makeProxy();
    WeldBackData record;
    recordMinuteOfSeam(record);
    const auto positionOf = [&arm](const double* joints, double xyz[3]) {
        JointVector q(6);
        for (int a = 0; a < 6; ++a) q[a] = joints[a] * interptest::DEG;
        JointVector pose(6);
        arm->calcForwardKin(q, pose);
        for (int k = 0; k < 3; ++k) xyz[k] = pose[k];
    };
    double out[WeldBackData::MAX_AXES] = {};
    bool found = false;
    for (auto _ : state) {
        found = record.getbackPos(distance, 20, positionOf, out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["found"] = found ? 1.0 : 0.0;
    state.counters["record_points"] = static_cast<double>(record.totalPoints());
}

BENCHMARK(BackRunStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void RecordTrack(benchmark::State& state)
{
    const std::shared_ptr<RobotModelProxy> arm = interptest::makeProxy();
    const JointVector startJoints = interptest::degrees({0, 10, -10, 0, 40, 0});
    JointVector start(6);
    arm->calcForwardKin(startJoints, start);
    JointVector target = start;
    target[1] += 200.0;
    const MotionRequest request = interptest::moveRequest(target, 0.001, 20.0, 100.0, 100.0);
    MotionSegment seam;
    double planSeconds = 0.0;
    constexpr int kPlans = 5;
    for (int i = 0; i < kPlans; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const uint32_t code = arm->calcLineInterp(request, PathStart{start, startJoints}, seam.queues);
        planSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (code != RBTINTERF_NO_ERROR) {
            state.SkipWithError("seam not planned");
            return;
        }
    }
    planSeconds /= kPlans;
    // Arg 0: seams one after another, the record's storage reused; 1: a new record for each
    // copy, its storage from the allocator.
    const bool cold = state.range(0) == 1;
    auto record = std::make_unique<WeldBackData>();
    double copySeconds = 0.0;
    int64_t copies = 0;
    for (auto _ : state) {
        if (cold) record = std::make_unique<WeldBackData>();
        const auto t0 = std::chrono::steady_clock::now();
        record->recordTrack(20.0, seam, false, MotionSegment{});
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        copySeconds += s;
        ++copies;
        if (record->segmentCount() >= 50) record->clear();
    }
    // The copy must land in the record.
    record->clear();
    record->recordTrack(20.0, seam, false, MotionSegment{});
    if (record->segmentCount() != 1) {
        state.SkipWithError("the seam was not recorded");
        return;
    }
    const double copy = copies > 0 ? copySeconds / static_cast<double>(copies) : 0.0;
    state.counters["points"] = static_cast<double>(seam.length());
    state.counters["plan_ms"] = planSeconds * 1000.0;
    state.counters["per_point_ns"] = seam.length() > 0 ? copy / static_cast<double>(seam.length()) * 1e9 : 0.0;
    state.counters["of_cycle"] = copy / 1e-3;
    state.SetLabel("no peer; reference: the 1 ms bus cycle");
}

BENCHMARK(RecordTrack)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
