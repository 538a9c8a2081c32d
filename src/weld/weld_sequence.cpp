// The arc-on and arc-off sequences, their arc detection, the immediate stop, and the entry
// points of the job's weld instructions.
#include <cmath>
#include <memory>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "weld/weld.h"
#include "weld/weld_supervise.h"

namespace {

constexpr int MSG_ARC_ON_TIMEOUT = 0x633a;
constexpr int MSG_ARC_OFF_TIMEOUT = 0x633b;
constexpr int MSG_IN_FAULT = 0x633d;
constexpr int MSG_NO_CUSTOM_FUNCTION = 0x6342;
constexpr int MSG_BAD_CUSTOM_FUNCTION = 0x6343;

bool teachMode() { return ControllerState::get().m_teachState.load() == MODE_TEACH; }

// An arc the job asks of a machine in fault: refused, with the fault's message.
bool refuseFaultedStrike()
{
    log_e("weld", "焊接:焊机故障中,不能起弧");
    MessageRecord record(MSG_IN_FAULT, 0);
    ilog_msg("weld", record);
    sendMsgToTeachBox(record, false);
    return false;
}

// The sequence tasks print log lines through the standard streams: a larger stack than the
// table's records give.
TaskInfo weldTask(const TaskInfo& record)
{
    TaskInfo info = record;
    if (info.stackSize < 0x20000) info.stackSize = 0x20000;
    return info;
}

// A speed change wakes the fly-arc lead right after its cut, when the ring holds only the cut
// piece of the move; the planner appends the re-planned rest afterwards, in parts and, on a
// loaded machine, a few hundred milliseconds later. Read then, the lead takes the cut piece for
// all the motion left and starts the gas far too early. A longer reading is read again at the
// end of its wait anyway; one that starts the gas at once is trusted only this long after the
// wake, polled meanwhile. Without a re-plan the gas comes at most this late.
constexpr int64_t FLY_ARC_SETTLE_MS = 500;
constexpr double FLY_ARC_SETTLE_POLL_S = 0.02;

void* startWeldingTask(void* arg)
{
    static_cast<Weld*>(arg)->beginWeldTask();
    static_cast<Weld*>(arg)->startWelding();
    return nullptr;
}

void* endWeldingTask(void* arg)
{
    static_cast<Weld*>(arg)->beginWeldTask();
    static_cast<Weld*>(arg)->endWelding();
    return nullptr;
}

void* withdrawWireTask(void* arg)
{
    Weld* weld = static_cast<Weld*>(arg);
    weld->returnwire(weld->withdrawwire);
    return nullptr;
}

// The robot's remaining planned motion in seconds.
double restRunSeconds()
{
    const std::shared_ptr<Robot> robot = robotOfNumber(1);
    return robot ? robot->getRestRunPosTimeMS() / 1000.0 : 0.0;
}

}  // namespace

void drainWeldSem(sem_t* sem)
{
    while (sem_trywait(sem) == 0) {}
}

Weld::Weld()
{
    (void)initSem(&semArcTaskEnd, 0, 0);
    (void)initSem(&semFlyArcStart, 0, 0);
    (void)initSem(&semDelay, 0, 0);
    (void)initSem(&semWeldingTaskEnd, 0, 0);
}

void Weld::sendWeldMessage(int code)
{
    MessageRecord record(code, 0);
    ilog_msg("weld", record);
    sendMsgToTeachBox(record, false);
}

bool Weld::delayStopped(double seconds)
{
    if (seconds > 0.0) (void)takeSem(&semDelay, seconds);
    return checkWeldStopped();
}

namespace {
// The stop count when this weld task began: a stop that came and went while the task was
// held up by a loaded machine still ends it.
thread_local bool t_weldTask = false;
thread_local unsigned t_weldTaskStops = 0;
}  // namespace

void Weld::beginWeldTask()
{
    t_weldTask = true;
    t_weldTaskStops = stopCount.load();
}

bool Weld::stopPending() const { return stopRequested.load() || (t_weldTask && stopCount.load() != t_weldTaskStops); }

bool Weld::checkWeldStopped()
{
    if (!stopPending()) return false;
    giveSem(&semWeldingTaskEnd);
    return true;
}

bool Weld::isArcRestartEnabled() const { return arcInterRestart && restartDistance > 0.2 && restartVelocity >= 2.0; }

void Weld::timerStart()
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    if (weldRunTimer.state == StopWatch::PAUSED)
        weldRunTimer.resume();
    else
        weldRunTimer.start();
}

void Weld::timerPause()
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    weldRunTimer.pause();
}

void Weld::timerReset()
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    weldRunTimer.reset();
}

double Weld::weldRunSeconds() const
{
    std::lock_guard<std::mutex> lock(m_timerMutex);
    return static_cast<double>(weldRunTimer.elapsedMs()) / 1000.0;
}

bool Weld::arcOn()
{
    log_i("debug", "arcOn 11 weldHasStarted=%d,weldEnabled=%d , handArconMode=%d, myWeldMacStatu=%d",
          weldHasStarted.load() ? 1 : 0, weldEnabled.load() ? 1 : 0, handArconMode.load() ? 1 : 0,
          myWeldMacStatu.load());
    if (teachMode() || !weldHasStarted.load()) return true;
    if (myWeldMacStatu.load() == STATE_FAULT)
        return weldEnabled.load() || handArconMode.load() ? refuseFaultedStrike() : true;
    const bool fly = curCraftParm.flyArcSwitch && preAspirated > 0.0F;
    bool strikeNow = false;
    if (weldEnabled.load()) {
        handArcStage = 0;
        int idle = STATE_IDLE;
        if (myWeldMacStatu.compare_exchange_strong(idle, STATE_RUNNING)) {
            log_i("weld", "焊接:开始一个焊接任务(fly=%d,pre=%f)", curCraftParm.flyArcSwitch ? 1 : 0,
                  static_cast<double>(preAspirated));
            drainWeldSem(&semArcTaskEnd);
            if (createTask(weldTask(TaskInfos::Weld_StartWelding), startWeldingTask, this) == nullptr) {
                log_e("weld", "焊接:起弧任务创建失败");
                myWeldMacStatu = STATE_IDLE;
                return true;
            }
            if (fly) return true;
            log_i("weld", "焊接:等待起弧任务结束信号");
            waitingTaskEnd = true;
            (void)takeSem(&semArcTaskEnd, 0);
            waitingTaskEnd = false;
            log_i("weld", "焊接:检测到起弧任务结束信号");
        } else if (myWeldMacStatu.load() == STATE_RUNNING) {
            strikeNow = true;
        } else {
            return true;
        }
    } else if (handArconMode.load()) {
        if (myWeldMacStatu.load() != STATE_RUNNING) {
            handArcStage = 1;
            log_i("weld", "焊接:进入手动起弧模式，等待起弧信号");
            return true;
        }
        handArcStage = 0;
        strikeNow = true;
    } else {
        return true;
    }
    if (strikeNow) {
        // The sequence was started early for a fly arc: strike now.
        if (!fly) return true;
        log_i("weld", "焊接:飞行起弧:发送焊接起弧信号");
        (void)sem_post(&semFlyArcStart);
        waitingTaskEnd = true;
        (void)takeSem(&semArcTaskEnd, 0);
        waitingTaskEnd = false;
        log_i("weld", "焊接:飞行起弧:检测到起弧任务结束信号");
    }
    int failed = STATE_FAILED;
    return !myWeldMacStatu.compare_exchange_strong(failed, STATE_IDLE);
}

void Weld::startWelding()
{
    WeldCommunication* link = weldComm;
    if (link == nullptr) return;
    const WeldCraftParm parm = curCraftParm;
    const bool fly = parm.flyArcSwitch && preAspirated > 0.0F;
    if (fly) {
        double remaining = restRunSeconds() - preAspirated;
        log_i("weld", "焊接:飞行起弧:离开始送气剩余时间为%fS", remaining);
        // Until then a reading that leaves no lead may miss the re-plan of a speed change.
        int64_t settleUntil = 0;
        for (;;) {
            double wait = remaining;
            if (wait <= 0.005) {
                if (getTimeMs() >= settleUntil) break;
                wait = FLY_ARC_SETTLE_POLL_S;
            }
            flyArcWaiting = true;
            (void)takeSem(&semDelay, wait);
            flyArcWaiting = false;
            if (checkWeldStopped()) return;
            if (flyArcReplanned.exchange(false)) settleUntil = getTimeMs() + FLY_ARC_SETTLE_MS;
            remaining = restRunSeconds() - preAspirated;
            log_i("weld", "焊接:飞行起弧:离开始送气剩余时间为%fS", remaining);
        }
    }
    // A post-flow of the previous seam still running keeps its gas for this one: its task sees
    // the step change and leaves the gas on.
    const bool postFlow = weldStep.exchange(STEP_PRE_FLOW) == STEP_POST_FLOW;
    log_i("weld", "焊接:开始送气");
    link->setGasOn();
    double preFlow = preAspirated;
    if (postFlow && preFlow > 0.0) {
        const double rest = restRunSeconds();
        preFlow = rest < preFlow ? rest : preFlow;
    }
    if (delayStopped(preFlow)) return;
    if (parm.arcOnTime > 0.0F) {
        log_i("weld", "焊接:设置起弧参数");
        link->setCurrentAndVoltage(parm.arcOnCur, parm.arcOnVol);
    } else {
        log_i("weld", "焊接:设置焊接参数");
        link->setCurrentAndVoltage(parm.weldingCur, parm.weldingVol);
    }
    if (fly) {
        log_i("weld", "焊接:飞行起弧:等待焊接起弧信号");
        (void)takeSem(&semFlyArcStart, 0);
        if (checkWeldStopped()) return;
    }
    log_i("weld", "焊接:开始起弧");
    weldStep = STEP_STRIKE;
    link->setArcOn();
    log_i("weld", "焊接:等待起弧成功信号");
    const bool struck = arconDetect <= 0.0F || detectArcOn();
    if (checkWeldStopped()) return;
    if (struck) {
        log_i("weld", "焊接:起弧成功");
        if (parm.arcOnTime > 0.0F) {
            weldStep = STEP_ARC_ON;
            if (delayStopped(parm.arcOnTime)) return;
            log_i("weld", "焊接:设置焊接参数");
            link->setCurrentAndVoltage(parm.weldingCur, parm.weldingVol);
        }
        weldStep = STEP_WELDING;
        weldcraft::wakeWeldSupervision();
    } else {
        link->setArcOff();
        link->setGasOff();
        weldStep = STEP_NONE;
        myWeldMacStatu = STATE_FAILED;
        sendWeldMessage(MSG_ARC_ON_TIMEOUT);
    }
    giveSem(&semArcTaskEnd);
    giveSem(&semWeldingTaskEnd);
}

bool Weld::detectArcOn()
{
    WeldCommunication* link = weldComm;
    const int64_t t0 = getTimeMs();
    const double limitMs = arconDetect * 1000.0;
    for (;;) {
        const double spent = static_cast<double>(getTimeMs() - t0);
        if (spent >= limitMs) return false;
        if (!link->waitArcOnSuccess((limitMs - spent) / 1000.0) || stopPending()) return false;
        if (arconConfirm <= 0.0F) return true;
        const double rest = (limitMs - static_cast<double>(getTimeMs() - t0)) / 1000.0;
        const double confirm = rest < arconConfirm ? rest : arconConfirm;
        if (confirm > 0.0001) (void)takeSem(&semDelay, confirm);
        if (stopPending()) return false;
        if (link->checkArcOnSuccess()) return true;
    }
}

bool Weld::detectArcOff()
{
    WeldCommunication* link = weldComm;
    const int64_t t0 = getTimeMs();
    const double limitMs = arcoffDetect * 1000.0;
    for (;;) {
        const double spent = static_cast<double>(getTimeMs() - t0);
        if (spent >= limitMs) return false;
        if (!link->waitArcOffFinish((limitMs - spent) / 1000.0) || stopPending()) return false;
        if (arconConfirm <= 0.0F) return true;
        const double rest = (limitMs - static_cast<double>(getTimeMs() - t0)) / 1000.0;
        const double confirm = rest < arconConfirm ? rest : arconConfirm;
        if (confirm > 0.0001) (void)takeSem(&semDelay, confirm);
        if (stopPending()) return false;
        if (link->checkArcOffFinish()) return true;
    }
}

bool Weld::arcOff()
{
    if (teachMode() || !weldHasStarted.load()) return true;
    if (handArconMode.load()) {
        (void)abortWeldWait();
        handArcStage = 0;
        log_i("weld", "焊接:退出手动起弧模式");
    }
    if (myWeldMacStatu.load() != STATE_RUNNING) return true;
    drainWeldSem(&semArcTaskEnd);
    waitingTaskEnd = true;
    if (createTask(weldTask(TaskInfos::Weld_EndWelding), endWeldingTask, this) == nullptr) {
        waitingTaskEnd = false;
        log_e("weld", "焊接:灭弧任务创建失败");
        return true;
    }
    log_i("weld", "焊接:等待灭弧任务结束信号");
    (void)takeSem(&semArcTaskEnd, 0);
    waitingTaskEnd = false;
    log_i("weld", "焊接:检测到灭弧任务结束信号");
    int failed = STATE_FAILED;
    return !myWeldMacStatu.compare_exchange_strong(failed, STATE_IDLE);
}

void Weld::endWelding()
{
    WeldCommunication* link = weldComm;
    if (link == nullptr) return;
    const WeldCraftParm parm = curCraftParm;
    const unsigned sequence = arcOffSequence.fetch_add(1) + 1;
    if (parm.arcOffTime > 0.0F) {
        log_i("weld", "焊接:设置灭弧参数");
        link->setCurrentAndVoltage(parm.arcOffCur, parm.arcOffVol);
        weldStep = STEP_CRATER;
        if (delayStopped(parm.arcOffTime)) {
            (void)claimArcOffEnd(sequence);
            return;
        }
    }
    log_i("weld", "焊接:开始灭弧");
    weldStep = STEP_ARC_OFF;
    link->setArcOff();
    log_i("weld", "焊接:等待灭弧完成信号");
    const bool gone = arcoffDetect <= 0.0F || detectArcOff();
    if (checkWeldStopped()) {
        (void)claimArcOffEnd(sequence);
        return;
    }
    if (!gone) {
        // After a stop let the ARCOFF go, a new seam may own the outputs and the state by now.
        int step = STEP_ARC_OFF;
        if (weldStep.compare_exchange_strong(step, STEP_NONE)) {
            link->setArcOff();
            link->setGasOff();
        }
        sendWeldMessage(MSG_ARC_OFF_TIMEOUT);
        if (claimArcOffEnd(sequence)) {
            myWeldMacStatu = STATE_FAILED;
            giveSem(&semArcTaskEnd);
        }
        giveSem(&semWeldingTaskEnd);
        return;
    }
    log_i("weld", "焊接:灭弧完成");
    // A seam struck after a stop let the ARCOFF go has taken the step: its setpoints and wire
    // stay as they are.
    const bool ours = weldStep.load() == STEP_ARC_OFF;
    if (anaToZeroSwitch && ours) {
        log_i("weld", "焊接:灭弧模拟量置零");
        link->clearCurrentVoltage();
    }
    if (withdrawSwitch && ours) (void)createTask(weldTask(TaskInfos::Weld_WithdrawWire), withdrawWireTask, this);
    // With a fly arc the job goes on during the post-flow; the next seam may start meanwhile.
    if (parm.flyArcSwitch && delAspirated > 0.0F && claimArcOffEnd(sequence)) {
        myWeldMacStatu = STATE_IDLE;
        giveSem(&semArcTaskEnd);
    }
    if (link->getGasState() == 1) {
        int step = STEP_ARC_OFF;
        if (weldStep.compare_exchange_strong(step, STEP_POST_FLOW)) {
            if (delAspirated > 0.0F) (void)takeSem(&semDelay, delAspirated);
            (void)sleepMs(1);
            // A new seam that took over the gas changed the step: its gas stays on.
            step = STEP_POST_FLOW;
            if (weldStep.compare_exchange_strong(step, STEP_NONE)) {
                log_i("weld", "焊接:停止送气");
                link->setGasOff();
            }
        }
    } else {
        int step = STEP_ARC_OFF;
        (void)weldStep.compare_exchange_strong(step, STEP_NONE);
    }
    log_i("weld", "焊接:完成一个焊接任务");
    if (claimArcOffEnd(sequence)) {
        myWeldMacStatu = STATE_IDLE;
        if (waitingTaskEnd.load()) giveSem(&semArcTaskEnd);
    }
    giveSem(&semWeldingTaskEnd);
}

bool Weld::claimArcOffEnd(unsigned sequence)
{
    unsigned claimed = arcOffClaimed.load();
    while (claimed < sequence)
        if (arcOffClaimed.compare_exchange_weak(claimed, sequence)) return true;
    return false;
}

void Weld::stopWelding()
{
    // Once the arc-off is sent, the sequence with its gas post-flow runs out whatever stops the
    // job: cut short, the crater would cool without its shielding gas. A plain weld's ARCOFF
    // still waits for it: it is let go, as a fly arc's is, and the sequence ends the gas at
    // its time.
    const int step = weldStep.load();
    if ((step == STEP_ARC_OFF || step == STEP_POST_FLOW) && claimArcOffEnd(arcOffSequence.load())) {
        log_i("weld", "焊接:停止时保持延迟送气");
        weldHasStarted = false;
        myWeldMacStatu = STATE_IDLE;
        if (waitingTaskEnd.load()) giveSem(&semArcTaskEnd);
        timerPause();
        return;
    }
    const int state = myWeldMacStatu.load();
    if (state != STATE_RUNNING && state != STATE_FAULT) {
        timerPause();
        return;
    }
    WeldCommunication* link = weldComm;
    // A sequence cut here leaves nothing for a later stop to let run out.
    (void)claimArcOffEnd(arcOffSequence.load());
    log_i("weld", "焊接:开始停止一个焊接任务");
    stopCount.fetch_add(1);
    stopRequested = true;
    drainWeldSem(&semWeldingTaskEnd);
    giveSem(&semDelay);
    giveSem(&semFlyArcStart);
    if (link != nullptr) {
        if (link->waitingArcOn.load()) giveSem(&link->arcOnSem);
        if (link->waitingArcOff.load()) giveSem(&link->arcOffSem);
        link->setArcOff();
    }
    weldHasStarted = false;
    if (link != nullptr) link->setGasOff();
    weldStep = STEP_NONE;
    int running = STATE_RUNNING;
    (void)myWeldMacStatu.compare_exchange_strong(running, STATE_IDLE);
    handArcStage = 0;
    int value = 0;
    (void)sem_getvalue(&semWeldingTaskEnd, &value);
    log_i("weld", "焊接:semWeldingTaskEnd=%d", value);
    (void)takeSem(&semWeldingTaskEnd, 0.1);
    if (anaToZeroSwitch && link != nullptr) {
        log_i("weld", "焊接:停止焊接模拟量置零");
        link->clearCurrentVoltage();
    }
    stopRequested = false;
    drainWeldSem(&semDelay);
    drainWeldSem(&semFlyArcStart);
    if (waitingTaskEnd.load()) giveSem(&semArcTaskEnd);
    log_i("weld", "焊接:停止一个焊接任务");
    timerPause();
}

int Weld::abortWeldWait()
{
    WeldCommunication* link = weldComm;
    stopCount.fetch_add(1);
    stopRequested = true;
    drainWeldSem(&semWeldingTaskEnd);
    if (link != nullptr) {
        if (link->waitingArcOn.load()) giveSem(&link->arcOnSem);
        if (link->waitingArcOff.load()) giveSem(&link->arcOffSem);
    }
    giveSem(&semDelay);
    const int r = takeSem(&semWeldingTaskEnd, 0.1);
    stopRequested = false;
    return r;
}

void Weld::returnwire(float seconds)
{
    WeldCommunication* link = weldComm;
    if (link == nullptr) return;
    log_i("weld", "焊接:抽丝开始");
    link->setWireReturnOn();
    if (seconds > 0.0F && std::isfinite(seconds)) (void)sleepMs(static_cast<unsigned>(seconds * 1000.0F));
    link->setWireReturnOff();
    log_i("weld", "焊接:抽丝结束");
}

void Weld::wakeFlyArcWait()
{
    if (!flyArcWaiting.load()) return;
    flyArcReplanned = true;
    giveSem(&semDelay);
}

bool Weld::checkIsFlyArc(int num)
{
    if (teachMode() || myWeldMacStatu.load() != STATE_IDLE || !(weldEnabled.load() || handArconMode.load()))
        return false;
    if (!hasWeldCraftParm(num)) log_e("weld", "焊接:工艺号%d没有参数,按0执行", num);
    curCraftParm = getWeldCraftParm(num);
    const WeldCraftParm& c = curCraftParm;
    log_i("weld",
          "工艺号%d参数：起弧段(电流:%f,电压:%f,时间:%f)；焊接段(电流:%f,电压:%f)；灭弧段(电流:%f,电压:%f,时间:%f)；"
          "飞行起弧:%d",
          num, static_cast<double>(c.arcOnCur), static_cast<double>(c.arcOnVol), static_cast<double>(c.arcOnTime),
          static_cast<double>(c.weldingCur), static_cast<double>(c.weldingVol), static_cast<double>(c.arcOffCur),
          static_cast<double>(c.arcOffVol), static_cast<double>(c.arcOffTime), c.flyArcSwitch ? 1 : 0);
    log_i("weld",
          "焊接装置参数：开关(再启动:%d,断弧检测:%d)；电弧检测时间(起弧:%f,确认:%f,灭弧:%f)；送气时间(提前:%f,延迟:%f)",
          arcInterRestart ? 1 : 0, arcInterCheck ? 1 : 0, static_cast<double>(arconDetect),
          static_cast<double>(arconConfirm), static_cast<double>(arcoffDetect), static_cast<double>(preAspirated),
          static_cast<double>(delAspirated));
    if (!weldEnabled.load() || !c.flyArcSwitch || preAspirated == 0.0F) return false;
    weldHasStarted = true;
    (void)arcOn();
    return true;
}

bool Weld::arcOnInstr()
{
    log_i("debug", "arcOnInstr 11 weldEnabled=%d , handArconMode=%d, myWeldMacStatu=%d", weldEnabled.load() ? 1 : 0,
          handArconMode.load() ? 1 : 0, myWeldMacStatu.load());
    if (!teachMode() && (weldEnabled.load() || handArconMode.load())) {
        if (myWeldMacStatu.load() == STATE_FAULT) return refuseFaultedStrike();
        weldHasStarted = true;
        if (!arcOn()) return false;
    }
    timerStart();
    return true;
}

void Weld::reportLastingFault()
{
    if (myWeldMacStatu.load() != STATE_FAULT) return;
    sendMsgToTeachBox(MessageRecord(MSG_IN_FAULT, 0), false);
}

bool Weld::arcOffInstr()
{
    bool ok = true;
    if (!teachMode() && (weldEnabled.load() || handArconMode.load())) {
        ok = arcOff();
        weldHasStarted = false;
    }
    timerPause();
    return ok;
}

void Weld::setCurrentVoltage(float current, float voltage)
{
    if (weldComm != nullptr) weldComm->setCurrentAndVoltage(current, voltage);
}

void Weld::feedWireInstr(float t)
{
    WeldCommunication* link = weldComm;
    if (link == nullptr || !(t > 0.0F) || !std::isfinite(t)) return;
    link->setWireFeedOn();
    if (const std::shared_ptr<RobotJob> job = getRobotJob(1)) job->waitRunTime(t);
    link->setWireFeedOff();
}

bool Weld::execDigitalCustomFunction(unsigned index, double value)
{
    if (index >= customFuns.size() || weldComm == nullptr) {
        MessageRecord record(MSG_NO_CUSTOM_FUNCTION, 0);
        sendMsgToTeachBox(record, false);
        return false;
    }
    log_i("debug", "exec_digital_custom_functom 1");
    const double v = value > -2147483649.0 && value < 2147483648.0 ? value : 0.0;
    const bool ok = weldComm->execCustomFunction(customFuns[index], static_cast<int>(v));
    if (!ok) {
        MessageRecord record(MSG_BAD_CUSTOM_FUNCTION, 0);
        sendMsgToTeachBox(record, false);
    }
    return ok;
}
