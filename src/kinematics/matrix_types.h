#pragma once
// Fixed-size matrices of the kinematics: column-major, act on column vectors.
#include <Eigen/Core>

using Matrix4 = Eigen::Matrix4d;
using Matrix3 = Eigen::Matrix3d;
