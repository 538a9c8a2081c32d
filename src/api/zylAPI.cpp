/*
 * Lets a program drive the controller: servo and power, jogging, job runs and files, IO, global
 * variables and positions, messages and callbacks, for the most part on the first robot. Pause,
 * stop, mode, coordinate and power changes are queued as JSON for the dispatcher, as the pendant
 * would send them; some of these then poll the state for a bounded time, and their OK means
 * queued, not reached. Other calls act directly on the robot, its job or the job editor. The
 * preconditions are tested before anything is changed and answered with a negative code. The
 * message deque is shared with the controller's tasks under one mutex, and the callback slots are
 * atomics.
 */
#include "api/zylAPI.h"
#include "api/zyl_internal.h"

#include <json/json.h>

#include <sys/time.h>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>

#include "dispatcher/cmd_parsing.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/var_runs.h"
#include "io/logical_io.h"
#include "io/pulse_io.h"
#include "io/serial_io.h"
#include "joblang/job_file.h"
#include "joblang/var_value.h"
#include "jobs/controller.h"
#include "jobs/job_edit.h"
#include "jobs/job_start_request.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"

namespace {

constexpr const char* kSourceUnit = "Api/zylAPI";
constexpr const char* kVersion = "2.0.7";
constexpr int kOk = 0;
// The refusals lie clear of the small negative results: Zyl_GetJogSpeed returns -1 and -2 as real
// settings, and Zyl_CartesianToJoint returns -1 for a failed conversion.
constexpr int kRange = -101;
constexpr int kMissing = -102;
constexpr int kNotReady = -103;
// The analog outputs' range, in volts.
constexpr double kAnalogOutMin = 0.0;
constexpr double kAnalogOutMax = 10.0;
// At 32 messages each new one pushes the oldest out, so a program that never reads them cannot
// make the deque grow without end.
constexpr size_t kMsgDequeMax = 32;
// Every position's note is written into the one positions file on each change.
constexpr size_t kPosNoteMax = 256;
// A message record's text holds at most this much (the table's texts are formatted into it).
constexpr size_t kUserMsgTextMax = 1023;
constexpr int kUserMessageCode = 0x63AB;
constexpr int kMsgMotSwitchInRun = 0x1004;
constexpr int kCmdCurrentLine = 0x3501;
constexpr const char* kJobSuffix = ".JBR";
// Counted in bytes with the suffix: ".JBR" takes 4, so a job name of 251 bytes is the longest
// taken and one of 252 is refused.
constexpr size_t kFileNameMax = 255;

// A macro and not a function, so that __LINE__ is the line of the call. The arguments after func
// are a printf format and its values.
#define ZYL_LOG(func, ...) elog_output(ELOG_LVL_INFO, "debug", kSourceUnit, func, __LINE__, __VA_ARGS__)

// Hands out a shared owner, so the job lives as long as the caller holds it. The slot can be
// empty, so callers test the pointer before they use it.
std::shared_ptr<RobotJob> zylJob() { return robotJobs[0]; }
std::shared_ptr<Robot> zylRobot()
{
    // The result is null both without a job and for a job without a robot, so one test at the
    // caller covers both.
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    return job ? job->getRobot() : nullptr;
}
bool zylLinkMissing() { return pendantPort() == nullptr; }
bool zylNotReady() { return !StartupStatus::get().robotsReady.load(); }

// Queues a command for the dispatcher as if the pendant had sent it: compact JSON, members in
// key order, one line feed, counted in the length.
void zylQueue(int code, const Json::Value& payload)
{
    const std::string text = writeFastJson(payload);
    // This is the receiving direction, which the dispatcher reads; pushSendCmd, used further down,
    // goes the other way, to the pendant.
    pushRecvCmd(code, static_cast<int>(text.size()), text.data(), false);
}

// Waits until reached() holds or the given number of 10 ms sleeps is used up: 50 gives about half
// a second. The test comes before each sleep, so a state that already holds costs no wait. Running
// out of time is not reported to the caller.
template <typename Pred>
void zylPoll(int times, Pred reached)
{
    for (int i = 0; i < times && !reached(); ++i) sleepMs(10);
}

int zylServoState()
{
    const std::shared_ptr<Robot> robot = zylRobot();
    return robot ? robot->getServoState() : kMissing;
}

// A program starts its next run on the stopped status: it reads what the pendant is told.
int zylRunStatus()
{
    const std::shared_ptr<RobotJob> job = zylJob();
    return job ? job->reportedRunStatus() : kMissing;
}

// --- Message deque and callback slots: the controller's tasks reach them while the program
// reads, so each is locked or atomic. ---
std::mutex g_msgLock;
std::deque<Zyl_MsgData> g_msgDeque;
// Null until the program sets a callback. Users load the pointer once and then test and call that
// one copy, so a change in between cannot slip in.
std::atomic<void (*)()> g_msgNotify{nullptr};
std::atomic<void (*)()> g_userCallback{nullptr};
// The receive count at the last Zyl_CanRead that delivered data; an equal count later means that
// nothing new has arrived.
std::atomic<int> g_lastCanCount{0};

Zyl_DateTime zylCurrentTime() { return Zyl_GetCurrentTime(); }

// Pendant jog and run commands queued with the robot's own number.
Json::Value zylRobotPayload(const char* key, int value)
{
    Json::Value v(Json::objectValue);
    v["robot"] = 1;
    v[key] = value;
    return v;
}

// Variables count from 1, unlike the global positions, whose numbers start at 0 in
// Zyl_GetGlobalPosName.
bool zylGlobalNumberValid(int number) { return number >= 1 && number <= 999; }

VarName zylGlobalName(int kind, int number)
{
    VarName name;
    name.global = true;
    name.kind = kind;
    name.number = number;
    return name;
}

// All kinds travel as a double, which holds a 32-bit integer exactly; a bool comes as 1.0 or 0.0.
// The controller's own result is dropped, so OK says only that the number was in range and a
// controller was there.
int zylSetGlobal(int kind, int number, double value)
{
    if (!zylGlobalNumberValid(number)) return kRange;
    if (controller == nullptr) return kMissing;
    (void)controller->setGlobalVar(zylGlobalName(kind, number), value);
    return kOk;
}

// A bad number or a missing controller reads as 0.0, the same as a variable that holds zero; the
// caller cannot tell them apart by the result.
double zylGetGlobal(int kind, int number)
{
    if (!zylGlobalNumberValid(number) || controller == nullptr) return 0.0;
    return controller->getGlobalVarSlot(zylGlobalName(kind, number)).toDouble();
}

}  // namespace

// ---------------------------------------------------------------- controller

void Zyl_LogInfo(const char* format, ...)
{
    // Zeroed first, so a null format logs an empty text. With 1023 bytes given to vsnprintf, a
    // longer text is cut after 1022 characters.
    char buffer[1024] = {};
    if (format != nullptr) {
        va_list args;
        va_start(args, format);
        (void)std::vsnprintf(buffer, 1023, format, args);
        va_end(args);
        buffer[1022] = '\0';
    }
    // The finished text goes in as an argument of "%s", not as the format: a percent sign in it
    // would otherwise be read as a new conversion.
    elog_output(ELOG_LVL_INFO, "ZYLAPI", kSourceUnit, "Zyl_LogInfo", __LINE__, "%s", buffer);
}

int Zyl_StartController(int value)
{
    // Only writes the value to the log; no state changes here.
    ZYL_LOG("Zyl_StartController", "系统启动%d", value);
    return kOk;
}

const char* Zyl_GetVersion() { return kVersion; }

int Zyl_Delay(int milliseconds)
{
    // Zero is refused as well as a negative time. A valid time blocks the calling thread for its
    // whole length.
    if (milliseconds <= 0) return kRange;
    sleepMs(milliseconds);
    return kOk;
}

// Reads startupDone, while the kNotReady answers of the other calls rest on robotsReady, so the
// two need not change at the same moment.
int Zyl_GetControllerInitStatus() { return StartupStatus::get().startupDone.load() ? 1 : 0; }

int Zyl_GetServoState() { return zylServoState(); }

// Acts on the robot directly, without the dispatcher's queue. Ready is requested at once;
// withdrawing it first clears the job and ends the motion. While a job runs, a withdrawal changes
// nothing and only sends a message to the pendant. The servo status is sent and OK returned in all
// three cases, so a caller that must know reads Zyl_GetServoState.
int Zyl_SetServoReadyStatus(int status)
{
    if (status != 0 && status != 1) return kRange;
    if (zylLinkMissing()) return kMissing;
    const std::shared_ptr<Robot> robot = zylRobot();
    const std::shared_ptr<RobotJob> job = zylJob();
    if (!robot || !job) return kMissing;
    if (zylNotReady()) return kNotReady;
    ZYL_LOG("Zyl_SetServoReadyStatus", "设置伺服准备状态从%d到%d", robot->getServoState(), status);
    if (status == 1) {
        robot->requestServoReady(1);
    } else if (job->jobRunState().programRunStatus.load() == JOB_RUNNING) {
        sendMsgToTeachBox(MessageRecord(kMsgMotSwitchInRun, 0), false);
    } else {
        job->jobClear();
        robot->Man_End();
        robot->requestServoReady(0);
    }
    robot->sendServoStatus();
    return kOk;
}

int Zyl_SetOperationMode(int mode)
{
    if (mode < 0 || mode > 2) return kRange;
    if (!zylRobot() || zylLinkMissing() || controller == nullptr) return kMissing;
    if (zylNotReady()) return kNotReady;
    ZYL_LOG("Zyl_SetOperationMode", "设置操作模式从%d到%d", controller->getTeachState(), mode);
    Json::Value v(Json::objectValue);
    v["mode"] = mode;
    zylQueue(0x2101, v);
    // The mode changes in the dispatcher, not in this call, so up to 500 ms are given for it to
    // show. OK follows either way; Zyl_GetOperationMode tells whether the new mode is in force.
    zylPoll(50, [mode] { return controller->getTeachState() == mode; });
    return kOk;
}

int Zyl_GetOperationMode() { return controller != nullptr ? controller->getTeachState() : kMissing; }

// ---------------------------------------------------------------- job runs

namespace {

// L and C, J, Y: the checks of the run and stop functions.
int zylRunChecks()
{
    if (zylLinkMissing() || controller == nullptr) return kMissing;
    if (!zylJob()) return kMissing;
    if (zylNotReady()) return kNotReady;
    return kOk;
}

// A run shows running before it finds that its file does not read, so the wait for the start
// would report a start of a missing job now and then: such a name is refused first.
int zylRunnableJob(const std::string& name)
{
    JobEdit* edit = JobEdit::getJobEdit(1);
    // An OK from this function also means that getJobEdit(1) gave an object: Zyl_StepRunJobfile
    // relies on that and uses the editor afterwards without a test of its own.
    if (edit == nullptr) return kMissing;
    return !name.empty() && edit->checkJobFile(name, kJobSuffix) ? kOk : kRange;
}

// Serves runs of a job file and runs without one alike; func only names the caller in the log. The
// paused status is awaited for up to 200 ms.
int zylPause(const char* func)
{
    if (const int code = zylRunChecks(); code != kOk) return code;
    ZYL_LOG(func, "%s", func);
    zylQueue(0x2401, zylRobotPayload("type", 1));
    zylPoll(20, [] { return zylRunStatus() == JOB_PAUSED; });
    return kOk;
}

// Queues three commands whose order matters: the same pause as zylPause, then the 0x2001 status to
// 0 and back to 1. With the last two swapped, the status would be left at 0. The stopped status is
// awaited for up to 500 ms.
int zylStop(const char* func)
{
    if (const int code = zylRunChecks(); code != kOk) return code;
    ZYL_LOG(func, "%s", func);
    zylQueue(0x2401, zylRobotPayload("type", 1));
    zylQueue(0x2001, zylRobotPayload("status", 0));
    zylQueue(0x2001, zylRobotPayload("status", 1));
    zylPoll(50, [] { return zylRunStatus() == JOB_STOPPED; });
    return kOk;
}

// One command of type 5 takes the place of the pause and the 0x2001 pair, so that status is not
// touched. The wait for the stopped status is the same as in zylStop.
int zylStopKeepPower(const char* func)
{
    if (const int code = zylRunChecks(); code != kOk) return code;
    ZYL_LOG(func, "%s", func);
    zylQueue(0x2401, zylRobotPayload("type", 5));
    zylPoll(50, [] { return zylRunStatus() == JOB_STOPPED; });
    return kOk;
}

}  // namespace

// Runs the job from its first line in any operation mode but 0, the one that Zyl_StepRunJobfile
// needs. The file is looked up last, so a missing one shows as kRange only when the controller is
// ready. Each start result other than START_OK becomes kNotReady.
int Zyl_StartRunJobfile(const std::string& name)
{
    if (zylLinkMissing() || controller == nullptr || !zylJob()) return kMissing;
    const int mode = controller->getTeachState();
    if (mode == 0 || zylNotReady()) return kNotReady;
    if (const int code = zylRunnableJob(name); code != kOk) return code;
    ZYL_LOG("Zyl_StartRunJobfile", "Zyl_StartRunJobfile");
    JobStartRequest request(1, name, "");
    request.line = 1;
    return zylint::startAndAwait(request) == START_OK ? kOk : kNotReady;
}

int Zyl_StepRunJobfile(const std::string& name, int line)
{
    if (zylLinkMissing() || controller == nullptr || !zylJob()) return kMissing;
    if (controller->getTeachState() != 0) return kNotReady;
    if (line <= 0) return kRange;
    if (zylNotReady()) return kNotReady;
    // The dispatcher would refuse such a name to the pendant alone.
    if (const int code = zylRunnableJob(name); code != kOk) return code;
    // A step from past the job's last line would run nothing.
    if (line > JobEdit::getJobEdit(1)->jobLineCount(name, kJobSuffix)) return kRange;
    ZYL_LOG("Zyl_StepRunJobfile", "Zyl_StepRunJobfile");
    Json::Value v(Json::objectValue);
    v["jobname"] = name;
    v["line"] = line;
    v["robot"] = 1;
    v["teachState"] = 0;
    zylQueue(0x2501, v);
    // A step that starts and ends between two looks 10 ms apart is not seen, and the wait then
    // lasts its full 200 ms. The result is OK in both cases.
    zylPoll(20, [] { return zylRunStatus() == JOB_RUNNING; });
    return kOk;
}

int Zyl_PauseRunJobfile() { return zylPause("Zyl_PauseRunJobfile"); }
int Zyl_StopRunJobfile() { return zylStop("Zyl_StopRunJobfile"); }
int Zyl_StopRunJobfileNotPoweroff() { return zylStopKeepPower("Zyl_StopRunJobfileNotPoweroff"); }
int Zyl_PauseRunNoFileRunqueue() { return zylPause("Zyl_PauseRunNoFileRunqueue"); }
int Zyl_StopRunNoFileRunqueue() { return zylStop("Zyl_StopRunNoFileRunqueue"); }
int Zyl_StopRunNoFileRunqueueNotPoweroff() { return zylStopKeepPower("Zyl_StopRunNoFileRunqueueNotPoweroff"); }

int Zyl_SetNoFileRunMode()
{
    if (const int code = zylRunChecks(); code != kOk) return code;
    ZYL_LOG("Zyl_SetNoFileRunMode", "Zyl_SetNoFileRunMode");
    // Set straight in the interpreter's state, without the queue, and no run is started by it.
    zylJob()->interpState().noFileRun = true;
    return kOk;
}

int Zyl_StartRunNoFlieRunqueue()
{
    if (const int code = zylRunChecks(); code != kOk) return code;
    ZYL_LOG("Zyl_StartRunNoFlieRunqueue", "Zyl_StartRunNoFlieRunqueue");
    // The job name is empty on purpose: with noFileRun set there is no file to look up, so
    // zylRunnableJob, which refuses an empty name, is not asked. The operation mode is not tested
    // here either, unlike in Zyl_StartRunJobfile.
    JobStartRequest request(1, "", "");
    request.line = 1;
    request.stepRunSum = 1;
    request.index = 1;
    request.continueRun = true;
    request.noFileRun = true;
    request.judgeSafePos = true;
    request.teach = -1;
    return zylint::startAndAwait(request) == START_OK ? kOk : kNotReady;
}

int Zyl_GetRunStatus() { return zylRunStatus(); }

int Zyl_GetCurrentRunLine()
{
    const std::shared_ptr<RobotJob> job = zylJob();
    return job ? job->currentLine.load() : kMissing;
}

int Zyl_GetCurrentJobLine() { return Zyl_GetCurrentRunLine(); }

int Zyl_GetCycleIndex()
{
    const std::shared_ptr<RobotJob> job = zylJob();
    return job ? job->jobRunState().cycleIndex.load() : kMissing;
}

int Zyl_GetCycleCount()
{
    const std::shared_ptr<RobotJob> job = zylJob();
    return job ? job->jobRunState().cycleCount.load() : kMissing;
}

int Zyl_GetRunTime()
{
    const std::shared_ptr<RobotJob> job = zylJob();
    // Whole seconds, with the fraction cut off: 59.9 reads as 59.
    return job ? static_cast<int>(job->runTimeSeconds()) : kMissing;
}

int Zyl_SetCycleIndex(int cycles)
{
    const std::shared_ptr<RobotJob> job = zylJob();
    if (!job) return kMissing;
    // Zero is taken, a negative count is not. The job is looked for first, so without one even a
    // negative count answers kMissing.
    if (cycles < 0) return kRange;
    if (zylNotReady()) return kNotReady;
    job->setCycleIndex(cycles);
    return kOk;
}

// ---------------------------------------------------------------- job files

namespace {

// A, E, J of the job-file functions.
int zylJobFileChecks(const std::string& name, JobEdit*& edit)
{
    if (name.empty()) return kRange;
    // The editor is handed out only past the name check, and it can still be null when kMissing is
    // returned; callers use it after OK alone.
    edit = JobEdit::getJobEdit(1);
    if (edit == nullptr || !zylJob()) return kMissing;
    return kOk;
}

// Null without an editor and also when the editor has no job open, so the line functions below
// answer kMissing in both cases.
JobEdit* zylOpenEditor()
{
    JobEdit* edit = JobEdit::getJobEdit(1);
    return edit != nullptr && edit->hasJob() ? edit : nullptr;
}

}  // namespace

int Zyl_CreateJobfile(const std::string& name)
{
    JobEdit* edit = nullptr;
    if (const int code = zylJobFileChecks(name, edit); code != kOk) return code;
    // With its suffix the name must fit one file name, or the save would fail unseen.
    if (name.size() + std::strlen(kJobSuffix) > kFileNameMax) return kRange;
    return edit->createJob(name, kJobSuffix, joblang::currentTimeText()) ? kOk : kRange;
}

int Zyl_OpenJobfile(const std::string& name)
{
    JobEdit* edit = nullptr;
    if (const int code = zylJobFileChecks(name, edit); code != kOk) return code;
    // Only OPEN_FAILED counts as a failure; any other result of openJob is reported as OK.
    return edit->openJob(name, kJobSuffix) == JobEdit::OPEN_FAILED ? kRange : kOk;
}

int Zyl_DeleteJobfile(const std::string& name)
{
    JobEdit* edit = nullptr;
    if (const int code = zylJobFileChecks(name, edit); code != kOk) return code;
    return edit->removeJob(name, kJobSuffix) ? kOk : kRange;
}

int Zyl_CheckJobfile(const std::string& name)
{
    JobEdit* edit = nullptr;
    if (const int code = zylJobFileChecks(name, edit); code != kOk) return code;
    // The answer is 1 or 0, but the refusals above are non-zero too, so a caller must compare with
    // 1 and not merely test for non-zero.
    return edit->checkJobFile(name, kJobSuffix) ? 1 : 0;
}

int Zyl_GetJobfileLineCount()
{
    JobEdit* edit = zylOpenEditor();
    // Two of the commands are not counted as lines: an open job with 10 commands gives 8.
    return edit != nullptr ? edit->getCommandCount() - 2 : kMissing;
}

int Zyl_DeleteJobfileLine(int line)
{
    JobEdit* edit = zylOpenEditor();
    if (edit == nullptr) return kMissing;
    Json::Value request(Json::objectValue);
    // The line goes to the editor unchecked. The editor judges it, and every answer but 1 comes
    // back as kRange.
    request["pos"] = line;
    request["time"] = joblang::currentTimeText();
    return edit->deleteJobCommand(request) == 1 ? kOk : kRange;
}

// ---------------------------------------------------------------- servo, power, jog

namespace {

// The common path of the four servo and power calls: check, queue, then wait for polls times 10
// ms. Switching on waits up to 200 ms and switching off up to 500 ms, and OK is returned even if
// the state was not seen.
int zylQueuedServo(const char* func, int code, const Json::Value& payload, bool untilRunning, int polls)
{
    if (zylLinkMissing()) return kMissing;
    if (zylNotReady()) return kNotReady;
    ZYL_LOG(func, "%s", func);
    zylQueue(code, payload);
    zylPoll(polls, [untilRunning] {
        // State 3 is the one taken as running. A robot that is gone reads as kMissing, which is
        // not 3, so a wait for switching off ends at once.
        const bool running = zylServoState() == 3;
        return untilRunning ? running : !running;
    });
    return kOk;
}

// Names the robot now selected in the controller, or 1 without a controller, whereas
// zylRobotPayload always names robot 1.
Json::Value zylCurrentRobotPayload()
{
    Json::Value v(Json::objectValue);
    v["robot"] = controller != nullptr ? controller->getRobotNumber() : 1;
    return v;
}

}  // namespace

int Zyl_ServoEnable()
{
    Json::Value v(Json::objectValue);
    v["deadman"] = 1;
    return zylQueuedServo("Zyl_ServoEnable", 0x2301, v, true, 20);
}

int Zyl_ServoDisable()
{
    Json::Value v(Json::objectValue);
    v["deadman"] = 0;
    return zylQueuedServo("Zyl_ServoDisable", 0x2301, v, false, 50);
}

int Zyl_PowerOn() { return zylQueuedServo("Zyl_PowerOn", 0x2311, zylCurrentRobotPayload(), true, 20); }
int Zyl_PowerOff() { return zylQueuedServo("Zyl_PowerOff", 0x2314, zylCurrentRobotPayload(), false, 50); }

// One argument sets two values: 1 to 100 is a percentage, -1 and -2 select an inching step. 30
// stores percentage 30 and inching 0; -2 stores percentage 1 and inching -2. Zero belongs to
// neither and is refused.
int Zyl_SetJogSpeed(int speed)
{
    if (speed != -2 && speed != -1 && (speed < 1 || speed > 100)) return kRange;
    const std::shared_ptr<Robot> robot = zylRobot();
    if (!robot || controller == nullptr) return kMissing;
    if (zylNotReady()) return kNotReady;
    const int percent = speed > 0 ? speed : 1;
    const int inching = speed > 0 ? 0 : speed;
    robot->jogState().jogSpeedStage.store(percent);
    log_i("jogMove", "设置点动速度为%d%%", percent);
    robot->jogState().microDotSpeed.store(inching);
    log_i("jogMove", "设置寸动速度为%d", inching);
    return kOk;
}

int Zyl_GetJogSpeed()
{
    const std::shared_ptr<Robot> robot = zylRobot();
    if (!robot) return kMissing;
    const int inching = robot->jogState().microDotSpeed.load();
    // The inching value wins when it is negative, which gives back what Zyl_SetJogSpeed was given:
    // after -2 the stored percentage is 1, yet the result is -2.
    return inching < 0 ? inching : robot->jogState().jogSpeedStage.load();
}

int Zyl_SetRunSpeed(int speed)
{
    // Values outside 1 to 100 are refused, not clipped, and the old speed stays.
    if (speed < 1 || speed > 100) return kRange;
    const std::shared_ptr<Robot> robot = zylRobot();
    if (!robot || controller == nullptr) return kMissing;
    if (zylNotReady()) return kNotReady;
    robot->setRunSpeedStage(speed);
    log_i("jogMove", "设置运行速度为%d%%", speed);
    return kOk;
}

int Zyl_GetRunSpeed()
{
    const std::shared_ptr<Robot> robot = zylRobot();
    return robot ? robot->runSpeedPercent() : kMissing;
}

int Zyl_SetCurrentCoord(int coord)
{
    if (coord < 0 || coord > 3) return kRange;
    if (zylLinkMissing()) return kMissing;
    if (zylNotReady()) return kNotReady;
    ZYL_LOG("Zyl_SetCurrentCoord", "Zyl_SetCurrentCoord");
    // Returns right after queueing, without a wait, so Zyl_GetCurrentCoord can still give the old
    // system for a moment.
    zylQueue(0x2201, zylRobotPayload("coord", coord));
    return kOk;
}

int Zyl_GetCurrentCoord()
{
    const std::shared_ptr<RobotJob> job = zylJob();
    return job ? job->jobRunState().jogCoord.load() : kMissing;
}

namespace {

// The dispatcher jogs the current robot's axes 1 to 7 and its external axes from 8 on, and
// ignores any other number.
constexpr int kJogRobotAxisMax = 7;
constexpr int kJogFirstExternalAxis = 8;

// OK for an axis the current robot has, RANGE for another, MISSING without the robot.
int zylJogAxisCheck(int axis)
{
    const int number = controller != nullptr ? controller->getRobotNumber() : 1;
    // The number is checked before it becomes an index, which so stays within 0 to 3; any other
    // number counts as a missing robot.
    const std::shared_ptr<RobotJob> job =
        number >= 1 && number <= 4 ? robotJobs[static_cast<size_t>(number - 1)] : nullptr;
    const std::shared_ptr<Robot> robot = job ? job->getRobot() : nullptr;
    if (!robot) return kMissing;
    // A robot with 6 axes and 2 external ones takes 1 to 6, 8 and 9: for 9, 9 - 8 = 1 is below 2.
    // Axis 7 is refused because the robot has only 6, and 10 because 10 - 8 = 2 is not below 2.
    if (axis >= 1 && axis <= kJogRobotAxisMax && axis <= robot->robotAxisNum()) return kOk;
    return axis >= kJogFirstExternalAxis && axis - kJogFirstExternalAxis < robot->externalAxisNum() ? kOk : kRange;
}

}  // namespace

int Zyl_JogMove(int axis, int direction)
{
    // Direction 0 is an error and not a stop; Zyl_JogStop is the call for that. The upper limit of
    // the axis needs the robot, so zylJogAxisCheck tests it further down.
    if (axis < 1 || (direction != 1 && direction != -1)) return kRange;
    if (zylLinkMissing()) return kMissing;
    if (zylNotReady()) return kNotReady;
    if (const int code = zylJogAxisCheck(axis); code != kOk) return code;
    ZYL_LOG("Zyl_JogMove", "Zyl_JogMove");
    Json::Value v(Json::objectValue);
    v["axis"] = axis;
    v["direction"] = direction;
    zylQueue(0x2901, v);
    return kOk;
}

int Zyl_JogStop(int axis)
{
    if (zylLinkMissing()) return kMissing;
    if (zylNotReady()) return kNotReady;
    ZYL_LOG("Zyl_JogStop", "Zyl_JogStop");
    Json::Value v(Json::objectValue);
    // The axis is passed on without zylJogAxisCheck, so a stop is queued even when the robot's
    // axes cannot be looked up.
    v["axis"] = axis;
    zylQueue(0x2902, v);
    return kOk;
}

int Zyl_JogStopAll()
{
    if (zylLinkMissing()) return kMissing;
    if (zylNotReady()) return kNotReady;
    ZYL_LOG("Zyl_JogStopAll", "Zyl_JogStopAll");
    const std::shared_ptr<Robot> robot = zylRobot();
    if (!robot) return kMissing;
    const int number = controller != nullptr ? controller->getRobotNumber() : 1;
    const std::shared_ptr<RobotJob> currentJob =
        number >= 1 && number <= 4 ? robotJobs[static_cast<size_t>(number - 1)] : nullptr;
    const std::shared_ptr<Robot> current = currentJob ? currentJob->getRobot() : nullptr;
    if (current) {
        std::vector<std::atomic<double>>& command = current->jogState().jogCommand;
        // A negative axis count is raised to 0 before the cast, as it would turn into a huge
        // size_t. The loop then stays within the command vector and within the axis counts of both
        // the current and the first robot.
        const size_t axes = std::min<size_t>(command.size(), static_cast<size_t>(std::max(current->robotAxisNum(), 0)));
        const size_t total = static_cast<size_t>(std::max(robot->robotAxisNum(), 0));
        for (size_t i = 0; i < total && i < axes; ++i) command[i].store(0.0);
    }
    // Clearing the commands does not halt the robot in the same instant, so up to a second is
    // given for robotRunning to fall. OK is returned even if it is still set.
    zylPoll(100, [&robot] { return !robot->robotRunning.load(); });
    return kOk;
}

// ---------------------------------------------------------------- positions

int Zyl_GetCurrentPos(int coord, Zyl_Position& out)
{
    if (coord < 0 || coord > 3) return kRange;
    const std::shared_ptr<Robot> robot = zylRobot();
    if (!robot) return kMissing;
    if (zylNotReady()) return kNotReady;
    double values[14] = {};
    (void)robot->getCurrentPos(values, coord);
    // The configuration, tool and user fields of out are not written and keep what the caller had
    // in them.
    out.coord = coord;
    for (int i = 0; i < 6; ++i) out.values[i] = values[i];
    return kOk;
}

int Zyl_JointToCartesian(const Zyl_Position& in, Zyl_Position& out)
{
    if (in.coord != 0 || !zylint::positionBounded(in)) return kRange;
    const std::shared_ptr<Robot> robot = zylRobot();
    if (!robot) return kMissing;
    if (zylNotReady()) return kNotReady;
    // The input is copied into local arrays before out is written, so a caller may pass the same
    // object for both, here and in Zyl_CartesianToJoint. The slots after the seventh stay 0.
    double joints[14] = {};
    double pose[14] = {};
    for (int i = 0; i < 7; ++i) joints[i] = in.values[i];
    robot->ACStoMCS(joints, pose, false);
    for (int i = 0; i < 7; ++i) out.values[i] = pose[i];
    out.coord = 1;
    return kOk;
}

int Zyl_CartesianToJoint(const Zyl_Position& in, Zyl_Position& out)
{
    if (in.coord != 1 || !zylint::positionBounded(in)) return kRange;
    const std::shared_ptr<Robot> robot = zylRobot();
    if (!robot) return kMissing;
    if (zylNotReady()) return kNotReady;
    double pose[14] = {};
    double joints[14] = {};
    for (int i = 0; i < 7; ++i) pose[i] = in.values[i];
    // Here -1 means that the pose could not be converted, apart from the codes for bad input or a
    // missing robot; out is left as it was.
    if (!robot->MCStoACS(pose, joints, false)) return -1;
    for (int i = 0; i < 7; ++i) out.values[i] = joints[i];
    out.coord = 0;
    return kOk;
}

int Zyl_IsRobotMoving()
{
    const std::shared_ptr<Robot> robot = zylRobot();
    const std::shared_ptr<RobotJob> job = zylJob();
    if (!robot || !job) return kMissing;
    // Once a stop is requested the answer is 0, even while robotRunning is still set.
    if (job->jobRunState().stopRequest.load()) return 0;
    return robot->robotRunning.load() ? 1 : 0;
}

// ---------------------------------------------------------------- IO and CAN

namespace {

bool zylAnalogPortExists(int kind, int port)
{
    // With the serial analog board connected only its own count decides, and never beyond 16: with
    // a count of 20, port 16 exists and 17 does not. The port table is asked only without that
    // board.
    if (ioLayerState().serialAnalogConnected) {
        const SerialIoImages& images = serialIoImages();
        const int count = kind == IO_KIND_AI ? images.aiCount.load() : images.aoCount.load();
        return port >= 1 && port <= count && port <= 16;
    }
    IoPortEntry entry;
    return IO_Find_Port(kind, port, entry);
}

}  // namespace

// Success is 1 here and in Zyl_SetAnalogOutput, not the 0 that most calls would suggest, so a
// caller compares with 1. Any value but 0 switches the output on.
int Zyl_SetDigitalOutput(int port, int value)
{
    // No board or table carries the port: nothing was written.
    return Dig_IO_Out(port, value != 0 ? 1 : 0) == 1 ? 1 : kRange;
}

int Zyl_GetDigitalOutput(int port) { return Dig_IO_Read_Out(port); }
int Zyl_GetDigitalInput(int port) { return Dig_IO_Read_In(port); }
// The range test is written as a negated "inside" because NaN fails every comparison: the negation
// refuses it, while a test for below or above the limits would let it through.
int Zyl_SetAnalogOutput(int port, double value)
{
    // The outputs' range; a board given NaN drives an undefined voltage.
    if (port < 1 || !(value >= kAnalogOutMin && value <= kAnalogOutMax)) return kRange;
    // No board carries the port: nothing was written.
    return Ana_IO_Out(port, value) == 1 ? 1 : kRange;
}

// The layer reads -1 for a port no board carries, a value a real input can have as well.
int Zyl_GetAnalogOutput(int port, double& out)
{
    if (!zylAnalogPortExists(IO_KIND_AO, port)) return kRange;
    out = Ana_IO_Read_Out(port);
    return kOk;
}

int Zyl_GetAnalogInput(int port, double& out)
{
    if (!zylAnalogPortExists(IO_KIND_AI, port)) return kRange;
    out = Ana_IO_Read_In(port);
    return kOk;
}

void Zyl_CanSetId(int firstId, int secondId) { IO_CAN_SetID(firstId, secondId); }
void Zyl_CanSetBaudRate(int rate) { IO_CAN_SetBaudRate(rate); }

void Zyl_CanWrite(const uint8_t data[8])
{
    // A null pointer is ignored without a sign to the caller, since there is no result. Otherwise
    // 8 bytes are always sent, so the array must hold that many.
    if (data != nullptr) IO_CAN_Write(8, data);
}

// Returns 8 when the receive count has changed since the last read and 0, with the buffer
// untouched, when it has not. If the count went from 5 to 8, one call makes one read and the next
// returns 0 until the count moves again.
int Zyl_CanRead(uint8_t buffer[8])
{
    if (buffer == nullptr) return kRange;
    const int count = IO_CAN_GetRecvCount();
    if (count == g_lastCanCount.load()) return 0;
    IO_CAN_Read(buffer);
    // Stores the count taken before the read, not a fresh one: a frame that arrives during the
    // read then still differs from it and is fetched by the next call.
    g_lastCanCount.store(count);
    return 8;
}

// ---------------------------------------------------------------- global variables

bool Zyl_GetGlobalBool(int number) { return zylGetGlobal(VarValue::BOOL, number) != 0.0; }
// The cast cuts toward zero, so a value of -2.7 would come out as -2.
int Zyl_GetGlobalInt(int number) { return static_cast<int>(zylGetGlobal(VarValue::INT, number)); }
double Zyl_GetGlobalDouble(int number) { return zylGetGlobal(VarValue::DOUBLE, number); }
int Zyl_SetGlobalBool(int number, bool value) { return zylSetGlobal(VarValue::BOOL, number, value ? 1.0 : 0.0); }
int Zyl_SetGlobalInt(int number, int value) { return zylSetGlobal(VarValue::INT, number, value); }

int Zyl_SetGlobalDouble(int number, double value)
{
    // A variable that cannot be written back to the variable file is not taken.
    if (!std::isfinite(value)) return kRange;
    return zylSetGlobal(VarValue::DOUBLE, number, value);
}

// ---------------------------------------------------------------- global positions

int Zyl_GetGlobalPosName(int number, std::string& name)
{
    const std::shared_ptr<RobotJob> job = zylJob();
    if (!job || !job->getRobot()) return kRange;
    if (number < 0 || number > 999) return kMissing;
    if (zylNotReady()) return kNotReady;
    char text[8];
    // Three digits with leading zeros: 7 gives "G007". The number check above keeps the text at
    // four characters, well within the array. The name is filled in even if no such position
    // exists.
    std::snprintf(text, sizeof text, "G%03d", number);
    name = text;
    // The setters and getters below use this function as their check, and after OK they use
    // zylJob() without testing it again.
    return job->hasGlobalPosition(name) ? kOk : kMissing;
}

int Zyl_SetGlobalPos(int number, const Zyl_Position& pos)
{
    std::string name;
    const int code = Zyl_GetGlobalPosName(number, name);
    if (code != kOk) return code;
    // A position of no known coordinate type, or of values no place has, would be kept and
    // taken by a job that reads it.
    if (pos.coord < 0 || pos.coord > 3 || !zylint::positionBounded(pos)) return kRange;
    // The layout is the coordinate type in slot 0, the configuration in 2, the tool in 3, the user
    // frame in 4 and the seven values from 7 to 13; 1, 5 and 6 stay 0. Zyl_GetGlobalPos reads the
    // same slots, so both must change together.
    double values[14] = {static_cast<double>(pos.coord),
                         0,
                         static_cast<double>(pos.configuration),
                         static_cast<double>(pos.tool),
                         static_cast<double>(pos.user),
                         0,
                         0};
    for (int i = 0; i < 7; ++i) values[7 + i] = pos.values[i];
    (void)zylJob()->setGlobalPosition(name, values);
    return code;
}

int Zyl_SetGlobalPosNote(int number, const std::string& note)
{
    std::string name;
    const int code = Zyl_GetGlobalPosName(number, name);
    if (code != kOk) return code;
    // The limit counts bytes, so a note in multi-byte characters may hold fewer than 256 of them.
    if (note.size() > kPosNoteMax) return kRange;
    (void)zylJob()->setGlobalPositionNote(name, note);
    return code;
}

int Zyl_GetGlobalPos(int number, Zyl_Position& out)
{
    std::string name;
    const int code = Zyl_GetGlobalPosName(number, name);
    if (code != kOk) return code;
    double values[14] = {};
    (void)zylJob()->getGlobalPosition(name, values);
    out.coord = static_cast<int>(values[0]);
    out.configuration = static_cast<int>(values[2]);
    out.tool = static_cast<int>(values[3]);
    out.user = static_cast<int>(values[4]);
    for (int i = 0; i < 7; ++i) out.values[i] = values[7 + i];
    return code;
}

int Zyl_GetGlobalPosNote(int number, std::string& note)
{
    std::string name;
    const int code = Zyl_GetGlobalPosName(number, name);
    // The caller's note is left untouched unless the position was found.
    if (code == kOk) (void)zylJob()->getGlobalPositionNote(name, note);
    return code;
}

// ---------------------------------------------------------------- message deque

int Zyl_AddMsgToDeque(const MessageRecord& msg)
{
    // The record is built before the lock is taken, so the controller's other tasks wait only for
    // the push itself.
    Zyl_MsgData record;
    record.time = zylCurrentTime();
    record.kind = msg.kind;
    record.code = msg.code;
    record.robot = msg.robot;
    record.param = msg.param;
    record.text = msg.text;
    size_t size = 0;
    {
        std::lock_guard<std::mutex> lock(g_msgLock);
        if (g_msgDeque.size() >= kMsgDequeMax) g_msgDeque.pop_front();
        g_msgDeque.push_back(record);
        // Read while the lock is held, because the log line below is written after its release,
        // when other tasks may have changed the deque.
        size = g_msgDeque.size();
    }
    // The lock must be free by now: a callback may well read the deque, and locking the same
    // std::mutex again from this thread would block it for good. The callback runs in the task
    // that added the message.
    if (void (*notify)() = g_msgNotify.load()) notify();
    ZYL_LOG("Zyl_AddMsgToDeque",
            "Zyl_AddMsgToDeque  localTime=%d:%d::%d, kind=%d,code=0x%x,robot=%d,param=%d,%d,text=%s,size=%d",
            record.time.minute, record.time.second, record.time.millisecond, record.kind,
            static_cast<unsigned>(record.code), record.robot, record.param.empty() ? 0 : record.param[0],
            record.param.size() < 2 ? 0 : record.param[1], record.text.c_str(), static_cast<int>(size));
    return kOk;
}

int Zyl_GetMsgDequeSize()
{
    std::lock_guard<std::mutex> lock(g_msgLock);
    return static_cast<int>(g_msgDeque.size());
}

int Zyl_GetMsgFromDeque(int index, Zyl_MsgData& out)
{
    std::lock_guard<std::mutex> lock(g_msgLock);
    // Index 1 is the oldest message. Reading leaves the message in place, but a pop or a push into
    // a full deque shifts the others, so the same index can mean another message at the next call.
    if (index < 1 || static_cast<size_t>(index) > g_msgDeque.size()) return kRange;
    out = g_msgDeque[static_cast<size_t>(index - 1)];
    return kOk;
}

Zyl_MsgData Zyl_PopOldestMsg()
{
    std::lock_guard<std::mutex> lock(g_msgLock);
    // An empty deque gives a default record and no error; Zyl_PopNewestMsg does the same. Asking
    // Zyl_GetMsgDequeSize first does not rule this out when another thread also takes messages.
    if (g_msgDeque.empty()) return Zyl_MsgData();
    Zyl_MsgData out = std::move(g_msgDeque.front());
    g_msgDeque.pop_front();
    return out;
}

Zyl_MsgData Zyl_PopNewestMsg()
{
    std::lock_guard<std::mutex> lock(g_msgLock);
    if (g_msgDeque.empty()) return Zyl_MsgData();
    Zyl_MsgData out = std::move(g_msgDeque.back());
    g_msgDeque.pop_back();
    return out;
}

void Zyl_ClearMsgDeque()
{
    std::lock_guard<std::mutex> lock(g_msgLock);
    g_msgDeque.clear();
}

int Zyl_ClearAllError()
{
    if (zylLinkMissing() || controller == nullptr) return kMissing;
    const std::shared_ptr<Robot> robot = zylRobot();
    if (!robot) return kMissing;
    if (zylNotReady()) return kNotReady;
    Zyl_ClearMsgDeque();
    ZYL_LOG("Zyl_ClearAllError", "Zyl_ClearAllError");
    constexpr int kDrivesDisagree = 8;
    // The messages are cleared in any case, but the fault reset is only for drive state 8 on a
    // robot that has a type and axes. In any other state the robot is left alone and the result is
    // still OK.
    if (robot->robotType() != R_NULL && robot->robotAxisNum() > 0 && robot->getServoDriveState() == kDrivesDisagree) {
        robot->faultReset();
        robot->setRunState(0);
    }
    return kOk;
}

// ---------------------------------------------------------------- pendant and callbacks

int Zyl_SendUserMsg(int kind, const std::string& text)
{
    if (zylLinkMissing() || !zylRobot() || !zylJob()) return kMissing;
    if (kind < 0 || kind > 3) return kRange;
    // A longer text would reach the pendant cut inside its frame, and be kept so while offline.
    if (text.size() > kUserMsgTextMax) return kRange;
    MessageRecord record(kUserMessageCode, 0);
    record.kind = kind;
    record.text = text;
    record.param.clear();
    sendMsgToTeachBox(record, true);
    // Kind 2 does more than show its text: it also cancels an appended run, clears the job and its
    // run status and ends the motion. Kinds 0, 1 and 3 only send the text. Before the robots are
    // ready, kind 2 sends its text without the stop.
    if (kind == 2 && !zylNotReady()) {
        const std::shared_ptr<RobotJob> job = zylJob();
        job->cancelAppendRun();
        job->jobClear();
        job->jobClearRunStatus();
        zylRobot()->Man_End();
    }
    return kOk;
}

int Zyl_SendCurrentLine(const std::string& jobname, int line)
{
    if (zylLinkMissing()) return kMissing;
    // No job file has a longer name; the frame would go out cut in its JSON.
    if (jobname.size() + std::strlen(kJobSuffix) > kFileNameMax) return kRange;
    Json::Value v(Json::objectValue);
    v["robot"] = 1;
    v["jobname"] = jobname;
    v["num"] = line;
    const std::string text = writeFastJson(v);
    // The 16-bit length cannot overflow: the name check above allows at most 251 bytes, and even
    // at six characters for each escaped byte the JSON stays far below 65535.
    pushSendCmd(kCmdCurrentLine, static_cast<uint16_t>(text.size()), text.data(), false);
    return kOk;
}

int Zyl_SendUserCommand(int code, const std::string& data)
{
    if (zylLinkMissing() || controller == nullptr) return kMissing;
    // Needs a live connection, whereas Zyl_SendUserMsg and Zyl_SendCurrentLine test only that the
    // pendant port exists. The data goes out as given, without being wrapped in JSON.
    if (!isConnected()) return kNotReady;
    if (code < USER_COMMAND_FIRST || code > USER_COMMAND_LAST) return kRange;
    // The frame's length field is 16 bits: a longer text would go out cut and misframed.
    if (data.size() > 0xffff) return kRange;
    pushSendCmd(code, static_cast<uint16_t>(data.size()), data.data(), false);
    return kOk;
}

int Zyl_IsTeachBoxConnected()
{
    // A missing port or controller reads as 0 and not as kMissing, so the result can be used
    // directly as yes or no.
    if (zylLinkMissing() || controller == nullptr) return 0;
    return ControllerState::get().m_teachBoxConnected.load() ? 1 : 0;
}

int Zyl_SetMsgNotifyCallback(void (*callback)())
{
    // There is no way to remove a callback: a null one leaves the earlier in place.
    if (callback == nullptr) return kRange;
    g_msgNotify.store(callback);
    return kOk;
}

int Zyl_SetUserDefineCallback(void (*handler)(int number))
{
    // The handler is passed on without a null test, unlike in the two setters around it; what null
    // means is up to registerUserDefineHandler.
    registerUserDefineHandler(handler);
    return kOk;
}

int Zyl_SetUserCallback(void (*callback)())
{
    if (callback == nullptr) return kRange;
    g_userCallback.store(callback);
    return kOk;
}

void Zyl_CallUserCallback()
{
    // The pointer is loaded once, so the one tested is the one called even if Zyl_SetUserCallback
    // stores another meanwhile. Without a callback nothing happens.
    if (void (*callback)() = g_userCallback.load()) callback();
}

int Zyl_GetOpenJobName(std::string& out)
{
    JobEdit* edit = JobEdit::getJobEdit(1);
    if (!zylRobot() || edit == nullptr) return kMissing;
    // An empty name together with OK means that no job is open; kMissing is kept for a missing
    // robot or editor.
    out = edit->hasJob() ? edit->jobName() : std::string();
    return kOk;
}
