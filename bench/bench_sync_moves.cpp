// Planning speed of the moves of a robot with its external axes at a 1 ms cycle: a joint move
// of six robot and two positioner axes, a line relative to a turning two-axis positioner and
// an arc (inverse kinematics on every point), the pieces of a blend between two such moves
// (copy of a 5000-point segment of 8 axes, the trims and the transition), a laser hole, and the
// cooperating pair's line and arc (inverse kinematics of both arms on every point). "speedup" is
// how many times faster than the move lasts the plan is made.
#include <benchmark/benchmark.h>

#include "../tests/interpolation/interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/sync_interpolation.h"

using namespace interptest;

namespace {

std::shared_ptr<RobotModelProxy> armWithPositioner()
{
    RobotModelParam p = industrialParam();
    AxisLimits table;
    table.limitDeg = 400.0;
    table.ratedVel = 90.0;
    p.syncAxisCount = 2;
    p.totalAxisCount = 8;
    p.syncGroupNum = 1;
    p.syncType[0] = 2;
    for (int k = 0; k < 2; ++k) p.axes.push_back(axisParam(7 + k, 0, 0, 0, 0, table));
    std::shared_ptr<RobotModelProxy> proxy = makeProxy(p);
    const double first[6] = {900.0, 0.0, 300.0, 0.0, 0.0, 0.0};
    const double second[6] = {900.0, 0.0, 400.0, 1.5707963267948966, 0.0, 0.0};
    proxy->updateSyncPositionerTransMatrix(1, first, second);
    return proxy;
}

void reportSpeedup(benchmark::State& state, std::size_t points)
{
    const double moveSeconds = static_cast<double>(points) * 0.001;
    state.counters["points"] = static_cast<double>(points);
    state.counters["speedup"] =
        benchmark::Counter(moveSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// With the model's box left open (the default) and with a working box the tool comes within
// 200 mm of.
void BM_MovjExt6Plus2(benchmark::State& state)
{
    std::shared_ptr<RobotModelProxy> proxy = armWithPositioner();
    if (state.range(0) != 0) proxy->getRobotModel()->setRange(RobotRange{900.0, 1300.0, 1480.0, -250.0, -200.0, 860.0});
    const JointVector rS{0, 10, -10, 0, 40, 0}, rT{90, -30, 45, 120, -60, 170};
    const JointVector sS{0, 0}, sT{120, -60};
    AxisPointSet points;
    std::size_t n = 0;
    for (auto _ : state) {
        resetPointSet(points, 8);
        if (proxy->calcJointSyncInterp(rT, rS, sT, sS, 0.001, 100, 100, 100, 100, 0, points) != RBTINTERF_NO_ERROR) {
            state.SkipWithError("joint move not planned");
            break;
        }
        n = pointCount(points);
    }
    reportSpeedup(state, n);
}
BENCHMARK(BM_MovjExt6Plus2)->ArgName("box")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

struct CartesianSetup {
    std::shared_ptr<RobotModelProxy> proxy;
    JointVector startJoints, startPose, target, aux;
};

CartesianSetup makeCartesian()
{
    CartesianSetup s;
    s.proxy = armWithPositioner();
    s.startJoints = degrees({0, 10, -10, 0, 40, 0});
    s.startPose = JointVector(6, 0.0);
    s.proxy->calcForwardKin(s.startJoints, s.startPose);
    s.target = s.startPose;
    s.target[1] += 300.0;
    s.aux = s.startPose;
    s.aux[1] += 150.0;
    s.aux[2] += 100.0;
    return s;
}

void BM_MovlExtRelativeTwoAxisPositioner(benchmark::State& state)
{
    const CartesianSetup s = makeCartesian();
    const IkConfig config;
    AxisPointSet points;
    std::size_t n = 0;
    const JointVector extStart{0.0, 0.0}, extTarget{0.5, 0.2};
    for (auto _ : state) {
        if (s.proxy->calcPositionerLineInterp(s.target, s.startPose, s.startJoints, extTarget, extStart, 0.001, 200,
                                              800, 800, 0, 0, 1, &config, points) != RBTINTERF_NO_ERROR) {
            state.SkipWithError("line not planned");
            break;
        }
        n = pointCount(points);
    }
    reportSpeedup(state, n);
}
BENCHMARK(BM_MovlExtRelativeTwoAxisPositioner)->Unit(benchmark::kMillisecond);

void BM_MovcExt(benchmark::State& state)
{
    const CartesianSetup s = makeCartesian();
    const IkConfig config;
    AxisPointSet points;
    std::size_t n = 0;
    const JointVector extStart{0.0, 0.0}, extAux{0.2, 0.0}, extTarget{0.4, 0.0};
    for (auto _ : state) {
        if (s.proxy->calcPositionerCircleInterp(s.aux, s.target, s.startPose, s.startJoints, extAux, extTarget,
                                                extStart, 0.001, 200, 800, 800, 0, 0, 0, &config,
                                                points) != RBTINTERF_NO_ERROR) {
            state.SkipWithError("arc not planned");
            break;
        }
        n = pointCount(points);
    }
    reportSpeedup(state, n);
}
BENCHMARK(BM_MovcExt)->Unit(benchmark::kMillisecond);

// Copy of the earlier segment (5000 points of 8 axes), its end and the new one's start trimmed
// and the transition appended.
void BM_SyncBlendPieces(benchmark::State& state)
{
    std::shared_ptr<RobotModelProxy> proxy = armWithPositioner();
    AxisPointSet prev;
    resetPointSet(prev, 8);
    for (std::size_t k = 0; k < 5000; ++k)
        for (std::size_t i = 0; i < 8; ++i) prev[i]->push_back(0.01 * static_cast<double>(k) + static_cast<double>(i));
    AxisPointSet copy, next;
    for (auto _ : state) {
        copyPointSet(prev, copy);
        for (const PointQueuePtr& q : copy) q->truncate(q->size() - 150);
        JointVector p1(6), before(6), p2(6), after(6), s1(2), sb(2), s2(2), sa(2);
        for (int i = 0; i < 6; ++i) {
            p1[i] = copy[static_cast<std::size_t>(i)]->back();
            before[i] = p1[i] - 0.01;
            p2[i] = p1[i] + 3.0;
            after[i] = p2[i] + 0.01;
        }
        for (int i = 0; i < 2; ++i) {
            s1[i] = copy[static_cast<std::size_t>(6 + i)]->back();
            sb[i] = s1[i] - 0.01;
            s2[i] = s1[i] + 3.0;
            sa[i] = s2[i] + 0.01;
        }
        if (proxy->calcSyncFlybyInterp(p1, before, s1, sb, {}, {}, p2, after, s2, sa, 0.001, 0, 3, 300, copy) !=
            RBTINTERF_NO_ERROR) {
            state.SkipWithError("blend not planned");
            break;
        }
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SyncBlendPieces)->Unit(benchmark::kMicrosecond);

// A laser hole of 10 mm (radius 5) cut at 20 mm/s: the lead-in, one turn and 1 mm of overlap,
// inverse kinematics on every point.
void BM_LaserHole10mmAt20(benchmark::State& state)
{
    std::shared_ptr<RobotModelProxy> proxy = makeProxy(industrialParam());
    const JointVector startJoints = degrees({0, 10, -10, 0, 40, 0});
    JointVector startPose(6, 0.0);
    proxy->calcForwardKin(startJoints, startPose);
    AxisPointSet points;
    std::size_t n = 0;
    for (auto _ : state) {
        if (proxy->calcLaserCircleInterp(startPose, startJoints, 5.0, 1.0, 0.001, 20.0, 1000.0, 1000.0, 0, points) !=
            RBTINTERF_NO_ERROR) {
            state.SkipWithError("hole not planned");
            break;
        }
        n = pointCount(points);
    }
    reportSpeedup(state, n);
}
BENCHMARK(BM_LaserHole10mmAt20)->Unit(benchmark::kMillisecond);

// A cooperating pair of two six-axis arms: the second arm's model is the first one's slave.
struct PairSetup {
    std::shared_ptr<RobotModelProxy> master, second;
    JointVector startJoints, startPose, secondJoints, secondPose;
};

PairSetup makePair()
{
    PairSetup s;
    s.master = makeProxy(industrialParam());
    s.second = makeProxy(industrialParam());
    s.master->setSlaveModel(s.second->getRobotModel());
    s.master->createSyncInterpolation();
    s.startJoints = degrees({0, 10, -10, 0, 40, 0});
    s.secondJoints = degrees({0, 5, -5, 0, 30, 0});
    s.startPose = JointVector(6, 0.0);
    s.secondPose = JointVector(6, 0.0);
    s.master->calcForwardKin(s.startJoints, s.startPose);
    s.second->calcForwardKin(s.secondJoints, s.secondPose);
    return s;
}

JointVector pairShifted(const JointVector& pose, double dx, double dy, double dz)
{
    JointVector p = pose;
    p[0] += dx;
    p[1] += dy;
    p[2] += dz;
    return p;
}

// MOVLDOUBLE: 300 mm for the first tool, 150 mm for the second, at 200 mm/s.
void BM_MovlDouble(benchmark::State& state)
{
    const PairSetup s = makePair();
    const JointVector target = pairShifted(s.startPose, 0, 300, 0);
    const JointVector secondTarget = pairShifted(s.secondPose, 100, 0, -110);
    AxisPointSet points;
    std::size_t n = 0;
    for (auto _ : state) {
        if (s.master->calcCooperativeLineInterp(target, s.startPose, s.startJoints, secondTarget, s.secondPose,
                                                s.secondJoints, 0.001, 200, 800, 800, 0, 20, 50, 50, 360, 0,
                                                points) != RBTINTERF_NO_ERROR) {
            state.SkipWithError("line not planned");
            break;
        }
        n = pointCount(points);
    }
    reportSpeedup(state, n);
}
BENCHMARK(BM_MovlDouble)->Unit(benchmark::kMillisecond);

// MOVCDOUBLE: a quarter circle of 150 mm radius for the first tool, of 60 mm for the second.
void BM_MovcDouble(benchmark::State& state)
{
    const PairSetup s = makePair();
    const JointVector mid = pairShifted(s.startPose, -150 + 150 * 0.7071067811865476, 150 * 0.7071067811865476, 0);
    const JointVector end = pairShifted(s.startPose, -150, 150, 0);
    const JointVector secondMid = pairShifted(s.secondPose, -60 + 60 * 0.7071067811865476, 0, 60 * 0.7071067811865476);
    const JointVector secondEnd = pairShifted(s.secondPose, -60, 0, 60);
    AxisPointSet points;
    std::size_t n = 0;
    for (auto _ : state) {
        resetPointSet(points, 12);
        if (s.master->calcCooperativeArcInterp(mid, end, s.startPose, s.startJoints, secondMid, secondEnd, s.secondPose,
                                               s.secondJoints, 0.001, 200, 800, 800, 0, 30, 60, 60, 10000, 0, false, 0,
                                               points) != RBTINTERF_NO_ERROR) {
            state.SkipWithError("arc not planned");
            break;
        }
        n = pointCount(points);
    }
    reportSpeedup(state, n);
}
BENCHMARK(BM_MovcDouble)->Unit(benchmark::kMillisecond);

}  // namespace
