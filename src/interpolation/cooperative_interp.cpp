// Two robots on their own lines or arcs, timed by one common path parameter: both start and
// stop together and stand at the same fraction of their paths in every cycle.
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "interpolation/sync_interpolation.h"
#include "kinematics/error_cells.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"

namespace {

// Limits for the triangle of start, mid and end: chords from start of at least 0.1, and an angle
// at the start between 0.1 and 179.9 degrees. Outside them the circle's centre or plane is poorly
// determined.
constexpr double COOP_MIN_CHORD = 0.1;
constexpr double COOP_MIN_ARC_ANGLE = 0.0017453292519943296;
constexpr double COOP_MAX_ARC_ANGLE = 3.139847324337799;

bool coopFinite(const JointVector& v)
{
    for (int i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// The deceleration may come with either sign, since the planners take its magnitude. Jerk only has
// to be finite, so zero passes. NaN and infinity are refused before they can reach a division or
// the velocity planner.
bool coopUsableLimits(double cycle, double speed, double acc, double dec, double jerk)
{
    return std::isfinite(cycle) && std::isfinite(speed) && std::isfinite(acc) && std::isfinite(dec) &&
           std::isfinite(jerk) && cycle > 0.0 && speed > 0.0 && acc > 0.0 && std::fabs(dec) > 0.0;
}

// Must agree with the sizes the callers check: with seven or more axes a pose carries a seventh
// value beside position and angles.
int poseValueCount(const RobotModel& m) { return m.axisCount() >= 7 ? 7 : 6; }

Eigen::Vector3d coopPosition(const JointVector& pose) { return Eigen::Vector3d(pose[0], pose[1], pose[2]); }

// The Euler angles of both arms are read through the model passed in as euler, which is the first
// robot's in both planners, so both poses follow one angle convention. Normalising removes
// rounding before the slerps.
Eigen::Quaterniond coopOrientation(const RobotModel& euler, const JointVector& pose)
{
    Eigen::Quaterniond q(euler.eulerToRotMatrix(pose[3], pose[4], pose[5]));
    q.normalize();
    return q;
}

// One arm's stream of points: limit checks, inverse kinematics from its previous joints and
// storage into its own deques (from `first` on).
class CoopArm {
public:
    // Both models are held by reference and must outlive the arm. The start joints are copied,
    // because they advance with each stored point. The first queue index and the speed offset are
    // 0 for the robot and its axis count for the second arm.
    CoopArm(RobotModel& arm, const RobotModel& euler, const JointVector& startJoints, int first, int speedOffset)
        : m_arm(arm), m_euler(euler), m_prev(startJoints), m_first(first), m_speedOffset(speedOffset)
    {}

    // Handles one cycle for one arm in a fixed order: box, inverse kinematics, joint speed, then
    // storage. An error returns before any joint is pushed or the previous joints move on, so a
    // failed cycle adds nothing to this arm's queues.
    uint32_t store(const Matrix3& rot, const Eigen::Vector3d& p, int values, double seventh, AxisPointSet& buffers,
                   std::deque<JointVector>* poses)
    {
        Matrix4 t = Matrix4::Identity();
        t.block<3, 3>(0, 0) = rot;
        t.block<3, 1>(0, 3) = p;
        // The box needs the position alone; the angles only for the pose list.
        const JointVector at{p[0], p[1], p[2]};
        uint32_t code = m_arm.checkRectLimit(at);
        rectLimit.store(code, std::memory_order_relaxed);
        if (code != RANGE_NOOVERLIMIT) return code;
        // The solver starts from the last accepted joints, and a solution it does not write leaves
        // them here instead of undefined values for the speed check.
        JointVector joints = m_prev;
        // From the matrix: the round trip through the angles costs more than the solver.
        const uint32_t ik = m_arm.calcInverseKinFrame(t, values, seventh, m_prev, joints, IkConfig{}, 0);
        const int n = m_arm.axisCount();
        code = m_arm.checkJointSpeed(m_prev, joints, cycle, n);
        // The offset is added only to a real violation: behind a 6-axis robot, code 3 of the
        // second arm becomes 9. The no-limit code is stored unshifted below, so comparisons with
        // SPEED_NOOVERLIMIT still hold.
        if (code != SPEED_NOOVERLIMIT) {
            // The second arm's axes are the robot's external axes in the speed message.
            speedLimit.store(code + static_cast<uint32_t>(m_speedOffset), std::memory_order_relaxed);
            return code + static_cast<uint32_t>(m_speedOffset);
        }
        speedLimit.store(code, std::memory_order_relaxed);
        // Checked after the speed, so a speed violation wins when both occur. Clearing the list
        // drops the poses of both arms, as they share it.
        if (ik != RBTINTERF_NO_ERROR) {
            if (poses) poses->clear();
            return ik;
        }
        // Angles are computed only when someone wants the poses. Because the second arm is stored
        // first in each cycle, the list alternates: second arm, robot, second arm, robot.
        if (poses) {
            JointVector pose = m_euler.matrixToPose(t);
            if (values == 7) {
                pose.resize(7);
                pose[6] = seventh;
            }
            poses->push_back(pose);
        }
        // The two arms fill neighbouring blocks of one set: with first = 6, a 6-axis arm writes
        // queues 6 to 11. The solver's radians are stored as degrees.
        for (int i = 0; i < n; ++i) buffers[static_cast<std::size_t>(m_first + i)]->push_back(joints[i] * DEG_PER_RAD);
        m_prev = joints;
        return RBTINTERF_NO_ERROR;
    }

    // Has to be set before the first store, since the joint speed check divides the work into
    // cycles of this length; both planners do so right after construction.
    double cycle = 0.0;

private:
    RobotModel& m_arm;
    const RobotModel& m_euler;
    JointVector m_prev;
    int m_first;
    int m_speedOffset;
};

// One arm's circle through its start, mid and end positions.
struct CoopCircle {
    // vS points from the centre C to the start and N is the unit normal. phi is signed: a position
    // on the arc is C plus vS turned by phi * s about N, so a negative phi runs the other way
    // round.
    Eigen::Vector3d C, vS, N;
    double phi = 0.0;
    double radius = 0.0;
};

// Fills c and returns INTERP_NO_ARC for unusable points. There is no straight line to fall back on
// here: the callers end the move for both arms, and c may be only partly filled.
uint32_t coopCircleOf(const JointVector& start, const JointVector& mid, const JointVector& end, bool full,
                      CoopCircle& c)
{
    const Eigen::Vector3d S = coopPosition(start), M = coopPosition(mid), E = coopPosition(end);
    const Eigen::Vector3d sm = S - M, se = S - E;
    if (sm.norm() < COOP_MIN_CHORD || se.norm() < COOP_MIN_CHORD) return INTERP_NO_ARC;
    const double chordCos = std::max(-1.0, std::min(1.0, sm.dot(se) / (sm.norm() * se.norm())));
    const double chordAngle = std::acos(chordCos);
    if (chordAngle < COOP_MIN_ARC_ANGLE || chordAngle > COOP_MAX_ARC_ANGLE) return INTERP_NO_ARC;
    double ps[3] = {S[0], S[1], S[2]}, pm[3] = {M[0], M[1], M[2]}, pe[3] = {E[0], E[1], E[2]}, centre[3];
    InterpMath::calcCircleCenter(ps, pm, pe, centre);
    c.C = Eigen::Vector3d(centre[0], centre[1], centre[2]);
    // Nearly collinear points can give a centre that is not finite, which would otherwise spread
    // into every later vector.
    if (!c.C.allFinite()) return INTERP_NO_ARC;
    c.vS = S - c.C;
    const Eigen::Vector3d vM = M - c.C, vE = E - c.C;
    c.radius = c.vS.norm();
    if (!(c.radius > 0.0) || !(vE.norm() > 0.0)) return INTERP_NO_ARC;
    double u[3] = {c.vS[0], c.vS[1], c.vS[2]}, w[3] = {vE[0], vE[1], vE[2]}, nrm[3];
    InterpMath::calcUnitNormal(u, w, nrm);
    c.N = Eigen::Vector3d(nrm[0], nrm[1], nrm[2]);
    const double theta = std::acos(std::max(-1.0, std::min(1.0, c.vS.dot(vE) / (c.radius * vE.norm()))));
    const Eigen::Vector3d k1 = c.vS.cross(vM), k2 = vM.cross(vE), k3 = vE.cross(c.vS);
    // theta alone is the shorter way, at most half a turn. The signs of the crosses tell whether
    // mid lies on it; if not, the arc runs the long way with a negative sweep, for example 90 -
    // 360 = -270 degrees.
    c.phi = (k1.dot(k2) >= 0.0 && k2.dot(k3) <= 0.0 && k3.dot(k1) <= 0.0) ? theta : theta - KIN_TWO_PI;
    // With start and end almost opposite, their cross product nearly vanishes and its direction is
    // mostly rounding. Start and mid give a clear plane, and turning positively about that normal
    // leads from start through mid.
    if (theta > COOP_MAX_ARC_ANGLE) {
        double wm[3] = {vM[0], vM[1], vM[2]};
        InterpMath::calcUnitNormal(u, wm, nrm);
        c.N = Eigen::Vector3d(nrm[0], nrm[1], nrm[2]);
        c.phi = theta;
    }
    // A full circle keeps the sign of the partial sweep, so it still sets out from start towards
    // mid.
    if (full) c.phi = c.phi > 0.0 ? KIN_TWO_PI : -KIN_TWO_PI;
    // A proper normal has length 1 and a failed one is zero or not finite; 0.5 separates the two
    // with room for rounding. The comparison is negated so that NaN fails it.
    if (!c.N.allFinite() || !(c.N.norm() > 0.5)) return INTERP_NO_ARC;
    return RBTINTERF_NO_ERROR;
}

// What an arm's orientation along its arc needs.
struct CoopArcOrientation {
    // The quaternions serve partial arcs. F is the circle's frame and Trel the start frame seen
    // from it, so F times a turn about z times Trel carries the tool rigidly round the circle.
    // beta is the angle between the tool's z axis and the normal.
    Eigen::Quaterniond qS, qM, qE;
    Matrix4 F = Matrix4::Identity();
    Matrix4 Trel = Matrix4::Identity();
    Matrix3 startRot = Matrix3::Identity();
    double beta = 0.0;
};

// Needs a circle that coopCircleOf accepted, because it divides by the radius and relies on a unit
// normal. It runs once per arm before the cycle loop, so each cycle only has to combine the
// results.
CoopArcOrientation coopArcOrientation(const RobotModel& euler, const CoopCircle& c, const JointVector& start,
                                      const JointVector& mid, const JointVector& end)
{
    CoopArcOrientation o;
    o.qS = coopOrientation(euler, start);
    o.qM = coopOrientation(euler, mid);
    o.qE = coopOrientation(euler, end);
    const Matrix4 TS = euler.poseToMatrix(start);
    o.startRot = TS.block<3, 3>(0, 0);
    const Eigen::Vector3d x = c.vS / c.radius;
    const Eigen::Vector3d y = c.N.cross(c.vS).normalized();
    // x towards the start and y = N cross x make a right-handed frame, so its inverse is defined
    // and a positive turn about z matches a positive phi about N.
    o.F.block<3, 1>(0, 0) = x;
    o.F.block<3, 1>(0, 1) = y;
    o.F.block<3, 1>(0, 2) = c.N;
    o.F.block<3, 1>(0, 3) = c.C;
    o.Trel = o.F.inverse() * TS;
    const double cb = o.startRot.col(2).dot(c.N) / (o.startRot.col(2).norm() * c.N.norm());
    o.beta = std::acos(std::max(-1.0, std::min(1.0, cb)));
    return o;
}

Matrix4 coopRotZ(double a)
{
    Matrix4 t = Matrix4::Identity();
    const double c = std::cos(a), s = std::sin(a);
    t(0, 0) = c;
    t(0, 1) = -s;
    t(1, 0) = s;
    t(1, 1) = c;
    return t;
}

// phi must be the arm's own sweep times s, the same angle used for its position; otherwise the
// tool would turn out of step with its path.
Matrix3 coopArcRotation(const CoopArcOrientation& o, double phi, double s, bool full, int mode)
{
    if (!full) {
        // The same parameter in all three slerps gives exactly qS at s = 0 and qE at s = 1. The
        // circle mode plays no part on a partial arc.
        const Eigen::Quaterniond q1 = o.qS.slerp(s, o.qM), q2 = o.qM.slerp(s, o.qE);
        return q1.slerp(s, q2).toRotationMatrix();
    }
    if (mode == 0) return o.startRot;
    const Matrix4 z1 = coopRotZ(phi);
    if (mode == 2) return (o.F * z1 * o.Trel).block<3, 3>(0, 0);
    // Only mode 1 gets here, as the planner admits 0 to 2 for full circles. The extra turn about
    // the tool's z axis takes back the spin: a tool pointing against the normal has beta = 180
    // degrees and needs +phi, one pointing along it -phi.
    const Matrix4 z2 = coopRotZ(o.beta <= KIN_HALF_PI ? -phi : phi);
    return (o.F * z1 * o.Trel * z2).block<3, 3>(0, 0);
}

}  // namespace

// Plans both lines with one profile of s. Positions are mixed linearly and orientations by slerp
// from the same s, so the two arms reach the same fraction in each cycle. The buffers are usable
// as a move only when RBTINTERF_NO_ERROR comes back.
uint32_t SyncInterpolation::calcCooperativeLineInterp(const JointVector& targetPose, const JointVector& startPose,
                                                      const JointVector& startJoints, const JointVector& coTargetPose,
                                                      const JointVector& coStartPose, const JointVector& coStartJoints,
                                                      double cycle, double speed, double acc, double dec, double jerk,
                                                      double /*oriSpeed*/, double /*oriAcc*/, double /*oriDec*/,
                                                      double /*oriJerk*/, int profileKind, AxisPointSet& buffers,
                                                      std::deque<JointVector>* poses)
{
    if (!model || !slaveModel) return SYNC_NO_SLAVE_MODEL;
    RobotModel& robot = *model;
    RobotModel& co = *slaveModel;
    const int n = robot.axisCount(), ns = co.axisCount();
    const int m = poseValueCount(robot), ms = poseValueCount(co);
    if (n < 6 || ns < 6) return INTERP_PROFILE_OR_SIZE;
    // Sizes are checked before any element is read; joint vectors must match the axis count of
    // their own arm exactly, and poses the 6 or 7 values it uses.
    if (targetPose.size() != m || startPose.size() != m || coTargetPose.size() != ms || coStartPose.size() != ms ||
        startJoints.size() != n || coStartJoints.size() != ns)
        return INTERP_PROFILE_OR_SIZE;
    if (!coopFinite(targetPose) || !coopFinite(startPose) || !coopFinite(startJoints) || !coopFinite(coTargetPose) ||
        !coopFinite(coStartPose) || !coopFinite(coStartJoints) || !coopUsableLimits(cycle, speed, acc, dec, jerk))
        return INTERP_PROFILE_OR_SIZE;
    const Eigen::Vector3d pS = coopPosition(startPose), pT = coopPosition(targetPose);
    const Eigen::Vector3d cS = coopPosition(coStartPose), cT = coopPosition(coTargetPose);
    // The longer of the two lines times the move: neither tool runs faster than asked.
    const double length = std::max((pT - pS).norm(), (cT - cS).norm());
    // Only turning tools have no path length to time the move by.
    if (!(length > 1e-6)) return INTERP_PROFILE_OR_SIZE;
    std::deque<double> path;
    // s runs from 0 to 1, so path limits are divided by the length. Lines of 300 and 100 at speed
    // 150 give 0.5 per second, and the second tool moves at 50.
    const uint32_t planned = planPathVelocity(0.0, 1.0, cycle, speed / length, acc / length, std::fabs(dec) / length,
                                              std::fabs(jerk) / length, profileKind, path, 0.0, 0.0);
    if (planned != RBTINTERF_NO_ERROR) return planned;
    // Robot axes take queues 0 to n - 1 and the second arm's axes the next ns. This happens after
    // the profile succeeded, so a refused request leaves the caller's queues untouched.
    resetPointSet(buffers, n + ns);

    const Eigen::Quaterniond qS = coopOrientation(robot, startPose), qT = coopOrientation(robot, targetPose);
    const Eigen::Quaterniond cqS = coopOrientation(robot, coStartPose), cqT = coopOrientation(robot, coTargetPose);
    CoopArm arm(robot, robot, startJoints, 0, 0);
    // The second arm solves with its own model, but n shifts both its queues and its speed codes
    // behind the robot's axes.
    CoopArm coArm(co, robot, coStartJoints, n, n);
    arm.cycle = coArm.cycle = cycle;
    for (double s : path) {
        // The second arm goes first in each cycle. If the robot's point then fails, the second
        // arm's queues are already one point longer than the robot's.
        uint32_t code = coArm.store(cqS.slerp(s, cqT).toRotationMatrix(), (1.0 - s) * cS + s * cT, ms,
                                    ms == 7 ? (1.0 - s) * coStartPose[6] + s * coTargetPose[6] : 0.0, buffers, poses);
        if (code != RBTINTERF_NO_ERROR) return code;
        code = arm.store(qS.slerp(s, qT).toRotationMatrix(), (1.0 - s) * pS + s * pT, m,
                         m == 7 ? (1.0 - s) * startPose[6] + s * targetPose[6] : 0.0, buffers, poses);
        if (code != RBTINTERF_NO_ERROR) return code;
        if (robot.stopPlanFlag()) return PLAN_STOPPED;
    }
    return RBTINTERF_NO_ERROR;
}

uint32_t SyncInterpolation::calcCooperativeArcInterp(
    const JointVector& midPose, const JointVector& endPose, const JointVector& startPose,
    const JointVector& startJoints, const JointVector& coMidPose, const JointVector& coEndPose,
    const JointVector& coStartPose, const JointVector& coStartJoints, double cycle, double speed, double acc,
    double dec, double jerk, double /*oriSpeed*/, double /*oriAcc*/, double /*oriDec*/, double /*oriJerk*/,
    int profileKind, bool fullCircle, int circleMode, AxisPointSet& buffers, std::deque<JointVector>* poses)
{
    if (!model || !slaveModel) return SYNC_NO_SLAVE_MODEL;
    RobotModel& robot = *model;
    RobotModel& co = *slaveModel;
    const int n = robot.axisCount(), ns = co.axisCount();
    const int m = poseValueCount(robot), ms = poseValueCount(co);
    if (n < 6 || ns < 6) return INTERP_PROFILE_OR_SIZE;
    if (midPose.size() != m || endPose.size() != m || startPose.size() != m || coMidPose.size() != ms ||
        coEndPose.size() != ms || coStartPose.size() != ms || startJoints.size() != n || coStartJoints.size() != ns)
        return INTERP_PROFILE_OR_SIZE;
    if (!coopFinite(midPose) || !coopFinite(endPose) || !coopFinite(startPose) || !coopFinite(startJoints) ||
        !coopFinite(coMidPose) || !coopFinite(coEndPose) || !coopFinite(coStartPose) || !coopFinite(coStartJoints) ||
        !coopUsableLimits(cycle, speed, acc, dec, jerk))
        return INTERP_PROFILE_OR_SIZE;
    // An orientation mode of its own would have no defined turn of the tool.
    if (fullCircle && (circleMode < 0 || circleMode > 2)) return INTERP_PROFILE_OR_SIZE;
    CoopCircle coCircle, circle;
    uint32_t code = coopCircleOf(coStartPose, coMidPose, coEndPose, fullCircle, coCircle);
    if (code != RBTINTERF_NO_ERROR) return code;
    if ((code = coopCircleOf(startPose, midPose, endPose, fullCircle, circle)) != RBTINTERF_NO_ERROR) return code;

    // In the path parameter: the longer arc times the move (neither tool above the speed).
    const double length = std::max(std::fabs(coCircle.phi) * coCircle.radius, std::fabs(circle.phi) * circle.radius);
    double v = speed / length, a = acc / length, d = std::fabs(dec) / length;
    const double j = std::fabs(jerk) / length;
    // A short arc cannot reach its speed: the reachable one, at most 5 (and 25 per second
    // squared) in the parameter.
    if (v > std::sqrt(a)) {
        if (std::sqrt(a) <= 5.0) {
            v = std::sqrt(a);
        } else {
            v = 5.0;
            a = 25.0;
            d = 25.0;
        }
    }
    std::deque<double> path;
    code = planPathVelocity(0.0, 1.0, cycle, v, a, d, j, profileKind, path, 0.0, 0.0);
    if (code != RBTINTERF_NO_ERROR) return code;
    if (robot.stopPlanFlag()) return PLAN_STOPPED;
    // Unlike the line, a set that already has enough queues is kept, and the new points follow
    // whatever those queues hold.
    if (static_cast<int>(buffers.size()) < n + ns) resetPointSet(buffers, n + ns);

    const CoopArcOrientation coOri = coopArcOrientation(robot, coCircle, coStartPose, coMidPose, coEndPose);
    const CoopArcOrientation ori = coopArcOrientation(robot, circle, startPose, midPose, endPose);
    CoopArm arm(robot, robot, startJoints, 0, 0);
    CoopArm coArm(co, robot, coStartJoints, n, n);
    arm.cycle = coArm.cycle = cycle;
    for (double s : path) {
        // Each arm's angle is its signed sweep times the shared s, used for both its position and
        // its orientation.
        const double cphi = coCircle.phi * s;
        code = coArm.store(coopArcRotation(coOri, cphi, s, fullCircle, circleMode),
                           coCircle.C + Eigen::AngleAxisd(cphi, coCircle.N) * coCircle.vS, ms,
                           ms == 7 ? (1.0 - s) * coStartPose[6] + s * coEndPose[6] : 0.0, buffers, poses);
        if (code != RBTINTERF_NO_ERROR) return code;
        const double phi = circle.phi * s;
        code = arm.store(coopArcRotation(ori, phi, s, fullCircle, circleMode),
                         circle.C + Eigen::AngleAxisd(phi, circle.N) * circle.vS, m,
                         m == 7 ? (1.0 - s) * startPose[6] + s * endPose[6] : 0.0, buffers, poses);
        if (code != RBTINTERF_NO_ERROR) return code;
        // Checked once both arms have stored their point, so a stop leaves their queues at equal
        // growth.
        if (robot.stopPlanFlag()) return PLAN_STOPPED;
    }
    return RBTINTERF_NO_ERROR;
}

// Forwards to the shared planner with no pose list, so only joint points come back. Without a
// second arm or its interpolation object the same code is returned as when a model is missing
// there.
uint32_t RobotModelProxy::calcCooperativeLineInterp(const JointVector& targetPose, const JointVector& startPose,
                                                    const JointVector& startJoints, const JointVector& coTargetPose,
                                                    const JointVector& coStartPose, const JointVector& coStartJoints,
                                                    double cycle, double speed, double acc, double dec, double jerk,
                                                    double oriSpeed, double oriAcc, double oriDec, double oriJerk,
                                                    int profileKind, AxisPointSet& buffers)
{
    if (!hasSlave || !syncInterp) return SYNC_NO_SLAVE_MODEL;
    return syncInterp->calcCooperativeLineInterp(targetPose, startPose, startJoints, coTargetPose, coStartPose,
                                                 coStartJoints, cycle, speed, acc, dec, jerk, oriSpeed, oriAcc, oriDec,
                                                 oriJerk, profileKind, buffers, nullptr);
}

uint32_t RobotModelProxy::calcCooperativeArcInterp(const JointVector& midPose, const JointVector& endPose,
                                                   const JointVector& startPose, const JointVector& startJoints,
                                                   const JointVector& coMidPose, const JointVector& coEndPose,
                                                   const JointVector& coStartPose, const JointVector& coStartJoints,
                                                   double cycle, double speed, double acc, double dec, double jerk,
                                                   double oriSpeed, double oriAcc, double oriDec, double oriJerk,
                                                   int profileKind, bool fullCircle, int circleMode,
                                                   AxisPointSet& buffers)
{
    // Tested before the pointer is used; the buffers are left as they were in this case.
    if (!hasSlave || !syncInterp) return SYNC_NO_SLAVE_MODEL;
    return syncInterp->calcCooperativeArcInterp(
        midPose, endPose, startPose, startJoints, coMidPose, coEndPose, coStartPose, coStartJoints, cycle, speed, acc,
        dec, jerk, oriSpeed, oriAcc, oriDec, oriJerk, profileKind, fullCircle, circleMode, buffers, nullptr);
}
