// The identification's cost. One estimation pass at N = 10000 samples (filters, 9998
// regressors, least squares) against the 10 s the trajectory takes: target under 20 %, the
// counter "percent_of_trajectory", and "per_sample_us" against the trajectory's 1 ms sample
// period; it has no peer (its regressor is the arm's own). "peak_rss_mb" is the process's peak
// resident size after the passes, "pass_peak_mb" the most one pass adds to the resident size of
// the process holding its recording. The three zero-phase filters of one joint on 10000 samples
// run beside the same three filters with scipy.signal.lfilter on the same samples
// (bench/peers/identification_filters_scipy.py) in the same run: "vs_scipy" is our CPU time over
// scipy's, and both outputs must agree; the wall time also holds the 1 ms each pass yields to
// other tasks (target under 10 ms). The robust smoothing has no peer on this system: its time
// per sample against the 1 ms sample period.
#include <malloc.h>
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dynamics/beta_estimation.h"
#include "dynamics/identification_trajectory.h"
#include "dynamics/numeric_filters.h"
#include "source_paths.h"
#include "temp_dir.h"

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
    bool estimated = true;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        estimated = betaest::estimateBeta(
                        1, a, d, rec, [] { return true; }, beta) == betaest::Outcome::ESTIMATED &&
                    estimated;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                           static_cast<double>(state.iterations());
    if (!estimated) {
        state.SkipWithError("the estimation did not succeed");
        return;
    }
    state.counters["per_sample_us"] = seconds / kSamples * 1e6;
    state.counters["percent_of_trajectory"] = seconds / 10.0 * 100.0;
    state.SetLabel("no peer; reference: the 10 s trajectory, 1 ms a sample");
    state.counters["peak_rss_mb"] = peakRssMb();
    state.counters["pass_peak_mb"] = onePassPeakMb(rec, a, d);
}

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void writeRow(std::ofstream& out, const std::vector<double>& row)
{
    char value[32];
    for (double v : row) {
        std::snprintf(value, sizeof value, "%.17g ", v);
        out << value;
    }
    out << '\n';
}

struct FilterPeer {
    double ms = -1.0;
    std::vector<std::vector<double>> outputs;
};

// scipy's time for the three filters of the same samples, and its outputs.
FilterPeer scipyFilters(const std::vector<std::vector<double>>& rows)
{
    FilterPeer peer;
    testsupport::TempDir dir;
    const std::string in = dir.path() + "/in.txt", out = dir.path() + "/out.txt";
    {
        std::ofstream f(in);
        for (const std::vector<double>& row : rows) writeRow(f, row);
    }
    const std::string cmd = "/usr/bin/python3 " + std::string(ROBOT_SOURCE_DIR) +
                            "/bench/peers/identification_filters_scipy.py " + in + " " + out + " 50";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return peer;
    if (std::fscanf(p, "%lf", &peer.ms) != 1) peer.ms = -1.0;
    ::pclose(p);
    std::ifstream f(out);
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream values(line);
        peer.outputs.emplace_back();
        double v = 0.0;
        while (values >> v) peer.outputs.back().push_back(v);
    }
    return peer;
}

// Largest difference between two signals over the larger of their ranges; 1 when they do not
// have the same length.
double relativeDifference(const std::vector<double>& x, const std::vector<double>& y)
{
    if (x.size() != y.size() || x.empty()) return 1.0;
    double diff = 0.0, lo = x[0], hi = x[0];
    for (size_t i = 0; i < x.size(); ++i) {
        if (!std::isfinite(x[i])) return 1.0;
        diff = std::max(diff, std::abs(x[i] - y[i]));
        lo = std::min(lo, x[i]);
        hi = std::max(hi, x[i]);
    }
    return diff / std::max(hi - lo, 1e-12);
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
    static const FilterPeer peer = scipyFilters({ab, aa, tb, ta, angle, torque});
    if (peer.ms <= 0.0 || peer.outputs.size() != 3) {
        state.SkipWithError("the scipy filters did not run");
        return;
    }
    std::vector<double> q, t, acc;
    double cpu = 0.0;
    for (auto _ : state) {
        const double c0 = threadCpuSeconds();
        q = angle;
        t = torque;
        acc = angle;
        dynmath::zeroPhaseFilter(ab, aa, q);
        dynmath::zeroPhaseFilter(tb, ta, t);
        dynmath::zeroPhaseFilter(ab, aa, acc);
        benchmark::DoNotOptimize(acc.data());
        cpu += threadCpuSeconds() - c0;
    }
    const double worst = std::max({relativeDifference(q, peer.outputs[0]), relativeDifference(t, peer.outputs[1]),
                                   relativeDifference(acc, peer.outputs[2])});
    if (worst > 1e-5) {
        state.SkipWithError("the filters and scipy's differ");
        return;
    }
    const double ms = cpu / static_cast<double>(state.iterations()) * 1e3;
    state.counters["cpu_ms"] = ms;
    state.counters["scipy_ms"] = peer.ms;
    state.counters["vs_scipy"] = ms / peer.ms;
    state.counters["largest_difference"] = worst;
    state.SetLabel("reference: the same filters by scipy.signal.lfilter");
}

void BM_RobustSmoothingOfOneJoint(benchmark::State& state)
{
    const betaest::Recording rec = benchRecording();
    std::vector<double> torque(kSamples), out(kSamples);
    for (int i = 0; i < kSamples; ++i) torque[static_cast<size_t>(i)] = rec.jointTorque[static_cast<size_t>(6 * i)];
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        dynmath::smoothRobustLoess(out, torque, 0.02);
        benchmark::DoNotOptimize(out.data());
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
    for (double v : out)
        if (!std::isfinite(v)) {
            state.SkipWithError("the smoothed torque is not finite");
            return;
        }
    state.counters["per_sample_us"] = us / kSamples;
    state.counters["of_sample_period"] = us / kSamples / 1000.0;
    state.SetLabel("no peer; reference: the 1 ms sample period");
}

}  // namespace

BENCHMARK(BM_EstimationPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZeroPhaseFiltersOfOneJoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RobustSmoothingOfOneJoint)->Unit(benchmark::kMillisecond);
