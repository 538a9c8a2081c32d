#pragma once
// The controller's fixed catalogues of robot kinematic types and laser seam-sensor vendors;
// the bus device tables (servo drives, IO modules, welders) are in device_tables.h.
// Read-only for the whole process. The rows of the robot types are shared with the
// kinematics, which links nothing of the controller: they are defined in kinematics/robot_type.h.
#include <map>
#include <string>

#include "foundation/catalogue/device_tables.h"
#include "kinematics/robot_type.h"

// The row of a type number; nullptr outside 0..16.
const RobotTypeRow* robotTypeRow(int type);
// Exact, case-sensitive lookup; nullptr for a name that is no robot type.
const RobotTypeRow* findRobotType(const std::string& name);
// Robot-type name to type number.
const std::map<std::string, int>& robotTypeMap();

struct LaserVendorRow {
    const char* code;
    const char* chineseName;
};

constexpr int LASER_VENDOR_COUNT = 8;
extern const LaserVendorRow laserVendorTable[LASER_VENDOR_COUNT];
