// One pass of a Cartesian jog as the jog calculation makes it: the interpolator's 20-cycle
// chunk and its stop ramp, every point through the inverse kinematics and the joint speed
// check. The stop ramp is the longest one (520 points). The chunk lasts 40 ms at a 2 ms
// cycle; the pass must take a small part of that.
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "interpolation/jog_interp.h"
#include "interpolation/robot_model_param.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/robot_type.h"
#include "robot_records.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;
constexpr double T = 0.002;

std::shared_ptr<RobotModelProxy> arm()
{
    const RobotModelParam p = testsupport::armModelParam(R_GENERAL_6S);
    std::shared_ptr<RobotModelProxy> proxy;
    createRobotModelProxy(p, proxy);
    return proxy;
}

AxisPointSet freshSet(int n)
{
    AxisPointSet s;
    for (int i = 0; i < n; ++i) s.push_back(std::make_shared<PointQueue>());
    return s;
}

// Offsets to joints as the base-frame Cartesian jog does; false on a failure.
bool convert(RobotModelProxy& lib, const JointVector& Pstart, const AxisPointSet& offsets, AxisPointSet& out,
             JointVector& ref)
{
    JointVector o(6, 0.0), J(6, 0.0);
    for (size_t k = 0; k < offsets[0]->size(); ++k) {
        for (int i = 0; i < 6; ++i) o[i] = offsets[static_cast<size_t>(i)]->at(k) * (i >= 3 ? DEG : 1.0);
        const JointVector offPose = lib.matrixToPose(lib.poseToMatrix(o));
        JointVector P(Pstart);
        for (int i = 0; i < 6; ++i) P[i] += offPose[i];
        Matrix4 target = lib.poseToMatrix(P);
        double r = 0.0;
        if (lib.calcInverseKinDirect(target, ref, J, &r, IkConfig{}) != RBTINTERF_NO_ERROR) return false;
        if (lib.checkJointSpeed(ref, J, T, 6, false) != SPEED_NOOVERLIMIT) return false;
        for (int i = 0; i < 6; ++i) out[static_cast<size_t>(i)]->push_back(J[i] / DEG);
        ref = J;
    }
    return true;
}

void BM_CartesianJogChunkWithLongestStop(benchmark::State& state)
{
    std::shared_ptr<RobotModelProxy> lib = arm();
    JointVector start{0, 10, -20, 0, 40, 0};
    JointVector rad(6, 0.0);
    for (int i = 0; i < 6; ++i) rad[i] = start[i] * DEG;
    JointVector Pstart(6, 0.0);
    lib->calcForwardKin(rad, Pstart);
    // z at 100 mm/s with 30 mm/s^2 at command 1.0: its stop needs 3.3 s, cut to 520 points.
    lib->createJogInterp(JointVector(6, 0.0), JointVector{100, 100, 100, 10, 10, 10}, JointVector{30, 30, 30, 5, 5, 5},
                         6, T);
    const std::vector<double> cmd{0, 0, -1, 0, 0, 0};
    for (int b = 0; b < 85; ++b) {  // up to cruise speed, not timed
        AxisPointSet s = freshSet(6);
        lib->jogStep(cmd);
        lib->jogAdvance(s);
    }
    // Each iteration restarts from the same state so every pass plans the same chunk.
    const JogInterp snapshot = *lib->getJogInterp();
    // The joints where the warm-up ended: the reference of the timed chunk.
    JointVector chunkStart(rad);
    {
        AxisPointSet joints = freshSet(6);
        JointVector ref(rad);
        // Walk there in small steps so the speed check holds.
        AxisPointSet path = freshSet(6);
        for (int k = 1; k <= 2000; ++k)
            for (int i = 0; i < 6; ++i)
                path[static_cast<size_t>(i)]->push_back(snapshot.committedPosition()[i] * k / 2000.0);
        if (convert(*lib, Pstart, path, joints, ref)) chunkStart = ref;
    }
    size_t stopPoints = 0;
    bool ok = true;
    for (auto _ : state) {
        state.PauseTiming();
        *lib->getJogInterp() = snapshot;
        AxisPointSet chunk = freshSet(6), stop = freshSet(6), jc = freshSet(6), js = freshSet(6);
        JointVector ref(chunkStart);
        state.ResumeTiming();
        lib->jogStep(cmd);
        lib->jogAdvance(chunk);
        lib->jogStopPlan(stop);
        ok = convert(*lib, Pstart, chunk, jc, ref) && convert(*lib, Pstart, stop, js, ref) && ok;
        stopPoints = stop[0]->size();
        benchmark::DoNotOptimize(js[0]->size());
    }
    state.counters["stopPoints"] = static_cast<double>(stopPoints);
    state.counters["converted"] = ok ? 1 : 0;
    state.counters["chunkBudget_ms"] = 40;
}
BENCHMARK(BM_CartesianJogChunkWithLongestStop)->Unit(benchmark::kMicrosecond);

}  // namespace
