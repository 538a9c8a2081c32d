// Inverse kinematics of the seven-axis arm (shoulder joints 1 to 3, elbow 4, wrist 5 to 7): the
// one solution whose elbow has swung by the arm angle psi about the shoulder-wrist line.
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "kinematics/fast_atan2.h"
#include "kinematics/fast_sincos.h"
#include "kinematics/inverse_kin_shared.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"

namespace {

// A stretched or folded elbow computes its cosine a rounding error beyond +-1.
constexpr double COSINE_ROUNDING = 1e-12;
constexpr double THREE_HALF_PI = 4.71238898038469;
// The reach code of a wrist centre that the reference plane cannot hold.
constexpr int REFERENCE_PLANE_AXIS = 9;

// Rz(t) Rx(alpha) for the twists of the seven-axis links, alpha = +-90 degrees (sign +-1).
Matrix3 link(double t, double twistSign)
{
    double s, c;
    kinfast::sinCos(t, s, c);
    Matrix3 r;
    r << c, 0.0, twistSign * s, s, 0.0, -twistSign * c, 0.0, twistSign, 0.0;
    return r;
}

constexpr LinkLayout kSevenAxisLayout[7] = {
    {Axis::TWIST_MINUS_90, 0.0, true, false}, {Axis::TWIST_PLUS_90, 0.0, true, true},
    {Axis::TWIST_MINUS_90, 0.0, true, false}, {Axis::TWIST_MINUS_90, -KIN_HALF_PI, true, true},
    {Axis::TWIST_PLUS_90, 0.0, true, false},  {Axis::TWIST_MINUS_90, KIN_HALF_PI, true, true},
    {Axis::TWIST_ZERO, 0.0, true, false},
};

Eigen::Vector3d perpendicularPart(const Eigen::Vector3d& v, const Eigen::Vector3d& unit)
{
    return v - v.dot(unit) * unit;
}

// The direction, perpendicular to the shoulder-wrist line u, of an elbow whose arm angle (as
// calcArmAngle measures it against the reference g) is psi; zero where no angle can be measured.
Eigen::Vector3d elbowDirectionFor(double psi, const Eigen::Vector3d& u, const Eigen::Vector3d& g,
                                  const Eigen::Vector3d& sw)
{
    const Eigen::Vector3d gp = perpendicularPart(g, u);
    if (!(gp.norm() > TINY)) return Eigen::Vector3d::Zero();
    const Eigen::Vector3d start = gp.normalized();
    for (const double side : {1.0, -1.0}) {
        Eigen::Vector3d e = Eigen::AngleAxisd(side * std::fabs(psi), u) * start;
        // calcArmAngle's sign: negative when the elbow lies on this side of the shoulder-wrist
        // line seen from above.
        const double across = sw.x() * e.y() - sw.y() * e.x();
        const bool negative = sw.x() != 0.0 && (sw.x() > 0.0 ? across > 0.0 : across < 0.0);
        if (negative == (psi < 0.0)) return e;
    }
    return Eigen::AngleAxisd(psi, u) * start;
}

}  // namespace

// The direction calcArmAngle measures the elbow from: the vertical, or for a shoulder-wrist line
// in the x-z plane the direction of that line at zero joints.
Eigen::Vector3d RobotModel::armAngleReference(const Eigen::Vector3d& sw) const
{
    if (sw.y() != 0.0) return Eigen::Vector3d::UnitZ();
    Matrix4 t = Matrix4::Identity();
    Eigen::Vector3d s0 = Eigen::Vector3d::Zero();
    for (int i = 0; i < 5; ++i) {
        const Axis& ax = *axisAt(i);
        t = t * calcDHLinkMatrix(ax.alpha, ax.a, ax.theta, ax.d);
        if (i == 0) s0 = t.block<3, 1>(0, 3);
    }
    const Eigen::Vector3d sz = t.block<3, 1>(0, 3) - s0;
    const Eigen::Vector3d swp(sw.x(), 0.0, sw.z()), szp(sz.x(), 0.0, sz.z());
    const double norms = swp.norm() * szp.norm();
    const double kappa = norms > 0.0 ? std::max(-1.0, std::min(1.0, swp.dot(szp) / norms)) : 1.0;
    double sigma = std::sqrt(1.0 - kappa * kappa);
    if (!(sz.x() <= sw.x() || sw.z() < -sz.z())) sigma = -sigma;
    return Eigen::Vector3d(sigma, 0.0, kappa);
}

int RobotModel::firstUncoveredSevenAxisRow() const { return firstUncoveredRow(*this, kSevenAxisLayout, 7); }

uint32_t RobotModel::calcInverseKin7Axis(const Matrix4& target, const JointVector& ref, JointVector& out, double psi)
{
    if (ref.size() != 7 || out.size() != 7 || axisCount() != 7) return KIN_SIZE_MISMATCH;
    for (int i = 0; i < 7; ++i)
        if (!axisAt(i)) return KIN_SIZE_MISMATCH;
    const JointVector r(ref);  // NOLINT(performance-unnecessary-copy-initialization)
    Matrix4 scratch;
    const Matrix4& f = withoutTool(target, scratch);
    const Eigen::Vector3d p = f.block<3, 1>(0, 3) / 1000.0;
    const Matrix3 rot = f.topLeftCorner<3, 3>();
    const double dbs = axisAt(0)->d / 1000.0, dse = axisAt(2)->d / 1000.0;
    const double dew = axisAt(4)->d / 1000.0, dwt = axisAt(6)->d / 1000.0;
    double off[4];
    for (int i = 0; i < 4; ++i) off[i] = axisAt(i)->theta;

    // Wrist centre and the shoulder-to-wrist vector.
    const Eigen::Vector3d w = p - dwt * rot.col(2);
    const Eigen::Vector3d xsw = w - Eigen::Vector3d(0.0, 0.0, dbs);

    // Elbow from the triangle of upper arm, forearm and shoulder-wrist distance; beyond the
    // arm's reach (or folded closer than it can) the cosine leaves [-1, 1].
    const double cosElbow = (dse * dse + dew * dew - xsw.squaredNorm()) / (2.0 * std::fabs(dse) * std::fabs(dew));
    if (!(std::fabs(cosElbow) <= 1.0 + COSINE_ROUNDING))
        return failJoint(nullptr, 4, "Theta4 can not be solved, so can not reach the point!");
    const double phi = std::acos(std::max(-1.0, std::min(1.0, cosElbow)));
    const double th4 = nearestAngle(r[3], phi - THREE_HALF_PI, KIN_HALF_PI - phi);
    out[3] = th4;
    if (!jointInWindow(3, th4)) {
        out[3] = r[3];
        return failJoint(nullptr, 4, "theta4 exceeds pos limit.");
    }

    // The reference plane: joint 3 at zero.
    double s4, c4;
    kinfast::sinCos(th4, s4, c4);
    const double b = dse - dew * s4, c = dew * c4, z = xsw.z();
    const double h2 = b * b + c * c - z * z;
    if (!(h2 >= 0.0)) return failJoint(nullptr, REFERENCE_PLANE_AXIS, nullptr);
    const double h = std::sqrt(h2);
    const double th1Ref = kinfast::atan2(xsw.y(), xsw.x());
    // atan2(b, c) - atan2(z, h) as one angle; it only turns the links, so modulo 2 pi is enough.
    const double th2Ref = kinfast::atan2(b * h - c * z, c * h + b * z);
    const Matrix3 r03Ref = link(th1Ref + off[0], -1.0) * link(th2Ref + off[1], 1.0) * link(off[2], -1.0);

    // Swing the shoulder about the shoulder-wrist line until the elbow stands where the forward
    // kinematics measures the arm angle psi (calcArmAngle counts from the vertical, not from the
    // reference plane, with a sign of its own).
    const Eigen::Vector3d u = xsw.normalized();
    const Eigen::Vector3d elbowRef = perpendicularPart(-r03Ref.col(1), u);
    const Eigen::Vector3d elbow = elbowDirectionFor(psi, u, armAngleReference(xsw), xsw);
    const double swing = kinfast::atan2(u.dot(elbowRef.cross(elbow)), elbowRef.dot(elbow));
    const Matrix3 r03 = Eigen::AngleAxisd(swing, u).toRotationMatrix() * r03Ref;

    const double c2 = std::acos(std::max(-1.0, std::min(1.0, -r03(2, 1))));
    const double th2 = nearestAngle(th2Ref, c2, -c2);
    const double s2 = std::sin(th2);
    double th1 = r[0], th3 = r[2];
    // Joint 2 at zero puts joints 1 and 3 on one axis: keep the reference.
    if (std::fabs(s2) >= TINY) {
        th1 = kinfast::atan2(-r03(1, 1) / s2, -r03(0, 1) / s2);
        th3 = kinfast::atan2(r03(2, 2) / s2, -r03(2, 0) / s2);
    }

    // The wrist turns what is left of the orientation.
    const Matrix3 r04 =
        link(th1 + off[0], -1.0) * link(th2 + off[1], 1.0) * link(th3 + off[2], -1.0) * link(th4 + off[3], -1.0);
    const Matrix3 r47 = r04.transpose() * rot;
    const double th5 = kinfast::atan2(-r47(1, 2), -r47(0, 2));
    const double th7 = kinfast::atan2(-r47(2, 1), r47(2, 0));
    double s5, c5;
    kinfast::sinCos(th5, s5, c5);
    const double sigma = std::fabs(s5) >= TINY ? -r47(1, 2) / s5 : -r47(0, 2) / c5;
    const double th6 = kinfast::atan2(-r47(2, 2), sigma);

    const double q[7] = {th1, th2, th3, th4, th5, th6, th7};
    for (int i = 0; i < 7; ++i) {
        // A NaN angle (a wrist centre on the shoulder) fails its window like any other.
        if (!jointInWindow(i, q[i])) return failJoint(nullptr, i + 1, i == 0 ? "theta1 exceeds pos limit." : nullptr);
    }
    for (int i = 0; i < 7; ++i) out[i] = q[i];
    return RBTINTERF_NO_ERROR;
}
