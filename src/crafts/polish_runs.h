#pragma once
// The run objects of POLISH_EDGE, a move that starts an edge and runs its first passes, and
// of POLISH_CONTINUE and POLISH_OFF, which run more passes and end the edge.
#include "interpreter/cmd_run.h"
#include "interpreter/move_runs.h"

class POLISHEDGECmdRun : public MoveCmdRun {
public:
    using MoveCmdRun::MoveCmdRun;
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
};

class POLISHCmdRun : public CmdRun {
public:
    explicit POLISHCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int polishID = 1;
    int partner = -1;  // POLISH_OFF: the POLISH_EDGE that closes on it
    int times = 0;
    double angle = 0;
    int time = 0;
};

namespace PolishSpace {
void registerPolishRuns();
}  // namespace PolishSpace
