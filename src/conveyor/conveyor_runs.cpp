// The conveyor lines of jobs: CONVEYOR_CHECKPOS and CONVEYOR_CHECKEND start and end the
// workpiece detection; CONVEYOR_ON and CONVEYOR_OFF bracket the tracking.
#include "conveyor/conveyor_runs.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "conveyor/convey_track.h"
#include "conveyor/conveyor.h"
#include "conveyor/track_pos_handler.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/conveyor_commands.h"
#include "robot/drive_output.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace TrackSpace {

namespace {

// registerConveyorRuns loops from T_CONVEYOR_ON to T_CONVEYOR_CHECKEND, so the four codes must
// stay consecutive and in this order.
constexpr int T_CONVEYOR_ON = 103;
constexpr int T_CONVEYOR_OFF = 104;
constexpr int T_CONVEYOR_CHECKPOS = 105;
constexpr int T_CONVEYOR_CHECKEND = 106;
constexpr int kRobots = 4;

// One entry per robot holds the number of the conveyor whose detection runs. The empty parentheses
// zero the array, and 0 stands for no detection.
std::atomic<int>* detectionTable()
{
    // Never destroyed: the job tasks may end a detection at exit.
    static auto* const table = new std::atomic<int>[kRobots]();
    return table;
}

// Robots count from 1: robot 4 uses index 3, while 0 and 5 give null, which the callers test
// before they use the slot.
std::atomic<int>* detectionSlot(int robot)
{
    if (robot < 1 || robot > kRobots) return nullptr;
    return &detectionTable()[robot - 1];
}

void reportCheck(int code, int robot, int conveyor) { interp::reportRunMessage(MessageRecord(code, robot, conveyor)); }

}  // namespace

// The cast is unchecked, so this class may be registered only for commands that really are a
// CONYTRACKCommand.
ConveyorCmdRun::ConveyorCmdRun(const Command& command) : CmdRun(command)
{
    const auto& c = static_cast<const CONYTRACKCommand&>(command);
    V = c.V;
    ACC = c.ACC;
    posType = c.m_postype;
    conveyorNum = c.ID;
    // Only a CONVEYOR_ON with a taught point needs a name. For the other lines posName stays empty
    // and the check does not look it up.
    if (type == T_CONVEYOR_ON && posType == 0) {
        posName = interp::makePositionName(static_cast<uint32_t>(c.m_positionId));
        posLetter = posName.empty() ? '\0' : posName[0];
    }
}

// An opener's check searches forward and writes its index into the later entries, and the later
// entries then test those fields. The checks therefore have to run in list order: a CONVEYOR_ON
// checked before its CONVEYOR_CHECKPOS still has checkPartner at -1 and fails.
bool ConveyorCmdRun::check(int robot, JobRun& run)
{
    if (interp::inTeachMode(run)) {
        interp::reportRunCode(0x4389, robot);
        return false;
    }
    const int self = indexOf(run);
    bool ok = true;
    switch (type) {
    case T_CONVEYOR_CHECKPOS: ok = pairForward(robot, run, self, T_CONVEYOR_CHECKEND, 0x438a); break;
    case T_CONVEYOR_CHECKEND:
    case T_CONVEYOR_OFF:
        if (pairPartner < 0) {
            reportCheck(type == T_CONVEYOR_OFF ? 0x438d : 0x438b, robot, conveyorNum);
            ok = false;
        }
        break;
    // The tests form a chain, so one line yields one message: a missing CHECKPOS hides a missing
    // OFF, which in turn hides an undefined start point.
    case T_CONVEYOR_ON:
        if (checkPartner < 0) {
            reportCheck(0x438b, robot, conveyorNum);
            ok = false;
        } else if (!pairForward(robot, run, self, T_CONVEYOR_OFF, 0x438c)) {
            ok = false;
        } else if (posType == 0 && !isPositionDefined(robot, run, posName)) {
            ok = false;
        }
        break;
    default: break;
    }
    if (!ok) {
        if (IRunHost* h = run.host()) h->sendCurrentLine(run.jobName_, self + 1);
    }
    return ok;
}

// Each early return skips both reportLinesDone and advance, so the line is not counted as done and
// the run stays on this entry.
void ConveyorCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    h->blockNotMoveInstruction(0);
    JobRunState& state = h->runState();
    // An until trigger that came in before this line is noted in untilCut, which trackOff later
    // tests together with the trigger itself.
    if (state.untilTriggered.load()) state.untilCut = true;
    if (mustReturn(*h)) return;
    switch (type) {
    case T_CONVEYOR_CHECKPOS:
        // conveyorCheck makes the pair idempotent: a second CHECKPOS while detection runs does
        // nothing, and so does a CHECKEND without a running detection.
        if (!state.conveyorCheck.load()) startDetection(robot, state);
        break;
    case T_CONVEYOR_CHECKEND:
        if (state.conveyorCheck.load()) endDetection(robot, state);
        break;
    case T_CONVEYOR_ON:
        if (!state.conveyorTrack.load() && !trackOn(robot, run, *h)) return;
        break;
    case T_CONVEYOR_OFF:
        log_i("robotJob", "机器人%d作业文件开始执行指令CONVEYOR_OFF(craftId=%d),(conveyorTrack=%d)", robot, conveyorNum,
              state.conveyorTrack.load() ? 1 : 0);
        if (state.conveyorTrack.load()) {
            if (!trackOff(robot, *h)) return;
        } else if (state.untilCut.load() || state.untilTriggered.load()) {
            state.untilCut = false;
            state.untilTriggered = false;
        }
        break;
    default: break;
    }
    interp::reportLinesDone(run, 1);
    h->waitLineJumpComplete();
    state.untilCut = false;
    state.untilTriggered = false;
    // Cleared after trackOff has finished and the line is reported. CONVEYOR_ON leaves the flag
    // set on purpose, because CONVEYOR_OFF decides by it whether there is a tracking to end.
    if (type == T_CONVEYOR_OFF) state.conveyorTrack = false;
    run.advance();
}

namespace {

// The third speed set of the track move. It is fixed, whereas the other two are taken from the
// plan of each workpiece.
constexpr const double kTrackOrientation[4] = {20, 50, 50, 360};

// A start point record (14 values) as a pose in user frame user: joints through the forward
// kinematics, base and tool poses and other user frames through the frames. Angles of a
// record in degrees (value 1 is 0) are taken as degrees.
bool startPoseInFrame(Robot& r, const double rec[14], int user, double out[7])
{
    // Value 0 of the record is the coordinate type, value 4 the user frame, and the coordinates
    // start at value 7.
    const int type = static_cast<int>(rec[0]);
    double v[7];
    for (int i = 0; i < 7; ++i) v[i] = rec[7 + i];
    // Joint records are left out of the conversion. For the other types just the three angles at 3
    // to 5 change, so 90 becomes about 1.5708 and the position stays as it is.
    if (type != 0 && static_cast<int>(rec[1]) == 0)
        for (int i = 3; i < 6; ++i) v[i] = v[i] * M_PI / 180.0;
    switch (type) {
    case 0: r.ACStoUCS(v, user, out, false); return true;
    case 1:
    case 2: r.MCStoUCS(v, user, out); return true;
    case 3: {
        const int frame = static_cast<int>(rec[4]);
        // Frame 0 names no particular frame, so the pose is taken as already lying in the
        // requested one and is copied unchanged.
        if (frame == 0 || frame == user) {
            for (int i = 0; i < 7; ++i) out[i] = v[i];
            return true;
        }
        // Two different user frames have no direct conversion here, so the pose goes through the
        // base frame.
        double base[7] = {};
        r.UCStoMCS(v, frame, base);
        r.MCStoUCS(base, user, out);
        return true;
    }
    default: return false;
    }
}

void reportTrack(int code, int robot, int conveyor)
{
    MessageRecord record(code, robot, conveyor);
    sendMsgToTeachBox(record, false);
    ilog_msg("conveyor", record);
}

}  // namespace

// The tracking of the next workpiece: take it, plan the interception and the track segment,
// hand the move to the calculation task and wait while the robot follows. False: the run
// returns without reporting the line.
bool ConveyorCmdRun::trackOn(int robot, JobRun& run, IRunHost& h)
{
    JobRunState& state = h.runState();
    log_i("robotJob", "机器人%d作业文件开始执行指令CONVEYOR_ON (craftId=%d)", robot, conveyorNum);
    ConveyTrack* track = getConveyTrack(robot, conveyorNum);
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!track || !r) {
        // quitJob separates the two kinds of false: with it the job is to end, without it the run
        // was interrupted by a stop, a clear or a cancel.
        state.quitJob = true;
        return false;
    }
    // A speed or an acceleration of 0 gives no motion time: refused before any planning.
    if (!(V > 0.0) || !(ACC > 0.0) || !std::isfinite(V) || !std::isfinite(ACC)) {
        // The negated comparison also catches a NaN speed, which reports 0x437a. An infinite V
        // passes it and reports 0x437c, as a bad ACC does.
        reportTrack(!(V > 0.0) ? 0x437a : 0x437c, robot, conveyorNum);
        state.quitJob = true;
        return false;
    }
    // ACC is a percentage of the robot's limit: with maxCartAcc 2000 and ACC 50 the track plans
    // with 1000.
    track->robotAcc = state.maxCartAcc.load() / 100.0 * ACC;
    track->robotMaxVel = V;
    track->jerkPerVel = h.interpState().maxCartJerk.load() / 100.0;
    const int user = track->conveyor() ? track->conveyor()->userCoord() : 1;
    const RunRobotFacts facts = h.robotFacts();
    // The joint arrays handed to the track move hold seven values, so the axis count is capped
    // there.
    const int axes = facts.axisNum < 7 ? facts.axisNum : 7;
    double interceptJoints[7] = {};
    double trackJoints[7] = {};
    double startJoints[16] = {};
    ConveyTrackParm parm;
    // Known to the cycle and to the job's stop and clear from the wait for a workpiece on.
    setTrackedConveyor(robot, conveyorNum);
    // Each pass takes one workpiece. The loop is left by break once a plan exists and both of its
    // poses have a joint solution. A workpiece that cannot be planned is reported and the next one
    // is tried.
    for (;;) {
        state.conveyorTrack = true;
        if (!track->startTrack()) {
            state.quitJob = true;
            return false;
        }
        // Ended by the job's stop or clear while waiting: the old target is not planned again.
        if (track->trackStop.load()) return false;
        if (TrackPosHandler* handler = getTrackPosHandler(robot, conveyorNum)) {
            if (handler->queueLenVar.isValid()) h.globalVar(handler->queueLenVar).assignDouble(handler->getPosCount());
        } else {
            state.quitJob = true;
            return false;
        }
        // With a stop pending nothing is planned. After 10 ms the loop goes back to startTrack,
        // unless the run has to return.
        if (state.stopRequest.load()) {
            sleepMs(10);
            if (mustReturn(h)) return false;
            continue;
        }
        if (mustReturn(h)) return false;
        double start[14] = {};
        // A position variable of the job hides a global one of the same name.
        if (posType == 0) {
            auto it = run.positionVars_.find(posName);
            if (it != run.positionVars_.end())
                for (int i = 0; i < 14; ++i) start[i] = it->second[static_cast<size_t>(i)];
            else
                h.getGlobalPosition(posName, start);
        } else if (posType == 1) {
            track->getTrackStartPos(start);
        }
        log_d("debug", "跟踪开始示教点(coord:%d): %f,%f,%f,%f,%f,%f,", static_cast<int>(start[0]), start[7], start[8],
              start[9], start[10], start[11], start[12]);
        // Done before any conversion, because a point taught with another tool or user frame would
        // otherwise be turned into a wrong pose.
        if (!checkPosFrames(robot, static_cast<int>(start[0]), static_cast<int>(start[3]),
                            static_cast<int>(start[4]))) {
            state.quitJob = true;
            return false;
        }
        double cur[16] = {};
        r->getCurrentPos(cur, 0);
        double curUcs[7] = {};
        // The robot's present pose is brought into the conveyor's user frame, the frame in which
        // the plan is made.
        r->ACStoUCS(cur, user, curUcs, false);
        double startUcs[7] = {};
        // A start point that cannot be converted or reached ends the job, unlike a failed plan
        // further down, which moves on to the next workpiece.
        if (!startPoseInFrame(*r, start, user, startUcs) ||
            !r->UCStoACSNoNeedSwitch(startUcs, user, startJoints, true, IkConfig())) {
            reportTrack(0x437c, robot, conveyorNum);
            state.quitJob = true;
            return false;
        }
        log_d("debug", "跟踪开始点转用户点: %f,%f,%f", startUcs[0], startUcs[1], startUcs[2]);
        if (mustReturn(h)) return false;
        const bool planned = track->getConveyTrackParm(curUcs, startUcs[2], parm);
        log_d("debug", "trackTime=%d, waitTime=%d", parm.trackCycles, parm.waitCycles);
        // planned is tested first, so the poses in parm are not solved after a failed plan.
        if (planned && r->UCStoACSNoNeedSwitch(parm.interceptPosUSC, user, interceptJoints, false, IkConfig()) &&
            r->UCStoACSNoNeedSwitch(parm.virtualTrackPosUCS, user, trackJoints, false, IkConfig()))
            break;
        reportTrack(0x437c, robot, conveyorNum);
    }
    track->startErrorCheckTask();
    track->clearCompensateData();
    DriveOutputState& d = r->driveOutput();
    // Must be set before the move is booked: the wait loop below goes on only while the count is 1
    // or 2, so a count still at 0 would end it at once.
    d.setTrackFlagCount(1);
    // Every way out from here on has to set this back to false, or the suppression would outlast
    // the line.
    state.suppressDoneReport = true;
    log_i("robotJob", "机器人%d作业文件开始计算指令CONVEYORTRACK_ON", robot);

    if (!interp::takeMoveSlot(h)) {
        state.suppressDoneReport = false;
        return false;
    }
    const double jerk = track->jerkPerVel;
    // The wait counts from the robot's start: the time since the workpiece's travel was
    // measured has gone by already.
    const int cycle = track->cycleMs();
    // With a 4 ms cycle and 120 ms gone since planning, late is 30, so a wait of 100 cycles
    // shrinks to 70. If late reaches the wait, it becomes 0. A cycle time of 0 is replaced by 1 to
    // avoid a division by zero.
    const int64_t late = (getTimeMs() - track->plannedAtMs) / (cycle > 0 ? cycle : 1);
    parm.waitCycles = late < parm.waitCycles ? parm.waitCycles - static_cast<int>(late) : 0;
    // Jerk scales with speed: a ratio of 2 and a maximum speed of 300 give 600.
    const SpeedSet s1{parm.interceptionMaxVel, parm.interceptionAcc, parm.interceptionAcc,
                      jerk * parm.interceptionMaxVel};
    const SpeedSet s2{parm.trackMaxVel, parm.trackAcc, parm.trackAcc, jerk * parm.trackMaxVel};
    const SpeedSet s3{kTrackOrientation[0], kTrackOrientation[1], kTrackOrientation[2], kTrackOrientation[3]};
    // The closure refers to locals of this method, so it must not be kept beyond this call.
    const bool booked = interp::runMoveCalculation(h, [&] {
        return h.startTeachMoveTrackTask(interceptJoints, trackJoints, axes, s1, s2, s3, 0, 0, parm.trackCycles,
                                         parm.waitCycles);
    });
    state.lastMotionType = 103;
    if (!booked) {
        state.suppressDoneReport = false;
        return false;
    }
    state.firstMotionPending = false;
    // The next motion is planned from the start point, relative to which the follow runs.
    JointVector startVec(r->robotAxisNum(), 0.0);
    // startJoints began as zeros, so axes that the joint solution does not fill are planned from
    // 0.
    for (int i = 0; i < r->robotAxisNum() && i < 16; ++i) startVec[i] = startJoints[i];
    r->setLastPlannedPos(startVec);
    h.blockNotMoveInstruction(0);
    for (;;) {
        // Following (3, 4), idle (0) or ended (5 and up, also by the error check during the
        // correction): the job goes on.
        const int flag = d.trackFlagCount.load();
        if (flag != 1 && flag != 2) break;
        sleepMs(10);
        if (h.cancelRobotTask() || h.interpError() || adjustHeld(h)) {
            state.suppressDoneReport = false;
            return false;
        }
        // An until trigger is no failure. The booked motion is dropped, the next one counts as a
        // first motion again, and the line still completes.
        if (state.untilCut.load() || state.untilTriggered.load()) {
            h.clearMotionBuffers();
            state.firstMotionPending = true;
            log_d("debug", "conveyor on stop clear job");
            sleepMs(10);
            break;
        }
    }
    state.suppressDoneReport = false;
    if (mustReturn(h)) return false;
    // The flag was set before planning, so finding it false means the tracking was ended from
    // elsewhere during the wait. The until marks are then used up here.
    if (!state.conveyorTrack.load() && (state.untilCut.load() || state.untilTriggered.load())) {
        log_d("debug", "conveyor on until stop");
        state.untilCut = false;
        state.untilTriggered = false;
    }
    return true;
}

// The end of the tracking: the cycle ramps out, then the track stops.
bool ConveyorCmdRun::trackOff(int robot, IRunHost& h)
{
    JobRunState& state = h.runState();
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    ConveyTrack* track = getConveyTrack(robot, conveyorNum);
    if (r) {
        DriveOutputState& d = r->driveOutput();
        int flag = d.trackFlagCount.load();
        // Raises the count to 5 without lowering one already further on: 3 becomes 5, 40 stays 40.
        // A failed exchange reloads flag, so a change made meanwhile by another thread is not
        // overwritten.
        while (flag < 5 && !d.trackFlagCount.compare_exchange_weak(flag, 5)) {}
        for (;;) {
            flag = d.trackFlagCount.load();
            if (flag == 0) break;
            // A ramp past 200 is forced to idle. The exchange takes effect only if the count is
            // still the one just read.
            if (flag > 200) d.trackFlagCount.compare_exchange_strong(flag, 0);
            sleepMs(10);
            // Returning here leaves the conveyor registered as tracked, so endConveyorTracking can
            // still find the track and end it.
            if (mustReturn(h)) return false;
        }
        r->restartMark.store(true);
    }
    if (track) track->terminateTrack();
    setTrackedConveyor(robot, 0);
    // The marks are read but not cleared, since run clears them after the line is reported.
    if (state.untilCut.load() || state.untilTriggered.load()) {
        h.clearMotionBuffers();
        state.firstMotionPending = true;
    }
    return true;
}

// Compares addresses, not contents, so two identical lines in a job keep separate indexes.
int ConveyorCmdRun::indexOf(JobRun& run) const
{
    for (int i = 0; i < run.runSize(); ++i)
        if (run.entry(i) == this) return i;
    return -1;
}

// From the next entry up to the next entry of this one's kind: the first closer of the
// same conveyor pairs both ways; CONVEYOR_ON entries passed by a CHECKPOS learn it.
bool ConveyorCmdRun::pairForward(int robot, JobRun& run, int self, int closer, int missingCode)
{
    for (int i = self + 1; i < run.runSize(); ++i) {
        // Entries that are not conveyor lines give null and are skipped, so moves and other
        // commands may stand between a pair.
        auto* other = dynamic_cast<ConveyorCmdRun*>(run.entry(i));
        if (!other) continue;
        // A second opener of the same kind ends the search, so such pairs cannot be nested, not
        // even for different conveyors.
        if (other->type == type) break;
        if (type == T_CONVEYOR_CHECKPOS && other->type == T_CONVEYOR_ON) other->checkPartner = self;
        if (other->type == closer && other->conveyorNum == conveyorNum) {
            // With CHECKPOS at entry 2, ON at 5, OFF at 8 and CHECKEND at 9, all for one conveyor,
            // entries 2 and 9 name each other and entry 5 gets checkPartner 2. The check of entry
            // 5 then pairs it with 8.
            pairPartner = i;
            other->pairPartner = self;
            return true;
        }
    }
    reportCheck(missingCode, robot, conveyorNum);
    return false;
}

// Looks in the job's own variables first, then among the global ones. Without a host just the
// job's own count.
bool ConveyorCmdRun::isPositionDefined(int robot, JobRun& run, const std::string& name)
{
    IRunHost* h = run.host();
    if (run.positionVars_.count(name) != 0 || (h && h->hasGlobalPosition(name))) return true;
    interp::reportRunCodeText(0x1612, robot, name);
    return false;
}

void ConveyorCmdRun::startDetection(int robot, JobRunState& state) const
{
    log_i("robotJob", "机器人%d作业文件开始执行指令CONVEYOR_CHECKPOS(craftId=%d)", robot, conveyorNum);
    TrackPosHandler* handler = getTrackPosHandler(robot, conveyorNum);
    std::atomic<int>* slot = detectionSlot(robot);
    if (!handler || !slot) return;
    handler->checkWorkpiecePos();
    // The slot lets endConveyorDetection, which gets no more than a robot number, find the
    // conveyor to shut down.
    slot->store(conveyorNum);
    state.conveyorCheck = true;
}

void ConveyorCmdRun::endDetection(int robot, JobRunState& state) const
{
    log_i("robotJob", "机器人%d作业文件开始执行指令CONVEYOR_CHECKEND(craftId=%d)", robot, conveyorNum);
    if (TrackPosHandler* handler = getTrackPosHandler(robot, conveyorNum)) handler->terminateCheck();
    if (Conveyor* c = getConveyor(robot, conveyorNum)) c->closeTask();
    if (std::atomic<int>* slot = detectionSlot(robot)) slot->store(0);
    state.conveyorCheck = false;
}

// exchange reads and clears the slot in one step, so of two calls at the same time one does the
// shutdown and the other finds 0.
void endConveyorDetection(int robot)
{
    std::atomic<int>* slot = detectionSlot(robot);
    if (!slot) return;
    const int conveyor = slot->exchange(0);
    if (conveyor == 0) return;
    if (Conveyor* c = getConveyor(robot, conveyor)) c->closeTask();
    if (TrackPosHandler* handler = getTrackPosHandler(robot, conveyor)) handler->terminateCheck();
}

void endConveyorTracking(int robot)
{
    ConveyTrack* track = trackedConveyTrack(robot);
    if (!track) return;
    track->terminateTrack();
    setTrackedConveyor(robot, 0);
}

// A tool or frame of 0 in the point matches anything, and joint points are not compared at all.
bool ConveyorCmdRun::checkPosFrames(int robot, int coordType, int tool, int user, int curTool, int curUser)
{
    if (coordType == 0) return true;
    int code = 0;
    int pos = 0;
    int cur = 0;
    if (tool != 0 && tool != curTool) {
        code = 0x63b1;
        pos = tool;
        cur = curTool;
    }
    // A frame mismatch replaces a tool mismatch, so one message goes out: type 3 with tool 2
    // against 1 and frame 3 against 1 reports 0x63b2 with 3 and 1.
    if (coordType == 3 && user != 0 && user != curUser) {
        code = 0x63b2;
        pos = user;
        cur = curUser;
    }
    if (code == 0) return true;
    MessageRecord record;
    record.setMsgParam(code, robot, pos);
    formatMessage(record.text, record.text, robot, pos, cur);
    sendMsgToTeachBox(record, false);
    ilog_msg("robotCacl", record);
    return false;
}

// An unknown robot gives false without a message.
bool ConveyorCmdRun::checkPosFrames(int robot, int coordType, int tool, int user)
{
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) return false;
    return checkPosFrames(robot, coordType, tool, user, r->curToolNum(), r->curUserNum());
}

void registerConveyorRuns()
{
    for (int t = T_CONVEYOR_ON; t <= T_CONVEYOR_CHECKEND; ++t) interp::registerCmdRun(t, interp::make<ConveyorCmdRun>);
}

}  // namespace TrackSpace
