// Robot 1's append-run mode and its no-file run queue fed from instruction-data objects.
#include <json/json.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "api/zylAPI.h"
#include "api/zyl_internal.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/job_run.h"
#include "joblang/command_condition.h"
#include "joblang/flow_commands.h"
#include "joblang/io_commands.h"
#include "joblang/move_commands.h"
#include "joblang/program_job.h"
#include "joblang/robot_pos.h"
#include "joblang/timing_commands.h"
#include "joblang/var_value.h"
#include "jobs/controller.h"
#include "jobs/job_edit.h"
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
    const std::lock_guard<std::mutex> lock(zylint::noFileQueueLock());
    if (job->jobRunState().programRunStatus.load() != JOB_STOPPED) return kAppendRefused;
    job->interpState().noFileRun = true;
    // All or nothing: an element the job manager refuses takes the ones before it back, or
    // they would run ahead of the next queue.
    const size_t before = job->noFileCommands.size();
    for (const Json::Value& json : list) {
        if (job->FileInstruction(json) != 0) continue;
        while (job->noFileCommands.size() > before) job->noFileCommands.pop_back();
        return kAppendRefused;
    }
    return kAppendOk;
}

// ---------------------------------------------------------------- job file to objects

namespace {

// A condition operand as the interface's operand type and number; false for what the
// condition record cannot hold as it is (a local variable would come back global, an analog
// input or an output read-back as another source, a fractional constant cut).
bool conditionOperand(int type, const std::string& text, int port, bool right, int& outType, int& outNum)
{
    switch (type) {
    case CommandCondition::GLOBAL_BOOL_VAR:
    case CommandCondition::GLOBAL_INT_VAR:
    case CommandCondition::GLOBAL_DOUBLE_VAR: {
        const VarName name(text);
        if (!name.isValid() || !name.global) return false;
        outType = type == CommandCondition::GLOBAL_BOOL_VAR ? 1 : (type == CommandCondition::GLOBAL_INT_VAR ? 2 : 3);
        outNum = name.number;
        return true;
    }
    case CommandCondition::DIGITAL_IN:
        outType = 4;
        outNum = port;
        return true;
    case CommandCondition::CONSTANT: {
        if (!right) return false;
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || v != std::trunc(v) ||
            std::fabs(v) > std::numeric_limits<int>::max())
            return false;
        outType = 0;
        outNum = static_cast<int>(v);
        return true;
    }
    default: return false;
    }
}

bool conditionRecord(const CommandCondition* c, Zyl_ConditionData& out)
{
    if (c == nullptr) return false;
    out = Zyl_ConditionData{2, 1, 0, 0, 0};
    if (!conditionOperand(c->keyType, c->key, c->inNumLeft, false, out.leftType, out.leftNum)) return false;
    if (c->logicType < 1 || c->logicType > 6) return false;
    out.logic = c->logicType - 1;
    return conditionOperand(c->desType, c->desValue, c->inNumRight, true, out.rightType, out.rightValue);
}

bool positionOf(const MoveCommand& m, Zyl_Position& pos, Zyl_SyncPosition* ext)
{
    const RobotPos* rp = m.getRobotPos();
    if (rp == nullptr) return false;
    pos.coord = static_cast<int>(rp->data[0]);
    pos.configuration = static_cast<int>(rp->data[2]);
    pos.tool = static_cast<int>(rp->data[3]);
    pos.user = static_cast<int>(rp->data[4]);
    for (int i = 0; i < 7; ++i) pos.values[i] = rp->data[7 + i];
    if (ext != nullptr) {
        ext->coord = 0;
        for (int i = 0; i < 5; ++i) ext->values[i] = rp->data[14 + i];
    }
    return true;
}

template <typename Kind>
std::unique_ptr<Zyl_InstrDataBase> moveObject(const MoveCommand& m)
{
    auto k = std::make_unique<Kind>();
    k->velocity = static_cast<int>(m.velocity);
    k->acc = static_cast<int>(m.acc);
    k->dec = static_cast<int>(m.dec);
    k->pl = static_cast<int>(m.pl);
    k->time = m.time;
    if (!positionOf(m, k->pos, nullptr)) return nullptr;
    return k;
}

template <typename Kind>
std::unique_ptr<Zyl_InstrDataBase> extMoveObject(const MoveCommand& m)
{
    auto k = std::make_unique<Kind>();
    k->velocity = static_cast<int>(m.velocity);
    k->acc = static_cast<int>(m.acc);
    k->dec = static_cast<int>(m.dec);
    k->pl = static_cast<int>(m.pl);
    if (!positionOf(m, k->pos, &k->syncPos)) return nullptr;
    // MOVJEXT keeps the time value; MOVLEXT and MOVCEXT keep whether there is one.
    if constexpr (std::is_same_v<Kind, Zyl_InstrDataMOVJEXT>) {
        k->time = m.time;
    } else {
        k->fromFile = m.time != 0;
    }
    return k;
}

// The object of one instruction; skip for a kind the interface has no object for, null for
// a line it cannot hold as it is.
std::unique_ptr<Zyl_InstrDataBase> objectOf(const Command& c, bool& skip)
{
    skip = false;
    switch (c.type) {
    case MoveCommand::MOVJ: return moveObject<Zyl_InstrDataMOVJ>(static_cast<const MoveCommand&>(c));
    case MoveCommand::MOVL: return moveObject<Zyl_InstrDataMOVL>(static_cast<const MoveCommand&>(c));
    case MoveCommand::MOVC: return moveObject<Zyl_InstrDataMOVC>(static_cast<const MoveCommand&>(c));
    case MoveCommand::IMOV: return moveObject<Zyl_InstrDataIMOV>(static_cast<const MoveCommand&>(c));
    case MoveCommand::MOVJEXT: return extMoveObject<Zyl_InstrDataMOVJEXT>(static_cast<const MoveCommand&>(c));
    case MoveCommand::MOVLEXT: return extMoveObject<Zyl_InstrDataMOVLEXT>(static_cast<const MoveCommand&>(c));
    case MoveCommand::MOVCEXT: return extMoveObject<Zyl_InstrDataMOVCEXT>(static_cast<const MoveCommand&>(c));
    case 7: {
        const auto& t = static_cast<const TimerCommand&>(c);
        if (t.desType != 0) return nullptr;  // a duration from a variable
        auto k = std::make_unique<Zyl_InstrDataTIMER>();
        k->time = t.duration;
        return k;
    }
    case 16: {
        const auto& io = static_cast<const IOCommand&>(c);
        if (io.groupType != "OT#" || io.valueIsVariant) return nullptr;
        auto k = std::make_unique<Zyl_InstrDataDOUT>();
        k->port = io.portId;
        k->value = static_cast<int>(io.portValue);
        return k;
    }
    case 8: {
        const auto& w = static_cast<const WaitCommand&>(c);
        Zyl_ConditionData cond;
        if (!conditionRecord(w.waitCondition.get(), cond)) return nullptr;
        return std::make_unique<Zyl_InstrDataWAIT>(new Zyl_ConditionData(cond), w.duration, w.now != 0);
    }
    case 9: {
        Zyl_ConditionData cond;
        if (!conditionRecord(static_cast<const IFCommand&>(c).condition.get(), cond)) return nullptr;
        return std::make_unique<Zyl_InstrDataIF>(new Zyl_ConditionData(cond));
    }
    case 85: {
        Zyl_ConditionData cond;
        if (!conditionRecord(static_cast<const UNTILCommand&>(c).condition.get(), cond)) return nullptr;
        return std::make_unique<Zyl_InstrDataUNTIL>(new Zyl_ConditionData(cond));
    }
    case 10: return std::make_unique<Zyl_InstrDataELSE>();
    case 12: return std::make_unique<Zyl_InstrDataENDIF>();
    case 86: return std::make_unique<Zyl_InstrDataENDUNTIL>();
    default: skip = true; return nullptr;
    }
}

}  // namespace

int Zyl_ReadJobfileInstrData(const std::string& jobName, std::vector<Zyl_InstrDataBase*>& out)
{
    JobEdit* edit = JobEdit::getJobEdit(1);
    if (edit == nullptr) return kAppendMissing;
    if (!edit->checkJobFile(jobName, ".JBR")) return kAppendRange;
    JobRun run(1, ".JBR", 0);
    if (!run.openJob(jobName) || !run.program_) return kAppendRange;
    for (const std::unique_ptr<Command>& command : run.program_->getCommandList()) {
        if (!command || command->text == "NOP" || command->text == "END") continue;
        bool skip = false;
        std::unique_ptr<Zyl_InstrDataBase> object = objectOf(*command, skip);
        if (skip) continue;
        if (!object) return kAppendRange;
        out.push_back(object.release());
    }
    return kAppendOk;
}
