// Keeps what the operator sees in step with what the robot does: the done-line protocol, the
// look-ahead wait of non-motion instructions, the post-treatment task and the run-status
// messages of a robot's job.
#include <json/value.h>
#include <sys/times.h>
#include <unistd.h>
#include <mutex>

#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/run_loop.h"
#include "jobs/job_edit.h"
#include "jobs/robot_job.h"
#include "kinematics/robot_model.h"
#include "robot/cycle_service.h"
#include "robot/process_hooks.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"

namespace {

// Moves the shown line forward as instructions finish and tells the pendant about it. A count of
// finished lines enters through sendDoneMsg or sendDoneMsgNoDelay; in teach mode it goes directly
// to runJumpDeal, otherwise through m_lineDone and lineDoneSem to the task in
// runningPostTreatment, which calls runJumpDeal. Counts that come while the robot still has motion
// left wait in m_lagSendDoneMsgQue until the shown line reaches theirs. The cycle thread shows
// nothing itself but hands its counts over through queues. The waits and movTaskDel rely on this
// path being drained or cancelled.
constexpr int CMD_CURRENT_LINE = 0x3501;
constexpr int CMD_CURRENT_RUN_LINE = 0x3504;
constexpr int CMD_RUN_STATUS = 0x3d03;
constexpr int CMD_CYCLE_COUNT = 0x5013;
constexpr int CMD_RUN_TIME = 0x5023;
constexpr int CMD_LINE_HISTORY = 0x5093;
constexpr size_t HISTORY_PART = 50;

}  // namespace

void RobotJob::sendJson(int code, const std::string& text)
{
    // The length is passed as a 16-bit value, so a text may have at most 65535 bytes.
    pushSendCmd(code, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

JobRun* RobotJob::executingRun() const
{
    std::shared_ptr<JobRunProgram> holder = currentProgram.load();
    return holder && holder->current ? holder->current.get() : nullptr;
}

int RobotJob::shownLineIndex(const JobRun& run) const { return run.shownEntry_.load() + 1; }

void RobotJob::postLineDone(const LineDoneRecord& record)
{
    if (!m_lineDone.push(record)) {
        m_droppedDoneReports.fetch_add(1, std::memory_order_relaxed);
        cycle_log_e("robotJob", "机器人%d line-done report dropped: the queue is full", robotNumber);
        return;
    }
    // The token follows the push, so a task woken by it finds the record already queued.
    sem_post(&lineDoneSem);
}

bool RobotJob::popLineDone(int& count)
{
    LineDoneRecord r{};
    while (m_lineDone.pop(r)) {
        // The cycle thread queues its counts without the cancel test that other threads pass
        // before queueing, so the test is made here. Refused counts are skipped and the search
        // goes on.
        if (r.fromCycle && !acceptDoneReport(r.count)) continue;
        count = r.count;
        return true;
    }
    return false;
}

// Leaves the tokens in lineDoneSem alone. The post-treatment task then wakes to an empty queue,
// which it tolerates.
void RobotJob::clearLineDone()
{
    LineDoneRecord r{};
    while (m_lineDone.pop(r)) {}
}

bool RobotJob::popLagIfAt(int lineIndex, int& count)
{
    std::lock_guard<std::mutex> lock(m_lagMutex);
    if (m_lagSendDoneMsgQue.empty()) return false;
    const LagRecord& front = m_lagSendDoneMsgQue.front();
    log_i("robotJob", "runJumpDeal lagSendDoneMsgQue line:%d=%d,%d", lineIndex, front.line, front.count);
    if (front.line != lineIndex) return false;
    count = front.count;
    m_lagSendDoneMsgQue.pop_front();
    return true;
}

size_t RobotJob::lagRecordCount() const
{
    std::lock_guard<std::mutex> lock(m_lagMutex);
    return m_lagSendDoneMsgQue.size();
}

size_t RobotJob::lineDoneQueueSize() const { return m_lineDone.size(); }

// --- Done reports ---

bool RobotJob::acceptDoneReport(int count)
{
    if (cancelRobotTask()) return false;
    log_i("debug", "机器人%d sendDoneMsgNoDelay 1  (%d) ", robotNumber, count);
    return true;
}

// Callers hold m_teachReportMutex. The raised depth tells a report made on the same thread from
// inside runJumpDeal not to drain the queue a second time.
void RobotJob::deliverCycleTeachReports()
{
    ++m_teachReportDepth;
    int count = 0;
    while (m_cycleTeachDone.pop(count))
        if (acceptDoneReport(count)) runJumpDeal(count, true);
    --m_teachReportDepth;
}

void RobotJob::serveCycleTeachReports(void* job, const void*, int)
{
    RobotJob& j = *static_cast<RobotJob*>(job);
    // A report being shown elsewhere delivers these first, or hands them back when done.
    std::unique_lock<std::recursive_mutex> lock(j.m_teachReportMutex, std::try_to_lock);
    if (lock.owns_lock()) j.deliverCycleTeachReports();
}

void RobotJob::sendDoneMsgNoDelay(int count)
{
    // The append run counts its own instructions; nothing is shown for them.
    if (appendRunMode.load()) {
        // The cycle thread passes the count on as a request; other threads count it directly.
        if (onCycleThread()) {
            if (!postCycleRequest(serveAppendDone, this, nullptr, count))
                cycle_log_e("robotJob", "机器人%d append-run done report dropped", robotNumber);
            return;
        }
        appendRunDone(count);
        return;
    }
    const bool teach = ControllerState::get().m_teachState.load() == MODE_TEACH;
    const bool reverseTeach = ControllerState::get().m_reverseStepRun.load() && teach;
    // A single step at jog speed shows no done line outside remote mode, whichever side
    // reports its segment.
    const bool quietStep = stepAtJogSpeed.load() && ControllerState::get().m_teachState.load() != MODE_REMOTE;
    if (m_interp.noFileRun.load() || reverseTeach || quietStep) {
        // Counted even though nothing would be shown, so suppressedDoneCount covers each report
        // made under suppression outside the append run.
        if (m_state.suppressDoneReport.load()) suppressedDoneCount.fetch_add(1);
        return;
    }
    if (m_state.suppressDoneReport.load()) {
        suppressedDoneCount.fetch_add(1);
        return;
    }
    if (onCycleThread()) {
        if (!teach) {
            // Marked as coming from the cycle, which makes popLineDone apply the cancel test
            // later.
            postLineDone(LineDoneRecord{count, true});
        } else if (m_cycleTeachDone.push(count)) {
            handOffFromCycle(serveCycleTeachReports);
        } else {
            m_droppedDoneReports.fetch_add(1, std::memory_order_relaxed);
            cycle_log_e("robotJob", "机器人%d line-done report dropped: the queue is full", robotNumber);
        }
        return;
    }
    if (!acceptDoneReport(count)) return;
    if (!teach) {
        postLineDone(LineDoneRecord{count, false});
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_teachReportMutex);
        // Counts the cycle queued earlier are shown before this one. Only the outermost call
        // drains them; a nested call finds the depth above 0 and shows just its own count.
        if (m_teachReportDepth == 0) deliverCycleTeachReports();
        ++m_teachReportDepth;
        runJumpDeal(count, true);
        --m_teachReportDepth;
    }
    // The cycle's reports that arrived meanwhile found the lock held.
    if (m_cycleTeachDone.size() > 0) postCycleRequest(serveCycleTeachReports, this, nullptr, 0);
}

void RobotJob::sendLagDoneMsg(int count)
{
    JobRun* run = executingRun();
    const int line = appendRunMode.load() || !run ? 0 : run->curEntry_.load() + 1;
    log_i("robotJob", "sendLagDoneMsg line=%d, count=%d", line, count);
    std::lock_guard<std::mutex> lock(m_lagMutex);
    m_lagSendDoneMsgQue.push_back(LagRecord{line, count});
}

// Holds a report back while the executing side is in another cycle than the shown side. With
// cyclesDone at 3 and cycleCount at 2 it waits until runJumpDeal has counted the third cycle, so
// that lines of the new cycle are not added to the old one. A cancel also ends the wait.
void RobotJob::sendDoneMsg(int count)
{
    const int mode = ControllerState::get().m_teachState.load();
    if ((m_interp.noFileRun.load() || stepAtJogSpeed.load()) && mode != 1) return;
    if (ControllerState::get().m_reverseStepRun.load() && mode == 0) return;
    log_i("robotJob", "sendDoneMsg=(%d)==(%d)", m_interp.cyclesDone.load(), m_state.cycleCount.load());
    while (m_interp.cyclesDone.load() != m_state.cycleCount.load() && !cancelRobotTask()) sleepMs(10);
    if (m_interp.pthreadMoveBusy.load() || m_state.suppressDoneReport.load()) return;
    int hold = 1;
    // A hold of 1 swallows exactly one report and becomes 2, which records that a report was held
    // back. With any other value the report passes.
    if (doneReportHold.compare_exchange_strong(hold, 2)) return;
    auto robot = getRobot();
    // While the robot still has time left to run, showing the count now would put the display
    // ahead of the motion, so it is stored under its line instead.
    if (robot && robot->getRestRunPosTimeMS() != 0) {
        sendLagDoneMsg(count);
    } else {
        sendDoneMsgNoDelay(count);
    }
}

void RobotJob::runJumpDeal(int count, bool deliverLagging)
{
    // The local shared pointers keep the program and its run alive for the whole call, even if
    // currentProgram is exchanged meanwhile.
    std::shared_ptr<JobRunProgram> holder = currentProgram.load();
    if (!holder || !holder->current) return;
    std::shared_ptr<JobRun> run = holder->current;
    int advanced = interp::jumpShowLine(*run, count);
    // Teach reports collect waiting counts here. The post-treatment task passes false and fetches
    // them itself, because it has to treat each line before and after its jump.
    if (deliverLagging) {
        int lagCount = 0;
        while (popLagIfAt(shownLineIndex(*run), lagCount)) advanced += interp::jumpShowLine(*run, lagCount);
    }
    const int mode = ControllerState::get().m_teachState.load();
    // Only lines of the main job count towards a cycle; lines of called jobs would make it end too
    // early.
    if (mode != 0 && run->jobName_ == holder->mainName) cycleLineDone.fetch_add(advanced);

    int resumed = 0;
    // The shown side has passed the last line: it goes back to the first entry and leaves the
    // called job. A result above 1 means a calling job is current again, so run is read anew and
    // the line sent below belongs to the caller.
    if (run->shownEntry_.load() >= run->runSize()) {
        run->shownEntry_.store(0);
        resumed = quitJobFromCall();
        if (resumed > 1) run = holder->current;
    }
    CmdRun* shown = run->shown();
    currentLine.store(shown ? shown->seqNum : 1);
    log_i("debug", "sendDoneMsgNoDelay[%d] = %d", robotNumber, currentLine.load());
    {
        // Job name and line change together under the lock, so a reader holding it does not pair
        // the name of one job with the line of another.
        std::lock_guard<std::mutex> lock(m_breakpointMutex);
        m_breakpoint = RunBreakpoint{run->jobName_, currentLine.load(), mode};
        m_currentRunName = run->jobName_;
        m_currentRunLine = currentLine.load();
    }
    mainProgramFirstLineIoOutput(run->jobName_, currentLine.load());
    sendCurrentLine(run->jobName_, currentLine.load());

    const int lineCount = cycleLineCount.load();
    if (lineCount > 0 && cycleLineDone.load() >= lineCount) {
        // Subtracting instead of clearing keeps lines that already belong to the next cycle: with
        // 10 lines per cycle and 12 done, 2 carry over.
        cycleLineDone.fetch_sub(lineCount);
        m_state.cycleCount.fetch_add(1);
        const ControllerState& cs = ControllerState::get();
        if (!modbusConnected() && (!cs.m_teachBoxConnected.load() || cs.m_teachState.load() == MODE_REMOTE))
            remoteHooks().addRemoteProgCount(robotNumber);
        ProcessHooks::get().jobEvent(JobEvent::CYCLE_DONE, robotNumber);
        const int limit = m_state.cycleIndex.load();
        // The count has passed the limit, so the extra cycle is taken back and the run is ended.
        // With limit 3, the third cycle leaves 3 and goes on, while a count of 4 returns to 3 and
        // stops. Limit 0 runs without end.
        if (limit != 0 && limit < m_state.cycleCount.load() && !interpError()) {
            m_state.cycleCount.fetch_sub(1);
            m_interp.cyclesDone.store(0);
            cycleLineDone.store(0);
            cycleLineCount.store(0);
            fullEnd.store(1);
            startStopRunRobotJobTask();
        }
        sendCycleCount();
    }
    // Comes last, so the calling job's line has been stored and sent before the interpreter is
    // told that the call is done.
    if (resumed > 1 && mode == 0) interp::notifyCallDone(*run);
}

void RobotJob::runningPostTreatment()
{
    log_i("robotJob", "机器人%d作业文件运行后处理任务启动", robotNumber);
    postTreatmentBusy.store(false);
    for (;;) {
        // sem_wait also returns when a signal interrupts it; the loop then waits again instead of
        // treating that as a token.
        while (sem_wait(&lineDoneSem) != 0) {}
        postTreatmentBusy.store(true);
        log_i("debug", "机器人%d接收到跳行通知信号", robotNumber);
        int count = 0;
        // One token may serve several records, so later tokens can find the queue empty. That
        // costs one idle pass.
        while (popLineDone(count)) {
            log_i("debug", "机器人%d获取跳行数目为%d ", robotNumber, count);
            std::shared_ptr<JobRunProgram> holder = currentProgram.load();
            std::shared_ptr<JobRun> run = holder ? holder->current : nullptr;
            if (!run) continue;
            // Must precede runJumpDeal, which moves the shown line: afterwards shown() would be a
            // different instruction.
            if (CmdRun* shown = run->shown()) shown->postTreatment(robotNumber, *run);
            runJumpDeal(count, false);
            for (;;) {
                // Read again on each pass, since runJumpDeal may have returned to the calling job.
                run = holder->current;
                if (!run) break;
                // The line that has just become the shown one gets its pre-treatment first. If a
                // lagging count is waiting for it, its post-treatment and jump follow at once, and
                // the loop repeats for the next line.
                const int limit = m_state.cycleIndex.load();
                if (limit == 0 || limit >= m_state.cycleCount.load()) {
                    if (CmdRun* shown = run->shown()) shown->preTreatment(robotNumber, *run);
                }
                int lagCount = 0;
                if (!popLagIfAt(shownLineIndex(*run), lagCount)) break;
                if (CmdRun* shown = run->shown()) shown->postTreatment(robotNumber, *run);
                runJumpDeal(lagCount, false);
            }
        }
        postTreatmentBusy.store(false);
        // The end is checked only after a token was taken, so whoever ends the cycle run has to
        // post lineDoneSem once more to let this task go.
        if (!cycleRunTask.busy()) break;
    }
    // Tokens given for counts already handled are dropped with the task.
    while (sem_trywait(&lineDoneSem) == 0) {}
    log_i("robotJob", "机器人%d作业文件运行后处理任务结束", robotNumber);
    // Released last, because movTaskDel takes a free slot as proof that the task is finished.
    postTreatmentTask.release();
}

// --- Waits ---

void RobotJob::blockNotMoveInstruction(int setRelease)
{
    log_i("jobFile", "机器人%d,blockNotMoveInstruction() start!", robotNumber);
    auto robot = getRobot();
    auto queued = [&robot]() { return robot ? robot->semValue(semAglSeqPtrInfo) : 0; };
    int v = queued();
    while (v != 0 || m_state.cycleEndStop.load() || m_state.stopRequest.load()) {
        if (cancelRobotTask() || m_state.untilCut.load() || m_state.untilTriggered.load()) break;
        const int remain = robot ? robot->getCurSegmentRemainPointNum() : -1;
        // Lets the instruction start early on the last segment. With 20 points left at 4 ms each,
        // 80 ms remain, and a lead time of 100 ms ends the wait. The return skips the resets below
        // because the robot is still moving.
        if (remain != -1 && remain * ControllerState::get().m_controlCycleMs.load() < m_state.leadTimeMs.load() &&
            v == 1) {
            log_i("jobFile", "机器人%d,blockNotMoveInstruction() return!", robotNumber);
            return;
        }
        if (m_state.speedAdjusting.load() && !m_state.adjustPointReached.load()) {
            // During a speed adjustment a caller passing 0 leaves at once. Other callers mark the
            // adjust point as reached and keep waiting.
            if (!setRelease) return;
            m_state.adjustPointReached.store(true);
        }
        sleepMs(5);
        v = queued();
        sleepMs(5);
    }
    m_state.plLevel.store(0);
    m_state.blendValue.store(0);
    speedLimit[7].store(0);
    updateSpeedRatio();
    // A robot powered off meanwhile (a stop or the orderly exit at a move's launch) stays off.
    if (robot) {
        const int state = robot->getRunState();
        if (state != RUN_SERVO_ERROR && state != RUN_POWER_OFF) robot->setRunState(RUN_STOPPED);
    }
    log_i("jobFile", "机器人%d,blockNotMoveInstruction() end!", robotNumber);
}

// Waits until the records have been taken from the queue, not until the last one has been shown;
// waitPostTreatmentFinish covers that part as well.
void RobotJob::waitLineJumpComplete()
{
    if (appendRunMode.load()) return;
    log_i("jobFile", "机器人%d,waitLineJumpComplete() start!", robotNumber);
    while (lineDoneQueueSize() != 0) {
        if (cancelRobotTask()) return;
        if (m_state.speedAdjusting.load() && !m_state.adjustPointReached.load()) return;
        sleepMs(2);
    }
    log_i("jobFile", "机器人%d,waitLineJumpComplete() end!", robotNumber);
}

void RobotJob::waitPostTreatmentFinish()
{
    log_i("jobFile", "机器人%d,waitPostTreatmentFinish() start!", robotNumber);
    auto pending = [this]() {
        int v = 0;
        sem_getvalue(&lineDoneSem, &v);
        return v;
    };
    int v = pending();
    for (;;) {
        if (cancelRobotTask() || m_state.untilCut.load() || m_state.untilTriggered.load()) return;
        // No tokens alone is not enough: the task takes its token before it works on the records,
        // so the busy flag has to be down too.
        if (v == 0 && !postTreatmentBusy.load()) {
            log_i("jobFile", "机器人%d,waitPostTreatmentFinish() end!", robotNumber);
            return;
        }
        sleepMs(5);
        // Within the loop the tokens are read first and the busy flag 5 ms later, which gives a
        // task that has just taken the last token time to raise its flag.
        v = pending();
        sleepMs(5);
    }
}

void RobotJob::waitRunTime(double seconds)
{
    int counted = 0;
    // Counts steps of 10 ms. The 0.1 absorbs rounding: 0.07 * 100.0 is slightly above 7 as a
    // double and would otherwise cost an eighth step. Zero or negative times return at once.
    while (counted + 0.1 < seconds * 100.0) {
        if (cancelRobotTask() || m_state.untilCut.load()) return;
        const bool paused = m_state.stopRequest.load();
        sleepMs(10);
        // Steps that began during a stop request are not counted, so a pause lengthens the wait by
        // its own duration.
        if (!paused) ++counted;
    }
}

void RobotJob::adjustSpeedPopLagSendDoneMsgQue()
{
    JobRun* run = executingRun();
    const int shown = run ? shownLineIndex(*run) : 0;
    std::lock_guard<std::mutex> lock(m_lagMutex);
    while (!m_lagSendDoneMsgQue.empty()) {
        const LagRecord& back = m_lagSendDoneMsgQue.back();
        log_i("robotJob", "calAdjustSpeed lagSendDoneMsgQue=%d, %d", back.line, shown);
        if (back.line <= shown) break;
        m_lagSendDoneMsgQue.pop_back();
    }
}

// Ends the robot's run tasks and returns when they have gone. The order matters: flags are set
// first, then semaphores are posted so that blocked tasks wake and see them, and slots are
// released after the wait.
void RobotJob::movTaskDel()
{
    auto robot = getRobot();
    TaskHandle single = singleRunTask.handle();
    TaskHandle cycle = cycleRunTask.handle();
    TaskHandle teach = teachMoveTask.handle();
    RobotModel* model = robot ? robot->model() : nullptr;
    if (single || cycle || teach) {
        log_i("robotJob", "pvtSinRunThread=%p,%p,%p", single, cycle, teach);
        if (robot && !(single && cycle)) robot->cancelRobotTask.store(true);
        if (model) model->setStopPlanFlag(true);
        if (robot) sem_post(robot->ringSem(semMotionDone));
        sleepMs(1);
        // A teach move gets up to 200 ms, 20 times 10 ms, to end by itself before the next
        // semaphore is posted.
        for (int i = 0; i < 20 && teachMoveTask.busy(); ++i) sleepMs(10);
        if (robot) sem_post(robot->ringSem(semFreeSegments));
        while (robot && robot->cancelRobotTask.load() && !runTaskEnded.load()) {
            log_i("robotJob", "机器人%d循环运行作业文件即将退出444(interpError=%d,quitJob=%d,cancelRobotTask=%d)",
                  robotNumber, interpError() ? 1 : 0, m_state.quitJob.load() ? 1 : 0, 1);
            sleepMs(10);
        }
        // Lowered only after the wait, so that the old task cannot resume planning while it is
        // still on its way out.
        if (model) model->setStopPlanFlag(false);
        singleRunTask.release();
        cycleRunTask.release();
        teachMoveTask.release();
    }
    if (postTreatmentTask.busy()) {
        // The cycle run's slot has to be free before this token is given: runningPostTreatment
        // tests it after waking and would otherwise wait for another token.
        sem_post(&lineDoneSem);
        while (postTreatmentTask.busy()) {
            log_i("robotJob", "机器人%d循环运行作业文件即将退出555", robotNumber);
            sleepMs(10);
        }
    }
    if (appendRunTask.load()) {
        if (robot) robot->cancelRobotTask.store(true);
        if (model) model->setStopPlanFlag(true);
        if (robot) sem_post(robot->ringSem(semFreeSegments));
        // Set before the post, so the append task sees the request when the token wakes it.
        appendStopRequest = true;
        sem_post(&appendQueueSem);
        while (robot && robot->cancelRobotTask.load() && !runTaskEnded.load()) sleepMs(10);
        if (model) model->setStopPlanFlag(false);
        // A stop leaves the append-run task alive for the next batch; it clears its handle
        // itself when it ends.
    }
}

// --- Run-status messages ---

void RobotJob::sendCurrentLine(const std::string& jobName, int line)
{
    if (appendRunMode.load()) return;
    JobRun* run = executingRun();
    const bool resetProgram = run && (run->jobName_ == "RobotResetProgram" || run->jobSuffix_ == ".ResetPro");
    // Lines of a reset program are sent only on request. The flag is cleared after each line sent,
    // so one request lets one line through.
    if (resetProgram && !reportResetProgramLine.load()) return;
    Json::Value root;
    root["robot"] = robotNumber;
    root["jobname"] = jobName;
    root["num"] = line;
    // Names and lines are pushed and popped in pairs, which keeps both lists equally long; beyond
    // RUN_LINE_HISTORY_MAX the oldest pair goes.
    if (ControllerState::get().m_teachState.load() != 0) {
        std::lock_guard<std::mutex> lock(m_historyMutex);
        m_historyNames.push_back(jobName);
        m_historyLines.push_back(line);
        if (m_historyNames.size() > RUN_LINE_HISTORY_MAX) {
            m_historyNames.pop_front();
            m_historyLines.pop_front();
        }
    }
    sendJson(CMD_CURRENT_LINE, writeFastJson(root));
    reportResetProgramLine.store(false);
    if (ControllerState::get().m_teachState.load() != MODE_REMOTE && modbusConnected()) {
        if (JobEdit* edit = JobEdit::getJobEdit(robotNumber)) edit->syncRunLine(jobName, line);
    }
}

// Returns a copy taken under the lock, so sending it does not hold up sendCurrentLine.
std::vector<std::pair<std::string, int>> RobotJob::runLineHistory() const
{
    std::lock_guard<std::mutex> lock(m_historyMutex);
    std::vector<std::pair<std::string, int>> out;
    auto line = m_historyLines.begin();
    for (const std::string& name : m_historyNames) out.emplace_back(name, *line++);
    return out;
}

void RobotJob::clearRunLineHistory()
{
    std::lock_guard<std::mutex> lock(m_historyMutex);
    m_historyNames.clear();
    m_historyLines.clear();
}

void RobotJob::sendRunLineHistory()
{
    const auto history = runLineHistory();
    const size_t total = history.size();
    auto part = [&](size_t from, size_t to, size_t sended) {
        Json::Value root;
        root["sendednum"] = static_cast<int>(sended);
        root["totalnum"] = static_cast<int>(total);
        if (to > from) {
            Json::Value names(Json::arrayValue);
            Json::Value lines(Json::arrayValue);
            for (size_t i = from; i < to; ++i) {
                names.append(history[i].first);
                lines.append(history[i].second);
            }
            root["jobname"] = names;
            root["num"] = lines;
        }
        sendJson(CMD_LINE_HISTORY, writeFastJson(root));
    };
    const size_t first = std::min(total, HISTORY_PART);
    // The first message carries up to 50 entries, a second one all the rest. With 120 entries
    // sendednum is 50, then 120, and totalnum is 120 both times. An empty history still sends one
    // message with zeros and without the lists.
    part(0, first, first);
    if (total > HISTORY_PART) part(HISTORY_PART, total, total);
}

// Answers under the robot number of the request, while job and line come from this job. Nothing is
// sent when the job is stopped or has no current run.
void RobotJob::sendCurrentRunLine(int requestRobot)
{
    JobRun* run = executingRun();
    if (m_state.programRunStatus.load() == JOB_STOPPED || !run) return;
    Json::Value root;
    root["robot"] = requestRobot;
    root["jobname"] = run->jobName_;
    root["num"] = currentLine.load();
    sendJson(CMD_CURRENT_RUN_LINE, writeFastJson(root));
}

// True while an earlier run is still winding down, even if its status already reads stopped.
bool RobotJob::lastRunEnding() const
{
    if (runEnding.load() || stopping.busy()) return true;
    const std::shared_ptr<Robot> robot = getRobot();
    return robot && robot->cancelRobotTask.load();
}

int RobotJob::reportedRunStatus() const
{
    // A start that has not been checked yet is reported as stopped, whatever programRunStatus
    // holds.
    if (startUnchecked.load()) return JOB_STOPPED;
    const int status = m_state.programRunStatus.load();
    // A PLC or pendant starts the next job on the stopped status.
    if (status == JOB_STOPPED && lastRunEnding()) return lastSentRunStatus.load();
    return status;
}

// Sends the status even if it has not changed and leaves lastSentRunStatus alone, so
// checkRunStatusChange still reports the next change.
void RobotJob::sendRunStatus()
{
    Json::Value root;
    root["robot"] = robotNumber;
    root["status"] = reportedRunStatus();
    sendJson(CMD_RUN_STATUS, writeFastJson(root));
}

void RobotJob::checkRunStatusChange()
{
    // The status task and the run task both report: one at a time, so the pendant's last
    // status is the current one.
    const std::lock_guard<std::mutex> lock(runStatusReportLock);
    const int status = reportedRunStatus();
    if (status == lastSentRunStatus.load()) return;
    lastSentRunStatus.store(status);
    Json::Value root;
    root["robot"] = robotNumber;
    root["status"] = status;
    sendJson(CMD_RUN_STATUS, writeFastJson(root));
}

int RobotJob::sendCycleCount()
{
    Json::Value root;
    root["robot"] = robotNumber;
    root["count"] = m_state.cycleCount.load();
    root["index"] = m_state.cycleIndex.load();
    sendJson(CMD_CYCLE_COUNT, writeFastJson(root));
    return 0;
}

// Works in the middle of a run, because runJumpDeal reads the limit at each finished cycle.
// Lowered from 10 to 2 after 5 cycles, the run ends when the sixth finishes, and the count returns
// to 5.
void RobotJob::setCycleIndex(int cycles)
{
    m_state.cycleIndex.store(cycles);
    log_i("robotJob", "机器人%d循环次数修改为%d", robotNumber, cycles);
}

unsigned RobotJob::runTimeSeconds() const
{
    int64_t ticks = m_interp.runTimeTicks.load();
    // The stored ticks leave out the current stretch, which is added while the job runs. At 100
    // ticks per second, 1500 stored and 250 running give 17 seconds.
    if (m_state.programRunStatus.load() == JOB_RUNNING) ticks += clockTicks() - m_interp.runStartClock.load();
    const long perSecond = sysconf(_SC_CLK_TCK);
    if (ticks < 0 || perSecond <= 0) return 0;
    return static_cast<unsigned>(static_cast<uint64_t>(ticks) / static_cast<uint64_t>(perSecond));
}

void RobotJob::sendRunTime()
{
    Json::Value root;
    root["robot"] = robotNumber;
    root["time"] = runTimeSeconds();
    sendJson(CMD_RUN_TIME, writeFastJson(root));
}
