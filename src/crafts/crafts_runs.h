#pragma once
// The run objects of LASER_ON and LASER_OFF, SCREW and CRAFTLINE.
#include "interpreter/cmd_run.h"
#include "joblang/var_value.h"

class LASERCmdRun : public CmdRun {
public:
    explicit LASERCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int craftId = 1;
    int partner = -1;
};

class ScrewCmdRun : public CmdRun {
public:
    explicit ScrewCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int screwID = 1;
    int screwType = 0;
    VarName varName;
    double timer = 0;
};

class CraftLineCmdRun : public CmdRun {
public:
    explicit CraftLineCmdRun(const Command& command);
    void run(int robot, JobRun& run) override;

    int line = 1;
};

namespace Crafts {
// The screwdriver's abort test: the robot's (1-based) job no longer runs.
bool isJobNotRunning(int robot);
void registerCraftsRuns();
}  // namespace Crafts
