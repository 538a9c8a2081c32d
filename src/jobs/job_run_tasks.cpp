// The run tasks of a job: the single-step and the cycle run over the loaded program, and
// the call stack the runs push and pop.
#include "jobs/robot_job.h"

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/run_loop.h"
#include "joblang/command.h"
#include "joblang/job_file.h"
#include "joblang/job_text.h"
#include "jobs/job_edit.h"
#include "robot/drive_output.h"
#include "robot/process_hooks.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

namespace {

// Exact, case-sensitive match against the fixed list, so ".JBR" passes and ".jbr" does not.
// cycle_running uses it as one of its gates before a job is opened.
bool knownSuffix(const std::string& suffix)
{
    static const char* const kSuffixes[] = {"", ".JBR", ".JBP", ".JBPG", ".ResetPro", ".JBCH", ".JBCM", ".JBCT"};
    for (const char* s : kSuffixes) {
        if (suffix == s) return true;
    }
    return false;
}

}  // namespace

// Shared refusal path for a run that cannot go on: it answers the start request, tells the
// operator, drops the servo and sets quitJob. It does not end the calling task, so the caller must
// fall through to its own ending, and everything in between has to test quitJob. logText is used
// as a format string and must hold exactly one %d, for the robot number.
void RobotJob::abandonRun(int status, int code, const char* logText)
{
    startRequest.callBack(status);
    sendMsgToTeachBox(MessageRecord(code, robotNumber), false);
    log_e("robotJob", logText, robotNumber);
    servoOff();
    m_state.quitJob.store(true);
}

// Unlike abandonRun this leaves quitJob alone, so both callers set it themselves right after the
// call.
void RobotJob::reportOpenFailed(const std::string& name)
{
    startRequest.callBack(START_OPEN_FAILED);
    MessageRecord record;
    record.setMsg(MSG_JOB_OPEN_FAILED, robotNumber);
    formatMessage(record.text, record.text, robotNumber, name.c_str());
    // The open ran on this thread: a line it refused is named to the operator by its number.
    const joblang::JobLineError refused = joblang::takeJobLineError();
    // The stored line error counts only when it belongs to the job being opened. An error left
    // from another job, or one without a positive line number, gives the plain message without a
    // line parameter.
    const bool named = refused.line > 0 && refused.jobName == name;
    if (named) record.param.push_back(refused.line);
    sendMsgToTeachBox(record, false);
    if (named) {
        log_e("startup", "%s(%s), line %d: %s", record.text.c_str(), name.c_str(), refused.line, refused.text.c_str());
    } else {
        log_e("startup", "%s(%s)", record.text.c_str(), name.c_str());
    }
}

// The suffix selects the third constructor argument: 1 for .JBP, 3 for .ResetPro and 0 for
// anything else, so .JBR and .JBPG both get 0. No suffix is refused here; that check is
// knownSuffix.
std::shared_ptr<JobRun> RobotJob::makeRun(const std::string& suffix) const
{
    if (suffix == ".JBP") return std::make_shared<JobRun>(robotNumber, ".JBP", 1);
    if (suffix == ".ResetPro") return std::make_shared<JobRun>(robotNumber, ".ResetPro", 3);
    return std::make_shared<JobRun>(robotNumber, suffix, 0);
}

// Builds a run from noFileCommands instead of a job file and makes it the only entry of the call
// stack. The holder is filled before the build, so current is non-null even when false is
// returned.
bool RobotJob::buildNoFileRun(JobRunProgram& holder)
{
    holder.current = std::make_shared<JobRun>(robotNumber, holder.suffix, 0);
    holder.callStack.clear();
    holder.callStack.push_back(holder.current);
    holder.program = holder.current;
    const bool built = interp::buildRunList(*holder.current, noFileCommands, false);
    // Cleared on success and on failure alike, so one set of commands is never built into two
    // runs.
    clearNoFileCommands();
    return built;
}

// Task body for stepping: it waits out a pending stop, gets or reuses the program, runs the
// requested steps and then tears down. A step that ends without an error leaves the program and
// call stack in the holder, which lets the next step carry on from there.
void RobotJob::single_running(int line, int steps)
{
    auto robot = getRobot();
    log_i("robotJob", "robot%d jobStop=%d, its_Robot->getCancelRobotTask()=%d, programRunStatus=%d", robotNumber,
          m_state.stopRequest.load() ? 1 : 0, cancelRobotTask() ? 1 : 0, m_state.programRunStatus.load());
    while (m_state.stopRequest.load() && !cancelRobotTask() && m_state.programRunStatus.load() != JOB_STOPPED)
        sleepMs(100);
    // Cancelled or stopped while waiting: nothing was loaded yet, so only the flags, the task and
    // the start request are settled. The cancel flag must be cleared here, or the next run would
    // give up at this same test.
    if (cancelRobotTask() || m_state.programRunStatus.load() == JOB_STOPPED) {
        if (robot) robot->cancelRobotTask.store(false);
        jogSpeedRun.store(false);
        singleRunTask.release();
        startRequest.callBack(START_ENDED_BEFORE_RUN);
        return;
    }
    log_i("robotJob", "机器人%d开始单步运行作业文件", robotNumber);
    const bool atJogSpeed = jogSpeedRun.load();
    // Taken before updateSpeedRatio can change the ratio, and put back at the end of a jog-speed
    // step so that the override lasts for this step only.
    const double ratioBefore = m_state.speedRatio.load();
    if (atJogSpeed) {
        stepAtJogSpeed.store(true);
        updateSpeedRatio();
        log_i("robotJob", "机器人%d单步以点动速度运行(%.2f)", robotNumber, m_state.speedRatio.load());
    }

    std::shared_ptr<JobRunProgram> holder = currentProgram.load();
    const bool noFile = m_interp.noFileRun.load();
    if (noFile) {
        // A list built by an earlier step is kept and stepped further; only an empty holder
        // triggers a build.
        if (!holder->current && !buildNoFileRun(*holder)) {
            abandonRun(START_BUILD_FAILED, MSG_JOB_PARSE_FAILED, "机器人%d作业文件解析失败");
        }
        clearNoFileCommands();
    } else {
        if (!holder->current) holder->current = makeRun(holder->suffix);
        // The editor decides and loads under its own lock, so no edit slips in between.
        bool reused = false;
        const bool loaded = loadStepProgram(*holder->current, holder->mainName, reused);
        // The stack is dropped only when the program was loaded anew. With a reused program it
        // stays, so a step inside a called job still knows which job to return to.
        if (!reused) holder->callStack.clear();
        if (holder->callStack.empty()) {
            holder->callStack.push_back(holder->current);
            holder->program = holder->current;
        }
        if (!loaded) {
            reportOpenFailed(holder->mainName);
            m_state.quitJob.store(true);
        }
    }

    JobRun* current = holder->current.get();
    cycleLineCount.store(current ? current->runSize() : 0);
    if (!m_state.quitJob.load() && current) {
        const int size = current->runSize();
        // Steps are addressed by the sequence number of the entries, not by their position in the
        // run list, so the upper limit is the last entry's seqNum rather than size.
        const int lastLine = size > 0 ? current->entry(size - 1)->seqNum : 0;
        if (size == 0) {
            abandonRun(START_EMPTY_JOB, MSG_JOB_EMPTY, "机器人%d作业文件内容为空");
        } else if (line > 0 && line <= lastLine) {
            setPlanFromActual();
            startRequest.callBack(START_OK);
            const bool reverse = ControllerState::get().m_reverseStepRun.load() && !noFile;
            for (int i = 0; i < steps; ++i) {
                if (reverse)
                    current->reverseOrderRun(line - i);
                else
                    current->stepRun(line + i);
            }
        } else {
            abandonRun(START_BAD_LINE, MSG_STEP_NOT_EXECUTABLE, "机器人%d单步运行错误，该条指令无法运行");
        }
    }

    // Stays true through the whole teardown and is cleared only after the task has been released.
    runEnding.store(true);
    setPlanFromActual();
    // Only a failed or abandoned step clears the job and drops the servo. The two error flags are
    // reset last, since they are what selects this branch and would otherwise carry over into the
    // next step.
    if (interpError() || m_state.quitJob.load()) {
        runTaskEnded.store(true);
        servoOff();
        jobClear();
        jobClearRunStatus();
        if (robot) robot->interpError.store(false);
        m_state.quitJob.store(false);
    }
    sleepMs(1);
    setPlanFromActual();
    m_interp.noFileRun.store(false);
    m_state.suppressDoneReport.store(false);
    m_interp.runTimeTicks.fetch_add(clockTicks() - m_interp.runStartClock.load());
    if (atJogSpeed) m_state.speedRatio.store(ratioBefore);
    stepAtJogSpeed.store(false);
    jogSpeedRun.store(false);
    log_i("robotJob", "机器人%d单步运行作业文件结束", robotNumber);
    m_state.programRunStatus.store(JOB_STOPPED);
    if (robot) robot->cancelRobotTask.store(false);
    singleRunTask.release();
    runEnding.store(false);
}

bool RobotJob::loadStepProgram(JobRun& run, const std::string& name, bool& reused)
{
    // The editor owns the decision to load or reuse. Without an editor for this robot the load
    // counts as failed, and reused is then false, which makes the caller rebuild the stack.
    JobEdit* edit = JobEdit::getJobEdit(robotNumber);
    const JobEdit::StepLoad load = edit ? edit->loadStepRun(run, name) : JobEdit::StepLoad::FAILED;
    reused = load == JobEdit::StepLoad::REUSED;
    return load != JobEdit::StepLoad::FAILED;
}

bool RobotJob::editRunSynced() const
{
    const JobEdit* edit = JobEdit::getJobEdit(robotNumber);
    return edit && edit->runSynced();
}

bool RobotJob::editCallSwitched() const
{
    const JobEdit* edit = JobEdit::getJobEdit(robotNumber);
    return edit && edit->callSwitched();
}

bool RobotJob::jobEditUsed() const
{
    const JobEdit* edit = JobEdit::getJobEdit(robotNumber);
    return edit && edit->used();
}

// Task body for a continuous run. cycles > 0 is the number of passes, 0 repeats until something
// ends the run, and a negative value goes through loading and checks but runs no pass. line
// applies to the first pass only.
void RobotJob::cycle_running(int cycles, int line)
{
    auto robot = getRobot();
    // A pause holds the start back as well, not just a pending stop; cancel or JOB_STOPPED ends
    // the wait.
    while (m_state.stopRequest.load() || m_state.programRunStatus.load() == JOB_PAUSED) {
        if (cancelRobotTask() || m_state.programRunStatus.load() == JOB_STOPPED) break;
        sleepMs(100);
    }
    if (cancelRobotTask() || m_state.programRunStatus.load() == JOB_STOPPED) {
        startUnchecked.store(false);
        if (robot) robot->cancelRobotTask.store(false);
        cycleRunTask.release();
        // Posted on this early exit as on the normal one, so a thread waiting on lineDoneSem is
        // not left blocked when the run never starts.
        sem_post(&lineDoneSem);
        startRequest.callBack(START_ENDED_BEFORE_RUN);
        return;
    }
    log_i("robotJob", "机器人%d开始循环运行作业文件", robotNumber);
    fullEnd.store(0);

    std::shared_ptr<JobRunProgram> holder = currentProgram.load();
    const bool noFile = m_interp.noFileRun.load();
    if (!noFile) {
        clearRunLineHistory();
        // A cycle run always starts from a fresh JobRun with an empty loaded list, whereas
        // stepping may reuse what is there. The new run goes on the stack before the open, so the
        // stack has its main entry even if opening fails.
        holder->current = makeRun(holder->suffix);
        holder->callStack.clear();
        holder->loaded.clear();
        holder->callStack.push_back(holder->current);
        holder->program = holder->current;
        // Names and suffixes come from outside: nothing but a job of this robot's folder opens.
        const bool opened = joblang::isSafeJobName(holder->mainName) && knownSuffix(holder->suffix) &&
                            holder->current->openJob(holder->mainName);
        if (!opened) {
            reportOpenFailed(holder->mainName);
            servoOff();
            m_state.quitJob.store(true);
        }
    } else if (!buildNoFileRun(*holder)) {
        abandonRun(START_BUILD_FAILED, MSG_JOB_PARSE_FAILED, "机器人%d作业文件解析失败");
    }

    JobRun* current = holder->current.get();
    cycleLineCount.store(current ? current->runSize() : 0);
    int index = line;
    if (!m_state.quitJob.load()) {
        if (current->runSize() == 0) {
            abandonRun(START_EMPTY_JOB, MSG_JOB_EMPTY, "机器人%d作业文件内容为空");
        } else if (!interp::preCheckRunList(*current)) {
            startRequest.callBack(START_BUILD_FAILED);
            servoOff();
            // No message is sent to the operator from this branch; only the start request learns
            // of the failed pre-check.
            m_state.quitJob.store(true);
        } else if (current->lineToRunIndex(index) && index > 0 && index <= cycleLineCount.load()) {
            // In endless mode the pass about to start is counted in advance, so cyclesDone runs
            // one ahead of the completed passes.
            if (cycles == 0) {
                m_state.cycleCount.fetch_add(1);
                m_interp.cyclesDone.fetch_add(1);
            }
            sendCycleCount();
            setPlanFromActual();
            current->curEntry_.store(index - 1);
            current->shownEntry_.store(index - 1);
            cycleLineDone.store(index - 1);
            sendCurrentLine(holder->mainName, current->entry(index - 1)->seqNum);
            startRequest.callBack(START_OK);
        } else {
            abandonRun(START_BAD_LINE, MSG_BAD_RUN_LINE, "机器人%d作业文件运行行号不合理");
        }
    }
    if (JobEdit* edit = JobEdit::getJobEdit(robotNumber)) edit->markRunLoaded();
    // Checked and under way: shown as running from here; a refused run stays hidden until
    // it has stopped.
    // Reported at once: a short job could otherwise end between two passes of the status task
    // and never show as running.
    if (!m_state.quitJob.load()) {
        startUnchecked.store(false);
        checkRunStatusChange();
    }

    int cyclesRun = 0;
    if (!m_state.quitJob.load() && cycles >= 0) {
        for (;;) {
            // The hooks run before every pass, and a false result ends the loop without running
            // that pass.
            if (!cyclePreHooks.run(robotNumber, startRequest.call, startRequest.userArg)) {
                log_w("robotJob", "机器人%d作业文件循环运行预处理自定义判断退出", robotNumber);
                break;
            }
            updateSpeedRatio();
            current->run(index);
            // Later passes start at the top of the list, whatever line the run was started from.
            index = 1;
            m_state.weldKind.store(0);
            m_state.speedRatio.store(1.0);
            m_state.savedSpeedRatio.store(0);
            commandSpeed.store(1.0f);
            // A pass that ends while the speed is being adjusted is not counted, so with cycles =
            // 3 it does not use up one of the three.
            if (!m_state.speedAdjusting.load()) {
                if (cycles == 0) {
                    m_interp.cyclesDone.fetch_add(1);
                } else {
                    ++cyclesRun;
                }
                const int limit = m_state.cycleIndex.load();
                // Because of the advance count, an endless run starting with cyclesDone at 0 and a
                // limit of 5 gets here after its fifth pass, when cyclesDone is 6. The block only
                // resets values; it does not leave the loop.
                if (limit != 0 && limit < m_interp.cyclesDone.load()) {
                    m_state.plLevel.store(0);
                    m_state.blendValue.store(0);
                    speedLimit[7].store(0);
                }
            }
            // Wider than the exit test below: servo state 2 or a quick stop also resets the
            // outputs, though neither ends the loop by itself. It must come before that test,
            // which would otherwise skip it on an error.
            if (interpError() || m_state.quitJob.load() || (robot && robot->getServoState() == 2) ||
                (robot && robot->stopPathState().isQuickStopTriggered()))
                remoteHooks().setIOResetOutput(robotNumber, 3);
            if (interpError() || m_state.quitJob.load() || cancelRobotTask()) {
                log_e("robotJob", "机器人%d循环运行作业文件即将退出(interpError=%d,quitJob=%d,cancelRobotTask=%d)",
                      robotNumber, interpError() ? 1 : 0, m_state.quitJob.load() ? 1 : 0, cancelRobotTask() ? 1 : 0);
                break;
            }
            if (!cyclePostHooks.run(robotNumber, startRequest.call, startRequest.userArg)) {
                log_w("robotJob", "机器人%d作业文件循环运行后处理自定义判断退出", robotNumber);
                break;
            }
            // quitJob is tested again because it may have been set while the post hooks ran. With
            // cycles = 3 the loop ends once cyclesRun reaches 3; with 0 the count is ignored.
            if (m_state.quitJob.load() || (cycles > 0 && cyclesRun >= cycles)) break;
        }
    }

    runEnding.store(true);
    blockNotMoveInstruction(0);
    log_i("robotJob", "机器人%d循环运行作业文件即将退出22222(interpError=%d,quitJob=%d,cancelRobotTask=%d)",
          robotNumber, interpError() ? 1 : 0, m_state.quitJob.load() ? 1 : 0, cancelRobotTask() ? 1 : 0);
    // A cancelled run skips this block: its job data and servo state are left as they are, and its
    // time is not added to runTimeTicks.
    if (!cancelRobotTask()) {
        runTaskEnded.store(true);
        m_interp.runTimeTicks.fetch_add(clockTicks() - m_interp.runStartClock.load());
        const int mode = ControllerState::get().m_teachState.load();
        const bool held = mode == 2 && ProcessHooks::get().pressHoldsServo(robotNumber);
        // The servo stays on after a run without a file, in teach state 0, and in state 2 while
        // the press holds it.
        if (!noFile && mode != 0 && !held) servoOff();
        jobClear();
        jobClearRunStatus();
    }
    log_i("robotJob", "机器人%d循环运行作业文件结束", robotNumber);
    m_state.programRunStatus.store(JOB_STOPPED);
    startUnchecked.store(false);
    log_i("robotJob", "robot%d cycle_running  FullEnd=(%d)", robotNumber, fullEnd.load());
    // The values 1 and 3, if set during the run, are kept; anything else, including the 0 stored
    // at the start, becomes 2.
    if (fullEnd.load() != 1 && fullEnd.load() != 3) fullEnd.store(2);
    if (robot) robot->cancelRobotTask.store(false);
    cycleRunTask.release();
    sem_post(&lineDoneSem);
    runEnding.store(false);
    // Told last, so listeners and end hooks find the status already JOB_STOPPED and the task
    // released. A run given up before loading does not reach them.
    ProcessHooks::get().jobEvent(JobEvent::RUN_END, robotNumber);
    runEndHooks.run(robotNumber, startRequest.call, startRequest.userArg);
}

// --- Call stack ---

int RobotJob::callDepth() const
{
    std::shared_ptr<JobRunProgram> holder = currentProgram.load();
    return holder ? static_cast<int>(holder->callStack.size()) : 0;
}

// Pushes a called job and returns the new depth, which is at least 1, leaving 0 free to mean
// refused. A job whose name is already on the stack is refused, so both A calling A and A calling
// B calling A stop the run instead of nesting without end.
int RobotJob::enterCalledJob(const std::shared_ptr<JobRun>& callee)
{
    std::shared_ptr<JobRunProgram> holder = currentProgram.load();
    if (!holder) holder = fileProgram;
    for (const auto& entry : holder->callStack) {
        if (entry && entry->jobName_ == callee->jobName_) {
            startStopRunRobotJobTask();
            sendMsgToTeachBox(MessageRecord(MSG_ENDLESS_LOOP, robotNumber), false);
            log_e("robotJob", "机器人%d作业文件进入死循环，现退出", robotNumber);
            sleepMs(100);
            return 0;
        }
    }
    if (JobEdit* edit = JobEdit::getJobEdit(robotNumber)) edit->markCallSwitched();
    holder->callStack.push_back(callee);
    holder->program = callee;
    holder->current = callee;
    const int depth = static_cast<int>(holder->callStack.size());
    log_i("robotJob", "机器人%d进入子程序<%s>中(stack.size=%d)", robotNumber, callee->jobName_.c_str(), depth);
    {
        // Breakpoint, name and line change under one lock, so a reader holding it never pairs the
        // new job with the old line.
        std::lock_guard<std::mutex> lock(m_breakpointMutex);
        m_breakpoint = RunBreakpoint{callee->jobName_, 1, ControllerState::get().m_teachState.load()};
        m_currentRunName = callee->jobName_;
        m_currentRunLine = 1;
    }
    mainProgramFirstLineIoOutput(callee->jobName_, 1);
    if (!ControllerState::get().m_reverseStepRun.load()) {
        currentLine.store(1);
        sendCurrentLine(callee->jobName_, 1);
    }
    return depth;
}

// Hands out the holder's own list, not a copy: changes by the caller take effect there, and the
// reference is good only while that holder lives. cycle_running empties the list when it starts a
// file run.
std::vector<std::shared_ptr<JobRun>>& RobotJob::loadedPrograms()
{
    std::shared_ptr<JobRunProgram> holder = currentProgram.load();
    if (!holder) holder = fileProgram;
    return holder->loaded;
}

// Turns the refusal of enterCalledJob into quitJob, so the run loop ends instead of continuing in
// the caller.
bool RobotJob::intoJobByCall(const std::shared_ptr<JobRun>& called)
{
    if (enterCalledJob(called) != 0) return true;
    m_state.quitJob.store(true);
    return false;
}

// Returns the depth before the pop: from a stack of 2 it returns 2 and leaves 1. A depth below 2
// is returned unchanged with nothing popped, so the main job stays on the stack and back() below
// always has an entry.
int RobotJob::quitJobFromCall()
{
    std::shared_ptr<JobRunProgram> holder = currentProgram.load();
    if (!holder) holder = fileProgram;
    const int depth = static_cast<int>(holder->callStack.size());
    if (depth < 2) return depth;
    if (JobEdit* edit = JobEdit::getJobEdit(robotNumber)) edit->markCallSwitched();
    holder->callStack.pop_back();
    holder->program = holder->callStack.back();
    holder->current = holder->callStack.back();
    log_i("robotJob", "机器人%d退出子程序，进入<%s>中(stack.size=%d)", robotNumber, holder->current->jobName_.c_str(),
          depth - 1);
    return depth;
}

// Returns a copy, so the caller can walk it while jobs are pushed or popped later; the shared
// pointers keep the listed runs alive.
std::vector<std::shared_ptr<JobRun>> RobotJob::callStack()
{
    std::shared_ptr<JobRunProgram> holder = currentProgram.load();
    if (!holder) holder = fileProgram;
    return holder->callStack;
}

// Moves the displayed position within a job, keeping the breakpoint in step with it. The message
// is sent after the lock is released, so the mutex is not held during sending.
void RobotJob::showRunLine(const std::string& jobName, int line)
{
    currentLine.store(line);
    {
        std::lock_guard<std::mutex> lock(m_breakpointMutex);
        m_breakpoint = RunBreakpoint{jobName, line, ControllerState::get().m_teachState.load()};
        m_currentRunName = jobName;
        m_currentRunLine = line;
    }
    sendCurrentLine(jobName, line);
}
