// The press-tending instructions on the robot's job thread and the press watch tasks: the
// punch execution of one PUNCH, the upper-limit check that follows every stroke and the
// escape check that takes the robot out of a press that moves while it may be inside.
#include <algorithm>
#include <cmath>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_host.h"
#include "io/logical_io.h"
#include "joblang/move_commands.h"
#include "joblang/robot_pos.h"
#include "jobs/job_start_request.h"
#include "jobs/robot_job.h"
#include "press/punch.h"
#include "press/punch_moves.h"
#include "robot/robot.h"

namespace press {

namespace {

// The wait loops here sleep this long between looks, so a timeout or a cancel is noticed up to one
// pause late, plus the time of a debounced read.
constexpr int POLL_MS = 5;
constexpr int DEBOUNCE_MS = 10;
constexpr int MSG_PUNCH_TIMEOUT = 0x6397;
constexpr int MSG_PERIOD_TIMEOUT = 0x6398;
constexpr int MSG_SECOND_STROKE = 0x6399;
constexpr int MSG_PICK_TIMEOUT = 0x639a;
constexpr int MSG_LAY_TIMEOUT = 0x639b;
constexpr int MSG_NO_LOWER_LIMIT = 0x639c;
constexpr int MSG_ESCAPE = 0x639d;

// A read other than 1 counts as off, so an unexpected return value can't pass for a reached limit
// or a held workpiece.
bool inputIsOne(int port) { return Dig_IO_Read_In(port) == 1; }

bool operatingModeIs(int mode) { return ControllerState::get().m_teachState.load() == mode; }

}  // namespace

// A joint move takes the one number for velocity, acceleration and deceleration alike. A linear
// move derives both accelerations as a tenth of the speed, held between 10 and 100 percent: 250
// gives 25, 57 gives 5 and is raised to 10, 1500 gives 150 and is cut to 100.
PunchMoveSpeeds punchMoveSpeeds(bool linear, unsigned speed)
{
    const double v = speed;
    if (!linear) return {v, v, v};
    const unsigned tenth = speed / 10;  // whole percent, as the speed is
    const double a = std::min(100.0, std::max(10.0, static_cast<double>(tenth)));
    return {v, a, a};
}

// For a linear move a is a percent of the largest Cartesian speed while v is a speed, so a is
// converted first: a = 25, v = 250 and a maximum of 1000 give 250 / 250 = 1. The negated test also
// turns a NaN velocity into 0 and keeps the division from a zero.
double punchAccRatio(bool linear, double v, double a, double maxCartSpeed)
{
    if (!(v > 0.0)) return 0.0;
    return linear ? (a / 100.0 * maxCartSpeed) / v : a / v;
}

// The lower bound keeps the escape moving with a setting of 0, which becomes 1; 150 becomes 100.
unsigned escapeSpeedPercent(unsigned setting) { return std::min(100u, std::max(1u, setting)); }

// Speeding up over half the way and braking over the other half peaks at the root of d * maxAcc: d
// = 400 and maxAcc = 2500 give 1000, which a maxVel of 800 cuts to 800. A maxVel of 0 or less
// means no cut; no distance or no acceleration gives 0.
double escapeLinearVelocity(double d, double maxAcc, double maxVel)
{
    if (!(d > 0.0) || !(maxAcc > 0.0)) return 0.0;
    const double v = std::sqrt(d * maxAcc);
    return maxVel > 0.0 ? std::min(v, maxVel) : v;
}

// A peak below 1 is no usable speed for a move command, so a very short way gets the full maxVel,
// or 100 without one. With d = 0.0001 and maxAcc = 2500 the peak is 0.5 and maxVel is returned.
double escapeMoveVelocity(double d, double maxAcc, double maxVel)
{
    const double v = escapeLinearVelocity(d, maxAcc, maxVel);
    if (v >= 1.0) return v;
    return maxVel > 0.0 ? maxVel : 100.0;
}

// --- Moves ---

void Punch::punchMove(IRunHost& h, bool linear, const double target[7], unsigned speed)
{
    const PunchMoveSpeeds s = punchMoveSpeeds(linear, speed);
    double v = s.v;
    double a = s.a;
    double d = s.d;
    h.limitMoveSpeed(v, a, d, linear ? 1 : 0);
    JobRunState& rs = h.runState();
    rs.moveShape.store(linear ? 1 : 0);
    if (!interp::takeMoveSlot(h)) return;
    // A cancel may have come during the wait for the slot. No calculation follows then, so the
    // slot has to be given back here or the next move would find it taken.
    if (h.cancelRobotTask()) {
        interp::giveMoveSlot(h);
        return;
    }
    log_i(PRESS_TAG, "机器人%d作业文件PUNCH移动指令点位(%f,%f,%f,%f,%f,%f)", m_robot, target[0], target[1], target[2],
          target[3], target[4], target[5]);
    // The speed ratio scales velocity, acceleration, deceleration and jerk together. Linear
    // accelerations are percents of the limits in the run state: a maximum of 5000 with a = 20 and
    // a ratio of 0.5 gives 500.
    const double r = rs.speedRatio.load();
    const int axes = h.robotFacts().axisNum;
    const MoveWords words;
    std::function<int()> start;
    if (linear) {
        log_i(PRESS_TAG, "机器人%d作业文件开始计算指令PUNCH_MOVL", m_robot);
        const double maxAcc = rs.maxCartAcc.load();
        const double maxDec = h.interpState().maxCartDec.load();
        const double maxJerk = h.interpState().maxCartJerk.load();
        const SpeedSet c{v * r, maxAcc * a / 100.0 * r, maxDec * d / 100.0 * r, maxJerk * v / 100.0 * r};
        const SpeedSet o{20, 50, 50, 360};
        start = [&] { return h.startTeachMoveLinearTask(target, axes, c, o, 0, 0, words); };
    } else {
        log_i(PRESS_TAG, "机器人%d作业文件开始计算指令PUNCH_MOVJ", m_robot);
        const SpeedSet j{v * r, a * r, d * r, v * r};
        start = [&] { return h.startTeachMoveDirectTask(target, axes, j, 0, 0, words); };
    }
    interp::runMoveCalculation(h, start);
    rs.plLevel.store(m_PLGrade.load());
    rs.lastMoveShape.store(linear ? 1 : 0);
    // The quotient uses the values from before the speed ratio is applied. For a joint move the
    // ratio would cancel out anyway, as it scales both a and v.
    rs.blendValue.store(punchAccRatio(linear, v, a, rs.maxCartSpeed.load()));
}

void Punch::punchPick(IRunHost& h, double seconds)
{
    // An empty run skips both the output and the wait. In a real run the output stays on after the
    // wait, until punchLay or a failed pick check switches it off.
    if (m_emptyRun.load()) return;
    Dig_IO_Out(m_gripperOut.load(), 1);
    h.waitRunTime(seconds);
}

void Punch::punchLay(IRunHost& h, double seconds)
{
    if (m_emptyRun.load()) return;
    Dig_IO_Out(m_gripperOut.load(), 0);
    h.waitRunTime(seconds);
}

// --- Safe positions ---

bool Punch::safePosMove(IRunHost& h, bool linear, const double target[7], unsigned speed, const char* what)
{
    // The planner's done report of the safe position is held (state 2) until the neighbours
    // let the robot pass; the run reports it then.
    const std::shared_ptr<RobotJob> j = job();
    // Set before the move is started, so that even a very short move finds the hold in place when
    // its done report comes.
    if (j) j->doneReportHold.store(1);
    punchMove(h, linear, target, speed);
    int one = 1;
    // Only a hold still at 1 is cleared, as when the move was cancelled and no report came. If the
    // report has already made it 2, it must stay for takeHeldDoneReport.
    if (j) j->doneReportHold.compare_exchange_strong(one, 0);
    auto r = robot();
    // The lead time is the robot's stopping time plus 100 ms: 250 ms to stop gives 350. Without a
    // robot it is 100.
    const int lead = (r ? r->calcStopTimeMS() : 0) + 100;
    h.runState().leadTimeMs.store(lead);
    log_i(PRESS_TAG, "冲压[%d]:%s指令提前时间为%d", m_robot, what, lead);
    h.blockNotMoveInstruction(0);
    return !h.cancelRobotTask();
}

// The atomic change from 2 to 0 lets one caller take a held report, and once. A hold still at 1
// has no report yet, so it is left alone and the answer is false.
bool Punch::takeHeldDoneReport()
{
    const std::shared_ptr<RobotJob> j = job();
    int held = 2;
    return j && j->doneReportHold.compare_exchange_strong(held, 0);
}

// Clears the hold in either state, so a report already held is discarded.
void Punch::dropHeldDoneReport()
{
    if (const std::shared_ptr<RobotJob> j = job()) j->doneReportHold.store(0);
}

// Tested anew on each poll of safeWait, so a forced flag set during the wait ends it. A follower's
// pick needs the previous robot out of the way with its part laid, the previous press at the top,
// an empty gripper unless it is an empty run, and a successful punch when punching is enabled. A
// lay needs the next robot clear and its pick done; the own press is read last because that read
// sleeps for the debounce.
bool Punch::waitCondition(SafeWait kind) const
{
    const bool noWorkpiece = m_pickSuccessIn.load() != 0 && !inputIsOne(m_pickSuccessIn.load());
    switch (kind) {
    case SafeWait::PICK_FIRST: return m_forcedPick.load() || m_emptyRun.load() || noWorkpiece;
    case SafeWait::PICK_FOLLOWER:
        if (m_forcedPick.load()) return true;
        return !m_link.prevInterfere() && m_link.prevLay() && m_link.prevUpperLimit() &&
               (m_emptyRun.load() || noWorkpiece) && (!m_punchEnable.load() || m_link.prevPunchSuccess());
    case SafeWait::LAY:
        if (m_forcedLay.load()) return true;
        return !m_link.nextInterfere() && m_link.nextPick() && upper_limit_reached();
    }
    return false;
}

// True means the condition held while the program was running; false means a cancel or a timeout.
// A program that is not running never passes, even with the condition met, so a paused robot does
// not claim its place in a press. The pick and the lay have separate timers.
bool Punch::safeWait(IRunHost& h, SafeWait kind)
{
    PunchTimer& timer = kind == SafeWait::LAY ? layTimer : pickTimer;
    timer.start();
    while (!h.cancelRobotTask() && !timer.timedOut()) {
        if (h.runState().programRunStatus.load() == JOB_RUNNING && waitCondition(kind)) {
            timer.reset();
            return true;
        }
        sleepMs(POLL_MS);
    }
    // A cancel just returns false, while a timeout stops the whole line and is reported. The timer
    // has to be asked before the reset below clears it.
    if (timer.timedOut()) {
        h.runState().quitJob.store(true);
        m_link.order_all_online_program_stop();
        // During an escape the robot is already running its own way out of the press, and stopping
        // itself here would halt that move.
        if (!m_escaping.load()) program_completely_stop_self();
        const MessageRecord record(kind == SafeWait::LAY ? MSG_LAY_TIMEOUT : MSG_PICK_TIMEOUT, m_robot);
        ilog_msg(PRESS_TAG, record);
        sendMsgToTeachBox(record, false);
    }
    timer.reset();
    return false;
}

// Serial 1 is the point before the robot enters, serial 2 the point after the pick; another serial
// is just a move. In send_in_interfere the first argument is the side, 0 for the previous robot
// and 1 for the next, and the second tells whether this robot is in the way.
bool Punch::move_pick_safe_pos(IRunHost& h, bool linear, const double target[7], unsigned speed, int serial)
{
    if (!safePosMove(h, linear, target, speed, "PUNCH_PICKSAFEPOS")) return false;
    const int mode = m_lineMode.load();
    if (serial == 1) {
        // Before it enters, the robot reports itself clear on both sides, which also withdraws a
        // flag left from an interrupted cycle.
        m_link.send_in_interfere(0, 0);
        m_link.send_in_interfere(1, 0);
        if (mode == 1) {
            if (!m_forcedPick.load()) (void)safeWait(h, SafeWait::PICK_FIRST);
            return !h.cancelRobotTask();
        }
        if (mode == 2 || mode == 3) {
            if (m_forcedPick.load() || safeWait(h, SafeWait::PICK_FOLLOWER)) m_link.send_in_interfere(0, 1);
        }
        // The position must be complete before the mode is changed, because from then on the
        // escape task may use it at once. The target holds joint values, which is how
        // run_escape_instruction sends it.
        for (size_t i = 0; i < 7; ++i) m_escapePos[i].store(target[i]);
        change_escape_check_mode(1);
        return !h.cancelRobotTask();
    }
    if (serial != 2) return true;
    const int port = m_pickSuccessIn.load();
    const int state = port == 0 ? 1 : Dig_IO_Read_In(port);
    log_i(PRESS_TAG, "冲压[%d]:取料安全点检测(%d,%d,%d,%d)", m_robot, m_emptyRun.load() ? 1 : 0,
          m_forcedPick.load() ? 1 : 0, port, state);
    // Each pick starts without a failure. pickSafePosPostTreatment reads this flag later, and with
    // it set neither books the workpiece nor tells the previous robot that it was taken.
    m_pickFailed.store(false);
    // Port 0 means the pick is not checked.
    if (!m_emptyRun.load() && !m_forcedPick.load() && port != 0 && state != 1) {
        log_i(PRESS_TAG, "冲压[%d]:取料安全点检测到取料失败", m_robot);
        // After a failed pick the gripper is switched off and the robot waits in two steps, first
        // for the prompt to be answered, then for the job state to leave 1 and 2. The result is
        // false even then, so the move is not reported as passed.
        Dig_IO_Out(m_gripperOut.load(), 0);
        m_pickFailed.store(true);
        raise_pick_failure_prompt();
        while (!h.cancelRobotTask() && m_pickFailWait.load()) sleepMs(POLL_MS);
        while (!h.cancelRobotTask() && (m_jobState.load() == 1 || m_jobState.load() == 2)) sleepMs(POLL_MS);
        m_pickFailWait.store(false);
        return false;
    }
    return !h.cancelRobotTask();
}

// The lay counterpart of move_pick_safe_pos. In modes 1 and 2 the flag towards the next robot goes
// up only after the wait has passed or the lay is forced; otherwise the method returns before the
// escape check is armed.
bool Punch::move_lay_safe_pos(IRunHost& h, bool linear, const double target[7], unsigned speed, int serial)
{
    if (!safePosMove(h, linear, target, speed, "PUNCH_LAYSAFEPOS")) return false;
    if (serial != 1) return true;
    const int mode = m_lineMode.load();
    if (mode == 1 || mode == 2) {
        if (m_forcedLay.load() || safeWait(h, SafeWait::LAY))
            m_link.send_in_interfere(1, 1);
        else
            return false;
    }
    if (mode != 3 && mode != 0) {
        // The escape target is now the lay safe position, and mode 2 watches the own press instead
        // of the previous one. As with the pick, the position is stored before the mode.
        for (size_t i = 0; i < 7; ++i) m_escapePos[i].store(target[i]);
        change_escape_check_mode(2);
    }
    return !h.cancelRobotTask();
}

// In the queue 1 marks a workpiece this robot has taken and 0 one it has not. Mode 1 brings in new
// workpieces, so an empty queue becomes one entry of 1. In the other modes nothing is added: 0, 0
// becomes 1, 0, and an empty queue stays empty, so the following lay counts as one without a
// workpiece.
void Punch::bookPick()
{
    std::lock_guard<std::mutex> lock(m_workpieceLock);
    if (m_lineMode.load() == 1) {
        m_workpieceStates.push_back(1);
        if (m_workpieceStates.front() == 0) m_workpieceStates.front() = 1;
        return;
    }
    if (!m_workpieceStates.empty() && m_workpieceStates.front() == 0) m_workpieceStates.front() = 1;
}

// Takes the front entry off if bookPick marked it: 1, 0 becomes 0 and the lay counts. A front of 0
// or an empty queue stays as it is.
void Punch::bookLay(IRunHost& h)
{
    // The result is carried out of the locked block so that the counters and the message to the
    // next robot are handled without holding the queue's lock.
    bool carried = false;
    {
        std::lock_guard<std::mutex> lock(m_workpieceLock);
        if (!m_workpieceStates.empty() && m_workpieceStates.front() == 1) {
            carried = true;
            m_workpieceStates.pop_front();
        }
    }
    if (!carried) {
        // A lay without a workpiece does not count as a made cycle.
        h.runState().cycleCount.fetch_sub(1);
        // Both counters are taken back together, or the run state and the interpreter would show
        // different numbers of cycles.
        h.interpState().cyclesDone.fetch_sub(1);
        return;
    }
    m_workpieceDone.store(true);
    if (m_lineMode.load() != 3) m_link.send_workpiece_process_status_to_next();
}

void Punch::pickSafePosPostTreatment(IRunHost&, int serial)
{
    // Only serial 2 ends the time in the press; at serial 1 the robot has yet to go in.
    if (serial != 2 || m_pickFailed.load()) return;
    bookPick();
    const int mode = m_lineMode.load();
    if (mode == 2 || mode == 3) {
        // The previous robot's lay wait needs both of these, the pick done and this robot out of
        // the way, so it goes on only after the second message.
        m_link.send_pick_success_to_prev();
        m_link.send_in_interfere(0, 0);
    }
    // Mode 1 never armed the check at its pick, so there is nothing to switch off.
    if (mode != 1) change_escape_check_mode(0);
}

// Mirrors the pick treatment towards the next robot, whose wait as a follower needs the lay done
// and this robot clear. Mode 3 has no next robot to tell and did not arm the check at its lay.
void Punch::laySafePosPostTreatment(IRunHost& h, int serial)
{
    if (serial != 2) return;
    bookLay(h);
    const int mode = m_lineMode.load();
    if (mode == 1 || mode == 2) {
        m_link.send_lay_success_to_next();
        m_link.send_in_interfere(1, 0);
    }
    if (mode != 3) change_escape_check_mode(0);
}

// --- Debounced press inputs ---

bool Punch::upper_limit_reached() const
{
    // Port 0 stands for no sensor, and the press then counts as being at the top. Otherwise two
    // reads 10 ms apart must both be 1, so the call blocks its caller for that time.
    const int port = m_upperLimitIn.load();
    if (port == 0) return true;
    if (!inputIsOne(port)) return false;
    sleepMs(DEBOUNCE_MS);
    return inputIsOne(port);
}

// Not the plain opposite of upper_limit_reached: an input that changes between the two reads is
// neither reached nor left, and the callers poll again. Port 0 never counts as left.
bool Punch::upper_limit_left() const
{
    const int port = m_upperLimitIn.load();
    if (port == 0 || inputIsOne(port)) return false;
    sleepMs(DEBOUNCE_MS);
    return !inputIsOne(port);
}

bool Punch::lower_limit_reached() const
{
    const int port = m_lowerLimitIn.load();
    if (port == 0) return true;
    if (!inputIsOne(port)) return false;
    sleepMs(DEBOUNCE_MS);
    return inputIsOne(port);
}

bool Punch::lower_limit_left() const
{
    const int port = m_lowerLimitIn.load();
    if (port == 0 || inputIsOne(port)) return false;
    sleepMs(DEBOUNCE_MS);
    return !inputIsOne(port);
}

void Punch::line_fault(int code)
{
    // The own job is told to quit first, then the line is stopped, and the message comes last so
    // that logging and sending don't delay the stop. As in safeWait, a running escape is not
    // stopped.
    if (auto j = job()) j->runState().quitJob.store(true);
    m_link.order_all_online_program_stop();
    if (!m_escaping.load()) program_completely_stop_self();
    const MessageRecord record(code, m_robot);
    ilog_msg(PRESS_TAG, record);
    sendMsgToTeachBox(record, false);
}

// --- Punch execution ---

void Punch::startExecutionOutputTask()
{
    if (!m_punchEnable.load()) return;
    // The table entry is copied and the robot's number added to its name, so the tasks of two
    // robots can be told apart.
    TaskInfo info = TaskInfos::Punch_Execution_Output;
    info.name += std::to_string(m_robot);
    (void)createTask(info, &Punch::executionTaskEntry, this);
}

void* Punch::executionTaskEntry(void* self)
{
    static_cast<Punch*>(self)->punch_execution_output();
    return nullptr;
}

// Drives the output of one stroke in two phases: it is switched on until the press is seen to
// leave the top, then held for the keep time. Both phases can be cut short, and each way out
// switches the output off.
void Punch::punch_execution_output()
{
    log_i(PRESS_TAG, "冲压[%d]:启动冲压执行任务", m_robot);
    // A stop request left from an earlier stroke would otherwise end this one at once.
    m_stopPunchOutput.store(false);
    const int out = m_punchOut.load();
    Dig_IO_Out(out, 1);
    auto r = robot();
    auto j = job();
    const auto cancelled = [&] { return r && r->cancelRobotTask.load(); };
    punchTimer.start();
    bool started = false;
    for (;;) {
        if (upper_limit_left()) {
            started = true;
            break;
        }
        // A cancel is ignored while fullEnd is 1, so a stroke ordered at the very end of a
        // finished job can still begin.
        const bool allDone = j && j->fullEnd.load() == 1;
        if ((cancelled() && !allDone) || !operatingModeIs(MODE_RUN) || m_stopPunchOutput.load() ||
            m_lineRunState.load() == 0 || punchTimer.timedOut())
            break;
        sleepMs(POLL_MS);
    }
    if (!started) {
        Dig_IO_Out(out, 0);
        // The timeout has to be read before the reset. Only a timeout is a line fault; a cancel, a
        // change of mode or a stop request ends the task quietly.
        const bool timedOut = punchTimer.timedOut();
        punchTimer.reset();
        if (timedOut) line_fault(MSG_PUNCH_TIMEOUT);
        log_i(PRESS_TAG, "冲压[%d]:退出冲压执行任务", m_robot);
        return;
    }
    punchTimer.reset();
    // With a keep time of 0 the output goes off as soon as the press has left the top.
    const unsigned keep = m_punchKeepTime.load();
    if (keep != 0) {
        StopWatch hold;
        hold.start();
        const bool stageAtStart = m_punchStage.load() != 0;
        bool seenTwo = stageAtStart;
        while (!cancelled()) {
            // The hold time runs only while the line state is 3. With a keep time of 500 ms, 200
            // ms of running, a pause of any length and 300 ms more make up the hold.
            if (m_lineRunState.load() == 3)
                hold.resume();
            else
                hold.pause();
            const int stage = m_punchStage.load();
            if (stage == 2) seenTwo = true;
            if ((stage == 3 && seenTwo) || m_lineRunState.load() == 0 || hold.elapsedMs() >= keep) break;
            // The exchange uses the request up, so it ends this hold and nothing later.
            if (m_stopPunchOutput.exchange(false)) break;
            sleepMs(POLL_MS);
        }
    }
    Dig_IO_Out(out, 0);
    log_i(PRESS_TAG, "冲压[%d]:退出冲压执行任务", m_robot);
}

// --- Upper-limit check ---

void Punch::start_limit_check()
{
    // One check per robot, and none in mode 3, whose lay neither waits for a press nor arms the
    // escape check.
    if (m_limitTaskAlive.load() || m_lineMode.load() == 3) return;
    // Set before the task is created: a task that ends quickly clears the flag itself, and setting
    // it afterwards would leave it stuck. A failed creation takes it back.
    m_limitTaskAlive.store(true);
    TaskInfo info = TaskInfos::Punch_UpperLimitCheck;
    info.name += std::to_string(m_robot);
    if (!createTask(info, &Punch::limitTaskEntry, this)) m_limitTaskAlive.store(false);
}

void* Punch::limitTaskEntry(void* self)
{
    auto* p = static_cast<Punch*>(self);
    p->puncher_limit_check_polling();
    p->m_limitTaskAlive.store(false);
    p->m_limitTaskExit.store(false);
    log_i(PRESS_TAG, "冲压[%d]:退出冲床限位轮询检测任务", p->m_robot);
    return nullptr;
}

// Follows the press from stroke to stroke. Stage 2 is a stroke with a workpiece, 3 its successful
// end, and 0 the start or a stroke without one. A cancel of the robot's task does not end the
// check; teach mode, the exit flag or a fault does.
void Punch::puncher_limit_check_polling()
{
    log_i(PRESS_TAG, "冲压[%d]:启动冲床限位轮询检测任务", m_robot);
    m_punchStage.store(0);
    periodTimer.reset();
    secondPunchTimer.reset();
    const auto ended = [&] { return operatingModeIs(MODE_TEACH) || m_limitTaskExit.load(); };
    const auto fault = [&](int code) {
        periodTimer.reset();
        secondPunchTimer.reset();
        line_fault(code);
    };
    for (;;) {
        if (upper_limit_reached()) {
            periodTimer.reset();
            m_link.send_in_punch_upper_limit_to_next(1);
            // Only a stroke marked 2 becomes a success. Standing at the top at the start, or
            // coming back from an empty stroke, reports nothing to the next robot.
            if (m_punchStage.load() == 2) {
                m_punchStage.store(3);
                log_i(PRESS_TAG, "冲压[%d]:冲压成功", m_robot);
                m_link.send_punch_success_to_next();
            }
            while (!upper_limit_left()) {
                if (ended()) return;
                // This timer was started with the last stroke and still runs at the top, so it
                // limits the time from the start of one stroke to the start of the next.
                if (secondPunchTimer.timedOut()) return fault(MSG_SECOND_STROKE);
                sleepMs(POLL_MS);
            }
        }
        // A stroke begins.
        periodTimer.start();
        // The period timer covers one stroke and is cleared on the return to the top; the second
        // timer starts over with each stroke.
        secondPunchTimer.reset();
        secondPunchTimer.start();
        m_link.send_in_punch_upper_limit_to_next(0);
        // If the next robot has already picked, the press is empty and this stroke must not be
        // reported as a made part.
        m_punchStage.store(m_link.nextPick() ? 0 : 2);
        if (m_useLowerLimit.load()) {
            for (;;) {
                if (lower_limit_reached()) break;
                if (upper_limit_reached()) {
                    // Back at the top without the bottom: the stroke failed.
                    if (m_punchEnable.load()) return fault(MSG_NO_LOWER_LIMIT);
                    // Without punching enabled a stroke that turns back early is accepted. The
                    // loop below then ends once the lower input reads off twice, and the upper
                    // limit is found again.
                    break;
                }
                if (ended()) return;
                if (periodTimer.timedOut()) return fault(MSG_PERIOD_TIMEOUT);
                if (secondPunchTimer.timedOut()) return fault(MSG_SECOND_STROKE);
                sleepMs(POLL_MS);
            }
            while (!lower_limit_left()) {
                if (ended()) return;
                if (periodTimer.timedOut()) return fault(MSG_PERIOD_TIMEOUT);
                if (secondPunchTimer.timedOut()) return fault(MSG_SECOND_STROKE);
                sleepMs(POLL_MS);
            }
        }
        // The stroke ends at the top; the outer loop then reads the limit once more and does the
        // reporting.
        while (!upper_limit_reached()) {
            sleepMs(POLL_MS);
            if (ended()) return;
            if (periodTimer.timedOut()) return fault(MSG_PERIOD_TIMEOUT);
            if (secondPunchTimer.timedOut()) return fault(MSG_SECOND_STROKE);
        }
    }
}

// --- Escape check ---

void Punch::start_escape_check()
{
    // The mode is cleared even if the task is already running, so a mode left from an earlier run
    // can't set off an escape before the robot is at a safe position.
    change_escape_check_mode(0);
    if (m_escapeTaskAlive.exchange(true)) return;
    TaskInfo info = TaskInfos::Punch_EscapePollingCheck;
    info.name += std::to_string(m_robot);
    if (!createTask(info, &Punch::escapeTaskEntry, this)) m_escapeTaskAlive.store(false);
}

void* Punch::escapeTaskEntry(void* self)
{
    auto* p = static_cast<Punch*>(self);
    p->escape_from_machine_polling_check();
    p->m_escaping.store(false);
    p->m_escapeCheckMode.store(0);
    p->m_escapeTaskExit.store(false);
    // Cleared last: a new task can start from here on, and clearing the other flags later would
    // wipe out what had been set for it.
    p->m_escapeTaskAlive.store(false);
    log_i(PRESS_TAG, "冲压[%d]:退出模内逃跑检测任务", p->m_robot);
    return nullptr;
}

void Punch::escape_from_machine_polling_check()
{
    log_i(PRESS_TAG, "冲压[%d]:启动模内逃跑检测任务(%d)", m_robot, m_escapeCheckMode.load());
    m_escaping.store(false);
    auto r = robot();
    const auto ended = [&] { return (r && r->cancelRobotTask.load()) || m_escapeTaskExit.load(); };
    while (!ended()) {
        const int mode = m_escapeCheckMode.load();
        // In mode 1 the robot reaches into the previous press, whose limit comes over the link
        // from that robot's limit check. In mode 2 it is in its own press and reads the input
        // itself.
        if (mode == 1 && !m_link.prevUpperLimit()) {
            log_i(PRESS_TAG, "冲压[%d]:前机冲床触发模内逃跑", m_robot);
            m_escaping.store(true);
            break;
        }
        if (mode == 2 && upper_limit_left()) {
            log_i(PRESS_TAG, "冲压[%d]:本机冲床触发模内逃跑", m_robot);
            m_escaping.store(true);
            break;
        }
        sleepMs(POLL_MS);
    }
    if (!m_escaping.load()) return;
    log_i(PRESS_TAG, "冲压[%d]:开始进行模内逃跑", m_robot);
    // The move out is started before the message and the stop of the line, because the press is
    // already moving.
    start_escape_move(escapeSpeedPercent(m_escapeMaxVelPer.load()));
    // The press job is over; the escape move's run is not one of it, and its end must not stop
    // the line a second time (it may come after this task has ended). What that end did besides
    // is done here: the next start is a first run again.
    m_jobState.store(0);
    m_firstRunMode.store(true);
    const MessageRecord record(MSG_ESCAPE, m_robot);
    ilog_msg(PRESS_TAG, record);
    sendMsgToTeachBox(record, false);
    m_link.order_all_online_program_stop();
    auto j = job();
    while (j && j->runState().programRunStatus.load() == JOB_RUNNING && !ended()) sleepMs(POLL_MS);
    m_lineRunState.store(0);
    // The escape's speed must not carry over into the next run of the press job, nor be
    // lifted while the escape still moves (the run's end may have ended the wait above).
    for (int i = 0; i < 6000 && j && j->runState().programRunStatus.load() == JOB_RUNNING; ++i) {
        // The wait is bounded by 6000 rounds of 5 ms, about 30 s, and a cancel ends it sooner.
        if (r && r->cancelRobotTask.load()) break;
        sleepMs(POLL_MS);
    }
    if (j) j->pressLineSpeedFactor.store(1.0f);
}

void Punch::start_escape_move(unsigned percent)
{
    auto j = job();
    auto r = robot();
    if (!j || !r) return;
    // The press job is stopped and cleared first, since the escape runs as an instruction of its
    // own on the same job.
    j->robotJobStop();
    j->jobClear();
    // The flag is set only for a living task, as the task clears it when it ends. Set without one,
    // it would end the next limit check right away.
    if (m_limitTaskAlive.load()) m_limitTaskExit.store(true);
    const int run = r->runSpeedPercent();
    // The run speed scales every move of the job: dividing by it leaves the escape's own speed.
    j->pressLineSpeedFactor.store(run > 0 ? static_cast<float>(percent) / static_cast<float>(run) : 1.0f);
    // Called after the factor is stored so that the new factor takes part. A percent of 80 at a
    // run speed of 40 gives 2.0, and 40 * 2.0 is the wanted 80.
    j->updateSpeedRatio();
    run_escape_instruction();
}

void Punch::run_escape_instruction()
{
    auto j = job();
    if (!j) return;
    const bool linear = m_escapeMode.load();
    MoveCommand move(linear ? MoveCommand::MOVL : MoveCommand::MOVJ);
    // A joint move takes the full 100, and a linear one a speed fitted to the way that is left.
    // The speed factor of start_escape_move still scales either.
    move.velocity = linear ? gain_move_to_safe_pos_max_movl_vel() : 100.0;
    move.acc = 100;
    move.dec = 100;
    move.pl = 0;
    move.imovecoord = "UF";
    move.ctype = 0;
    auto pos = std::make_unique<RobotPos>();
    pos->ctype = 'P';
    pos->data[0] = 0;  // joint values
    // The first seven places describe the position and the joint values follow from place 7. A
    // linear escape is given the same joint values.
    for (size_t i = 0; i < 7; ++i) pos->data[7 + i] = m_escapePos[i].load();
    move.ownPosition(std::move(pos));
    // The stopped run may still be winding down; a no-file instruction needs it ended.
    for (int i = 0; i < 400 && j->runState().programRunStatus.load() != JOB_STOPPED; ++i) sleepMs(POLL_MS);
    // A result of 0 means the instruction could not be made; nothing is started then and the robot
    // stays where it is.
    if (j->FileInstruction(move.toJson()) == 0) {
        log_e(PRESS_TAG, "冲压[%d]:模内逃跑指令无法生成", m_robot);
        return;
    }
    JobStartRequest request(m_robot, "", "");
    // One run of a single instruction, without continuing. It starts only if judgeProgramRunStatus
    // answers 0.
    request.line = 1;
    request.stepRunSum = 1;
    request.index = 1;
    request.continueRun = false;
    request.noFileRun = true;
    request.judgeSafePos = true;
    request.teach = -1;
    if (j->judgeProgramRunStatus(request) == 0) j->startRun(request);
}

// The stored joint values are converted to a Cartesian position and the straight distance from the
// present one is taken. Only x, y and z count: offsets of 300, 0 and 400 make 500. A pure change
// of orientation gives 0, for which escapeMoveVelocity returns the maximum.
double Punch::gain_move_to_safe_pos_max_movl_vel()
{
    auto r = robot();
    auto j = job();
    if (!r || !j) return 0.0;
    double joints[7];
    for (size_t i = 0; i < 7; ++i) joints[i] = m_escapePos[i].load();
    double target[7] = {};
    r->ACStoMCS(joints, target, false);
    double now[7] = {};
    (void)r->getCurrentPos(now, 1);
    const double d =
        std::sqrt((target[0] - now[0]) * (target[0] - now[0]) + (target[1] - now[1]) * (target[1] - now[1]) +
                  (target[2] - now[2]) * (target[2] - now[2]));
    const double v = escapeMoveVelocity(d, j->runState().maxCartAcc.load(), j->runState().maxCartSpeed.load());
    log_i(PRESS_TAG, "冲压[%d]:计算模内逃跑直线运动最大速度为%f", m_robot, v);
    return v;
}

}  // namespace press
