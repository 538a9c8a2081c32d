// The Modbus teach task: a PLC teaches the current robot without a pendant (run control, robot
// choice, enabling switch, jog, coordinates, tool, teach speed, the edited job and its lines).
#include <json/value.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "jobs/job_edit.h"
#include "jobs/robot_job.h"
#include "kinematics/robot_type.h"
#include "pendant/deadman.h"
#include "pendant/robot_access.h"
#include "remote/controller_numbers.h"
#include "remote/modbus_comm.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/run_state.h"

namespace ModbusSpace {

namespace {

using R = MbRow::Row;

constexpr int AXIS_DATA_REGISTERS = 12;
constexpr int TEACH_SPEED_MAX = 103;

std::shared_ptr<Robot> currentRobotObject() { return robotOfNumber(currentRobotNumber()); }

int currentJogCoord()
{
    std::shared_ptr<RobotJob> j = getRobotJob(currentRobotNumber());
    return j ? j->m_state.jogCoord.load() : 0;
}

// 1 to 100 the jog speed, 101 to 103 the inching settings.
int teachSpeedCode()
{
    std::shared_ptr<Robot> r = currentRobotObject();
    if (!r) return 0;
    const int micro = r->jogState().microDotSpeed.load();
    return micro < 0 ? 100 - micro : r->jogState().jogSpeedStage.load();
}

int fasterTeachStep(int c)
{
    if (c == 103) return 102;
    if (c == 102) return 101;
    if (c == 101) return 1;
    return firstStepAbove(c);
}

int slowerTeachStep(int c)
{
    if (c == 102 || c == 103) return 103;
    if (c == 101) return 102;
    if (c == 1) return 101;
    return lastStepBelow(c);
}

// Four-axis arms: the rotation about Z is their fourth Cartesian value.
bool fourAxisCartesian(RobotType type)
{
    switch (type) {
    case R_SCARA:
    case R_FOURAXIS_PALLET:
    case R_FOURAXIS:
    case R_SCARA_1:
    case R_FOURAXIS_PALLET_1:
    case R_FOUR_CARTESIAN_COORDINATE: return true;
    default: return false;
    }
}

}  // namespace

int ModbusComm::currentServoState()
{
    std::shared_ptr<Robot> r = currentRobotObject();
    return r ? r->getServoState() : 0;
}

int ModbusComm::currentRunStatus()
{
    std::shared_ptr<RobotJob> j = getRobotJob(currentRobotNumber());
    return j ? j->m_state.programRunStatus.load() : JOB_STOPPED;
}

bool ModbusComm::servoUsableAndStopped()
{
    const int servo = currentServoState();
    return (servo == SERVO_READY || servo == SERVO_RUNNING) && currentRunStatus() == JOB_STOPPED;
}

void ModbusComm::queueInts(int code, std::initializer_list<std::pair<const char*, int>> fields)
{
    Json::Value p(Json::objectValue);
    for (const auto& f : fields) p[f.first] = f.second;
    queueRequest(code, p);
}

void* robotTeachTask(void* arg)
{
    static_cast<ModbusComm*>(arg)->robotTeach();
    return nullptr;
}

void ModbusComm::robotTeach()
{
    log_i("modbus", "Modbus:启动modbusRobotTeachThread任务");
    for (;;) {
        const bool pendant = ControllerState::get().m_teachBoxConnected.load();
        const int mode = ControllerState::get().m_teachState.load();
        if (!isReceiving() || (pendant && mode != MODE_REMOTE)) {
            log_i("modbus", "modbusRobotTeach:等待modbus连接");
            (void)takeSem(&teachWakeSem, 0);
            log_i("modbus", "modbusRobotTeach:modbus已连接");
        } else if (pendant || mode != MODE_TEACH) {
            log_i("modbus", "modbusRobotTeach:等待切换为示教模式");
            (void)takeSem(&teachWakeSem, 0);
            log_i("modbus", "modbusRobotTeach:已切换为示教模式");
        } else {
            teachPass();
            sleepMs(100);
            continue;
        }
        setHr(R::operationModeSelect, 0, 0);
        setHr(R::robotSelect, 0, currentRobotNumber());
        setIr(R::currentRobot, 0, currentRobotNumber());
        resetTeachRegisters();
    }
}

void ModbusComm::resetTeachRegisters()
{
    const int code = teachSpeedCode();
    setHr(R::teachSpeedSetCurrent, 0, code);
    setIr(R::teachSpeedRealCurrent, 0, code);
    setHr(R::powerEnableControl, 0, 0);
    setHr(R::jogAxisControl, 0, IDLE_COMMAND);
    if (configuredRobotCount() > 1) {
        setIr(R::instrCanModify, 0, 0);
        writeText(R::curInstrContent, 0, false, std::string(), LINE_TEXT_BYTES);
        writeText(R::jobCurPosName, 0, false, std::string(), POINT_NAME_BYTES);
        for (int k = 0; k < AXIS_DATA_REGISTERS; ++k) setIr(R::jobCurPosAxisData, k, 0);
        setHr(R::robotJobSelectCurrent, 0, 0);
        setIr(R::robotJobNumCurrent, 0, 0);
        setHr(R::robotJobSetCurrent, 0, 0);
        if (JobEdit* edit = JobEdit::getJobEdit(currentRobotNumber())) edit->closeJobAndForgetIt();
    }
    updateJobNameLists();
    setHr(R::switchCoordCurrent, 0, 0);
    setHr(R::setCoordCurrent, 0, 0);
    setHr(R::moveInstrType, 0, 0);
    setHr(R::moveInstrSpeed, 0, 10);
    setHr(R::moveInstrPL, 0, 0);
    std::shared_ptr<Robot> robot = currentRobotObject();
    lastToolNum = robot ? robot->curToolNum() : 0;
    setHr(R::toolCurrent, 0, lastToolNum);
    setHr(R::triggerStepRun, 0, 0);
}

void ModbusComm::teachPass()
{
    const int robots = configuredRobotCount();
    const int current = currentRobotNumber();
    if (on(R::operationModeSelect) && hr(R::operationModeSelect) != 0) {
        if (hr(R::operationModeSelect) != 2) {
            setHr(R::operationModeSelect, 0, 0);
        } else {
            setHr(R::operationModeSelect, 0, 0);
            log_i("modbus", "modbus控制:切换为运行模式");
            queueInts(0x2401, {{"type", 1}, {"robot", 0}});
            queueInts(0x2301, {{"deadman", 0}});
            queueInts(0x2101, {{"mode", 1}});
            queueInts(0x5001, {{"mode", robots > 1 ? 1 : 0}, {"robot", current}});
            for (int i = 0; i < 10 && ControllerState::get().m_teachState.load() == MODE_TEACH; ++i) sleepMs(100);
            giveSem(&runWakeSem);
            return;
        }
    }
    if (on(R::robotSelect)) {
        const int wanted = hr(R::robotSelect);
        if (wanted != current) {
            if (wanted >= 1 && wanted <= robots) {
                log_i("modbus", "modbus控制:切换为单机机器人%d", wanted);
                queueInts(0x2301, {{"deadman", 0}});
                queueInts(0x5001, {{"mode", 0}, {"robot", wanted}});
                sleepMs(50);
                resetTeachRegisters();
            } else {
                setHr(R::robotSelect, 0, current);
            }
        }
    }
    const int pressed = deadmanStateValue() == 1 ? 1 : 0;
    setIr(R::powerEnableState, 0, pressed);
    if (on(R::powerEnableControl)) {
        const int wanted = hr(R::powerEnableControl);
        if (wanted != pressed && (wanted == 0 || wanted == 1)) {
            log_i("modbus", wanted == 0 ? "modbus控制:触发下电指令" : "modbus控制:触发上电指令");
            queueInts(0x2301, {{"deadman", wanted}});
        }
    }
    robotJogAxis();
    if (on(R::switchCoordCurrent) && on(R::coordStateCurrent) && on(R::currentRobot) &&
        hr(R::switchCoordCurrent) == 1) {
        log_i("modbus", "modbus:触发切换坐标系");
        const int c = ir(R::coordStateCurrent);
        queueInts(0x2201, {{"coord", c > 2 ? 0 : c + 1}, {"robot", ir(R::currentRobot)}});
        setHr(R::switchCoordCurrent, 0, 0);
    }
    if (on(R::setCoordCurrent) && on(R::currentRobot) && hr(R::setCoordCurrent) != 0) {
        const int v = hr(R::setCoordCurrent);
        log_i("modbus", "modbus:触发设置坐标系为%d", v);
        queueInts(0x2201, {{"coord", v > 4 ? 0 : v - 1}, {"robot", ir(R::currentRobot)}});
        setHr(R::setCoordCurrent, 0, 0);
    }
    if (on(R::toolCurrent)) {
        if (std::shared_ptr<Robot> robot = currentRobotObject()) {
            if (hr(R::toolCurrent) != lastToolNum) {
                robot->setCurToolNum(hr(R::toolCurrent));
                robot->updateToolTransMatrix();
            }
            lastToolNum = robot->curToolNum();
            setHr(R::toolCurrent, 0, lastToolNum);
        }
    }
    modifyTeachSpeed();
    selectRobotJob();
    JobEdit* edit = JobEdit::getJobEdit(current);
    if (on(R::triggerStepRun) && hr(R::triggerStepRun) != 0) {
        setHr(R::triggerStepRun, 0, 0);
        if (edit && servoUsableAndStopped()) {
            log_i("modbus", "modbus:当前机器人触发单步运行");
            edit->stepRunCurrentLine();
        }
    }
    operationRobotJobCurrentPos();
    operationRobotJobCurrentLocalPos();
    operationRobotJobTeachModifyPos();
    insertCommand();
    if (on(R::deleteCurrentInstr) && hr(R::deleteCurrentInstr) == 1) {
        setHr(R::deleteCurrentInstr, 0, 0);
        if (edit && currentRunStatus() == JOB_STOPPED) {
            log_i("modbus", "modbus:当前机器人删除指令");
            edit->deleteCurrentLine();
        }
    }
}

void ModbusComm::robotJogAxis()
{
    if (!on(R::jogAxisControl)) return;
    const int v = static_cast<int16_t>(hr(R::jogAxisControl));
    if (v == IDLE_COMMAND) return;
    if (v == 0) {
        log_i("modbus", "modbus控制:触发点动停止");
        queueInts(0x2902, {{"axis", 0}});
        setHr(R::jogAxisControl, 0, IDLE_COMMAND);
        lastJogAxis = 0;
        return;
    }
    log_i("modbus", "modbus控制:触发点动命令(%d)", v);
    if (currentServoState() != SERVO_RUNNING || currentRunStatus() != JOB_STOPPED) return;
    int axis = std::abs(v);
    std::shared_ptr<Robot> robot = currentRobotObject();
    if (axis == 6 && currentJogCoord() != 0 && robot && fourAxisCartesian(robot->robotType())) axis = 4;
    if (axis != lastJogAxis) {
        queueInts(0x2902, {{"axis", lastJogAxis}});
        lastJogAxis = axis;
    }
    queueInts(0x2901, {{"axis", axis}, {"direction", v > 0 ? 1 : -1}});
}

void ModbusComm::modifyTeachSpeed()
{
    if (!on(R::teachSpeedRealCurrent)) return;
    const int current = currentRobotNumber();
    auto queueSpeed = [&](int code) { queueInts(0x2601, {{"robot", current}, {"speed", code}}); };
    const int code = teachSpeedCode();
    setIr(R::teachSpeedRealCurrent, 0, code);
    if (on(R::teachSpeedSetCurrent)) {
        const int s = hr(R::teachSpeedSetCurrent);
        if (s != 0 && s <= TEACH_SPEED_MAX && s != code) {
            log_i("modbus", "modbus控制:当前机器人示教速度设置为%d", s);
            queueSpeed(s);
        }
    }
    if (on(R::teachSpeedAddCurrent) && hr(R::teachSpeedAddCurrent) != 0) {
        const int step = fasterTeachStep(code);
        log_i("modbus", "modbus控制:当前机器人示教速度加为%d", step);
        queueSpeed(step);
        setHr(R::teachSpeedAddCurrent, 0, 0);
        setHr(R::teachSpeedSetCurrent, 0, step);
    }
    if (on(R::teachSpeedSubCurrent) && hr(R::teachSpeedSubCurrent) != 0) {
        const int step = slowerTeachStep(code);
        log_i("modbus", "modbus控制:当前机器人示教速度减为%d", step);
        queueSpeed(step);
        setHr(R::teachSpeedSubCurrent, 0, 0);
        setHr(R::teachSpeedSetCurrent, 0, step);
    }
}

void ModbusComm::selectRobotJob()
{
    const int current = currentRobotNumber();
    JobEdit* edit = JobEdit::getJobEdit(current);
    // True when the job of that number is (now) the edited one.
    auto open = [&](int number) {
        const std::string name = getModbusJobName(current, number);
        if (!edit || edit->openJob(name, ".JBR") == JobEdit::OPEN_FAILED) return false;
        log_i("modbus", "modbus控制:当前机器人作业文件更改为%d(name=%s)", number, name.c_str());
        setIr(R::robotJobNumCurrent, 0, number);
        writeText(R::curRobotCurJobName, 0, false, encodeModbusText(name, 64), JOB_NAME_BYTES);
        return true;
    };
    if (on(R::robotJobConfirmCurrent) && on(R::robotJobSelectCurrent) && on(R::robotJobNumCurrent) &&
        hr(R::robotJobConfirmCurrent) != 0) {
        setHr(R::robotJobConfirmCurrent, 0, 0);
        if (open(hr(R::robotJobSelectCurrent))) refreshJobEditRegistersIfReceiving();
    }
    if (on(R::robotJobSetCurrent) && on(R::robotJobNumCurrent) && hr(R::robotJobSetCurrent) != 0) {
        const int number = hr(R::robotJobSetCurrent);
        if (open(number)) {
            setHr(R::robotJobSelectCurrent, 0, number);
            refreshJobEditRegistersIfReceiving();
        }
        setHr(R::robotJobSetCurrent, 0, 0);
    }
}

}  // namespace ModbusSpace
