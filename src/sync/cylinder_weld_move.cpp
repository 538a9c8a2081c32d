// CIL: the saddle seam welded by the arm alone, without external axes. Two identical points
// are planned: the seam's turn, not the points, says whether there is anything to move.
#include "sync/cylinder_weld_move.h"

#include "interpolation/axis_point_set.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/matrix_types.h"
#include "kinematics/units.h"
#include "motion/motion_calc_frame.h"
#include "robot/robot.h"

using namespace calcframe;

namespace {

constexpr int CIL_POSE_SIZE = 6;

// The base-frame pose of one point; 0, or the status of the exit already taken.
uint32_t cylinderPointPose(CalcFrame& f, const JointVector& point, int coordType, JointVector& pose)
{
    if (coordType == 0) {
        JointVector rad(f.n, 0.0);
        for (int i = 0; i < f.n; ++i) rad[i] = point[i] * RAD_PER_DEG;
        pose = JointVector(f.m, 0.0);
        const uint32_t st = f.lib->calcForwardKin(rad, pose);
        return st == RBTINTERF_NO_ERROR ? 0 : kinematicsFailure(f, st);
    }
    pose = point;
    if (coordType == 3) pose = f.lib->matrixToPose(f.lib->getUserTransMatrix() * f.lib->poseToMatrix(point));
    return 0;
}

}  // namespace

uint32_t MC_MoveCylinderWelding(Robot& robot, const JointVector& pointA, const JointVector& pointB,
                                const MotionRequest& request, const MotionCalcContext& context)
{
    CalcFrame f(robot, context.teachMode);
    if (const uint32_t st = enter(f)) return st;
    JointVector startRad(f.n, 0.0);
    for (int i = 0; i < f.n; ++i) startRad[i] = f.start[i] * RAD_PER_DEG;
    JointVector startPose(f.m, 0.0);
    uint32_t st = f.lib->calcForwardKin(startRad, startPose);
    if (st != RBTINTERF_NO_ERROR) return kinematicsFailure(f, st);

    const int coordType = request.coordType;
    const bool joints = coordType == 0;
    const int size = joints ? f.n : CIL_POSE_SIZE;
    if (coordType < 0 || coordType > 3 || pointA.size() != size || pointB.size() != size)
        return sizeFailure(f, INTERP_PROFILE_OR_SIZE);
    JointVector poseA, poseB;
    if ((st = cylinderPointPose(f, pointA, coordType, poseA)) != 0) return st;
    if ((st = cylinderPointPose(f, pointB, coordType, poseB)) != 0) return st;

    // A fresh interpolator per seam; the parameter set stays in the model.
    f.lib->resetInterpolation();
    MotionSegment& slot = planSlot(f);
    MotionRequest weld = request;
    weld.target = poseB;
    PathStart from;
    from.pose = startPose;
    from.jointsRad = startRad;
    JointVector endRad(f.n, 0.0);
    AxisPointSet planned;
    st = f.lib->calcCylinderWeldingInterp(poseA, weld, from, endRad, planned);
    // A failed seam leaves the slot's queues empty: nothing of it is stored.
    if (st != RBTINTERF_NO_ERROR) return plannerFailure(f, st, false);
    storeInSlot(slot, planned);
    return queued(f, "CIL");
}
