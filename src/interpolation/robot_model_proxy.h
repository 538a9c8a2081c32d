#pragma once
// The one object through which the rest of the controller reaches the kinematics and the
// interpolation library for one robot. Owns the robot's model, an optional slave model and
// the interpolators; almost every method forwards its arguments unchanged.
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "interpolation/axis_point_set.h"
#include "interpolation/interp_math.h"
#include "interpolation/motion_request.h"
#include "interpolation/robot_model_param.h"
#include "kinematics/ik_config.h"
#include "kinematics/joint_vector.h"
#include "kinematics/matrix_types.h"

class RobotModel;
class Interpolation;
struct FlybyEnds;
class SyncInterpolation;
class JogInterp;
struct RobotRange;
struct TrackParam;
struct WeaveParams;

class RobotModelProxy {
public:
    RobotModelProxy(std::shared_ptr<RobotModel> model, std::shared_ptr<RobotModel> slaveModel, bool hasSlave);
    virtual ~RobotModelProxy();
    RobotModelProxy(const RobotModelProxy&) = delete;
    RobotModelProxy& operator=(const RobotModelProxy&) = delete;

    // --- Objects ---
    const std::shared_ptr<RobotModel>& getRobotModel() const { return model; }
    const std::shared_ptr<RobotModel>& getSlaveModel() const { return slaveModel; }
    const std::shared_ptr<Interpolation>& getInterpolation() const { return interp; }
    const std::shared_ptr<SyncInterpolation>& getSyncInterpolation() const { return syncInterp; }
    const std::shared_ptr<JogInterp>& getJogInterp() const { return jogInterp; }

    // A fresh synchronised interpolator on (slaveModel, model); needs a slave model.
    void createSyncInterpolation();
    void setSlaveModel(std::shared_ptr<RobotModel> slave);
    bool hasSlaveModel() const { return hasSlave; }
    // A fresh Interpolation; an older one still held elsewhere keeps working.
    void resetInterpolation();
    // A new jog interpolator for one jog (speeds and accelerations at command 1.0).
    void createJogInterp(const JointVector& start, const JointVector& maxSpeed, const JointVector& maxAcc,
                         int axisCount, double cycle);

    // --- Model settings and queries ---
    bool getStopPlanFlag() const;
    void setStopPlanFlag(bool on);
    void setPalletDynamicLimit(double max, double min);
    void setScaraPitch(double pitch);
    bool isJ2J3SumOverLimit(const JointVector& q, bool radians) const;
    Matrix4 getUserTransMatrix() const;
    uint32_t updateToolTransMatrix(const double frame[6]);
    uint32_t updateUserTransMatrix(const double frame[6]);
    uint32_t updateCylinderIntersectParam(const double frame[6], const double param[4]);
    uint32_t updateRobotRange(const RobotRange& range);
    // On the slave model when checkSlave is set, else on the robot's.
    uint32_t checkJointSpeed(const JointVector& from, const JointVector& to, double dt, int n, bool checkSlave) const;
    void calcQuinticPoly(double p0, double p1, double v0, double v1, double a0, double a1, double T,
                         QuinticCoeffs& c) const;
    void evalQuinticPoly(double t, const QuinticCoeffs& c, double* pos, double* vel = nullptr, double* acc = nullptr,
                         double* jerk = nullptr) const;

    // --- Kinematics (joints in radians) ---
    uint32_t calcForwardKin(const JointVector& joints, JointVector& pose) const;
    // SYNC_NO_SLAVE_MODEL without a slave model.
    uint32_t calcSlaveForwardKin(const JointVector& joints, JointVector& pose) const;
    uint32_t calcForwardKinMatrix(const JointVector& joints, Matrix4& flange, double* redundancy = nullptr) const;
    // Both keep the arm posture of config.
    uint32_t calcInverseKin_RPY(const JointVector& pose, const JointVector& ref, JointVector& out, IkConfig config);
    uint32_t calcInverseKinDirect(Matrix4& target, const JointVector& ref, JointVector& out, const double* redundancy,
                                  IkConfig config);
    Matrix3 eulerToRotMatrix(double a0, double a1, double a2) const;
    Matrix4 poseToMatrix(const JointVector& pose) const;
    Eigen::Vector3d rotMatrixToEuler(const Matrix4& t) const;
    JointVector matrixToPose(const Matrix4& t) const;

    // --- Frame calibration on the robot's model (see RobotModel) ---
    int calibrateUserFrameBy3Points(const double origin[3], const double xPoint[3], const double planePoint[3],
                                    double frame[6]) const;
    int calibrateToolFrame(const double p1[6], const double p2[3], const double p3[3], const double p4[3],
                           const double p5[6], const double p6[3], const double p7[3], double tool[6]) const;
    int calibrateCylinderIntersectParam(const double a1[3], const double a2[3], const double a3[3], const double b1[3],
                                        const double b2[3], const double b3[3], JointVector& frame,
                                        double param[4]) const;
    // Kinematic calibration: the twenty-point routine for 20 rows, the 12/15-point one otherwise.
    int calibrateWith20Points(const Eigen::MatrixXd& joints, JointVector& dTheta, double& distance,
                              JointVector& toolOffset) const;

    // --- Trajectory planning (see Interpolation) ---
    uint32_t calcLineInterp(const MotionRequest& request, const PathStart& start, AxisPointSet& buffers,
                            std::deque<JointVector>* poses = nullptr);
    uint32_t calcJointInterp(const MotionRequest& request, const JointStart& start, AxisPointSet& buffers);
    uint32_t calcCircleInterp(const JointVector& mid, const MotionRequest& request, const PathStart& start,
                              bool fullCircle, int circleMode, AxisPointSet& buffers,
                              std::deque<JointVector>* poses = nullptr);
    uint32_t calcLaserCircleInterp(const JointVector& startPose, const JointVector& startJointsRad, double radius,
                                   double overlap, double cycle, double speed, double acc, double dec, int mode,
                                   AxisPointSet& buffers);
    uint32_t calcCylinderWeldingInterp(const JointVector& mid, const MotionRequest& request, const PathStart& start,
                                       JointVector& endJointsRad, AxisPointSet& buffers);
    uint32_t calcSplineInterp(const Eigen::MatrixXd& taught, double speed, double cycle, AxisPointSet& buffers);
    // The welding planners; the facade hands them no pose list.
    uint32_t calcLineWeldingInterp(const MotionRequest& request, const PathStart& start, const WeaveParams& weave,
                                   AxisPointSet& buffers);
    uint32_t calcArcWeldingInterp(const JointVector& mid, const MotionRequest& request, const PathStart& start,
                                  bool fullCircle, int circleMode, const WeaveParams& weave, AxisPointSet& buffers);
    uint32_t calcFlybyInterp(const FlybyEnds& ends, double cycle, int pl, int requestedCount, AxisPointSet& buffers);
    uint32_t calcContinueInterp(const ContinuePiece& piece, AxisPointSet& buffers);

    // --- Jogging (see JogInterp); before the first createJogInterp they do nothing and the
    // jog counts as at rest ---
    void jogStep(const std::vector<double>& command);
    void jogAdvance(AxisPointSet& points);
    void jogStopPlan(AxisPointSet& points) const;
    bool isJogAtRest() const;

    // --- Synchronised settings ---
    // Stores the selected positioner frame number n into the slave model, then loads the two
    // calibrated poses (six values each); SYNC_NO_SLAVE_MODEL without a slave model.
    uint32_t updateSyncPositionerTransMatrix(int n, const double pose1[6], const double pose2[6]);
    // angles = {startAngle, totalAngle}; gun = {alpha, beta, gama, pos_hf_hq[0..2]}.
    uint32_t updateSyncCylinderIntersectParam(const double angles[2], const double gun[6]);
    // Copied into the slave model; nothing happens without one.
    void setTrackParam(const TrackParam& track);

    // --- Synchronised planning (see SyncInterpolation); SYNC_NO_SLAVE_MODEL without one ---
    uint32_t calcJointSyncInterp(const JointVector& robotTarget, const JointVector& robotStart,
                                 const JointVector& slaveTarget, const JointVector& slaveStart, double cycle,
                                 double speedRatio, double accRatio, double decRatio, double jerkRatio, int mode,
                                 AxisPointSet& buffers);
    uint32_t calcIntersectWeldingStartInterp(JointVector& startJoints, JointVector& positionerStart,
                                             JointVector& weldStartJoints, JointVector& positionerWeldStart,
                                             const MotionRequest& request, AxisPointSet& buffers);
    uint32_t calcIntersectWeldingInterp(const PathStart& start, const JointVector& positionerStart,
                                        const MotionRequest& request, AxisPointSet& buffers);
    uint32_t calcSyncFlybyInterp(const JointVector& p1, const JointVector& beforeP1, const JointVector& slaveP1,
                                 const JointVector& slaveBeforeP1, const JointVector& unused1,
                                 const JointVector& unused2, const JointVector& p2, const JointVector& afterP2,
                                 const JointVector& slaveP2, const JointVector& slaveAfterP2, double cycle,
                                 double unused3, int pl, int proposedCount, AxisPointSet& buffers);
    uint32_t calcPositionerLineInterp(const JointVector& targetPose, const JointVector& startPose,
                                      const JointVector& startJoints, const JointVector& extTarget,
                                      const JointVector& extStart, double cycle, double speed, double acc, double dec,
                                      double jerk, int mode, int relative, const IkConfig* config,
                                      AxisPointSet& buffers, std::deque<JointVector>* poses = nullptr);
    uint32_t calcPositionerCircleInterp(const JointVector& auxPose, const JointVector& targetPose,
                                        const JointVector& startPose, const JointVector& startJoints,
                                        const JointVector& extAux, const JointVector& extTarget,
                                        const JointVector& extStart, double cycle, double speed, double acc, double dec,
                                        double jerk, int mode, int relative, const IkConfig* config,
                                        AxisPointSet& buffers, std::deque<JointVector>* poses = nullptr);
    // The cooperating pair (see SyncInterpolation); no pose list.
    uint32_t calcCooperativeLineInterp(const JointVector& targetPose, const JointVector& startPose,
                                       const JointVector& startJoints, const JointVector& coTargetPose,
                                       const JointVector& coStartPose, const JointVector& coStartJoints, double cycle,
                                       double speed, double acc, double dec, double jerk, double oriSpeed,
                                       double oriAcc, double oriDec, double oriJerk, int profileKind,
                                       AxisPointSet& buffers);
    uint32_t calcCooperativeArcInterp(const JointVector& midPose, const JointVector& endPose,
                                      const JointVector& startPose, const JointVector& startJoints,
                                      const JointVector& coMidPose, const JointVector& coEndPose,
                                      const JointVector& coStartPose, const JointVector& coStartJoints, double cycle,
                                      double speed, double acc, double dec, double jerk, double oriSpeed, double oriAcc,
                                      double oriDec, double oriJerk, int profileKind, bool fullCircle, int circleMode,
                                      AxisPointSet& buffers);

private:
    std::shared_ptr<RobotModel> model;
    std::shared_ptr<RobotModel> slaveModel;
    bool hasSlave;
    std::shared_ptr<Interpolation> interp;
    std::shared_ptr<JogInterp> jogInterp;
    std::shared_ptr<SyncInterpolation> syncInterp;
};

// Builds the models, their axes and the facade. 0 success (out owns a new facade), 1 the robot
// has no axes, 2 the axis counts do not add up (out unchanged in both cases), 3 the link table is
// one the inverse kinematics of the robot type does not cover: out owns a facade whose model has
// no solver (every Cartesian target is refused) and names the row (`refusedLinkRow`).
int createRobotModelProxy(const RobotModelParam& param, RobotModelProxy** out);
int createRobotModelProxy(const RobotModelParam& param, std::shared_ptr<RobotModelProxy>& out);
