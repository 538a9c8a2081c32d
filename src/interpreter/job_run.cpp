#include "interpreter/job_run.h"

#include "foundation/catalogue/device_catalogue.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "interpreter/cmd_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_loop.h"
#include "interpreter/run_report.h"
#include "joblang/job_file.h"
#include "joblang/job_text.h"
#include "joblang/program_job.h"
#include "jobs/job_edit.h"
#include "robot/process_hooks.h"

namespace {

VarValue g_scratchVar;

template <typename Map>
void assignDeclared(VarValue (&vars)[kVarsPerKind], const Map& declared)
{
    for (const auto& item : declared) {
        VarName name;
        if (!name.parse(item.first) || !name.isValid()) continue;
        vars[name.number - 1].assignDouble(static_cast<double>(item.second));
    }
}

void reportTypeMismatch(int robot) { interp::reportRunCode(MSG_JOB_ROBOT_TYPE_MISMATCH, robot); }

}  // namespace

namespace interp {

std::string makePositionName(uint32_t key) { return joblang::positionKeyText(key); }

}  // namespace interp

JobRun::JobRun(int robot, const std::string& suffix, int mode)
    : boolVars_(localVars_[0]),
      intVars_(localVars_[1]),
      doubleVars_(localVars_[2]),
      robotNum_(robot),
      mode_(mode),
      jobSuffix_(suffix)
{
    for (int k = 0; k < kVarKinds; ++k) {
        for (auto& v : localVars_[k]) v.setKind(k + 1);
    }
    jobFolder_ = std::string("job/R") + static_cast<char>('0' + robot) + "/";
    if (jobSuffix_.empty()) {
        log_i("debug", "JobRun jobSuffix_.empty()");
        // The reset program (mode 3) runs like a job.
        jobSuffix_ = (mode == 1 || mode == 2) ? ".JBP" : ".JBR";
    }
    initSem(&finishSem_, 0, 0);
}

JobRun::~JobRun()
{
    resetRun();
    sem_destroy(&finishSem_);
}

void JobRun::resetRun()
{
    runList_.clear();
    joblang::clearLocalVars(localVars_);
    positionVars_.clear();
    runListReady_ = false;
    stopFlag_ = false;
}

IRunHost* JobRun::host() const { return interp::runHost(robotNum_); }

CmdRun* JobRun::entry(int index) const
{
    if (index < 0 || index >= runSize()) return nullptr;
    return runList_[static_cast<size_t>(index)].get();
}

VarValue& JobRun::localVar(const VarName& name)
{
    if (!name.isValid() || name.kind < 1 || name.kind > kVarKinds) return g_scratchVar;
    return localVars_[name.kind - 1][name.number - 1];
}

VarValue& JobRun::globalVar(const VarName& name)
{
    IRunHost* h = host();
    return h ? h->globalVar(name) : g_scratchVar;
}

bool JobRun::loadJobFile(const std::string& name)
{
    runListReady_ = false;
    jobName_ = name;
    // A name from outside never reaches a file outside the job folder.
    if (!joblang::makeJobFilePath(jobFolder_, name, jobSuffix_, jobPath_)) return false;
    const char* cooperation = host() && host()->runModes().cooperative ? "Cooperative" : "NoCooperative";
    IRunHost* h = host();
    const RobotTypeRow* row = robotTypeRow(h ? h->robotType() : R_NULL);
    int status = -1;
    ProgramJOB* program =
        joblang::readJobFile(jobPath_.c_str(), row ? row->name : robotTypeTable[R_NULL].name, &status, cooperation);
    if (status == JOB_READ_MISMATCH) {
        delete program;
        reportTypeMismatch(robotNum_);
        return false;
    }
    if (!program) return false;
    program_.reset(program);
    return true;
}

bool JobRun::openJob(const std::string& name)
{
    if (!loadJobFile(name)) return false;
    return prepareRunList();
}

bool JobRun::prepareRunList()
{
    if (!program_) return false;
    loadPositionVars(program_->getPositionTable());
    loadLocalVars(program_->getLocalVarTables());
    return interp::buildRunList(*this, program_->getCommandList(), true);
}

void JobRun::loadPositionVars(const PositionTable& table)
{
    positionVars_.clear();
    for (const auto& item : table.entries()) {
        const RobotPos* pos = item.second.get();
        if (!pos || joblang::positionKeyLetter(item.first) != 'P') continue;
        PositionValues values{};
        for (size_t i = 0; i < values.size(); ++i) values[i] = pos->data[i];
        positionVars_.emplace(interp::makePositionName(item.first), values);
    }
}

void JobRun::loadLocalVars(const LocalVarTables& declared)
{
    joblang::clearLocalVars(localVars_);
    assignDeclared(boolVars_, declared.bools);
    assignDeclared(intVars_, declared.ints);
    assignDeclared(doubleVars_, declared.floats);
}

bool JobRun::loadFromProgram(const ProgramJOB& program, const std::string& jobName, const std::string& path)
{
    loadPositionVars(program.getPositionTable());
    loadLocalVars(program.getLocalVarTables());
    jobName_ = jobName;
    jobPath_ = path;
    IRunHost* h = host();
    const RobotTypeRow* row = findRobotType(program.getCmdRobotType());
    if (!row || !h || row->type != h->robotType()) {
        reportTypeMismatch(robotNum_);
        return false;
    }
    return interp::buildRunList(*this, program.getCommandList(), true);
}

bool JobRun::loadFromJobEdit(JobEdit& editor) { return editor.loadInto(*this, editor.jobPath()); }

void JobRun::run(int startPos)
{
    IRunHost* h = host();
    if (!h || !h->servoReady()) return;
    interp::jobRun(*this, startPos);
    if (!h->interpState().noFileRun.load() && program_) {
        loadPositionVars(program_->getPositionTable());
        loadLocalVars(program_->getLocalVarTables());
    }
    log_i("robotJob", "run执行结束\n");
}

void JobRun::stepRun(int seqNum)
{
    IRunHost* h = host();
    if (!h || !h->servoReady() || h->cancelRobotTask()) return;
    while (h->runState().stopRequest.load() && !h->cancelRobotTask()) sleepMs(100);
    if (h->cancelRobotTask()) return;

    int found = -1;
    for (int i = 0; i < runSize(); ++i) {
        if (runList_[static_cast<size_t>(i)]->seqNum == seqNum) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        MessageRecord record(MSG_NO_SUCH_COMMAND, robotNum_);
        record.robot = 0;
        interp::reportRunMessage(record);
        h->runState().quitJob = true;
        return;
    }
    curEntry_ = found;
    shownEntry_ = found;
    h->clearLocalPthreadPause();
    if (mode_ == 1 && !interp::isPthreadAllowedCommand(*this)) {
        MessageRecord record(MSG_BACKGROUND_COMMAND_UNUSABLE, robotNum_);
        record.robot = 0;
        interp::reportRunMessage(record);
        h->runState().quitJob = true;
        return;
    }
    // Keep the entry alive even if the step rebuilds the list.
    std::shared_ptr<CmdRun> step = runList_[static_cast<size_t>(found)];
    if (!step->check(robotNum_, *this)) {
        h->runState().quitJob = true;
        return;
    }
    resetSeamTrackPath();
    curEntry_ = found;
    step->run(robotNum_, *this);
    h->blockNotMoveInstruction(1);
}

void JobRun::resetSeamTrackPath()
{
    IRunHost* h = host();
    if (!h) return;
    const JobRunState& rs = h->runState();
    if (!rs.seamTracking.load()) return;
    if (SeamSpace::ITrack* t =
            ProcessHooks::get().activeTracker(robotNum_, rs.seamTrackTable.load(), rs.seamTrackKind.load(), false))
        t->resetPathQueue();
}

bool JobRun::lineToRunIndex(int& line) const
{
    if (line == 1) return true;
    for (int i = 0; i < runSize(); ++i) {
        if (runList_[static_cast<size_t>(i)]->seqNum == line) {
            line = i + 1;
            return true;
        }
    }
    return false;
}

void JobRun::throttleLoop()
{
    uint64_t now = static_cast<uint64_t>(getTimeMs());
    if (now <= lastPassMs_) sleepMs(5);
    lastPassMs_ = static_cast<uint64_t>(getTimeMs());
}
