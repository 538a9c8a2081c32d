/*
 * Forwards the synchronous moves of a robot and its slave model to syncInterp, passing arguments
 * and the returned code through unchanged. Each call first needs both hasSlave and a non-null
 * syncInterp; otherwise it returns SYNC_NO_SLAVE_MODEL with the buffers and the caller's vectors
 * untouched. The null test has to come before the call because syncInterp is dereferenced right
 * after it. A new entry point needs the same guard.
 */
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "interpolation/sync_interpolation.h"

// Targets come before starts, for the robot and for the slave. All four are JointVectors, so a
// swapped pair compiles and would plan the move backwards.
uint32_t RobotModelProxy::calcJointSyncInterp(const JointVector& robotTarget, const JointVector& robotStart,
                                              const JointVector& slaveTarget, const JointVector& slaveStart,
                                              double cycle, double speedRatio, double accRatio, double decRatio,
                                              double jerkRatio, int mode, AxisPointSet& buffers)
{
    if (!hasSlave || !syncInterp) return SYNC_NO_SLAVE_MODEL;
    return syncInterp->calcJointSyncInterp(robotTarget, robotStart, slaveTarget, slaveStart, cycle, speedRatio,
                                           accRatio, decRatio, jerkRatio, mode, buffers);
}

// The four vectors are in-out: they arrive in radians and leave in degrees. When the guard returns
// early they are still in radians, so check the code before reading them.
// calcIntersectWeldingInterp takes its positioner start in radians, so a value from here must be
// converted first.
uint32_t RobotModelProxy::calcIntersectWeldingStartInterp(JointVector& startJoints, JointVector& positionerStart,
                                                          JointVector& weldStartJoints,
                                                          JointVector& positionerWeldStart,
                                                          const MotionRequest& request, AxisPointSet& buffers)
{
    if (!hasSlave || !syncInterp) return SYNC_NO_SLAVE_MODEL;
    return syncInterp->calcIntersectWeldingStartInterp(startJoints, positionerStart, weldStartJoints,
                                                       positionerWeldStart, request, buffers);
}

uint32_t RobotModelProxy::calcIntersectWeldingInterp(const PathStart& start, const JointVector& positionerStart,
                                                     const MotionRequest& request, AxisPointSet& buffers)
{
    if (!hasSlave || !syncInterp) return SYNC_NO_SLAVE_MODEL;
    return syncInterp->calcIntersectWeldingInterp(start, positionerStart, request, buffers);
}

// The unused arguments are handed on in their places to keep the two parameter lists aligned. Here
// the order is start before target, with each point followed by its neighbour on the same move,
// unlike the joint, line and circle calls.
uint32_t RobotModelProxy::calcSyncFlybyInterp(const JointVector& p1, const JointVector& beforeP1,
                                              const JointVector& slaveP1, const JointVector& slaveBeforeP1,
                                              const JointVector& unused1, const JointVector& unused2,
                                              const JointVector& p2, const JointVector& afterP2,
                                              const JointVector& slaveP2, const JointVector& slaveAfterP2, double cycle,
                                              double unused3, int pl, int proposedCount, AxisPointSet& buffers)
{
    if (!hasSlave || !syncInterp) return SYNC_NO_SLAVE_MODEL;
    return syncInterp->calcSyncFlybyInterp(p1, beforeP1, slaveP1, slaveBeforeP1, unused1, unused2, p2, afterP2, slaveP2,
                                           slaveAfterP2, cycle, unused3, pl, proposedCount, buffers);
}

// The pointers config and poses are passed on as they are, null included; the interpolator's own
// default for poses is null.
uint32_t RobotModelProxy::calcPositionerLineInterp(const JointVector& targetPose, const JointVector& startPose,
                                                   const JointVector& startJoints, const JointVector& extTarget,
                                                   const JointVector& extStart, double cycle, double speed, double acc,
                                                   double dec, double jerk, int mode, int relative,
                                                   const IkConfig* config, AxisPointSet& buffers,
                                                   std::deque<JointVector>* poses)
{
    if (!hasSlave || !syncInterp) return SYNC_NO_SLAVE_MODEL;
    return syncInterp->calcPositionerLineInterp(targetPose, startPose, startJoints, extTarget, extStart, cycle, speed,
                                                acc, dec, jerk, mode, relative, config, buffers, poses);
}

// Same contract as the line, with the auxiliary point of the arc placed before the target, both
// for the tool poses and for the external axes.
uint32_t RobotModelProxy::calcPositionerCircleInterp(const JointVector& auxPose, const JointVector& targetPose,
                                                     const JointVector& startPose, const JointVector& startJoints,
                                                     const JointVector& extAux, const JointVector& extTarget,
                                                     const JointVector& extStart, double cycle, double speed,
                                                     double acc, double dec, double jerk, int mode, int relative,
                                                     const IkConfig* config, AxisPointSet& buffers,
                                                     std::deque<JointVector>* poses)
{
    if (!hasSlave || !syncInterp) return SYNC_NO_SLAVE_MODEL;
    return syncInterp->calcPositionerCircleInterp(auxPose, targetPose, startPose, startJoints, extAux, extTarget,
                                                  extStart, cycle, speed, acc, dec, jerk, mode, relative, config,
                                                  buffers, poses);
}
