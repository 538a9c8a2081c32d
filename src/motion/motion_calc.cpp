/*
 * Turns one joint or linear move request into a planned point set and passes it on to be queued.
 * Both move functions build a CalcFrame, enter it, bring the target into joint degrees, compare it
 * with the start and only then take a slot from planSlot. The planner fills a local point set,
 * which storeInSlot puts into the slot before queuedMotion ends the call. Failures leave through
 * helpers that take the frame, so the order of these steps matters.
 */
#include "motion/motion_calc.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/log/elog.h"
#include "interpolation/axis_point_set.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/units.h"
#include "motion/motion_calc_blend.h"
#include "motion/motion_calc_frame.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"

using namespace calcframe;

namespace {

// The dynamics identification's excitation trajectory in place of the line: its points as
// they are, the axes past it held at the start.
uint32_t queueIdentificationTrajectory(CalcFrame& f, const std::vector<std::vector<double>>& degrees,
                                       const MotionRequest& request)
{
    size_t len = 0;
    for (const auto& axis : degrees) len = std::max(len, axis.size());
    // An empty trajectory leaves here, before a slot is taken.
    if (len == 0) return noDisplacement(f);
    MotionSegment& slot = planSlot(f);
    AxisPointSet planned;
    resetPointSet(planned, f.n);
    for (int i = 0; i < f.n; ++i) {
        // Each axis must end up with len points, so a row shorter than the longest is not padded
        // but ignored, and its axis stays at the start. With rows of 500, 500 and 480 points, the
        // third axis gets 500 copies of its start value.
        const bool given = static_cast<size_t>(i) < degrees.size() && degrees[static_cast<size_t>(i)].size() == len;
        for (size_t k = 0; k < len; ++k)
            planned[static_cast<size_t>(i)]->push_back(given ? degrees[static_cast<size_t>(i)][k] : f.start[i]);
    }
    storeInSlot(slot, planned);
    return queuedMotion(f, "MOVL", PathBlendKind::LINE, nullptr, request, nullptr);
}

}  // namespace

void setRobotTiming(MotionRequest& request, const Robot& robot)
{
    request.cycleSec = robot.cycleSec();
    request.profileKind = robot.settings().interpolationMethod;
}

uint32_t MC_MoveDirectAbsolute(Robot& robot, const MotionRequest& request, const MotionCalcContext& context)
{
    const JointVector& target = request.target;
    const int coordType = request.coordType;
    const IkConfig& config = request.config;
    CalcFrame f(robot, context.teachMode);
    f.replanKind = true;
    if (const uint32_t st = enter(f)) return st;
    robot.setHandSystem(f.start);
    if (!robot.checkMoveHandSystem(coordType, config.words[0], true) || !robot.checkPosCoordMatch(config, coordType))
        return INTERP_PROFILE_OR_SIZE;

    JointVector joints(f.n, 0.0);
    if (coordType == 0) {
        if (target.size() != f.n) return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
        for (int i = 0; i < f.n; ++i) joints[i] = target[i] * robot.params().robotAxes[static_cast<size_t>(i)].u;
    } else if (coordType >= 1 && coordType <= 3) {
        JointVector pose;
        if (!cartesianTarget(f, target, coordType, pose)) return sizeFailure(f, INTERP_CART_TARGET_SIZE);
        JointVector ref(f.n, 0.0), out(f.n, 0.0);
        // The inverse kinematics works in radians and takes the start position as its reference,
        // while the frame and the joint planner use degrees, hence the conversion on both sides.
        for (int i = 0; i < f.n; ++i) ref[i] = f.start[i] * RAD_PER_DEG;
        const uint32_t st = f.lib->calcInverseKin_RPY(pose, ref, out, config);
        if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
        for (int i = 0; i < f.n; ++i) joints[i] = out[i] / RAD_PER_DEG;
    } else {
        return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    }
    // Compared in joint degrees, so one test serves all coordinate types.
    if (samePosition(f, joints)) return nothingPlanned(f);

    MotionSegment& slot = planSlot(f);
    AxisPointSet planned;
    // The planner gets a copy aimed at the resolved joints; queuedMotion still receives the
    // caller's request with its original target.
    MotionRequest jointMove = request;
    jointMove.target = joints;
    JointStart from;
    from.joints = f.start;
    if (f.typed()) {
        // The re-plan starts at the speed and acceleration each joint has at its start point.
        const double T = robot.cycleSec();
        from.speeds = JointVector(f.n, 0.0);
        from.accs = JointVector(f.n, 0.0);
        for (int i = 0; i < f.n; ++i) {
            // Backward differences over the points P0, P1 and P2, one cycle T apart with P0 the
            // latest. With T = 0.004 and points 10.00, 9.98 and 9.95, v0 is 5, v1 is 7.5 and the
            // acceleration is -625 degrees/s².
            const double v0 = (f.P0[i] - f.P1[i]) / T, v1 = (f.P1[i] - f.P2[i]) / T;
            from.speeds[i] = v0;
            from.accs[i] = (v0 - v1) / T;
        }
    }
    const uint32_t st = f.lib->calcJointInterp(jointMove, from, planned);
    if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st);
    storeInSlot(slot, planned);
    return queuedMotion(f, "MOVJ", PathBlendKind::JOINT, nullptr, request, nullptr);
}

uint32_t MC_MoveLinearAbsolute(Robot& robot, const MotionRequest& request, const MotionCalcContext& context)
{
    const JointVector& target = request.target;
    const int coordType = request.coordType;
    const IkConfig& config = request.config;
    CalcFrame f(robot, context.teachMode);
    f.replanKind = true;
    JointVector startRad, startPose;
    uint32_t st = enterPathMove(f, request, startRad, startPose);
    if (st != 0) return st;
    double vi = 0.0, ai = 0.0;
    if (!replanPathStart(f, vi, ai, st)) return kinematicsFailure(f, st);
    // An excitation trajectory replaces the line before the target is resolved, and only for a
    // teach move that is not a re-plan.
    if (f.teach && !f.replan) {
        std::vector<std::vector<double>> excitation;
        if (ProcessHooks::get().takeIdentificationTrajectory(robot.robotNum(), excitation))
            return queueIdentificationTrajectory(f, excitation, request);
    }

    JointVector pose(f.m, 0.0);
    if (coordType == 0) {
        if (target.size() != f.n) return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
        JointVector rad(f.n, 0.0);
        for (int i = 0; i < f.n; ++i)
            rad[i] = target[i] * RAD_PER_DEG * robot.params().robotAxes[static_cast<size_t>(i)].u;
        // A joint target becomes a pose here because the line is planned between poses.
        st = f.lib->calcForwardKin(rad, pose);
        if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
    } else if (coordType >= 1 && coordType <= 3) {
        if (!cartesianTarget(f, target, coordType, pose)) return sizeFailure(f, INTERP_CART_TARGET_SIZE);
    } else {
        return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    }
    JointVector out(f.n, 0.0);
    // Solved for joint targets too: the result feeds the same-position test, and a pose without a
    // solution fails before a slot is taken. The planner itself gets the pose, not these joints.
    st = f.lib->calcInverseKin_RPY(pose, startRad, out, config);
    if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
    JointVector joints(f.n, 0.0);
    for (int i = 0; i < f.n; ++i) joints[i] = out[i] / RAD_PER_DEG;
    if (samePosition(f, joints)) return nothingPlanned(f);

    MotionSegment& slot = planSlot(f);
    AxisPointSet planned;
    MotionRequest line = request;
    line.target = pose;
    // A re-plan goes on from the speed the path has at its start.
    if (f.replan) resetPointSet(planned, f.n);
    st = f.lib->calcLineInterp(line, PathStart{startPose, startRad, vi, ai, f.replan}, planned);
    if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st);
    storeInSlot(slot, planned);
    if (!f.teach) {
        // The point set may hold no axes, so its size is tested before the first axis is read.
        const size_t len = planned.empty() ? 0 : planned[0]->size();
        log_i("debug", "MOVL Snap_AglSeqPtrVirtualTrack size=%d", static_cast<int>(len));
        // Logs at most five points, and none with fewer than three axes, since three are read per
        // line.
        for (size_t k = 0; k < len && k < 5 && planned.size() >= 3; ++k)
            log_i("debug", "Snap_AglSeqPtrVirtualTrack i=%d, originPosACS=%f,%f,%f  ", static_cast<int>(k),
                  planned[0]->at(k), planned[1]->at(k), planned[2]->at(k));
    }
    return queuedMotion(f, "MOVL", PathBlendKind::LINE, nullptr, request, nullptr);
}
