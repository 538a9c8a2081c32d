/*
 * Runs the steps shared by the motion calculations around their own planner. A calculation calls
 * enter first, because it sets the library, the re-plan fields and the start joints in CalcFrame
 * that the later steps read. It then plans into the slot from planSlot, fills it with storeInSlot
 * and hands it over with queued. The failure exits settle the robot's flags and the two ring
 * semaphores, semCalcDone for whoever waits on the calculation and semFreeSegments for the slot
 * token, so the caller can simply return their status.
 */
#include "motion/motion_calc_frame.h"

#include <semaphore.h>
#include <unistd.h>

#include <cmath>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/tasks/sem.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/units.h"
#include "motion/motion_calc.h"
#include "motion/motion_calc_robot.h"
#include "robot/job_link.h"
#include "robot/robot.h"

namespace {

// Used alone when the slot token must not go back here: the slot has been queued for output, or
// the canceller returns the token.
void postCalcDone(Robot& r) { sem_post(r.ringSem(semCalcDone)); }

// For exits that leave no segment in the ring, so the free slot taken for this calculation is
// given back as well.
void postCalcDoneAndFreeSlot(Robot& r)
{
    sem_post(r.ringSem(semCalcDone));
    sem_post(r.ringSem(semFreeSegments));
}

void sendDone(Robot& r)
{
    if (IRobotJob* job = r.jobLink()) job->sendDoneMsg(1);
}

// Run state back to stopped with nothing planned.
void stepEnded(Robot& r)
{
    r.Robot_Group_State.store(RUN_STOPPED);
    r.MotionState.store(MOTION_NONE);
}

void stopAndPowerOffRobot(Robot& r)
{
    stepEnded(r);
    r.stopAndPowerOff();
}

}  // namespace

CalcFrame::CalcFrame(Robot& r, bool teachMode) : robot(r), teach(teachMode), n(r.robotAxisNum()), m(r.cartesianNum()) {}

namespace calcframe {

// Library, servo and mode checks and the start joints: 0 to go on, else the exit status
// (everything already posted).
uint32_t enter(CalcFrame& f)
{
    Robot& r = f.robot;
    // Waits below while a hold is set; a cancelled robot task ends the wait, so a cancel cannot
    // hang here.
    r.notePlanStart();
    while (r.motionHold() != 0 && !r.cancelRobotTask.load()) usleepMs(10);
    r.backlashPlanStarted();
    f.lib = motionLibrary(r);
    if (!f.lib) {
        // Nothing will be planned, so what backlashPlanStarted began is taken back before the
        // waiting side is released.
        r.withdrawBacklashTargets();
        r.interpError.store(true);
        postCalcDoneAndFreeSlot(r);
        return CALC_NO_MOTION_LIBRARY;
    }
    if (servoDriveState(r) != DRIVE_STATE_OPERATION_ENABLED) {
        r.withdrawBacklashTargets();
        // The job side is released before any message is built.
        postCalcDoneAndFreeSlot(r);
        // The state is read a second time, so the message fits the later reading. If the drives
        // became enabled in between (7), the last branch is taken: no message, but the move still
        // fails.
        const int state = servoDriveState(r);
        if (state == 0 || state == 64 || state == 1 || state == 3) {
            sendRobotMessage(r, MSG_SERVO_NOT_POWERED, "robotCacl", false);
            log_e("robotCacl", "机器人%i伺服没有上电", r.robotNum());
            r.interpError.store(true);
        } else if (state == DRIVE_STATE_MIXED) {
            sendRobotMessage(r, MSG_SERVO_IN_ERROR, "robotCacl", false);
            log_e("robotCacl", "机器人%i伺服报错，请清除", r.robotNum());
            r.interpError.store(true);
        } else {
            // Any other state (a fault reaction still running) plans nothing either: the job
            // must not take the move as made.
            r.interpError.store(true);
        }
        return CALC_SERVO_NOT_ENABLED;
    }
    const double res = r.settings().absolutePosResolution;
    // Without replanKind the fields keep their defaults (replan false, adjustType 0), so typed()
    // is false and the move is planned as an ordinary one.
    if (f.replanKind) {
        if (IRobotJob* job = r.jobLink()) {
            const JobRunState& rs = job->jobRunState();
            f.replan = rs.speedAdjusting.load();
            f.adjustType = rs.speedAdjustType.load();
            JointVector* p[3] = {&f.P0, &f.P1, &f.P2};
            for (int k = 0; k < 3; ++k) {
                *p[k] = JointVector(f.n, 0.0);
                // Both bounds count: with n = 6 six values are copied, and axes past the
                // fourteenth would keep 0.0.
                for (int i = 0; i < f.n && i < 14; ++i) (*p[k])[i] = rs.speedAdjustPositions[k][i];
            }
        }
    }
    if (f.teach) {
        int expected = RUN_STOPPED;
        // The exchange lets a teach step begin only from RUN_STOPPED, so two steps cannot both
        // start. A re-plan is let through although the robot already runs.
        if (!r.Robot_Group_State.compare_exchange_strong(expected, RUN_RUNNING) && !f.replan) {
            r.interpError.store(true);
            postCalcDoneAndFreeSlot(r);
            return CALC_TEACH_STEP_REFUSED;
        }
        // Needed when the exchange failed for a re-plan, which left the state as it was.
        if (f.replan) r.Robot_Group_State.store(RUN_RUNNING);
        r.MotionState.store(MOTION_PLANNED);
        r.startMark.store(true);
        if (f.typed())
            f.start = f.P0;
        else
            r.getStableJointPos(f.start, res);
    } else if (r.restartMark.load() && f.adjustType == 0) {
        log_i("robotJob", "机器人  reappearFirst=%d", 1);
        // After a failure or a teach step the last planned position may not be where the robot
        // stands, so the start is taken from the robot itself.
        r.getStableJointPos(f.start, res);
    } else if (f.typed()) {
        f.start = f.P0;
    } else {
        // The move begins where the previous plan ends, so it can be planned while the robot is
        // still under way.
        f.start = r.lastPlannedPos();
    }
    // Later loops index start up to n. With 6 values and n = 7, start[6] becomes 0.0 and the first
    // six stay.
    if (f.start.size() < f.n) {
        const int old = f.start.size();
        f.start.resize(f.n);
        for (int i = old; i < f.n; ++i) f.start[i] = 0.0;
    }
    return 0;
}

MotionSegment& planSlot(CalcFrame& f)
{
    Robot& r = f.robot;
    // Ordinary moves, and re-plans of kind 0, take a fresh slot that is already counted as queued.
    if (!f.typed()) return r.beginPlannedSegment();
    MotionSegment& slot = r.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(r.writeIndex())];
    // Reset only when the slot has too few axes; otherwise its contents stay as the adjustment
    // left them.
    if (slot.axisCount() < f.n) slot.reset(r.totalAxisNum());
    // Kind 4 plans a segment that is not yet counted, so it is added here and noDisplacement takes
    // it back if nothing moves.
    if (f.adjustType == 4) {
        r.addQueuedMotion();
        r.setRunStateRunning();
    }
    return slot;
}

bool replanPathStart(CalcFrame& f, double& speed, double& acc, uint32_t& code)
{
    speed = 0.0;
    acc = 0.0;
    code = RBTINTERF_NO_ERROR;
    // An ordinary move starts from rest: speed and acceleration 0 count as success.
    if (!f.typed()) return true;
    Eigen::Vector3d x[3];
    const JointVector* p[3] = {&f.P0, &f.P1, &f.P2};
    for (int k = 0; k < 3; ++k) {
        JointVector rad(f.n, 0.0), pose(f.m, 0.0);
        for (int i = 0; i < f.n; ++i) rad[i] = (*p[k])[i] * RAD_PER_DEG;
        // On failure code carries the kinematics status, while speed and acc are still 0.
        if ((code = f.lib->calcForwardKin(rad, pose)) != RBTINTERF_NO_ERROR) return false;
        x[k] = Eigen::Vector3d(pose[0], pose[1], pose[2]);
    }
    const double T = f.robot.cycleSec();
    // Differences over one cycle T. With T = 0.001 s, 0.4 mm from P1 to P0 and 0.3 mm from P2 to
    // P1, speed is 400 mm/s, the speed before it 300 mm/s, and acc is 100 / 0.001 = 100000 mm/s^2.
    speed = (x[1] - x[0]).norm() / T;
    acc = (speed - (x[1] - x[2]).norm() / T) / T;
    return true;
}

uint32_t sizeFailure(CalcFrame& f, uint32_t code)
{
    Robot& r = f.robot;
    r.interpError.store(true);
    // A teach step ends with the power off; a job keeps its power and has its next calculation
    // start from the robot's real position.
    if (f.teach)
        stopAndPowerOffRobot(r);
    else
        r.restartMark.store(true);
    postCalcDoneAndFreeSlot(r);
    return code;
}

// A forward or inverse kinematics failure: the target cannot be reached.
uint32_t enterPathMove(CalcFrame& f, const MotionRequest& request, JointVector& startRad, JointVector& startPose)
{
    // enter has already posted on a nonzero status, so the status is passed on without another
    // post.
    if (const uint32_t st = enter(f)) return st;
    Robot& robot = f.robot;
    const int coordType = request.coordType;
    // Set from the start joints before the checks below, which are not given those joints.
    robot.setHandSystem(f.start);
    if (!robot.checkMoveHandSystem(coordType, request.config.words[0], false) ||
        !robot.checkPosCoordMatch(request.config, coordType))
        return INTERP_PROFILE_OR_SIZE;
    startRad = JointVector(f.n, 0.0);
    for (int i = 0; i < f.n; ++i) startRad[i] = f.start[i] * RAD_PER_DEG;
    startPose = JointVector(f.m, 0.0);
    const uint32_t st = f.lib->calcForwardKin(startRad, startPose);
    if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
    return 0;
}

uint32_t kinematicsFailure(CalcFrame& f, uint32_t code)
{
    Robot& r = f.robot;
    r.withdrawBacklashTargets();
    if (!f.teach) {
        // Moves queued earlier are waited for before the power is taken away further down.
        r.waitForQueuedMotion();
        r.restartMark.store(true);
    }
    r.interpError.store(true);
    stopAndPowerOffRobot(r);
    sendRobotMessage(r, MSG_TARGET_UNREACHABLE, "robotCacl", true);
    postCalcDoneAndFreeSlot(r);
    return code;
}

// The target pose in the base frame from a Cartesian target; false on a wrong value count.
bool cartesianTarget(CalcFrame& f, const JointVector& target, int coordType, JointVector& pose)
{
    // Tested before anything is written, so pose is unchanged when false is returned.
    if (target.size() != f.m) return false;
    pose = target;
    if (coordType == 3) {
        // The target is given in the user frame, so the user matrix stands on the left; swapping
        // the factors would give another pose. Only the first six values are replaced: with m = 7,
        // pose[6] keeps the target's value.
        const Matrix4 T = f.lib->getUserTransMatrix() * f.lib->poseToMatrix(target);
        const JointVector base = f.lib->matrixToPose(T);
        for (int k = 0; k < 6 && k < base.size(); ++k) pose[k] = base[k];
    }
    return true;
}

// Only converts and reports: it posts nothing and sets no flag, so the caller must end a failure
// through one of the exits.
uint32_t pointPose(CalcFrame& f, const JointVector& point, int coordType, JointVector& pose)
{
    if (coordType == 0) {
        if (point.size() != f.n) return INTERP_PROFILE_OR_SIZE;
        JointVector rad(f.n, 0.0);
        // Degrees to radians, then scaled by the axis factor u.
        for (int i = 0; i < f.n; ++i)
            rad[i] = point[i] * RAD_PER_DEG * f.robot.params().robotAxes[static_cast<size_t>(i)].u;
        pose = JointVector(f.m, 0.0);
        return f.lib->calcForwardKin(rad, pose);
    }
    // Types 1 and 2 are used as they stand; type 3 goes through the user frame.
    if (coordType < 1 || coordType > 3) return INTERP_PROFILE_OR_SIZE;
    if (!cartesianTarget(f, point, coordType, pose)) return INTERP_PROFILE_OR_SIZE;
    return RBTINTERF_NO_ERROR;
}

bool samePosition(const CalcFrame& f, const JointVector& jointsDeg)
{
    // A re-plan is planned even at the same point.
    if (f.replan) return false;
    const double res = f.robot.settings().absolutePosResolution;
    // The negated test makes a NaN count as a different position. A difference equal to the
    // resolution also counts as a move.
    for (int i = 0; i < f.n; ++i)
        if (!(std::fabs(jointsDeg[i] - f.start[i]) < res)) return false;
    return true;
}

// Belongs before planSlot: a segment counted there is not taken back here. The move is reported as
// reached and done, so the job can go on to its next line.
uint32_t nothingPlanned(CalcFrame& f)
{
    Robot& r = f.robot;
    r.targetReached.store(true);
    sendDone(r);
    if (f.teach) stepEnded(r);
    postCalcDoneAndFreeSlot(r);
    return CALC_NOTHING_TO_MOVE;
}

// The planner found no displacement (or stored no point): the counted segment is taken back.
uint32_t rowSizeFailure(CalcFrame& f)
{
    Robot& r = f.robot;
    r.withdrawBacklashTargets();
    r.interpError.store(true);
    // The robot keeps its power, and the next job calculation starts from its real position.
    r.restartMark.store(true);
    postCalcDoneAndFreeSlot(r);
    return INTERP_CART_TARGET_SIZE;
}

uint32_t noDisplacement(CalcFrame& f, int warning)
{
    Robot& r = f.robot;
    // Takes back the count made for the segment, without blocking if it is already gone. For kinds
    // 1 and 3 planSlot reused a slot without counting it.
    if (f.adjustType != 1 && f.adjustType != 3) sem_trywait(r.ringSem(semAglSeqPtrInfo));
    if (f.replan) {
        // The re-plan ends on the end of the slot before, or of this one for kind 4.
        const int w = r.writeIndex();
        // The condition covers both terms before the question mark: teach mode or a kind other
        // than 4 looks one slot back. Adding the ring size keeps the index from going negative: w
        // = 0 gives SEGMENT_RING_SIZE - 1.
        const int slot = f.teach || f.adjustType != 4 ? (w + SEGMENT_RING_SIZE - 1) % SEGMENT_RING_SIZE : w;
        const MotionSegment& seg = r.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(slot)];
        JointVector end = r.lastPlannedPos();
        // An axis whose queue is empty keeps its last planned value.
        for (int i = 0; i < f.n && i < seg.axisCount() && i < end.size(); ++i)
            if (!seg.queues[static_cast<size_t>(i)]->empty()) end[i] = seg.queues[static_cast<size_t>(i)]->back();
        r.setLastPlannedPos(end);
        if (IRobotJob* job = r.jobLink()) job->blockNotMoveInstruction(0);
    } else {
        sendDone(r);
    }
    if (f.teach) stepEnded(r);
    postCalcDoneAndFreeSlot(r);
    sendRobotMessage(r, warning, "robotCacl", false);
    return CALC_NOTHING_TO_MOVE;
}

uint32_t plannerFailure(CalcFrame& f, uint32_t code, bool logResult)
{
    Robot& r = f.robot;
    if (logResult) log_i("robotCacl", "lRet=%x %s\n", code, interpStatusText(code));
    if (code == PLAN_STOPPED) {
        // The canceller returns the slot token itself.
        if (!f.teach) r.interpError.store(true);
        // Posting semFreeSegments too would count one slot as free twice.
        postCalcDone(r);
        return code;
    }
    if (code == INTERP_NOTHING_TO_MOVE) return noDisplacement(f);
    r.withdrawBacklashTargets();
    r.interpError.store(true);
    r.wrongStop();
    r.waitForQueuedMotion();
    // Read after the wait, so a cancel that arrives during it still counts.
    const bool cancelled = r.cancelRobotTask.load() || f.lib->getStopPlanFlag();
    // A cancelled job plan keeps the power on and reports no calculation error; a teach step is
    // stopped in either case.
    if (f.teach || !cancelled) {
        stopAndPowerOffRobot(r);
        if (!f.teach) r.restartMark.store(true);
        r.reportMotionCalcError();
    }
    postCalcDoneAndFreeSlot(r);
    return code;
}

// Returns the slot token itself, unlike the PLAN_STOPPED exit of plannerFailure.
uint32_t clearedBeforeCommit(CalcFrame& f)
{
    Robot& r = f.robot;
    if (f.teach) stepEnded(r);
    postCalcDoneAndFreeSlot(r);
    return PLAN_STOPPED;
}

// Copies the planned points behind the slot's (empty) queues: the slot keeps its queue
// objects, which the cycle side may hold.
void storeInSlot(MotionSegment& slot, const AxisPointSet& planned)
{
    // Axis i goes to queue i. Stopping at the shorter of the two leaves surplus slot queues
    // untouched.
    for (size_t i = 0; i < planned.size() && i < slot.queues.size(); ++i) {
        const PointQueue& q = *planned[i];
        for (size_t k = 0; k < q.size(); ++k) slot.queues[i]->push_back(q.at(k));
    }
}

// Hands the filled slot to the cycle side.
uint32_t queued(CalcFrame& f, const char* kind)
{
    Robot& r = f.robot;
    const MotionSegment& slot = r.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(r.writeIndex())];
    // An empty slot must not be committed: the cycle side would have no point to output.
    if (slot.length() == 0) return noDisplacement(f);
    if (!f.teach) {
        log_i("robotCacl", "%s PL=%d, sem=%d, size=%d", kind, 0, r.semValue(semAglSeqPtrInfo),
              static_cast<int>(slot.length()));
    }
    if (!r.commitPlannedSegment()) return clearedBeforeCommit(f);
    r.targetReached.store(true);
    if (f.teach) {
        // The run state may return to stopped only after the motion is out; otherwise it would
        // read stopped while the robot moves.
        takeSem(r.ringSem(semMotionDone), 0);
        log_i("robotCacl", "555CANCELCALTASK=%x,cancelRobotTask=%d", RBTINTERF_NO_ERROR,
              r.cancelRobotTask.load() ? 1 : 0);
        stepEnded(r);
        r.restartMark.store(true);
    }
    // The slot is now in use, so its free token is not returned here.
    postCalcDone(r);
    return RBTINTERF_NO_ERROR;
}

}  // namespace calcframe
