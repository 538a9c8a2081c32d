// The welding planners: a straight and a circular seam with the weave laid across it. Every
// point is the base path's pose plus the side offset; the orientation is never weaved.
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <utility>

#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "interpolation/slerp.h"
#include "interpolation/weave.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_math.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"

namespace {

// Also decides the unit of W in calcLineWeldingInterp: millimetres above this length, degrees of
// the leading joint otherwise.
constexpr double kWeldTurnOnly = 0.2;  // mm: below this a line only turns the tool
constexpr double kWeldMinTurn = 0.001;  // degrees

// The size test comes first so that the loop cannot index past a short vector.
bool finiteValues(const JointVector& v, int count)
{
    if (v.size() < count) return false;
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Limits that would give an endless or undefined profile never reach the planners.
bool usableLimits(const MotionRequest& r)
{
    const MotionLimits& l = r.limits;
    return std::isfinite(r.cycleSec) && r.cycleSec > 0.0 && std::isfinite(l.speed) && l.speed > 0.0 &&
           std::isfinite(l.acc) && l.acc > 0.0 && std::isfinite(l.dec) && l.dec > 0.0 && std::isfinite(l.jerk);
}

Eigen::Quaterniond weldQuat(const RobotModel& m, const JointVector& p)
{
    Eigen::Quaterniond q(m.eulerToRotMatrix(p[3], p[4], p[5]));
    q.normalize();
    return q;
}

// The tool's z axis at the start joints (zero when the kinematics fail).
Eigen::Vector3d torchAxis(const RobotModel& m, const JointVector& startJoints)
{
    // The axis is the difference between the flange frame's origin and the same frame shifted one
    // unit along its own z. A zero result makes weaveDirection return zero too, so the path then
    // runs without any side offset.
    Matrix4 t = Matrix4::Identity();
    if (m.calcForwardKinMatrix(startJoints, t) != RBTINTERF_NO_ERROR) return Eigen::Vector3d::Zero();
    Matrix4 lift = Matrix4::Identity();
    lift(2, 3) = 1.0;
    const Matrix4 tip = t * lift;
    Eigen::Vector3d z = tip.block<3, 1>(0, 3) - t.block<3, 1>(0, 3);
    const double len = z.norm();
    return len > 0.0 ? Eigen::Vector3d(z / len) : Eigen::Vector3d::Zero();
}

// The checked way of every welding point into the queues: box, inverse kinematics, joint
// speed; a dwell repeats the last joints.
class WeldPointSink {
public:
    // Holds references to the model and the queues, so it must not outlive them. The start joints
    // become the first reference: the first point's inverse kinematics and joint speed are judged
    // against them.
    WeldPointSink(RobotModel& m, const JointVector& startJoints, double cycle, const IkConfig& config,
                  AxisPointSet& buffers, std::deque<JointVector>* poses)
        : m_m(m),
          m_n(m.axisCount()),
          m_poseSize(m_n > 6 ? 7 : 6),
          m_cycle(cycle),
          m_config(config),
          m_buffers(buffers),
          m_poses(poses),
          m_ref(m_n, 0.0),
          m_q(m_n, 0.0)
    {
        for (int i = 0; i < m_n; ++i) m_ref[i] = startJoints[i];
    }

    // Checks one frame and appends its joints in degrees, plus its pose when poses are wanted. On
    // a failed check nothing is appended for this point, but the joints of earlier points stay in
    // the queues. The limit codes are stored for every point, good or bad, so they reflect the
    // latest check.
    uint32_t put(const Matrix4& t, double redundancy)
    {
        uint32_t code = m_m.checkRectLimit(JointVector{t(0, 3), t(1, 3), t(2, 3)});
        rectLimit.store(code, std::memory_order_relaxed);
        if (code != RANGE_NOOVERLIMIT) return code;
        // Starts the solution from the reference, so a joint the solver leaves unwritten counts as
        // not having moved in the speed check.
        m_q = m_ref;
        const uint32_t ik = m_m.calcInverseKinFrame(t, m_poseSize, redundancy, m_ref, m_q, m_config, 0);
        // Runs before ik is looked at: when both fail, the caller gets the speed code and the
        // poses are kept, while an inverse kinematics failure alone clears them.
        code = m_m.checkJointSpeed(m_ref, m_q, m_cycle, m_n);
        speedLimit.store(code, std::memory_order_relaxed);
        if (code != SPEED_NOOVERLIMIT) return code;
        if (ik != RBTINTERF_NO_ERROR) {
            if (m_poses) m_poses->clear();
            return ik;
        }
        if (m_poses) {
            JointVector pose = m_m.matrixToPose(t);
            if (m_poseSize == 7) {
                pose.resize(7);
                pose[6] = redundancy;
            }
            m_poses->push_back(pose);
        }
        for (int i = 0; i < m_n; ++i) m_buffers[static_cast<std::size_t>(i)]->push_back(m_q[i] * DEG_PER_RAD);
        // The joints just queued become the reference for the next point; the old reference lands
        // in m_q, which the next call overwrites.
        std::swap(m_ref, m_q);
        // The stop flag is read after the point has been queued, so PLAN_STOPPED still leaves this
        // point in the buffers.
        return m_m.stopPlanFlag() ? PLAN_STOPPED : RBTINTERF_NO_ERROR;
    }

    // The torch stands: the last point's joints (and pose) again.
    void repeat(int times)
    {
        // Uses m_ref, which put has just set to the last queued joints. Nothing is checked again,
        // since the joints do not change. Zero times adds nothing.
        for (int k = 0; k < times; ++k) {
            for (int i = 0; i < m_n; ++i) m_buffers[static_cast<std::size_t>(i)]->push_back(m_ref[i] * DEG_PER_RAD);
            if (m_poses && !m_poses->empty()) m_poses->push_back(m_poses->back());
        }
    }

private:
    RobotModel& m_m;
    // m_n has to stay declared ahead of m_poseSize, m_ref and m_q: members are initialised in
    // declaration order and those three read it.
    int m_n, m_poseSize;
    double m_cycle;
    IkConfig m_config;
    AxisPointSet& m_buffers;
    std::deque<JointVector>* m_poses;
    JointVector m_ref, m_q;
};

// Runs a whole base path with its weave: posed(s, offset, t, redundancy) gives the frame of the
// point with the side offset (mm) added.
template <class Posed>
uint32_t weavePath(const WeaveParams& weave, WeaveMode mode, const std::deque<double>& P, double cycle,
                   const StopDwellPlan* stops, WeldPointSink& sink, Posed posed)
{
    // Shared by all points, so posed has to write the whole frame and the redundancy each time.
    Matrix4 t;
    double redundancy = 0.0;
    if (mode != WeaveMode::STOP_DWELL) {
        WeaveTiming timing;
        const uint32_t code = weaveTiming(weave, mode, cycle, P.size(), timing);
        if (code != RBTINTERF_NO_ERROR) return code;
        ContinuousWeave cw(weave, mode, timing, cycle);
        // One call of next per element of P, in order, keeps the weave's state machine in step
        // with the path.
        for (const double s : P) {
            posed(s, cw.next(s), t, redundancy);
            const uint32_t st = sink.put(t, redundancy);
            if (st != RBTINTERF_NO_ERROR) return st;
        }
        return RBTINTERF_NO_ERROR;
    }
    // Here P is not used: the points come from the segments' own sequences, and stops must already
    // be filled by planStopDwell. In the other modes stops is never read.
    for (int k = 0; k < stops->segments(); ++k) {
        const std::size_t count = stops->sequence(k).size();
        for (std::size_t i = 0; i < count; ++i) {
            posed(stops->pathParam(k, i), stops->offset(k, i), t, redundancy);
            const uint32_t st = sink.put(t, redundancy);
            if (st != RBTINTERF_NO_ERROR) return st;
        }
        sink.repeat(stops->dwellAfter(k));
    }
    return RBTINTERF_NO_ERROR;
}

}  // namespace

// Plans the straight seam in four steps: settle limits that fit the length, build the base
// parameter sequence P, choose the orientation path or the stop segments, then send every point
// through the sink. Refusals before the queues are reset leave the caller's buffers and poses
// untouched.
uint32_t Interpolation::calcLineWeldingInterp(const MotionRequest& request, const PathStart& from,
                                              const WeaveParams& weave, AxisPointSet& buffers,
                                              std::deque<JointVector>* poses)
{
    RobotModel& m = *model;
    const int n = m.axisCount();
    const int poseSize = n > 6 ? 7 : 6;
    const JointVector& E = request.target;
    const JointVector& S = from.pose;
    if (E.size() != poseSize || S.size() != poseSize || from.jointsRad.size() < n) return INTERP_PROFILE_OR_SIZE;
    if (!finiteValues(E, poseSize) || !finiteValues(S, poseSize) || !finiteValues(from.jointsRad, n) ||
        !usableLimits(request) || !weaveParamsUsable(weave, request.cycleSec))
        return INTERP_PROFILE_OR_SIZE;
    const double cycle = request.cycleSec;
    const Eigen::Vector3d pS(S[0], S[1], S[2]), pE(E[0], E[1], E[2]);
    double W = (pE - pS).norm();
    double sp = request.limits.speed, ap = request.limits.acc, dp = request.limits.dec;
    const double jerk = request.limits.jerk;

    if (W > kWeldTurnOnly) {
        // Lowers all three limits by 2 % a round until the speed can be reached within the length.
        // Speed falls faster than the square root of the acceleration, so the test is met
        // eventually: 100 mm/s and 100 mm/s² over 25 mm settle after 69 rounds near 24.8 for both.
        // The scaling precedes the test, so limits that already fit are still lowered once.
        for (int i = 0; i < 1000; ++i) {
            sp *= 0.98;
            ap *= 0.98;
            dp *= 0.98;
            if (!(std::sqrt(ap * W) < sp)) break;
        }
    } else {
        // Only the tool turns: paced by the joint that turns most, with its own limits.
        JointVector endJoints(from.jointsRad);
        const uint32_t code = m.calcInverseKin_RPY(E, from.jointsRad, endJoints, IkConfig{}, 1);
        if (code != RBTINTERF_NO_ERROR) return code;
        int j = 0;
        // Starts below any possible angle, so the first joint is always taken; on a tie the lower
        // index wins.
        double D = -1.0;
        for (int i = 0; i < n; ++i) {
            const double d = std::fabs(endJoints[i] - from.jointsRad[i]) * DEG_PER_RAD;
            if (d > D) {
                D = d;
                j = i;
            }
        }
        if (D < kWeldMinTurn) return INTERP_NOTHING_TO_MOVE;
        const Axis& ax = *m.axisAt(j);
        // The request's share of the model's maximum is applied to this joint's own ratings.
        double vJ = sp / m.maxVel() * ax.RatedVel;
        double aJ = ap / (m.maxAcc() * m.maxVel()) * ax.MaxAcc * ax.RatedVel;
        double dJ = dp / (m.maxVel() * m.maxDec()) * ax.MaxDecel * ax.DeRatedVel;
        // Keeps the speed within what the acceleration can reach over the turn.
        vJ = std::min(vJ, std::sqrt(aJ * D));
        // Reaching the speed would take less than half a second, so the turn is slowed. The new
        // values describe a triangle of one second: for D = 10 that is 20 deg/s at 40 deg/s²,
        // covering 5 degrees in each half second.
        if (aJ / vJ > 2.0) {
            vJ = 2.0 * D;
            aJ = 4.0 * D;
            dJ = 4.0 * D;
        }
        sp = vJ;
        ap = aJ;
        // The model keeps decelerations negative.
        dp = std::fabs(dJ);
        W = D;
        // These values now depend on the model's ratings, which usableLimits has not seen; a zero
        // or undefined one is refused before it is divided by W.
        if (!std::isfinite(sp) || !(sp > 0.0) || !std::isfinite(ap) || !(ap > 0.0) || !std::isfinite(dp) || !(dp > 0.0))
            return INTERP_PROFILE_OR_SIZE;
    }
    if (m.stopPlanFlag()) return PLAN_STOPPED;

    resetPointSet(buffers, n);
    if (poses) poses->clear();
    const Eigen::Quaterniond qS = weldQuat(m, S), qE = weldQuat(m, E);
    const double r7s = poseSize == 7 ? S[6] : 0.0, r7e = poseSize == 7 ? E[6] : 0.0;
    const Eigen::Vector3d z = torchAxis(m, from.jointsRad);
    Eigen::Vector3d d = pE - pS;
    if (d.norm() > 0.0) d.normalize();
    // The travel direction is constant on a line, so one weave direction serves every point. If
    // start and end positions coincide, d is zero, w is zero, and the tool turns without weaving.
    const Eigen::Vector3d w = weaveDirection(z, d, weave.horizontalAngle, weave.verticalAngle);
    const WeaveMode mode = weaveModeOf(weave);

    std::deque<double> P;
    // The parameter runs from 0 to 1 over the whole path, hence every limit is divided by W,
    // whichever unit W has.
    uint32_t code =
        planPathVelocity(0.0, 1.0, cycle, sp / W, ap / W, dp / W, jerk / W, request.profileKind, P, 0.0, 0.0);
    if (code != RBTINTERF_NO_ERROR) return code;

    bool longArc = false;
    // Captures longArc by reference: once the trial below sets it, the same function yields the
    // other orientation path for the real points.
    const auto frameAt = [&](double s, Matrix4& t, double& redundancy) {
        const Eigen::Quaterniond q = longArc ? slerpLongArc(qS, s, qE) : qS.slerp(s, qE);
        t = Matrix4::Identity();
        t.block<3, 3>(0, 0) = q.toRotationMatrix();
        t.block<3, 1>(0, 3) = (1.0 - s) * pS + s * pE;
        redundancy = (1.0 - s) * r7s + s * r7e;
    };

    StopDwellPlan stops;
    if (mode != WeaveMode::STOP_DWELL) {
        WeaveTiming timing;
        // Refuses a path too short for one period before the trial is run. Only the code is kept;
        // weavePath works the timing out again.
        if ((code = weaveTiming(weave, mode, cycle, P.size(), timing)) != RBTINTERF_NO_ERROR) return code;
        // Would the shorter orientation path take the last axis out of its range?
        JointVector ref(from.jointsRad), q(n, 0.0);
        // Tries eleven frames, s = 0, 0.1 up to 1, without side offset, each solved from the
        // joints of the one before so that the solutions follow the motion.
        for (int i = 0; i <= 10; ++i) {
            Matrix4 t;
            double redundancy = 0.0;
            frameAt(i / 10.0, t, redundancy);
            q = ref;
            code = m.calcInverseKinFrame(t, poseSize, redundancy, ref, q, request.config, 0);
            if (code != RBTINTERF_NO_ERROR) {
                // overLimitAxis counts axes from 1, so n means the last one. It is cleared because
                // the long way round is tried instead; that way has no trial of its own, and a
                // failure on it shows up in the sink. Any other failure ends the plan.
                if (overLimitAxis.load(std::memory_order_relaxed) == n) {
                    overLimitAxis.store(0, std::memory_order_relaxed);
                    longArc = true;
                    break;
                }
                return code;
            }
            ref = q;
        }
    } else {
        // Only the length of P matters here: it sets the number of periods.
        code = planStopDwell(weave, cycle, P.size(), W, sp, ap, dp, jerk, request.profileKind, stops);
        if (code != RBTINTERF_NO_ERROR) return code;
    }

    WeldPointSink sink(m, from.jointsRad, cycle, request.config, buffers, poses);
    return weavePath(weave, mode, P, cycle, &stops, sink, [&](double s, double offset, Matrix4& t, double& red) {
        frameAt(s, t, red);
        t.block<3, 1>(0, 3) += offset * w;
    });
}

// Plans the circular seam: centre, normal N and signed sweep phi from three points, limits turned
// into angular ones, then each point as a rotation of the start radius about N. The travel
// parameter s maps to the angle phi * s.
uint32_t Interpolation::calcArcWeldingInterp(const JointVector& mid, const MotionRequest& request,
                                             const PathStart& from, bool fullCircle, int circleMode,
                                             const WeaveParams& weave, AxisPointSet& buffers,
                                             std::deque<JointVector>* poses)
{
    RobotModel& m = *model;
    const int n = m.axisCount();
    const int poseSize = n > 6 ? 7 : 6;
    const JointVector& E = request.target;
    const JointVector& S = from.pose;
    if (E.size() != poseSize || S.size() != poseSize || mid.size() != poseSize || from.jointsRad.size() < n)
        return INTERP_PROFILE_OR_SIZE;
    if (!finiteValues(E, poseSize) || !finiteValues(S, poseSize) || !finiteValues(mid, poseSize) ||
        !finiteValues(from.jointsRad, n) || !usableLimits(request) || !weaveParamsUsable(weave, request.cycleSec))
        return INTERP_PROFILE_OR_SIZE;
    const double cycle = request.cycleSec;

    // Falls back to a line when the three points give no arc. Success is reported as
    // INTERP_NO_ARC, so the caller can tell that the buffers hold a line, and poses is neither
    // cleared nor filled.
    const auto straight = [&]() {
        PathStart line = from;
        line.speed = 0.0;
        line.acc = 0.0;
        line.appendToBuffers = false;
        const uint32_t code = calcLineWeldingInterp(request, line, weave, buffers, nullptr);
        return code == RBTINTERF_NO_ERROR ? INTERP_NO_ARC : code;
    };
    if (!isUsableArc(S, mid, E)) return straight();

    const Eigen::Vector3d pS(S[0], S[1], S[2]), pM(mid[0], mid[1], mid[2]), pE(E[0], E[1], E[2]);
    double cc[3];
    calcCircleCenter(pS.data(), pM.data(), pE.data(), cc);
    const Eigen::Vector3d C(cc[0], cc[1], cc[2]);
    if (!C.allFinite()) return straight();
    const Eigen::Vector3d vS = pS - C, vM = pM - C, vE = pE - C;
    double nv[3];
    calcUnitNormal(vS.data(), vE.data(), nv);
    Eigen::Vector3d N(nv[0], nv[1], nv[2]);
    double c = vS.dot(vE) / (vS.norm() * vE.norm());
    // Rounding can push the cosine slightly off ±1; snapping and clamping keep acos defined.
    if (isDoubleEqual(c, 1.0))
        c = 1.0;
    else if (isDoubleEqual(c, -1.0))
        c = -1.0;
    const double theta = std::acos(std::max(-1.0, std::min(1.0, c)));
    const Eigen::Vector3d K1 = vS.cross(vM), K2 = vM.cross(vE), K3 = vE.cross(vS);
    // theta is the short way from start to end. The cross products tell whether mid lies on it; if
    // not, the sweep goes the other way. With start at 0, end at 90 and mid at 45 degrees phi is
    // 90; with mid at 225 it is 90 - 360 = -270.
    double phi = (K1.dot(K2) < 0.0 || K2.dot(K3) > 0.0 || K1.dot(K3) > 0.0) ? theta - 2.0 * KIN_PI : theta;
    // Start and end are almost opposite, so their cross product no longer fixes a normal. The
    // normal comes from start and mid instead, which makes the sweep through mid positive.
    if (theta > 3.139847324337799) {
        calcUnitNormal(vS.data(), vM.data(), nv);
        N = Eigen::Vector3d(nv[0], nv[1], nv[2]);
        phi = theta;
    }
    // Only the sense of the arc survives; the end point no longer limits the sweep.
    if (fullCircle) phi = phi > 0.0 ? 2.0 * KIN_PI : -2.0 * KIN_PI;
    const double r = vS.norm();
    if (!(phi != 0.0) || !std::isfinite(phi) || !(r > 0.0) || !N.allFinite()) return INTERP_PROFILE_OR_SIZE;
    // Path limits divided by the radius become angular: 10 mm/s on a 50 mm radius is 0.2 rad/s.
    double omega = request.limits.speed / r, alpha = request.limits.acc / r, delta = request.limits.dec / r;
    const double jerk = request.limits.jerk / r;
    // The sweep's magnitude: an arc the long way round or a negative full circle is lowered too.
    const double sweep = std::fabs(phi);
    // Unlike the line, the test comes before the scaling, so limits that already fit stay as they
    // are.
    for (int i = 0; i < 1000 && std::sqrt(alpha * sweep) < omega; ++i) {
        omega *= 0.98;
        alpha *= 0.98;
        delta *= 0.98;
    }
    if (m.stopPlanFlag()) return PLAN_STOPPED;

    resetPointSet(buffers, n);
    if (poses) poses->clear();
    const Eigen::Quaterniond qS = weldQuat(m, S), qM = weldQuat(m, mid), qE = weldQuat(m, E);
    const Eigen::Matrix3d RS = qS.toRotationMatrix();
    const double r7s = poseSize == 7 ? S[6] : 0.0, r7e = poseSize == 7 ? E[6] : 0.0;
    Matrix4 F = Matrix4::Identity(), rel = Matrix4::Identity();
    double back = -1.0;  // the sense of the counter-turn of full-circle mode 1
    if (fullCircle) {
        // F sits at the centre with x towards the start point and z along N. rel is the start pose
        // seen from F, so F * z1 * rel carries that pose round the circle.
        F.block<3, 1>(0, 0) = vS / r;
        F.block<3, 1>(0, 1) = N.cross(vS).normalized();
        F.block<3, 1>(0, 2) = N;
        F.block<3, 1>(0, 3) = C;
        Matrix4 TS = Matrix4::Identity();
        TS.block<3, 3>(0, 0) = RS;
        TS.block<3, 1>(0, 3) = pS;
        rel = F.inverse() * TS;
        const Eigen::Vector3d zs = RS.col(2);
        const double beta = std::acos(std::max(-1.0, std::min(1.0, zs.dot(N) / (zs.norm() * N.norm()))));
        // Chosen so that the turn about the tool's z opposes the turn about N. With z along N,
        // angle and -angle cancel; with z against N, a positive turn about z is already a negative
        // one about N.
        back = beta <= KIN_PI / 2.0 ? -1.0 : 1.0;
    }
    // Taken once at the start joints; all points of the arc use this axis.
    const Eigen::Vector3d z = torchAxis(m, from.jointsRad);
    const WeaveMode mode = weaveModeOf(weave);

    std::deque<double> P;
    uint32_t code = planPathVelocity(0.0, 1.0, cycle, std::fabs(omega / phi), std::fabs(alpha / phi),
                                     std::fabs(delta / phi), std::fabs(jerk / phi), request.profileKind, P, 0.0, 0.0);
    if (code != RBTINTERF_NO_ERROR) return code;
    StopDwellPlan stops;
    if (mode == WeaveMode::STOP_DWELL) {
        // phi goes in with its sign: the plan takes magnitudes for its limits, and the sign
        // cancels in pathParam.
        code = planStopDwell(weave, cycle, P.size(), phi, omega, alpha, delta, jerk, request.profileKind, stops);
        if (code != RBTINTERF_NO_ERROR) return code;
    }

    const auto rotationAt = [&](double s, double angle) -> Eigen::Matrix3d {
        if (!fullCircle) {
            // The nested interpolation starts at qS and ends at qE, but is only drawn towards qM:
            // for turns of 0, 90 and 0 degrees about one axis, the middle of the path has 45.
            const Eigen::Quaterniond a = qS.slerp(s, qM), b = qM.slerp(s, qE);
            return a.slerp(s, b).toRotationMatrix();
        }
        // Any other mode keeps the start orientation all the way round.
        if (circleMode != 1 && circleMode != 2) return Eigen::Matrix3d(RS);
        Matrix4 z1 = Matrix4::Identity();
        z1.block<3, 3>(0, 0) = Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix();
        Matrix4 t = F * z1 * rel;
        // Mode 1 adds the counter-turn about the tool's own axis, hence the product on the right;
        // mode 2 lets the tool turn with the circle.
        if (circleMode == 1) {
            Matrix4 z2 = Matrix4::Identity();
            z2.block<3, 3>(0, 0) = Eigen::AngleAxisd(back * angle, Eigen::Vector3d::UnitZ()).toRotationMatrix();
            t = t * z2;
        }
        return t.block<3, 3>(0, 0);
    };

    const Eigen::Vector3d NxS = N.cross(vS);
    WeldPointSink sink(m, from.jointsRad, cycle, request.config, buffers, poses);
    return weavePath(weave, mode, P, cycle, &stops, sink, [&](double s, double offset, Matrix4& t, double& red) {
        const double angle = phi * s;
        // vS is perpendicular to N: its turn about N is a plane rotation.
        const Eigen::Vector3d radial = std::cos(angle) * vS + std::sin(angle) * NxS;
        Eigen::Vector3d tangent = N.cross(radial);
        if (tangent.norm() > 0.0) tangent.normalize();
        // The tangent changes along the arc, so the weave direction is worked out afresh for each
        // point.
        const Eigen::Vector3d w = weaveDirection(z, tangent, weave.horizontalAngle, weave.verticalAngle);
        t = Matrix4::Identity();
        t.block<3, 3>(0, 0) = rotationAt(s, angle);
        t.block<3, 1>(0, 3) = C + radial + offset * w;
        red = (1.0 - s) * r7s + s * r7e;
    });
}
