// The dispatcher's way to a running job's live speed change.
#include <memory>

#include "dispatcher/robot_table_access.h"
#include "jobs/robot_job.h"

bool RobotTableAccess::speedAdjustInProgress(int robot)
{
    std::shared_ptr<RobotJob> j = getRobotJob(robot);
    return j && j->speedAdjustInProgress();
}

bool RobotTableAccess::checkSpeedModifiable(int robot)
{
    std::shared_ptr<RobotJob> j = getRobotJob(robot);
    return !j || j->checkSpeedModifiable() != 0;
}

void RobotTableAccess::startAdjustSpeedTask(int robot)
{
    if (std::shared_ptr<RobotJob> j = getRobotJob(robot)) j->startAdjustSpeedTask();
}
