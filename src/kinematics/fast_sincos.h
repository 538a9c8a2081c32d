#pragma once
// Sine and cosine of one angle for the kinematic chains, where libm's general-purpose sincos
// dominates the cost. Joint angles are a few turns at most: they get a two-constant Cody-Waite
// reduction by pi/2 and the fdlibm minimax kernels on [-pi/4, pi/4] (absolute error of a few
// 1e-17). Anything larger, and non-finite values, go to libm.
#include <cmath>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace kinfast {

inline void sinCos(double x, double& s, double& c)
{
    if (!(std::fabs(x) < 65536.0)) {
        s = std::sin(x);
        c = std::cos(x);
        return;
    }
    constexpr double INV_PIO2 = 6.36619772367581382433e-01;
    constexpr double PIO2_1 = 1.57079632673412561417e+00;  // first 33 bits of pi/2
    constexpr double PIO2_1T = 6.07710050650619224932e-11;  // pi/2 - PIO2_1
    // Round to nearest through the 1.5 * 2^52 shift (no libm call, default rounding mode).
    constexpr double SHIFT = 6755399441055744.0;
    const double fn = (x * INV_PIO2 + SHIFT) - SHIFT;
    // fn * PIO2_1 is exact (|fn| < 2^16) and so is the subtraction (Sterbenz).
    const double r = (x - fn * PIO2_1) - fn * PIO2_1T;
    const double z = r * r;

    constexpr double S1 = -1.66666666666666324348e-01;
    constexpr double S2 = 8.33333333332248946124e-03;
    constexpr double S3 = -1.98412698298579493134e-04;
    constexpr double S4 = 2.75573137070700676789e-06;
    constexpr double S5 = -2.50507602534068634195e-08;
    constexpr double S6 = 1.58969099521155010221e-10;
    // Split evaluation: two short dependency chains instead of one long Horner chain.
    const double z3 = z * z * z;
    const double sr = r + r * z * ((S1 + z * (S2 + z * S3)) + z3 * (S4 + z * (S5 + z * S6)));

    constexpr double C1 = 4.16666666666666019037e-02;
    constexpr double C2 = -1.38888888888741095749e-03;
    constexpr double C3 = 2.48015872894767294178e-05;
    constexpr double C4 = -2.75573143513906633035e-07;
    constexpr double C5 = 2.08757232129817482790e-09;
    constexpr double C6 = -1.13596475577881948265e-11;
    const double w2 = z * z;
    const double poly = z * (C1 + z * (C2 + z * C3)) + w2 * w2 * (C4 + z * (C5 + z * C6));
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    const double cr = w + (((1.0 - w) - hz) + z * poly);

    // Quadrant without branches (random quadrants would mispredict): odd swaps sine and cosine,
    // bit 1 of n and of n + 1 give the signs.
    const uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(fn));
    uint64_t sb, cb;
    std::memcpy(&sb, &sr, sizeof sb);
    std::memcpy(&cb, &cr, sizeof cb);
    const uint64_t odd = 0 - (n & 1);
    uint64_t sOut = (sb & ~odd) | (cb & odd);
    uint64_t cOut = (cb & ~odd) | (sb & odd);
    sOut ^= (n & 2) << 62;
    cOut ^= ((n + 1) & 2) << 62;
    std::memcpy(&s, &sOut, sizeof s);
    std::memcpy(&c, &cOut, sizeof c);
}

// Two angles at once, each result bit for bit that of sinCos: the same operations in the two
// lanes of SSE2 registers, so that a chain's links share the work.
// The angles come as values: one 16-byte load of two separately stored doubles would stall on
// the store forwarding.
inline void sinCos2(double x0, double x1, double s[2], double c[2])
{
#ifdef __SSE2__
    const __m128d v = _mm_set_pd(x1, x0);
    const __m128d absV = _mm_and_pd(v, _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL)));
    // Both in range (false for NaN) or each lane through the scalar form.
    if (_mm_movemask_pd(_mm_cmplt_pd(absV, _mm_set1_pd(65536.0))) != 3) {
        sinCos(x0, s[0], c[0]);
        sinCos(x1, s[1], c[1]);
        return;
    }
    const __m128d shift = _mm_set1_pd(6755399441055744.0);
    const __m128d fn = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(v, _mm_set1_pd(6.36619772367581382433e-01)), shift), shift);
    const __m128d r = _mm_sub_pd(_mm_sub_pd(v, _mm_mul_pd(fn, _mm_set1_pd(1.57079632673412561417e+00))),
                                 _mm_mul_pd(fn, _mm_set1_pd(6.07710050650619224932e-11)));
    const __m128d z = _mm_mul_pd(r, r);
    const auto k = [](double value) { return _mm_set1_pd(value); };
    const auto add = [](__m128d a, __m128d b) { return _mm_add_pd(a, b); };
    const auto mul = [](__m128d a, __m128d b) { return _mm_mul_pd(a, b); };

    const __m128d z3 = mul(mul(z, z), z);
    const __m128d sPoly =
        add(add(k(-1.66666666666666324348e-01),
                mul(z, add(k(8.33333333332248946124e-03), mul(z, k(-1.98412698298579493134e-04))))),
            mul(z3, add(k(2.75573137070700676789e-06),
                        mul(z, add(k(-2.50507602534068634195e-08), mul(z, k(1.58969099521155010221e-10)))))));
    const __m128d sr = add(r, mul(mul(r, z), sPoly));

    const __m128d w2 = mul(z, z);
    const __m128d poly =
        add(mul(z, add(k(4.16666666666666019037e-02),
                       mul(z, add(k(-1.38888888888741095749e-03), mul(z, k(2.48015872894767294178e-05)))))),
            mul(mul(w2, w2), add(k(-2.75573143513906633035e-07),
                                 mul(z, add(k(2.08757232129817482790e-09), mul(z, k(-1.13596475577881948265e-11)))))));
    const __m128d hz = mul(k(0.5), z);
    const __m128d w = _mm_sub_pd(k(1.0), hz);
    const __m128d cr = add(w, add(_mm_sub_pd(_mm_sub_pd(k(1.0), w), hz), mul(z, poly)));

    // The quadrant of each lane, its 32-bit integer copied into both halves of the lane.
    const __m128i n32 = _mm_cvttpd_epi32(fn);
    const __m128i n = _mm_shuffle_epi32(n32, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128i one = _mm_set1_epi32(1), two = _mm_set1_epi32(2);
    const __m128d odd = _mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(n, one), one));
    const __m128d signBit = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<int64_t>(0x8000000000000000ULL)));
    const __m128d sFlip = _mm_and_pd(_mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(n, two), two)), signBit);
    const __m128i n1 = _mm_add_epi32(n, one);
    const __m128d cFlip = _mm_and_pd(_mm_castsi128_pd(_mm_cmpeq_epi32(_mm_and_si128(n1, two), two)), signBit);
    const __m128d sOut = _mm_xor_pd(_mm_or_pd(_mm_andnot_pd(odd, sr), _mm_and_pd(odd, cr)), sFlip);
    const __m128d cOut = _mm_xor_pd(_mm_or_pd(_mm_andnot_pd(odd, cr), _mm_and_pd(odd, sr)), cFlip);
    _mm_storeu_pd(s, sOut);
    _mm_storeu_pd(c, cOut);
#else
    sinCos(x0, s[0], c[0]);
    sinCos(x1, s[1], c[1]);
#endif
}

}  // namespace kinfast
