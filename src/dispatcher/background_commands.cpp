// Background programs and appended instructions: the self-start global program's name,
// starting, stopping and listing the global programs, and the append-run mode of robot 1.
#include <json/value.h>

#include <memory>
#include <string>
#include <vector>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "joblang/job_text.h"
#include "jobs/robot_job.h"

namespace {

// "name" of 0x50c1: empty (no self-start program) or a program name of the job folder.
bool selfStartNameArg(Dispatcher& d, std::string& name)
{
    if (!d.stringArg("name", name)) return false;
    if (name.empty() || joblang::isSafeJobName(name)) return true;
    d.parseState = PARSE_PARAM_ERROR;
    return false;
}

void selfStartNameSet(Dispatcher& d)
{
    int robot;
    std::string name;
    if (!d.parseRequest() || !d.checkRobotNumber(robot, 0, true) || !selfStartNameArg(d, name)) return;
    DispatchRobots& robots = dispatchRobots();
    if (!robots.readModelFile(robot, d.fileJson)) return;
    d.fileJson["globalPthread"]["jobname"] = name;
    robots.modifyModelFile(robot, d.fileJson);
    if (std::shared_ptr<RobotJob> job = getRobotJob(robot)) job->setSelfStartPthreadName(name);
}

void selfStartNameQuery(Dispatcher& d)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot, 0, true)) return;
    d.replyJson["robot"] = d.requestJson["robot"];
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    d.replyJson["name"] = job ? job->getSelfStartPthreadName() : std::string();
    d.sendReply(0x50c3);
}

void globalProgramsRun(Dispatcher& d)
{
    int robot;
    bool start;
    if (!d.parseRequest() || !d.checkRobotNumber(robot, 0, true) || !d.boolArg("type", start)) return;
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    if (!job) return;
    if (start) {
        job->startGlobalPthread();
    } else {
        job->stopAllPthread(true);
    }
}

void globalProgramsQuery(Dispatcher& d)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot, 0, true)) return;
    bool hasRun = false;
    bool runName = false;
    if (d.hasArg("hasRun") && !d.boolArg("hasRun", hasRun)) return;
    if (d.hasArg("runName") && !d.boolArg("runName", runName)) return;
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    if (!job) return;
    if (hasRun) d.replyJson["hasRun"] = job->hasAnyGlobalPthread();
    if (runName) {
        const std::vector<std::string> names = job->getGlobalPthreadNames();
        if (!names.empty()) {
            Json::Value& list = d.replyJson["runName"];
            list = Json::Value(Json::arrayValue);
            for (const std::string& name : names) list.append(name);
        }
    }
    d.replyJson["robot"] = d.requestJson["robot"];
    d.sendReply(0x50c6);
}

// The append run always works on robot 1; "robot" is only echoed.
void appendRunModeSet(Dispatcher& d)
{
    bool open;
    if (!d.parseRequest() || !d.boolArg("open", open)) return;
    std::shared_ptr<RobotJob> job = getRobotJob(1);
    bool isOpen = false;
    if (job) {
        // The switch to run mode is the pendant's checked one: every run and append run
        // of the robots ends first.
        if (open && ControllerState::get().m_teachState.load() != MODE_RUN) changeOperatingMode(MODE_RUN);
        isOpen = job->setAppendRunMode(open);
    }
    d.replyJson["open"] = isOpen;
    if (d.hasArg("robot")) d.replyJson["robot"] = d.requestJson["robot"];
    d.sendReply(0x50b3);
}

void appendInstructions(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    std::shared_ptr<RobotJob> job = getRobotJob(1);
    const Json::Value* data = d.requestJson.isMember("data") ? &d.requestJson["data"] : nullptr;
    if (!data || !data->isArray()) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    // A batch is run whole or not at all: one element that is no instruction it can run
    // refuses it, whether the append run is open or not.
    for (const Json::Value& element : *data) {
        if (const char* reason = instructionRefusal(element, true)) {
            log_e("teachBox", "追加运行指令被拒绝:%s", reason);
            d.parseState = PARSE_PARAM_ERROR;
            return;
        }
    }
    if (!job) return;
    (void)job->runAppendInstrArray(*data);
}

}  // namespace

void registerBackgroundCommands(Dispatcher& d)
{
    d.addHandler(0x50b1, appendRunModeSet);
    d.addHandler(0x50b4, appendInstructions);
    d.addHandler(0x50c1, selfStartNameSet);
    d.addHandler(0x50c2, selfStartNameQuery);
    d.addHandler(0x50c4, globalProgramsRun);
    d.addHandler(0x50c5, globalProgramsQuery);
}
