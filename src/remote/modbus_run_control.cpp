// The PLC's run commands: program start, stop and pause of one robot, of the current robot and
// of every robot, queued as pendant requests or, working together with the IO remote control,
// raised as its triggers; and the reset moves of the run task.
#include <json/value.h>

#include <algorithm>
#include <memory>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "jobs/robot_job.h"
#include "remote/io_control.h"
#include "remote/io_control_task.h"
#include "remote/modbus_comm.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/run_state.h"

namespace ModbusSpace {

namespace {

using R = MbRow::Row;

constexpr int COMMAND_STOP = 0;
constexpr int COMMAND_START = 1;
constexpr int COMMAND_PAUSE = 2;
constexpr int COMMAND_CONTINUE = 3;
constexpr int COMMAND_START_AT_LINE = 4;

// What the commands test of a robot, read once per command.
struct RunFacts {
    int servo = 0;
    int status = JOB_STOPPED;
    bool cancelling = false;

    // An off or faulted servo cannot run a program.
    bool usable() const { return servo == SERVO_READY || servo == SERVO_RUNNING; }
    bool runningOn() const { return status == JOB_RUNNING && !cancelling; }
};

RunFacts factsOf(int robot)
{
    RunFacts f;
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) {
        f.servo = r->getServoState();
        f.cancelling = r->cancelRobotTask.load();
    }
    if (const std::shared_ptr<RobotJob> j = getRobotJob(robot)) f.status = j->m_state.programRunStatus.load();
    return f;
}

bool isStartCommand(int v) { return v == COMMAND_START || v == COMMAND_CONTINUE || v == COMMAND_START_AT_LINE; }

bool validJobNumber(int n) { return n >= 1 && n <= EXTERN_PROGRAM_NUM; }

// A robot without an IO remote control is never at its safe position.
bool atSafePosition(int robot) { return checkRobotStartPos(robot - 1); }

enum class Trigger { START, STOP, PAUSE };

void raiseTrigger(int robot, Trigger t, int number = 0)
{
    const std::shared_ptr<IoControl> io = ioControlOf(robot - 1);
    if (!io) return;
    switch (t) {
    case Trigger::START:
        // The IO remote control knows only its ten stations: larger numbers it ignores.
        setRemoteStartTrigger(*io, static_cast<unsigned>(number));
        break;
    case Trigger::STOP: setRemoteStopTrigger(*io); break;
    case Trigger::PAUSE: setRemotePauseTrigger(*io); break;
    }
}

}  // namespace

void ModbusComm::queueProgramStart(int robot, int number, int command, int line)
{
    Json::Value p;
    p["robot"] = robot;
    p["jobname"] = getModbusJobName(robot, number);
    p["line"] = command == COMMAND_START_AT_LINE && line != 0 ? line : 1;
    p["index"] = 0;
    p["continueRun"] = command == COMMAND_CONTINUE;
    p["teachState"] = 1;
    queueRequest(0x2501, p);
}

void ModbusComm::queueProgramPause(int robot)
{
    Json::Value p;
    p["type"] = 1;
    p["robot"] = robot;
    queueRequest(0x2401, p);
}

// After the pause: the servo-off ends the paused program; the servo comes back on for the next
// start.
void ModbusComm::queueServoOffAndOn(int robot)
{
    Json::Value p;
    p["robot"] = robot;
    p["status"] = 0;
    queueRequest(0x2001, p);
    p["status"] = 1;
    queueRequest(0x2001, p);
}

void ModbusComm::triggerPosReset(int robot) { setRemotePosResetTrigger(robot - 1, coexistIOControl.load()); }

void ModbusComm::robotRunningControl()
{
    const int count = std::min(ControllerState::get().m_robotSum.load(), MAX_ROBOT_NUM);
    runningControlSingle(count);
    runningControlCurrent(count);
    runningControlAll(count);
}

// One robot's command of the single-robot rows or, with current, of the current robot's row.
void ModbusComm::runCommand(int robot, int v, bool current)
{
    const char* who = current ? "当前机器人" : "机器人";
    const bool coexist = coexistIOControl.load();
    const RunFacts f = factsOf(robot);
    if (v == COMMAND_STOP) {
        if (coexist) {
            raiseTrigger(robot, Trigger::STOP);
        } else if (f.status != JOB_STOPPED) {
            log_i("modbus", "modbus控制:%s%d触发stop", who, robot);
            queueProgramPause(robot);
            queueServoOffAndOn(robot);
        }
        return;
    }
    if (v == COMMAND_PAUSE) {
        if (coexist) {
            raiseTrigger(robot, Trigger::PAUSE);
        } else if (f.status != JOB_PAUSED) {
            log_i("modbus", "modbus控制:%s%d触发pause", who, robot);
            queueProgramPause(robot);
        }
        return;
    }
    if (!isStartCommand(v) || !on(R::robotJobNum)) return;
    const int n = ir(R::robotJobNum, robot - 1);
    if (!validJobNumber(n) || f.runningOn()) return;
    log_i("modbus", "modbus控制:%s%d触发start", who, robot);
    // The current robot's row leaves the servo to the IO remote control.
    if (coexist && (current || f.usable())) {
        raiseTrigger(robot, Trigger::START, n);
        return;
    }
    if (!f.usable()) return;
    const int line = current ? hr(R::currentLineSetCurrent) : hr(R::currentLineSetSingle, robot - 1);
    if (f.status != JOB_STOPPED || v == COMMAND_CONTINUE || atSafePosition(robot))
        queueProgramStart(robot, n, v, line);
    else
        log_i("modbus", "modbus:%s%d启动start失败(%d)", who, robot, f.status);
}

void ModbusComm::runningControlSingle(int count)
{
    if (!on(R::runningControlSingle)) return;
    for (int r = 1; r <= count; ++r) {
        const int v = hr(R::runningControlSingle, r - 1);
        if (v == IDLE_COMMAND) continue;
        runCommand(r, v, false);
        setHr(R::runningControlSingle, r - 1, IDLE_COMMAND);
    }
}

void ModbusComm::runningControlCurrent(int count)
{
    if (!on(R::runningControlCurrent)) return;
    const int v = hr(R::runningControlCurrent);
    if (v == IDLE_COMMAND) return;
    const int p = ir(R::currentRobot);
    // The current robot's number comes from the controller; a row switched off names none.
    if (on(R::currentRobot) && p >= 1 && p <= count) runCommand(p, v, true);
    setHr(R::runningControlCurrent, 0, IDLE_COMMAND);
}

void ModbusComm::runningControlAll(int count)
{
    if (!on(R::runningControlAll)) return;
    const int v = hr(R::runningControlAll);
    if (v == IDLE_COMMAND) return;
    const bool coexist = coexistIOControl.load();
    if (v == COMMAND_STOP) {
        log_i("modbus", "modbus控制:触发全部机器人stop");
        if (coexist) {
            for (int r = 1; r <= count; ++r) raiseTrigger(r, Trigger::STOP);
        } else {
            queueProgramPause(0);
            for (int r = 1; r <= count; ++r) queueServoOffAndOn(r);
        }
    } else if (v == COMMAND_PAUSE) {
        log_i("modbus", "modbus控制:触发全部机器人pause");
        if (coexist) {
            for (int r = 1; r <= count; ++r) raiseTrigger(r, Trigger::PAUSE);
        } else {
            queueProgramPause(0);
        }
    } else if (isStartCommand(v) && on(R::currentRobot) && on(R::robotJobNum)) {
        log_i("modbus", "modbus控制:触发全部机器人start");
        bool safe = true;
        for (int r = 1; r <= count && safe; ++r) {
            if (v == COMMAND_CONTINUE || factsOf(r).status != JOB_STOPPED || atSafePosition(r)) continue;
            log_e("modbus", "modbus控制:机器人%d不在安全位置", r);
            safe = false;
        }
        // While the current robot's job task is being ended no robot starts.
        const bool cancelling = factsOf(ir(R::currentRobot)).cancelling;
        for (int r = 1; safe && !cancelling && r <= count; ++r) {
            if (!factsOf(r).usable()) continue;
            const int n = ir(R::robotJobNum, r - 1);
            if (coexist)
                raiseTrigger(r, Trigger::START, n);
            else if (validJobNumber(n))
                queueProgramStart(r, n, v, hr(R::currentLineSetSingle, r - 1));
        }
    }
    setHr(R::runningControlAll, 0, IDLE_COMMAND);
}

}  // namespace ModbusSpace
