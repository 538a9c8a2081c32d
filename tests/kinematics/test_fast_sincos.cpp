#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "kinematics/fast_sincos.h"

TEST(FastSinCos, MatchesLibmToTheLastBitsOverJointRanges)
{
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
