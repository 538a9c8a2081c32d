// Job files and line-by-line job editing: create, open, rename, copy, delete and clear job
// files, the robot's main program in its model file, the edits of the open job, and the line
// a running job executes. Every name and suffix is checked before the file system is touched.
#include <json/value.h>

#include <cctype>
#include <string>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/config/json_value.h"
#include "foundation/foundation_hooks.h"
#include "foundation/log/elog.h"
#include "joblang/robot_pos.h"
#include "jobs/job_edit.h"
#include "jobs/job_files.h"
#include "jobs/robot_job.h"

namespace {

// Arms the backup clock: the job files changed.
void armBackUp() { FoundationHooks::onConfigChanged("prog", false); }

// The robot of the request and its editor; parseState 2 when either is missing.
JobEdit* editorOf(Dispatcher& d, int& robot)
{
    if (!d.checkRobotNumber(robot, 0, true)) return nullptr;
    JobEdit* edit = JobEdit::getJobEdit(robot);
    if (!edit) d.parseState = PARSE_PARAM_ERROR;
    return edit;
}

// Name and suffix texts that name a job file of the folder; parseState 2 otherwise.
bool jobNameArgs(Dispatcher& d, const char* nameKey, std::string& name, const char* suffixKey, std::string& suffix)
{
    if (!d.stringArg(nameKey, name) || !d.stringArg(suffixKey, suffix)) return false;
    std::string path;
    if (jobFilePath("", name, suffix, path)) return true;
    d.parseState = PARSE_PARAM_ERROR;
    return false;
}

// Changes "mainProgram"."jobName" of the robot's model file when it holds `from` (any value
// when from is null) to `to`; false when the model file could not be read (message 0x4111).
bool changeMainProgram(Dispatcher& d, int robot, const Json::Value* from, const Json::Value& to)
{
    DispatchRobots& robots = dispatchRobots();
    if (!robots.readModelFile(robot, d.fileJson)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return false;
    }
    Json::Value& entry = d.fileJson["mainProgram"]["jobName"];
    if (from && !(entry == *from)) return true;
    entry = to;
    robots.modifyModelFile(robot, d.fileJson);
    if (std::shared_ptr<RobotJob> job = getRobotJob(robot)) job->setMainProgramName(to.asString());
    return true;
}

void clearFirstLineOutput(int robot)
{
    if (std::shared_ptr<RobotJob> job = getRobotJob(robot)) job->firstLineIoOutput("", 1);
}

void removeJobCommand(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int robot = 0;
    std::string name;
    std::string suffix;
    JobEdit* edit = editorOf(d, robot);
    if (edit && jobNameArgs(d, "jobfilename", name, "suffixname", suffix)) {
        if (!edit->removeJob(name, suffix)) {
            d.parseState = PARSE_PARAM_ERROR;
        } else if (changeMainProgram(d, robot, &d.requestJson["jobfilename"], Json::Value(""))) {
            clearFirstLineOutput(robot);
        }
    }
    armBackUp();
}

void renameJobCommand(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int robot = 0;
    std::string oldName;
    std::string newName;
    std::string suffix;
    JobEdit* edit = editorOf(d, robot);
    if (edit && jobNameArgs(d, "lastname", oldName, "suffixname", suffix) &&
        jobNameArgs(d, "newname", newName, "suffixname", suffix)) {
        if (!edit->renameJob(oldName, newName, suffix)) {
            d.parseState = PARSE_PARAM_ERROR;
        } else {
            changeMainProgram(d, robot, &d.requestJson["lastname"], d.requestJson["newname"]);
        }
    }
    armBackUp();
}

void createJobCommand(Dispatcher& d)
{
    int robot = 0;
    std::string name;
    std::string suffix;
    std::string time;
    if (!d.parseRequest()) return;
    JobEdit* edit = editorOf(d, robot);
    if (!edit || !jobNameArgs(d, "jobName", name, "suffixname", suffix) || !d.stringArg("time", time)) return;
    // A blank at either end would become part of the file name, which the job lines that call
    // it cannot name.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    if (name.empty() || blank(name.front()) || blank(name.back())) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (!edit->createJob(name, suffix, time)) d.parseState = PARSE_PARAM_ERROR;
    armBackUp();
}

void openJobCommand(Dispatcher& d)
{
    int robot = 0;
    std::string name;
    std::string suffix;
    if (!d.parseRequest()) return;
    JobEdit* edit = editorOf(d, robot);
    if (!edit || !jobNameArgs(d, "jobName", name, "suffixname", suffix)) return;
    const int result = edit->openJob(name, suffix);
    if (result == JobEdit::OPEN_FAILED) {
        d.parseState = PARSE_PARAM_ERROR;
    } else if (result == JobEdit::OPEN_DONE) {
        if (std::shared_ptr<RobotJob> job = getRobotJob(robot))
            job->firstLineIoOutput(name, job->getCurrentRun().second);
    }
}

void copyJobCommand(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int robot = 0;
    std::string oldName;
    std::string newName;
    std::string suffix;
    if (editorOf(d, robot) && jobNameArgs(d, "oldjobName", oldName, "suffixname", suffix) &&
        jobNameArgs(d, "newjobName", newName, "suffixname", suffix)) {
        std::shared_ptr<RobotJob> job = getRobotJob(robot);
        if (!job || !job->copyJobFile(oldName, newName, suffix)) d.parseState = PARSE_PARAM_ERROR;
    }
    armBackUp();
}

void clearJobsCommand(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest()) return;
    JobEdit* edit = editorOf(d, robot);
    if (!edit) return;
    edit->clearJobFile();
    if (changeMainProgram(d, robot, nullptr, Json::Value(""))) clearFirstLineOutput(robot);
    armBackUp();
}

void setMainProgramCommand(Dispatcher& d)
{
    int robot = 0;
    std::string name;
    if (!d.parseRequest() || !editorOf(d, robot) || !d.stringArg("jobName", name)) return;
    std::string path;
    // An empty name clears the main program; any other must be a job name.
    if (!name.empty() && !jobFilePath("", name, ".JBR", path)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (changeMainProgram(d, robot, nullptr, Json::Value(name))) armBackUp();
}

void queryMainProgramCommand(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !editorOf(d, robot)) return;
    if (!dispatchRobots().readModelFile(robot, d.fileJson)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    d.replyJson["robot"] = d.requestJson["robot"];
    const Json::Value& name = d.fileJson["mainProgram"]["jobName"];
    d.replyJson["jobName"] = name.isString() ? name : Json::Value("");
    d.sendReply(0x3119);
}

// An instruction of an insert or replace that may not become a line is answered and never
// reaches the editor; a request without a job or an instruction is the editor's to refuse.
bool refuseLine(Dispatcher& d, const JobEdit& edit)
{
    static const char kCmd[] = "cmd";
    const Json::Value* cmd = d.requestJson.isObject() ? d.requestJson.find(kCmd, kCmd + 3) : nullptr;
    if (!edit.hasJob() || cmd == nullptr || !cmd->isObject()) return false;
    const char* reason = instructionRefusal(*cmd, false);
    if (reason == nullptr) return false;
    log_e("robotJob", "作业指令被拒绝:%s", reason);
    d.parseState = PARSE_PARAM_ERROR;
    return true;
}

// A point of an add or change that cannot be taken is answered and never reaches the editor.
bool refusePoint(Dispatcher& d, const JobEdit& edit)
{
    if (!edit.hasJob()) return false;
    const char* reason = RobotPos::jsonRefusal(jsonMember(d.requestJson, "robotpos"));
    if (reason == nullptr) return false;
    log_e("robotJob", "作业点位被拒绝:%s", reason);
    d.parseState = PARSE_PARAM_ERROR;
    return true;
}

// The editing family hands the whole request to the editor and arms the backup clock
// whatever the result (the point change excepted).
template <int (JobEdit::*Edit)(const Json::Value&), bool ArmBackUp>
void editCommand(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest()) return;
    JobEdit* edit = editorOf(d, robot);
    if (!edit) return;
    // A runtime test: member pointers compare as constants in some builds only.
    const bool linesFromJson = Edit == &JobEdit::insertJobCommand || Edit == &JobEdit::modifyCommand;
    const bool pointFromJson = Edit == &JobEdit::addPosition || Edit == &JobEdit::modifyPosition;
    const bool refused = (linesFromJson && refuseLine(d, *edit)) || (pointFromJson && refusePoint(d, *edit));
    if (!refused) (edit->*Edit)(d.requestJson);
    if (ArmBackUp) armBackUp();
}

void currentRunLineCommand(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const Json::Value& robot = d.requestJson["robot"];
    if (!robot.isInt() || robot.asInt() < 1 || robot.asInt() > 4) return;
    std::shared_ptr<RobotJob> job = getRobotJob(robot.asInt());
    if (job && job->getRobot()) job->sendCurrentRunLine(robot.asInt());
}

}  // namespace

void registerJobEditCommands(Dispatcher& d)
{
    d.addHandler(0x3111, removeJobCommand);
    d.addHandler(0x3112, renameJobCommand);
    d.addHandler(0x3113, createJobCommand);
    d.addHandler(0x3114, openJobCommand);
    d.addHandler(0x3115, copyJobCommand);
    d.addHandler(0x3116, clearJobsCommand);
    d.addHandler(0x3117, setMainProgramCommand);
    d.addHandler(0x3118, queryMainProgramCommand);
    d.addHandler(0x3121, editCommand<&JobEdit::insertJobCommand, true>);
    d.addHandler(0x3122, editCommand<&JobEdit::modifyCommand, true>);
    d.addHandler(0x3123, editCommand<&JobEdit::deleteJobCommand, true>);
    d.addHandler(0x3124, editCommand<&JobEdit::addPosition, true>);
    d.addHandler(0x3125, editCommand<&JobEdit::modifyPosition, false>);
    d.addHandler(0x3127, editCommand<&JobEdit::modifyJobVar, true>);
    d.addHandler(0x3503, currentRunLineCommand);
}
