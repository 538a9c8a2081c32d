// The road of a job start: the Controller queues it in the robot's start task, which asks
// the robot's job manager whether and how the job may start.
#include <memory>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"

namespace {

// Runs each accepted job start on a task of its own, so the caller does not wait for the job
// manager's decision. Each robot from 1 to 4 has one slot in m_startJobTask, at index robot - 1,
// which admits one start at a time. The slot is taken before the task is created, receives the
// handle afterwards and is released once the body has returned. A start that finds its slot taken
// is answered with START_PREVIOUS_NOT_ENDED and dropped.
const TaskInfo kStartRobotJob{"startRobotJob", 89, 16384};

struct StartArg {
    Controller* controller;
    std::unique_ptr<JobStartRequest> request;
};

void* startRobotJobEntry(void* p)
{
    // Takes over the argument, so it is freed when the task function returns, after its robot
    // number was last used.
    std::unique_ptr<StartArg> arg(static_cast<StartArg*>(p));
    arg->controller->startRobotJobBody(*arg->request);
    arg->controller->clearStartJobTask(arg->request->robot);
    return nullptr;
}

}  // namespace

bool Controller::startJobTaskActive(int robot) const
{
    if (robot < 1 || robot > 4) return false;
    return m_startJobTask[robot - 1].busy();
}

void Controller::clearStartJobTask(int robot)
{
    if (robot >= 1 && robot <= 4) m_startJobTask[robot - 1].release();
}

void Controller::startRobotJobTask(const JobStartRequest& request)
{
    ControllerState& st = ControllerState::get();
    log_i("robotJob",
          "执行startRobotJobTask命令(mode=%d,num=%d,name=%s,suffix=%s,line=%d,stepRunSum = %d,index=%d,con=%d,"
          "nofile=%d,safepos=%d,teach=%d,call=%s,cb=%d)",
          st.m_robotMode.load(), request.robot, request.jobName.c_str(), request.suffix.c_str(), request.line,
          request.stepRunSum, request.index, request.continueRun ? 1 : 0, request.noFileRun ? 1 : 0,
          request.judgeSafePos ? 1 : 0, request.teach, request.call.c_str(), request.callback ? 1 : 0);
    std::shared_ptr<RobotJob> job = getRobotJob(request.robot);
    if (!job || !job->getRobot()) return;

    if (!m_startJobTask[request.robot - 1].tryTake()) {
        MessageRecord record(MSG_PREVIOUS_NOT_ENDED, st.m_robotNumber.load());
        sendMsgToTeachBox(record, false);
        log_w("teachBox", "%s", record.text.c_str());
        request.callBack(START_PREVIOUS_NOT_ENDED);
        return;
    }
    // The task gets its own copy of the request, because the caller's may be gone before the task
    // reads it.
    auto* arg = new StartArg{this, std::make_unique<JobStartRequest>(request)};
    TaskInfo info = kStartRobotJob;
    info.name += std::to_string(request.robot);
    TaskHandle handle = createTask(info, startRobotJobEntry, arg);
    if (!handle) {
        // No task took over the argument, so it is freed here, and the slot is given back;
        // otherwise later starts of this robot would be refused.
        delete arg;
        m_startJobTask[request.robot - 1].release();
        return;
    }
    m_startJobTask[request.robot - 1].publish(handle);
}

void Controller::startRobotJobBody(const JobStartRequest& request)
{
    std::shared_ptr<RobotJob> job = getRobotJob(request.robot);
    if (!job) return;
    // 1 resumes the job that is already there, 0 begins a new run; with other values nothing is
    // started here.
    const int r = job->judgeProgramRunStatus(request);
    if (r == 1) {
        request.callBack(START_OK);
        job->robotJobRestart();
        job->continueAllLocalPthread();
    } else if (r == 0) {
        job->startRun(request);
    }
}
