/*
 * Finds where two lines come closest and solves linear least-squares problems through a singular
 * value decomposition. The sphere fit builds its equations from the points, has pseudoInverse
 * invert them and multiplies the result out with jointVectorOfProduct.
 */
#include "kinematics/calibration_math.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <cmath>
#include <cstdio>

#include "kinematics/robot_model.h"
#include "kinematics/units.h"

namespace {

constexpr double PARALLEL_BELOW = 0.0001;

Eigen::Vector3d vec(const double p[3]) { return Eigen::Vector3d(p[0], p[1], p[2]); }

}  // namespace

void calcLinesClosestPoints(const double d1[3], const double p1[3], const double d2[3], const double p2[3],
                            double foot1[3], double foot2[3], double& distance, double& angleDeviation)
{
    const Eigen::Vector3d u = vec(d1), v = vec(d2), a = vec(p1), b = vec(p2);
    // Perpendicular directions give 0, parallel ones -pi/2 and opposite ones +pi/2.
    angleDeviation = std::acos(u.dot(v) / (u.norm() * v.norm())) - KIN_HALF_PI;
    const Eigen::Vector3d n = u.cross(v);
    const Eigen::Vector3d delta = b - a;
    if (n.norm() < PARALLEL_BELOW) {
        std::printf("the two lines are parallel !! \n");
        distance = delta.cross(u).norm() / u.norm();
        return;
    }
    const double nn = n.squaredNorm();
    // The segment joining the feet runs along n, which fixes s and t. With u = (1, 0, 0) through
    // the origin and v = (0, 1, 0) through (3, 4, 5), s = 3 and t = -4: feet (3, 0, 0) and (3, 0,
    // 5), distance 5.
    const double s = delta.cross(v).dot(n) / nn;
    const double t = delta.cross(u).dot(n) / nn;
    const Eigen::Vector3d f1 = a + s * u, f2 = b + t * v;
    for (int i = 0; i < 3; ++i) {
        foot1[i] = f1[i];
        foot2[i] = f2[i];
    }
    distance = (f1 - f2).norm();
}

JointVector jointVectorOfRow(const Eigen::MatrixXd& m, Eigen::Index i)
{
    JointVector out(static_cast<int>(m.cols()));
    for (Eigen::Index j = 0; j < m.cols(); ++j) out[static_cast<int>(j)] = m(i, j);
    return out;
}

// v sets the length, so m needs at least that many columns.
JointVector jointVectorOfRowPlus(const Eigen::MatrixXd& m, Eigen::Index i, const JointVector& v)
{
    JointVector out(v.size());
    for (int j = 0; j < v.size(); ++j) out[j] = m(i, j) + v[j];
    return out;
}

JointVector jointVectorOfProduct(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b)
{
    const Eigen::MatrixXd p = a * b;
    JointVector out(static_cast<int>(p.rows()));
    for (Eigen::Index i = 0; i < p.rows(); ++i) out[static_cast<int>(i)] = p(i, 0);
    return out;
}

void RobotModel::pseudoInverse(const Eigen::MatrixXd& a, Eigen::MatrixXd& out)
{
    const Eigen::Index k = std::min(a.rows(), a.cols());
    const unsigned options = a.rows() == a.cols() ? (Eigen::ComputeFullU | Eigen::ComputeFullV)
                                                  : (Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, options);
    const Eigen::VectorXd& sigma = svd.singularValues();
    Eigen::VectorXd inv = Eigen::VectorXd::Zero(k);
    // Negligible singular values keep the zero: 2 becomes 0.5, but 1e-7 becomes 0 rather than 1e7,
    // which would magnify noise.
    for (Eigen::Index i = 0; i < k; ++i)
        if (sigma[i] > PSEUDO_INVERSE_CUTOFF) inv[i] = 1.0 / sigma[i];
    out = (svd.matrixV().leftCols(k) * inv.asDiagonal()) * svd.matrixU().leftCols(k).transpose();
}

// Expanding |p - c|^2 = r^2 gives 2c.p - (|c|^2 - r^2) = |p|^2, linear in four unknowns. So s
// holds twice the centre, then |c|^2 - r^2: centre (1, 0, 0) with radius 2 gives (2, 0, 0, -3).
void RobotModel::fitSphere(const Eigen::MatrixXd& points, JointVector& s)
{
    const Eigen::Index m = points.rows();
    Eigen::MatrixXd a(m, 4);
    Eigen::MatrixXd b(m, 1);
    for (Eigen::Index i = 0; i < m; ++i) {
        a(i, 0) = points(i, 0);
        a(i, 1) = points(i, 1);
        a(i, 2) = points(i, 2);
        a(i, 3) = -1.0;
        b(i, 0) = points.row(i).head<3>().squaredNorm();
    }
    Eigen::MatrixXd pinv;
    pseudoInverse(a, pinv);
    s = jointVectorOfProduct(pinv, b);
}
