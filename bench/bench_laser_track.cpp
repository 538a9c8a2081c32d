// The laser seam tracker's costs. Absolute mode: one path point from a reading to a planned
// straight move on the six-axis bench robot (the reading turned into a base point through the
// tool frame, cut and turned to the reference orientation, then the straight move to it
// pre-interpolated); target at most timePeriod / 5 (10 ms at 50 ms). The reading and status
// tasks against the scripted loopback sensor at timePeriod 50: their CPU time as a share of one
// core; target below 2 %. The bus cycle of four robots (the sample cell's arm, every point
// corrected) with an incremental tracker correcting every robot's points against the same
// cycle without tracking and with a fixed correction (the cycle's own cost of applying one),
// each also with the robots following a conveyor; target p99 within 1.05x of the fixed
// correction's, and the fixed correction's p50 at most 3.5 us and p99 at most 20 us above the
// untracked cycle's. A run whose conversions fail reports an error.
#include <dirent.h>
#include <unistd.h>

#include <json/value.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/remote/test_modbus_peers.h"
#include "laser_sensor_entry.h"
#include "robot/process_hooks.h"
#include "robot_records.h"
#include "seam/laser_sensor.h"
#include "seam/laser_track.h"
#include "seam/param_sets.h"
#include "seam/seam_files.h"
#include "seam/track_point_queue.h"
#include "temp_dir.h"

#include "bench_cycle_robots.h"

namespace {

using namespace benchcycle;

testsupport::TempDir& workDir()
{
    static testsupport::TempDir dir(true);
    return dir;
}

// The scripted sensor of the seam tests, reading x and z (0.1 mm) as given.
class Sensor {
public:
    Sensor(int x, int z)
    {
        const std::string dir = workDir().path();
        m_status = dir + "/sensor" + std::to_string(++s_count) + ".txt";
        const std::string control = dir + "/control" + std::to_string(s_count) + ".json";
        std::ofstream(control) << "{\"x\": " << x << ", \"z\": " << z << ", \"valid\": 1}";
        m_pid = mbtest::spawnProcess(
            {"/usr/bin/python3", std::string(ROBOT_SOURCE_DIR) + "/tests/seam/peers/tracking_sensor_peer.py", m_status,
             control},
            m_status + ".out");
        for (int i = 0; i < 3000 && port() <= 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~Sensor() { mbtest::stopProcess(m_pid); }
    int port() const
    {
        std::ifstream in(m_status);
        int value = -1;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("port ", 0) == 0) value = std::stoi(line.substr(5));
        return value;
    }

private:
    static int s_count;
    std::string m_status;
    pid_t m_pid = 0;
};
int Sensor::s_count = 0;

// Settings number index of robot 1: the sensor on port, identity calibration, record 1.
void configure(int index, int port, int trackMode)
{
    SeamSpace::SeamFile& file = SeamSpace::laserTrackFile();
    file.open(1, SeamSpace::STATUS_LASER_TRACK_FILE);
    Json::Value root;
    if (!file.read(root)) return;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
    testsupport::setLaserTrackRecord(testsupport::setLoopbackLaserSensor(root, index + 1, port, identity, zero), 1,
                                     trackMode);
    file.write(root);
    SeamSpace::LaserSensor* sensor = SeamSpace::seamObject<SeamSpace::LaserSensor>(0, index);
    sensor->readParams();
    sensor->loadCalibration();
    SeamSpace::seamObject<SeamSpace::LaserTrackParams>(0, index)->readParams(1);
}

// CPU time (ns) of the process's threads whose name starts with prefix.
long long threadCpuNs(const std::string& prefix)
{
    long long total = 0;
    DIR* d = ::opendir("/proc/self/task");
    if (!d) return 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        std::getline(std::ifstream(base + "/comm"), name);
        if (name.rfind(prefix, 0) != 0) continue;
        long long ns = 0;
        std::ifstream(base + "/schedstat") >> ns;
        total += ns;
    }
    ::closedir(d);
    return total;
}

// --- One path point in absolute mode -------------------------------------------------------

// The arm robot standing at fixed joints: its own kinematics and pre-interpolation, read where it
// stands without drives.
class StandingArm : public SeamSpace::TrackRobot {
public:
    explicit StandingArm(std::shared_ptr<SeamSpace::TrackRobot> robot) : m_robot(std::move(robot))
    {
        const double joints[7] = {0, 10, -20, 0, 40, 0, 0};
        m_robot->forward(joints, m_pose);
    }
    bool basePose(double pose[7]) override
    {
        std::copy(m_pose, m_pose + 7, pose);
        return true;
    }
    void toolOffset(double pose[7], const double offset[7]) override { m_robot->toolOffset(pose, offset); }
    bool toBase(SeamSpace::TrackPoint& point) override { return m_robot->toBase(point); }
    int axisCount() override { return m_robot->axisCount(); }
    void forward(const double* joints, double pose[7]) override { m_robot->forward(joints, pose); }
    bool groundTravel(double& sync, double rail[3]) override { return m_robot->groundTravel(sync, rail); }
    bool lineInterp(const SeamSpace::TrackPoint& target, const SeamSpace::TrackPoint& start,
                    const SeamSpace::TrackMotion& motion, MotionSegment& out) override
    {
        return m_robot->lineInterp(target, start, motion, out);
    }
    bool circleInterp(const SeamSpace::TrackPoint& end, const SeamSpace::TrackPoint& middle,
                      const SeamSpace::TrackPoint& start, const SeamSpace::TrackMotion& motion, bool whole, int mode,
                      MotionSegment& out) override
    {
        return m_robot->circleInterp(end, middle, start, motion, whole, mode, out);
    }
    bool splineInterp(const SeamSpace::TrackPoint& start, const std::vector<std::array<double, 9>>& points,
                      double speed, MotionSegment& out) override
    {
        return m_robot->splineInterp(start, points, speed, out);
    }

private:
    std::shared_ptr<SeamSpace::TrackRobot> m_robot;
    double m_pose[7] = {};
};

void BM_AbsolutePathPoint(benchmark::State& state)
{
    ControllerState::get().m_controlCycleMs = 2;
    const RobotModelParam param = testsupport::armModelParam(R_GENERAL_6S);
    SlaveManager slaves;
    RobotConfig config;
    config.letter = "A";
    config.number = 1;
    config.robotType = R_GENERAL_6S;
    config.axisNum = 6;
    auto arm = std::make_shared<Robot>(createRobotModel(param), config, param, &slaves);
    arm->driveOutput().init(param);
    installRobot(1, arm);
    std::shared_ptr<SeamSpace::TrackRobot> access = std::make_shared<StandingArm>(SeamSpace::robotTrackAccess(0));
    SeamSpace::TrackPointQueue queue(0, 0, access);
    SeamSpace::LaserSettings settings;
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
    queue.setSensor(settings, identity, zero);
    queue.setCycleMs(2);
    SeamSpace::LaserTrackTaskParam params;
    params.trackMode = 0;
    queue.setTrackParams(params);
    double pose[7] = {};
    access->basePose(pose);
    SeamSpace::AbsoluteTrackParams move;
    move.moveType = 0;
    move.startPoint[0] = move.startPoint[1] = 1;
    std::copy(pose, pose + 7, move.startPoint.begin() + 7);
    move.endPoint = move.startPoint;
    move.endPoint[7] += 300;
    move.motion = {100, 300, 300, 1000};
    queue.setAbsoluteTrackParams(move);
    SeamSpace::TrackPoint previous = move.startPoint;
    long served = 0, planned = 0;
    double x = 0;
    for (auto _ : state) {
        if (queue.ended()) {
            // The seam's end: the same move again.
            state.PauseTiming();
            queue.reset();
            queue.resetProgress();
            queue.setAbsoluteTrackParams(move);
            previous = move.startPoint;
            x = 0;
            state.ResumeTiming();
        }
        // Every reading lies 3 mm further: none is dropped as the same point.
        x += 3.0;
        SeamSpace::SeamInfo seam;
        seam.x = x;
        seam.z = 1.0;
        queue.addSeamInfo(seam);
        SeamSpace::TrackPoint point{};
        if (queue.getPoint(point) == 0) {
            ++served;
            MotionSegment segment;
            segment.reset(access->axisCount());
            planned += access->lineInterp(point, previous, move.motion, segment) ? 1 : 0;
            benchmark::DoNotOptimize(segment);
            previous = point;
        }
    }
    state.counters["served_per_reading"] = static_cast<double>(served) / static_cast<double>(state.iterations());
    state.counters["planned_per_reading"] = static_cast<double>(planned) / static_cast<double>(state.iterations());
    state.counters["target_ms"] = 50.0 / 5.0;
    installRobot(1, nullptr);
    ControllerState::get().resetToDefaults();
}
BENCHMARK(BM_AbsolutePathPoint)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// --- The two tasks' CPU time at timePeriod 50 ----------------------------------------------

void BM_TasksCpuAtPeriod50(benchmark::State& state)
{
    Sensor sensor(20, 5);
    configure(1, sensor.port(), 1);
    SeamSpace::LaserTrack track(0, 1);
    track.setDelay(0);
    if (track.start() != 0) {
        state.SkipWithError("the tracker did not start");
        return;
    }
    const double seconds = 5.0;
    for (auto _ : state) {
        const long long before = threadCpuNs("LaserTrack_");
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const long long cpu = threadCpuNs("LaserTrack_") - before;
        state.SetIterationTime(wall);
        state.counters["cpu_percent_of_core"] = 100.0 * static_cast<double>(cpu) * 1e-9 / wall;
    }
    state.counters["failed_readings"] = static_cast<double>(track.failedReadings());
    track.end();
}
BENCHMARK(BM_TasksCpuAtPeriod50)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// --- The bus cycle with an incremental tracker ---------------------------------------------

// A fixed correction every cycle, of the kind given (1: 0.1 mm along tool x, the laser
// tracker's mode; 2: the same as a base-frame translation): what the cycle's application of
// an offset costs by itself.
class FixedCorrection : public SeamSpace::ITrack {
public:
    explicit FixedCorrection(int kind) : m_kind(kind) {}
    int compensation(double out[7]) override
    {
        out[0] = 0.1;
        return m_kind;
    }

private:
    int m_kind;
};

// Every cycle a fixed number of corrections: four robots, one point each.
constexpr int64_t CYCLES = 300000;

// The untracked run's figures, and the p99 of the fixed tool-frame correction without and
// with the conveyor (the references of the tracker's runs).
CycleFigures g_untracked;
double g_fixedP99[2] = {0, 0};
double g_lastP99 = 0;

// The cycle of the four robots, every robot's points corrected by track (all robots asking the
// same tracker) and, with following, by the conveyor each follows.
void runCycles(benchmark::State& state, SeamSpace::ITrack* track, bool following)
{
    BenchRobots bench(true);
    std::unique_ptr<CountingTrack> counting;
    CorrectionSources sources;
    if (track) {
        counting = std::make_unique<CountingTrack>(*track);
        for (SeamSpace::ITrack*& t : sources.tracks) t = counting.get();
    }
    sources.following = following;
    std::unique_ptr<CorrectedRobots> corrected;
    if (track || following) corrected = std::make_unique<CorrectedRobots>(bench, sources);
    CycleSamples samples;
    for (auto _ : state) {
        if (!bench.robots[0]->robotRunning.load() || bench.robots[0]->followState().followRunA.empty()) {
            state.PauseTiming();
            refill(bench);
            state.ResumeTiming();
        }
        samples.timeOne();
    }
    const CycleFigures own = samples.report(state);
    if (!corrected) {
        g_untracked = own;
        return;
    }
    const double perRobotCycle = static_cast<double>(state.iterations()) * ROBOTS;
    double followed = 0;
    for (const SwingingConveyor& c : sources.conveyors) followed += static_cast<double>(c.updates.load());
    const double failed = corrected->failedConversions();
    const double ended = corrected->followingEnded();
    state.counters["seam_corrected_per_cycle"] =
        counting ? static_cast<double>(counting->offsets.load()) / perRobotCycle : 0.0;
    state.counters["conveyor_corrected_per_cycle"] = followed / perRobotCycle;
    state.counters["failed_conversions"] = failed;
    state.counters["following_ended"] = ended;
    reportAgainst(state, own, g_untracked);
    if (g_untracked.p99 > 0) state.counters["p99_ratio_to_untracked"] = own.p99 / g_untracked.p99;
    corrected.reset();
    if (track) {
        double out[7] = {};
        state.counters["tracker_mode"] = track->compensation(out);
        state.counters["offset_x_mm"] = out[0];
    }
    if (failed > 0 || ended > 0)
        state.SkipWithError(("conversions failed: " + std::to_string(static_cast<long>(failed))).c_str());
    g_lastP99 = own.p99;
}

void BM_RobotCycleUntracked(benchmark::State& state) { runCycles(state, nullptr, false); }
BENCHMARK(BM_RobotCycleUntracked)->Iterations(CYCLES);

// Goal for one correction a point (the fixed offset of either kind, or the conveyor): p50 at
// most 3.5 us and p99 at most 20 us above the untracked run (p50_more_us, p99_more_us).
void BM_RobotCycleFixedCorrection(benchmark::State& state)
{
    FixedCorrection fixed(static_cast<int>(state.range(0)));
    runCycles(state, &fixed, state.range(1) != 0);
    if (state.range(0) == 1) g_fixedP99[state.range(1) != 0 ? 1 : 0] = g_lastP99;
}
BENCHMARK(BM_RobotCycleFixedCorrection)
    ->ArgNames({"seam_kind", "conveyor"})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Iterations(CYCLES);

// The laser tracker's incremental corrections on every point (seam_corrected_per_cycle: the
// share of points that carried one), without and with the conveyor: p99 within 1.05x of the
// fixed correction's (p99_ratio_to_fixed_correction).
void BM_RobotCycleIncrementalTracker(benchmark::State& state)
{
    // 0.1 mm aside at every reading: a correction profile is always running.
    Sensor sensor(1, 1);
    configure(2, sensor.port(), 1);
    SeamSpace::LaserTrack track(0, 2);
    track.setDelay(0);
    if (track.start() != 0) {
        state.SkipWithError("the tracker did not start");
        return;
    }
    const int following = state.range(0) != 0 ? 1 : 0;
    runCycles(state, &track, following != 0);
    if (g_fixedP99[following] > 0) state.counters["p99_ratio_to_fixed_correction"] = g_lastP99 / g_fixedP99[following];
    track.end();
}
BENCHMARK(BM_RobotCycleIncrementalTracker)->ArgName("conveyor")->Arg(0)->Arg(1)->Iterations(CYCLES);

}  // namespace
