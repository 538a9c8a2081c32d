#include <cmath>
#include <utility>

#include "interpolation/interp_status.h"
#include "interpolation/interpolation.h"
#include "interpolation/slerp.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_math.h"
#include "kinematics/robot_model.h"

namespace {

// Position and orientation along the line for a path parameter s in [0, 1].
class LinePath {
public:
    LinePath(const RobotModel& model, const JointVector& start, const JointVector& target, int poseSize)
        : m_model(model),
          m_poseSize(poseSize),
          m_ps(start[0], start[1], start[2]),
          m_pt(target[0], target[1], target[2]),
          m_qs(model.eulerToRotMatrix(start[3], start[4], start[5])),
          m_qt(model.eulerToRotMatrix(target[3], target[4], target[5])),
          m_r7s(poseSize == 7 ? start[6] : 0.0),
          m_r7t(poseSize == 7 ? target[6] : 0.0)
    {
        m_qs.normalize();
        m_qt.normalize();
    }

    // The tool's frame at s; the redundancy of a seven-value pose beside it.
    Matrix4 frameAt(double s, bool longArc, double& redundancy) const
    {
        const Eigen::Quaterniond q = longArc ? slerpLongArc(m_qs, s, m_qt) : m_qs.slerp(s, m_qt);
        Matrix4 t = Matrix4::Identity();
        t.block<3, 3>(0, 0) = q.toRotationMatrix();
        t.block<3, 1>(0, 3) = (1.0 - s) * m_ps + s * m_pt;
        redundancy = (1.0 - s) * m_r7s + s * m_r7t;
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
    uint32_t solveAt(RobotModel& model, double s, bool longArc, const JointVector& ref, JointVector& out,
                     IkConfig config) const
    {
        double redundancy = 0.0;
        const Matrix4 t = frameAt(s, longArc, redundancy);
        out = ref;
        return model.calcInverseKinFrame(t, m_poseSize, redundancy, ref, out, config, 0);
    }

private:
    const RobotModel& m_model;
    int m_poseSize;
    Eigen::Vector3d m_ps, m_pt;
    Eigen::Quaterniond m_qs, m_qt;
    double m_r7s, m_r7t;
};

// Inverse kinematics into out; a failed solution leaves the reference there, not a half
// written vector.
uint32_t solve(RobotModel& model, const JointVector& pose, const JointVector& ref, JointVector& out, IkConfig config,
               uint8_t usePosture)
{
    out = ref;
    return model.calcInverseKin_RPY(pose, ref, out, config, usePosture);
}

// The axis with the largest travel (first on ties) and that travel in degrees.
void largestTravel(const JointVector& from, const JointVector& to, int n, int& u, double& D)
{
    u = 0;
    D = -1.0;
    for (int i = 0; i < n; ++i) {
        const double d = std::fabs(to[i] - from[i]) * DEG_PER_RAD;
        if (d > D) {
            D = d;
            u = i;
        }
    }
}

}  // namespace

uint32_t Interpolation::calcLineInterp(const MotionRequest& request, const PathStart& from, AxisPointSet& buffers,
                                       std::deque<JointVector>* poses)
{
    const JointVector& target = request.target;
    const JointVector& start = from.pose;
    const JointVector& startJoints = from.jointsRad;
    const double startSpeed = from.speed;
    const double startAcc = from.acc;
    const double cycle = request.cycleSec;
    const double speed = request.limits.speed;
    const double acc = request.limits.acc;
    const double dec = request.limits.dec;
    const double jerk = request.limits.jerk;
    const int profileKind = request.profileKind;
    const IkConfig& config = request.config;
    RobotModel& m = *model;
    const int n = m.axisCount();
    const int poseSize = n > 6 ? 7 : 6;
    if (target.size() != poseSize || start.size() != poseSize) return INTERP_PROFILE_OR_SIZE;
    const std::size_t nz = static_cast<std::size_t>(n);
    const double dx = target[0] - start[0];
    const double dy = target[1] - start[1];
    const double dz = target[2] - start[2];
    const double L = std::sqrt(dx * dx + dy * dy + dz * dz);
    const bool append = from.appendToBuffers;

    if (!append) {
        resetPointSet(buffers, n);
    } else {
        // Points for an axis without a queue would be lost or written out of bounds.
        if (!hasQueues(buffers, n)) return INTERP_PROFILE_OR_SIZE;
    }

    const LinePath path(m, start, target, poseSize);
    JointVector targetJoints(n);
    double ratio = 100.0;
    bool longArc = false;
    bool prechecked = false;
    std::deque<double> Z, Zc, Zj;
    uint32_t code;

    for (;;) {
        double sp = ratio * speed / 100.0;
        double ap = ratio * acc / 100.0;
        double dp = ratio * dec / 100.0;

        if (L <= 0.2 && !append) {
            // Pure reorientation: paced by the joint that turns most.
            if ((code = solve(m, target, startJoints, targetJoints, config, 1)) != RBTINTERF_NO_ERROR) return code;
            int u;
            double D;
            largestTravel(startJoints, targetJoints, n, u, D);
            if (D < 0.0001) return INTERP_NOTHING_TO_MOVE;
            const Axis& ax = *m.axisAt(u);
            double vJ = sp / m.maxVel() * ax.RatedVel;
            double aJ = ax.MaxAcc * ax.RatedVel * ap / (m.maxVel() * m.maxAcc());
            double dJ = ax.MaxDecel * ax.DeRatedVel * dp / (m.maxVel() * m.maxDec());
            if (vJ > std::sqrt(aJ * D)) vJ = std::sqrt(aJ * D);
            if (aJ / vJ > 2.0) {
                aJ = 2.0 * vJ;
                dJ = 2.0 * vJ;
            }
            if ((code = planPathVelocity(0.0, 1.0, cycle, vJ / D, aJ / D, dJ / D, jerk / D, profileKind, Z,
                                         startSpeed / D, startAcc / D)) != RBTINTERF_NO_ERROR)
                return code;
        } else {
            if (append && L < sp * sp / (2.0 * ap)) {
                // Too short to reach its speed: a blended move keeps the speed it arrives with.
                if (ap / startSpeed > 3.0) {
                    ap = 3.0 * startSpeed;
                    dp = 3.0 * startSpeed;
                }
                sp = startSpeed;
            }
            if (!append && sp * 0.98 > std::sqrt(ap * L)) {
                for (int i = 0; i < 1000 && std::sqrt(ap * L) < sp; ++i) {
                    sp *= 0.98;
                    ap *= 0.98;
                    dp *= 0.98;
                }
            }
            if ((code = planPathVelocity(0.0, 1.0, cycle, sp / L, ap / L, dp / L, jerk / L, profileKind, Zc,
                                         startSpeed / L, startAcc / L)) != RBTINTERF_NO_ERROR)
                return code;
            if ((code = solve(m, target, startJoints, targetJoints, config, 1)) != RBTINTERF_NO_ERROR) return code;
            int u;
            double D;
            largestTravel(startJoints, targetJoints, n, u, D);
            if (D < 0.0001 && !append) return INTERP_NOTHING_TO_MOVE;
            // The joint sequence paces the move when the joints are slower than the path; an
            // appended move always takes the path's pace, and one whose joints do not turn
            // has no joint pace at all.
            Zj.clear();
            if (D >= 0.0001) {
                const Axis& ax = *m.axisAt(u);
                double vJ = ax.RatedVel;
                const double aJ = ax.MaxAcc * ax.RatedVel;
                const double dJ = ax.MaxDecel * ax.DeRatedVel;
                if (std::sqrt(aJ * D) < vJ) vJ = std::sqrt(aJ * D);
                if ((code = planPathVelocity(0.0, 1.0, cycle, vJ / D, aJ / D, dJ / D, jerk / D, profileKind, Zj,
                                             startSpeed / L, startAcc / L)) != RBTINTERF_NO_ERROR)
                    return code;
            }
            if (Zc.size() >= Zj.size() || append)
                Z.swap(Zc);
            else
                Z.swap(Zj);
        }

        if (m.stopPlanFlag()) return PLAN_STOPPED;

        if (!prechecked) {
            // Would the shorter arc turn the wrist roll out of its range somewhere on the way?
            prechecked = true;
            JointVector ref(startJoints), q(n);
            for (int i = 0; i <= 10; ++i) {
                code = path.solveAt(m, i / 10.0, false, ref, q, config);
                if (code != RBTINTERF_NO_ERROR) {
                    if (overLimitAxis.load(std::memory_order_relaxed) == n) {
                        overLimitAxis.store(0, std::memory_order_relaxed);
                        longArc = true;
                        break;
                    }
                    return code;
                }
                ref = q;
            }
        }

        // Sparse speed check over sampled pairs of neighbouring points.
        const std::size_t K = append ? 50 : 10;
        const std::size_t k = Z.size() / K;
        uint32_t tooFast = SPEED_NOOVERLIMIT;
        double factor = 1.0;
        if (Z.size() >= 2) {
            JointVector prevSecond(startJoints), first(n), second(n);
            for (std::size_t j = 1; j < K; ++j) {
                const std::size_t a = j * k;
                if (a + 1 >= Z.size()) break;
                path.solveAt(m, Z[a], longArc, prevSecond, first, config);
                path.solveAt(m, Z[a + 1], longArc, first, second, config);
                const uint32_t status = m.checkJointSpeedScale(first, second, factor, cycle, n);
                speedLimit.store(status, std::memory_order_relaxed);
                if (status != SPEED_NOOVERLIMIT) {
                    tooFast = status;
                    break;
                }
                prevSecond = second;
                if (m.stopPlanFlag()) return PLAN_STOPPED;
            }
        }
        if (tooFast == SPEED_NOOVERLIMIT) break;
        if (ratio <= 1.0) return tooFast;
        double lowered = std::floor(ratio / factor / 1.2);
        // The ratio must come down every round, or the planning would never end.
        if (!(lowered < ratio)) lowered = ratio - 1.0;
        ratio = lowered < 1.0 ? 1.0 : lowered;
    }

    JointVector ref(startJoints), q(n);
    for (const double s : Z) {
        double redundancy = 0.0;
        const Matrix4 t = path.frameAt(s, longArc, redundancy);
        code = m.checkRectLimit(JointVector{t(0, 3), t(1, 3), t(2, 3)});
        rectLimit.store(code, std::memory_order_relaxed);
        if (code != RANGE_NOOVERLIMIT) return code;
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
        for (std::size_t i = 0; i < nz; ++i) buffers[i]->push_back(q[static_cast<int>(i)] * DEG_PER_RAD);
        // Value by value: moving a vector copies its whole inline block three times.
        for (int i = 0; i < n; ++i) std::swap(ref[i], q[i]);
        if (m.stopPlanFlag()) return PLAN_STOPPED;
    }
    return RBTINTERF_NO_ERROR;
}
