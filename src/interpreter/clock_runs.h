#pragma once
// Job clocks: 32 stopwatches shared by all robots that CLKSTART, CLKSTOP and CLKRESET open,
// close and zero. An open clock counts the time its program runs and writes it in seconds
// into a double variable; the task "CLKupdate" follows the programs' run states and writes
// the times about every 100 ms while anything is open.
#include <cstdint>

#include "interpreter/cmd_run.h"
#include "joblang/var_value.h"

class CLKCmdRun : public CmdRun {
public:
    explicit CLKCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    int varType = 0;  // CLKSTART: 1 a global variable, 0 one of the program's own
    int operation = 0;  // 1 CLKSTART, 2 CLKSTOP, 3 CLKRESET
    int clockIndex = 0;  // ID - 1
    VarName variable;
};

// Body of the task "CLKupdate".
void* clkupdateTask(void* arg);

namespace interp {

constexpr int kJobClocks = 32;

// Ends the clocks of the robot's programs (the job manager clears its run state): a running
// clock writes its final time, and every one is closed so that its ID is free.
void clearJobClocks(int robot);

// One round of the clock task; false when nothing is open and no robot's job is followed.
bool jobClockRound();

// What a clock holds (tests and diagnostics); id 1 to 32.
struct JobClockView {
    int64_t totalMs = 0;
    int state = 0;  // 0 closed, 1 paused, 2 running
    int robot = 0;
};
JobClockView jobClock(int id);
bool jobClockTaskRunning();

void registerClockCmdRuns(void (*reg)(int, CmdRunFactory));

}  // namespace interp
