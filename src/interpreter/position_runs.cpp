/*
 * Runs the instructions that read, copy and change robot positions. Each run object takes its
 * operands from the parsed command in its constructor, tests them in check, and does the work in
 * execute, which run and pthreadRun share through the wrappers runInJob and runInBackground. The
 * path through execute is the same in outline: fix the position's name, look it up in the run's
 * positions or the robot's global ones, convert its axis values where coordinate types differ,
 * then write a variable or store the position where it was found. check also adjusts the axis
 * number that execute later uses, so it has to come first. A false result from execute means the
 * failure was already reported, and the run is then not advanced.
 */
#include "interpreter/position_runs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "interpreter/job_run.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/position_commands.h"

namespace {

// Codes named alike with and without BACKGROUND form a pair, from which runModeCode picks by the
// kind of run. A code without a partner is used for both.
constexpr int MSG_POS_VAR_NOT_INT = 0x160F;
constexpr int MSG_BACKGROUND_POS_VAR_NOT_INT = 0x1610;
constexpr int MSG_POS_NUMBER_RANGE = 0x1611;
constexpr int MSG_READ_VAR_NOT_INT = 0x1637;
constexpr int MSG_BACKGROUND_READ_VAR_NOT_INT = 0x1638;
constexpr int MSG_TARGET_NOT_INT = 0x1639;
constexpr int MSG_BACKGROUND_TARGET_NOT_INT = 0x163A;
constexpr int MSG_OPERAND_BOOL = 0x163B;
constexpr int MSG_BACKGROUND_OPERAND_BOOL = 0x163C;
// The two conversion codes tell the direction: the first is for converting a stored position to
// the wanted type, the second for converting a changed result back to the stored type.
constexpr int MSG_CONVERT_FAILED = 0x2626;
constexpr int MSG_CONVERT_RESULT_FAILED = 0x2627;

// A position is a flat array of doubles: slot 0 coordinate type, 1 angle unit, 2 shape, 3 tool, 4
// user frame, and the seven axis values in slots 7 to 13. Axis n therefore sits at kFirstAxis + n
// - 1, so axis 3 is slot 9.
constexpr int kAxisValues = 7;
constexpr int kFirstAxis = 7;  // index of axis 1 in a position
constexpr int kMaxExternal = 12;

// The order of the names follows the coordinate numbering 0 joint, 1 BF, 2 TF, 3 UF. The number
// may come straight from slot 0 of a stored position, so one outside 0 to 3 gives an empty text
// instead of an access past the table.
const char* coordName(int coordType)
{
    static const char* const kNames[] = {"关节", "直角", "工具", "用户"};
    return coordType >= 0 && coordType <= 3 ? kNames[coordType] : "";
}

bool isFourAxisType(RobotType t)
{
    return t == R_SCARA || t == R_FOURAXIS_PALLET || t == R_FOURAXIS || t == R_SCARA_1 || t == R_FOURAXIS_PALLET_1 ||
           t == R_FOUR_CARTESIAN_COORDINATE;
}

// Axis 4 of a Cartesian selection names the rotation about Z on a four-axis robot.
void applyFourAxisRule(JobRun& run, int coordType, int& axis)
{
    // The caller's axis is rewritten in place, so execute later sees 6 without knowing the rule. A
    // second call changes nothing, because 6 no longer matches 4. Joint coordinates keep axis 4 as
    // it is.
    IRunHost* h = run.host();
    if (h && coordType != 0 && axis == 4 && isFourAxisType(h->robotType())) axis = 6;
}

// Key 0 means no position was named. The empty result is never found by findPosition, and the read
// and copy instructions take that case as the current position.
std::string directName(uint32_t key) { return key == 0 ? std::string() : interp::makePositionName(key); }

// Where a position was found and its values.
struct FoundPosition {
    bool found = false;
    // Kept from the lookup to the store: it decides whether storePosition writes to the robot or
    // to the run.
    bool global = false;
    PositionValues values{};
};

// The run's own positions are searched first, so one of them hides a global position of the same
// name. A global position counts as found only when its values could also be read; otherwise found
// stays false. The result is a copy, and changes to it take effect only through storePosition.
FoundPosition findPosition(JobRun& run, const std::string& name)
{
    FoundPosition p;
    if (name.empty()) return p;
    auto it = run.positionVars_.find(name);
    if (it != run.positionVars_.end()) {
        p.found = true;
        p.values = it->second;
        return p;
    }
    IRunHost* h = run.host();
    if (h && h->hasGlobalPosition(name) && h->getGlobalPosition(name, p.values.data())) {
        p.found = true;
        p.global = true;
    }
    return p;
}

bool readablePosition(JobRun& run, const std::string& name) { return findPosition(run, name).found; }

// Writes back to the place findPosition took the values from, so p has to be the result of a
// lookup of the same name. The map's operator[] would create a missing entry, which is why callers
// test found before they come here.
void storePosition(JobRun& run, const std::string& name, const FoundPosition& p)
{
    if (!p.global) {
        run.positionVars_[name] = p.values;
    } else if (IRunHost* h = run.host()) {
        (void)h->setGlobalPosition(name, p.values.data());
    }
}

// The indirect variable of a kept name (PI005 -> I005).
VarName indirectVariable(const std::string& kept)
{
    VarName v;
    if (kept.size() > 1) (void)v.parse(kept.substr(1));
    return v;
}

// A position's name as the run uses it: the kept name, or with an indirect name the letter and
// the int variable's value (1 to 999). 0 when resolved, else the code of the failure.
int resolveName(JobRun& run, int kind, const std::string& kept, std::string& name)
{
    // Set before any test, so after a failure the caller still has the kept name for its log line.
    name = kept;
    if (kind != 1) return 0;
    const VarName v = indirectVariable(kept);
    if (!v.isValid()) return MSG_UNKNOWN_VARIABLE;
    if (v.kind != VarValue::INT) return MSG_POS_VAR_NOT_INT;
    const double value = interp::readVariable(run, v);
    // The negated form also rejects NaN, for which both comparisons are false. The test is on the
    // value before truncation, so 0.5 and 999.5 are refused, while 12.9 passes and becomes 12.
    if (!(value >= 1.0 && value <= 999.0)) return MSG_POS_NUMBER_RANGE;
    const int n = static_cast<int>(value);
    // The number is padded to three digits to match the names of the stored positions: with PI005
    // kept and I005 holding 7 the name is P007, with 42 it is P042, with 123 it is P123.
    name = std::string(1, kept[0]);
    if (n < 100) name += '0';
    if (n < 10) name += '0';
    name += std::to_string(n);
    return 0;
}

// The check of an indirect name's form: 0 or the job / background code.
int checkIndirect(JobRun& run, const std::string& kept, int notIntJob, int notIntBg)
{
    const VarName v = indirectVariable(kept);
    if (!v.isValid()) return interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE);
    if (v.kind != VarValue::INT) return interp::runModeCode(run, notIntJob, notIntBg);
    return 0;
}

void reportUndefined(JobRun& run, int robot, const std::string& name)
{
    interp::reportRunCodeText(interp::runModeCode(run, MSG_VARIABLE_UNDEFINED, MSG_BACKGROUND_VARIABLE_UNDEFINED),
                              robot, name);
}

void reportConversion(int code, int robot, const std::string& name, int from, int to)
{
    MessageRecord record;
    record.setMsg(code, robot);
    // A record left with code 0 by setMsg is dropped without a report.
    if (record.code == 0) return;
    formatMessage(record.text, record.text, robot, name.c_str(), coordName(from), coordName(to));
    interp::reportRunMessage(record);
}

// The end of a failed run. In a job: the line shown (not after a failed conversion) and the job
// left. In a background program: no line; a global one stops itself, a local one the job.
void failRun(JobRun& run, const CmdRun& self, bool background, bool showLine = true)
{
    // quitJob belongs to the host's run state, while stopFlag_ belongs to this run alone. Setting
    // only stopFlag_ for a global program leaves the job's state untouched.
    IRunHost* h = run.host();
    if (background) {
        if (run.jobSuffix_ == ".JBPG")
            run.stopFlag_ = true;
        else if (h)
            h->runState().quitJob = true;
        return;
    }
    if (!h) return;
    if (showLine) h->sendCurrentLine(run.jobName_, self.seqNum);
    h->runState().quitJob = true;
}

// Returns false in every case, so that execute can report, end the run and leave in a single
// return statement. An empty text selects the report without a name.
bool failRunCode(JobRun& run, const CmdRun& self, bool background, int code, int robot,
                 const std::string& text = std::string())
{
    if (text.empty())
        interp::reportRunCode(code, robot);
    else
        interp::reportRunCodeText(code, robot, text);
    failRun(run, self, background);
    return false;
}

// A failed conversion: a job's robot stops like after a failed plan.
bool failConversion(JobRun& run, const CmdRun& self, bool background, int code, int robot, const std::string& name,
                    int from, int to)
{
    // The motion error is raised for a job only; a background program's failed conversion leaves
    // the robot's motion state alone. Like failRunCode it returns false for execute to pass on.
    IRunHost* h = run.host();
    if (h && !background) h->reportMotionCalcError();
    reportConversion(code, robot, name, from, to);
    failRun(run, self, background, false);
    return false;
}

// A job's run: the entry steps, the instruction, the line reported and the next entry.
template <typename Execute>
void runInJob(JobRun& run, Execute execute)
{
    // The order matters: the line is counted as done and the run advanced only after execute
    // succeeded. When the prologue or execute returns false, the run stays on this entry. A run
    // without a host ends here, so execute can use the host pointer without testing it.
    IRunHost* h = run.host();
    if (!h || !interp::fullPrologue(*h)) return;
    if (!execute()) return;
    interp::reportLinesDone(run, 1);
    run.advance();
}

// A background program's run: nothing while it is stopped, no line reports.
template <typename Execute>
void runInBackground(JobRun& run, Execute execute)
{
    // As in runInJob, a missing host is turned away before execute, which relies on that.
    if (run.stopFlag_.load() || !run.host()) return;
    if (execute()) run.advance();
}

// Background programs log their start only when local.
bool startLogged(const JobRun& run, bool background) { return !background || run.mode_ == 1; }

// Converts seven axis values; in and out must both have room for them. Equal types are copied
// without asking the host, so that case cannot fail. The shape is passed on to the host's
// conversion and has no effect on a plain copy.
bool convertAxes(IRunHost& h, int from, const double* in, int to, double* out, int shape)
{
    if (from == to) {
        for (int i = 0; i < kAxisValues; ++i) out[i] = in[i];
        return true;
    }
    return h.convertPosition(from, in, to, out, shape);
}

// Returns false in every case, so a check can end with "ok || checkFailed(...)": the call is made
// only after a failure and gives check its result. The line is shown only in mode 0 outside teach
// mode.
bool checkFailed(JobRun& run, CmdRun& self)
{
    if (run.mode_ == 0 && !interp::inTeachMode(run) && run.host())
        run.host()->sendCurrentLine(run.jobName_, self.seqNum);
    return false;
}

// Read again at each use, so a change of the angle unit counts from the next instruction that asks
// for it.
bool isDeg() { return ControllerState::get().m_isDeg.load(); }

}  // namespace

namespace interp {

std::string indirectPositionName(const std::string& text)
{
    // The text needs a letter, the "$" and at least one more character. The second character is
    // dropped, so P$I005 becomes PI005. The empty name returned otherwise leaves indirectVariable
    // with nothing to parse.
    if (text.find('$') == std::string::npos || text.size() < 3) return std::string();
    return text.substr(0, 1) + text.substr(2);
}

// These numbers are the ones slot 0 of a position holds, so the result can be compared with a
// stored type and handed to convertAxes directly.
int positionCoordType(const std::string& coord)
{
    if (coord == "BF") return 1;
    if (coord == "TF") return 2;
    if (coord == "UF") return 3;
    return 0;
}

}  // namespace interp

// ---------------------------------------------------------------- READPOSMSG

POSREADMSGCmdRun::POSREADMSGCmdRun(const Command& command) : CmdRun(command)
{
    // A command of another type leaves the members at their defaults. The result of parse is
    // dropped here because check tests the variable with isValid and reports it.
    const auto* c = dynamic_cast<const READPOSMSGCommand*>(&command);
    if (!c) return;
    (void)variable.parse(c->varName);
    posName = directName(c->positionId);
    item = c->message;
}

bool POSREADMSGCmdRun::check(int robot, JobRun& run)
{
    // Both operands are tested before returning, so one check can report a bad position and a bad
    // variable together.
    bool ok = true;
    if (!readablePosition(run, posName)) {
        reportUndefined(run, robot, posName);
        ok = false;
    }
    if (!variable.isValid()) {
        interp::reportRunCode(interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE), robot);
        ok = false;
    } else if (variable.kind != VarValue::INT) {
        interp::reportRunCode(interp::runModeCode(run, MSG_TARGET_NOT_INT, MSG_BACKGROUND_TARGET_NOT_INT), robot);
        ok = false;
    }
    return ok || checkFailed(run, *this);
}

void POSREADMSGCmdRun::run(int robot, JobRun& run)
{
    runInJob(run, [&] { return execute(robot, run, false); });
}

void POSREADMSGCmdRun::pthreadRun(int robot, JobRun& run)
{
    runInBackground(run, [&] { return execute(robot, run, true); });
}

// Shared by both kinds of run; background selects only the log texts here, as nothing in this body
// ends in a failure.
bool POSREADMSGCmdRun::execute(int robot, JobRun& run, bool background)
{
    if (!background)
        log_i("robotJob", "机器人%d作业文件开始执行指令READPOSMSG (varNumName=(%s),varPosName=(%s))", robot,
              variable.toString().c_str(), posName.c_str());
    else if (run.mode_ == 1)
        log_i("pthreadRun", "机器人%d后台程序%s开始执行指令READPOSMSG (varNumName=(%s),varPosName=(%s))", robot,
              run.jobName_.c_str(), variable.toString().c_str(), posName.c_str());
    const FoundPosition p = findPosition(run, posName);
    // TCS, UCS, CSTYPE, ANGLEUNIT, SHARP
    static const int kIndex[] = {3, 4, 0, 1, 2};
    // The item is mapped to its slot: item 1 (UCS) reads slot 4, item 4 (SHARP) reads slot 2. An
    // item outside 0 to 4 gives 0 and never reaches the table.
    const double raw = item >= 0 && item <= 4 ? p.values[static_cast<size_t>(kIndex[item])] : 0.0;
    // Casting NaN or infinity to int is undefined in C++, so such a value becomes 0. Others lose
    // their fraction: 2.9 is written as 2.
    const int value = std::isfinite(raw) ? static_cast<int>(raw) : 0;
    interp::writeVariable(run, variable, value);
    log_i("robotJob", background ? "变量%s的值为%d" : "数值变量%s的值为%d", variable.toString().c_str(), value);
    return true;
}

// ---------------------------------------------------------------- READPOS

POSREADCmdRun::POSREADCmdRun(const Command& command) : CmdRun(command)
{
    const auto* c = dynamic_cast<const READPOSCommand*>(&command);
    if (!c) return;
    (void)variable.parse(c->varname);
    // A type other than 1 counts as direct. An indirect operand always names a position, whereas a
    // direct one with key 0 leaves hasPos at 0 and so selects the current position.
    posKind = c->posidtype == 1 ? 1 : 0;
    if (posKind == 1) {
        posName = interp::indirectPositionName(c->posidname);
        hasPos = 1;
    } else {
        posName = directName(c->positionId);
        hasPos = c->positionId != 0 ? 1 : 0;
    }
    coordType = interp::positionCoordType(c->coord);
    axis = c->axis;
}

bool POSREADCmdRun::check(int robot, JobRun& run)
{
    bool ok = true;
    // An indirect name is checked for its form only, a direct one has to exist already, and the
    // current position needs neither test. Errors are collected, so several can be reported by one
    // check.
    if (posKind == 1) {
        if (int code = checkIndirect(run, posName, MSG_READ_VAR_NOT_INT, MSG_BACKGROUND_READ_VAR_NOT_INT)) {
            interp::reportRunCode(code, robot);
            ok = false;
        }
    } else if (hasPos && !readablePosition(run, posName)) {
        reportUndefined(run, robot, posName);
        ok = false;
    }
    if (!variable.isValid()) {
        interp::reportRunCode(interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE), robot);
        ok = false;
    } else if (variable.kind == VarValue::BOOL) {
        interp::reportRunCode(interp::runModeCode(run, MSG_POS_VAR_NOT_INT, MSG_BACKGROUND_POS_VAR_NOT_INT), robot);
        ok = false;
    }
    // Has to stay in check: execute uses the axis member as it stands and does not apply the rule
    // itself.
    applyFourAxisRule(run, coordType, axis);
    // Seven axis values in a position; the current position adds the external axes.
    IRunHost* h = run.host();
    // With two external axes the current position allows axis 1 to 9, a named position only 1 to
    // 7, since it stores no external values.
    const int maxAxis = kAxisValues + (hasPos || !h ? 0 : h->robotFacts().externalAxisNum);
    if (axis < 1 || axis > maxAxis) {
        interp::reportRunCodeInt(
            interp::runModeCode(run, MSG_EXTERNAL_AXIS_NOT_SET, MSG_BACKGROUND_EXTERNAL_AXIS_NOT_SET), robot, axis);
        ok = false;
    }
    return ok || checkFailed(run, *this);
}

void POSREADCmdRun::run(int robot, JobRun& run)
{
    runInJob(run, [&] { return execute(robot, run, false); });
}

void POSREADCmdRun::pthreadRun(int robot, JobRun& run)
{
    runInBackground(run, [&] { return execute(robot, run, true); });
}

bool POSREADCmdRun::execute(int robot, JobRun& run, bool background)
{
    IRunHost* h = run.host();
    std::string name;
    if (hasPos) {
        // The name is resolved before the start is logged, so the log shows the position really
        // read. For the current position the name stays empty.
        if (int code = resolveName(run, posKind, posName, name))
            return failRunCode(run, *this, background, code, robot);
    }
    if (!background)
        log_i("robotJob", "机器人%d作业文件开始执行指令POSREAD (varName=(%s),addVarName=(%s),coord=(%d),axis=(%d))",
              robot, variable.toString().c_str(), name.c_str(), coordType, axis);
    else if (run.mode_ == 1)
        log_i("pthreadRun", "机器人%d后台程序%s开始执行指令POSREAD (varName=(%s),addVarName=(%s),coord=(%d),axis=(%d))",
              robot, run.jobName_.c_str(), variable.toString().c_str(), name.c_str(), coordType, axis);
    double value = 0.0;
    bool external = false;
    if (hasPos) {
        const FoundPosition p = findPosition(run, name);
        // An indirect name could not be looked up by check, and this is where a missing position
        // is noticed.
        if (!p.found) return failRunCode(run, *this, background, MSG_VARIABLE_UNDEFINED, robot, name);
        const int from = static_cast<int>(p.values[0]);
        double axes[kAxisValues];
        if (!convertAxes(*h, from, &p.values[kFirstAxis], coordType, axes, static_cast<int>(p.values[2])))
            return failConversion(run, *this, background, MSG_CONVERT_FAILED, robot, name, from, coordType);
        // Axis numbers start at 1 and the array at 0: axis 4 is axes[3].
        if (axis >= 1 && axis <= kAxisValues) value = axes[axis - 1];
    } else if (axis > kAxisValues) {
        double ext[kMaxExternal] = {};
        const int n = h->externalAxisPositions(ext, kMaxExternal);
        // External axes follow the seven robot axes, so axis 9 is the second one, ext[1]. If the
        // host returns fewer axes than that, the value stays 0.
        if (axis - kAxisValues <= n) value = ext[axis - kAxisValues - 1];
        external = true;
    } else {
        double axes[kAxisValues] = {};
        (void)h->currentPosition(coordType, axes);
        if (axis >= 1) value = axes[axis - 1];
    }
    // Keeps the value before the unit change so the log can show both.
    const double posValue = value;
    // Rotations in a Cartesian type are held in radians and converted only for the variable: with
    // degrees selected, 1.5708 on axis 6 is written as about 90. Axes 1 to 3 are lengths, and
    // joint values and external axes are passed on unchanged.
    if (!external && isDeg() && coordType != 0 && axis >= 4) value *= 180.0 / M_PI;
    interp::writeVariable(run, variable, value);
    log_i("robotJob", "变量%s的值为%f(PosAxis=%f)", variable.toString().c_str(), value, posValue);
    return true;
}

// ---------------------------------------------------------------- COPYPOS

POSCOPYCmdRun::POSCOPYCmdRun(const Command& command) : CmdRun(command)
{
    const auto* c = dynamic_cast<const COPYPOSCommand*>(&command);
    if (!c) return;
    // The target comes first and has no current-position form; only the source can be left out,
    // which hasSrc records.
    dstKind = c->cpdpostype == 1 ? 1 : 0;
    dstName = dstKind == 1 ? interp::indirectPositionName(c->cpdposname) : directName(c->cpdposId);
    srcKind = c->cppostype == 1 ? 1 : 0;
    if (srcKind == 1) {
        srcName = interp::indirectPositionName(c->cpposname);
        hasSrc = 1;
    } else {
        srcName = directName(c->cpposId);
        hasSrc = c->cpposId != 0 ? 1 : 0;
    }
}

bool POSCOPYCmdRun::check(int robot, JobRun& run)
{
    // Tests one operand and reports its error. An indirect name is judged by its form alone, a
    // direct one by whether the position exists.
    auto checkOne = [&](int kind, const std::string& name) {
        if (kind == 1) {
            if (int code = checkIndirect(run, name, MSG_READ_VAR_NOT_INT, MSG_BACKGROUND_READ_VAR_NOT_INT)) {
                interp::reportRunCode(code, robot);
                return false;
            }
            return true;
        }
        if (!readablePosition(run, name)) {
            reportUndefined(run, robot, name);
            return false;
        }
        return true;
    };
    // The source is tested before the target and the first error ends the check, so at most one is
    // reported. Without a source there is nothing to test on that side.
    if (hasSrc && !checkOne(srcKind, srcName)) return checkFailed(run, *this);
    if (!checkOne(dstKind, dstName)) return checkFailed(run, *this);
    return true;
}

void POSCOPYCmdRun::run(int robot, JobRun& run)
{
    runInJob(run, [&] { return execute(robot, run, false); });
}

void POSCOPYCmdRun::pthreadRun(int robot, JobRun& run)
{
    runInBackground(run, [&] { return execute(robot, run, true); });
}

bool POSCOPYCmdRun::execute(int robot, JobRun& run, bool background)
{
    IRunHost* h = run.host();
    std::string src;
    std::string dst;
    if (hasSrc) {
        if (int code = resolveName(run, srcKind, srcName, src)) return failRunCode(run, *this, background, code, robot);
    }
    // The code is held back until the start is logged; on failure dst still contains the kept
    // indirect name for that line. A source that cannot be resolved has already ended the run
    // above.
    const int dstCode = resolveName(run, dstKind, dstName, dst);
    if (startLogged(run, background))
        log_i(background ? "pthreadRun" : "robotJob",
              background ? "机器人%d后台程序开始执行指令COPYPOS (srcVarName=(%s),dstVarName=(%s))"
                         : "机器人%d作业文件开始执行指令COPYPOS (srcVarName=(%s),dstVarName=(%s))",
              robot, src.c_str(), dst.c_str());
    if (dstCode != 0) return failRunCode(run, *this, background, dstCode, robot);
    // The target must exist beforehand, since its coordinate type and angle unit decide the form
    // of the copy.
    FoundPosition target = findPosition(run, dst);
    if (!target.found) return failRunCode(run, *this, background, MSG_VARIABLE_UNDEFINED, robot, dst);
    const int to = static_cast<int>(target.values[0]);
    const double unit = target.values[1];
    PositionValues result{};
    if (hasSrc) {
        const FoundPosition source = findPosition(run, src);
        if (!source.found) return failRunCode(run, *this, background, MSG_VARIABLE_UNDEFINED, robot, src);
        // The whole source is taken first, so its shape, tool and user frame travel with the copy.
        // The axis values are then overwritten by the conversion, and slots 0 and 1 further down
        // by the target's. Copying a joint position (type 0) into a BF target (type 1) thus stores
        // converted axes under type 1.
        result = source.values;
        const int from = static_cast<int>(source.values[0]);
        if (!convertAxes(*h, from, &source.values[kFirstAxis], to, &result[kFirstAxis],
                         static_cast<int>(source.values[2])))
            return failConversion(run, *this, background, MSG_CONVERT_FAILED, robot, src, from, to);
    } else {
        (void)h->currentPosition(to, &result[kFirstAxis]);
        // A background program keeps no shape.
        if (!background) result[2] = h->currentShape();
    }
    result[0] = to;
    result[1] = unit;
    // The values logged are those the target held before the copy.
    log_d("debug",
          background ? "后台程序 dstVarPos(%s):%f,%f,%f,%f,%f,%f,%f,%f" : "dstVarPos(%s):%f,%f,%f,%f,%f,%f,%f,%f",
          dst.c_str(), target.values[0], target.values[1], target.values[2], target.values[3], target.values[4],
          target.values[5], target.values[6], target.values[7]);
    // Only the values are replaced. The global mark from the lookup stays, so the copy goes back
    // to where the target was found.
    target.values = result;
    storePosition(run, dst, target);
    return true;
}

// ---------------------------------------------------------------- POSADD ... POSSETALL

POSOPCmdRun::POSOPCmdRun(const Command& command) : CmdRun(command)
{
    // Number operands are read once, here. A text that is no number is stored as 0 and noted in
    // valuesRead, because the constructor itself reports nothing; check turns the note into an
    // error. A variable is only parsed here and read at each execution.
    auto setOperand = [&](int i, int kind, const std::string& text) {
        valueKinds[i] = kind;
        if (kind == 0) {
            if (!readNumber(text, values[i])) {
                values[i] = 0.0;
                valuesRead = false;
            }
        } else {
            (void)variables[i].parse(text);
        }
    };
    auto setName = [&](int kind, uint32_t key, const std::string& text) {
        posKind = kind == 1 ? 1 : 0;
        posName = posKind == 1 ? interp::indirectPositionName(text) : directName(key);
    };
    // 1 subtracts, 2 sets, and any other value adds.
    auto setOperation = [&](int caltype) { operation = caltype == 1 ? 1 : caltype == 2 ? 2 : 0; };
    // The command's type decides between the single and the ALL form, not the class of the run
    // object. The single form uses only operand 0.
    if (const auto* c = dynamic_cast<const POSCALCommand*>(&command)) {
        setName(c->posidtype, c->positionId, c->posidname);
        coordType = interp::positionCoordType(c->coord);
        axis = c->axis;
        setOperation(c->caltype);
        setOperand(0, c->datatype, c->desData);
    } else if (const auto* a = dynamic_cast<const POSCALALLCommand*>(&command)) {
        all = true;
        setName(a->posidtype, a->positionId, a->posidname);
        coordType = interp::positionCoordType(a->coord);
        axis = a->operandCount;
        setOperation(a->caltype);
        for (int i = 0; i < kAxes; ++i) setOperand(i, a->datatype[i], a->calData[i]);
    }
}

// Unlike the read instructions, this check stops at the first error it finds.
bool POSOPCmdRun::check(int robot, JobRun& run)
{
    if (posKind == 1) {
        if (int code = checkIndirect(run, posName, MSG_POS_VAR_NOT_INT, MSG_BACKGROUND_POS_VAR_NOT_INT)) {
            interp::reportRunCode(code, robot);
            return checkFailed(run, *this);
        }
    } else if (!readablePosition(run, posName)) {
        reportUndefined(run, robot, posName);
        return checkFailed(run, *this);
    }
    // In the single form operands 1 to 6 are never filled, so only the first is looked at.
    const int used = all ? kAxes : 1;
    for (int i = 0; i < used; ++i) {
        if (valueKinds[i] == 0) continue;
        if (!variables[i].isValid()) {
            interp::reportRunCode(interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE),
                                  robot);
            return checkFailed(run, *this);
        }
        if (variables[i].kind == VarValue::BOOL) {
            interp::reportRunCode(interp::runModeCode(run, MSG_OPERAND_BOOL, MSG_BACKGROUND_OPERAND_BOOL), robot);
            return checkFailed(run, *this);
        }
    }
    if (!valuesRead) {
        interp::reportRunCode(interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE), robot);
        return checkFailed(run, *this);
    }
    // In the ALL form axis holds the operand count, so neither the four-axis rule nor the range
    // test applies to it.
    if (!all) {
        applyFourAxisRule(run, coordType, axis);
        if (axis < 1 || axis > kAxisValues) {
            interp::reportRunCodeInt(
                interp::runModeCode(run, MSG_EXTERNAL_AXIS_NOT_SET, MSG_BACKGROUND_EXTERNAL_AXIS_NOT_SET), robot, axis);
            return checkFailed(run, *this);
        }
    }
    return true;
}

void POSOPCmdRun::run(int robot, JobRun& run)
{
    runInJob(run, [&] { return execute(robot, run, false); });
}

void POSOPCmdRun::pthreadRun(int robot, JobRun& run)
{
    runInBackground(run, [&] { return execute(robot, run, true); });
}

bool POSOPCmdRun::execute(int robot, JobRun& run, bool background)
{
    IRunHost* h = run.host();
    std::string name;
    // As with COPYPOS, a failure waits until the start has been logged with the kept name.
    const int nameCode = resolveName(run, posKind, posName, name);
    const char* tag = background ? "pthreadRun" : "robotJob";
    if (startLogged(run, background) && all) {
        log_i(tag,
              background ? "机器人%d后台程序开始执行指令POSALLOP (varName=(%s),coord=(%d),mode=(%d))"
                         : "机器人%d作业文件开始执行指令POSALLOP (varName=(%s),coord=(%d),mode=(%d))",
              robot, name.c_str(), coordType, operation);
    } else if (startLogged(run, background)) {
        log_i(tag,
              background ? "机器人%d后台程序开始执行指令POSSIGLEOP "
                           "(varName=(%s),coord=(%d),axis=(%d),mode=(%d),addVarNum=(%f),addVarName=(%s))"
                         : "机器人%d作业文件开始执行指令POSSIGLEOP "
                           "(varName=(%s),coord=(%d),axis=(%d),mode=(%d),addVarNum=(%f),addVarName=(%s))",
              robot, name.c_str(), coordType, axis, operation, values[0], variables[0].toString().c_str());
    }
    if (nameCode != 0) return failRunCode(run, *this, background, nameCode, robot);
    FoundPosition p = findPosition(run, name);
    if (!p.found) return failRunCode(run, *this, background, MSG_VARIABLE_UNDEFINED, robot, name);
    const int used = all ? kAxes : 1;
    for (int i = 0; i < used; ++i) {
        // Number operands keep the value read by the constructor. Variables are read again each
        // time, so an instruction inside a loop follows their current value.
        if (valueKinds[i] == 0) continue;
        double v = interp::readVariable(run, variables[i]);
        const int axisOf = all ? i + 1 : axis;
        // The inverse of the change made when reading an axis: with degrees selected, 90 for axis
        // 4 of a Cartesian type becomes about 1.5708. In the ALL form operand i belongs to axis i
        // + 1, so i = 3 is the first rotation.
        if (isDeg() && coordType != 0 && axisOf >= 4) v *= M_PI / 180.0;
        values[i] = v;
    }
    const int posType = static_cast<int>(p.values[0]);
    const int shape = static_cast<int>(p.values[2]);
    double axes[kAxisValues];
    const double* stored = &p.values[kFirstAxis];
    log_d("debug", "tempPos   POSOP 11 =%f,%f,%f,%f,%f,%f,%f", stored[0], stored[1], stored[2], stored[3], stored[4],
          stored[5], stored[6]);
    // The change is made in the instruction's coordinate type: the stored axes are converted to
    // it, altered, and converted back with the same shape. When both types are equal, the two
    // conversions are plain copies.
    if (!convertAxes(*h, posType, stored, coordType, axes, shape))
        return failConversion(run, *this, background, MSG_CONVERT_FAILED, robot, name, posType, coordType);
    log_d("debug", "tempPos   POSOP 22 =%f,%f,%f,%f,%f,%f,%f", axes[0], axes[1], axes[2], axes[3], axes[4], axes[5],
          axes[6]);
    auto apply = [&](double& target, double operand) {
        if (operation == 1)
            target -= operand;
        else if (operation == 2)
            target = operand;
        else
            target += operand;
    };
    if (all) {
        for (int i = 0; i < kAxes; ++i) apply(axes[i], values[i]);
    } else if (axis >= 1 && axis <= kAxisValues) {
        apply(axes[axis - 1], values[0]);
    }
    log_d("debug", "tempPos   POSOP 33 =%f,%f,%f,%f,%f,%f,", axes[0], axes[1], axes[2], axes[3], axes[4], axes[5]);
    // The result goes into its own buffer, and p is changed only after the second conversion
    // succeeded. A failure in either direction leaves the stored position as it was.
    double back[kAxisValues];
    if (!convertAxes(*h, coordType, axes, posType, back, shape))
        return failConversion(run, *this, background, MSG_CONVERT_RESULT_FAILED, robot, name, coordType, posType);
    log_d("debug", "tempPos   POSOP 44 =%f,%f,%f,%f,%f,%f,", back[0], back[1], back[2], back[3], back[4], back[5]);
    // Only the axis slots are replaced; type, unit, shape, tool and user frame stay as stored.
    for (int i = 0; i < kAxisValues; ++i) p.values[static_cast<size_t>(kFirstAxis + i)] = back[i];
    storePosition(run, name, p);
    if (all) {
        log_i("robotJob", "变量%s的值被改为%f,%f,%f,%f,%f,%f,addVar=%f,%f,%f,%f,%f,%f", name.c_str(), back[0], back[1],
              back[2], back[3], back[4], back[5], values[0], values[1], values[2], values[3], values[4], values[5]);
    } else {
        const double nowValue = axis >= 1 && axis <= kAxisValues ? back[axis - 1] : 0.0;
        log_i("robotJob", "变量%s的%d轴的值为%f(addVarNum=%f)", name.c_str(), axis, nowValue, values[0]);
    }
    return true;
}

namespace interp {

// The last two ids get separate classes that add no code of their own to POSOPCmdRun, whose
// constructor tells the forms apart by the command.
void registerPositionCmdRuns(void (*reg)(int, CmdRunFactory))
{
    reg(171, make<POSREADMSGCmdRun>);
    reg(90, make<POSREADCmdRun>);
    reg(116, make<POSCOPYCmdRun>);
    reg(91, make<POSSINGLEOPCmdRun>);
    reg(138, make<POSALLOPCmdRun>);
}

}  // namespace interp
