#pragma once
// Run objects of flow and program control: IF blocks, WHILE loops, LABEL and JUMP, UNTIL
// blocks, WAIT, TIMER, CALL and the pause, continue, stop and restart of programs. The
// block checks pair every start with its end once before the run and store the 0-based
// run-list positions (-1 unresolved); the runs only follow them.
#include <semaphore.h>

#include <atomic>
#include <memory>
#include <string>

#include "interpreter/cmd_run.h"
#include "interpreter/run_condition.h"
#include "joblang/var_value.h"

class WHILECmdRun : public CmdRun {
public:
    explicit WHILECmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    RunCondition condition;
    int partner = -1;  // WHILE: its ENDWHILE; ENDWHILE: its WHILE
};

class IFCmdRun : public CmdRun {
public:
    explicit IFCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    RunCondition condition;
    int nextBranch = -1;  // next ELSEIF, ELSE or ENDIF of the chain; 0 for a matched ENDIF
    bool skip = true;  // pass this branch without testing it
};

class JUMPCmdRun : public CmdRun {
public:
    explicit JUMPCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    RunCondition condition;
    std::string label;
    bool conditional = false;
    int target = -1;  // the LABEL
};

class WaitCmdRun : public CmdRun {
public:
    explicit WaitCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    RunCondition condition;
    double timeout = 0;  // seconds; 0 or less waits without limit
    int now = 0;
};

class UNTILCmdRun : public CmdRun {
public:
    explicit UNTILCmdRun(const Command& command);
    ~UNTILCmdRun() override;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    RunCondition condition;
    int partner = -1;  // UNTIL: its ENDUNTIL; ENDUNTIL: its UNTIL
    std::atomic<bool> reached{false};
    sem_t endSem;
};

class TimerCmdRun : public CmdRun {
public:
    explicit TimerCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;  // flow_background_runs.cpp

    int fromVariable = 0;
    double seconds = 0;
    VarName variable;
};

class CallCmdRun : public CmdRun {
public:
    explicit CallCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    std::string jobName;
    std::shared_ptr<JobRun> called;
};

class ProgramOPCmdRun : public CmdRun {
public:
    explicit ProgramOPCmdRun(const Command& command);
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;  // flow_background_runs.cpp

    int targetKind = 0;  // 0 all, 1 main program, 2 one background program by name
    std::string programName;
    bool global = false;
};

namespace interp {

// Body of the UNTIL watcher task.
void untilCheck(UNTILCmdRun& until, int robot, JobRun& run);

}  // namespace interp
