#include "motion/continue_run.h"

#include "robot/robot.h"

void runContinuePos(Robot&) {}
