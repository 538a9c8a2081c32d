#pragma once
// The routines that clean the identification's recorded joint data: direct-form IIR
// filtering, zero-phase filtering with reflected edges, and robust local quadratic smoothing
// (loess) of uniformly spaced samples. Output sequences are existing vectors at least as long
// as the input; they are written, never resized.
#include <Eigen/Dense>

#include <vector>

#include "kinematics/joint_vector.h"

namespace dynmath {

// y = x filtered by b / a from a zero state. b and a have the same length m >= 1 and
// a[0] != 0; both are normalised in place so that a[0] == 1.
void iirFilter(std::vector<double>& b, std::vector<double>& a, const std::vector<double>& x, std::vector<double>& y);
// The same on *n samples of plain arrays.
void iirFilterArray(std::vector<double>& b, std::vector<double>& a, const double* x, double* y, const int* n);
// x filtered forward and backward in place; unchanged when b, a or x is empty, when b and a
// differ in length, or when x is not longer than the reflected edge.
void zeroPhaseFilter(std::vector<double>& b, std::vector<double>& a, std::vector<double>& x);
// *edge = max(1, 3 * (m - 1)), m the longer coefficient vector.
void zeroPhaseEdgeSetup(const std::vector<double>& b, const std::vector<double>& a, const int* n, int* edge);
void zeroPhaseFilterCore(std::vector<double>& b, std::vector<double>& a, std::vector<double>& x, const int* edge,
                         int passes);

// Square roots of the tricube weights of the distances d (largest distance 0, distance 0 one).
void tricubeWeights(double* w, const int* d, int count);
// Square roots of the bisquare weights: |1 - u^2| inside |u| < 1, else 0.
void bisquareWeights(double* w, const double* u, int count);
// Bisquare weights of the residuals scaled by 6 x their median absolute value (at least
// 1e8 x epsScale).
void robustWeights(double* w, const double* r, double epsScale, int count);
// idx: in ascending order every included j with |pos[j] - pos[i]| at most the *k-th smallest
// such distance (all included points when there are no more than *k of them).
void nearestNeighbours(int* idx, const int* k, int i, const int* pos, const int* included, int count);
// c = y smoothed by local quadratic fits over an odd *span of samples.
void uniformLoess(std::vector<double>& c, const std::vector<double>& y, const int* span);
// uniformLoess, then as many robust re-weighting passes as iterations says. *span is written
// back as the odd span used; pos becomes the 1-based sample numbers.
void robustLoess(std::vector<double>& c, int* pos, const std::vector<double>& y, int* span, int iterations);
// robustLoess with a span of ceil(fraction * n) samples and 5 iterations.
void smoothRobustLoess(std::vector<double>& c, const std::vector<double>& y, double fraction);
// The identification's low-pass pair, a[0] = 1: joint angles (order 5, 2.25 Hz at 1 kHz) and
// drive torques (order 16, -3 dB near 183 Hz, gain 0.001 at 250 Hz).
void angleFilterCoefficients(std::vector<double>& b, std::vector<double>& a);
void torqueFilterCoefficients(std::vector<double>& b, std::vector<double>& a);
// M(i, j) = v[i] for every row i and column j.
void repeatAsColumns(Eigen::MatrixXd& m, const JointVector& v);

}  // namespace dynmath
