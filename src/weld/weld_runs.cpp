/*
 * Checks and carries out the arc, weave and wire-feed instructions of a running job. The
 * constructors copy the operands out of the parsed command; check() then pairs each opening
 * instruction with its closing one through entry indices, and run() acts on the shared Weld object
 * and the host's run state. ARCON and ARCOFF work as a pair on that state: the first saves the
 * speed ratio and the second puts it back. A completed instruction advances the job, while one
 * that returns early leaves the current entry where it is.
 */
#include "weld/weld_runs.h"

#include <memory>
#include <string>

#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "interpreter/job_run.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/arc_commands.h"
#include "jobs/robot_job.h"
#include "weld/weld.h"
#include "weld/weld_configure.h"
#include "weld/weld_tig.h"

namespace {

constexpr int T_ARCON = 23;
constexpr int T_ARCOFF = 24;
constexpr int T_ARCSET = 25;
constexpr int T_WVON = 26;
constexpr int T_WVOFF = 27;
constexpr int T_FEEDWIRE = 68;
constexpr int T_ARCBUILTIN = 168;
constexpr int MSG_ROBOT_1_ONLY = 0x6348;
constexpr int MSG_NO_ARCOFF = 0x6349;
constexpr int MSG_NO_WVOFF = 0x634a;
constexpr int MSG_NO_ARCON = 0x634b;
constexpr int MSG_NO_WVON = 0x634c;
constexpr int MSG_BAD_BUILTIN_DATA = 0x6343;
constexpr int MSG_TEXT_ERROR = 0x63ab;  // an error of the caller's own text

// A craft number the craft table holds nothing for would weld at 0 A and 0 V.
MessageRecord missingCraftRecord(int craft)
{
    MessageRecord record(MSG_TEXT_ERROR, 0);
    record.text = "焊接:工艺号" + std::to_string(craft) + "没有参数";
    return record;
}

// An arc that failed to strike or to end: the job stopped and cleared, the servo off.
void arcFailureStop(IRunHost& h)
{
    (void)h.robotJobStop();
    if (const std::shared_ptr<RobotJob> job = getRobotJob(1)) job->jobClear();
    h.manEnd();
}

bool checkFailed(JobRun& run, int code, int robot)
{
    interp::reportRunCode(code, robot);
    interp::reportLineAnyMode(run, run.curEntry_.load() + 1);
    return false;
}

}  // namespace

ARCCmdRun::ARCCmdRun(const Command& command) : CmdRun(command)
{
    // A command of another type leaves the default operands in place.
    if (const auto* c = dynamic_cast<const ARCCommand*>(&command)) {
        arcParaNum = c->arcParameterId;
        values[0] = c->current;
        values[1] = c->voltage;
        values[2] = c->feedtime;
    }
}

bool ARCCmdRun::check(int robot, JobRun& run)
{
    if (robot != 1) return checkFailed(run, MSG_ROBOT_1_ONLY, robot);
    const int cur = run.curEntry_.load();
    const bool arcPair = type == T_ARCON || type == T_ARCOFF;
    // ARCSET and FEEDWIRE also get the weave pair here, but their type matches neither end, so
    // they pass the tests below.
    const int opener = arcPair ? T_ARCON : T_WVON;
    const int closer = arcPair ? T_ARCOFF : T_WVOFF;
    // The craft number matters just when the job will really weld: teach mode, or a weld that is
    // not asked for, passes without craft data.
    if (type == T_ARCON && !interp::inTeachMode(run) && Weld::get().weldAsked() &&
        !Weld::get().hasWeldCraftParm(arcParaNum)) {
        interp::reportRunMessage(missingCraftRecord(arcParaNum));
        interp::reportLineAnyMode(run, cur + 1);
        return false;
    }
    if (type == opener) {
        // The scan ends at the next opener of the same kind, so pairs cannot nest. With ARCON at
        // entry 2 and ARCOFF at entry 7, the ARCON gets partner 7 and the ARCOFF partner 2. ARCON
        // at 2, ARCON at 5 and ARCOFF at 7 fails for entry 2.
        for (int i = cur + 1; i < run.runSize(); ++i) {
            CmdRun* e = run.entry(i);
            if (e == nullptr || e->type == opener) break;
            if (e->type == closer) {
                if (auto* other = dynamic_cast<ARCCmdRun*>(e)) other->partner = cur;
                partner = i;
                return true;
            }
        }
        return checkFailed(run, arcPair ? MSG_NO_ARCOFF : MSG_NO_WVOFF, robot);
    }
    // A closer gets its partner from its opener's check, so that check must have come first. Teach
    // mode accepts a lone closer.
    if (type == closer && partner < 0 && !interp::inTeachMode(run))
        return checkFailed(run, arcPair ? MSG_NO_ARCON : MSG_NO_WVON, robot);
    return true;
}

void ARCCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (h == nullptr) return;
    Weld& weld = Weld::get();
    JobRunState& rs = h->runState();
    switch (type) {
    case T_ARCON: {
        log_i("robotJob", "机器人%d作业文件开始执行指令ARCON (paraNum=%d)", robot, arcParaNum);
        const bool craftKnown = weld.hasWeldCraftParm(arcParaNum);
        // The fly-arc flag and craft number are set before the blocking call, so they can be seen
        // while the instruction waits. The exits after a fly arc clear the flag again.
        if (craftKnown && weld.checkIsFlyArc(arcParaNum)) {
            rs.flyArc = true;
            rs.arcParaNum = arcParaNum;
        }
        h->blockNotMoveInstruction(0);
        if (mustReturn(*h)) {
            rs.flyArc = false;
            return;
        }
        // The weld switch may have come on since the check before the run.
        if (!craftKnown && !interp::inTeachMode(run) && weld.weldAsked()) {
            const MessageRecord record = missingCraftRecord(arcParaNum);
            ilog_msg("weld", record);
            sendMsgToTeachBox(record, false);
            rs.quitJob = true;
            return;
        }
        // A TIG seam ahead whose length only the run tells: measured now, before the strike.
        if (!weldcraft::tigSeamFitsAtArcOn(run, partner)) {
            // The flag is tested before it is cleared, since it tells whether welding must be
            // stopped on this exit.
            if (rs.flyArc.load()) weld.stopWelding();
            rs.flyArc = false;
            return;
        }
        rs.flyArc = false;
        rs.arcOn = true;
        rs.arcParaNum = arcParaNum;
        if (!weld.arcOnInstr()) {
            arcFailureStop(*h);
            return;
        }
        // The seam runs at ratio 1.0 whatever was set before. A ratio of 0.5 is saved here,
        // replaced by 1.0 and restored by ARCOFF. This happens after a successful strike, so a
        // failed one leaves the ratio unchanged.
        rs.savedSpeedRatio = rs.speedRatio.load();
        rs.speedRatio = 1.0;
        break;
    }
    case T_ARCOFF:
        if (!interp::shortPrologue(*h)) return;
        log_i("robotJob", "机器人%d作业文件开始执行指令ARCOFF", robot);
        rs.arcOn = false;
        weld.backData.clear();
        if (!weld.arcOffInstr()) {
            arcFailureStop(*h);
            return;
        }
        // A saved ratio of 0 means nothing was saved, so the current ratio stays. Resetting it
        // keeps a later ARCOFF from restoring an old value.
        if (rs.savedSpeedRatio.load() != 0.0) rs.speedRatio = rs.savedSpeedRatio.load();
        rs.savedSpeedRatio = 0.0;
        break;
    case T_ARCSET:
        if (!interp::shortPrologue(*h)) return;
        log_i("robotJob", "机器人%d作业文件开始执行指令ARCSET (current=%f,voltage=%f)", robot, values[0], values[1]);
        weld.setCurrentVoltage(static_cast<float>(values[0]), static_cast<float>(values[1]));
        break;
    case T_WVON:
        log_i("robotJob", "机器人%d作业文件开始执行指令WVON (paraNum=%d)", robot, arcParaNum);
        rs.weldKind = 1;
        readWeavParameter(arcParaNum, weld.curWeavParm);
        break;
    case T_WVOFF:
        if (!interp::shortPrologue(*h)) return;
        log_i("robotJob", "机器人%d作业文件开始执行指令WVOFF", robot);
        rs.weldKind = 0;
        break;
    // FEEDWIRE lands here, being the one registered type without its own case.
    default:
        if (!interp::shortPrologue(*h)) return;
        log_i("robotJob", "机器人%d作业文件开始执行指令FEEDWIRE (feedtime=%f)", robot, values[2]);
        weld.feedWireInstr(static_cast<float>(values[2]));
        break;
    }
    // Reached by the cases that break; the early returns above neither report the line as done nor
    // advance.
    interp::reportLinesDone(run, 1);
    run.advance();
}

ARCBUILTINCmdRun::ARCBUILTINCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const ARCBUILTINCommand*>(&command)) {
        id = c->ID;
        // The first value alone is used, and an empty list gives 0.0.
        value = c->Value.empty() ? 0.0 : c->Value.front();
    }
}

void ARCBUILTINCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (h == nullptr || !interp::shortPrologue(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令ARCBUILTIN(id=%d,v1=%f)", robot, id, value);
    // The function takes the value's integer part: a value beyond 32 bits is none it can take.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        // NaN ends up here too, because its comparisons are false and the test is negated.
        // 2147483647.9 still passes, as its integer part fits.
        interp::reportRunCode(MSG_BAD_BUILTIN_DATA, robot);
        h->runState().quitJob = true;
        return;
    }
    // A negative id names no item.
    const unsigned index = id < 0 ? static_cast<unsigned>(Weld::get().customFuns.size()) : static_cast<unsigned>(id);
    // A negative id arrives as size(), one past the last index. A false result quits the job
    // without advancing.
    if (!Weld::get().execDigitalCustomFunction(index, value)) {
        h->runState().quitJob = true;
        return;
    }
    h->sendDoneMsgNoDelay(1);
    run.advance();
}

namespace weldcraft {

void registerWeldRuns()
{
    for (int t : {T_ARCON, T_ARCOFF, T_ARCSET, T_WVON, T_WVOFF, T_FEEDWIRE})
        interp::registerCmdRun(t, interp::make<ARCCmdRun>);
    interp::registerCmdRun(T_ARCBUILTIN, interp::make<ARCBUILTINCmdRun>);
}

}  // namespace weldcraft
