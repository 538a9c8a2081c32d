// The job manager's own state: construction and the robot link, the run pacing, the
// breakpoint and current-run record and the background programs of the runs.
#include "jobs/robot_job.h"

#include <json/value.h>
#include <sys/times.h>

#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "interpreter/job_run.h"
#include "joblang/command.h"
#include "jobs/controller.h"
#include "robot/cycle_service.h"
#include "robot/param_checks.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/stop_path_state.h"

std::array<std::shared_ptr<RobotJob>, 4> robotJobs;
std::shared_ptr<RobotJob> curRobotJob;

std::shared_ptr<RobotJob> getRobotJob(int robot)
{
    // Robot numbers start at 1 and slots at 0, so robot 1 reads slot 0 and robot 4 reads slot 3. 0
    // and 5 give null, as does a valid number whose slot is still empty, so callers test the
    // result.
    if (robot < 1 || robot > 4) return nullptr;
    return robotJobs[static_cast<size_t>(robot - 1)];
}

// --- Check registries ---

void RunCheckRegistry::add(const std::string& name, Check check, bool oneShot)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Adding a name again replaces both its check and its one-shot flag; a name never has two
    // entries.
    m_entries[name] = Entry{std::move(check), oneShot};
}

void RunCheckRegistry::remove(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(name);
}

// The mutex stays held while the checks execute, so a check must not call add, remove or run on
// the same registry: the mutex is not recursive.
bool RunCheckRegistry::run(int robot, const std::string& call, int userArg)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        // An entry with an empty function counts as passed; calling it would throw.
        const bool passed = !it->second.check || it->second.check(robot, call, userArg);
        // The entry is dropped before its result is looked at, so a one-shot check that fails is
        // used up too. With A passing, B failing and C behind them, C is not called and stays
        // registered for the next run.
        if (it->second.oneShot) {
            it = m_entries.erase(it);
        } else {
            ++it;
        }
        if (!passed) return false;
    }
    return true;
}

// --- Construction ---

RobotJob::RobotJob(int robot)
    : robotNumber(robot),
      jobFolder(std::string("job") + "/R" + std::to_string(robot) + "/"),
      fileProgram(std::make_shared<JobRunProgram>()),
      noFileProgram(std::make_shared<JobRunProgram>()),
      startRequest(robot, "", ""),
      globalPositions(robot)
{
    // Defaults until readSpeedLimitParam replaces them. Slots 1 to 4 are the Cartesian speed,
    // acceleration, deceleration and jerk; slot 7 is not touched by that method.
    const double limits[8] = {1.0, 1000.0, 3000.0, 3000.0, 10000.0, 30.0, 300.0, 0.0};
    for (size_t i = 0; i < speedLimit.size(); ++i) speedLimit[i].store(limits[i]);
    initSem(&lineDoneSem, 0, 0);
    initSem(&appendQueueSem, 0, 0);
    interp::setRunHost(robot, this);
}

RobotJob::~RobotJob()
{
    // Operations the cycle handed to the helper task name this job.
    flushCycleRequests();
    // The host entry is cleared only while it still names this job. A successor built for the same
    // robot number has already registered itself, and clearing blindly would unlink it.
    if (interp::runHost(robotNumber) == this) interp::setRunHost(robotNumber, nullptr);
    sem_destroy(&lineDoneSem);
    sem_destroy(&appendQueueSem);
}

void RobotJob::handOffFromCycle(void (*serve)(void*, const void*, int))
{
    // A refused request is only logged, not retried, so the caller cannot count on the operation
    // taking place.
    if (!postCycleRequest(serve, this, nullptr, 0))
        cycle_log_e("robotJob", "机器人%d operation of the cycle dropped: the helper queue is full", robotNumber);
}

void RobotJob::setRobot(std::shared_ptr<Robot> robot)
{
    std::lock_guard<std::mutex> lock(m_robotMutex);
    m_robot = std::move(robot);
}

std::shared_ptr<Robot> RobotJob::getRobot() const
{
    // The caller gets its own reference, which keeps the robot alive even if setRobot replaces it
    // meanwhile.
    std::lock_guard<std::mutex> lock(m_robotMutex);
    return m_robot;
}

// --- Robot job manager services ---

RunModes RobotJob::runModes()
{
    const Controller* c = Controller::getInstance();
    return RunModes{c->getTeachState(), c->getControlCycle(), ControllerState::get().m_cooperative.load()};
}

void RobotJob::readGlobalPositionFile()
{
    // Without a linked robot the path is built from the number, for example
    // variant/position_R2.json for robot 2.
    auto robot = getRobot();
    globalPositions.readFile(robot ? robot->positionFilePath()
                                   : "variant/position_R" + std::to_string(robotNumber) + ".json");
}

// The result refers to the controller's own slot, so writing through it changes the shared
// variable without passing through setGlobalVar.
VarValue& RobotJob::globalVar(const VarName& name) { return Controller::getInstance()->getGlobalVarSlot(name); }

bool RobotJob::setGlobalVar(const VarName& name, double value)
{
    return Controller::getInstance()->setGlobalVar(name, value);
}

void RobotJob::readSpeedLimitParam()
{
    Json::Value file;
    if (readRobotModelFile(robotNumber - 1, 0, file) == -1) return;
    // A key the file lacks keeps its value: 0 would cap every move at standstill.
    const Json::Value& limit = jsonMember(file, "speedLimit");
    // The scale is a double, so a percentage keeps its fraction: 80 with scale 100.0 is stored as
    // 0.8. A value that is not a number leaves the slot as it was.
    auto keep = [&](const char* key, size_t i, double scale) {
        const Json::Value& v = jsonMember(limit, key);
        if (v.isNumeric()) speedLimit[i].store(jsonInt(v) / scale);
    };
    keep("bogusMaxVelPer", 0, 100.0);
    keep("stepMaxJogSpeed", 5, 1.0);
    keep("stepMaxDecareSpeed", 6, 1.0);
    CartesianMotionLimits cart;
    // The four Cartesian limits are replaced together or not at all.
    if (decareMotionLimits(jsonMember(file, "Decare"), cart)) {
        speedLimit[1].store(cart.maxVel);
        speedLimit[2].store(cart.maxAcc);
        speedLimit[3].store(cart.maxDec);
        speedLimit[4].store(cart.maxJerk);
    } else {
        log_e("robotJob", "机器人%d笛卡尔参数错误", robotNumber);
    }
    // These copies are made after a failed Cartesian read as well, so the run state then holds the
    // limits that were kept.
    m_state.maxCartSpeed.store(speedLimit[1].load());
    m_state.maxCartAcc.store(speedLimit[2].load());
    m_interp.maxCartDec.store(speedLimit[3].load());
    m_interp.maxCartJerk.store(speedLimit[4].load());
}

// The count and the mark are plain fields without a lock, so resetting and pacing belong on the
// same thread.
void RobotJob::resetRunPacing()
{
    paceCount = 0;
    paceMarkMs = static_cast<uint64_t>(getTimeMs());
}

void RobotJob::paceRunLoop()
{
    // Ten calls pass straight through and the eleventh looks at the clock. If 4 ms have gone by
    // since the mark it sleeps 6 ms; from 10 ms on it does not sleep.
    if (++paceCount <= 10) return;
    paceCount = 0;
    const uint64_t now = static_cast<uint64_t>(getTimeMs());
    if (now - paceMarkMs < 10) sleepMs(static_cast<unsigned>(10 - (now - paceMarkMs)));
    paceMarkMs = now;
}

void RobotJob::clearNoFileCommands() { noFileCommands.clear(); }

std::string RobotJob::getRemoteProgramName(int n) const
{
    const auto& names = StartupStatus::get().externProgramNames[static_cast<size_t>(robotNumber - 1)];
    // n counts from 1; a number outside the list gives an empty name.
    if (n < 1 || n > static_cast<int>(names.size())) return std::string();
    return names[static_cast<size_t>(n - 1)];
}

// The ticks count from an arbitrary point, so only the difference of two readings means anything.
int64_t RobotJob::clockTicks() { return static_cast<int64_t>(times(nullptr)); }

RunBreakpoint RobotJob::getBreakpoint() const
{
    std::lock_guard<std::mutex> lock(m_breakpointMutex);
    return m_breakpoint;
}

void RobotJob::setBreakpoint(const RunBreakpoint& point)
{
    std::lock_guard<std::mutex> lock(m_breakpointMutex);
    m_breakpoint = point;
}

std::pair<std::string, int> RobotJob::getCurrentRun() const
{
    std::lock_guard<std::mutex> lock(m_breakpointMutex);
    return {m_currentRunName, m_currentRunLine};
}

void RobotJob::setCurrentRun(const std::string& jobName, int line)
{
    std::lock_guard<std::mutex> lock(m_breakpointMutex);
    m_currentRunName = jobName;
    m_currentRunLine = line;
}

void RobotJob::setMainProgramName(const std::string& name)
{
    log_i("robotJob", "设置主程序:%s", name.empty() ? "null" : name.c_str());
    {
        std::lock_guard<std::mutex> lock(m_breakpointMutex);
        m_mainProgramName = name;
    }
    // The lock is released by now because getCurrentRun takes the same non-recursive mutex.
    mainProgramFirstLineIoOutput(name, getCurrentRun().second);
}

std::string RobotJob::mainProgramName() const
{
    std::lock_guard<std::mutex> lock(m_breakpointMutex);
    return m_mainProgramName;
}

ContinueRunRecord RobotJob::continueRunRecord() const
{
    ContinueRunRecord r;
    {
        // One lock covers the breakpoint and the current run, so the copied fields belong
        // together.
        std::lock_guard<std::mutex> lock(m_breakpointMutex);
        r.breakJob = m_breakpoint.jobName;
        r.breakLine = m_breakpoint.line;
        r.breakMode = m_breakpoint.mode;
        r.currentJob = m_currentRunName;
        r.currentLine = m_currentRunLine;
    }
    // The loaded reference keeps this program holder alive if a start replaces currentProgram
    // meanwhile.
    std::shared_ptr<JobRunProgram> holder = currentProgram.load();
    if (holder) {
        r.programLoaded = true;
        r.programName = holder->mainName;
        std::shared_ptr<JobRun> run = holder->current;
        r.programSize = run ? run->runSize() : 0;
    }
    return r;
}

void RobotJob::clearContinueRunName()
{
    std::lock_guard<std::mutex> lock(m_breakpointMutex);
    // Only job and line are cleared; the recorded mode stays.
    m_breakpoint.jobName.clear();
    m_breakpoint.line = 0;
}

// --- Background programs the runs pause and resume ---

void RobotJob::pauseAllLocal()
{
    std::unique_lock<std::shared_mutex> lock(localPthreadLock);
    for (auto& entry : localPthreads) {
        if (entry.second) entry.second->pauseFlag_.store(true);
    }
}

void RobotJob::pauseAllPthreads()
{
    // The local lock is released before the global one is taken, so the two are not nested here.
    pauseAllLocal();
    std::unique_lock<std::shared_mutex> lock(globalPthreadLock);
    for (auto& entry : globalPthreads) {
        if (entry.second) entry.second->pauseFlag_.store(true);
    }
}

void RobotJob::continueAllLocalPthread()
{
    // On the cycle thread the table lock could block, so the resume is queued and happens after
    // this call returns. Elsewhere it is complete on return.
    if (onCycleThread()) {
        handOffFromCycle(serveResumeLocalPthreads);
        return;
    }
    resumeLocalPthreads();
}

void RobotJob::serveResumeLocalPthreads(void* job, const void*, int)
{
    static_cast<RobotJob*>(job)->resumeLocalPthreads();
}

void RobotJob::resumeLocalPthreads()
{
    std::unique_lock<std::shared_mutex> lock(localPthreadLock);
    for (auto& entry : localPthreads) {
        if (entry.second) entry.second->pauseFlag_.store(false);
    }
}

bool RobotJob::hasGlobalPthread(const std::string& name)
{
    std::shared_lock<std::shared_mutex> lock(globalPthreadLock);
    auto found = globalPthreads.find(name);
    // A name registered with a null program counts as absent.
    return found != globalPthreads.end() && found->second;
}

bool RobotJob::pauseOnePthread(bool global, const std::string& name)
{
    log_i("robotJob", "机器人%d暂停一个后台任务(G=%d,name=%s)", robotNumber, global ? 1 : 0, name.c_str());
    // Lock and table must be picked by the same flag, or the map would be searched under the wrong
    // lock.
    std::shared_mutex& mutex = global ? globalPthreadLock : localPthreadLock;
    auto& table = global ? globalPthreads : localPthreads;
    std::unique_lock<std::shared_mutex> lock(mutex);
    auto found = table.find(name);
    // False means no such program; one already paused still gives true.
    if (found == table.end() || !found->second) return false;
    found->second->pauseFlag_.store(true);
    return true;
}

bool RobotJob::continueOnePthread(bool global, const std::string& name)
{
    log_i("robotJob", "机器人%d再启动一个后台任务(G=%d,name=%s)", robotNumber, global ? 1 : 0, name.c_str());
    std::shared_mutex& mutex = global ? globalPthreadLock : localPthreadLock;
    auto& table = global ? globalPthreads : localPthreads;
    // Unlike continueAllLocalPthread, this takes the lock on the calling thread, whichever that
    // is.
    std::unique_lock<std::shared_mutex> lock(mutex);
    auto found = table.find(name);
    if (found == table.end() || !found->second) return false;
    found->second->pauseFlag_.store(false);
    return true;
}
