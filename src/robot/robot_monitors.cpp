// Per-axis monitor tables with their peaks, the drive readings behind them, and the status
// reports of the robot to the pendant.
#include <cmath>
#include <cstdint>
#include <string>

#include "ethercat/servo_axis.h"
#include "foundation/controller_state.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/ports/pendant_port.h"
#include "robot/axis_monitors.h"
#include "robot/job_link.h"
#include "robot/robot.h"

namespace {

constexpr std::memory_order RELAXED = std::memory_order_relaxed;

int clampCount(int n) { return n < 0 ? 0 : (n > AXIS_TABLE_SIZE ? AXIS_TABLE_SIZE : n); }

int copyIn(MonitorRow& row, const double* v, int n)
{
    n = clampCount(n);
    for (int i = 0; i < n; ++i) row[static_cast<size_t>(i)].store(v[i], RELAXED);
    return n;
}

int copyOut(const MonitorRow& row, double* v, int n)
{
    n = clampCount(n);
    for (int i = 0; i < n; ++i) v[i] = row[static_cast<size_t>(i)].load(RELAXED);
    return n;
}

void updatePeaks(MonitorTable& t, int n)
{
    for (int i = 0; i < clampCount(n); ++i) {
        const double v = t.value[static_cast<size_t>(i)].load(RELAXED);
        if (std::fabs(v) > std::fabs(t.peak[static_cast<size_t>(i)].load(RELAXED)))
            t.peak[static_cast<size_t>(i)].store(v, RELAXED);
    }
}

void resetRow(MonitorRow& row)
{
    for (std::atomic<double>& c : row) c.store(0.0, RELAXED);
}

double cutTiny(double v) { return std::fabs(v) < 0.0001 ? 0.0 : v; }

// The drive reports these values as signed 16-bit words.
double signed16(int32_t raw) { return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(raw))); }

double torqueOf(const ServoAxis* a)
{
    return !a || a->isNullTorqueActualValue() ? 0.0 : cutTiny(signed16(a->getTorqueActualValue()));
}

double currentOf(const ServoAxis* a)
{
    return !a || a->isNullCurrentActualValue() ? 0.0 : cutTiny(signed16(a->getCurrentActualValue()));
}

// rpm from the master drive's ActVelocity; the drive makers scale it differently.
double motorSpeedOf(const ServoAxis* a, const AxisTable& table, bool robotAxis)
{
    if (!a || a->isNullActVelocity()) return 0.0;
    const double raw = static_cast<double>(a->getActVelocity());
    const uint32_t vendor = a->getVendorID();
    double rpm;
    if (vendor == 0x766 || vendor == 0x1DD || vendor == 0x768) rpm = raw / 10.0;
    else if (robotAxis && vendor == 0xAA) rpm = raw;
    else if (robotAxis && a->getServoTypeName() == "TECH_SERVO")
        rpm = table.motorEncoderResolution != 0 ? raw / table.motorEncoderResolution * 0.1 * 60.0 : 0.0;
    else rpm = raw / std::ldexp(1.0, table.encoderResolution) * 60.0;
    return cutTiny(rpm);
}

void sendJson(int code, const Json::Value& v)
{
    if (!pendantPort()) return;
    const std::string text = writeFastJson(v);
    pushSendCmd(code, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

}  // namespace

std::shared_ptr<AxisMonitorState> Robot::createAxisMonitorState() { return std::make_shared<AxisMonitorState>(); }

int Robot::setMonitorTorque(const double* v) { return copyIn(m_monitors->torque.value, v, m_robotAxisNum); }
int Robot::getMonitorTorque(double* v) const { return copyOut(m_monitors->torque.value, v, m_robotAxisNum); }
int Robot::setMonitorModelTorque(const double* v) { return copyIn(m_monitors->modelTorque.value, v, m_robotAxisNum); }
int Robot::getMonitorModelTorque(double* v) const { return copyOut(m_monitors->modelTorque.value, v, m_robotAxisNum); }
int Robot::setMonitorSyncTorque(const double* v) { return copyIn(m_monitors->syncTorque.value, v, m_externalAxisNum); }
int Robot::getMonitorSyncTorque(double* v) const { return copyOut(m_monitors->syncTorque.value, v, m_externalAxisNum); }
int Robot::setMonitorMotorSpeed(const double* v) { return copyIn(m_monitors->motorSpeed.value, v, m_robotAxisNum); }
int Robot::getMonitorMotorSpeed(double* v) const { return copyOut(m_monitors->motorSpeed.value, v, m_robotAxisNum); }
int Robot::setMonitorSyncMotorSpeed(const double* v)
{
    return copyIn(m_monitors->syncMotorSpeed.value, v, m_externalAxisNum);
}
int Robot::getMonitorSyncMotorSpeed(double* v) const
{
    return copyOut(m_monitors->syncMotorSpeed.value, v, m_externalAxisNum);
}
int Robot::setMonitorFollowError(const double* v) { return copyIn(m_monitors->followError.value, v, m_robotAxisNum); }
int Robot::getMonitorFollowError(double* v) const { return copyOut(m_monitors->followError.value, v, m_robotAxisNum); }
int Robot::setMonitorSyncFollowError(const double* v)
{
    return copyIn(m_monitors->syncFollowError.value, v, m_externalAxisNum);
}
int Robot::getMonitorSyncFollowError(double* v) const
{
    return copyOut(m_monitors->syncFollowError.value, v, m_externalAxisNum);
}
int Robot::getAxisVel(double* v) const { return copyOut(m_monitors->axisVel, v, m_robotAxisNum); }
int Robot::getAxisAcc(double* v) const { return copyOut(m_monitors->axisAcc, v, m_robotAxisNum); }

void Robot::getMonitorTorquePeaks(double* robot, double* model, double* sync) const
{
    copyOut(m_monitors->torque.peak, robot, m_robotAxisNum);
    copyOut(m_monitors->modelTorque.peak, model, m_robotAxisNum);
    copyOut(m_monitors->syncTorque.peak, sync, m_externalAxisNum);
}

void Robot::getMonitorMotorSpeedPeaks(double* robot, double* sync) const
{
    copyOut(m_monitors->motorSpeed.peak, robot, m_robotAxisNum);
    copyOut(m_monitors->syncMotorSpeed.peak, sync, m_externalAxisNum);
}

void Robot::getMonitorFollowErrorPeaks(double* robot, double* sync) const
{
    copyOut(m_monitors->followError.peak, robot, m_robotAxisNum);
    copyOut(m_monitors->syncFollowError.peak, sync, m_externalAxisNum);
}

void Robot::updateMonitorPeaks()
{
    AxisMonitorState& m = *m_monitors;
    for (MonitorTable* t : {&m.torque, &m.modelTorque, &m.motorSpeed, &m.followError}) updatePeaks(*t, m_robotAxisNum);
    for (MonitorTable* t : {&m.syncTorque, &m.syncMotorSpeed, &m.syncFollowError}) updatePeaks(*t, m_externalAxisNum);
}

void Robot::resetMonitorValues()
{
    AxisMonitorState& m = *m_monitors;
    for (MonitorTable* t : {&m.torque, &m.modelTorque, &m.motorSpeed, &m.followError, &m.syncTorque,
                            &m.syncMotorSpeed, &m.syncFollowError}) {
        resetRow(t->value);
        resetRow(t->peak);
    }
}

void Robot::updateAxisVelAcc(const double* rpm)
{
    AxisMonitorState& m = *m_monitors;
    for (int i = 0; i < clampCount(m_robotAxisNum); ++i) {
        const size_t k = static_cast<size_t>(i);
        const AxisTable& t = m_params.robotAxes[k];
        const double prev = m.axisVel[k].load(RELAXED);
        const double vel = t.reducRatio != 0.0 ? rpm[i] / 60.0 * 360.0 / t.reducRatio * t.direction * t.axisDirection : 0.0;
        m.prevAxisVel[k].store(prev, RELAXED);
        m.axisVel[k].store(vel, RELAXED);
        m.axisAcc[k].store((vel - prev) * 1000.0 / 10.0, RELAXED);
    }
}

void Robot::setBacklashDirections(const int* v)
{
    for (int i = 0; i < clampCount(m_robotAxisNum); ++i) m_monitors->backlashDirections[static_cast<size_t>(i)].store(v[i], RELAXED);
}

void Robot::getBacklashDirections(int* v) const
{
    for (int i = 0; i < clampCount(m_robotAxisNum); ++i) v[i] = m_monitors->backlashDirections[static_cast<size_t>(i)].load(RELAXED);
}

// The external axes share the table behind the robot axes.
void Robot::setSyncBacklashDirections(const int* v)
{
    for (int k = 0; k < m_externalAxisNum; ++k) {
        const int i = m_robotAxisNum + k;
        if (i >= AXIS_TABLE_SIZE) break;
        m_monitors->backlashDirections[static_cast<size_t>(i)].store(v[i], RELAXED);
    }
}

void Robot::getSyncBacklashDirections(int* v) const
{
    for (int k = 0; k < m_externalAxisNum; ++k) {
        const int i = m_robotAxisNum + k;
        if (i >= AXIS_TABLE_SIZE) break;
        v[i] = m_monitors->backlashDirections[static_cast<size_t>(i)].load(RELAXED);
    }
}

void Robot::getBacklash(double* v) const
{
    for (int i = 0; i < clampCount(m_robotAxisNum); ++i) v[i] = m_params.robotAxes[static_cast<size_t>(i)].backlash;
}

void Robot::getSyncBacklash(double* v) const
{
    for (int k = 0; k < clampCount(m_externalAxisNum) && m_robotAxisNum + k < AXIS_TABLE_SIZE; ++k)
        v[m_robotAxisNum + k] = m_params.externalAxes[static_cast<size_t>(k)].backlash;
}

void Robot::getActualTorque(double* v) const
{
    for (int i = 0; i < clampCount(m_robotAxisNum); ++i) v[i] = torqueOf(axis(i));
}

void Robot::getSyncActualTorque(double* v) const
{
    for (int k = 0; k < clampCount(m_externalAxisNum); ++k) v[k] = torqueOf(axis(m_robotAxisNum + k));
}

void Robot::getActualCurrent(double* v) const
{
    for (int i = 0; i < clampCount(m_robotAxisNum); ++i) v[i] = currentOf(axis(i));
}

void Robot::getSyncActualCurrent(double* v) const
{
    for (int k = 0; k < clampCount(m_externalAxisNum); ++k) v[k] = currentOf(axis(m_robotAxisNum + k));
}

void Robot::getActualMotorSpeed(double* v)
{
    const int n = clampCount(m_robotAxisNum);
    for (int i = 0; i < n; ++i) v[i] = motorSpeedOf(axis(i), m_params.robotAxes[static_cast<size_t>(i)], true);
    updateAxisVelAcc(v);
}

void Robot::getSyncActualMotorSpeed(double* v) const
{
    const int n = clampCount(m_externalAxisNum);
    for (int k = 0; k < n; ++k)
        v[k] = motorSpeedOf(axis(m_robotAxisNum + k), m_params.externalAxes[static_cast<size_t>(k)], false);
}

bool Robot::isTargetTorqueMissing() const
{
    for (int i = 0; i < m_robotAxisNum; ++i) {
        const ServoAxis* a = axis(i);
        if (!a || a->isNullTargetTorq()) return true;
    }
    return false;
}

void Robot::sendJobStatus(const std::string& jobName)
{
    if (!pendantPort()) return;
    Json::Value v;
    v["robot"] = m_robotNum;
    if (isVirtual()) {
        v["status"] = 2;
    } else {
        const IRobotJob* job = jobLink();
        v["status"] = job ? job->jobRunState().programRunStatus.load() : 0;
        v["continueRun"] = judgeContinueRunForJobFile(jobName);
    }
    sendJson(0x9103, v);
}

void Robot::sendSpeed()
{
    if (!pendantPort()) return;
    int speed = m_params.runSpeedStage;
    if (ControllerState::get().m_teachState.load() == 0) {
        const int micro = m_jog.microDotSpeed.load();
        speed = micro < 0 ? 100 - micro : m_jog.jogSpeedStage.load();
    }
    Json::Value v;
    v["speed"] = speed;
    v["robot"] = m_robotNum;
    sendJson(0x2603, v);
}
