#pragma once
// Run objects of the variable, arithmetic, logic and setting instructions: VAR (the six
// declaration and assignment keywords), NUMOP (ADD ... ATAN), LOGICAL_OP, FORCESET, SPEED,
// MRESET and USERDEFINE; and the slot of the user-defined instruction handler.
#include <string>

#include "interpreter/cmd_run.h"
#include "joblang/var_value.h"

class VARCmdRun : public CmdRun {
public:
    explicit VARCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    VarName target;
    int sourceIsVar = 0;
    double constant = 0.0;
    VarName source;
};

class OPCmdRun : public CmdRun {
public:
    explicit OPCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;
    int compute(double t, double x, double& r) const;

    VarName target;
    int mode = 0;  // 1 ADD, 2 SUB, 3 MUL, 4 DIV, 5 MOD, 6 SIN, 7 COS, 8 ATAN
    int sourceIsVar = 0;
    double operand = 0.0;
    VarName source;
};

class LogicalOPCmdRun : public CmdRun {
public:
    explicit LogicalOPCmdRun(const Command& command);
    // Prepares the operands (run relies on it).
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    std::string firstText;
    std::string secondText;
    std::string firstCopy;
    std::string secondCopy;
    VarName first;
    VarName second;
    VarName answer;
    int mode = 1;  // 1 AND, 2 OR, 3 NOT
    int firstType = 0;  // 0 constant, 1..6 variables, 7 digital input
    int secondType = 0;
    int answerType = 0;
    bool secondConstant = false;
};

class ForceSetCmdRun : public CmdRun {
public:
    explicit ForceSetCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    int varType = 2;
    VarName variable;
};

class SysSettingCmdRun : public CmdRun {
public:
    explicit SysSettingCmdRun(const Command& command);
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    double speedRatio = 0.0;  // the percentage / 100
};

class MRESETCmdRun : public CmdRun {
public:
    explicit MRESETCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int axis = 0;  // 1..5, 0 every external axis
};

class USERDEFINECmdRun : public CmdRun {
public:
    explicit USERDEFINECmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;

    int id = 0;
};

// The user-defined instruction handler, called with the instruction id on the job task; null
// unregisters. One process-wide slot.
using UserDefineHandler = void (*)(int id);
void registerUserDefineHandler(UserDefineHandler handler);
UserDefineHandler userDefineHandler();

namespace interp {

void registerVarCmdRuns(void (*reg)(int, CmdRunFactory));

}  // namespace interp
