/*
 * Compares kinfast::atan2 with the standard library's atan2, and the two-lane atan2x2 with the
 * scalar form. The scalar may differ by a few units in the last place, while the lanes must match
 * it bit for bit, so accuracy is measured once on the scalar and carries over to the pairs tested.
 * The helpers work on the bit patterns of doubles, which is what makes both kinds of comparison
 * exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>

#include "kinematics/fast_atan2.h"

namespace {

// Distance in units of the last place between two finite doubles of the same sign.
int64_t ulpsApart(double a, double b)
{
    int64_t ia, ib;
    std::memcpy(&ia, &a, sizeof ia);
    std::memcpy(&ib, &b, sizeof ib);
    // Negative doubles have bit patterns that grow with magnitude; this flips them so that integer
    // order follows numeric order. Both zeros map to 0 and so count as 0 apart.
    if (ia < 0) ia = std::numeric_limits<int64_t>::min() - ia;
    if (ib < 0) ib = std::numeric_limits<int64_t>::min() - ib;
    return ia > ib ? ia - ib : ib - ia;
}

uint64_t bitsOf(double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Stricter than ==, which treats 0.0 and -0.0 as equal.
bool sameBits(double a, double b) { return bitsOf(a) == bitsOf(b); }

TEST(FastAtan2, WithinTwoUlpOfLibmAcrossOctantsAndScales)
{
    std::mt19937_64 rng(27);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Equal scales exercise every octant; unequal ones the steep and flat extremes.
    const double scales[][2] = {{1.0, 1.0}, {1e-9, 1.0}, {1.0, 1e-9}, {1e6, 1e-3}, {1e-140, 1e-140}, {1e140, 1e140}};
    for (const auto& scale : scales) {
        int64_t worst = 0;
        for (int i = 0; i < 200000; ++i) {
            const double y = unit(rng) * scale[0], x = unit(rng) * scale[1];
            worst = std::max(worst, ulpsApart(kinfast::atan2(y, x), std::atan2(y, x)));
        }
        EXPECT_LE(worst, 2) << scale[0] << " " << scale[1];
    }
}

TEST(FastAtan2, AxesZerosAndNonFiniteValuesAsLibm)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double tanPi8 = 0.41421356237309503;
    const double cases[][2] = {
        {0.0, 1.0},  {-0.0, 1.0},  {0.0, -1.0},   {-0.0, -1.0}, {1.0, 0.0},      {-1.0, 0.0},    {1.0, -0.0},
        {0.0, 0.0},  {-0.0, -0.0}, {1.0, 1.0},    {-1.0, -1.0}, {tanPi8, 1.0},   {1.0, tanPi8},  {inf, 1.0},
        {1.0, -inf}, {-inf, inf},  {1e-300, 1.0}, {1.0, 1e300}, {1e300, -1e300}, {5e-324, -1.0},
    };
    // The sign needs its own check because the distance between 0.0 and -0.0 is 0. It matters on
    // the negative x axis, where y = -0.0 gives -pi and y = 0.0 gives pi.
    for (const auto& c : cases) {
        const double ours = kinfast::atan2(c[0], c[1]), libm = std::atan2(c[0], c[1]);
        EXPECT_LE(ulpsApart(ours, libm), 1) << c[0] << " " << c[1];
        EXPECT_EQ(std::signbit(ours), std::signbit(libm)) << c[0] << " " << c[1];
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(kinfast::atan2(nan, 1.0)));
    EXPECT_TRUE(std::isnan(kinfast::atan2(1.0, nan)));
}

// The two-lane form must give each lane's scalar result exactly, also when one lane leaves the
// fast range and both fall back.
TEST(FastAtan2, TwoLanesEqualTheScalarBitForBit)
{
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < 200000; ++i) {
        // The small factor keeps the second lane's angle mostly close to 0 or ±pi while the first
        // roams freely, so the lanes often need different octants in one call.
        const double y0 = unit(rng), x0 = unit(rng), y1 = unit(rng) * 1e-6, x1 = unit(rng);
        double r0, r1;
        kinfast::atan2x2(y0, x0, y1, x1, r0, r1);
        ASSERT_TRUE(sameBits(r0, kinfast::atan2(y0, x0)) && sameBits(r1, kinfast::atan2(y1, x1))) << i;
    }
    const double inf = std::numeric_limits<double>::infinity();
    // Each of the 36 pairs goes into the first lane beside an ordinary second lane, whose result
    // must not change with its neighbour.
    const double odd[] = {0.0, -0.0, -1.0, 1e-200, 1e200, inf};
    for (double a : odd) {
        for (double b : odd) {
            double r0, r1;
            kinfast::atan2x2(a, b, 0.5, -2.0, r0, r1);
            EXPECT_TRUE(sameBits(r0, kinfast::atan2(a, b))) << a << " " << b;
            EXPECT_TRUE(sameBits(r1, kinfast::atan2(0.5, -2.0))) << a << " " << b;
        }
    }
}

}  // namespace
