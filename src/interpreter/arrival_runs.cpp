/*
 * Answers a reachability question while a job runs: check() refuses an unusable result variable or
 * an undefined position, then run() loads the position into a block of 14 doubles, tests it and
 * stores 1 or 0. In that block element 0 tells joint values from other coordinates, element 2 goes
 * to the hand system check and the axis values start at element 7. A failed test is an answer of 0
 * and not an error, so the job still moves on.
 */
#include "interpreter/arrival_runs.h"

#include <algorithm>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "interpreter/imov_runs.h"
#include "interpreter/job_run.h"
#include "interpreter/move_runs.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/job_text.h"
#include "joblang/position_commands.h"

namespace {

bool definedPosition(IRunHost& h, JobRun& run, const std::string& name)
{
    return run.positionVars_.count(name) != 0 || h.hasGlobalPosition(name);
}

// Limits are inclusive: with limits of -170 and 170, a value of 170 passes and 170.5 fails. Axes
// whose limits the host cannot give are skipped, and the bound of 7 keeps the index within the 14
// elements of block.
bool jointsWithinLimits(IRunHost& h, int robot, const double* block)
{
    const int axes = h.robotFacts().axisNum;
    for (int i = 0; i < axes && i < 7; ++i) {
        double lower, upper;
        if (!h.jointLimits(i, lower, upper)) continue;
        const double v = block[7 + i];
        if (v > upper || v < lower) {
            log_e("robotJob", "机器人%d轴%d超限MOVJ", robot, i + 1);
            return false;
        }
    }
    return true;
}

// Joint values need just the axis limits; other coordinates must pass the hand system check before
// the host tries to convert them to joints.
bool reachableByJointMove(IRunHost& h, int robot, const double* block)
{
    const int coordType = static_cast<int>(block[0]);
    if (coordType == 0) return jointsWithinLimits(h, robot, block);
    if (!interp::checkHandSystem(h, robot, true, static_cast<int>(block[2]))) return false;
    if (h.convertsToJoints(block)) return true;
    log_e("robotJob", "机器人%d运动目标不可到达MOVJ 11", robot);
    return false;
}

// The line starts at the current joints, which go into elements 7 and up while the first seven
// stay zero. The motion values scale with the speed ratio: at a ratio of 0.5 and a maxCartAcc of
// 200, the second one is 50 * 0.5 * 200 / 100 = 50.
bool reachableByLine(IRunHost& h, int robot, const double* block)
{
    if (!interp::checkHandSystem(h, robot, true, static_cast<int>(block[2]))) return false;
    double start[14] = {};
    if (!h.currentJoints(start + 7)) return false;
    const JobRunState& rs = h.runState();
    const double r = rs.speedRatio.load();
    const InterpRunState& is = h.interpState();
    return h.tryLineInterp(block, start, 500 * r, 50 * r * rs.maxCartAcc.load() / 100,
                           50 * r * is.maxCartDec.load() / 100, 500 * r * is.maxCartJerk.load() / 100);
}

}  // namespace

ArrivalJudgeCmdRun::ArrivalJudgeCmdRun(const Command& command) : CmdRun(command)
{
    auto* c = dynamic_cast<const POS_REACHABLECommand*>(&command);
    if (!c) return;
    posName = joblang::positionKeyText(c->positionId);
    result.parse(c->m_varname);
    form = c->moveType;
}

bool ArrivalJudgeCmdRun::check(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return false;
    bool ok = true;
    if (!result.isValid()) {
        interp::reportRunCode(MSG_UNKNOWN_VARIABLE, robot);
        ok = false;
    } else if (!definedPosition(*h, run, posName)) {
        interp::reportRunCodeText(MSG_VARIABLE_UNDEFINED, robot, posName);
        ok = false;
    }
    if (!ok) interp::reportCurrentLine(run);
    return ok;
}

void ArrivalJudgeCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    h->blockNotMoveInstruction(0);
    // Leaves before advance(), with no answer written and no done message sent.
    if (h->cancelRobotTask() || adjustHeld(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始执行指令POS_REACHABLE", robot);
    double block[14] = {};
    bool found;
    if (!posName.empty() && posName[0] == 'G') {
        found = h->getGlobalPosition(posName, block);
    } else {
        auto it = run.positionVars_.find(posName);
        found = it != run.positionVars_.end();
        if (found) std::copy(it->second.begin(), it->second.end(), block);
    }
    log_d("robotJob", "tempPos(%d) =%f,%f,%f,%f,%f,%f,", static_cast<int>(block[0]), block[7], block[8], block[9],
          block[10], block[11], block[12]);
    if (found && (form == 0 || form == 1)) {
        // A position gone since the check is no position that can be reached.
        const bool reachable = form == 0 ? reachableByJointMove(*h, robot, block) : reachableByLine(*h, robot, block);
        interp::writeVariable(run, result, reachable ? 1.0 : 0.0);
    } else if (!found) {
        interp::writeVariable(run, result, 0.0);
    }
    if (h->curSegmentRemainPointNum() < 1) {
        h->sendDoneMsgNoDelay(1);
    } else {
        h->sendLagDoneMsg(1);
    }
    run.advance();
}

namespace interp {

void registerArrivalCmdRuns(void (*reg)(int, CmdRunFactory))
{
    reg(5, make<IMOVCmdRun>);
    reg(58, make<SAMOVCmdRun>);
    reg(131, make<ArrivalJudgeCmdRun>);
}

}  // namespace interp
