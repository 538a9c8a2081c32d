/*
 * Compares kinfast::sinCos with the standard library's sin and cos, then the paired sinCos2 with
 * sinCos. The scalar is held to an absolute error, the pair to identical bits, so a caller may
 * switch between the two forms without changing a result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kinematics/fast_sincos.h"

TEST(FastSinCos, MatchesLibmToTheLastBitsOverJointRanges)
{
    // The smallest range reaches just past pi/4 and the next just past a full turn; the wide ones
    // stress the reduction of large angles.
    std::mt19937_64 rng(17);
    for (double range : {0.8, 7.0, 100.0, 60000.0}) {
        std::uniform_real_distribution<double> angle(-range, range);
        double worst = 0.0;
        for (int i = 0; i < 200000; ++i) {
            const double x = angle(rng);
            double s, c;
            kinfast::sinCos(x, s, c);
            worst = std::max(worst, std::max(std::fabs(s - std::sin(x)), std::fabs(c - std::cos(x))));
        }
        EXPECT_LT(worst, 4e-16) << "range " << range;
    }
}

TEST(FastSinCos, QuadrantBoundariesAndOutOfRangeValues)
{
    const double pi = 3.141592653589793;
    // The library value is the reference because these doubles only approximate multiples of pi:
    // the sine of the double nearest pi is about 1.2e-16, not 0.
    for (double x : {0.0, -0.0, pi / 4, pi / 2, -pi / 2, pi, -pi, 3 * pi / 2, 2 * pi, -7 * pi / 4, 1e5, -3e7, 1e300}) {
        double s, c;
        kinfast::sinCos(x, s, c);
        EXPECT_NEAR(s, std::sin(x), 4e-16) << x;
        EXPECT_NEAR(c, std::cos(x), 4e-16) << x;
    }
    double s, c;
    kinfast::sinCos(std::numeric_limits<double>::quiet_NaN(), s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
    kinfast::sinCos(std::numeric_limits<double>::infinity(), s, c);
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}

// Pairs of a chain's links share one evaluation; each lane must be the scalar result exactly,
// also when one angle leaves the reduction's range and both fall back.
TEST(FastSinCos, TwoLanesEqualTheScalarBitForBit)
{
    const auto same = [](double a, double b) {
        uint64_t ua, ub;
        std::memcpy(&ua, &a, sizeof ua);
        std::memcpy(&ub, &b, sizeof ub);
        return ua == ub;
    };
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> angle(-20.0, 20.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> xs = {0.0, -0.0, 1.5707963267948966, -3.141592653589793, 65535.5, 65536.0, 1e300, nan};
    for (int i = 0; i < 100000; ++i) xs.push_back(angle(rng));
    // Overlapping neighbours put each inner value in both lanes in turn: 65536.0 is second beside
    // 65535.5, then first beside 1e300.
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        double s[2], c[2], s0, c0, s1, c1;
        kinfast::sinCos2(xs[i], xs[i + 1], s, c);
        kinfast::sinCos(xs[i], s0, c0);
        kinfast::sinCos(xs[i + 1], s1, c1);
        const bool nanLane = std::isnan(xs[i]) || std::isnan(xs[i + 1]);
        // NaN has many bit patterns, so the two pairs that hold it are compared only by whether
        // each sine is NaN.
        if (nanLane) {
            EXPECT_EQ(std::isnan(s[0]), std::isnan(s0));
            EXPECT_EQ(std::isnan(s[1]), std::isnan(s1));
            continue;
        }
        ASSERT_TRUE(same(s[0], s0) && same(c[0], c0) && same(s[1], s1) && same(c[1], c1)) << xs[i] << " " << xs[i + 1];
    }
}
