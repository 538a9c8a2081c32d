#include "sync/sync_moves.h"

#include <semaphore.h>

#include <array>
#include <cmath>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "interpolation/axis_point_set.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "motion/motion_calc_frame.h"
#include "motion/motion_calc_robot.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "sync/sync_blend.h"
#include "sync/sync_start.h"

using namespace calcframe;

namespace {

constexpr int MSG_NO_EXTERNAL_GROUP = 0x4321;
constexpr int MSG_TRACK_NOT_COORDINATED = 0x4322;
constexpr int MSG_NO_POSITIONER_TO_SYNC = 0x4323;
constexpr int MSG_TRAJECTORY_PARAM_ERROR = 0x63A7;
// Settling tolerance of the external axes' start (degrees).
constexpr double SYNC_START_TOLERANCE = 0.05;

void postBoth(Robot& r)
{
    sem_post(r.ringSem(semCalcDone));
    sem_post(r.ringSem(semFreeSegments));
}

bool finite(const JointVector& v)
{
    for (int i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

bool usableLimits(const MotionLimits& l)
{
    return std::isfinite(l.speed) && std::isfinite(l.acc) && std::isfinite(l.dec) && l.speed > 0.0 && l.acc > 0.0 &&
           l.dec > 0.0;
}

// A Cartesian move needs a selected positioner, or a calibrated track for a move in the base
// frame. 0 to go on; otherwise the refusal has been sent once the queued motion ran out.
uint32_t checkPositionerSelection(Robot& robot, int sync)
{
    // The library and drive checks of the frame come first; they report themselves.
    if (!motionLibrary(robot) || servoDriveState(robot) != DRIVE_STATE_OPERATION_ENABLED) return 0;
    if (robot.curSyncPositionerCoordNum() != 0) return 0;
    const TrackParam track = robot.trackParam();
    int message = 0;
    if (track.enabled && track.calibrated) {
        if (sync != 1) return 0;
        message = MSG_NO_POSITIONER_TO_SYNC;
    } else if (track.enabled) {
        message = MSG_TRACK_NOT_COORDINATED;
    } else {
        message = MSG_NO_EXTERNAL_GROUP;
    }
    if (IRobotJob* job = robot.jobLink()) job->blockNotMoveInstruction(0);
    robot.interpError.store(true);
    postBoth(robot);
    sendRobotMessage(robot, message, "robotCacl", true);
    return SYNC_NO_POSITIONER;
}

// External target in degrees from user units.
JointVector externalDegrees(Robot& robot, const JointVector& ext)
{
    JointVector out(ext.size(), 0.0);
    for (int i = 0; i < ext.size(); ++i) out[i] = ext[i] * robot.params().externalAxes[static_cast<size_t>(i)].u;
    return out;
}

bool samePositionWithExternal(const CalcFrame& f, const JointVector& joints, const JointVector& ext,
                              const JointVector& extStart)
{
    if (!samePosition(f, joints)) return false;
    const double res = f.robot.settings().absolutePosResolution;
    for (int i = 0; i < ext.size(); ++i)
        if (!(std::fabs(ext[i] - extStart[i]) < res)) return false;
    return true;
}

uint32_t nothingToMove(CalcFrame& f, const JointVector& extStart)
{
    if (!f.teach) {
        f.robot.setLastPlannedPos(f.start);
        f.robot.setLastPlannedSyncPos(extStart);
    }
    return nothingPlanned(f);
}

// Sizes of the external target and start against the robot's external axes.
bool externalSizesOk(const Robot& robot, const JointVector& ext, const JointVector& extStart)
{
    return ext.size() == robot.externalAxisNum() && extStart.size() == robot.externalAxisNum();
}

// A user-frame target of a robot riding the ground rail is taught with the rail's travel in
// it: its external value at the track axis (user units, as taught) is taken off the pose.
void removeGroundTravel(Robot& robot, int coordType, const JointVector& ext, JointVector& pose)
{
    if (coordType != 3 || pose.size() < 3) return;
    const TrackParam track = robot.trackParam();
    if (!track.enabled || track.axis < 0 || track.axis >= ext.size()) return;
    double p[6] = {};
    for (int i = 0; i < 6 && i < pose.size(); ++i) p[i] = pose[i];
    if (!ProcessHooks::get().subtractGroundTravel(robot.robotNum(), p, ext[track.axis], track.ratio)) return;
    for (int i = 0; i < 3; ++i) pose[i] = p[i];
}

// The base-frame pose of a Cartesian target (a user-frame target through the user frame and
// without the rail's travel).
bool basePose(CalcFrame& f, const JointVector& target, int coordType, const JointVector& ext, JointVector& pose)
{
    if (!cartesianTarget(f, target, coordType, pose)) return false;
    removeGroundTravel(f.robot, coordType, ext, pose);
    return true;
}

uint32_t badInput(CalcFrame& f, uint32_t code) { return sizeFailure(f, code); }

// A "sync" setting the planner does not know stops the job like any bad input, and is said.
uint32_t unknownSync(CalcFrame& f, const char* kind, int sync)
{
    log_e("robotCacl", "机器人%d的%s同步参数无效(SYNC=%d)", f.robot.robotNum(), kind, sync);
    sendRobotMessage(f.robot, MSG_TRAJECTORY_PARAM_ERROR, "robotCacl", true);
    return badInput(f, INTERP_PROFILE_OR_SIZE);
}

// Publishes the slot at the write index; on the run path it is blended into the move before
// it as far as the room allows. arc: the arc's start, middle and end poses.
uint32_t queuedSync(CalcFrame& f, const char* kind, bool joint, const MotionRequest& request,
                    const std::array<JointVector, 3>* arc = nullptr)
{
    if (f.teach) return queued(f, kind);
    Robot& r = f.robot;
    const MotionSegment& slot = r.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(r.writeIndex())];
    if (slot.length() == 0) return noDisplacement(f);
    // The corner: where the previous move ends, the start of this one.
    const JointVector corner = f.start;
    // A clear since the plan began took the slot back: nothing of it may move the robot.
    if (!r.commitPlannedSegment()) return calcframe::clearedBeforeCommit(f);
    r.targetReached.store(true);
    if (arc) r.arcPoints = *arc;
    const SyncBlendResult blend =
        blendSyncWithPrevious(r, corner, kind, joint, request.limits.speed, request.limits.acc);
    // Kept even when the blend found no room: the next blend reads this arc's end tangent.
    if (arc) r.prevArcPoints = *arc;
    r.robotRunning.store(true);
    r.restartMark.store(false);
    sem_post(r.ringSem(semCalcDone));
    if (blend == SyncBlendResult::TOO_SHORT) sendRobotMessage(r, MSG_PATH_TOO_SHORT_FOR_PL, "robotCacl", true);
    return RBTINTERF_NO_ERROR;
}

}  // namespace

uint32_t MC_SMove_DirectAbsolute(Robot& robot, const JointVector& robotTarget, const JointVector& extTarget,
                                 const MotionRequest& request, const MotionCalcContext& context)
{
    const int coordType = request.coordType;
    const IkConfig& config = request.config;
    CalcFrame f(robot, context.teachMode);
    if (const uint32_t st = enter(f)) return st;
    const JointVector extStart = syncExternalStart(robot, f.teach);
    robot.setHandSystem(f.start);
    if (!robot.checkMoveHandSystem(coordType, config.words[0], true) || !robot.checkPosCoordMatch(config, coordType))
        return INTERP_PROFILE_OR_SIZE;
    if (!finite(robotTarget) || !finite(extTarget) || !usableLimits(request.limits))
        return badInput(f, INTERP_PROFILE_OR_SIZE);

    JointVector joints(f.n, 0.0);
    if (coordType == 0) {
        if (robotTarget.size() != f.n || !externalSizesOk(robot, extTarget, extStart))
            return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
        for (int i = 0; i < f.n; ++i) joints[i] = robotTarget[i] * robot.params().robotAxes[static_cast<size_t>(i)].u;
    } else if (coordType >= 1 && coordType <= 3) {
        JointVector pose;
        if (!externalSizesOk(robot, extTarget, extStart) || !basePose(f, robotTarget, coordType, extTarget, pose))
            return sizeFailure(f, INTERP_CART_TARGET_SIZE);
        JointVector out(f.n, 0.0);
        const uint32_t st = f.lib->calcInverseKin_RPY(pose, syncRadians(f.start), out, config);
        if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
        for (int i = 0; i < f.n; ++i) joints[i] = out[i] * DEG_PER_RAD;
    } else {
        return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    }
    const JointVector ext = externalDegrees(robot, extTarget);
    if (samePositionWithExternal(f, joints, ext, extStart)) return nothingToMove(f, extStart);

    MotionSegment& slot = robot.beginPlannedSyncSegment();
    AxisPointSet planned;
    resetPointSet(planned, f.n + robot.externalAxisNum());
    const MotionLimits& l = request.limits;
    const uint32_t st = f.lib->calcJointSyncInterp(joints, f.start, ext, extStart, robot.cycleSec(), l.speed, l.acc,
                                                   l.dec, l.jerk, robot.settings().interpolationMethod, planned);
    if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st);
    storeInSlot(slot, planned);
    return queuedSync(f, "MOVJEXT", true, request);
}

namespace {

// What the Cartesian planners share up to their library call: checks, the start and the
// target pose of one point.
struct CartesianStart {
    JointVector startRad;
    JointVector startPose;
    JointVector extStart;  // degrees
};

uint32_t enterCartesian(CalcFrame& f, const MotionRequest& request, int sync, CartesianStart& s)
{
    if (const uint32_t st = checkPositionerSelection(f.robot, sync)) return st;
    if (const uint32_t st = enterPathMove(f, request, s.startRad, s.startPose)) return st;
    s.extStart = syncExternalStart(f.robot, f.teach);
    return 0;
}

// The base-frame pose of one target point with its external values ext; 0 or the exit status.
uint32_t targetPose(CalcFrame& f, const JointVector& target, int coordType, const JointVector& ext, JointVector& pose)
{
    Robot& robot = f.robot;
    if (coordType == 0) {
        if (target.size() != f.n) return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
        JointVector rad(f.n, 0.0);
        for (int i = 0; i < f.n; ++i)
            rad[i] = target[i] * robot.params().robotAxes[static_cast<size_t>(i)].u * RAD_PER_DEG;
        pose = JointVector(f.m, 0.0);
        const uint32_t st = f.lib->calcForwardKin(rad, pose);
        if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
        return 0;
    }
    if (coordType >= 1 && coordType <= 3) {
        if (!basePose(f, target, coordType, ext, pose)) return sizeFailure(f, INTERP_CART_TARGET_SIZE);
        return 0;
    }
    return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
}

}  // namespace

uint32_t MC_SMoveLinear_Positioner(Robot& robot, const JointVector& robotTarget, const JointVector& extTarget,
                                   const MotionRequest& request, int sync, const MotionCalcContext& context)
{
    CalcFrame f(robot, context.teachMode);
    CartesianStart s;
    if (const uint32_t st = enterCartesian(f, request, sync, s)) return st;
    if (sync != 0 && sync != 1) return unknownSync(f, "MOVLEXT", sync);
    if (!finite(robotTarget) || !finite(extTarget) || !usableLimits(request.limits))
        return badInput(f, INTERP_PROFILE_OR_SIZE);
    if (!externalSizesOk(robot, extTarget, s.extStart))
        return sizeFailure(f, request.coordType == 0 ? INTERP_PROFILE_OR_SIZE : INTERP_CART_TARGET_SIZE);
    JointVector pose;
    if (const uint32_t st = targetPose(f, robotTarget, request.coordType, extTarget, pose)) return st;
    JointVector out(f.n, 0.0);
    uint32_t st = f.lib->calcInverseKin_RPY(pose, s.startRad, out, request.config);
    if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
    JointVector joints(f.n, 0.0);
    for (int i = 0; i < f.n; ++i) joints[i] = out[i] * DEG_PER_RAD;
    const JointVector ext = externalDegrees(robot, extTarget);
    if (samePositionWithExternal(f, joints, ext, s.extStart)) return nothingToMove(f, s.extStart);

    MotionSegment& slot = robot.beginPlannedSyncSegment();
    AxisPointSet planned;
    const MotionLimits& l = request.limits;
    st = f.lib->calcPositionerLineInterp(pose, s.startPose, s.startRad, syncRadians(ext), syncRadians(s.extStart),
                                         robot.cycleSec(), l.speed, l.acc, l.dec, l.jerk,
                                         robot.settings().interpolationMethod, sync, &request.config, planned);
    if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st);
    storeInSlot(slot, planned);
    return queuedSync(f, "MOVLEXT", false, request);
}

uint32_t MC_SMoveCircular_Positioner(Robot& robot, const JointVector& midTarget, const JointVector& endTarget,
                                     const JointVector& midExt, const JointVector& endExt, const MotionRequest& request,
                                     int sync, const MotionCalcContext& context)
{
    CalcFrame f(robot, context.teachMode);
    CartesianStart s;
    if (const uint32_t st = enterCartesian(f, request, sync, s)) return st;
    if (sync != 0 && sync != 1) return unknownSync(f, "MOVCEXT", sync);
    if (!finite(midTarget) || !finite(endTarget) || !finite(midExt) || !finite(endExt) || !usableLimits(request.limits))
        return badInput(f, INTERP_PROFILE_OR_SIZE);
    // Both external points must hold a value per external axis: a short one would be read
    // past its end.
    if (!externalSizesOk(robot, endExt, s.extStart) || midExt.size() != robot.externalAxisNum())
        return sizeFailure(f, request.coordType == 0 ? INTERP_PROFILE_OR_SIZE : INTERP_CART_TARGET_SIZE);
    if (request.coordType == 0 && midTarget.size() != f.n) return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    JointVector endPose, midPose;
    if (const uint32_t st = targetPose(f, endTarget, request.coordType, endExt, endPose)) return st;
    if (const uint32_t st = targetPose(f, midTarget, request.coordType, midExt, midPose)) return st;

    MotionSegment& slot = robot.beginPlannedSyncSegment();
    AxisPointSet planned;
    const MotionLimits& l = request.limits;
    const uint32_t st = f.lib->calcPositionerCircleInterp(
        midPose, endPose, s.startPose, s.startRad, syncRadians(externalDegrees(robot, midExt)),
        syncRadians(externalDegrees(robot, endExt)), syncRadians(s.extStart), robot.cycleSec(), l.speed, l.acc, l.dec,
        l.jerk, robot.settings().interpolationMethod, sync, &request.config, planned);
    if (st == INTERP_NOTHING_TO_MOVE) {
        log_i("robotCacl", "lRet=%x\n", st);
        return noDisplacement(f, MSG_POINTS_FORM_NO_CIRCLE);
    }
    if (st != RBTINTERF_NO_ERROR && st != INTERP_NO_ARC) return plannerFailure(f, st);
    const bool line = st == INTERP_NO_ARC;
    if (line) {
        log_i("robotCacl", "lRet=%x\n", st);
        // The line in place of the arc goes out once it is the only queued move.
        if (!f.teach)
            while (robot.semValue(semAglSeqPtrInfo) > 1 && !robot.cancelRobotTask.load() && !f.lib->getStopPlanFlag())
                usleepMs(10);
    }
    storeInSlot(slot, planned);
    const bool warn = line && !robot.cancelRobotTask.load() && !f.lib->getStopPlanFlag();
    if (warn && f.teach) sendRobotMessage(robot, MSG_POINTS_FORM_NO_CIRCLE, "robotCacl", false);
    const std::array<JointVector, 3> arc{s.startPose, midPose, endPose};
    const uint32_t done = queuedSync(f, "MOVCEXT", false, request, &arc);
    if (warn && !f.teach) sendRobotMessage(robot, MSG_POINTS_FORM_NO_CIRCLE, "robotCacl", false);
    return done == RBTINTERF_NO_ERROR ? st : done;
}

JointVector syncExternalStart(Robot& robot, bool teach)
{
    const int m = robot.externalAxisNum();
    JointVector e;
    if (teach || robot.restartMark.load())
        robot.getStableSyncPos(e, SYNC_START_TOLERANCE);
    else
        e = robot.lastPlannedSyncPos();
    if (e.size() != m) {
        const int old = e.size();
        e.resize(m);
        for (int i = old; i < m; ++i) e[i] = 0.0;
    }
    return e;
}

JointVector syncRadians(const JointVector& deg)
{
    JointVector r(deg.size(), 0.0);
    for (int i = 0; i < deg.size(); ++i) r[i] = deg[i] * RAD_PER_DEG;
    return r;
}
