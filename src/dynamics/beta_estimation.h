#pragma once
// One estimate of the 64 base parameters from a recording of the excitation trajectory: the
// angles and torques smoothed, velocities and accelerations by central differences, the base
// regressors of every sample stacked, and the least-squares solution.
#include <functional>
#include <vector>

namespace betaest {

constexpr double SAMPLE_STEP = 0.001;
constexpr int JOINTS = 6;
constexpr int BETA_SIZE = 64;
// A normal matrix (its columns scaled to unit diagonal) whose smallest to largest singular
// value ratio is below this gives no estimate: the regressor's condition is above 1e6.
constexpr double MIN_RECIPROCAL_CONDITION = 1e-12;

// out[i] = (x[i+2] - x[i]) / 2h and (x[i+2] - 2 x[i+1] + x[i]) / h^2 for i = 0 .. n-3 (the
// centre sample i + 1); nothing written for n <= 2.
void diffVelocity(const std::vector<double>& x, double h, std::vector<double>& out);
void diffAcceleration(const std::vector<double>& x, double h, std::vector<double>& out);

struct Recording {
    std::vector<double> jointPos;  // radians, six per sample
    std::vector<double> jointTorque;  // drive torque units, six per sample
};

// The stacked system, kept only when asked for (tests): 6 rows per used sample.
struct Stacked {
    std::vector<double> w;  // row-major, 64 columns
    std::vector<double> t;
};

enum class Outcome { ESTIMATED, STOPPED, TOO_SHORT, ILL_CONDITIONED };

// guard() false stops the work between joints and rows. a, d: link lengths in metres of the
// robot type's regressor (1 or 7). beta receives 64 values only for ESTIMATED.
Outcome estimateBeta(int robotType, const double a[JOINTS], const double d[JOINTS], const Recording& rec,
                     const std::function<bool()>& guard, double beta[BETA_SIZE], Stacked* stacked = nullptr);

}  // namespace betaest
