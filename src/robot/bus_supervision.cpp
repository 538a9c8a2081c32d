/*
 * Compares the connected slave count with the configured one, then looks for the first connected
 * slave outside OP, and keeps one flag for each condition. Robot states and messages change only
 * when a flag does, so a lasting fault is not announced again in each cycle. Slave states are not
 * examined while the counts differ. A pendant that connects later is answered from the same flags
 * and the stored slave number.
 */
#include "robot/bus_supervision.h"

#include <memory>

#include "ethercat/ec_app_port.h"
#include "foundation/controller_state.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "robot/bus_health.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

std::atomic<int> notOpSlaveNumber{0};

namespace {

constexpr uint16_t SLAVE_STATE_OP = 8;

// The robots the bus state acts on: with their job manager and at least one axis.
template <typename Fn>
void forAffectedRobots(Fn fn)
{
    for (int n = 1; n <= MAX_ROBOT_NUM; ++n) {
        // The shared pointer keeps the robot alive while fn works on it, even if its slot is
        // refilled meanwhile.
        const std::shared_ptr<Robot> r = robotOfNumber(n);
        if (r && r->jobLink() && r->totalAxisNum() > 0) fn(*r, *r->jobLink());
    }
}

// The drives are gone or not in OP: the robot must not move on and must be powered on
// again by the operator.
void busFault(Robot& r, IRobotJob& job)
{
    r.setRunState(RUN_SERVO_ERROR);
    r.setServoState(2);
    job.cancelAppendRun();
    job.jobClear();
    job.jobClearRunStatus();
    r.Man_End();
    r.setStableJointStale();
    r.setStableSyncStale();
}

// The fault flags were sized with the drive count when the axes were bound, so only the
// states go back.
void busRestored(Robot& r, IRobotJob&)
{
    r.setRunState(RUN_POWER_OFF);
    r.setServoState(0);
}

void report(const MessageRecord& rec)
{
    sendMsgToTeachBox(rec, false);
    ilog_msg("robot", rec);
}

}  // namespace

void checkSlaveConnectState()
{
    // Taken before either flag can change, for the comparison at the end.
    const bool wasUp = busSlaveCountOk.load() && busSlavesInOp.load();
    const int connected = ecatGetBusSlaveCount();
    const int configured = ecatGetCfgSlaveCount();

    // Set in the run that finds the loss, so that a missing slave is not reported a second time as
    // being outside OP.
    bool countLost = false;
    if (busSlaveCountOk.load() && connected != configured) {
        busSlaveCountOk = false;
        forAffectedRobots(busFault);
        report(MessageRecord(MSG_SERVO_COUNT_MISMATCH, 0));
        countLost = true;
    } else if (!busSlaveCountOk.load() && connected != configured) {
        return;
    } else if (!busSlaveCountOk.load()) {
        // The run goes on to the OP check from here. If busSlavesInOp is still set and a slave is
        // not in OP yet, the robots go back into the fault within the same run.
        forAffectedRobots(busRestored);
        busSlaveCountOk = true;
        report(MessageRecord(MSG_SERVO_COUNT_RESTORED, 0));
    }

    if (!countLost) {
        int firstNotOp = 0;
        for (int i = 0; i < connected; ++i)
            if (ecatGetSlaveStateByIndex(static_cast<uint32_t>(i)) != SLAVE_STATE_OP) {
                firstNotOp = i + 1;
                break;
            }
        if (firstNotOp != 0) {
            // Stored on every run while the fault lasts, so it follows the first slave still
            // outside OP: index 2 is kept as 3.
            notOpSlaveNumber = firstNotOp;
            if (busSlavesInOp.load()) {
                busSlavesInOp = false;
                forAffectedRobots(busFault);
                report(MessageRecord(MSG_SERVO_NOT_OP, 0, firstNotOp));
            }
        } else if (!busSlavesInOp.load()) {
            forAffectedRobots(busRestored);
            busSlavesInOp = true;
            notOpSlaveNumber = 0;
            report(MessageRecord(MSG_SERVO_OP_RESTORED, 0));
        }
    }

    // Only a change of the combined state is sent. When the counts match again but a slave stays
    // outside OP, it was down before and after, and nothing goes out. Robots without a job manager
    // are included here.
    if ((busSlaveCountOk.load() && busSlavesInOp.load()) != wasUp)
        for (int n = 1; n <= MAX_ROBOT_NUM; ++n)
            if (const std::shared_ptr<Robot> r = robotOfNumber(n)) r->sendServoStatus();
}

void reportServoNotOpOnConnect()
{
    if (!busSlaveCountOk.load()) {
        sendMsgToTeachBox(MessageRecord(MSG_SERVO_COUNT_MISMATCH, 0), false);
    } else if (!busSlavesInOp.load()) {
        sendMsgToTeachBox(MessageRecord(MSG_SERVO_NOT_OP, 0, notOpSlaveNumber.load()), false);
    }
}
