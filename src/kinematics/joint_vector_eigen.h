#pragma once
// Eigen views of a JointVector, for code that already works with Eigen.
#include <Eigen/Core>

#include "kinematics/joint_vector.h"

inline Eigen::Map<Eigen::VectorXd> asEigen(JointVector& v) { return Eigen::Map<Eigen::VectorXd>(v.data(), v.size()); }

inline Eigen::Map<const Eigen::VectorXd> asEigen(const JointVector& v)
{
    return Eigen::Map<const Eigen::VectorXd>(v.data(), v.size());
}

// Evaluates an element-wise expression in index order into a new vector of its size.
template <typename Derived>
JointVector toJointVector(const Eigen::DenseBase<Derived>& expr)
{
    JointVector out(static_cast<int>(expr.size()));
    asEigen(out) = expr.derived();
    return out;
}
