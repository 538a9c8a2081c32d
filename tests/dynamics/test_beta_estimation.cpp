// One estimate of the base parameters from a recording of the excitation trajectory: the
// torques it reproduces, the least squares against numpy, and the recordings it refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dynamics/beta_estimation.h"
#include "dynamics/dynamics_base.h"
#include "dynamics/identification_trajectory.h"
#include "kinematics/joint_vector.h"
#include "source_paths.h"
#include "temp_dir.h"

namespace {

// Exact joint state of the excitation trajectory (the series and its derivatives).
struct TrajState {
    double q[6], dq[6], ddq[6];
};

TrajState exactState(int type, double scale, double t)
{
    TrajState s{};
    idtraj::jointRadians(type, scale, t, s.q);
    // Derivatives by a fine central step (1e-5 s), far below the recording's 1 ms.
    const double h = 1e-5;
    double qp[6], qm[6];
    idtraj::jointRadians(type, scale, t + h, qp);
    idtraj::jointRadians(type, scale, t - h, qm);
    for (int j = 0; j < 6; ++j) {
        s.dq[j] = (qp[j] - qm[j]) / (2 * h);
        s.ddq[j] = (qp[j] - 2 * s.q[j] + qm[j]) / (h * h);
    }
    return s;
}

struct ArmModel {
    int type;
    double a[6], d[6];
};

const ArmModel kArms[] = {
    {1, {0.15, 0.57, 0.13, 0.0, 0.0, 0.0}, {0.45, 0.0, 0.0, 0.64, 0.0, 0.1}},
    {7, {0.0, -0.425, -0.392, 0.0, 0.0, 0.0}, {0.089, 0.0, 0.0, 0.109, 0.095, 0.082}},
};

void regressorAt(dynamicsBase& m, int type, const double* q, const double* dq, const double* ddq, Eigen::MatrixXd& y)
{
    JointVector qv(6, 0.0);
    for (int j = 0; j < 6; ++j) qv[j] = q[j];
    if (type == 7) {
        m.calcRegressorTerms6S1(qv, dq, ddq);
        m.buildRegressor6S1(y);
    } else {
        m.calcRegressorTerms6S(qv, dq, ddq);
        m.buildRegressor6S(y);
    }
}

// Random base parameters; the friction of each joint either without its Coulomb part (columns
// 2, 12, 23, 34, 45, 56) or with a Coulomb part of 5 to 20 and a quadratic one (columns 58 to
// 63) of 0.2 to 1. The Coulomb jump at every reversal is what the torque smoothing smears.
std::vector<double> randomBeta(unsigned seed, bool coulomb)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    std::uniform_real_distribution<double> fc(5.0, 20.0);
    std::uniform_real_distribution<double> fq(0.2, 1.0);
    std::vector<double> beta(64);
    for (double& b : beta) b = u(rng);
    for (int c : {2, 12, 23, 34, 45, 56}) beta[static_cast<size_t>(c)] = coulomb ? fc(rng) : 0.0;
    if (coulomb)
        for (int c = 58; c < 64; ++c) beta[static_cast<size_t>(c)] = fq(rng);
    return beta;
}

// The plant's recording: the exact trajectory's angles and the model torque of beta as a drive
// reports it, in whole units with some noise (the robust smoothing relies on the noise: on
// exact data its residual scale is a 1e-6 floor and it drops most samples as outliers).
betaest::Recording record(const ArmModel& arm, const std::vector<double>& beta, size_t samples)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    dynamicsBase m;
    for (int j = 0; j < 6; ++j) {
        m.m_a[j] = arm.a[j];
        m.m_d[j] = arm.d[j];
    }
    Eigen::MatrixXd y(6, 64);
    const Eigen::Map<const Eigen::VectorXd> b(beta.data(), 64);
    betaest::Recording rec;
    for (size_t i = 0; i < samples; ++i) {
        const TrajState s = exactState(arm.type, 0.5, 0.001 * static_cast<double>(i));
        regressorAt(m, arm.type, s.q, s.dq, s.ddq, y);
        const Eigen::VectorXd tau = y * b;
        for (int j = 0; j < 6; ++j) {
            rec.jointPos.push_back(s.q[j]);
            rec.jointTorque.push_back(std::round(tau(j) + noise(rng)));
        }
    }
    return rec;
}

std::vector<double> numpyLstsq(const betaest::Stacked& st)
{
    testsupport::TempDir dir;
    const std::string w = dir.path() + "/w.bin", t = dir.path() + "/t.bin", out = dir.path() + "/beta.bin";
    std::ofstream(w, std::ios::binary)
        .write(reinterpret_cast<const char*>(st.w.data()), static_cast<std::streamsize>(st.w.size() * sizeof(double)));
    std::ofstream(t, std::ios::binary)
        .write(reinterpret_cast<const char*>(st.t.data()), static_cast<std::streamsize>(st.t.size() * sizeof(double)));
    const std::string cmd = std::string("/usr/bin/python3 ") + ROBOT_SOURCE_DIR + "/tests/dynamics/lstsq_peer.py " + w +
                            " " + t + " " + out;
    if (std::system(cmd.c_str()) != 0) return {};
    std::vector<double> beta(64);
    std::ifstream(out, std::ios::binary).read(reinterpret_cast<char*>(beta.data()), 64 * sizeof(double));
    return beta;
}

TEST(BetaEstimation, ReproducesThePlantTorqueAndMatchesNumpyLeastSquares)
{
    for (const bool coulomb : {false, true})
        for (const ArmModel& arm : kArms) {
            SCOPED_TRACE(arm.type);
            SCOPED_TRACE(coulomb ? "Coulomb friction" : "no Coulomb friction");
            const std::vector<double> truth = randomBeta(static_cast<unsigned>(arm.type), coulomb);
            const betaest::Recording rec = record(arm, truth, 10000);
            double beta[64];
            betaest::Stacked stacked;
            ASSERT_EQ(betaest::estimateBeta(
                          arm.type, arm.a, arm.d, rec, [] { return true; }, beta, &stacked),
                      betaest::Outcome::ESTIMATED);
            // 9998 regressors of 6 rows.
            ASSERT_EQ(stacked.t.size(), 6u * 9998u);
            ASSERT_EQ(stacked.w.size(), 64u * 6u * 9998u);

            const std::vector<double> reference = numpyLstsq(stacked);
            ASSERT_EQ(reference.size(), 64u);
            // Compared through the torques they give: single parameters of a near-dependent
            // pair may trade against each other.
            dynamicsBase m;
            for (int j = 0; j < 6; ++j) {
                m.m_a[j] = arm.a[j];
                m.m_d[j] = arm.d[j];
            }
            const Eigen::Map<const Eigen::VectorXd> estimated(beta, 64), numpyBeta(reference.data(), 64),
                plant(truth.data(), 64);
            Eigen::MatrixXd y(6, 64);
            std::mt19937 rng(42);
            std::uniform_real_distribution<double> when(0.0, 10.0);
            double low[6], high[6];
            for (int j = 0; j < 6; ++j) {
                low[j] = INFINITY;
                high[j] = -INFINITY;
            }
            std::vector<Eigen::VectorXd> plantTau, estTau, numpyTau;
            for (int i = 0; i < 100; ++i) {
                const TrajState s = exactState(arm.type, 0.5, when(rng));
                regressorAt(m, arm.type, s.q, s.dq, s.ddq, y);
                plantTau.push_back(y * plant);
                estTau.push_back(y * estimated);
                numpyTau.push_back(y * numpyBeta);
                for (int j = 0; j < 6; ++j) {
                    low[j] = std::min(low[j], plantTau.back()(j));
                    high[j] = std::max(high[j], plantTau.back()(j));
                }
            }
            for (size_t i = 0; i < plantTau.size(); ++i)
                for (int j = 0; j < 6; ++j) {
                    const double span = high[j] - low[j];
                    EXPECT_LE(std::fabs(estTau[i](j) - plantTau[i](j)), 0.01 * span)
                        << "joint " << j + 1 << ": " << 100.0 * std::fabs(estTau[i](j) - plantTau[i](j)) / span << " %";
                    EXPECT_LE(std::fabs(estTau[i](j) - numpyTau[i](j)), 1e-6 * span) << "joint " << j + 1;
                }
        }
}

// The largest miss of beta against the plant over 100 states of the trajectory, per joint, in
// percent of the joint's torque span there.
std::vector<double> worstPercent(const ArmModel& arm, const std::vector<double>& truth, const double beta[64])
{
    dynamicsBase m;
    for (int j = 0; j < 6; ++j) {
        m.m_a[j] = arm.a[j];
        m.m_d[j] = arm.d[j];
    }
    const Eigen::Map<const Eigen::VectorXd> estimated(beta, 64), plant(truth.data(), 64);
    Eigen::MatrixXd y(6, 64);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> when(0.0, 10.0);
    std::vector<double> low(6, INFINITY), high(6, -INFINITY), worst(6, 0.0);
    for (int i = 0; i < 100; ++i) {
        const TrajState s = exactState(arm.type, 0.5, when(rng));
        regressorAt(m, arm.type, s.q, s.dq, s.ddq, y);
        const Eigen::VectorXd p = y * plant, e = y * estimated;
        for (size_t j = 0; j < 6; ++j) {
            const Eigen::Index r = static_cast<Eigen::Index>(j);
            low[j] = std::min(low[j], p(r));
            high[j] = std::max(high[j], p(r));
            worst[j] = std::max(worst[j], std::fabs(e(r) - p(r)));
        }
    }
    for (size_t j = 0; j < 6; ++j) worst[j] = 100.0 * worst[j] / (high[j] - low[j]);
    return worst;
}

// The recording starts and ends with the arm at rest, but the forward pass of a zero-phase filter
// lags it: at the end the backward pass started from rest against a lagging value, and its
// ringing bent the last quarter second of the angles, velocities and accelerations (by up to
// 1e-3 rad, 0.01 rad/s and 0.6 rad/s^2), which cost the fit up to 1.5 % of a joint's span. With
// the ends held it misses by about 0.1 % at most.
TEST(BetaEstimation, TheFiltersEdgesDoNotBendTheEstimate)
{
    for (const bool coulomb : {false, true})
        for (const ArmModel& arm : kArms) {
            SCOPED_TRACE(arm.type);
            SCOPED_TRACE(coulomb ? "Coulomb friction" : "no Coulomb friction");
            const std::vector<double> truth = randomBeta(static_cast<unsigned>(arm.type) + 10, coulomb);
            const betaest::Recording rec = record(arm, truth, 10000);
            double beta[64];
            ASSERT_EQ(betaest::estimateBeta(
                          arm.type, arm.a, arm.d, rec, [] { return true; }, beta),
                      betaest::Outcome::ESTIMATED);
            const std::vector<double> worst = worstPercent(arm, truth, beta);
            for (size_t j = 0; j < 6; ++j) EXPECT_LE(worst[j], 0.2) << "joint " << j + 1 << " " << worst[j];
        }
}

TEST(BetaEstimation, RecordingsWithoutAnEstimate)
{
    const ArmModel& arm = kArms[0];
    double beta[64];
    for (double& b : beta) b = 7.0;
    // Standing still: no velocity or acceleration excites the inertia and friction columns.
    betaest::Recording still;
    for (int i = 0; i < 3000; ++i)
        for (int j = 0; j < 6; ++j) {
            still.jointPos.push_back(0.3 * j);
            still.jointTorque.push_back(10.0);
        }
    EXPECT_EQ(betaest::estimateBeta(
                  1, arm.a, arm.d, still, [] { return true; }, beta),
              betaest::Outcome::ILL_CONDITIONED);
    // Too few samples for the differences and the filters' edges.
    for (size_t n : {0, 2, 3, 40}) {
        betaest::Recording shortRec = record(arm, randomBeta(1, false), n);
        EXPECT_EQ(betaest::estimateBeta(
                      1, arm.a, arm.d, shortRec, [] { return true; }, beta),
                  betaest::Outcome::TOO_SHORT)
            << n;
    }
    // A robot type without a model.
    const betaest::Recording rec = record(arm, randomBeta(2, false), 600);
    EXPECT_EQ(betaest::estimateBeta(
                  4, arm.a, arm.d, rec, [] { return true; }, beta),
              betaest::Outcome::ILL_CONDITIONED);
    // The guard stops the work part-way.
    int calls = 0;
    EXPECT_EQ(betaest::estimateBeta(
                  1, arm.a, arm.d, rec, [&calls] { return ++calls < 10; }, beta),
              betaest::Outcome::STOPPED);
    EXPECT_EQ(calls, 10);
    for (double b : beta) EXPECT_EQ(b, 7.0);
}

TEST(BetaEstimation, DifferencesWriteTheCentreSamplesOnly)
{
    const std::vector<double> x{0.0, 1.0, 4.0, 9.0, 16.0};
    std::vector<double> v(5, -1.0), a(5, -1.0);
    betaest::diffVelocity(x, 0.5, v);
    betaest::diffAcceleration(x, 0.5, a);
    EXPECT_EQ(v, (std::vector<double>{4.0, 8.0, 12.0, -1.0, -1.0}));
    EXPECT_EQ(a, (std::vector<double>{8.0, 8.0, 8.0, -1.0, -1.0}));
    std::vector<double> untouched(2, -1.0);
    betaest::diffVelocity({1.0, 2.0}, 0.5, untouched);
    EXPECT_EQ(untouched, (std::vector<double>{-1.0, -1.0}));
}

}  // namespace
