// Speed, jog and robot-parameter commands.
#include <json/value.h>

#include <cmath>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/pendant_jog.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "pendant/deadman.h"
#include "robot/robot_config_file.h"
#include "robot/run_state.h"

#define DSP_LOG(level, tag, func, ...) \
    elog_output((level), (tag), "Teach_Box/Connection/cmdParsing", (func), __LINE__, __VA_ARGS__)

namespace {

constexpr int ROBOT_AXIS_MAX = 7;
constexpr int FIRST_EXTERNAL_AXIS = 8;
constexpr double JOG_DIRECTION_MIN = 0.01;

// Sent and logged under the tag, formatted with the robot number.
void reportMessage(const char* tag, int code, int robot)
{
    const MessageRecord record(code, robot);
    sendMsgToTeachBox(record, false);
    ilog_msg(tag, record);
}

// Steps 2 to 6 of a speed change; false when the command ends without the final report.
bool applySpeed(Dispatcher& d, int robot)
{
    DispatchRobots& robots = dispatchRobots();
    const bool appendRun = robots.appendRunMode(robot);
    if (!appendRun) {
        if (robots.speedAdjustInProgress(robot)) {
            reportMessage("robotCacl", 0x3310, robot);
            return true;
        }
        if (!robots.checkSpeedModifiable(robot)) return false;
    }
    if (robots.robotStatus(robot).motionKind == MOTION_JOG) {
        reportMessage("robotCacl", 0x1009, robot);
        return true;
    }
    int speed;
    if (!d.intArg("speed", speed)) return true;
    bool written = false;
    if (robots.controllerModes().teachState != MODE_TEACH) {
        if (speed < 1 || speed > 100) {
            d.parseState = PARSE_PARAM_ERROR;
            return true;
        }
        if (robots.runSpeed(robot) != speed) {
            robots.setRunSpeedStage(robot, speed);
            written = true;
        }
        robots.punchSyncRunSpeed(robot);
    } else if (speed >= 1 && speed <= 100) {
        if (speed != robots.jogSpeed(robot) || speed == 1) {
            robots.setJogSpeedStage(robot, speed);
            robots.setMicroDotSpeed(robot, 0);
            written = true;
        }
    } else if (speed >= 101 && speed <= 103) {
        if (robots.jogSpeed(robot) != 1) {
            robots.setJogSpeedStage(robot, 1);
            written = true;
        }
        robots.setMicroDotSpeed(robot, 100 - speed);
    } else {
        d.parseState = PARSE_PARAM_ERROR;
        return true;
    }
    if (written && !appendRun) robots.startAdjustSpeedTask(robot);
    return true;
}

void speedSet(Dispatcher& d)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot, MAX_ROBOT_NUM, true)) return;
    if (applySpeed(d, robot)) dispatchRobots().sendSpeed(robot);
}

void speedQuery(Dispatcher& d)
{
    int robot;
    if (d.parseRequest() && d.checkRobotNumber(robot, MAX_ROBOT_NUM)) dispatchRobots().sendSpeed(robot);
}

bool jogAllowed(DispatchRobots& robots, int robot)
{
    const RobotStatus status = robots.robotStatus(robot);
    return !robots.isQuickStopTriggered(robot) && status.jobRunStatus == JOB_STOPPED && deadmanStateValue() == 1 &&
           !robots.jogBlocked(robot) && status.motionKind != MOTION_PLANNED && status.runState == RUN_STOPPED;
}

// The message naming the state that refused a jog; 0 where the pendant shows it already (a
// quick stop, the deadman released, a jog held at a limit until the key is let go).
int jogRefusalCode(DispatchRobots& robots, int robot)
{
    const RobotStatus status = robots.robotStatus(robot);
    if (robots.isQuickStopTriggered(robot)) return 0;
    if (status.jobRunStatus != JOB_STOPPED) return MSG_JOB_RUNNING;
    if (deadmanStateValue() != 1 || robots.jogBlocked(robot)) return 0;
    if (status.motionKind == MOTION_PLANNED || status.runState == RUN_RUNNING || status.runState == RUN_PAUSED)
        return MSG_PREVIOUS_NOT_ENDED;
    return MSG_SERVO_NOT_RUNNING_FOR_JOG;
}

void jogStart(Dispatcher& d)
{
    DispatchRobots& robots = dispatchRobots();
    const int robot = currentRobot();
    if (!robots.robotFacts(robot).exists) return;
    if (!jogAllowed(robots, robot)) {
        // Told once per key press, not at each of its repeats.
        const int code = jogRefusalCode(robots, robot);
        if (code != 0 && PendantJog::get().firstRefusal(robot)) reportMessage("jogMove", code, robot);
        return;
    }
    if (robots.teachType(robot) == 1) {
        reportMessage("robotJob", 0x433a, 0);
        return;
    }
    int axis;
    double direction;
    if (!d.parseRequest() || !d.intArg("axis", axis) || !d.doubleArg("direction", direction)) return;
    const bool moving = std::fabs(direction) > JOG_DIRECTION_MIN;
    int group;
    int index;
    if (axis >= 1 && axis <= ROBOT_AXIS_MAX && axis <= robots.robotFacts(robot).axisNum && moving) {
        group = 0;
        index = axis - 1;
    } else if (axis >= FIRST_EXTERNAL_AXIS && axis < FIRST_EXTERNAL_AXIS + robots.robotFacts(robot).externalAxisNum &&
               robots.hasExternalAxes(robot) && moving) {
        group = 1;
        index = axis - FIRST_EXTERNAL_AXIS;
    } else {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    PendantJog& jog = PendantJog::get();
    if (!jog.stopped(robot)) {
        robots.setJogCommand(robot, group, index, direction);
        jog.setKeepAliveTicks(DOT_MOVE_KEEP_JOGGING);
        // The jog's output ran dry and ended it while the key stayed down: the repeats would
        // only keep alive a jog that no longer runs. Started again, under the same keep-alive.
        if (robots.takeJogRanDry(robot)) {
            robots.tryTakeJogSem();
            robots.dotMove(index, static_cast<int>(direction), group);
            return;
        }
        DSP_LOG(ELOG_LVL_INFO, "jogMove", "cmdParsing", group == 0 ? "jog move in 0.5s" : "jog move in 0.3s");
        return;
    }
    robots.tryTakeJogSem();
    robots.setJogCommand(robot, group, index, direction);
    robots.dotMove(index, static_cast<int>(direction), group);
    createTask(TaskInfos::dotMoveTimerTask, dotMoveTimerTask, nullptr);
    jog.setStopped(robot, false);
}

// A stop always stops: an unreadable axis zeroes every axis's jog command.
void jogStop(Dispatcher& d)
{
    DispatchRobots& robots = dispatchRobots();
    const int robot = currentRobot();
    int axis = 0;
    if (d.parseRequest()) d.intArg("axis", axis);
    if (axis >= 1 && axis <= ROBOT_AXIS_MAX && axis <= robots.robotFacts(robot).axisNum) {
        robots.setJogCommand(robot, 0, axis - 1, 0.0);
    } else if (axis >= FIRST_EXTERNAL_AXIS && axis < FIRST_EXTERNAL_AXIS + robots.robotFacts(robot).externalAxisNum) {
        robots.setJogCommand(robot, 1, axis - FIRST_EXTERNAL_AXIS, 0.0);
    } else {
        robots.clearJogCommands(robot);
    }
    PendantJog::get().setStopped(robot, true);
    PendantJog::get().setKeepAliveTicks(DOT_MOVE_END_QUIETLY);
}

// The current robot's model file into fileJson; MSG_CONFIG_FILE_RW_FAILED when it cannot be read.

// "AxisNum" within 1 to the file's "totalAxisNum"; its 0-based index.
bool jointAxisIndex(Dispatcher& d, Json::ArrayIndex& index)
{
    int axis;
    if (!d.intArg("AxisNum", axis)) return false;
    if (axis < 1 || axis > jsonInt(jsonMember(d.fileJson, "totalAxisNum"))) {
        d.parseState = PARSE_PARAM_ERROR;
        return false;
    }
    index = static_cast<Json::ArrayIndex>(axis - 1);
    return true;
}

void jogJointSet(Dispatcher& d)
{
    Json::ArrayIndex index;
    if (!d.parseRequest() || !readModel(d) || !jointAxisIndex(d, index)) return;
    DispatchRobots& robots = dispatchRobots();
    const int robot = currentRobot();
    Json::Value entry = jsonElement(jsonMember(jsonMember(d.fileJson, "Jog"), "Joint"), index);
    mergeModelSection(entry, d.requestJson);
    if (!robots.checkJogParam(robot, JogParamKind::JOINT, entry)) {
        d.sendMsg(MSG_DYNAMIC_PARAM_TOO_LARGE, 0);
        return;
    }
    d.fileJson["Jog"]["Joint"][index] = entry;
    (void)writeModelAndRebuild(d, robot, MSG_DYNAMIC_PARAM_TOO_LARGE);
}

void jogJointQuery(Dispatcher& d)
{
    Json::ArrayIndex index;
    if (!d.parseRequest() || !readModel(d) || !jointAxisIndex(d, index)) return;
    d.replyJson = jsonElement(jsonMember(jsonMember(d.fileJson, "Jog"), "Joint"), index);
    d.sendReply(0x2606);
}

void jogRectSet(Dispatcher& d)
{
    if (!d.parseRequest() || !readModel(d)) return;
    DispatchRobots& robots = dispatchRobots();
    const int robot = currentRobot();
    Json::Value rect = jsonMember(jsonMember(d.fileJson, "Jog"), "Rect");
    mergeModelSection(rect, d.requestJson);
    if (!robots.checkJogParam(robot, JogParamKind::RECT, rect)) {
        d.sendMsg(MSG_CARTESIAN_JOG_PARAM_TOO_LARGE, 0);
        return;
    }
    d.fileJson["Jog"]["Rect"] = rect;
    (void)writeModelAndRebuild(d, robot, MSG_CARTESIAN_JOG_PARAM_TOO_LARGE);
}

void jogRectQuery(Dispatcher& d)
{
    if (!readModel(d)) return;
    d.replyJson = jsonMember(jsonMember(d.fileJson, "Jog"), "Rect");
    d.sendReply(0x2609);
}

void jogSensitivitySet(Dispatcher& d)
{
    double sensitivity;
    if (!d.parseRequest() || !readModel(d) || !d.doubleArg("Sensitivity", sensitivity)) return;
    DispatchRobots& robots = dispatchRobots();
    const int robot = currentRobot();
    if (!robots.checkJogParam(robot, JogParamKind::SENSITIVITY, d.requestJson)) {
        d.sendMsg(MSG_JOG_SENSITIVITY_TOO_LARGE, 0);
        return;
    }
    d.fileJson["Jog"]["Sensitivity"] = sensitivity;
    if (robots.modifyModelFile(robot, d.fileJson)) robots.refreshRobotParameter(robot);
}

void jogSensitivityQuery(Dispatcher& d)
{
    if (!readModel(d)) return;
    d.replyJson["Sensitivity"] = jsonDouble(jsonMember(jsonMember(d.fileJson, "Jog"), "Sensitivity"));
    d.sendReply(0x260c);
}

void robotParameterSet(Dispatcher& d)
{
    if (d.parseRequest() && readModel(d)) dispatchRobots().modifyRobotParameter(currentRobot(), d.requestJson);
}

void robotParameterQuery(Dispatcher& d)
{
    if (!readModel(d)) return;
    const Json::Value& f = d.fileJson;
    d.replyJson["interpolationMethod"] = jsonInt(jsonMember(f, "interpolationMethod"));
    d.replyJson["absolutePosResolution"] = jsonDouble(jsonMember(f, "absolutePosResolution"));
    d.replyJson["runDelayTime"] = jsonInt(jsonMember(f, "runDelayTime"));
    d.replyJson["stopTime"] = jsonInt(jsonMember(f, "stopTime"));
    d.sendReply(0x2803);
}

void remoteParameterSet(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    DispatchRobots& robots = dispatchRobots();
    if (robots.readModelFile(currentRobot(), d.fileJson)) robots.modifyRobotParameter(currentRobot(), d.requestJson);
    if (!robots.modifyRemoteJobFileName(d.requestJson)) d.parseState = PARSE_PARAM_ERROR;
}

void remoteParameterQuery(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    DispatchRobots& robots = dispatchRobots();
    if (robots.readModelFile(currentRobot(), d.fileJson))
        d.replyJson["remoteDefaultSpeed"] = jsonDouble(jsonMember(d.fileJson, "remoteDefaultSpeed"));
    if (!robots.sendRemoteJobFileName(d.requestJson, d.replyJson)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    d.sendReply(0x2c03);
}

}  // namespace

void registerSpeedJogCommands(Dispatcher& d)
{
    d.addHandler(0x2601, speedSet);
    d.addHandler(0x2602, speedQuery);
    d.addHandler(0x2604, jogJointSet);
    d.addHandler(0x2605, jogJointQuery);
    d.addHandler(0x2607, jogRectSet);
    d.addHandler(0x2608, jogRectQuery);
    d.addHandler(0x260a, jogSensitivitySet);
    d.addHandler(0x260b, jogSensitivityQuery);
    d.addHandler(0x2801, robotParameterSet);
    d.addHandler(0x2802, robotParameterQuery);
    d.addHandler(0x2901, jogStart);
    d.addHandler(0x2902, jogStop);
    d.addHandler(0x2c01, remoteParameterSet);
    d.addHandler(0x2c02, remoteParameterQuery);
}
