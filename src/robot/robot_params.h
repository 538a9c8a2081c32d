#pragma once
// The axis and robot parameters a robot copies out of its model file, in the units the
// planner works in (degrees, degree equivalents for screw and track axes).
#include <array>

#include "kinematics/axis_limit_set.h"

// The ten limits of one axis, as the kinematic model's axes keep them.
using JointParam = AxisLimitSet;

// What an axis holds before its model file is read.
constexpr JointParam kJointParamDefaults{1.0, -1.0, 6.0, -6.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0};

constexpr int AXIS_TABLE_SIZE = 12;
// n within 0..AXIS_TABLE_SIZE.
inline int clampAxisCount(int n) { return n < 0 ? 0 : (n > AXIS_TABLE_SIZE ? AXIS_TABLE_SIZE : n); }

// One robot or external axis.
struct AxisTable {
    int encoderResolution = 17;
    int motorEncoderResolution = 0;
    double reducRatio = 1.0;
    int direction = 1;
    int axisDirection = 1;
    double singleTurn = 0.0;
    int brakeType = 2;  // robot axes only
    double backlash = 0.0;
    JointParam joint = kJointParamDefaults;
    double jogMaxSpeed = 40.0;
    double jogMaxAcc = 800.0;
    // Length-to-angle factor and its inverse: 1 for rotary axes, 360 / pitch on a SCARA
    // screw axis and 360 / y ratio on a track, so that millimetres become degrees.
    double u = 1.0;
    double v = 1.0;
};

struct RobotParams {
    // "Decare" MaxVel, MaxAcc, MaxDec, MaxJerk.
    std::array<double, 4> cartesianLimits{{0, 0, 0, 0}};
    // Couple_Coe_1_2, _2_3, _3_2, _3_4, _4_5, _4_6, _5_6; the second set is the partner's.
    std::array<double, 7> coupleCoe{{0, 0, 0, 0, 0, 0, 0}};
    std::array<double, 7> coCoupleCoe{{0, 0, 0, 0, 0, 0, 0}};
    double jogRectMaxSpeed = 200.0;
    double jogRectMaxAcc = 3000.0;
    double syncJogRectMaxSpeed = 200.0;
    double syncJogRectMaxAcc = 3000.0;
    int runSpeedStage = 5;  // percent
    std::array<AxisTable, AXIS_TABLE_SIZE> robotAxes{};
    std::array<AxisTable, AXIS_TABLE_SIZE> externalAxes{};
    // Largest step per control cycle: robot axes, then external axis k at robot axes + k.
    std::array<double, 2 * AXIS_TABLE_SIZE> maxStep{};
    double scaraPitch = 0.0;  // mm per revolution
    bool backlashInUse = false;
    int dragIOPort = 0;
    int dragIOValue = 0;
};
