/*
 * Runs the press-tending lines of a job with one class for ten line types, told apart by the type
 * number. The constructor copies the command's values, check pairs a first safe position line with
 * its second one and looks for a pallet between them, and run hands the work to the robot's
 * press::Punch. The pair found in check is what run later jumps by after a failed pick. A safe
 * position flag on the Punch is raised in preTreatment and lowered again in run and postTreatment.
 */
#include "press/punch_runs.h"

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "interpreter/job_run.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/punch_commands.h"
#include "joblang/robot_pos.h"
#include "press/punch.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

// The numbers from T_PUNCH to T_LAYPOS have to stay consecutive: carriesPoint tests a range of
// them and registerPunchRuns loops over them.
constexpr int T_PUNCH = 158;
constexpr int T_PUNCH_MOVE = 159;
constexpr int T_PUNCH_PICK = 160;
constexpr int T_PICKSAFE = 161;
constexpr int T_PICKUPPER = 162;
constexpr int T_PICKPOS = 163;
constexpr int T_PUNCH_LAY = 164;
constexpr int T_LAYSAFE = 165;
constexpr int T_LAYUPPER = 166;
constexpr int T_LAYPOS = 167;
constexpr int T_PALON = 69;
constexpr int MSG_NOT_RECORDED = 0x63a2;
constexpr int MSG_NO_PICK_PARTNER = 0x63a3;
constexpr int MSG_NO_LAY_PARTNER = 0x63a4;
constexpr const char* RUN_TAG = "robotJob";
constexpr const char* PALLET_BACK_TAG = "punch";

// True for 159, 161 to 163 and 165 to 167. T_PUNCH_LAY (164) lies inside the range but needs no
// recorded point, so it is excluded by name.
bool carriesPoint(int t) { return t == T_PUNCH_MOVE || (t >= T_PICKSAFE && t <= T_LAYPOS && t != T_PUNCH_LAY); }

void failCheck(JobRun& run, int code, int robot)
{
    interp::reportRunCode(code, robot);
    if (!interp::inTeachMode(run)) interp::reportLineAnyMode(run, run.curEntry_.load() + 1);
}

// Moves on to the next entry unless an UNTIL jump is pending or was seen.
void moveOnUnlessJump(JobRun& run, IRunHost& h)
{
    const JobRunState& rs = h.runState();
    if (rs.untilTriggered.load() || rs.untilCut.load()) return;
    run.advance();
}

}  // namespace

PunchCmdRun::PunchCmdRun(const Command& command) : CmdRun(command)
{
    // For another command class the members keep their defaults; markPoint is then 0, and check
    // refuses the types that need a point.
    const auto* c = dynamic_cast<const PUNCHCommand*>(&command);
    if (!c) return;
    linear = c->moveType == "MovL";
    if (const RobotPos* pos = c->getRobotPos()) {
        // Reads 14 values of the record: 0 to 6 go to head and 7 to 13 to coords. The first head
        // value loses its fraction.
        for (int i = 0; i < 7; ++i) head[i] = pos->data[i];
        head[0] = static_cast<int>(head[0]);
        for (int i = 0; i < 7; ++i) coords[i] = pos->data[7 + i];
    }
    V = c->V;
    time = c->time;
    unDelete = c->unDelete;
    markPoint = c->markPoint;
    step = c->step;
}

// The first line's check writes the pairing into both objects, so step 1 has to be checked before
// step 2. With step 1 at entry 3 and step 2 at entry 7, entry 3 gets partner 7 and entry 7 gets
// partner 3.
bool PunchCmdRun::check(int robot, JobRun& run)
{
    if (carriesPoint(type) && markPoint != 1) {
        failCheck(run, MSG_NOT_RECORDED, robot);
        return false;
    }
    if (type != T_PICKSAFE && type != T_LAYSAFE) return true;
    const int cur = run.curEntry_.load();
    const int missing = type == T_PICKSAFE ? MSG_NO_PICK_PARTNER : MSG_NO_LAY_PARTNER;
    if (step == 1) {
        for (int i = cur + 1; i < run.runSize(); ++i) {
            auto* e = dynamic_cast<PunchCmdRun*>(run.entry(i));
            if (!e || e->type != type) continue;
            // The next line of the same type decides. If it is not a second position the pair is
            // incomplete, and the search does not look past it.
            if (e->step != 2) break;
            partner = i;
            e->partner = cur;
            return true;
        }
        failCheck(run, missing, robot);
        return false;
    }
    if (step == 2) {
        if (partner < 0) {
            failCheck(run, missing, robot);
            return false;
        }
        // Walks back until the previous line of the same type, so a T_PALON line counts just when
        // it stands between the two safe positions.
        for (int i = cur - 1; i > 0; --i) {
            CmdRun* e = run.entry(i);
            if (!e || e->type == type) break;
            if (e->type != T_PALON) continue;
            palletSection = true;
            int pallet = 0;
            if (ProcessHooks::get().palletOfEntry(*e, pallet)) palletId = pallet;
        }
    }
    return true;
}

void PunchCmdRun::preTreatment(int robot, JobRun&)
{
    press::Punch* p = press::findPunch(robot);
    if (type == T_PICKSAFE) {
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH_PICKSAFEPOS前处理(serial=%d)", robot, step);
        if (p) p->setSafePosFlag(true);
    } else if (type == T_LAYSAFE) {
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH_LAYSAFEPOS前处理(serial=%d)", robot, step);
        if (p) p->setSafePosFlag(true);
    }
}

void PunchCmdRun::postTreatment(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    press::Punch* p = press::getPunch(robot);
    if (!h || !p) return;
    if (type == T_PICKSAFE) {
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH_PICKSAFEPOS后处理(serial=%d)", robot, step);
        p->setSafePosFlag(false);
        p->pickSafePosPostTreatment(*h, step);
    } else if (type == T_LAYSAFE) {
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH_LAYSAFEPOS后处理(serial=%d)", robot, step);
        p->setSafePosFlag(false);
        p->laySafePosPostTreatment(*h, step);
    }
}

// In teach mode a line without a point is only reported done, and one with a point is moved to
// directly. Otherwise the switch picks the action; the stroke, pick and lay lines report
// themselves done here.
void PunchCmdRun::run(int robot, JobRun& run)
{
    IRunHost* hp = run.host();
    press::Punch* p = press::getPunch(robot);
    if (!hp || !p) return;
    IRunHost& h = *hp;
    if (h.cancelRobotTask()) return;
    // Tested before the cast, because converting a negative double to unsigned is undefined. A V
    // of 60.7 becomes 60.
    const unsigned speed = V > 0 ? static_cast<unsigned>(V) : 0u;
    if (interp::inTeachMode(run)) {
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH单步指令", robot);
        if (type == T_PUNCH || type == T_PUNCH_PICK || type == T_PUNCH_LAY) {
            interp::reportLinesDone(run, 1);
            moveOnUnlessJump(run, h);
            return;
        }
        if (markPoint != 1) {
            interp::failRunWith(run, MessageRecord(MSG_NOT_RECORDED, robot));
            return;
        }
        p->punchMove(h, linear, coords, speed);
        moveOnUnlessJump(run, h);
        return;
    }
    switch (type) {
    case T_PUNCH:
        h.blockNotMoveInstruction(0);
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH", robot);
        p->startExecutionOutputTask();
        interp::reportLinesDone(run, 1);
        break;
    case T_PUNCH_MOVE:
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH_MOVE", robot);
        p->punchMove(h, linear, coords, speed);
        break;
    case T_PUNCH_PICK:
        h.blockNotMoveInstruction(0);
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH_PICK", robot);
        // Milliseconds to seconds: a time of 1500 is passed on as 1.5.
        p->punchPick(h, time / 1000.0);
        interp::reportLinesDone(run, 1);
        break;
    case T_PUNCH_LAY:
        h.blockNotMoveInstruction(0);
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH_LAY", robot);
        p->punchLay(h, time / 1000.0);
        interp::reportLinesDone(run, 1);
        break;
    case T_PICKUPPER:
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH_PICKUPPERPOS(serial=%d)", robot, step);
        p->punchMove(h, linear, coords, speed);
        break;
    case T_PICKPOS:
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH_PICKPOS", robot);
        p->punchMove(h, linear, coords, speed);
        break;
    case T_LAYUPPER:
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH_LAYUPPERPOS(serial=%d)", robot, step);
        p->punchMove(h, linear, coords, speed);
        break;
    case T_LAYPOS:
        log_i(RUN_TAG, "机器人%d作业文件开始执行指令PUNCH_LAYPOS", robot);
        p->punchMove(h, linear, coords, speed);
        break;
    case T_PICKSAFE:
    case T_LAYSAFE: {
        const bool pick = type == T_PICKSAFE;
        log_i(RUN_TAG,
              pick ? "机器人%d作业文件开始执行指令PUNCH_PICKSAFEPOS(serial=%d)"
                   : "机器人%d作业文件开始执行指令PUNCH_LAYSAFEPOS(serial=%d)",
              robot, step);
        const bool passed = pick ? p->move_pick_safe_pos(h, linear, coords, speed, step)
                                 : p->move_lay_safe_pos(h, linear, coords, speed, step);
        p->setSafePosFlag(false);
        if (passed) {
            auto r = robotOfNumber(robot);
            const bool moving = r && r->getRestRunPosTimeMS() >= 1;
            if (!moving) h.sendDoneMsgNoDelay(1);
            // takeHeldDoneReport stands first so that it is called in both cases; with the
            // operands swapped, a robot at rest would leave the held report untaken.
            if (p->takeHeldDoneReport() && moving) h.sendLagDoneMsg(1);
            break;
        }
        p->dropHeldDoneReport();
        if (!pick) return;  // the lay safe position runs again
        const JobRunState& rs = h.runState();
        // A stopped or cancelled job stays on this line, and without a partner there is nowhere to
        // jump.
        if (rs.quitJob.load() || h.cancelRobotTask() || partner < 0) return;
        if (palletSection) (void)press::takeBackPalletPiece(robot, palletId);
        // A failed pick goes back to the pick's first safe position.
        const int back = partner - run.curEntry_.load();
        // With partner 3 and current entry 7, back is -4 and nothing is sent. With partner 7 and
        // current entry 3 it is 4, and the skipped lines are reported done.
        if (back > 0) h.sendDoneMsgNoDelay(back);
        // Set directly and followed by a return: moveOnUnlessJump would advance past the partner
        // line.
        run.curEntry_.store(partner);
        return;
    }
    default: break;
    }
    moveOnUnlessJump(run, h);
}

namespace press {

bool takeBackPalletPiece(int robot, int pallet)
{
    ProcessHooks& hooks = ProcessHooks::get();
    int count = 0;
    int type = 0;
    if (!hooks.palletPieceCount(robot, pallet, count, type)) return false;
    log_i(PALLET_BACK_TAG, "指令PUNCH-PALLET,1st,id:%d,sum:%d", pallet, count);
    // With a count of 5, type 0 gives 4 and another type gives 6. A count of 0 with type 0 gives
    // -1, which is refused below.
    const int back = type == 0 ? count - 1 : count + 1;
    // An empty stacking pallet has no piece to take back.
    if (back < 0) return false;
    hooks.setPalletPieceCount(robot, pallet, back);
    log_i(PALLET_BACK_TAG, "指令PUNCH-PALLET,2rd,id:%d,sum:%d", pallet, back);
    return true;
}

void registerPunchRuns()
{
    for (int t = T_PUNCH; t <= T_LAYPOS; ++t) interp::registerCmdRun(t, interp::make<PunchCmdRun>);
}

}  // namespace press
