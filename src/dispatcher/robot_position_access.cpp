// The dispatcher's view of where a robot is and of its drive monitors, over the robot table.
#include <memory>

#include "dispatcher/robot_table_access.h"
#include "robot/axis_monitors.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

// The local shared_ptr holds the robot for the length of the call, so a rebuild that empties its
// slot meanwhile cannot destroy it. The other accessors here do the same.
bool RobotTableAccess::currentPos(int robot, int kind, double* pos)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r && r->getCurrentPos(pos, kind);
}

int RobotTableAccess::posture(int robot, const double* joints)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r ? r->getPosture(joints) : 0;
}

bool RobotTableAccess::convertPosCoord(int robot, int from, const double* in, int to, double* out,
                                       const IkConfig& posture)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    return r && r->convertPosCoord(from, in, to, out, posture, false, false);
}

bool RobotTableAccess::axisMonitors(int robot, AxisMonitorRows& m)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return false;
    // The getters below receive plain arrays without a length, so the row size has to be settled
    // at compile time.
    static_assert(MONITOR_AXES >= AXIS_TABLE_SIZE, "a monitor row holds every axis of a table");
    const AxisMonitorState& s = r->monitorState();
    s.getMonitorMotorSpeed(m.motorSpeed);
    s.getMonitorTorque(m.torque);
    s.getMonitorModelTorque(m.modelTorque);
    s.getMonitorFollowError(m.followError);
    s.getMonitorSyncMotorSpeed(m.syncMotorSpeed);
    s.getMonitorSyncTorque(m.syncTorque);
    s.getMonitorSyncFollowError(m.syncFollowError);
    s.getMonitorMotorSpeedPeaks(m.motorSpeedPeak, m.syncMotorSpeedPeak);
    s.getMonitorTorquePeaks(m.torquePeak, m.modelTorquePeak, m.syncTorquePeak);
    s.getMonitorFollowErrorPeaks(m.followErrorPeak, m.syncFollowErrorPeak);
    return true;
}

bool RobotTableAccess::motorOverload(int robot, double* robotAxes, double* externalAxes)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return false;
    // Robot axes, then external axes, in one reading.
    double all[2 * MONITOR_AXES] = {};
    r->monitorState().getMotorOverload(all);
    // External values start right after the robot's own: with 6 robot and 2 external axes, all[0]
    // to all[5] are robot axes and all[6] and all[7] external ones. Both counts are capped at
    // MONITOR_AXES, which keeps n + k inside the array.
    const int n = r->robotAxisNum() < MONITOR_AXES ? r->robotAxisNum() : MONITOR_AXES;
    for (int i = 0; i < n; ++i) robotAxes[i] = all[i];
    // Entries of the caller's arrays beyond the axis counts are not written.
    for (int k = 0; k < r->externalAxisNum() && k < MONITOR_AXES; ++k) externalAxes[k] = all[n + k];
    return true;
}

int RobotTableAccess::syncGroupNum(int robot)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    // A missing robot reports 0 groups, so a loop over its groups does nothing.
    return r ? r->syncGroupNum() : 0;
}

int RobotTableAccess::syncGroupAxisNum(int robot, int g)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    // Callers that hold a 0-based group, such as syncAxisIndex, pass g + 1.
    return r ? r->getSyncGroupAxisNum(g) : 0;
}
