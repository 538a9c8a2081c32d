#pragma once
// Model-parameter and configuration records of a plain test robot: six general axes (or the
// counts given) with modest limits, external axes in one group.
#include <cmath>
#include <string>

#include "foundation/controller_state.h"
#include "interpolation/robot_model_param.h"
#include "kinematics/robot_type.h"

namespace testsupport {

inline RobotModelParam simpleModelParam(int robotAxes = 6, int externalAxes = 0)
{
    RobotModelParam p;
    p.robotAxisCount = robotAxes;
    p.syncAxisCount = externalAxes;
    p.totalAxisCount = robotAxes + externalAxes;
    p.name = "Robot_A";
    p.maxVel = 1000.0;
    p.maxAcc = 3.0;  // ratios to maxVel, as the model file gives them
    p.maxDec = -3.0;
    for (int i = 0; i < p.totalAxisCount; ++i) {
        AxisParam a;
        a.axisNum = i + 1;
        a.MaxAcc = 500.0;
        a.PosSWLimit = 170;
        a.NegSWLimit = -170;
        p.axes.push_back(a);
    }
    return p;
}

// The sample cell's arm: DH rows a (mm), alpha (degrees), d (mm), theta (degrees).
constexpr double kSampleArmLinks[6][4] = {{150, 90, 450, 0}, {570, 0, 0, 90}, {130, 90, 0, 0},
                                          {0, 90, 640, 0},   {0, -90, 0, 90}, {0, 0, 100, 0}};

// The plain robot with the sample cell's links: a general six-axis arm.
inline RobotModelParam sampleArmModelParam()
{
    RobotModelParam p = simpleModelParam(6, 0);
    p.robotType = R_GENERAL_6S;
    for (int i = 0; i < 6; ++i) {
        AxisParam& a = p.axes[static_cast<size_t>(i)];
        a.a = kSampleArmLinks[i][0];
        a.alpha = kSampleArmLinks[i][1] * M_PI / 180.0;
        a.d = kSampleArmLinks[i][2];
        a.theta = kSampleArmLinks[i][3] * M_PI / 180.0;
    }
    return p;
}

inline RobotConfig simpleRobotConfig(int number = 1, int type = 1, int robotAxes = 6, int externalAxes = 0)
{
    RobotConfig c;
    c.letter = std::string(1, static_cast<char>('A' + number - 1));
    c.number = number;
    c.robotType = static_cast<RobotType>(type);
    c.typeName = "R_GENERAL_6S";
    c.axisNum = robotAxes;
    c.syncAxisNum = externalAxes;
    c.syncGroupNum = externalAxes > 0 ? 1 : 0;
    c.syncType = {{externalAxes, 0, 0}};
    c.hasSyncAxis = externalAxes > 0;
    return c;
}

// A six-axis arm with real link geometry (mm, the angles in degrees), every axis limited to
// 170 degrees, 100 x 3 degrees per second and 5 x 3 degrees per second squared.
inline RobotModelParam armModelParam(int type)
{
    constexpr double DEG = 3.14159265358979323846 / 180.0;
    struct Dh {
        double alphaDeg, a, thetaDeg, d;
    };
    const Dh rows[6] = {{90, 150, 0, 450}, {0, 570, 90, 0}, {90, 130, 0, 0},
                        {90, 0, 0, 640},   {-90, 0, 90, 0}, {0, 0, 0, 100}};
    RobotModelParam p;
    p.robotAxisCount = 6;
    p.totalAxisCount = 6;
    p.robotType = static_cast<RobotType>(type);
    p.name = "Robot_A";
    p.maxVel = 1000.0;
    p.maxAcc = 3.0;  // ratios to maxVel, as the model file gives them
    p.maxDec = -3.0;
    p.maxJerk = 1000.0;
    for (int i = 0; i < 6; ++i) {
        AxisParam a;
        a.axisNum = i + 1;
        a.alpha = rows[i].alphaDeg * DEG;
        a.a = rows[i].a;
        a.theta = rows[i].thetaDeg * DEG;
        a.d = rows[i].d;
        a.PosSWLimit = 170;
        a.NegSWLimit = -170;
        a.RatedVel = 100;  // limit of the speed check: RatedVel x MaxRotSpeed degrees per second
        a.DeRatedVel = -100;
        a.MaxAcc = 5;
        a.MaxDecel = -5;
        a.MaxRotSpeed = 3;
        a.MaxDeRotSpeed = -3;
        a.RatedRotSpeed = 3000;
        a.RatedDeRotSpeed = -3000;
        p.axes.push_back(a);
    }
    return p;
}

}  // namespace testsupport
