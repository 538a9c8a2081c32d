/*
 * Keeps a table of stopwatches that job instructions open, stop and zero, while a background task
 * refreshes the variables they write to. An instruction finds its clock by index, changes it under
 * the table's lock and then moves the program on; the task's rounds take the same lock, so neither
 * sees a half-made change. Time is held as a finished total plus, for a running clock, the span
 * since its start. Clock instructions start the task when it is not running, and it ends after a
 * round that finds no clock open and no robot state set.
 */
#include "interpreter/clock_runs.h"

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/clock_commands.h"
#include "jobs/controller.h"

namespace {

constexpr int kRoundMs = 100;
constexpr int MSG_BACKGROUND_CLOCK_ALREADY_OPEN = 0x1605;
constexpr int MSG_BACKGROUND_CLOCK_VARIABLE_SHARED = 0x1607;

// The same values serve a clock's state and a robot's entry in robotState, so that the task's
// round can compare the two directly.
enum ClockState { CLOSED = 0, PAUSED = 1, RUNNING = 2 };

// While RUNNING, the time is total + now - start; in the other states total alone holds it and
// start is not used. With total 1500, start 10000 and now 12000 the clock shows 3500 ms.
struct JobClock {
    int64_t total = 0;
    int64_t start = 0;
    int state = CLOSED;
    int robot = 0;
    // The owner's local variables receive the time; a weak reference, so that a run context
    // released while its clock is open is never written.
    std::weak_ptr<JobRun> owner;
    // Only compared with the address of a run, never dereferenced, so it needs no living owner.
    const JobRun* ownerKey = nullptr;
    std::string jobName;
    std::string suffix;
    VarName variable;

    // Total and variable stay as they are. A later CLKSTART counts on from the old total, so a
    // clock stopped at 4000 ms and run for another 1000 ms shows 5 seconds, and CLKRESET on a
    // closed clock still knows which variable to zero.
    void close()
    {
        state = CLOSED;
        robot = 0;
        owner.reset();
        ownerKey = nullptr;
        jobName.clear();
        suffix.clear();
    }
};

// One table and one lock for the life of the process: the task never destroys the lock that
// the runs take.
struct ClockTable {
    std::mutex lock;
    std::array<JobClock, interp::kJobClocks> clocks;
    std::array<int, MAX_ROBOT_NUM> robotState{};  // 2 running, 1 left running, 0 cleared
    bool taskStarted = false;
};

ClockTable& table()
{
    static ClockTable t;
    return t;
}

// Milliseconds become seconds, 2350 giving 2.35. A null run is allowed: a local variable is then
// skipped, while a global one is written regardless.
void writeTime(const VarName& name, JobRun* run, int64_t totalMs)
{
    const double seconds = static_cast<double>(totalMs) / 1000.0;
    if (name.global) {
        Controller::getInstance()->setGlobalVar(name, seconds);
    } else if (run && name.isValid()) {
        run->localVar(name).assignDouble(seconds);
    }
}

// The locked shared_ptr keeps the run context alive until the write is over; if the run is gone,
// lock() gives null and only a global variable is written.
void writeOwnerTime(JobClock& c, int64_t totalMs)
{
    std::shared_ptr<JobRun> owner = c.owner.lock();
    writeTime(c.variable, owner.get(), totalMs);
}

// The clock was opened by a global background program that is still registered.
bool followsGlobalProgram(const JobClock& c)
{
    if (c.suffix != ".JBPG") return false;
    IRunHost* h = interp::runHost(c.robot);
    return h && h->hasGlobalPthread(c.jobName);
}

// Under the table's lock.
void startTaskLocked(ClockTable& t)
{
    if (t.taskStarted) return;
    // Set before the task is created and taken back if creation fails, so that the next clock
    // instruction tries again.
    t.taskStarted = true;
    if (!createTask(TaskInfos::CLKupdate, clkupdateTask, nullptr)) {
        t.taskStarted = false;
        log_e("robotJob", "作业文件计时器任务创建失败");
    }
}

}  // namespace

CLKCmdRun::CLKCmdRun(const Command& command) : CmdRun(command)
{
    const auto* c = dynamic_cast<const ClkCommand*>(&command);
    operation = command.type == 126 ? 1 : command.type == 127 ? 2 : command.type == 128 ? 3 : 0;
    if (!c) return;
    // IDs count from 1 and the table from 0, so ID 32 becomes index 31; check() tests the range.
    clockIndex = c->ID - 1;
    if (operation == 1) {
        varType = c->m_vartype;
        (void)variable.parse(c->m_varname);
    }
}

bool CLKCmdRun::check(int robot, JobRun& run)
{
    // The ID addresses the table: one outside it is refused before the run.
    if (clockIndex < 0 || clockIndex >= interp::kJobClocks) {
        log_e("robotJob", "机器人%d作业文件计时指令编号%d超出范围(1-%d)", robot, clockIndex + 1, interp::kJobClocks);
        interp::reportCurrentLine(run);
        return false;
    }
    if (operation != 1) return true;
    if (variable.isValid()) {
        if (variable.kind == VarValue::DOUBLE) return true;
        interp::reportRunCode(interp::runModeCode(run, MSG_CLOCK_NEEDS_DOUBLE, MSG_BACKGROUND_CLOCK_NEEDS_DOUBLE),
                              robot);
    } else {
        interp::reportRunCode(interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE), robot);
    }
    interp::reportCurrentLine(run);
    return false;
}

void CLKCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    // Only a run that skipped the check gets here with such an ID: end it rather than repeat.
    if (clockIndex < 0 || clockIndex >= interp::kJobClocks) {
        h->runState().quitJob = true;
        return;
    }
    if (!interp::fullPrologue(*h)) return;
    ClockTable& t = table();
    std::unique_lock<std::mutex> lock(t.lock);
    // The lock stays held while the clock is changed, so a new task's first round cannot run
    // before CLKSTART has opened its clock and end the task at once.
    startTaskLocked(t);
    JobClock& c = t.clocks[static_cast<size_t>(clockIndex)];
    const int id = clockIndex + 1;
    const int64_t now = getTimeMs();
    if (operation == 1) {
        const std::string name = variable.toString();
        log_i("robotJob", "机器人%d作业文件开始执行指令CLKSTART (ID=%d,varName=%s)", robot, id, name.c_str());
        int refused = 0;
        if (c.state != CLOSED) {
            refused = MSG_CLOCK_ALREADY_OPEN;
        } else {
            for (const JobClock& other : t.clocks) {
                // Two open clocks must not write one variable. A global one clashes whoever opened
                // the other clock, a local one only within the same run: programs A and B may each
                // time into their own variable of the same name.
                if (other.state != CLOSED && other.variable.equals(variable) &&
                    (varType == 1 || other.ownerKey == &run)) {
                    refused = MSG_CLOCK_VARIABLE_SHARED;
                    break;
                }
            }
        }
        if (refused != 0) {
            if (robot >= 1 && robot <= MAX_ROBOT_NUM) t.robotState[static_cast<size_t>(robot - 1)] = 0;
            // Released before the wait, so that 200 ms of sleep do not hold up the task and other
            // programs' clock instructions.
            lock.unlock();
            sleepMs(200);
            interp::failRunWith(run, MessageRecord(refused, robot));
            return;
        }
        // The program runs now: the clock follows it from here, even before the task's
        // first round has seen the job running (a pause in between would stop it).
        if (robot >= 1 && robot <= MAX_ROBOT_NUM) t.robotState[static_cast<size_t>(robot - 1)] = RUNNING;
        c.robot = robot;
        c.owner = run.weak_from_this();
        c.ownerKey = &run;
        c.variable = variable;
        c.start = now;
        c.state = RUNNING;
        c.jobName = run.jobName_;
        c.suffix = run.jobSuffix_;
        log_i("robotJob", "机器人%d作业文件执行指令CLKSTART (ID=%d,total=%ld,start=%ld)成功", robot, id,
              static_cast<long>(c.total), static_cast<long>(c.start));
    } else if (operation == 2) {
        log_i("robotJob", "机器人%d作业文件开始执行指令CLKSTOP ID=%d", robot, id);
        if (c.state == CLOSED) {
            log_i("robotJob", "机器人%d作业文件执行指令CLKSTOP ID=%d失败，该编号已关闭", robot, id);
        } else {
            // A paused clock has already added its last span to total, so just a running one adds
            // it here.
            if (c.state == RUNNING) c.total += now - c.start;
            const VarName target = c.variable;
            c.close();
            // The total is still readable because close() keeps it. A local variable is looked up
            // in the run that executes CLKSTOP, as the owner has just been dropped.
            writeTime(target, &run, c.total);
            log_i("robotJob", "机器人%d作业文件执行指令CLKSTOP ID=%d成功，时间为%ld", robot, id,
                  static_cast<long>(c.total));
        }
    } else if (operation == 3) {
        log_i("robotJob", "机器人%d作业文件开始执行指令CLKRESET (ID=%d)", robot, id);
        c.total = 0;
        // Without a new start, a running clock would count the span before the reset again.
        if (c.state != CLOSED) c.start = now;
        writeTime(c.variable, &run, 0);
    }
    lock.unlock();
    interp::reportLinesDone(run, 1);
    run.advance();
}

// The background counterpart of run(): it has no prologue, and a refusal is reported with the
// program's name and ends in endBackgroundProgram(). It leaves robotState alone, which the task's
// round sets from the robot's run status.
void CLKCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (clockIndex < 0 || clockIndex >= interp::kJobClocks) {
        interp::endBackgroundProgram(run);
        return;
    }
    ClockTable& t = table();
    {
        // The table and its task are set up once, under the table's lock, whoever comes first.
        std::lock_guard<std::mutex> lock(t.lock);
        startTaskLocked(t);
    }
    if (run.stopFlag_.load()) return;
    const bool logs = interp::logsBackground(run);
    const char* program = run.jobName_.c_str();
    std::unique_lock<std::mutex> lock(t.lock);
    JobClock& c = t.clocks[static_cast<size_t>(clockIndex)];
    const int id = clockIndex + 1;
    const int64_t now = getTimeMs();
    if (operation == 1) {
        const std::string name = variable.toString();
        if (logs)
            log_i("robotJob", "机器人%d后台程序%s开始执行指令CLKSTART (ID=%d,varName=%s)", robot, program, id,
                  name.c_str());
        int refused = 0;
        if (c.state != CLOSED) {
            refused = MSG_BACKGROUND_CLOCK_ALREADY_OPEN;
        } else {
            for (const JobClock& other : t.clocks) {
                // Local variables of two programs are two variables.
                if (other.state != CLOSED && other.variable.equals(variable) &&
                    (variable.global || other.ownerKey == &run)) {
                    refused = MSG_BACKGROUND_CLOCK_VARIABLE_SHARED;
                    break;
                }
            }
        }
        if (refused != 0) {
            lock.unlock();
            interp::reportRunCodeText(refused, robot, run.jobName_);
            sleepMs(200);
            interp::endBackgroundProgram(run);
            return;
        }
        c.robot = robot;
        c.owner = run.weak_from_this();
        c.ownerKey = &run;
        c.variable = variable;
        c.start = now;
        c.state = RUNNING;
        c.jobName = run.jobName_;
        c.suffix = run.jobSuffix_;
        if (logs)
            log_i("robotJob", "机器人%d作业文件后台程序%s执行指令CLKSTART (ID=%d,total=%ld,start=%ld)成功", robot,
                  program, id, static_cast<long>(c.total), static_cast<long>(c.start));
    } else if (operation == 2) {
        if (logs) log_i("robotJob", "机器人%d作业文件后台程序%s开始执行指令CLKSTOP ID=%d", robot, program, id);
        if (c.state == CLOSED) {
            log_i("robotJob", "机器人%d作业文件后台程序%s执行指令CLKSTOP ID=%d失败，该编号已关闭", robot, program, id);
        } else {
            if (c.state == RUNNING) c.total += now - c.start;
            const VarName target = c.variable;
            c.close();
            writeTime(target, &run, c.total);
            if (logs)
                log_i("robotJob", "机器人%d作业文件后台程序%s执行指令CLKSTOP ID=%d成功，时间为%ld", robot, program, id,
                      static_cast<long>(c.total));
        }
    } else if (operation == 3) {
        if (logs) log_i("robotJob", "机器人%d作业文件后台程序%s开始执行指令CLKRESET (ID=%d)", robot, program, id);
        c.total = 0;
        if (c.state != CLOSED) c.start = now;
        writeTime(c.variable, &run, 0);
    }
    lock.unlock();
    if (!run.stopFlag_.load()) run.advance();
}

void* clkupdateTask(void* /*arg*/)
{
    log_i("robotJob", "开始作业文件计时器任务");
    // The rounds are paced in real time, not by the controller's clock: the times come from
    // getTimeMs, and the pacing must not move that clock where a test drives it.
    while (interp::jobClockRound()) std::this_thread::sleep_for(std::chrono::milliseconds(kRoundMs));
    return nullptr;
}

namespace interp {

// Works in two steps: first each robot's entry is brought up to date from its run status, then
// each clock follows its robot or its global program. An entry of 0 turns to running when the job
// runs but never straight to paused; a paused entry stays so until the job runs again or the entry
// is cleared.
bool jobClockRound()
{
    ClockTable& t = table();
    std::lock_guard<std::mutex> lock(t.lock);
    bool active = false;
    for (int r = 1; r <= MAX_ROBOT_NUM; ++r) {
        int& state = t.robotState[static_cast<size_t>(r - 1)];
        IRunHost* h = runHost(r);
        if (h && h->runState().programRunStatus.load() == JOB_RUNNING)
            state = RUNNING;
        else if (state == RUNNING)
            state = PAUSED;
        if (state != CLOSED) active = true;
    }
    const int64_t now = getTimeMs();
    for (size_t i = 0; i < t.clocks.size(); ++i) {
        JobClock& c = t.clocks[i];
        const int id = static_cast<int>(i) + 1;
        int followed = c.robot >= 1 && c.robot <= MAX_ROBOT_NUM ? t.robotState[static_cast<size_t>(c.robot - 1)] : 0;
        // A clock of a registered global background program follows that program's pause.
        if (followsGlobalProgram(c)) {
            std::shared_ptr<JobRun> owner = c.owner.lock();
            followed = owner && owner->pauseFlag_.load() ? PAUSED : RUNNING;
        }
        if (c.state == RUNNING) {
            // Written before the state can change, so the variable holds the time up to the moment
            // of a pause or stop. Total 2000, start 50000 and now 50100 write 2.1 seconds.
            writeOwnerTime(c, c.total + now - c.start);
            if (followed == PAUSED) {
                c.total += now - c.start;
                c.state = PAUSED;
                log_i("robotJob", "作业文件计时指令由运行更改为暂停(ID=%d,time=%ld)", id, static_cast<long>(c.total));
            } else if (followed == CLOSED) {
                c.total += now - c.start;
                c.state = CLOSED;
                log_i("robotJob", "作业文件计时指令由运行更改为停止(ID=%d,time=%ld)", id, static_cast<long>(c.total));
            }
        } else if (c.state == PAUSED) {
            if (followed == RUNNING) {
                // Counting restarts from now, which leaves the paused gap out of the time.
                c.start = now;
                c.state = RUNNING;
                log_i("robotJob", "作业文件计时指令由暂停更改为运行(ID=%d,time=%ld)", id, static_cast<long>(c.total));
            } else if (followed == CLOSED) {
                c.state = CLOSED;
                log_i("robotJob", "作业文件计时指令由运行暂停为停止(ID=%d,time=%ld)", id, static_cast<long>(c.total));
            }
        }
        if (c.state != CLOSED) active = true;
    }
    if (!active) {
        log_i("robotJob", "关闭作业文件计时器任务");
        // Cleared under the lock that also guards the opening of clocks: an instruction that comes
        // after this round sees false and starts a new task instead of relying on one about to
        // end.
        t.taskStarted = false;
    }
    return active;
}

void clearJobClocks(int robot)
{
    ClockTable& t = table();
    std::lock_guard<std::mutex> lock(t.lock);
    if (!t.taskStarted) return;
    if (robot >= 1 && robot <= MAX_ROBOT_NUM) t.robotState[static_cast<size_t>(robot - 1)] = CLOSED;
    const int64_t now = getTimeMs();
    for (JobClock& c : t.clocks) {
        // Clocks of other robots stay untouched, and so do those of a global background program
        // still registered, which do not follow the robot's job.
        if (c.robot != robot || c.state == CLOSED || followsGlobalProgram(c)) continue;
        // Must come before close(), which drops the owner that a local variable is written to.
        if (c.state == RUNNING) writeOwnerTime(c, c.total + now - c.start);
        c.close();
    }
}

// Gives a copy taken under the lock. For a running clock totalMs leaves out the span since its
// start, and an id outside 1 to 32 gives the closed default.
JobClockView jobClock(int id)
{
    JobClockView view;
    if (id < 1 || id > kJobClocks) return view;
    ClockTable& t = table();
    std::lock_guard<std::mutex> lock(t.lock);
    const JobClock& c = t.clocks[static_cast<size_t>(id - 1)];
    view.totalMs = c.total;
    view.state = c.state;
    view.robot = c.robot;
    return view;
}

bool jobClockTaskRunning()
{
    ClockTable& t = table();
    std::lock_guard<std::mutex> lock(t.lock);
    return t.taskStarted;
}

namespace {

CmdRun* makeClock(const Command& command) { return new CLKCmdRun(command); }

}  // namespace

void registerClockCmdRuns(void (*reg)(int, CmdRunFactory))
{
    for (int id : {126, 127, 128}) reg(id, makeClock);
}

}  // namespace interp
