#pragma once
// What the inverse kinematics solvers share: the zero tolerance, the failure texts, and the
// check that a model's links have the layout a closed form assumes.
#include "kinematics/axis.h"

class RobotModel;

constexpr double TINY = 1e-12;

const char* const kLimitText[6] = {
    "theta1 exceeds pos limit.", "theta2 exceeds pos limit.", "theta3 exceeds pos limit.",
    "theta4 exceeds pos limit.", "theta5 exceeds pos limit.", "theta6 exceeds pos limit.",
};
const char* const kUnreachable1 = "Theta1 can not be solved, so can not reach the point!";
const char* const kUnreachable2 = "Theta2 can not be solved, so can not reach the point!";
const char* const kUnreachable3 = "Theta3 can not be solved, so can not reach the point!";

// The link layout a closed form assumes: twist, joint offset (NaN: any), and whether the length a
// and the offset d must be zero because the closed form does not read them.
struct LinkLayout {
    Axis::Twist twist;
    double theta;
    bool aZero, dZero;
};

constexpr double LAYOUT_TOLERANCE = 1e-9;  // rad and mm

// 0 when the model's rows links match layout (or its axis count differs from rows: refused per
// solve as a size mismatch), else the first row (1-based) that does not.
int firstUncoveredRow(const RobotModel& model, const LinkLayout* layout, int rows);
