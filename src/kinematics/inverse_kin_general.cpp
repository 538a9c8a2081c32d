// Closed-form inverse kinematics of the general six-revolute arm (and its five-axis variant).
// Lengths are metres inside the solver; joints are in the direction-scaled convention.
#include <Eigen/LU>
#include <cmath>
#include <cstdio>

#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"

// What a pass clamped instead of failing (arms with an axis-5 offset only).
struct RobotModel::SixAxisPassInfo {
    bool joint1Clamped = false;
    bool joint3Clamped = false;
};

namespace {

constexpr double TINY = 1e-12;
// Squared flange distance (mm^2) at which the offset-wrist refinement has converged.
constexpr double OFFSET_WRIST_TOLERANCE = 0.0001;
constexpr int MAX_PASSES = 49;

const char* const kUnreachable1 = "Theta1 can not be solved, so can not reach the point!";
const char* const kUnreachable3 = "Theta3 can not be solved, so can not reach the point!";
const char* const kLimitText[6] = {
    "theta1 exceeds pos limit.", "theta2 exceeds pos limit.", "theta3 exceeds pos limit.",
    "theta4 exceeds pos limit.", "theta5 exceeds pos limit.", "theta6 exceeds pos limit.",
};

enum class Want { NEAREST, INSIDE, OUTSIDE };

bool insideHalfTurn(double q) { return q > -KIN_HALF_PI && q < KIN_HALF_PI; }

void postureWants(int32_t posture, Want& joint1, Want& joint3)
{
    if (posture < 1 || posture > 8) {
        joint1 = joint3 = Want::NEAREST;
        return;
    }
    const int bits = posture - 1;
    joint1 = (bits & 4) ? Want::INSIDE : Want::OUTSIDE;
    joint3 = (bits & 2) ? Want::INSIDE : Want::OUTSIDE;
}

// A posture picks the one candidate on the wanted side as it is; otherwise nearest wins.
double choosePosture(double reference, double c1, double c2, Want want)
{
    if (want != Want::NEAREST) {
        const bool wantInside = want == Want::INSIDE;
        const bool match1 = insideHalfTurn(c1) == wantInside;
        const bool match2 = insideHalfTurn(c2) == wantInside;
        if (match1 != match2) return match1 ? c1 : c2;
    }
    return RobotModel::nearestAngle(reference, c1, c2);
}

uint32_t failJoint(int joint, const char* text)
{
    std::printf("%s\n", text);
    overLimitAxis.store(static_cast<uint8_t>(joint), std::memory_order_relaxed);
    return KIN_NO_SOLUTION;
}

// Brings x into [-pi, pi] like repeated subtraction of 2 pi, but also terminates for huge or
// non-finite values (which stay non-finite, so the limit windows reject them).
double wrapToPi(double x)
{
    if (x > KIN_PI || x < -KIN_PI) {
        x = std::fmod(x, KIN_TWO_PI);
        if (x > KIN_PI)
            x -= KIN_TWO_PI;
        else if (x < -KIN_PI)
            x += KIN_TWO_PI;
    }
    return x;
}

// Signed shortest distance from r to c, both already wrapped.
void angleDistance(double r, double c, double& dist, double& sign)
{
    if (c >= r) {
        dist = c - r;
        sign = 1.0;
    } else {
        dist = r - c;
        sign = -1.0;
    }
    if (dist > KIN_PI) {
        dist = KIN_TWO_PI - dist;
        sign = -sign;
    }
}

}  // namespace

double RobotModel::nearestAngle(double reference, double c1, double c2)
{
    const double r = wrapToPi(reference);
    double d1, s1, d2, s2;
    angleDistance(r, wrapToPi(c1), d1, s1);
    angleDistance(r, wrapToPi(c2), d2, s2);
    return d2 < d1 ? reference + s2 * d2 : reference + s1 * d1;
}

double RobotModel::fartherAngle(double reference, double c1, double c2)
{
    const double r = wrapToPi(reference);
    double d1, s1, d2, s2;
    angleDistance(r, wrapToPi(c1), d1, s1);
    angleDistance(r, wrapToPi(c2), d2, s2);
    return d1 > d2 ? reference + s1 * d1 : reference + s2 * d2;
}

bool RobotModel::jointInWindow(int i, double q) const
{
    const Axis& ax = *axisAt(i);
    const double lower = ax.AxisDirection == 1 ? ax.NegSWLimit : -ax.PosSWLimit;
    const double upper = ax.AxisDirection == 1 ? ax.PosSWLimit : -ax.NegSWLimit;
    return degToRad(lower) <= q && q <= degToRad(upper);
}

uint32_t RobotModel::calcInverseKinSixAxis(const Matrix4& flange, const JointVector& ref, JointVector& out,
                                           const double wristPoint[3], int pass, IkConfig* config, uint8_t usePosture)
{
    return sixAxisPass(flange, ref, out, wristPoint, pass, config, usePosture, nullptr);
}

uint32_t RobotModel::sixAxisPass(const Matrix4& f, const JointVector& ref, JointVector& out, const double wristPoint[3],
                                 int pass, IkConfig* config, uint8_t usePosture, SixAxisPassInfo* info)
{
    if (!usePosture && config) config->setPosture(0);
    const int32_t posture = config ? config->posture() : 0;

    double d1 = 0, d2 = 0, d4 = 0, d5 = 0, d6 = 0, a1 = 0, a2 = 0, a3 = 0;
    double theta5Offset = 0.0;
    int joints = 6;
    // R_NULL has no lengths and closed windows; it still writes six joints.
    const bool nullType = !robotTypeChosen(m_robotType);
    if (!nullType) {
        joints = m_row->ikJointCount;
        if (ref.size() != joints || out.size() != joints || axisCount() != joints) return KIN_SIZE_MISMATCH;
        for (int i = 0; i < joints; ++i)
            if (!axisAt(i)) return KIN_SIZE_MISMATCH;
        d1 = axisAt(0)->d / 1000.0;
        d2 = axisAt(1)->d / 1000.0;
        d4 = axisAt(3)->d / 1000.0;
        a1 = axisAt(0)->a / 1000.0;
        a2 = axisAt(1)->a / 1000.0;
        a3 = axisAt(2)->a / 1000.0;
        if (joints == 6) {
            d5 = axisAt(4)->d / 1000.0;
            d6 = axisAt(5)->d / 1000.0;
        }
        theta5Offset = axisAt(4)->theta;
    } else {
        if (ref.size() < 6 || out.size() < 6) return KIN_SIZE_MISMATCH;
    }
    auto inWindow = [&](int i, double q) { return nullType ? (0.0 <= q && q <= 0.0) : jointInWindow(i, q); };
    const bool spherical = std::fabs(d5) < TINY;

    const double px = f(0, 3) / 1000.0, py = f(1, 3) / 1000.0, pz = f(2, 3) / 1000.0;
    const double nx = f(0, 0), ny = f(1, 0), nz = f(2, 0);
    const double ox = f(0, 1), oy = f(1, 1), oz = f(2, 1);
    const double ax = f(0, 2), ay = f(1, 2), az = f(2, 2);

    double wx, wy, wz;
    if (pass <= 1) {
        wx = px - d6 * ax;
        wy = py - d6 * ay;
        wz = pz - d6 * az;
    } else {
        wx = wristPoint[0] / 1000.0;
        wy = wristPoint[1] / 1000.0;
        wz = wristPoint[2] / 1000.0;
    }

    Want want1, want3;
    postureWants(posture, want1, want3);

    // Joint 1.
    double r2 = wx * wx + wy * wy - d2 * d2;
    if (r2 < 0.0) {
        if (spherical) return failJoint(1, kUnreachable1);
        r2 = 0.0;
        if (info) info->joint1Clamped = true;
    }
    double cand1, cand2;
    if (std::fabs(px - d6 * ax) < TINY && std::fabs(py - d6 * ay) < TINY) {
        cand1 = cand2 = ref[0];
    } else {
        const double s = std::sqrt(r2);
        cand1 = std::atan2(s * wy + d2 * wx, s * wx - d2 * wy);
        cand2 = std::atan2(d2 * wx - s * wy, -s * wx - d2 * wy);
    }
    const double th1 = choosePosture(ref[0], cand1, cand2, want1);
    if (!inWindow(0, th1) && spherical) return failJoint(1, kLimitText[0]);
    out[0] = th1;
    const double c1 = std::cos(th1), s1 = std::sin(th1);

    // Joint 3. Without an upper arm the elbow equation has no solution (division by a2).
    const double rho = c1 * wx + s1 * wy - a1;
    const double zeta = wz - d1;
    if (std::fabs(a2) < TINY) return failJoint(3, kUnreachable3);
    const double k = (rho * rho + zeta * zeta - a2 * a2 - a3 * a3 - d4 * d4) / (2.0 * a2);
    double delta = a3 * a3 + d4 * d4 - k * k;
    if (delta < 0.0) {
        if (spherical) return failJoint(3, kUnreachable3);
        delta = 0.0;
        if (info) info->joint3Clamped = true;
    }
    const double base3 = std::atan2(d4, a3);
    const double half3 = std::atan2(std::sqrt(delta), k);
    // base3 +- half3 may leave one turn; a posture takes its candidate as it is, so it must be
    // the one-turn angle (else a reachable joint fails its window or swings a full turn).
    const double th3 = choosePosture(ref[2], wrapToPi(base3 + half3), wrapToPi(base3 - half3), want3);
    if (!inWindow(2, th3) && spherical) return failJoint(3, kLimitText[2]);
    out[2] = th3;
    const double c3 = std::cos(th3), s3 = std::sin(th3);

    // Joint 2.
    const double aa = d4 * c3 - a3 * s3;
    const double bb = a3 * c3 + d4 * s3 + a2;
    const double y2 = zeta * bb + rho * aa;
    const double x2 = rho * bb - zeta * aa;
    const double cand = (std::fabs(y2) >= TINY || std::fabs(x2) >= TINY) ? std::atan2(y2, x2) - KIN_HALF_PI : ref[1];
    const double th2 = nearestAngle(ref[1], cand, cand);
    if (!inWindow(1, th2) && spherical) return failJoint(2, kLimitText[1]);
    out[1] = th2;

    const double c23 = std::cos(th2 + th3 + KIN_HALF_PI);
    const double s23 = std::sin(th2 + th3 + KIN_HALF_PI);

    // Joint 4; with the approach vector along axis 4 (wrist singularity) keep the reference.
    const double u = ax * s1 - ay * c1;
    const double v = c23 * (c1 * ax + s1 * ay) + s23 * az;
    double th4;
    if (std::fabs(u) >= TINY || std::fabs(v) >= TINY) {
        const double c = std::atan2(u, v);
        const double flipped = c > 0.0 ? c - KIN_PI : c + KIN_PI;
        th4 = nearestAngle(ref[3], c, flipped);
    } else {
        th4 = ref[3];
    }
    if (!inWindow(3, th4) && spherical) return failJoint(4, kLimitText[3]);
    out[3] = th4;
    const double c4 = std::cos(th4), s4 = std::sin(th4);

    // Joint 5.
    const double q5 = ax * (c1 * c23 * c4 + s1 * s4) + ay * (s1 * c23 * c4 - c1 * s4) + az * s23 * c4;
    const double r5 = s23 * (c1 * ax + s1 * ay) - c23 * az;
    double cand5 = ref[4];
    if (std::fabs(q5) >= TINY || std::fabs(r5) >= TINY) {
        cand5 = std::atan2(-q5, r5);
        if (std::fabs(theta5Offset - KIN_HALF_PI) < 0.001) cand5 -= KIN_HALF_PI;
    }
    const double th5 = nearestAngle(ref[4], cand5, cand5);
    if (!inWindow(4, th5) && spherical) return failJoint(5, kLimitText[4]);
    out[4] = th5;

    // Joint 6.
    const double e = s1 * c23 * s4 + c1 * c4;
    const double g = s1 * c4 - c1 * c23 * s4;
    const double y6 = g * nx - e * ny - s4 * s23 * nz;
    const double x6 = g * ox - e * oy - s4 * s23 * oz;
    const bool has6 = std::fabs(y6) >= TINY || std::fabs(x6) >= TINY;
    if (!nullType && !m_row->virtualSixthAngle) {
        double th6 = nearestAngle(ref[5], has6 ? std::atan2(y6, x6) : ref[5], has6 ? std::atan2(y6, x6) : ref[5]);
        bool inside = inWindow(5, th6);
        if (!inside && usePosture) {
            th6 = th6 > 0.0 ? th6 - KIN_TWO_PI : th6 + KIN_TWO_PI;
            inside = inWindow(5, th6);
        }
        if (!inside && spherical) return failJoint(6, kLimitText[5]);
        out[5] = th6;
    } else if (m_row->virtualSixthAngle) {
        // The five-axis arm cannot turn the sixth angle; the model carries it instead.
        const double c6 = has6 ? std::atan2(y6, x6) : m_virtualSixthAngle;
        const double th6 = nearestAngle(m_virtualSixthAngle, c6, c6);
        if (std::isfinite(th6)) m_virtualSixthAngle = th6;
    }
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::verifyOffsetWristSolution(const JointVector& out, const SixAxisPassInfo& info,
                                               bool converged) const
{
    if (!converged) {
        if (info.joint1Clamped) return failJoint(1, kUnreachable1);
        if (info.joint3Clamped) return failJoint(3, kUnreachable3);
        return KIN_NO_SOLUTION;
    }
    static const int order[6] = {0, 2, 1, 3, 4, 5};
    for (int i : order)
        if (!jointInWindow(i, out[i])) return failJoint(i + 1, kLimitText[i]);
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::calcInverseKinGeneral(const Matrix4& target, const JointVector& ref, JointVector& out,
                                           IkConfig* config, uint8_t usePosture)
{
    // ref may be the caller's out vector: the passes read it while they write out.
    const JointVector reference(ref);  // NOLINT(performance-unnecessary-copy-initialization)
    Matrix4 f = target;
    removeToolFrame(f);
    const double zero[3] = {0.0, 0.0, 0.0};
    SixAxisPassInfo info;
    uint32_t code = sixAxisPass(f, reference, out, zero, 1, config, usePosture, &info);

    const double d5 = axisCount() > 4 && axisAt(4) ? axisAt(4)->d : 0.0;
    if (!(std::fabs(d5) > 1e-12)) return code;
    // Only the six-axis arm has the sixth link the refinement needs.
    if (!robotTypeChosen(m_robotType) || m_row->ikJointCount != 6 || code != RBTINTERF_NO_ERROR) return code;

    // Fixed-point refinement of the wrist point of an arm with an axis-5 offset.
    const Axis& axis6 = *axisAt(5);
    const Eigen::Vector3d flangePos = f.block<3, 1>(0, 3);
    bool converged = false;
    for (int pass = 2;; ++pass) {
        double chain[3][4];
        uint32_t chainCode = RBTINTERF_NO_ERROR;
        if (!chainTransform(out, false, chain, chainCode)) return chainCode;
        const double dist2 = (Eigen::Vector3d(chain[0][3], chain[1][3], chain[2][3]) - flangePos).squaredNorm();
        if (dist2 <= OFFSET_WRIST_TOLERANCE) {
            converged = true;
            break;
        }
        if (pass > MAX_PASSES) break;
        const Matrix4 l6 = calcDHLinkMatrix(axis6.alpha, axis6.a, axis6.theta + out[5], axis6.d);
        const Eigen::Vector4d w = f * l6.inverse() * Eigen::Vector4d(0.0, d5, 0.0, 1.0);
        const double wrist[3] = {w[0], w[1], w[2]};
        info = SixAxisPassInfo();
        code = sixAxisPass(f, reference, out, wrist, pass, config, usePosture, &info);
        if (code != RBTINTERF_NO_ERROR) return code;
    }
    // The passes of an offset wrist clamp instead of failing: an unreached flange or a joint
    // outside its window must not be reported as a solution.
    return verifyOffsetWristSolution(out, info, converged);
}
