#pragma once
// The trajectory interpolator of one robot model: joint and straight-line moves, one point per
// axis and control cycle into the per-axis point queues. Keeps nothing between calls but the
// model; every plan starts from its arguments.
#include <cstdint>
#include <deque>
#include <memory>

#include "interpolation/axis_point_set.h"
#include "interpolation/interp_math.h"
#include "interpolation/motion_request.h"
#include "kinematics/joint_vector.h"

class RobotModel;

class Interpolation : public InterpMath {
public:
    explicit Interpolation(std::shared_ptr<RobotModel> model);
    ~Interpolation() override;

    const std::shared_ptr<RobotModel>& getModel() const { return model; }

    // Straight line of the tool centre point (MOVL) from start to request.target (a base-frame
    // pose); request.coordType is not read. With start.appendToBuffers unset the queues start
    // anew, else the points go behind those already in buffers (which must hold one queue per
    // axis). poses, when given, receives the pose of every stored point.
    uint32_t calcLineInterp(const MotionRequest& request, const PathStart& start, AxisPointSet& buffers,
                            std::deque<JointVector>* poses = nullptr);

    // Point-to-point move in joint space (MOVJ) from start to request.target (joints, in the
    // axes' units, degrees); request.limits are percent of the axes' rated values (jerk not used),
    // request.coordType and request.config are not read. All axes start and arrive together.
    uint32_t calcJointInterp(const MotionRequest& request, const JointStart& start, AxisPointSet& buffers);

private:
    std::shared_ptr<RobotModel> model;
};
