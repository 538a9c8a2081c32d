// File and job-file requests of the command channel: transfers opened here move their data on
// the file channel; the job files of every robot with their digests; the log files (logging
// pauses while the pendant fetches them); the running position in job files.
#include <json/value.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/elog_async.h"
#include "foundation/log/elog_file.h"
#include "foundation/ports/pendant_port.h"
#include "jobs/controller.h"
#include "jobs/job_edit.h"
#include "jobs/robot_job.h"
#include "pendant/file_transfer.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

constexpr int JOB_FILES_PER_PAGE = 5;

// Prefers the global controller object and turns to the singleton while that pointer is null.
int controllerRobotNumber()
{
    return controller ? controller->getRobotNumber() : Controller::getInstance()->getRobotNumber();
}

void uploadRequest(Dispatcher& d)
{
    std::string name;
    int size = 0;
    if (!d.parseRequest() || !d.stringArg("name", name) || !d.intArg("size", size)) return;
    if (name.empty() || size <= 0) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    FileTransfer* ft = filetrans::fileTransfer();
    // Without a transfer object the pendant is told "busy", the same answer as for a transfer in
    // progress. Every result other than opened or busy becomes "empty", a refused name included;
    // that one is reported separately after the reply.
    const FileTransfer::UploadOpen opened = ft ? ft->openUpload(name, size) : FileTransfer::UPLOAD_BUSY;
    d.replyJson["answer"] = opened == FileTransfer::UPLOAD_OPENED ? "yes"
                            : opened == FileTransfer::UPLOAD_BUSY ? "busy"
                                                                  : "empty";
    d.sendReply(0x5502);
    // A name that is not allowed, as the file channel answers it.
    if (opened == FileTransfer::UPLOAD_REFUSED) filetrans::reportUploadRefused(name, size);
}

void downloadRequest(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const Json::Value& name = d.requestJson["name"];
    if (FileTransfer* ft = filetrans::fileTransfer()) {
        // A "name" that is missing or not a string is passed on as an empty string, not refused
        // here, and startSendOneFile fills in the reply.
        ft->startSendOneFile(name.isString() ? name.asString() : std::string(), d.replyJson);
    } else {
        d.replyJson["name"] = name;
        d.replyJson["answer"] = "busy";
        d.replyJson["size"] = 0;
    }
    d.sendReply(0x5505);
}

void fileList(Dispatcher& d)
{
    bool isExport = false;
    if (!d.parseRequest() || !d.boolArg("isExport", isExport)) return;
    std::vector<std::string> names;
    if (FileTransfer* ft = filetrans::fileTransfer()) ft->getFileList(names, isExport);
    d.replyJson["filenum"] = static_cast<Json::UInt>(names.size());
    // "filelist" comes into being with the first append, so an empty listing has "filenum" 0 and
    // no "filelist" member.
    for (const std::string& n : names) d.replyJson["filelist"].append(n);
    d.sendReply(0x5508);
}

// Answers in three steps: one 0x5533 with file counts and folders, then 0x5534 pages for each
// configured robot, then an empty 0x5535 as the end mark. The names are read once and kept in
// lists, so the pages match the counts sent before them; the digests are taken while the pages are
// built.
void jobFileList(Dispatcher& d)
{
    const int robots = configuredRobots();
    std::vector<std::string> lists[MAX_ROBOT_NUM];
    std::shared_ptr<RobotJob> jobs[MAX_ROBOT_NUM];
    // Runs over all MAX_ROBOT_NUM slots so that both arrays have a fixed length; slots without a
    // robot report 0 files and an empty folder.
    for (int i = 0; i < MAX_ROBOT_NUM; ++i) {
        std::string folder;
        int count = 0;
        const auto slot = static_cast<size_t>(i);
        if (i < robots) jobs[slot] = getRobotJob(i + 1);
        if (jobs[slot]) count = jobs[slot]->getJobFileList(folder, lists[slot]);
        d.replyJson["jobfilenum"][i] = count;
        d.replyJson["absolutepath"][i] = folder;
    }
    d.sendReply(0x5533);
    d.replyJson.clear();
    for (int r = 0; r < robots; ++r) {
        const auto slot = static_cast<size_t>(r);
        int k = 0;
        const std::vector<std::string>& names = lists[slot];
        for (size_t n = 0; n < names.size(); ++n) {
            Json::Value& entry = d.replyJson["jobfilelist"][k];
            entry["name"] = names[n];
            entry["MD5"] = jobs[slot] ? jobs[slot]->getJobFileMd5(names[n]) : std::string();
            ++k;
            // A full page is sent here just when more names follow; the rest goes out after the
            // loop. 12 files make pages of 5, 5 and 2, 10 make 5 and 5, and a robot without files
            // still gets one page with "listnum" 0.
            if (k == JOB_FILES_PER_PAGE && n + 1 < names.size()) {
                d.replyJson["robot"] = r + 1;
                d.replyJson["listnum"] = k;
                d.sendReply(0x5534);
                d.replyJson.clear();
                k = 0;
            }
        }
        d.replyJson["robot"] = r + 1;
        d.replyJson["listnum"] = k;
        d.sendReply(0x5534);
        d.replyJson.clear();
    }
    d.replyJson = Json::Value();
    pushSendCmd(0x5535, 0, nullptr, false);
}

void logFileList(Dispatcher& d)
{
    // Invalid data: nothing at all, logging goes on.
    Json::Value request;
    // Parses the payload directly instead of through parseRequest, so bad data leaves the parse
    // state alone. A negative length is taken as 0.
    if (!jsonutil::parseJsonText(std::string(d.payload(), static_cast<size_t>(std::max(0, d.payloadLength()))),
                                 request) ||
        !request.isObject() || !request["num"].isInt())
        return;
    const int num = request["num"].asInt();
    log_i("teachBox", "示教盒请求下载日志文件(num=%d)", num);
    // Comes after the log line above, so the request itself is still logged, and before the list
    // is built. The pause outlasts this handler.
    elog_async_output_block(true);
    getLogFileList(num, d.replyJson);
    d.sendReply(0x5543);
}

// The robot of a job-file request: the current one in single-robot mode, "robot" otherwise.
std::shared_ptr<RobotJob> selectedJob(Dispatcher& d, int& robot)
{
    // In mode 0 the request's "robot" is not consulted. The number chosen is also handed back
    // through robot, since jobStatus needs it after the job has been found.
    if (ControllerState::get().m_robotMode.load() == 0) {
        robot = controllerRobotNumber();
    } else if (!d.checkRobotNumber(robot, MAX_ROBOT_NUM)) {
        return nullptr;
    }
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    if (!job) d.parseState = PARSE_PARAM_ERROR;
    return job;
}

void jobStatus(Dispatcher& d)
{
    std::string name;
    if (!d.parseRequest() || !d.stringArg("jobfilename", name)) return;
    int robot = 0;
    // The job serves as a check here; the status itself is sent by the robot object.
    if (!selectedJob(d, robot)) return;
    if (std::shared_ptr<Robot> r = robotOfNumber(robot)) r->sendJobStatus(name);
}

void setCurrentRun(Dispatcher& d)
{
    std::string name;
    int num = 0;
    if (!d.parseRequest() || !d.stringArg("jobfilename", name) || !d.intArg("num", num)) return;
    int robot = 0;
    if (std::shared_ptr<RobotJob> job = selectedJob(d, robot)) job->setCurrentRun(name, num);
}

void currentRun(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    // Echoes the request's own "robot", which in single-robot mode need not be the robot whose
    // position is reported.
    d.replyJson["robot"] = d.requestJson["robot"];
    int robot = 0;
    if (std::shared_ptr<RobotJob> job = selectedJob(d, robot)) {
        const std::pair<std::string, int> run = job->getCurrentRun();
        d.replyJson["jobfilename"] = run.first;
        d.replyJson["num"] = run.second;
    }
    d.sendReply(0x9106);
    d.replyJson = Json::Value();
}

void resetRunStatus(Dispatcher& d)
{
    // The running-job check covers the controller's current robot, while the reset covers every
    // configured robot that has a job. 0x9108 goes out in both cases, so it does not show that a
    // reset took place.
    if (!d.refuseIfJobRunning(controllerRobotNumber())) {
        for (int i = 0; i < configuredRobots(); ++i) {
            std::shared_ptr<RobotJob> job = getRobotJob(i + 1);
            if (!job) continue;
            job->jobClearRunStatus();
            // The position goes back to no file and line number 1, after the run status is cleared
            // and before the robot's job editor is closed.
            job->setCurrentRun("", 1);
            if (JobEdit* edit = JobEdit::getJobEdit(i + 1)) edit->closeJob();
        }
    }
    pushSendCmd(0x9108, 0, nullptr, false);
}

}  // namespace

void registerFileCommands(Dispatcher& d)
{
    d.addHandler(0x5501, uploadRequest);
    d.addHandler(0x5504, downloadRequest);
    d.addHandler(0x5507, fileList);
    d.addHandler(0x5532, jobFileList);
    d.addHandler(0x5542, logFileList);
    d.addHandler(0x9102, jobStatus);
    d.addHandler(0x9104, setCurrentRun);
    d.addHandler(0x9105, currentRun);
    d.addHandler(0x9107, resetRunStatus);
}
