// Where robot 1 may go: the limit test of a target, the Cartesian working range, the posture
// number of a joint position, the drive torques, and the dynamics object's collision settings.
#include <json/json.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>

#include "api/zylAPI.h"
#include "api/zyl_internal.h"
#include "dispatcher/dispatch_robots.h"
#include "dynamics/dynamics.h"
#include "dynamics/identification_trajectory.h"
#include "jobs/job_edit.h"
#include "kinematics/robot_type.h"
#include "motion/follow_task.h"
#include "robot/axis_monitors.h"
#include "robot/follow_state.h"

namespace {

using namespace zylint;

constexpr int kRangeSettleMs = 10;
// A follow that does not report its end within this is left to its task.
constexpr int kFollowEndWaitMs = 10000;

// The first axis of values outside its software limits (1-based), 0 when all are within.
int firstAxisOutside(const Robot& robot, int group, int count, const double* values)
{
    for (int i = 0; i < count; ++i) {
        const JointParam p = robot.getJointParam(group, i);
        if (values[i] > p.PosSWLimit || values[i] < p.NegSWLimit) return i + 1;
    }
    return 0;
}

std::string boundText(bool given, double value)
{
    if (!given) return std::string();
    std::ostringstream out;
    out << value;
    return out.str();
}

// Robot 1 and the dynamics object: -102 when either is missing.
Dynamics* dynamicsOfRobot1() { return robot1() ? Dynamics::instance() : nullptr; }

}  // namespace

int Zyl_PosReachable(Zyl_Position& pos, Zyl_SyncPosition ext, bool* reachable)
{
    if (!robot1()) return MISSING;
    if (notReady()) return REFUSED;
    if (reachable == nullptr) return RANGE;
    return testReachable(pos, ext, *reachable);
}

namespace zylint {

int testReachable(const Zyl_Position& pos, const Zyl_SyncPosition& ext, bool& reachable)
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    if (notReady()) return REFUSED;
    // A position of no coordinate type would be tested by nothing and found reachable.
    if (pos.coord < 0 || pos.coord > 3 || ext.coord < 0 || ext.coord > 3) return RANGE;
    // NaN passes every limit test.
    if (!finite({pos.values[0], pos.values[1], pos.values[2], pos.values[3], pos.values[4], pos.values[5],
                 pos.values[6], ext.values[0], ext.values[1], ext.values[2], ext.values[3], ext.values[4]}))
        return RANGE;
    reachable = true;
    const int robotNumber = 1;
    const int axes = std::min(robot->robotAxisNum(), 7);
    double joints[7] = {};
    bool haveJoints = false;
    if (pos.coord == 0) {
        for (int i = 0; i < 7; ++i) joints[i] = pos.values[i];
        haveJoints = true;
    } else {
        // A Cartesian target is tested by its joints: one the arm cannot take is not reachable.
        // A tool or user frame target is first taken to the base frame as a move takes it.
        double values[14] = {};
        double pose[14] = {};
        double solved[14] = {};
        for (int i = 0; i < 7; ++i) values[i] = pos.values[i];
        if (!robot->posToMCS(pos.coord, values, pose, false)) return RANGE;
        if (!finite({pose[0], pose[1], pose[2], pose[3], pose[4], pose[5], pose[6]})) return RANGE;
        if (!robot->MCStoACS(pose, solved, false)) {
            log_e("robotJob", "机器人%d运动目标不可到达MOVJ", robotNumber);
            reachable = false;
            return OK;
        }
        for (int i = 0; i < 7; ++i) joints[i] = solved[i];
        haveJoints = true;
    }
    for (int i = 0; i < 7; ++i)
        if (haveJoints && !std::isfinite(joints[i])) return RANGE;
    if (haveJoints && axes > 0) {
        if (const int axis = firstAxisOutside(*robot, 0, axes, joints); axis != 0) {
            log_e("robotJob", "机器人%d轴%d超限MOVJ", robotNumber, axis);
            reachable = false;
            return OK;
        }
    }
    const int external = std::min(robot->externalAxisNum(), 5);
    if (ext.coord == 0 && external > 0) {
        if (const int axis = firstAxisOutside(*robot, 1, external, ext.values); axis != 0) {
            log_e("robotJob", "机器人%d外部轴%d超限MOVJ", robotNumber, axis);
            reachable = false;
        }
    }
    return OK;
}

}  // namespace zylint

int Zyl_SetRobotRange(bool hasMaxX, double maxX, bool hasMinX, double minX, bool hasMaxY, double maxY, bool hasMinY,
                      double minY, bool hasMaxZ, double maxZ, bool hasMinZ, double minZ)
{
    return guardJson("Zyl_SetRobotRange", OK, [&]() -> int {
        std::shared_ptr<Robot> robot;
        if (linkMissing() || controller == nullptr || !(robot = robot1())) return MISSING;
        if (notReady() || servoRunning(*robot)) return REFUSED;
        const std::pair<bool, double> bounds[] = {{hasMaxX, maxX}, {hasMinX, minX}, {hasMaxY, maxY},
                                                  {hasMinY, minY}, {hasMaxZ, maxZ}, {hasMinZ, minZ}};
        for (const auto& [given, value] : bounds)
            if (given && !std::isfinite(value)) return RANGE;
        Json::Value range(Json::objectValue);
        range["maxX"] = boundText(hasMaxX, maxX);
        range["minX"] = boundText(hasMinX, minX);
        range["maxY"] = boundText(hasMaxY, maxY);
        range["minY"] = boundText(hasMinY, minY);
        range["maxZ"] = boundText(hasMaxZ, maxZ);
        range["minZ"] = boundText(hasMinZ, minZ);
        Json::Value file;
        if (dispatchRobots().readModelFile(1, file) && file.isObject()) {
            file["Range"]["robotRange"] = range;
            (void)dispatchRobots().modifyModelFile(1, file);
            robot->updateRobotRange();
        }
        sleepMs(kRangeSettleMs);
        return OK;
    });
}

int Zyl_GetPosConfig(const double joints[], int* config)
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    if (notReady()) return REFUSED;
    if (joints == nullptr || config == nullptr) return RANGE;
    if (!finite({joints[0], joints[2], joints[4]})) return RANGE;
    if (robot->robotType() != R_GENERAL_6S) {
        *config = 0;
        return OK;
    }
    const auto inner = [](double deg) { return deg > -90.0 && deg < 90.0 ? 1 : 0; };
    *config = 1 + 4 * inner(joints[0]) + 2 * inner(joints[2]) + inner(joints[4]);
    return OK;
}

int Zyl_GetActualTorque(double* values)
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    if (notReady()) return REFUSED;
    if (values == nullptr) return RANGE;
    double all[AXIS_TABLE_SIZE] = {};
    robot->monitorState().getActualTorque(all);
    for (int i = 0; i < robot->robotAxisNum() && i < AXIS_TABLE_SIZE; ++i) values[i] = all[i];
    return OK;
}

int Zyl_GetSyncActualTorque(double* values)
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    if (notReady()) return REFUSED;
    if (values == nullptr) return RANGE;
    double all[AXIS_TABLE_SIZE] = {};
    robot->monitorState().getSyncActualTorque(all);
    for (int i = 0; i < robot->externalAxisNum() && i < AXIS_TABLE_SIZE; ++i) values[i] = all[i];
    return OK;
}

// Size and speed in percent. A value below 1 is refused as well as one above 100: the
// trajectory's point count divides by the speed.
int Zyl_SetIdentifyTrajParam(int traSize, int traVel, double* zMax, double* zMin)
{
    if (!robot1()) return MISSING;
    if (notReady()) return REFUSED;
    if (traSize < 1 || traSize > 100 || traVel < 1 || traVel > 100 || zMax == nullptr || zMin == nullptr) return RANGE;
    Dynamics* dynamics = dynamicsOfRobot1();
    if (dynamics == nullptr) return MISSING;
    dynamics->setTraSize(traSize);
    dynamics->setTraVel(traVel);
    // The range task answers the pendant when it is done; the caller gets the range known now.
    idtraj::startZRangeTask();
    *zMax = dynamics->getZMax();
    *zMin = dynamics->getZMin();
    return OK;
}

int Zyl_StartDynamicIdentify()
{
    if (!robot1()) return MISSING;
    if (notReady()) return REFUSED;
    Dynamics* dynamics = dynamicsOfRobot1();
    if (dynamics == nullptr) return MISSING;
    dynamics->startIdentifyTask(1);
    return OK;
}

int Zyl_StartDynamicIdentifyMode10()
{
    Dynamics* dynamics = dynamicsOfRobot1();
    if (dynamics == nullptr) return MISSING;
    dynamics->startIdentifyTask(10);
    return OK;
}

int Zyl_GetDynamicIdentifyError(double values[60])
{
    const Dynamics* dynamics = dynamicsOfRobot1();
    if (dynamics == nullptr) {
        if (values != nullptr)
            for (int i = 0; i < 60; ++i) values[i] = 0.0;
        return MISSING;
    }
    if (values == nullptr) return RANGE;
    dynamics->getIdentifyError(values);
    return OK;
}

int Zyl_StopDynamicIdentify()
{
    Dynamics* dynamics = dynamicsOfRobot1();
    if (dynamics == nullptr) return MISSING;
    dynamics->setIdentifyStop(1);
    return OK;
}

int Zyl_SetCollisionThreshold(const double thresholds[6])
{
    return guardJson("Zyl_SetCollisionThreshold", OK, [&]() -> int {
        if (!robot1()) return MISSING;
        if (notReady()) return REFUSED;
        Dynamics* dynamics = dynamicsOfRobot1();
        if (dynamics == nullptr) return MISSING;
        if (thresholds == nullptr) return RANGE;
        // As the pendant's setting: a negative threshold is refused.
        for (int i = 0; i < 6; ++i)
            if (!std::isfinite(thresholds[i]) || thresholds[i] < 0.0) return RANGE;
        Json::Value file;
        if (dispatchRobots().readModelFile(1, file) && file.isObject()) {
            Json::Value& list = file["Dynamic"]["Colli_Detec"];
            for (int i = 0; i < 6; ++i) list[static_cast<Json::ArrayIndex>(i)] = thresholds[i];
            (void)dispatchRobots().modifyModelFile(1, file);
        }
        dynamics->readColliDetecThreshold();
        return OK;
    });
}

int Zyl_SetCollisionDetectSwitch(bool on)
{
    return guardJson("Zyl_SetCollisionDetectSwitch", OK, [&]() -> int {
        Dynamics* dynamics = dynamicsOfRobot1();
        if (dynamics == nullptr) return MISSING;
        Json::Value file;
        if (dispatchRobots().readModelFile(1, file) && file.isObject()) {
            file["Dynamic"]["switch"] = on;
            (void)dispatchRobots().modifyModelFile(1, file);
        }
        dynamics->startCollisionTasks();
        return OK;
    });
}

int Zyl_GetCollisionDetectSwitch(bool* out)
{
    Dynamics* dynamics = dynamicsOfRobot1();
    if (dynamics == nullptr) return MISSING;
    if (out == nullptr) return RANGE;
    *out = dynamics->isCollisionSwitchOn();
    return OK;
}

int Zyl_StartSyncFollow(int axis, double value)
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    if (axis < 1 || axis > robot->externalAxisNum() || !std::isfinite(value)) return RANGE;
    // As the EXTMOV CONST instruction: the group follows at the constant speed.
    extMovConstStart(*robot, axis, value);
    return OK;
}

int Zyl_SetSyncSingleTurn(int axis)
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    if (axis < 1 || axis > robot->externalAxisNum()) return RANGE;
    // The robot writes the zero into the model file it reads first: an unreadable file is its
    // failure.
    Json::Value file;
    if (!dispatchRobots().readModelFile(1, file) || !file.isObject()) return REFUSED;
    // The axis's drives keep their reading as its zero: the software zeroing of this axis alone.
    robot->encoderResetSync(axis, false);
    return OK;
}

int Zyl_StopSyncFollow()
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot) return MISSING;
    FollowState& follow = robot->followState();
    if (!follow.followRunning.load()) return -1;
    robot->requestFollowEnd();
    robot->giveSemFollow();
    sleepMs(static_cast<unsigned>(200 * std::max(1, ControllerState::get().m_controlCycleMs.load())));
    const std::shared_ptr<RobotJob> job = job1();
    for (int waited = 0; waited < kFollowEndWaitMs; waited += 5) {
        if (!follow.followRunning.load() || robot->cancelRobotTask.load()) break;
        if (job && job->jobRunState().stopRequest.load()) break;
        sleepMs(5);
    }
    return OK;
}

int Zyl_IsSyncFollowRunning(bool* out)
{
    const std::shared_ptr<Robot> robot = robot1();
    if (!robot || JobEdit::getJobEdit(1) == nullptr) return MISSING;
    if (out == nullptr) return RANGE;
    *out = robot->followState().followRunning.load();
    return OK;
}
