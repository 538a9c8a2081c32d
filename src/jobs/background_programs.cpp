/*
 * Starts, tracks and stops the programs that run in tasks beside a robot's job, and carries out
 * the PTHREAD instructions. PTHREADCmdRun::check loads a target, files it as a record and
 * pre-checks it; run or pthreadRun later hands that context to startOnePthread, which puts it in
 * the local or global table and creates a task around jobPthreadRun. Stoppers set stopFlag_ and
 * wait on finishSem_ with the table lock held, so the ending task posts first and removes its
 * table entry afterwards. Where the table lock and m_pthreadTaskMutex are both needed, the table
 * lock is taken first.
 */
#include "jobs/background_programs.h"

#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_loop.h"
#include "interpreter/run_report.h"
#include "joblang/flow_commands.h"
#include "jobs/robot_job.h"
#include "platform/os_thread.h"
#include "robot/robot.h"

namespace {

constexpr int MSG_BACKGROUND_OPEN_FAILED = 0x3306;
constexpr int MSG_GLOBAL_STARTS_LOCAL = 0x3311;
constexpr int MSG_LOCAL_STARTS_GLOBAL = 0x3312;
constexpr double kStopWaitSec = 1.0;

// check and jobPthreadRun compare jobSuffix_ with these same literals to tell the two kinds apart,
// so a change here has to be made there too.
const char* kindSuffix(bool global) { return global ? ".JBPG" : ".JBP"; }

// Waits at most one second for the program's task to post its end.
void waitProgramEnd(JobRun& program) { (void)takeSem(&program.finishSem_, kStopWaitSec); }

// 0x3311 and 0x3312 go to the pendant only.
void sendNameMessage(int code, int robot, const std::string& name)
{
    MessageRecord record;
    record.setMsg(code, robot);
    if (record.code == 0) return;
    // The record's own text is both the format and the destination; the robot number and the
    // program name are filled into it.
    formatMessage(record.text, record.text, robot, name.c_str());
    sendMsgToTeachBox(record, false);
}

}  // namespace

// A background program's task holds its job manager and its run context for as long as it
// runs, whatever the stoppers do with the tables meanwhile.
struct PthreadTaskArg {
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<JobRun> program;

    // Runs when the task returns, and also when startOnePthread deletes the argument after a
    // failed creation, so both paths undo the list entry and the live count. The shared pointers
    // are released after this body, which keeps job and program valid here.
    ~PthreadTaskArg()
    {
        {
            std::lock_guard<std::mutex> lock(job->m_pthreadTaskMutex);
            auto& live = job->m_pthreadTasks;
            auto it = std::find(live.begin(), live.end(), program.get());
            if (it != live.end()) live.erase(it);
        }
        // Comes after the list entry is gone, so a count that has dropped means this task no
        // longer touches m_pthreadTasks.
        job->liveTasks.fetch_sub(1);
    }
};

namespace {

// The task's stack is small: every start paints what lies below the entry's frame and every
// end measures how deep the program went, so the figure is known for the instructions run.
std::atomic<size_t> g_stackHighWater{0};

void* pthreadTaskEntry(void* p)
{
    // Takes over the argument allocated by startOnePthread. Declared ahead of the probe, it is
    // destroyed last, so the program's name can still be read for the log line.
    std::unique_ptr<PthreadTaskArg> arg(static_cast<PthreadTaskArg*>(p));
    const os::StackProbe probe;
    interp::jobPthreadRun(arg->program, arg->job);
    if (probe.size() > 0) {
        const size_t used = probe.used();
        size_t seen = g_stackHighWater.load();
        // Raises the maximum without a lock. A failed exchange reloads seen: with used 9000 and
        // seen 8000, if another task stores 12000 first, seen becomes 12000 and the loop ends
        // without lowering the figure.
        while (used > seen && !g_stackHighWater.compare_exchange_weak(seen, used)) {}
        log_i("debug", "后台任务%s栈使用%zu/%zu字节", arg->program->jobName_.c_str(), used, probe.size());
    }
    return nullptr;
}

}  // namespace

namespace interp {

size_t pthreadStackHighWater() { return g_stackHighWater.load(); }

}  // namespace interp

// ---------------------------------------------------------------- registry

bool RobotJob::startOnePthread(bool global, const std::string& name, const std::shared_ptr<JobRun>& program)
{
    // A null program, a name already in the table and a failed creation all return true as well,
    // so the result does not tell whether a task is running.
    if (!program) return true;
    std::shared_mutex& mutex = global ? globalPthreadLock : localPthreadLock;
    auto& table = global ? globalPthreads : localPthreads;
    // Held until after createTask: a program that ends at once waits in eraseOnePthread until its
    // table entry is complete.
    std::unique_lock<std::shared_mutex> lock(mutex);
    if (table.count(name) != 0) return true;
    {
        std::lock_guard<std::mutex> tasks(m_pthreadTaskMutex);
        // A task stopped earlier that has not returned yet still runs this context.
        if (std::find(m_pthreadTasks.begin(), m_pthreadTasks.end(), program.get()) != m_pthreadTasks.end()) {
            log_w("robotJob", "机器人%d后台任务%s仍在结束中", robotNumber, name.c_str());
            return true;
        }
        // Registered before the task exists and removed by ~PthreadTaskArg. The inner lock must
        // end with this block, because the failure path below runs that destructor, which takes
        // the same mutex.
        m_pthreadTasks.push_back(program.get());
    }
    // The context may have run before, and a run that has ended can leave stopFlag_ set;
    // jobPthreadRun would then leave its loop before the first instruction.
    program->stopFlag_ = false;
    program->pauseFlag_ = false;
    // Drains posts left from an earlier run, for example when the stopper's wait timed out before
    // the task posted. A leftover post would let the next stop return while the program is still
    // running.
    while (sem_trywait(&program->finishSem_) == 0) {}
    table[name] = program;
    std::shared_ptr<RobotJob> keep = weak_from_this().lock();
    // A job manager not held by shared pointer (tests) must outlive its tasks itself.
    if (!keep) keep = std::shared_ptr<RobotJob>(std::shared_ptr<RobotJob>(), this);
    // Counted before creation, so that even a task that ends immediately subtracts from a count
    // that already includes it.
    liveTasks.fetch_add(1);
    auto* arg = new PthreadTaskArg{keep, program};
    TaskInfo info = TaskInfos::pthreadRun;
    // The name is added to a copy, so the shared TaskInfos entry stays as it is for the next
    // program.
    info.name += name;
    if (!createTask(info, pthreadTaskEntry, arg)) {
        table.erase(name);
        // The destructor takes the context out of m_pthreadTasks and lowers liveTasks, matching
        // the two steps made above.
        delete arg;
        log_e("robotJob", "机器人%d后台任务%s创建失败", robotNumber, name.c_str());
    }
    return true;
}

// Asks one program to stop and waits for its end, but leaves the table entry to the task itself,
// which can remove it once this lock is released. Until then a start of the same name does
// nothing.
bool RobotJob::stopOnePthread(bool global, const std::string& name)
{
    log_i("robotJob", "机器人%d停止一个后台任务(G=%d,name=%s)", robotNumber, global ? 1 : 0, name.c_str());
    std::shared_mutex& mutex = global ? globalPthreadLock : localPthreadLock;
    auto& table = global ? globalPthreads : localPthreads;
    std::unique_lock<std::shared_mutex> lock(mutex);
    auto found = table.find(name);
    if (found == table.end() || !found->second) return true;
    std::shared_ptr<JobRun> program = found->second;
    program->stopFlag_ = true;
    waitProgramEnd(*program);
    return true;
}

// Called by the ending task with itself as self; a null self matches whatever program holds the
// name.
bool RobotJob::eraseOnePthread(bool global, const std::string& name, const JobRun* self)
{
    log_i("robotJob", "机器人%d移除一个后台任务(G=%d,name=%s)", robotNumber, global ? 1 : 0, name.c_str());
    std::shared_mutex& mutex = global ? globalPthreadLock : localPthreadLock;
    auto& table = global ? globalPthreads : localPthreads;
    std::unique_lock<std::shared_mutex> lock(mutex);
    auto found = table.find(name);
    if (found == table.end() || !found->second) return true;
    // A later program of the same name is not the ending task's to remove.
    if (self && found->second.get() != self) return true;
    // An entry that nobody has flagged is still running and stays. A program that reaches its
    // natural end therefore sets its own flag before calling this.
    if (!found->second->stopFlag_.load()) return true;
    found->second->stopFlag_ = false;
    table.erase(found);
    if (global) {
        auto record =
            std::find_if(globalPthreadRecords.begin(), globalPthreadRecords.end(),
                         [&](const std::shared_ptr<JobRun>& r) { return r->jobName_ == name && r->mode_ == 2; });
        // With the record gone, the next check of a PTHREAD_START for this name loads the program
        // from its file again. Instructions that already hold the context keep it through their
        // own shared pointer.
        if (record != globalPthreadRecords.end()) globalPthreadRecords.erase(record);
    }
    return true;
}

// Flags every program before waiting for the first, so they wind down side by side. The waits
// still add up if programs don't respond: three such programs hold the table lock for about three
// seconds.
void RobotJob::stopAllPthread(bool global)
{
    log_i("robotJob", "机器人%d停止全部一个后台任务(G=%d)", robotNumber, global ? 1 : 0);
    std::shared_mutex& mutex = global ? globalPthreadLock : localPthreadLock;
    auto& table = global ? globalPthreads : localPthreads;
    std::unique_lock<std::shared_mutex> lock(mutex);
    std::vector<std::shared_ptr<JobRun>> stopped;
    for (auto& entry : table) {
        if (!entry.second) continue;
        entry.second->stopFlag_ = true;
        stopped.push_back(entry.second);
    }
    if (global) globalPthreadRecords.clear();
    for (const auto& program : stopped) waitProgramEnd(*program);
}

void RobotJob::stopAllLocalPthread()
{
    std::unique_lock<std::shared_mutex> lock(localPthreadLock);
    if (localPthreads.empty()) return;
    std::vector<std::shared_ptr<JobRun>> stopped;
    for (auto& entry : localPthreads) {
        if (!entry.second) continue;
        entry.second->stopFlag_ = true;
        stopped.push_back(entry.second);
    }
    for (const auto& program : stopped) waitProgramEnd(*program);
    sleepMs(1);
    // Tasks that end later find no entry to erase, so their stopFlag_ stays set until
    // startOnePthread resets it. One that outlasted its wait keeps its context through its task
    // argument, and m_pthreadTasks bars a second start of that context.
    localPthreads.clear();
}

// Gives 0 for a program that is absent or already told to stop, 1 for a paused one and 2 for a
// running one.
int RobotJob::getPthreadStatus(bool global, const std::string& name)
{
    std::shared_mutex& mutex = global ? globalPthreadLock : localPthreadLock;
    auto& table = global ? globalPthreads : localPthreads;
    std::shared_lock<std::shared_mutex> lock(mutex);
    auto found = table.find(name);
    if (found == table.end() || !found->second || found->second->stopFlag_.load()) return 0;
    return found->second->pauseFlag_.load() ? 1 : 2;
}

// Returns when the program ends or has been seen running for the given time. Polls that find it
// paused are not counted, so a pause lengthens the wait without limit.
void RobotJob::waitGlobalPthread(double seconds, const std::string& name)
{
    int count = 0;
    for (;;) {
        const int status = getPthreadStatus(true, name);
        if (status == 0) return;
        if (status == 2) {
            ++count;
            // There are about 100 polls a second, and the 0.1 absorbs rounding in the product. For
            // 0.5 seconds the limit is 50: count 49 gives 49.1 and goes on, count 50 gives 50.1
            // and returns.
            if (count + 0.1 >= seconds * 100) return;
        }
        sleepMs(10);
    }
}

bool RobotJob::hasAnyGlobalPthread()
{
    // A stopped program that has not yet removed itself still counts, since the table is tested
    // and not the flags.
    std::shared_lock<std::shared_mutex> lock(globalPthreadLock);
    return !globalPthreads.empty();
}

std::vector<std::string> RobotJob::getGlobalPthreadNames()
{
    std::shared_lock<std::shared_mutex> lock(globalPthreadLock);
    std::vector<std::string> names;
    for (const auto& entry : globalPthreads) names.push_back(entry.first);
    return names;
}

bool RobotJob::startOneGlobalPthread(const std::string& name)
{
    log_i("robotJob", "机器人%d启动一个全局后台任务(name=%s)", robotNumber, name.c_str());
    {
        std::shared_lock<std::shared_mutex> lock(globalPthreadLock);
        // A quick way out before the file is loaded. The shared lock must be released before
        // startOnePthread takes the same mutex exclusively; that method tests the name again,
        // which covers a start made in between.
        if (globalPthreads.count(name) != 0) return true;
    }
    std::shared_ptr<JobRun> program;
    if (loadPthreadProgram(true, name, program) && interp::checkPthreadRunList(*program))
        startOnePthread(true, name, program);
    return true;
}

// Returns 0 when no self-start name is set or any global program is in the table, otherwise 1 once
// the start has been attempted, even if loading or the pre-check refused the program.
int RobotJob::startGlobalPthread()
{
    const std::string name = getSelfStartPthreadName();
    if (name.empty() || hasAnyGlobalPthread()) return 0;
    log_i("robotJob", "机器人%d启动自启动全局后台程序%s", robotNumber, name.c_str());
    return startOneGlobalPthread(name) ? 1 : 0;
}

void RobotJob::startGlobalPthreads(const std::vector<std::string>& names)
{
    for (const std::string& name : names) startOneGlobalPthread(name);
}

// Unlike stopAllPthread(true) this keeps the records, and it returns the stopped names in the form
// startGlobalPthreads accepts.
std::vector<std::string> RobotJob::stopAllGlobalPthread()
{
    std::unique_lock<std::shared_mutex> lock(globalPthreadLock);
    std::vector<std::string> names;
    std::vector<std::shared_ptr<JobRun>> stopped;
    for (auto& entry : globalPthreads) {
        if (!entry.second) continue;
        names.push_back(entry.first);
        entry.second->stopFlag_ = true;
        stopped.push_back(entry.second);
    }
    for (const auto& program : stopped) waitProgramEnd(*program);
    return names;
}

bool RobotJob::loadPthreadProgram(bool global, const std::string& name, std::shared_ptr<JobRun>& out)
{
    // out is replaced before the file is opened, so after a failure it holds an unusable context
    // that the caller must drop, as PTHREADCmdRun::check does with reset.
    out = std::make_shared<JobRun>(robotNumber, kindSuffix(global), global ? 2 : 1);
    if (!out->openJob(name)) {
        interp::reportRunCodeText(MSG_BACKGROUND_OPEN_FAILED, robotNumber, name);
        return false;
    }
    if (out->runList_.empty()) {
        interp::reportRunCodeText(MSG_BACKGROUND_JOB_EMPTY, robotNumber, name);
        return false;
    }
    return true;
}

void RobotJob::addPthreadRecord(bool global, const std::shared_ptr<JobRun>& program)
{
    if (global) {
        std::unique_lock<std::shared_mutex> lock(globalPthreadLock);
        globalPthreadRecords.push_back(program);
        return;
    }
    std::unique_lock<std::shared_mutex> lock(localPthreadLock);
    // Local records belong to the current job run and go away with it; with no current run the
    // program is not recorded.
    if (std::shared_ptr<JobRunProgram> holder = currentProgram.load()) holder->localRecords.push_back(program);
}

bool RobotJob::findPthreadRecord(bool global, const std::string& name, std::shared_ptr<JobRun>& out)
{
    const int mode = global ? 2 : 1;
    auto match = [&](const std::shared_ptr<JobRun>& r) { return r && r->jobName_ == name && r->mode_ == mode; };
    if (global) {
        std::unique_lock<std::shared_mutex> lock(globalPthreadLock);
        auto it = std::find_if(globalPthreadRecords.begin(), globalPthreadRecords.end(), match);
        if (it == globalPthreadRecords.end()) return false;
        out = *it;
        return true;
    }
    std::unique_lock<std::shared_mutex> lock(localPthreadLock);
    std::shared_ptr<JobRunProgram> holder = currentProgram.load();
    if (!holder) return false;
    auto it = std::find_if(holder->localRecords.begin(), holder->localRecords.end(), match);
    if (it == holder->localRecords.end()) return false;
    out = *it;
    return true;
}

void RobotJob::eraseOneGlobalPthreadRecord(const std::string& name)
{
    std::unique_lock<std::shared_mutex> lock(globalPthreadLock);
    auto it = std::find_if(globalPthreadRecords.begin(), globalPthreadRecords.end(),
                           [&](const std::shared_ptr<JobRun>& r) { return r && r->jobName_ == name && r->mode_ == 2; });
    if (it != globalPthreadRecords.end()) globalPthreadRecords.erase(it);
    log_i("debug", "eraseOnePthreadRecord 4  (%d)  ", static_cast<int>(globalPthreadRecords.size()));
}

bool RobotJob::checkPthreadProgram(JobRun& program) { return interp::checkPthreadRunList(program); }

// ---------------------------------------------------------------- PTHREAD instructions

PTHREADCmdRun::PTHREADCmdRun(const Command& command) : CmdRun(command)
{
    // A command of another class leaves the name empty and global false.
    if (const auto* p = dynamic_cast<const PTHREADCommand*>(&command)) {
        name = p->jobName;
        global = p->localOrGlobal != 0;
    }
}

PTHREADCmdRun::~PTHREADCmdRun() = default;

bool PTHREADCmdRun::check(int robot, JobRun& run)
{
    if (type != 88) return true;
    if (run.jobSuffix_ == ".JBPG" && !global) {
        sendNameMessage(MSG_GLOBAL_STARTS_LOCAL, robot, name);
        return false;
    }
    if (run.jobSuffix_ == ".JBP" && global) {
        sendNameMessage(MSG_LOCAL_STARTS_GLOBAL, robot, name);
        return false;
    }
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    if (!job) return false;
    if (job->findPthreadRecord(global, name, program)) return true;
    if (job->loadPthreadProgram(global, name, program)) {
        // Recorded before its own list is checked, which ends circular starts: if A starts B and B
        // starts A, checking B finds A's record and returns instead of loading A again without
        // end.
        job->addPthreadRecord(global, program);
        if (job->checkPthreadProgram(*program)) return true;
    }
    program.reset();
    job->eraseOneGlobalPthreadRecord(name);
    // curEntry_ counts from 0 and the line sent counts from 1, so entry 4 is sent as 5.
    if (!global && ControllerState::get().m_teachState.load() != 0)
        job->sendCurrentLine(run.jobName_, run.curEntry_.load() + 1);
    return false;
}

void PTHREADCmdRun::run(int robot, JobRun& run)
{
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    if (!job) return;
    job->blockNotMoveInstruction(0);
    // A cancelled task leaves without advancing, so the run stays on this instruction.
    if (job->cancelRobotTask()) return;
    const int g = global ? 1 : 0;
    switch (type) {
    case 88:
        log_i("robotJob", "机器人%d作业文件开始执行指令PTHREAD_START (name=%s,G=%d)", robot, name.c_str(), g);
        job->startOnePthread(global, name, program);
        sleepMs(1);
        break;
    case 89:
        log_i("robotJob", "机器人%d作业文件开始执行指令PTHREAD_END (name=%s,G=%d)", robot, name.c_str(), g);
        job->stopOnePthread(global, name);
        // The table lock is free during this pause, which gives the ended task a chance to remove
        // its entry before the next instruction runs.
        sleepMs(1);
        break;
    // Covers 112. From the job it ends the local programs and leaves the global ones running.
    default:
        log_i("robotJob", "机器人%d作业文件开始执行指令PTHREAD_ENDALL", robot);
        job->stopAllLocalPthread();
        break;
    }
    interp::reportLinesDone(run, 1);
    const JobRunState& rs = job->jobRunState();
    // When an until condition has cut or triggered, the position is left alone; advancing as well
    // would move the run past the point where it was interrupted.
    if (!rs.untilCut.load() && !rs.untilTriggered.load()) run.advance();
}

void PTHREADCmdRun::pthreadRun(int robot, JobRun& run)
{
    // Returns without advancing; jobPthreadRun sees the same flag and ends its loop.
    if (run.stopFlag_.load()) return;
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    const int g = global ? 1 : 0;
    switch (type) {
    case 88:
        log_i("robotJob", "机器人%d后台程序%s开始执行指令PTHREAD_START (name=%s,G=%d)", robot, run.jobName_.c_str(),
              name.c_str(), g);
        if (job) job->startOnePthread(global, name, program);
        sleepMs(1);
        break;
    case 89:
        log_i("robotJob", "机器人%d后台程序%s开始执行指令PTHREAD_END (name=%s,G=%d)", robot, run.jobName_.c_str(),
              name.c_str(), g);
        if (job) job->stopOnePthread(global, name);
        sleepMs(1);
        break;
    default:
        // The program's own kind only: a global program never ends the job's local ones.
        log_i("robotJob", "机器人%d后台程序%s开始执行指令PTHREAD_ENDALL", robot, run.jobName_.c_str());
        break;
    }
    // Reached even when the robot job was not found, so the program moves on instead of repeating
    // this instruction.
    run.advance();
}

namespace interp {

bool checkPthreadRunList(JobRun& program)
{
    program.curEntry_ = 0;
    program.shownEntry_ = 0;
    const int robot = program.robotNum_;
    if (program.runList_.empty()) {
        reportRunCodeText(MSG_BACKGROUND_JOB_EMPTY, robot, program.jobName_);
        return false;
    }
    // curEntry_ itself is the loop counter because isPthreadAllowedCommand receives just the
    // program, and the entries' checks can read the position from it. After a refusal it still
    // points at the refused entry.
    for (; program.curEntry_.load() < program.runSize(); ++program.curEntry_) {
        if (!isPthreadAllowedCommand(program)) {
            reportRunCode(MSG_BACKGROUND_COMMAND_UNUSABLE, robot);
            joblang::clearLocalVars(program.localVars_);
            return false;
        }
        std::shared_ptr<CmdRun> entry = program.runList_[static_cast<size_t>(program.curEntry_.load())];
        if (!entry->check(robot, program)) {
            joblang::clearLocalVars(program.localVars_);
            return false;
        }
    }
    joblang::clearLocalVars(program.localVars_);
    program.runListReady_ = true;
    return true;
}

void jobPthreadRun(const std::shared_ptr<JobRun>& program, std::shared_ptr<RobotJob> job)
{
    JobRun& run = *program;
    const int robot = run.robotNum_;
    const bool global = run.jobSuffix_ == ".JBPG";
    log_i("robotJob", "启动后台任务(%d,%s)", run.mode_, run.jobName_.c_str());
    if (!job) job = getRobotJob(robot);
    // The pre-check leaves curEntry_ at the end of the list, so the run has to go back to the top.
    run.curEntry_ = 0;
    while (!run.runList_.empty() && !run.stopFlag_.load()) {
        // Limits a program that loops back on itself to fewer than 1000 instructions a second,
        // leaving time for other tasks.
        sleepMs(1);
        std::shared_ptr<CmdRun> entry = run.runList_[static_cast<size_t>(run.curEntry_.load())];
        entry->pthreadRun(robot, run);
        if (!global) {
            IRunHost* host = run.host();
            if (host && host->runState().quitJob.load()) {
                log_i("robotJob", "jobPthreadRun");
                // Waits at most 20 times 10 ms, about 200 ms, for the job's cycle task to go, and
                // stops waiting early if this program is itself told to stop.
                for (int i = 0; i < 20 && job && job->cycleRunTask.handle() && !run.stopFlag_.load(); ++i) sleepMs(10);
                log_i("robotJob", "jobPthreadRun end");
                host->startStopRunRobotJobTask();
                break;
            }
        } else if (run.stopFlag_.load()) {
            break;
        }
        while (run.pauseFlag_.load() && !run.stopFlag_.load()) sleepMs(10);
        const int cur = run.curEntry_.load();
        // Keeps the index at the top of the loop within runList_, whether the last instruction
        // advanced past the end or set a negative position.
        if (cur >= run.runSize() || cur < 0) break;
    }
    joblang::clearLocalVars(run.localVars_);
    log_i("robotJob", "结束后台任务(%d,%s)", run.mode_, run.jobName_.c_str());
    // Must come before eraseOnePthread: the stopper holds the table lock while it waits for this
    // post, so erasing first would block here until its wait ran out.
    if (run.stopFlag_.load()) sem_post(&run.finishSem_);
    // On a natural end nobody has set the flag, and eraseOnePthread would otherwise take the
    // program for a running one and leave it in the table.
    run.stopFlag_ = true;
    if (job) job->eraseOnePthread(global, run.jobName_, &run);
}

void registerPthreadCmdRuns(void (*reg)(int, CmdRunFactory))
{
    // One factory serves all three instructions; the type picks the branch in run and pthreadRun.
    for (int id : {88, 89, 112}) reg(id, [](const Command& command) -> CmdRun* { return new PTHREADCmdRun(command); });
}

}  // namespace interp
