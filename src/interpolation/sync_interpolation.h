#pragma once
// The interpolator of a robot that moves together with a slave model (positioner, track or a
// cooperating robot). Holds both models and the positioner and cylinder-intersection settings.
#include <deque>
#include <memory>
#include <string>

#include "interpolation/axis_point_set.h"
#include "interpolation/interp_math.h"
#include "interpolation/motion_request.h"
#include "kinematics/ik_config.h"
#include "kinematics/joint_vector.h"
#include "kinematics/matrix_types.h"

class RobotModel;

class SyncInterpolation : public InterpMath {
public:
    SyncInterpolation(std::shared_ptr<RobotModel> slaveModel, std::shared_ptr<RobotModel> model,
                      std::string configPath);
    ~SyncInterpolation() override;

    const std::shared_ptr<RobotModel>& getSlaveModel() const { return slaveModel; }
    const std::shared_ptr<RobotModel>& getModel() const { return model; }
    const std::string& getConfigPath() const { return configPath; }

    // Loads the frame of the slave model's selected positioner (nothing without a selection).
    uint32_t updateSyncPositionerTransMatrix(const double pose1[6], const double pose2[6]);
    // angles = {startAngle, totalAngle} (radians); gun = {alpha, beta, gama, pos_hf_hq[0..2]}.
    uint32_t updateSyncCylinderIntersectParam(const double angles[2], const double gun[6]);

    // Index among the slave's axes of axis k (0 or 1) of sync group g (0-based); index is left
    // as it is when the group has no such axis.
    void getSyncAxisIndex(int g, int k, int& index) const;

    // Robot and slave axes from start to target together, as one axis group: all start and
    // arrive in the same cycle. Points are appended to buffers (robot axes, then slave axes).
    uint32_t calcJointSyncInterp(const JointVector& robotTarget, const JointVector& robotStart,
                                 const JointVector& slaveTarget, const JointVector& slaveStart, double cycle,
                                 double speedRatio, double accRatio, double decRatio, double jerkRatio, int mode,
                                 AxisPointSet& buffers);
    // One quintic per axis from the blend start on the first move to the blend end on the
    // second, with both moves' speeds at the ends; appends count + 1 points per axis.
    uint32_t calcSyncFlybyInterp(const JointVector& p1, const JointVector& beforeP1, const JointVector& slaveP1,
                                 const JointVector& slaveBeforeP1, const JointVector& unused1,
                                 const JointVector& unused2, const JointVector& p2, const JointVector& afterP2,
                                 const JointVector& slaveP2, const JointVector& slaveAfterP2, double cycle,
                                 double unused3, int pl, int proposedCount, AxisPointSet& buffers);

    // Tool on a line (circle) relative to the turning positioner (relative = 1) or in the base
    // frame (0), every external axis linear in the path parameter. Poses are x, y, z (mm) and
    // angles (radians); joints and external values in radians; points appended in degrees.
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

    // A cooperating pair: the robot (model) and the second robot (slave model) each on its own
    // line, or arc through its own three poses, timed by one path parameter over the longer
    // path. Poses x, y, z (mm) and angles (radians), start joints in radians; points appended
    // in degrees, robot axes first. The line starts fresh deques, the arc appends.
    uint32_t calcCooperativeLineInterp(const JointVector& targetPose, const JointVector& startPose,
                                       const JointVector& startJoints, const JointVector& coTargetPose,
                                       const JointVector& coStartPose, const JointVector& coStartJoints, double cycle,
                                       double speed, double acc, double dec, double jerk, double oriSpeed,
                                       double oriAcc, double oriDec, double oriJerk, int profileKind,
                                       AxisPointSet& buffers, std::deque<JointVector>* poses = nullptr);
    // fullCircle: both go once around; circleMode 0 (fixed tool), 1 or 2 then turns the tool.
    uint32_t calcCooperativeArcInterp(const JointVector& midPose, const JointVector& endPose,
                                      const JointVector& startPose, const JointVector& startJoints,
                                      const JointVector& coMidPose, const JointVector& coEndPose,
                                      const JointVector& coStartPose, const JointVector& coStartJoints, double cycle,
                                      double speed, double acc, double dec, double jerk, double oriSpeed, double oriAcc,
                                      double oriDec, double oriJerk, int profileKind, bool fullCircle, int circleMode,
                                      AxisPointSet& buffers, std::deque<JointVector>* poses = nullptr);

    // Saddle weld with the two-axis positioner (axes 0 and 1 of the slave: tilt, turn), on the
    // robot model's pipe-intersection workpiece and this interpolator's positioner frames, gun
    // and angle settings. The approach: the positioner alone to 90/0 degrees, then robot and
    // positioner together to the aligned first weld point; request carries the cycle, the
    // joint-move ratios and the mode. The four vectors come in radians and leave in degrees.
    uint32_t calcIntersectWeldingStartInterp(JointVector& startJoints, JointVector& positionerStart,
                                             JointVector& weldStartJoints, JointVector& positionerWeldStart,
                                             const MotionRequest& request, AxisPointSet& buffers);
    // The weld from start.jointsRad and the positioner start (radians) over totalAngle, the
    // speeds taken on the main pipe's radius; the torch keeps the first point's attitude.
    uint32_t calcIntersectWeldingInterp(const PathStart& start, const JointVector& positionerStart,
                                        const MotionRequest& request, AxisPointSet& buffers);

    // Torch frame at angle t of the seam (workpiece coordinates): columns tangent, side, torch
    // axis (the bisector of the two pipe normals) and the seam point. SYNC_INTERSECT_FAILED
    // where the branch misses the main pipe.
    static uint32_t calcIntersectTorchFrame(double R, double r, double e, double a, double t, Matrix4& out);

    double getStartAngle() const { return startAngle; }
    double getTotalAngle() const { return totalAngle; }
    double getAlpha() const { return alpha; }
    double getBeta() const { return beta; }
    double getGama() const { return gama; }
    const double* getPosHfHq() const { return pos_hf_hq; }
    const Matrix4& getSyncPositionerTransMatrix() const { return syncPositionerTransMatrix; }
    const Matrix4& getSyncPositionerTransMatrix2() const { return syncPositionerTransMatrix2; }

    // T(theta) of the selected positioner with g axes from slave index k0; identity for g = 0.
    Matrix4 positionerTransformOf(const JointVector& theta, int g, int k0) const;

private:
    struct IntersectGeometry;
    void buildIntersectGeometry(IntersectGeometry& g) const;
    static uint32_t intersectTorchFrame(const IntersectGeometry& g, double t, Matrix4& out);
    void alignIntersectPass(const IntersectGeometry& g, const Matrix4& torch, double theta1, double theta2,
                            const Eigen::Vector3d& u, double& psi, double& delta, Matrix4& tool) const;

    std::shared_ptr<RobotModel> slaveModel;
    std::shared_ptr<RobotModel> model;
    std::string configPath;
    Matrix4 syncPositionerTransMatrix;
    Matrix4 syncPositionerTransMatrix2;
    double startAngle;
    double totalAngle;
    double alpha = 0.0;
    double beta = 0.0;
    double gama = 0.0;
    double pos_hf_hq[3] = {0.0, 0.0, 20.0};
};
