// Job editing over Modbus: the rows that show the edited job's current point, local position and
// line, and the requests that move, teach, modify and insert through the current robot's editor.
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "joblang/robot_pos.h"
#include "jobs/job_edit.h"
#include "jobs/robot_job.h"
#include "kinematics/ik_config.h"
#include "pendant/robot_access.h"
#include "remote/modbus_comm.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace ModbusSpace {

namespace {

using R = MbRow::Row;

constexpr int POINT_VALUES = 6;
constexpr int MAX_COORD_TYPE = 3;

JobEdit* currentEditor() { return JobEdit::getJobEdit(currentRobotNumber()); }

}  // namespace

void ModbusComm::refreshJobEditRegisters()
{
    refreshJobCurPos();
    refreshJobCurLocalPos();
    refreshInstrIOParams();
    refreshCurInstrContent();
    JobEdit* edit = currentEditor();
    setIr(R::instrCanModify, 0, edit && edit->isCurrentLineEditable() ? 1 : 0);
}

void ModbusComm::refreshJobEditRegistersIfReceiving()
{
    if (isReceiving()) refreshJobEditRegisters();
}

// The current point (local false) or the selected local position into its view rows, the
// teach-modify rows and the point copy.
void ModbusComm::showPoint(bool local)
{
    const R nameRow = local ? R::jobCurLocalPosName : R::jobCurPosName;
    const R coordRow = local ? R::jobCurLocalPosCoord : R::jobCurPosCoord;
    const R configRow = local ? R::jobCurLocalPosConfiguration : R::jobCurPosConfiguration;
    const R dataRow = local ? R::jobCurLocalPosAxisData : R::jobCurPosAxisData;
    if (!on(coordRow) && !on(dataRow) && !on(nameRow) && !on(R::teachModifyPosCoord) && !on(R::teachModifyPosAxisData))
        return;
    JobEdit* edit = currentEditor();
    const std::string name = !edit   ? std::string("NAN")
                             : local ? edit->getCurrentLocalPosName()
                                     : edit->getCurrentPosName();
    writeText(nameRow, 0, false, name, POINT_NAME_BYTES);
    double values[14] = {};
    if (edit && name != "NAN") {
        if (local)
            edit->getCurrentLocalPosValues(values);
        else
            edit->getCurrentPosValues(values);
    }
    const int coord = static_cast<int>(values[0]);
    const int config = static_cast<int>(values[2]);
    setIr(coordRow, 0, coord);
    setIr(configRow, 0, config);
    setHr(R::teachModifyPosCoord, 0, coord);
    setHr(R::teachModifyPosConfiguration, 0, config);
    std::lock_guard<std::mutex> lock(m_pointLock);
    m_point = PointCopy{};
    m_point.coordAsRead = coord;
    m_point.coordNow = coord;
    for (int i = 0; i < POINT_VALUES; ++i) {
        const float v = static_cast<float>(values[7 + i]);
        m_point.values[i] = v;
        writeFloat(dataRow, 2 * i, false, v);
        writeFloat(R::teachModifyPosAxisData, 2 * i, true, v);
    }
}

void ModbusComm::refreshJobCurPos() { showPoint(false); }

void ModbusComm::refreshJobCurLocalPos()
{
    showPoint(true);
    JobEdit* edit = currentEditor();
    setIr(R::jobLocalPosSum, 0, edit ? edit->getLocalPosCount() : 0);
}

void ModbusComm::refreshInstrIOParams()
{
    if (!on(R::insertTimerData) && !on(R::insertIOPort) && !on(R::insertIOValue)) return;
    int port = 0;
    int value = 0;
    float time = 0.0f;
    if (JobEdit* edit = currentEditor()) edit->getCurrentLineIoParams(port, value, time);
    writeFloat(R::insertTimerData, 0, true, time);
    setHr(R::insertIOPort, 0, port);
    setHr(R::insertIOValue, 0, value);
}

void ModbusComm::refreshCurInstrContent()
{
    if (!on(R::curInstrContent)) return;
    JobEdit* edit = currentEditor();
    writeText(R::curInstrContent, 0, false, edit ? edit->getCurrentLineText() : std::string(), LINE_TEXT_BYTES);
}

void ModbusComm::operationRobotJobCurrentPos()
{
    JobEdit* edit = currentEditor();
    if (!edit) return;
    if (on(R::runToJobCurrentPos) && hr(R::runToJobCurrentPos) == 1) {
        setHr(R::runToJobCurrentPos, 0, 0);
        if (servoUsableAndStopped()) {
            log_i("modbus", "modbus:当前机器人触发运行到当前点");
            edit->runToCurrentPos();
        }
    }
    if (on(R::robotJobNumCurrent)) {
        if (on(R::jobCurrentPosNext) && hr(R::jobCurrentPosNext) == 1) {
            setHr(R::jobCurrentPosNext, 0, 0);
            if (ir(R::robotJobNumCurrent) != 0) {
                log_i("modbus", "modbus:当前机器人触发当前点下一点");
                edit->nextCurrentPos();
                refreshJobCurPos();
            }
        }
        if (on(R::jobCurrentPosPrev) && hr(R::jobCurrentPosPrev) == 1) {
            setHr(R::jobCurrentPosPrev, 0, 0);
            if (ir(R::robotJobNumCurrent) != 0) {
                log_i("modbus", "modbus:当前机器人触发当前点上一点");
                edit->prevCurrentPos();
                refreshJobCurPos();
            }
        }
    }
    if (on(R::realPosWriteToJobCurPos) && hr(R::realPosWriteToJobCurPos) != 0) {
        setHr(R::realPosWriteToJobCurPos, 0, 0);
        if (currentRunStatus() == JOB_STOPPED) {
            log_i("modbus", "modbus:当前机器人触发当前位置写入当前点");
            if (edit->teachCurrentPos()) refreshJobCurPos();
        }
    }
}

void ModbusComm::operationRobotJobCurrentLocalPos()
{
    JobEdit* edit = currentEditor();
    if (!edit) return;
    if (on(R::runToJobCurrentLocalPos) && hr(R::runToJobCurrentLocalPos) == 1) {
        setHr(R::runToJobCurrentLocalPos, 0, 0);
        if (servoUsableAndStopped()) {
            log_i("modbus", "modbus:当前机器人触发运行到当前局部位置变量");
            edit->runToCurrentLocalPos();
        }
    }
    if (on(R::robotJobNumCurrent)) {
        const bool jobChosen = ir(R::robotJobNumCurrent) != 0;
        if (on(R::jobCurrentLocalPosNext) && hr(R::jobCurrentLocalPosNext) == 1) {
            setHr(R::jobCurrentLocalPosNext, 0, 0);
            if (jobChosen) {
                log_i("modbus", "modbus:当前机器人触发当前局部位置变量下一个");
                edit->nextLocalPos();
                refreshJobCurLocalPos();
            }
        }
        if (on(R::jobCurrentLocalPosPrev) && hr(R::jobCurrentLocalPosPrev) == 1) {
            setHr(R::jobCurrentLocalPosPrev, 0, 0);
            if (jobChosen) {
                log_i("modbus", "modbus:当前机器人触发当前局部位置变量上一个");
                edit->prevLocalPos();
                refreshJobCurLocalPos();
            }
        }
        if (on(R::jobCurrentLocalPosSelect) && hr(R::jobCurrentLocalPosSelect) != 0) {
            const int n = hr(R::jobCurrentLocalPosSelect);
            setHr(R::jobCurrentLocalPosSelect, 0, 0);
            log_i("modbus", "modbus:当前机器人选择当前局部位置变量为%d", n);
            edit->selectLocalPos(n);
            refreshJobCurLocalPos();
        }
    }
    if (on(R::realPosWriteToJobCurLocalPos) && hr(R::realPosWriteToJobCurLocalPos) != 0) {
        setHr(R::realPosWriteToJobCurLocalPos, 0, 0);
        if (currentRunStatus() == JOB_STOPPED) {
            log_i("modbus", "modbus:当前机器人触发当前位置写入当前局部位置变量");
            if (edit->teachCurrentLocalPos()) refreshJobCurLocalPos();
        }
    }
}

void ModbusComm::operationRobotJobTeachModifyPos()
{
    if (!on(R::teachModifyPosAxisData)) return;
    const int robotNumber = currentRobotNumber();
    std::unique_lock<std::mutex> lock(m_pointLock);
    if (on(R::teachModifyPosCoord) && hr(R::teachModifyPosCoord) != m_point.coordNow) {
        const int wanted = hr(R::teachModifyPosCoord);
        m_point.coordNow = wanted;
        log_i("modbus", "modbus:当前机器人触发示教修改点位更改坐标系%d为%d", m_point.coordAsRead, wanted);
        // Always from the copy as read, so that changing back and forth adds no error.
        double in[7] = {};
        for (int i = 0; i < 7; ++i) in[i] = m_point.values[i];
        double out[7] = {};
        std::shared_ptr<Robot> robot = robotOfNumber(robotNumber);
        if (!robot || !robot->convertPosCoord(m_point.coordAsRead, in, wanted, out, IkConfig(), false, false)) {
            for (double& v : out) v = 0.0;
            MessageRecord rec(MSG_COORDS_UNREACHABLE, robotNumber);
            sendMsgToTeachBox(rec, false);
            ilog_msg("modbus", rec);
        }
        for (int i = 0; i < POINT_VALUES; ++i)
            writeFloat(R::teachModifyPosAxisData, 2 * i, true, static_cast<float>(out[i]));
    }
    const int coord = m_point.coordNow;
    lock.unlock();

    if (!on(R::teachModifyPosWriteToCurPos) || hr(R::teachModifyPosWriteToCurPos) == 0) return;
    const int target = hr(R::teachModifyPosWriteToCurPos);
    log_i("modbus", "modbus:当前机器人触发示教修改点位写入点位%d", target);
    const int config = hr(R::teachModifyPosConfiguration) >= 3 ? 0 : hr(R::teachModifyPosConfiguration);
    float values[POINT_VALUES];
    bool finite = true;
    for (int i = 0; i < POINT_VALUES; ++i) {
        values[i] = readFloat(R::teachModifyPosAxisData, 2 * i);
        finite = finite && std::fabs(values[i]) <= kPositionValueMax;
    }
    JobEdit* edit = currentEditor();
    // A value that is no number or beyond the position bound, or a type no point has, would
    // leave the point unusable.
    if (!finite || coord < 0 || coord > MAX_COORD_TYPE) {
        if (target == 1 || target == 2) log_i("modbus", "modbus:示教修改点位无效(coord=%d),未写入", coord);
    } else if (edit && target == 1) {
        edit->setCurrentPos(coord, config, values);
        refreshJobCurPos();
    } else if (edit && target == 2) {
        edit->setCurrentLocalPos(coord, config, values);
        refreshJobCurLocalPos();
    }
    setHr(R::teachModifyPosWriteToCurPos, 0, 0);
}

void ModbusComm::insertCommand()
{
    JobEdit* edit = currentEditor();
    const bool stopped = currentRunStatus() == JOB_STOPPED;
    // The request is cleared in any case; it acts only on a stopped program.
    auto trigger = [&](R row) {
        if (!on(row) || hr(row) != 1) return false;
        setHr(row, 0, 0);
        return stopped && edit;
    };
    // A time that is no number is not taken into a job line.
    auto finiteTime = [&](float time) {
        if (std::isfinite(time)) return true;
        log_i("modbus", "modbus:时间参数无效,指令未插入");
        return false;
    };
    const bool ioRows = on(R::insertIOPort) && on(R::insertIOValue);
    const bool timeRow = on(R::insertTimerData);
    if (on(R::moveInstrType) && on(R::moveInstrSpeed) && on(R::moveInstrPL) && trigger(R::insertMoveInstr)) {
        const int type = hr(R::moveInstrType);
        const int speed = hr(R::moveInstrSpeed);
        const int pl = hr(R::moveInstrPL);
        log_i("modbus", "modbus:当前机器人插入MOV指令(type=%d,speed=%d,pl=%d)", type, speed, pl);
        // Type 0 is the joint move, any other code the linear one.
        edit->insertMoveCommand(type != 0, speed, pl);
    }
    if (ioRows && timeRow && trigger(R::modifyInstrSetIOandTimer)) {
        const int port = hr(R::insertIOPort);
        const int value = hr(R::insertIOValue);
        const float time = readFloat(R::insertTimerData, 0);
        log_i("modbus", "modbus:当前机器人修改DOUT,TIMER,WAIT指令(port=%d,value=%d,time=%f)", port, value,
              static_cast<double>(time));
        if (finiteTime(time) && edit->modifyCurrentIoCommand(port, value != 0 ? 1 : 0, time)) {
            refreshInstrIOParams();
            refreshCurInstrContent();
        }
    }
    if (timeRow && trigger(R::insertTimerInstr)) {
        const float time = readFloat(R::insertTimerData, 0);
        log_i("modbus", "modbus:当前机器人插入TIMER指令(time=%f)", static_cast<double>(time));
        if (finiteTime(time)) edit->insertTimerCommand(time);
    }
    if (ioRows && trigger(R::insertDoutInstr)) {
        const int port = hr(R::insertIOPort);
        const int value = hr(R::insertIOValue);
        log_i("modbus", "modbus:当前机器人插入DOUT指令(port=%d,value=%d)", port, value);
        edit->insertDoutCommand(port, value != 0 ? 1 : 0);
    }
    if (ioRows && timeRow && trigger(R::insertWaitInstr)) {
        const int port = hr(R::insertIOPort);
        const int value = hr(R::insertIOValue);
        const float time = readFloat(R::insertTimerData, 0);
        log_i("modbus", "modbus:当前机器人插入WAIT指令(port=%d,value=%d,time=%f)", port, value,
              static_cast<double>(time));
        if (finiteTime(time)) edit->insertWaitCommand(port, value != 0 ? 1 : 0, time);
    }
}

}  // namespace ModbusSpace
