#pragma once
// What the identification and its gravity run ask of robot 1's job: the operating mode, the
// job's run status, and a no-file run of the instructions just handed to the job.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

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

namespace detail {

// The verdict of the latest start asked for; each start has its own number, so a late answer
// to an earlier one is not taken for it.
struct StartVerdict {
    std::mutex lock;
    std::condition_variable changed;
    int number = 0;
    int status = -1;
};

inline StartVerdict& startVerdict()
{
    static StartVerdict verdict;
    return verdict;
}

inline void takeStartVerdict(int status, int, const std::string*, int number)
{
    StartVerdict& v = startVerdict();
    {
        const std::lock_guard<std::mutex> hold(v.lock);
        if (number != v.number || v.status >= 0) return;
        v.status = status;
    }
    v.changed.notify_all();
}

}  // namespace detail

// In teach mode only: the run of the instructions handed over, judged from a safe position.
// Returns once the job has taken the start (true) or refused it: the caller's next
// instructions must not replace these before they run, and a loaded controller may take well
// over the caller's first look at the run status to begin.
inline bool startNoFileRun(int robot, int verdictMs = 10000)
{
    if (teachState() != 0) return false;
    Controller* c = Controller::getInstance();
    if (c == nullptr) return false;
    detail::StartVerdict& v = detail::startVerdict();
    int number = 0;
    {
        const std::lock_guard<std::mutex> hold(v.lock);
        number = ++v.number;
        v.status = -1;
    }
    JobStartRequest request(robot, "", "");
    request.line = 1;
    request.stepRunSum = 1;
    request.index = 0;
    request.continueRun = false;
    request.noFileRun = true;
    request.judgeSafePos = true;
    request.teach = -1;
    request.userArg = number;
    request.callback = &detail::takeStartVerdict;
    c->startRobotJobTask(request);
    std::unique_lock<std::mutex> hold(v.lock);
    v.changed.wait_for(hold, std::chrono::milliseconds(verdictMs), [&] { return v.number != number || v.status >= 0; });
    return v.number == number && v.status == START_OK;
}

}  // namespace identjob
