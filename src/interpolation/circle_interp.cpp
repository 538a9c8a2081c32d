/*
 * Plans a tool motion along a circle through three positions and writes it as joint angles, one
 * point per control cycle. The geometry gives a centre, a normal and a signed sweep; a velocity
 * profile then yields path parameters from 0 to 1, which the arc path turns into tool frames and
 * the robot model into joints. A sampled trial run lowers the speed percentage until no sampled
 * pair exceeds a joint limit, and only then does the full pass fill the buffers. Points that form
 * no usable arc are planned as a straight line and reported by a code of their own.
 */
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "kinematics/circle_center.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_math.h"
#include "kinematics/robot_model.h"

namespace {

constexpr double MIN_ARC_ANGLE = 0.0017453292519943296;  // 0.1 degree
constexpr double MAX_ARC_ANGLE = 3.139847324337799;  // 180 - 0.1 degree
constexpr double MIN_ARC_CHORD = 0.1;  // mm

Eigen::Vector3d xyz(const JointVector& p) { return Eigen::Vector3d(p[0], p[1], p[2]); }

Eigen::Quaterniond quatOf(const RobotModel& m, const JointVector& p)
{
    Eigen::Quaterniond q(m.eulerToRotMatrix(p[3], p[4], p[5]));
    q.normalize();
    return q;
}

// Position and orientation on the arc for a path parameter s in [0, 1].
class ArcPath {
public:
    // Model is kept by reference and must outlive the path. Orientations are converted once here,
    // since the frame is evaluated for every cycle and every sample.
    ArcPath(const RobotModel& model, const JointVector& start, const JointVector& mid, const JointVector& end,
            const Eigen::Vector3d& centre, const Eigen::Vector3d& normal, double sweep, bool full, int mode,
            int poseSize)
        : m_model(model),
          m_c(centre),
          m_vs(xyz(start) - centre),
          m_n(normal),
          m_phi(sweep),
          m_full(full),
          m_mode(mode),
          m_poseSize(poseSize),
          m_qs(quatOf(model, start)),
          m_qm(quatOf(model, mid)),
          m_qe(quatOf(model, end)),
          m_rs(m_qs.toRotationMatrix()),
          m_r7s(poseSize == 7 ? start[6] : 0.0),
          m_r7e(poseSize == 7 ? end[6] : 0.0)
    {
        // The circle frame, the relative start frame and the tilt angle are used only for full
        // circles; a partial arc blends quaternions instead.
        if (!m_full) return;
        const Eigen::Vector3d u1 = m_vs.normalized();
        Eigen::Vector3d u2 = m_n.cross(m_vs);
        u2.normalize();
        // Circle frame: origin at the centre, x towards the start point, z along the normal.
        // Expressing the start frame in it lets a plain turn about z carry the tool round the
        // circle.
        m_frame = Matrix4::Identity();
        m_frame.block<3, 1>(0, 0) = u1;
        m_frame.block<3, 1>(0, 1) = u2;
        m_frame.block<3, 1>(0, 2) = m_n;
        m_frame.block<3, 1>(0, 3) = m_c;
        Matrix4 ts = Matrix4::Identity();
        ts.block<3, 3>(0, 0) = m_rs;
        ts.block<3, 1>(0, 3) = xyz(start);
        m_rel = m_frame.inverse() * ts;
        const Eigen::Vector3d z = m_rs.col(2);
        const double c = z.dot(m_n) / (z.norm() * m_n.norm());
        // Rounding can push the cosine just past 1, where acos gives NaN; hence the clamp.
        m_beta = std::acos(std::max(-1.0, std::min(1.0, c)));
    }

    // The tool's frame at s; the redundancy of a seven-value pose beside it.
    Matrix4 frameAt(double s, double& redundancy) const
    {
        // The start vector is turned about the normal, so the distance to the centre stays
        // constant. On a partial arc the redundancy runs linearly, from 10 to 20 giving 12.5 at s
        // = 0.25; a full circle holds its start value.
        const double phi = m_phi * s;
        Matrix4 t = Matrix4::Identity();
        t.block<3, 1>(0, 3) = m_c + Eigen::AngleAxisd(phi, m_n) * m_vs;
        t.block<3, 3>(0, 0) = rotationAt(s, phi);
        redundancy = m_full ? m_r7s : (1.0 - s) * m_r7s + s * m_r7e;
        return t;
    }

    JointVector poseOf(const Matrix4& t, double redundancy) const
    {
        JointVector pose = m_model.matrixToPose(t);
        if (m_poseSize == 7) {
            pose.resize(7);
            pose[6] = redundancy;
        }
        return pose;
    }

    // Inverse kinematics at s into out, straight from the frame; a failed solution leaves the
    // reference there, not a half written vector.
    uint32_t solveAt(RobotModel& model, double s, const JointVector& ref, JointVector& out,
                     const IkConfig& config) const
    {
        double redundancy = 0.0;
        const Matrix4 t = frameAt(s, redundancy);
        out = ref;
        return model.calcInverseKinFrame(t, m_poseSize, redundancy, ref, out, config, 0);
    }

private:
    Eigen::Matrix3d rotationAt(double s, double phi) const
    {
        if (!m_full) {
            // Blending two blends by the same s gives the start orientation at s = 0 and the end
            // orientation at s = 1, with the mid orientation bending the turn in between.
            const Eigen::Quaterniond a = m_qs.slerp(s, m_qm);
            const Eigen::Quaterniond b = m_qm.slerp(s, m_qe);
            return a.slerp(s, b).toRotationMatrix();
        }
        // On a full circle, mode 2 turns the tool with the circle, mode 1 also turns it back about
        // its own z axis, and other values hold the start orientation.
        if (m_mode != 1 && m_mode != 2) return m_rs;
        Matrix4 z1 = Matrix4::Identity();
        z1.block<3, 3>(0, 0) = Eigen::AngleAxisd(phi, Eigen::Vector3d::UnitZ()).toRotationMatrix();
        Matrix4 r = m_frame * z1 * m_rel;
        if (m_mode == 1) {
            Matrix4 z2 = Matrix4::Identity();
            // The direction depends on which way the tool's z axis points. With z along the
            // normal, -phi cancels the turn; with z against it, +phi does, so in both cases the
            // orientation stays at its start value.
            const double back = m_beta <= KIN_PI / 2.0 ? -phi : phi;
            z2.block<3, 3>(0, 0) = Eigen::AngleAxisd(back, Eigen::Vector3d::UnitZ()).toRotationMatrix();
            r = r * z2;
        }
        return r.block<3, 3>(0, 0);
    }

    const RobotModel& m_model;
    Eigen::Vector3d m_c, m_vs, m_n;
    double m_phi;
    bool m_full;
    int m_mode;
    int m_poseSize;
    Eigen::Quaterniond m_qs, m_qm, m_qe;
    Eigen::Matrix3d m_rs;
    double m_r7s, m_r7e;
    Matrix4 m_frame = Matrix4::Identity();
    Matrix4 m_rel = Matrix4::Identity();
    double m_beta = 0.0;
};

bool finitePose(const JointVector& p)
{
    for (int i = 0; i < p.size(); ++i)
        if (!std::isfinite(p[i])) return false;
    return true;
}

}  // namespace

// Tests the triangle's angle at the start point, between the directions to mid and end. Points at
// x = 0, 1 and 2 on one line give an angle of 0 and are refused.
bool Interpolation::isUsableArc(const JointVector& start, const JointVector& mid, const JointVector& end)
{
    const Eigen::Vector3d sm = xyz(start) - xyz(mid);
    const Eigen::Vector3d se = xyz(start) - xyz(end);
    const double lm = sm.norm(), le = se.norm();
    // Written as negated comparisons so that a NaN length is refused too.
    if (!(lm >= MIN_ARC_CHORD) || !(le >= MIN_ARC_CHORD)) return false;
    const double c = std::max(-1.0, std::min(1.0, sm.dot(se) / (lm * le)));
    const double alpha = std::acos(c);
    return alpha >= MIN_ARC_ANGLE && alpha <= MAX_ARC_ANGLE;
}

uint32_t Interpolation::calcCircleInterp(const JointVector& mid, const MotionRequest& request, const PathStart& from,
                                         bool fullCircle, int circleMode, AxisPointSet& buffers,
                                         std::deque<JointVector>* poses)
{
    RobotModel& m = *model;
    const JointVector& end = request.target;
    const JointVector& start = from.pose;
    const int n = m.axisCount();
    const int poseSize = n > 6 ? 7 : 6;
    if (start.size() != poseSize || mid.size() != poseSize || end.size() != poseSize) return INTERP_PROFILE_OR_SIZE;
    if (from.jointsRad.size() < n) return INTERP_PROFILE_OR_SIZE;
    const double cycle = request.cycleSec;
    const MotionLimits& lim = request.limits;
    // Limits that would give an endless or undefined profile never reach the planners.
    if (!finitePose(start) || !finitePose(mid) || !finitePose(end) || !(cycle > 0.0) || !std::isfinite(cycle) ||
        !(lim.speed > 0.0) || !(lim.acc > 0.0) || !(lim.dec != 0.0) || !std::isfinite(lim.speed) ||
        !std::isfinite(lim.acc) || !std::isfinite(lim.dec))
        return INTERP_PROFILE_OR_SIZE;

    if (!isUsableArc(start, mid, end)) {
        // The substitute line starts from rest and is not appended to earlier points.
        PathStart line = from;
        line.speed = 0.0;
        line.acc = 0.0;
        line.appendToBuffers = false;
        const uint32_t code = calcLineInterp(request, line, buffers, nullptr);
        // Even a successful line returns INTERP_NO_ARC, so the caller can tell that the buffers
        // hold a line; the pose list gets nothing from it.
        return code == RBTINTERF_NO_ERROR ? INTERP_NO_ARC : code;
    }

    double p1[3] = {start[0], start[1], start[2]};
    double p2[3] = {mid[0], mid[1], mid[2]};
    double p3[3] = {end[0], end[1], end[2]};
    double cc[3];
    if (!calcCircleCenterBy3Points(p1, p2, p3, cc)) {
        // Near-collinear beyond the angle test: no circle, the same line as a degenerate arc.
        PathStart line = from;
        line.speed = 0.0;
        line.acc = 0.0;
        line.appendToBuffers = false;
        const uint32_t code = calcLineInterp(request, line, buffers, nullptr);
        return code == RBTINTERF_NO_ERROR ? INTERP_NO_ARC : code;
    }
    const Eigen::Vector3d C(cc[0], cc[1], cc[2]);
    const Eigen::Vector3d vS = xyz(start) - C, vM = xyz(mid) - C, vE = xyz(end) - C;
    double nv[3];
    calcUnitNormal(vS.data(), vE.data(), nv);
    Eigen::Vector3d N(nv[0], nv[1], nv[2]);
    double c = vS.dot(vE) / (vS.norm() * vE.norm());
    if (isDoubleEqual(c, 1.0))
        c = 1.0;
    else if (isDoubleEqual(c, -1.0))
        c = -1.0;
    c = std::max(-1.0, std::min(1.0, c));
    const double theta = std::acos(c);
    const Eigen::Vector3d K1 = vS.cross(vM), K2 = vM.cross(vE), K3 = vE.cross(vS);
    // The crosses tell whether mid lies on the short way from start to end. With start at 0, mid
    // at 45 and end at 90 degrees the sweep is 90; with mid at 225 it is 90 - 360 = -270, the long
    // way through mid.
    double phi = (K1.dot(K2) >= 0.0 && K2.dot(K3) <= 0.0 && K3.dot(K1) <= 0.0) ? theta : theta - 2.0 * KIN_PI;
    // Start and end nearly opposite each other give no dependable normal, so it is taken from
    // start and mid, and the sweep is then positive towards mid.
    if (theta > MAX_ARC_ANGLE) {
        calcUnitNormal(vS.data(), vM.data(), nv);
        N = Eigen::Vector3d(nv[0], nv[1], nv[2]);
        phi = theta;
    }
    // Only the direction found above is kept; the end point merely helps to define the circle.
    if (fullCircle) phi = phi > 0.0 ? 2.0 * KIN_PI : -2.0 * KIN_PI;
    const double r = vS.norm();
    // Path limits divided by the radius become angular ones: 100 mm/s on a 50 mm radius is 2
    // rad/s.
    const double omega = lim.speed / r, alpha = lim.acc / r, delta = lim.dec / r, jerk = lim.jerk / r;
    const double sweep = std::fabs(phi);

    const ArcPath path(m, start, mid, end, C, N, phi, fullCircle, circleMode, poseSize);
    const IkConfig& config = request.config;
    std::deque<double> Z;
    int percent = 100;
    uint32_t code;
    for (;;) {
        double V = percent * omega / 100.0, A = percent * alpha / 100.0, D = percent * delta / 100.0;
        const double J = percent * jerk / 100.0;
        // The sweep's magnitude: a long-way or negative full circle must be reduced too.
        for (int i = 0; i < 1000 && V > std::sqrt(A * sweep); ++i) {
            // The root of A * sweep is the peak speed when the arc is all acceleration and
            // braking. V shrinks by 2 % a round but that root by only about 1 %, so V catches up:
            // V = 2, A = 1 and a sweep of 1 take 69 rounds.
            V *= 0.98;
            A *= 0.98;
            D *= 0.98;
        }
        // Dividing by the sweep converts to rates of s; the magnitude is needed because the long
        // way has a negative phi. 1 rad/s over -4 rad is 0.25 per second.
        if ((code = planPathVelocity(0.0, 1.0, cycle, std::fabs(V / phi), std::fabs(A / phi), std::fabs(D / phi),
                                     std::fabs(J / phi), request.profileKind, Z, 0.0, 0.0)) != RBTINTERF_NO_ERROR)
            return code;
        if (m.stopPlanFlag()) return PLAN_STOPPED;

        // Sampled pairs; a short sequence is sampled at its last pair.
        const std::size_t count = Z.size();
        const std::size_t step = count / 10;
        uint32_t tooFast = SPEED_NOOVERLIMIT;
        double ratio = 1.0;
        JointVector ref(from.jointsRad), a(n), b(n);
        for (std::size_t k = 1; k <= 9 && count >= 2; ++k) {
            std::size_t i = k * step;
            // Keeps the pair inside the sequence: with 10 values step is 1, and k = 9 would need
            // Z[10], so the pair starts at 8.
            if (i + 1 >= count) i = count - 2;
            // Solver codes are left to the full pass below, which returns them. Each solution
            // seeds the next one, so the samples follow on from the start joints.
            path.solveAt(m, Z[i], ref, a, config);
            path.solveAt(m, Z[i + 1], a, b, config);
            const uint32_t status = m.checkJointSpeedScale(a, b, ratio, cycle, n);
            speedLimit.store(status, std::memory_order_relaxed);
            if (status != SPEED_NOOVERLIMIT) {
                tooFast = status;
                break;
            }
            ref = b;
            if (m.stopPlanFlag()) return PLAN_STOPPED;
        }
        if (tooFast == SPEED_NOOVERLIMIT) break;
        if (percent <= 1) return tooFast;
        // At 100 percent a ratio of 1.6 gives 62; all four limits are scaled by it and the profile
        // is planned anew.
        int lowered = static_cast<int>(percent / ratio);
        // The percentage must come down every round, or the planning would never end.
        if (lowered >= percent) lowered = percent - 1;
        percent = lowered < 1 ? 1 : lowered;
    }

    // The buffers are replaced only now, so a stop or a refused profile before this point leaves
    // the caller's queues alone.
    resetPointSet(buffers, n);
    JointVector ref(from.jointsRad), q(n);
    for (const double s : Z) {
        double redundancy = 0.0;
        const Matrix4 t = path.frameAt(s, redundancy);
        code = m.checkRectLimit(JointVector{t(0, 3), t(1, 3), t(2, 3)});
        rectLimit.store(code, std::memory_order_relaxed);
        if (code != RANGE_NOOVERLIMIT) return code;
        // Seeding q with the previous joints means an unsolved point does not look like a jump to
        // the speed check, which is judged before the solver's code.
        q = ref;
        const uint32_t ik = m.calcInverseKinFrame(t, poseSize, redundancy, ref, q, config, 0);
        code = m.checkJointSpeed(ref, q, cycle, n);
        speedLimit.store(code, std::memory_order_relaxed);
        if (code != SPEED_NOOVERLIMIT) return code;
        if (ik != RBTINTERF_NO_ERROR) {
            if (poses) poses->clear();
            return ik;
        }
        if (poses) poses->push_back(path.poseOf(t, redundancy));
        for (int i = 0; i < n; ++i) buffers[static_cast<std::size_t>(i)]->push_back(q[i] * DEG_PER_RAD);
        // The accepted joints become the reference for the next cycle; q is overwritten at the top
        // of the loop. Returning early leaves the points stored so far in the buffers.
        std::swap(ref, q);
        if (m.stopPlanFlag()) return PLAN_STOPPED;
    }
    return RBTINTERF_NO_ERROR;
}
