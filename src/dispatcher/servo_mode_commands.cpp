// Servo, operating mode, teach type, coordinate and deadman commands.
#include <json/value.h>

#include <algorithm>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "pendant/deadman.h"
#include "robot/run_state.h"

#define DSP_LOG(level, tag, func, ...) \
    elog_output((level), (tag), "Teach_Box/Connection/cmdParsing", (func), __LINE__, __VA_ARGS__)

namespace {

constexpr int RESET_ON_MODE_SWITCH = 2;
constexpr int DRAG_3D_MOUSE = 1;
constexpr int DRAG_TORQUE = 2;

void servoStatusSet(Dispatcher& d)
{
    int robot;
    int status;
    if (!d.parseRequest() || !d.checkRobotNumber(robot, MAX_ROBOT_NUM, true) || !d.intArg("status", status)) return;
    DispatchRobots& robots = dispatchRobots();
    if (status == 1) {
        robots.requestServoStatus(robot, 1);
    } else if (robots.robotStatus(robot).jobRunStatus == JOB_RUNNING) {
        d.sendMsg(MSG_MOT_SWITCH_WHILE_RUNNING, robot);
    } else {
        robots.jobClear(robot);
        robots.manEnd(robot);
        robots.requestServoStatus(robot, 0);
    }
    robots.sendServoStatus(robot);
}

void servoStatusQuery(Dispatcher& d)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    dispatchRobots().sendServoStatus(robot);
}

void replyMode(Dispatcher& d)
{
    d.replyJson["mode"] = dispatchRobots().controllerModes().teachState;
    d.sendReply(0x2103);
}

void operatingModeSet(Dispatcher& d)
{
    int mode;
    if (d.parseRequest() && d.intArg("mode", mode)) {
        if (mode < MODE_TEACH || mode > MODE_RUN) {
            d.parseState = PARSE_PARAM_ERROR;
        } else {
            changeOperatingMode(mode);
        }
    }
    replyMode(d);
}

// Sets "3DMouse"."enable" in the controller file; false when the file cannot be read.
bool setThreeDMouseEnable(bool enable)
{
    Json::Value file;
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, file) < 0) return false;
    file["3DMouse"]["enable"] = enable;
    jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, file);
    return true;
}

void teachTypeSet(Dispatcher& d)
{
    int type;
    if (!d.parseRequest() || !d.intArg("teachType", type)) return;
    DispatchRobots& robots = dispatchRobots();
    const int robot = robots.controllerModes().robotNumber;
    if (robot != 1) {
        const MessageRecord onlyOne(MSG_ONE_ROBOT_ONLY, 0);
        sendMsgToTeachBox(onlyOne, false);
        ilog_msg("dynamics", onlyOne);
        return;
    }
    if (robots.dragStartedFromIo(robot)) return;
    if (type == 0) {
        if (robots.readModelFile(robot, d.fileJson)) {
            const int dragMode = jsonInt(jsonMember(d.fileJson, "drag_mode"));
            if (dragMode == DRAG_3D_MOUSE) {
                if (setThreeDMouseEnable(false)) robots.threeDMouseReadParams();
            } else if (dragMode == DRAG_TORQUE) {
                robots.setDragMode(0);
            }
        }
        robots.setTeachType(robot, 0);
    } else if (type == 1 && robots.readModelFile(robot, d.fileJson)) {
        switch (jsonInt(jsonMember(d.fileJson, "drag_mode"))) {
        case DRAG_3D_MOUSE:
            if (!setThreeDMouseEnable(true)) {
                d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
                return;
            }
            robots.setTeachType(robot, 1);
            robots.initThreeDMouse();
            break;
        case DRAG_TORQUE:
            if (!typeRow(robots.robotType(robot)).torqueDrag) {
                d.sendMsg(MSG_DRAG_MODEL_UNSUPPORTED, 0);
            } else if (!robots.dynamicsIdentified()) {
                d.sendMsg(MSG_DRAG_NOT_IDENTIFIED, 0);
            } else {
                robots.setDragMode(1);
                robots.setTeachType(robot, 1);
                robots.startDragTeach();
            }
            break;
        case 0: d.sendMsg(MSG_NO_DRAG_MODE, 0); break;
        default: break;
        }
    }
}

void teachTypeQuery(Dispatcher& d)
{
    DispatchRobots& robots = dispatchRobots();
    d.replyJson["teachType"] = robots.teachType(robots.controllerModes().robotNumber);
    d.sendReply(0x2106);
}

// The body of 0x2202; it checks the robot itself.
void replyCoord(Dispatcher& d)
{
    int robot;
    if (!d.checkRobotNumber(robot, 0, true)) return;
    d.replyJson["robot"] = jsonMember(d.requestJson, "robot");
    d.replyJson["coord"] = dispatchRobots().coordSelect(robot);
    d.sendReply(0x2203);
}

void coordSet(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int robot;
    int coord;
    if (d.checkRobotNumber(robot, 0, true) && d.intArg("coord", coord) && coord >= 0 && coord <= 3) {
        dispatchRobots().setCoordSelect(robot, coord);
        DSP_LOG(ELOG_LVL_INFO, "robot", "cmdParsing", "设置机器人%d坐标系为%d\n", robot, coord);
    } else {
        d.parseState = PARSE_PARAM_ERROR;
    }
    replyCoord(d);
}

void coordQuery(Dispatcher& d)
{
    if (d.parseRequest()) replyCoord(d);
}

void replyDeadman(Dispatcher& d)
{
    d.replyJson["deadman"] = deadmanStateValue();
    d.sendReply(CMD_DEADMAN_STATE);
}

void deadmanEvent(Dispatcher& d)
{
    int pressed;
    if (dispatchRobots().controllerModes().teachState == MODE_TEACH && d.parseRequest() &&
        d.intArg("deadman", pressed)) {
        if (pressed == 0 || pressed == 1)
            DeadmanSupervisor::get().pendantEvent(pressed == 1);
        else
            d.parseState = PARSE_PARAM_ERROR;
    }
    replyDeadman(d);
}

void deadmanModeSet(Dispatcher& d)
{
    int mode;
    int portOne = 0;
    int portTwo = 0;
    if (!d.parseRequest() || !d.intArg("deadmanMode", mode)) return;
    if (mode == 1 && (!d.intArg("deadmanPortOne", portOne) || !d.intArg("deadmanPortTwo", portTwo))) return;
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, d.fileJson) < 0) return;
    d.fileJson["deadmanMode"] = mode;
    if (mode == 1) {
        d.fileJson["deadmanPortOne"] = portOne;
        d.fileJson["deadmanPortTwo"] = portTwo;
    }
    DeadmanSupervisor::get().setMode(mode, portOne, portTwo);
    DSP_LOG(ELOG_LVL_INFO, "file", "cmdParsing", "修改控制器启动配置参数文件");
    jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, d.fileJson);
}

void deadmanModeQuery(Dispatcher& d)
{
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, d.fileJson) >= 0) {
        for (const char* key : {"deadmanMode", "deadmanPortOne", "deadmanPortTwo"})
            d.replyJson[key] = jsonMember(d.fileJson, key);
    }
    d.sendReply(0x2306);
}

void robotDeadmanPress(Dispatcher& d)
{
    int robot;
    if (d.parseRequest() && d.checkRobotNumber(robot)) dispatchRobots().manBeg(robot);
}

void robotDeadmanRelease(Dispatcher& d)
{
    int robot;
    if (d.parseRequest() && d.checkRobotNumber(robot)) dispatchRobots().manEnd(robot);
}

void robotTypeQuery(Dispatcher& d)
{
    DispatchRobots& robots = dispatchRobots();
    d.replyJson["type"] = robots.robotType(robots.controllerModes().robotNumber);
    d.sendReply(0x2e03);
}

void robotSumQuery(Dispatcher& d)
{
    d.replyJson["sum"] = dispatchRobots().controllerModes().robotSum;
    d.sendReply(0x2e06);
}

}  // namespace

void changeOperatingMode(int mode)
{
    DispatchRobots& robots = dispatchRobots();
    const ControllerModes modes = robots.controllerModes();
    const int previous = modes.teachState;
    if (mode == previous) return;
    robots.setRequestedTeachState(mode);
    if (previous == MODE_REMOTE) robots.resetRemoteProgQueue();
    const int current = modes.robotNumber;
    // Every moving arm stops on its stop ramp at once, as under the stop key: the clears below
    // then wait for those ramps alone, not for the moves to run out, and no request waits
    // behind them that long.
    for (int n = 1; n <= robotCount(); ++n) {
        if (!robots.robotFacts(n).exists) continue;
        const RobotStatus status = robots.robotStatus(n);
        if (status.runState == RUN_RUNNING || status.jobRunStatus == JOB_RUNNING) robots.jobStop(n);
    }
    for (int n = 1; n <= robotCount(); ++n) {
        if (!robots.robotFacts(n).exists) continue;
        robots.leaveDynamicsModes(n);
        robots.setTeachType(current, 0);
        const int noted = robots.robotStatus(current).jobRunStatus;
        robots.cancelAppendRun(n);
        robots.jobClear(n);
        robots.manEnd(n);
        if (noted != 0 && robots.checkIOResetEnable(n, RESET_ON_MODE_SWITCH)) robots.jobClearRunStatus(n);
        robots.setMotionHold(n, 0);
        if (robots.robotStatus(n).servoState == SERVO_ERROR) robots.requestJogStop(n);
        if (mode == MODE_REMOTE) robots.setRunSpeedStage(n, static_cast<int>(robots.remoteDefaultSpeed(n)));
        if (noted != 0) robots.setIOResetOutput(n, RESET_ON_MODE_SWITCH);
        robots.punchModeChanged(n, mode);
    }
    if (robots.controllerModes().robotMode == 1) robots.setRobotModeAndNumber(0, current);
    robots.setTeachState(mode);
    robots.setRequestedTeachState(-1);
    if (mode == MODE_RUN && robots.controllerModes().runModeAutoManBeg) {
        for (int n = 1; n <= robotCount(); ++n)
            if (robots.robotFacts(n).exists) robots.manBeg(n);
    }
}

void registerServoModeCommands(Dispatcher& d)
{
    d.addHandler(0x2001, servoStatusSet);
    d.addHandler(0x2002, servoStatusQuery);
    d.addHandler(0x2101, operatingModeSet);
    d.addHandler(0x2102, replyMode);
    d.addHandler(0x2104, teachTypeSet);
    d.addHandler(0x2105, teachTypeQuery);
    d.addHandler(0x2201, coordSet);
    d.addHandler(0x2202, coordQuery);
    d.addHandler(0x2301, deadmanEvent);
    d.addHandler(0x2302, replyDeadman);
    d.addHandler(0x2304, deadmanModeSet);
    d.addHandler(0x2305, deadmanModeQuery);
    d.addHandler(0x2311, robotDeadmanPress);
    d.addHandler(0x2314, robotDeadmanRelease);
    d.addHandler(0x2e02, robotTypeQuery);
    d.addHandler(0x2e05, robotSumQuery);
}
