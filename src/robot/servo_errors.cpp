// Drive-fault supervision of one robot (fault bit and error code of every drive), the
// servo-error report, the operator's fault reset, and the following-error check against the
// static and dynamic limits of the model file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

#include "ethercat/ec_app.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/log/stand_in.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "robot/axis_monitors.h"
#include "robot/bus_health.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/virtual_robot.h"

namespace {

// An axis counts as standing after 10 checks in a row in which its commanded target moved by fewer
// than 10 counts each time. A step of 9 keeps the run going; a step of 10 starts it again from
// zero.
constexpr int STILL_STAND_CYCLES = 10;
constexpr int STILL_STAND_COUNTS = 10;
constexpr unsigned RESET_SETTLE_MS = 100;

// Error codes by which these drive makers report a low multi-turn encoder battery.
bool isEncoderUndervoltage(uint32_t vendor, uint32_t code)
{
    // A code means something only together with the vendor id: 0x7305 matches under 0x116C or
    // 0x116C7 but not under 0x766, so the vendor is selected first.
    switch (vendor) {
    case 0x766: return code == 0xFF24 || code == 0xFF25;
    case 0x99998888: return code == 0x7381;
    case 0x748: return code == 0xFF2A;
    case 0x116C7:
    case 0x116C: return code == 0x7305;
    default: return false;
    }
}

// Both flags must hold before drive data is evaluated or a fault is reported. While either is
// false, the stored fault bits and codes stay as the last good pass left them.
bool busHealthy() { return busSlaveCountOk.load() && busSlavesInOp.load(); }

// 0x603F from the process data, else by SDO from a bus drive; 0 when neither answers.
uint32_t readErrorCode(const Slave::SlaveBase& d)
{
    // The mask drops sign extension: 0xFFFFFF24 becomes 0xFF24, which is the form the vendor table
    // compares against.
    if (!d.isNullErrorCode()) return static_cast<uint32_t>(d.getErrorCode()) & 0xFFFFu;
    // An exact type comparison, not a base-class test: an object of a class derived from SlaveBase
    // gets 0 here and no SDO is sent for it.
    if (typeid(d) != typeid(Slave::SlaveBase)) return 0;
    uint8_t bytes[2] = {0, 0};
    // A drive serving several axes repeats its objects at a fixed distance. With a stride of
    // 0x800, axis index 1 is read from 0x683F.
    const uint16_t object = static_cast<uint16_t>(0x603F + d.axisIndex * d.objectStride);
    if (ecatGetSDO(d.slaveIndex, object, 0, bytes, 2, 0) != 0) return 0;
    // SDO data arrives low byte first, so the bytes 0x24, 0xFF give 0xFF24.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
}

void report(const char* tag, const MessageRecord& rec)
{
    sendMsgToTeachBox(rec, false);
    ilog_msg(tag, rec);
}

}  // namespace

std::string Robot::errorCodeString() const
{
    // The position in the text is the drive index, so healthy drives are written as 0000 instead
    // of being left out: codes 0 and 0xFF24 give "0000 FF24". Before the first inquiry has sized
    // the code vector, the result is empty.
    std::string out;
    const int n = std::min(static_cast<int>(m_servoErrorCodes.size()), static_cast<int>(m_servoNum));
    for (int j = 0; j < n; ++j) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%04X",
                      static_cast<unsigned>(m_servoErrorCodes[static_cast<size_t>(j)]) & 0xFFFFu);
        if (j) out += ' ';
        out += hex;
    }
    return out;
}

std::string Robot::getServoErrorCodeString() const
{
    // The stored codes are shown only in the servo-error run state; in every other state the
    // caller gets the single digit "0".
    return Robot_Group_State.load() == RUN_SERVO_ERROR ? errorCodeString() : std::string("0");
}

int Robot::noServoError(int group) const
{
    // Returns 1 for no fault and 0 for a fault. Group 0 covers the robot's drives and group 1 the
    // external drives that follow them in the same index space; another group number yields 1. The
    // ranges count drives, not axes, since one axis may have several.
    int from = 0, to = 0;
    if (group == 0)
        to = m_robotServoNum;
    else if (group == 1)
        from = m_robotServoNum, to = m_robotServoNum + m_externalServoNum;
    else
        return 1;
    for (int j = from; j < to; ++j) {
        const size_t k = static_cast<size_t>(j);
        // Either value is enough: a drive whose fault bit is set while its code was read as 0
        // still counts as faulty. The size checks let this run before the first inquiry has filled
        // the vectors.
        if ((k < m_servoAlarmCodes.size() && m_servoAlarmCodes[k] != 0) ||
            (k < m_servoErrorCodes.size() && m_servoErrorCodes[k] != 0))
            return 0;
    }
    return 1;
}

void Robot::reportServoError()
{
    // Repeats the error message from the codes already stored, without asking the drives.
    // inquiryServoErrorStatus fills those codes and enters the state tested here.
    if (isVirtual() || Robot_Group_State.load() != RUN_SERVO_ERROR || !busHealthy()) return;
    MessageRecord rec;
    rec.setMsg(MSG_SERVO_ERROR, m_robotNum);
    formatMessage(rec.text, rec.text, m_robotNum, getServoErrorCodeString().c_str());
    report("robot", rec);
}

void Robot::inquiryServoErrorStatus()
{
    // Works in two stages. The cheap one compares each drive's fault bit with the stored one; only
    // when a bit has changed does the second read the error codes, inform the pendant and switch
    // the run state. A lasting fault is therefore reported once, not at every call.
    if (isVirtual() || !busHealthy()) return;
    // Both outcomes below may change the servo state, so the old value is kept and the status goes
    // out once at the end, and only if it differs.
    const int before = m_servoState.load();

    size_t count = 0;
    // The vectors only grow, and existing entries survive as the reference for the comparison. New
    // entries start at 0, so a drive already faulty at the first pass counts as a change and a
    // healthy one does not.
    for (const ServoAxis* a : m_axes) count += static_cast<size_t>(a->getServoNum());
    if (m_servoAlarmCodes.size() < count) m_servoAlarmCodes.resize(count, 0);
    if (m_servoErrorCodes.size() < count) m_servoErrorCodes.resize(count, 0);

    // In place: the status task asks every 100 ms and a fault bit seldom changes. Drive order:
    // the axes in order, the master drive of each before its driven shafts.
    bool changed = false;
    size_t index = 0;
    for (const ServoAxis* a : m_axes) {
        for (int i = 0; i < a->getServoNum(); ++i, ++index) {
            const Slave::SlaveBase* d = a->getDrive(i);
            // A missing drive or an unmapped status word reads as 0, which means fault bit clear.
            const int32_t status = d && !d->isNullStatusWord() ? d->getStatusWord() : 0;
            // Bit 3 of the CiA 402 status word is the fault bit: 0x0018 gives 1, 0x0237 gives 0.
            const int32_t fault = (status >> 3) & 1;
            if (fault == m_servoAlarmCodes[index]) continue;
            m_servoAlarmCodes[index] = fault;
            log_e("robot", "机器人%d的伺服%d的6041=%x", m_robotNum, static_cast<int>(index),
                  static_cast<unsigned>(status));
            changed = true;
        }
    }

    // One changed bit makes the codes of all drives be read again, so the message lists the
    // present state of the whole robot.
    if (changed) {
        std::vector<bool> marked(m_axes.size(), false);
        struct Drive {
            Slave::SlaveBase* handle;
            int axis;
        };
        std::vector<Drive> drives;
        // This list must follow the same nesting as the loop above, because its index j is also
        // used for the stored fault bits and codes.
        for (size_t a = 0; a < m_axes.size(); ++a)
            for (int i = 0; i < m_axes[a]->getServoNum(); ++i)
                drives.push_back({m_axes[a]->getDrive(i), static_cast<int>(a)});
        bool found = false;
        bool anyMarked = false;
        for (size_t j = 0; j < drives.size(); ++j) {
            const Slave::SlaveBase* d = drives[j].handle;
            const uint32_t code = d ? readErrorCode(*d) : 0;
            // A code counts only while the fault bit is set. A drive that still delivers 0x7305
            // after its fault has gone is stored as 0, though the log shows the code as read.
            const uint32_t stored = m_servoAlarmCodes[j] ? code : 0;
            m_servoErrorCodes[j] = static_cast<int32_t>(stored);
            log_e("robot", "机器人%d的伺服%d的603f=%x", m_robotNum, static_cast<int>(j), code);
            if (stored == 0) continue;
            found = true;
            if (d && isEncoderUndervoltage(d->vendorId, stored)) {
                // Battery marks belong to axes, not drives: a low battery on a driven shaft marks
                // the axis it moves.
                marked[static_cast<size_t>(drives[j].axis)] = true;
                anyMarked = true;
            }
        }
        if (anyMarked) markEncoderUndervoltage(marked);

        // With several faulty drives, the clearing of one also leads here: the error is reported
        // again with the codes that remain, and the reaction runs once more.
        if (found) {
            MessageRecord rec;
            rec.setMsg(MSG_SERVO_ERROR, m_robotNum);
            formatMessage(rec.text, rec.text, m_robotNum, errorCodeString().c_str());
            report("robot", rec);
            servoErrorReaction();
        } else {
            const MessageRecord rec(MSG_SERVO_ERROR_CLEARED, m_robotNum);
            sendMsgToTeachBox(rec, false);
            ilog_msg("teachBox", rec);
            // Reached only when no drive has a stored code left. The robot goes to power-off and
            // does not resume its former state, so it has to be powered on again.
            setRunState(RUN_POWER_OFF);
            m_servoState = 0;
        }
    }

    if (m_servoState.load() != before) sendServoStatus();
}

void Robot::servoErrorReaction()
{
    // From this state on, getServoErrorCodeString returns the codes instead of "0".
    setRunState(RUN_SERVO_ERROR);
    m_servoState = 2;
    if (IRobotJob* job = jobLink()) {
        job->cancelAppendRun();
        job->jobClear();
        job->jobClearRunStatus();
    }
    Man_End();
    settledJointStale = true;
    settledSyncStale = true;
    // Dumps the recorded targets and actual positions, so the log shows how the axes moved before
    // the fault.
    logPositionHistories();
}

void Robot::logPositionHistories() const
{
    // Robot axes use the history slots from 0 and external axes those from AXIS_TABLE_SIZE,
    // matching the two functions that fill them.
    const AxisMonitorState& m = *m_monitors;
    auto logGroup = [&](int offset, int count, const char* format) {
        for (int a = 0; a < count && offset + a < 2 * AXIS_TABLE_SIZE; ++a) {
            const std::deque<double>& act = m.actualHistory[static_cast<size_t>(offset + a)];
            const std::deque<double>& tgt = m.targetHistory[static_cast<size_t>(offset + a)];
            // Sample 0 is the oldest. The loop ends with the shorter history, so each line has
            // both values.
            for (size_t n = 0; n < act.size() && n < tgt.size(); ++n)
                log_i("robot", format, m_robotNum, static_cast<int>(n), a, act[n], tgt[n]);
        }
    };
    logGroup(0, m_robotAxisNum, "机器人%d第%d个点%d轴的当前位置(%f),目标位值(%f)");
    if (m_externalAxisNum > 0)
        logGroup(AXIS_TABLE_SIZE, m_externalAxisNum, "机器人%d外部轴第%d个点%d轴的当前位置(%f),目标位值(%f)");
}

void Robot::markEncoderUndervoltage(const std::vector<bool>& marked)
{
    // Reads the model file, adds marks and writes it back. Marks are only set here, never removed,
    // so those of earlier faults remain. If reading fails, nothing is written, which keeps an
    // empty document from replacing the model.
    Json::Value file;
    if (readRobotModelFile(m_robotNum - 1, m_modelFileId, file) < 0) {
        report("robot", MessageRecord(MSG_CONFIG_FILE_RW_FAILED, 0));
        return;
    }
    for (int i = 0; i < m_robotAxisNum && static_cast<size_t>(i) < marked.size(); ++i)
        if (marked[static_cast<size_t>(i)]) file["encoderUndervoltage"][i] = true;
    // The marks list robot axes first, then external ones. With six robot axes, marked[7] becomes
    // entry 1 of the external array.
    for (int k = 0; k < m_externalAxisNum && static_cast<size_t>(m_robotAxisNum + k) < marked.size(); ++k)
        if (marked[static_cast<size_t>(m_robotAxisNum + k)])
            file["SyncPositioner"]["encoderUndervoltageSync"][k] = true;
    modifyRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    sendEncoderUndervoltage(file);
}

void Robot::faultReset()
{
    if (isVirtual()) {
        VirtualRobot::reportNoServoReason(*this);
        return;
    }
    const bool ready = StartupStatus::get().robotsReady.load();
    log_i("robot", "机器人%d执行伺服软复位命令(reset=%d)", m_robotNum, ready ? 1 : 0);
    // Before start-up has completed, the request is only logged and no control word is sent.
    if (!ready) return;
    // CiA 402 drives reset a fault on the rising edge of control word bit 7, hence 0, then 0x80,
    // then 0, with a pause so that each value reaches the drive. The caller is blocked for at
    // least 200 ms.
    for (ServoAxis* a : m_axes) a->setControlWordAll(0);
    sleepMs(RESET_SETTLE_MS);
    for (ServoAxis* a : m_axes) a->setControlWordAll(0x80);
    sleepMs(RESET_SETTLE_MS);
    // Runs in the drive order of inquiryServoErrorStatus, so it must advance for skipped drives
    // too; the loop header does that even after continue.
    size_t j = 0;  // drive index over all axes
    for (ServoAxis* a : m_axes) {
        a->setControlWordAll(0);
        for (int i = 0; i < a->getServoNum(); ++i, ++j) {
            const int32_t code = j < m_servoErrorCodes.size() ? m_servoErrorCodes[j] : 0;
            // These drives clear a low-battery encoder fault only with their own command.
            if (a->getVendorIDAt(i) != 0x766 || (code != 0xFF24 && code != 0xFF25)) continue;
            a->setControlWordAt(i, 0);
            sleepMs(RESET_SETTLE_MS);
            // 0x1080 is the reset bit 0x80 together with 0x1000. Each drive treated this way adds
            // 200 ms, so two of them make the whole reset last about 600 ms.
            a->setControlWordAt(i, 0x1080);
            sleepMs(RESET_SETTLE_MS);
            a->setControlWordAt(i, 0);
        }
    }
    quickStopFaultReset();
}

void Robot::calcTrackingError(double* out)
{
    // The caller provides room for one value per robot axis, up to AXIS_TABLE_SIZE. An axis
    // without a servo object counts as 0 for target and actual, so its error is 0.
    AxisMonitorState& m = *m_monitors;
    const int motion = MotionState.load();
    for (int i = 0; i < m_robotAxisNum && i < AXIS_TABLE_SIZE; ++i) {
        ServoAxis* a = axis(i);
        const double target = a ? a->getTargetPos() : 0.0;
        const double actual = a ? a->getActPos() : 0.0;
        // Samples are taken only during planned motion or jogging, so standing still does not push
        // the last movement out of the history. Both queues are filled together, which keeps equal
        // indices belonging to the same cycle.
        if (motion == MOTION_PLANNED || motion == MOTION_JOG) {
            std::deque<double>& t = m.targetHistory[static_cast<size_t>(i)];
            std::deque<double>& h = m.actualHistory[static_cast<size_t>(i)];
            if (t.size() >= POSITION_HISTORY_SIZE) t.pop_front();
            if (h.size() >= POSITION_HISTORY_SIZE) h.pop_front();
            t.push_back(target);
            h.push_back(actual);
        }
        // The error keeps its sign and is scaled by 10000: a lag of 0.0123 gives 123. Scaled
        // values below 0.0001 are floating-point residue and become 0.
        const double e = (target - actual) * 10000.0;
        out[i] = std::fabs(e) < 0.0001 ? 0.0 : e;
    }
}

void Robot::calcSyncTrackingError(double* out)
{
    // Same calculation for the external axes. Results start at out[0], while the histories start
    // at AXIS_TABLE_SIZE and the axis objects follow those of the robot.
    AxisMonitorState& m = *m_monitors;
    const int motion = MotionState.load();
    for (int k = 0; k < m_externalAxisNum && k < AXIS_TABLE_SIZE; ++k) {
        ServoAxis* a = axis(m_robotAxisNum + k);
        const double target = a ? a->getTargetPos() : 0.0;
        const double actual = a ? a->getActPos() : 0.0;
        if (motion == MOTION_PLANNED || motion == MOTION_JOG) {
            std::deque<double>& t = m.targetHistory[static_cast<size_t>(AXIS_TABLE_SIZE + k)];
            std::deque<double>& h = m.actualHistory[static_cast<size_t>(AXIS_TABLE_SIZE + k)];
            if (t.size() >= POSITION_HISTORY_SIZE) t.pop_front();
            if (h.size() >= POSITION_HISTORY_SIZE) h.pop_front();
            t.push_back(target);
            h.push_back(actual);
        }
        const double e = (target - actual) * 10000.0;
        out[k] = std::fabs(e) < 0.0001 ? 0.0 : e;
    }
}

// Index of the first axis of the group whose following error exceeds its limit, or -1;
// standing tells which limit it exceeded.
int Robot::trackingOverrun(bool sync, bool& standing)
{
    // Stops at the first axis over its limit; the axes after it keep their stored target and still
    // count until the next pass. Since standing is set anew for each axis, on return it belongs to
    // the axis returned.
    AxisMonitorState& m = *m_monitors;
    const int count = std::min(sync ? m_externalAxisNum : m_robotAxisNum, AXIS_TABLE_SIZE);
    const int base = sync ? m_robotAxisNum : 0;
    const int slot = sync ? AXIS_TABLE_SIZE : 0;
    const MonitorRow& errors = sync ? m.syncFollowError.value : m.followError.value;
    const std::vector<int>& dynamicLimit = sync ? m_dynamicTrackingErrorSync : m_dynamicTrackingError;
    const std::vector<int>& staticLimit = sync ? m_staticTrackingErrorSync : m_staticTrackingError;
    for (int i = 0; i < count; ++i) {
        const ServoAxis* a = axis(base + i);
        const int32_t cur = a && !a->isNullTargetPosition() ? a->getTargetPosition() : 0;
        const size_t s = static_cast<size_t>(slot + i);
        // Computed in 64 bits, because the difference of two 32-bit targets can exceed the 32-bit
        // range.
        const int64_t step = static_cast<int64_t>(m.prevTarget[s]) - cur;
        if (std::llabs(step) < STILL_STAND_COUNTS) {
            // The count stops at 10, so the equality test below stays true for as long as the axis
            // stands. The first larger step resets it, and the dynamic limit applies in that same
            // pass.
            if (m.stillCount[s] < STILL_STAND_CYCLES) ++m.stillCount[s];
        } else {
            m.stillCount[s] = 0;
        }
        m.prevTarget[s] = cur;
        // The fraction is dropped before comparing: with a limit of 50, an error of 50.9 passes
        // and 51.0 does not.
        const double e = std::trunc(std::fabs(errors[static_cast<size_t>(i)].load(std::memory_order_relaxed)));
        standing = m.stillCount[s] == STILL_STAND_CYCLES;
        const std::vector<int>& limits = standing ? staticLimit : dynamicLimit;
        // An axis without a configured limit gets 0, so an error of 1 or more already counts as an
        // overrun.
        const int limit = static_cast<size_t>(i) < limits.size() ? limits[static_cast<size_t>(i)] : 0;
        if (e > limit) return i;
    }
    return -1;
}

void Robot::checkPositionTrackingError()
{
    AxisMonitorState& m = *m_monitors;
    // Stores the present targets once, so that the first comparison sees no step instead of a jump
    // from an unrelated value.
    if (!m.trackInitialised) {
        for (int i = 0; i < m_totalAxisNum; ++i) {
            const bool sync = i >= m_robotAxisNum;
            const int k = sync ? i - m_robotAxisNum : i;
            // Skips instead of ending the loop: external axes come after the robot axes and start
            // again at slot 0 of their own half.
            if (k >= AXIS_TABLE_SIZE) continue;
            const ServoAxis* a = axis(i);
            m.prevTarget[static_cast<size_t>((sync ? AXIS_TABLE_SIZE : 0) + k)] =
                a && !a->isNullTargetPosition() ? a->getTargetPosition() : 0;
        }
        m.trackInitialised = true;
    }
    bool standing = false;
    bool sync = false;
    int overrun = trackingOverrun(false, standing);
    // External axes are checked only when no robot axis is over its limit, so one call leads to at
    // most one reaction.
    if (overrun < 0 && m_externalAxisNum > 0) {
        sync = true;
        overrun = trackingOverrun(true, standing);
    }
    if (overrun >= 0) trackingErrorReaction(sync, standing, overrun);
}

void Robot::trackingErrorReaction(bool sync, bool standing, int axisIndex)
{
    // Outside servo state 3 an overrun has no effect and gives no message.
    if (m_servoState.load() != 3) return;
    IRobotJob* job = jobLink();
    switch (MotionState.load()) {
    case MOTION_PLANNED:
        if (job && job->jobRunState().programRunStatus.load() == JOB_RUNNING) {
            job->robotJobStop();
            job->cancelAppendRun();
            job->jobClear();
        }
        Man_End();
        break;
    case MOTION_JOG: {
        ControllerState& cs = ControllerState::get();
        if (cs.m_deadmanOffArmed.load() && cs.deadmanPressArmed.load() == 0) {
            // Disarmed before the handler is called, so a continuing overrun does not trigger it
            // again until the flag is armed anew.
            cs.m_deadmanOffArmed = false;
            deadmanOffHandle();
        }
        break;
    }
    default: Man_End(); break;
    }
    const int code =
        sync ? (standing ? MSG_EXTERNAL_AXIS_STATIC_TRACKING_ERROR : MSG_EXTERNAL_AXIS_DYNAMIC_TRACKING_ERROR)
             : (standing ? MSG_STATIC_TRACKING_ERROR : MSG_DYNAMIC_TRACKING_ERROR);
    // Axis numbers in messages start at 1, and external axes are counted separately: index 0 of
    // either group is reported as axis 1.
    report("robotCacl", MessageRecord(code, m_robotNum, axisIndex + 1));
}
