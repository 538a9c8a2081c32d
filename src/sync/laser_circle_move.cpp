// LASER_CIRCLE: the cut of a round hole around the point where the robot stands. The
// instruction does not move the robot to its point; a move before it must have brought it
// there, which the target-reached flag and the joint comparison tell.
#include <semaphore.h>

#include <cmath>

#include "foundation/log/elog.h"
#include "interpolation/axis_point_set.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/matrix_types.h"
#include "kinematics/units.h"
#include "motion/motion_calc_frame.h"
#include "motion/motion_calc_robot.h"
#include "robot/robot.h"
#include "sync/sync_moves.h"

using namespace calcframe;

namespace {

constexpr int MSG_NOT_AT_CUTTING_START = 0x638A;

// Not at the cutting start: the robot is stopped once what is queued has run out, the job
// refused; the plan itself counts as handled.
uint32_t notAtCuttingStart(CalcFrame& f)
{
    Robot& r = f.robot;
    r.interpError.store(true);
    r.wrongStop();
    while (r.robotRunning.load() && r.semValue(semAglSeqPtrInfo) > 0 && !r.cancelRobotTask.load() &&
           !f.lib->getStopPlanFlag())
        usleepMs(100);
    r.Robot_Group_State.store(RUN_STOPPED);
    r.MotionState.store(MOTION_NONE);
    r.stopAndPowerOff();
    sendRobotMessage(r, MSG_NOT_AT_CUTTING_START, "robotCacl", false);
    log_e("robotCacl", "机器人%i在切割指令前缺少移动指令到达开始切割的位置", r.robotNum());
    sem_post(r.ringSem(semCalcDone));
    sem_post(r.ringSem(semFreeSegments));
    return RBTINTERF_NO_ERROR;
}

}  // namespace

uint32_t MC_MoveLaserCircular(Robot& robot, const JointVector& target, const MotionRequest& request, double radius,
                              double margin, const MotionCalcContext& context)
{
    CalcFrame f(robot, context.teachMode);
    if (const uint32_t st = enter(f)) return st;
    JointVector startRad(f.n, 0.0);
    for (int i = 0; i < f.n; ++i) startRad[i] = f.start[i] * RAD_PER_DEG;
    JointVector startPose(f.m, 0.0);
    uint32_t st = f.lib->calcForwardKin(startRad, startPose);
    if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);

    // The cutting start as a base-frame pose.
    JointVector pose;
    const int coordType = request.coordType;
    if (coordType == 0) {
        if (target.size() != f.n) return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
        JointVector rad(f.n, 0.0);
        for (int i = 0; i < f.n; ++i) rad[i] = target[i] * RAD_PER_DEG;
        pose = JointVector(f.m, 0.0);
        st = f.lib->calcForwardKin(rad, pose);
        if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
    } else if (coordType >= 1 && coordType <= 3) {
        if (target.size() != 6) return sizeFailure(f, INTERP_CART_TARGET_SIZE);
        pose = target;
        if (coordType == 3) pose = f.lib->matrixToPose(f.lib->getUserTransMatrix() * f.lib->poseToMatrix(target));
    } else {
        return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    }

    // Cut only where a planned move left the robot: a failed inverse kinematics is not there.
    JointVector cut(f.n, 0.0);
    bool reached = robot.targetReached.load();
    if (f.lib->calcInverseKin_RPY(pose, startRad, cut, IkConfig{}) != RBTINTERF_NO_ERROR) reached = false;
    const double tol = robot.settings().absolutePosResolution;
    for (int i = 0; i < f.n && reached; ++i)
        if (!(std::fabs(cut[i] * DEG_PER_RAD - f.start[i]) < tol)) reached = false;
    robot.targetReached.store(reached);
    if (!reached) return notAtCuttingStart(f);

    MotionSegment& slot = planSlot(f);
    AxisPointSet planned;
    const MotionLimits& l = request.limits;
    st = f.lib->calcLaserCircleInterp(startPose, startRad, radius, margin, robot.cycleSec(), l.speed, l.acc, l.dec,
                                      robot.settings().interpolationMethod, planned);
    if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st);
    storeInSlot(slot, planned);
    return queued(f, "LASERCIRCLE");
}
