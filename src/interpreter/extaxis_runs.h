#pragma once
// Run objects of the sections that run beside the robot's moves: an external axis following
// the robot's linear speed or turning at a constant speed (EXTMOV ... ENDEXTMOV), an electronic
// gear (GEARIN ... ENDGEARIN), the linear speed copied into a variable (READLINEAR ...
// ENDREADLINEAR), and the choice of the external axes' sync group (SWITCHSYNC). The checks
// pair each opener with its closer once; the runs only start and end the robot's tasks.
#include "interpreter/cmd_run.h"
#include "joblang/var_value.h"

// EXTMOV (142), ENDEXTMOV (143).
class MovFollowCmdRun : public CmdRun {
public:
    explicit MovFollowCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int axis = 0;
    int mode = 0;  // 0 follow the robot, 1 constant speed
    VarName variable;
    double constantSpeed = 0.0;
    int speedKind = 0;  // mode 1: 0 constant, 1 variable
    double followFactor = 0.0;
    int partner = -1;
};

// GEARIN (146), ENDGEARIN (148).
class GearInCmdRun : public CmdRun {
public:
    explicit GearInCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int masterAxis = 0;
    int followerAxis = 0;
    double ratio = 0.0;
    int partner = -1;
};

// READLINEAR (144), ENDREADLINEAR (145).
class ReadLinearVelCmdRun : public CmdRun {
public:
    explicit ReadLinearVelCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int varKind = 0;
    VarName variable;
    int partner = -1;
};

// SWITCHSYNC (49).
class SWITCHSYNCCmdRun : public CmdRun {
public:
    explicit SWITCHSYNCCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int m_syncGroup = 0;
};

namespace interp {

void registerExtAxisCmdRuns(void (*reg)(int, CmdRunFactory));

}  // namespace interp
