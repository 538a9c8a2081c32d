#pragma once
// The offset section of the moves that follow (TOFFSETON ... TOFFSETOFF). The motion runs read
// the offset the section leaves in the job manager's run state.
#include "interpreter/cmd_run.h"
#include "joblang/var_value.h"

class TOFFSETCmdRun : public CmdRun {
public:
    static constexpr int kValues = 7;
    explicit TOFFSETCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int coordType = 0;  // 0 RF or UF#, 1 BF, 2 TF, 3 UF
    int kinds[kValues] = {};  // 0 constant, 1 variable
    double values[kValues] = {};
    VarName variables[kValues];
    bool constantsRead = true;  // every constant text is a number
    int partner = -1;  // run-list position of the matching TOFFSETON / TOFFSETOFF

private:
    bool checkValues(int robot, JobRun& run) const;
};

// SWITCHTOOL (47), SWITCHUSER (48).
class CoordCmdRun : public CmdRun {
public:
    explicit CoordCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    int valueType = 0;  // 0 constant
    int frameNumber = 0;
    int frameKind = 0;  // 0 tool, 1 user
    VarName variable;
};

// USERCOORD_TRANS (115): user frame c := a * b.
class CoordTransCmdRun : public CmdRun {
public:
    explicit CoordTransCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    int frames[3] = {1, 1, 1};
};

// USERFRAME_SET (95); ToolFraSetCmdRun the same for TOOLFRAME_SET (96).
class UsrFraSetCmdRun : public CmdRun {
public:
    explicit UsrFraSetCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    bool user = true;
    int frameNumber = 1;
    int component = 0;  // 1 to 6; 0 an unknown component
    int valueType = 0;  // 0 constant
    VarName variable;
    double value = 0.0;
    bool constantRead = true;
};

class ToolFraSetCmdRun : public UsrFraSetCmdRun {
public:
    using UsrFraSetCmdRun::UsrFraSetCmdRun;
};

namespace interp {

void registerFrameCmdRuns(void (*reg)(int, CmdRunFactory));

}  // namespace interp
