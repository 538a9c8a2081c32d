// Calibrations of the robot: frames and kinematic parameters through its kinematic model,
// and the two four-axis calibrations computed here.
#include <Eigen/Core>
#include <Eigen/LU>
#include <algorithm>
#include <cmath>

#include "interpolation/robot_model_proxy.h"
#include "kinematics/calibration_math.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "robot/drive_output.h"
#include "robot/robot.h"

// Without a model proxy the result is -1 and frame is left as it was; otherwise the proxy's own
// status is passed through unchanged.
int Robot::calibrateUserFrameBy3Points(const double origin[6], const double xPoint[6], const double planePoint[6],
                                       double frame[6])
{
    if (!m_modelProxy) return -1;
    return m_modelProxy->calibrateUserFrameBy3Points(origin, xPoint, planePoint, frame);
}

int Robot::calibrateToolFrame(const double p1[6], const double p2[6], const double p3[6], const double p4[6],
                              const double p5[6], const double p6[6], const double p7[6], double tool[6])
{
    if (!m_modelProxy) return -1;
    return m_modelProxy->calibrateToolFrame(p1, p2, p3, p4, p5, p6, p7, tool);
}

int Robot::calibrateCylinderIntersectParam(const double a1[3], const double a2[3], const double a3[3],
                                           const double b1[3], const double b2[3], const double b3[3],
                                           JointVector& frame, double param[4])
{
    if (!m_modelProxy) return -1;
    return m_modelProxy->calibrateCylinderIntersectParam(a1, a2, a3, b1, b2, b3, frame, param);
}

// --- Kinematic calibrations ---

int Robot::calibrateWith20Points(const DenseMatrix& joints, JointVector& dTheta, double& distance,
                                 JointVector& toolOffset)
{
    if (!m_modelProxy) return -1;
    // Any nonzero status of the proxy becomes -1 here, while the calibrations above hand it on as
    // it is.
    return m_modelProxy->calibrateWith20Points(joints, dTheta, distance, toolOffset) == 0 ? 0 : -1;
}

namespace {

constexpr double CAL_VALUE_BOUND = 1.7976931348623157e308;
// The degree conversion of the four-point results.
constexpr double CAL_PI = 3.1415926;

bool calFinite(double v) { return !std::isnan(v) && v <= CAL_VALUE_BOUND && v >= -CAL_VALUE_BOUND; }

}  // namespace

// With the tool tip held on one point in both poses, p1 + R1 t = p2 + R2 t, so t solves (R1 - R2)
// t = p2 - p1 in the XY plane. Headings of 0 and 90 degrees with p2 - p1 = (10, -10) give r = [1
// 1; -1 1], det = 2 and t = (10, 0).
int Robot::calibrateWith20Points4Axis(const DenseMatrix& joints, JointVector& toolOffset)
{
    if (!m_modelProxy || joints.rows() < 2) return -1;
    Matrix4 t1 = Matrix4::Identity(), t2 = Matrix4::Identity();
    if (m_modelProxy->calcForwardKinMatrix(jointVectorOfRow(joints, 0), t1) != RBTINTERF_NO_ERROR ||
        m_modelProxy->calcForwardKinMatrix(jointVectorOfRow(joints, 1), t2) != RBTINTERF_NO_ERROR)
        return -1;
    const Eigen::Matrix2d r = t1.block<2, 2>(0, 0) - t2.block<2, 2>(0, 0);
    const double dx = t2(0, 3) - t1(0, 3), dy = t2(1, 3) - t1(1, 3);
    // For turns about Z this equals 2 - 2 cos of the angle between the poses. Equal headings make
    // it 0, the divisions then yield NaN or an infinity, and the final check returns -1.
    const double det = r(0, 0) * r(1, 1) - r(0, 1) * r(1, 0);
    const double tx = (r(1, 1) * dx - r(0, 1) * dy) / det;
    const double ty = (r(0, 0) * dy - r(1, 0) * dx) / det;
    if (toolOffset.size() < 6) toolOffset.resize(6);
    for (int i = 0; i < toolOffset.size(); ++i) toolOffset[i] = 0.0;
    toolOffset[0] = tx;
    toolOffset[1] = ty;
    return calFinite(tx) && calFinite(ty) ? 0 : -1;
}

// The unknowns are the two link lengths and the joint zero errors. Writing x, y = L1 (cos d1, sin
// d1) and a, b = L2 (cos(d1 + d2), sin(d1 + d2)) makes the tip position linear in x, y, a, b, so
// four side conditions suffice. Joint angles are in radians, results in degrees.
int Robot::calibrateWith4Points(const DenseMatrix& joints, double length[2], const double sides[2], double dTheta[2])
{
    if (joints.rows() < 4 || joints.cols() < 2) return -1;
    double c1[4], s1[4], c12[4], s12[4];
    for (int k = 0; k < 4; ++k) {
        const double t1 = joints(k, 0), t12 = joints(k, 0) + joints(k, 1);
        c1[k] = std::cos(t1), s1[k] = std::sin(t1), c12[k] = std::cos(t12), s12[k] = std::sin(t12);
    }
    // Rows of X(q) = x c1 - y s1 + a c12 - b s12 and Y(q) = x s1 + y c1 + a s12 + b c12 in x, y, a, b.
    auto xRow = [&](int k) { return Eigen::RowVector4d(c1[k], -s1[k], c12[k], -s12[k]); };
    auto yRow = [&](int k) { return Eigen::RowVector4d(s1[k], c1[k], s12[k], c12[k]); };
    Eigen::Matrix4d a;
    a.row(0) = xRow(1) - xRow(0);
    a.row(1) = yRow(2) - yRow(1);
    a.row(2) = yRow(3) - yRow(2);
    a.row(3) = xRow(0) - xRow(3);
    // The points are corners of a rectangle along the axes, taught in order: X grows by sides[0]
    // from the first to the second, Y by sides[1] from the second to the third, and the last two
    // rows demand equal Y and equal X.
    const Eigen::Vector4d b(sides[0], sides[1], 0.0, 0.0);
    // Pivoting, so that a taught set whose first difference happens to vanish still solves.
    const Eigen::Vector4d v = a.partialPivLu().solve(b);
    length[0] = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    length[1] = std::sqrt(v[2] * v[2] + v[3] * v[3]);
    const double d1 = std::atan2(v[1], v[0]);
    dTheta[0] = d1 / CAL_PI * 180.0;
    // The second angle of the solution is d1 + d2, so d1 is taken off to leave the error of the
    // second joint alone.
    dTheta[1] = (std::atan2(v[3], v[2]) - d1) / CAL_PI * 180.0;
    // The lengths cover all four unknowns, so a NaN or infinity from a singular system shows up
    // here and the angles need no check.
    return calFinite(length[0]) && calFinite(length[1]) ? 0 : -1;
}

// joints is changed in place by the direction signs, so a caller that still needs the original
// values must keep a copy.
void Robot::jointToMotorPos(JointVector& joints, JointVector& motor)
{
    const int n = std::min(m_robotAxisNum, AXIS_TABLE_SIZE);
    for (int i = 0; i < n && i < joints.size(); ++i) {
        const int direction = m_params.robotAxes[static_cast<size_t>(i)].direction;
        // A direction of 0 counts as 1, which keeps the division defined.
        joints[i] /= direction != 0 ? direction : 1;
    }
    constexpr int SLOTS = 7;
    // The coupling works on a fixed buffer, where missing joints stand as 0. Axes past the seventh
    // get a motor position of 0.
    double v[SLOTS] = {0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < SLOTS && i < joints.size(); ++i) v[i] = joints[i];
    m_driveOutput->jointToMotorCoupling(v, SLOTS);
    if (motor.size() < n) motor.resize(n);
    for (int i = 0; i < n; ++i)
        motor[i] = (i < SLOTS ? v[i] : 0.0) * m_params.robotAxes[static_cast<size_t>(i)].reducRatio;
}
