// Planning speed of the welding planners with their weave: "speedup" is how many times faster
// than the move lasts the plan is made, inverse kinematics on every 1 ms point (target: at
// least 1000 for a 60 mm line and a 60 mm arc).
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <cmath>

#include "../tests/interpolation/interp_fixtures.h"
#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "interpolation/weave.h"

using namespace interptest;

namespace {

// The counter is a rate: seconds of motion planned over all iterations, divided by the time
// measured. For example, 6000 points at 0.001 s are 6 s of motion; ten plans taking 0.05 s in
// total give 60 / 0.05 = 1200. With n at 0, after a failed first plan, it is 0.
void weaveSpeedup(benchmark::State& state, std::size_t n, double cycle)
{
    const double moveSeconds = static_cast<double>(n) * cycle;
    state.counters["points"] = static_cast<double>(n);
    state.counters["move_s"] = moveSeconds;
    state.counters["speedup"] =
        benchmark::Counter(moveSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

WeaveParams benchWeave(int type, bool isMove)
{
    WeaveParams w;
    w.weavingType = type;
    w.isMove = isMove;
    w.weavingFreq = 1.0;
    w.weavingAmpli = 2.0;
    w.upStandingTime = 0.1;
    w.downStandingTime = 0.1;
    return w;
}

// The default member initialisers run before the constructor body, which needs the model, the
// joints and a pose already sized to six.
struct WeldStart {
    std::shared_ptr<RobotModelProxy> proxy = makeProxy();
    JointVector joints = degrees({0, 10, -10, 0, 40, 0});
    JointVector pose = JointVector(6);
    Eigen::Vector3d torch, across, along;
    WeldStart()
    {
        proxy->calcForwardKin(joints, pose);
        Matrix4 t;
        proxy->getRobotModel()->calcForwardKinMatrix(joints, t);
        // The third column of the rotation part is the tool's z axis in the base frame.
        torch = t.block<3, 1>(0, 2);
        // Perpendicular to both the torch and the base Y axis. The start joints must not point the
        // torch along Y, as the cross product would vanish and leave no seam direction.
        along = torch.cross(Eigen::Vector3d::UnitY()).normalized();
        across = torch.cross(along).normalized();
    }
    // Only the position is shifted; the last three entries keep the start orientation.
    JointVector at(const Eigen::Vector3d& offset) const
    {
        JointVector p(pose);
        for (int i = 0; i < 3; ++i) p[i] += offset[i];
        return p;
    }
};

// A 60 mm straight seam at 10 mm/s; the weave kind by the argument (0 sine, 1 strokes, 2 stop
// and dwell).
void BM_WeavingLine60mm(benchmark::State& state)
{
    const double cycle = 0.001;
    const WeldStart s;
    const int kind = static_cast<int>(state.range(0));
    // Kind 0 gives type 0 with isMove true, kind 1 gives type 1 with isMove true, and kind 2 gives
    // type 1 with isMove false.
    const WeaveParams w = benchWeave(kind == 0 ? 0 : 1, kind != 2);
    const JointVector end = s.at(60.0 * s.along);
    AxisPointSet points;
    std::size_t n = 0;
    for (auto _ : state) {
        const uint32_t code = s.proxy->calcLineWeldingInterp(moveRequest(end, cycle, 10.0, 100.0, 100.0),
                                                             PathStart{s.pose, s.joints}, w, points);
        if (code != RBTINTERF_NO_ERROR) {
            state.SkipWithError(interpStatusText(code));
            break;
        }
        n = pointCount(points);
        benchmark::DoNotOptimize(points);
    }
    weaveSpeedup(state, n, cycle);
}
BENCHMARK(BM_WeavingLine60mm)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A 60 mm arc (a quarter circle of radius 38.2 mm across the torch) at 10 mm/s.
void BM_WeavingArc60mm(benchmark::State& state)
{
    const double cycle = 0.001;
    const WeldStart s;
    const int kind = static_cast<int>(state.range(0));
    const WeaveParams w = benchWeave(kind == 0 ? 0 : 1, kind != 2);
    // Arc length is radius times angle, so 60 mm over a quarter turn gives 60 / 1.5708 = 38.2 mm.
    const double R = 60.0 / (KIN_PI / 2.0);
    // The centre lies one radius behind the start, so angle 0 lands exactly on the start pose and
    // the arc joins it without a gap.
    const Eigen::Vector3d c = -R * s.along;
    const auto onCircle = [&](double angle) {
        return s.at(c + R * (std::cos(angle) * s.along + std::sin(angle) * s.across));
    };
    // At 45 degrees the offset is about -11.2 mm along and 27.0 mm across; at 90 degrees it is
    // -38.2 mm along and 38.2 mm across.
    const JointVector mid = onCircle(KIN_PI / 4.0), end = onCircle(KIN_PI / 2.0);
    AxisPointSet points;
    std::size_t n = 0;
    for (auto _ : state) {
        const uint32_t code = s.proxy->calcArcWeldingInterp(mid, moveRequest(end, cycle, 10.0, 100.0, 100.0),
                                                            PathStart{s.pose, s.joints}, false, 0, w, points);
        if (code != RBTINTERF_NO_ERROR) {
            state.SkipWithError(interpStatusText(code));
            break;
        }
        // Each plan overwrites the count, so the report uses the length of the last successful
        // one.
        n = pointCount(points);
        benchmark::DoNotOptimize(points);
    }
    weaveSpeedup(state, n, cycle);
}
BENCHMARK(BM_WeavingArc60mm)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
