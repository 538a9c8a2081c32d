#include "jobs/job_edit.h"

#include <memory>

#include "foundation/config/json_value.h"
#include "foundation/io/file_util.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/util/time_util.h"
#include "interpreter/job_run.h"
#include "joblang/command.h"
#include "joblang/job_file.h"
#include "joblang/program_job.h"
#include "jobs/job_file_save.h"
#include "jobs/job_files.h"
#include "jobs/robot_job.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"

namespace {

constexpr int MSG_JOB_NOT_OPEN = 0x3305;
constexpr int SAVE_ON_MODIFY = 2;

// The integer of a key, or false when it is missing or of another JSON type.
bool intMember(const Json::Value& json, const char* key, int& out)
{
    if (!json.isObject() || !json.isMember(key) || !json[key].isInt()) return false;
    out = json[key].asInt();
    return true;
}

// The request's date text; false when it is missing or no text.
bool timeOf(const Json::Value& json, std::string& out)
{
    if (!json.isObject() || !json.isMember("time") || !json["time"].isString()) return false;
    out = json["time"].asString();
    return true;
}

}  // namespace

namespace jobedit {

void updateModbusJobRegisters(int) { remoteHooks().updateModbusJobRegisters(); }

bool modbusConnected() { return remoteHooks().isModbusConnected(); }

}  // namespace jobedit

JobEdit* JobEdit::getJobEdit(int robot)
{
    static const std::array<std::unique_ptr<JobEdit>, 4> table = [] {
        std::array<std::unique_ptr<JobEdit>, 4> t;
        for (int i = 0; i < 4; ++i) t[static_cast<size_t>(i)] = std::make_unique<JobEdit>(i + 1);
        return t;
    }();
    if (robot < 1 || robot > 4) return nullptr;
    return table[static_cast<size_t>(robot - 1)].get();
}

JobEdit::JobEdit(int robot) : m_robot(robot) {}

JobEdit::~JobEdit() = default;

// --- Paths and the robot's header texts ---

std::string JobEdit::getJobFolder() const { return std::string("job") + "/R" + std::to_string(m_robot); }

std::string JobEdit::folderWithSlash() const { return getJobFolder() + "/"; }

std::string JobEdit::getJobFilePath(const std::string& name, const std::string& suffix) const
{
    return getJobFolder() + "/" + name + suffix;
}

std::string JobEdit::robotTypeName() const
{
    std::shared_ptr<RobotJob> job = getRobotJob(m_robot);
    std::shared_ptr<Robot> robot = job ? job->getRobot() : nullptr;
    return robotTypeNameOf(robot ? robot->robotType() : R_NULL);
}

// --- Opening and closing ---

void JobEdit::applyOpenCreateMarks()
{
    if (m_callSwitched) {
        m_callSwitched = false;
    } else {
        m_runSynced = false;
    }
}

void JobEdit::resetCursor()
{
    m_currentLine = 0;
    m_currentPosLine = 0;
    m_localPosNumber = 1;
    m_runLine = 1;
    m_runStartLine = 0;
}

int JobEdit::openJob(const std::string& name, const std::string& suffix)
{
    std::string path;
    if (!jobFilePath(folderWithSlash(), name, suffix, path)) return OPEN_FAILED;
    {
        Lock lock(m_mutex);
        if (path == m_jobPath) return OPEN_ALREADY;
    }
    // Parsed outside the lock: a large job must not hold up a single step meanwhile.
    int status = JOB_READ_OPEN_FAILED;
    std::unique_ptr<ProgramJOB> program(
        joblang::readJobFile(path.c_str(), robotTypeName().c_str(), &status, cooperationText().c_str()));
    if (!program || program->getCommandCount() <= 1) return OPEN_FAILED;
    Lock lock(m_mutex);
    if (path == m_jobPath) return OPEN_ALREADY;
    m_jobSuffix = suffix;
    m_jobName = name;
    m_jobPath = path;
    applyOpenCreateMarks();
    m_program = std::move(program);
    resetCursor();
    return OPEN_DONE;
}

bool JobEdit::createJob(const std::string& name, const std::string& suffix, const std::string& time)
{
    std::string path;
    if (!jobFilePath(folderWithSlash(), name, suffix, path) || fileutil::isDirectory(path)) return false;
    std::unique_ptr<ProgramJOB> program(joblang::createProgramJOB(name, robotTypeName(), cooperationText()));
    if (!program) return false;
    Lock lock(m_mutex);
    m_program = std::move(program);
    m_jobName = name;
    m_jobPath = path;
    m_jobSuffix = suffix;
    save(time);
    applyOpenCreateMarks();
    resetCursor();
    return true;
}

void JobEdit::closeLocked()
{
    m_program.reset();
    m_jobPath.clear();
    m_runSynced = false;
    UsedFlag = true;
    m_callSwitched = false;
}

void JobEdit::closeJob()
{
    Lock lock(m_mutex);
    closeLocked();
}

void JobEdit::closeJobAndForgetIt()
{
    Lock lock(m_mutex);
    closeLocked();
    m_jobName.clear();
    m_jobSuffix.clear();
}

// --- Edits ---

bool JobEdit::refuseWithoutJob(bool logError)
{
    if (m_program) return false;
    MessageRecord record(MSG_JOB_NOT_OPEN, 0);
    sendMsgToTeachBox(record, false);
    if (logError) {
        log_e("robotJob", "作业文件未打开");
    } else {
        log_w("robotJob", "%s", record.text.c_str());
    }
    return true;
}

void JobEdit::markEdited()
{
    m_runSynced = false;
    UsedFlag = true;
    m_callSwitched = false;
}

bool JobEdit::save(const std::string& time)
{
    if (!m_program) return false;
    const int status = saveJobFile(*m_program, m_jobPath, time);
    if (status != JOB_WRITE_OK) {
        log_e("jobFile", "机器人%d作业文件<%s>保存失败(%d)", m_robot, m_jobPath.c_str(), status);
        // The edit stays in memory only: the operator must know it is not on the disk.
        MessageRecord record;
        record.setMsg(MSG_JOB_SAVE_FAILED, m_robot);
        formatMessage(record.text, record.text, m_robot, (m_jobName + m_jobSuffix).c_str());
        sendMsgToTeachBox(record, false);
    }
    return status == JOB_WRITE_OK;
}

void JobEdit::registerCommand(Command& command)
{
    // The JSON factory has already put the instruction's point into the program's table.
    if (!command.isVarDefine()) return;
    const Json::Value json = command.toJson();
    const std::string name = json["key"].asString();
    switch (command.type) {
    case 35:
        if (json["intValue"].isNumeric()) m_program->setIntVar(name, jsonInt(json["intValue"]));
        break;
    case 36:
        if (json["doubleValue"].isNumeric()) m_program->setFloatVar(name, json["doubleValue"].asDouble());
        break;
    case 37:
        if (json["boolValue"].isBool()) m_program->setBoolVar(name, json["boolValue"].asBool());
        break;
    default: break;
    }
}

int JobEdit::insertJobCommand(const Json::Value& request)
{
    Lock lock(m_mutex);
    if (refuseWithoutJob(false)) return 0;
    int pos = 0;
    std::string time;
    if (!intMember(request, "pos", pos) || pos <= 0 || pos >= m_program->getCommandCount()) return 0;
    if (!request["cmd"].isObject() || !timeOf(request, time)) return 0;
    std::unique_ptr<Command> command(joblang::createCommandFromJson(request["cmd"], m_program.get()));
    if (!command) return 0;
    markEdited();
    Command* raw = command.get();
    if (!m_program->insertCommandAt(pos, command.release())) return 0;
    registerCommand(*raw);
    save(time);
    return 1;
}

int JobEdit::modifyCommand(const Json::Value& request)
{
    Lock lock(m_mutex);
    if (refuseWithoutJob(true)) return 0;
    int pos = 0;
    std::string time;
    if (!intMember(request, "pos", pos) || pos <= 0 || pos >= m_program->getCommandCount() - 1) return 0;
    if (!request["cmd"].isObject() || !timeOf(request, time)) return 0;
    std::unique_ptr<Command> command(joblang::createCommandFromJson(request["cmd"], m_program.get()));
    if (!command) return 0;
    markEdited();
    m_program->eraseCommandAt(pos);
    Command* raw = command.get();
    m_program->insertCommandAt(pos, command.release());
    registerCommand(*raw);
    int flag = 0;
    if (intMember(request, "paraFlag", flag) && flag == SAVE_ON_MODIFY) save(time);
    return 1;
}

int JobEdit::deleteJobCommand(const Json::Value& request)
{
    Lock lock(m_mutex);
    if (refuseWithoutJob(false)) return 0;
    int pos = 0;
    std::string time;
    if (!intMember(request, "pos", pos) || pos <= 0 || pos >= m_program->getCommandCount() - 1) return 0;
    if (!timeOf(request, time)) return 0;
    markEdited();
    m_program->eraseCommandAt(pos);
    save(time);
    return 1;
}

int JobEdit::addPosition(const Json::Value& request)
{
    Lock lock(m_mutex);
    if (refuseWithoutJob(false)) return 0;
    auto pos = std::make_unique<RobotPos>();
    std::string time;
    if (RobotPos::jsonRefusal(request["robotpos"]) != nullptr || !pos->fromJson(request["robotpos"]) ||
        !timeOf(request, time))
        return 0;
    const char letter = pos->ctype;
    const int number = static_cast<int>(pos->key & 0xFFFFu);
    if (m_program->addPos(letter, number, pos.get()) == 1 && m_program->findPos(letter, number) == pos.get()) {
        (void)pos.release();  // the table owns it now
    }
    save(time);
    return 1;
}

int JobEdit::modifyPosition(const Json::Value& request)
{
    Lock lock(m_mutex);
    if (refuseWithoutJob(false)) return 0;
    RobotPos given;
    std::string time;
    if (RobotPos::jsonRefusal(request["robotpos"]) != nullptr || !given.fromJson(request["robotpos"]) ||
        !timeOf(request, time))
        return 0;
    RobotPos* found = m_program->findPos(given.ctype, static_cast<int>(given.key & 0xFFFFu));
    // No record to copy into: nothing is changed and nothing saved.
    if (!found) return 0;
    UsedFlag = true;
    for (int i = 0; i < kRobotPosValues; ++i) found->data[i] = given.data[i];
    save(time);
    return 1;
}

int JobEdit::modifyJobVar(const Json::Value& request)
{
    Lock lock(m_mutex);
    if (refuseWithoutJob(false)) return 0;
    int type = 0;
    std::string time;
    if (!intMember(request, "varType", type) || !request["varName"].isString() || !timeOf(request, time)) return 0;
    const std::string name = request["varName"].asString();
    const Json::Value& value = request["varValue"];
    UsedFlag = true;
    if (type == 1 && (value.isBool() || value.isNumeric())) {
        m_program->setBoolVar(name, value.isBool() ? value.asBool() : value.asDouble() != 0.0);
    } else if (type == 2 && value.isNumeric() && value.isConvertibleTo(Json::intValue)) {
        m_program->setIntVar(name, value.asInt());
    } else if (type == 3 && value.isNumeric()) {
        m_program->setFloatVar(name, value.asDouble());
    }
    save(time);
    return 1;
}

// --- Reading ---

bool JobEdit::hasJob() const
{
    Lock lock(m_mutex);
    return m_program != nullptr;
}

int JobEdit::getCommandCount() const
{
    Lock lock(m_mutex);
    return m_program ? m_program->getCommandCount() : 0;
}

int JobEdit::getPositionCount(char letter) const
{
    Lock lock(m_mutex);
    return m_program ? m_program->getPosCount(letter) : 0;
}

bool JobEdit::findPosition(char letter, int number, RobotPos& out) const
{
    Lock lock(m_mutex);
    const RobotPos* found = m_program ? m_program->findPos(letter, number) : nullptr;
    if (!found) return false;
    out = *found;
    return true;
}

std::string JobEdit::commandText(int index) const
{
    Lock lock(m_mutex);
    const Command* command = lineAt(index);
    return command ? command->toString() : std::string();
}

VarValue JobEdit::getJobVarValue(const VarName& name) const
{
    VarValue result(name.kind);
    Lock lock(m_mutex);
    if (!m_program) return result;
    const std::string text = name.toString();
    const LocalVarTables& vars = m_program->getLocalVarTables();
    if (name.kind == VarValue::BOOL) {
        auto it = vars.bools.find(text);
        if (it != vars.bools.end()) result.assignDouble(it->second ? 1.0 : 0.0);
    } else if (name.kind == VarValue::INT) {
        auto it = vars.ints.find(text);
        if (it != vars.ints.end()) result.assignDouble(it->second);
    } else if (name.kind == VarValue::DOUBLE) {
        auto it = vars.floats.find(text);
        if (it != vars.floats.end()) result.assignDouble(it->second);
    }
    return result;
}

std::string JobEdit::jobName() const
{
    Lock lock(m_mutex);
    return m_jobName;
}

std::string JobEdit::jobPath() const
{
    Lock lock(m_mutex);
    return m_jobPath;
}

std::string JobEdit::jobSuffix() const
{
    Lock lock(m_mutex);
    return m_jobSuffix;
}

// --- Job files ---

bool JobEdit::checkJobFile(const std::string& name, const std::string& suffix) const
{
    std::shared_ptr<RobotJob> job = getRobotJob(m_robot);
    std::shared_ptr<Robot> robot = job ? job->getRobot() : nullptr;
    return ::checkJobFile(folderWithSlash(), name, suffix, robot ? robot->robotType() : R_NULL);
}

int JobEdit::jobLineCount(const std::string& name, const std::string& suffix) const
{
    {
        Lock lock(m_mutex);
        if (m_program && m_jobName == name && m_jobSuffix == suffix) return m_program->getCommandCount() - 2;
    }
    std::shared_ptr<RobotJob> job = getRobotJob(m_robot);
    std::shared_ptr<Robot> robot = job ? job->getRobot() : nullptr;
    return ::jobFileLineCount(folderWithSlash(), name, suffix, robot ? robot->robotType() : R_NULL);
}

bool JobEdit::removeJob(const std::string& name, const std::string& suffix)
{
    std::string path;
    const bool named = jobFilePath(folderWithSlash(), name, suffix, path);
    Lock lock(m_mutex);
    if (!removeJobFile(m_robot, folderWithSlash(), name, suffix)) return false;
    if (named && path == m_jobPath) closeLocked();
    return true;
}

bool JobEdit::renameJob(const std::string& oldName, const std::string& newName, const std::string& suffix)
{
    std::string oldPath;
    const bool named = jobFilePath(folderWithSlash(), oldName, suffix, oldPath);
    Lock lock(m_mutex);
    if (!renameJobFile(m_robot, folderWithSlash(), oldName, newName, suffix)) return false;
    if (named && oldPath == m_jobPath) {
        closeLocked();
        openJob(newName, ".JBR");
    }
    UsedFlag = true;
    return true;
}

void JobEdit::clearJobFile()
{
    if (!fileutil::isDirectory(getJobFolder())) return;
    if (std::shared_ptr<RobotJob> job = getRobotJob(m_robot)) job->stopAllPthread(true);
    Lock lock(m_mutex);
    closeLocked();
    clearJobFolder(folderWithSlash());
}

int JobEdit::ensureJobFile(const std::string& name, const std::string& suffix)
{
    std::shared_ptr<RobotJob> job = getRobotJob(m_robot);
    std::shared_ptr<Robot> robot = job ? job->getRobot() : nullptr;
    const RobotType type = robot ? robot->robotType() : R_NULL;
    {
        std::string path;
        if (!jobFilePath(folderWithSlash(), name, suffix, path)) return 0;
        int status = JOB_READ_OPEN_FAILED;
        std::unique_ptr<ProgramJOB> program(
            joblang::readJobFile(path.c_str(), robotTypeNameOf(type).c_str(), &status, cooperationText().c_str()));
        if (program && program->getCommandCount() > 1) return 1;
    }
    closeJob();
    return ::ensureJobFile(folderWithSlash(), name, suffix, type);
}

// --- Marks ---

bool JobEdit::runSynced() const
{
    Lock lock(m_mutex);
    return m_runSynced;
}

bool JobEdit::used() const
{
    Lock lock(m_mutex);
    return UsedFlag;
}

bool JobEdit::callSwitched() const
{
    Lock lock(m_mutex);
    return m_callSwitched;
}

void JobEdit::markRunLoaded()
{
    Lock lock(m_mutex);
    if (m_callSwitched) {
        m_callSwitched = false;
    } else {
        m_runSynced = true;
    }
}

void JobEdit::markCallSwitched()
{
    Lock lock(m_mutex);
    m_callSwitched = true;
}

void JobEdit::clearRunMarks()
{
    Lock lock(m_mutex);
    m_runSynced = false;
    UsedFlag = false;
    m_callSwitched = false;
}

JobEdit::StepLoad JobEdit::loadStepRun(JobRun& run, const std::string& mainName)
{
    Lock lock(m_mutex);
    if (m_runSynced) return StepLoad::REUSED;
    if (m_callSwitched) {
        m_callSwitched = false;
    } else {
        m_runSynced = true;
    }
    const std::string path = getJobFolder() + "/" + mainName + m_jobSuffix;
    log_i("robotJob", "robot%d 1=%s,2=%s", m_robot, path.c_str(), m_jobPath.c_str());
    return loadInto(run, path) ? StepLoad::LOADED : StepLoad::FAILED;
}

bool JobEdit::loadInto(JobRun& run, const std::string& path)
{
    Lock lock(m_mutex);
    if (!m_program || m_jobPath.empty() || path != m_jobPath) return false;
    return run.loadFromProgram(*m_program, m_jobName, m_jobPath);
}
