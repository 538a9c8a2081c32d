#pragma once
// Run objects of the position instructions: an item or an axis of a position read into a
// variable, a position copied, one or all axis values changed. A position is named by its
// letter and full number (P001, P1005) and looked up in the run's positions first, then
// among the robot's global positions; an indirect name (P$I005) takes its number from an
// int variable when the instruction runs.
#include <string>

#include "interpreter/cmd_run.h"
#include "joblang/var_value.h"

// READPOSMSG (171).
class POSREADMSGCmdRun : public CmdRun {
public:
    explicit POSREADMSGCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    VarName variable;
    std::string posName;
    int item = 0;  // 0 TCS, 1 UCS, 2 CSTYPE, 3 ANGLEUNIT, 4 SHARP

private:
    // Everything after the entry steps; false when the run failed (reported).
    bool execute(int robot, JobRun& run, bool background);
};

// READPOS (90).
class POSREADCmdRun : public CmdRun {
public:
    explicit POSREADCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    VarName variable;
    std::string posName;
    int hasPos = 0;  // 0: CURPOS
    int posKind = 0;  // 0 direct, 1 indirect
    int coordType = 0;  // 0 joint, 1 BF, 2 TF, 3 UF
    int axis = 0;

private:
    // Everything after the entry steps; false when the run failed (reported).
    bool execute(int robot, JobRun& run, bool background);
};

// COPYPOS (116).
class POSCOPYCmdRun : public CmdRun {
public:
    explicit POSCOPYCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    int dstKind = 0;
    std::string dstName;
    int srcKind = 0;
    int hasSrc = 0;  // 0: CURPOS
    std::string srcName;

private:
    // Everything after the entry steps; false when the run failed (reported).
    bool execute(int robot, JobRun& run, bool background);
};

// POSADD / POSSUB / POSSET (91) and their ALL forms (138).
class POSOPCmdRun : public CmdRun {
public:
    static constexpr int kAxes = 7;
    explicit POSOPCmdRun(const Command& command);
    bool check(int robot, JobRun& run) override;
    void run(int robot, JobRun& run) override;
    void pthreadRun(int robot, JobRun& run) override;

    std::string posName;
    int coordType = 0;
    int axis = 0;  // single form: 1 to 7; all form: the operand count
    int operation = 0;  // 0 add, 1 subtract, 2 set
    int valueKinds[kAxes] = {};  // 0 number, else variable
    int posKind = 0;
    double values[kAxes] = {};
    VarName variables[kAxes];
    bool all = false;
    bool valuesRead = true;  // every number operand is a number

private:
    // Everything after the entry steps; false when the run failed (reported).
    bool execute(int robot, JobRun& run, bool background);
};

class POSSINGLEOPCmdRun : public POSOPCmdRun {
public:
    using POSOPCmdRun::POSOPCmdRun;
};

class POSALLOPCmdRun : public POSOPCmdRun {
public:
    using POSOPCmdRun::POSOPCmdRun;
};

namespace interp {

// The name an indirect operand keeps: P$I001 gives PI001; a text without "$" gives "".
std::string indirectPositionName(const std::string& text);
// "BF" 1, "TF" 2, "UF" 3, anything else 0 (joint).
int positionCoordType(const std::string& coord);
void registerPositionCmdRuns(void (*reg)(int, CmdRunFactory));

}  // namespace interp
