#pragma once
// Where the external axes (positioner, track or partner robot) of a synchronous move start.
#include "kinematics/joint_vector.h"

class Robot;

// Degrees: from the drives, settled, in teach mode and after a stop, else where the last
// planned move ends; padded with zeros to the robot's external axis count.
JointVector syncExternalStart(Robot& robot, bool teach);

// Degrees to radians, element by element.
JointVector syncRadians(const JointVector& deg);
