// The operator's hand operations: the weld switch strikes and ends the arc mid-seam in hand
// arc-on mode, and the spot weld button welds one spot.
#include <memory>
#include <string>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "jobs/robot_job.h"
#include "weld/weld.h"

namespace {

bool handTeachMode() { return ControllerState::get().m_teachState.load() == MODE_TEACH; }

bool jobRunning()
{
    // The local shared_ptr keeps the job object alive while its status is read. With no job 1 the
    // answer is false.
    const std::shared_ptr<RobotJob> job = getRobotJob(1);
    return job && job->jobRunState().programRunStatus.load() == JOB_RUNNING;
}

// Starts one of the three hand tasks with the weld as its argument. The table record is copied, so
// raising the stack size leaves the shared record alone. A record of 0x10000 starts with 0x20000,
// while one of 0x40000 keeps its own size.
void startHandTask(const TaskInfo& record, TaskEntry entry, Weld* weld)
{
    TaskInfo info = record;
    if (info.stackSize < 0x20000) info.stackSize = 0x20000;
    if (createTask(info, entry, weld) == nullptr) log_e("weld", "焊接:手动任务创建失败");
}

void* handArconTask(void* arg)
{
    static_cast<Weld*>(arg)->beginWeldTask();
    static_cast<Weld*>(arg)->handArcon();
    return nullptr;
}

void* handArcoffTask(void* arg)
{
    static_cast<Weld*>(arg)->beginWeldTask();
    static_cast<Weld*>(arg)->handArcoff();
    return nullptr;
}

void* handSpotWeldTask(void* arg)
{
    static_cast<Weld*>(arg)->beginWeldTask();
    static_cast<Weld*>(arg)->handSpotWeld();
    return nullptr;
}

void pushHandCommand(int code, const char* text)
{
    pushRecvCmd(code, static_cast<int>(std::string(text).size()), text, false);
}

// A hand strike or arc-off that was not confirmed: the job stopped, the servo cycled.
void handFailure(int code)
{
    pushHandCommand(0x2401, R"({"type":1,"robot":1})");
    pushHandCommand(0x2001, R"({"robot":1,"status":0})");
    pushHandCommand(0x2001, R"({"robot":1,"status":1})");
    MessageRecord record(code, 0);
    ilog_msg("weld", record);
    sendMsgToTeachBox(record, false);
}

}  // namespace

// Takes a change of the weld switch. Outside hand arc-on mode it just stores the value, but in
// that mode it acts on the edges: on while on, or off while off, does nothing.
void Weld::handWeldEnableOp(bool value)
{
    if (!handArconMode.load()) {
        weldEnabled = value;
        return;
    }
    if (weldEnabled.load()) {
        if (value) return;
        // The flag drops before the mode and job tests, so switching off in teach mode or without
        // a running job still counts.
        weldEnabled = false;
        if (handTeachMode() || !jobRunning()) return;
        // Stage, state and step are each loaded once, so both branches below judge the same values
        // even if a weld task changes them meanwhile.
        const int stage = handArcStage.load();
        const int state = myWeldMacStatu.load();
        const int step = weldStep.load();
        // Stage 0 with STEP_WELDING is a burning arc, which can be ended straight away. Stage 1
        // with STEP_STRIKE is a hand strike still under way, so its wait is broken off before the
        // arc-off task starts.
        if (stage == 0 && state == STATE_RUNNING && step == STEP_WELDING) {
            startHandTask(TaskInfos::Weld_HandArcoff, handArcoffTask, this);
        } else if (stage == 1 && state == STATE_RUNNING && step == STEP_STRIKE) {
            (void)abortWeldWait();
            startHandTask(TaskInfos::Weld_HandArcoff, handArcoffTask, this);
        }
        return;
    }
    if (!value) return;
    weldEnabled = true;
    // Stage 1 is what handArcoff() leaves behind, so the switch strikes again after a hand
    // arc-off. If that arc-off is still waiting, its wait is aborted first.
    if (handTeachMode() || !jobRunning() || handArcStage.load() != 1 || myWeldMacStatu.load() == STATE_FAULT) return;
    if (weldStep.load() == STEP_ARC_OFF) (void)abortWeldWait();
    startHandTask(TaskInfos::Weld_HandArcon, handArconTask, this);
}

void Weld::handArcon()
{
    WeldCommunication* link = weldComm;
    if (link == nullptr) return;
    log_i("weld", "焊接:手动起弧模式开始起弧");
    // State and step are set before any output, so a switch-off during the strike finds
    // STATE_RUNNING and STEP_STRIKE in handWeldEnableOp() and can abort it.
    myWeldMacStatu = STATE_RUNNING;
    weldStep = STEP_STRIKE;
    link->setCurrentAndVoltage(curCraftParm.weldingCur, curCraftParm.weldingVol);
    link->setGasOn();
    link->setArcOn();
    // An arconDetect of zero or less skips detection and takes the arc as struck. Stage 0 then
    // lets the next switch-off start an arc-off.
    if (arconDetect <= 0.0F || detectArcOn()) {
        weldStep = STEP_WELDING;
        handArcStage = 0;
        log_i("weld", "焊接:手动起弧模式完成起弧");
        return;
    }
    // A stopped wait is no failed strike: it returns without the message and the job stop.
    if (checkWeldStopped()) return;
    handFailure(0x633a);
}

void Weld::handArcoff()
{
    WeldCommunication* link = weldComm;
    if (link == nullptr) return;
    log_i("weld", "焊接:手动起弧模式开始灭弧");
    // Stage 1 is set before the arc-off wait, so switching on again during that wait already
    // passes the stage test in handWeldEnableOp().
    handArcStage = 1;
    weldStep = STEP_ARC_OFF;
    link->setArcOff();
    link->setGasOff();
    if (arcoffDetect <= 0.0F || detectArcOff()) {
        weldStep = STEP_NONE;
        myWeldMacStatu = STATE_IDLE;
        handArcStage = 1;
        log_i("weld", "焊接:手动起弧模式完成灭弧");
        return;
    }
    if (checkWeldStopped()) return;
    handFailure(0x633b);
}

void Weld::handSpotWeldOp(bool value)
{
    if (value) {
        if (weldEnabled.load() && handArcStage.load() == 0 && myWeldMacStatu.load() == STATE_IDLE &&
            spotWeldMaxTime > 0.0) {
            // The stage is claimed before the task starts, because handSpotWeld() returns at once
            // unless it finds 2.
            handArcStage = 2;
            startHandTask(TaskInfos::Weld_HandSpotWeld, handSpotWeldTask, this);
        }
        return;
    }
    // A release after the timed spot has finished finds stage 0 and changes nothing.
    if (handArcStage.load() != 2) return;
    WeldCommunication* link = weldComm;
    (void)abortWeldWait();
    if (link != nullptr) {
        link->setArcOff();
        link->setGasOff();
        if (anaToZeroSwitch) {
            log_i("weld", "焊接:灭弧模拟量置零");
            link->clearCurrentVoltage();
        }
    }
    weldStep = STEP_NONE;
    myWeldMacStatu = STATE_IDLE;
    handArcStage = 0;
}

void Weld::handSpotWeld()
{
    WeldCommunication* link = weldComm;
    // The button may already be released: its stage is gone.
    if (link == nullptr || handArcStage.load() != 2) return;
    myWeldMacStatu = STATE_RUNNING;
    weldStep = STEP_WELDING;
    // A wake-up left from before would cut the spot short.
    drainWeldSem(&semDelay);
    log_i("weld", "焊接:开始一个手动点焊任务");
    link->setCurrentAndVoltage(spotWeldCurrent, spotWeldVoltage);
    link->setGasOn();
    link->setArcOn();
    // The spot lasts until the time runs out or semDelay is given, whichever comes first.
    if (spotWeldMaxTime > 0.0001) (void)takeSem(&semDelay, spotWeldMaxTime);
    if (checkWeldStopped()) {
        log_i("weld", "焊接:停止一个手动点焊任务");
        return;
    }
    link->setArcOff();
    link->setGasOff();
    if (anaToZeroSwitch) {
        log_i("weld", "焊接:灭弧模拟量置零");
        link->clearCurrentVoltage();
    }
    weldStep = STEP_NONE;
    myWeldMacStatu = STATE_IDLE;
    handArcStage = 0;
    log_i("weld", "焊接:完成一个手动点焊任务");
}
