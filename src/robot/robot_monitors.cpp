// Per-axis monitor tables with their peaks, the drive readings behind them, and the status
// reports of the robot to the pendant.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/ports/pendant_port.h"
#include "robot/axis_monitors.h"
#include "robot/job_link.h"
#include "robot/position_values.h"
#include "robot/robot.h"

namespace {

// Each cell is atomic by itself and nothing else is published through it, so relaxed order is
// enough. A reader may see a row in which some axes are already new and others still old.
constexpr std::memory_order RELAXED = std::memory_order_relaxed;

// Returns the number of axes really copied, after clamping to the table size. Cells behind that
// count keep their former values.
int copyIn(MonitorRow& row, const double* v, int n)
{
    n = clampAxisCount(n);
    for (int i = 0; i < n; ++i) row[static_cast<size_t>(i)].store(v[i], RELAXED);
    return n;
}

// Writes just the first n entries of v, so a caller with a longer array has to initialise the rest
// itself.
int copyOut(const MonitorRow& row, double* v, int n)
{
    n = clampAxisCount(n);
    for (int i = 0; i < n; ++i) v[i] = row[static_cast<size_t>(i)].load(RELAXED);
    return n;
}

// The peak is the signed value of largest magnitude: after 3 and then -5 it is -5, and a later 5
// does not replace it because the comparison is strict. A NaN fails the comparison and never
// becomes a peak.
void updatePeaks(MonitorTable& t, int n)
{
    for (int i = 0; i < clampAxisCount(n); ++i) {
        const double v = t.value[static_cast<size_t>(i)].load(RELAXED);
        if (std::fabs(v) > std::fabs(t.peak[static_cast<size_t>(i)].load(RELAXED)))
            t.peak[static_cast<size_t>(i)].store(v, RELAXED);
    }
}

void resetRow(MonitorRow& row)
{
    // Clears the full row, not just the axes in use, so no old value shows up if the axis count
    // grows.
    for (std::atomic<double>& c : row) c.store(0.0, RELAXED);
}

// The drive reports these values as signed 16-bit words.
double signed16(int32_t raw) { return static_cast<double>(static_cast<int16_t>(static_cast<uint16_t>(raw))); }

// An axis without a drive or without this reading gives 0, so 0 can also mean that there is no
// reading.
double torqueOf(const ServoAxis* a)
{
    return !a || a->isNullTorqueActualValue() ? 0.0 : cutTiny(signed16(a->getTorqueActualValue()));
}

double currentOf(const ServoAxis* a)
{
    return !a || a->isNullCurrentActualValue() ? 0.0 : cutTiny(signed16(a->getCurrentActualValue()));
}

// Compared in place, lengths first: the status task asks for every axis each pass.
bool isTechServo(const ServoAxis& a)
{
    // The axis can be there without a drive in slot 0; it then counts as another make.
    const Slave::SlaveBase* d = a.getDrive(0);
    return d != nullptr && std::string_view(d->name) == "TECH_SERVO";
}

// Counts per turn of an encoder of that many bits: exact as a shift in the usual range, which
// spares the status pass a call into the maths library for every axis.
double encoderCounts(int bits)
{
    // 17 bits give 131072 counts. Shifting by a negative amount or by 64 and more is undefined in
    // C++, so a resolution outside the range goes through ldexp. The 64-bit operand is needed from
    // 32 bits upwards.
    return bits >= 0 && bits < 63 ? static_cast<double>(uint64_t{1} << bits) : std::ldexp(1.0, bits);
}

// rpm from the master drive's ActVelocity; the drive makers scale it differently.
double motorSpeedOf(const ServoAxis* a, const AxisTable& table, bool robotAxis)
{
    if (!a || a->isNullActVelocity()) return 0.0;
    const double raw = static_cast<double>(a->getActVelocity());
    const uint32_t vendor = a->getVendorID();
    double rpm;
    // The order of the tests decides. These three vendors report tenths of an rpm on robot and
    // external axes alike, so 15000 is 1500 rpm. The next two cases hold for robot axes only.
    // Everything else is read as encoder counts per second: 131072 with a 17-bit encoder is one
    // turn per second, 60 rpm.
    if (vendor == 0x766 || vendor == 0x1DD || vendor == 0x768)
        rpm = raw / 10.0;
    else if (robotAxis && vendor == 0xAA)
        rpm = raw;
    else if (robotAxis && isTechServo(*a))
        rpm = table.motorEncoderResolution != 0 ? raw / table.motorEncoderResolution * 0.1 * 60.0 : 0.0;
    else
        rpm = raw / encoderCounts(table.encoderResolution) * 60.0;
    return cutTiny(rpm);
}

void sendJson(int code, const Json::Value& v)
{
    // Tested before the value is turned into text, which spares that work while no pendant port is
    // there.
    if (!pendantPort()) return;
    const std::string text = writeFastJson(v);
    pushSendCmd(code, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

}  // namespace

std::shared_ptr<AxisMonitorState> Robot::createAxisMonitorState(const Robot& robot)
{
    return std::make_shared<AxisMonitorState>(robot);
}

// The counts are asked from the robot on each call and not stored here, so the copied length
// follows the robot's present axis count.
int AxisMonitorState::robotAxes() const { return m_robot.robotAxisNum(); }
int AxisMonitorState::externalAxes() const { return m_robot.externalAxisNum(); }

// The setters of this group store current values and leave the peaks alone; those move in
// updateMonitorPeaks. The return value is the number of axes copied.
int AxisMonitorState::setMonitorTorque(const double* v) { return copyIn(torque.value, v, robotAxes()); }
int AxisMonitorState::getMonitorTorque(double* v) const { return copyOut(torque.value, v, robotAxes()); }
int AxisMonitorState::setMonitorModelTorque(const double* v) { return copyIn(modelTorque.value, v, robotAxes()); }
int AxisMonitorState::getMonitorModelTorque(double* v) const { return copyOut(modelTorque.value, v, robotAxes()); }
// External axes have rows of their own that start at index 0, so v[0] is the first external axis.
// The backlash direction table below counts differently.
int AxisMonitorState::setMonitorSyncTorque(const double* v) { return copyIn(syncTorque.value, v, externalAxes()); }
int AxisMonitorState::getMonitorSyncTorque(double* v) const { return copyOut(syncTorque.value, v, externalAxes()); }
int AxisMonitorState::setMonitorMotorSpeed(const double* v) { return copyIn(motorSpeed.value, v, robotAxes()); }
int AxisMonitorState::getMonitorMotorSpeed(double* v) const { return copyOut(motorSpeed.value, v, robotAxes()); }
int AxisMonitorState::setMonitorSyncMotorSpeed(const double* v)
{
    return copyIn(syncMotorSpeed.value, v, externalAxes());
}
int AxisMonitorState::getMonitorSyncMotorSpeed(double* v) const
{
    return copyOut(syncMotorSpeed.value, v, externalAxes());
}
int AxisMonitorState::setMonitorFollowError(const double* v) { return copyIn(followError.value, v, robotAxes()); }
int AxisMonitorState::getMonitorFollowError(double* v) const { return copyOut(followError.value, v, robotAxes()); }
int AxisMonitorState::setMonitorSyncFollowError(const double* v)
{
    return copyIn(syncFollowError.value, v, externalAxes());
}
int AxisMonitorState::getMonitorSyncFollowError(double* v) const
{
    return copyOut(syncFollowError.value, v, externalAxes());
}
// Velocity and acceleration are by-products of getActualMotorSpeed; without calls to it these two
// rows do not change.
int AxisMonitorState::getAxisVel(double* v) const { return copyOut(axisVel, v, robotAxes()); }
int AxisMonitorState::getAxisAcc(double* v) const { return copyOut(axisAcc, v, robotAxes()); }

// The first two arrays need room for the robot axes, the third for the external axes.
void AxisMonitorState::getMonitorTorquePeaks(double* robot, double* model, double* sync) const
{
    copyOut(torque.peak, robot, robotAxes());
    copyOut(modelTorque.peak, model, robotAxes());
    copyOut(syncTorque.peak, sync, externalAxes());
}

void AxisMonitorState::getMonitorMotorSpeedPeaks(double* robot, double* sync) const
{
    copyOut(motorSpeed.peak, robot, robotAxes());
    copyOut(syncMotorSpeed.peak, sync, externalAxes());
}

void AxisMonitorState::getMonitorFollowErrorPeaks(double* robot, double* sync) const
{
    copyOut(followError.peak, robot, robotAxes());
    copyOut(syncFollowError.peak, sync, externalAxes());
}

// Works on the values present at the time of the call. A value overwritten between two calls
// leaves no trace in the peaks.
void AxisMonitorState::updateMonitorPeaks()
{
    AxisMonitorState& m = *this;
    for (MonitorTable* t : {&m.torque, &m.modelTorque, &m.motorSpeed, &m.followError}) updatePeaks(*t, robotAxes());
    for (MonitorTable* t : {&m.syncTorque, &m.syncMotorSpeed, &m.syncFollowError}) updatePeaks(*t, externalAxes());
}

// Clears current values and peaks together; otherwise the next peak update would bring an old
// current value back as a peak. Axis velocity, acceleration and backlash directions are not
// touched.
void AxisMonitorState::resetMonitorValues()
{
    AxisMonitorState& m = *this;
    for (MonitorTable* t : {&m.torque, &m.modelTorque, &m.motorSpeed, &m.followError, &m.syncTorque, &m.syncMotorSpeed,
                            &m.syncFollowError}) {
        resetRow(t->value);
        resetRow(t->peak);
    }
}

void AxisMonitorState::updateAxisVelAcc(const double* rpm)
{
    AxisMonitorState& m = *this;
    for (int i = 0; i < clampAxisCount(robotAxes()); ++i) {
        const size_t k = static_cast<size_t>(i);
        const AxisTable& t = m_robot.params().robotAxes[k];
        const double prev = m.axisVel[k].load(RELAXED);
        // Motor rpm to axis degrees per second: 3000 rpm is 18000 degrees per second at the motor
        // and 180 at the axis behind a ratio of 100. The two direction signs multiply, so two
        // reversals cancel out. A ratio of 0 gives 0 instead of a division by zero.
        const double vel =
            t.reducRatio != 0.0 ? rpm[i] / 60.0 * 360.0 / t.reducRatio * t.direction * t.axisDirection : 0.0;
        m.prevAxisVel[k].store(prev, RELAXED);
        m.axisVel[k].store(vel, RELAXED);
        // The factor of 100 is a division by 0.01 s, so the result is an acceleration per second
        // only if the calls come 10 ms apart. A change from 180 to 182 gives 200.
        m.axisAcc[k].store((vel - prev) * 1000.0 / 10.0, RELAXED);
    }
}

void AxisMonitorState::setBacklashDirections(const int* v)
{
    for (int i = 0; i < clampAxisCount(robotAxes()); ++i)
        backlashDirections[static_cast<size_t>(i)].store(v[i], RELAXED);
}

void AxisMonitorState::getBacklashDirections(int* v) const
{
    for (int i = 0; i < clampAxisCount(robotAxes()); ++i)
        v[i] = backlashDirections[static_cast<size_t>(i)].load(RELAXED);
}

// The external axes share the table behind the robot axes.
void AxisMonitorState::setSyncBacklashDirections(const int* v)
{
    // Both the table and v are indexed by the overall axis number. With six robot axes the first
    // external axis is v[6], so the caller's array must also span the robot axes.
    for (int k = 0; k < externalAxes(); ++k) {
        const int i = robotAxes() + k;
        if (i >= AXIS_TABLE_SIZE) break;
        backlashDirections[static_cast<size_t>(i)].store(v[i], RELAXED);
    }
}

void AxisMonitorState::getSyncBacklashDirections(int* v) const
{
    for (int k = 0; k < externalAxes(); ++k) {
        const int i = robotAxes() + k;
        if (i >= AXIS_TABLE_SIZE) break;
        v[i] = backlashDirections[static_cast<size_t>(i)].load(RELAXED);
    }
}

void AxisMonitorState::getBacklash(double* v) const
{
    for (int i = 0; i < clampAxisCount(robotAxes()); ++i)
        v[i] = m_robot.params().robotAxes[static_cast<size_t>(i)].backlash;
}

void AxisMonitorState::getSyncBacklash(double* v) const
{
    // Fills v from robotAxes() on and leaves the entries before it alone, unlike
    // getSyncActualTorque, which starts at v[0].
    for (int k = 0; k < clampAxisCount(externalAxes()) && robotAxes() + k < AXIS_TABLE_SIZE; ++k)
        v[robotAxes() + k] = m_robot.params().externalAxes[static_cast<size_t>(k)].backlash;
}

void AxisMonitorState::getActualTorque(double* v) const
{
    for (int i = 0; i < clampAxisCount(robotAxes()); ++i) v[i] = torqueOf(m_robot.axis(i));
}

void AxisMonitorState::getSyncActualTorque(double* v) const
{
    // The robot's axis list holds the external axes behind its own, so the drive index is shifted
    // while the output starts at 0.
    for (int k = 0; k < clampAxisCount(externalAxes()); ++k) v[k] = torqueOf(m_robot.axis(robotAxes() + k));
}

void AxisMonitorState::getActualCurrent(double* v) const
{
    for (int i = 0; i < clampAxisCount(robotAxes()); ++i) v[i] = currentOf(m_robot.axis(i));
}

void AxisMonitorState::getSyncActualCurrent(double* v) const
{
    for (int k = 0; k < clampAxisCount(externalAxes()); ++k) v[k] = currentOf(m_robot.axis(robotAxes() + k));
}

// Not a plain getter: each call also moves the velocity and acceleration rows one step on. A
// second caller would shorten the interval that updateAxisVelAcc assumes and distort the
// acceleration.
void AxisMonitorState::getActualMotorSpeed(double* v)
{
    const int n = clampAxisCount(robotAxes());
    for (int i = 0; i < n; ++i)
        v[i] = motorSpeedOf(m_robot.axis(i), m_robot.params().robotAxes[static_cast<size_t>(i)], true);
    updateAxisVelAcc(v);
}

// Passing false skips the scalings meant for robot axes, and no velocity or acceleration is
// derived here.
void AxisMonitorState::getSyncActualMotorSpeed(double* v) const
{
    const int n = clampAxisCount(externalAxes());
    for (int k = 0; k < n; ++k)
        v[k] =
            motorSpeedOf(m_robot.axis(robotAxes() + k), m_robot.params().externalAxes[static_cast<size_t>(k)], false);
}

// One axis that is absent or lacks a target torque is enough for true. A robot with no axes gives
// false.
bool AxisMonitorState::isTargetTorqueMissing() const
{
    for (int i = 0; i < robotAxes(); ++i) {
        const ServoAxis* a = m_robot.axis(i);
        if (!a || a->isNullTargetTorq()) return true;
    }
    return false;
}

void Robot::sendJobStatus(const std::string& jobName)
{
    if (!pendantPort()) return;
    Json::Value v;
    v["robot"] = m_robotNum;
    // A virtual robot reports the fixed status 2 and sends no "continueRun". A real one without a
    // job link reports 0.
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
    // The running speed is the default. With teach state 0 the jog setting replaces it, and a
    // negative micro step is coded above 100: -1 is sent as 101 and -2 as 102, so one number
    // carries both kinds of speed.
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
