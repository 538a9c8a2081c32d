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

namespace interp {

void registerFrameCmdRuns(void (*reg)(int, CmdRunFactory));

}  // namespace interp
