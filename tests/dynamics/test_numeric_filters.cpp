// The identification's filters against scipy and numpy, and the robust smoothing's weights.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "dynamics/numeric_filters.h"
#include "source_paths.h"
#include "temp_dir.h"

namespace {

// Starts from an explicit array value, so an empty sequence is sent as [] and not as null.
Json::Value jsonOfSequence(const std::vector<double>& v)
{
    Json::Value out(Json::arrayValue);
    for (double x : v) out.append(x);
    return out;
}

// A null value has no elements to iterate and gives an empty vector. A missing reply therefore
// fails in relativeGap through the length check instead of matching by chance.
std::vector<double> sequenceOfJson(const Json::Value& v)
{
    std::vector<double> out;
    for (const Json::Value& x : v) out.push_back(x.asDouble());
    return out;
}

// Runs the reference calculations in Python: the request goes through a file to the script's
// standard input, and its standard output is parsed back. A non-zero exit status returns a null
// value, which is why the callers assert the reply's sizes before they index into it.
Json::Value askFilterPeer(const Json::Value& request)
{
    testsupport::TempDir dir;
    const std::string in = dir.path() + "/request.json";
    const std::string out = dir.path() + "/reply.json";
    // The temporary stream is destroyed at the end of this statement, so the request is flushed
    // and closed before the command opens it.
    std::ofstream(in) << request;
    const std::string cmd =
        std::string("/usr/bin/python3 ") + ROBOT_SOURCE_DIR + "/tests/dynamics/filter_peer.py < " + in + " > " + out;
    Json::Value reply;
    if (std::system(cmd.c_str()) != 0) return reply;
    std::ifstream(out) >> reply;
    return reply;
}

// Largest difference relative to the reference's largest magnitude.
double relativeGap(const std::vector<double>& got, const std::vector<double>& want)
{
    // Unequal lengths count as an infinite gap, which fails every "less than" check on the result.
    if (got.size() != want.size()) return INFINITY;
    double gap = 0.0;
    double scale = 0.0;
    for (size_t i = 0; i < want.size(); ++i) {
        gap = std::max(gap, std::fabs(got[i] - want[i]));
        scale = std::max(scale, std::fabs(want[i]));
    }
    // An all-zero reference has no scale to divide by; the absolute gap is returned then.
    return scale > 0.0 ? gap / scale : gap;
}

// A slow sine and a faster cosine on an offset, sampled at 1 ms steps, plus normal noise. The
// generator is seeded by the caller, so a rerun filters the same samples and a failure can be
// repeated.
std::vector<double> noisySignal(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.05);
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = 0.001 * static_cast<double>(i);
        x[i] = 0.8 * std::sin(0.6283185 * t) + 0.3 * std::cos(3.0 * t) + 0.2 + noise(rng);
    }
    return x;
}

// Magnitude of the transfer function b/a on the unit circle, where a fraction of 1 is the Nyquist
// frequency. p runs through the powers of z, so fraction 0 gives z = 1 and the plain ratio of the
// coefficient sums. The loop is bounded by b alone: a must be at least as long.
double gainAt(const std::vector<double>& b, const std::vector<double>& a, double nyquistFraction)
{
    const std::complex<double> z = std::polar(1.0, -3.141592653589793 * nyquistFraction);
    std::complex<double> num = 0.0;
    std::complex<double> den = 0.0;
    std::complex<double> p = 1.0;
    for (size_t k = 0; k < b.size(); ++k, p *= z) {
        num += b[k] * p;
        den += a[k] * p;
    }
    return std::abs(num / den);
}

// Each design is requested as a pair of order and cutoff, the cutoff being a fraction of the
// Nyquist frequency, and comes back as the pair b, a. An order n design has n + 1 coefficients,
// hence 6 and 17 below.
TEST(NumericFilters, CoefficientsAreTheButterworthDesigns)
{
    Json::Value request;
    request["butter"].append(Json::Value(Json::arrayValue));
    request["butter"][0].append(5);
    request["butter"][0].append(0.0045);
    request["butter"].append(Json::Value(Json::arrayValue));
    request["butter"][1].append(16);
    request["butter"][1].append(0.36666);
    const Json::Value reply = askFilterPeer(request);
    ASSERT_EQ(reply["butter"].size(), 2u);

    std::vector<double> b;
    std::vector<double> a;
    dynmath::angleFilterCoefficients(b, a);
    const std::vector<double> angleB = sequenceOfJson(reply["butter"][0][0]);
    const std::vector<double> angleA = sequenceOfJson(reply["butter"][0][1]);
    ASSERT_EQ(b.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        // The tolerance is scaled by the coefficient itself, so small coefficients are held to the
        // same relative accuracy as large ones.
        EXPECT_NEAR(a[k], angleA[k], 1e-12 * std::fabs(angleA[k])) << k;
        // The stored numerator is rounded to about seven digits.
        EXPECT_NEAR(b[k], angleB[k], 1e-6 * angleB[k]) << k;
    }

    // The torque filter meets a gain of 0.001 at half the Nyquist frequency exactly, so its
    // coefficients sit next to the plain design's, not on them.
    dynmath::torqueFilterCoefficients(b, a);
    const std::vector<double> torqueB = sequenceOfJson(reply["butter"][1][0]);
    const std::vector<double> torqueA = sequenceOfJson(reply["butter"][1][1]);
    ASSERT_EQ(b.size(), 17u);
    ASSERT_EQ(a.size(), 17u);
    for (size_t k = 0; k < 17; ++k) {
        // The numerator of a digital Butterworth low-pass is a multiple of (1 + 1/z)^16, whose
        // binomial coefficients read the same from both ends.
        EXPECT_EQ(b[k], b[16 - k]) << k;
        EXPECT_NEAR(b[k], torqueB[k], 1e-3 * torqueB[k]) << k;
        // The added 1e-12 keeps the bound from shrinking to almost nothing where a reference
        // coefficient is close to 0.
        EXPECT_NEAR(a[k], torqueA[k], 1e-3 * std::fabs(torqueA[k]) + 1e-12) << k;
    }
    EXPECT_NEAR(gainAt(b, a, 0.5), 0.001, 1e-9);
    // A Butterworth filter passes half the power at its cutoff, a gain of about 0.7071. The looser
    // bound leaves room for the shift that the exact gain at half the Nyquist frequency brings.
    EXPECT_NEAR(gainAt(b, a, 0.36666), std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(gainAt(b, a, 0.0), 1.0, 1e-6);
}

// One filter with the relative gap allowed against the reference. The coefficients are kept as
// given, so a test has to copy them before a call that normalises in place.
struct FilterCase {
    const char* name;
    std::vector<double> b;
    std::vector<double> a;
    // The angle filter's poles lie within 0.01 of 1: any double evaluation, scipy's too, is
    // some 2e-7 off an extended-precision one, so two forms agree to that and no closer.
    double tolerance = 1e-12;
};

// Two filters from the code under test and two small ones for the special paths: a leading
// denominator coefficient other than 1, and a single coefficient without any memory of earlier
// samples.
std::vector<FilterCase> filterCases()
{
    std::vector<FilterCase> cases;
    FilterCase angle{"angle", {}, {}, 1e-6};
    dynmath::angleFilterCoefficients(angle.b, angle.a);
    FilterCase torque{"torque", {}, {}, 1e-12};
    dynmath::torqueFilterCoefficients(torque.b, torque.a);
    cases.push_back(angle);
    cases.push_back(torque);
    // Dividing by a[0] = 2 turns this into b = 0.1, 0.2, 0.1 and a = 1, -0.3, 0.1.
    cases.push_back({"unnormalised", {0.2, 0.4, 0.2}, {2.0, -0.6, 0.2}, 1e-12});
    cases.push_back({"gain", {0.5}, {1.0}, 1e-12});
    return cases;
}

// All cases go to the reference in one request, so Python starts once. The replies are matched to
// the cases by index, which makes the order of the appends part of the check.
TEST(NumericFilters, DirectAndZeroPhaseFilteringMatchLfilter)
{
    const std::vector<double> x = noisySignal(10000, 7);
    std::vector<FilterCase> cases = filterCases();
    Json::Value request;
    for (const FilterCase& c : cases) {
        Json::Value one;
        one["b"] = jsonOfSequence(c.b);
        one["a"] = jsonOfSequence(c.a);
        one["x"] = jsonOfSequence(x);
        request["lfilter"].append(one);
        request["zero_phase"].append(one);
    }
    const Json::Value reply = askFilterPeer(request);
    ASSERT_EQ(reply["lfilter"].size(), cases.size());
    ASSERT_EQ(reply["zero_phase"].size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The output starts at 99, so a sample that the filter leaves unwritten shows up as a
        // large gap.
        std::vector<double> y(x.size(), 99.0);
        // Copies, because iirFilter writes the normalised coefficients back into its arguments and
        // the case is needed unchanged further down.
        std::vector<double> b = cases[i].b;
        std::vector<double> a = cases[i].a;
        dynmath::iirFilter(b, a, x, y);
        EXPECT_LT(relativeGap(y, sequenceOfJson(reply["lfilter"][static_cast<Json::ArrayIndex>(i)])),
                  cases[i].tolerance);
        EXPECT_EQ(a[0], 1.0);
        // Normalised coefficients passed again give the same output.
        std::vector<double> again(x.size(), 0.0);
        // Once a[0] is 1 a second normalisation divides by 1, so the outputs can be compared
        // exactly.
        dynmath::iirFilter(b, a, x, again);
        EXPECT_EQ(again, y);

        std::vector<double> smooth = x;
        // Back to the coefficients as given, so that the zero-phase filter also has to cope with
        // a[0] = 2 by itself.
        b = cases[i].b;
        a = cases[i].a;
        dynmath::zeroPhaseFilter(b, a, smooth);
        EXPECT_LT(relativeGap(smooth, sequenceOfJson(reply["zero_phase"][static_cast<Json::ArrayIndex>(i)])),
                  cases[i].tolerance);
    }
}

// The input is a unit impulse, so the output can be worked out by hand: y[0] = b[0] = 0.1, and
// y[1] = b[1] - a[1] * y[0] = 0.2 + 0.3 * 0.1 = 0.23.
TEST(NumericFilters, NormalisationEdgeAndEmptyInputs)
{
    std::vector<double> b{0.2, 0.4, 0.2};
    std::vector<double> a{2.0, -0.6, 0.2};
    const std::vector<double> x{1.0, 0.0, 0.0, 0.0};
    std::vector<double> y(4, 0.0);
    dynmath::iirFilter(b, a, x, y);
    EXPECT_EQ(a, (std::vector<double>{1.0, -0.3, 0.1}));
    EXPECT_EQ(b, (std::vector<double>{0.1, 0.2, 0.1}));
    EXPECT_DOUBLE_EQ(y[0], 0.1);
    EXPECT_DOUBLE_EQ(y[1], 0.2 + 0.3 * 0.1);

    int edge = 0;
    const int n = 10;
    // With 17 coefficients the edge is 3 * (17 - 1) = 48. The same rule would give 0 for a single
    // coefficient, where the result is 1.
    dynmath::zeroPhaseEdgeSetup({0.5}, {1.0}, &n, &edge);
    EXPECT_EQ(edge, 1);
    dynmath::zeroPhaseEdgeSetup(std::vector<double>(17, 0.0), std::vector<double>(17, 0.0), &n, &edge);
    EXPECT_EQ(edge, 48);

    const std::vector<double> kept{1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    struct Empty {
        std::vector<double> b, a, x;
    };
    // Inputs that cannot be filtered must come back unchanged. In the fourth case six coefficients
    // ask for an edge of 3 * 5 = 15 samples while the signal has only 6.
    for (Empty e : std::vector<Empty>{{{}, {1.0}, kept},
                                      {{1.0}, {}, kept},
                                      {{1.0}, {1.0}, {}},
                                      // Shorter than the reflected edge, and unequal lengths.
                                      {std::vector<double>(6, 0.1), std::vector<double>(6, 0.2), kept},
                                      {{0.5, 0.5}, {1.0}, kept}}) {
        const std::vector<double> before = e.x;
        dynmath::zeroPhaseFilter(e.b, e.a, e.x);
        EXPECT_EQ(e.x, before);
    }
}

// Compares the smoothing with reference fits for a narrow, a medium and a wide window. The reply
// is read with a running index, so both loops must go through the spans in the same order.
TEST(NumericFilters, LocalQuadraticSmoothingMatchesWeightedFits)
{
    std::vector<double> y = noisySignal(600, 11);
    for (double& v : y) v *= 100.0;
    Json::Value request;
    for (int span : {5, 21, 201}) {
        Json::Value one;
        one["y"] = jsonOfSequence(y);
        one["span"] = span;
        request["loess"].append(one);
    }
    const Json::Value reply = askFilterPeer(request);
    ASSERT_EQ(reply["loess"].size(), 3u);
    Json::ArrayIndex k = 0;
    for (int span : {5, 21, 201}) {
        SCOPED_TRACE(span);
        std::vector<double> c(y.size(), 0.0);
        dynmath::uniformLoess(c, y, &span);
        EXPECT_LT(relativeGap(c, sequenceOfJson(reply["loess"][k++])), 1e-10);
    }

    // A quadratic is its own fit, inside and at both ends, also after the robust passes.
    std::vector<double> q(500);
    // The fitted model contains this curve exactly, so the residuals are rounding errors only and
    // the robust passes have nothing to weigh down.
    for (size_t i = 0; i < q.size(); ++i) {
        const double t = static_cast<double>(i);
        q[i] = 3.0 - 0.02 * t + 1e-4 * t * t;
    }
    std::vector<double> c(q.size(), 0.0);
    int span = 41;
    dynmath::uniformLoess(c, q, &span);
    EXPECT_LT(relativeGap(c, q), 1e-10);
    std::vector<int> pos(q.size(), 0);
    dynmath::robustLoess(c, pos.data(), q, &span, 5);
    EXPECT_LT(relativeGap(c, q), 1e-9);
    // The positions filled in by robustLoess count from 1, not from 0.
    EXPECT_EQ(pos[0], 1);
    EXPECT_EQ(pos[499], 500);
}

// Checks the parts of the robust smoothing with small numbers first, then the whole on a long
// signal with one outlier.
TEST(NumericFilters, RobustSmoothingWeightsAndWindows)
{
    // tricube: all distances 0 give 1; else the largest gets 0 and distance 0 gets 1.
    double w[4] = {9, 9, 9, 9};
    const int zeros[4] = {0, 0, 0, 0};
    dynmath::tricubeWeights(w, zeros, 4);
    for (double v : w) EXPECT_EQ(v, 1.0);
    const int d[4] = {0, 1, 2, 4};
    dynmath::tricubeWeights(w, d, 4);
    EXPECT_EQ(w[0], 1.0);
    EXPECT_EQ(w[3], 0.0);
    // Distance 2 of at most 4 is a ratio of 0.5, giving (1 - 0.125)^1.5, about 0.818. The exponent
    // 1.5 instead of the usual 3 makes this the square root of the tricube weight.
    EXPECT_NEAR(w[2], std::pow(1.0 - 0.125, 1.5), 1e-15);

    // bisquare: 0 from |u| = 1 on, whatever the array held.
    const double u[4] = {0.0, 0.5, -1.0, 3.0};
    dynmath::bisquareWeights(w, u, 4);
    EXPECT_EQ(w[0], 1.0);
    // 1 - 0.5^2 = 0.75, likewise the square root of the usual bisquare weight, which squares this
    // term.
    EXPECT_DOUBLE_EQ(w[1], 0.75);
    EXPECT_EQ(w[2], 0.0);
    EXPECT_EQ(w[3], 0.0);

    // All-zero residuals: the floor is the scale and every weight is 1.
    const double r0[5] = {0, 0, 0, 0, 0};
    dynmath::robustWeights(w, r0, 2.2e-16 * 10.0, 4);
    for (double v : w) EXPECT_EQ(v, 1.0);
    // Median 1.25 (even count: the mean of the middle two), scale 7.5.
    const double r[4] = {-1.0, 0.5, 1.5, 12.0};
    // The sorted magnitudes are 0.5, 1, 1.5 and 12, so the median is (1 + 1.5) / 2 = 1.25 and six
    // times that is 7.5. The residual 12 lies beyond the scale and gets weight 0.
    dynmath::robustWeights(w, r, 1e-20, 4);
    EXPECT_DOUBLE_EQ(w[0], 1.0 - 1.0 / (7.5 * 7.5));
    EXPECT_EQ(w[3], 0.0);

    // Nearest included neighbours: the excluded point is skipped, ties come along.
    const int positions[7] = {1, 2, 3, 4, 5, 6, 7};
    const int included[7] = {1, 1, 0, 1, 1, 1, 1};
    // Ties can return more than k indices, so the array has room for every point. The -1 marks
    // show which entries were written.
    int idx[7] = {-1, -1, -1, -1, -1, -1, -1};
    const int k = 3;
    dynmath::nearestNeighbours(idx, &k, 2, positions, included, 7);
    // Distances 2, 1, 1, 2, 3, 4: the third smallest is 2.
    EXPECT_EQ(std::vector<int>(idx, idx + 5), (std::vector<int>{0, 1, 3, 4, -1}));

    // Span 200 of 9999 samples becomes 201; an outlier gets weight 0 and its neighbours' value.
    std::vector<double> y(9999);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.01);
    for (size_t i = 0; i < y.size(); ++i) y[i] = std::sin(0.001 * static_cast<double>(i)) + noise(rng);
    y[5000] += 50.0;
    std::vector<double> c(y.size(), 0.0);
    int span = 200;
    std::vector<int> pos(y.size(), 0);
    dynmath::robustLoess(c, pos.data(), y, &span, 1);
    // The span is passed by pointer because it is corrected in place: an even window has no middle
    // sample.
    EXPECT_EQ(span, 201);
    EXPECT_NEAR(c[5000], std::sin(5.0), 5e-3);
    std::vector<double> residual(y.size());
    for (size_t i = 0; i < y.size(); ++i) residual[i] = y[i] - c[i];
    std::vector<double> weights(y.size());
    // The typical residual is noise of about 0.01, so the scale stays far below the outlier's 50,
    // while an ordinary sample such as 4000 keeps most of its weight.
    dynmath::robustWeights(weights.data(), residual.data(), 1e-16, static_cast<int>(y.size()));
    EXPECT_EQ(weights[5000], 0.0);
    EXPECT_GT(weights[4000], 0.5);

    std::vector<double> smooth(y.size(), 0.0);
    dynmath::smoothRobustLoess(smooth, y, 0.02);
    EXPECT_NEAR(smooth[5000], std::sin(5.0), 5e-3);
    // At both ends the window lies on one side of the sample only and the fit follows the noise
    // more, hence the wider bound.
    EXPECT_NEAR(smooth[0], 0.0, 1e-2);
    EXPECT_NEAR(smooth[9998], std::sin(9.998), 1e-2);
}

}  // namespace
