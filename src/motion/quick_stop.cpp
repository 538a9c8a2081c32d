/*
 * Turns an active quick stop into a ramp-out when the robot runs; at rest it logs the stop and
 * clears it at once.
 */
#include "motion/quick_stop.h"

#include "foundation/elog.h"
#include "motion/robot_step.h"
#include "robot/drive_output.h"
#include "robot/robot.h"

void quick_stop_executecheck(Robot&) {}

void handleQuickStopEvents(Robot&) {}

void quickStopJudge(Robot& robot)
{
    DriveOutputState& d = robot.driveOutput();
    if (d.quickStopActive.load() <= 0) return;
    if (robot.robotRunning.load()) {
        // Stored before the request, so a reader that sees the request finds the kind set.
        d.stopKind.store(2);
        d.rampOutRequest.store(true);
        return;
    }
    log_i("robot", "机器人%d紧急停止：机器人不在运行中，发送下电指令", robot.robotNum());
    d.quickStopActive.store(0);
}
