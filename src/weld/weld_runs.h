#pragma once
// The run objects of the arc-welding instructions: ARCON, ARCOFF, ARCSET, WVON, WVOFF and
// FEEDWIRE, and ARCBUILTIN.
#include "interpreter/cmd_run.h"

class ARCCmdRun : public CmdRun {
public:
    explicit ARCCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int arcParaNum = 0;
    double values[3] = {};  // ARCSET current, ARCSET voltage, FEEDWIRE time
    int partner = -1;
};

class ARCBUILTINCmdRun : public CmdRun {
public:
    explicit ARCBUILTINCmdRun(const Command& command);
    void run(int robot, JobRun& run) override;

    int id = 0;
    double value = 0.0;
};

namespace weldcraft {
// Registers the run classes with the interpreter's run registry.
void registerWeldRuns();
}  // namespace weldcraft
