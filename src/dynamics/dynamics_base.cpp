/*
 * Turns joint angles, speeds and accelerations into the regressor Y, and flags joints whose
 * measured torque strays from the model's. A calcRegressorTerms call picks the arm's geometry and
 * fills the shared m_regTerms, one row per joint and one column per standard parameter. The
 * matching buildRegressor call then copies the columns that beta keeps into Y. The type must
 * therefore be the same in both calls, and the terms must be computed first. Nothing here locks,
 * so callers must keep another thread from refilling m_regTerms between the two.
 */
#include "dynamics/dynamics_base.h"

#include <cmath>

#include "kinematics/joint_vector.h"

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;

// Term-row entries of one link: 14 per link, then the row's own quadratic friction.
enum TermSlot { XX, XY, XZ, YY, YZ, ZZ, MX, MY, MZ, M, IA, FV, FC, OFF, SLOTS_PER_LINK };
// The first slot after the links: 6 * 14 = 84, which makes a row 85 entries long.
constexpr int FQ_ENTRY = 84;

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 scaled(const Vec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Rotation of frame j in frame j - 1: Rot_z(theta) * Rot_x(alpha).
struct Rot {
    double m[3][3] = {};
    Vec3 apply(const Vec3& v) const
    {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // The transpose is the inverse of a rotation, so this takes a vector from frame j - 1 into
    // frame j.
    Vec3 applyT(const Vec3& v) const
    {
        return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
    }
};

// Zero at standstill, so a resting joint gets no sign-dependent friction term.
double signOf(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

}  // namespace

// Denavit-Hartenberg table of one type with the lengths it uses (the others count as zero).
struct dynamicsBase::Chain {
    double alpha[JOINTS];
    double offset[JOINTS];
    double a[JOINTS];
    double d[JOINTS];
};

dynamicsBase::dynamicsBase() : m_posWindow(3, JOINTS), m_beta(BETA_SIZE, 1), m_regressor(JOINTS, BETA_SIZE)
{
    // Eigen leaves the entries of a newly sized matrix undefined, so all three need an explicit
    // zero.
    m_posWindow.setZero();
    m_beta.setZero();
    m_regressor.setZero();
}

dynamicsBase::~dynamicsBase() = default;

void dynamicsBase::calcRegressorTerms6S1(const JointVector& q, const double* dq, const double* ddq)
{
    // Joint axes 2, 3 and 4 are parallel here (alpha 0 after joints 2 and 3). The offsets are
    // added to q: q2 = 0 gives theta = 90 degrees.
    const Chain chain{{90 * kDeg, 0, 0, 90 * kDeg, -90 * kDeg, 0},
                      {0, 90 * kDeg, -90 * kDeg, 90 * kDeg, 90 * kDeg, 0},
                      {m_a[0], m_a[1], m_a[2], 0, 0, 0},
                      {0, m_d[1], 0, 0, m_d[4], m_d[5]}};
    calcTerms(chain, q, dq, ddq);
}

void dynamicsBase::calcRegressorTerms6S(const JointVector& q, const double* dq, const double* ddq)
{
    // Only joint axes 2 and 3 are parallel in this type; the 90 degree twist after joint 3 also
    // changes which parameters of link 3 are kept in Y.
    const Chain chain{{90 * kDeg, 0, 90 * kDeg, 90 * kDeg, -90 * kDeg, 0},
                      {0, 90 * kDeg, 0, 0, 90 * kDeg, 0},
                      {m_a[0], m_a[1], m_a[2], 0, 0, 0},
                      {0, 0, 0, m_d[3], 0, m_d[5]}};
    calcTerms(chain, q, dq, ddq);
}

// Newton-Euler recursion with one unit parameter at a time: the kinematics once, then each
// inertial parameter's force and moment at its link, carried back to the base.
void dynamicsBase::calcTerms(const Chain& c, const JointVector& q, const double* dq, const double* ddq)
{
    Rot rot[JOINTS];
    Vec3 p[JOINTS];
    Vec3 e[JOINTS];
    Vec3 w[JOINTS];
    Vec3 wd[JOINTS];
    Vec3 vd[JOINTS];
    const Vec3 z{0.0, 0.0, 1.0};
    Vec3 wPrev;
    Vec3 wdPrev;
    // Gravity enters as an upward acceleration of the base, +9.81 along z, and the recursion
    // passes it to each link, so no separate weight force is added later.
    Vec3 vdPrev{0.0, 0.0, -m_gravity};
    for (int j = 0; j < JOINTS; ++j) {
        // Joint 1 turns about the base z axis, parallel to gravity, so its angle cannot change a
        // torque and is replaced by 0.
        const double theta = (j == 0 ? 0.0 : q[j]) + c.offset[j];
        const double ct = std::cos(theta), st = std::sin(theta);
        const double ca = std::cos(c.alpha[j]), sa = std::sin(c.alpha[j]);
        rot[j].m[0][0] = ct;
        rot[j].m[0][1] = -st * ca;
        rot[j].m[0][2] = st * sa;
        rot[j].m[1][0] = st;
        rot[j].m[1][1] = ct * ca;
        rot[j].m[1][2] = -ct * sa;
        rot[j].m[2][0] = 0.0;
        rot[j].m[2][1] = sa;
        rot[j].m[2][2] = ca;
        // The step from origin j - 1 to origin j, and below it the axis of joint j, both written
        // in frame j.
        p[j] = {c.a[j], c.d[j] * sa, c.d[j] * ca};
        e[j] = {0.0, sa, ca};
        w[j] = rot[j].applyT(add(wPrev, scaled(z, dq[j])));
        // The last term is there because the joint's axis is itself turned by the previous link.
        wd[j] = rot[j].applyT(add(add(wdPrev, scaled(z, ddq[j])), scaled(cross(wPrev, z), dq[j])));
        vd[j] = add(add(rot[j].applyT(vdPrev), cross(wd[j], p[j])), cross(w[j], cross(w[j], p[j])));
        wPrev = w[j];
        wdPrev = wd[j];
        vdPrev = vd[j];
    }
    for (auto& row : m_regTerms)
        for (double& t : row) t = 0.0;
    for (int i = 0; i < JOINTS; ++i) {
        const Vec3& wi = w[i];
        const Vec3& wdi = wd[i];
        for (int slot = XX; slot <= M; ++slot) {
            Vec3 f;
            Vec3 n;
            if (slot <= ZZ) {
                // Unit entry of the symmetric inertia tensor.
                static const int rowOf[6] = {0, 0, 0, 1, 1, 2};
                static const int colOf[6] = {0, 1, 2, 1, 2, 2};
                const int r = rowOf[slot], k = colOf[slot];
                // An off-diagonal entry acts in two places: for XY, v = (2, 3, 4) gives (3, 2, 0).
                // The test on r and k keeps a diagonal entry from counting twice.
                auto tensor = [&](const Vec3& v) {
                    const double in[3] = {v.x, v.y, v.z};
                    double out[3] = {0.0, 0.0, 0.0};
                    out[r] += in[k];
                    if (r != k) out[k] += in[r];
                    return Vec3{out[0], out[1], out[2]};
                };
                n = add(tensor(wdi), cross(wi, tensor(wi)));
            } else if (slot <= MZ) {
                const Vec3 s{slot == MX ? 1.0 : 0.0, slot == MY ? 1.0 : 0.0, slot == MZ ? 1.0 : 0.0};
                f = add(cross(wdi, s), cross(wi, cross(wi, s)));
                n = cross(s, vd[i]);
            } else {
                f = vd[i];
            }
            // Moves the moment from origin i to origin i - 1, which lies on the axis of joint i;
            // its part along that axis is the joint torque.
            n = add(n, cross(p[i], f));
            const int entry = SLOTS_PER_LINK * i + slot;
            m_regTerms[i][entry] = dot(n, e[i]);
            // Carries the same force and moment down to joint 1. Joints beyond link i are not
            // loaded by it, so their entries stay zero.
            for (int j = i - 1; j >= 0; --j) {
                f = rot[j + 1].apply(f);
                n = add(rot[j + 1].apply(n), cross(p[j], f));
                m_regTerms[j][entry] = dot(n, e[j]);
            }
        }
        const int base = SLOTS_PER_LINK * i;
        // These terms act at their own joint only, so they are not carried to the base.
        m_regTerms[i][base + IA] = ddq[i];
        m_regTerms[i][base + FV] = dq[i];
        m_regTerms[i][base + FC] = signOf(dq[i]);
        m_regTerms[i][base + OFF] = 1.0;
        // Square of the speed with its sign kept: -2 rad/s gives -4.
        m_regTerms[i][FQ_ENTRY] = dq[i] * std::fabs(dq[i]);
    }
}

void dynamicsBase::buildRegressor6S1(Eigen::MatrixXd& y) { buildRegressor(true, y); }
void dynamicsBase::buildRegressor6S(Eigen::MatrixXd& y) { buildRegressor(false, y); }

// Y is written in place and never resized, so it must already be at least 6 x 64.
void dynamicsBase::buildRegressor(bool type6S1, Eigen::MatrixXd& y)
{
    m_gravity = -9.81;
    for (int row = 0; row < JOINTS; ++row) buildRegressorRow(type6S1, row, y);
}

// Each base parameter's column is the term of the standard parameter it keeps; the parameters
// grouped into it have terms that are multiples of kept ones, so tau = Y * beta is exact.
void dynamicsBase::buildRegressorRow(bool type6S1, int row, Eigen::MatrixXd& y) const
{
    // Takes the link 1-based: at(3, FV) = 14 * 2 + 11 = 39.
    auto at = [](int link, int slot) { return SLOTS_PER_LINK * (link - 1) + slot; };
    // Kept standard parameter of columns 0 ... 57.
    static const int common[58] = {
        at(1, YY), at(1, FV),  at(1, FC), at(1, OFF), at(2, XX),  at(2, XY), at(2, XZ),  at(2, YZ), at(2, ZZ),
        at(2, MX), at(2, MY),  at(2, FV), at(2, FC),  at(2, OFF), at(3, XX), at(3, XY),  at(3, XZ), -1,
        -1,        at(3, MX),  -1,        at(3, IA),  at(3, FV),  at(3, FC), at(3, OFF), at(4, XX), at(4, XY),
        at(4, XZ), at(4, YY),  at(4, YZ), at(4, MX),  at(4, MZ),  at(4, IA), at(4, FV),  at(4, FC), at(4, OFF),
        at(5, XX), at(5, XY),  at(5, XZ), at(5, YY),  at(5, YZ),  at(5, MX), at(5, MZ),  at(5, IA), at(5, FV),
        at(5, FC), at(5, OFF), at(6, XX), at(6, XY),  at(6, XZ),  at(6, YZ), at(6, ZZ),  at(6, MX), at(6, MY),
        at(6, IA), at(6, FV),  at(6, FC), at(6, OFF)};
    const double* terms = m_regTerms[row];
    for (int k = 0; k < 58; ++k) {
        int entry = common[k];
        if (entry < 0) {
            // Link 3 turns about its own z axis in the first type and its y axis in the other, so
            // the inertia kept about the joint is ZZ or YY.
            if (k == 17) entry = type6S1 ? at(3, YZ) : at(3, YY);
            if (k == 18) entry = type6S1 ? at(3, ZZ) : at(3, YZ);
            if (k == 20) entry = type6S1 ? at(3, MY) : at(3, MZ);
        }
        y(row, k) = terms[entry];
    }
    // Columns 58 to 63 form a diagonal: row 2 fills column 60 only, so each joint has its own
    // quadratic coefficient.
    for (int k = 58; k < BETA_SIZE; ++k) y(row, k) = (k - 58 == row) ? terms[FQ_ENTRY] : 0.0;
}

void dynamicsBase::colliDetecJoint(int joint, double modelTorque, double measuredTorque, int* flag) const
{
    // A refused call leaves the flag as it was, so the caller must set it beforehand.
    if (joint < 1 || joint > JOINTS || flag == nullptr) return;
    // The sign of the deviation is dropped, and one exactly at the threshold still gives 0.
    const double diff = std::fabs(measuredTorque - modelTorque);
    *flag = diff > m_colliThreshold[joint - 1] ? 1 : 0;
}

void dynamicsBase::colliDetecJoint1(double model, double measured, int* flag) const
{
    colliDetecJoint(1, model, measured, flag);
}
void dynamicsBase::colliDetecJoint2(double model, double measured, int* flag) const
{
    colliDetecJoint(2, model, measured, flag);
}
void dynamicsBase::colliDetecJoint3(double model, double measured, int* flag) const
{
    colliDetecJoint(3, model, measured, flag);
}
void dynamicsBase::colliDetecJoint4(double model, double measured, int* flag) const
{
    colliDetecJoint(4, model, measured, flag);
}
void dynamicsBase::colliDetecJoint5(double model, double measured, int* flag) const
{
    colliDetecJoint(5, model, measured, flag);
}
void dynamicsBase::colliDetecJoint6(double model, double measured, int* flag) const
{
    colliDetecJoint(6, model, measured, flag);
}
