#include <algorithm>
#include <cmath>

#include "kinematics/fast_sincos.h"
#include "kinematics/kin_failures.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"

namespace {

// m := m * A(alpha, a, theta, d) with A = Rz(theta) Tz(d) Tx(a) Rx(alpha); m holds the top three
// rows of a homogeneous matrix, row-major, as a local array so that it stays in registers.
inline void appendLink(double (&m)[3][4], double ct, double st, double ca, double sa, double a, double d)
{
    for (int r = 0; r < 3; ++r) {
        const double t0 = m[r][0];
        const double t1 = m[r][1];
        const double t2 = m[r][2];
        const double c0 = t0 * ct + t1 * st;
        const double u = t1 * ct - t0 * st;
        m[r][0] = c0;
        m[r][1] = ca * u + sa * t2;
        m[r][2] = ca * t2 - sa * u;
        m[r][3] += a * c0 + d * t2;
    }
}

// The same for a twist of 0, +-90 or 180 degrees, where the rotation about x only permutes and
// negates columns.
inline void appendLink(double (&m)[3][4], Axis::Twist twist, double ct, double st, double ca, double sa, double a,
                       double d)
{
    if (twist == Axis::TWIST_GENERAL) {
        appendLink(m, ct, st, ca, sa, a, d);
        return;
    }
    for (int r = 0; r < 3; ++r) {
        const double t0 = m[r][0];
        const double t1 = m[r][1];
        const double t2 = m[r][2];
        const double c0 = t0 * ct + t1 * st;
        const double u = t1 * ct - t0 * st;
        m[r][0] = c0;
        switch (twist) {
        case Axis::TWIST_ZERO: m[r][1] = u, m[r][2] = t2; break;
        case Axis::TWIST_PLUS_90: m[r][1] = t2, m[r][2] = -u; break;
        case Axis::TWIST_MINUS_90: m[r][1] = -t2, m[r][2] = u; break;
        default: m[r][1] = -u, m[r][2] = -t2; break;
        }
        m[r][3] += a * c0 + d * t2;
    }
}

inline void appendLink(double (&m)[3][4], const Axis& axis, double theta, double d)
{
    double st, ct;
    kinfast::sinCos(theta, st, ct);
    appendLink(m, axis.twist(), ct, st, axis.cosAlpha(), axis.sinAlpha(), axis.a, d);
}

// Element by element: a memcpy of the constant became a string move, slow to start.
inline void setIdentity(double (&m)[3][4])
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0 : 0.0;
}

// m := m * b, b homogeneous.
inline void multiplyRight(double (&m)[3][4], const Matrix4& b)
{
    for (int r = 0; r < 3; ++r) {
        const double m0 = m[r][0], m1 = m[r][1], m2 = m[r][2];
        for (int c = 0; c < 4; ++c) m[r][c] = m0 * b(0, c) + m1 * b(1, c) + m2 * b(2, c) + (c == 3 ? m[r][3] : 0.0);
    }
}

// m := a * m, a homogeneous.
inline void multiplyLeft(const Matrix4& a, double (&m)[3][4])
{
    double out[3][4];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = a(r, 0) * m[0][c] + a(r, 1) * m[1][c] + a(r, 2) * m[2][c] + (c == 3 ? a(r, 3) : 0.0);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = out[r][c];
}

inline void toMatrix(const double (&m)[3][4], Matrix4& t)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) t(r, c) = m[r][c];
    t(3, 0) = 0.0, t(3, 1) = 0.0, t(3, 2) = 0.0, t(3, 3) = 1.0;
}

// Pose with A = pi, B = 0 shared by the closed forms.
inline void closedFormPose(JointVector& pose, double x, double y, double z, double c)
{
    pose[0] = x;
    pose[1] = y;
    pose[2] = z;
    pose[3] = KIN_PI;
    pose[4] = 0.0;
    pose[5] = c;
}

// The closed-form forward kinematics of each family (joints already direction-scaled);
// nullptr for the families computed as a Denavit-Hartenberg chain.
using ClosedForm = uint32_t (RobotModel::*)(const JointVector&, JointVector&) const;
const ClosedForm kClosedForms[LINK_FAMILY_COUNT] = {
    nullptr,  // LINK_GENERAL_6S
    nullptr,  // LINK_GENERAL_6S_1
    nullptr,  // LINK_SCARA
    nullptr,  // LINK_SCARA_1
    &RobotModel::calcFourAxisForwardKin,  // LINK_FOURAXIS
    &RobotModel::calcPalletForwardKin,  // LINK_FOURAXIS_PALLET
    &RobotModel::calcPallet1ForwardKin,  // LINK_FOURAXIS_PALLET_1
    &RobotModel::calcThreeCartesianForwardKin,  // LINK_THREE_CARTESIAN
    &RobotModel::calcThreeCartesian1ForwardKin,  // LINK_THREE_CARTESIAN_1
    &RobotModel::calcFourCartesianForwardKin,  // LINK_FOUR_CARTESIAN
    nullptr,  // LINK_GENERAL_7S
    nullptr,  // LINK_SIXAXIS_SPRAY_QMV
};

// First and last rotation axis (0 x, 1 y, 2 z) of each Euler convention.
const int kOuterAxes[12][2] = {{0, 2}, {0, 1}, {1, 2}, {1, 0}, {2, 1}, {2, 0},
                               {0, 0}, {0, 0}, {1, 1}, {1, 1}, {2, 2}, {2, 2}};

// The rotation of a closed-form pose (A = pi, B = 0, C) in convention: R_u(pi) R_w(C), the
// elementary rotation about w with the rows other than u negated; one sine and cosine.
void closedFormRotation(RobotModel::EulerConvention convention, double c, double (&m)[3][4])
{
    const int u = kOuterAxes[convention][0], w = kOuterAxes[convention][1];
    const int i = (w + 1) % 3, j = (w + 2) % 3;
    double sc, cc;
    kinfast::sinCos(c, sc, cc);
    double r[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    r[w][w] = 1.0;
    r[i][i] = cc, r[j][j] = cc;
    r[j][i] = sc, r[i][j] = -sc;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) m[row][col] = row == u ? r[row][col] : -r[row][col];
}

}  // namespace

Matrix4 RobotModel::calcDHLinkMatrix(double alpha, double a, double theta, double d)
{
    double m[3][4];
    setIdentity(m);
    appendLink(m, std::cos(theta), std::sin(theta), std::cos(alpha), std::sin(alpha), a, d);
    Matrix4 t;
    toMatrix(m, t);
    return t;
}

Matrix4 RobotModel::multiplyDHLink(double alpha, double a, double theta, double d, const Matrix4& t)
{
    return t * calcDHLinkMatrix(alpha, a, theta, d);
}

// The Denavit-Hartenberg chain of the chain types; joint i is q[i], times its AxisDirection when
// scaleByDirection is set. false with code set when the chain cannot be formed.
bool RobotModel::chainTransform(const JointVector& q, bool scaleByDirection, double (&m)[3][4], uint32_t& code) const
{
    const int n = axisCount();
    const Axis* const* links = this->links();
    for (int i = 0; i < n; ++i) {
        if (!links[i]) {
            countKinFailure(0, "DHJ can not be null.");
            code = AXES_GROUP_NULL_AXIS;
            return false;
        }
    }
    const RobotTypeRow& type = *m_row;
    // A screw at the base is always in the chain; one further out only with its joint.
    const bool screwNeedsD4 =
        type.screwLift == ScrewLift::PITCH_OVER_TWICE_D4 && (type.screwJoint == 0 || type.screwJoint < n);
    if (screwNeedsD4 && n < 4) {
        // The screw link adds twice the d of a fourth axis the model does not have.
        code = KIN_SIZE_MISMATCH;
        return false;
    }
    const double pitchPerRad = m_scaraPitch / KIN_TWO_PI;
    // Times 1 changes no value: no conversion and product for the usual arm.
    const bool scale = scaleByDirection && !allAxesForward();
    const double* qv = q.data();
    // Link angles and offsets first, so that the sines and cosines (the bulk of the work) are
    // independent of each other and of the matrix products.
    constexpr int BATCH = JointVector::INLINE_CAPACITY;
    double theta[BATCH], offset[BATCH], st[BATCH], ct[BATCH];
    // The first link writes the whole product; only a chain without links is the identity.
    if (n == 0) setIdentity(m);
    for (int first = 0; first < n; first += BATCH) {
        const int count = n - first < BATCH ? n - first : BATCH;
        const Axis* const* link = links + first;
        for (int k = 0; k < count; ++k) {
            const int i = first + k;
            const Axis& ax = *link[k];
            const double vi = scale ? qv[i] * ax.AxisDirection : qv[i];
            theta[k] = ax.theta + vi;
            offset[k] = ax.d;
            if (i == type.screwJoint) {
                theta[k] = ax.theta;
                offset[k] =
                    type.screwLift == ScrewLift::PITCH ? vi * pitchPerRad : 2.0 * links[3]->d + vi * pitchPerRad;
            }
        }
        int pair = 0;
        for (; pair + 1 < count; pair += 2) kinfast::sinCos2(theta[pair], theta[pair + 1], st + pair, ct + pair);
        if (pair < count) kinfast::sinCos(theta[pair], st[pair], ct[pair]);
        for (int k = 0; k < count; ++k) {
            const int i = first + k;
            const Axis& ax = *link[k];
            if (i == 0) {
                // The identity times the first link is that link.
                const double ca = ax.cosAlpha(), sa = ax.sinAlpha();
                m[0][0] = ct[k], m[0][1] = -st[k] * ca, m[0][2] = st[k] * sa;
                m[0][3] = ax.a * ct[k];
                m[1][0] = st[k], m[1][1] = ct[k] * ca, m[1][2] = -ct[k] * sa;
                m[1][3] = ax.a * st[k];
                m[2][0] = 0.0, m[2][1] = sa, m[2][2] = ca, m[2][3] = offset[k];
            } else {
                appendLink(m, ax.twist(), ct[k], st[k], ax.cosAlpha(), ax.sinAlpha(), ax.a, offset[k]);
            }
            if (type.virtualSixthAngle && i == 4) {
                double s6, c6;
                kinfast::sinCos(m_virtualSixthAngle, s6, c6);
                appendLink(m, c6, s6, 1.0, 0.0, 0.0, 0.0);
            }
        }
    }
    return true;
}

uint32_t RobotModel::calcForwardKinMatrix(const JointVector& q, Matrix4& t, double* redundancy) const
{
    const int n = axisCount();
    if (q.size() != n) return KIN_JOINT_COUNT_MISMATCH;

    if (!m_row->kinematic) return KIN_UNSUPPORTED_TYPE;
    double m[3][4];
    uint32_t code = RBTINTERF_NO_ERROR;
    const ClosedForm closedForm = kClosedForms[m_row->family];
    if (!closedForm) {
        if (!chainTransform(q, true, m, code)) return code;
    } else {
        JointVector scaled;
        if (!allAxesForward()) {
            scaled = q;
            for (int i = 0; i < n; ++i) scaled[i] *= links()[i]->AxisDirection;
        }
        JointVector p(6);
        code = (this->*closedForm)(allAxesForward() ? q : scaled, p);
        // A model whose axis count is not its type's has no defined pose.
        if (code != RBTINTERF_NO_ERROR) return code;
        closedFormRotation(m_convention, p[5], m);
        for (int r = 0; r < 3; ++r) m[r][3] = p[r];
    }

    if (m_upsideDown) multiplyLeft(m_upsideDownMatrix, m);
    if (!m_toolIsIdentity) multiplyRight(m, m_toolTransMatrix);
    toMatrix(m, t);
    if (n == 7 && redundancy) calcArmAngle(q, redundancy);
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::calcForwardKin(const JointVector& posACS, JointVector& posMCS) const
{
    const int n = axisCount();
    const int m = n > 6 ? 7 : 6;
    if (posACS.size() != n || posMCS.size() != m) return KIN_POSE_SIZE_MISMATCH;
    Matrix4 t = Matrix4::Identity();
    double r = 0.0;
    const uint32_t code = calcForwardKinMatrix(posACS, t, &r);
    // Types without kinematics (one-axis arm, external axes) report the identity pose; a chain
    // that cannot be formed is an error, not a pose.
    if (code != RBTINTERF_NO_ERROR && code != KIN_UNSUPPORTED_TYPE) return code;
    const Eigen::Vector3d e = rotMatrixToEuler(t);
    posMCS[0] = t(0, 3);
    posMCS[1] = t(1, 3);
    posMCS[2] = t(2, 3);
    posMCS[3] = e[0];
    posMCS[4] = e[1];
    posMCS[5] = e[2];
    if (n > 6) posMCS[6] = r;
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::calcPalletForwardKin(const JointVector& v, JointVector& pose) const
{
    if (v.size() != 4 || pose.size() != 6 || axisCount() != 4) return KIN_SIZE_MISMATCH;
    const Axis& a0 = *axisAt(0);
    const Axis& a1 = *axisAt(1);
    const Axis& a2 = *axisAt(2);
    const Axis& a3 = *axisAt(3);
    const double t1 = v[1] + KIN_HALF_PI;
    const double t2 = KIN_HALF_PI - v[2];
    double s1, c1, sElbow, cElbow, sBase, cBase;
    kinfast::sinCos(t1, s1, c1);
    kinfast::sinCos(t2 - t1, sElbow, cElbow);
    kinfast::sinCos(v[0], sBase, cBase);
    const double rho = a2.a * cElbow + a1.a * c1 + a0.a + a3.a;
    closedFormPose(pose, rho * cBase + a2.d * sBase, rho * sBase - a2.d * cBase, a1.a * s1 - a2.a * sElbow - a3.d,
                   v[3] - v[0]);
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::calcFourAxisForwardKin(const JointVector& v, JointVector& pose) const
{
    if (v.size() != 4 || pose.size() != 6 || axisCount() != 4) return KIN_SIZE_MISMATCH;
    const Axis& a0 = *axisAt(0);
    const Axis& a1 = *axisAt(1);
    const Axis& a2 = *axisAt(2);
    const Axis& a3 = *axisAt(3);
    const double t1 = v[1] + KIN_HALF_PI;
    const double u = (KIN_HALF_PI - v[2]) - t1;
    const double t3 = v[3] - u;
    const double w = t1 - (KIN_HALF_PI - v[2]) + KIN_HALF_PI;
    double s1, c1, su, cu, s3, c3, sw, cw, sBase, cBase;
    kinfast::sinCos(t1, s1, c1);
    kinfast::sinCos(u, su, cu);
    kinfast::sinCos(t3, s3, c3);
    kinfast::sinCos(w, sw, cw);
    kinfast::sinCos(v[0], sBase, cBase);
    const double rho = a1.a * c1 + a2.a * cu + a0.a + a3.a * s3 + a3.d * cw;
    closedFormPose(pose, rho * cBase, rho * sBase, a3.d * sw + a1.a * s1 - a2.a * su - a3.a * c3, t3);
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::calcPallet1ForwardKin(const JointVector& v, JointVector& pose) const
{
    if (v.size() != 4 || pose.size() != 6 || axisCount() != 4) return KIN_SIZE_MISMATCH;
    const Axis& a0 = *axisAt(0);
    const Axis& a1 = *axisAt(1);
    const Axis& a2 = *axisAt(2);
    const double rho = a1.a + a1.d * a2.d * v[2] / KIN_TWO_PI;
    double sBase, cBase;
    kinfast::sinCos(v[0], sBase, cBase);
    closedFormPose(pose, rho * cBase, rho * sBase, a0.a + a0.d * a2.d * v[1] / KIN_TWO_PI, v[3] - v[0]);
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::calcFourCartesianForwardKin(const JointVector& v, JointVector& pose) const
{
    if (v.size() != 4 || pose.size() != 6 || axisCount() != 4) return KIN_SIZE_MISMATCH;
    closedFormPose(pose, axisAt(0)->a * v[0] / KIN_TWO_PI, axisAt(1)->a * v[1] / KIN_TWO_PI,
                   axisAt(2)->a * v[2] / KIN_TWO_PI, v[3]);
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::calcThreeCartesianForwardKin(const JointVector& v, JointVector& pose) const
{
    if (v.size() != 3 || pose.size() != 6 || axisCount() != 3) return KIN_SIZE_MISMATCH;
    closedFormPose(pose, axisAt(0)->a * v[0] / KIN_TWO_PI, axisAt(1)->a * v[1] / KIN_TWO_PI,
                   axisAt(2)->a * v[2] / KIN_TWO_PI, 0.0);
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::calcThreeCartesian1ForwardKin(const JointVector& v, JointVector& pose) const
{
    if (v.size() != 3 || pose.size() != 6 || axisCount() != 3) return KIN_SIZE_MISMATCH;
    const Axis& a0 = *axisAt(0);
    const Axis& a1 = *axisAt(1);
    const Axis& a2 = *axisAt(2);
    const double rho = a1.a * v[1] / KIN_TWO_PI;
    double sBase, cBase;
    kinfast::sinCos(v[0], sBase, cBase);
    closedFormPose(pose, rho * cBase - a1.d * sBase, a1.d * cBase + rho * sBase, a0.d - a2.d + a2.a * v[2] / KIN_TWO_PI,
                   0.0);
    return RBTINTERF_NO_ERROR;
}

void RobotModel::calcCalibrationTerm(const Matrix4& m, const Matrix4& r, const Matrix4& n, double out[3])
{
    const double n0 = n(0, 3);
    const double n1 = n(1, 3);
    const double n2 = n(2, 3);
    for (int i = 0; i < 3; ++i)
        out[i] = m(i, 1) * (r(1, 3) + r(1, 0) * n0) + m(i, 2) * (r(2, 3) + r(2, 0) * n0) +
                 m(i, 0) * (r(0, 1) * n1 + r(0, 2) * n2);
}

uint32_t RobotModel::calcArmAngle(const JointVector& joints, double* psi) const
{
    // The arm angle is the seventh value of the poses of the types that have one.
    if (m_row->poseSize != 7) return KIN_UNSUPPORTED_TYPE;
    if (joints.size() < 5 || axisCount() < 5) return KIN_SIZE_MISMATCH;
    double l[3][4], z[3][4];
    setIdentity(l);
    setIdentity(z);
    auto origin = [](const double(&m)[3][4]) { return Eigen::Vector3d(m[0][3], m[1][3], m[2][3]); };
    Eigen::Vector3d s = Eigen::Vector3d::Zero();
    Eigen::Vector3d e = Eigen::Vector3d::Zero();
    Eigen::Vector3d s0 = Eigen::Vector3d::Zero();
    for (int i = 0; i < 5; ++i) {
        const Axis& ax = *axisAt(i);
        appendLink(l, ax, ax.theta + joints[i] * ax.AxisDirection, ax.d);
        appendLink(z, ax, ax.theta, ax.d);
        if (i == 0) {
            s = origin(l);
            s0 = origin(z);
        } else if (i == 2) {
            e = origin(l);
        }
    }
    const Eigen::Vector3d w = origin(l);
    const Eigen::Vector3d w0 = origin(z);
    const Eigen::Vector3d se = e - s;
    const Eigen::Vector3d sw = w - s;
    const Eigen::Vector3d sz = w0 - s0;

    const Eigen::Vector3d swp(sw.x(), 0.0, sw.z());
    const Eigen::Vector3d szp(sz.x(), 0.0, sz.z());
    const double normProduct = swp.norm() * szp.norm();
    double kappa = normProduct > 0.0 ? swp.dot(szp) / normProduct : 1.0;
    kappa = std::max(-1.0, std::min(1.0, kappa));
    double sigma = std::sqrt(1.0 - kappa * kappa);
    if (!(sz.x() <= sw.x() || sw.z() < -sz.z())) sigma = -sigma;
    const Eigen::Vector3d g = sw.y() != 0.0 ? Eigen::Vector3d(0.0, 0.0, 1.0) : Eigen::Vector3d(sigma, 0.0, kappa);
    const double swNorm = sw.norm();
    const Eigen::Vector3d nrm = swNorm > 0.0 ? Eigen::Vector3d(sw / swNorm) : sw;
    const Eigen::Vector3d ep = se - se.dot(nrm) * nrm;
    const Eigen::Vector3d gp = g - g.dot(nrm) * nrm;
    // A stretched arm or a reference along the shoulder-wrist line leaves no angle to measure.
    const double denom = gp.norm() * ep.norm();
    double psi0 = 0.0;
    if (denom > 0.0) psi0 = std::acos(std::max(-1.0, std::min(1.0, gp.dot(ep) / denom)));
    const bool negative = sw.x() != 0.0 && se.y() > sw.y() * se.x() / sw.x();
    if (psi) *psi = negative ? -psi0 : psi0;
    return RBTINTERF_NO_ERROR;
}
