// Run control of the job manager: the start checks and the start of the run tasks, the
// continue run from the breakpoint, and pause, resume, restart, stop and clear.
#include "jobs/robot_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/clock_runs.h"
#include "interpreter/job_run.h"
#include "interpreter/run_loop.h"
#include "io/pulse_io.h"
#include "joblang/command.h"
#include "jobs/controller.h"
#include "jobs/job_edit.h"
#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/stop_path_state.h"
#include "robot/virtual_robot.h"

namespace {

const TaskInfo kSingleRunning{"single_running", 85, 589824};
const TaskInfo kCycleRunning{"cycle_running", 85, 589824};
const TaskInfo kRunPostTreatment{"RunPostTreatment", 86, 16384};
const TaskInfo kContinueRunRobotJob{"continueRunRobotJob", 85, 81920};
const TaskInfo kStopRunRobotJob{"stopRunRobotJob", 97, 16384};
const TaskInfo kRestartRunning{"restart_running", 86, 8192};
const TaskInfo kRestartRunRobotJob{"restartRunRobotJob", 85, 81920};

// The job manager is kept alive by its task for as long as the task runs.
struct TaskArg {
    std::shared_ptr<RobotJob> job;
    int a;
    int b;
    ~TaskArg() { job->liveTasks.fetch_sub(1); }
};

TaskHandle startJobTask(const TaskInfo& record, int robot, TaskEntry entry, RobotJob* job, int a, int b)
{
    TaskInfo info = record;
    info.name += std::to_string(robot);
    std::shared_ptr<RobotJob> keep = job->weak_from_this().lock();
    // A job manager not held by shared pointer (tests) must outlive its tasks itself.
    if (!keep) keep = std::shared_ptr<RobotJob>(std::shared_ptr<RobotJob>(), job);
    job->liveTasks.fetch_add(1);
    auto* arg = new TaskArg{keep, a, b};
    TaskHandle handle = createTask(info, entry, arg);
    if (!handle) delete arg;
    return handle;
}

// A job task's entry: runs the body with the task's arguments, then lets them go.
template <void (*Body)(TaskArg&)>
void* jobTaskEntry(void* p)
{
    std::unique_ptr<TaskArg> arg(static_cast<TaskArg*>(p));
    Body(*arg);
    return nullptr;
}

void singleRunning(TaskArg& t) { t.job->single_running(t.a, t.b); }
void cycleRunning(TaskArg& t) { t.job->cycle_running(t.a, t.b); }
void postTreatment(TaskArg& t) { t.job->runningPostTreatment(); }
void continueRun(TaskArg& t) { t.job->continueRunRobotJob(); }
void restartRunning(TaskArg& t) { t.job->restartRobotJob(); }
void restartRunRobotJob(TaskArg& t) { t.job->restartRunRobotJob(); }
void stopRun(TaskArg& t) { t.job->stopRunRobotJob(); }

constexpr TaskEntry singleRunningEntry = jobTaskEntry<singleRunning>;
constexpr TaskEntry cycleRunningEntry = jobTaskEntry<cycleRunning>;
constexpr TaskEntry postTreatmentEntry = jobTaskEntry<postTreatment>;
constexpr TaskEntry continueRunEntry = jobTaskEntry<continueRun>;
constexpr TaskEntry restartRunningEntry = jobTaskEntry<restartRunning>;
constexpr TaskEntry restartRunRobotJobEntry = jobTaskEntry<restartRunRobotJob>;
constexpr TaskEntry stopRunEntry = jobTaskEntry<stopRun>;

}  // namespace

int RobotJob::startDelayMs()
{
    if (ControllerState::get().m_teachState.load() == MODE_TEACH) return TEACH_START_DELAY_MS;
    auto robot = getRobot();
    const int delay = robot ? robot->settings().runDelayTime : TEACH_START_DELAY_MS;
    return std::min(20000, std::max(500, delay));
}

void RobotJob::waitStartDelay()
{
    const int64_t due = static_cast<int64_t>(m_lastServoOnMs.load()) + startDelayMs();
    const int64_t now = getTimeMs();
    if (due > now) sleepMs(static_cast<unsigned>(due - now));
}

// --- Start checks ---

void RobotJob::refuse(int status, const JobStartRequest& request, int code, bool withRobot)
{
    if (code != 0) {
        MessageRecord record(code, withRobot ? robotNumber : 0);
        sendMsgToTeachBox(record, false);
        log_w("robotJob", "%s", record.text.c_str());
    }
    request.callBack(status);
}

int RobotJob::judgeProgramRunStatus(const JobStartRequest& request)
{
    fullEnd.store(0);
    if (!startCheckHooks.run(request.robot, request.call, request.userArg)) {
        log_w("robotJob", "机器人%d作业文件启动自定义判断失败", robotNumber);
        request.callBack(START_CUSTOM_CHECK);
        return 2;
    }
    auto robot = getRobot();
    if (!robotTypeChosen()) {
        log_w("robotJob", "机器人%i类型未选择", robotNumber);
        refuse(START_ROBOT_NOT_SET_UP, request, MSG_ROBOT_TYPE_NOT_SELECTED);
        return 2;
    }
    if (!servoMapValid()) {
        log_w("robotJob", "机器人%i伺服映射错误！", robotNumber);
        refuse(START_ROBOT_NOT_SET_UP, request, MSG_SERVO_MAP_ERROR);
        return 2;
    }
    if (inDragMode()) {
        refuse(START_DRAG_MODE, request, MSG_MOVE_IN_DRAG_MODE, false);
        return 2;
    }
    if (robot && robot->MotionState.load() == MOTION_JOG) {
        refuse(START_JOGGING, request, MSG_JOGGING);
        return 2;
    }
    if (const int stop = quickStopTriggered()) {
        sendMsgToTeachBox(MessageRecord(MSG_EMERGENCY_STOP, robotNumber, stop), false);
        request.callBack(START_EMERGENCY_STOP);
        return 2;
    }
    if (const int curtain = safeScreenState()) {
        sendMsgToTeachBox(MessageRecord(MSG_LIGHT_CURTAIN, robotNumber, curtain), false);
        request.callBack(START_LIGHT_CURTAIN);
        return 2;
    }
    if ((robot && robot->cancelRobotTask.load()) || stopping.busy()) {
        sendMsgToTeachBox(MessageRecord(MSG_PREVIOUS_NOT_ENDED, robotNumber), false);
        log_w("teachBox", "机器人%d前次作业文件未结束，请稍后开始本次操作", robotNumber);
        request.callBack(START_PREVIOUS_NOT_ENDED);
        return 2;
    }
    // Without drives the run would wait for a servo that never comes on and end unmoved.
    if (robot && !robot->hasDrives()) {
        log_w("robotJob", "机器人%d没有可上电的伺服驱动器,作业文件无法启动", robotNumber);
        VirtualRobot::reportNoServoReason(*robot);
        request.callBack(START_NOT_READY);
        return 2;
    }
    if (!robot || robot->getServoState() == 0) {
        log_w("robotJob", "机器人%i伺服为停止状态，请按mot键", robotNumber);
        refuse(START_NOT_READY, request, MSG_SERVO_NOT_READY);
        return 2;
    }
    if (collisionTriggered()) {
        log_w("robotJob", "机器人%d碰撞已触发，请解除后重试", robotNumber);
        refuse(START_COLLISION, request, MSG_COLLISION);
        return 2;
    }
    if (appendRunMode.load()) {
        log_i("debug", "当前在追加运行模式");
        request.callBack(START_APPEND_MODE);
        return 2;
    }
    const int status = m_state.programRunStatus.load();
    if (status == JOB_RUNNING) {
        log_w("robotJob", "机器人%i作业文件正在运行中", robotNumber);
        refuse(START_ALREADY_RUNNING, request, MSG_JOB_RUNNING);
        return 2;
    }
    if (status == JOB_PAUSED) return 1;

    const int mode = ControllerState::get().m_teachState.load();
    const int runState = robot->getRunState();
    bool stateOk;
    if (mode == 0) {
        stateOk = runState == RUN_STOPPED;
    } else {
        stateOk = !modbusConnected() || runState == RUN_POWER_OFF || runState == RUN_STOPPED;
    }
    if (!stateOk) {
        // A failed plan switches the servo off with the deadman still held: the operator hears
        // why the step does not run.
        log_w("robotJob", "机器人%i伺服未就绪(Robot_Group_State=%d)", robotNumber, runState);
        refuse(START_NOT_READY, request, MSG_SERVO_NOT_READY);
        return 2;
    }

    if (const std::shared_ptr<JobRunProgram> program = currentProgram.load()) {
        const RunBreakpoint point = getBreakpoint();
        log_i("robotJob", "机器人%d断点判断1(jobname=%s=%s=%s,num=%d=%d,teach=%d,UsedFlag=%d)", robotNumber,
              request.jobName.c_str(), point.jobName.c_str(), program->mainName.c_str(), point.line, request.line,
              point.mode, jobEditUsed() ? 1 : 0);
        log_i("robotJob", "机器人%d断点判断2(%p,%d,%d, craft=%d,%d,%d,%d)", robotNumber, teachMoveTask.handle(),
              m_interp.noFileRun.load() ? 1 : 0, request.continueRun ? 1 : 0, m_state.conveyorTrack.load() ? 1 : 0,
              m_state.polishActive.load() ? 1 : 0, m_state.arcOn.load() ? 1 : 0, m_state.seamTracking.load() ? 1 : 0);
        const bool match = point.mode == mode &&
                           (request.jobName == point.jobName || request.jobName == program->mainName) &&
                           point.line > 0 && !jobEditUsed() && !m_breakpointBlocked.load();
        bool keep = false;
        if (match && mode == 0) {
            keep = !teachMoveTask.busy() && (!m_interp.noFileRun.load() || request.continueRun);
        } else if (match && request.continueRun && !m_state.conveyorTrack.load() && !m_state.polishActive.load()) {
            log_i("debug", "robot%d continueRunRobotJob 11 ", robotNumber);
            RunBreakpoint taken = point;
            taken.mode = mode;
            setBreakpoint(taken);
            startRequest = request;
            request.callBack(START_OK);
            startJobTask(kContinueRunRobotJob, robotNumber, continueRunEntry, this, 0, 0);
            return 2;
        }
        if (!keep) {
            log_i("robotJob", "机器人%d清除断点状态 1 (Robot_Group_State=%d)", robotNumber, robot->getRunState());
            fullEnd.store(3);
            jobClearRunStatus();
            log_i("robotJob", "机器人%d清除断点状态 2 (Robot_Group_State=%d)", robotNumber, robot->getRunState());
            const int64_t until = getTimeMs() + startDelayMs();
            while (robot->getRunState() == RUN_STOPPED && robot->getServoState() != 3 &&
                   ControllerState::get().m_runModeAutoManBegFlag.load() && getTimeMs() < until) {
                sleepMs(10);
            }
            if (robot->getRunState() != RUN_SERVO_ERROR && robot->getServoState() != 3 && mode != 0) {
                robot->setRunState(RUN_POWER_OFF);
            }
            RunBreakpoint cleared = getBreakpoint();
            cleared.mode = mode;
            setBreakpoint(cleared);
        }
    }

    if (request.judgeSafePos && mode != 0 && !robotSafePosition()) {
        request.callBack(START_NOT_SAFE_POS);
        return 2;
    }

    m_state.cycleCount.store(0);
    m_interp.cyclesDone.store(0);
    m_interp.runTimeTicks.store(0);
    // A cycle run checks its job first; a single step checks only the line it runs.
    startUnchecked.store(mode != 0 || request.index != 0);
    m_state.programRunStatus.store(JOB_RUNNING);
    m_interp.runStartClock.store(clockTicks());
    return 0;
}

// --- Run tasks ---

void RobotJob::startRun(const JobStartRequest& request)
{
    servoOn();
    waitStartDelay();
    m_interp.noFileRun.store(request.noFileRun);
    startRobotJobTask(request);
}

void RobotJob::startRobotJobTask(const JobStartRequest& request)
{
    const int mode = ControllerState::get().m_teachState.load();
    if (request.teach != -1 && request.teach != mode) {
        startUnchecked.store(false);
        request.callBack(START_WRONG_MODE);
        jobClear();
        jobClearRunStatus();
        servoOff();
        return;
    }
    m_state.stopRequest.store(false);
    ProcessHooks::get().jobEvent(JobEvent::JOB_START, robotNumber);
    auto robot = getRobot();
    const int runState = robot ? robot->getRunState() : RUN_POWER_OFF;
    log_i("robotJob", "机器人%d执行启动作业文件命令(TeachState=%d,Robot_Group_State=%d)", robotNumber, mode, runState);
    startRequest = request;
    if (m_interp.noFileRun.load()) {
        currentProgram = noFileProgram;
    } else {
        currentProgram = fileProgram;
        fileProgram->mainName = request.jobName;
        fileProgram->suffix = request.suffix;
    }
    if (mode != 0 || request.index != 0) {
        if (runState == RUN_STOPPED) {
            // Tokens left by the last run would wake the new post-treatment task before its
            // cycle task is registered, and it would end at once.
            while (sem_trywait(&lineDoneSem) == 0) {}
            // So would counts reported after the last run's post-treatment task had ended
            // (a motion ending under a stop): they would move the new run's lines on.
            clearLineDone();
            cycleRunTask.take();
            postTreatmentTask.take();
            launchTask(postTreatmentTask, kRunPostTreatment, postTreatmentEntry, 0, 0);
            launchTask(cycleRunTask, kCycleRunning, cycleRunningEntry, request.index, request.line);
        } else if (runState == RUN_PAUSED) {
            startUnchecked.store(false);
            if (robot) robot->setRunState(RUN_RUNNING);
            request.callBack(START_CYCLE_REFUSED);
        } else {
            startUnchecked.store(false);
            jobClear();
            jobClearRunStatus();
            request.callBack(START_CYCLE_REFUSED);
        }
        return;
    }
    if (runState == RUN_STOPPED) {
        singleRunTask.take();
        launchTask(singleRunTask, kSingleRunning, singleRunningEntry, request.line, request.stepRunSum);
    }
}

void RobotJob::launchTask(TaskSlot& slot, const TaskInfo& record, TaskEntry entry, int a, int b)
{
    slot.publish(startJobTask(record, robotNumber, entry, this, a, b));
}

// --- Continue from the breakpoint ---

void RobotJob::continueRunRobotJob()
{
    m_state.programRunStatus.store(JOB_RUNNING);
    servoOn();
    m_interp.runStartClock.store(clockTicks());
    waitStartDelay();
    auto robot = getRobot();
    if (!robot || robot->getServoState() != 3) {
        startRequest.callBack(START_NOT_READY);
        return;
    }
    const RunBreakpoint point = getBreakpoint();
    sendCurrentLine(point.jobName, point.line);
    m_state.restartRunning.store(false);
    startRequest.callBack(START_OK);
    if (!robot->continueRunCacl()) {
        // A pause on the way back: the robot runs out the way to the break position, and the
        // run goes on from the breakpoint once resumed; a stop or a failure ended it.
        while (m_state.programRunStatus.load() == JOB_PAUSED && !cancelRobotTask()) sleepMs(10);
        if (m_state.programRunStatus.load() != JOB_RUNNING || cancelRobotTask() || interpError()) return;
    }

    // The job goes on from its breakpoint line once the cycle has output the way back to the
    // break position and left continue-run mode.
    while (robot->continueRunActive() && m_state.programRunStatus.load() == JOB_RUNNING && !cancelRobotTask())
        sleepMs(10);
    if (m_state.programRunStatus.load() != JOB_RUNNING) return;
    if (robot->getMotionSegmentCount() == 0) {
        robot->setRunState(RUN_STOPPED);
        robot->MotionState.store(MOTION_NONE);
    }
    // A move cut by the stop goes on in the ring, and the stopped run's task, still at the
    // breakpoint line, goes on behind it: a second start would find the robot running and
    // clear the job in the middle of the move.
    if (robot->getRunState() == RUN_RUNNING && (cycleRunTask.busy() || singleRunTask.busy())) {
        log_i("robotJob", "机器人%d从断点继续运行(%s,%d)", robotNumber, point.jobName.c_str(), point.line);
        return;
    }
    JobStartRequest again = startRequest;
    if (!point.jobName.empty()) again.jobName = point.jobName;
    again.line = point.line;
    again.continueRun = false;
    again.callback = nullptr;  // the caller has had its status
    log_i("robotJob", "机器人%d从断点继续运行(%s,%d)", robotNumber, again.jobName.c_str(), again.line);
    startRobotJobTask(again);
}

// --- Stop and clear ---

int RobotJob::stopSize() const
{
    auto robot = getRobot();
    return 2 * (robot ? robot->halfStopCycles() : 120) + 11;
}

void RobotJob::pauseBookkeeping()
{
    int running = JOB_RUNNING;
    if (m_state.programRunStatus.compare_exchange_strong(running, JOB_PAUSED)) {
        const int64_t now = clockTicks();
        m_interp.runTimeTicks.fetch_add(now - m_interp.runStartClock.load());
        m_interp.runStartClock.store(now);
    }
}

int RobotJob::robotJobStop()
{
    auto robot = getRobot();
    const bool continuing = robot && robot->continueRunActive();
    if (m_state.stopRequest.load() && !continuing) return 0;
    m_state.stopRequest.store(true);
    if (robot && robot->stopToRestartRun.load()) m_state.backRunStop.store(true);
    ProcessHooks& hooks = ProcessHooks::get();
    hooks.stopProcessOutputs(robotNumber);
    hooks.jobEvent(JobEvent::PAUSE, robotNumber);
    const int continuePoints = robot ? robot->continuePathPointCount() : 0;
    log_i("robotJob", "robot%d robotJobStop 1   (%d)", robotNumber, m_state.programRunStatus.load());
    log_i("robotJob", "机器人%d执行continueJobRun=%d,%d", robotNumber, continuing ? 1 : 0, continuePoints);
    if (!robot) {
        pauseBookkeeping();
        return 0;
    }

    if (continuing) {
        log_i("robotJob", "robot%d robotJobStop 2   (%d)(%d)(%d)(%d)", robotNumber, robot->robotRunning.load() ? 1 : 0,
              continuePoints, robot->continueJobRunAddDeal.load() ? 1 : 0, stopSize());
        if (robot->robotRunning.load() && continuePoints > 0) {
            if (robot->continueJobRunAddDeal.load()) {
                m_state.stopRequest.store(false);
                return 0;
            }
            // By the points left: the way back is no shorter for being under way, and run out
            // under a pause it went all the way to the break position.
            if (robot->continuePointsLeft() < stopSize()) {
                m_state.cycleEndStop.store(true);
            } else {
                robot->Man_End();
            }
        } else if (robot->getRunState() == RUN_RUNNING && robot->MotionState.load() == MOTION_PLANNED) {
            robot->setRunState(RUN_PAUSED);
        }
        pauseBookkeeping();
        return 0;
    }

    if (m_state.conveyorTrack.load()) {
        hooks.jobEvent(JobEvent::CLEAR_CONVEYOR, robotNumber);
        DriveOutputState& d = robot->driveOutput();
        const int track = d.trackFlagCount.load();
        if (track != 0) {
            if (robot->getServoState() == 2)
                d.trackFlagCount.store(0);
            else if (track < 5)
                d.trackFlagCount.store(5);
        }
        pauseBookkeeping();
        return 0;
    }

    log_i("robotJob", "机器人%d执行%d,%d,%d", robotNumber, robot->getRunState(), robot->MotionState.load(),
          m_state.programRunStatus.load());
    log_i("robotJob", "机器人%d执行robotJobStop命令(robotRunning=%d,reStart=%d)", robotNumber,
          robot->robotRunning.load() ? 1 : 0, m_state.reStart.load() ? 1 : 0);
    if (robot->robotRunning.load() && robot->getMotionSegmentCount() > 0) {
        const unsigned buffered = robot->getBufferedPointNum();
        log_i("robotJob", "机器人%d执行robotJobStop命令(剩余运动点数 = %d,stopSize=%d)", robotNumber,
              static_cast<int>(buffered), stopSize());
        log_i("robotJob", "robot%d robotJobStop 3   (%d)", robotNumber, m_state.programRunStatus.load());
        if (!m_state.reStart.load()) {
            log_i("robotJob", "robot%d robotJobStop 4   (%d)", robotNumber, m_state.programRunStatus.load());
            // Too short a path ahead runs out to its end; but one still being planned grows
            // on under the robot, a move's launch would run the whole move: the stop path
            // waits for the planner instead.
            if ((static_cast<int>(buffered) < stopSize() || !robot->enoughPointsForStop()) &&
                !robot->planInProgress()) {
                m_state.cycleEndStop.store(true);
            } else {
                robot->Man_End();
            }
            pauseBookkeeping();
        } else if (m_state.programRunStatus.load() == JOB_RUNNING &&
                   (m_state.seamTracking.load() || m_state.arcOn.load() || m_state.laserOn.load() != 0)) {
            log_i("robotJob", "robot%d robotJobStop 5  (%d)", robotNumber, m_state.programRunStatus.load());
            pauseBookkeeping();
        } else {
            // The robot is rejoining its path after a pause: without process equipment that
            // is not interrupted.
            m_state.stopRequest.store(false);
        }
    } else {
        if (robot->getRunState() == RUN_RUNNING && robot->MotionState.load() == MOTION_PLANNED) {
            robot->setRunState(RUN_PAUSED);
            log_i("robotJob", "robot%d robotJobStop 6   (%d)", robotNumber, m_state.programRunStatus.load());
        } else {
            log_i("robotJob", "robot%d robotJobStop 7   (%d)", robotNumber, m_state.programRunStatus.load());
        }
        pauseBookkeeping();
    }
    log_i("robotJob", "robot%d robotJobStop end  (%d)(%d)", robotNumber, m_state.programRunStatus.load(),
          m_state.stopRequest.load() ? 1 : 0);
    return 0;
}

// A log line of an operation the cycle calls as well: kept for the status task there.
#define JOB_LOG_I(onCycle, tag, ...)       \
    do {                                   \
        if (onCycle)                       \
            cycle_log_i(tag, __VA_ARGS__); \
        else                               \
            log_i(tag, __VA_ARGS__);       \
    } while (0)

int RobotJob::robotJobRestartOperation()
{
    // The end of a continue path resumes the job from the cycle: the robot is the one the
    // cycle steps, the servo-on is the helper task's.
    if (onCycleThread()) return restartOperation(cycleRobot(robotNumber - 1), true);
    auto robot = getRobot();
    return restartOperation(robot.get(), false);
}

void RobotJob::serveServoOn(void* job, const void*, int) { static_cast<RobotJob*>(job)->servoOn(); }

namespace {

// A pause's stop that is still bringing the arm to rest: its stop path is being calculated or
// output, or waits for the planner to write the points it starts from; the rest point, where
// the restart path begins, is not reached yet.
bool pauseStopUnderWay(Robot& robot, const JobRunState& job)
{
    if (robot.getRunState() != RUN_PAUSED || !robot.robotRunning.load() || job.reStart.load()) return false;
    if (robot.MotionState.load() != MOTION_PLANNED || job.cycleEndStop.load()) return false;
    StopPathState& s = robot.stopPathState();
    return s.pauseStopRunning.load() || s.stopCalcRunning.busy() ||
           (robot.driveOutput().stopPathArmed.load() && robot.planInProgress());
}

}  // namespace

bool RobotJob::waitForPauseRest(Robot& robot)
{
    if (robot.continueRunActive()) return waitForContinueRest(robot);
    // The stop ramp with the calculation before it, and room for a loaded machine.
    const int64_t ramp = static_cast<int64_t>(2.0 * robot.halfStopCycles() * robot.cycleSec() * 1000.0);
    const int64_t until = getTimeMs() + ramp + 3000;
    // A pause taken a moment ago: the cycle starts its stop path at its next passes.
    if (robot.getRunState() == RUN_PAUSED && robot.robotRunning.load() && !m_state.reStart.load()) sleepMs(10);
    while (pauseStopUnderWay(robot, m_state) && m_state.programRunStatus.load() == JOB_PAUSED && !cancelRobotTask()) {
        if (getTimeMs() > until) return false;
        sleepMs(5);
    }
    return true;
}

bool RobotJob::waitForContinueRest(Robot& robot)
{
    const int64_t ramp = static_cast<int64_t>(2.0 * robot.halfStopCycles() * robot.cycleSec() * 1000.0);
    const int64_t until = getTimeMs() + ramp + 3000;
    StopPathState& s = robot.stopPathState();
    // The cycle starts the way back's stop path at its next passes.
    if (robot.getRunState() == RUN_PAUSED) sleepMs(10);
    while (robot.getRunState() == RUN_PAUSED && robot.continueRunActive() && !s.continueRestartPending.load() &&
           (s.continueStopRunning.load() || s.stopCalcRunning.busy()) &&
           m_state.programRunStatus.load() == JOB_PAUSED && !cancelRobotTask()) {
        if (getTimeMs() > until) return false;
        sleepMs(5);
    }
    return true;
}

void RobotJob::refuseContinue(const Robot* robot, bool atRest)
{
    const int state = robot ? robot->getRunState() : RUN_POWER_OFF;
    const char* why = state == RUN_POWER_OFF || state == RUN_SERVO_ERROR ? "伺服未就绪"
                      : !atRest                                          ? "暂停的停止未在停止时间内结束"
                                                                         : "机器人未停在可继续的位置";
    char text[200];
    std::snprintf(text, sizeof text, "机器人%d继续运行未执行：%s", robotNumber, why);
    sendMsgToTeachBox(textMessage(robotNumber, text), false);
    log_w("robotJob", "%s", text);
}

int RobotJob::restartOperation(Robot* robot, bool onCycle)
{
    auto servoOnNow = [this, onCycle] {
        if (onCycle)
            handOffFromCycle(serveServoOn);
        else
            servoOn();
    };
    JOB_LOG_I(onCycle, "robotJob", "机器人%d执行robotJobRestartOperation命令(reStart=%d,cycleEndStop=%d)", robotNumber,
              m_state.reStart.load() ? 1 : 0, m_state.cycleEndStop.load() ? 1 : 0);
    const bool continuing = robot && robot->continueRunActive();
    const bool planning = robot && robot->continueJobRunAddDeal.load();
    JOB_LOG_I(onCycle, "robotJob", "robot%d robotJobRestartOperation 11 (%d)(%d) ", robotNumber, continuing ? 1 : 0,
              planning ? 1 : 0);
    // A continue while the pause's stop still brakes is taken at its rest point, where the
    // restart path begins (the cycle never waits: its resumes come at rest).
    const bool atRest = onCycle || !robot || waitForPauseRest(*robot);
    const int runState = robot ? robot->getRunState() : RUN_POWER_OFF;
    JOB_LOG_I(onCycle, "robotJob", "robot%d robotJobRestartOperation 22 (%d)(%d) ", robotNumber, runState,
              robot && robot->robotRunning.load() ? 1 : 0);
    if (continuing && !planning) {
        // Paused on the way back to the break position: resumed once its stop is at rest, the
        // way back goes on through the stop's restart path (a short one runs out, the stop
        // at its end is dropped below); the continue task waits for the run status.
        if (!onCycle && m_state.programRunStatus.load() == JOB_PAUSED && !m_state.cycleEndStop.load() &&
            runState == RUN_PAUSED && robot->MotionState.load() == MOTION_PLANNED) {
            m_state.stopRequest.store(false);
            m_state.programRunStatus.store(JOB_RUNNING);
            m_interp.runStartClock.store(clockTicks());
            servoOnNow();
        }
    } else if (m_state.reStart.load() || runState == RUN_STOPPED ||
               (runState == RUN_PAUSED && robot && !robot->robotRunning.load())) {
        m_state.stopRequest.store(false);
        m_state.programRunStatus.store(JOB_RUNNING);
        // External-axis following is not part of this build.
        m_interp.runStartClock.store(clockTicks());
        // A motion paused before the cycle output any of it starts from its first point.
        if (m_state.reStart.load() || runState == RUN_PAUSED) {
            servoOnNow();
            m_interp.runStartClock.store(clockTicks());
        }
    }
    if (m_state.cycleEndStop.load()) {
        servoOnNow();
        m_state.stopRequest.store(false);
        m_state.cycleEndStop.store(false);
        m_state.programRunStatus.store(JOB_RUNNING);
        m_interp.runStartClock.store(clockTicks());
    }
    if (!onCycle && m_state.programRunStatus.load() == JOB_PAUSED) refuseContinue(robot, atRest);
    return 0;
}

#undef JOB_LOG_I

void RobotJob::robotJobRestart()
{
    log_i("robotJob", "机器人%d执行robotJobRestart命令(reStart=%d,cycleEndStop=%d)", robotNumber,
          m_state.reStart.load() ? 1 : 0, m_state.cycleEndStop.load() ? 1 : 0);
    ProcessHooks& hooks = ProcessHooks::get();
    hooks.jobEvent(JobEvent::RESTART, robotNumber);
    if (m_state.flyArc.load()) {
        // The weld craft learns whether the ARCON strikes on the fly; the resume is plain.
        (void)hooks.checkIsFlyArc(robotNumber, m_state.arcParaNum.load());
        robotJobRestartOperation();
        return;
    }
    if (m_state.arcOn.load()) {
        startJobTask(kRestartRunRobotJob, robotNumber, restartRunRobotJobEntry, this, 0, 0);
        return;
    }
    robotJobRestartOperation();
}

int RobotJob::restartRunRobotJob()
{
    auto robot = getRobot();
    log_i("robotJob", "机器人%d执行restartRunRobotJob命令(reStart=%d,cycleEndStop=%d)", robotNumber,
          m_state.reStart.load() ? 1 : 0, m_state.cycleEndStop.load() ? 1 : 0);
    if (!robot) return 0;
    const bool atRest = waitForPauseRest(*robot);
    const int runState = robot->getRunState();
    if (!m_state.reStart.load() &&
        !(runState == RUN_STOPPED || (runState == RUN_PAUSED && !robot->robotRunning.load()))) {
        if (m_state.programRunStatus.load() == JOB_PAUSED) refuseContinue(robot.get(), atRest);
        return 0;
    }
    m_state.programRunStatus.store(JOB_RUNNING);
    m_interp.runStartClock.store(clockTicks());
    auto clearBoth = [&]() {
        m_state.backRunStop.store(false);
        robot->stopToRestartRun.store(false);
    };
    const bool crafts =
        m_state.seamTracking.load() || m_state.arcOn.load() || m_state.flyArc.load() || m_state.laserOn.load() != 0;
    // The crafts are taken up where the robot stands (at the back-run start after a back-off
    // move); a weld with a back-run start then welds again up to the stop point.
    auto takeUpAndGoOn = [&](bool backedOff) -> bool {
        if (!robot->continueRunCraftDeal()) return false;
        if (m_state.backRunStop.load()) {
            clearBoth();
            return true;
        }
        log_i("robotJob", "robot%d its_Robot->weldBackData.backFlag 11 (%d)", robotNumber, robot->weldBackFlag.load());
        if (robot->weldBackFlag.load() == 1 && robot->weldBackRun()) {
            log_i("robotJob", "weldBackRun cycleEndStop=%d, jobStop=%d", m_state.cycleEndStop.load() ? 1 : 0,
                  m_state.stopRequest.load() ? 1 : 0);
            return true;
        }
        // Away from the stop point with nothing to weld back to it: the path cannot go on.
        if (backedOff) return false;
        clearBoth();
        robotJobRestartOperation();
        return true;
    };
    auto failed = [&]() {
        robot->continueJobRunAddDeal.store(false);
        clearBoth();
        jobClear();
        if (!m_state.arcOn.load()) jobClearRunStatus();
        servoOff();
    };
    if (robot->getServoState() == 3) {
        m_state.restartRunning.store(true);
        JointVector actual;
        robot->getStableJointPos(actual, 0.001);
        if (actual.size() >= 6)
            log_i("robotJob", "机器人%d实际位置%f,%f,%f,%f,%f,%f", robotNumber, actual[0], actual[1], actual[2],
                  actual[3], actual[4], actual[5]);
        double distance = 0.0, speed = 0.0;
        const bool backOff = ProcessHooks::get().weldBackRunSettings(robotNumber, distance, speed);
        JointVector back;
        if (m_state.arcOn.load() && backOff && robot->weldBackRunStart(distance, back)) {
            robot->weldBackFlag.store(1);
            const auto b = [&](int i) { return i < back.size() ? back[i] : 0.0; };
            log_i("robotJob", "机器人焊接回退位置%f,%f,%f,%f,%f,%f", b(0), b(1), b(2), b(3), b(4), b(5));
            bool away = false;
            for (int i = 0; i < robot->robotAxisNum() && i < actual.size() && i < back.size(); ++i)
                if (!(std::fabs(actual[i] - back[i]) < robot->settings().absolutePosResolution)) away = true;
            if (away && !m_state.firstMotionPending.load()) {
                log_i("robotJob", "robot%d continueRunCacl b 55 ", robotNumber);
                if (!robot->planContinueLine(actual, back, speed, speed)) {
                    robot->interpError.store(true);
                    robot->weldBackFlag.store(0);
                    robot->stopToRestartRun.store(false);
                    jobClear();
                    if (!m_state.arcOn.load()) jobClearRunStatus();
                    servoOff();
                    return 0;
                }
                if (crafts) robot->stopToRestartRun.store(true);
                // Continue-run mode holds at the back-off path's end: the interrupted
                // segment must not go on from there.
                robot->continueJobRunAddDeal.store(true);
                DriveOutputState& d = robot->driveOutput();
                const unsigned ended = d.continuePathsEnded.load();
                d.continueRunActive.store(true);
                robot->robotRunning.store(true);
                robot->Robot_Group_State.store(RUN_RUNNING);
                robot->MotionState.store(MOTION_PLANNED);
                log_i("robotJob", "robot%d restartRunRobotJob LineInterp 33 ", robotNumber);
                while (d.continuePathsEnded.load() == ended) {
                    if (m_state.programRunStatus.load() != JOB_RUNNING || !d.continueRunActive.load()) {
                        robot->continueJobRunAddDeal.store(false);
                        clearBoth();
                        return 0;
                    }
                    sleepMs(10);
                }
                if (!takeUpAndGoOn(true)) {
                    log_e("robotJob", "robot%d continueRunCacl 22 ", robotNumber);
                    failed();
                }
                return 0;
            }
        }
    }
    if (crafts) robot->stopToRestartRun.store(true);
    if (takeUpAndGoOn(false)) return 0;
    log_e("robotJob", "robot%d continueRunCacl 22 ", robotNumber);
    failed();
    return 0;
}

void RobotJob::jobClear()
{
    if (!StartupStatus::get().robotsReady.load()) return;
    bool expected = false;
    if (!m_state.clearingRunStatus.compare_exchange_strong(expected, true)) return;
    log_i("robotJob", "机器人%d执行JobClear命令", robotNumber);
    auto robot = getRobot();
    if (robot) robot->noteMotionCleared();
    if (robot && robot->getServoState() == 3) {
        for (int i = 0; i < 225; ++i) {
            const int state = robot->getRunState();
            if (state < RUN_RUNNING || robot->getCurSegmentRemainPointNum() < 1) break;
            const bool holding =
                m_state.reStart.load() || m_state.cycleEndStop.load() || robot->continueJobRunAddDeal.load();
            if (holding && state == RUN_PAUSED) break;
            sleepMs(10);
        }
    }
    if (robot) {
        // Wherever the run left the robot, the next plan from the actual position reads the
        // drives again instead of a position settled before or during this run.
        robot->setStableJointStale();
        robot->setStableSyncStale();
        // Not by reading and then writing: a power-off in between (the orderly exit's) came
        // back as stopped, and the drives were never asked to power off again.
        robot->stopRunState();
        // A paused move left in the ring is no planned motion any more: the robot jogs. A
        // continue-run from the breakpoint plans its motion again from where the arm stands.
        int planned = MOTION_PLANNED;
        robot->MotionState.compare_exchange_strong(planned, MOTION_NONE);
        DriveOutputState& d = robot->driveOutput();
        const int track = d.trackFlagCount.load();
        log_i("debug", "getTrackFlagCount()=%d, conveyorTrack=%d, conveyorCheck=%d", track,
              m_state.conveyorTrack.load() ? 1 : 0, m_state.conveyorCheck.load() ? 1 : 0);
        if (track != 0) {
            if (robot->getServoState() == 2)
                d.trackFlagCount.store(0);
            else if (track < 5)
                d.trackFlagCount.store(5);
        }
    }
    // Each craft step runs whatever the one before it did: a failing craft is only logged.
    ProcessHooks& hooks = ProcessHooks::get();
    if (m_state.conveyorTrack.load() || m_state.conveyorCheck.load())
        hooks.jobEvent(JobEvent::CLEAR_CONVEYOR, robotNumber);
    m_state.conveyorTrack.store(false);
    m_state.conveyorCheck.store(false);
    if (robot) robot->clearAxisBuffers();
    pauseAllLocal();
    IO_Pulse_Out_Enable(false);
    hooks.stopProcessOutputs(robotNumber);
    hooks.jobEvent(JobEvent::CLEAR_CAMERAS, robotNumber);
    if (m_state.seamTracking.load() && ControllerState::get().m_teachState.load() != MODE_TEACH)
        hooks.holdTracker(robotNumber, m_state.seamTrackTable.load(), m_state.seamTrackKind.load());
    m_interp.noFileRun.store(false);
    clearNoFileCommands();
    reportResetProgramLine.store(false);
    m_state.programRunStatus.store(JOB_STOPPED);
    log_i("robotJob", "机器人%d执行JobClear命令 结束", robotNumber);
    m_state.clearingRunStatus.store(false);
}

void RobotJob::jobClearRunStatus()
{
    if (!StartupStatus::get().robotsReady.load() && !stopping.busy()) return;
    bool expected = false;
    if (!m_state.clearingRunStatus.compare_exchange_strong(expected, true)) return;
    log_i("robotJob", "机器人%d执行jobClearRunStatus命令", robotNumber);
    m_breakpointBlocked.store(false);
    interp::clearJobClocks(robotNumber);
    movTaskDel();
    log_e("robotJob", "机器人%d循环运行作业文件即将退出3333(interpError=%d,quitJob=%d,cancelRobotTask=%d)", robotNumber,
          interpError() ? 1 : 0, m_state.quitJob.load() ? 1 : 0, cancelRobotTask() ? 1 : 0);
    stopAllLocalPthread();
    auto robot = getRobot();
    if (robot) {
        // The ring goes back to its start, and with it a stop or restart path that a pause
        // left: the next run must not take it up.
        robot->resetMotionCounters();
        // A segment cut short keeps its output count otherwise, and the next run's first
        // segment would start that far in.
        robot->popNum.store(0);
        robot->sumNum.store(0);
        robot->stopPathState().resetStopPaths();
        robot->clearAxisBuffers();
        robot->clearContinueRunName();
    } else {
        clearContinueRunName();
    }
    {
        std::lock_guard<std::mutex> lock(m_lagMutex);
        m_lagSendDoneMsgQue.clear();
    }
    m_state.stopRequest.store(false);
    m_state.restartRunning.store(false);
    m_state.weldKind.store(0);
    m_state.reStart.store(false);
    m_state.cycleEndStop.store(false);
    m_state.quitJob.store(false);
    m_state.suppressDoneReport.store(false);
    suppressedDoneCount.store(0);
    m_state.untilCut.store(false);
    m_state.untilTriggered.store(false);
    runTaskEnded.store(false);
    m_state.arcOn.store(false);
    m_state.flyArc.store(false);
    m_state.weldRestart.store(false);
    m_state.arcParaNum.store(0);
    m_state.laserOn.store(0);
    m_state.laserId.store(0);
    m_state.seamTracking.store(false);
    m_state.polishActive.store(false);
    m_state.plLevel.store(0);
    m_state.blendValue.store(0);
    speedLimit[7].store(0);
    m_interp.cyclesDone.store(0);
    cycleLineDone.store(0);
    cycleLineCount.store(0);
    m_state.savedSpeedRatio.store(0);
    m_state.speedRatio.store(1.0);
    commandSpeed.store(1.0f);
    currentLine.store(1);
    m_state.firstMotionPending.store(true);
    m_state.seamTrackTable.store(1);
    m_state.seamTrackKind.store(-1);
    if (robot) {
        robot->continueJobRunAddDeal.store(false);
        robot->driveOutput().trackFlagCount.store(0);
    }
    if (JobEdit* edit = JobEdit::getJobEdit(robotNumber)) edit->clearRunMarks();
    for (const auto& holder : {fileProgram, noFileProgram}) {
        holder->callStack.clear();
        {
            std::unique_lock<std::shared_mutex> lock(localPthreadLock);
            holder->localRecords.clear();
        }
        holder->loaded.clear();
        holder->current.reset();
        holder->program.reset();
    }
    if (robot) {
        robot->weldBackFlag.store(0);
        robot->loadCurUserFrame();
    }
    ProcessHooks::get().jobEvent(JobEvent::CLEAR_RUN_STATUS, robotNumber);
    m_state.clearingRunStatus.store(false);
    log_i("robotJob", "机器人%d执行jobClearRunStatus命令 结束", robotNumber);
}

void RobotJob::startStopRunRobotJobTask()
{
    if (!stopping.tryTake()) return;
    if (auto robot = getRobot()) {
        robot->setRunState(RUN_STOPPED);
        robot->MotionState.store(MOTION_NONE);
        robot->restartMark.store(true);
        robot->robotRunning.store(false);
    }
    if (!startJobTask(kStopRunRobotJob, robotNumber, stopRunEntry, this, 0, 0)) stopping.release();
}

void RobotJob::stopRunRobotJob()
{
    robotJobStop();
    jobClear();
    jobClearRunStatus();
    const int mode = ControllerState::get().m_teachState.load();
    const bool keepServo = mode == 2 && (ControllerState::get().m_runModeAutoManBegFlag.load() ||
                                         ProcessHooks::get().pressHoldsServo(robotNumber));
    if (!(mode == 1 && !modbusConnected()) && !keepServo) servoOff();
    stopping.release();
}

void RobotJob::startRestartRunningTask()
{
    if (!restartTaskRunning.tryTake()) return;
    if (!startJobTask(kRestartRunning, robotNumber, restartRunningEntry, this, 0, 0)) restartTaskRunning.release();
}

void RobotJob::restartRobotJob()
{
    const int mode = ControllerState::get().m_teachState.load();
    startStopRunRobotJobTask();
    sleepMs(2);
    auto robot = getRobot();
    while (m_state.stopRequest.load()) {
        if (robot && robot->cancelRobotTask.load()) {
            log_i("robotJob", "机器人%d stop robot job successfully", robotNumber);
            break;
        }
        sleepMs(10);
    }
    sleepMs(200);
    for (int waited = 0;; waited += 10) {
        if (ControllerState::get().m_teachState.load() != mode) {
            log_e("robotJob", "机器人%d操作模式被切换，停止重新运行作业文件", robotNumber);
            break;
        }
        if (stopping.busy()) {
            if (waited >= 5000) {
                log_e("robotJob", "机器人%d结束作业文件失败!", robotNumber);
                break;
            }
            sleepMs(10);
            continue;
        }
        std::shared_ptr<JobRunProgram> holder = currentProgram.load();
        if (holder) {
            JobStartRequest again(robotNumber, holder->mainName, holder->suffix);
            again.teach = mode;
            Controller::getInstance()->startRobotJobTask(again);
        }
        break;
    }
    restartTaskRunning.release();
}

int RobotJob::startContinueTask()
{
    return startJobTask(kContinueRunRobotJob, robotNumber, continueRunEntry, this, 0, 0) ? 0 : -1;
}
