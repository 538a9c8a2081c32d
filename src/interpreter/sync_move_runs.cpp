#include "interpreter/sync_move_runs.h"

#include <algorithm>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/job_run.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/job_text.h"
#include "joblang/move_commands.h"
#include "joblang/robot_pos.h"

namespace {

constexpr int T_MOVJEXT = 32;
constexpr int T_MOVLEXT = 33;
constexpr int T_MOVCEXT = 34;
constexpr int T_ENDUNTIL = 86;
constexpr int T_MOVJDOUBLE = 54;
constexpr int T_MOVLDOUBLE = 55;
constexpr int T_MOVCDOUBLE = 56;
constexpr int T_MOVCADOUBLE = 57;
constexpr int MSG_ISOLATED_MOVCDOUBLE = 0x1621;
constexpr int MSG_FIRST_MOTION_MOVCDOUBLE = 0x1622;
constexpr int MSG_ISOLATED_MOVCADOUBLE = 0x1623;
constexpr int MSG_FIRST_MOTION_MOVCADOUBLE = 0x1624;
constexpr int MSG_NO_COOPERATIVE_ROBOT = 0x1619;
constexpr int MSG_COOPERATIVE_ON_ROBOT_ONE = 0x161A;
constexpr int COOPERATIVE_MIN_AXES = 6;
constexpr int MSG_NO_EXTERNAL_AXIS = 0x1614;
constexpr int MSG_COOPERATIVE_NO_EXTERNAL = 0x1615;
constexpr int MSG_EXTERNAL_IN_GEAR = 0x1616;
constexpr int MSG_SYNC_NOT_CALIBRATED = 0x1617;
constexpr int MSG_EXT_PATH_NEEDS_SIX_AXES = 0x1618;
constexpr int MSG_ORPHANED_MOVCEXT = 0x161F;
constexpr int MSG_FIRST_MOTION_MOVCEXT = 0x1620;

template <typename T>
CmdRun* makeSyncMove(const Command& c)
{
    return new T(c);
}

bool isSyncMoveType(int t) { return t >= T_MOVJEXT && t <= T_MOVCEXT; }

// Blending of a move before is kept only after another move with the external axes.
void resetSyncBlending(JobRunState& rs)
{
    if (!isSyncMoveType(rs.lastMotionType.load())) {
        rs.plLevel = 0;
        rs.blendValue = 0;
    }
}

bool pathAxesOk(int axes) { return axes == 3 || axes >= 6; }

// The checks of the moves with external axes; each failure is reported.
bool checkSyncMove(MoveCmdRun& move, int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::checkMotionTarget(move, robot, run)) return false;
    const RunRobotFacts facts = h->robotFacts();
    int code = 0;
    if (facts.externalAxisNum <= 0)
        code = MSG_NO_EXTERNAL_AXIS;
    else if (h->runModes().cooperative)
        code = MSG_COOPERATIVE_NO_EXTERNAL;
    else if (h->followRunning())
        code = MSG_EXTERNAL_IN_GEAR;
    else if (move.sync == 1 && !h->syncPositionerCalibrated())
        code = MSG_SYNC_NOT_CALIBRATED;
    else if (move.type != T_MOVJEXT && !pathAxesOk(facts.axisNum))
        code = MSG_EXT_PATH_NEEDS_SIX_AXES;
    if (code == 0) return true;
    interp::reportRunCode(code, robot);
    return false;
}

// The entry's own target: the position record with the robot part at 7 and the external axes
// after it (values 14 to 20 of the record).
bool syncTarget(MoveCmdRun& move, int robot, JobRun& run, double values[14], int settings[7])
{
    double target[14] = {};
    if (!move.getPosition(robot, run, target)) return false;
    for (int i = 0; i < 7; ++i) settings[i] = joblang::truncToInt(target[i]);
    for (int i = 0; i < 7; ++i) values[i] = target[7 + i];
    for (int i = 7; i < 14; ++i) values[i] = move.posValues[i];
    return true;
}

// A joint target (values[0..6], degrees, or radians with the raw flag) in place as the base-frame
// pose it reaches: coordinate type 1, angles in radians (raw flag set).
bool jointsToBase(IRunHost& h, int settings[7], double values[14])
{
    double joints[7], base[7] = {};
    for (int i = 0; i < 7; ++i) joints[i] = settings[1] != 0 ? values[i] * 180.0 / 3.14159265358979323846 : values[i];
    if (!h.posToMCS(0, joints, base)) return false;
    for (int i = 0; i < 7; ++i) values[i] = base[i];
    settings[0] = 1;
    settings[1] = 1;
    return true;
}

MoveWords syncWords(const int settings[7])
{
    MoveWords w;
    for (int i = 0; i < 5; ++i) w.words[i] = settings[2 + i];
    return w;
}

SpeedSet pathSpeeds(IRunHost& h, const MoveCmdRun& move)
{
    JobRunState& rs = h.runState();
    InterpRunState& is = h.interpState();
    const double r = rs.speedRatio.load();
    return SpeedSet{r * move.velocity, rs.maxCartAcc.load() / 100 * r * move.acc,
                    is.maxCartDec.load() / 100 * r * move.dec, is.maxCartJerk.load() / 100 * r * move.velocity};
}

// The move's speed limit and shape, then its slot and its turn to calculate; false while it
// must wait.
bool mayCalculateSyncMove(IRunHost& h, MoveCmdRun& move, int limitMode, int shape)
{
    JobRunState& rs = h.runState();
    h.limitMoveSpeed(move.velocity, move.acc, move.dec, limitMode);
    rs.moveShape = shape;
    rs.leadTimeMs = move.time;
    if (!interp::takeMoveSlot(h)) return false;
    return interp::mayStartMoveCalculation(h);
}

// The steps of a straight or joint move up to its calculation: its own target read and the
// calculation's turn taken; the host once the calculation may start, else null.
IRunHost* readySyncMove(SyncMoveCmdRun& move, int robot, JobRun& run, int settings[7], int limitMode, int shape)
{
    IRunHost* h = run.host();
    if (!h) return nullptr;
    JobRunState& rs = h->runState();
    resetSyncBlending(rs);
    if (!syncTarget(move, robot, run, move.targetValues, settings)) {
        rs.quitJob = true;
        return nullptr;
    }
    return mayCalculateSyncMove(*h, move, limitMode, shape) ? h : nullptr;
}

// The move is recorded for the blend of the next move with the external axes: its PL and its
// blend scale (acc / speed for a joint move, the acceleration share over the speed's share of
// the Cartesian limits for a path). A zero speed gives no scale, and no blend.
void finishSyncMove(JobRun& run, JobRunState& rs, const MoveCmdRun& move, int shape, int entries)
{
    rs.lastMotionType = move.type;
    rs.plLevel = move.pl > 0 ? move.pl : 0;
    if (!(move.velocity > 0.0))
        rs.blendValue = 0.0;
    else if (shape == 0)
        rs.blendValue = move.acc / move.velocity;
    else
        rs.blendValue = (move.acc / 100 * rs.maxCartSpeed.load()) / move.velocity;
    rs.lastMoveShape = shape;
    run.advance(entries);
    rs.firstMotionPending = false;
}

// A background program has no calculation of the external axes; it ends rather than wait on
// the entry for ever.
void refuseInBackground(int robot, JobRun& run, const char* name)
{
    log_e("robotJob", "机器人%d后台程序(%s)不支持指令%s", robot, run.jobName_.c_str(), name);
    interp::endBackgroundProgram(run);
}

}  // namespace

void MOVJEXTCmdRun::pthreadRun(int robot, JobRun& run) { refuseInBackground(robot, run, "MOVJEXT"); }
void MOVLEXTCmdRun::pthreadRun(int robot, JobRun& run) { refuseInBackground(robot, run, "MOVLEXT"); }
void MOVCEXTCmdRun::pthreadRun(int robot, JobRun& run) { refuseInBackground(robot, run, "MOVCEXT"); }

bool SyncMoveCmdRun::check(int robot, JobRun& run) { return checkSyncMove(*this, robot, run); }

void MOVJEXTCmdRun::run(int robot, JobRun& run)
{
    int settings[7];
    IRunHost* h = readySyncMove(*this, robot, run, settings, 0, 0);
    if (!h) return;
    JobRunState& rs = h->runState();
    log_i("robotJob", "机器人%d作业文件开始计算指令MOVJEXT", robot);
    const double r = rs.speedRatio.load();
    const SpeedSet joint{r * velocity, r * acc, r * dec, r * velocity};
    const bool booked = interp::runMoveCalculation(*h, [&] {
        return h->startTeachMoveDirectSyncTask(targetValues, 14, joint, settings[0], settings[1], syncWords(settings));
    });
    if (!booked) return;
    finishSyncMove(run, rs, *this, 0, 1);
}

void MOVLEXTCmdRun::run(int robot, JobRun& run)
{
    int settings[7];
    IRunHost* h = readySyncMove(*this, robot, run, settings, 1, 1);
    if (!h) return;
    JobRunState& rs = h->runState();
    log_i("robotJob", "机器人%d作业文件开始计算指令MOVLEXT=%s", robot, m_moveCmdPosName.c_str());
    const SpeedSet cart = pathSpeeds(*h, *this);
    const SpeedSet orient{20, 50, 50, 360};
    const bool booked = interp::runMoveCalculation(*h, [&] {
        return h->startTeachMoveLinearSyncTask(targetValues, 14, cart, orient, settings[0], settings[1], sync,
                                               syncWords(settings));
    });
    if (!booked) return;
    finishSyncMove(run, rs, *this, 1, 1);
}

bool MOVCEXTCmdRun::check(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return false;
    if (!pathAxesOk(h->robotFacts().axisNum)) {
        interp::reportRunCode(MSG_EXT_PATH_NEEDS_SIX_AXES, robot);
        return false;
    }
    if (!checkSyncMove(*this, robot, run)) return false;
    const int cur = run.curEntry_.load();
    CmdRun* next = run.entry(cur + 1);
    if (!next || next->type != T_MOVCEXT) {
        interp::reportRunCode(MSG_ORPHANED_MOVCEXT, robot);
        interp::reportCurrentLine(run);
        return false;
    }
    run.advance();
    return true;
}

void MOVCEXTCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    resetSyncBlending(rs);
    const int cur = run.curEntry_.load();
    const CmdRun* before = run.entry(cur - 1);
    if (rs.firstMotionPending.load() && (cur == 0 || !before || before->type != T_ENDUNTIL)) {
        interp::reportRunCode(MSG_FIRST_MOTION_MOVCEXT, robot);
        rs.quitJob = true;
        return;
    }
    auto* partner = dynamic_cast<MOVCEXTCmdRun*>(run.entry(cur + 1));
    int midSettings[7], endSettings[7];
    if (!partner || !syncTarget(*this, robot, run, targetValues, midSettings) ||
        !syncTarget(*partner, robot, run, partner->targetValues, endSettings)) {
        rs.quitJob = true;
        return;
    }
    // Both points are given in the coordinate type of the first.
    if (midSettings[0] != endSettings[0] || midSettings[1] != endSettings[1]) {
        log_e("robotJob", "机器人%d作业文件MOVCEXT两点坐标类型不同", robot);
        rs.quitJob = true;
        return;
    }
    // Joint points go to the arc's calculation as base-frame poses (angles in radians).
    if (midSettings[0] == 0 &&
        (!jointsToBase(*h, midSettings, targetValues) || !jointsToBase(*h, endSettings, partner->targetValues))) {
        log_e("robotJob", "机器人%d作业文件MOVCEXT关节点位无法转换", robot);
        rs.quitJob = true;
        return;
    }
    if (!mayCalculateSyncMove(*h, *this, 1, 2)) return;
    log_i("robotJob", "机器人%d作业文件开始计算指令MOVCEXT", robot);
    const SpeedSet cart = pathSpeeds(*h, *this);
    const SpeedSet orient{30, 60, 60, 10000};
    const bool booked = interp::runMoveCalculation(*h, [&] {
        return h->startTeachMoveArcSyncTask(targetValues, partner->targetValues, targetValues + 7,
                                            partner->targetValues + 7, 7, cart, orient, midSettings[0], midSettings[1],
                                            sync, syncWords(endSettings));
    });
    if (!booked) return;
    finishSyncMove(run, rs, *this, 2, 2);
}

SyncMoveCmdRun::SyncMoveCmdRun(const Command& command) : MoveCmdRun(command)
{
    const auto* move = dynamic_cast<const MoveCommand*>(&command);
    if (const RobotPos* pos = move ? move->getRobotPos() : nullptr) recordValueCount = pos->valueCount;
}

void MOVJDOUBLECmdRun::pthreadRun(int robot, JobRun& run) { refuseInBackground(robot, run, "MOVJDOUBLE"); }

namespace {

// Robot 2's joints come from the point's record: one read from the job file's text cut short would
// move robot 2 to the zeros filled in for the missing values. Records made otherwise (no count)
// are complete.
bool pairPositionComplete(const SyncMoveCmdRun& move, int robot, const char* name)
{
    if (move.recordValueCount == 0 || move.recordValueCount >= RobotPos::textValueCount('E')) return true;
    log_e("robotJob", "机器人%d作业文件%s点位数据不足", robot, name);
    return false;
}

// The pair exists: cooperation on, two robots, and robot 1 drives robot 2's axes besides its own.
bool checkCooperativeMove(SyncMoveCmdRun& move, int robot, JobRun& run, const char* name)
{
    IRunHost* h = run.host();
    if (!h || !interp::checkMotionTarget(move, robot, run)) return false;
    const RunRobotFacts facts = h->robotFacts();
    int code = 0;
    if (!h->runModes().cooperative || ControllerState::get().m_robotSum.load() != 2 ||
        facts.axisNum < COOPERATIVE_MIN_AXES || (robot == 1 && facts.externalAxisNum < COOPERATIVE_MIN_AXES))
        code = MSG_NO_COOPERATIVE_ROBOT;
    else if (robot != 1)
        code = MSG_COOPERATIVE_ON_ROBOT_ONE;
    if (code == 0) return pairPositionComplete(move, robot, name);
    interp::reportRunCode(code, robot);
    return false;
}

}  // namespace

bool MOVJDOUBLECmdRun::check(int robot, JobRun& run) { return checkCooperativeMove(*this, robot, run, "MOVJDOUBLE"); }

void MOVJDOUBLECmdRun::run(int robot, JobRun& run)
{
    int settings[7];
    IRunHost* h = readySyncMove(*this, robot, run, settings, 0, 0);
    if (!h) return;
    JobRunState& rs = h->runState();
    log_i("robotJob", "机器人%d作业文件开始计算指令MOVJDOUBLE", robot);
    const double r = rs.speedRatio.load();
    const SpeedSet joint{r * velocity, r * acc, r * dec, r * velocity};
    // Every cooperative move is a segment of its own: no blend into or out of it.
    rs.plLevel = 0;
    rs.blendValue = 0;
    const bool booked = interp::runMoveCalculation(*h, [&] {
        return h->startTeachMoveDirectCooperativeTask(targetValues, 24, joint, settings[0], settings[1],
                                                      syncWords(settings));
    });
    if (!booked) return;
    finishSyncMove(run, rs, *this, 0, 1);
    rs.plLevel = 0;
    rs.blendValue = 0;
}

void MOVLDOUBLECmdRun::pthreadRun(int robot, JobRun& run) { refuseInBackground(robot, run, "MOVLDOUBLE"); }

bool MOVLDOUBLECmdRun::check(int robot, JobRun& run) { return checkCooperativeMove(*this, robot, run, "MOVLDOUBLE"); }

void MOVLDOUBLECmdRun::run(int robot, JobRun& run)
{
    int settings[7];
    IRunHost* h = readySyncMove(*this, robot, run, settings, 1, 1);
    if (!h) return;
    JobRunState& rs = h->runState();
    log_i("robotJob", "机器人%d作业文件开始计算指令MOVLDOUBLE", robot);
    const SpeedSet cart = pathSpeeds(*h, *this);
    const SpeedSet orient{20, 50, 50, 360};
    rs.plLevel = 0;
    rs.blendValue = 0;
    const bool booked = interp::runMoveCalculation(*h, [&] {
        return h->startTeachMoveLinearCooperativeTask(targetValues, 24, cart, orient, settings[0], settings[1]);
    });
    if (!booked) return;
    finishSyncMove(run, rs, *this, 1, 1);
    rs.plLevel = 0;
    rs.blendValue = 0;
}

void MOVCDOUBLECmdRun::pthreadRun(int robot, JobRun& run)
{
    refuseInBackground(robot, run, fullCircle() ? "MOVCADOUBLE" : "MOVCDOUBLE");
}

// The pair, on robot 1, and the partner entry of the same kind; the check moves onto it.
bool MOVCDOUBLECmdRun::check(int robot, JobRun& run)
{
    const char* name = fullCircle() ? "MOVCADOUBLE" : "MOVCDOUBLE";
    if (!checkCooperativeMove(*this, robot, run, name)) return false;
    const int cur = run.curEntry_.load();
    CmdRun* next = run.entry(cur + 1);
    if (!next || next->type != type) {
        interp::reportRunCode(fullCircle() ? MSG_ISOLATED_MOVCADOUBLE : MSG_ISOLATED_MOVCDOUBLE, robot);
        interp::reportCurrentLine(run);
        return false;
    }
    auto* partner = dynamic_cast<MOVCDOUBLECmdRun*>(next);
    if (!partner || !pairPositionComplete(*partner, robot, name)) return false;
    run.advance();
    return true;
}

void MOVCDOUBLECmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    const bool full = fullCircle();
    const char* name = full ? "MOVCADOUBLE" : "MOVCDOUBLE";
    const int cur = run.curEntry_.load();
    const CmdRun* before = run.entry(cur - 1);
    if (rs.firstMotionPending.load() && (cur == 0 || !before || before->type != T_ENDUNTIL)) {
        interp::reportRunCode(full ? MSG_FIRST_MOTION_MOVCADOUBLE : MSG_FIRST_MOTION_MOVCDOUBLE, robot);
        rs.quitJob = true;
        return;
    }
    auto* partner = dynamic_cast<MOVCDOUBLECmdRun*>(run.entry(cur + 1));
    int midSettings[7], endSettings[7];
    if (!partner || partner->type != type || !syncTarget(*this, robot, run, targetValues, midSettings) ||
        !syncTarget(*partner, robot, run, partner->targetValues, endSettings)) {
        rs.quitJob = true;
        return;
    }
    // Points of different kinds meet as base-frame poses (angles in radians); robot 2's
    // joints from value 7 stay as taught.
    if (midSettings[0] != endSettings[0] || midSettings[1] != endSettings[1]) {
        if ((midSettings[0] == 0 && !jointsToBase(*h, midSettings, targetValues)) ||
            (endSettings[0] == 0 && !jointsToBase(*h, endSettings, partner->targetValues)) ||
            midSettings[1] != endSettings[1]) {
            log_e("robotJob", "机器人%d作业文件%s两点坐标类型不同", robot, name);
            rs.quitJob = true;
            return;
        }
    }
    if (!mayCalculateSyncMove(*h, *this, 1, 2)) return;
    log_i("robotJob", "机器人%d作业文件开始计算指令%s", robot, name);
    const SpeedSet cart = pathSpeeds(*h, *this);
    const SpeedSet orient{30, 60, 60, 10000};
    rs.plLevel = 0;
    rs.blendValue = 0;
    const bool booked = interp::runMoveCalculation(*h, [&] {
        return h->startTeachMoveArcCooperativeTask(targetValues, partner->targetValues, 24, cart, orient,
                                                   midSettings[0], midSettings[1], full ? 1 : 0, full ? spin : 0);
    });
    if (!booked) return;
    finishSyncMove(run, rs, *this, 2, 2);
    rs.plLevel = 0;
    rs.blendValue = 0;
}

namespace interp {

void registerSyncMoveCmdRuns(void (*reg)(int, CmdRunFactory))
{
    reg(T_MOVJEXT, makeSyncMove<MOVJEXTCmdRun>);
    reg(T_MOVLEXT, makeSyncMove<MOVLEXTCmdRun>);
    reg(T_MOVCEXT, makeSyncMove<MOVCEXTCmdRun>);
    reg(T_MOVJDOUBLE, makeSyncMove<MOVJDOUBLECmdRun>);
    reg(T_MOVLDOUBLE, makeSyncMove<MOVLDOUBLECmdRun>);
    reg(T_MOVCDOUBLE, makeSyncMove<MOVCDOUBLECmdRun>);
    reg(T_MOVCADOUBLE, makeSyncMove<MOVCDOUBLECmdRun>);
}

}  // namespace interp
