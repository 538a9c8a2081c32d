/*
 * Runs the job lines that compute and store variables, set the job's speed, reset external axis
 * turns and call a user-registered handler. Each run object copies what it needs from its command
 * on construction, its check refuses bad names or settings where it has one, and its run then does
 * the work and advances the job to the next entry. The run methods go through the host and return
 * with the entry still current while a prologue refuses. The pthreadRun methods do the background
 * variant, watching the stop flag instead. Arithmetic on global variables shares one lock held by
 * the controller.
 */
#include "interpreter/var_runs.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/util/text_util.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "io/logical_io.h"
#include "joblang/clock_commands.h"
#include "joblang/var_commands.h"
#include "jobs/controller.h"

namespace {

// Upper bound for a single axis number in MRESET; the reset of all axes goes by the configured
// number instead.
constexpr int kMaxExternalAxes = 5;

// Atomic because registration and the job's threads may touch it at the same time; null means that
// no handler is registered, and the USERDEFINE check then fails.
std::atomic<UserDefineHandler> g_userDefineHandler{nullptr};

// The check's failure for an unknown name: its code by run mode, the line shown.
bool unknownName(int robot, JobRun& run)
{
    interp::reportRunCode(interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE), robot);
    interp::reportCurrentLine(run);
    // The constant false lets a check return this call directly as its own result.
    return false;
}

// Maps the command type to the mode that compute switches on, for example type 46 to mode 5, the
// remainder. A type without a case gives 0, for which compute leaves the target's value as it was.
int opMode(int type)
{
    switch (type) {
    case 42: return 1;
    case 43: return 2;
    case 44: return 3;
    case 45: return 4;
    case 46: return 5;
    case 100: return 6;
    case 101: return 7;
    case 102: return 8;
    default: return 0;
    }
}

// An operand that takes part in integer arithmetic: finite and inside the int32 range.
bool fitsInt32(double x) { return std::isfinite(x) && x > static_cast<double>(INT_MIN) - 1.0 && x < INT_MAX + 1.0; }

// A constant text as the runs read it: a decimal number, 0 for anything else.
double constantOf(const std::string& text)
{
    // strtod stops at the first character that doesn't fit, so "12abc" gives 12. With no number at
    // the start, end stays at the beginning of the text and the result is 0; "nan" and an
    // overflowing "1e999" also become 0 because they are not finite.
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    return end != text.c_str() && std::isfinite(v) ? v : 0.0;
}

}  // namespace

// ---------------------------------------------------------------- VAR

VARCmdRun::VARCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* v = dynamic_cast<const VARCommand*>(&command)) {
        (void)target.parse(v->key);
        // Type 0 means that strValue holds a constant; with any other type it holds the name of a
        // variable, read anew on each run.
        sourceIsVar = v->varType != 0 ? 1 : 0;
        if (sourceIsVar)
            (void)source.parse(v->strValue);
        else
            constant = constantOf(v->strValue);
    }
}

// The source name counts only when the value comes from a variable; for a constant, source was
// never parsed and must not be tested.
bool VARCmdRun::check(int robot, JobRun& run)
{
    if (target.isValid() && (!sourceIsVar || source.isValid())) return true;
    return unknownName(robot, run);
}

// Assigns the constant or the source's current value to the target. The entry advances only after
// the write, so a refused prologue leaves both the variable and the position in the job untouched.
void VARCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::fullPrologue(*h)) return;
    const std::string name = target.toString();
    log_i("robotJob", "机器人%d作业文件开始执行指令DEFVAR (varName=(%s),addVarNum=(%f),addVarName=(%s))", robot,
          name.c_str(), constant, source.toString().c_str());
    const double value = sourceIsVar ? interp::readVariable(run, source) : constant;
    interp::writeVariable(run, target, value);
    log_i("robotJob", "变量%s的值为%f,addVarNum=%f", name.c_str(), value, constant);
    interp::reportLinesDone(run, 1);
    run.advance();
}

// ---------------------------------------------------------------- NUMOP

OPCmdRun::OPCmdRun(const Command& command) : CmdRun(command), mode(opMode(command.type))
{
    if (const auto* op = dynamic_cast<const OPCommand*>(&command)) {
        (void)target.parse(op->key);
        // As for VAR, 0 marks a constant. For a variable, operand is filled only at run time.
        sourceIsVar = op->desType != 0 ? 1 : 0;
        if (sourceIsVar)
            (void)source.parse(op->desValue);
        else
            operand = constantOf(op->desValue);
    }
}

// Arithmetic is refused on BOOL variables, on either side. The target is tested before the source,
// so when both are wrong the target's failure is the one reported.
bool OPCmdRun::check(int robot, JobRun& run)
{
    // Tells the two failures apart: a name that is not valid is reported as unknown, and a valid
    // one can only have come here for being BOOL.
    const auto refused = [&](const VarName& name) {
        if (!name.isValid()) return unknownName(robot, run);
        interp::reportRunCode(interp::runModeCode(run, MSG_NUMOP_ON_BOOL, MSG_BACKGROUND_NUMOP_ON_BOOL), robot);
        interp::reportCurrentLine(run);
        return false;
    };
    if (!target.isValid() || target.kind == VarValue::BOOL) return refused(target);
    if (!sourceIsVar) return true;
    if (!source.isValid() || source.kind == VarValue::BOOL) return refused(source);
    return true;
}

// The operation on the target's value t with operand x: 0 with the result in r, else the
// failure's message code (r keeps t).
int OPCmdRun::compute(double t, double x, double& r) const
{
    // Set first, so that a failure or a mode without a case hands back the target's own value.
    r = t;
    int failure = 0;
    switch (mode) {
    case 1: r = t + x; break;
    case 2: r = t - x; break;
    case 3: r = t * x; break;
    case 4:
        // Divisors closer to zero than 1e-8 count as zero, so 1e-9 fails instead of giving a huge
        // quotient.
        if (std::fabs(x) < 1e-8)
            failure = MSG_DIV_BY_ZERO;
        else
            r = t / x;
        break;
    case 5:
        // Both sides are taken as 32-bit integers: a divisor whose integer part is 0, or a
        // value outside the range (or NaN), has no remainder.
        if (std::fabs(x) < 1e-8 || !fitsInt32(t) || !fitsInt32(x) || static_cast<int>(x) == 0) {
            failure = MSG_MOD_BY_ZERO;
        } else {
            // Fractions are cut toward zero and the sign follows the target: -7.9 with 3.2 becomes
            // -7 % 3 = -1. The 64-bit operands matter for -2147483648 % -1, which overflows in 32
            // bits but gives 0 here.
            const long long a = static_cast<int>(t);
            const long long b = static_cast<int>(x);
            r = static_cast<double>(a % b);
        }
        break;
    // The three functions work on the operand alone, and the target's old value is simply
    // replaced. Angles are in radians.
    case 6: r = std::sin(x); break;
    case 7: r = std::cos(x); break;
    // With 1.0 as the second argument this is the plain arctangent of x, between -pi/2 and pi/2.
    case 8: r = std::atan2(x, 1.0); break;
    default: break;
    }
    return failure;
}

// Reads target and operand, computes, and writes the result back. A failed calculation ends in
// failRunWith with the target unwritten and the entry not advanced.
void OPCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::fullPrologue(*h)) return;
    const std::string name = target.toString();
    log_i("robotJob", "机器人%d作业文件开始执行指令NUMOP (varName=(%s),mode=(%d),addVarNum=(%f),addVarName=(%s))",
          robot, name.c_str(), mode, operand, source.toString().c_str());
    // Read, compute and write of a global target under the operation lock, so that two
    // threads working on one variable lose no update.
    Controller* controller = Controller::getInstance();
    // Taken only for a global target, and every way out below must release it under the same
    // condition; a return added in between would leave the lock held.
    if (target.global) controller->lockGlobalVarOperation();
    const double t = interp::readVariable(run, target);
    // Kept in the member so that the closing log line shows the value used. The log line at the
    // start therefore still shows the operand of the previous pass.
    if (sourceIsVar) operand = interp::readVariable(run, source);
    const double x = operand;
    double r = t;
    const int failure = compute(t, x, r);
    if (failure != 0) {
        // Released before the failure is reported, so the reporting doesn't run under the lock.
        if (target.global) controller->unlockGlobalVarOperation();
        interp::failRunWith(run, MessageRecord(failure, robot));
        return;
    }
    interp::writeVariable(run, target, r);
    if (target.global) controller->unlockGlobalVarOperation();
    log_i("robotJob", "变量%s的值为%f(addVarNum=%f)", name.c_str(), r, operand);
    interp::reportLinesDone(run, 1);
    run.advance();
}

// ---------------------------------------------------------------- LOGICAL_OP

LogicalOPCmdRun::LogicalOPCmdRun(const Command& command) : CmdRun(command)
{
    const auto* l = dynamic_cast<const LOGICAL_OPCommand*>(&command);
    if (!l) return;
    // Shifts the command's numbering by one: 0, 1 and 2 become 1 (and), 2 (or) and 3 (not).
    mode = l->logicalType + 1;
    firstType = l->firstType;
    secondType = l->secondType;
    answerType = l->answerType;
    // The name is kept twice: check rewrites the text for a digital input, while the copy stays as
    // given.
    if (firstType >= 1 && firstType <= 7) firstText = firstCopy = l->firstName;
    if (secondType >= 1 && secondType <= 7) secondText = secondCopy = l->secondName;
    // Type 7, a digital input, is left out on purpose of the range: an answer has to be a variable
    // that can be written.
    if (answerType >= 1 && answerType <= 6) (void)answer.parse(l->answerName);
    // Any nonzero number counts as true, so "0.5" is true, while a text that is not a number
    // becomes 0 and thus false.
    if (secondType == 0) secondConstant = constantOf(l->secondName) != 0.0;
}

// Besides testing the names, this fills the variables and port texts that run and pthreadRun read,
// so it has to come before them.
bool LogicalOPCmdRun::check(int robot, JobRun& run)
{
    // A digital input keeps its port number ("DIN12" leaves "12").
    const auto prepare = [](int type, const std::string& copy, std::string& text, VarName& var) {
        if (type == 7) {
            // Cut from the untouched copy, so checking twice gives "12" again; cutting the text
            // itself would leave nothing the second time.
            text = copy.size() > 3 ? copy.substr(3) : std::string();
            return true;
        }
        return var.parse(text) && var.isValid();
    };
    if (!prepare(firstType, firstCopy, firstText, first)) return unknownName(robot, run);
    // The second operand is skipped when it is a constant or when the mode is 3, which uses only
    // the first.
    if (secondType != 0 && mode != 3 && !prepare(secondType, secondCopy, secondText, second))
        return unknownName(robot, run);
    if (!answer.isValid()) return unknownName(robot, run);
    return true;
}

// Evaluates the operands, combines them and stores 1 or 0 in the answer. An input that can't be
// read fails the run before anything is written.
void LogicalOPCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::fullPrologue(*h)) return;
    const std::string answerName = answer.toString();
    log_i(
        "robotJob",
        "机器人%d作业文件开始执行指令LOGICOP (firstName=(%s),mode=(%d),secondName=(%s),secondNum=(%d),answerName=(%s))",
        robot, firstText.c_str(), mode, secondText.c_str(), secondConstant ? 1 : 0, answerName.c_str());
    bool inputFailed = false;
    const auto operand = [&](int type, const std::string& text, const VarName& var) {
        if (type == 7) {
            const int in = Dig_IO_Read_In(textutil::stringToInt(text));
            // A reading of -1 is a failure, not a level. The operand's return value is then
            // meaningless, and the flag keeps it from being used.
            if (in == -1) inputFailed = true;
            return in != 0;
        }
        if (!var.isValid()) return false;
        return interp::readVariable(run, var) != 0.0;
    };
    const bool a = operand(firstType, firstText, first);
    bool b = false;
    bool result = false;
    if (!inputFailed) {
        if (mode == 3) {
            result = !a;
        } else {
            // The second operand is read even if the first already settles the result, so "off and
            // unreadable input" fails instead of giving 0.
            b = secondType == 0 ? secondConstant : operand(secondType, secondText, second);
            result = mode == 1 ? (a && b) : mode == 2 ? (a || b) : false;
        }
    }
    if (inputFailed) {
        interp::failRunWith(run, MessageRecord(MSG_LOGICAL_DIN_NOT_READ, robot));
        return;
    }
    interp::writeVariable(run, answer, result ? 1.0 : 0.0);
    if (mode == 3)
        log_i("robotJob", "变量%s的值为%d(firstNum=%d)", answerName.c_str(), result ? 1 : 0, a ? 1 : 0);
    else
        log_i("robotJob", "变量%s的值为%d(firstNum=%d,secondNum=%d)", answerName.c_str(), result ? 1 : 0, a ? 1 : 0,
              b ? 1 : 0);
    interp::reportLinesDone(run, 1);
    run.advance();
}

// ---------------------------------------------------------------- FORCESET

ForceSetCmdRun::ForceSetCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* f = dynamic_cast<const FORCESETCommand*>(&command)) {
        varType = f->gVarType;
        (void)variable.parse(f->gVarName);
    }
}

// The report is made only for a name that is not valid, since || stops at a true left side.
bool ForceSetCmdRun::check(int robot, JobRun& run) { return variable.isValid() || unknownName(robot, run); }

void ForceSetCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::fullPrologue(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令FORCESET (varName=%s)", robot, variable.toString().c_str());
    interp::reportLinesDone(run, 1);
    run.advance();
}

// ---------------------------------------------------------------- SPEED

SysSettingCmdRun::SysSettingCmdRun(const Command& command) : CmdRun(command)
{
    // Percent to ratio: a speed of 50 becomes 0.5.
    if (const auto* s = dynamic_cast<const SysSettingCommand*>(&command)) speedRatio = s->speed / 100.0;
}

void SysSettingCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::shortPrologue(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令SPEED (commandSpeed=%f)", robot, speedRatio);
    // The job manager turns the commanded ratio into the effective one (teach or run speed,
    // or the ratio parked while an arc is on).
    h->setCommandSpeed(speedRatio);
    // Has to follow setCommandSpeed, since the effective ratio is worked out from the commanded
    // one.
    h->updateSpeedRatio();
    interp::reportLinesDone(run, 1);
    run.advance();
}

// ---------------------------------------------------------------- background runs

void VARCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    const std::string name = target.toString();
    if (interp::logsBackground(run))
        log_i("robotJob", "机器人%d后台程序%s开始执行指令DEFVAR (varName=(%s),addVarNum=(%f),addVarName=(%s))", robot,
              run.jobName_.c_str(), name.c_str(), constant, source.toString().c_str());
    const double value = sourceIsVar ? interp::readVariable(run, source) : constant;
    interp::writeVariable(run, target, value);
    if (interp::logsBackground(run)) log_i("robotJob", "变量%s的值为%f,addVarNum=%f", name.c_str(), value, constant);
    if (!run.stopFlag_.load()) run.advance();
}

// The same locked read, compute and write as in run, but without a host: the stop flag takes the
// place of the prologue, and failures go to failBackgroundWith.
void OPCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    const std::string name = target.toString();
    if (interp::logsBackground(run)) {
        log_i("robotJob", "机器人%d后台程序%s开始执行指令NUMOP (varName=(%s),mode=(%d),addVarNum=(%f),addVarName=(%s))",
              robot, run.jobName_.c_str(), name.c_str(), mode, operand, source.toString().c_str());
        if (run.stopFlag_.load()) return;
    }
    Controller* controller = Controller::getInstance();
    if (target.global) controller->lockGlobalVarOperation();
    const double t = interp::readVariable(run, target);
    if (sourceIsVar) operand = interp::readVariable(run, source);
    const double x = operand;
    double r = t;
    const int failure = compute(t, x, r);
    if (failure != 0) {
        if (target.global) controller->unlockGlobalVarOperation();
        interp::failBackgroundWith(run, MessageRecord(failure, robot));
        return;
    }
    interp::writeVariable(run, target, r);
    if (target.global) controller->unlockGlobalVarOperation();
    if (interp::logsBackground(run)) log_i("robotJob", "变量%s的值为%f(addVarNum=%f)", name.c_str(), r, operand);
    // A stop raised during the operation keeps the entry current, although the result has already
    // been written.
    if (!run.stopFlag_.load()) run.advance();
}

void LogicalOPCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    const std::string answerName = answer.toString();
    if (interp::logsBackground(run))
        log_i("robotJob",
              "机器人%d作业文件开始执行指令LOGICOP "
              "(firstName=(%s),mode=(%d),secondName=(%s),secondNum=(%d),answerName=(%s))",
              robot, firstText.c_str(), mode, secondText.c_str(), secondConstant ? 1 : 0, answerName.c_str());
    // Remembers the first port that couldn't be read, for the message; -1 means that none has
    // failed.
    int failedPort = -1;
    const auto operand = [&](int type, const std::string& text, const VarName& var) {
        if (type == 7) {
            const int port = textutil::stringToInt(text);
            const int in = Dig_IO_Read_In(port);
            if (in == -1 && failedPort < 0) failedPort = port;
            return in > 0;
        }
        if (!var.isValid()) return false;
        return interp::readVariable(run, var) != 0.0;
    };
    const bool a = operand(firstType, firstText, first);
    bool b = false;
    bool result = false;
    if (failedPort < 0) {
        if (mode == 3) {
            result = !a;
        } else {
            b = secondType == 0 ? secondConstant : operand(secondType, secondText, second);
            result = mode == 1 ? (a && b) : mode == 2 ? (a || b) : false;
        }
    }
    if (failedPort >= 0) {
        interp::failBackgroundWith(run, MessageRecord(MSG_DIN_NOT_READ, robot, failedPort));
        return;
    }
    if (answer.isValid()) interp::writeVariable(run, answer, result ? 1.0 : 0.0);
    if (interp::logsBackground(run)) {
        if (mode == 3)
            log_i("robotJob", "变量%s的值为%d(firstNum=%d)", answerName.c_str(), result ? 1 : 0, a ? 1 : 0);
        else
            log_i("robotJob", "变量%s的值为%d(firstNum=%d,secondNum=%d)", answerName.c_str(), result ? 1 : 0, a ? 1 : 0,
                  b ? 1 : 0);
    }
    if (!run.stopFlag_.load()) run.advance();
}

void ForceSetCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    if (interp::logsBackground(run))
        log_i("robotJob", "机器人%d后台程序%s开始执行指令FORCESET (varName=%s)", robot, run.jobName_.c_str(),
              variable.toString().c_str());
    run.advance();
}

void SysSettingCmdRun::pthreadRun(int robot, JobRun& run)
{
    if (run.stopFlag_.load()) return;
    // The job's speed is the job's: a background line only passes.
    if (interp::logsBackground(run))
        log_i("robotJob", "机器人%d后台程序%s跳过指令SPEED (commandSpeed=%f)", robot, run.jobName_.c_str(), speedRatio);
    run.advance();
}

// ---------------------------------------------------------------- MRESET

MRESETCmdRun::MRESETCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* m = dynamic_cast<const MRESETCommand*>(&command)) axis = m->exterAxis;
}

// Axis 0 stands for all axes and passes even with none configured. Otherwise the number must not
// exceed the configured axes: with 2 axes, 2 passes and 3 is refused. Without a host the count is
// taken as 0.
bool MRESETCmdRun::check(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    const int axes = h ? h->robotFacts().externalAxisNum : 0;
    if (axis >= 0 && axes >= axis) return true;
    interp::reportRunMessage(MessageRecord(
        interp::runModeCode(run, MSG_EXTERNAL_AXIS_NOT_SET, MSG_BACKGROUND_EXTERNAL_AXIS_NOT_SET), robot, axis));
    interp::reportCurrentLine(run);
    return false;
}

// Resets the turns of one external axis or of all. A line jump or a cancelled task returns before
// any axis is touched.
void MRESETCmdRun::run(int /*robot*/, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    h->runState().leadTimeMs = 0;
    h->blockNotMoveInstruction(0);
    if (interp::takeLineJump(*h)) return;
    if (h->cancelRobotTask()) return;
    bool ok = true;
    if (axis >= 1 && axis <= kMaxExternalAxes) {
        // The command counts axes from 1, the host from 0: axis 3 is passed as 2.
        ok = h->resetSyncAxisTurns(axis - 1);
    } else if (axis == 0) {
        const int axes = h->robotFacts().externalAxisNum;
        // Stops at the first axis that fails; those before it stay reset.
        for (int i = 0; i < axes && ok; ++i) ok = h->resetSyncAxisTurns(i);
    }
    if (!ok) {
        // A failed reset ends the job, without the done message and without advancing.
        h->runState().quitJob = true;
        return;
    }
    h->sendDoneMsgNoDelay(1);
    run.advance();
}

// ---------------------------------------------------------------- USERDEFINE

USERDEFINECmdRun::USERDEFINECmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* u = dynamic_cast<const USERDEFINECommand*>(&command)) id = u->id;
}

// Only the presence of a handler is tested, not whether it knows the id, which goes into the
// message to identify the line.
bool USERDEFINECmdRun::check(int /*robot*/, JobRun& /*run*/)
{
    if (userDefineHandler()) return true;
    interp::reportRunMessage(MessageRecord(MSG_USERDEFINE_NOT_FOUND, 0, id));
    return false;
}

void USERDEFINECmdRun::run(int /*robot*/, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::shortPrologue(*h)) return;
    // Loaded once into a local, so the pointer tested is the one called even if another thread
    // changes the registration. If the handler has gone since the check, the call is skipped and
    // the job goes on.
    if (UserDefineHandler handler = userDefineHandler()) handler(id);
    interp::reportLinesDone(run, 1);
    run.advance();
}

// Replaces the handler registered before; passing null removes it.
void registerUserDefineHandler(UserDefineHandler handler) { g_userDefineHandler.store(handler); }

UserDefineHandler userDefineHandler() { return g_userDefineHandler.load(); }

namespace interp {

// Ties command type numbers to the factories that build their run objects.
void registerVarCmdRuns(void (*reg)(int, CmdRunFactory))
{
    for (int id = 35; id <= 40; ++id) reg(id, make<VARCmdRun>);
    // These types must match the cases in opMode: one registered here without a case there would
    // run with mode 0 and change nothing.
    for (int id : {42, 43, 44, 45, 46, 100, 101, 102}) reg(id, make<OPCmdRun>);
    reg(119, make<LogicalOPCmdRun>);
    reg(41, make<ForceSetCmdRun>);
    reg(30, make<SysSettingCmdRun>);
    reg(147, make<MRESETCmdRun>);
    reg(169, make<USERDEFINECmdRun>);
}

}  // namespace interp
