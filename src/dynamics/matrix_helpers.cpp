/*
 * Flat-matrix arithmetic and an SVD pseudo-inverse, each function working only on its arguments.
 * The flat routines derive the column count from the vector length, check that the caller's output
 * is large enough, and return without writing when it is not. They compute from copies, so the
 * output may be the same vector as an input.
 */
#include "dynamics/matrix_helpers.h"

#include <cstdint>

#include "foundation/tasks/ms_clock.h"

namespace dynmath {

namespace {

bool flatShape(const std::vector<double>& in, int rows, size_t& cols)
{
    if (rows <= 0) return false;
    // Integer division drops an incomplete last row: 7 elements in 2 rows give 3 columns, and the
    // seventh is ignored.
    cols = in.size() / static_cast<size_t>(rows);
    return true;
}

}  // namespace

void transposeFlat(const std::vector<double>& in, int rows, std::vector<double>& out)
{
    size_t c = 0;
    if (!flatShape(in, rows, c)) return;
    const auto r = static_cast<size_t>(rows);
    if (out.size() < r * c) return;
    // Without the copy an in-place transpose would read elements it had already overwritten.
    const std::vector<double> copy(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(r * c));
    for (size_t i = 0; i < r; ++i)
        for (size_t j = 0; j < c; ++j) out[j * r + i] = copy[i * c + j];
}

void multiplyFlat(const std::vector<double>& a, const std::vector<double>& b, int rowsA, std::vector<double>& out)
{
    size_t n = 0;
    if (!flatShape(a, rowsA, n) || n == 0) return;
    const auto r = static_cast<size_t>(rowsA);
    const size_t c = b.size() / n;
    if (out.size() < r * c) return;
    const std::vector<double> left(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(r * n));
    const std::vector<double> right(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n * c));
    std::vector<double> result(r * c, 0.0);
    int64_t stamp = 0;
    for (size_t i = 0; i < r; ++i) {
        for (size_t j = 0; j < c; ++j) {
            checkElapsedMs(stamp, 200, 50);
            double sum = 0.0;
            for (size_t k = 0; k < n; ++k) sum += left[i * n + k] * right[k * c + j];
            result[i * c + j] = sum;
        }
    }
    // Elements of out past rowsA * c keep their old values.
    std::copy(result.begin(), result.end(), out.begin());
}

void invertFlat(const std::vector<double>& in, int n, std::vector<double>& out)
{
    if (n <= 0) return;
    const auto size = static_cast<size_t>(n);
    if (in.size() < size * size || out.size() < size * size) return;
    Eigen::MatrixXd m(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) m(i, j) = in[static_cast<size_t>(i) * size + static_cast<size_t>(j)];
    const Eigen::MatrixXd inv = m.inverse();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out[static_cast<size_t>(i) * size + static_cast<size_t>(j)] = inv(i, j);
}

void pseudoInverse(const Eigen::MatrixXd& m, Eigen::MatrixXd& out)
{
    const bool square = m.rows() == m.cols();
    // Thin factors suffice for a rectangular matrix: U and V then have as many columns as there
    // are singular values, so the product below fits.
    const unsigned options =
        square ? (Eigen::ComputeFullU | Eigen::ComputeFullV) : (Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(m, options);
    const Eigen::VectorXd& sigma = svd.singularValues();
    Eigen::VectorXd inv(sigma.size());
    // A reciprocal of a near-zero singular value would blow up the result; zero drops that
    // direction instead.
    for (Eigen::Index i = 0; i < sigma.size(); ++i) inv(i) = sigma(i) > 1e-6 ? 1.0 / sigma(i) : 0.0;
    out = svd.matrixV() * inv.asDiagonal() * svd.matrixU().transpose();
}

}  // namespace dynmath
