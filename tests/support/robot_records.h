#pragma once
// Model-parameter and configuration records of a plain test robot: six general axes (or the
// counts given) with modest limits, external axes in one group.
#include <string>

#include "foundation/controller_state.h"
#include "interpolation/robot_model_param.h"

namespace testsupport {

inline RobotModelParam simpleModelParam(int robotAxes = 6, int externalAxes = 0)
{
    RobotModelParam p;
    p.robotAxisCount = robotAxes;
    p.syncAxisCount = externalAxes;
    p.totalAxisCount = robotAxes + externalAxes;
    p.name = "Robot_A";
    p.maxAcc = 1000.0;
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

inline RobotConfig simpleRobotConfig(int number = 1, int type = 1, int robotAxes = 6, int externalAxes = 0)
{
    RobotConfig c;
    c.letter = std::string(1, static_cast<char>('A' + number - 1));
    c.number = number;
    c.robotType = type;
    c.typeName = "R_GENERAL_6S";
    c.axisNum = robotAxes;
    c.syncAxisNum = externalAxes;
    c.syncGroupNum = externalAxes > 0 ? 1 : 0;
    c.syncType = {{externalAxes, 0, 0}};
    c.hasSyncAxis = externalAxes > 0;
    return c;
}

}  // namespace testsupport
