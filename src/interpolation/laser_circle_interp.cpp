// The laser hole: a half-circle lead-in from the hole's centre out to its contour, then once
// round the contour and on by the overlap, the tool keeping the start orientation throughout.
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_math.h"
#include "kinematics/robot_model.h"

namespace {

constexpr double kLaserMinChord = 0.1;  // mm
constexpr double kLaserMinAngle = 0.0017453292519943296;  // 0.1 degree
constexpr double kLaserMaxAngle = 3.139847324337799;  // 179.9 degrees

// Turns a point given in the frame's own axes into base coordinates; the fourth component 1 makes
// the frame's origin count.
Eigen::Vector3d pointOfFrame(const Matrix4& frame, double x, double y, double z)
{
    const Eigen::Vector4d p = frame * Eigen::Vector4d(x, y, z, 1.0);
    return p.head<3>();
}

// Tells whether three points define a circle: p1 must keep its distance from the other two, and
// the angle at p1 must not be so flat that the points lie on a line. The hole's circles give 45
// degrees there. The lead-in's first chord is 0.707 r, so a radius below about 0.1414 mm is
// refused.
bool usableCircle(const Eigen::Vector3d& p1, const Eigen::Vector3d& p2, const Eigen::Vector3d& p3)
{
    const Eigen::Vector3d a = p1 - p2, b = p1 - p3;
    if (a.norm() < kLaserMinChord || b.norm() < kLaserMinChord) return false;
    // Rounding can push the quotient just past 1, where acos would return NaN; hence the clamp.
    const double c = std::max(-1.0, std::min(1.0, a.dot(b) / (a.norm() * b.norm())));
    const double angle = std::fabs(std::acos(c));
    return angle >= kLaserMinAngle && angle <= kLaserMaxAngle;
}

// One ramp of the path parameter from (s0, v0) to speed v1 over N cycles, appending the values
// at k = first .. N. Quintic ramps end on s1; constant-acceleration ones where their speeds take
// them. A ramp of no cycle appends nothing (k = 0 alone when first is 0).
void appendRamp(int mode, double s0, double s1, double v0, double v1, int N, double dt, int first,
                std::deque<double>& out)
{
    const double T = N * dt;
    if (N <= 0) {
        if (first == 0) out.push_back(s0);
        return;
    }
    if (mode == PROFILE_QUINTIC) {
        QuinticCoeffs c;
        InterpMath::calcQuinticPoly(s0, s1, v0, v1, 0.0, 0.0, T, c);
        for (int k = first; k <= N; ++k) {
            double s = 0.0;
            InterpMath::evalQuinticPoly(k * dt, c, &s, nullptr, nullptr, nullptr);
            out.push_back(s);
        }
    } else {
        QuadraticCoeffs c;
        InterpMath::calcQuadraticPoly(s0, s1, v0, v1, T, c);
        for (int k = first; k <= N; ++k) {
            double s = 0.0;
            InterpMath::evalQuadraticPoly(k * dt, c, &s);
            out.push_back(s);
        }
    }
}

// Whole cycles that fit into the time, the fraction dropped: 0.25 s at 0.004 s gives 62. Zero,
// negative and non-finite quotients, such as from a division by zero, give 0 before the cast to
// int.
int cycles(double seconds, double dt)
{
    const double n = seconds / dt;
    return std::isfinite(n) && n > 0.0 ? static_cast<int>(n) : 0;
}

}  // namespace

// Plans the lead-in and the circle as values of a path parameter s from 0 towards 1, which one
// local function turns into joint points. The second part starts from the first one's last stored
// point. Queues and poses are emptied once the arguments have passed, and a later failure leaves
// the points stored so far in the queues.
uint32_t Interpolation::calcLaserCircleInterp(const JointVector& startPose, const JointVector& startJointsRad,
                                              double radius, double overlap, double cycle, double speed, double acc,
                                              double dec, int mode, AxisPointSet& buffers,
                                              std::deque<JointVector>* poses)
{
    RobotModel& m = *model;
    const int n = m.axisCount();
    const int poseSize = n > 6 ? 7 : 6;
    if (startPose.size() != poseSize || startJointsRad.size() < n) return INTERP_PROFILE_OR_SIZE;
    for (int i = 0; i < poseSize; ++i)
        if (!std::isfinite(startPose[i])) return INTERP_PROFILE_OR_SIZE;
    // Values that would give an endless or undefined profile, and the ramp kinds there are.
    const bool finiteArgs = std::isfinite(radius) && std::isfinite(overlap) && std::isfinite(cycle) &&
                            std::isfinite(speed) && std::isfinite(acc) && std::isfinite(dec);
    // dec may carry either sign, as only its magnitude is used later; zero would mean a stop that
    // never ends.
    if (!finiteArgs || !(radius > 0.0) || !(cycle > 0.0) || !(speed > 0.0) || !(acc > 0.0) || dec == 0.0 ||
        (mode != PROFILE_QUINTIC && mode != PROFILE_CONST_ACC))
        return INTERP_PROFILE_OR_SIZE;
    const double dt = cycle;
    const double r = radius;

    const Matrix4 F = m.poseToMatrix(startPose);
    const Eigen::Vector3d O(startPose[0], startPose[1], startPose[2]);
    Eigen::Quaterniond qS(m.eulerToRotMatrix(startPose[3], startPose[4], startPose[5]));
    qS.normalize();
    const Eigen::Matrix3d RS = qS.toRotationMatrix();
    const double redundancy = poseSize == 7 ? startPose[6] : 0.0;

    // Reference for the inverse kinematics and the speed check, in radians. It is shared by both
    // parts, so the circle's first point is solved and checked against the lead-in's last one.
    JointVector ref(n, 0.0);
    for (int i = 0; i < n; ++i) ref[i] = startJointsRad[i];
    resetPointSet(buffers, n);
    if (poses) poses->clear();
    JointVector q(n, 0.0);
    // Stores the points of one part: centre C, radius vector u, normal N, total angle of s = 1.
    const auto store = [&](const std::deque<double>& params, const Eigen::Vector3d& C, const Eigen::Vector3d& u,
                           const Eigen::Vector3d& N, double total) -> uint32_t {
        for (const double s : params) {
            Matrix4 t = Matrix4::Identity();
            t.block<3, 3>(0, 0) = RS;
            // Turns the radius vector about the normal: s = 0 gives the part's start C + u, and s
            // = 0.5 with a total of pi gives a quarter turn.
            t.block<3, 1>(0, 3) = C + Eigen::AngleAxisd(total * s, N) * u;
            uint32_t code = m.checkRectLimit(JointVector{t(0, 3), t(1, 3), t(2, 3)});
            rectLimit.store(code, std::memory_order_relaxed);
            if (code != RANGE_NOOVERLIMIT) return code;
            // q begins as the reference, so joints the solver does not write show no movement in
            // the speed check below. That check comes before the solver's result is looked at, so
            // its code wins if both fail.
            q = ref;
            const uint32_t ik = m.calcInverseKinFrame(t, poseSize, redundancy, ref, q, IkConfig{}, 0);
            code = m.checkJointSpeed(ref, q, dt, n);
            speedLimit.store(code, std::memory_order_relaxed);
            if (code != SPEED_NOOVERLIMIT) return code;
            if (ik != RBTINTERF_NO_ERROR) {
                if (poses) poses->clear();
                return ik;
            }
            if (poses) {
                JointVector pose = m.matrixToPose(t);
                if (poseSize == 7) {
                    pose.resize(7);
                    pose[6] = redundancy;
                }
                poses->push_back(pose);
            }
            // Queues take degrees while ref and q stay in radians. A pose, if wanted, was added
            // just before, so both outputs grow together.
            for (int i = 0; i < n; ++i) buffers[static_cast<std::size_t>(i)]->push_back(q[i] * DEG_PER_RAD);
            std::swap(ref, q);
            if (m.stopPlanFlag()) return PLAN_STOPPED;
        }
        return RBTINTERF_NO_ERROR;
    };

    // Lead-in: the half circle through the centre, (r/2, r/2, 0) and (r, 0, 0) of the start frame.
    const Eigen::Vector3d A = pointOfFrame(F, r / 2.0, r / 2.0, 0.0), B = pointOfFrame(F, r, 0.0, 0.0);
    // The three points lie on a circle of radius r/2 about (r/2, 0, 0). It reaches (r, 0, 0)
    // moving towards -y, which is also how the main circle leaves that point, so the path has no
    // corner there.
    if (!usableCircle(O, A, B)) return INTERP_NO_ARC;
    double c1[3];
    double o[3] = {O.x(), O.y(), O.z()}, a3[3] = {A.x(), A.y(), A.z()}, b3[3] = {B.x(), B.y(), B.z()};
    calcCircleCenter(o, a3, b3, c1);
    const Eigen::Vector3d C1(c1[0], c1[1], c1[2]);
    const Eigen::Vector3d u1 = O - C1, w1 = A - C1;
    double n1[3];
    // The normal is taken from the start and the middle point, whose radius vectors stand at about
    // 90 degrees. The end point lies opposite the start and would give no usable normal.
    calcUnitNormal(u1.data(), w1.data(), n1);
    const Eigen::Vector3d N1(n1[0], n1[1], n1[2]);
    const double R1 = u1.norm();
    if (!std::isfinite(R1) || !(R1 > 0.0)) return INTERP_NO_ARC;
    const double omega = speed / R1, alpha = acc / R1;

    std::deque<double> s;
    double omegaE = omega;
    // Accelerating from rest over the half circle reaches sqrt(2 · pi · alpha). If the wanted
    // speed is higher, the whole lead-in is one ramp and the circle has to go on accelerating.
    // With r = 10, speed 100 and acc 1000, omega is 20 and the bound 35.4, so the lead-in has a
    // cruise.
    const bool shortLeadIn = omega > std::sqrt(2.0 * KIN_PI * alpha);
    if (shortLeadIn) {
        const int N1c = cycles(std::sqrt(2.0 * KIN_PI / alpha), dt);
        // The speed reached in whole cycles, a little below the ideal one. With alpha = 200 the
        // ideal time is 0.1772 s; at 0.004 s that is 44 cycles and 35.2 rad/s.
        omegaE = alpha * N1c * dt;
        appendRamp(mode, 0.0, 1.0, 0.0, omegaE / KIN_PI, N1c, dt, 0, s);
    } else {
        const double thetaA = omega * omega / (2.0 * alpha);
        const int NA = cycles(omega / alpha, dt);
        const double TA = NA * dt;
        const int NC = cycles((KIN_PI - thetaA) / omega, dt);
        // Speeds are divided by pi because s = 1 stands for the half turn. This ramp begins at k =
        // 0 and so puts at least one value into s, which s.back() below relies on.
        appendRamp(mode, 0.0, (omega / KIN_PI) * TA / 2.0, 0.0, omega / KIN_PI, NA, dt, 0, s);
        for (int k = 0; k < NC; ++k) s.push_back(s.back() + (omega / KIN_PI) * dt);
    }
    uint32_t code = store(s, C1, u1, N1, KIN_PI);
    if (code != RBTINTERF_NO_ERROR) return code;

    // The main circle from where the lead-in ended, through (0, -r, 0) and (-r, 0, 0).
    JointVector joints(n, 0.0), end(poseSize, 0.0);
    // The cut to whole cycles can end the lead-in short of (r, 0, 0), so the circle starts from
    // the position the last stored joints really give. The queues hold at least the lead-in's
    // first point here.
    for (int i = 0; i < n; ++i) joints[i] = buffers[static_cast<std::size_t>(i)]->back() * RAD_PER_DEG;
    (void)m.calcForwardKin(joints, end);
    const Eigen::Vector3d PS(end[0], end[1], end[2]);
    const Eigen::Vector3d M2 = pointOfFrame(F, 0.0, -r, 0.0), E2 = pointOfFrame(F, -r, 0.0, 0.0);
    if (!usableCircle(PS, M2, E2)) return INTERP_NO_ARC;
    double c2[3];
    double ps[3] = {PS.x(), PS.y(), PS.z()}, m3[3] = {M2.x(), M2.y(), M2.z()}, e3[3] = {E2.x(), E2.y(), E2.z()};
    calcCircleCenter(ps, m3, e3, c2);
    const Eigen::Vector3d C2(c2[0], c2[1], c2[2]);
    const Eigen::Vector3d u2 = PS - C2, w2 = M2 - C2;
    double n2[3];
    calcUnitNormal(u2.data(), w2.data(), n2);
    const Eigen::Vector3d N2(n2[0], n2[1], n2[2]);
    const double R = u2.norm();
    // The overlap is a length along the contour: 5 mm at r = 10 adds 0.5 rad. A negative overlap
    // shortens the circle, as long as some angle remains.
    const double Theta = 2.0 * KIN_PI + overlap / r;
    if (!std::isfinite(R) || !(R > 0.0) || !(Theta > 0.0)) return INTERP_NO_ARC;
    const double wM = speed / R, aM = acc / R, dM = std::fabs(dec) / R;
    // Keeps the speed along the path equal across the change of radius; on about twice the radius
    // the angular speed is about half.
    const double wS = omegaE * R1 / R;  // the lead-in's end speed on this radius

    s.clear();
    if (!shortLeadIn) {
        const double TD = wM / dM, thetaD = wM * TD / 2.0;
        // A deceleration too weak to stop within the circle would need a negative cruise.
        if (thetaD > Theta) return INTERP_PROFILE_OR_SIZE;
        // With R = 10, speed 100, dec 1000 and no overlap, wM is 10 and the stop takes 0.1 s and
        // 0.5 rad. The remaining 5.78 rad last 0.578 s, which is 144 cycles at 0.004 s.
        const int NC = cycles((Theta - thetaD) / wM, dt);
        const int ND = cycles(TD, dt);
        // Starts at k = 1, since s = 0 is the lead-in's last point and already stored.
        for (int k = 1; k <= NC; ++k) s.push_back(k * (wM / Theta) * dt);
        const double s0 = s.empty() ? 0.0 : s.back();
        appendRamp(mode, s0, 1.0, wM / Theta, 0.0, ND, dt, 1, s);
    } else {
        const double thetaA = (wM * wM - wS * wS) / (2.0 * aM);
        const double thetaC = Theta - thetaA - wM * wM / (2.0 * aM);
        double peak = 0.0;
        int NA = 0, NC = 0, ND = 0;
        if (thetaC > 0.0) {
            NA = cycles((wM - wS) / aM, dt);
            NC = cycles(thetaC / wM, dt);
            peak = wS + aM * NA * dt;
            // The angles are worked out again from the peak reached in whole cycles, and the stop
            // gets what is left. If nothing is left, ND is 0 and no ramp is added.
            const double thetaA2 = (peak * peak - wS * wS) / (2.0 * aM);
            const double thetaD = Theta - thetaA2 - peak * NC * dt;
            ND = thetaD > 0.0 ? cycles(std::sqrt(2.0 * thetaD / dM), dt) : 0;
        } else {
            // The peak at which speeding up from wS and slowing to rest, both at aM, together use
            // up Theta. With wS = 17.7, aM = 100 and Theta = 6.28 it is about 28 rad/s.
            const double wP = std::sqrt(wS * wS / 2.0 + aM * Theta);
            NA = cycles((wP - wS) / aM, dt);
            peak = wS + aM * NA * dt;
            ND = cycles(peak / dM, dt);
        }
        appendRamp(mode, 0.0, (wS + peak) * NA * dt / (2.0 * Theta), wS / Theta, peak / Theta, NA, dt, 1, s);
        // s is still empty if the ramp had no cycle; the cruise then counts from 0.
        for (int k = 0; k < NC; ++k) s.push_back((s.empty() ? 0.0 : s.back()) + (peak / Theta) * dt);
        const double s0 = s.empty() ? 0.0 : s.back();
        appendRamp(mode, s0, 1.0, peak / Theta, 0.0, ND, dt, 1, s);
    }
    code = store(s, C2, u2, N2, Theta);
    if (code != RBTINTERF_NO_ERROR) return code;
    // A part without values never asks for the stop flag inside store, and the flag may also be
    // set after the last point.
    return m.stopPlanFlag() ? PLAN_STOPPED : RBTINTERF_NO_ERROR;
}
