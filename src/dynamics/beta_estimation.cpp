#include "dynamics/beta_estimation.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

#include "dynamics/dynamics_base.h"
#include "dynamics/numeric_filters.h"
#include "foundation/log/elog.h"
#include "kinematics/joint_vector.h"

namespace betaest {

namespace {

// The robust smoothing's span as a share of the recording.
constexpr double LOESS_FRACTION = 0.02;
// Samples held at each end of a series before it is filtered: the angle filter's response to a
// step rings for about 1.5 s and is below 1e-6 of the step after 3 s.
constexpr size_t HELD_END = 3000;
// Samples on each side of a step over which the zero-phase torque filter is off by more than
// 1e-3 of the step.
constexpr size_t TORQUE_FILTER_REACH = 45;

// The zero-phase filter starts both of its passes from rest and reflects only a few samples at
// each end, so at an end that is not at rest (the forward pass lags the recording by about a
// tenth of a second) the backward pass starts with a jump whose ringing reached some 250
// samples into the recording, far larger there than anything the fit resolves. The arm stands
// before and after the run: each end is held for long enough that the ringing dies out before
// the recording, and the series is filtered relative to its first value, so that the first
// pass starts at rest too.
void filterHeld(std::vector<double>& b, std::vector<double>& a, std::vector<double>& x)
{
    if (x.empty()) return;
    const double base = x.front();
    std::vector<double> held(x.size() + 2 * HELD_END, x.back() - base);
    std::fill(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(HELD_END), 0.0);
    for (size_t i = 0; i < x.size(); ++i) held[HELD_END + i] = x[i] - base;
    dynmath::zeroPhaseFilter(b, a, held);
    for (size_t i = 0; i < x.size(); ++i) x[i] = held[HELD_END + i] + base;
}

}  // namespace

void diffVelocity(const std::vector<double>& x, double h, std::vector<double>& out)
{
    const size_t n = x.size();
    if (n <= 2 || out.size() < n - 2) return;
    for (size_t i = 0; i + 2 < n; ++i) out[i] = (x[i + 2] - x[i]) / (2.0 * h);
}

void diffAcceleration(const std::vector<double>& x, double h, std::vector<double>& out)
{
    const size_t n = x.size();
    if (n <= 2 || out.size() < n - 2) return;
    for (size_t i = 0; i + 2 < n; ++i) out[i] = (x[i + 2] - 2.0 * x[i + 1] + x[i]) / (h * h);
}

Outcome estimateBeta(int robotType, const double a[JOINTS], const double d[JOINTS], const Recording& rec,
                     const std::function<bool()>& guard, double beta[BETA_SIZE], Stacked* stacked)
{
    const size_t n = rec.jointPos.size() / JOINTS;
    std::vector<double> angleB, angleA, torqueB, torqueA;
    dynmath::angleFilterCoefficients(angleB, angleA);
    dynmath::torqueFilterCoefficients(torqueB, torqueA);
    // The zero-phase filters reflect 48 samples at each end; shorter records are not fitted.
    if (n < 3 || n <= 48 || rec.jointTorque.size() < n * JOINTS) return Outcome::TOO_SHORT;
    if (robotType != 1 && robotType != 7) return Outcome::ILL_CONDITIONED;

    std::vector<std::vector<double>> q(JOINTS, std::vector<double>(n));
    std::vector<std::vector<double>> tau(JOINTS, std::vector<double>(n));
    std::vector<std::vector<double>> dq(JOINTS, std::vector<double>(n, 0.0));
    std::vector<std::vector<double>> ddq(JOINTS, std::vector<double>(n, 0.0));
    std::vector<std::vector<double>> smooth(JOINTS, std::vector<double>(n, 0.0));
    for (size_t s = 0; s < n; ++s)
        for (int j = 0; j < JOINTS; ++j) {
            q[static_cast<size_t>(j)][s] = rec.jointPos[s * JOINTS + static_cast<size_t>(j)];
            tau[static_cast<size_t>(j)][s] = rec.jointTorque[s * JOINTS + static_cast<size_t>(j)];
        }

    log_i("dynamics", "辨识轨迹数据滤波");
    for (size_t j = 0; j < JOINTS; ++j) {
        if (!guard()) return Outcome::STOPPED;
        filterHeld(angleB, angleA, q[j]);
        filterHeld(torqueB, torqueA, tau[j]);
        diffVelocity(q[j], SAMPLE_STEP, dq[j]);
        diffAcceleration(q[j], SAMPLE_STEP, ddq[j]);
        // Only the n - 2 differences are a series; the tail of the buffer is not filtered in.
        std::vector<double> acc(ddq[j].begin(), ddq[j].begin() + static_cast<std::ptrdiff_t>(n - 2));
        filterHeld(angleB, angleA, acc);
        std::copy(acc.begin(), acc.end(), ddq[j].begin());
        dynmath::smoothRobustLoess(smooth[j], tau[j], LOESS_FRACTION);
    }

    // The Coulomb friction jumps where a joint reverses. The robust smoothing spreads that jump
    // over its whole span on both sides (its windows widen past the points it drops as outliers),
    // which no parameter of the model follows and which cost the low speeds that tell the Coulomb
    // part from the viscous one; the torque filter spreads it over a few tens of samples only.
    // Within the smoothing's span of its reversals a joint's row takes the filtered torque, and
    // within the filter's reach it is left out of the fit (its friction is its row's alone; the
    // other rows of those samples still count).
    enum : char { SMOOTHED, FILTERED, LEFT_OUT };
    const size_t smoothReach =
        static_cast<size_t>(std::ceil(LOESS_FRACTION * static_cast<double>(n))) + TORQUE_FILTER_REACH;
    std::vector<std::vector<char>> torqueKind(JOINTS, std::vector<char>(n, SMOOTHED));
    const auto mark = [n](std::vector<char>& kind, size_t at, size_t reach, char what) {
        const size_t to = std::min(n, at + reach + 1);
        for (size_t i = at > reach ? at - reach : 0; i < to; ++i) kind[i] = std::max(kind[i], what);
    };
    for (size_t j = 0; j < JOINTS; ++j) {
        for (size_t k = 1; k + 2 < n; ++k) {
            if (!((dq[j][k - 1] > 0.0 && dq[j][k] <= 0.0) || (dq[j][k - 1] < 0.0 && dq[j][k] >= 0.0))) continue;
            mark(torqueKind[j], k, smoothReach, FILTERED);
            mark(torqueKind[j], k, TORQUE_FILTER_REACH, LEFT_OUT);
        }
    }

    // Normal equations accumulated row block by row block: W itself is never held.
    log_i("dynamics", "计算动力学参数beta");
    dynamicsBase model;
    for (int j = 0; j < JOINTS; ++j) {
        model.m_a[j] = a[j];
        model.m_d[j] = d[j];
    }
    Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(BETA_SIZE, BETA_SIZE);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(BETA_SIZE);
    Eigen::MatrixXd y(JOINTS, BETA_SIZE);
    Eigen::VectorXd t(JOINTS);
    JointVector qk(JOINTS, 0.0);
    double dqk[JOINTS];
    double ddqk[JOINTS];
    if (stacked != nullptr) {
        stacked->w.clear();
        stacked->t.clear();
    }
    for (size_t k = 0; k + 2 < n; ++k) {
        if (!guard()) return Outcome::STOPPED;
        // Angles, derivatives and torque all of sample k + 1, on which the differences centre.
        for (int j = 0; j < JOINTS; ++j) {
            qk[j] = q[static_cast<size_t>(j)][k + 1];
            dqk[j] = dq[static_cast<size_t>(j)][k];
            ddqk[j] = ddq[static_cast<size_t>(j)][k];
            const size_t jj = static_cast<size_t>(j);
            t(j) = torqueKind[jj][k] == SMOOTHED ? smooth[jj][k + 1] : tau[jj][k + 1];
        }
        if (robotType == 7) {
            model.calcRegressorTerms6S1(qk, dqk, ddqk);
            model.buildRegressor6S1(y);
        } else {
            model.calcRegressorTerms6S(qk, dqk, ddqk);
            model.buildRegressor6S(y);
        }
        for (int j = 0; j < JOINTS; ++j) {
            if (torqueKind[static_cast<size_t>(j)][k] != LEFT_OUT) continue;
            y.row(j).setZero();
            t(j) = 0.0;
        }
        // Coefficient by coefficient, not through the general product kernel: a program whose own
        // code is built without the optimiser emits that kernel too, and the linker kept its copy
        // for this library as well, which made the fit four times slower there.
        normal.noalias() += y.transpose().lazyProduct(y);
        rhs.noalias() += y.transpose() * t;
        if (stacked != nullptr) {
            for (int r = 0; r < JOINTS; ++r) {
                for (int c = 0; c < BETA_SIZE; ++c) stacked->w.push_back(y(r, c));
                stacked->t.push_back(t(r));
            }
        }
    }

    log_i("dynamics", "矩阵运算");
    // Columns scaled to unit norm first, so that units (gravity against inertia columns) do not
    // count as ill-conditioning; an unexcited column or a near-dependent set gives nothing.
    Eigen::VectorXd scale(BETA_SIZE);
    for (int c = 0; c < BETA_SIZE; ++c) {
        if (!(normal(c, c) > 0.0) || !std::isfinite(normal(c, c))) return Outcome::ILL_CONDITIONED;
        scale(c) = 1.0 / std::sqrt(normal(c, c));
    }
    const Eigen::MatrixXd scaled = scale.asDiagonal() * normal * scale.asDiagonal();
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(scaled);
    const Eigen::VectorXd& sigma = svd.singularValues();
    if (!(sigma(BETA_SIZE - 1) / sigma(0) >= MIN_RECIPROCAL_CONDITION)) return Outcome::ILL_CONDITIONED;
    const Eigen::VectorXd solution = scale.asDiagonal() * scaled.ldlt().solve(scale.asDiagonal() * rhs);
    if (!guard()) return Outcome::STOPPED;
    for (int c = 0; c < BETA_SIZE; ++c) {
        if (!std::isfinite(solution(c))) return Outcome::ILL_CONDITIONED;
        beta[c] = solution(c);
    }
    return Outcome::ESTIMATED;
}

}  // namespace betaest
