#pragma once
// The compensation torque of torque drag teaching: gravity of the identified arm plus a share of
// its friction in the direction each joint moves.
#include <cstdint>

namespace dragtorque {

constexpr int JOINTS = 6;
// Below this movement (radians) between the oldest and the newest sample a joint gets no friction.
constexpr double STILL_RAD = 0.0001;

// oldest and newest: the window's first and last sample (radians); para: the 13 gravity
// parameters ("axis1_para1" ... "axis6_para2"); torqF: 12 friction values (+ then - per joint).
void compute(const double oldest[JOINTS], const double newest[JOINTS], const double para[13],
             const double frictionOffset[JOINTS], const double torqF[12], double out[JOINTS]);

// A drive's 16-bit torque: cut toward zero, then held to the type's range.
int16_t toDriveTorque(double value);
// The speed limit in torque mode as the drive's unsigned 16-bit object takes it.
uint16_t toVelLimit(double value);
// The speed check's limit (radians between the oldest and the newest sample).
double speedLimitRad(double jointVelLimit);

}  // namespace dragtorque
