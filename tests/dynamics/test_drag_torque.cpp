// The drag teaching's compensation torque: each joint's gravity row, the friction share by the
// direction of movement, and the values as the drives take them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "dynamics/drag_torque.h"

namespace {

// Thirteen different values, so a parameter used in the wrong term or joint changes the result.
// Joint 2 takes three of them (3, 4, 5) and each other joint two, which is why the index of a
// joint's first value is not simply twice its number.
constexpr double kDragPara[13] = {1.5, 2.5, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, 11.0, 12.0, 13.0};
constexpr double kDragNoFriction[6] = {};
constexpr double kDragTorqF[12] = {0};

// Each joint moves by 0.05, well past the friction dead band, so only the zero offsets and torques
// keep friction out of these rows.
TEST(DragTorque, GravityRowsOfEachJoint)
{
    const double oldest[6] = {0.10, 0.20, 0.30, 0.40, 0.50, 0.60};
    const double newest[6] = {0.15, 0.25, 0.35, 0.45, 0.55, 0.65};
    double out[6];
    dragtorque::compute(oldest, newest, kDragPara, kDragNoFriction, kDragTorqF, out);
    const double* q = newest;
    const double s = q[1] + q[2] + q[3];
    // The sums differ (0.9 from the oldest sample, 1.05 from the newest), so joint 1 computed from
    // the wrong sample misses the 1e-12 tolerance.
    const double s0 = oldest[1] + oldest[2] + oldest[3];
    const double expected[6] = {
        // Joint 1 from the oldest sample only.
        1.5 * std::sin(oldest[0]) * std::cos(s0) + 2.5 * std::cos(oldest[0]),
        -3.0 * std::sin(q[1]) - 4.0 * std::sin(q[1]) * std::sin(q[2]) - 5.0 * std::cos(q[1]) * std::cos(q[2]),
        6.0 * std::sin(q[1]) * std::sin(q[2]) + 7.0 * std::cos(q[1]) * std::cos(q[2]),
        8.0 * std::sin(s) + 9.0 * std::cos(s),
        10.0 * std::sin(q[4]) * std::cos(s) + 11.0 * std::cos(q[4]),
        12.0 * std::sin(q[4]) * std::sin(q[5]) * std::cos(s) + 13.0 * std::cos(q[5]),
    };
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], expected[k], 1e-12) << "joint " << k + 1;
}

TEST(DragTorque, FrictionShareFollowsTheDirectionOfMovement)
{
    // Zero gravity parameters leave the friction share as the only output.
    const double zeroPara[13] = {};
    const double offsets[6] = {1.0, 0.5, 2.0, 1.0, 1.0, 1.0};
    const double torqF[12] = {10, -20, 30, -40, 50, -60, 70, -80, 90, -100, 110, -120};
    const double oldest[6] = {};
    struct Case {
        double d;
        int column;  // 0 the positive value, 1 the negative one, -1 none
    };
    // A movement of exactly 0.0001 gives no friction and 0.00011 does, so the comparison is
    // strict. The oldest sample is all zeros, which makes the difference exactly d.
    const Case cases[] = {{0.001, 0}, {-0.001, 1}, {0.0001, -1}, {-0.0001, -1}, {0.0, -1}, {0.00011, 0}};
    for (const Case& c : cases) {
        double newest[6];
        for (double& v : newest) v = c.d;
        double out[6];
        dragtorque::compute(oldest, newest, zeroPara, offsets, torqF, out);
        for (int k = 0; k < 6; ++k) {
            // Each joint has a pair in torqF, positive direction first. Joint 3 (k = 2) moving
            // backwards reads index 5: 0.9 * 2.0 * -60 = -108.
            const double f = c.column < 0 ? 0.0 : 0.9 * offsets[k] * torqF[2 * k + c.column];
            EXPECT_NEAR(out[k], f, 1e-12) << "d " << c.d << " joint " << k + 1;
        }
    }
}

TEST(DragTorque, DriveValuesAreCutTowardZeroAndHeldToTheirRange)
{
    // Converting an out-of-range double to an integer is undefined in C++, so the range must be
    // handled before the cast. 40000 is over the signed torque range but fits the unsigned limit,
    // negative limits become 0, and infinity gives 0 like NaN instead of the maximum.
    const struct {
        double in;
        int16_t torque;
        uint16_t limit;
    } cases[] = {
        {12.9, 12, 12},
        {-12.9, -12, 0},
        {40000.0, INT16_MAX, 40000},
        {-40000.0, INT16_MIN, 0},
        {70000.0, INT16_MAX, UINT16_MAX},
        {std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {std::numeric_limits<double>::infinity(), 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dragtorque::toDriveTorque(c.in), c.torque) << c.in;
        EXPECT_EQ(dragtorque::toVelLimit(c.in), c.limit) << c.in;
    }
}

TEST(DragTorque, SpeedLimitOfTheDefaultSetting)
{
    EXPECT_NEAR(dragtorque::speedLimitRad(100.0), 100.0 * 3.141592653589793 / 90000.0, 1e-15);
    EXPECT_NEAR(dragtorque::speedLimitRad(100.0), 0.00349, 1e-5);
}

}  // namespace
