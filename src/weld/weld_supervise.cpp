// The weld's supervision of robot 1: arc breaks and machine faults stop the job, and the
// torch anti-collision sensor is one of the robot's quick-stop sources.
#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <string>

#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "foundation/tasks/task_wake.h"
#include "io/logical_io.h"
#include "jobs/robot_job.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/stop_path_state.h"
#include "weld/weld.h"
#include "weld/weld_configure.h"
#include "weld/weld_supervise.h"

namespace {

// Supervises the weld of robot 1 from one task and ties the torch's anti-collision input to the
// robot's quick stop. The task sleeps on g_superviseWake until needsSupervision finds work, then
// compares the arc and the machine's fault flag with the weld's state; a break, or a fault during
// a weld, pauses the job through pendant commands. The anti-collision side is a set of callbacks
// that registerWeldRunHooks hands to the robot's stop-path state. They read the ports and values
// from antiCollisionParm at each call, while enable, stop time and shield time are handed over at
// registration.
constexpr const char* WELD_SOURCE = "weld";
constexpr int MSG_ARC_BREAK = 0x633c;
constexpr int MSG_MACHINE_FAULT = 0x633d;
constexpr int MSG_FAULT_CLEARED = 0x633e;
constexpr int MSG_COLLISION = 0x6344;
constexpr int MSG_COLLISION_AFTER_SHIELD = 0x6345;
constexpr int MSG_COLLISION_RELEASED = 0x6346;
constexpr int POLL_MS = 50;

TaskWake g_superviseWake;

bool needsSupervision(const Weld& w)
{
    const WeldCommunication* link = w.weldComm;
    if (link == nullptr) return false;
    // The STATE_FAULT term keeps the task polling until it has cleared a fault, even on a link
    // that does not report faults.
    return link->reportsMachineFaults() || w.myWeldMacStatu.load() == Weld::STATE_FAULT ||
           (w.arcInterCheck && w.weldStep.load() == Weld::STEP_WELDING);
}

void weldMessage(int code)
{
    MessageRecord record(code, 0);
    ilog_msg("weld", record);
    sendMsgToTeachBox(record, false);
}

void pushPendantCommand(int code, const std::string& text)
{
    pushRecvCmd(code, static_cast<int>(text.size()), text.data(), false);
}

// As if the pendant had asked: the job paused (which stops the weld), the servo off and on.
void stopJobAndCycleServo()
{
    const std::shared_ptr<Robot> robot = robotOfNumber(1);
    const std::shared_ptr<RobotJob> job = getRobotJob(1);
    const int ramp = robot ? robot->halfStopCycles() : 0;
    // Three times the ramp count, divided by 20 and rounded up: a ramp of 100 gives 319 / 20 = 15
    // tries, about 300 ms of sleeping. A ramp of 0, or no robot, gives 0 tries, and just the servo
    // commands are pushed.
    const int tries = (3 * ramp + 19) / 20;
    for (int i = 0; i < tries; ++i) {
        pushPendantCommand(0x2401, R"({"type":1,"robot":1})");
        (void)sleepMs(20);
        const bool jobRunning = job && job->jobRunState().programRunStatus.load() == JOB_RUNNING;
        const bool robotRunning = robot && robot->getRunState() == 2;
        if (!jobRunning && !robotRunning) break;
    }
    // Reached when the job and robot have stopped or when the tries run out, so the servo is
    // cycled in either case.
    pushPendantCommand(0x2001, R"({"robot":1,"status":0})");
    pushPendantCommand(0x2001, R"({"robot":1,"status":1})");
}

// A task of its own because returnwire sleeps for the whole wire return, which would hold up the
// supervision loop.
void* breakRewireTask(void* arg)
{
    Weld* weld = static_cast<Weld*>(arg);
    weld->returnwire(weld->breakRewire);
    return nullptr;
}

void* checkWeldStatusTask(void* arg)
{
    weldcraft::checkWeldStatus(*static_cast<Weld*>(arg));
    return nullptr;
}

bool antiCollisionCheck(int /*robot*/, int /*data*/)
{
    return Dig_IO_Read_In(antiCollisionParm.inputPort) == antiCollisionParm.inputValue;
}

void antiCollisionSetOutput(int /*robot*/, int triggered, int /*data*/)
{
    const int port = antiCollisionParm.outputPort;
    // Port 0 means no output. A release leaves the output as it is; antiCollisionResetOutput
    // switches it back.
    if (triggered == 0 || port == 0) return;
    if (Dig_IO_Read_In(port) != antiCollisionParm.outputValue) (void)Dig_IO_Out(port, antiCollisionParm.outputValue);
}

void antiCollisionAlarm(int /*robot*/, int triggered, int shieldEnded, int /*data*/)
{
    if (triggered != 0) {
        if (remoteHooks().isIOTriggerMsgSet(0, antiCollisionParm.inputPort, antiCollisionParm.inputValue)) return;
        MessageRecord record(shieldEnded != 0 ? MSG_COLLISION_AFTER_SHIELD : MSG_COLLISION, 0);
        sendMsgToTeachBox(record, true);
        return;
    }
    MessageRecord record(MSG_COLLISION_RELEASED, 0);
    sendMsgToTeachBox(record, true);
}

int antiCollisionResetOutput(int robot, int /*data*/)
{
    const int port = antiCollisionParm.outputPort;
    log_i("robot", "faultReset[%d]=%d,%d", robot, port, antiCollisionParm.outputValue);
    // Writes the opposite level: an outputValue of 0 gives 1, anything else gives 0.
    if (port != 0) (void)Dig_IO_Out(port, antiCollisionParm.outputValue == 0 ? 1 : 0);
    return 0;
}

void antiCollisionShieldEnd(int /*robot*/, int /*data*/)
{
    Json::Value reply(Json::objectValue);
    inquireWeldCraftEquipment(Weld::get(), reply);
    const std::string text = Json::FastWriter().write(reply);
    pushSendCmd(0x4003, static_cast<uint16_t>(text.size()), text.data(), false);
}

}  // namespace

namespace weldcraft {

void registerWeldRunHooks()
{
    const std::shared_ptr<Robot> robot = robotOfNumber(1);
    if (!robot) return;
    QuickStopCallbacks cb;
    cb.userData = 0;
    cb.check = antiCollisionCheck;
    cb.event = antiCollisionSetOutput;
    cb.eventDetail = antiCollisionAlarm;
    cb.reset = antiCollisionResetOutput;
    cb.shieldEnd = antiCollisionShieldEnd;
    (void)robot->stopPathState().addSource(WELD_SOURCE, cb);
    // Runs whatever addSource returned, so registering again still applies changed settings.
    robot->stopPathState().configQuickStopSource(WELD_SOURCE, antiCollisionParm.enable, antiCollisionParm.stopTime,
                                                 antiCollisionParm.shieldTime);
}

// The task keeps a plain pointer to weld and never ends, so weld must outlive it.
void startWeldSupervision(Weld& weld)
{
    TaskInfo info = TaskInfos::Weld_CheckWeldStatus;
    if (info.stackSize < 0x20000) info.stackSize = 0x20000;
    if (createTask(info, checkWeldStatusTask, &weld) == nullptr) log_e("weld", "焊接:状态监视任务创建失败");
}

void checkWeldStatus(Weld& w)
{
    int64_t t0 = getTimeMs();
    bool arcMissing = false;
    for (;;) {
        if (!needsSupervision(w)) {
            // A weld that ended while the task slept must not count towards the next one's break.
            arcMissing = false;
            g_superviseWake.waitUntil([&w] { return needsSupervision(w); });
        }
        bool stopJob = false;
        WeldCommunication* link = w.weldComm;
        if (link != nullptr && w.arcInterCheck) {
            // Outside the steady welding step, such as during the strike or the crater, a missing
            // arc is no break and the count starts afresh.
            if (w.handArcStage.load() == 0 && w.myWeldMacStatu.load() == Weld::STATE_RUNNING &&
                w.weldStep.load() == Weld::STEP_WELDING) {
                if (link->checkArcOnSuccess()) {
                    arcMissing = false;
                } else if (!arcMissing) {
                    t0 = getTimeMs();
                    arcMissing = true;
                } else if (static_cast<double>(getTimeMs() - t0) >= w.arconConfirm * 1000.0) {
                    // Cuts arc and gas at once, before the slower job pause below.
                    w.stopWelding();
                    if (w.breakReSwitch) {
                        TaskInfo info = TaskInfos::Weld_BreakRewire;
                        if (info.stackSize < 0x20000) info.stackSize = 0x20000;
                        (void)createTask(info, breakRewireTask, &w);
                    }
                    weldMessage(MSG_ARC_BREAK);
                    stopJob = true;
                }
            } else {
                arcMissing = false;
            }
        }
        if (link != nullptr) {
            const bool fault = link->isMachineFault();
            const int state = w.myWeldMacStatu.load();
            if (fault && state != Weld::STATE_FAULT) {
                if (state == Weld::STATE_RUNNING) stopJob = true;
                // From here arcOn refuses new strikes. stopWelding accepts STATE_FAULT as well as
                // STATE_RUNNING, so the job pause can still end the weld.
                w.myWeldMacStatu = Weld::STATE_FAULT;
                weldMessage(MSG_MACHINE_FAULT);
            } else if (!fault && state == Weld::STATE_FAULT) {
                w.myWeldMacStatu = Weld::STATE_IDLE;
                weldMessage(MSG_FAULT_CLEARED);
            }
        }
        // Left until both checks are done, so a break and a fault in one pass cycle the servo
        // once. Polling rests while this waits for the robot to stop.
        if (stopJob) stopJobAndCycleServo();
        (void)sleepMs(POLL_MS);
    }
}

void wakeWeldSupervision() { g_superviseWake.notify(); }

}  // namespace weldcraft
