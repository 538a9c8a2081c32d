#pragma once
// Orientation interpolation along the longer great arc (Eigen's slerp takes the shorter one).
#include <Eigen/Geometry>

// Not renormalised; t = 0 gives q0, t = 1 gives +-q1.
Eigen::Quaterniond slerpLongArc(const Eigen::Quaterniond& q0, double t, const Eigen::Quaterniond& q1);
