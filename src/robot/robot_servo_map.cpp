// Binding of the robot's axes to their drives.
#include <string>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "robot/robot.h"

bool Robot::setAxisServoMap(const std::vector<int>& map)
{
    std::string line = "设置机器人" + std::to_string(m_robotNum) + "伺服映射:";
    for (int n : map) line += std::to_string(n) + ",";
    log_i("robot", "%s", line.c_str());
    m_axesMapped = false;
    if (!robotTypeChosen(m_robotType)) return false;
    if (static_cast<int>(map.size()) < m_totalAxisNum) return false;
    for (int i = 0; i < m_totalAxisNum; ++i)
        if (!m_slaves->bindAxisServo(m_axes[static_cast<size_t>(i)], map[static_cast<size_t>(i)])) return false;
    for (int i = 0; i < m_totalAxisNum; ++i)
        if (!m_axes[static_cast<size_t>(i)]->isServoUnshared()) return false;
    m_axesMapped = true;
    if (StartupStatus::get().configFileVersionMismatch.load()) {
        for (int n : map)
            if (n != 0) return false;
    }
    return true;
}

bool Robot::setDrivenShaftServoMap(const std::vector<std::vector<int>>& maps)
{
    std::string line = "设置机器人" + std::to_string(m_robotNum) + "从动轴伺服映射:";
    for (const auto& list : maps) {
        for (int n : list) line += std::to_string(n) + ",";
        line += ";";
    }
    log_i("robot", "%s", line.c_str());
    const bool wasMapped = m_axesMapped;
    m_axesMapped = false;
    if (!robotTypeChosen(m_robotType)) return false;
    for (size_t l = 0; l < static_cast<size_t>(m_totalAxisNum) && l < maps.size(); ++l)
        for (int n : maps[l])
            if (!m_slaves->addDrivenServo(m_axes[l], n)) return false;
    m_servoNum = 0;
    for (ServoAxis* a : m_axes) m_servoNum += a->getServoNum();
    m_servoErrorCodes.assign(static_cast<size_t>(m_servoNum), 0);
    m_servoAlarmCodes.assign(static_cast<size_t>(m_servoNum), 0);
    for (ServoAxis* a : m_axes)
        if (!a->isServoUnshared()) return false;
    if (wasMapped) m_axesMapped = true;
    if (StartupStatus::get().configFileVersionMismatch.load()) {
        for (const auto& list : maps)
            for (int n : list)
                if (n != 0) return false;
    }
    return true;
}

void Robot::unbindAxisServoMap()
{
    const bool coop = ControllerState::get().m_cooperative.load();
    log_e("robotJob", "机器人%i gController->getCooperativeFlag()=%d,%d", m_robotNum, coop ? 1 : 0,
          static_cast<int>(m_axes.size()));
    const size_t n = (m_robotNum == 1 && coop) ? static_cast<size_t>(m_robotAxisNum) : m_axes.size();
    for (size_t i = 0; i < n && i < m_axes.size(); ++i) {
        m_slaves->unbindDrivenServos(m_axes[i]);
        m_slaves->bindAxisServo(m_axes[i], 0);
    }
}

void Robot::countAxisServos()
{
    int robotSum = 0, externalSum = 0;
    for (int i = 0; i < m_robotAxisNum && i < static_cast<int>(m_axes.size()); ++i)
        robotSum += m_axes[static_cast<size_t>(i)]->getServoNum();
    for (int i = m_robotAxisNum; i < m_robotAxisNum + m_externalAxisNum && i < static_cast<int>(m_axes.size()); ++i)
        externalSum += m_axes[static_cast<size_t>(i)]->getServoNum();
    m_robotServoNum = robotSum;
    m_externalServoNum = externalSum;
    m_servoNum = robotSum + externalSum;
    m_servoErrorCodes.assign(static_cast<size_t>(m_servoNum), 0);
    m_servoAlarmCodes.assign(static_cast<size_t>(m_servoNum), 0);
}

void Robot::checkServoMapError(const std::vector<int>& map, const std::vector<std::vector<int>>& drivenMaps) const
{
    const int s = static_cast<int>(m_slaves->servoList.size());
    for (int n : map) {
        if (n <= s) continue;
        log_e("teachBox", "机器人%i映射的伺服%i不存在", m_robotNum, n);
        MessageRecord rec;
        rec.setMsg(MSG_MAPPED_SERVO_MISSING, m_robotNum);
        formatMessage(rec.text, rec.text, m_robotNum, n);
        sendMsgToTeachBox(rec, true);
    }
    for (const auto& list : drivenMaps) {
        for (int n : list) {
            if (n <= s) continue;
            log_e("teachBox", "机器人%i映射的伺服%i不存在", m_robotNum, n);
            MessageRecord rec;
            rec.setMsgParam(MSG_SLAVE_AXIS_SERVO_MISSING, m_robotNum, n);
            formatMessage(rec.text, rec.text, m_robotNum, n);
            sendMsgToTeachBox(rec, true);
        }
    }
}
