// Instructions without a job file: single no-file instructions collected for one run, and
// the append run, in which a robot kept in run mode executes each array of instruction JSON
// handed to it as soon as the previous one is done.
#include <json/value.h>

#include <memory>
#include <mutex>
#include <vector>

#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/run_loop.h"
#include "interpreter/run_report.h"
#include "joblang/command.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"
#include "robot/run_state.h"

namespace {

constexpr int DRIVES_DISAGREE = 8;

// An instruction JSON that the factory turns into a runnable command, or null.
std::unique_ptr<Command> appendedCommand(const Json::Value& element)
{
    if (!element.isObject()) return nullptr;
    Json::Value json = element;
    json["noFile"] = true;
    std::unique_ptr<Command> command(joblang::createCommandFromJson(json, nullptr));
    if (!command || !interp::hasCmdRun(command->type)) return nullptr;
    return command;
}

void* appendRunEntry(void* p)
{
    std::unique_ptr<std::shared_ptr<RobotJob>> job(static_cast<std::shared_ptr<RobotJob>*>(p));
    (*job)->instrAppendCycleRunning();
    (*job)->liveTasks.fetch_sub(1);
    return nullptr;
}

void resetSem(sem_t* sem)
{
    while (sem_trywait(sem) == 0) {}
}

}  // namespace

int RobotJob::FileInstruction(const Json::Value& json)
{
    if (m_state.programRunStatus.load() != JOB_STOPPED) return 0;
    log_i("robotJob", "FileInstruction[%d] $%s$", robotNumber, writeFastJson(json).c_str());
    std::unique_ptr<Command> command = appendedCommand(json);
    // An instruction the factory cannot run would make the whole no-file run unbuildable.
    if (!command) {
        log_e("robotJob", "机器人%d无文件指令无法解析", robotNumber);
        return 0;
    }
    noFileCommands.push_back(std::move(command));
    return 1;
}

int RobotJob::runAppendInstrArray(const Json::Value& array)
{
    if (!array.isArray()) return 0;
    std::vector<Json::Value> elements;
    for (const Json::Value& element : array) elements.push_back(element);
    return runAppendInstr(elements);
}

int RobotJob::runAppendInstr(const std::vector<Json::Value>& array)
{
    if (m_interp.appendRunCancel.load() || interpError() || m_state.quitJob.load() || cancelRobotTask() ||
        !appendRunMode.load() || array.empty())
        return 0;
    std::list<std::unique_ptr<Command>> commands;
    for (const Json::Value& element : array) {
        log_i("robotJob", "runAppendInstr $%s$", writeFastJson(element).c_str());
        std::unique_ptr<Command> command = appendedCommand(element);
        if (!command) {
            // Nothing of a partly understood array is run.
            log_e("robotJob", "机器人%d追加运行指令无法解析，整组丢弃", robotNumber);
            return 0;
        }
        commands.push_back(std::move(command));
    }
    queueAppendList(commands);
    sem_post(&appendQueueSem);
    return 1;
}

void RobotJob::queueAppendList(const std::list<std::unique_ptr<Command>>& commands)
{
    auto run = std::make_shared<JobRun>(robotNumber, ".JBR", 0);
    if (!interp::buildRunList(*run, commands, false) || !interp::checkRunList(*run)) {
        run->resetRun();
        interp::reportRunMessage(MessageRecord(MSG_JOB_PARSE_FAILED, robotNumber));
    }
    if (!appendRunMode.load()) return;
    appendInstrNum.fetch_add(interp::getInstrFactRunNum(*run));
    log_i("robotJob", "追加运行队列当前剩余长度为%d", appendInstrNum.load());
    std::lock_guard<std::mutex> lock(appendQueueLock);
    appendRunQueue.push_back(run);
    log_i("robotJob", "追加运行新加队列解析完毕(size=%d)", static_cast<int>(appendRunQueue.size()));
}

int RobotJob::openInstrAppendRunMode()
{
    std::shared_ptr<Robot> robot = getRobot();
    const int s = robot ? robot->getServoState() : SERVO_STOPPED;
    log_i("debug", "openInstrAppendRunMode (%d)(%d)(%d)", appendRunMode.load() ? 1 : 0,
          m_interp.appendRunCancel.load() ? 1 : 0, s);
    if (appendRunMode.load() || m_interp.appendRunCancel.load() || (s != SERVO_READY && s != SERVO_RUNNING)) return 0;
    log_i("robotJob", "开启追加运行模式");
    appendRunMode = true;
    jobClear();
    jobClearRunStatus();
    // Whatever ran last may have left its planned end elsewhere: the first batch plans from
    // where the robot stands.
    if (robot) robot->restartMark = true;
    if (robot) robot->Man_Beg();
    TaskInfo info = TaskInfos::instrAppendRun;
    info.name += std::to_string(robotNumber);
    std::shared_ptr<RobotJob> keep = weak_from_this().lock();
    if (!keep) keep = std::shared_ptr<RobotJob>(std::shared_ptr<RobotJob>(), this);
    liveTasks.fetch_add(1);
    auto* arg = new std::shared_ptr<RobotJob>(keep);
    TaskHandle handle = createTask(info, appendRunEntry, arg);
    if (!handle) {
        delete arg;
        liveTasks.fetch_sub(1);
        appendRunMode = false;
        return 0;
    }
    // The task may have ended already (mode closed at once): its null stays.
    TaskHandle none = nullptr;
    (void)appendRunTask.compare_exchange_strong(none, handle);
    return 1;
}

int RobotJob::closeInstrAppendRunMode()
{
    if (!appendRunMode.load() || m_state.programRunStatus.load() != JOB_STOPPED) return 0;
    log_i("robotJob", "关闭追加运行模式");
    cancelAppendRun();
    jobClear();
    jobClearRunStatus();
    log_i("robotJob", "关闭追加运行模式完成");
    return 1;
}

bool RobotJob::setAppendRunMode(bool open)
{
    if (!open) {
        stopAppendRun();
        closeInstrAppendRunMode();
        return appendRunMode.load();
    }
    robotJobStop();
    jobClear();
    jobClearRunStatus();
    if (ControllerState::get().m_teachState.load() != MODE_RUN) Controller::getInstance()->setTeachState(MODE_RUN);
    std::shared_ptr<Robot> robot = getRobot();
    if (robot && robot->getServoState() == SERVO_STOPPED) robot->requestServoReady(1);
    openInstrAppendRunMode();
    return appendRunMode.load();
}

void RobotJob::stopAppendRun()
{
    std::shared_ptr<Robot> robot = getRobot();
    const int running = robot && robot->robotRunning.load() ? 1 : 0;
    log_i("robotJob", "开始停止追加运行 run=%d", running);
    robotJobStop();
    jobClear();
    jobClearRunStatus();
    if (appendRunMode.load()) {
        log_i("robotJob", "stopAppendRun run=%d", running);
        sleepMs(1);
        for (int i = 0; i < 100 && appendStopRequest.load(); ++i) sleepMs(10);
        appendStopRequest = false;
    }
    log_i("robotJob", "停止追加运行结束 run=%d", running);
}

void RobotJob::cancelAppendRun()
{
    std::shared_ptr<Robot> robot = getRobot();
    const int running = robot && robot->robotRunning.load() ? 1 : 0;
    log_i("debug", "cancelAppendRun start run=%d", running);
    if (appendRunTask.load()) {
        log_i("robotJob", "开始取消追加运行循环任务 run=%d", running);
        m_interp.appendRunCancel = true;
        if (robot) {
            robot->cancelRobotTask = true;
            sem_post(freeSlotSem());
        }
        sem_post(&appendQueueSem);
        sleepMs(1);
        for (int i = 0; i < 100 && appendRunTask.load(); ++i) sleepMs(10);
        if (robot) robot->cancelRobotTask = false;
        appendRunTask = nullptr;
        log_i("robotJob", "取消追加运行循环任务完成 run=%d", running);
    }
    if (appendRunMode.load()) {
        m_interp.appendRunCancel = true;
        sleepMs(5);
        log_i("robotJob", "清除追加运行状态");
        appendInstrNum = 0;
        {
            std::lock_guard<std::mutex> lock(appendQueueLock);
            appendRunQueue.clear();
        }
        resetSem(&appendQueueSem);
        appendRunMode = false;
    }
    m_interp.appendRunCancel = false;
    log_i("debug", "cancelAppendRun end run=%d", running);
}

void RobotJob::abortAppendRun()
{
    blockNotMoveInstruction(0);
    appendInstrNum = 0;
    {
        std::lock_guard<std::mutex> lock(appendQueueLock);
        appendRunQueue.clear();
    }
    resetSem(&appendQueueSem);
    if (std::shared_ptr<Robot> robot = getRobot()) robot->Man_End();
    // The clean-up below must not wait for this very task to be cancelled.
    appendRunTask = nullptr;
    if (!cancelRobotTask()) {
        jobClear();
        jobClearRunStatus();
    }
    appendRunMode = false;
}

void RobotJob::instrAppendCycleRunning()
{
    log_i("robotJob", "开始追加运行循环任务");
    std::shared_ptr<Robot> robot = getRobot();
    auto drivesDisagree = [&] { return robot && robot->getServoDriveState() == DRIVES_DISAGREE; };
    auto failed = [&] { return interpError() || m_state.quitJob.load() || cancelRobotTask(); };
    // A stop cancels the robot's tasks too, but unlike an error or the mode's own cancel it
    // only ends the running batch: the mode stays open for the next one.
    auto stopped = [&] {
        return (appendStopRequest.load() || cancelRobotTask()) && !m_interp.appendRunCancel.load() && !interpError() &&
               !m_state.quitJob.load();
    };
    auto dropStopped = [&] {
        log_i("robotJob", "instrAppendCycleRunning break 7");
        {
            std::lock_guard<std::mutex> lock(appendQueueLock);
            appendRunQueue.clear();
        }
        resetSem(&appendQueueSem);
        appendInstrNum = 0;
        m_state.programRunStatus = JOB_STOPPED;
        // The stop's clearing goes on once this task has let go; the robot's tasks are freed
        // only after it, so that no new batch plans into a ring still being reset.
        runTaskEnded = true;
        for (int i = 0; i < 500 && m_state.clearingRunStatus.load() && !m_interp.appendRunCancel.load(); ++i)
            sleepMs(10);
        // The stopped batch's last planned point is not where the robot stands.
        if (robot) robot->restartMark = true;
        if (robot && !m_interp.appendRunCancel.load()) robot->cancelRobotTask = false;
        appendStopRequest = false;
    };
    while (appendRunMode.load() && !m_interp.appendRunCancel.load()) {
        if (stopped()) {
            dropStopped();
            continue;
        }
        if (cancelRobotTask()) break;
        updateSpeedRatio();
        std::shared_ptr<JobRun> run;
        {
            std::lock_guard<std::mutex> lock(appendQueueLock);
            if (!appendRunQueue.empty()) run = appendRunQueue.front();
        }
        if (run) {
            if (run->runList_.empty()) {
                blockNotMoveInstruction(0);
                log_i("robotJob", "instrAppendCycleRunning break 1");
                interp::reportRunMessage(MessageRecord(MSG_JOB_PARSE_FAILED, robotNumber));
                if (drivesDisagree()) break;
                log_i("robotJob", "instrAppendCycleRunning break 2");
                abortAppendRun();
                break;
            }
            if (!appendRunMode.load()) {
                log_i("robotJob", "instrAppendCycleRunning return 1");
                return;
            }
            // Like a job start, a batch powers the robot when a servo off since the opening
            // left it unpowered; a paused robot is left paused.
            if (robot && robot->getRunState() == RUN_POWER_OFF) robot->Man_Beg();
            m_state.programRunStatus = JOB_RUNNING;
            interp::instrAppendJobRun(*run);
            {
                std::lock_guard<std::mutex> lock(appendQueueLock);
                if (!appendRunQueue.empty() && appendRunQueue.front() == run) appendRunQueue.pop_front();
                log_i("robotJob", "追加运行计算完一个队列(size=%d)", static_cast<int>(appendRunQueue.size()));
            }
            if (stopped()) continue;
            if (failed()) {
                log_i("robotJob", "instrAppendCycleRunning break 3");
                if (drivesDisagree()) break;
                log_i("robotJob", "instrAppendCycleRunning break 4");
                abortAppendRun();
                break;
            }
        } else {
            log_i("robotJob", "追加运行等待新队列信号量");
            while (sem_wait(&appendQueueSem) != 0) {}
            log_i("robotJob", "追加运行接收到新队列信号量");
        }
        if (m_interp.appendRunCancel.load()) break;
        if (stopped()) continue;
        if (failed()) {
            log_i("robotJob", "instrAppendCycleRunning break 5");
            if (drivesDisagree()) break;
            log_i("robotJob", "instrAppendCycleRunning break 6");
            runTaskEnded = true;
            abortAppendRun();
            break;
        }
        while (m_state.stopRequest.load()) {
            log_i("debug", "instrAppendCycleRunning jobStop 8");
            if (cancelRobotTask() || m_interp.appendRunCancel.load()) break;
            sleepMs(100);
        }
    }
    log_i("robotJob", "结束追加运行循环任务");
    appendStopRequest = false;
    if (robot) robot->cancelRobotTask = false;
    appendRunTask = nullptr;
}

void RobotJob::appendRunDone(int count)
{
    int n = count;
    if (m_interp.untilInstrRestNum.load() > 0) {
        m_interp.untilInstrRestNum -= n;
        log_i("appendRun", "untilInstrRestNum1 = %d", m_interp.untilInstrRestNum.load());
    }
    if (m_state.untilCut.load()) {
        log_i("appendRun", "untilInstrRestNum2 = %d", m_interp.untilInstrRestNum.load());
        n = m_interp.untilInstrRestNum.exchange(0) + n;
        log_i("appendRun", "untilInstrRestNum3 = %d", n);
    }
    appendInstrNum -= n;
    std::shared_ptr<Robot> robot = getRobot();
    log_i("debug", "追加运行运行完一条指令(semInformation=%d,appendInstrNum=%d)",
          robot ? static_cast<int>(robot->semInformation.load()) : 0, appendInstrNum.load());
    {
        std::lock_guard<std::mutex> lock(m_lagMutex);
        while (!m_lagSendDoneMsgQue.empty()) {
            appendInstrNum -= m_lagSendDoneMsgQue.front().count;
            m_lagSendDoneMsgQue.pop_front();
            log_i("robotJob", "追加运行运行完一条指令(appendInstrNum=%d)", appendInstrNum.load());
        }
    }
    if (appendInstrNum.load() <= 0) {
        // A report beyond the steps queued must not leave the count below zero.
        appendInstrNum = 0;
        log_i("robotJob", "appendInstrNum=0----------------------");
        m_state.programRunStatus = JOB_STOPPED;
    }
    log_i("robotJob", "sendDoneMsgNoDelay 22");
}

void RobotJob::serveAppendDone(void* job, const void*, int value) { static_cast<RobotJob*>(job)->appendRunDone(value); }
