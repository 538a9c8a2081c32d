#pragma once
// Small numeric helpers of the kinematics shared with the interpolation library.

#include "kinematics/units.h"

// True when a - b lies strictly within the machine epsilon of doubles.
inline bool isDoubleEqual(double a, double b)
{
    const double diff = a - b;
    return diff > -2.220446e-16 && diff < 2.220446e-16;
}
