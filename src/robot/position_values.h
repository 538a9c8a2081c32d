#pragma once
// Checks of the position and monitor values the robot hands out.
#include <cmath>

// Values below 0.0001 in magnitude read as 0: rounding noise of the conversions.
inline double cutTiny(double v) { return std::fabs(v) < 0.0001 ? 0.0 : v; }

inline bool allFinite(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}
