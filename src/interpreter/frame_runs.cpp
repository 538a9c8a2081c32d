#include "interpreter/frame_runs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/frame_commands.h"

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

int offsetCoordType(const std::string& coord)
{
    if (coord == "BF") return 1;
    if (coord == "TF") return 2;
    if (coord == "UF") return 3;
    return 0;
}

// A whole decimal number; false for any other text (it has no offset value).
bool readNumber(const std::string& text, double& value)
{
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

template <typename T>
CmdRun* make(const Command& c)
{
    return new T(c);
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

namespace interp {

void registerFrameCmdRuns(void (*reg)(int, CmdRunFactory))
{
    for (int id : {TYPE_TOFFSETON, TYPE_TOFFSETOFF}) reg(id, make<TOFFSETCmdRun>);
}

}  // namespace interp
