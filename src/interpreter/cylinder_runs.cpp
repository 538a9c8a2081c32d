/*
 * Turns the saddle-weld instructions into weld calculations of the robot. A CIL pair is handled
 * from its first entry: check demands the second one right behind it, and run resolves both points
 * to base poses, books one calculation for them and steps over both. The CILEXT instructions are
 * single entries, and the weld loads set -1 instead of an ID of its own, so the approach has to
 * run before it. Both run methods load the set, limit the speeds, take a move slot and then
 * calculate; the current entry moves only once the calculation is booked.
 */
#include "interpreter/cylinder_runs.h"

#include "foundation/log/elog.h"
#include "interpreter/job_run.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/job_text.h"
#include "joblang/move_commands.h"

namespace {

constexpr int T_CIL = 28;
constexpr int T_CILEXT_BEGIN = 52;
constexpr int T_CILEXT_MOVE = 53;
constexpr int MSG_ISOLATED_CIL = 0x6352;
constexpr int CIL_POSE_VALUES = 6;
constexpr double CIL_PI = 3.14159265358979323846;

// One point of a resolved position block as a base pose in radians; false for a coordinate
// type the robot cannot convert.
bool cylinderBasePose(IRunHost& h, const double target[14], double pose[7])
{
    // The block holds the coordinate type in element 0, the angle unit in element 1 (nonzero for
    // radians) and up to seven values from element 7 on.
    const int coordType = joblang::truncToInt(target[0]);
    const bool radians = joblang::truncToInt(target[1]) != 0;
    double values[7] = {};
    for (int i = 0; i < 7; ++i) values[i] = target[7 + i];
    // Joint values (type 0) go into the conversion in degrees, so 1.5708 rad becomes 90. For types
    // 1 to 3 only elements 3 to 5 are angles, and they go in as radians, so 90 degrees becomes
    // 1.5708; elements 0 to 2 stay as they are.
    if (coordType == 0) {
        if (radians)
            for (double& v : values) v = v * 180.0 / CIL_PI;
    } else if (coordType >= 1 && coordType <= 3) {
        if (!radians)
            for (int i = 3; i < CIL_POSE_VALUES; ++i) values[i] = values[i] * CIL_PI / 180.0;
    } else {
        return false;
    }
    // The result is collected here first, so pose keeps its old content when the conversion fails.
    double base[7] = {};
    if (!h.posToMCS(coordType, values, base)) return false;
    for (int i = 0; i < 7; ++i) pose[i] = base[i];
    return true;
}

}  // namespace

CILCmdRun::CILCmdRun(const Command& command) : MoveCmdRun(command)
{
    if (auto* move = dynamic_cast<const MoveCommand*>(&command)) cylinderSet = move->para;
}

// On success the current entry is left on the pair's second line: with the pair at 4 and 5 it
// returns at 5. A caller that steps on from there does not check the second line as the start of
// another pair.
bool CILCmdRun::check(int robot, JobRun& run)
{
    if (!interp::checkMotionTarget(*this, robot, run)) return false;
    const int cur = run.curEntry_.load();
    auto* partner = dynamic_cast<CILCmdRun*>(run.entry(cur + 1));
    if (!partner) {
        interp::reportRunCode(MSG_ISOLATED_CIL, robot);
        interp::reportCurrentLine(run);
        return false;
    }
    // Moved before the partner is checked, so that whatever reads the current entry during that
    // check sees the partner's line.
    run.advance();
    if (!interp::checkMotionTarget(*partner, robot, run)) return false;
    return true;
}

void CILCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    const int cur = run.curEntry_.load();
    auto* partner = dynamic_cast<CILCmdRun*>(run.entry(cur + 1));
    // Reached without its partner (a jump into the pair's second line): nothing to weld to.
    if (!partner) {
        interp::reportRunCode(MSG_ISOLATED_CIL, robot);
        rs.quitJob = true;
        return;
    }
    if (!h->loadCylinderIntersectSet(cylinderSet, false)) {
        log_e("robotJob", "机器人%d作业文件CIL相贯线参数组%d不存在", robot, cylinderSet);
        rs.quitJob = true;
        return;
    }
    double targetA[14] = {}, targetB[14] = {};
    // The poses go into members because the calculation is handed these arrays and may still read
    // them after run has returned; targetA and targetB are needed only for the conversion.
    if (!getPosition(robot, run, targetA) || !partner->getPosition(robot, run, targetB) ||
        !cylinderBasePose(*h, targetA, pointA) || !cylinderBasePose(*h, targetB, pointB)) {
        log_e("robotJob", "机器人%d作业文件CIL点位无法转换", robot);
        rs.quitJob = true;
        return;
    }
    h->limitMoveSpeed(velocity, acc, dec, 1);
    rs.moveShape = 1;
    // Neither return moves the current entry, so the pair is run again from its first line.
    if (!interp::takeMoveSlot(*h)) return;
    if (!interp::mayStartMoveCalculation(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始计算指令CIL", robot);
    rs.leadTimeMs = time;
    // velocity is an absolute path speed here, while acc and dec are percentages of the limits.
    // With ratio 0.5, velocity 100 gives 50, and acc 40 under a limit of 2000 gives 2000 / 100 *
    // 0.5 * 40 = 400.
    const double r = rs.speedRatio.load();
    InterpRunState& is = h->interpState();
    const SpeedSet weld{r * velocity, rs.maxCartAcc.load() / 100 * r * acc, is.maxCartDec.load() / 100 * r * dec,
                        is.maxCartJerk.load() / 100 * r * velocity};
    // The orientation limits are fixed and do not follow the speed ratio.
    const SpeedSet orient{30, 60, 60, 10000};
    // Both points go as base poses with their angles in radians.
    const bool booked = interp::runMoveCalculation(
        *h, [&] { return h->startTeachMoveCylinderWeldTask(pointA, pointB, CIL_POSE_VALUES, weld, orient, 1, 1, 0); });
    if (!booked) return;
    rs.lastMotionType = T_CIL;
    // Steps over both lines of the pair; a step of one would run the second line as a pair of its
    // own.
    run.advance(2);
    rs.firstMotionPending = false;
}

CILEXTCmdRun::CILEXTCmdRun(const Command& command) : MoveCmdRun(command)
{
    if (auto* move = dynamic_cast<const MoveCommand*>(&command)) cylinderSet = move->para;
}

bool CILEXTCmdRun::check(int robot, JobRun& run) { return interp::checkMotionTarget(*this, robot, run); }

void CILEXTCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    const bool weld = type == T_CILEXT_MOVE;
    const char* name = weld ? "CILEXT_MOVE" : "CILEXT_BEGIN";
    // The weld reloads the set its approach selected: the file may have changed between.
    if (!h->loadCylinderIntersectSet(weld ? -1 : cylinderSet, true)) {
        log_e("robotJob", "机器人%d作业文件%s相贯线参数组不存在", robot, name);
        rs.quitJob = true;
        return;
    }
    // The last argument and moveShape agree: 1 for the weld along a path, 0 for the approach as a
    // joint move.
    h->limitMoveSpeed(velocity, acc, dec, weld ? 1 : 0);
    rs.moveShape = weld ? 1 : 0;
    if (!interp::takeMoveSlot(*h)) return;
    if (!interp::mayStartMoveCalculation(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始计算指令%s", robot, name);
    // With ratio 0.8 and velocity 50, the weld gets 0.8 * 50 / 100 * 1000 = 400 under a path speed
    // limit of 1000, while the approach gets 40 percent.
    const double r = rs.speedRatio.load();
    InterpRunState& is = h->interpState();
    // The approach is a joint move (percent of the rated values); the weld's VJ is a percent
    // of the path speed limit.
    const SpeedSet speeds =
        weld ? SpeedSet{r * velocity / 100 * rs.maxCartSpeed.load(), rs.maxCartAcc.load() / 100 * r * acc,
                        is.maxCartDec.load() / 100 * r * dec, is.maxCartJerk.load() / 100 * r * velocity}
             : SpeedSet{r * velocity, r * acc, r * dec, r * velocity};
    const SpeedSet orient{30, 60, 60, 10000};
    const bool booked =
        interp::runMoveCalculation(*h, [&] { return h->startCylinderIntersectTask(weld, speeds, orient); });
    if (!booked) return;
    rs.lastMotionType = type;
    run.advance();
    // The approach leaves the first-motion state to the weld.
    if (weld) rs.firstMotionPending = false;
}

namespace interp {

void registerCylinderCmdRuns(void (*reg)(int, CmdRunFactory))
{
    reg(T_CIL, make<CILCmdRun>);
    reg(T_CILEXT_BEGIN, make<CILEXTCmdRun>);
    reg(T_CILEXT_MOVE, make<CILEXTCmdRun>);
}

}  // namespace interp
