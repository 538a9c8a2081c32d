// Workpiece of two intersecting pipes from three taught points on a cross-section circle of each.
#include <Eigen/Geometry>
#include <cmath>

#include "kinematics/calibration_math.h"
#include "kinematics/circle_center.h"
#include "kinematics/matrix_types.h"
#include "kinematics/robot_model.h"

namespace {

constexpr double CYL_MIN_CHORD = 0.1;  // mm
constexpr double CYL_MIN_ANGLE = 0.0017453292519943296;  // 0.1 degree
constexpr double CYL_PARALLEL_BELOW = 0.0001;

struct PipeCircle {
    Eigen::Vector3d centre;
    Eigen::Vector3d normal;  // not normalised
    double radius = 0.0;
};

Eigen::Vector3d cylVec(const double p[3]) { return Eigen::Vector3d(p[0], p[1], p[2]); }

// False for points too close to the first one, or the first beyond the other two on one line,
// or (where the centre is not finite) any other collinear set.
bool pipeCircleOf(const double p1[3], const double p2[3], const double p3[3], int orientAxis, PipeCircle& out)
{
    const Eigen::Vector3d a = cylVec(p1);
    const Eigen::Vector3d u = a - cylVec(p2), v = a - cylVec(p3);
    if (!(u.norm() >= CYL_MIN_CHORD) || !(v.norm() >= CYL_MIN_CHORD)) return false;
    if (!(std::fabs(std::acos(u.dot(v) / (u.norm() * v.norm()))) >= CYL_MIN_ANGLE)) return false;
    double c[3];
    if (!calcCircleCenterBy3Points(p1, p2, p3, c)) return false;
    out.centre = cylVec(c);
    out.radius = (a - out.centre).norm();
    out.normal = u.cross(v);
    if (out.normal[orientAxis] < 0) out.normal = -out.normal;
    return true;
}

Eigen::Vector3d cylUnit(const Eigen::Vector3d& v)
{
    const double n = v.norm();
    return n > 0 ? Eigen::Vector3d(v / n) : v;
}

}  // namespace

int RobotModel::calibrateCylinderIntersectParam(const double a1[3], const double a2[3], const double a3[3],
                                                const double b1[3], const double b2[3], const double b3[3],
                                                JointVector& frame, double param[4]) const
{
    PipeCircle branch, main;
    if (!pipeCircleOf(a1, a2, a3, 2, branch)) return -1;
    if (!pipeCircleOf(b1, b2, b3, 1, main)) return -1;
    // Parallel axes have no crossing to put the frame at, and the frame's axes would be zero.
    const Eigen::Vector3d y = branch.normal.cross(main.normal);
    if (!(y.norm() >= CYL_PARALLEL_BELOW)) return -1;

    const double dA[3] = {branch.normal[0], branch.normal[1], branch.normal[2]};
    const double pA[3] = {branch.centre[0], branch.centre[1], branch.centre[2]};
    const double dB[3] = {main.normal[0], main.normal[1], main.normal[2]};
    const double pB[3] = {main.centre[0], main.centre[1], main.centre[2]};
    double foot[3] = {}, footMain[3] = {}, e = 0.0, delta = 0.0;
    calcLinesClosestPoints(dA, pA, dB, pB, foot, footMain, e, delta);

    const Eigen::Vector3d z = branch.normal[2] > 0 ? branch.normal : Eigen::Vector3d(-branch.normal);
    const Eigen::Vector3d x = y.cross(z);
    Matrix4 t = Matrix4::Identity();
    t.block<3, 1>(0, 0) = cylUnit(x);
    t.block<3, 1>(0, 1) = cylUnit(y);
    t.block<3, 1>(0, 2) = cylUnit(z);
    t.block<3, 1>(0, 3) = cylVec(foot);
    const JointVector pose = matrixToPose(t);
    const double values[4] = {main.radius, branch.radius, e, delta};
    // The caller stores what it gets: nothing that is not a number leaves here.
    if (pose.size() < 6) return -1;
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(pose[i])) return -1;
    for (double v : values)
        if (!std::isfinite(v)) return -1;
    frame = pose;
    for (int i = 0; i < 4; ++i) param[i] = values[i];
    return 0;
}
