/*
 * Plans a weaving line or arc and queues it as one segment. Both moves run the same course:
 * enterPathMove gives the start, the targets are brought to tool poses, the model's planner fills
 * an AxisPointSet, and this is stored in a ring slot before queuedMotion hands it on. A failure at
 * any step returns at once through the helper for its kind, so queuedMotion is reached only with a
 * stored plan. An arc whose points form none may still be queued, as a straight line.
 */
#include "motion/welding_moves.h"

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "interpolation/axis_point_set.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/kin_status.h"
#include "kinematics/units.h"
#include "motion/motion_calc_blend.h"
#include "motion/motion_calc_frame.h"
#include "motion/motion_calc_robot.h"
#include "robot/robot.h"

using namespace calcframe;

uint32_t MC_MoveLineWelding(Robot& robot, const MotionRequest& request, const WeaveParams& weave,
                            const MotionCalcContext& context)
{
    const JointVector& target = request.target;
    const int coordType = request.coordType;
    CalcFrame f(robot, context.teachMode);
    JointVector startRad, startPose;
    uint32_t st = enterPathMove(f, request, startRad, startPose);
    if (st != 0) return st;

    JointVector pose(f.m, 0.0);
    // Either branch leaves a tool pose in pose: type 0 brings one joint value per axis, types 1 to
    // 3 a Cartesian target. Any other type is refused.
    if (coordType == 0) {
        if (target.size() != f.n) return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
        st = pointPose(f, target, 0, pose);
        if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
    } else if (coordType >= 1 && coordType <= 3) {
        if (!cartesianTarget(f, target, coordType, pose)) return sizeFailure(f, INTERP_CART_TARGET_SIZE);
    } else {
        return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    }
    // The target joints serve the same-position test only: the planner solves every point.
    JointVector out(startRad);
    (void)f.lib->calcInverseKin_RPY(pose, startRad, out, request.config);
    JointVector joints(f.n, 0.0);
    for (int i = 0; i < f.n; ++i) joints[i] = out[i] / RAD_PER_DEG;
    // Tested before planSlot, so that a move to where the robot already stands returns without
    // asking for a slot.
    if (samePosition(f, joints)) return nothingPlanned(f);

    MotionSegment& slot = planSlot(f);
    AxisPointSet planned;
    // The planner works on a copy with the pose as its target; queuedMotion still gets the
    // caller's own request.
    MotionRequest line = request;
    line.target = pose;
    st = f.lib->calcLineWeldingInterp(line, PathStart{startPose, startRad}, weave, planned);
    if (st == INTERP_NOTHING_TO_MOVE) return noDisplacement(f, MSG_POINTS_TOO_CLOSE);
    if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st);
    storeInSlot(slot, planned);
    log_i("robotCacl", "MOVL weaving size=%d cycle=%g", static_cast<int>(planned.empty() ? 0 : planned[0]->size()),
          robot.cycleSec());
    return queuedMotion(f, "MOVL", PathBlendKind::NONE, nullptr, request, nullptr);
}

uint32_t MC_MoveArcWelding(Robot& robot, const JointVector& aux, const MotionRequest& request, const WeaveParams& weave,
                           bool fullCircle, int circleMode, const MotionCalcContext& context)
{
    const int coordType = request.coordType;
    CalcFrame f(robot, context.teachMode);
    JointVector startRad, startPose;
    uint32_t st = enterPathMove(f, request, startRad, startPose);
    if (st != 0) return st;

    JointVector auxPose, endPose;
    st = pointPose(f, aux, coordType, auxPose);
    // The end point is solved only if the auxiliary point was, so st holds the first failure. A
    // wrong size is then told apart from a kinematics error.
    if (st == RBTINTERF_NO_ERROR) st = pointPose(f, request.target, coordType, endPose);
    if (st == INTERP_PROFILE_OR_SIZE) return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);

    // A fresh interpolator for every arc.
    f.lib->resetInterpolation();
    MotionSegment& slot = robot.beginPlannedSegment();
    AxisPointSet planned;
    MotionRequest arc = request;
    arc.target = endPose;
    st = f.lib->calcArcWeldingInterp(auxPose, arc, PathStart{startPose, startRad}, fullCircle, circleMode, weave,
                                     planned);
    if (st == INTERP_NOTHING_TO_MOVE) {
        log_i("robotCacl", "lRet=%x\n", st);
        return noDisplacement(f, MSG_POINTS_FORM_NO_CIRCLE);
    }
    // INTERP_NO_ARC is no failure here: planned then holds the straight line, which is stored and
    // queued like an arc.
    if (st != RBTINTERF_NO_ERROR && st != INTERP_NO_ARC) {
        if (!f.teach) log_i("robotCacl", "11111CANCELCALTASK=%x\n", st);
        return plannerFailure(f, st);
    }
    const bool line = st == INTERP_NO_ARC;
    // Polls every 10 ms; a cancelled task or the planner's stop flag ends the wait too, and teach
    // mode does not wait at all.
    if (line && !f.teach) {
        // The straight weld in place of the arc waits until every earlier segment is out.
        while (robot.semValue(semAglSeqPtrInfo) > 1 && !robot.cancelRobotTask.load() && !f.lib->getStopPlanFlag())
            usleepMs(10);
    }
    storeInSlot(slot, planned);
    log_i("robotCacl", "%s weaving size=%d cycle=%g", fullCircle ? "MOVCA" : "MOVC",
          static_cast<int>(planned.empty() ? 0 : planned[0]->size()), robot.cycleSec());
    // The callback sends its warning only for the straight line, and not after a cancel or stop,
    // which may be what ended the wait above.
    const uint32_t done = queuedMotion(f, fullCircle ? "MOVCA" : "MOVC", PathBlendKind::NONE, nullptr, request, [&] {
        if (line && !robot.cancelRobotTask.load() && !f.lib->getStopPlanFlag())
            sendRobotMessage(robot, MSG_POINTS_FORM_NO_CIRCLE, "robotCacl", false);
    });
    // A queueing error comes first; otherwise the caller gets the planner's status, by which it
    // can tell a straight line (INTERP_NO_ARC) from an arc.
    return done == RBTINTERF_NO_ERROR ? st : done;
}
