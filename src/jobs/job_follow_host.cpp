// The robot's work beside the moves that the external-axis sections start and end.
#include <json/value.h>

#include "foundation/config/json_file.h"
#include "jobs/robot_job.h"
#include "motion/follow_task.h"
#include "robot/robot.h"

// Mode 0 starts the follow variant and any other mode the constant one. As in the other calls
// here, a missing robot turns the request into a silent no-op.
void RobotJob::followStart(int mode, int axis, double value)
{
    auto robot = getRobot();
    if (!robot) return;
    if (mode == 0)
        extMovFollowStart(*robot, axis, value);
    else
        extMovConstStart(*robot, axis, value);
}

// Takes no mode: the same end call serves whichever variant followStart began.
void RobotJob::followEnd()
{
    if (auto robot = getRobot()) extMovEnd(*robot);
}

void RobotJob::gearStart(int follower, int master, double ratio)
{
    if (auto robot = getRobot()) gearInStart(*robot, follower, master, ratio);
}

void RobotJob::gearEnd()
{
    if (auto robot = getRobot()) gearInEnd(*robot);
}

void RobotJob::linearSpeedStart(const VarName& variable)
{
    if (auto robot = getRobot()) readLinearStart(*robot, variable);
}

void RobotJob::linearSpeedEnd()
{
    if (auto robot = getRobot()) readLinearEnd(*robot);
}

int RobotJob::syncGroupCount()
{
    auto robot = getRobot();
    // 0 also stands for a missing robot, not only for a robot without groups.
    return robot ? robot->syncGroupNum() : 0;
}

bool RobotJob::selectSyncGroup(int group)
{
    auto robot = getRobot();
    return robot && robot->setAndUpdateSyncPositionerCoordTransMatrix(static_cast<unsigned>(group));
}

// Reads the configuration afresh on each call, so an edited file counts from the next call on.
// Robots and axes are numbered from 1 and the arrays from 0: robot 2, axis 3 reads
// robot[1].masterServoMap[2]. A missing file, a short list or a non-integer entry gives -1.
int RobotJob::masterServoOf(int axis)
{
    Json::Value controller;
    if (!jsonutil::loadJsonFile("config/controller.json", controller)) return -1;
    const Json::Value& robots = controller["robot"];
    if (!robots.isArray() || robots.size() < static_cast<Json::ArrayIndex>(robotNumber)) return -1;
    const Json::Value& map = robots[static_cast<Json::ArrayIndex>(robotNumber - 1)]["masterServoMap"];
    // The axis is tested against 1 before the cast, as a negative number would turn into a huge
    // unsigned index.
    if (axis < 1 || !map.isArray() || static_cast<Json::ArrayIndex>(axis) > map.size()) return -1;
    const Json::Value& v = map[static_cast<Json::ArrayIndex>(axis - 1)];
    return v.isInt() ? v.asInt() : -1;
}
