#pragma once
// A Cartesian pose turned about an axis of the base frame, its position kept.
#include "kinematics/joint_vector.h"
#include "kinematics/matrix_types.h"

namespace SeamSpace {

// A robot model's pose matrices (x y z A B C in its Euler convention, radians).
class PoseMatrices {
public:
    virtual ~PoseMatrices() = default;
    virtual Matrix4 poseToMatrix(const JointVector& pose) const = 0;
    virtual JointVector matrixToPose(const Matrix4& t) const = 0;
};

// robot index 0..3 (its model's convention; identity matrices without one), angle in radians
// (right-hand rule about axis), axis in the base frame of any non-zero length; pose and out
// hold x y z A B C and may be one array.
void calcRotationPos(int robot, double angle, const double axis[3], const double pose[6], double out[6]);
void calcRotationPos(const PoseMatrices& matrices, int robot, double angle, const double axis[3], const double pose[6],
                     double out[6]);

}  // namespace SeamSpace
