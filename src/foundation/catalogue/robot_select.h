#pragma once
// Resolution of a robot configuration record's type name through the robot-type catalogue.
#include "foundation/catalogue/device_catalogue.h"

// selectRobot on robotConfigs[robotIndex] (0-based); -1 for an index outside 0..3.
int selectRobot(int robotIndex);
