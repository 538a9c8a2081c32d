#include "interpreter/frame_runs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "interpreter/job_run.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/frame_commands.h"
#include "joblang/job_text.h"

namespace {

constexpr int TYPE_TOFFSETON = 139;
constexpr int TYPE_TOFFSETOFF = 140;
constexpr int TYPE_SEARCH_OFFSET = 154;
constexpr int TYPE_SEARCH_OFFSETEND = 155;

constexpr int MSG_OFFSET_ON_BOOL = 0x163B;
constexpr int MSG_BACKGROUND_OFFSET_ON_BOOL = 0x163C;
constexpr int MSG_MISSING_TOFFSETOFF = 0x163D;
constexpr int MSG_BACKGROUND_MISSING_TOFFSETOFF = 0x163E;
constexpr int MSG_UNMATCHED_TOFFSETOFF = 0x163F;
constexpr int MSG_BACKGROUND_UNMATCHED_TOFFSETOFF = 0x1640;
constexpr int MSG_OFFSET_IN_FIRST_ENTRY = 0x1641;
constexpr int MSG_BACKGROUND_OFFSET_IN_FIRST_ENTRY = 0x1642;
constexpr int MSG_SEAM_OFFSET_IN_SECTION = 0x6374;
constexpr int MSG_BACKGROUND_SEAM_OFFSET_IN_SECTION = 0x6375;

constexpr int MSG_NOT_INT_VARIABLE = 0x1639;
constexpr int MSG_BACKGROUND_NOT_INT_VARIABLE = 0x163A;
constexpr int MSG_USER_FRAME_RANGE = 0x1643;
constexpr int MSG_BACKGROUND_USER_FRAME_RANGE = 0x1644;
constexpr int MSG_USER_AXIS_RANGE = 0x1645;
constexpr int MSG_BACKGROUND_USER_AXIS_RANGE = 0x1646;
constexpr int MSG_USER_FRAME_BOOL = 0x1647;
constexpr int MSG_BACKGROUND_USER_FRAME_BOOL = 0x1648;
constexpr int MSG_TOOL_FRAME_RANGE = 0x1649;
constexpr int MSG_BACKGROUND_TOOL_FRAME_RANGE = 0x164A;
constexpr int MSG_TOOL_AXIS_RANGE = 0x164B;
constexpr int MSG_BACKGROUND_TOOL_AXIS_RANGE = 0x164C;
constexpr int MSG_TOOL_FRAME_BOOL = 0x164D;
constexpr int MSG_BACKGROUND_TOOL_FRAME_BOOL = 0x164E;

constexpr int kMaxFrame = 999;

bool frameInRange(int n) { return n >= 1 && n <= kMaxFrame; }

// The component of a frame line: X Y Z A B C (U or T before it), 1 to 6; U also as the sixth.
int frameComponent(const std::string& coord)
{
    if (coord.size() != 2) return 0;
    switch (coord[1]) {
    case 'X': return 1;
    case 'Y': return 2;
    case 'Z': return 3;
    case 'A': return 4;
    case 'B': return 5;
    case 'C':
    case 'U': return 6;
    default: return 0;
    }
}

// Frame-changing runs: no blend into the next move.
bool framePrologue(IRunHost& h, bool lineJump)
{
    h.runState().plLevel = 0;
    h.runState().leadTimeMs = 0;
    h.blockNotMoveInstruction(0);
    if (lineJump && interp::takeLineJump(h)) return false;
    return !interp::runHeld(h);
}

int offsetCoordType(const std::string& coord)
{
    if (coord == "BF") return 1;
    if (coord == "TF") return 2;
    if (coord == "UF") return 3;
    return 0;
}

}  // namespace

TOFFSETCmdRun::TOFFSETCmdRun(const Command& command) : CmdRun(command)
{
    const auto* c = dynamic_cast<const TOFFSETCommand*>(&command);
    if (!c) return;
    coordType = offsetCoordType(c->coord);
    for (int i = 0; i < kValues; ++i) {
        kinds[i] = c->datatype[i] == 1 ? 1 : 0;
        if (kinds[i] == 1) {
            (void)variables[i].parse(c->calData[i]);
        } else if (!readNumber(c->calData[i], values[i])) {
            values[i] = 0.0;
            constantsRead = false;
        }
    }
}

bool TOFFSETCmdRun::checkValues(int robot, JobRun& run) const
{
    if (!constantsRead) {
        interp::reportRunCode(interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE), robot);
        return false;
    }
    for (int i = 0; i < kValues; ++i) {
        if (kinds[i] != 1) continue;
        if (!variables[i].isValid()) {
            interp::reportRunCode(interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE),
                                  robot);
            return false;
        }
        if (variables[i].kind == VarValue::BOOL) {
            interp::reportRunCode(interp::runModeCode(run, MSG_OFFSET_ON_BOOL, MSG_BACKGROUND_OFFSET_ON_BOOL), robot);
            return false;
        }
    }
    return true;
}

bool TOFFSETCmdRun::check(int robot, JobRun& run)
{
    const bool valuesOk = checkValues(robot, run);
    const int self = run.curEntry_.load();
    bool ok = false;
    if (type == TYPE_TOFFSETON) {
        for (int i = self + 1;; ++i) {
            CmdRun* e = i < run.runSize() ? run.entry(i) : nullptr;
            if (!e || e->type == TYPE_TOFFSETON) {
                interp::reportRunCode(
                    interp::runModeCode(run, MSG_MISSING_TOFFSETOFF, MSG_BACKGROUND_MISSING_TOFFSETOFF), robot);
                break;
            }
            if (e->type == TYPE_SEARCH_OFFSET || e->type == TYPE_SEARCH_OFFSETEND) {
                interp::reportRunCode(
                    interp::runModeCode(run, MSG_SEAM_OFFSET_IN_SECTION, MSG_BACKGROUND_SEAM_OFFSET_IN_SECTION), robot);
                break;
            }
            if (e->type == TYPE_TOFFSETOFF) {
                if (!valuesOk) break;
                partner = i;
                if (auto* off = dynamic_cast<TOFFSETCmdRun*>(e)) off->partner = self;
                ok = true;
                break;
            }
        }
    } else if (partner < 0 && !interp::inTeachMode(run)) {
        interp::reportRunCode(interp::runModeCode(run, MSG_UNMATCHED_TOFFSETOFF, MSG_BACKGROUND_UNMATCHED_TOFFSETOFF),
                              robot);
    } else {
        ok = valuesOk;
    }
    if (self == 0) {
        interp::reportRunCode(interp::runModeCode(run, MSG_OFFSET_IN_FIRST_ENTRY, MSG_BACKGROUND_OFFSET_IN_FIRST_ENTRY),
                              robot);
        ok = false;
    }
    if (!ok) interp::reportCurrentLine(run);
    return ok;
}

void TOFFSETCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    if (!interp::fullPrologue(*h)) return;
    InterpRunState& is = h->interpState();
    if (type == TYPE_TOFFSETON) {
        std::string names[kValues];
        for (int i = 0; i < kValues; ++i) names[i] = kinds[i] == 1 ? variables[i].toString() : std::string();
        log_i("robotJob",
              "机器人%d作业文件开始执行指令TOFFSETON "
              "coord=(%d),addVarNum=(%f)(%f)(%f)(%f)(%f)(%f)(%f),addVarName=(%s)(%s)("
              "%s)(%s)(%s)(%s)(%s))",
              robot, coordType, values[0], values[1], values[2], values[3], values[4], values[5], values[6],
              names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str(), names[4].c_str(),
              names[5].c_str(), names[6].c_str());
        const bool deg = ControllerState::get().m_isDeg.load();
        for (int i = 0; i < kValues; ++i) {
            if (kinds[i] != 1) continue;
            double v = interp::readVariable(run, variables[i]);
            // Rotations held in degrees; constants are taken as written.
            if (deg && coordType != 0 && i >= 3) v *= M_PI / 180.0;
            values[i] = v;
        }
        is.targetOffsetCoord = coordType;
        for (int i = 0; i < kValues; ++i) is.targetOffset[i] = values[i];
        is.targetOffsetOn.store(true);
    } else {
        is.targetOffsetOn.store(false);
        is.targetOffsetCoord = 0;
        for (double& v : is.targetOffset) v = 0.0;
        log_i("robotJob", "机器人%d作业文件开始执行指令TOFFSETOFF", robot);
    }
    interp::reportLinesDone(run, 1);
    run.advance();
}

CoordCmdRun::CoordCmdRun(const Command& command) : CmdRun(command)
{
    const auto* c = dynamic_cast<const COORDCommand*>(&command);
    frameKind = command.type == 48 ? 1 : 0;
    if (!c) return;
    valueType = c->varType;
    frameNumber = c->coordNum;
    if (valueType != 0) (void)variable.parse(c->valueName);
}

bool CoordCmdRun::check(int robot, JobRun& run)
{
    int code = 0;
    if (valueType != 0) {
        if (!variable.isValid())
            code = interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE);
        else if (variable.kind != VarValue::INT)
            code = interp::runModeCode(run, MSG_NOT_INT_VARIABLE, MSG_BACKGROUND_NOT_INT_VARIABLE);
    } else if (frameKind == 1 && !frameInRange(frameNumber)) {
        code = interp::runModeCode(run, MSG_USER_FRAME_RANGE, MSG_BACKGROUND_USER_FRAME_RANGE);
    } else if (frameKind == 0 && (frameNumber < 0 || frameNumber > kMaxFrame)) {
        // A negative tool number addresses no frame either.
        code = interp::runModeCode(run, MSG_TOOL_FRAME_RANGE, MSG_BACKGROUND_TOOL_FRAME_RANGE);
    }
    if (code == 0) return true;
    interp::reportRunCode(code, robot);
    if (!interp::inTeachMode(run) && run.host()) run.host()->sendCurrentLine(run.jobName_, seqNum);
    return false;
}

void CoordCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !framePrologue(*h, false)) return;
    int number = frameNumber;
    if (valueType != 0) number = static_cast<int>(interp::readVariable(run, variable));
    log_i("robotJob", "机器人%d作业文件开始执行指令SWITCHCOORD (varType=%d,coordType=%d,coordNum=%d)", robot, valueType,
          frameKind, number);
    if (frameKind == 0 && (number < 0 || number > kMaxFrame)) {
        interp::failRunWith(run, MessageRecord(MSG_TOOL_FRAME_RANGE, robot));
        return;
    }
    if (frameKind == 1 && !frameInRange(number)) {
        interp::failRunWith(run, MessageRecord(MSG_USER_FRAME_RANGE, robot));
        return;
    }
    (void)h->switchFrame(frameKind == 1, number);
    h->sendDoneMsgNoDelay(1);
    run.advance();
}

CoordTransCmdRun::CoordTransCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const COORDCommand*>(&command)) {
        frames[0] = c->CoordA;
        frames[1] = c->CoordB;
        frames[2] = c->CoordC;
    }
}

bool CoordTransCmdRun::check(int robot, JobRun& run)
{
    if (frameInRange(frames[0]) && frameInRange(frames[1]) && frameInRange(frames[2])) return true;
    interp::reportLineAnyMode(run, run.curEntry_.load() + 1);
    interp::reportRunCode(interp::runModeCode(run, MSG_USER_FRAME_RANGE, MSG_BACKGROUND_USER_FRAME_RANGE), robot);
    return false;
}

void CoordTransCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !framePrologue(*h, false)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令USERCOORD_TRANS (%d=%d*%d)", robot, frames[2], frames[0], frames[1]);
    (void)h->composeUserFrames(frames[0], frames[1], frames[2]);
    h->sendDoneMsgNoDelay(1);
    run.advance();
}

UsrFraSetCmdRun::UsrFraSetCmdRun(const Command& command) : CmdRun(command)
{
    user = command.type == 95;
    const auto* c = dynamic_cast<const FrameSetCommand*>(&command);
    if (!c) return;
    frameNumber = c->ID;
    component = frameComponent(c->coord);
    valueType = c->varType;
    if (valueType != 0)
        (void)variable.parse(c->m_varName);
    else
        constantRead = readNumber(c->m_newValue, value);
}

bool UsrFraSetCmdRun::check(int robot, JobRun& run)
{
    bool ok = true;
    if (!frameInRange(frameNumber)) {
        interp::reportRunCode(user ? interp::runModeCode(run, MSG_USER_FRAME_RANGE, MSG_BACKGROUND_USER_FRAME_RANGE)
                                   : interp::runModeCode(run, MSG_TOOL_FRAME_RANGE, MSG_BACKGROUND_TOOL_FRAME_RANGE),
                              robot);
        ok = false;
    }
    if (component < 1 || component > 6) {
        interp::reportRunCode(user ? interp::runModeCode(run, MSG_USER_AXIS_RANGE, MSG_BACKGROUND_USER_AXIS_RANGE)
                                   : interp::runModeCode(run, MSG_TOOL_AXIS_RANGE, MSG_BACKGROUND_TOOL_AXIS_RANGE),
                              robot);
        ok = false;
    }
    if (ok && valueType != 0) {
        if (!variable.isValid()) {
            interp::reportRunCode(interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE),
                                  robot);
            ok = false;
        } else if (variable.kind == VarValue::BOOL) {
            interp::reportRunCode(user ? interp::runModeCode(run, MSG_USER_FRAME_BOOL, MSG_BACKGROUND_USER_FRAME_BOOL)
                                       : interp::runModeCode(run, MSG_TOOL_FRAME_BOOL, MSG_BACKGROUND_TOOL_FRAME_BOOL),
                                  robot);
            ok = false;
        }
    } else if (ok && !constantRead) {
        interp::reportRunCode(interp::runModeCode(run, MSG_UNKNOWN_VARIABLE, MSG_BACKGROUND_UNKNOWN_VARIABLE), robot);
        ok = false;
    }
    if (!ok) interp::reportCurrentLine(run);
    return ok;
}

void UsrFraSetCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !framePrologue(*h, true)) return;
    if (valueType != 0) {
        double v = interp::readVariable(run, variable);
        if (ControllerState::get().m_isDeg.load() && component >= 4) v *= M_PI / 180.0;
        value = v;
    }
    log_i("robotJob",
          user ? "机器人%d作业文件开始执行指令UsrFraSet "
                 "(framenum=(%d),framepara=(%d),varType=(%d),varName=(%s),varValue=(%f))"
               : "机器人%d作业文件开始执行指令ToolFraSet "
                 "(framenum=(%d),framepara=(%d),varType=(%d),varName=(%s),varValue=(%f))",
          robot, frameNumber, component, valueType, variable.toString().c_str(), value);
    (void)h->setFrameComponent(user, frameNumber, component, value);
    log_i("robotJob", user ? "用户坐标%d的%d轴的值修改为%f" : "工具坐标%d的%d轴的值修改为%f", frameNumber, component,
          value);
    h->sendDoneMsgNoDelay(1);
    run.advance();
}

// ---------------------------------------------------------------- background runs

void CoordCmdRun::pthreadRun(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || run.stopFlag_.load()) return;
    if (valueType != 0) frameNumber = joblang::truncToInt(interp::readVariable(run, variable));
    const int number = frameNumber;
    if (interp::logsBackground(run))
        log_i("robotJob", "机器人%d后台程序%s开始执行指令SWITCHCOORD (varType=%d,coordType=%d,coordNum=%d)", robot,
              run.jobName_.c_str(), valueType, frameKind, number);
    if (frameKind == 0 && (number < 0 || number > kMaxFrame)) {
        interp::failBackgroundWith(run, MessageRecord(MSG_BACKGROUND_TOOL_FRAME_RANGE, robot));
        return;
    }
    if (frameKind == 1 && !frameInRange(number)) {
        interp::failBackgroundWith(run, MessageRecord(MSG_BACKGROUND_USER_FRAME_RANGE, robot));
        return;
    }
    (void)h->switchFrame(frameKind == 1, number);
    if (!run.stopFlag_.load()) run.advance();
}

void CoordTransCmdRun::pthreadRun(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || run.stopFlag_.load()) return;
    if (interp::logsBackground(run))
        log_i("robotJob", "机器人%d后台程序%s开始执行指令USERCOORD_TRANS (%d=%d*%d)", robot, run.jobName_.c_str(),
              frames[2], frames[0], frames[1]);
    (void)h->composeUserFrames(frames[0], frames[1], frames[2]);
    if (!run.stopFlag_.load()) run.advance();
}

void UsrFraSetCmdRun::pthreadRun(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || run.stopFlag_.load()) return;
    if (interp::logsBackground(run))
        log_i("robotJob",
              user ? "机器人%d后台程序%s开始执行指令UsrFraSet "
                     "(framenum=(%d),framepara=(%d),varType=(%d),varName=(%s),varValue=(%f))"
                   : "机器人%d后台程序%s开始执行指令ToolFraSet "
                     "(framenum=(%d),framepara=(%d),varType=(%d),varName=(%s),varValue=(%f))",
              robot, run.jobName_.c_str(), frameNumber, component, valueType, variable.toString().c_str(), value);
    if (valueType != 0) {
        double v = interp::readVariable(run, variable);
        if (ControllerState::get().m_isDeg.load() && component > 3) v = v * 3.141592653589793 / 180;
        value = v;
    }
    if (run.stopFlag_.load()) return;
    (void)h->setFrameComponent(user, frameNumber, component, value);
    if (interp::logsBackground(run))
        log_i("robotJob", user ? "用户坐标%d的%d轴的值修改为%f" : "工具坐标%d的%d轴的值修改为%f", frameNumber,
              component, value);
    run.advance();
}

namespace interp {

void registerFrameCmdRuns(void (*reg)(int, CmdRunFactory))
{
    for (int id : {TYPE_TOFFSETON, TYPE_TOFFSETOFF}) reg(id, make<TOFFSETCmdRun>);
    for (int id : {47, 48}) reg(id, make<CoordCmdRun>);
    reg(115, make<CoordTransCmdRun>);
    reg(95, make<UsrFraSetCmdRun>);
    reg(96, make<ToolFraSetCmdRun>);
}

}  // namespace interp
