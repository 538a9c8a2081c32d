/*
 * Reports that the pause produced no output, whatever the robot.
 */
#include "motion/stop_path.h"

#include "robot/robot.h"

bool pauseBranch(Robot&) { return false; }
