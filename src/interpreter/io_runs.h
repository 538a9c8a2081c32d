#pragma once
// Run objects of the IO instructions: DOUT, DIN, AOUT, AIN and READ_DOUT (IOCmdRun), with the
// timed reset of a DOUT; PULSEOUT (PulseCmdRun); AITOON and AITOOFF (AITOCmdRun), whose
// mapping task writes a·v²+b·v+c of an analog input to an analog output every 200 ms.
#include <string>

#include "interpreter/cmd_run.h"
#include "joblang/var_value.h"

class IOCmdRun : public CmdRun {
public:
    explicit IOCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    int groupKind = 0;  // 0 single port, 1 group of 4 ports, 2 group of 8
    int port = 0;  // port, or group number (1-based)
    bool valueFromVar = false;
    double time = 0.0;  // DOUT: seconds until the output is set back, 0 it stays
    double value = 0.0;
    VarName variable;
};

// What a timed DOUT's reset task needs, copied so that it does not depend on the run list,
// which may be released before the time has run.
struct IoRunTimerArgs {
    int robot = 1;
    int value = 0;  // the value written
    int groupKind = 0;
    int port = 0;
    double time = 0.0;
    bool globalProgram = false;
    std::string jobName;
};

// Body of the task "IORunTimer" (argument: an IoRunTimerArgs it frees).
void* ioRunTimerTask(void* arg);

class PulseCmdRun : public CmdRun {
public:
    explicit PulseCmdRun(const Command& command);
    void run(int robot, JobRun& run) override;

    int count = 0;
    int frequency = 0;
};

class AITOCmdRun : public CmdRun {
public:
    explicit AITOCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int aiPort = 1;
    int aoPort = 1;
    double a = 0.0;
    double b = 0.0;
    double c = 0.0;
    int partner = -1;  // 0-based run-list position of the paired instruction
};

namespace interp {

void registerIoCmdRuns(void (*reg)(int, CmdRunFactory));

// Whether a mapping task of the robot (1 to 4) is alive (tests).
bool aitoMappingActive(int robot);

}  // namespace interp
