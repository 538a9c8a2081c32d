// Joint zero offsets and tool tip of a six-axis arm from taught pairs of joint positions
// whose tool tips meet. One linearised least-squares step around the readings.
//
// The solvers work on a tool matrix of their own: motion tasks may use the model meanwhile,
// and a calibration must not change what they compute.
#include <Eigen/Geometry>
#include <array>
#include <cmath>
#include <cstdio>

#include "kinematics/axis.h"
#include "kinematics/calibration_math.h"
#include "kinematics/robot_model.h"

namespace {

constexpr int JOINTS = 6;
constexpr double VALUE_BOUND = 1.79769e308;
constexpr double ZERO_BELOW = 0.001;
constexpr int PAIRS_20 = 10;
constexpr int ROWS_20 = 20;
constexpr int ROWS_12 = 12;
constexpr int ROWS_15 = 15;

// Tells whether a solution is usable: a NaN or an infinity in any element rejects the whole
// vector.
bool finite(const Eigen::VectorXd& x)
{
    for (Eigen::Index i = 0; i < x.size(); ++i)
        if (std::isnan(x[i]) || x[i] > VALUE_BOUND || x[i] < -VALUE_BOUND) return false;
    return true;
}

// Clears residue on the reported tool values, positions and angles alike: 0.0004 becomes 0, while
// 0.001 itself is kept.
double roundSmall(double v) { return std::fabs(v) < ZERO_BELOW ? 0.0 : v; }

// Links of the first six axes, read once, and the chain matrices at one joint position.
struct Links {
    std::array<double, JOINTS> alpha{}, a{}, theta{}, d{};
    std::array<int, JOINTS> direction{};
};

// For each j, prefix[j] * suffix[j] equals tip. Joint j's own link is the last factor of
// prefix[j], so a change of that joint can be inserted between the two.
struct Chain {
    // prefix[j] = M * T1 ... T(j+1) (M the mounting), suffix[j] = T(j+2) ... T6 * tool.
    std::array<Matrix4, JOINTS> prefix;
    std::array<Matrix4, JOINTS> suffix;
    Matrix4 flange;  // M * T1 ... T6
    Matrix4 tip;  // flange * tool
};

Chain chainAt(const Links& l, const Eigen::VectorXd& q, const Matrix4& mount, const Matrix4& tool)
{
    std::array<Matrix4, JOINTS> link;
    // A reading counts in the axis direction on top of the link's fixed theta, so a correction to
    // q has the sign convention of the readings.
    for (int j = 0; j < JOINTS; ++j)
        link[j] = RobotModel::calcDHLinkMatrix(l.alpha[j], l.a[j], l.theta[j] + l.direction[j] * q[j], l.d[j]);
    Chain c;
    Matrix4 m = mount;
    for (int j = 0; j < JOINTS; ++j) {
        m = m * link[j];
        c.prefix[j] = m;
    }
    c.flange = m;
    c.tip = m * tool;
    Matrix4 s = tool;
    for (int j = JOINTS - 1; j >= 0; --j) {
        // Stored before link[j] is multiplied in, so that suffix[j] holds only what follows joint
        // j; suffix[5] is the tool alone.
        c.suffix[j] = s;
        s = link[j] * s;
    }
    return c;
}

// Tip position derivatives: the listed joints (by the joint's sign), then the tool's x, y, z.
Eigen::MatrixXd tipJacobian(const Links& l, const Chain& c, const int* joints, int jointCount)
{
    Eigen::MatrixXd jac(3, jointCount + 3);
    for (int k = 0; k < jointCount; ++k) {
        const int j = joints[k];
        const double ca = std::cos(l.alpha[j]), sa = std::sin(l.alpha[j]);
        // T^-1 * dT/dtheta of a standard link.
        Matrix4 q = Matrix4::Zero();
        q(0, 1) = -ca;
        q(0, 2) = sa;
        q(1, 0) = ca;
        q(1, 3) = l.a[j] * ca;
        q(2, 0) = -sa;
        q(2, 3) = -l.a[j] * sa;
        double col[3];
        RobotModel::calcCalibrationTerm(c.prefix[j], q, c.suffix[j], col);
        // The chain rule for theta + direction * q: the derivative is taken by the reading, not by
        // the link angle.
        for (int r = 0; r < 3; ++r) jac(r, k) = l.direction[j] * col[r];
    }
    // The tip is flange position + flange rotation * tool offset, so its derivative by the offset
    // is the rotation itself.
    jac.block(0, jointCount, 3, 3) = c.flange.block<3, 3>(0, 0);
    return jac;
}

Eigen::Vector3d position(const Matrix4& t) { return t.block<3, 1>(0, 3); }

Eigen::VectorXd rowOf(const Eigen::MatrixXd& m, Eigen::Index i) { return m.row(i).transpose(); }

// Least-squares solution of a * x = b through the pseudo-inverse; the systems here have more
// equations than unknowns, 30 for 3 or 9 and 12 for 7.
Eigen::VectorXd solve(const Eigen::MatrixXd& a, const Eigen::VectorXd& b)
{
    Eigen::MatrixXd pinv;
    RobotModel::pseudoInverse(a, pinv);
    return pinv * b;
}

// Centre and radius of the sphere fitted to the rows.
void sphereOf(const Eigen::MatrixXd& points, Eigen::Vector3d& centre, double& radius)
{
    JointVector s;
    RobotModel::fitSphere(points, s);
    centre = Eigen::Vector3d(s[0] / 2.0, s[1] / 2.0, s[2] / 2.0);
    radius = std::sqrt(centre.squaredNorm() - s[3]);
}

}  // namespace

// Row k pairs with row k + 10. The tool offset is first estimated with the joints taken as exact,
// then all six joint offsets and a tool correction are solved together. dTheta is to be added to
// the readings, and distance is the radius of the sphere fitted to the corrected tips. Returns 0,
// or -1 with the outputs untouched.
int RobotModel::calibrateWith20Points(const Eigen::MatrixXd& joints, JointVector& dTheta, double& distance,
                                      JointVector& toolOffset) const
{
    if (axisCount() != JOINTS || joints.rows() != ROWS_20 || joints.cols() != JOINTS || !m_row->kinematic) return -1;
    Links l;
    for (int j = 0; j < JOINTS; ++j) {
        const Axis& ax = *axisAt(j);
        l.alpha[j] = ax.alpha, l.a[j] = ax.a, l.theta[j] = ax.theta, l.d[j] = ax.d;
        l.direction[j] = ax.AxisDirection;
    }
    const Matrix4 mount = m_upsideDown ? m_upsideDownMatrix : Matrix4::Identity();
    Matrix4 tool = Matrix4::Identity();

    // First tool estimate from the flange poses alone.
    std::array<Chain, ROWS_20> chains;
    for (int i = 0; i < ROWS_20; ++i) chains[i] = chainAt(l, rowOf(joints, i), mount, tool);
    Eigen::MatrixXd r(3 * PAIRS_20, 3);
    Eigen::VectorXd dp(3 * PAIRS_20);
    for (int k = 0; k < PAIRS_20; ++k) {
        // Tips that meet give R1*t + p1 = R2*t + p2, so (R2 - R1)*t = p1 - p2: the rotations and
        // the positions are subtracted in opposite order.
        r.block(3 * k, 0, 3, 3) = chains[k + PAIRS_20].flange.block<3, 3>(0, 0) - chains[k].flange.block<3, 3>(0, 0);
        dp.segment(3 * k, 3) = position(chains[k].flange) - position(chains[k + PAIRS_20].flange);
    }
    const Eigen::VectorXd t0 = solve(r, dp);
    if (!finite(t0)) {
        std::printf("Error: dThetaTool=NaN!!\n");
        return -1;
    }
    tool.block<3, 1>(0, 3) = t0;

    static const int all[JOINTS] = {0, 1, 2, 3, 4, 5};
    std::array<Eigen::MatrixXd, ROWS_20> jac;
    for (int i = 0; i < ROWS_20; ++i) {
        // Rebuilt because tip and suffix contain the tool, which was the identity in the first
        // pass.
        chains[i] = chainAt(l, rowOf(joints, i), mount, tool);
        jac[i] = tipJacobian(l, chains[i], all, JOINTS);
    }
    Eigen::MatrixXd a(3 * PAIRS_20, JOINTS + 3);
    Eigen::VectorXd b(3 * PAIRS_20);
    for (int k = 0; k < PAIRS_20; ++k) {
        // Setting both linearised tips equal gives (J2 - J1)*x = tip1 - tip2, three rows per pair;
        // x holds the six joint offsets, then the tool correction.
        a.block(3 * k, 0, 3, JOINTS + 3) = jac[k + PAIRS_20] - jac[k];
        b.segment(3 * k, 3) = position(chains[k].tip) - position(chains[k + PAIRS_20].tip);
    }
    const Eigen::VectorXd x = solve(a, b);
    if (!finite(x)) {
        std::printf("Error: dTheta=NaN!!\n");
        return -1;
    }

    dTheta.resize(JOINTS);
    for (int j = 0; j < JOINTS; ++j) dTheta[j] = x[j];
    // x corrects the estimate t0 that the chains were linearised around, so it is added and does
    // not replace it.
    tool.block<3, 1>(0, 3) += x.segment(JOINTS, 3);
    toolOffset.resize(JOINTS);
    for (int i = 0; i < 3; ++i) {
        toolOffset[i] = roundSmall(tool(i, 3));
        toolOffset[i + 3] = 0.0;
    }

    Eigen::MatrixXd tips(ROWS_20, 3);
    for (int i = 0; i < ROWS_20; ++i) {
        // The tips are computed anew from the full chain with the offsets applied, so distance
        // reflects the corrected arm and not the linear model.
        const Eigen::VectorXd q = rowOf(joints, i) + x.head(JOINTS);
        tips.row(i) = position(chainAt(l, q, mount, tool).tip).transpose();
    }
    Eigen::Vector3d centre;
    sphereOf(tips, centre, distance);
    return 0;
}

// Rows 1 to 4 give a starting tool offset, rows 5 to 12 refine it along with joints 2 to 5, and
// rows 13 to 15 give the tool orientation when there are exactly 15 rows. With another count from
// 12 up the orientation stays 0. Returns 0, or -1 with the outputs untouched.
int RobotModel::calibrateWith12Or15Points(const Eigen::MatrixXd& joints, JointVector& dTheta, double& distance,
                                          JointVector& toolOffset) const
{
    if (axisCount() != JOINTS || joints.rows() < ROWS_12 || joints.cols() != JOINTS || !m_row->kinematic) return -1;
    Links l;
    for (int j = 0; j < JOINTS; ++j) {
        const Axis& ax = *axisAt(j);
        l.alpha[j] = ax.alpha, l.a[j] = ax.a, l.theta[j] = ax.theta, l.d[j] = ax.d;
        l.direction[j] = ax.AxisDirection;
    }
    const Matrix4 mount = m_upsideDown ? m_upsideDownMatrix : Matrix4::Identity();
    Matrix4 tool = Matrix4::Identity();
    // The flange does not depend on the tool, so this gives the same result before and after the
    // tool is set.
    auto flange = [&](int row) { return chainAt(l, rowOf(joints, row), mount, tool).flange; };

    // Tool x and y from the first pair with z taken as 0, then z from the second pair.
    const Matrix4 f1 = flange(0), f2 = flange(1);
    Eigen::Matrix3d dr = f1.block<3, 3>(0, 0) - f2.block<3, 3>(0, 0);
    Eigen::Vector3d dp = position(f2) - position(f1);
    // Cramer's rule on the x and y rows of dr * t = dp. The two poses must differ in orientation
    // such that this determinant is not 0.
    const double tx = (dr(1, 1) * dp.x() - dr(0, 1) * dp.y()) / (dr(0, 0) * dr(1, 1) - dr(0, 1) * dr(1, 0));
    const double ty = (dr(1, 0) * dp.x() - dr(0, 0) * dp.y()) / (dr(0, 1) * dr(1, 0) - dr(0, 0) * dr(1, 1));
    std::printf("dThetaTool[0]=%f,dThetaTool[1]=%f\n", tx, ty);
    const Matrix4 f3 = flange(2), f4 = flange(3);
    dr = f3.block<3, 3>(0, 0) - f4.block<3, 3>(0, 0);
    dp = position(f4) - position(f3);
    // Uses only the x row of the second pair, so that pair must differ in dr(0, 2), the x
    // component of the flange's z axis.
    const double tz = (dp.x() - dr(0, 0) * tx - dr(0, 1) * ty) / dr(0, 2);
    std::printf("zTool[%d]=%f\n", 0, tz);
    std::printf("dThetaTool[2]=%f\n", tz);
    const Eigen::Vector3d t0(tx, ty, tz);
    tool.block<3, 1>(0, 3) = t0;

    // Joints 2 to 5 and the tool tip from the pairs (5, 9) to (8, 12).
    static const int middle[4] = {1, 2, 3, 4};
    constexpr int PAIRS = 4, FIRST = 4;
    Eigen::MatrixXd a(3 * PAIRS, 7);
    Eigen::VectorXd b(3 * PAIRS);
    for (int k = 0; k < PAIRS; ++k) {
        const Chain ci = chainAt(l, rowOf(joints, FIRST + k), mount, tool);
        const Chain ck = chainAt(l, rowOf(joints, FIRST + PAIRS + k), mount, tool);
        a.block(3 * k, 0, 3, 7) = tipJacobian(l, ck, middle, 4) - tipJacobian(l, ci, middle, 4);
        b.segment(3 * k, 3) = position(ci.tip) - position(ck.tip);
    }
    const Eigen::VectorXd x = solve(a, b);
    if (!finite(x)) {
        std::printf("Error: dTheta=NaN!!\n");
        return -1;
    }
    dTheta.resize(JOINTS);
    Eigen::VectorXd offsets = Eigen::VectorXd::Zero(JOINTS);
    for (int k = 0; k < 4; ++k) offsets[middle[k]] = x[k];
    for (int j = 0; j < JOINTS; ++j) dTheta[j] = offsets[j];

    toolOffset.resize(JOINTS);
    for (int i = 3; i < JOINTS; ++i) toolOffset[i] = 0.0;
    if (joints.rows() == ROWS_15) {
        // Orientation: row 13 is the tool origin, 14 on its +X axis, 15 in its XY plane (+Y),
        // reached by pure translations; the flange rotation of row 13 is taken out.
        const Matrix4 identity = Matrix4::Identity();
        const Matrix4 t13 = chainAt(l, rowOf(joints, 12) + offsets, mount, identity).flange;
        const Matrix4 t14 = chainAt(l, rowOf(joints, 13) + offsets, mount, identity).flange;
        const Matrix4 t15 = chainAt(l, rowOf(joints, 14) + offsets, mount, identity).flange;
        const Eigen::Vector3d u = position(t14) - position(t13), v = position(t15) - position(t13);
        // v need not be perpendicular to u, only not parallel. With u = (2, 0, 0) and v = (1, 3,
        // 0), z is (0, 0, 6) and y is (0, 12, 0), which normalise to the unit axes.
        const Eigen::Vector3d z = u.cross(v), y = z.cross(u);
        Matrix4 axes = Matrix4::Identity();
        axes.block<3, 1>(0, 0) = u.normalized();
        axes.block<3, 1>(0, 1) = y.normalized();
        axes.block<3, 1>(0, 2) = z.normalized();
        // Only the angles of this product are read below; its translation has no part in the tool
        // offset.
        const Matrix4 rel = poseToMatrix(matrixToPose(t13)).inverse() * axes;
        const JointVector pose = matrixToPose(rel);
        for (int i = 3; i < JOINTS; ++i) toolOffset[i] = roundSmall(pose[i]);
    }
    // x[0] to x[3] are the joint offsets, so the tool correction starts at x[4].
    for (int i = 0; i < 3; ++i) toolOffset[i] = roundSmall(t0[i] + x[4 + i]);
    tool = poseToMatrix(toolOffset);

    Eigen::MatrixXd tips(2 * PAIRS, 3);
    for (int i = 0; i < 2 * PAIRS; ++i)
        tips.row(i) = position(chainAt(l, rowOf(joints, FIRST + i) + offsets, mount, tool).tip).transpose();
    Eigen::Vector3d centre;
    double radius = 0.0;
    sphereOf(tips, centre, radius);
    distance = radius;
    // Takes the farthest tip from the centre if it lies beyond the fitted radius, so distance
    // bounds all eight tips; the 20-point method reports the radius alone.
    for (int i = 0; i < 2 * PAIRS; ++i) distance = std::max(distance, (tips.row(i).transpose() - centre).norm());
    return 0;
}
