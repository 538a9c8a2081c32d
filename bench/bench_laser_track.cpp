// The laser seam tracker's costs. Absolute mode: one path point from a reading to a planned
// straight move on the six-axis bench robot (the reading turned into a base point through the
// tool frame, cut and turned to the reference orientation, then the straight move to it
// pre-interpolated); target at most timePeriod / 5 (10 ms at 50 ms). The reading and status
// tasks against the scripted loopback sensor at timePeriod 50: their CPU time as a share of one
// core; target below 2 %. The bus cycle of four robots with an incremental tracker correcting
// every robot's points against the same cycle without tracking and with a fixed correction of
// the same mode (the cycle's own cost of applying one); target p99 within 1.05x.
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

class OneTracker : public ITrackerSource {
public:
    explicit OneTracker(SeamSpace::ITrack* track) : m_track(track) {}
    SeamSpace::ITrack* activeTracker(int, int, int, bool) override { return m_track; }

private:
    SeamSpace::ITrack* m_track;
};

// The same mode of correction, a fixed 0.1 mm along tool x every cycle: what the cycle's
// application of a tool-frame offset costs by itself.
class FixedCorrection : public SeamSpace::ITrack {
public:
    int compensation(double out[7]) override
    {
        out[0] = 0.1;
        return 1;
    }
};

// p99 of the untracked cycle, with the fixed correction and with the laser tracker.
double g_p99[3] = {0, 0, 0};

void runCycles(benchmark::State& state, SeamSpace::ITrack* track, int kind)
{
    BenchRobots bench(true);
    OneTracker source(track);
    if (track) {
        ProcessHooks::get().setTrackerSource(&source);
        for (int n = 0; n < ROBOTS; ++n) {
            bench.jobs[n].state.seamTracking = true;
            bench.jobs[n].state.seamTrackKind = 1;
            bench.robots[static_cast<size_t>(n)]->driveOutput().trackFlagCount = 2;
        }
    }
    CycleSamples samples;
    std::vector<double> us;
    us.reserve(1 << 20);
    for (auto _ : state) {
        if (!bench.robots[0]->robotRunning.load() || bench.robots[0]->followState().followRunA.empty()) {
            state.PauseTiming();
            refill(bench);
            state.ResumeTiming();
        }
        us.push_back(samples.timeOne() * 1e6);
    }
    samples.report(state);
    std::sort(us.begin(), us.end());
    if (!us.empty()) g_p99[kind] = us[us.size() * 99 / 100];
    if (track) {
        double out[7] = {};
        state.counters["tracker_mode"] = track->compensation(out);
        state.counters["offset_x_mm"] = out[0];
        state.counters["p99_ratio_to_untracked"] = g_p99[0] > 0 ? g_p99[kind] / g_p99[0] : 0.0;
        if (kind == 2) state.counters["p99_ratio_to_fixed_correction"] = g_p99[1] > 0 ? g_p99[2] / g_p99[1] : 0.0;
        ProcessHooks::get().setTrackerSource(nullptr);
    }
}

void BM_RobotCycleUntracked(benchmark::State& state) { runCycles(state, nullptr, 0); }
BENCHMARK(BM_RobotCycleUntracked)->MinTime(2.0);

void BM_RobotCycleFixedCorrection(benchmark::State& state)
{
    FixedCorrection fixed;
    runCycles(state, &fixed, 1);
}
BENCHMARK(BM_RobotCycleFixedCorrection)->MinTime(2.0);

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
    runCycles(state, &track, 2);
    track.end();
}
BENCHMARK(BM_RobotCycleIncrementalTracker)->MinTime(2.0);

}  // namespace
