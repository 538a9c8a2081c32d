// The bus cycle's take of one point from the motion-segment ring while a producer thread
// plans segments of 10 000 points per axis into it; the take must stay well under 1 us.
#include <semaphore.h>

#include <atomic>
#include <thread>

#include <benchmark/benchmark.h>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_factory.h"

namespace {

constexpr size_t SEGMENT_POINTS = 10000;

RobotModelParam benchParam()
{
    RobotModelParam p;
    p.name = "Robot_A";
    p.maxAcc = 1000.0;
    for (int i = 0; i < 6; ++i) {
        AxisParam a;
        a.axisNum = i + 1;
        a.MaxAcc = 500.0;
        p.axes.push_back(a);
    }
    return p;
}

void BM_SegmentRingTakePoint(benchmark::State& state)
{
    ControllerState::get().m_controlCycleMs = 2;
    ControllerState::get().m_teachState = 2;
    RobotConfig config;
    config.letter = "A";
    config.robotType = R_GENERAL_6S;
    config.axisNum = 6;
    SlaveManager slaves;
    const RobotModelParam param = benchParam();
    Robot robot(createRobotModel(param), config, param, &slaves);
    robot.Robot_Group_State = RUN_STOPPED;

    std::atomic<bool> stop{false};
    std::thread producer([&] {
        for (int s = 0; !stop.load(); ++s) {
            sem_wait(robot.ringSem(semFreeSegments));
            if (stop.load()) break;
            robot.setRunStateRunning();
            MotionSegment& seg = robot.beginPlannedSegment();
            for (size_t k = 0; k < SEGMENT_POINTS; ++k)
                for (auto& q : seg.queues) q->push_back(s + static_cast<double>(k) * 1e-4);
            robot.commitPlannedSegment();
        }
    });

    // Each iteration drains one planned segment point by point, as the bus cycle does; the
    // wait for the planner to have committed it is not timed.
    double out[6];
    int64_t empty = 0;
    for (auto _ : state) {
        state.PauseTiming();
        while (robot.writeIndex() == robot.readIndex() && robot.getMotionSegmentCount() < SEGMENT_RING_SIZE)
            std::this_thread::yield();
        state.ResumeTiming();
        for (size_t k = 0; k < SEGMENT_POINTS; ++k) {
            if (robot.takeCyclePoint(out, 6) == 0) ++empty;
            benchmark::DoNotOptimize(out);
        }
    }
    stop = true;
    sem_post(robot.ringSem(semFreeSegments));
    producer.join();
    state.counters["emptyTakes"] = static_cast<double>(empty);
    state.counters["perTake"] = benchmark::Counter(static_cast<double>(state.iterations()) * SEGMENT_POINTS,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_SegmentRingTakePoint)->Iterations(300)->Unit(benchmark::kMicrosecond);
