// The background forms of TIMER and of the job-control instructions PAUSERUN, CONTINUERUN,
// STOPRUN and RESTARTRUN: a background program times its own waits and acts on the job and
// on the local background programs of its robot.
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/flow_runs.h"
#include "interpreter/job_run.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "jobs/robot_job.h"

namespace {

// STOPRUN waits for the job's tasks to be cancelled; a stop that never gets there (the job
// ended by itself meanwhile) must not hold the program for ever.
constexpr int kStopPollLimit = 1000;

}  // namespace

void TimerCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    if (interp::logsBackground(run))
        log_i("robotJob", "机器人%d后台程序%s开始执行指令TIME ---(timer=%f,m_varName=%s)", robot, run.jobName_.c_str(),
              seconds, variable.toString().c_str());
    const double t = fromVariable ? interp::readVariable(run, variable) : seconds;
    int count = 0;
    for (;;) {
        if (run.stopFlag_.load()) return;
        if (run.pauseFlag_.load()) {
            sleepMs(10);
            continue;
        }
        sleepMs(10);
        ++count;
        if (count + 0.1 >= t * 100) break;
    }
    if (!run.stopFlag_.load()) run.advance();
}

void ProgramOPCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    IRunHost* h = run.host();
    if (!job || !h) return;
    JobRunState& rs = job->mutableJobRunState();
    const bool global = run.jobSuffix_ == ".JBPG";
    const bool jobPresent = rs.programRunStatus.load() != JOB_STOPPED;
    const bool teach = ControllerState::get().m_teachState.load() == 0;
    auto rampSleep = [&] { sleepMs(static_cast<unsigned>(3 * h->robotFacts().stopRampCycles)); };
    const char* name = run.jobName_.c_str();
    switch (type) {
    case T_PAUSERUN:
        log_i("robotJob", "机器人%d后台程序%s开始执行指令PAUSERUN (type=%d,jobname=%s)", robot, name, targetKind,
              programName.c_str());
        if (!jobPresent) break;
        if (targetKind == 0 || targetKind == 1) {
            if (targetKind == 0) job->pauseAllLocalPthread();
            if (!rs.stopRequest.load()) job->robotJobStop();
            rampSleep();
        } else if (targetKind == 2) {
            job->pauseOnePthread(false, programName);
            sleepMs(1);
        }
        break;
    case T_CONTINUERUN:
        log_i("robotJob", "机器人%d后台程序%s开始执行指令CONTINUERUN (type=%d,jobname=%s)", robot, name, targetKind,
              programName.c_str());
        if (targetKind == 1) {
            if (!teach && rs.programRunStatus.load() == JOB_PAUSED) {
                job->robotJobRestart();
                rampSleep();
            }
        } else if (targetKind == 2 && jobPresent) {
            job->continueOnePthread(false, programName);
            sleepMs(1);
        }
        break;
    case T_STOPRUN:
        log_i("robotJob", "机器人%d后台程序%s开始执行指令STOPRUN", robot, name);
        if (!jobPresent) break;
        job->startStopRunRobotJobTask();
        sleepMs(1);
        // The cancel is a short pulse of the stop task: a job already cleared ends the wait too.
        for (int i = 0; i < kStopPollLimit && !run.stopFlag_.load(); ++i) {
            if (job->cancelRobotTask() || rs.programRunStatus.load() == JOB_STOPPED) break;
            sleepMs(10);
        }
        if (!global) return;
        break;
    default:
        log_i("robotJob", "机器人%d后台程序%s开始执行指令RESTARTRUN", robot, name);
        if (!teach && jobPresent) {
            job->startRestartRunningTask();
            sleepMs(5);
            if (!global) return;
        } else {
            sleepMs(5);
        }
        break;
    }
    if (!run.stopFlag_.load()) run.advance();
}
