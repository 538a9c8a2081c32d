// Switching the robot's drives on and off with CiA 402 control words, the servo state kept in
// step with the drives' status words, and the deadman switch's effect on the run state.
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include <json/json.h>

#include "ethercat/ec_app_port.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "robot/axis_monitors.h"
#include "robot/axis_sdo.h"
#include "robot/bus_health.h"
#include "robot/cycle_service.h"
#include "robot/drive_objects.h"
#include "robot/drive_output.h"
#include "robot/process_hooks.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"
#include "robot/virtual_robot.h"

std::atomic<bool> busSlaveCountOk{true};
std::atomic<bool> busSlavesInOp{true};

namespace {

constexpr int CW_SHUTDOWN = 6;
constexpr int CW_SWITCH_ON = 7;
constexpr int CW_ENABLE_OPERATION = 15;
constexpr int POWER_LOCK_WAIT_MS = 100;

int driveStateCode(uint16_t statusWord)
{
    switch (statusWord & 0x4F) {
    case 0x01: return 1;
    case 0x03: return 3;
    case 0x07: return 7;
    case 0x0F: return 15;
    case 0x40: return 64;
    default: return 0;
    }
}

bool isBusDrive(const Slave::SlaveBase* d) { return d && typeid(*d) == typeid(Slave::SlaveBase); }

// The master drive's mode of operation; 0 when it cannot be read. Without the mapped object
// the mode would come by SDO upload, which the bus layer does not offer yet: the axis then
// keeps its target (the documented outcome of a failed read).
int readModeOfOperation(const ServoAxis& axis)
{
    if (!axis.isNullModerOfOperation()) return axis.getModerOfOperation();
    return 0;
}

// The power lock, waited for at most 0.1 s; the sequence goes on after a time-out. Only a
// lock that was taken is given back: a give after a time-out would let two sequences in
// at once from then on.
class PowerLock {
public:
    explicit PowerLock(sem_t* lock) : m_lock(lock), m_taken(takeSem(lock, POWER_LOCK_WAIT_MS / 1000.0) == 0) {}
    ~PowerLock() { release(); }
    PowerLock(const PowerLock&) = delete;
    PowerLock& operator=(const PowerLock&) = delete;
    void release()
    {
        if (m_taken) sem_post(m_lock);
        m_taken = false;
    }

private:
    sem_t* m_lock;
    bool m_taken;
};

void writeControlWordKeepingPosition(ServoAxis& axis, int word)
{
    const double pos = axis.getActPos();
    axis.setControlWordAll(word);
    axis.setTargetPos(pos);
}

}  // namespace

int Robot::powerOn()
{
    if (!StartupStatus::get().robotsReady.load()) return -1;
    log_i("servoOn", "机器人%d执行PowerOn命令", m_robotNum);
    if (!m_paramsReady) {
        reportParamNotReady();
        return -1;
    }
    ServoAxis* first = axis(0);
    if (!first || first->isNullControlWord()) return 0;
    for (ServoAxis* a : m_axes) a->updateEncoderDeviation();
    // The bound of the torques fed forward or dragged with: read again at every servo on, the
    // drive's setting may have changed.
    for (int i = 0; i < m_robotAxisNum && i < static_cast<int>(m_axes.size()); ++i)
        readDriveMaxTorque(*m_axes[static_cast<size_t>(i)]);

    // Brake-check axes are switched on by the brake check itself.
    std::vector<int> brakeAxes, others;
    for (int i = 0; i < static_cast<int>(m_axes.size()); ++i) {
        const bool brake =
            i < m_robotAxisNum && i < AXIS_TABLE_SIZE && m_params.robotAxes[static_cast<size_t>(i)].brakeType == 1;
        (brake ? brakeAxes : others).push_back(i);
    }

    PowerLock lock(&m_powerSem);
    static const int words[3] = {CW_SHUTDOWN, CW_SWITCH_ON, CW_ENABLE_OPERATION};
    for (int pass = 0; pass < 3; ++pass) {
        for (int i : others) {
            ServoAxis& a = *m_axes[static_cast<size_t>(i)];
            const double pos = a.getActPos();
            const int mode = readModeOfOperation(a);
            a.setControlWordAll(words[pass]);
            if (mode == MODE_CSP) a.setTargetPos(pos);
            ecatPrintf("Robot[%d].Axis[%d] set control word = %d ", m_robotNum, i, words[pass]);
        }
        if (pass < 2) usleep(10 * 1000);
    }
    if (first->getServoTypeName() == "NEP_SERVO") {
        static const int limits[6] = {1800, 1800, 2000, 3000, 3000, 3000};
        for (int i = 0; i < 6 && i < static_cast<int>(m_axes.size()); ++i)
            m_axes[static_cast<size_t>(i)]->setSpeedLimitAll(limits[i]);
    }
    if (!brakeAxes.empty()) {
        m_brakeCheckRunning.store(true);
        const bool passed = checkBrakeOnPowerOn(brakeAxes);
        if (!passed) {
            lock.release();  // powerOff takes it itself
            powerOff();
            m_brakeCheckRunning.store(false);
            ControllerState::get().deadmanPressArmed.store(1);
            return -1;
        }
        m_brakeCheckRunning.store(false);
    }
    lock.release();
    usleep(10 * 1000);
    readActualPositions();
    m_powerOnTime.store(getTimeMs());
    m_driveOutput->syncCmdPosFromDrives(true);
    m_monitors->resetMonitorValues();
    Robot_Group_State.store(RUN_STOPPED);
    return 0;
}

int Robot::powerOff()
{
    if (Robot_Group_State.load() != RUN_SERVO_ERROR) Robot_Group_State.store(RUN_POWER_OFF);
    log_i("servoOn", "1111机器人%d执行PowerOff命令=%d\n", m_robotNum, Robot_Group_State.load());
    ProcessHooks::get().dynamicsServoOff(m_robotNum);
    ServoAxis* first = axis(0);
    if (!first || first->isNullControlWord()) return 0;

    PowerLock lock(&m_powerSem);
    // Holding torques, so that the axes do not sag while the brakes close.
    const int robotAxes = std::min(m_robotAxisNum, static_cast<int>(m_axes.size()));
    std::vector<std::vector<int32_t>> holding(static_cast<size_t>(robotAxes));
    for (int i = 0; i < robotAxes; ++i) {
        const ServoAxis& a = *m_axes[static_cast<size_t>(i)];
        const std::vector<uint16_t> torque = a.getTorqueActualValueVec();
        const std::vector<int32_t> rated = a.getMotorRatedTorqueVec();
        for (size_t d = 0; d < torque.size(); ++d) {
            const int32_t t = static_cast<int16_t>(torque[d]);
            const uint32_t r = d < rated.size() ? static_cast<uint32_t>(rated[d]) : 0u;
            holding[static_cast<size_t>(i)].push_back(t == 0 ? 0 : t * static_cast<int32_t>(r / 1000u));
        }
    }
    usleep(10 * 1000);
    const bool servoError = Robot_Group_State.load() == RUN_SERVO_ERROR;
    for (int i = 0; i < robotAxes; ++i) {
        ServoAxis& a = *m_axes[static_cast<size_t>(i)];
        if (servoError)
            a.setTorqueCompensationValueAll(0);
        else
            a.setTorqueCompensationValueVec(holding[static_cast<size_t>(i)]);
    }
    for (ServoAxis* a : m_axes) writeControlWordKeepingPosition(*a, CW_SWITCH_ON);
    usleep(10 * 1000);
    log_i("servoOn", "222机器人%d执行PowerOff命令=%d\n", m_robotNum, Robot_Group_State.load());
    for (ServoAxis* a : m_axes) writeControlWordKeepingPosition(*a, CW_SHUTDOWN);
    lock.release();
    usleep(10 * 1000);
    readActualPositions();
    m_driveOutput->syncCmdPosFromDrives(true);
    return 0;
}

void Robot::readActualPositions()
{
    JointVector joints;
    getActualJointPos(joints);
    if (m_hasExternalAxes) {
        JointVector ext;
        getExternalJointPos(ext);
    }
    setHandSystem(joints);
}

void Robot::Man_Beg()
{
    if (!StartupStatus::get().robotsReady.load() || m_servoState == 0) return;
    log_i("servoOn", "机器人%d执行Deadan_Begin命令(Robot_Group_State=%d)", m_robotNum, Robot_Group_State.load());
    jogState().jogBlocked.store(false);
    const int state = Robot_Group_State.load();
    if (state == RUN_POWER_OFF)
        powerOn();
    else if (state == RUN_PAUSED && MotionState.load() == MOTION_PLANNED)
        Robot_Group_State.store(RUN_RUNNING);
    log_i("servoOn", "机器人%d执行Deadan_Begin命令 结束(Robot_Group_State=%d)", m_robotNum, Robot_Group_State.load());
}

bool Robot::manEndState()
{
    const int state = Robot_Group_State.load();
    if (state == RUN_STOPPED || state == RUN_SERVO_ERROR) {
        settledJointStale.store(true);
        return true;
    }
    if (state == RUN_RUNNING && MotionState.load() == MOTION_PLANNED) Robot_Group_State.store(RUN_PAUSED);
    return false;
}

void Robot::manEndJog()
{
    m_jog.manEndSeen.store(true);
    for (std::atomic<double>& c : m_jog.jogCommand) c.store(0.0);
}

void Robot::Man_End()
{
    log_i("servoOn", "机器人%d开始执行Deadan_End命令(Robot_Group_State=%d)", m_robotNum, Robot_Group_State.load());
    if (manEndState()) powerOff();
    manEndJog();
    log_i("servoOn", "机器人%d执行Deadan_End命令 结束(Robot_Group_State=%d)", m_robotNum, Robot_Group_State.load());
}

namespace {

void powerOffRequested(void* robot, const void*, int) { static_cast<Robot*>(robot)->powerOff(); }

}  // namespace

void Robot::manEndFromCycle()
{
    if (isVirtual()) return;
    cycle_log_i("servoOn", "机器人%d开始执行Deadan_End命令(Robot_Group_State=%d)", m_robotNum,
                Robot_Group_State.load());
    // The power-off waits for the drives: the helper task does it.
    if (manEndState()) postCycleRequest(powerOffRequested, this, nullptr, 0);
    manEndJog();
    cycle_log_i("servoOn", "机器人%d执行Deadan_End命令 结束(Robot_Group_State=%d)", m_robotNum,
                Robot_Group_State.load());
}

int Robot::getServoDriveState() const
{
    bool any = false;
    int code = 0;
    for (const ServoAxis* a : m_axes) {
        // Drive by drive in place: the status task asks every few passes, a list per axis
        // cost an allocation each time.
        for (int i = 0; i < a->getServoNum(); ++i) {
            const Slave::SlaveBase* d = a->getDrive(i);
            const int c = driveStateCode(
                d == nullptr || d->isNullStatusWord() ? uint16_t{0} : static_cast<uint16_t>(d->getStatusWord()));
            if (!any) {
                code = c;
                any = true;
            } else if (c != code) {
                return 8;
            }
        }
    }
    return code;  // no drive at all: 0
}

int Robot::servoState()
{
    const int state = getServoDriveState();
    if (state == 7) return 1;
    if (state == 15) return 0;
    const int code = state == 8 ? MSG_SERVO_IN_ERROR : MSG_SERVO_NOT_POWERED;
    const MessageRecord rec(code, m_robotNum);
    sendMsgToTeachBox(rec, false);
    log_e("robotCacl", "%s", rec.text.c_str());
    interpError.store(true);
    return 0;
}

void Robot::refreshServoState()
{
    if (!busSlaveCountOk.load() || !busSlavesInOp.load()) return;
    // On only while the robot can take a start: drives that answer within a cycle or two show
    // "operation enabled" before the power-on sequence has ended, and still for a while after a
    // power-off has begun; a start on such a status was refused as coming with the servo off.
    if (getServoDriveState() == 7 && !m_brakeCheckRunning.load() && Robot_Group_State.load() != RUN_POWER_OFF)
        m_servoState = 3;
    else if (m_servoState == 1 || m_servoState == 3)
        m_servoState = 1;
}

void Robot::checkServoStateEdge()
{
    const int state = m_servoState.load();
    if ((state == 3) != (m_prevServoState == 3)) remoteHooks().ioEnableOutput(m_robotNum - 1, state == 3);
    // Also against what the pendant was told last: a servo-on's reply between two samples may
    // have shown a state the samples never saw (drives off and on again within one period),
    // and the state back at the sampled one would never be sent.
    bool told;
    {
        std::lock_guard<std::mutex> lock(m_servoReportMutex);
        told = m_reportedServoState == state;
    }
    if (state != m_prevServoState || !told) sendServoStatus();
    m_prevServoState = state;
}

namespace {

void sendServoStatusFrame(int mode, int robot, int status)
{
    if (!pendantPort()) return;
    Json::Value v;
    v["mode"] = mode;
    v["robot"] = robot;
    v["status"] = status;
    const std::string text = writeFastJson(v);
    pushSendCmd(0x2003, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

}  // namespace

void Robot::sendServoStatus()
{
    std::lock_guard<std::mutex> lock(m_servoReportMutex);
    m_reportedServoState = m_servoState.load();
    sendServoStatusFrame(ControllerState::get().m_robotMode.load(), m_robotNum, m_reportedServoState);
}

void VirtualRobot::sendServoStatus()
{
    sendServoStatusFrame(ControllerState::get().m_teachState.load(), m_robotNum, 0);
}

bool Robot::hasDrives() const
{
    const ServoAxis* first = axis(0);
    return first != nullptr && !first->isNullControlWord();
}

void Robot::requestServoReady(int request)
{
    if (request == 0) {
        if (m_servoState != 2) m_servoState = 0;
        return;
    }
    const double pitch = m_params.scaraPitch;
    if (request == 1 && !m_paramValid && !(pitch >= 0 && pitch <= 9998)) {
        if (!paramIsValidStartUp()) {
            m_servoState = 0;
            sendMsgToTeachBox(MessageRecord(MSG_ROBOT_PARAMS_WRONG, m_robotNum), false);
            return;
        }
    }
    // A ready servo that no power-on can switch on would have a job start wait for it and
    // end unmoved: the operator hears why instead.
    if (!hasDrives()) {
        if (m_servoState != 2) m_servoState = 0;
        log_w("servoOn", "机器人%d没有可上电的伺服驱动器,伺服无法就绪", m_robotNum);
        VirtualRobot::reportNoServoReason(*this);
        return;
    }
    if (m_servoState != 2) m_servoState = request;
}

void Robot::setAxesCspMode()
{
    for (ServoAxis* a : m_axes) {
        for (int i = 0; i < a->getServoNum(); ++i) {
            const Slave::SlaveBase* d = a->getDrive(i);
            if (!d) continue;
            if (!d->isNullModerOfOperation())
                a->setModerOfOperationAt(i, MODE_CSP);
            else if (d->axisIndex == 0 && isBusDrive(d))
                setAxisSdo8(*a, i, OBJ_MODES_OF_OPERATION, 0, MODE_CSP);
        }
    }
}

void Robot::syncTargetToActualPos()
{
    for (ServoAxis* a : m_axes) {
        for (int i = 0; i < a->getServoNum(); ++i) {
            Slave::SlaveBase* d = a->getDrive(i);
            if (d && !d->isNullTargetPosition()) a->setTargetPositionAt(i, d->getActPosition());
        }
    }
}
