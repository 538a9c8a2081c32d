#pragma once
// atan2 for the closed-form solvers, where libm's atan2 (with its exactly rounded slow paths)
// costs more than the rest of a solve. One division: the smaller over the larger magnitude, or
// their difference over their sum above tan(pi/8), then the fdlibm atan kernel (|t| < 7/16) and
// the octant's multiple of pi/4 put back; within a few ulp of libm. Zeros, non-finite values and
// magnitudes whose sums or products could leave the normal range go to libm.
#include <cmath>

#include "kinematics/bit_select.h"

namespace kinfast {

inline double atan2(double y, double x)
{
    const double ax = std::fabs(x), ay = std::fabs(y);
    const bool steep = ay > ax;
    const double hi = pick(steep, ay, ax);
    const double lo = pick(steep, ax, ay);
    // Also false for NaN and infinity; lo may be 0 (an axis direction) but not hi.
    if (!(hi > 1e-150 && hi < 1e150)) return std::atan2(y, x);
    constexpr double TAN_PI_8 = 0.41421356237309503;
    const bool upper = lo > TAN_PI_8 * hi;
    // upper is 0 or 1: the products are exact.
    const double up = pick(upper, 1.0, 0.0);
    const double t = (lo - up * hi) / (hi + up * lo);

    // The kernel's polynomial in Estrin's order: fewer dependent steps than Horner's.
    constexpr double AT0 = 3.33333333333329318027e-01;
    constexpr double AT1 = -1.99999999998764832476e-01;
    constexpr double AT2 = 1.42857142725034663711e-01;
    constexpr double AT3 = -1.11111104054623557880e-01;
    constexpr double AT4 = 9.09088713343650656196e-02;
    constexpr double AT5 = -7.69187620504482999495e-02;
    constexpr double AT6 = 6.66107313738753120669e-02;
    constexpr double AT7 = -5.83357013379057348645e-02;
    constexpr double AT8 = 4.97687799461593236017e-02;
    constexpr double AT9 = -3.65315727442169155270e-02;
    constexpr double AT10 = 1.62858201153657823623e-02;
    const double z = t * t;
    const double w = z * z;
    const double w2 = w * w;
    const double p0 = (AT0 + AT1 * z) + w * (AT2 + AT3 * z);
    const double p1 = (AT4 + AT5 * z) + w * (AT6 + AT7 * z);
    const double p2 = (AT8 + AT9 * z) + w * AT10;
    const double tail = t * z * (p0 + w2 * (p1 + w2 * p2));

    // The result is k pi/4 + sign * atan(t), k and sign fixed by the octant (upper, steep, x < 0).
    static constexpr double K_HI[8] = {0.0, 0.7853981633974483, 1.5707963267948966, 0.7853981633974483,
                                       3.141592653589793, 2.356194490192345, 1.5707963267948966, 2.356194490192345};
    static constexpr double K_LO[8] = {0.0, 3.061616997868383e-17, 6.123233995736766e-17, 3.061616997868383e-17,
                                       1.2246467991473532e-16, 9.184850993605148e-17, 6.123233995736766e-17,
                                       9.184850993605148e-17};
    static constexpr double SIGN[8] = {1.0, 1.0, -1.0, -1.0, -1.0, -1.0, 1.0, 1.0};
    const unsigned octant =
        static_cast<unsigned>(upper) | static_cast<unsigned>(steep) << 1 | static_cast<unsigned>(x < 0.0) << 2;
    const double r = K_HI[octant] + (K_LO[octant] + SIGN[octant] * (t - tail));
    return std::copysign(r, y);
}

}  // namespace kinfast
