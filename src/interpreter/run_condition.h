#pragma once
// The run form of an instruction's condition (IF, ELSEIF, WHILE, UNTIL, WAIT, JUMP ... WHEN)
// and its evaluation against job variables, global variables and IO.
#include "foundation/messages/message_record.h"
#include "joblang/var_value.h"

class CommandCondition;
class JobRun;

class RunCondition {
public:
    // Operand kinds of the run form.
    enum Kind { NONE = 0, VARIABLE = 1, DIGITAL_IN = 2, ANALOG_IN = 3, DIGITAL_OUT = 4 };

    RunCondition() = default;
    explicit RunCondition(const CommandCondition& condition) { set(condition); }
    void set(const CommandCondition& condition);

    // False (MSG_UNKNOWN_VARIABLE in message) when a variable operand has no valid name. Ports are
    // read only by the evaluation.
    bool check();

    int leftKind = 0;
    VarName varName;
    int leftPort = 0;
    int mode = 0;  // 1 ==, 2 <, 3 >, 4 <=, 5 >=, 6 !=
    int rightKind = 0;
    double addVarNum = 0;
    VarName addVarName;
    int rightPort = 0;
    bool hasMessage = false;  // the last check or evaluation failed; message says why
    MessageRecord message;
};

namespace interp {

// Reads both operands and compares them; false with hasMessage set when an IO read failed
// (MSG_DIN_NOT_READ and MSG_AIN_NOT_READ are sent at once, MSG_DOUT_NOT_READ is left in the message
// for the caller).
bool evaluateCondition(RunCondition& condition, int robot, JobRun& run);

// Kind mapping of the condition's keyType / desType.
int runConditionKind(int commandKind);

// IO reads of conditions; the IO layer installs its functions. Without them every read fails.
struct ConditionIo {
    int (*digitalIn)(int port) = nullptr;  // 0 or 1, -1 unreadable
    double (*analogIn)(int port) = nullptr;  // -1.0 unreadable
    int (*digitalOut)(int port) = nullptr;  // 0 or 1, 255 unreadable
};
void setConditionIo(const ConditionIo& io);

}  // namespace interp
