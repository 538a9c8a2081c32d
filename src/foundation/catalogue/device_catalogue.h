#pragma once
// The controller's fixed catalogues of robot kinematic types and laser seam-sensor vendors;
// the bus device tables (servo drives, IO modules, welders) are in device_tables.h.
// Read-only for the whole process.
#include <map>
#include <string>

#include "foundation/catalogue/device_tables.h"

// Kinematic families: types of one family share their link-parameter layout and operations.
enum LinkFamily : int {
    LINK_GENERAL_6S = 0,
    LINK_GENERAL_6S_1,
    LINK_SCARA,
    LINK_SCARA_1,
    LINK_FOURAXIS,
    LINK_FOURAXIS_PALLET,
    LINK_FOURAXIS_PALLET_1,
    LINK_THREE_CARTESIAN,
    LINK_THREE_CARTESIAN_1,
    LINK_FOUR_CARTESIAN,
    LINK_GENERAL_7S,
    LINK_SIXAXIS_SPRAY_QMV,
    LINK_FAMILY_COUNT
};

struct RobotTypeRow {
    int type;            // equal to the row index
    const char* name;    // as config/controller.json and the pendant spell it
    int axisNum;         // robot axes, external axes not counted
    LinkFamily family;
};

constexpr int ROBOT_TYPE_NULL = 0;
constexpr int ROBOT_TYPE_COUNT = 17;
extern const RobotTypeRow robotTypeTable[ROBOT_TYPE_COUNT];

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
