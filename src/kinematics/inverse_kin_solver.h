#pragma once
// One inverse-kinematics solver per kinematic family. A model gets the solver of its type's
// family when it is built; a family without one answers KIN_UNSUPPORTED_TYPE, so that no arm
// is ever moved on the solution of another.
#include <cstdint>

#include "kinematics/ik_config.h"
#include "kinematics/joint_vector.h"
#include "kinematics/matrix_types.h"
#include "kinematics/robot_type.h"

class RobotModel;

class InverseKinSolver {
public:
    virtual ~InverseKinSolver() = default;
    // target without the mounting; ref and out in the direction-scaled convention, out already
    // of its final size. redundancy: the arm angle of a seven-axis pose, else nullptr or 0.
    virtual uint32_t solve(RobotModel& model, const Matrix4& target, const JointVector& ref, JointVector& out,
                           IkConfig& config, const double* redundancy, uint8_t usePosture) const = 0;
    // The closed form alone, silent (see RobotModel::calcInverseKinQuick_RPY); families whose
    // solve is not a refined closed form have none.
    virtual uint32_t solveQuick(RobotModel& /*model*/, const Matrix4& /*target*/, const JointVector& /*ref*/,
                                JointVector& /*out*/, IkConfig& /*config*/, const double* /*redundancy*/,
                                uint8_t /*usePosture*/) const;
    // The first row (1-based) of the model's link table that this solver does not cover; 0 when
    // it covers them all. A robot is not given a solver for a table it does not cover.
    virtual int uncoveredLinkRow(const RobotModel& model) const = 0;
};

// The solver of the row's family; nullptr for a family without one and for a type without
// kinematics.
const InverseKinSolver* inverseKinSolverFor(const RobotTypeRow& row);
