// The backlash compensation of a Cartesian target (inverse kinematics to joints, the reversal
// test, forward kinematics back) beside the plan of one 1 m MOVL of the same robot, in one
// program. BM_BacklashAgainstMovl times both in every iteration and reports "ratio", the
// compensation's time over the plan's (target: at most 0.1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "../tests/interpolation/interp_fixtures.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "interpolation/interp_status.h"
#include "kinematics/units.h"
#include "robot/robot.h"
#include "robot_records.h"

using namespace interptest;

namespace {

constexpr double CYCLE = 0.001;
constexpr double SPEED = 1000.0, ACC = 4000.0;

class PlayRobot : public Robot {
public:
    using Robot::Robot;
    void setPlay(double play)
    {
        for (AxisTable& a : m_params.robotAxes) a.backlash = play;
        m_params.backlashInUse = true;
    }
};

struct Cell {
    SlaveManager slaves;
    std::unique_ptr<PlayRobot> robot;
    JointVector start, target, startJoints;  // poses; joints in radians
    double poses[2][7] = {};  // two base-frame targets, the second reversing joint 1
};

std::unique_ptr<Cell> makeCell()
{
    ControllerState::get().m_controlCycleMs = 1;
    auto c = std::make_unique<Cell>();
    const RobotModelParam p = industrialParam();
    RobotModelProxy* raw = nullptr;
    if (createRobotModelProxy(p, &raw) != 0) return nullptr;
    c->robot = std::make_unique<PlayRobot>(raw, testsupport::simpleRobotConfig(), p, &c->slaves);
    c->robot->setPlay(0.05);
    RobotModelProxy& proxy = *c->robot->modelProxy();
    const JointVector mid = degrees({0, 10, -10, 0, 40, 0});
    JointVector pose(6);
    proxy.calcForwardKin(mid, pose);
    c->start = pose;
    c->target = pose;
    c->start[1] -= 500.0;
    c->target[1] += 500.0;
    c->startJoints = JointVector(6);
    proxy.calcInverseKin_RPY(c->start, mid, c->startJoints, IkConfig());
    for (int k = 0; k < 2; ++k) {
        JointVector q = degrees({k == 0 ? 10.0 : 5.0, 10, -10, 0, 40, 0});
        JointVector p6(6);
        proxy.calcForwardKin(q, p6);
        for (int i = 0; i < 6; ++i) c->poses[k][i] = p6[i];
    }
    return c;
}

bool planMovl(Cell& c, AxisPointSet& points)
{
    return c.robot->modelProxy()->calcLineInterp(moveRequest(c.target, CYCLE, SPEED, ACC, ACC),
                                                 PathStart{c.start, c.startJoints}, points) == RBTINTERF_NO_ERROR;
}

// One compensation of a base-frame target; the targets alternate, so every call reverses.
void compensate(Cell& c, int k)
{
    double t[7];
    for (int i = 0; i < 7; ++i) t[i] = c.poses[k & 1][i];
    c.robot->compensateBacklash(t, 1, false);
    benchmark::DoNotOptimize(t);
}

void BM_BacklashCartesianTarget(benchmark::State& state)
{
    std::unique_ptr<Cell> c = makeCell();
    if (!c) {
        state.SkipWithError("no model");
        return;
    }
    int k = 0;
    for (auto _ : state) compensate(*c, k++);
}
BENCHMARK(BM_BacklashCartesianTarget)->Unit(benchmark::kMicrosecond);

void BM_Movl1mPlan(benchmark::State& state)
{
    std::unique_ptr<Cell> c = makeCell();
    if (!c) {
        state.SkipWithError("no model");
        return;
    }
    AxisPointSet points;
    for (auto _ : state) {
        if (!planMovl(*c, points)) {
            state.SkipWithError("line not planned");
            break;
        }
        benchmark::DoNotOptimize(points);
    }
}
BENCHMARK(BM_Movl1mPlan)->Unit(benchmark::kMillisecond);

// Both in each iteration: a job compensates one target per move it plans; "ratio" is the mean
// of one compensation over one plan.
void BM_BacklashAgainstMovl(benchmark::State& state)
{
    std::unique_ptr<Cell> c = makeCell();
    if (!c) {
        state.SkipWithError("no model");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration plan{}, comp{};
    AxisPointSet points;
    int k = 0;
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        // Enough compensations to time them well; their mean is what counts.
        for (int i = 0; i < 100; ++i) compensate(*c, k++);
        const Clock::time_point t1 = Clock::now();
        if (!planMovl(*c, points)) {
            state.SkipWithError("line not planned");
            break;
        }
        const Clock::time_point t2 = Clock::now();
        comp += t1 - t0;
        plan += t2 - t1;
        benchmark::DoNotOptimize(points);
    }
    const double compOne = std::chrono::duration<double>(comp).count() / 100.0;
    const double planOne = std::chrono::duration<double>(plan).count();
    state.counters["ratio"] = planOne > 0 ? compOne / planOne : 0.0;
}
BENCHMARK(BM_BacklashAgainstMovl)->Unit(benchmark::kMillisecond);

}  // namespace
