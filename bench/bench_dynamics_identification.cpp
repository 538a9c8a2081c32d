// The identification's cost. One estimation pass at N = 10000 samples (filters, 9998
// regressors, least squares) against the 10 s the trajectory takes: target under 20 %, the
// counter "percent_of_trajectory"; the three zero-phase filters of one joint on 10000 samples
// under 10 ms (each pass yields 1 ms to other tasks, counted in); "peak_rss_mb" is the
// process's peak resident size after the passes, "pass_peak_mb" the most one pass adds to the
// resident size of the process holding its recording.
#include <malloc.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dynamics/beta_estimation.h"
#include "dynamics/identification_trajectory.h"
#include "dynamics/numeric_filters.h"

namespace {

constexpr int kSamples = 10000;

betaest::Recording benchRecording()
{
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0.0, 1.0);
    betaest::Recording rec;
    double q[6];
    for (int i = 0; i < kSamples; ++i) {
        idtraj::jointRadians(1, 0.5, 0.001 * i, q);
        for (int j = 0; j < 6; ++j) {
            rec.jointPos.push_back(q[j]);
            rec.jointTorque.push_back(std::round(40.0 * std::sin(q[j] + j) + 5.0 * q[(j + 1) % 6] + noise(rng)));
        }
    }
    return rec;
}

double peakRssMb()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A field of /proc/self/status in MB, or -1 where it cannot be read.
double statusMb(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string key;
    while (in >> key) {
        double kb = 0.0;
        if (key == field + ":" && in >> kb) return kb / 1024.0;
        in.ignore(1 << 12, '\n');
    }
    return -1.0;
}

// The high-water mark is reset to the present resident size, freed memory returned first, so
// the pass's own growth is what it reads after the pass.
double onePassPeakMb(const betaest::Recording& rec, const double a[6], const double d[6])
{
    ::malloc_trim(0);
    {
        std::ofstream("/proc/self/clear_refs") << "5";
    }
    const double before = statusMb("VmRSS");
    double beta[64];
    benchmark::DoNotOptimize(betaest::estimateBeta(
        1, a, d, rec, [] { return true; }, beta));
    const double peak = statusMb("VmHWM");
    return before < 0.0 || peak < 0.0 ? -1.0 : peak - before;
}

void BM_EstimationPass(benchmark::State& state)
{
    const betaest::Recording rec = benchRecording();
    const double a[6] = {0.15, 0.57, 0.13, 0.0, 0.0, 0.0};
    const double d[6] = {0.45, 0.0, 0.0, 0.64, 0.0, 0.1};
    double beta[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(betaest::estimateBeta(
            1, a, d, rec, [] { return true; }, beta));
    }
    state.counters["percent_of_trajectory"] = benchmark::Counter(
        static_cast<double>(state.iterations()) / 10.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_mb"] = peakRssMb();
    state.counters["pass_peak_mb"] = onePassPeakMb(rec, a, d);
}

void BM_ZeroPhaseFiltersOfOneJoint(benchmark::State& state)
{
    const betaest::Recording rec = benchRecording();
    std::vector<double> angle(kSamples), torque(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        angle[static_cast<size_t>(i)] = rec.jointPos[static_cast<size_t>(6 * i)];
        torque[static_cast<size_t>(i)] = rec.jointTorque[static_cast<size_t>(6 * i)];
    }
    std::vector<double> ab, aa, tb, ta;
    dynmath::angleFilterCoefficients(ab, aa);
    dynmath::torqueFilterCoefficients(tb, ta);
    for (auto _ : state) {
        std::vector<double> q = angle, t = torque, acc = angle;
        dynmath::zeroPhaseFilter(ab, aa, q);
        dynmath::zeroPhaseFilter(tb, ta, t);
        dynmath::zeroPhaseFilter(ab, aa, acc);
        benchmark::DoNotOptimize(acc.data());
    }
}

void BM_RobustSmoothingOfOneJoint(benchmark::State& state)
{
    const betaest::Recording rec = benchRecording();
    std::vector<double> torque(kSamples), out(kSamples);
    for (int i = 0; i < kSamples; ++i) torque[static_cast<size_t>(i)] = rec.jointTorque[static_cast<size_t>(6 * i)];
    for (auto _ : state) {
        dynmath::smoothRobustLoess(out, torque, 0.02);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_EstimationPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZeroPhaseFiltersOfOneJoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RobustSmoothingOfOneJoint)->Unit(benchmark::kMillisecond);
