// Robot 1's append-run mode and its no-file run queue fed from instruction-data objects.
#include <json/json.h>

#include <memory>
#include <vector>

#include "api/zylAPI.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"

namespace {

constexpr const char* kAppendSourceUnit = "Api/zylAPI";
constexpr int kAppendOk = 0;
constexpr int kAppendRange = -101;
constexpr int kAppendMissing = -102;
constexpr int kAppendRefused = -103;

#define APPEND_LOG(func, ...) elog_output(ELOG_LVL_INFO, "debug", kAppendSourceUnit, func, __LINE__, __VA_ARGS__)

bool appendReady() { return StartupStatus::get().robotsReady.load(); }

// Controller and robot 1's job manager (and with withRobot its robot).
int appendObjects(bool withRobot, std::shared_ptr<RobotJob>& job, std::shared_ptr<Robot>& robot)
{
    job = robotJobs[0];
    if (controller == nullptr || !job) return kAppendMissing;
    robot = job->getRobot();
    if (withRobot && !robot) return kAppendMissing;
    return kAppendOk;
}

// Every element assembled before anything is handed on: a null element or a failed one
// ends the call with nothing queued.
int assembleAll(const std::vector<Zyl_InstrDataBase*>& instructions, std::vector<Json::Value>& out)
{
    out.assign(instructions.size(), Json::Value());
    for (size_t i = 0; i < instructions.size(); ++i) {
        if (instructions[i] == nullptr) return kAppendRange;
        const int code = instructions[i]->assemble(out[i]);
        if (code != kAppendOk) {
            APPEND_LOG("Zyl_AppendRunInstr", "Zyl_AppendRunInstr result=(%d)", code);
            return code;
        }
    }
    return kAppendOk;
}

}  // namespace

int Zyl_OpenInstrAppendRunMode()
{
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<Robot> robot;
    if (const int code = appendObjects(false, job, robot); code != kAppendOk) return code;
    if (!appendReady()) return kAppendRefused;
    APPEND_LOG("Zyl_OpenInstrAppendRunMode", "Zyl_OpenInstrAppendRunMode");
    return job->openInstrAppendRunMode() != 0 ? kAppendOk : kAppendRefused;
}

int Zyl_CloseInstrAppendRunMode()
{
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<Robot> robot;
    if (const int code = appendObjects(false, job, robot); code != kAppendOk) return code;
    if (!appendReady()) return kAppendRefused;
    APPEND_LOG("Zyl_CloseInstrAppendRunMode", "Zyl_CloseInstrAppendRunMode");
    return job->closeInstrAppendRunMode() != 0 ? kAppendOk : kAppendRefused;
}

int Zyl_PauseInstrAppendRun()
{
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<Robot> robot;
    if (const int code = appendObjects(true, job, robot); code != kAppendOk) return code;
    if (!appendReady()) return kAppendRefused;
    APPEND_LOG("Zyl_PauseInstrAppendRun", "Zyl_PauseInstrAppendRun");
    (void)job->robotJobStop();
    for (int i = 0; i < 50 && robot->robotRunning.load() && !job->jobRunState().reStart.load(); ++i) sleepMs(10);
    return kAppendOk;
}

int Zyl_PauseInstrAppendRunAsynchronous()
{
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<Robot> robot;
    if (const int code = appendObjects(true, job, robot); code != kAppendOk) return code;
    if (!appendReady()) return kAppendRefused;
    APPEND_LOG("Zyl_PauseInstrAppendRunAsynchronous", "Zyl_PauseInstrAppendRun");
    (void)job->robotJobStop();
    return kAppendOk;
}

int Zyl_RestartInstrAppendRun()
{
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<Robot> robot;
    if (const int code = appendObjects(true, job, robot); code != kAppendOk) return code;
    if (!appendReady()) return kAppendRefused;
    APPEND_LOG("Zyl_RestartInstrAppendRun", "Zyl_RestartInstrAppendRun");
    job->robotJobRestart();
    sleepMs(5);
    return kAppendOk;
}

int Zyl_StopInstrAppendRun()
{
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<Robot> robot;
    if (const int code = appendObjects(true, job, robot); code != kAppendOk) return code;
    if (!appendReady()) return kAppendRefused;
    job->stopAppendRun();
    return kAppendOk;
}

int Zyl_GetInstrAppendRunMode()
{
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<Robot> robot;
    if (const int code = appendObjects(true, job, robot); code != kAppendOk) return code;
    return job->appendRunMode.load() ? 1 : 0;
}

int Zyl_GetAppendInstrNum()
{
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<Robot> robot;
    if (const int code = appendObjects(true, job, robot); code != kAppendOk) return code;
    return job->appendInstrNum.load();
}

int Zyl_GetCurSegmentRemainPointNum()
{
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<Robot> robot;
    if (const int code = appendObjects(true, job, robot); code != kAppendOk) return code;
    return robot->getCurSegmentRemainPointNum();
}

int Zyl_AppendRunInstr(const std::vector<Zyl_InstrDataBase*>& instructions)
{
    if (pendantPort() == nullptr) return kAppendMissing;
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<Robot> robot;
    if (const int code = appendObjects(false, job, robot); code != kAppendOk) return code;
    if (!appendReady()) return kAppendRefused;
    const bool open = job->appendRunMode.load();
    const bool cancelling = job->interpState().appendRunCancel.load();
    APPEND_LOG("Zyl_AppendRunInstr", "Zyl_AppendRunInstr (%d)(%d)(%d)", static_cast<int>(instructions.size()),
               open ? 1 : 0, cancelling ? 1 : 0);
    if (instructions.empty()) return kAppendRange;
    if (!open || cancelling) return kAppendRefused;
    std::vector<Json::Value> batch;
    if (const int code = assembleAll(instructions, batch); code != kAppendOk) return code;
    return job->runAppendInstr(batch) != 0 ? kAppendOk : kAppendRefused;
}

int Zyl_AddInstrToNoFileRunqueue(const std::vector<Zyl_InstrDataBase*>& instructions)
{
    if (pendantPort() == nullptr) return kAppendMissing;
    std::shared_ptr<RobotJob> job;
    std::shared_ptr<Robot> robot;
    if (const int code = appendObjects(false, job, robot); code != kAppendOk) return code;
    if (!appendReady()) return kAppendRefused;
    if (instructions.empty()) return kAppendRange;
    std::vector<Json::Value> list;
    if (const int code = assembleAll(instructions, list); code != kAppendOk) return code;
    if (job->jobRunState().programRunStatus.load() != JOB_STOPPED) return kAppendRefused;
    job->interpState().noFileRun = true;
    for (const Json::Value& json : list)
        if (job->FileInstruction(json) == 0) return kAppendRefused;
    return kAppendOk;
}
