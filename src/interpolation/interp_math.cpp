/*
 * Works out the curves and timing that motion planning samples once per cycle, along with a few
 * geometric helpers. The fitting methods fill a coefficient struct that the matching eval method
 * reads, with time counted from 0 at the start of the segment. The two planning methods chain
 * segments, each starting from the state in which the one before ended, so that position and speed
 * join without a jump.
 */
#include "interpolation/interp_math.h"

#include <cmath>
#include <limits>

#include "interpolation/interp_status.h"
#include "interpolation/slerp.h"
#include "kinematics/circle_center.h"
#include "kinematics/kin_math.h"

InterpMath::~InterpMath() = default;

// Meets position, speed and acceleration at both ends; T must not be zero, as it is a divisor.
// From 0 to 1 in T = 1, at rest at both ends, c3, c4 and c5 are 10, -15 and 6, which sum to 1.
void InterpMath::calcQuinticPoly(double p0, double p1, double v0, double v1, double a0, double a1, double T,
                                 QuinticCoeffs& c)
{
    const double T2 = T * T;
    const double T3 = T2 * T;
    c.c0 = p0;
    c.c1 = v0;
    c.c2 = a0 / 2.0;
    c.c3 = (20.0 * p1 - 20.0 * p0 - (8.0 * v1 + 12.0 * v0) * T - (3.0 * a0 - a1) * T2) / (2.0 * T3);
    c.c4 = (30.0 * p0 - 30.0 * p1 + (14.0 * v1 + 16.0 * v0) * T + (3.0 * a0 - 2.0 * a1) * T2) / (2.0 * T3 * T);
    c.c5 = (12.0 * p1 - 12.0 * p0 - (6.0 * v0 + 6.0 * v1) * T - (a0 - a1) * T2) / (2.0 * T3 * T2);
}

// Nested products of the polynomial and its derivatives; a null output is skipped. t is not
// clamped, so past T the curve runs on beyond its end point.
void InterpMath::evalQuinticPoly(double t, const QuinticCoeffs& c, double* pos, double* vel, double* acc, double* jerk)
{
    if (pos) *pos = c.c0 + t * (c.c1 + t * (c.c2 + t * (c.c3 + t * (c.c4 + t * c.c5))));
    if (vel) *vel = c.c1 + t * (2.0 * c.c2 + t * (3.0 * c.c3 + t * (4.0 * c.c4 + t * 5.0 * c.c5)));
    if (acc) *acc = 2.0 * c.c2 + t * (6.0 * c.c3 + t * (12.0 * c.c4 + t * 20.0 * c.c5));
    if (jerk) *jerk = 6.0 * c.c3 + t * (24.0 * c.c4 + t * 60.0 * c.c5);
}

// The end position is not asked for but follows from the speeds: 0 to 2 in T = 1 with zero end
// accelerations gives c3 2, c4 -1 and a travel of 1.
void InterpMath::calcQuarticPolyVel(double p0, double v0, double v1, double a0, double a1, double T, QuarticCoeffs& c)
{
    c.c0 = p0;
    c.c1 = v0;
    c.c2 = a0 / 2.0;
    c.c3 = (3.0 * v1 - 3.0 * v0 - 2.0 * a0 * T - a1 * T) / (3.0 * T * T);
    c.c4 = (2.0 * v0 - 2.0 * v1 + a0 * T + a1 * T) / (4.0 * T * T * T);
}

// Here the end speed is left free instead: 0 to 1 in T = 1 from rest, with zero accelerations,
// arrives at speed 6 - 4 = 2.
void InterpMath::calcQuarticPolyPos(double p0, double p1, double v0, double a0, double a1, double T, QuarticCoeffs& c)
{
    const double T2 = T * T;
    c.c0 = p0;
    c.c1 = v0;
    c.c2 = a0 / 2.0;
    c.c3 = (12.0 * p1 - 12.0 * p0 - 12.0 * v0 * T - 5.0 * a0 * T2 - a1 * T2) / (6.0 * T2 * T);
    c.c4 = (a1 * T2 + 6.0 * p0 - 6.0 * p1 + 6.0 * v0 * T + 2.0 * a0 * T2) / (6.0 * T2 * T2);
}

void InterpMath::evalQuarticPoly(double t, const QuarticCoeffs& c, double* pos, double* vel, double* acc, double* jerk)
{
    if (pos) *pos = c.c0 + t * (c.c1 + t * (c.c2 + t * (c.c3 + t * c.c4)));
    if (vel) *vel = c.c1 + t * (2.0 * c.c2 + t * (3.0 * c.c3 + t * 4.0 * c.c4));
    if (acc) *acc = 2.0 * c.c2 + t * (6.0 * c.c3 + t * 12.0 * c.c4);
    if (jerk) *jerk = 6.0 * c.c3 + t * 24.0 * c.c4;
}

// p1 is not enforced: the curve ends at p0 + (v0 + v1) * T / 2.
void InterpMath::calcQuadraticPoly(double p0, double p1, double v0, double v1, double T, QuadraticCoeffs& c)
{
    (void)p1;
    c.c0 = p0;
    c.c1 = v0;
    c.c2 = (v1 - v0) * 0.5 / T;
}

void InterpMath::evalQuadraticPoly(double t, const QuadraticCoeffs& c, double* pos)
{
    if (pos) *pos = c.c0 + t * (c.c1 + t * c.c2);
}

// NaN and values from -0.01 to 0.01, limits included, give 0.
int InterpMath::signDeadband(double x)
{
    if (x < -0.01) return -1;
    if (x > 0.01) return 1;
    return 0;
}

int InterpMath::signOf(double x)
{
    // Written so that a value that is not a number counts as positive.
    return x < -0.0001 ? -1 : 1;
}

void InterpMath::calcCircleCenter(const double p1[3], const double p2[3], const double p3[3], double center[3])
{
    // Points that span no circle give no centre: a planner testing the result sees it as not finite.
    if (!calcCircleCenterBy3Points(p1, p2, p3, center))
        for (int i = 0; i < 3; ++i) center[i] = std::numeric_limits<double>::quiet_NaN();
}

// Right-handed u x w, so swapping the inputs flips it. n must not share storage with u or w, which
// are still read after n[0] is written. A zero product is left undivided.
void InterpMath::calcUnitNormal(const double u[3], const double w[3], double n[3])
{
    n[0] = u[1] * w[2] - w[1] * u[2];
    n[1] = w[0] * u[2] - u[0] * w[2];
    n[2] = u[0] * w[1] - u[1] * w[0];
    const double len2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (len2 > 0.0) {
        const double len = std::sqrt(len2);
        n[0] /= len;
        n[1] /= len;
        n[2] /= len;
    }
}

uint32_t InterpMath::planPathVelocity(double s0, double s1, double T, double V, double A, double D, double jerk,
                                      int profileKind, std::deque<double>& out, double vs, double as)
{
    (void)jerk;
    if (V == 0.0) return INTERP_PROFILE_OR_SIZE;
    // The fifth-order ramp's acceleration peaks at 1.5 times its mean: its ramps are timed so
    // that the peak, not the mean, stays within A and D.
    const double peak = profileKind == PROFILE_QUINTIC ? 1.5 : 1.0;
    double tA = peak * std::fabs((V - vs) / A);
    if (tA > peak * V / A) tA = peak * V / A;
    const double tF = std::fabs((s1 - s0 - vs * tA / 2.0) / V);
    if (tF == 0.0) return INTERP_NOTHING_TO_MOVE;
    const double tD = peak * std::fabs(V / D);
    // A zero or non-finite cycle, acceleration, deceleration or speed gives no usable times.
    if (!(T > 0.0) || !std::isfinite(T) || !std::isfinite(tA) || !std::isfinite(tF) || !std::isfinite(tD))
        return INTERP_PROFILE_OR_SIZE;
    // A ramp to or from rest covers half of what V would cover in the same time; the share of vs
    // is already taken out in tF.
    double tC = tF - tA / 2.0 - tD / 2.0;
    // A cruise shorter than three quarters of a cycle is dropped.
    if (0.75 * T > tC) tC = 0.0;
    out.clear();

    long nA = static_cast<long>(tA / T);
    // At least one cycle, since the ramp formulas divide by tA1; nD may be 0, and the slowing part
    // is then left out.
    if (nA == 0) nA = 1;
    const long nD = static_cast<long>(tD / T);
    const long nC = static_cast<long>(tC / T);
    const double tA1 = nA * T;
    const double tD1 = nD * T;
    // Cutting the times to whole cycles changes the distance, so the speed is solved again to land
    // on s1. With T 0.1, V 1 and A = D = 4 at constant acceleration from rest, a distance of 1
    // gives 2, 7 and 2 cycles and V1 = 1 / 0.9 = 1.11.
    const double V1 = (s1 - s0 - vs * tA1 / 2.0) / (tA1 / 2.0 + nC * T + tD1 / 2.0);

    if (profileKind == PROFILE_QUINTIC) {
        QuinticCoeffs up;
        calcQuinticPoly(s0, s0 + tA1 * (vs + V1) / 2.0, vs, V1, as, 0.0, tA1, up);
        double p = s0;
        for (long k = 0; k <= nA; ++k) {
            evalQuinticPoly(k * T, up, &p, nullptr, nullptr, nullptr);
            out.push_back(p);
        }
        for (long k = 1; k <= nC; ++k) {
            p += T * V1;
            out.push_back(p);
        }
        if (nD > 0) {
            QuinticCoeffs down;
            calcQuinticPoly(p, s1, V1, 0.0, 0.0, 0.0, tD1, down);
            for (long k = 1; k <= nD; ++k) {
                double q;
                evalQuinticPoly(k * T, down, &q, nullptr, nullptr, nullptr);
                out.push_back(q);
            }
        }
    } else if (profileKind == PROFILE_CONST_ACC) {
        double p = s0;
        for (long k = 0; k <= nA; ++k) {
            const double t = k * T;
            // From the start speed: a path continued at speed must not restart from rest.
            p = s0 + vs * t + (V1 - vs) / (2.0 * tA1) * t * t;
            out.push_back(p);
        }
        for (long k = 1; k <= nC; ++k) {
            p += T * V1;
            out.push_back(p);
        }
        const double K = p;
        for (long k = 1; k <= nD; ++k) {
            const double t = k * T;
            out.push_back(K + V1 * t - V1 / (2.0 * tD1) * t * t);
        }
    }
    return RBTINTERF_NO_ERROR;
}

// Samples at T, 2T and so on, then at the exact end; the start at time 0 is not stored. Duration
// 1.05 with T 0.1 gives n1 = 5, R = 0.55, n2 = 5 and 11 entries, the last half a cycle after the
// tenth. T and duration must be above zero.
void InterpMath::planRestToRest(double p0, double p1, double T, double duration, std::deque<double>& positions,
                                double* pos, double* vel, double* acc, double* jerk)
{
    const long n1 = static_cast<long>(duration / (2.0 * T));
    const double R = duration - n1 * T;
    const long n2 = static_cast<long>(R / T);
    const std::size_t count = static_cast<std::size_t>(n1 + n2 + 1);
    positions.resize(count, 0.0);
    std::deque<double> speeds(count, 0.0), accs(count, 0.0), jerks(count, 0.0);

    QuarticCoeffs first;
    calcQuarticPolyPos(p0, p1 / 2.0, 0.0, 0.0, 0.0, duration / 2.0, first);
    for (long j = 1; j <= n1; ++j)
        evalQuarticPoly(j * T, first, &positions[j - 1], &speeds[j - 1], &accs[j - 1], &jerks[j - 1]);

    // Without a first part (duration below two cycles) the second part starts at rest at p0.
    double sp = p0, sv = 0.0, sa = 0.0;
    // In that example the first part stops at 0.5, short of the middle at 0.525, so the speed and
    // acceleration reached there are handed on rather than assumed.
    if (n1 >= 1) {
        sp = positions[n1 - 1];
        sv = speeds[n1 - 1];
        sa = accs[n1 - 1];
    }
    QuinticCoeffs second;
    calcQuinticPoly(sp, p1, sv, 0.0, sa, 0.0, R, second);
    for (long k = 1; k <= n2; ++k)
        evalQuinticPoly(k * T, second, &positions[n1 + k - 1], &speeds[n1 + k - 1], &accs[n1 + k - 1],
                        &jerks[n1 + k - 1]);
    const std::size_t last = count - 1;
    evalQuinticPoly(R, second, &positions[last], &speeds[last], &accs[last], &jerks[last]);

    if (pos) *pos = positions[last];
    if (vel) *vel = speeds[last];
    if (acc) *acc = accs[last];
    if (jerk) *jerk = jerks[last];
}

// Takes the longer of the two arcs between unit quaternions: with d = 0.5 the short angle is 60
// degrees, so theta is 120.
Eigen::Quaterniond slerpLongArc(const Eigen::Quaterniond& q0, double t, const Eigen::Quaterniond& q1)
{
    const double d = q0.coeffs().dot(q1.coeffs());
    const double ad = std::fabs(d);
    double w0, w1;
    if (ad >= 0.9999999999999998) {
        w0 = 1.0 - t;
        w1 = t;
    } else {
        const double theta = KIN_PI - std::acos(ad);
        const double st = std::sin(theta);
        w0 = std::sin((1.0 - t) * theta) / st;
        w1 = std::sin(t * theta) / st;
    }
    // q1 and -q1 are the same rotation; for a positive d the long way leads to -q1.
    if (d > 0.0) w1 = -w1;
    Eigen::Quaterniond r;
    r.coeffs() = w0 * q0.coeffs() + w1 * q1.coeffs();
    return r;
}
