// The kinematic calibrations and the sphere fit against scipy.optimize.least_squares on the
// same data. Each benchmark times our solve and, once, scipy's solve of the same least-squares
// problem (system built beforehand, so scipy's figure is only the solve); "scipy_us" is scipy's
// time per solve and "times_faster" how many of our solves fit into one of scipy's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <Eigen/Geometry>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "../tests/kinematics/kin_fixtures.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "source_paths.h"
#include "temp_dir.h"

namespace {

using kintest::DEG;

struct Teaching {
    std::shared_ptr<RobotModel> model;
    Eigen::MatrixXd rows;
    std::string input;
};

// Pairs (k, k + pairs) of joint readings whose tool tips meet, from an arm with joint zero
// errors and a tool.
Eigen::MatrixXd pairs(RobotModel& truth, int n, unsigned seed)
{
    const double offsets[6] = {0.0, 0.2 * DEG, -0.15 * DEG, 0.1 * DEG, -0.2 * DEG, 0.0};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double base[6] = {10, 5, 5, 10, 50, 20};
    Eigen::MatrixXd rows(2 * n, 6);
    for (int k = 0; k < n;) {
        JointVector a(6);
        for (int j = 0; j < 6; ++j) a[j] = (base[j] + 25.0 * u(rng)) * DEG;
        Matrix4 t;
        truth.calcForwardKinMatrix(a, t);
        Matrix4 target = t;
        target.block<3, 3>(0, 0) =
            t.block<3, 3>(0, 0) *
            Eigen::AngleAxisd(0.4 + 0.2 * k, Eigen::Vector3d(0.3, -0.5, 1.0).normalized()).toRotationMatrix();
        JointVector b(6, 0.0);
        if (truth.calcInverseKin_RPY(truth.matrixToPose(target), a, b, IkConfig(), 1) != RBTINTERF_NO_ERROR) continue;
        for (int j = 0; j < 6; ++j) {
            rows(k, j) = a[j] - offsets[j];
            rows(k + n, j) = b[j] - offsets[j];
        }
        ++k;
    }
    return rows;
}

Teaching teaching(const char* mode)
{
    const kintest::ArmTable arm = kintest::industrial6S();
    Teaching t;
    t.model = kintest::makeModel(arm);
    std::shared_ptr<RobotModel> truth = kintest::makeModel(arm);
    const double tool[6] = {30, -20, 150, 0, 0, 0};
    truth->updateToolTransMatrix(tool);
    if (std::string(mode) == "20") {
        t.rows = pairs(*truth, 10, 11);
    } else {
        // Rows 1-2 and 3-4 are the pairs of the first tool estimate, 5 to 12 the four pairs.
        t.rows.resize(12, 6);
        const Eigen::MatrixXd head = pairs(*truth, 2, 29);
        t.rows.row(0) = head.row(0);
        t.rows.row(1) = head.row(2);
        t.rows.row(2) = head.row(1);
        t.rows.row(3) = head.row(3);
        t.rows.bottomRows(8) = pairs(*truth, 4, 23);
    }
    std::ostringstream s;
    s.precision(17);
    s << mode << '\n';
    for (const kintest::DhRow& r : arm.rows)
        s << r.alphaDeg * DEG << ' ' << r.a << ' ' << r.thetaDeg * DEG << ' ' << r.d << ' ';
    s << "\n0 0 0 0 0 0 0 0 0\n";
    for (Eigen::Index i = 0; i < t.rows.rows(); ++i) {
        for (int j = 0; j < 6; ++j) s << t.rows(i, j) << ' ';
        s << '\n';
    }
    t.input = s.str();
    return t;
}

// Microseconds per scipy solve of the same problem; -1 when the script fails.
double scipyMicroseconds(const std::string& input)
{
    testsupport::TempDir dir;
    const std::string in = dir.path() + "/in.txt";
    std::ofstream(in) << input;
    const std::string cmd =
        "/usr/bin/python3 " + std::string(ROBOT_SOURCE_DIR) + "/bench/peers/calibration_scipy.py " + in;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1.0;
    double us = -1.0;
    if (std::fscanf(p, "%lf", &us) != 1) us = -1.0;
    ::pclose(p);
    return us;
}

void report(benchmark::State& state, double scipyUs, double oursNs)
{
    state.counters["scipy_us"] = scipyUs;
    state.counters["times_faster"] = oursNs > 0 ? scipyUs * 1000.0 / oursNs : 0.0;
}

template <typename Solve>
void run(benchmark::State& state, const std::string& input, Solve solve)
{
    const double scipyUs = scipyMicroseconds(input);
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(solve());
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count() /
                      static_cast<double>(state.iterations());
    report(state, scipyUs, ns);
}

void BM_TwentyPointCalibration(benchmark::State& state)
{
    const Teaching t = teaching("20");
    JointVector dTheta(6), tool(6);
    double distance = 0;
    run(state, t.input, [&] { return t.model->calibrateWith20Points(t.rows, dTheta, distance, tool); });
}
BENCHMARK(BM_TwentyPointCalibration);

void BM_TwelvePointCalibration(benchmark::State& state)
{
    const Teaching t = teaching("12");
    JointVector dTheta(6), tool(6);
    double distance = 0;
    // The method prints its first estimates: standard output goes to /dev/null meanwhile.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    run(state, t.input, [&] { return t.model->calibrateWith12Or15Points(t.rows, dTheta, distance, tool); });
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(null);
    ::close(saved);
}
BENCHMARK(BM_TwelvePointCalibration);

void BM_SphereFit(benchmark::State& state)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(-3.0, 3.0), noise(-0.5, 0.5);
    Eigen::MatrixXd pts(20, 3);
    std::ostringstream s;
    s.precision(17);
    s << "sphere\n";
    for (int i = 0; i < pts.rows(); ++i) {
        const double a = angle(rng), b = angle(rng) / 2.0, r = 80.0 + noise(rng);
        pts.row(i) << 400 + r * std::cos(a) * std::cos(b), -200 + r * std::sin(a) * std::cos(b), 300 + r * std::sin(b);
        s << pts(i, 0) << ' ' << pts(i, 1) << ' ' << pts(i, 2) << '\n';
    }
    JointVector out;
    run(state, s.str(), [&] {
        RobotModel::fitSphere(pts, out);
        return out[3];
    });
}
BENCHMARK(BM_SphereFit);

}  // namespace
