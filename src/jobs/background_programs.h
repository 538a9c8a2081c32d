#pragma once
// Background programs: job-language programs that run in a task of their own beside the
// robot's job, a local one (".JBP") belonging to the job run that started it, a global one
// (".JBPG") independent of it. Each instruction runs through its run object's pthreadRun.
#include <cstddef>
#include <memory>
#include <string>

#include "interpreter/cmd_run.h"

class JobRun;
class RobotJob;

// PTHREAD_START (88), PTHREAD_END (89) and PTHREAD_ENDALL (112).
class PTHREADCmdRun : public CmdRun {
public:
    explicit PTHREADCmdRun(const Command& command);
    ~PTHREADCmdRun() override;
    // PTHREAD_START: refuses a global program starting a local one and the reverse, and
    // loads and pre-checks the target once, ahead of the run.
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    std::string name;
    bool global = false;
    std::shared_ptr<JobRun> program;
};

namespace interp {

// Body of a background program's task: runs the list once from the top, until its end, a
// stop or (local) the job's quit.
void jobPthreadRun(const std::shared_ptr<JobRun>& program, std::shared_ptr<RobotJob> job = nullptr);
// The pre-check of a background program: allowed kinds only, every entry's check.
bool checkPthreadRunList(JobRun& program);

void registerPthreadCmdRuns(void (*reg)(int, CmdRunFactory));
// The deepest stack a background program's task has used so far (bytes; 0 unmeasured).
size_t pthreadStackHighWater();

}  // namespace interp
