#pragma once
// POS_REACHABLE: whether the robot could reach a position, by a joint move or by a straight
// line from where it is; the answer (1 or 0) goes into a variable and nothing moves.
#include <string>

#include "interpreter/cmd_run.h"
#include "joblang/var_value.h"

class ArrivalJudgeCmdRun : public CmdRun {
public:
    explicit ArrivalJudgeCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    std::string posName;
    VarName result;
    int form = 0;  // 0 MOVJ, 1 MOVL
};

namespace interp {

void registerArrivalCmdRuns(void (*reg)(int, CmdRunFactory));

}  // namespace interp
