// Closed-form inverse kinematics of the general six-revolute arm (and its five-axis variant).
// Lengths are metres inside the solver; joints are in the direction-scaled convention.
#include <Eigen/Cholesky>
#include <Eigen/Geometry>
#include <Eigen/LU>
#include <algorithm>
#include <cmath>

#include "kinematics/error_cells.h"
#include "kinematics/fast_atan2.h"
#include "kinematics/fast_sincos.h"
#include "kinematics/inverse_kin_shared.h"
#include "kinematics/kin_failures.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"

// What a pass clamped instead of failing (arms with an axis-5 offset only), and the first failure
// of a solve, reported only when no other route reaches the target either.
struct RobotModel::SixAxisPassInfo {
    bool joint1Clamped = false;
    bool joint3Clamped = false;
    bool complete = false;  // every joint of out was written, so it can seed the refinement
    bool seedOnly = false;  // a seed for the refinement: clamp, test no window
    bool otherShoulder = false;  // the joint 1 candidate the choice rule did not take
    bool otherElbow = false;  // likewise for joint 3
    int failedJoint = 0;
    const char* failText = nullptr;
    bool atLimit = false;  // the failing joint missed its window by no more than rounding
};

namespace {

// Squared flange distance (mm^2) at which the offset-wrist refinement has converged.
constexpr double OFFSET_WRIST_TOLERANCE = 0.0001;
constexpr int MAX_PASSES = 49;

// A solution is one whose forward kinematics lands on the target within these.
constexpr double REACH_POSITION_MM = 1e-6;
constexpr double REACH_ORIENTATION_RAD = 1e-9;
// Newton steps on a seed; a seed next to a solution converges in three or four.
constexpr int NEWTON_STEPS = 30;
constexpr double NEWTON_PROGRESS = 0.25;  // within the tolerances, a step gaining less ends them
constexpr double NEWTON_MAX_STEP = 0.3;  // rad per joint and step
// Damping of the steps (squared metres or radians): from a gradient step down to what only keeps
// a step finite at a singularity.
constexpr double NEWTON_DAMPING_START = 1e-6;
constexpr double NEWTON_DAMPING_MIN = 1e-16;
constexpr double NEWTON_DAMPING_MAX = 1e2;
constexpr double LINK_TOLERANCE = 1e-9;  // rad and mm
// How far (rad, any joint, turns aside) from the reference a solution found from another seed than
// the closed form's answer may lie: the other branch next to a singularity, not another arm
// configuration far from the reference.
constexpr double RESCUE_RADIUS = 0.5;
// How far (rad) past its window a joint of the closed form may lie and still be brought inside
// by the Newton steps, whose answer may differ from it within the tolerances above.
constexpr double LIMIT_ROUNDING = 1e-6;

const char* const kNotReached = "The solution does not reach the point!";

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

// Counted, never printed: conversions fail in the bus cycle too.
uint32_t reportFailure(int joint, const char* text)
{
    countKinFailure(joint, text);
    if (joint != 0) overLimitAxis.store(static_cast<uint8_t>(joint), std::memory_order_relaxed);
    return KIN_NO_SOLUTION;
}

using kinangle::wrapToPi;

// A solution found by refinement keeps the sides of joints 1 and 3 that a posture asks for.
bool postureKept(const JointVector& q, const IkConfig* config, uint8_t usePosture)
{
    if (!usePosture || !config) return true;
    Want want1, want3;
    postureWants(config->posture(), want1, want3);
    auto kept = [](double x, Want want) {
        return want == Want::NEAREST || insideHalfTurn(wrapToPi(x)) == (want == Want::INSIDE);
    };
    return kept(q[0], want1) && kept(q[2], want3);
}

// The candidate of the two that chosen is not, next to the reference.
double otherCandidate(double reference, double chosen, double c1, double c2)
{
    const bool tookFirst =
        std::fabs(std::remainder(chosen - c1, KIN_TWO_PI)) <= std::fabs(std::remainder(chosen - c2, KIN_TWO_PI));
    const double other = tookFirst ? c2 : c1;
    return kinangle::nearest(reference, other);
}

}  // namespace

double kinangle::wrapFar(double x)
{
    x = std::fmod(x, KIN_TWO_PI);
    if (x > KIN_PI)
        x -= KIN_TWO_PI;
    else if (x < -KIN_PI)
        x += KIN_TWO_PI;
    return x;
}

double RobotModel::fartherAngle(double reference, double c1, double c2)
{
    using kinangle::angleDistance;
    const double r = wrapToPi(reference);
    double d1, s1, d2, s2;
    angleDistance(r, wrapToPi(c1), d1, s1);
    angleDistance(r, wrapToPi(c2), d2, s2);
    return d1 > d2 ? reference + s1 * d1 : reference + s2 * d2;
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
        // The plain link pointers (never null): the axis list is a deque behind shared pointers.
        const Axis* const* link = links();
        d1 = link[0]->d / 1000.0;
        d2 = link[1]->d / 1000.0;
        d4 = link[3]->d / 1000.0;
        a1 = link[0]->a / 1000.0;
        a2 = link[1]->a / 1000.0;
        a3 = link[2]->a / 1000.0;
        if (joints == 6) {
            d5 = link[4]->d / 1000.0;
            d6 = link[5]->d / 1000.0;
        }
        theta5Offset = link[4]->theta;
    } else {
        if (ref.size() < 6 || out.size() < 6) return KIN_SIZE_MISMATCH;
    }
    auto inWindow = [&](int i, double q) { return nullType ? (0.0 <= q && q <= 0.0) : jointInWindow(i, q); };
    // Only the failure of a joint is noted: the answers stay those of the window test.
    auto noteLimit = [&](int i, double q) {
        if (info) info->atLimit = inWindow(i, q - LIMIT_ROUNDING) || inWindow(i, q + LIMIT_ROUNDING);
    };
    // An offset wrist's passes and a seed clamp instead of failing and leave the windows to
    // the caller.
    const bool strict = std::fabs(d5) < TINY && !(info && info->seedOnly);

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
        if (strict) return failJoint(info, 1, kUnreachable1);
        r2 = 0.0;
        if (info) info->joint1Clamped = true;
    }
    double cand1, cand2;
    if (std::fabs(px - d6 * ax) < TINY && std::fabs(py - d6 * ay) < TINY) {
        cand1 = cand2 = ref[0];
    } else {
        const double s = std::sqrt(r2);
        // The two candidates side by side: each atan2 waits on its division.
        kinfast::atan2x2(s * wy + d2 * wx, s * wx - d2 * wy, d2 * wx - s * wy, -s * wx - d2 * wy, cand1, cand2);
    }
    double th1 = choosePosture(ref[0], cand1, cand2, want1);
    if (info && info->otherShoulder) th1 = otherCandidate(ref[0], th1, cand1, cand2);
    if (!inWindow(0, th1) && strict) {
        noteLimit(0, th1);
        return failJoint(info, 1, kLimitText[0]);
    }
    out[0] = th1;
    double c1, s1;
    kinfast::sinCos(th1, s1, c1);

    // Joint 3. Without an upper arm the elbow equation has no solution (division by a2).
    const double rho = c1 * wx + s1 * wy - a1;
    const double zeta = wz - d1;
    if (std::fabs(a2) < TINY) return failJoint(info, 3, kUnreachable3);
    const double k = (rho * rho + zeta * zeta - a2 * a2 - a3 * a3 - d4 * d4) / (2.0 * a2);
    double delta = a3 * a3 + d4 * d4 - k * k;
    if (delta < 0.0) {
        if (strict) return failJoint(info, 3, kUnreachable3);
        delta = 0.0;
        if (info) info->joint3Clamped = true;
    }
    double base3, half3;
    kinfast::atan2x2(d4, a3, std::sqrt(delta), k, base3, half3);
    // base3 +- half3 may leave one turn; a posture takes its candidate as it is, so it must be
    // the one-turn angle (else a reachable joint fails its window or swings a full turn).
    const double up3 = wrapToPi(base3 + half3), down3 = wrapToPi(base3 - half3);
    double th3 = choosePosture(ref[2], up3, down3, want3);
    if (info && info->otherElbow) {
        const bool tookUp =
            std::fabs(std::remainder(th3 - up3, KIN_TWO_PI)) <= std::fabs(std::remainder(th3 - down3, KIN_TWO_PI));
        th3 = kinangle::nearest(ref[2], tookUp ? down3 : up3);
    }
    if (!inWindow(2, th3) && strict) {
        noteLimit(2, th3);
        return failJoint(info, 3, kLimitText[2]);
    }
    out[2] = th3;
    double c3, s3;
    kinfast::sinCos(th3, s3, c3);

    // Joint 2.
    const double aa = d4 * c3 - a3 * s3;
    const double bb = a3 * c3 + d4 * s3 + a2;
    const double y2 = zeta * bb + rho * aa;
    const double x2 = rho * bb - zeta * aa;
    const double cand =
        (std::fabs(y2) >= TINY || std::fabs(x2) >= TINY) ? kinfast::atan2(y2, x2) - KIN_HALF_PI : ref[1];
    const double th2 = kinangle::nearest(ref[1], cand);
    if (!inWindow(1, th2) && strict) {
        noteLimit(1, th2);
        return failJoint(info, 2, kLimitText[1]);
    }
    out[1] = th2;

    double c23, s23;
    kinfast::sinCos(th2 + th3 + KIN_HALF_PI, s23, c23);

    // Joint 4; with the approach vector along axis 4 (wrist singularity) keep the reference.
    const double u = ax * s1 - ay * c1;
    const double v = c23 * (c1 * ax + s1 * ay) + s23 * az;
    double th4;
    if (std::fabs(u) >= TINY || std::fabs(v) >= TINY) {
        const double c = kinfast::atan2(u, v);
        const double flipped = c > 0.0 ? c - KIN_PI : c + KIN_PI;
        th4 = nearestAngle(ref[3], c, flipped);
    } else {
        th4 = ref[3];
    }
    if (!inWindow(3, th4) && strict) {
        noteLimit(3, th4);
        return failJoint(info, 4, kLimitText[3]);
    }
    out[3] = th4;
    double c4, s4;
    kinfast::sinCos(th4, s4, c4);

    // Joint 5, and joint 6's angle beside it: it does not depend on joint 5.
    const double q5 = ax * (c1 * c23 * c4 + s1 * s4) + ay * (s1 * c23 * c4 - c1 * s4) + az * s23 * c4;
    const double r5 = s23 * (c1 * ax + s1 * ay) - c23 * az;
    const double e = s1 * c23 * s4 + c1 * c4;
    const double g = s1 * c4 - c1 * c23 * s4;
    const double y6 = g * nx - e * ny - s4 * s23 * nz;
    const double x6 = g * ox - e * oy - s4 * s23 * oz;
    const bool has6 = std::fabs(y6) >= TINY || std::fabs(x6) >= TINY;
    double angle5, angle6;
    kinfast::atan2x2(-q5, r5, y6, x6, angle5, angle6);
    double cand5 = ref[4];
    if (std::fabs(q5) >= TINY || std::fabs(r5) >= TINY) {
        cand5 = angle5;
        if (std::fabs(theta5Offset - KIN_HALF_PI) < 0.001) cand5 -= KIN_HALF_PI;
    }
    const double th5 = kinangle::nearest(ref[4], cand5);
    if (!inWindow(4, th5) && strict) {
        noteLimit(4, th5);
        return failJoint(info, 5, kLimitText[4]);
    }
    out[4] = th5;

    // Joint 6.
    if (!nullType && !m_row->virtualSixthAngle) {
        double th6 = kinangle::nearest(ref[5], has6 ? angle6 : ref[5]);
        const double nearest6 = th6;
        bool inside = inWindow(5, th6);
        if (!inside && usePosture) {
            th6 = th6 > 0.0 ? th6 - KIN_TWO_PI : th6 + KIN_TWO_PI;
            inside = inWindow(5, th6);
        }
        if (!inside && strict) {
            noteLimit(5, nearest6);
            if (info && !info->atLimit && usePosture) noteLimit(5, th6);
            return failJoint(info, 6, kLimitText[5]);
        }
        out[5] = th6;
    } else if (m_row->virtualSixthAngle) {
        // The five-axis arm cannot turn the sixth angle; the model carries it instead.
        const double c6 = has6 ? angle6 : m_virtualSixthAngle;
        const double th6 = kinangle::nearest(m_virtualSixthAngle, c6);
        if (std::isfinite(th6)) m_virtualSixthAngle = th6;
    }
    return RBTINTERF_NO_ERROR;
}

uint32_t RobotModel::failJoint(SixAxisPassInfo* info, int joint, const char* text)
{
    if (!info) return reportFailure(joint, text);
    if (!info->failText) {
        info->failedJoint = joint;
        info->failText = text;
    }
    return KIN_NO_SOLUTION;
}

uint32_t RobotModel::verifyOffsetWristSolution(const JointVector& out, SixAxisPassInfo& info, bool converged) const
{
    if (!converged) {
        if (info.joint1Clamped) return failJoint(&info, 1, kUnreachable1);
        if (info.joint3Clamped) return failJoint(&info, 3, kUnreachable3);
        return failJoint(&info, 0, kNotReached);
    }
    const int outside = firstJointOutsideWindow(out);
    return outside < 0 ? RBTINTERF_NO_ERROR : failJoint(&info, outside + 1, kLimitText[outside]);
}

int RobotModel::firstJointOutsideWindow(const JointVector& q) const
{
    static const int order[6] = {0, 2, 1, 3, 4, 5};
    for (int i : order)
        if (i < q.size() && !jointInWindow(i, q[i])) return i;
    return -1;
}

int RobotModel::firstUncoveredGeneralRow() const
{
    // R_NULL is solved with zero lengths whatever its table holds.
    if (!robotTypeChosen(m_robotType)) return 0;
    const int joints = m_row->ikJointCount;
    if (axisCount() != joints) return 0;  // refused per solve as a size mismatch
    struct Layout {
        Axis::Twist twist;
        double theta;  // joint offset, rad; axis 5 may also have pi/2
        bool aFree, dFree;
    };
    static const Layout layout[6] = {
        {Axis::TWIST_PLUS_90, 0.0, true, true},   {Axis::TWIST_ZERO, KIN_HALF_PI, true, true},
        {Axis::TWIST_PLUS_90, 0.0, true, false},  {Axis::TWIST_PLUS_90, 0.0, false, true},
        {Axis::TWIST_MINUS_90, 0.0, false, true}, {Axis::TWIST_ZERO, 0.0, false, true},
    };
    auto near = [](double x, double y) { return std::fabs(std::remainder(x - y, KIN_TWO_PI)) <= LINK_TOLERANCE; };
    for (int i = 0; i < joints; ++i) {
        const Axis* ax = axisAt(i).get();
        if (!ax) return i + 1;
        const Layout& l = layout[i];
        const bool thetaOk = near(ax->theta, l.theta) || (i == 4 && near(ax->theta, KIN_HALF_PI));
        // The five-axis arm's closed form has no axis-5 offset.
        const bool dFree = l.dFree && !(i == 4 && joints == 5);
        if (ax->twist() != l.twist || !thetaOk || (!l.aFree && std::fabs(ax->a) > LINK_TOLERANCE) ||
            (!dFree && std::fabs(ax->d) > LINK_TOLERANCE))
            return i + 1;
        // Without an upper arm the elbow equation divides by zero.
        if (i == 1 && !(std::fabs(ax->a) > LINK_TOLERANCE)) return i + 1;
    }
    return 0;
}

bool RobotModel::toolAt(const JointVector& q, Matrix4& tool) const
{
    double chain[3][4];
    uint32_t code = RBTINTERF_NO_ERROR;
    if (!chainTransform(q, false, chain, code)) return false;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) tool(r, c) = chain[r][c];
    tool.row(3) << 0.0, 0.0, 0.0, 1.0;
    if (!m_toolIsIdentity) tool = tool * m_toolTransMatrix;
    return true;
}

bool RobotModel::toolError(const JointVector& q, const Matrix4& target, Eigen::Matrix<double, 6, 1>& error) const
{
    Matrix4 reached;
    if (!toolAt(q, reached)) return false;
    error.head<3>() = target.block<3, 1>(0, 3) - reached.block<3, 1>(0, 3);
    const Eigen::AngleAxisd turn(Matrix3(target.topLeftCorner<3, 3>() * reached.topLeftCorner<3, 3>().transpose()));
    error.tail<3>() = turn.angle() * turn.axis();
    return error.allFinite();
}

bool RobotModel::reachesTarget(const JointVector& q, const Matrix4& target) const
{
    Matrix4 reached;
    if (!toolAt(q, reached)) return false;
    // |R1 - R2| (Frobenius) is 2 sqrt(2) sin(angle / 2): at most sqrt(2) times the angle, and
    // no inverse trigonometry on the path of every solve.
    const double turn = (target.topLeftCorner<3, 3>() - reached.topLeftCorner<3, 3>()).norm();
    return (target.block<3, 1>(0, 3) - reached.block<3, 1>(0, 3)).norm() <= REACH_POSITION_MM &&
           turn <= std::sqrt(2.0) * REACH_ORIENTATION_RAD;
}

void RobotModel::toolJacobian(const JointVector& q, Eigen::Matrix<double, 6, 6>& jac) const
{
    const int n = axisCount();
    Matrix4 t = Matrix4::Identity();
    Eigen::Vector3d origin[6], axis[6];
    for (int i = 0; i < n; ++i) {
        const Axis& ax = *axisAt(i);
        axis[i] = t.block<3, 1>(0, 2);
        origin[i] = t.block<3, 1>(0, 3);
        t = t * calcDHLinkMatrix(ax.alpha, ax.a, ax.theta + q[i], ax.d);
    }
    // The five-axis arm's virtual sixth angle turns about axis 5's z at the flange.
    for (int i = n; i < 6; ++i) {
        axis[i] = t.block<3, 1>(0, 2);
        origin[i] = t.block<3, 1>(0, 3);
    }
    const Eigen::Vector3d tip = (t * m_toolTransMatrix).block<3, 1>(0, 3);
    for (int i = 0; i < 6; ++i) {
        jac.block<3, 1>(0, i) = axis[i].cross(tip - origin[i]) / 1000.0;
        jac.block<3, 1>(3, i) = axis[i];
    }
}

bool RobotModel::newtonToTarget(const Matrix4& target, JointVector& q)
{
    const int n = axisCount();
    const bool virtualSixth = m_row->virtualSixthAngle;
    if (n + (virtualSixth ? 1 : 0) != 6) return false;
    // Damped Newton (Levenberg-Marquardt): the damping falls while steps succeed and rises when
    // one fails, so that it is Newton next to a solution and a short gradient step elsewhere.
    // Positions in metres so that both halves of the error weigh alike.
    auto errorAt = [&](const JointVector& x, Eigen::Matrix<double, 6, 1>& e) {
        if (!toolError(x, target, e)) return false;
        e.head<3>() /= 1000.0;
        return true;
    };
    auto within = [](const Eigen::Matrix<double, 6, 1>& e) {
        return e.head<3>().norm() * 1000.0 <= REACH_POSITION_MM && e.tail<3>().norm() <= REACH_ORIENTATION_RAD;
    };
    Eigen::Matrix<double, 6, 1> e;
    if (!errorAt(q, e)) return false;
    double cost = e.squaredNorm();
    double damping = NEWTON_DAMPING_START;
    Eigen::Matrix<double, 6, 6> jac;
    toolJacobian(q, jac);
    for (int step = 0; step < NEWTON_STEPS; ++step) {
        const Eigen::Matrix<double, 6, 6> normal =
            jac.transpose() * jac + damping * Eigen::Matrix<double, 6, 6>::Identity();
        Eigen::Matrix<double, 6, 1> dq = normal.ldlt().solve(jac.transpose() * e);
        const double largest = dq.cwiseAbs().maxCoeff();
        if (!std::isfinite(largest)) break;
        if (largest > NEWTON_MAX_STEP) dq *= NEWTON_MAX_STEP / largest;
        JointVector trial(q);
        for (int i = 0; i < n; ++i) trial[i] += dq[i];
        const double sixthBefore = m_virtualSixthAngle;
        if (virtualSixth) m_virtualSixthAngle += dq[n];
        Eigen::Matrix<double, 6, 1> trialError;
        const bool formed = errorAt(trial, trialError);
        const double trialCost = formed ? trialError.squaredNorm() : HUGE_VAL;
        if (!(trialCost < cost)) {
            m_virtualSixthAngle = sixthBefore;
            // Within the tolerances and no step gains: rounding is all that is left.
            if (within(e) || damping >= NEWTON_DAMPING_MAX) break;
            damping *= 10.0;
            continue;
        }
        const bool slowing = trialCost > NEWTON_PROGRESS * cost;
        q = trial;
        e = trialError;
        cost = trialCost;
        damping = std::max(damping / 10.0, NEWTON_DAMPING_MIN);
        if (within(e) && slowing) break;
        toolJacobian(q, jac);
    }
    return within(e);
}

uint32_t RobotModel::calcInverseKinGeneral(const Matrix4& target, const JointVector& ref, JointVector& out,
                                           IkConfig* config, uint8_t usePosture)
{
    // ref may be the caller's out vector: the passes read it while they write out. Copied only
    // then, and the target taken as it is under an identity tool: both on every solve.
    JointVector aliasCopy;
    if (&ref == &out) aliasCopy = ref;
    const JointVector& reference = &ref == &out ? aliasCopy : ref;
    Matrix4 scratch;
    const Matrix4& f = withoutTool(target, scratch);
    const double sixthBefore = m_virtualSixthAngle;
    SixAxisPassInfo info;
    const uint32_t code = closedFormGeneral(f, reference, out, config, usePosture, info);
    if (code != RBTINTERF_NO_ERROR && code != KIN_NO_SOLUTION) return code;
    if (code == RBTINTERF_NO_ERROR && reachesTarget(out, target)) return code;

    // The closed form is exact only up to rounding, which grows next to a singularity, and its
    // nearest-candidate choice can take the other elbow there; Newton steps from its answer or
    // from the reference reach the target. Only a link table it covers is refined: on any other
    // the closed form answers another arm.
    if (firstUncoveredGeneralRow() == 0 && robotTypeChosen(m_robotType)) {
        // Seeds: the closed form's own answer, its answers with clamping for either shoulder and
        // elbow, the reference. The solution next to the reference wins.
        const double sixthAfter = m_virtualSixthAngle;
        JointVector best;
        double bestSixth = sixthBefore, bestDistance = HUGE_VAL;
        constexpr int SEEDS = 6;
        for (int s = 0; s < SEEDS; ++s) {
            JointVector q(out);
            m_virtualSixthAngle = s == 0 ? sixthAfter : sixthBefore;
            if (s == 0 && code != RBTINTERF_NO_ERROR && !info.complete) continue;
            if (s >= 1 && s <= 4) {
                SixAxisPassInfo seed;
                seed.seedOnly = true;
                seed.otherShoulder = s >= 3;
                seed.otherElbow = s % 2 == 0;
                if (closedFormGeneral(f, reference, q, config, usePosture, seed) != RBTINTERF_NO_ERROR &&
                    !seed.complete)
                    continue;
            }
            if (s == SEEDS - 1) q = reference;
            if (!newtonToTarget(target, q) || !postureKept(q, config, usePosture) || firstJointOutsideWindow(q) >= 0)
                continue;
            double distance = 0.0;
            for (int i = 0; i < q.size(); ++i)
                distance = std::max(distance, std::fabs(std::remainder(q[i] - reference[i], KIN_TWO_PI)));
            // Only the closed form's own answer may be far from the reference: another branch
            // found here would be a jump of the arm that the closed form did not choose.
            if (s != 0 && distance > RESCUE_RADIUS) continue;
            if (distance < bestDistance) {
                best = q;
                bestSixth = m_virtualSixthAngle;
                bestDistance = distance;
            }
        }
        if (bestDistance < HUGE_VAL) {
            out = best;
            m_virtualSixthAngle = bestSixth;
            return RBTINTERF_NO_ERROR;
        }
    }
    m_virtualSixthAngle = sixthBefore;
    if (!info.failText) return reportFailure(0, kNotReached);
    return reportFailure(info.failedJoint, info.failText);
}

uint32_t RobotModel::calcInverseKinGeneralQuick(const Matrix4& target, const JointVector& ref, JointVector& out,
                                                IkConfig* config, uint8_t usePosture)
{
    JointVector aliasCopy;
    if (&ref == &out) aliasCopy = ref;
    const JointVector& reference = &ref == &out ? aliasCopy : ref;
    Matrix4 scratch;
    const Matrix4& f = withoutTool(target, scratch);
    const double sixthBefore = m_virtualSixthAngle;
    // Failures stay in info: recorded, never printed.
    SixAxisPassInfo info;
    const uint32_t code = closedFormGeneral(f, reference, out, config, usePosture, info);
    if (code != RBTINTERF_NO_ERROR && code != KIN_NO_SOLUTION) return code;
    if (code == RBTINTERF_NO_ERROR && reachesTarget(out, target)) return code;
    m_virtualSixthAngle = sixthBefore;
    // A whole answer that misses (rounding next to a singularity), a whole refined one or a joint
    // at its very limit: the full solve's Newton steps may still reach, only they can tell.
    if (!(code == RBTINTERF_NO_ERROR || info.complete || info.atLimit)) return KIN_NO_SOLUTION;
    const bool refinable = firstUncoveredGeneralRow() == 0 && robotTypeChosen(m_robotType);
    return refinable ? KIN_QUICK_UNDECIDED : KIN_NO_SOLUTION;
}

uint32_t RobotModel::closedFormGeneral(const Matrix4& f, const JointVector& reference, JointVector& out,
                                       IkConfig* config, uint8_t usePosture, SixAxisPassInfo& info)
{
    const double zero[3] = {0.0, 0.0, 0.0};
    uint32_t code = sixAxisPass(f, reference, out, zero, 1, config, usePosture, &info);

    const double d5 = axisCount() > 4 ? links()[4]->d : 0.0;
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
        info.joint1Clamped = info.joint3Clamped = false;
        code = sixAxisPass(f, reference, out, wrist, pass, config, usePosture, &info);
        if (code != RBTINTERF_NO_ERROR) return code;
    }
    info.complete = true;
    // The passes of an offset wrist clamp instead of failing: an unreached flange or a joint
    // outside its window must not be reported as a solution.
    return verifyOffsetWristSolution(out, info, converged);
}
