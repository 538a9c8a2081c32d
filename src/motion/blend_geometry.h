#pragma once
// The tool-space directions a corner blend is shaped by, shared by the single-robot and the
// synchronised blends.
#include <Eigen/Core>
#include <array>

#include "kinematics/joint_vector.h"

class RobotModelProxy;

// The tool position of joint angles in degrees; ok tells whether the forward kinematics held.
Eigen::Vector3d blendToolPoint(RobotModelProxy& lib, const JointVector& deg, bool& ok);

// v scaled to length 1; a zero vector stays zero.
Eigen::Vector3d blendUnit(const Eigen::Vector3d& v);

// Tangent of the arc through pts at p, turned towards the corner: normal to the radius, in the
// plane of the radius and the chord to the corner. Points that span no circle (a line planned
// in place of the arc) give chord.
Eigen::Vector3d blendArcDirection(const std::array<JointVector, 3>& pts, const Eigen::Vector3d& p,
                                  const Eigen::Vector3d& corner, const Eigen::Vector3d& chord);
