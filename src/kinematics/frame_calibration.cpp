// User and tool frames from taught points.
#include <Eigen/Geometry>
#include <Eigen/LU>
#include <cmath>

#include "kinematics/robot_model.h"
#include "kinematics/units.h"

namespace {

// Rounded bound of the finiteness check, slightly below the largest double.
constexpr double FRAME_VALUE_BOUND = 1.79769e308;
constexpr double FRAME_ZERO_BELOW = 0.001;

// Below this sine of the angle between the taught directions they give no plane.
constexpr double PLANE_SINE_MIN = 1e-9;

Eigen::Vector3d pointOf(const double p[3]) { return Eigen::Vector3d(p[0], p[1], p[2]); }

// Coincident or collinear teaching leaves an axis without a direction: such a frame is no
// calibration, although its pose is finite.
bool spansPlane(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    return a.cross(b).norm() > PLANE_SINE_MIN * a.norm() * b.norm();
}

// A zero-length axis of degenerate teaching stays zero instead of becoming NaN.
Eigen::Vector3d unitOrZero(const Eigen::Vector3d& v)
{
    const double n2 = v.squaredNorm();
    return n2 > 0.0 ? Eigen::Vector3d(v / std::sqrt(n2)) : v;
}

// Columns x := a, y := (a x b) x a, z := a x b, each normalised; y uses z before normalising.
Eigen::Matrix3d axesFrom(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    const Eigen::Vector3d z = a.cross(b);
    const Eigen::Vector3d y = z.cross(a);
    Eigen::Matrix3d r;
    r.col(0) = unitOrZero(a);
    r.col(1) = unitOrZero(y);
    r.col(2) = unitOrZero(z);
    return r;
}

void writeRounded(const JointVector& pose, double out[6])
{
    for (int i = 0; i < 6; ++i) out[i] = std::fabs(pose[i]) < FRAME_ZERO_BELOW ? 0.0 : pose[i];
}

int finiteResult(const double values[6])
{
    for (int i = 0; i < 6; ++i)
        if (std::isnan(values[i]) || values[i] > FRAME_VALUE_BOUND || values[i] < -FRAME_VALUE_BOUND) return -1;
    return 0;
}

JointVector poseInRadians(const double p[6])
{
    return {p[0], p[1], p[2], degToRad(p[3]), degToRad(p[4]), degToRad(p[5])};
}

}  // namespace

int RobotModel::calcFrameByThreePoints(const double origin[3], const double xPoint[3], const double planePoint[3],
                                       double frame[6]) const
{
    const Eigen::Vector3d o = pointOf(origin);
    Matrix4 m = Matrix4::Identity();
    m.topLeftCorner<3, 3>() = axesFrom(pointOf(xPoint) - o, pointOf(planePoint) - o);
    m.topRightCorner<3, 1>() = o;
    writeRounded(matrixToPose(m), frame);
    return 0;
}

int RobotModel::calibrateUserFrameBy3Points(const double origin[3], const double xPoint[3], const double planePoint[3],
                                            double frame[6]) const
{
    calcFrameByThreePoints(origin, xPoint, planePoint, frame);
    const Eigen::Vector3d o = pointOf(origin);
    if (!spansPlane(pointOf(xPoint) - o, pointOf(planePoint) - o)) return -1;
    return finiteResult(frame);
}

int RobotModel::calibrateToolFrame(const double p1[6], const double p2[3], const double p3[3], const double p4[3],
                                   const double p5[6], const double p6[3], const double p7[3], double tool[6]) const
{
    double centre[3];
    calcSphereCenter(p1, p2, p3, p4, centre);
    const Matrix4 t1 = poseToMatrix(poseInRadians(p1));
    // Tool centre point in the flange frame.
    const Eigen::Vector4d tcp = t1.inverse() * Eigen::Vector4d(centre[0], centre[1], centre[2], 1.0);

    const Eigen::Vector3d base5 = pointOf(p5);
    const Eigen::Vector3d u = pointOf(p6) - base5;
    const Eigen::Vector3d v = pointOf(p7) - base5;
    const Matrix4 t5 = poseToMatrix(poseInRadians(p5));
    Matrix4 m = Matrix4::Identity();
    m.topLeftCorner<3, 3>() = axesFrom(u, v);
    m.topRightCorner<4, 1>() = t5 * tcp;

    writeRounded(matrixToPose(t5.inverse() * m), tool);
    if (!spansPlane(u, v)) return -1;
    return finiteResult(tool);
}
