/*
 * Low-pass filters a sequence without shifting it in time, and smooths one by local quadratic fits
 * that discount outliers. Zero-phase filtering pads the data, runs the direct-form filter over it,
 * reverses the result and runs it again. Robust smoothing starts from a plain loess pass, then
 * repeatedly turns the residuals into weights and refits around each sample. Weights are handed
 * around as square roots, because they multiply both the rows and the values of a least-squares
 * problem and so enter it squared. Nothing is kept between calls, but filtering normalises the
 * caller's coefficients.
 */
#include "dynamics/numeric_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dynamics/matrix_helpers.h"
#include "foundation/tasks/ms_clock.h"

namespace dynmath {

namespace {

constexpr double kRobustEpsilon = 2.22039801e-16;
// Multiplied by kRobustEpsilon this puts the lowest residual scale at about 2.2e-8 of the largest
// |y|.
constexpr double kScaleFloor = 1e8;
constexpr double kBisquareCutOff = 6.0;
constexpr double kTinyTricube = 1.4901e-8;
constexpr int kRobustIterations = 5;

void normalise(std::vector<double>& b, std::vector<double>& a)
{
    const size_t m = std::min(a.size(), b.size());
    if (m == 0 || a[0] == 1.0) return;
    // a[0] is the divisor of every other coefficient, so it has to be set to 1 last.
    for (size_t i = 1; i < m; ++i) {
        a[i] /= a[0];
        b[i] /= a[0];
    }
    b[0] /= a[0];
    a[0] = 1.0;
}

// Needs x and y to be separate storage: each output reads earlier inputs and earlier outputs, and
// writing over x would destroy the former.
void filterSamples(std::vector<double>& b, std::vector<double>& a, const double* x, double* y, int n)
{
    if (n <= 0 || a.empty() || b.empty()) return;
    normalise(b, a);
    const int m = static_cast<int>(std::min(a.size(), b.size()));
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        // Samples before the first count as zero, so the sums grow until m - 1 predecessors exist.
        // With b = {0.5, 0.5}, a = {1, -0.5} and x = {1, 1}, y[0] = 0.5 and y[1] = 0.5 + 0.5 +
        // 0.25 = 1.25.
        const int top = std::min(k, m - 1);
        for (int j = 0; j <= top; ++j) sum += b[static_cast<size_t>(j)] * x[k - j];
        for (int j = 1; j <= top; ++j) sum -= a[static_cast<size_t>(j)] * y[k - j];
        y[k] = sum;
    }
}

// Q: the first three columns of the orthogonal factor of v's Householder QR.
Eigen::MatrixXd thinQ(const Eigen::MatrixXd& v)
{
    const Eigen::HouseholderQR<Eigen::MatrixXd> qr(v);
    // Applying the factor to three identity columns avoids building the whole square Q. v needs at
    // least three rows, which the span check in uniformLoess ensures.
    return qr.householderQ() * Eigen::MatrixXd::Identity(v.rows(), 3);
}

// Takes a copy because it sorts. An even count averages the middle two: {9, 1, 4, 2} gives 3.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    if (n == 0) return 0.0;
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

}  // namespace

void iirFilter(std::vector<double>& b, std::vector<double>& a, const std::vector<double>& x, std::vector<double>& y)
{
    const size_t n = std::min(x.size(), y.size());
    // Clearing first means empty coefficients leave zeros in y, not old data; it also means x and
    // y must be different vectors.
    std::fill(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    filterSamples(b, a, x.data(), y.data(), static_cast<int>(n));
}

void iirFilterArray(std::vector<double>& b, std::vector<double>& a, const double* x, double* y, const int* n)
{
    if (n == nullptr || *n <= 0) return;
    std::fill(y, y + *n, 0.0);
    filterSamples(b, a, x, y, *n);
}

void zeroPhaseEdgeSetup(const std::vector<double>& b, const std::vector<double>& a, const int* /*n*/, int* edge)
{
    // Six coefficients give an edge of 15 samples and seventeen give 48; a single one still gives
    // 1, the least the core accepts.
    const int m = static_cast<int>(std::max(b.size(), a.size()));
    *edge = std::max(1, 3 * (m - 1));
}

void zeroPhaseFilter(std::vector<double>& b, std::vector<double>& a, std::vector<double>& x)
{
    if (b.empty() || a.empty() || x.empty()) return;
    const int n = static_cast<int>(x.size());
    int edge = 0;
    zeroPhaseEdgeSetup(b, a, &n, &edge);
    zeroPhaseFilterCore(b, a, x, &edge, 1);
}

// Running the filter once in each time direction cancels its phase shift and applies its gain
// twice. Each pass filters the result of the previous one in x.
void zeroPhaseFilterCore(std::vector<double>& b, std::vector<double>& a, std::vector<double>& x, const int* edge,
                         int passes)
{
    const int e = *edge;
    const int n = static_cast<int>(x.size());
    // The reflection reads e samples past x[0]; other lengths are left as they are.
    if (b.empty() || b.size() != a.size() || e < 1 || n <= e) return;
    int64_t stamp = 0;
    const int t = n + 2 * e;
    std::vector<double> padded(static_cast<size_t>(t));
    std::vector<double> forward(static_cast<size_t>(t));
    std::vector<double> reversed(static_cast<size_t>(t));
    for (int pass = 0; pass < passes; ++pass) {
        checkElapsedMs(stamp, 200, 50);
        sleepMs(1);
        // Point reflection about the end samples continues the value and slope of the data, so
        // much of the zero-state start-up falls in the padding. For e = 3 the front is 2x[0] -
        // x[3], 2x[0] - x[2], 2x[0] - x[1]; the back mirrors x[n-2] down to x[n-1-e].
        for (int k = 0; k < e; ++k) {
            padded[static_cast<size_t>(k)] = 2.0 * x[0] - x[static_cast<size_t>(e - k)];
            padded[static_cast<size_t>(e + n + k)] =
                2.0 * x[static_cast<size_t>(n - 1)] - x[static_cast<size_t>(n - 2 - k)];
        }
        for (int k = 0; k < n; ++k) padded[static_cast<size_t>(e + k)] = x[static_cast<size_t>(k)];
        iirFilterArray(b, a, padded.data(), forward.data(), &t);
        for (int k = 0; k < t; ++k) reversed[static_cast<size_t>(k)] = forward[static_cast<size_t>(t - 1 - k)];
        // forward can be reused as the output since its content was just copied out in reverse.
        iirFilterArray(b, a, reversed.data(), forward.data(), &t);
        // The second run's output is still reversed in time: sample i sits at t - 1 - (e + i),
        // which is e + n - 1 - i. With n = 20 and e = 15, x[0] comes from index 34.
        for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = forward[static_cast<size_t>(e + n - 1 - i)];
    }
}

void tricubeWeights(double* w, const int* d, int count)
{
    if (count <= 0) return;
    const int dmax = *std::max_element(d, d + count);
    for (int i = 0; i < count; ++i) {
        // When all distances are zero there is no largest one to divide by, and each weight
        // becomes 1.
        const double q = dmax > 0 ? static_cast<double>(d[i]) / dmax : 0.0;
        // The exponent 1.5 is half the tricube's 3, giving the root. Distances 2, 1, 0 with a
        // largest of 2 give 0, about 0.818, and 1.
        w[i] = std::pow(1.0 - q * q * q, 1.5);
    }
}

void bisquareWeights(double* w, const double* u, int count)
{
    // A NaN fails the comparison and gets weight 0, which covers a zero residual divided by a zero
    // scale in robustWeights.
    for (int i = 0; i < count; ++i) w[i] = std::fabs(u[i]) < 1.0 ? std::fabs(1.0 - u[i] * u[i]) : 0.0;
}

void robustWeights(double* w, const double* r, double epsScale, int count)
{
    if (count <= 0) return;
    std::vector<double> magnitudes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) magnitudes[static_cast<size_t>(i)] = std::fabs(r[i]);
    // The floor keeps a nearly exact fit from treating rounding noise as outliers. Above it, a
    // median of 0.5 gives a scale of 3: a residual of 1.5 gets weight 0.75, and one of 3 or more
    // gets 0.
    const double s = std::max(median(magnitudes), kScaleFloor * epsScale);
    const double scale = kBisquareCutOff * s;
    std::vector<double> u(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) u[static_cast<size_t>(i)] = r[i] / scale;
    bisquareWeights(w, u.data(), count);
}

void nearestNeighbours(int* idx, const int* k, int i, const int* pos, const int* included, int count)
{
    if (count <= 0 || i < 0 || i >= count) return;
    // The positions ascend (the sample numbers), so the nearest included points are found by
    // walking outwards from i: the k-th distance, then every included point within it.
    const int want = std::max(*k, 1);
    int found = 0;
    int dk = -1;
    int left = i;
    int right = i + 1;
    while (found < want && (left >= 0 || right < count)) {
        // An exhausted side reports the largest int, so the other side is taken. The loop
        // condition guarantees that one side still has a point.
        const int dl = left >= 0 ? pos[i] - pos[left] : INT32_MAX;
        const int dr = right < count ? pos[right] - pos[i] : INT32_MAX;
        const int j = dl <= dr ? left-- : right++;
        if (included[j] != 0) {
            ++found;
            // Points are visited in order of distance, so the last one found holds the largest
            // distance so far.
            dk = std::abs(pos[j] - pos[i]);
        }
    }
    // With nothing included, idx keeps what the caller put there.
    if (found == 0) return;
    int lo = i;
    while (lo > 0 && pos[i] - pos[lo - 1] <= dk) --lo;
    int hi = i;
    while (hi < count - 1 && pos[hi + 1] - pos[i] <= dk) ++hi;
    // Ties can yield more than *k entries: for positions 1 to 9, the point at 5 and *k = 4, the
    // distance is 2 and positions 3 to 7 make five. idx needs room for them.
    int out = 0;
    for (int j = lo; j <= hi; ++j)
        if (included[j] != 0) idx[out++] = j;
}

void angleFilterCoefficients(std::vector<double>& b, std::vector<double>& a)
{
    // b and a must stay equal in length, or zeroPhaseFilterCore leaves the data unfiltered.
    b = {1.72490077776644e-11, 8.62450388883218e-11, 1.72490077776644e-10,
         1.72490077776644e-10, 8.62450388883218e-11, 1.72490077776644e-11};
    a = {1.0, -4.95425127792852, 9.81804983833135, -9.72862713296767, 4.8201099903814, -0.955281417264583};
}

void torqueFilterCoefficients(std::vector<double>& b, std::vector<double>& a)
{
    const double half[9] = {1.74493631947852e-06, 2.79189811116564e-05, 0.000209392358337423,
                            0.000977164338907973, 0.00317578410145091,  0.00762188184348219,
                            0.013973450046384,    0.0199620714948343,   0.0224573304316886};
    b.assign(17, 0.0);
    // The numerator is symmetric, so nine values fill seventeen places; k = 8 is the middle one.
    for (int k = 0; k <= 8; ++k) b[static_cast<size_t>(k)] = b[static_cast<size_t>(16 - k)] = half[k];
    a = {1.0,
         -4.26098530379431,
         10.3731606794925,
         -17.3254552274476,
         21.8264022819051,
         -21.5825424889869,
         17.1737542675353,
         -11.1277970184099,
         5.90274142425626,
         -2.56010396267065,
         0.9017662308058,
         -0.25449187361554,
         0.0562761154643616,
         -0.00940631975285822,
         0.00111875668263771,
         -8.44596336125487e-05,
         3.04480275903522e-06};
}

// Lets a weight vector scale whole rows of a design matrix through an elementwise product. Rows
// beyond the length of v keep their values.
void repeatAsColumns(Eigen::MatrixXd& m, const JointVector& v)
{
    for (Eigen::Index i = 0; i < m.rows() && i < v.size(); ++i)
        for (Eigen::Index j = 0; j < m.cols(); ++j) m(i, j) = v[static_cast<int>(i)];
}

void uniformLoess(std::vector<double>& c, const std::vector<double>& y, const int* span)
{
    const int s = *span;
    const int h = (s - 1) / 2;
    const int n = static_cast<int>(y.size());
    // Three weighted points at least for a quadratic, and a sequence around two windows long.
    if (s < 5 || n < s || static_cast<int>(c.size()) < n) return;
    int64_t stamp = 0;

    // Interior: one convolution with the centre row of the weighted fit's projection.
    const int rows = s - 2;
    JointVector w(rows, 0.0);
    Eigen::MatrixXd v(rows, 3);
    for (int k = 0; k < rows; ++k) {
        // Offsets run from -(h - 1) to h - 1. The window's two outermost samples would have
        // tricube weight zero, so they are left out: a span of 7 uses 5 rows.
        const int t = k - (h - 1);
        const double q = static_cast<double>(std::abs(t)) / h;
        w[k] = std::pow(1.0 - q * q * q, 1.5);
        v(k, 0) = 1.0;
        v(k, 1) = t;
        v(k, 2) = static_cast<double>(t) * t;
    }
    Eigen::MatrixXd weights(rows, 3);
    repeatAsColumns(weights, w);
    const Eigen::MatrixXd q = thinQ(v.cwiseProduct(weights));
    std::vector<double> alpha(static_cast<size_t>(rows));
    // One row of the projection Q Q^T gives the fitted centre value as a fixed combination of
    // samples. Undoing the weight at the centre takes no division, since it is 1 there.
    for (int k = 0; k < rows; ++k) alpha[static_cast<size_t>(k)] = q.row(h - 1).dot(q.row(k)) * w[k];
    // filterSamples uses only as many taps as the shorter vector has, so the denominator is padded
    // with zeros to the length of alpha.
    std::vector<double> unit(static_cast<size_t>(rows), 0.0);
    unit[0] = 1.0;
    iirFilter(alpha, unit, y, c);
    // The causal filter delivers each centre value h - 1 samples late. Moving in ascending order
    // is required, as each read lies at or ahead of the write.
    for (int t = h; t <= n - h - 1; ++t) c[static_cast<size_t>(t)] = c[static_cast<size_t>(t + h - 1)];

    // Ends: a fit over the first (last) span - 1 samples per point.
    const int endRows = s - 1;
    Eigen::MatrixXd vEnd(endRows, 3);
    for (int r = 0; r < endRows; ++r) {
        const double sv = r + 1;
        vEnd(r, 0) = 1.0;
        vEnd(r, 1) = sv;
        vEnd(r, 2) = sv * sv;
    }
    for (int j = 0; j < h; ++j) {
        checkElapsedMs(stamp, 200, 50);
        JointVector wEnd(endRows, 0.0);
        for (int r = 0; r < endRows; ++r) {
            // The divisor is one more than the distance to the farthest row, so no sample in the
            // window gets weight zero.
            const double qd = static_cast<double>(std::abs(r - j)) / (endRows - j);
            wEnd[r] = std::pow(1.0 - qd * qd * qd, 1.5);
        }
        Eigen::MatrixXd endWeights(endRows, 3);
        repeatAsColumns(endWeights, wEnd);
        const Eigen::MatrixXd qEnd = thinQ(vEnd.cwiseProduct(endWeights));
        double head = 0.0;
        double tail = 0.0;
        for (int k = 0; k < endRows; ++k) {
            const double a = qEnd.row(j).dot(qEnd.row(k)) * wEnd[k];
            head += a * y[static_cast<size_t>(k)];
            // The same weights serve the far end by reading y backwards, which saves a second
            // decomposition.
            tail += a * y[static_cast<size_t>(n - 1 - k)];
        }
        c[static_cast<size_t>(j)] = head;
        c[static_cast<size_t>(n - 1 - j)] = tail;
    }
}

void robustLoess(std::vector<double>& c, int* pos, const std::vector<double>& y, int* span, int iterations)
{
    const int n = static_cast<int>(y.size());
    if (n == 0 || static_cast<int>(c.size()) < n) return;
    *span = std::min(*span, n);
    // uniformLoess returns without writing for a span under 5 or longer than the data; c then
    // holds y itself as the starting curve.
    std::copy(y.begin(), y.end(), c.begin());
    *span = 2 * (*span / 2) + 1;
    uniformLoess(c, y, span);
    const int s = std::min(*span, n);
    const int h = s / 2;
    for (int j = 0; j < n; ++j) pos[j] = j + 1;

    double ymax = 0.0;
    for (double v : y) ymax = std::max(ymax, std::fabs(v));
    const double epsScale = ymax * kRobustEpsilon;
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    std::vector<double> robust(static_cast<size_t>(n), 0.0);
    std::vector<int> included(static_cast<size_t>(n), 0);
    // Sized n, not s, because nearestNeighbours may return more than s entries on ties.
    std::vector<int> idx(static_cast<size_t>(n));
    std::vector<int> offsets(static_cast<size_t>(s));
    std::vector<int> distances(static_cast<size_t>(s));
    std::vector<double> tw(static_cast<size_t>(s));
    std::vector<double> centred(static_cast<size_t>(s));
    for (int q = 0; q < s; ++q) distances[static_cast<size_t>(q)] = std::abs(q - h);
    tricubeWeights(centred.data(), distances.data(), s);
    for (int it = 0; it < iterations; ++it) {
        // Residuals are taken for all samples before any refit, and the fits read y, so
        // overwriting c during the pass does not affect later points.
        for (int i = 0; i < n; ++i) r[static_cast<size_t>(i)] = y[static_cast<size_t>(i)] - c[static_cast<size_t>(i)];
        robustWeights(robust.data(), r.data(), epsScale, n);
        for (int i = 0; i < n; ++i) included[static_cast<size_t>(i)] = robust[static_cast<size_t>(i)] > 0.0 ? 1 : 0;
        for (int j = 0; j < n; ++j) {
            // Near the ends the window shifts inwards instead of shrinking. With n = 100 and s =
            // 7, sample 1 uses 0 to 6 and sample 98 uses 93 to 99.
            const int lo = std::max(0, std::min(j - h, n - s));
            const int hi = std::min(n - 1, std::max(j + h, s - 1));
            const int cnt = hi - lo + 1;
            bool dropped = false;
            for (int q = 0; q < cnt; ++q) {
                idx[static_cast<size_t>(q)] = lo + q;
                if (robust[static_cast<size_t>(lo + q)] <= 0.0) dropped = true;
            }
            if (dropped) {
                // Unfilled entries keep the window's own indices.
                nearestNeighbours(idx.data(), &s, j, pos, included.data(), n);
            }
            for (int q = 0; q < cnt; ++q) {
                offsets[static_cast<size_t>(q)] = pos[idx[static_cast<size_t>(q)]] - pos[j];
                distances[static_cast<size_t>(q)] = std::abs(offsets[static_cast<size_t>(q)]);
            }
            // A centred window of its own samples has the same weights at every point.
            if (!dropped && cnt == s && lo == j - h) {
                std::copy(centred.begin(), centred.end(), tw.begin());
            } else {
                tricubeWeights(tw.data(), distances.data(), cnt);
                // If every chosen sample lies at the largest distance, which needs the point's own
                // sample to be dropped, all tricube weights vanish; equal weights keep the fit
                // defined.
                if (std::all_of(tw.begin(), tw.begin() + cnt, [](double v) { return v < kTinyTricube; }))
                    std::fill(tw.begin(), tw.begin() + cnt, 1.0);
            }
            // V+ = (V^T V)+ V^T: the same solution from the 3 x 3 normal matrix, summed
            // directly instead of a decomposition of the span x 3 matrix per point.
            Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
            Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
            for (int q = 0; q < cnt; ++q) {
                // The robust factor also cancels dropped samples that remain in idx as unfilled
                // entries.
                const double weight =
                    tw[static_cast<size_t>(q)] * robust[static_cast<size_t>(idx[static_cast<size_t>(q)])];
                // Measuring from sample j puts it at t = 0, where the quadratic equals its
                // constant term; hence only row 0 of the inverse is needed.
                const double t = offsets[static_cast<size_t>(q)];
                const Eigen::Vector3d row(weight, weight * t, weight * t * t);
                normal.noalias() += row * row.transpose();
                rhs.noalias() += row * (weight * y[static_cast<size_t>(idx[static_cast<size_t>(q)])]);
            }
            Eigen::MatrixXd pinv;
            // Too few samples with weight make the normal matrix singular, which a plain inverse
            // could not handle. With all weights zero the result is 0, as happens for an all-zero
            // y.
            pseudoInverse(normal, pinv);
            c[static_cast<size_t>(j)] = pinv.row(0).dot(rhs);
        }
    }
}

void smoothRobustLoess(std::vector<double>& c, const std::vector<double>& y, double fraction)
{
    const int n = static_cast<int>(y.size());
    if (n == 0 || !std::isfinite(fraction)) return;
    // The finiteness check must come first, as converting NaN or infinity to int is undefined. A
    // fraction of 0.25 over 1000 samples gives 250, which robustLoess raises to 251.
    int span = static_cast<int>(std::ceil(fraction * n));
    std::vector<int> positions(static_cast<size_t>(n));
    robustLoess(c, positions.data(), y, &span, kRobustIterations);
}

}  // namespace dynmath
