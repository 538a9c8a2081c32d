// The re-plan of a running job's speed change: a 1 m straight line planned at a 2 ms cycle is
// cut n + 200 points ahead of an output position early in the line, and the rest of the line
// is planned again from the cut point at half the speed, starting with the speed the output
// has there. The re-plan must finish well before the robot reaches the cut point: it may take
// at most a tenth of the lead (counter budget_ms).
#include <cmath>
#include <memory>

#include <benchmark/benchmark.h>

#include "interpolation/robot_model_param.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_type.h"
#include "robot_records.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;
constexpr double CYCLE = 0.002;
constexpr int CYCLE_MS = 2;

double distance3(const JointVector& a, const JointVector& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

JointVector poseOf(RobotModelProxy& lib, const JointVector& deg)
{
    JointVector rad(6, 0.0), pose(6, 0.0);
    for (int i = 0; i < 6; ++i) rad[i] = deg[i] * DEG;
    lib.calcForwardKin(rad, pose);
    return pose;
}

void BM_ReplanAOneMetreLineFromItsCutPoint(benchmark::State& state)
{
    const RobotModelParam p = testsupport::armModelParam(R_GENERAL_6S);
    std::shared_ptr<RobotModelProxy> lib;
    createRobotModelProxy(p, lib);
    const JointVector startDeg{-30, 10, -20, 0, 40, 0};
    JointVector startRad(6, 0.0);
    for (int i = 0; i < 6; ++i) startRad[i] = startDeg[i] * DEG;
    const JointVector a = poseOf(*lib, startDeg);
    const JointVector b = poseOf(*lib, JointVector{30, 10, -20, 0, 40, 0});
    // 1 m from a towards b.
    const double chord = distance3(a, b);
    JointVector target(b);
    for (int k = 0; k < 3; ++k) target[k] = a[k] + (b[k] - a[k]) * 1000.0 / chord;

    MotionRequest line;
    line.target = target;
    line.limits = MotionLimits{200, 600, 600, 10000};
    line.orientation = MotionLimits{20, 50, 50, 360};
    line.cycleSec = CYCLE;
    line.profileKind = PROFILE_QUINTIC;
    AxisPointSet planned;
    if (lib->calcLineInterp(line, PathStart{a, startRad}, planned) != RBTINTERF_NO_ERROR || planned.empty()) {
        state.SkipWithError("the line cannot be planned");
        return;
    }
    const size_t points = planned[0]->size();
    // Output half a second into the line; n + 200 points of lead as the speed change takes it.
    const size_t pop = 250;
    const size_t cur = points - pop;
    const size_t lead = cur / 30000 / CYCLE_MS + 200;
    const size_t cut = pop + lead;
    JointVector rows[3];
    for (int r = 0; r < 3; ++r) {
        JointVector deg(6, 0.0);
        for (int i = 0; i < 6; ++i) deg[i] = planned[static_cast<size_t>(i)]->at(cut - static_cast<size_t>(r));
        rows[r] = deg;
    }
    JointVector cutRad(6, 0.0);
    for (int i = 0; i < 6; ++i) cutRad[i] = rows[0][i] * DEG;
    const JointVector p0 = poseOf(*lib, rows[0]), p1 = poseOf(*lib, rows[1]), p2 = poseOf(*lib, rows[2]);
    PathStart from{p0, cutRad};
    from.speed = distance3(p0, p1) / CYCLE;
    from.acc = (distance3(p0, p1) - distance3(p1, p2)) / (CYCLE * CYCLE);
    MotionRequest rest = line;
    rest.limits.speed = 100;
    rest.limits.acc = 300;
    rest.limits.dec = 300;

    for (auto _ : state) {
        AxisPointSet out;
        const uint32_t code = lib->calcLineInterp(rest, from, out);
        if (code != RBTINTERF_NO_ERROR) state.SkipWithError("the re-plan failed");
        benchmark::DoNotOptimize(out);
    }
    state.counters["budget_ms"] = static_cast<double>(lead) * CYCLE_MS * 0.1;
    state.counters["line_points"] = static_cast<double>(points);
}

}  // namespace

BENCHMARK(BM_ReplanAOneMetreLineFromItsCutPoint)->Unit(benchmark::kMillisecond);
