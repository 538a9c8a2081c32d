#pragma once
// Everything the motion library needs to build a robot's models, as the robot file gives it.
#include <array>
#include <string>
#include <vector>

#include "kinematics/axis.h"
#include "kinematics/robot_type.h"

struct RobotModelParam {
    int totalAxisCount = 6;  // robot axes plus external axes
    int robotAxisCount = 6;  // the file's "totalAxisNum"
    int syncAxisCount = 0;  // "SyncPositioner"."totalAxisNum"
    bool upsideDown = false;
    RobotType robotType = R_NULL;  // of the configuration entry, not of the file
    int syncGroupNum = 0;  // of the configuration entry
    std::array<int, 3> syncType{{0, 0, 0}};  // 3 marks a track
    std::string name;  // "Robot_" + letter
    std::string eulerAngle = "XYZ";
    double maxVel = 0.0;
    double maxAcc = 0.0;
    double maxDec = 0.0;
    double maxJerk = 0.0;
    // Couple_Coe_1_2, _2_3, _3_2, _3_4, _4_5, _4_6, _5_6
    std::array<double, 7> coupleCoe{{0, 0, 0, 0, 0, 0, 0}};
    std::vector<AxisParam> axes;  // robot axes, then external axes group by group
};
