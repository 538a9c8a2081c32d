#pragma once
// Linear algebra of the dynamics code on flat row-major matrices (std::vector<double>, element
// (i, j) at i * columns + j; the column count is the length divided by the row count) and
// the pseudo-inverse of a dense matrix.
#include <Eigen/Dense>

#include <vector>

namespace dynmath {

// out[j * rows + i] = in[i * c + j]; out holds at least rows * c elements and is not resized.
void transposeFlat(const std::vector<double>& in, int rows, std::vector<double>& out);
// out = A * B (rowsA x n times n x c); gives the processor away for 50 ms after every 200 ms
// of work. Nothing is written for rowsA <= 0 or an empty inner dimension.
void multiplyFlat(const std::vector<double>& a, const std::vector<double>& b, int rowsA, std::vector<double>& out);
// out = in^-1 (n x n); a singular input gives non-finite entries.
void invertFlat(const std::vector<double>& in, int n, std::vector<double>& out);
// out = M^+ (n x m) by a Jacobi SVD; singular values up to 1e-6 count as zero.
void pseudoInverse(const Eigen::MatrixXd& m, Eigen::MatrixXd& out);

}  // namespace dynmath
