/*
 * Routes each request to the object that can answer it: the robot's model for kinematics, frames
 * and limits, interp for planning, jogInterp for jogging, and the slave model with syncInterp for
 * synchronised axes. The interpolators for planning are built on the same model pointer that the
 * setters here write to. Planned points go into the caller's AxisPointSet, and the status from
 * below comes back unchanged. The jog and synchronised parts may be absent, so their methods test
 * for them before use. No method takes a lock, so callers must keep a call that replaces an object
 * apart from calls in other threads.
 */
#include "interpolation/robot_model_proxy.h"

#include <cstdio>

#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "interpolation/jog_interp.h"
#include "interpolation/sync_interpolation.h"
#include "kinematics/robot_model.h"

// interp is built from the member model, not from the parameter robot, which has been moved from
// and is null by then. This relies on model being declared before interp in the class, since
// members are initialised in declaration order.
RobotModelProxy::RobotModelProxy(std::shared_ptr<RobotModel> robot, std::shared_ptr<RobotModel> slave, bool withSlave)
    : model(std::move(robot)),
      slaveModel(std::move(slave)),
      hasSlave(withSlave),
      interp(std::make_shared<Interpolation>(model))
{
    // The flag and the pointer arrive separately. With the flag set and a null slave, no
    // synchronised interpolator is built and hasSlave still stays true, which is why later methods
    // test more than the flag.
    if (hasSlave) createSyncInterpolation();
}

// Members go in reverse order of declaration: syncInterp, jogInterp, interp, slaveModel, model.
RobotModelProxy::~RobotModelProxy() = default;

// The settings file is found through the name of the robot's model, not the slave's: a model named
// Robot_A gives config/Robot_A.json, relative to the working directory.
void RobotModelProxy::createSyncInterpolation()
{
    // Every synchronised planner works on the slave model: none to build without one.
    if (!slaveModel) return;
    // The new object is built before the old one goes, so a failure leaves the old in place.
    auto fresh = std::make_shared<SyncInterpolation>(slaveModel, model, "config/" + model->modelName() + ".json");
    syncInterp = std::move(fresh);
}

// Only the pointer and the flag change here. A synchronised interpolator built earlier stays in
// place, so createSyncInterpolation has to follow for one built on the new slave.
void RobotModelProxy::setSlaveModel(std::shared_ptr<RobotModel> slave)
{
    slaveModel = std::move(slave);
    hasSlave = true;
}

// The new planner gets the same model, so settings stored there, such as frames and the stop plan
// flag, outlive the reset. The jog and synchronised interpolators are not touched.
void RobotModelProxy::resetInterpolation()
{
    auto fresh = std::make_shared<Interpolation>(model);
    interp = std::move(fresh);
}

void RobotModelProxy::createJogInterp(const JointVector& start, const JointVector& maxSpeed, const JointVector& maxAcc,
                                      int axisCount, double cycle)
{
    // Start joints, limits and cycle are handed over only at construction, so a jog from another
    // position needs a new object. If building it throws, the previous one remains.
    auto fresh = std::make_shared<JogInterp>(start, maxSpeed, maxAcc, axisCount, cycle);
    jogInterp = std::move(fresh);
}

void RobotModelProxy::jogStep(const std::vector<double>& command)
{
    if (jogInterp) jogInterp->jogStep(command);
}

void RobotModelProxy::jogAdvance(AxisPointSet& points)
{
    if (jogInterp) jogInterp->jogAdvance(points);
}

// const covers the pointer held here, not the JogInterp behind it; points is the caller's and is
// open to change.
void RobotModelProxy::jogStopPlan(AxisPointSet& points) const
{
    if (jogInterp) jogInterp->jogStopPlan(points);
}

bool RobotModelProxy::isJogAtRest() const { return !jogInterp || jogInterp->isJogAtRest(); }

bool RobotModelProxy::getStopPlanFlag() const { return model->stopPlanFlag(); }

void RobotModelProxy::setStopPlanFlag(bool on) { model->setStopPlanFlag(on); }

void RobotModelProxy::setPalletDynamicLimit(double max, double min) { model->setPalletDynamicLimit(max, min); }

void RobotModelProxy::setScaraPitch(double pitch) { model->setScaraPitch(pitch); }

bool RobotModelProxy::isJ2J3SumOverLimit(const JointVector& q, bool radians) const
{
    return model->isJ2J3SumOverLimit(q, radians);
}

// Returned by value, so a matrix fetched earlier does not follow a later updateUserTransMatrix.
Matrix4 RobotModelProxy::getUserTransMatrix() const { return model->userTransMatrix(); }

uint32_t RobotModelProxy::updateToolTransMatrix(const double frame[6]) { return model->updateToolTransMatrix(frame); }

uint32_t RobotModelProxy::updateUserTransMatrix(const double frame[6]) { return model->updateUserTransMatrix(frame); }

uint32_t RobotModelProxy::updateCylinderIntersectParam(const double frame[6], const double param[4])
{
    // The six frame values become a matrix through the same model that stores it, so the angles
    // are read by that model's own convention.
    const JointVector pose{frame[0], frame[1], frame[2], frame[3], frame[4], frame[5]};
    model->setCylinderIntersectParam(model->poseToMatrix(pose), param);
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModelProxy::updateRobotRange(const RobotRange& range)
{
    model->setRange(range);
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModelProxy::checkJointSpeed(const JointVector& from, const JointVector& to, double dt, int n,
                                          bool checkSlave) const
{
    // Here the pointer alone decides, not hasSlave. A missing slave counts as no excess, so this
    // answer does not prove that a slave was checked.
    if (checkSlave) {
        // Without a slave model there is nothing of it to check.
        if (!slaveModel) return SPEED_NOOVERLIMIT;
        return slaveModel->checkJointSpeed(from, to, dt, n);
    }
    return model->checkJointSpeed(from, to, dt, n);
}

// The result lives only in the caller's c, which is then passed to evalQuinticPoly. Nothing is
// kept between the two calls, so several curves can be in use at once.
void RobotModelProxy::calcQuinticPoly(double p0, double p1, double v0, double v1, double a0, double a1, double T,
                                      QuinticCoeffs& c) const
{
    interp->calcQuinticPoly(p0, p1, v0, v1, a0, a1, T, c);
}

void RobotModelProxy::evalQuinticPoly(double t, const QuinticCoeffs& c, double* pos, double* vel, double* acc,
                                      double* jerk) const
{
    interp->evalQuinticPoly(t, c, pos, vel, acc, jerk);
}

uint32_t RobotModelProxy::calcForwardKin(const JointVector& joints, JointVector& pose) const
{
    return model->calcForwardKin(joints, pose);
}

uint32_t RobotModelProxy::calcSlaveForwardKin(const JointVector& joints, JointVector& pose) const
{
    // Both tests are needed: the flag can be set with a null pointer, and a slave handed over with
    // the flag off counts as absent. pose is left untouched on this return.
    if (!hasSlave || !slaveModel) return SYNC_NO_SLAVE_MODEL;
    return slaveModel->calcForwardKin(joints, pose);
}

uint32_t RobotModelProxy::calcForwardKinMatrix(const JointVector& joints, Matrix4& flange, double* redundancy) const
{
    return model->calcForwardKinMatrix(joints, flange, redundancy);
}

uint32_t RobotModelProxy::calcInverseKin_RPY(const JointVector& pose, const JointVector& ref, JointVector& out,
                                             IkConfig config)
{
    return model->calcInverseKin_RPY(pose, ref, out, config, 1);
}

uint32_t RobotModelProxy::calcInverseKinDirect(Matrix4& target, const JointVector& ref, JointVector& out,
                                               const double* redundancy, IkConfig config)
{
    // The model takes config before redundancy, the reverse of this method's order. target is
    // passed on as a non-const reference, so a caller that still needs its matrix should keep a
    // copy.
    return model->calcInverseKinByType(target, ref, out, config, redundancy, 1);
}

Matrix3 RobotModelProxy::eulerToRotMatrix(double a0, double a1, double a2) const
{
    return model->eulerToRotMatrix(a0, a1, a2);
}

Matrix4 RobotModelProxy::poseToMatrix(const JointVector& pose) const { return model->poseToMatrix(pose); }

Eigen::Vector3d RobotModelProxy::rotMatrixToEuler(const Matrix4& t) const { return model->rotMatrixToEuler(t); }

JointVector RobotModelProxy::matrixToPose(const Matrix4& t) const { return model->matrixToPose(t); }

uint32_t RobotModelProxy::calcLineInterp(const MotionRequest& request, const PathStart& start, AxisPointSet& buffers,
                                         std::deque<JointVector>* poses)
{
    return interp->calcLineInterp(request, start, buffers, poses);
}

// JointStart is in degrees, while the kinematic methods take radians, and nothing is converted on
// the way: a right angle is 90 here but about 1.5708 for calcForwardKin.
uint32_t RobotModelProxy::calcJointInterp(const MotionRequest& request, const JointStart& start, AxisPointSet& buffers)
{
    return interp->calcJointInterp(request, start, buffers);
}

uint32_t RobotModelProxy::calcContinueInterp(const ContinuePiece& piece, AxisPointSet& buffers)
{
    // The duration is not compared with MAX_CONTINUE_PIECE_SEC at this level; the caller must look
    // at the returned status.
    return interp->calcContinueInterp(piece, buffers);
}

uint32_t RobotModelProxy::calcCircleInterp(const JointVector& mid, const MotionRequest& request, const PathStart& start,
                                           bool fullCircle, int circleMode, AxisPointSet& buffers,
                                           std::deque<JointVector>* poses)
{
    return interp->calcCircleInterp(mid, request, start, fullCircle, circleMode, buffers, poses);
}

uint32_t RobotModelProxy::calcLaserCircleInterp(const JointVector& startPose, const JointVector& startJointsRad,
                                                double radius, double overlap, double cycle, double speed, double acc,
                                                double dec, int mode, AxisPointSet& buffers)
{
    return interp->calcLaserCircleInterp(startPose, startJointsRad, radius, overlap, cycle, speed, acc, dec, mode,
                                         buffers, nullptr);
}

uint32_t RobotModelProxy::calcCylinderWeldingInterp(const JointVector& mid, const MotionRequest& request,
                                                    const PathStart& start, JointVector& endJointsRad,
                                                    AxisPointSet& buffers)
{
    return interp->calcCylinderWeldingInterp(mid, request, start, endJointsRad, buffers, nullptr);
}

uint32_t RobotModelProxy::calcLineWeldingInterp(const MotionRequest& request, const PathStart& start,
                                                const WeaveParams& weave, AxisPointSet& buffers)
{
    return interp->calcLineWeldingInterp(request, start, weave, buffers, nullptr);
}

uint32_t RobotModelProxy::calcArcWeldingInterp(const JointVector& mid, const MotionRequest& request,
                                               const PathStart& start, bool fullCircle, int circleMode,
                                               const WeaveParams& weave, AxisPointSet& buffers)
{
    return interp->calcArcWeldingInterp(mid, request, start, fullCircle, circleMode, weave, buffers, nullptr);
}

uint32_t RobotModelProxy::calcSplineInterp(const Eigen::MatrixXd& taught, double speed, double cycle,
                                           AxisPointSet& buffers)
{
    return interp->calcSplineInterp(taught, speed, cycle, buffers);
}

uint32_t RobotModelProxy::calcFlybyInterp(const FlybyEnds& ends, double cycle, int pl, int requestedCount,
                                          AxisPointSet& buffers)
{
    return interp->calcFlybyInterp(ends, cycle, pl, requestedCount, buffers);
}

uint32_t RobotModelProxy::updateSyncPositionerTransMatrix(int n, const double pose1[6], const double pose2[6])
{
    if (!hasSlave || !slaveModel) return SYNC_NO_SLAVE_MODEL;
    slaveModel->setSyncPositionerCoordNum(n);
    // The frame number is already stored in the slave model at this point, so this return leaves n
    // changed but no poses loaded.
    if (!syncInterp) return SYNC_NO_SLAVE_MODEL;
    return syncInterp->updateSyncPositionerTransMatrix(pose1, pose2);
}

uint32_t RobotModelProxy::updateSyncCylinderIntersectParam(const double angles[2], const double gun[6])
{
    // createSyncInterpolation builds syncInterp only when it finds a slave model, so the
    // interpolator is tested here in place of the model.
    if (!hasSlave || !syncInterp) return SYNC_NO_SLAVE_MODEL;
    return syncInterp->updateSyncCylinderIntersectParam(angles, gun);
}

void RobotModelProxy::setTrackParam(const TrackParam& track)
{
    // This needs the slave model but no synchronised interpolator. There is no status, so a caller
    // that must know whether the values were taken has to check for a slave first.
    if (hasSlave && slaveModel) slaveModel->setTrackParam(track);
}
