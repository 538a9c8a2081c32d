#include "dispatcher/setup_robots.h"

#include <atomic>
#include <memory>

#include "ethercat/servo_axis.h"
#include "jobs/robot_job.h"
#include "kinematics/joint_vector.h"
#include "robot/param_checks.h"
#include "robot/robot.h"
#include "robot/robot_params.h"
#include "robot/robot_table.h"

namespace {

ISetupRobots g_inertSetup;
std::atomic<ISetupRobots*> g_setup{nullptr};

}  // namespace

double RobotTableSetup::axisUnitFactor(int robot, bool external, int axis)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r || axis < 0 || axis >= AXIS_TABLE_SIZE) return 1.0;
    const RobotParams& p = r->params();
    return (external ? p.externalAxes : p.robotAxes)[static_cast<size_t>(axis)].v;
}

void RobotTableSetup::setScaraPitch(int robot, double pitch)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) r->setScaraPitch(pitch);
}

bool RobotTableSetup::checkJointParam(int robot, const Json::Value& request)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r && ::checkJointParam(*r, request);
}

bool RobotTableSetup::checkDecareParam(int robot, const Json::Value& request)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r && ::checkDecareParam(*r, request);
}

bool RobotTableSetup::checkRobotRangeParam(int robot, const Json::Value& range)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r && ::checkRobotRangeParam(*r, range);
}

void RobotTableSetup::updateRobotRange(int robot)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) r->updateRobotRange();
}

void RobotTableSetup::loadInterferRanges(int robot)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) r->loadInterferRanges();
}

void RobotTableSetup::paramIsValidStartUp(int robot)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) (void)r->paramIsValidStartUp();
}

int RobotTableSetup::axisDriveCount(int robot, int axis)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r || axis < 0 || static_cast<size_t>(axis) >= r->axes().size()) return 0;
    const ServoAxis* a = r->axes()[static_cast<size_t>(axis)];
    return a ? a->getServoNum() : 0;
}

bool RobotTableSetup::sendRunStatus(int robot)
{
    const std::shared_ptr<RobotJob> job = getRobotJob(robot);
    if (!job) return false;
    job->sendRunStatus();
    return true;
}

int RobotTableSetup::syncType(int robot, int g)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->getSyncGroupType(g) : 0;
}

int RobotTableSetup::calibrateSyncPositionerCoord(int robot, const double (*points)[6], int count, double results[2][6])
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->calibrateSyncPositionerCoord(points, count, results) : -1;
}

void RobotTableSetup::setSyncCalibrated(int robot, int g, bool calibrated)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) r->setSyncCalibrated(g, calibrated);
}

bool RobotTableSetup::selectSyncPositionerCoord(int robot, int n)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r && n >= 0 && r->setAndUpdateSyncPositionerCoordTransMatrix(static_cast<unsigned>(n));
}

int RobotTableSetup::curSyncPositionerCoordNum(int robot)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->curSyncPositionerCoordNum() : 0;
}

bool RobotTableSetup::trackParam(int robot, TrackParam& out)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return false;
    out = r->trackParam();
    return true;
}

void RobotTableSetup::setSyncTrackParam(int robot, const TrackParam& track)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) r->setSyncTrackParam(track);
}

void RobotTableSetup::syncAxisToGroup(int robot, int flat, int& group, int& axis)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) r->syncAxisToGroup(flat, group, axis);
}

bool RobotTableSetup::syncAxesPos(int robot, double out[7])
{
    for (int i = 0; i < 7; ++i) out[i] = 0.0;
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return false;
    JointVector sync;
    r->getExternalJointPosScaled(sync);
    for (int i = 0; i < 7 && i < sync.size(); ++i) out[i] = sync[i];
    return true;
}

void installSetupRobots(ISetupRobots* robots) { g_setup.store(robots); }

ISetupRobots& setupRobots()
{
    ISetupRobots* s = g_setup.load();
    return s ? *s : g_inertSetup;
}
