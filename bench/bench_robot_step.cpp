// One bus cycle of four 7-axis robots, each outputting from a ring of six full segments:
// the cycle entry as the EtherCAT job task calls it. Target: median below 20 us; the
// counters give the median and the 99th percentile of single cycles.
#include <semaphore.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "interpolation/robot_model_param.h"
#include "motion/cycle.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"

namespace {

constexpr int ROBOTS = 4;
constexpr int AXES = 7;
constexpr size_t SEGMENT_POINTS = 5000;

class BenchJob : public IRobotJob {
public:
    const JobRunState& jobRunState() const override { return state; }
    JobRunState state;
};

RobotModelParam benchParam()
{
    RobotModelParam p;
    p.robotAxisCount = AXES;
    p.totalAxisCount = AXES;
    p.name = "Robot_A";
    p.maxAcc = 1000.0;
    for (int i = 0; i < AXES; ++i) {
        AxisParam a;
        a.axisNum = i + 1;
        a.MaxAcc = 500.0;
        p.axes.push_back(a);
    }
    p.coupleCoe = {{0.0, 0.01, 0.0, 0.0, 0.02, 0.03, 0.04}};
    return p;
}

// Fills all six slots; the motion continues from where the last round ended.
void fillRing(Robot& robot, double& pos)
{
    for (int s = 0; s < SEGMENT_RING_SIZE; ++s) {
        sem_trywait(robot.ringSem(semFreeSegments));
        robot.setRunStateRunning();
        MotionSegment& seg = robot.beginPlannedSegment();
        for (size_t k = 0; k < SEGMENT_POINTS; ++k) {
            pos += 0.01;
            for (int i = 0; i < AXES; ++i) seg.queues[static_cast<size_t>(i)]->push_back(pos + i);
        }
        robot.commitPlannedSegment();
    }
}

void BM_RobotCycleFourRobots(benchmark::State& state)
{
    ControllerState::get().m_controlCycleMs = 2;
    ControllerState::get().m_teachState = 2;
    ControllerState::get().m_robotSum = ROBOTS;
    StartupStatus::get().robotsReady = true;
    SlaveManager slaves;
    const RobotModelParam param = benchParam();
    BenchJob jobs[ROBOTS];
    std::vector<std::shared_ptr<Robot>> robots;
    double pos[ROBOTS] = {};
    for (int n = 1; n <= ROBOTS; ++n) {
        RobotConfig config;
        config.letter = std::string(1, static_cast<char>('A' + n - 1));
        config.number = n;
        config.robotType = R_GENERAL_5S;
        config.axisNum = AXES;
        auto r = std::make_shared<Robot>(createRobotModel(param), config, param, &slaves);
        r->driveOutput().init(param);
        r->setAxisServoMap(std::vector<int>(AXES, 0));
        r->driveOutput().maxMotorStep.fill(1.0);
        r->setJobLink(std::shared_ptr<IRobotJob>(&jobs[n - 1], [](IRobotJob*) {}));
        r->Robot_Group_State = RUN_STOPPED;
        fillRing(*r, pos[n - 1]);
        installRobot(n, r);
        robots.push_back(r);
    }

    std::vector<double> samples;
    samples.reserve(1 << 20);
    for (auto _ : state) {
        if (!robots[0]->robotRunning.load()) {
            state.PauseTiming();
            for (int n = 0; n < ROBOTS; ++n) fillRing(*robots[static_cast<size_t>(n)], pos[n]);
            state.ResumeTiming();
        }
        const auto t0 = std::chrono::steady_clock::now();
        robotCycleCallback();
        const auto t1 = std::chrono::steady_clock::now();
        if (samples.size() < samples.capacity())
            samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    for (int n = 1; n <= ROBOTS; ++n) installRobot(n, nullptr);
    StartupStatus::get().resetToDefaults();
    ControllerState::get().resetToDefaults();
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    state.counters["max_us"] = samples.back();
}

BENCHMARK(BM_RobotCycleFourRobots)->MinTime(2.0);

}  // namespace
