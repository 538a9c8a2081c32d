// Torque drag teaching: the dragged joints' drives go to torque mode and get a compensation
// torque against gravity and friction; the others hold their position.
#include <json/value.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "dynamics/drag_torque.h"
#include "dynamics/dynamics.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "robot/axis_sdo.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_table.h"

namespace {

constexpr int DRAG_ROBOT = 1;
constexpr int MSG_DRAG_SERVO_UNSUPPORTED = 0x4333;
constexpr int MSG_NO_TARGET_TORQ = 0x4334;
constexpr int MSG_NO_TORQ_OFFSET = 0x4335;
constexpr int MSG_DRAG_OVER_SPEED = 0x4339;
constexpr int MSG_NOT_IDENTIFIED = 0x433c;
constexpr int MSG_DRAG_ONE_ROBOT = 0x4345;
constexpr int DRAG_MODE_CST = 10;
constexpr int DRAG_MODE_CSP = 8;
constexpr int DRAG_SERVO_RUNNING = 3;

// A cycle time of zero or less counts as 1 ms, so loops that sleep for multiples of it still
// sleep.
int dragCycleMs()
{
    const int ms = ControllerState::get().m_controlCycleMs.load();
    return ms > 0 ? ms : 1;
}

void raiseDragMessage(int code)
{
    const MessageRecord record(code, 0);
    sendMsgToTeachBox(record, false);
    ilog_msg("dynamics", record);
}

// The format must take two integers: the robot number, then the 1-based joint.
void raiseDragTorqueText(const char* format, int joint)
{
    char text[160];
    std::snprintf(text, sizeof text, format, DRAG_ROBOT, joint);
    const MessageRecord record = textMessage(DRAG_ROBOT, text);
    sendMsgToTeachBox(record, false);
    ilog_msg("dynamics", record);
}

// Acts on the robot selected at the moment, which need not be the dragged one: startDragTeach also
// calls this because another robot is selected. The pendant is told even when no such robot
// exists.
void reportTeachTypeZero()
{
    if (const std::shared_ptr<Robot> robot = robotOfNumber(ControllerState::get().m_robotNumber.load()))
        robot->teachType.store(0);
    Json::Value v;
    v["teachType"] = 0;
    const std::string text = writeFastJson(v);
    pushSendCmd(0x2106, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

bool supportedVendor(uint32_t vendor) { return vendor == 0x66F || vendor == 0x7DD || vendor == 0x161718; }
// These makers take the compensation as the target torque, the others as a torque offset.
bool takesTargetTorq(uint32_t vendor) { return vendor == 0x7DD || vendor == 0x161718; }

double numberOf(const Json::Value& v) { return v.isNumeric() ? v.asDouble() : 0.0; }

// A drive that has the mode object gets the mode through it. For one without, the mode is written
// over SDO to 0x6060, the CiA 402 mode of operation, and only when its axisIndex is 0. A failed
// write is logged and the remaining drives are still handled.
void setJointMode(ServoAxis& axis, int mode)
{
    for (int k = 0; k < axis.getServoNum(); ++k) {
        const Slave::SlaveBase* drive = axis.getDrive(k);
        if (drive == nullptr) continue;
        if (!drive->isNullModerOfOperation()) {
            axis.setModerOfOperationAt(k, mode);
        } else if (drive->axisIndex == 0) {
            const int rc = setAxisSdo8(axis, k, 0x6060, 0, static_cast<uint8_t>(mode));
            if (rc != AXIS_SDO_DONE) log_e("dynamics", "驱动器%d模式%d写入失败(%d)", k, mode, rc);
        }
    }
}

// The joint range of a drag mode; any other value keeps the previous one.
void dragRange(int mode, int& first, int& end)
{
    // The range is half open: mode 1 gives 0 to 3, which is joints 1, 2 and 3, and mode 2 gives
    // joints 4, 5 and 6.
    if (mode == 0) {
        first = 0;
        end = 6;
    } else if (mode == 1) {
        first = 0;
        end = 3;
    } else if (mode == 2) {
        first = 3;
        end = 6;
    }
}

}  // namespace

// Starts the drag tasks only for robot 1 with an identified model. Either refusal raises a
// message, clears the active flag and puts the teach type back to zero. The active flag has to be
// set before the call, since this path only clears it and the mode task is not created without it.
void Dynamics::startDragTeach()
{
    if (ControllerState::get().m_robotNumber.load() != DRAG_ROBOT) {
        raiseDragMessage(MSG_DRAG_ONE_ROBOT);
        if (Dynamics* d = instance()) d->setDragActive(false);
        reportTeachTypeZero();
        return;
    }
    Dynamics* d = instance();
    if (d == nullptr) {
        initDynamics();
        d = instance();
    }
    // initDynamics reads the robot number again and builds nothing when it is no longer 1, so the
    // instance can still be null here.
    if (d == nullptr) return;
    if (d->checkIdentified()) {
        d->startDragTasks();
        return;
    }
    raiseDragMessage(MSG_NOT_IDENTIFIED);
    d->setDragActive(false);
    reportTeachTypeZero();
}

// The first axis's vendor stands for the whole arm. The parameters are read before the tasks
// start, so their first pass already works with the file's mode, offsets and speed limit.
void Dynamics::startDragTasks()
{
    const std::shared_ptr<Robot> robot = robotOfNumber(DRAG_ROBOT);
    const ServoAxis* first = robot ? robot->axis(0) : nullptr;
    if (first == nullptr || !supportedVendor(first->getVendorID())) {
        raiseDragMessage(MSG_DRAG_SERVO_UNSUPPORTED);
        setDragActive(false);
        reportTeachTypeZero();
        return;
    }
    readDragParam();
    // The exchange lets one caller through, so a second start creates no second task. The active
    // flag is tested first, as otherwise the running flag would be set with no task to clear it. A
    // failed creation puts it back for a later try.
    if (m_dragActive.load() && !m_dragModeTaskRunning.exchange(true)) {
        // Collision detection and its restart end while the arm is dragged.
        m_collisionSwitch.store(false);
        m_restartSwitch.store(false);
        if (!createTask(TaskInfos::Dynamic_DragPosCalc, dragModeEntry, this)) m_dragModeTaskRunning.store(false);
    }
    if (!m_dragTorqueTaskRunning.exchange(true)) {
        if (!createTask(TaskInfos::Dynamic_CalcTorq, dragTorqueEntry, this)) m_dragTorqueTaskRunning.store(false);
    }
}

void* Dynamics::dragModeEntry(void* self)
{
    static_cast<Dynamics*>(self)->dragInCSTMode();
    return nullptr;
}

void* Dynamics::dragTorqueEntry(void* self)
{
    static_cast<Dynamics*>(self)->dragTorqueLoop();
    return nullptr;
}

// An unreadable file leaves the former values in place, while missing or non-numeric entries in a
// readable one become 0.
void Dynamics::readDragParam()
{
    Json::Value file;
    if (readRobotModelFile(DRAG_ROBOT - 1, 0, file) < 0) return;
    const Json::Value& dyn = file.isObject() ? file["Dynamic"] : Json::Value::nullSingleton();
    const Json::Value& offsets = dyn.isObject() ? dyn["frictionOffset"] : Json::Value::nullSingleton();
    double limit = 0.0;
    {
        // The torque task reads the limit and the offsets under this lock. The local copy of the
        // limit lets the drive writes below run without holding it.
        const std::lock_guard<std::mutex> lock(m_dragParamLock);
        m_jointVelLimit = dyn.isObject() ? numberOf(dyn["JointVelLimit"]) : 0.0;
        limit = m_jointVelLimit;
        for (int i = 0; i < JOINTS; ++i)
            m_frictionOffset[i] =
                offsets.isArray() && i < static_cast<int>(offsets.size()) ? numberOf(offsets[i]) : 0.0;
    }
    const Json::Value& mode = dyn.isObject() ? dyn["dragMode"] : Json::Value::nullSingleton();
    m_dragMode.store(mode.isNumeric() ? mode.asInt() : 0);
    const std::shared_ptr<Robot> robot = robotOfNumber(DRAG_ROBOT);
    if (!robot) return;
    const uint16_t driveLimit = dragtorque::toVelLimit(limit);
    for (int j = 0; j < JOINTS && j < robot->robotAxisNum(); ++j) {
        ServoAxis* axis = robot->axis(j);
        if (axis == nullptr) continue;
        for (int k = 0; k < axis->getServoNum(); ++k) {
            const Slave::SlaveBase* drive = axis->getDrive(k);
            if (drive != nullptr && !drive->isNullVelLimitTorqControl()) axis->setVelLimitTorqControlAt(k, driveLimit);
        }
    }
}

// The outer rows of the window give each joint's direction of movement. The results go out through
// one atomic per joint, from which writeDragTorques picks them up in the mode task.
void Dynamics::calcDragTorque()
{
    double oldest[JOINTS];
    double newest[JOINTS];
    for (int k = 0; k < JOINTS; ++k) {
        oldest[k] = m_posWindow(0, k);
        newest[k] = m_posWindow(2, k);
    }
    double out[JOINTS];
    {
        const std::lock_guard<std::mutex> lock(m_dragParamLock);
        dragtorque::compute(oldest, newest, m_axisPara, m_frictionOffset, m_torqF, out);
    }
    for (int k = 0; k < JOINTS; ++k) m_dragTorque[k].store(out[k]);
}

void Dynamics::dragTorqueLoop()
{
    for (;;) {
        sleepMs(static_cast<unsigned>(dragCycleMs() * 10));
        if (!m_dragActive.load()) break;
        const std::shared_ptr<Robot> robot = robotOfNumber(DRAG_ROBOT);
        const IRobotJob* job = robot ? robot->jobLink() : nullptr;
        // While a job is not stopped, neither the speed check nor the computation runs, and the
        // last torques stay as they are.
        if (job != nullptr && job->jobRunState().programRunStatus.load() != JOB_STOPPED) continue;
        if (m_dragSampleCount.load() != 3) continue;
        double limit = 0.0;
        {
            const std::lock_guard<std::mutex> lock(m_dragParamLock);
            // Both sides of the check are radians across the window: a JointVelLimit of 180 gives
            // about 0.00628, so a joint that moved 0.007 between the oldest and the newest sample
            // ends the drag.
            limit = dragtorque::speedLimitRad(m_jointVelLimit);
        }
        bool over = false;
        // The first joint over the limit ends the search, so one message goes out even if several
        // are too fast. Clearing the active flag also makes the mode task leave its loop and clean
        // up.
        for (int k = 0; k < JOINTS && !over; ++k) {
            if (std::fabs(m_posWindow(2, k) - m_posWindow(0, k)) > limit) {
                log_i("dynamics", "关节%d拖拽速度超限", k + 1);
                raiseDragMessage(MSG_DRAG_OVER_SPEED);
                m_dragActive.store(false);
                m_dragSampleCount.store(0);
                over = true;
            }
        }
        if (!over) calcDragTorque();
    }
    m_dragSampleCount.store(0);
    m_dragTorqueTaskRunning.store(false);
}

// Checks the whole range before sending, so an invalid torque on one joint keeps every joint from
// getting a new value in that call. False means the drag has been ended and the caller must leave
// its loop; a missing robot gives true with nothing sent.
bool Dynamics::writeDragTorques(int first, int end)
{
    const std::shared_ptr<Robot> robot = robotOfNumber(DRAG_ROBOT);
    if (!robot) return true;
    // A compensation that is not a number cannot float the arm: drag ends with the servo off.
    // One beyond what the drive gives is held at that, as the feed-forward is: the drive
    // could give no more, and stepping it to nothing would drop the arm.
    double torques[JOINTS] = {};
    for (int j = first; j < end && j < robot->robotAxisNum() && j < JOINTS; ++j) {
        const ServoAxis* axis = robot->axis(j);
        const double torque = m_dragTorque[j].load();
        const double most = axis ? axis->getMaxTorque() : ServoAxis::DEFAULT_MAX_TORQUE;
        torques[j] = torque;
        if (std::isfinite(torque) && std::fabs(torque) <= most) continue;
        if (std::isfinite(torque)) {
            torques[j] = std::copysign(most, torque);
            // Reported once for a drag, since this runs on every pass; dragInCSTMode resets the
            // flag at its start.
            if (!m_dragTorqueHeldReported.exchange(true)) {
                log_e("dynamics", "关节%d拖拽补偿力矩%g超出驱动器最大力矩%g,按最大力矩下发", j + 1, torque, most);
                raiseDragTorqueText("机器人%d关节%d的拖拽补偿力矩超出驱动器最大力矩,按最大力矩下发", j + 1);
            }
            continue;
        }
        log_e("dynamics", "关节%d拖拽补偿力矩%g无效", j + 1, torque);
        raiseDragTorqueText("机器人%d关节%d的拖拽补偿力矩无效,拖拽示教结束", j + 1);
        m_dragActive.store(false);
        m_dragSampleCount.store(0);
        return false;
    }
    const ServoAxis* axis1 = robot->axis(0);
    // Joint 1's vendor decides for all joints which object carries the torque. dragModePass must
    // choose the same way, because it checks that the object exists, while here a missing one is
    // skipped silently.
    const bool target = axis1 != nullptr && takesTargetTorq(axis1->getVendorID());
    for (int j = first; j < end && j < robot->robotAxisNum() && j < JOINTS; ++j) {
        ServoAxis* axis = robot->axis(j);
        if (axis == nullptr) continue;
        const int16_t torque = dragtorque::toDriveTorque(torques[j]);
        if (target && !axis->isNullTargetTorq()) axis->setTargetTorq(torque);
        if (!target && !axis->isNullTorqOffset()) axis->setTorqOffset(torque);
    }
    return true;
}

// Brings the dragged joints into torque mode and the others into position mode, then refreshes the
// torques. Joints already in the right mode are not switched again, so it can run over and over.
// The range goes back to the caller, which needs it for the cleanup.
bool Dynamics::dragModePass(int& first, int& end)
{
    const std::shared_ptr<Robot> robot = robotOfNumber(DRAG_ROBOT);
    if (!robot) return false;
    robot->robotRunning.store(true);
    dragRange(m_dragMode.load(), first, end);
    const ServoAxis* axis1 = robot->axis(0);
    const bool target = axis1 != nullptr && takesTargetTorq(axis1->getVendorID());
    const int axes = robot->robotAxisNum() < JOINTS ? robot->robotAxisNum() : JOINTS;
    for (int j = first; j < end && j < axes; ++j) {
        ServoAxis* axis = robot->axis(j);
        if (axis == nullptr) continue;
        // Without this object the joint would be in torque mode with no compensation, so the drag
        // ends before the joint is switched.
        if (target ? axis->isNullTargetTorq() : axis->isNullTorqOffset()) {
            raiseDragMessage(target ? MSG_NO_TARGET_TORQ : MSG_NO_TORQ_OFFSET);
            m_dragActive.store(false);
            m_dragSampleCount.store(0);
            return false;
        }
        if (axis->getModerOfOperation() != DRAG_MODE_CST) {
            log_i("dynamics", "关节%i进入拖拽模式", j + 1);
            setJointMode(*axis, DRAG_MODE_CST);
            // The torques follow the mode change at once, so the joint does not wait for the end
            // of the pass without compensation.
            if (!writeDragTorques(first, end)) return false;
        }
    }
    for (int j = 0; j < axes; ++j) {
        if (j >= first && j < end) continue;
        ServoAxis* axis = robot->axis(j);
        if (axis == nullptr || axis->getModerOfOperation() == DRAG_MODE_CSP) continue;
        log_i("dynamics", "关节%i进入位置模式", j + 1);
        // A joint dragged before holds where it was left.
        axis->setTargetPos(axis->getActPos());
        setJointMode(*axis, DRAG_MODE_CSP);
    }
    if (ControllerState::get().m_teachState.load() == MODE_TEACH && robot->getServoState() == DRAG_SERVO_RUNNING)
        return writeDragTorques(first, end);
    return true;
}

// Every end of the mode task comes through here, whatever the reason. The range should be the one
// last dragged, as only those joints are put back into position mode.
void Dynamics::endDragTeach(int first, int end)
{
    const std::shared_ptr<Robot> robot = robotOfNumber(DRAG_ROBOT);
    if (robot && ControllerState::get().m_teachState.load() != MODE_RUN) robot->powerOff();
    m_dragModeTaskRunning.store(false);
    m_dragActive.store(false);
    m_dragSampleCount.store(0);
    if (robot) {
        for (int j = first; j < end && j < robot->robotAxisNum(); ++j) {
            ServoAxis* axis = robot->axis(j);
            if (axis == nullptr) continue;
            setJointMode(*axis, DRAG_MODE_CSP);
            axis->setTargetPos(axis->getActPos());
        }
    }
    reportTeachTypeZero();
    // Starting the drag cleared both collision switches in memory; this reads them from the file
    // again and so brings back the configured detection and restart.
    startCollisionTasks();
}

// Waits for a full sample window, powers off, then runs a pass every ten control cycles until one
// fails. Both loops also watch the active flag and the teach state, so ending the drag or leaving
// teach mode gets out of either.
void Dynamics::dragInCSTMode()
{
    const ControllerState& ctl = ControllerState::get();
    const int ms = dragCycleMs();
    // The bus cycle samples the drag window only while the robot's motion output is on. The
    // drives' maximum torques bound the compensation from the first pass on, before any
    // servo on has read them.
    m_dragTorqueHeldReported.store(false);
    if (const std::shared_ptr<Robot> robot = robotOfNumber(DRAG_ROBOT)) {
        robot->robotRunning.store(true);
        for (int j = 0; j < JOINTS && j < robot->robotAxisNum(); ++j)
            if (ServoAxis* axis = robot->axis(j)) readDriveMaxTorque(*axis);
    }
    while (m_dragSampleCount.load() < 3 && m_dragActive.load() && ctl.m_teachState.load() == MODE_TEACH)
        sleepMs(static_cast<unsigned>(ms * 5));
    // The whole arm is the starting range: the cleanup then covers all joints if no pass has run,
    // and a start with a drag mode other than 0, 1 or 2 drags all six.
    int first = 0;
    int end = JOINTS;
    if (m_dragActive.load() && ctl.m_teachState.load() == MODE_TEACH) {
        if (const std::shared_ptr<Robot> robot = robotOfNumber(DRAG_ROBOT)) robot->powerOff();
        while (m_dragActive.load() && ctl.m_teachState.load() == MODE_TEACH) {
            if (!dragModePass(first, end)) break;
            sleepMs(static_cast<unsigned>(ms * 10));
        }
    }
    endDragTeach(first, end);
}
