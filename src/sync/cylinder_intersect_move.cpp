// CILEXT: the approach to the saddle weld and the weld with the positioner. Run mode chains
// them through the last planned positions, so the weld begins on the approach's last point.
#include "sync/cylinder_intersect_move.h"

#include <semaphore.h>

#include "foundation/messages/message_codes.h"
#include "interpolation/axis_point_set.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/units.h"
#include "motion/motion_calc_frame.h"
#include "motion/motion_calc_robot.h"
#include "robot/robot.h"
#include "sync/sync_start.h"

using namespace calcframe;

namespace {

// A failed plan: what is queued runs out, then the robot is stopped and 0x2614 sent, unless the
// plan was cancelled; an abandoned plan leaves the slot token to the canceller.
uint32_t intersectFailure(CalcFrame& f, uint32_t code)
{
    Robot& r = f.robot;
    r.interpError.store(true);
    if (code == PLAN_STOPPED) {
        sem_post(r.ringSem(semCalcDone));
        return code;
    }
    r.wrongStop();
    for (int k = 0; k < 600; ++k) {
        if (!r.robotRunning.load() || r.semValue(semAglSeqPtrInfo) == 0) break;
        if (r.cancelRobotTask.load() || f.lib->getStopPlanFlag()) break;
        usleepMs(100);
    }
    if (!r.cancelRobotTask.load() && !f.lib->getStopPlanFlag()) {
        r.Robot_Group_State.store(RUN_STOPPED);
        r.MotionState.store(MOTION_NONE);
        r.stopAndPowerOff();
        sendRobotMessage(r, MSG_INTERPOLATION_ERROR, "robotCacl", true);
        r.restartMark.store(true);
    }
    sem_post(r.ringSem(semCalcDone));
    sem_post(r.ringSem(semFreeSegments));
    return code;
}

}  // namespace

uint32_t MC_CylinderIntersectWeldingStart(Robot& robot, const MotionRequest& request, const MotionCalcContext& context)
{
    CalcFrame f(robot, context.teachMode);
    if (const uint32_t st = enter(f)) return st;
    JointVector startRad = syncRadians(f.start);
    JointVector extRad = syncRadians(syncExternalStart(robot, f.teach));
    if (!f.teach) {
        // Only a check that the start can be reached.
        JointVector pose(f.m, 0.0);
        const uint32_t st = f.lib->calcForwardKin(startRad, pose);
        if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
    }
    MotionSegment& slot = robot.beginPlannedSyncSegment();
    AxisPointSet planned;
    JointVector weldJoints, weldExt;
    const uint32_t st = f.lib->calcIntersectWeldingStartInterp(startRad, extRad, weldJoints, weldExt, request, planned);
    if (st != RBTINTERF_NO_ERROR) return intersectFailure(f, st);
    storeInSlot(slot, planned);
    return queued(f, "CILEXT_BEGIN");
}

uint32_t MC_CylinderIntersectWelding(Robot& robot, const MotionRequest& request, const MotionCalcContext& context)
{
    CalcFrame f(robot, context.teachMode);
    if (const uint32_t st = enter(f)) return st;
    PathStart from;
    from.jointsRad = syncRadians(f.start);
    from.pose = JointVector(f.m, 0.0);
    uint32_t st = f.lib->calcForwardKin(from.jointsRad, from.pose);
    if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);
    const JointVector extRad = syncRadians(syncExternalStart(robot, f.teach));
    MotionSegment& slot = robot.beginPlannedSyncSegment();
    AxisPointSet planned;
    st = f.lib->calcIntersectWeldingInterp(from, extRad, request, planned);
    if (st != RBTINTERF_NO_ERROR) return intersectFailure(f, st);
    storeInSlot(slot, planned);
    return queued(f, "CILEXT_MOVE");
}
