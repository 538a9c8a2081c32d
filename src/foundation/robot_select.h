#pragma once
// Robot-type names, numbers and axis counts as the configuration files spell them, and the
// resolution of a robot configuration record's type name.
#include <string>

struct MessageRecord;

struct RobotTypeRow {
    int type;          // equal to the row index
    const char* name;
    int axisNum;       // robot axes, external axes not counted
};

constexpr int ROBOT_TYPE_NULL = 0;
constexpr int ROBOT_TYPE_COUNT = 17;

// The row of a type number; nullptr outside 0..16.
const RobotTypeRow* robotTypeRow(int type);
// Exact, case-sensitive lookup; nullptr for a name that is no robot type.
const RobotTypeRow* findRobotType(const std::string& name);

// selectRobot on robotConfigs[robotIndex] (0-based); -1 for an index outside 0..3.
int selectRobot(int robotIndex);

