/*
 * Turns a parsed instruction condition into two operands and a comparison mode, then decides it
 * against job variables and IO. RunCondition::set fills the operands, check rejects variable
 * operands without a valid name, and evaluateCondition reads left, then right, through readOperand
 * and compares both as doubles. A false result alone is ambiguous: hasMessage separates a failed
 * read from a comparison that does not hold. The IO functions sit in one table for the whole
 * process, not one per robot.
 */
#include "interpreter/run_condition.h"

#include <cmath>

#include "foundation/log/stand_in.h"
#include "foundation/messages/message_codes.h"
#include "foundation/util/text_util.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/run_report.h"
#include "joblang/command_condition.h"

namespace {

constexpr double kEqualTolerance = 1e-8;

interp::ConditionIo g_io;

// Reads one operand into value; false when an IO read failed (reported as the rules say).
bool readOperand(RunCondition& c, int kind, const VarName& name, int port, int robot, JobRun& run, VarValue& value)
{
    switch (kind) {
    case RunCondition::VARIABLE: {
        const VarValue& slot = name.global ? run.globalVar(name) : run.localVar(name);
        // The kind is set before the value goes in; a name kind outside 1 to 3, such as 0, is read
        // as DOUBLE.
        value.setKind(name.kind >= 1 && name.kind <= 3 ? name.kind : VarValue::DOUBLE);
        value.assign(slot);
        return true;
    }
    case RunCondition::DIGITAL_IN: {
        if (!g_io.digitalIn) logStandInOnce("DIN condition", "the IO layer's inputs are not wired to job conditions");
        // A function that is not installed takes the same path as an unreadable port, so nothing
        // is called through a null pointer.
        int in = g_io.digitalIn ? g_io.digitalIn(port) : -1;
        if (in == -1) {
            interp::reportRunMessage(MessageRecord(MSG_DIN_NOT_READ, robot, port));
            return false;
        }
        value.setKind(VarValue::BOOL);
        value.assignDouble(in != 0 ? 1.0 : 0.0);
        return true;
    }
    case RunCondition::ANALOG_IN: {
        if (!g_io.analogIn)
            logStandInOnce("AIN condition", "the IO layer's analog inputs are not wired to job conditions");
        double in = g_io.analogIn ? g_io.analogIn(port) : -1.0;
        if (in == -1.0) {
            interp::reportRunMessage(MessageRecord(MSG_AIN_NOT_READ, robot, port));
            return false;
        }
        value.assignDouble(in);
        return true;
    }
    case RunCondition::DIGITAL_OUT: {
        if (!g_io.digitalOut)
            logStandInOnce("READ_DOUT condition", "the IO layer's outputs are not wired to job conditions");
        int out = g_io.digitalOut ? g_io.digitalOut(port) : 255;
        if (out == 255) {
            c.message = MessageRecord(MSG_DOUT_NOT_READ, robot, port);
            c.message.robot = 0;
            return false;
        }
        value.setKind(VarValue::BOOL);
        value.assignDouble(out != 0 ? 1.0 : 0.0);
        return true;
    }
    default: return true;
    }
}

}  // namespace

namespace interp {

int runConditionKind(int commandKind)
{
    switch (commandKind) {
    case 0: return RunCondition::NONE;
    case CommandCondition::DIGITAL_IN: return RunCondition::DIGITAL_IN;
    case CommandCondition::ANALOG_IN: return RunCondition::ANALOG_IN;
    case CommandCondition::DIGITAL_OUT_READBACK: return RunCondition::DIGITAL_OUT;
    // Kinds not listed above count as variables, so check then demands a valid name for them.
    default: return RunCondition::VARIABLE;
    }
}

}  // namespace interp

void RunCondition::set(const CommandCondition& c)
{
    leftKind = interp::runConditionKind(c.keyType);
    varName = VarName();
    varName.parse(c.key);
    leftPort = c.inNumLeft;
    mode = c.logicType;
    rightKind = interp::runConditionKind(c.desType);
    addVarNum = 0;
    addVarName = VarName();
    // Only NONE takes the text as a number: "12.5" gives addVarNum 12.5. For an IO kind the parsed
    // name is not used, since the operand comes from rightPort.
    if (rightKind == NONE) {
        addVarNum = textutil::stringToDouble(c.desValue);
    } else {
        addVarName.parse(c.desValue);
    }
    rightPort = c.inNumRight;
    hasMessage = false;
    message = MessageRecord();
}

bool RunCondition::check()
{
    message = MessageRecord();
    hasMessage = false;
    if ((leftKind == VARIABLE && !varName.isValid()) || (rightKind == VARIABLE && !addVarName.isValid())) {
        message = MessageRecord(MSG_UNKNOWN_VARIABLE, 0);
        hasMessage = true;
        return false;
    }
    return true;
}

namespace interp {

bool evaluateCondition(RunCondition& c, int robot, JobRun& run)
{
    // The same condition can be evaluated repeatedly, so a failure from an earlier pass must not
    // survive into this one.
    c.hasMessage = false;
    c.message = MessageRecord();
    VarValue left(VarValue::DOUBLE);
    // A failed left read ends the evaluation before the right operand is touched, so one
    // evaluation yields at most one failure message.
    if (!readOperand(c, c.leftKind, c.varName, c.leftPort, robot, run, left)) {
        c.hasMessage = true;
        return false;
    }
    VarValue right(VarValue::DOUBLE);
    if (c.rightKind == RunCondition::NONE) {
        right.assignDouble(c.addVarNum);
    } else if (!readOperand(c, c.rightKind, c.addVarName, c.rightPort, robot, run, right)) {
        c.hasMessage = true;
        return false;
    }
    double l = left.toDouble();
    double r = right.toDouble();
    // Only modes 1 and 6 use the tolerance. With l = 1.000000001 and r = 1 the difference 1e-9 is
    // below 1e-8, so == holds, and > holds as well. An unknown mode gives false without a message.
    switch (c.mode) {
    case 1: return std::fabs(r - l) < kEqualTolerance;
    case 2: return l < r;
    case 3: return l > r;
    case 4: return !(l > r);
    case 5: return !(l < r);
    case 6: return std::fabs(r - l) >= kEqualTolerance;
    default: return false;
    }
}

// Replaces the whole table: a member left null in io makes its reads fail even if an earlier call
// had installed it.
void setConditionIo(const ConditionIo& io) { g_io = io; }

}  // namespace interp
