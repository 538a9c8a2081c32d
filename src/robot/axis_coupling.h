#pragma once
// The mechanical coupling between joint values and drive values, in place over the first n
// robot axes. The drive-to-joint direction undoes the joint-to-drive steps in reverse order,
// so that joint -> drive -> joint is the identity for every robot type.
#include <array>

#include "kinematics/robot_type.h"

// Couple_Coe_1_2, _2_3, _3_2, _3_4, _4_5, _4_6, _5_6 ("Link&CoupleCoe"."CoupleCoe").
using CouplingCoefficients = std::array<double, 7>;

void jointToMotorCoupling(SpeedCoupling kind, const CouplingCoefficients& c, double v[], int n);
void motorToJointCoupling(SpeedCoupling kind, const CouplingCoefficients& c, double v[], int n);
