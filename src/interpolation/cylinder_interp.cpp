// The saddle seam where a branch pipe meets a main pipe: the torch turns about the branch axis
// from the start's angle past the mid's to the end's, its height following the main pipe, the
// taught start's offset from the seam carried along in the turning seam frame.
#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>

#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_math.h"
#include "kinematics/robot_model.h"

namespace {

constexpr double CYL_TOUCH_TOLERANCE = 0.0001;  // mm^2 below zero still counted as touching
// In 1/s: a short turn whose acceleration over top speed is above this gets ramps of 1/5 = 0.2 s
// instead.
constexpr double CYL_MAX_RAMP_RATIO = 5.0;

// A zero vector comes back unchanged instead of being divided by zero.
Eigen::Vector3d cylUnitOrSame(const Eigen::Vector3d& v)
{
    const double n = v.norm();
    return n > 0.0 ? Eigen::Vector3d(v / n) : v;
}

double cylAngleBetween(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    // Clamped: rounding just beyond +-1 would make a straight or null angle NaN.
    const double c = a.dot(b) / (a.norm() * b.norm());
    // A zero-length vector makes c NaN; min then yields 1.0 and the angle is 0, so a start or end
    // on the axis shows up as no turn and is refused.
    return std::acos(std::max(-1.0, std::min(1.0, c)));
}

bool cylFinitePose(const JointVector& p, int size)
{
    if (p.size() != size) return false;
    for (int i = 0; i < size; ++i)
        if (!std::isfinite(p[i])) return false;
    return true;
}

}  // namespace

// Plans the fraction s of the sweep over time, then for each s builds the seam frame F, places the
// torch in it and solves the joints from the previous point's. Of the positions of mid and end
// only the angles about k matter: the path finishes where the seam and the carried offset lead,
// not necessarily at the taught end position.
uint32_t Interpolation::calcCylinderWeldingInterp(const JointVector& mid, const MotionRequest& request,
                                                  const PathStart& start, JointVector& endJointsRad,
                                                  AxisPointSet& buffers, std::deque<JointVector>* poses)
{
    RobotModel& m = *model;
    const int n = m.axisCount();
    const int poseSize = n >= 7 ? 7 : 6;
    const JointVector& end = request.target;
    const JointVector& first = start.pose;
    if (!cylFinitePose(mid, poseSize) || !cylFinitePose(end, poseSize) || !cylFinitePose(first, poseSize))
        return INTERP_PROFILE_OR_SIZE;
    if (start.jointsRad.size() < n) return INTERP_PROFILE_OR_SIZE;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(start.jointsRad[i])) return INTERP_PROFILE_OR_SIZE;
    const double dt = request.cycleSec, v = request.limits.speed, a = request.limits.acc, d = request.limits.dec,
                 j = request.limits.jerk;
    // The negated comparisons also catch NaN. The jerk need only be finite, since planPathVelocity
    // ignores it.
    if (!(dt > 0.0) || !(v > 0.0) || !(a > 0.0) || !(d > 0.0) || !std::isfinite(dt) || !std::isfinite(v) ||
        !std::isfinite(a) || !std::isfinite(d) || !std::isfinite(j))
        return INTERP_PROFILE_OR_SIZE;
    // For another kind planPathVelocity would report success with no points.
    if (request.profileKind != PROFILE_QUINTIC && request.profileKind != PROFILE_CONST_ACC)
        return INTERP_PROFILE_OR_SIZE;

    const Matrix4& W = m.cylinderTransMatrix();
    const double* param = m.cylinderParam();
    const double R = param[0], r = param[1], e = param[2], alpha = param[3];
    const Eigen::Vector3d origin = W.block<3, 1>(0, 3), xW = W.block<3, 1>(0, 0), k = W.block<3, 1>(0, 2);
    // Drops the part of the point along k, leaving its offset from the branch axis; this holds
    // only while k has unit length.
    const auto projection = [&](const JointVector& p) {
        const Eigen::Vector3d rel = Eigen::Vector3d(p[0], p[1], p[2]) - origin;
        return Eigen::Vector3d(rel - k.dot(rel) * k);
    };
    const Eigen::Vector3d uS = projection(first), uM = projection(mid), uE = projection(end);

    // Sweep: the signed turn about k from the start through the mid to the end.
    double theta = cylAngleBetween(uE, uS);
    const Eigen::Vector3d K1 = uS.cross(uM), K2 = uM.cross(uE), K3 = uE.cross(uS);
    // The short way from start to end is right only if mid lies on it; otherwise the turn goes the
    // other way round. Start 0, mid 45, end 90 degrees keeps theta at 90, while mid at 200 gives
    // 90 - 360 = -270, which passes -160, the same place as 200.
    if (K1.dot(K2) < 0 || K2.dot(K3) > 0 || K3.dot(K1) > 0) theta -= 2.0 * KIN_PI;
    const Eigen::Vector3d N = cylUnitOrSame(uS.cross(uE));
    const double phi = k.dot(N) < 0 ? -theta : theta;
    double gamma0 = cylAngleBetween(xW, uS);
    if (xW.cross(uS).dot(k) < 0) gamma0 = -gamma0;
    const double Rc = uS.norm();
    const double sweep = std::fabs(phi);
    // No turn, or a start on the axis, gives no angular profile.
    if (!(sweep > 0.0) || !(Rc > 0.0) || !std::isfinite(phi) || !std::isfinite(gamma0)) return INTERP_PROFILE_OR_SIZE;

    // Path limits become angular ones at the taught start's radius, not at r: 50 mm/s at 100 mm is
    // 0.5 rad/s.
    double omega = v / Rc, angAcc = a / Rc, angDec = d / Rc;
    const double angJerk = j / Rc;
    // Top speed of a turn that only speeds up and slows down, both at angAcc: each half of the
    // sweep is omega^2 / (2 * angAcc).
    const double reachable = std::sqrt(sweep * angAcc);
    if (omega > reachable) {
        if (angAcc / reachable <= CYL_MAX_RAMP_RATIO) {
            omega = reachable;
        } else {
            // For a tiny turn: sweep 0.1 rad with angAcc 10 has reachable 1 and ratio 10, so omega
            // becomes 0.5 and angAcc 2.5, which still covers 0.5^2 / 2.5 = 0.1 rad.
            omega = CYL_MAX_RAMP_RATIO * sweep;
            angAcc = angDec = CYL_MAX_RAMP_RATIO * CYL_MAX_RAMP_RATIO * sweep;
        }
    }
    std::deque<double> params;
    // Planned over 0 to 1, so the rates are divided by the sweep; s then drives angle and
    // orientation together.
    const uint32_t profile =
        planPathVelocity(0.0, 1.0, dt, std::fabs(omega / phi), std::fabs(angAcc / phi), std::fabs(angDec / phi),
                         std::fabs(angJerk / phi), request.profileKind, params, 0.0, 0.0);
    if (profile != RBTINTERF_NO_ERROR) return profile;
    if (m.stopPlanFlag()) return PLAN_STOPPED;
    resetPointSet(buffers, n);
    if (params.empty()) return INTERP_PROFILE_OR_SIZE;

    const auto quat = [&](const JointVector& p) {
        Eigen::Quaterniond q(m.eulerToRotMatrix(p[3], p[4], p[5]));
        q.normalize();
        return q;
    };
    const Eigen::Quaterniond qS = quat(first), qM = quat(mid), qE = quat(end);
    const Matrix4 TS = m.poseToMatrix(first);
    if (r > R) {
        std::printf("Error: R < r\n");
        return PLAN_CYLINDER_GEOMETRY;
    }
    const double sinA = std::sin(alpha), cosA = std::cos(alpha);
    const double redundancy = poseSize == 7 ? first[6] : 0.0;

    Eigen::Vector3d trel = Eigen::Vector3d::Zero();
    JointVector prev(n, 0.0), q(n, 0.0);
    for (int i = 0; i < n; ++i) prev[i] = start.jointsRad[i];
    int index = 0;
    for (const double s : params) {
        ++index;
        const double t = gamma0 + s * phi;
        const double ct = std::cos(t), st = std::sin(t);
        const double x = r * ct, y = r * st, w = e + r * st;
        const double H = R * R - w * w;
        // No seam exists where the branch runs past the side of the main pipe: R 100, r 60, e 50
        // at 90 degrees gives w 110 and H -2100. With e 0, H is 6400 and h 80.
        if (H < -CYL_TOUCH_TOLERANCE) {
            std::printf("Error: sqrt(R*R - pow(r*sin(t)+e,2)) < 0\n");
            return PLAN_CYLINDER_GEOMETRY;
        }
        const double h = std::sqrt(std::fabs(H));
        const double z = (h + r * ct * sinA) / cosA;
        const double tau = h > 0.0 ? -r * w * ct / ((h + r * ct * sinA) * cosA) : -r * ct * sinA / cosA;
        const Eigen::Vector3d Tg = cylUnitOrSame(Eigen::Vector3d(-r * st, r * ct, tau));
        const Eigen::Vector3d A = cylUnitOrSame(Eigen::Vector3d(x, y, 0.0));
        const Eigen::Vector3d B = cylUnitOrSame(Eigen::Vector3d(0.0, w, z * cosA - r * ct * sinA));
        const Eigen::Vector3d Cb = cylUnitOrSame(A + B);
        const Eigen::Vector3d D = cylUnitOrSame(Cb.cross(Tg));
        Matrix4 L = Matrix4::Identity();
        L.block<3, 1>(0, 0) = Tg;
        L.block<3, 1>(0, 1) = D;
        L.block<3, 1>(0, 2) = Cb;
        L.block<3, 1>(0, 3) = Eigen::Vector3d(x, y, z);
        const Matrix4 F = W * L;
        // Taken once, at the first point, where s is 0, so that F * trel gives back the taught
        // start; later frames carry the same offset round.
        if (index == 1) trel = (F.inverse() * TS).block<3, 1>(0, 3);
        Matrix4 target = Matrix4::Identity();
        target.block<3, 1>(0, 3) = (F * trel.homogeneous()).head<3>();
        // A blend of blends: s 0 gives the start's orientation and s 1 the end's, while mid only
        // pulls the path towards itself and is not in general reached.
        const Eigen::Quaterniond qs = qS.slerp(s, qM).slerp(s, qM.slerp(s, qE));
        target.block<3, 3>(0, 0) = qs.toRotationMatrix();
        // A workpiece frame or an angle that puts the seam at infinity.
        if (!target.allFinite()) return PLAN_CYLINDER_GEOMETRY;

        uint32_t code = m.checkRectLimit(JointVector{target(0, 3), target(1, 3), target(2, 3)});
        rectLimit.store(code, std::memory_order_relaxed);
        if (code != RANGE_NOOVERLIMIT) return code;
        q = prev;
        const uint32_t ik = m.calcInverseKinFrame(target, poseSize, redundancy, prev, q, IkConfig{}, 0);
        // Tested before ik, so when both fail the caller gets the speed code.
        code = m.checkJointSpeed(prev, q, dt, n);
        speedLimit.store(code, std::memory_order_relaxed);
        if (code != SPEED_NOOVERLIMIT) {
            std::printf("speedLimit !  indexOfPoint=%d\n", index);
            return code;
        }
        if (ik != RBTINTERF_NO_ERROR) {
            std::printf("Error: pRobot->calcInverseKin_RPY():indexOfPoint=%d\n", index);
            if (poses) poses->clear();
            return ik;
        }
        if (poses) {
            JointVector pose = m.matrixToPose(target);
            if (poseSize == 7) {
                pose.resize(7);
                pose[6] = redundancy;
            }
            poses->push_back(pose);
        }
        for (int i = 0; i < n; ++i) buffers[static_cast<std::size_t>(i)]->push_back(q[i] * DEG_PER_RAD);
        std::swap(prev, q);
        if (m.stopPlanFlag()) return PLAN_STOPPED;
    }
    // Written only on success, in radians; an early return leaves the caller's value alone.
    endJointsRad = prev;
    return RBTINTERF_NO_ERROR;
}
