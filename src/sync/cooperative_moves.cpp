#include "sync/cooperative_moves.h"

#include <cmath>
#include <memory>

#include "interpolation/axis_point_set.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "motion/motion_calc_frame.h"
#include "robot/robot.h"
#include "sync/sync_moves.h"
#include "sync/sync_start.h"

using namespace calcframe;

namespace {

bool allFinite(const JointVector& v)
{
    for (int i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// What makes a cooperative target unplannable before any start is read: 0 when it fits.
uint32_t cooperativeTargetFault(const Robot& robot, const JointVector& target, const JointVector& secondTarget,
                                int coordType)
{
    const RobotModelProxy* lib = robot.modelProxy();
    // Without the partner's axes there is no second arm to move.
    if (!lib || !lib->hasSlaveModel() || robot.externalAxisNum() <= 0) return INTERP_PROFILE_OR_SIZE;
    if (coordType < 0 || coordType > 3) return INTERP_PROFILE_OR_SIZE;
    if (secondTarget.size() != robot.externalAxisNum() || !allFinite(secondTarget) || !allFinite(target))
        return coordType == 0 ? INTERP_PROFILE_OR_SIZE : INTERP_CART_TARGET_SIZE;
    if (coordType == 0) return target.size() == robot.robotAxisNum() ? 0u : INTERP_PROFILE_OR_SIZE;
    // A pose reaches the master's joints only when it has as many values as the master axes.
    if (target.size() != robot.cartesianNum() || robot.cartesianNum() != robot.robotAxisNum())
        return INTERP_CART_TARGET_SIZE;
    return 0;
}

}  // namespace

uint32_t MC_SMove_DirectAbsolute_Cooperative(Robot& robot, const JointVector& target, const JointVector& secondTarget,
                                             const MotionRequest& request, const MotionCalcContext& context)
{
    if (const uint32_t fault = cooperativeTargetFault(robot, target, secondTarget, request.coordType)) {
        CalcFrame f(robot, context.teachMode);
        return sizeFailure(f, fault);
    }
    // The partner's axes are the master's external axes: the joint move of both in one time.
    return MC_SMove_DirectAbsolute(robot, target, secondTarget, request, context);
}

namespace {

// A second-robot point it cannot take: 0x2615 once the queued motion has run out, as for the
// master (stopped at once, the queued segments would hold the job for ever).
uint32_t secondUnreachable(CalcFrame& f, uint32_t code) { return kinematicsFailure(f, code); }

// The second robot's pose at joints (degrees): inside its axis limits and through its own
// forward kinematics; 0 to go on, else the code.
uint32_t secondPose(const CalcFrame& f, const JointVector& jointsDeg, JointVector& pose)
{
    const RobotModelProxy& lib = *f.lib;
    const std::shared_ptr<RobotModel>& second = lib.getSlaveModel();
    if (!second || jointsDeg.size() != second->axisCount()) return INTERP_PROFILE_OR_SIZE;
    for (int k = 0; k < jointsDeg.size(); ++k) {
        const Axis& ax = *second->axisAt(k);
        if (jointsDeg[k] > ax.PosSWLimit || jointsDeg[k] < ax.NegSWLimit) return KIN_NO_SOLUTION;
    }
    pose = JointVector(second->axisCount() > 6 ? 7 : 6, 0.0);
    const uint32_t st = lib.calcSlaveForwardKin(syncRadians(jointsDeg), pose);
    return st == RBTINTERF_NO_ERROR ? 0u : st;
}

bool coopLimitsOk(const MotionLimits& l)
{
    return std::isfinite(l.speed) && std::isfinite(l.acc) && std::isfinite(l.dec) && std::isfinite(l.jerk) &&
           l.speed > 0.0 && l.acc > 0.0 && l.dec > 0.0;
}

// The master's point as a base-frame pose: joints (degrees) through the forward kinematics,
// Cartesian only for an arm whose axis count matches its Cartesian value count. 0 to go on,
// else the exit status.
uint32_t masterPose(CalcFrame& f, const JointVector& point, int coordType, uint32_t cartSizeCode, JointVector& pose)
{
    if (coordType == 0) {
        if (point.size() != f.n) return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
        pose = JointVector(f.m, 0.0);
        const uint32_t st = f.lib->calcForwardKin(syncRadians(point), pose);
        if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
        return 0;
    }
    if (f.n != f.m || !cartesianTarget(f, point, coordType, pose)) return sizeFailure(f, cartSizeCode);
    return 0;
}

// What both path moves share up to their targets: the start of both robots.
struct CoopStart {
    JointVector startRad, startPose;
    JointVector secondDeg, secondRad, secondPose;
};

uint32_t enterCooperativePath(CalcFrame& f, CoopStart& s)
{
    if (const uint32_t st = enter(f)) return st;
    s.startRad = syncRadians(f.start);
    s.startPose = JointVector(f.m, 0.0);
    s.secondDeg = syncExternalStart(f.robot, f.teach);
    s.secondRad = syncRadians(s.secondDeg);
    if (const uint32_t st = secondPose(f, s.secondDeg, s.secondPose)) return secondUnreachable(f, st);
    const uint32_t st = f.lib->calcForwardKin(s.startRad, s.startPose);
    if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
    return 0;
}

}  // namespace

uint32_t MC_SMoveLinear_Cooperative(Robot& robot, const JointVector& target, const JointVector& secondTarget,
                                    const MotionRequest& request, const MotionCalcContext& context)
{
    const int coordType = request.coordType;
    if (const uint32_t fault = cooperativeTargetFault(robot, target, secondTarget, coordType)) {
        CalcFrame f(robot, context.teachMode);
        return sizeFailure(f, fault);
    }
    CalcFrame f(robot, context.teachMode);
    if (!coopLimitsOk(request.limits)) return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    CoopStart s;
    if (const uint32_t st = enterCooperativePath(f, s)) return st;
    JointVector secondTargetPose;
    if (const uint32_t st = secondPose(f, secondTarget, secondTargetPose)) return secondUnreachable(f, st);
    JointVector pose;
    if (const uint32_t st = masterPose(f, target, coordType, INTERP_CART_TARGET_SIZE, pose)) return st;
    JointVector out(f.n, 0.0);
    uint32_t st = f.lib->calcInverseKin_RPY(pose, s.startRad, out, IkConfig{});
    if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
    // Degrees for both robots, as the joint form compares: the resolution is a degree value.
    JointVector joints(f.n, 0.0);
    for (int i = 0; i < f.n; ++i) joints[i] = out[i] * DEG_PER_RAD;
    bool same = samePosition(f, joints);
    const double res = robot.settings().absolutePosResolution;
    for (int i = 0; same && i < secondTarget.size(); ++i) same = std::fabs(secondTarget[i] - s.secondDeg[i]) < res;
    if (same) {
        if (!f.teach) {
            robot.setLastPlannedPos(f.start);
            robot.setLastPlannedSyncPos(s.secondDeg);
        }
        return nothingPlanned(f);
    }

    MotionSegment& slot = robot.beginPlannedSyncSegment();
    AxisPointSet planned;
    const MotionLimits& l = request.limits;
    const MotionLimits& o = request.orientation;
    st = f.lib->calcCooperativeLineInterp(pose, s.startPose, s.startRad, secondTargetPose, s.secondPose, s.secondRad,
                                          robot.cycleSec(), l.speed, l.acc, l.dec, l.jerk, o.speed, o.acc, o.dec,
                                          o.jerk, robot.settings().interpolationMethod, planned);
    if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st);
    storeInSlot(slot, planned);
    return queued(f, "MOVLDOUBLE");
}

uint32_t MC_SMoveArc_Cooperative(Robot& robot, const JointVector& point1, const JointVector& point2,
                                 const JointVector& secondPoint1, const JointVector& secondPoint2,
                                 const MotionRequest& request, bool fullCircle, int spin,
                                 const MotionCalcContext& context)
{
    const int coordType = request.coordType;
    // Each point is checked as a target of its own: the partner's axes and both sizes.
    uint32_t fault = cooperativeTargetFault(robot, point1, secondPoint1, coordType);
    if (!fault) fault = cooperativeTargetFault(robot, point2, secondPoint2, coordType);
    CalcFrame f(robot, context.teachMode);
    if (fault) return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    if (!coopLimitsOk(request.limits) || (fullCircle && (spin < 0 || spin > 2)))
        return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    CoopStart s;
    if (const uint32_t st = enterCooperativePath(f, s)) return st;
    JointVector second1, second2;
    uint32_t st = secondPose(f, secondPoint1, second1);
    if (st == 0) st = secondPose(f, secondPoint2, second2);
    if (st != 0) return secondUnreachable(f, st);
    JointVector pose1, pose2;
    if ((st = masterPose(f, point1, coordType, INTERP_PROFILE_OR_SIZE, pose1))) return st;
    if ((st = masterPose(f, point2, coordType, INTERP_PROFILE_OR_SIZE, pose2))) return st;

    MotionSegment& slot = robot.beginPlannedSyncSegment();
    AxisPointSet planned;
    resetPointSet(planned, f.n + robot.externalAxisNum());
    const MotionLimits& l = request.limits;
    const MotionLimits& o = request.orientation;
    st =
        f.lib->calcCooperativeArcInterp(pose1, pose2, s.startPose, s.startRad, second1, second2, s.secondPose,
                                        s.secondRad, robot.cycleSec(), l.speed, l.acc, l.dec, l.jerk, o.speed, o.acc,
                                        o.dec, o.jerk, robot.settings().interpolationMethod, fullCircle, spin, planned);
    if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st);
    storeInSlot(slot, planned);
    return queued(f, fullCircle ? "MOVCADOUBLE" : "MOVCDOUBLE");
}
