/*
 * Plans two straight lines and joins them into one motion segment: the interception, a standstill,
 * and the leading points of the track line. Each target is first turned into a pose and joints,
 * solved near the joints its line starts from, and the second line starts at the last planned
 * point of the first. The planning slot is filled only after both lines exist, so a planning
 * failure returns its status before any point is stored. Joint values are degrees in the frame and
 * the point sets, but radians at the kinematics calls.
 */
#include "motion/convey_track_move.h"

#include <semaphore.h>

#include <cmath>

#include "foundation/log/elog.h"
#include "interpolation/axis_point_set.h"
#include "interpolation/interp_math.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/kin_status.h"
#include "kinematics/units.h"
#include "motion/motion_calc_frame.h"
#include "motion/motion_calc_robot.h"
#include "robot/job_link.h"
#include "robot/robot.h"

using namespace calcframe;

namespace {

// The base-frame pose and the joints (degrees) of a target, the joints solved near refRad.
uint32_t trackTargetJoints(CalcFrame& f, const JointVector& target, int coordType, const JointVector& refRad,
                           JointVector& pose, JointVector& jointsDeg)
{
    // A joint target needs one value per axis of the frame, a Cartesian one exactly six whatever
    // the axis count; any other coordType is refused before the target is read.
    if (coordType == 0) {
        if (target.size() != f.n) return sizeFailure(f, CALC_JOINT_TARGET_SIZE);
    } else if (coordType >= 1 && coordType <= 3) {
        if (target.size() != 6) return sizeFailure(f, CALC_CART_TARGET_SIZE);
    } else {
        return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    }
    uint32_t st = pointPose(f, target, coordType, pose);
    if (st != RBTINTERF_NO_ERROR) {
        f.robot.restartMark.store(true);
        return kinematicsFailure(f, st);
    }
    JointVector out(f.n, 0.0);
    // The reference joints steer the solver towards a solution near the line's start, so the "same
    // position" tests compare neighbouring joint values.
    st = f.lib->calcInverseKin_RPY(pose, refRad, out, IkConfig());
    if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
    jointsDeg = JointVector(f.n, 0.0);
    for (int i = 0; i < f.n; ++i) jointsDeg[i] = out[i] / RAD_PER_DEG;
    return 0;
}

// The pose passed in is already converted to the base frame, so coordType is fixed at 1 whatever
// the move's own coordType was.
MotionRequest lineRequest(const Robot& robot, const JointVector& pose, const MotionLimits& speeds,
                          const MotionLimits& orientation, int profileKind)
{
    MotionRequest line;
    line.target = pose;
    line.coordType = 1;
    line.limits = speeds;
    line.orientation = orientation;
    line.cycleSec = robot.cycleSec();
    line.profileKind = profileKind;
    return line;
}

void logFirstPoints(const char* what, const AxisPointSet& set)
{
    // The log line reads axes 0 to 2, so a set with fewer than three axes is skipped.
    if (set.size() < 3) return;
    const size_t len = set[0]->size();
    for (size_t k = 0; k < len && k < 5; ++k)
        log_i("debug", "%s i=%d, originPosACS=%f,%f,%f", what, static_cast<int>(k), set[0]->at(k), set[1]->at(k),
              set[2]->at(k));
}

}  // namespace

uint32_t MC_MoveConveyTrack(Robot& robot, const ConveyTrackMove& move, const MotionCalcContext& context)
{
    // This return comes before any planning, so both semaphores are posted here to release a
    // waiter that would otherwise wait for a segment that is not coming.
    if (context.teachMode) {
        sem_post(robot.ringSem(semCalcDone));
        sem_post(robot.ringSem(semFreeSegments));
        sendRobotMessage(robot, 0x4387, "robotCacl", false);
        log_w("robotCacl", "机器人%i传送带追踪不支持单步运行", robot.robotNum());
        robot.interpError.store(true);
        return CALC_TRACK_TEACH_REFUSED;
    }
    CalcFrame f(robot, false);
    if (const uint32_t st = enter(f)) return st;
    log_i("debug", "Snap_Pos=%f,%f,%f\n", f.start[0], f.start[1], f.start[2]);

    JointVector startRad(f.n, 0.0), startPose(f.m, 0.0);
    for (int i = 0; i < f.n; ++i) startRad[i] = f.start[i] * RAD_PER_DEG;
    uint32_t st = f.lib->calcForwardKin(startRad, startPose);
    if (st != RBTINTERF_NO_ERROR) {
        robot.restartMark.store(true);
        return kinematicsFailure(f, st);
    }

    JointVector interceptPose, interceptJoints;
    if ((st = trackTargetJoints(f, move.intercept, move.coordType, startRad, interceptPose, interceptJoints)) != 0)
        return st;
    AxisPointSet intercept;
    resetPointSet(intercept, f.n);
    // Already at the interception point: the set keeps no points, and the track line then starts
    // from f.start.
    if (samePosition(f, interceptJoints)) {
        log_i("debug", "拦截段相同点");
    } else {
        log_i("debug", "拦截段: maxVel=%f, maxAcc=%f, maxDecel=%f, interpolationMethod=%d", move.interceptSpeeds.speed,
              move.interceptSpeeds.acc, move.interceptSpeeds.dec, robot.settings().interpolationMethod);
        robot.setRunStateRunning();
        st = f.lib->calcLineInterp(lineRequest(robot, interceptPose, move.interceptSpeeds, move.orientation,
                                               robot.settings().interpolationMethod),
                                   PathStart{startPose, startRad}, intercept);
        if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st);
        logFirstPoints("Snap_AglSeqPtrIntercept", intercept);
    }

    // The track line starts where the interception ends.
    JointVector trackStart = f.start;
    if (!intercept.empty() && !intercept[0]->empty()) {
        // The last planned point is used rather than the solved target joints, so the two lines
        // join without a step.
        for (int i = 0; i < f.n; ++i) trackStart[i] = intercept[static_cast<size_t>(i)]->back();
        log_i("debug", "追踪段起始点22: %f,%f,%f  ", trackStart[0], trackStart[1], trackStart[2]);
    } else {
        log_i("debug", "追踪段起始点11: %f,%f,%f  ", trackStart[0], trackStart[1], trackStart[2]);
    }
    JointVector trackStartRad(f.n, 0.0), trackStartPose(f.m, 0.0);
    for (int i = 0; i < f.n; ++i) trackStartRad[i] = trackStart[i] * RAD_PER_DEG;
    // The line planner takes its start as pose and joints together, so the pose is recalculated
    // for the new start.
    st = f.lib->calcForwardKin(trackStartRad, trackStartPose);
    if (st != RBTINTERF_NO_ERROR) {
        robot.restartMark.store(true);
        return kinematicsFailure(f, st);
    }
    JointVector trackPose, trackJoints;
    if ((st = trackTargetJoints(f, move.track, move.coordType, trackStartRad, trackPose, trackJoints)) != 0) return st;
    bool trackStill = true;
    const double res = robot.settings().absolutePosResolution;
    // Each axis must differ by less than the resolution. With 0.01, differences of 0.005 on all
    // axes count as still, while 0.02 on a single axis makes it a move. The negated comparison
    // also treats a NaN difference as motion.
    for (int i = 0; i < f.n; ++i)
        if (!(std::fabs(trackJoints[i] - trackStart[i]) < res)) trackStill = false;
    if (trackStill) {
        // No motion to follow the workpiece with: the interception is not made either.
        robot.setLastPlannedPos(trackStart);
        if (IRobotJob* job = robot.jobLink()) job->sendDoneMsg(1);
        sem_post(robot.ringSem(semCalcDone));
        sem_post(robot.ringSem(semFreeSegments));
        return CALC_NOTHING_TO_MOVE;
    }
    log_i("debug", "追踪段maxVel=%f, maxAcc=%f, maxDecel=%f, interpolationMethod=%d", move.trackSpeeds.speed,
          move.trackSpeeds.acc, move.trackSpeeds.dec, robot.settings().interpolationMethod);
    robot.setRunStateRunning();
    AxisPointSet track;
    resetPointSet(track, f.n);
    // The track line is planned with PROFILE_CONST_ACC, whereas the interception follows the
    // interpolationMethod setting.
    st = f.lib->calcLineInterp(lineRequest(robot, trackPose, move.trackSpeeds, move.orientation, PROFILE_CONST_ACC),
                               PathStart{trackStartPose, trackStartRad}, track);
    if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st);
    const size_t trackLen = track.empty() ? 0 : track[0]->size();
    log_i("debug", "Snap_AglSeqPtrVirtualTrack size=%d ", static_cast<int>(trackLen));
    logFirstPoints("Snap_AglSeqPtrVirtualTrack", track);
    if (trackLen == 0) return noDisplacement(f);

    // The wait's copies of the track's first point, then its leading points.
    size_t keep = move.trackCycles < 1 ? 1 : static_cast<size_t>(move.trackCycles);
    if (keep > trackLen) keep = trackLen;
    const int wait = move.waitCycles > 0 ? move.waitCycles : 0;
    MotionSegment& slot = planSlot(f);
    storeInSlot(slot, intercept);
    for (int i = 0; i < f.n && static_cast<size_t>(i) < slot.queues.size(); ++i) {
        const PointQueue& q = *track[static_cast<size_t>(i)];
        PointQueue& out = *slot.queues[static_cast<size_t>(i)];
        // Repeating the first point holds the axes still, one point per cycle. With wait 3 and
        // keep 2 the queue gains q0, q0, q0, q0, q1, because the kept part begins with q0 again.
        for (int k = 0; k < wait; ++k) out.push_back(q.at(0));
        for (size_t k = 0; k < keep; ++k) out.push_back(q.at(k));
    }
    robot.restartMark.store(false);
    return queued(f, "CONVEYTRACK");
}
