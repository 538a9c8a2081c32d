#pragma once
// What the identification and its gravity run ask of robot 1's job: the operating mode, the
// job's run status, and a no-file run of the instructions just handed to the job.
#include <memory>

#include "jobs/controller.h"
#include "jobs/job_start_request.h"
#include "jobs/robot_job.h"

namespace identjob {

inline int teachState()
{
    const Controller* c = Controller::getInstance();
    return c != nullptr ? c->getTeachState() : -1;
}

inline int runStatus()
{
    const std::shared_ptr<RobotJob> job = robotJobs[0];
    return job ? job->jobRunState().programRunStatus.load() : 0;
}

// In teach mode only: the run of the instructions handed over, judged from a safe position.
inline void startNoFileRun(int robot)
{
    if (teachState() != 0) return;
    JobStartRequest request(robot, "", "");
    request.line = 1;
    request.stepRunSum = 1;
    request.index = 0;
    request.continueRun = false;
    request.noFileRun = true;
    request.judgeSafePos = true;
    request.teach = -1;
    if (Controller* c = Controller::getInstance()) c->startRobotJobTask(request);
}

}  // namespace identjob
