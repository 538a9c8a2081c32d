#pragma once
// atan2 for the closed-form solvers, where libm's atan2 (with its exactly rounded slow paths)
// costs more than the rest of a solve. One division: the smaller over the larger magnitude, or
// their difference over their sum above tan(pi/8), then the fdlibm atan kernel (|t| < 7/16) and
// the octant's multiple of pi/4 put back; within a few ulp of libm. Zeros, non-finite values and
// magnitudes whose sums or products could leave the normal range go to libm.
#include <cmath>
#include <cstdint>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "kinematics/bit_select.h"

namespace kinfast {

namespace atan2detail {

constexpr double TAN_PI_8 = 0.41421356237309503;
// The fdlibm atan kernel's coefficients.
constexpr double AT[11] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
                           -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                           6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
                           -3.65315727442169155270e-02, 1.62858201153657823623e-02};
// The result is k pi/4 + sign * atan(t), k and sign fixed by the octant (upper, steep, x < 0);
// k pi/4 as a leading part and the rest, added last.
constexpr double K_HI[8] = {0.0,
                            0.7853981633974483,
                            1.5707963267948966,
                            0.7853981633974483,
                            3.141592653589793,
                            2.356194490192345,
                            1.5707963267948966,
                            2.356194490192345};
constexpr double K_LO[8] = {0.0,
                            3.061616997868383e-17,
                            6.123233995736766e-17,
                            3.061616997868383e-17,
                            1.2246467991473532e-16,
                            9.184850993605148e-17,
                            6.123233995736766e-17,
                            9.184850993605148e-17};
constexpr double SIGN[8] = {1.0, 1.0, -1.0, -1.0, -1.0, -1.0, 1.0, 1.0};

// Whether the form below holds: NaN, infinity and extreme magnitudes go to libm.
inline bool inRange(double hi) { return hi > 1e-150 && hi < 1e150; }

}  // namespace atan2detail

inline double atan2(double y, double x)
{
    using namespace atan2detail;
    const double ax = std::fabs(x), ay = std::fabs(y);
    const bool steep = ay > ax;
#ifdef __SSE2__
    // maxsd and minsd are these picks in one instruction each (NaN included).
    const double hi = _mm_cvtsd_f64(_mm_max_sd(_mm_set_sd(ay), _mm_set_sd(ax)));
    const double lo = _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(ax), _mm_set_sd(ay)));
#else
    const double hi = pick(steep, ay, ax);
    const double lo = pick(steep, ax, ay);
#endif
    // lo may be 0 (an axis direction) but not hi.
    if (!inRange(hi)) return std::atan2(y, x);
    const bool upper = lo > TAN_PI_8 * hi;
    // upper is 0 or 1: the products are exact.
    const double up = pick(upper, 1.0, 0.0);
    const double t = (lo - up * hi) / (hi + up * lo);

    // The kernel's polynomial in Estrin's order: fewer dependent steps than Horner's.
    const double z = t * t;
    const double w = z * z;
    const double w2 = w * w;
    const double p0 = (AT[0] + AT[1] * z) + w * (AT[2] + AT[3] * z);
    const double p1 = (AT[4] + AT[5] * z) + w * (AT[6] + AT[7] * z);
    const double p2 = (AT[8] + AT[9] * z) + w * AT[10];
    const double tail = t * z * (p0 + w2 * (p1 + w2 * p2));

    const unsigned octant =
        static_cast<unsigned>(upper) | static_cast<unsigned>(steep) << 1 | static_cast<unsigned>(x < 0.0) << 2;
    const double r = K_HI[octant] + (K_LO[octant] + SIGN[octant] * (t - tail));
    return std::copysign(r, y);
}

// Two at once, each bit for bit atan2: the same operations in the lanes of SSE2 registers.
[[gnu::always_inline]] inline void atan2x2(double y0, double x0, double y1, double x1, double& r0, double& r1)
{
#ifdef __SSE2__
    using namespace atan2detail;
    const __m128d y = _mm_set_pd(y1, y0), x = _mm_set_pd(x1, x0);
    const __m128d signBit = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<int64_t>(0x8000000000000000ULL)));
    const __m128d ax = _mm_andnot_pd(signBit, x), ay = _mm_andnot_pd(signBit, y);
    const __m128d steep = _mm_cmpgt_pd(ay, ax);
    const __m128d hi = _mm_or_pd(_mm_and_pd(steep, ay), _mm_andnot_pd(steep, ax));
    const __m128d lo = _mm_or_pd(_mm_and_pd(steep, ax), _mm_andnot_pd(steep, ay));
    const __m128d inside = _mm_and_pd(_mm_cmpgt_pd(hi, _mm_set1_pd(1e-150)), _mm_cmplt_pd(hi, _mm_set1_pd(1e150)));
    if (_mm_movemask_pd(inside) != 3) {
        r0 = atan2(y0, x0);
        r1 = atan2(y1, x1);
        return;
    }
    const __m128d upper = _mm_cmpgt_pd(lo, _mm_mul_pd(_mm_set1_pd(TAN_PI_8), hi));
    const __m128d up = _mm_and_pd(upper, _mm_set1_pd(1.0));
    const __m128d t = _mm_div_pd(_mm_sub_pd(lo, _mm_mul_pd(up, hi)), _mm_add_pd(hi, _mm_mul_pd(up, lo)));

    const auto k = [](double value) { return _mm_set1_pd(value); };
    const auto add = [](__m128d a, __m128d b) { return _mm_add_pd(a, b); };
    const auto mul = [](__m128d a, __m128d b) { return _mm_mul_pd(a, b); };
    const __m128d z = mul(t, t);
    const __m128d w = mul(z, z);
    const __m128d w2 = mul(w, w);
    const __m128d p0 = add(add(k(AT[0]), mul(k(AT[1]), z)), mul(w, add(k(AT[2]), mul(k(AT[3]), z))));
    const __m128d p1 = add(add(k(AT[4]), mul(k(AT[5]), z)), mul(w, add(k(AT[6]), mul(k(AT[7]), z))));
    const __m128d p2 = add(add(k(AT[8]), mul(k(AT[9]), z)), mul(w, k(AT[10])));
    const __m128d tail = mul(mul(t, z), add(p0, mul(w2, add(p1, mul(w2, p2)))));

    const int u = _mm_movemask_pd(upper), s = _mm_movemask_pd(steep);
    const int n = _mm_movemask_pd(_mm_cmplt_pd(x, _mm_setzero_pd()));
    const int o0 = (u & 1) | (s & 1) << 1 | (n & 1) << 2;
    const int o1 = (u >> 1) | (s >> 1) << 1 | (n >> 1) << 2;
    const __m128d r =
        add(_mm_set_pd(K_HI[o1], K_HI[o0]),
            add(_mm_set_pd(K_LO[o1], K_LO[o0]), mul(_mm_set_pd(SIGN[o1], SIGN[o0]), _mm_sub_pd(t, tail))));
    const __m128d signed_ = _mm_or_pd(_mm_andnot_pd(signBit, r), _mm_and_pd(signBit, y));
    r0 = _mm_cvtsd_f64(signed_);
    r1 = _mm_cvtsd_f64(_mm_unpackhi_pd(signed_, signed_));
#else
    r0 = atan2(y0, x0);
    r1 = atan2(y1, x1);
#endif
}

}  // namespace kinfast
