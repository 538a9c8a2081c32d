// The dynamics' cost. One model evaluation (term rows, base regressor, Y * beta) runs in its
// task every 10 control cycles: target under 1 % of that period at the 2 ms cycle (200 us);
// the counter "percent_of_period" gives the share. The per-cycle hooks (one window sample
// and the central differences) run in the bus cycle: target under 1 us.
#include <json/json.h>

#include <benchmark/benchmark.h>

#include "dynamics/dynamics.h"

namespace {

Json::Value benchModelFile()
{
    Json::Value file;
    const double a[6] = {150, 570, 130, 0, 0, 0};
    const double d[6] = {450, 0, 0, 640, 0, 100};
    for (Json::ArrayIndex i = 0; i < 6; ++i) {
        file["Link&CoupleCoe"]["Link"][i]["a"] = a[i];
        file["Link&CoupleCoe"]["Link"][i]["d"] = d[i];
    }
    for (int k = 0; k < 64; ++k) file["Dynamic"]["beta"].append(0.1 * (k % 7) - 0.2);
    return file;
}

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
    for (auto _ : state) {
        dyn.evaluateModel(robotType, measured);
        benchmark::DoNotOptimize(dyn.m_torqModel[0]);
    }
    // Elapsed time per evaluation over the 20 ms period, in percent.
    state.counters["percent_of_period"] = benchmark::Counter(static_cast<double>(state.iterations()) / 5000.0,
                                                             benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ModelEvaluation6S(benchmark::State& state) { modelEvaluation(state, 1); }
void BM_ModelEvaluation6S1(benchmark::State& state) { modelEvaluation(state, 7); }

void BM_CycleHooks(benchmark::State& state)
{
    Dynamics dyn(benchModelFile(), 6);
    dyn.setSwitches(true, false);
    double deg[6] = {10, 20, 30, 40, 50, 60};
    for (auto _ : state) {
        for (double& v : deg) v += 0.001;
        dyn.sampleJointValues(0, deg);
        if (dyn.getRunSampleCount() == 3) dyn.calcJointVelAcc(0.002);
        benchmark::DoNotOptimize(dyn.m_jointVel[0]);
    }
}

}  // namespace

BENCHMARK(BM_ModelEvaluation6S);
BENCHMARK(BM_ModelEvaluation6S1);
BENCHMARK(BM_CycleHooks);
