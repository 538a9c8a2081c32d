/*
 * Checks and runs the move instructions of a job: joint, linear, arc, circle, spline, laser circle
 * and single-axis moves. A run resolves its target, takes a free slot, asks again whether the job
 * may go on, starts a calculation through the host and waits for it. Only then does it book motion
 * type, PL and blend value in the shared JobRunState, where the next move finds them, and advance
 * the run list. An exit between taking the slot and a successful start has to give the slot back.
 * Laser-tracked and TIG moves leave this road: a tracker or a process hook plans them, and its
 * result decides whether the list advances.
 */
#include "interpreter/move_runs.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "interpreter/job_run.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/job_text.h"
#include "joblang/move_commands.h"
#include "joblang/robot_pos.h"
#include "robot/process_hooks.h"

namespace {

// Types that open and close a section in which the target offset applies. isInOffsetSection does
// not pair them by kind, so a section opened by 139 may be closed by 155.
bool isOffsetOpener(int t) { return t == 139 || t == 154; }
bool isOffsetCloser(int t) { return t == 140 || t == 155; }

// A target a move can plan: a coordinate kind of 0 to 3 and finite values. A stored point
// that is none (a global position written before its values were checked, a file edited by
// hand) would plan nothing and leave the line as if it had moved.
bool plannableTarget(const double target[14])
{
    constexpr double kLastCoord = 3;
    // The range test is written as a negation so that NaN fails it too, since comparisons with NaN
    // are false. It also runs first, so the cast sees only 0 to 3; a kind of 2.5 then fails the
    // second test.
    if (!(target[0] >= 0 && target[0] <= kLastCoord) || target[0] != static_cast<int>(target[0])) return false;
    for (int i = 1; i < 14; ++i)
        if (!std::isfinite(target[i])) return false;
    return true;
}

void logTarget(const char* which, const double* t)
{
    log_d("debug", "coord:%d,unit:%d,configuration:%d,tempPos %s =%f,%f,%f,%f,%f,%f,%f", static_cast<int>(t[0]),
          static_cast<int>(t[1]), static_cast<int>(t[2]), which, t[7], t[8], t[9], t[10], t[11], t[12], t[13]);
}

}  // namespace

MoveCmdRun::MoveCmdRun(const Command& command) : CmdRun(command)
{
    auto* move = dynamic_cast<const MoveCommand*>(&command);
    // A command of another class leaves the fields as they were initialised.
    if (!move) return;
    const uint32_t key = static_cast<uint32_t>(move->positionId);
    posLetter = joblang::positionKeyLetter(key);
    // The stored record splits into seven settings (coordinate type, unit and the words) and the
    // values after them. getPosition falls back on these when no variable has the position's name.
    if (const RobotPos* pos = move->getRobotPos()) {
        for (int i = 0; i < 7; ++i) posSettings[i] = joblang::truncToInt(pos->data[i]);
        for (int i = 0; i < 14; ++i) posValues[i] = pos->data[7 + i];
        // A letter stored with the position overrides the one in the key. This has to happen
        // before the name is built, because getPosition chooses the store by posLetter and
        // searches it by that name.
        if (pos->ctype != 0) posLetter = pos->ctype;
    }
    m_moveCmdPosName = joblang::positionKeyText(joblang::makePositionKey(posLetter, joblang::positionKeyNumber(key)));
    velocity = move->velocity;
    acc = move->acc;
    dec = move->dec;
    pl = joblang::truncToInt(move->pl);
    radius = move->radius;
    margin = move->margin;
    spin = move->spin;
    polishAngle = move->polishAngle;
    polish = move->polish;
    polishID = move->polishID;
    sync = move->sync;
    time = move->time;
    ctype = move->ctype;
}

// Does nothing and does not advance the run list; a type that moves has to override it.
void MoveCmdRun::run(int, JobRun&) {}

// Fills the 14 values from the host's global positions for letter G, else from the run's position
// variables, else from the instruction's own values, and then applies offset or backlash
// compensation. On false the array may already be partly or wholly written, so a caller must go by
// the result and not by the contents.
bool MoveCmdRun::getPosition(int robot, JobRun& run, double target[14])
{
    IRunHost* h = run.host();
    if (!h) return false;
    log_d("debug", "m_moveCmdPosName=%s", m_moveCmdPosName.c_str());
    if (posLetter == 'G') {
        if (!h->hasGlobalPosition(m_moveCmdPosName) || !h->getGlobalPosition(m_moveCmdPosName, target)) {
            interp::reportRunCodeText(MSG_VARIABLE_UNDEFINED, robot, m_moveCmdPosName);
            return false;
        }
        logTarget("11", target);
    } else {
        // A variable of this name in the run takes precedence over the values written in the
        // instruction, so the move goes to where the job has set it by now.
        auto found = run.positionVars_.find(m_moveCmdPosName);
        if (found != run.positionVars_.end()) {
            std::copy(found->second.begin(), found->second.end(), target);
            logTarget("22", target);
        } else {
            for (int i = 0; i < 7; ++i) target[i] = posSettings[i];
            for (int i = 0; i < 7; ++i) target[7 + i] = posValues[i];
            logTarget("33", target);
        }
    }
    // Tested after the source is chosen, so a bad value is refused whichever store it came from,
    // and before the offset conversion casts the coordinate type.
    if (!plannableTarget(target)) {
        log_e("robotJob", "机器人%d目标点%s无法到达(坐标类型%g)", robot, m_moveCmdPosName.c_str(), target[0]);
        interp::reportRunCode(MSG_TARGET_UNREACHABLE, robot);
        return false;
    }
    InterpRunState& is = h->interpState();
    // Inside an offset section the seven axis values are replaced by the converted ones while
    // coordinate type, unit and words stay. This branch returns before the backlash step.
    if (is.targetOffsetOn.load() && isInOffsetSection(robot, run)) {
        double axes[7];
        double out[14] = {};
        std::copy(target + 7, target + 14, axes);
        bool ok = h->convertTargetCoord(is.targetOffsetCoord, is.targetOffset, static_cast<int>(target[0]), axes, out);
        std::copy(out, out + 7, target + 7);
        return ok;
    }
    if (!h->backlashCompensationOn()) return true;
    return h->compensateBacklash(target);
}

// Looks for the nearest marker in both directions: a closer must come ahead before another opener,
// and an opener must lie behind with no closer between. With an opener at entry 1, the move at 2
// and a closer at 3 the result is true; without the closer it is false, so an unclosed section
// offsets nothing.
bool MoveCmdRun::isInOffsetSection(int, JobRun& run)
{
    const int cur = run.curEntry_.load();
    // The backward search ends at entry 1, so a current entry of 0 has nothing behind it that
    // could open a section.
    if (cur <= 0) return false;
    bool closerAhead = false;
    for (int i = cur + 1; i < run.runSize(); ++i) {
        int t = run.entry(i)->type;
        if (isOffsetOpener(t)) return false;
        if (isOffsetCloser(t)) {
            closerAhead = true;
            break;
        }
    }
    if (!closerAhead) return false;
    for (int i = cur - 1; i >= 1; --i) {
        int t = run.entry(i)->type;
        if (isOffsetOpener(t)) return true;
        if (isOffsetCloser(t)) return false;
    }
    return false;
}

MOVSCmdRun::MOVSCmdRun(const Command& command) : MoveCmdRun(command) {}

// ---------------------------------------------------------------- shared motion road

namespace interp {

// PL and blend value survive only after the motion types listed here. After a laser-tracked move
// (83), for example, both are set to 0, so the next move does not blend with values booked by an
// older one.
void resetMoveBlending(JobRunState& rs)
{
    const int t = rs.lastMotionType.load();
    if (!((t >= 1 && t <= 6) || t == 58 || t == 61 || (t >= 72 && t <= 74) || t == 123)) {
        rs.plLevel = 0;
        rs.blendValue = 0;
    }
}

// atEnd wins whatever the type is. A full circle (4) and a spline (6) are not in the list, so a
// background move in front of one of them loses its PL.
bool blendsIntoNext(int t, bool atEnd)
{
    return atEnd || t == 1 || t == 2 || t == 3 || t == 5 || t == 58 || t == 72 || t == 73 || t == 74;
}

}  // namespace interp

namespace {

// A background move keeps its PL when the program ends after it or a move follows that can
// blend into it.
bool backgroundBlendsIntoNext(JobRun& run)
{
    // A null entry means the list has ended; the type 0 passed along with it is only a filler.
    const CmdRun* next = run.entry(run.curEntry_.load() + 1);
    return interp::blendsIntoNext(next ? next->type : 0, next == nullptr);
}

// Takes one free ring slot; false (no slot taken) when the robot's tasks are cancelled or
// the background program is to stop.
bool takeFreeSlot(IRunHost& h, const std::atomic<bool>* stop = nullptr)
{
    // Waits in slices of 10 ms so that a cancel or the stop flag is noticed while no slot is free.
    // Neither is asked again once a slot is won, so the caller must do that, by
    // mayStartCalculation or by its own test of the stop flag.
    for (;;) {
        if (takeSemMs(h.freeSlotSem(), 10) == 0) return true;
        if (h.cancelRobotTask() || (stop && stop->load())) return false;
    }
}

void giveFreeSlot(IRunMotionQueue& h) { sem_post(h.freeSlotSem()); }

// Has no time limit: call it only after a start that returned 0, or the task may wait for a post
// that nobody makes. The loop is there because a signal can interrupt sem_wait.
void waitCalcDone(IRunMotionQueue& h)
{
    while (sem_wait(h.calcDoneSem()) != 0) {}
}

// The checks between taking the slot and starting the calculation. Every early return gives
// the slot back: a slot lost per return would, after six, block all motion of the robot.
bool mayStartCalculation(IRunHost& h)
{
    JobRunState& rs = h.runState();
    // A met until condition drops this move instead of planning it. The slot goes back first, then
    // the line is reported done and the jump off it is awaited, so the caller returns only when
    // that is settled.
    if (rs.untilTriggered.load()) {
        giveFreeSlot(h);
        rs.untilCut = true;
        h.sendDoneMsgNoDelay(1);
        h.waitLineJumpComplete();
        return false;
    }
    // On a cancel or hold nothing is reported and the caller returns without advancing, so the run
    // list still stands on this line.
    if (h.cancelRobotTask() || adjustHeld(h)) {
        giveFreeSlot(h);
        return false;
    }
    return true;
}

// A target that cannot be resolved must never become a move to a default or stale point.
bool resolveTarget(MoveCmdRun& move, int robot, JobRun& run, IRunHost& h, double target[14])
{
    // Zeroed first, so that a getPosition that fails early does not leave the caller's array
    // uninitialised. The job is told to quit on failure, and the caller only has to return.
    for (int i = 0; i < 14; ++i) target[i] = 0;
    if (move.getPosition(robot, run, target)) return true;
    h.runState().quitJob = true;
    return false;
}

// The callers here pass 2 and 5, which takes target[2] to target[6]. The second bound keeps a
// larger n inside the five words.
MoveWords wordsOf(const double target[14], int from, int n)
{
    MoveWords words;
    for (int i = 0; i < n && i < 5; ++i) words.words[i] = joblang::truncToInt(target[from + i]);
    return words;
}

// Starts the calculation, waits for it, and tells whether the move may be booked.
bool runCalculation(IRunHost& h, const std::function<int()>& start)
{
    // A non-zero result means there is no calculation to wait for. The caller's slot goes back
    // here, so the caller must not return it a second time.
    if (start() != 0) {
        giveFreeSlot(h);
        h.runState().quitJob = true;
        return false;
    }
    sleepMs(1);
    waitCalcDone(h);
    // False after a finished calculation only keeps the caller from booking the move and
    // advancing; the slot is not given back any more at this point.
    return !h.cancelRobotTask() && !adjustHeld(h);
}

}  // namespace

namespace interp {

// These forwarders let code outside this file take the same steps in the same order: slot, check,
// calculation. A check or start that fails has already returned the slot, so giveMoveSlot must not
// follow it.
bool takeMoveSlot(IRunHost& h, const std::atomic<bool>* stop) { return takeFreeSlot(h, stop); }
void giveMoveSlot(IRunHost& h) { giveFreeSlot(h); }
bool mayStartMoveCalculation(IRunHost& h) { return mayStartCalculation(h); }
bool runMoveCalculation(IRunHost& h, const std::function<int()>& start) { return runCalculation(h, start); }
void waitMoveCalcDone(IRunHost& h) { waitCalcDone(h); }

// Does for settings already held as integers, as SAMOV has them, what wordsOf does for a resolved
// target.
MoveWords moveWordsOf(const int* words, int n)
{
    MoveWords out;
    for (int i = 0; i < n && i < 5; ++i) out.words[i] = words[i];
    return out;
}

}  // namespace interp

namespace interp {

bool checkMotionTarget(MoveCmdRun& move, int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return false;
    // Only a global position can be missing, since getPosition falls back on the instruction's own
    // values for the other letters. Just its existence is tested here; its values are judged when
    // the move runs.
    if (move.posLetter == 'G' && !h->hasGlobalPosition(move.m_moveCmdPosName)) {
        const int code = runModeCode(run, MSG_VARIABLE_UNDEFINED, MSG_BACKGROUND_VARIABLE_UNDEFINED);
        reportRunCodeText(code, robot, move.m_moveCmdPosName);
        reportCurrentLine(run);
        return false;
    }
    // Type 2 is the linear move, which is refused on robot types whose table row sets noMovl.
    if (move.type == 2 && typeRow(h->robotType()).noMovl) {
        reportRunCode(MSG_ONE_AXIS_NO_MOVL, robot);
        return false;
    }
    return true;
}

}  // namespace interp

bool MOVJCmdRun::check(int robot, JobRun& run) { return interp::checkMotionTarget(*this, robot, run); }

void MOVJCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    interp::resetMoveBlending(rs);
    double target[14];
    // Resolved before a slot is taken, so a missing target leaves no slot to return.
    if (!resolveTarget(*this, robot, run, *h, target)) return;
    h->limitMoveSpeed(velocity, acc, dec, 0);
    rs.moveShape = 0;
    rs.leadTimeMs = time;
    if (!takeFreeSlot(*h)) return;
    // A refusal has given the slot back already, so a plain return is right here and in the other
    // moves.
    if (!mayStartCalculation(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始计算指令MOVJ", robot);
    const int coordType = joblang::truncToInt(target[0]);
    const RunRobotFacts facts = h->robotFacts();
    const int count = coordType != 0 ? facts.cartesianNum : facts.axisNum;
    const double r = rs.speedRatio.load();
    // Joint speeds are scaled by the ratio alone: ratio 0.5 with velocity 60 and acc 80 gives 30
    // and 40. The jerk follows the velocity.
    const SpeedSet joint{r * velocity, r * acc, r * dec, r * velocity};
    const MoveWords words = wordsOf(target, 2, 5);
    // The lambda captures locals by reference, which holds because runCalculation calls it at once
    // and returns only after the calculation has ended.
    bool booked = runCalculation(*h, [&] {
        return h->startTeachMoveDirectTask(target + 7, count, joint, coordType, joblang::truncToInt(target[1]), words);
    });
    if (!booked) return;
    // Booked only after the calculation, since resetMoveBlending judges the next move by
    // lastMotionType. A cancelled move must leave these values, and the place in the run list, as
    // they were.
    rs.lastMotionType = 1;
    rs.plLevel = pl;
    rs.lastMoveShape = 0;
    rs.blendValue = velocity != 0 ? acc / velocity : 0.0;
    run.advance();
    rs.firstMotionPending = false;
}

// Background form of the move: it obeys the run's stop flag besides the robot's cancel, ends only
// its own program when it fails, and leaves lastMotionType alone. A stop makes it return without
// advancing.
void MOVJCmdRun::pthreadRun(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || run.stopFlag_.load()) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    double target[14] = {};
    if (!getPosition(robot, run, target)) {
        interp::endBackgroundProgram(run);
        return;
    }
    h->limitMoveSpeed(velocity, acc, dec, 0);
    const int coordType = joblang::truncToInt(target[0]);
    const int count = coordType != 0 ? 6 : h->robotFacts().axisNum;
    rs.moveShape = 0;
    if (!takeFreeSlot(*h, &run.stopFlag_)) return;
    if (run.stopFlag_.load()) {
        // The slot taken goes back: nothing will plan into it.
        giveFreeSlot(*h);
        return;
    }
    // Set only once the slot is certain; from here on each way out has to clear it, or the robot
    // would go on looking busy with a background move.
    is.pthreadMoveBusy = true;
    log_i("robotJob", "机器人%d后台程序(%s)开始计算指令MOVJ", robot, run.jobName_.c_str());
    log_d("robotJob", "tempPos=%f,%f,%f,,%f,%f,%f", target[7], target[8], target[9], target[10], target[11],
          target[12]);
    const double r = rs.speedRatio.load();
    const SpeedSet joint{r * velocity, r * acc, r * dec, r * velocity};
    const MoveWords words = wordsOf(target, 2, 5);
    // Started directly and not through runCalculation, because a failure there sets quitJob, while
    // here it is to end the background program.
    if (h->startTeachMoveDirectTask(target + 7, count, joint, coordType, joblang::truncToInt(target[1]), words) != 0) {
        giveFreeSlot(*h);
        is.pthreadMoveBusy = false;
        interp::endBackgroundProgram(run);
        return;
    }
    sleepMs(1);
    waitCalcDone(*h);
    // A stop during the calculation leaves PL, blend value and run list untouched.
    if (run.stopFlag_.load()) {
        is.pthreadMoveBusy = false;
        return;
    }
    // The values are kept only if something follows that can blend; otherwise both are set to 0,
    // so no PL is left over in front of a line that is no move.
    if (backgroundBlendsIntoNext(run)) {
        rs.plLevel = pl;
        rs.blendValue = velocity != 0 ? acc / velocity : 0.0;
    } else {
        rs.plLevel = 0;
        rs.blendValue = 0;
    }
    rs.lastMoveShape = 0;
    h->blockNotMoveInstruction(0);
    is.pthreadMoveBusy = false;
    run.advance();
    rs.firstMotionPending = false;
}

// ---------------------------------------------------------------- seam-tracked roads

namespace {

constexpr double PI_RAD = 3.14159265358979323846;
constexpr int TRACK_LASER = 1;
constexpr int TRACK_ARC = 2;
constexpr int MOVE_LASER_TRACKED = 83;

// A position record's values in the calculation's units: Cartesian angles in radians,
// joints in degrees, then as a base-frame pose.
bool toBasePose(IRunHost& h, const double target[14], double base[7])
{
    const int coordType = joblang::truncToInt(target[0]);
    const int unit = joblang::truncToInt(target[1]);
    double values[7];
    for (int i = 0; i < 7; ++i) {
        double x = target[7 + i];
        // Only two cases convert: Cartesian angles (index 3 to 5) given in degrees, where 90
        // becomes 1.5708, and joints given in radians, where 1.5708 becomes 90. Cartesian lengths
        // pass unchanged.
        if (coordType != 0 && i >= 3 && i < 6 && unit == 0) x *= PI_RAD / 180.0;
        if (coordType == 0 && unit != 0) x *= 180.0 / PI_RAD;
        values[i] = x;
    }
    for (int i = 0; i < 7; ++i) base[i] = 0.0;
    return h.posToMCS(coordType, values, base);
}

// A target as a tracker takes it: base Cartesian (coordinate type 1, radians), header kept.
SeamSpace::TrackPoint trackPointOf(IRunHost& h, const double target[14])
{
    SeamSpace::TrackPoint p{};
    for (int i = 0; i < 14; ++i) p[static_cast<size_t>(i)] = target[i];
    double base[7];
    // Type and unit are set to 1 only when the conversion worked. Otherwise the point keeps its
    // own header with its own values, so the two still agree.
    if (toBasePose(h, target, base)) {
        p[0] = 1;
        p[1] = 1;
        for (int i = 0; i < 7; ++i) p[static_cast<size_t>(7 + i)] = base[i];
    }
    return p;
}

// For poses that are already in the base frame and in radians, which must not be converted a
// second time. The words at index 2 to 6 stay 0.
SeamSpace::TrackPoint trackPointOfBase(const double base[7])
{
    SeamSpace::TrackPoint p{};
    p[0] = 1;
    p[1] = 1;
    for (int i = 0; i < 7; ++i) p[static_cast<size_t>(7 + i)] = base[i];
    return p;
}

// The job's tracking table names a tracker holder only within 1..99.
bool trackTableHeld(int table) { return table >= 1 && table <= 99; }

// What a laser-tracked move reports when it cannot run.
struct LaserRoad {
    const char* name;  // MOVL, MOVC, MOVCA, MOVS
    // Logged when the job's tracking table lies outside 1 to 99.
    const char* noHolder;
    // Logged when the table number is valid but no laser tracker is active for it.
    const char* noTracker;
    int entries;  // run-list entries the move consumes
};

// The laser tracker in absolute mode plans and runs the move itself in place of the
// instruction's own planning; params holds the move's points, blending level and speeds.
void runLaserTrackedMove(IRunHost& h, JobRun& run, int robot, SeamSpace::AbsoluteTrackParams& params,
                         const LaserRoad& road)
{
    JobRunState& rs = h.runState();
    // Motion already queued runs out first. No free slot is taken on this road, so none has to be
    // returned on its exits.
    h.blockNotMoveInstruction(0);
    if (h.cancelRobotTask()) return;
    log_i("robotJob", "机器人%d作业文件开始计算指令%s-LASERTRACK", robot, road.name);
    // Keeps the line from being reported done while the tracker works. From here on each exit
    // lifts it again except the stop (-62).
    rs.suppressDoneReport = true;
    const int table = rs.seamTrackTable.load();
    if (!trackTableHeld(table)) {
        log_e("robotJob", "%s", road.noHolder);
        rs.suppressDoneReport = false;
        rs.quitJob = true;
        return;
    }
    double start[7] = {};
    if (!h.lastPlannedPos(start, true, !h.planFromActual())) {
        // Without its start the tracked path would begin at the base frame's origin.
        rs.suppressDoneReport = false;
        rs.quitJob = true;
        return;
    }
    params.startPoint = trackPointOfBase(start);
    SeamSpace::ITrack* t = ProcessHooks::get().activeTracker(robot, table, TRACK_LASER, false);
    if (!t) {
        log_e("robotJob", "%s", road.noTracker);
        rs.suppressDoneReport = false;
        rs.quitJob = true;
        return;
    }
    t->setAbsoluteTrackParams(params);
    const SeamSpace::TrackMotion& m = params.motion;
    // The result decides how the instruction ends: 0 is the only one that advances the run list.
    const int result = t->calcMotion(params.pl, 0, m.speed, m.acc, m.dec, m.jerk);
    rs.lastMotionType = MOVE_LASER_TRACKED;
    switch (result) {
    case 0:
        h.blockNotMoveInstruction(0);
        // The suppression must be lifted before the report it would hold back, and the list
        // advances only after the jump off this line is complete.
        rs.suppressDoneReport = false;
        h.sendDoneMsgNoDelay(1);
        h.waitLineJumpComplete();
        run.advance(road.entries);
        rs.firstMotionPending = false;
        break;
    case -61:
        // Tracking ended abnormally: the motion already queued runs out first.
        h.blockNotMoveInstruction(0);
        rs.quitJob = true;
        rs.suppressDoneReport = false;
        break;
    case -62:
        // Stopped: the segments the tracker planned beyond the stop still run out after the
        // resume, and they are this move's, which reports its line once when it is done (its
        // resume runs it again). The clear of a job that is not resumed lifts the suppression.
        break;
    // The line is reported done as for 0, but without waiting for queued motion first, and the run
    // list is not advanced here.
    case -63:
        rs.suppressDoneReport = false;
        h.sendDoneMsgNoDelay(1);
        h.waitLineJumpComplete();
        break;
    default:
        rs.quitJob = true;
        rs.suppressDoneReport = false;
        break;
    }
}

// moveType is 0 for MOVL, 1 for MOVC, 2 for MOVCA and 3 for MOVS. mode carries the spin of a full
// circle and is 0 for the others. The points are left to the caller, and the start point to
// runLaserTrackedMove.
SeamSpace::AbsoluteTrackParams laserTrackParams(int moveType, int pl, int mode, const SpeedSet& cart)
{
    SeamSpace::AbsoluteTrackParams p;
    p.moveType = moveType;
    p.pl = pl;
    p.mode = mode;
    p.motion = SeamSpace::TrackMotion{cart.speed, cart.acc, cart.dec, cart.jerk};
    return p;
}

// Weaving while the arc tracker is on: the tracker takes the seam of the move (0 line, 1 arc,
// 2 full circle) before it is planned. False when the job is to end (no tracker).
bool handArcTrackPath(IRunHost& h, int robot, int moveType, const SpeedSet& cart, const SeamSpace::TrackPoint* middle,
                      const SeamSpace::TrackPoint& end, const char* noTracker)
{
    JobRunState& rs = h.runState();
    // With tracking off, a tracker of another kind or no valid table there is nothing to hand
    // over, and true lets the move go on as a plain weave.
    if (!rs.seamTracking.load() || rs.seamTrackKind.load() != TRACK_ARC) return true;
    const int table = rs.seamTrackTable.load();
    if (!trackTableHeld(table)) return true;
    SeamSpace::ITrack* t = ProcessHooks::get().activeTracker(robot, table, TRACK_ARC, false);
    if (!t) {
        log_e("robotJob", "%s", noTracker);
        // The caller already holds a slot at this point and has to give it back on false.
        rs.quitJob = true;
        return false;
    }
    SeamSpace::AbsoluteTrackParams p;
    p.moveType = moveType;
    p.length = cart.speed;
    p.value = cart.acc;
    p.motion = SeamSpace::TrackMotion{cart.speed, cart.acc, cart.dec, cart.jerk};
    // A line has no middle point and passes null.
    if (middle) p.middlePoint = *middle;
    p.endPoint = end;
    t->setArcTrackPath(p);
    return true;
}

}  // namespace

bool MOVLCmdRun::check(int robot, JobRun& run) { return interp::checkMotionTarget(*this, robot, run); }

bool LASERCIRCLECmdRun::check(int robot, JobRun& run) { return interp::checkMotionTarget(*this, robot, run); }

// One run-list entry is enough for this move: the host plans it from the target, the radius and
// the margin. It goes through the slot and the calculation like a plain move and has no welding
// roads.
void LASERCIRCLECmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    double target[14];
    if (!resolveTarget(*this, robot, run, *h, target)) return;
    h->limitMoveSpeed(velocity, acc, dec, 1);
    rs.moveShape = 1;
    rs.leadTimeMs = time;
    if (!takeFreeSlot(*h)) return;
    if (!mayStartCalculation(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始计算指令LASERCIRCLE", robot);
    const int coordType = joblang::truncToInt(target[0]);
    const RunRobotFacts facts = h->robotFacts();
    const int count = coordType != 0 ? facts.cartesianNum : facts.axisNum;
    const double r = rs.speedRatio.load();
    const SpeedSet cart{r * velocity, rs.maxCartAcc.load() / 100 * r * acc, is.maxCartDec.load() / 100 * r * dec,
                        is.maxCartJerk.load() / 100 * r * velocity};
    const SpeedSet orient{30, 60, 60, 10000};
    const bool booked = runCalculation(*h, [&] {
        return h->startTeachMoveLaserArcTask(target + 7, count, cart, orient, coordType, joblang::truncToInt(target[1]),
                                             static_cast<float>(radius), static_cast<float>(margin));
    });
    if (!booked) return;
    // 61 is among the types that resetMoveBlending keeps, so the PL and blend value booked here
    // reach the next move.
    rs.lastMotionType = 61;
    rs.plLevel = pl;
    rs.blendValue = velocity != 0 ? (acc / 100 * rs.maxCartSpeed.load()) / velocity : 0.0;
    run.advance();
    rs.firstMotionPending = false;
}

// weldKind picks the road: 0 a plain line, 1 weaving, 2 TIG through the process hook, 3 the laser
// tracker. Target, limits and speeds are worked out first because the roads share them; only plain
// and weaving moves take a slot here.
void MOVLCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    interp::resetMoveBlending(rs);
    double target[14];
    if (!resolveTarget(*this, robot, run, *h, target)) return;
    h->limitMoveSpeed(velocity, acc, dec, 1);
    const int coordType = joblang::truncToInt(target[0]);
    const RunRobotFacts facts = h->robotFacts();
    const int count = coordType == 0 ? facts.axisNum : facts.cartesianNum;
    rs.leadTimeMs = time;
    const double r = rs.speedRatio.load();
    // Acc, dec and jerk are scaled against the robot's Cartesian maxima: with maxCartDec 3000,
    // ratio 0.5 and dec 20 the deceleration is 3000 / 100 * 0.5 * 20 = 300.
    const SpeedSet cart{r * velocity, rs.maxCartAcc.load() / 100 * r * acc, is.maxCartDec.load() / 100 * r * dec,
                        is.maxCartJerk.load() / 100 * r * velocity};
    if (rs.weldKind.load() == 2) {
        const double speeds[4] = {cart.speed, cart.acc, cart.dec, cart.jerk};
        const int done = ProcessHooks::get().runTIGWeldingMOVL(robot, coordType, target + 7, speeds);
        // 1 means the hook has done the move and the list may advance. Other results from 0 up
        // return with the list still on this line. A negative one falls through to the branch
        // below that ends the job.
        if (done == 1) {
            run.advance();
            rs.firstMotionPending = false;
        }
        if (done >= 0) return;
    }
    if (rs.weldKind.load() == 3) {
        SeamSpace::AbsoluteTrackParams params = laserTrackParams(0, pl, 0, cart);
        params.endPoint = trackPointOf(*h, target);
        runLaserTrackedMove(*h, run, robot, params,
                            LaserRoad{"MOVL", "直线焊缝跟踪内部错误", "直线激光跟踪内部错误", 1});
        return;
    }
    const bool weaving = rs.weldKind.load() == 1;
    // TIG and laser moves that were handled have returned by now, so what is left besides 0 and 1
    // has no planner.
    if (rs.weldKind.load() != 0 && !weaving) {
        // A TIG move needs its craft's planner: without the craft end the job rather than
        // wait for a calculation nobody starts.
        log_e("robotJob", "机器人%d作业文件MOVL焊接模式%d不可用", robot, rs.weldKind.load());
        rs.quitJob = true;
        return;
    }
    const SpeedSet orient{20, 50, 50, 360};
    rs.moveShape = 1;
    if (!takeFreeSlot(*h)) return;
    if (!mayStartCalculation(*h)) return;
    // The tracker must know the seam before the calculation starts, but the slot is already held,
    // so it goes back if no tracker takes the path.
    if (weaving && !handArcTrackPath(*h, robot, 0, cart, nullptr, trackPointOf(*h, target), "直线电弧跟踪内部错误")) {
        giveFreeSlot(*h);
        return;
    }
    log_i("robotJob", "机器人%d作业文件开始计算指令%s", robot, weaving ? "MOVL-WVON" : "MOVL");
    const MoveWords words = wordsOf(target, 2, 5);
    bool booked = runCalculation(*h, [&] {
        if (weaving)
            return h->startTeachMoveLineWeldingTask(target + 7, count, cart, orient, coordType,
                                                    joblang::truncToInt(target[1]), words);
        return h->startTeachMoveLinearTask(target + 7, count, cart, orient, coordType, joblang::truncToInt(target[1]),
                                           words);
    });
    if (!booked) return;
    rs.lastMotionType = 2;
    rs.plLevel = pl;
    rs.lastMoveShape = 1;
    // acc is percent here: with acc 50, maxCartSpeed 1000 and velocity 200 the value is 50 / 100 *
    // 1000 / 200 = 2.5. A zero velocity gives 0 instead of a division by zero.
    rs.blendValue = velocity != 0 ? (acc / 100 * rs.maxCartSpeed.load()) / velocity : 0.0;
    run.advance();
    rs.firstMotionPending = false;
}

void MOVLCmdRun::pthreadRun(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || run.stopFlag_.load()) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    double target[14] = {};
    if (!getPosition(robot, run, target)) {
        // No target: end the program rather than move somewhere else (a global program
        // stops only itself).
        if (run.jobSuffix_ == ".JBPG") {
            run.stopFlag_ = true;
        } else {
            rs.quitJob = true;
        }
        return;
    }
    h->limitMoveSpeed(velocity, acc, dec, 1);
    const int coordType = joblang::truncToInt(target[0]);
    const int count = coordType == 0 ? h->robotFacts().axisNum : 6;
    rs.moveShape = 1;
    // The stop flag ends this wait as well, and it is tested once more below because it may be set
    // just as a slot comes free.
    if (!takeFreeSlot(*h, &run.stopFlag_)) return;
    if (run.stopFlag_.load() || rs.weldKind.load() != 0) {
        // Only plain moves run in the background: nothing would post the calculation's end.
        giveFreeSlot(*h);
        return;
    }
    is.pthreadMoveBusy = true;
    log_i("robotJob", "机器人%d后台程序(%s)开始计算指令MOVL", robot, run.jobName_.c_str());
    log_d("robotJob", "tempPos=%f,%f,%f,,%f,%f,%f", target[7], target[8], target[9], target[10], target[11],
          target[12]);
    const double r = rs.speedRatio.load();
    const SpeedSet cart{r * velocity, rs.maxCartAcc.load() / 100 * r * acc, is.maxCartDec.load() / 100 * r * dec,
                        is.maxCartJerk.load() / 100 * r * velocity};
    const SpeedSet orient{20, 50, 50, 360};
    const MoveWords words = wordsOf(target, 2, 5);
    if (h->startTeachMoveLinearTask(target + 7, count, cart, orient, coordType, joblang::truncToInt(target[1]),
                                    words) != 0) {
        giveFreeSlot(*h);
        is.pthreadMoveBusy = false;
        return;
    }
    sleepMs(1);
    waitCalcDone(*h);
    // The calculation is over but the program was stopped: nothing is booked, and only the busy
    // flag is put back.
    if (run.stopFlag_.load()) {
        is.pthreadMoveBusy = false;
        return;
    }
    if (backgroundBlendsIntoNext(run)) {
        rs.plLevel = pl;
        rs.blendValue = velocity != 0 ? (acc / 100 * rs.maxCartSpeed.load()) / velocity : 0.0;
    } else {
        rs.plLevel = 0;
        rs.blendValue = 0;
    }
    rs.lastMoveShape = 1;
    h->blockNotMoveInstruction(0);
    is.pthreadMoveBusy = false;
    run.advance();
    rs.firstMotionPending = false;
}

// ---------------------------------------------------------------- arcs and splines

namespace {

// A MOVC (3) also accepts a pallet move of type 72 to 74 as its second point if that move is
// circular; a MOVCA (4) accepts only its own type.
bool isMovePartner(const CmdRun* next, int type)
{
    if (!next) return false;
    if (next->type == type) return true;
    return type == 3 && next->type >= 72 && next->type <= 74 && next->isCircularPalletMove();
}

// The pair check of MOVC and MOVCA: the partner must follow; the check moves onto it.
bool checkArcPair(MoveCmdRun& move, int robot, JobRun& run, int partnerType)
{
    if (!interp::checkMotionTarget(move, robot, run)) return false;
    IRunHost* h = run.host();
    const int cur = run.curEntry_.load();
    CmdRun* next = run.entry(cur + 1);
    if (!isMovePartner(next, partnerType)) {
        interp::reportRunCode(MSG_ORPHANED_MOVC, robot);
        interp::reportCurrentLine(run);
        return false;
    }
    auto* partner = dynamic_cast<MoveCmdRun*>(next);
    // The partner's global position is looked up here, while the check still stands on the first
    // entry, so that the message can name the partner's line.
    if (partnerType == 3 && next->type == 3 && partner && partner->posLetter == 'G' &&
        !h->hasGlobalPosition(partner->m_moveCmdPosName)) {
        interp::reportRunCodeText(interp::runModeCode(run, MSG_VARIABLE_UNDEFINED, MSG_BACKGROUND_VARIABLE_UNDEFINED),
                                  robot, partner->m_moveCmdPosName);
        // Entries count from 0 and reported lines from 1, so the partner at entry cur + 1 is
        // reported as cur + 2.
        interp::reportLineAnyMode(run, cur + 2);
        return false;
    }
    // Leaves the list on the second entry of the pair, as the spline check leaves it on its last
    // point.
    run.advance();
    return true;
}

// Runs MOVC and MOVCA alike. The current entry gives the middle point and the next one the end,
// while the start is wherever the last motion ended. A finished move therefore advances by two
// entries.
void runArc(MoveCmdRun& move, int robot, JobRun& run, bool fullCircle)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    const char* name = fullCircle ? "MOVCA" : "MOVC";
    if (!fullCircle) interp::resetMoveBlending(rs);
    const int cur = run.curEntry_.load();
    const CmdRun* before = run.entry(cur - 1);
    // An arc is defined by three points, and the first must come from an earlier motion. It is
    // refused as the job's first motion unless the entry before it has type 86.
    if (rs.firstMotionPending.load() && (cur == 0 || !before || before->type != 86)) {
        interp::reportRunCode(MSG_FIRST_MOTION_MOVC, robot);
        rs.quitJob = true;
        return;
    }
    double mid[14], end[14];
    if (!resolveTarget(move, robot, run, *h, mid)) return;
    CmdRun* next = run.entry(cur + 1);
    auto* partner = dynamic_cast<MoveCmdRun*>(next);
    // A partner of the same type is resolved like any move. Otherwise it has to be a circular
    // pallet move, which works out its own end point.
    if (partner && partner->type == move.type) {
        if (!resolveTarget(*partner, robot, run, *h, end)) return;
    } else if (!next || !next->isCircularPalletMove() || !next->getJointTarget(robot, run, end)) {
        // A pallet partner reports itself why it has no target.
        rs.quitJob = true;
        return;
    }
    h->limitMoveSpeed(move.velocity, move.acc, move.dec, 1);
    rs.leadTimeMs = move.time;
    const int kind = rs.weldKind.load();
    // A full circle has no TIG move: it plans a plain one.
    const bool tig = !fullCircle && kind == 2 && ProcessHooks::get().weld(robot);
    const bool weaving = kind == 1;
    const bool laser = kind == 3;
    // TIG without its craft therefore ends the job for a MOVC, while a MOVCA goes on and is
    // planned as a plain circle.
    if (kind != 0 && !tig && !weaving && !laser && !(fullCircle && kind == 2)) {
        // A TIG arc needs its craft's planner: without the craft end the job rather than wait
        // for a calculation nobody starts.
        log_e("robotJob", "机器人%d作业文件%s焊接模式%d不可用", robot, name, kind);
        rs.quitJob = true;
        return;
    }
    double midBase[7], endBase[7];
    // Both points become base-frame poses, so one may be given in joints and the other in
    // Cartesian values. This is why the arc tasks below are started with coordinate type 1 and
    // unit 1.
    if (!toBasePose(*h, mid, midBase) || !toBasePose(*h, end, endBase)) {
        rs.quitJob = true;
        return;
    }
    const double r = rs.speedRatio.load();
    const SpeedSet cart{r * move.velocity, rs.maxCartAcc.load() / 100 * r * move.acc,
                        is.maxCartDec.load() / 100 * r * move.dec, is.maxCartJerk.load() / 100 * r * move.velocity};
    const SeamSpace::TrackPoint midPoint = trackPointOfBase(midBase);
    const SeamSpace::TrackPoint endPoint = trackPointOfBase(endBase);
    if (laser) {
        SeamSpace::AbsoluteTrackParams params =
            laserTrackParams(fullCircle ? 2 : 1, move.pl, fullCircle ? move.spin : 0, cart);
        params.middlePoint = midPoint;
        params.endPoint = endPoint;
        const LaserRoad road = fullCircle ? LaserRoad{"MOVCA", "圆焊缝激光跟踪出错", "圆焊缝激光跟踪内部错误", 2}
                                          : LaserRoad{"MOVC", "圆弧焊缝激光跟踪出错", "圆弧激光跟踪内部错误", 2};
        runLaserTrackedMove(*h, run, robot, params, road);
        return;
    }
    if (tig) {
        const double speeds[4] = {cart.speed, cart.acc, cart.dec, cart.jerk};
        // Any result but 1 returns without advancing, so the list stays on the first entry of the
        // arc.
        if (ProcessHooks::get().runTIGWeldingMOVC(robot, midBase, endBase, speeds) == 1) {
            run.advance(2);
            rs.firstMotionPending = false;
        }
        return;
    }
    const SpeedSet orient{30, 60, 60, 10000};
    rs.moveShape = 2;
    if (!takeFreeSlot(*h)) return;
    if (!mayStartCalculation(*h)) return;
    if (weaving && !handArcTrackPath(*h, robot, fullCircle ? 2 : 1, cart, &midPoint, endPoint,
                                     fullCircle ? "整圆摆焊电弧跟踪内部错误" : "圆弧摆焊电弧跟踪内部错误")) {
        giveFreeSlot(*h);
        return;
    }
    log_i("robotJob", "机器人%d作业文件开始计算指令%s%s", robot, name, weaving ? "-WVON" : "");
    const RunRobotFacts facts = h->robotFacts();
    // The words come from the end point, since that is where the arm comes to rest.
    const MoveWords words = wordsOf(end, 2, 5);
    bool booked = runCalculation(*h, [&] {
        if (weaving)
            return h->startTeachMoveArcWeldingTask(midBase, endBase, facts.cartesianNum, cart, orient, 1, 1, fullCircle,
                                                   fullCircle ? move.spin : 0, words);
        return h->startTeachMoveArcTask(midBase, endBase, facts.cartesianNum, cart, orient, 1, 1, fullCircle,
                                        fullCircle ? move.spin : 0, words);
    });
    if (!booked) return;
    rs.lastMotionType = fullCircle ? 4 : 3;
    rs.plLevel = move.pl;
    rs.lastMoveShape = 2;
    rs.blendValue = move.velocity != 0 ? (move.acc / 100 * rs.maxCartSpeed.load()) / move.velocity : 0.0;
    // Steps over both entries; a single step would run the end point again as the start of a new
    // pair.
    run.advance(2);
    rs.firstMotionPending = false;
}

}  // namespace

bool MOVCCmdRun::check(int robot, JobRun& run) { return checkArcPair(*this, robot, run, 3); }
void MOVCCmdRun::run(int robot, JobRun& run) { runArc(*this, robot, run, false); }
bool MOVCACmdRun::check(int robot, JobRun& run) { return checkArcPair(*this, robot, run, 4); }
void MOVCACmdRun::run(int robot, JobRun& run) { runArc(*this, robot, run, true); }

// Counts the unbroken row of MOVS entries from the current one on and checks each global position
// in it. Five in a row give a splineCount of 5 and an advance by 4, onto the last point; fewer
// than four are refused.
bool MOVSCmdRun::check(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return false;
    splineCount = 0;
    const int first = run.curEntry_.load();
    for (int i = first; i < run.runSize(); ++i) {
        auto* e = dynamic_cast<MoveCmdRun*>(run.entry(i));
        if (!e || e->type != 6) break;
        if (e->posLetter == 'G' && !h->hasGlobalPosition(e->m_moveCmdPosName)) {
            interp::reportRunCodeText(
                interp::runModeCode(run, MSG_VARIABLE_UNDEFINED, MSG_BACKGROUND_VARIABLE_UNDEFINED), robot,
                e->m_moveCmdPosName);
            interp::reportLineAnyMode(run, i + 1);
            return false;
        }
        ++splineCount;
    }
    if (splineCount >= 4) {
        run.advance(splineCount - 1);
        return true;
    }
    interp::reportRunCode(MSG_TOO_FEW_MOVS, robot);
    interp::reportLineAnyMode(run, first + 1);
    return false;
}

void MOVSCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    const int first = run.curEntry_.load();
    int count = 0;
    // Counted afresh from the run list and not taken from splineCount, which holds the state at
    // the time of the check.
    while (first + count < run.runSize()) {
        const CmdRun* e = run.entry(first + count);
        if (!e || e->type != 6) break;
        ++count;
    }
    if (count < 4) {
        // The check refuses fewer; a run list changed since would plan nothing sound.
        rs.quitJob = true;
        return;
    }
    rs.leadTimeMs = time;
    const bool laser = rs.weldKind.load() == 3;
    // Nine rows (seven values, coordinate type, unit), one column per point.
    std::vector<double> points(static_cast<size_t>(9 * count), 0.0);
    // The same points one column each, as the laser tracker takes them.
    std::vector<std::array<double, 9>> columns;
    if (laser) columns.resize(static_cast<size_t>(count));
    // Keeps the last point when the loop has ended; the laser end point and the move words further
    // down are read from it.
    double target[14];
    for (int c = 0; c < count; ++c) {
        auto* e = dynamic_cast<MoveCmdRun*>(run.entry(first + c));
        if (!e || !resolveTarget(*e, robot, run, *h, target)) {
            rs.quitJob = true;
            return;
        }
        // Value k of point c lies at k * count + c: with 4 points, the second value (k = 1) of the
        // third point (c = 2) is at 6, and the row of coordinate types starts at 28.
        for (int k = 0; k < 7; ++k) points[static_cast<size_t>(k * count + c)] = target[7 + k];
        points[static_cast<size_t>(7 * count + c)] = target[0];
        points[static_cast<size_t>(8 * count + c)] = target[1];
        if (laser) {
            std::array<double, 9>& column = columns[static_cast<size_t>(c)];
            for (int k = 0; k < 7; ++k) column[static_cast<size_t>(k)] = target[7 + k];
            column[7] = target[0];
            column[8] = target[1];
        }
    }
    // Speed, acc and dec are those of the first entry and hold for the whole curve; the ones
    // written on the later points are not used.
    h->limitMoveSpeed(velocity, acc, dec, 1);
    const double r = rs.speedRatio.load();
    const SpeedSet cart{r * velocity, rs.maxCartAcc.load() / 100 * r * acc, is.maxCartDec.load() / 100 * r * dec, 0};
    if (laser) {
        SeamSpace::AbsoluteTrackParams params = laserTrackParams(3, pl, 0, cart);
        params.endPoint = trackPointOf(*h, target);
        // Only the address is passed and columns ends with this function, so these parameters must
        // not be used after it returns.
        params.splinePoints = &columns;
        runLaserTrackedMove(*h, run, robot, params,
                            LaserRoad{"MOVS", "曲线焊缝跟踪内部错误", "曲线焊缝激光跟踪内部错误", count});
        return;
    }
    if (!takeFreeSlot(*h)) return;
    if (!mayStartCalculation(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始计算指令MOVS", robot);
    const MoveWords words = wordsOf(target, 2, 5);
    bool booked = runCalculation(*h, [&] { return h->startTeachMoveSplineTask(points.data(), count, cart, words); });
    if (!booked) return;
    rs.lastMotionType = 6;
    rs.lastMoveShape = 0;
    // Steps over the whole row of points at once, because they were planned together.
    run.advance(count);
    rs.firstMotionPending = false;
}

// ---------------------------------------------------------------- single-axis moves

namespace {

// An axis given exactly this value keeps its present position in a SAMOV.
constexpr double KEEP_AXIS = 99999.0;

bool isScaraKind(RobotType t) { return t == R_SCARA || t == R_SCARA_TWOAXIS || t == R_SCARA_THREEAXIS; }

}  // namespace

bool interp::checkHandSystem(IRunHost& host, int robot, bool check, int wantedHand)
{
    const RobotType type = host.robotType();
    // The joint whose sign tells the hand: index 1 for the three SCARA kinds, index 2 for
    // R_SCARA_1. Other robot types have no hand to compare and pass.
    int joint;
    if (isScaraKind(type)) {
        joint = 1;
    } else if (type == R_SCARA_1) {
        joint = 2;
    } else {
        return true;
    }
    const double x = host.actualJoint(joint);
    // A positive angle is hand 2, a negative one hand 1 and exactly 0 is neither. With check set,
    // a wanted hand of 1 or 2 is therefore refused at 0, while a wanted hand of 0 accepts any
    // angle.
    const int hand = x > 0 ? 2 : (x < 0 ? 1 : 0);
    if (check && wantedHand != 0 && wantedHand != hand) {
        elog_output(ELOG_LVL_ERROR, "robotJob", "Job/moveRuns", "checkHandSystem", __LINE__, "机器人%d左右手系使用错误",
                    robot);
        return false;
    }
    return true;
}

bool SAMOVCmdRun::check(int robot, JobRun& run) { return interp::checkMotionTarget(*this, robot, run); }

// Moves only the axes that are given a value. It reads the robot's last position, replaces the
// given axes in it and plans a joint or a linear move to the result, depending on the coordinate
// type.
void SAMOVCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    interp::resetMoveBlending(rs);
    rs.leadTimeMs = time;
    const RunRobotFacts facts = h->robotFacts();
    const int n = facts.cartesianNum;
    // Type and unit come straight from the instruction. getPosition is not called, so no position
    // variable, offset section or backlash compensation changes this target.
    const int coordType = posSettings[0];
    const int unit = posSettings[1];
    const bool cartesian = coordType != 0;
    // The last planned position is asked for only when the operating mode is not 0 and the job has
    // already made its first motion.
    const bool planned = h->runModes().operatingMode != 0 && !rs.firstMotionPending.load();
    double base[7] = {};
    // Without a base position the kept axes would be planned as 0, so the job ends instead.
    if (!h->lastPlannedPos(base, cartesian, planned)) {
        rs.quitJob = true;
        return;
    }
    for (int i = 0; i < n && i < 7; ++i) {
        if (!cartesian) {
            base[i] *= h->jointScale(i);
        } else if (i >= 3 && i < 6 && unit == 0) {
            // Kept orientation angles in the instruction's own unit (degrees).
            base[i] *= 180.0 / PI_RAD;
        }
    }
    double target[7] = {};
    // With a base of 10, 20, 30 and values 99999, 50, 99999 the target is 10, 50, 30. The base was
    // brought to the instruction's units above, so kept and given values can stand side by side.
    for (int i = 0; i < n && i < 7; ++i) target[i] = posValues[i] == KEEP_AXIS ? base[i] : posValues[i];
    rs.moveShape = cartesian ? 1 : 0;
    if (!takeFreeSlot(*h)) return;
    if (!mayStartCalculation(*h)) return;
    log_i("robotJob", "机器人%d作业文件开始计算指令SAMOV", robot);
    h->limitMoveSpeed(velocity, acc, dec, cartesian ? 1 : 0);
    const double r = rs.speedRatio.load();
    // The first two settings are coordinate type and unit; the five words start at index 2.
    const MoveWords words = interp::moveWordsOf(posSettings + 2, 5);
    bool booked = runCalculation(*h, [&] {
        if (cartesian) {
            const SpeedSet cart{r * velocity, rs.maxCartAcc.load() / 100 * r * acc,
                                is.maxCartDec.load() / 100 * r * dec, is.maxCartJerk.load() / 100 * r * velocity};
            return h->startTeachMoveLinearTask(target, n, cart, SpeedSet{20, 50, 50, 360}, coordType, unit, words);
        }
        const SpeedSet joint{r * velocity, r * acc, r * dec, r * velocity};
        return h->startTeachMoveDirectTask(target, facts.axisNum, joint, coordType, unit, words);
    });
    if (!booked) return;
    rs.lastMotionType = 58;
    rs.plLevel = pl;
    rs.lastMoveShape = 1;
    if (velocity == 0) {
        rs.blendValue = 0.0;
    } else {
        // acc is percent of a maximum only for the Cartesian move, so the joint move divides it by
        // the velocity directly.
        rs.blendValue = cartesian ? (acc / 100 * rs.maxCartSpeed.load()) / velocity : acc / velocity;
    }
    run.advance();
    rs.firstMotionPending = false;
}
