// Closed-form inverse kinematics of the six-revolute arms whose wrist is not spherical: joints 2,
// 3 and 4 turn about parallel axes and the wrist carries offsets along axes 5 and 6 (the
// offset-wrist arm and the spray arm). Lengths are metres inside; joints direction-scaled.
#include <cmath>
#include <limits>

#include "kinematics/fast_atan2.h"
#include "kinematics/inverse_kin_shared.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"

namespace {

// Below this the approach vector is perpendicular to the arm plane: no wrist centre follows.
constexpr double PERPENDICULAR = 0.0001;
// The wrist reaches the orientation when axis 4 stays this close to perpendicular to it.
constexpr double RESIDUAL = 1e-6;

const char* const kPerpendicular = "theta3 exceeds pos limit.5axis==90";
const char* const kOrientationUnreachable = "theta2 exceeds pos not reachable";

// A failed test of one attempt: its joint (1-based), its text, and whether the other shoulder
// may still be tried.
struct Failure {
    int joint;
    const char* text;
    bool retry;
};
constexpr Failure SOLVED{0, nullptr, false};

constexpr double ANY = std::numeric_limits<double>::quiet_NaN();

}  // namespace

int firstUncoveredRow(const RobotModel& model, const LinkLayout* layout, int rows)
{
    if (model.axisCount() != rows) return 0;  // refused per solve as a size mismatch
    auto near = [](double x, double y) { return std::fabs(std::remainder(x - y, KIN_TWO_PI)) <= LAYOUT_TOLERANCE; };
    for (int i = 0; i < rows; ++i) {
        const Axis* ax = model.axisAt(i).get();
        if (!ax) return i + 1;
        const LinkLayout& l = layout[i];
        if (ax->twist() != l.twist || (!std::isnan(l.theta) && !near(ax->theta, l.theta)) ||
            (l.aZero && std::fabs(ax->a) > LAYOUT_TOLERANCE) || (l.dZero && std::fabs(ax->d) > LAYOUT_TOLERANCE))
            return i + 1;
    }
    return 0;
}

namespace {

constexpr LinkLayout kOffsetWristLayout[6] = {
    {Axis::TWIST_PLUS_90, 0.0, false, false},         {Axis::TWIST_ZERO, KIN_HALF_PI, false, false},
    {Axis::TWIST_ZERO, -KIN_HALF_PI, false, true},    {Axis::TWIST_PLUS_90, KIN_HALF_PI, true, true},
    {Axis::TWIST_MINUS_90, KIN_HALF_PI, true, false}, {Axis::TWIST_ZERO, 0.0, true, false},
};
// The spray arm's closed form reads the joint offsets of axes 3 and 4 and needs only their sum.
constexpr LinkLayout kSprayLayout[6] = {
    {Axis::TWIST_PLUS_90, 0.0, false, false},
    {Axis::TWIST_ZERO, KIN_HALF_PI, false, false},
    {Axis::TWIST_ZERO, ANY, false, true},
    {Axis::TWIST_PLUS_90, ANY, true, true},
    {Axis::TWIST_PLUS_90, KIN_HALF_PI, true, false},
    {Axis::TWIST_ZERO, 0.0, true, false},
};

}  // namespace

int RobotModel::firstUncoveredOffsetWristRow() const
{
    if (m_robotType == R_SIXAXIS_SPRAY_QMV) {
        const int row = firstUncoveredRow(*this, kSprayLayout, 6);
        if (row != 0 || axisCount() != 6) return row;
        const double sum = axisAt(2)->theta + axisAt(3)->theta;
        return std::fabs(std::remainder(sum + KIN_HALF_PI, KIN_TWO_PI)) <= LAYOUT_TOLERANCE ? 0 : 4;
    }
    return firstUncoveredRow(*this, kOffsetWristLayout, 6);
}

uint32_t RobotModel::calcInverseKinSixAxisOffset(const Matrix4& target, const JointVector& ref, JointVector& out,
                                                 uint8_t usePosture)
{
    return offsetWristArm(target, ref, out, usePosture, false);
}

uint32_t RobotModel::calcInverseKinSpray(const Matrix4& target, const JointVector& ref, JointVector& out,
                                         uint8_t usePosture)
{
    return offsetWristArm(target, ref, out, usePosture, true);
}

uint32_t RobotModel::offsetWristArm(const Matrix4& target, const JointVector& ref, JointVector& out, uint8_t usePosture,
                                    bool spray)
{
    if (ref.size() != 6 || out.size() != 6 || axisCount() != 6) return KIN_SIZE_MISMATCH;
    for (int i = 0; i < 6; ++i)
        if (!axisAt(i)) return KIN_SIZE_MISMATCH;
    // ref may be the caller's out vector, which the attempts write.
    const JointVector r(ref);  // NOLINT(performance-unnecessary-copy-initialization)
    Matrix4 scratch;
    const Matrix4& f = withoutTool(target, scratch);
    const double d1 = axisAt(0)->d / 1000.0, d2 = axisAt(1)->d / 1000.0;
    const double d5 = axisAt(4)->d / 1000.0, d6 = axisAt(5)->d / 1000.0;
    const double a1 = axisAt(0)->a / 1000.0, a2 = axisAt(1)->a / 1000.0, a3 = axisAt(2)->a / 1000.0;
    const double off3 = spray ? axisAt(2)->theta : 0.0, off4 = spray ? axisAt(3)->theta : 0.0;
    const double px = f(0, 3) / 1000.0, py = f(1, 3) / 1000.0, pz = f(2, 3) / 1000.0;
    const double nx = f(0, 0), ny = f(1, 0), nz = f(2, 0);
    const double ox = f(0, 1), oy = f(1, 1), oz = f(2, 1);
    const double ax = f(0, 2), ay = f(1, 2), az = f(2, 2);

    // Joint 1 from the flange point, one candidate on each side of the shoulder offset.
    const double wx = px - d6 * ax, wy = py - d6 * ay;
    const double r2 = wx * wx + wy * wy - d2 * d2;
    if (!(r2 >= 0.0)) return failJoint(nullptr, 1, kUnreachable1);
    const double s = std::sqrt(r2), azimuth = kinfast::atan2(-wy, wx);
    const double shoulderA = kinfast::atan2(d2, s) - azimuth, shoulderB = kinfast::atan2(d2, -s) - azimuth;

    auto attempt = [&](double th1) -> Failure {
        if (!jointInWindow(0, th1)) return {1, kLimitText[0], true};
        out[0] = th1;
        const double c1 = std::cos(th1), s1 = std::sin(th1);
        // The arm plane: the approach's component along the arm and the flange point in it.
        const double ar = ax * c1 + ay * s1;
        const double zeta = pz - d1 - d6 * az;
        const double rho = c1 * px + s1 * py - a1 - ar * d6;
        const double m2 = az * az + ar * ar;
        if (!(m2 >= PERPENDICULAR)) return {3, kPerpendicular, false};
        const double m = std::sqrt(m2);

        // Joint 3: the centre of joint 4 lies d5 to either side of the flange point.
        const double side = spray ? -1.0 : 1.0;
        const double cx[2] = {rho + side * d5 * az / m, rho - side * d5 * az / m};
        const double cz[2] = {zeta - side * d5 * ar / m, zeta + side * d5 * ar / m};
        double elbow[2] = {0.0, 0.0};
        bool reach[2] = {false, false};
        for (int k = 0; k < 2; ++k) {
            const double kk = (cx[k] * cx[k] + cz[k] * cz[k] - a2 * a2 - a3 * a3) / (2.0 * a2 * a3);
            // A NaN cosine (zero link) reaches nothing.
            reach[k] = std::fabs(kk) <= 1.0;
            if (!reach[k]) continue;
            const double e = kinfast::atan2(std::sqrt(1.0 - kk * kk), kk);
            elbow[k] =
                spray ? nearestAngle(r[2], e - off3, -e - off3) : nearestAngle(r[2], KIN_HALF_PI + e, KIN_HALF_PI - e);
        }
        double th3;
        if (reach[0])
            th3 = reach[1] ? nearestAngle(r[2], elbow[0], elbow[1]) : elbow[0];
        else if (reach[1])
            th3 = elbow[1];
        else
            return {3, kPerpendicular, true};
        if (!jointInWindow(2, th3)) return {3, kLimitText[2], true};
        out[2] = th3;

        // Joint 2: the centre of joint 4 on the circle of radius d5 around the flange point.
        const double phase = spray ? th3 + off3 : th3 - KIN_HALF_PI;
        const double bigP = a3 + a2 * std::cos(phase), bigQ = a2 * std::sin(phase);
        const double e = 2.0 * zeta * bigQ - 2.0 * rho * bigP;
        const double g = 2.0 * rho * bigQ + 2.0 * zeta * bigP;
        const double h = d5 * d5 - zeta * zeta - rho * rho - bigP * bigP - bigQ * bigQ;
        const double disc = g * g + e * e - h * h;
        if (!(disc >= 0.0)) return {2, kUnreachable2, false};
        const double shift = spray ? phase + KIN_HALF_PI : th3;
        const double cand2A = kinfast::atan2(e, g) - kinfast::atan2(h, std::sqrt(disc)) - shift;
        const double cand2B = kinfast::atan2(e, g) - kinfast::atan2(h, -std::sqrt(disc)) - shift;
        auto wristTurn = [&](double th2) {
            const double t = spray ? off3 + th2 + th3 + KIN_HALF_PI : th2 + th3;
            const double st = std::sin(t), ct = std::cos(t);
            const double u = zeta * st + rho * ct - bigP, v = rho * st - zeta * ct - bigQ;
            const double cand = std::fabs(u) >= TINY || std::fabs(v) >= TINY
                                    ? kinfast::atan2(u, v) - (spray ? off4 : KIN_HALF_PI)
                                    : r[3];
            return kinangle::nearest(r[3], cand);
        };
        // How far axis 4 is from perpendicular to the approach: zero when the wrist can match it.
        auto residual = [&](double th2, double th4) {
            const double t = th2 + th3 + th4 + (spray ? 0.0 : KIN_HALF_PI);
            return ar * std::sin(t) - az * std::cos(t);
        };
        double th2 = spray ? nearestAngle(r[1], cand2A, cand2B) : kinangle::nearest(r[1], cand2A);
        double th4 = wristTurn(th2);
        double res = residual(th2, th4);
        if (!(std::fabs(res) <= RESIDUAL)) {
            th2 = spray ? fartherAngle(r[1], cand2A, cand2B) : kinangle::nearest(r[1], cand2B);
            th4 = wristTurn(th2);
            res = residual(th2, th4);
        }
        if (!jointInWindow(1, th2)) return {2, kLimitText[1], true};
        if (!(std::fabs(res) <= RESIDUAL)) return {2, kOrientationUnreachable, false};
        out[1] = th2;
        if (!jointInWindow(3, th4)) return {4, kLimitText[3], true};
        out[3] = th4;

        // Joints 5 and 6 from the orientation left to the wrist.
        const double t = th2 + th3 + th4 + (spray ? 0.0 : KIN_HALF_PI);
        const double st = std::sin(t), ct = std::cos(t);
        const double x5 = ar * ct + az * st;
        const double y5 = spray ? ay * c1 - ax * s1 : ax * s1 - ay * c1;
        double cand5 = r[4];
        if (std::fabs(x5) >= TINY || std::fabs(y5) >= TINY)
            cand5 = (spray ? kinfast::atan2(x5, y5) : kinfast::atan2(-x5, y5)) - KIN_HALF_PI;
        const double th5 = kinangle::nearest(r[4], cand5);
        if (!jointInWindow(4, th5)) return {5, kLimitText[4], true};
        out[4] = th5;
        const double nArm = nx * c1 + ny * s1, oArm = ox * c1 + oy * s1;
        const double y6 = spray ? nArm * st - nz * ct : nz * ct - nArm * st;
        const double x6 = spray ? oArm * st - oz * ct : oz * ct - oArm * st;
        const double cand6 = std::fabs(y6) >= TINY || std::fabs(x6) >= TINY ? kinfast::atan2(y6, x6) : r[5];
        const double th6 = kinangle::nearest(r[5], cand6);
        if (!jointInWindow(5, th6)) return {6, kLimitText[5], true};
        out[5] = th6;
        return SOLVED;
    };

    // The farther shoulder is tried once, and only when the caller allows it.
    bool retry = usePosture != 0;
    double th1 = nearestAngle(r[0], shoulderA, shoulderB);
    for (;;) {
        const Failure failure = attempt(th1);
        if (failure.joint == 0) return RBTINTERF_NO_ERROR;
        if (!failure.retry || !retry) return failJoint(nullptr, failure.joint, failure.text);
        retry = false;
        th1 = fartherAngle(r[0], shoulderA, shoulderB);
    }
}
