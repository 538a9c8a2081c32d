// Robot 1's external-axis groups: their number and types, their drive and jog parameters,
// the encoder reset and the axis positions.
#include <json/json.h>

#include <cmath>
#include <memory>
#include <vector>

#include "api/zylAPI.h"
#include "api/zyl_internal.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "kinematics/joint_vector.h"
#include "robot/robot.h"

namespace {

constexpr int kSyncOk = 0;
constexpr int kSyncRange = -101;
constexpr int kSyncMissing = -102;
constexpr int kSyncRefused = -103;
constexpr int kServoRunning = 3;

// The shared pointer keeps robot 1 alive for the length of a call, even when the robots are
// re-created meanwhile. Null comes back both for an empty job slot and for a job without a robot,
// so callers have one test to make.
std::shared_ptr<Robot> syncRobot()
{
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    return job ? job->getRobot() : nullptr;
}

// Link, controller and robot 1, then robots ready.
int syncChecks(std::shared_ptr<Robot>& robot)
{
    // The robot is handed out even when a later test fails, so callers use it on kSyncOk alone. A
    // missing link, controller or robot is reported before robots that are not ready.
    robot = syncRobot();
    if (pendantPort() == nullptr || controller == nullptr || !robot) return kSyncMissing;
    if (!StartupStatus::get().robotsReady.load()) return kSyncRefused;
    return kSyncOk;
}

bool allFinite(std::initializer_list<double> values)
{
    for (const double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// Queued as the pendant would send it; the dispatcher stores it and re-creates the robot.
void queueAndWait(int code, const Json::Value& payload) { zylint::queueAndAwaitRecreation(code, payload); }

}  // namespace

// Writes the group layout straight into the controller file and re-creates the robots from it,
// where the parameter setters below queue a message. Types 1 and 3 count one axis and type 2
// counts two: groupCount 2 with types {1, 2} stores syncGroupSum 2, syncSum 3 and syncType [1, 2,
// 0]. A groupCount of 0 is accepted and stores no groups. The arguments are checked before the
// file is opened, so a bad one changes nothing.
int Zyl_SetSyncJointNum(int groupCount, const std::vector<int>& syncType)
{
    std::shared_ptr<Robot> robot;
    robot = syncRobot();
    if (pendantPort() == nullptr || controller == nullptr || !robot) return kSyncMissing;
    if (!StartupStatus::get().robotsReady.load() || robot->getServoState() == kServoRunning) return kSyncRefused;
    // A longer syncType is accepted; its entries past groupCount are neither checked nor stored.
    if (groupCount < 0 || groupCount > 3 || static_cast<size_t>(groupCount) > syncType.size()) return kSyncRange;
    int ones = 0;
    int twos = 0;
    int tracks = 0;
    for (int i = 0; i < groupCount; ++i) {
        const int t = syncType[static_cast<size_t>(i)];
        if (t == 1)
            ++ones;
        else if (t == 2)
            ++twos;
        else if (t == 3)
            ++tracks;
        else
            return kSyncRange;
    }
    // With at most three groups these bounds keep the sum at five axes: {2, 2, 3} gives 5, while
    // {2, 2, 2} would give 6 and is refused.
    if (tracks > 1 || twos > 2) return kSyncRange;
    log_i("file", "读取控制器启动配置参数文件");
    Json::Value root;
    // The whole file is read and edited in memory, so that writing it back keeps the entries this
    // call does not touch.
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, root) < 0) return kSyncRefused;
    Json::Value& sync = root["robot"][0]["axesSync"];
    sync["syncGroupSum"] = groupCount;
    sync["syncSum"] = ones + 2 * twos + tracks;
    // Cleared in full first, or going from three groups to one would leave the old types of the
    // other two behind.
    for (Json::ArrayIndex i = 0; i < 3; ++i) sync["syncType"][i] = 0;
    for (int i = 0; i < groupCount; ++i) {
        const int t = syncType[static_cast<size_t>(i)];
        sync["syncType"][static_cast<Json::ArrayIndex>(i)] = t;
        // A group of one axis has no second drive, so the number at index 1 becomes 0. A type 2
        // group keeps what the file holds there.
        if (t == 1 || t == 3) sync["drivenShaft"][static_cast<Json::ArrayIndex>(i)][1]["num"] = 0;
    }
    log_i("file", "修改控制器启动配置参数文件");
    if (jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, root) < 0) return kSyncRefused;
    (void)zylint::rereadControllerFile();
    Json::Value request(Json::objectValue);
    // The count comes from the file just written and was not changed here, so the same number of
    // robots is built again.
    request["sum"] = root["number"]["robotSum"];
    dispatchRobots().recreateAllRobots(request);
    return kSyncOk;
}

// kSyncOk says that the values passed the checks and the message was handed over; how the
// dispatcher fared with it is not returned. Group and axis are tested against the robot as it
// stands, so the groups have to be set up before their parameters.
int Zyl_SetSyncJointParam(int syncGroupNum, int syncAxisNum, double ReducRatio, int EncoderResolution,
                          double PosSWLimit, double NegSWLimit, double RatedRotSpeed, double RatedDeRotSpeed,
                          double MaxRotSpeed, double MaxDeRotSpeed, double MaxAcc, double MaxDecel, int Direction,
                          int AxisDirection)
{
    std::shared_ptr<Robot> robot;
    if (const int code = syncChecks(robot); code != kSyncOk) return code;
    // The dispatcher stores groups and axes from 1 on.
    if (syncGroupNum < 1 || syncGroupNum > robot->syncGroupNum() || syncAxisNum < 1 ||
        syncAxisNum > robot->getSyncGroupAxisNum(syncGroupNum))
        return kSyncRange;
    // The parameter file is JSON: a value it cannot hold is not queued.
    if (!allFinite({ReducRatio, PosSWLimit, NegSWLimit, RatedRotSpeed, RatedDeRotSpeed, MaxRotSpeed, MaxDeRotSpeed,
                    MaxAcc, MaxDecel}))
        return kSyncRange;
    // Tested after the arguments, so a bad argument gives kSyncRange even while the servo runs.
    if (robot->getServoState() == kServoRunning) return kSyncRefused;
    Json::Value joint(Json::objectValue);
    joint["syncGroupNum"] = syncGroupNum;
    joint["syncAxisNum"] = syncAxisNum;
    joint["ReducRatio"] = ReducRatio;
    joint["EncoderResolution"] = EncoderResolution;
    joint["PosSWLimit"] = PosSWLimit;
    joint["NegSWLimit"] = NegSWLimit;
    joint["RatedRotSpeed"] = RatedRotSpeed;
    joint["RatedDeRotSpeed"] = RatedDeRotSpeed;
    joint["MaxRotSpeed"] = MaxRotSpeed;
    joint["MaxDeRotSpeed"] = MaxDeRotSpeed;
    joint["MaxAcc"] = MaxAcc;
    joint["MaxDecel"] = MaxDecel;
    joint["Direction"] = Direction;
    joint["AxisDirection"] = AxisDirection;
    Json::Value payload(Json::objectValue);
    // The message carries a list of joints; append turns the still empty value into an array with
    // this one entry.
    payload["Joint"].append(joint);
    queueAndWait(0x7021, payload);
    return kSyncOk;
}

// The same checks in the same order as for the joint parameters, but the message is flat: its
// fields stand at the top level, and the axis is named axisNum instead of syncAxisNum.
int Zyl_SetSyncJogJointParam(int syncGroupNum, int axisNum, double MaxSpeed, double MaxAcc)
{
    std::shared_ptr<Robot> robot;
    if (const int code = syncChecks(robot); code != kSyncOk) return code;
    if (syncGroupNum < 1 || syncGroupNum > robot->syncGroupNum() || axisNum < 1 ||
        axisNum > robot->getSyncGroupAxisNum(syncGroupNum) || !allFinite({MaxSpeed, MaxAcc}))
        return kSyncRange;
    if (robot->getServoState() == kServoRunning) return kSyncRefused;
    Json::Value payload(Json::objectValue);
    payload["syncGroupNum"] = syncGroupNum;
    payload["axisNum"] = axisNum;
    payload["MaxSpeed"] = MaxSpeed;
    payload["MaxAcc"] = MaxAcc;
    queueAndWait(0x7024, payload);
    return kSyncOk;
}

int Zyl_SyncEncoderReset(int servoNum, bool clearEncoder)
{
    std::shared_ptr<Robot> robot;
    if (const int code = syncChecks(robot); code != kSyncOk) return code;
    if (servoNum < 0 || servoNum > robot->externalAxisNum()) return kSyncRange;
    const int state = robot->getServoState();
    if (state != 0 && state != 1) return kSyncRefused;
    robot->encoderResetSync(servoNum, clearEncoder);
    // The state is read before the first sleep, so a servo that is not running costs no time. The
    // wait ends after 40 times 5 ms, 200 ms in all, and the result is kSyncOk whatever the state
    // is then.
    for (int i = 0; i < 40 && robot->getServoState() == kServoRunning; ++i) sleepMs(5);
    return kSyncOk;
}

// Only coord 0 is served. On an error code the caller's structure keeps what it held.
int Zyl_GetCurrentSyncPos(int coord, Zyl_SyncPosition& out)
{
    if (coord != 0) return kSyncRange;
    const std::shared_ptr<Robot> robot = syncRobot();
    if (!robot) return kSyncMissing;
    if (!StartupStatus::get().robotsReady.load()) return kSyncRefused;
    const int axes = robot->externalAxisNum();
    if (axes < 1 || axes > 3) return kSyncRange;
    JointVector joints;
    robot->getExternalJointPos(joints);
    out.coord = 0;
    // Places beyond the robot's axes or beyond the returned vector are set to 0.0, so two axes
    // give {a, b, 0, 0, 0} and no old value stays in the caller's structure.
    for (int i = 0; i < 5; ++i) out.values[i] = i < axes && i < static_cast<int>(joints.size()) ? joints[i] : 0.0;
    return kSyncOk;
}
