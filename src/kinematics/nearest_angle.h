#pragma once
// Choice among the candidate angles of a closed form: the one a reference reaches by the
// shortest turn. Inline, since every joint of every solve makes such a choice.
#include <cmath>

#include "kinematics/bit_select.h"
#include "kinematics/units.h"

namespace kinangle {

// x beyond one turn brought into [-pi, pi]; out of line, so that the common case stays small
// enough to inline.
double wrapFar(double x);

// Brings x into [-pi, pi] like repeated subtraction of 2 pi, but also terminates for huge or
// non-finite values (which stay non-finite, so the limit windows reject them).
inline double wrapToPi(double x) { return x > KIN_PI || x < -KIN_PI ? wrapFar(x) : x; }

// Signed shortest distance from r to c, both already wrapped. Without branches: which way is
// shorter is as random as the angles and would mispredict.
inline void angleDistance(double r, double c, double& dist, double& sign)
{
    const double diff = c - r;
    const double d = std::fabs(diff);
    const double s = kinfast::pick(c >= r, 1.0, -1.0);
    const bool across = d > KIN_PI;
    dist = kinfast::pick(across, KIN_TWO_PI - d, d);
    sign = kinfast::pick(across, -s, s);
}

// The reference turned onto c1 or c2 (modulo 2 pi), whichever is nearer; c1 on a tie. second
// tells which was taken. Always inlined: a call costs as much as the choice.
[[gnu::always_inline]] inline double nearest(double reference, double c1, double c2, bool& second)
{
    const double r = wrapToPi(reference);
    double d1, s1, d2, s2;
    angleDistance(r, wrapToPi(c1), d1, s1);
    angleDistance(r, wrapToPi(c2), d2, s2);
    second = d2 < d1;
    return kinfast::pick(second, reference + s2 * d2, reference + s1 * d1);
}

// The same for a single candidate.
[[gnu::always_inline]] inline double nearest(double reference, double c)
{
    double d, s;
    angleDistance(wrapToPi(reference), wrapToPi(c), d, s);
    return reference + s * d;
}

}  // namespace kinangle
