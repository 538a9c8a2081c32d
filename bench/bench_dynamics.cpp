// The dynamics' cost. One model evaluation (term rows, base regressor, Y * beta: the six joint
// torques of the arm at one pose, speed and acceleration) beside the same torques by Orocos
// KDL's recursive Newton-Euler solver on an arm of the same links, in the same run: "vs_kdl_rne"
// is our time per evaluation over KDL's. The evaluation runs in its task every 10 control
// cycles (20 ms at the 2 ms cycle): "of_period_pct" is its share of that period. The per-cycle
// hooks (one window sample and the central differences) run in the bus cycle and have no peer:
// "of_cycle_pct" is their share of the 1 ms cycle.
#include <json/json.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <kdl/chain.hpp>
#include <kdl/chainidsolver_recursive_newton_euler.hpp>

#include "dynamics/dynamics.h"

namespace {

using Clock = std::chrono::steady_clock;

const double kA[6] = {150, 570, 130, 0, 0, 0};
const double kD[6] = {450, 0, 0, 640, 0, 100};
const double kAlpha[6] = {-M_PI / 2, 0, -M_PI / 2, M_PI / 2, -M_PI / 2, 0};

Json::Value benchModelFile()
{
    Json::Value file;
    for (Json::ArrayIndex i = 0; i < 6; ++i) {
        file["Link&CoupleCoe"]["Link"][i]["a"] = kA[i];
        file["Link&CoupleCoe"]["Link"][i]["d"] = kD[i];
    }
    for (int k = 0; k < 64; ++k) file["Dynamic"]["beta"].append(0.1 * (k % 7) - 0.2);
    return file;
}

// The same six links with a mass, centre of mass and inertia each.
KDL::Chain kdlArm()
{
    KDL::Chain chain;
    const double mass[6] = {20, 15, 8, 4, 2, 1};
    for (int i = 0; i < 6; ++i) {
        const KDL::RigidBodyInertia inertia(
            mass[i], KDL::Vector(-0.5 * kA[i] / 1000.0, 0.01, 0.02),
            KDL::RotationalInertia(0.1 * mass[i] / 20, 0.12 * mass[i] / 20, 0.08 * mass[i] / 20, 0.001, 0.002, 0.003));
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::RotZ),
                                      KDL::Frame::DH(kA[i] / 1000.0, kAlpha[i], kD[i] / 1000.0, 0.0), inertia));
    }
    return chain;
}

bool finiteNonZero(const double* v, int n)
{
    bool any = false;
    for (int j = 0; j < n; ++j) {
        if (!std::isfinite(v[j])) return false;
        any = any || v[j] != 0.0;
    }
    return any;
}

// Blocks of evaluations alternate between ours and KDL's, so both see the same machine.
void modelEvaluation(benchmark::State& state, int robotType)
{
    Dynamics dyn(benchModelFile(), 6);
    dyn.setSwitches(true, false);
    double deg[6] = {10, 20, 30, 40, 50, 60};
    for (int s = 0; s < 3; ++s) {
        for (double& v : deg) v += 0.01;
        dyn.sampleJointValues(0, deg);
    }
    dyn.calcJointVelAcc(0.002);
    const double measured[6] = {1, 2, 3, 4, 5, 6};

    const KDL::Chain chain = kdlArm();
    KDL::ChainIdSolver_RNE rne(chain, KDL::Vector(0, 0, -9.81));
    KDL::JntArray q(6), qd(6), qdd(6), tau(6);
    for (unsigned j = 0; j < 6; ++j) {
        q(j) = deg[j] * M_PI / 180.0;
        qd(j) = dyn.m_jointVel[j];
        qdd(j) = dyn.m_jointAcc[j];
    }
    KDL::Wrenches external(chain.getNrOfSegments(), KDL::Wrench::Zero());

    constexpr int kBlock = 200;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            dyn.evaluateModel(robotType, measured);
            benchmark::DoNotOptimize(dyn.m_torqModel[0]);
        }
        const auto t1 = Clock::now();
        int code = 0;
        for (int i = 0; i < kBlock; ++i) {
            code |= rne.CartToJnt(q, qd, qdd, external, tau);
            benchmark::DoNotOptimize(tau(0));
        }
        const auto t2 = Clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
        if (code != 0) {
            state.SkipWithError("KDL's solver failed");
            return;
        }
    }
    if (!finiteNonZero(dyn.m_torqModel, 6)) {
        state.SkipWithError("the model torques are not finite or all zero");
        return;
    }
    const double n = static_cast<double>(state.iterations()) * kBlock;
    const double oursUs = ours / n * 1e6, kdlUs = theirs / n * 1e6;
    state.counters["evaluation_us"] = oursUs;
    state.counters["kdl_rne_us"] = kdlUs;
    state.counters["vs_kdl_rne"] = kdlUs > 0 ? oursUs / kdlUs : 0.0;
    state.counters["of_period_pct"] = oursUs / 20000.0 * 100.0;
    state.SetLabel("reference: KDL recursive Newton-Euler, same links; period 20 ms");
}

void BM_ModelEvaluation6S(benchmark::State& state) { modelEvaluation(state, 1); }
void BM_ModelEvaluation6S1(benchmark::State& state) { modelEvaluation(state, 7); }

void BM_CycleHooks(benchmark::State& state)
{
    Dynamics dyn(benchModelFile(), 6);
    dyn.setSwitches(true, false);
    double deg[6] = {10, 20, 30, 40, 50, 60};
    // Two samples in the window already: every timed cycle computes the speeds.
    for (int s = 0; s < 2; ++s) {
        for (double& v : deg) v += 0.001;
        dyn.sampleJointValues(0, deg);
    }
    const auto t0 = Clock::now();
    for (auto _ : state) {
        for (double& v : deg) v += 0.001;
        dyn.sampleJointValues(0, deg);
        if (dyn.getRunSampleCount() == 3) dyn.calcJointVelAcc(0.002);
        benchmark::DoNotOptimize(dyn.m_jointVel[0]);
    }
    const double us =
        std::chrono::duration<double>(Clock::now() - t0).count() / static_cast<double>(state.iterations()) * 1e6;
    if (!finiteNonZero(dyn.m_jointVel, 6)) {
        state.SkipWithError("no joint speeds from the window");
        return;
    }
    state.counters["hooks_us"] = us;
    state.counters["of_cycle_pct"] = us / 1000.0 * 100.0;
    state.SetLabel("no peer; reference: the 1 ms bus cycle");
}

}  // namespace

BENCHMARK(BM_ModelEvaluation6S);
BENCHMARK(BM_ModelEvaluation6S1);
BENCHMARK(BM_CycleHooks);
