/*
 * Adds a gravity and a friction term for each joint from two joint samples and narrows numbers to
 * a drive's 16-bit range, keeping no state, so a caller whose parameters can change holds its own
 * lock around compute.
 */
#include "dynamics/drag_torque.h"

#include <cmath>

namespace dragtorque {

void compute(const double oldest[JOINTS], const double newest[JOINTS], const double p[13],
             const double frictionOffset[JOINTS], const double torqF[12], double out[JOINTS])
{
    const double* q = newest;
    const double s = q[1] + q[2] + q[3];
    // Joint 1 takes its angles from the oldest sample.
    const double s0 = oldest[1] + oldest[2] + oldest[3];
    const double g[JOINTS] = {
        p[0] * std::sin(oldest[0]) * std::cos(s0) + p[1] * std::cos(oldest[0]),
        -p[2] * std::sin(q[1]) - p[3] * std::sin(q[1]) * std::sin(q[2]) - p[4] * std::cos(q[1]) * std::cos(q[2]),
        p[5] * std::sin(q[1]) * std::sin(q[2]) + p[6] * std::cos(q[1]) * std::cos(q[2]),
        p[7] * std::sin(s) + p[8] * std::cos(s),
        p[9] * std::sin(q[4]) * std::cos(s) + p[10] * std::cos(q[4]),
        p[11] * std::sin(q[4]) * std::sin(q[5]) * std::cos(s) + p[12] * std::cos(q[5]),
    };
    // The direction picks the friction value: joint 3 (k = 2) moving by +0.002 takes torqF[4], by
    // -0.002 torqF[5].
    for (int k = 0; k < JOINTS; ++k) {
        const double d = newest[k] - oldest[k];
        double f = 0.0;
        if (d > STILL_RAD)
            f = 0.9 * frictionOffset[k] * torqF[2 * k];
        else if (d < -STILL_RAD)
            f = 0.9 * frictionOffset[k] * torqF[2 * k + 1];
        out[k] = g[k] + f;
    }
}

int16_t toDriveTorque(double value)
{
    // The tests come before the cast because converting a double outside the target type is
    // undefined; 40000.7 gives 32767.
    if (!std::isfinite(value)) return 0;
    const double cut = std::trunc(value);
    if (cut > INT16_MAX) return INT16_MAX;
    if (cut < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(cut);
}

uint16_t toVelLimit(double value)
{
    if (!std::isfinite(value) || value <= 0.0) return 0;
    const double cut = std::trunc(value);
    return cut > UINT16_MAX ? static_cast<uint16_t>(UINT16_MAX) : static_cast<uint16_t>(cut);
}

// A limit of 90 gives about 0.00314 rad, which is 0.18 degrees.
double speedLimitRad(double jointVelLimit) { return 3.141592653589793 * jointVelLimit / 500.0 / 180.0; }

}  // namespace dragtorque
