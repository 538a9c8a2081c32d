#pragma once
// The kinematics' matrix types for headers that only name them: what callers of such a
// header need of Eigen comes with kinematics/matrix_types.h in their own source.
namespace Eigen {
template <typename Scalar, int Rows, int Cols, int Options, int MaxRows, int MaxCols>
class Matrix;
}

// The same types as Eigen::Matrix4d and Eigen::Matrix3d (column-major, aligned).
using Matrix4 = Eigen::Matrix<double, 4, 4, 0, 4, 4>;
using Matrix3 = Eigen::Matrix<double, 3, 3, 0, 3, 3>;
// Eigen::MatrixXd (dynamic size, column-major).
using DenseMatrix = Eigen::Matrix<double, -1, -1, 0, -1, -1>;
