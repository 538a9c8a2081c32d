#pragma once
// Geometry and least-squares helpers of the calibrations; dense matrices are Eigen's
// dynamic matrices of doubles.
#include <Eigen/Core>

#include "kinematics/joint_vector.h"

// Closest points of the line through p1 along d1 and the line through p2 along d2 (the
// directions need not be unit vectors). angleDeviation (radians) is the angle between the
// directions minus a right angle and is always written. For parallel lines (|d1 x d2| below
// 1e-4) a line is printed, distance is the gap between them and the foot points stay as they are.
void calcLinesClosestPoints(const double d1[3], const double p1[3], const double d2[3], const double p2[3],
                            double foot1[3], double foot2[3], double& distance, double& angleDeviation);

// Row i of m, and row i of m plus v (v's size).
JointVector jointVectorOfRow(const Eigen::MatrixXd& m, Eigen::Index i);
JointVector jointVectorOfRowPlus(const Eigen::MatrixXd& m, Eigen::Index i, const JointVector& v);
// The product a * b of a one-column result.
JointVector jointVectorOfProduct(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b);

// Singular values not above this are taken as zero by the pseudo-inverse (absolute).
constexpr double PSEUDO_INVERSE_CUTOFF = 1e-6;
