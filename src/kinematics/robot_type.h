#pragma once
// Robot kinematic type numbers; the value is the row of the robot-type catalogue.
#include <cstdint>

enum RobotType : int32_t {
    R_NULL = 0,
    R_GENERAL_6S = 1,
    R_SCARA = 2,
    R_FOURAXIS_PALLET = 3,
    R_FOURAXIS = 4,
    R_GENERAL_1S = 5,
    R_GENERAL_5S = 6,
    R_GENERAL_6S_1 = 7,
    R_SCARA_TWOAXIS = 8,
    R_SCARA_THREEAXIS = 9,
    R_THREE_CARTESIAN_COORDINATE = 10,
    R_THREE_CARTESIAN_COORDINATE_1 = 11,
    R_GENERAL_7S = 12,
    R_SCARA_1 = 13,
    R_FOURAXIS_PALLET_1 = 14,
    R_SIXAXIS_SPRAY_QMV = 15,
    R_FOUR_CARTESIAN_COORDINATE = 16,
};
