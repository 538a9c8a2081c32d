#pragma once
// The trajectory interpolator of one robot model: joint and straight-line moves, one point per
// axis and control cycle into the per-axis point queues. Keeps nothing between calls but the
// model; every plan starts from its arguments.
#include <cstdint>
#include <deque>
#include <memory>

#include "interpolation/axis_point_set.h"
#include "interpolation/interp_math.h"
#include "kinematics/ik_config.h"
#include "kinematics/joint_vector.h"

class RobotModel;

class Interpolation : public InterpMath {
public:
    explicit Interpolation(std::shared_ptr<RobotModel> model);
    ~Interpolation() override;

    const std::shared_ptr<RobotModel>& getModel() const { return model; }

    // Straight line of the tool centre point (MOVL). Poses x y z mm, A B C rad (plus the
    // seventh value for arms of more than six axes); startJoints in radians. The four
    // orientation limits are accepted and not used. appendToBuffers 0 starts new queues, else
    // the points go behind those already in buffers (which must hold one queue per axis).
    // poses, when given, receives the pose of every stored point.
    uint32_t calcLineInterp(const JointVector& target, const JointVector& start,
                            const JointVector& startJoints, double startSpeed, double startAcc,
                            double cycle, double speed, double acc, double dec, double jerk,
                            double oriSpeed, double oriAcc, double oriDec, double oriJerk,
                            int profileKind, int appendToBuffers, IkConfig config,
                            AxisPointSet& buffers, std::deque<JointVector>* poses = nullptr);

    // Point-to-point move in joint space (MOVJ); values in the axes' units (degrees), ratios in
    // percent. All axes start and arrive together.
    uint32_t calcJointInterp(const JointVector& target, const JointVector& start,
                             const JointVector& startSpeeds, const JointVector& startAccs,
                             double cycle, double speedRatio, double accRatio, double decRatio,
                             double jerkRatio, int mode, uint8_t appendToBuffers,
                             AxisPointSet& buffers);

private:
    std::shared_ptr<RobotModel> model;
};
