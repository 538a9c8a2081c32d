// Tool moves on a line or an arc while the external axes (positioner, track) move with it,
// each external axis linear in the path parameter.
#include <Eigen/Geometry>
#include <Eigen/LU>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "interpolation/interp_status.h"
#include "interpolation/sync_interpolation.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_math.h"
#include "kinematics/robot_model.h"

namespace {

// Angle in radians. The matrix turns about z without any translation, so the place and tilt of a
// positioner axis come from the calibrated transforms it is multiplied with in
// positionerTransformOf.
Matrix4 rotZ(double a)
{
    Matrix4 t = Matrix4::Identity();
    const double c = std::cos(a), s = std::sin(a);
    t(0, 0) = c;
    t(0, 1) = -s;
    t(1, 0) = s;
    t(1, 1) = c;
    return t;
}

// Rejects infinities as well as NaN. A NaN would pass the range test in store(), because both of
// its comparisons would be false. An empty vector passes, which is what a slave without axes
// supplies.
bool finiteValues(const JointVector& v)
{
    for (int i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// What both moves share: the positioner choice, the track and the per-point generation.
struct PositionerMove {
    // Number of turning axes of the chosen positioner: 0 for none, otherwise 1 or 2. It selects
    // the chain in positionerTransformOf.
    int g = 0;
    // Index of the positioner's first axis within the external values. With two axes the second
    // one is at k0 + 1.
    int k0 = 0;
    bool track = false;
    TrackParam trackParam;
    // Length of a pose: x, y, z and three angles, plus a seventh value for robots with seven or
    // more axes.
    int np = 6;

    // Displacement of the robot base along the track for the given external values. The axis angle
    // in radians becomes turns, and ratio is the displacement per turn in each direction: an angle
    // of pi with a ratio of 100 in x gives 50 in x. Without a usable track, or with an axis index
    // outside theta, the displacement is zero.
    Eigen::Vector3d travel(const JointVector& theta) const
    {
        if (!track || trackParam.axis < 0 || trackParam.axis >= theta.size()) return Eigen::Vector3d::Zero();
        const double turns = theta[trackParam.axis] / (2.0 * KIN_PI);
        return Eigen::Vector3d(turns * trackParam.ratio[0], turns * trackParam.ratio[1], turns * trackParam.ratio[2]);
    }
};

// Speed limits scaled by 0.98 together until the distance lets the speed be reached.
void fitSpeedToDistance(double& v, double& a, double& d, double dist)
{
    // Equal ramps at a cover v * v / a in total, so sqrt(a * dist) is the highest speed the
    // distance allows. Scaling v and a by the same factor shrinks v faster than that root, so the
    // two meet. With v = 100, a = 100 and dist = 25 the root is 50; after 69 passes v and a are
    // about 24.8 and the root is 24.9. The pass limit ends the loop for a distance of 0.
    for (int i = 0; i < 1000 && std::sqrt(a * dist) < v; ++i) {
        v *= 0.98;
        a *= 0.98;
        d *= 0.98;
    }
}

}  // namespace

// Pose of the positioner's moving frame in the base frame at the external values theta (radians).
// With two axes the second transform sits behind the first rotation, so the first axis carries the
// second. theta must hold k0 + g values, which choosePositioner ensures for the moves below. Any
// other g gives the identity.
Matrix4 SyncInterpolation::positionerTransformOf(const JointVector& theta, int g, int k0) const
{
    if (g == 1) return syncPositionerTransMatrix * rotZ(theta[k0]);
    if (g == 2) return syncPositionerTransMatrix * rotZ(theta[k0]) * syncPositionerTransMatrix2 * rotZ(theta[k0 + 1]);
    return Matrix4::Identity();
}

namespace {

// The positioner choice of a synchronised Cartesian move; false when no move can be planned.
bool choosePositioner(const SyncInterpolation& si, const RobotModel& slave, PositionerMove& pm)
{
    const int n = slave.syncPositionerCoordNum();
    // The track is taken over before the positioner is looked at, so a move can use both. travel()
    // counts it only when it is enabled and calibrated too.
    pm.trackParam = slave.trackParam();
    pm.track = pm.trackParam.enabled && pm.trackParam.calibrated;
    // No positioner selected: the move needs at least a calibrated track. With g = 0 the callers
    // then refuse relative mode.
    if (n == 0) {
        if (!pm.trackParam.calibrated) return false;
        pm.g = 0;
        return true;
    }
    // The coordinate number counts from 1 while the groups count from 0, hence n - 1 below.
    if (n < 0 || n > 3) return false;
    int g = slave.syncType(n - 1);
    // Types above 2 count as a single axis, the same rule getSyncAxisIndex uses when it adds up
    // the axes of the groups before this one. The two must stay in step, or k0 would point at
    // another group's axis.
    if (g > 2) g = 1;
    if (g < 0) g = 0;
    pm.g = g;
    // getSyncAxisIndex leaves its output untouched when it finds no axis, so -1 survives as the
    // sign of failure. With group types 2 and 1 and n = 2, two axes lie before the group: k0 is 2,
    // g is 1, and the slave needs at least 3 axes.
    int k0 = -1;
    if (g > 0) si.getSyncAxisIndex(n - 1, 0, k0);
    // A group whose axes the slave model does not hold would read past its values.
    if (g > 0 && (k0 < 0 || k0 + g > slave.axisCount())) return false;
    pm.k0 = k0 < 0 ? 0 : k0;
    return true;
}

}  // namespace

namespace {

// Per-point generation shared by line and arc: external values, the pose in the base frame,
// the checks and inverse kinematics, then storage.
class PositionerPointSink {
public:
    // pm and the buffers are kept by reference and must outlive the sink. The start joints and
    // start external values (radians) become the previous point, so the first stored point is
    // speed-checked against the start of the move. Without a config a default one is used.
    PositionerPointSink(RobotModel& robot, RobotModel& slave, const PositionerMove& pm, double cycle,
                        AxisPointSet& buffers, const JointVector& startJoints, const JointVector& extStart,
                        const IkConfig* config, std::deque<JointVector>* poses)
        : m_robot(robot),
          m_slave(slave),
          m_pm(pm),
          m_cycle(cycle),
          m_buffers(buffers),
          m_prevJ(startJoints),
          m_prevS(extStart),
          m_config(config ? *config : IkConfig{}),
          m_poses(poses),
          m_nR(robot.axisCount()),
          m_nS(slave.axisCount())
    {
        for (int k = 0; k < m_nS; ++k) {
            m_upper.push_back(slave.axisAt(k)->PosSWLimit);
            m_lower.push_back(slave.axisAt(k)->NegSWLimit);
        }
    }

    // frame: the tool in the interpolation frame; theta: the point's external values (radians).
    uint32_t store(const SyncInterpolation& si, const Matrix4& frame, const JointVector& theta, double seventh,
                   bool relative)
    {
        for (int i = 0; i < m_nS; ++i) {
            const double deg = theta[i] * DEG_PER_RAD;
            m_buffers[static_cast<std::size_t>(m_nR + i)]->push_back(deg);
            if (deg > m_upper[static_cast<std::size_t>(i)] || deg < m_lower[static_cast<std::size_t>(i)]) {
                // Axis numbers count from 1 across both models: with a six-axis robot the first
                // external axis is reported as 7.
                overLimitAxis.store(static_cast<uint8_t>(m_nR + i + 1), std::memory_order_relaxed);
                return KIN_NO_SOLUTION;
            }
        }
        Matrix4 w = frame;
        if (relative) {
            if (m_pm.g == 0) return INTERP_PROFILE_OR_SIZE;
            // Undoes the change of frame made by interpolationPose, but with the positioner where
            // it is at this point. That is how the tool follows the moving workpiece.
            w = si.positionerTransformOf(theta, m_pm.g, m_pm.k0) * frame;
        }
        JointVector pose = m_robot.matrixToPose(w);
        if (m_pm.np == 7) {
            pose.resize(7);
            pose[6] = seventh;
        }
        const Eigen::Vector3d d = m_pm.travel(theta);
        // The pose so far includes the track's travel, while the box check and the inverse
        // kinematics work from the robot's own base, so the travel is taken off again. A tool at
        // 550 with the base moved by 50 is at 500 for the robot.
        for (int i = 0; i < 3; ++i) pose[i] -= d[i];
        uint32_t code = m_robot.checkRectLimit(pose);
        rectLimit.store(code, std::memory_order_relaxed);
        if (code != RANGE_NOOVERLIMIT) return code;
        // The previous joints are passed as the reference of the inverse kinematics and are also
        // what the speed check measures the step from.
        JointVector joints = m_prevJ;
        const uint32_t ik = m_robot.calcInverseKin_RPY(pose, m_prevJ, joints, m_config, 0);
        code = m_robot.checkJointSpeed(m_prevJ, joints, m_cycle, m_nR);
        speedLimit.store(code, std::memory_order_relaxed);
        if (code != SPEED_NOOVERLIMIT) return code;
        code = m_slave.checkJointSpeed(m_prevS, theta, m_cycle, m_nS);
        if (code != SPEED_NOOVERLIMIT) {
            // Slave codes are shifted by the robot's axis count, once in the published value and
            // twice in the returned one: with six robot axes, code c is published as c + 6 and
            // returned as c + 12.
            speedLimit.store(code + static_cast<uint32_t>(m_nR), std::memory_order_relaxed);
            return code + 2u * static_cast<uint32_t>(m_nR);
        }
        m_prevS = theta;
        // The inverse kinematics code is looked at after both speed checks, so a speed code takes
        // precedence over it. A failure also empties the list of poses, including entries from
        // earlier points.
        if (ik != RBTINTERF_NO_ERROR) {
            std::fputs("Error:pSlave->calcInverseKin_RPY(posr, pLast, posACS)\n", stdout);
            if (m_poses) m_poses->clear();
            return ik;
        }
        if (m_poses) m_poses->push_back(pose);
        for (int j = 0; j < m_nR; ++j) m_buffers[static_cast<std::size_t>(j)]->push_back(joints[j] * DEG_PER_RAD);
        m_prevJ = joints;
        if (m_robot.stopPlanFlag()) return PLAN_STOPPED;
        return RBTINTERF_NO_ERROR;
    }

private:
    RobotModel& m_robot;
    RobotModel& m_slave;
    const PositionerMove& m_pm;
    double m_cycle;
    AxisPointSet& m_buffers;
    // Last point of robot and external axes in radians.
    JointVector m_prevJ;
    JointVector m_prevS;
    IkConfig m_config;
    std::deque<JointVector>* m_poses;
    int m_nR;
    int m_nS;
    std::vector<double> m_upper;
    std::vector<double> m_lower;
};

// The taught pose in the interpolation frame: corrected by the track, then (relative mode)
// expressed in the positioner's frame at its own external values.
JointVector interpolationPose(const SyncInterpolation& si, const RobotModel& robot, const PositionerMove& pm,
                              JointVector pose, const JointVector& ext, bool relative)
{
    const Eigen::Vector3d d = pm.travel(ext);
    for (int i = 0; i < 3; ++i) pose[i] += d[i];
    if (!relative) return pose;
    const Matrix4 local = si.positionerTransformOf(ext, pm.g, pm.k0).inverse() * robot.poseToMatrix(pose);
    const Eigen::Vector3d e = robot.rotMatrixToEuler(local);
    JointVector out(pose.size(), 0.0);
    for (int i = 0; i < 3; ++i) {
        out[i] = local(i, 3);
        out[3 + i] = e[i];
    }
    if (pose.size() == 7) out[6] = pose[6];
    return out;
}

Eigen::Quaterniond orientationOf(const RobotModel& robot, const JointVector& pose)
{
    // Normalised because slerp expects unit quaternions and the conversion from a matrix carries
    // rounding.
    Eigen::Quaterniond q(robot.eulerToRotMatrix(pose[3], pose[4], pose[5]));
    q.normalize();
    return q;
}

Matrix4 frameOf(const Eigen::Quaterniond& q, const Eigen::Vector3d& p)
{
    Matrix4 t = Matrix4::Identity();
    t.block<3, 3>(0, 0) = q.toRotationMatrix();
    t.block<3, 1>(0, 3) = p;
    return t;
}

}  // namespace

// Plans one path parameter from 0 to 1 and derives tool, seventh value and external axes from it,
// so all of them start and stop together. The external values and start joints are in radians. The
// buffers stay untouched until the velocity plan has succeeded; poses is appended to and may be
// null.
uint32_t SyncInterpolation::calcPositionerLineInterp(const JointVector& targetPose, const JointVector& startPose,
                                                     const JointVector& startJoints, const JointVector& extTarget,
                                                     const JointVector& extStart, double cycle, double speed,
                                                     double acc, double dec, double jerk, int mode, int relative,
                                                     const IkConfig* config, AxisPointSet& buffers,
                                                     std::deque<JointVector>* poses)
{
    RobotModel& robot = *model;
    RobotModel& slave = *slaveModel;
    const int nR = robot.axisCount();
    const int nS = slave.axisCount();
    PositionerMove pm;
    pm.np = nR >= 7 ? 7 : 6;
    if (targetPose.size() != pm.np || startPose.size() != pm.np) return INTERP_PROFILE_OR_SIZE;
    if (startJoints.size() != nR || extTarget.size() != nS || extStart.size() != nS) return INTERP_PROFILE_OR_SIZE;
    if (relative != 0 && relative != 1) return INTERP_PROFILE_OR_SIZE;
    if (!finiteValues(targetPose) || !finiteValues(startPose) || !finiteValues(startJoints) ||
        !finiteValues(extTarget) || !finiteValues(extStart))
        return INTERP_PROFILE_OR_SIZE;
    // The comparisons are false for NaN and the finite tests catch infinities. dec may carry
    // either sign, as its magnitude is used when the path is planned.
    if (!(cycle > 0.0 && speed > 0.0 && acc > 0.0 && std::fabs(dec) > 0.0) || !std::isfinite(cycle) ||
        !std::isfinite(speed) || !std::isfinite(acc) || !std::isfinite(dec))
        return INTERP_PROFILE_OR_SIZE;
    if (!choosePositioner(*this, slave, pm)) return INTERP_PROFILE_OR_SIZE;
    if (relative && pm.g == 0) return INTERP_PROFILE_OR_SIZE;

    const JointVector pS = interpolationPose(*this, robot, pm, startPose, extStart, relative != 0);
    const JointVector pT = interpolationPose(*this, robot, pm, targetPose, extTarget, relative != 0);
    const Eigen::Vector3d dS = pm.travel(extStart), dT = pm.travel(extTarget);
    // The distance that times the move is measured between the end points in the base frame with
    // track travel included, in relative mode too.
    const Eigen::Vector3d baseS(startPose[0] + dS[0], startPose[1] + dS[1], startPose[2] + dS[2]);
    const Eigen::Vector3d baseT(targetPose[0] + dT[0], targetPose[1] + dT[1], targetPose[2] + dT[2]);

    double v = speed, a = acc, d = dec;
    double length = (baseT - baseS).norm();
    if (length > 0.2) {
        if (std::sqrt(a * length) < 0.98 * v) fitSpeedToDistance(v, a, d, length);
    } else {
        // Hardly any tool travel: the move is a reorientation or one of the external axes alone.
        // Dividing by the tiny length would give useless limits, so the axis with the largest
        // change times the move instead, in degrees.
        JointVector targetJoints = startJoints;
        const uint32_t ik =
            robot.calcInverseKin_RPY(targetPose, startJoints, targetJoints, config ? *config : IkConfig{}, 1);
        if (ik != RBTINTERF_NO_ERROR) return ik;
        double delta = 0.0;
        int k = 0;
        for (int j = 0; j < nR; ++j) {
            // When a robot joint moves at all it times the move, even if an external axis turns
            // further. An external axis that would be too fast is then caught by the slave's speed
            // check in the sink.
            const double dj = std::fabs(targetJoints[j] - startJoints[j]) * DEG_PER_RAD;
            if (dj > delta) {
                delta = dj;
                k = j;
            }
        }
        const Axis* ax = nullptr;
        if (delta >= 0.001) {
            ax = robot.axisAt(k).get();
        } else {
            // Only the external axes move: their own largest travel and limits time the move.
            double ext = 0.0;
            int e = -1;
            for (int i = 0; i < nS; ++i) {
                const double di = std::fabs(extTarget[i] - extStart[i]) * DEG_PER_RAD;
                if (di > ext) {
                    ext = di;
                    e = i;
                }
            }
            if (e < 0 || ext <= 0.001) return INTERP_NOTHING_TO_MOVE;
            delta = ext;
            ax = slave.axisAt(e).get();
        }
        const double maxVel = robot.maxVel(), maxAcc = robot.maxAcc(), maxDec = robot.maxDec();
        if (!(maxVel > 0.0 && maxAcc > 0.0) || !(ax->RatedVel > 0.0 && ax->MaxAcc > 0.0)) return INTERP_PROFILE_OR_SIZE;
        // The tool speed becomes the same share of the axis's rated speed: 500 of a maximum of
        // 2000 on an axis rated 180 gives 45. MaxAcc is a factor on the rated speed, so the
        // acceleration is scaled by the product of both.
        v = v / maxVel * ax->RatedVel;
        a = a / (maxAcc * maxVel) * ax->MaxAcc * ax->RatedVel;
        // Highest speed that two equal ramps can reach within delta.
        if (std::sqrt(a * delta) < v) v = std::sqrt(a * delta);
        // Keeps the ramp at 0.2 s or longer: with v = 45 and a = 400 the ratio is 8.9, so both
        // ramps become 225. The same values serve when the robot has no maximum deceleration to
        // scale by.
        if (a / v <= 5.0 && maxDec != 0.0)
            d = ax->MaxDecel * ax->DeRatedVel * d / (maxDec * maxVel);
        else
            a = d = 5.0 * v;
        length = delta;
    }
    std::deque<double> path;
    // Dividing by the length turns the limits into limits of the path parameter, whether the
    // length is a distance or an angle.
    uint32_t code = planPathVelocity(0.0, 1.0, cycle, v / length, a / length, std::fabs(d) / length, jerk / length,
                                     mode, path, 0.0, 0.0);
    if (code != RBTINTERF_NO_ERROR) {
        std::fputs("lRet != RBTINTERF_NO_ERROR\n", stdout);
        return code;
    }
    if (robot.stopPlanFlag()) return PLAN_STOPPED;
    // Must come after the plan and before the sink, which appends to these queues by axis index.
    resetPointSet(buffers, nR + nS);

    const Eigen::Quaterniond qS = orientationOf(robot, pS), qT = orientationOf(robot, pT);
    const Eigen::Vector3d posS(pS[0], pS[1], pS[2]), posT(pT[0], pT[1], pT[2]);
    const double r7s = pm.np == 7 ? startPose[6] : 0.0, r7t = pm.np == 7 ? targetPose[6] : 0.0;
    PositionerPointSink sink(robot, slave, pm, cycle, buffers, startJoints, extStart, config, poses);
    JointVector theta(nS);
    for (double s : path) {
        const Matrix4 frame = frameOf(qS.slerp(s, qT), (1.0 - s) * posS + s * posT);
        // Written as a weighted sum so that s = 1 gives the target values exactly.
        for (int i = 0; i < nS; ++i) theta[i] = s * extTarget[i] + (1.0 - s) * extStart[i];
        if ((code = sink.store(*this, frame, theta, (1.0 - s) * r7s + s * r7t, relative != 0)) != RBTINTERF_NO_ERROR)
            return code;
    }
    return RBTINTERF_NO_ERROR;
}

// Same scheme as the line, with the circle laid through the three points in the interpolation
// frame. In relative mode the arc and its speed therefore belong to the positioner's frame. extAux
// serves to place the auxiliary pose in that frame; the external axes run straight from start to
// target.
uint32_t SyncInterpolation::calcPositionerCircleInterp(const JointVector& auxPose, const JointVector& targetPose,
                                                       const JointVector& startPose, const JointVector& startJoints,
                                                       const JointVector& extAux, const JointVector& extTarget,
                                                       const JointVector& extStart, double cycle, double speed,
                                                       double acc, double dec, double jerk, int mode, int relative,
                                                       const IkConfig* config, AxisPointSet& buffers,
                                                       std::deque<JointVector>* poses)
{
    RobotModel& robot = *model;
    RobotModel& slave = *slaveModel;
    const int nR = robot.axisCount();
    const int nS = slave.axisCount();
    PositionerMove pm;
    pm.np = nR >= 7 ? 7 : 6;
    if (auxPose.size() != pm.np || targetPose.size() != pm.np || startPose.size() != pm.np)
        return INTERP_PROFILE_OR_SIZE;
    if (startJoints.size() != nR || extAux.size() != nS || extTarget.size() != nS || extStart.size() != nS)
        return INTERP_PROFILE_OR_SIZE;
    if (relative != 0 && relative != 1) return INTERP_PROFILE_OR_SIZE;
    if (!finiteValues(auxPose) || !finiteValues(targetPose) || !finiteValues(startPose) || !finiteValues(startJoints) ||
        !finiteValues(extAux) || !finiteValues(extTarget) || !finiteValues(extStart))
        return INTERP_PROFILE_OR_SIZE;
    if (!(cycle > 0.0 && speed > 0.0 && acc > 0.0 && std::fabs(dec) > 0.0) || !std::isfinite(cycle) ||
        !std::isfinite(speed) || !std::isfinite(acc) || !std::isfinite(dec))
        return INTERP_PROFILE_OR_SIZE;
    if (!choosePositioner(*this, slave, pm)) return INTERP_PROFILE_OR_SIZE;
    if (relative && pm.g == 0) return INTERP_PROFILE_OR_SIZE;

    const JointVector pS = interpolationPose(*this, robot, pm, startPose, extStart, relative != 0);
    const JointVector pA = interpolationPose(*this, robot, pm, auxPose, extAux, relative != 0);
    const JointVector pT = interpolationPose(*this, robot, pm, targetPose, extTarget, relative != 0);
    const Eigen::Vector3d s3(pS[0], pS[1], pS[2]), a3(pA[0], pA[1], pA[2]), t3(pT[0], pT[1], pT[2]);
    const Eigen::Vector3d sa = s3 - a3, st = s3 - t3;
    // A zero length would divide by zero; a cosine of 1 gives angle 0, which leads to the line
    // below.
    const double cosAngle = sa.norm() > 0.0 && st.norm() > 0.0 ? sa.dot(st) / (sa.norm() * st.norm()) : 1.0;
    const double angle = std::acos(std::max(-1.0, std::min(1.0, cosAngle)));
    // Points closer than 0.1, or an angle at the start below 0.1 or above 179.9 degrees, define no
    // usable circle. The move is then planned as a line, and the buffers hold its points although
    // the code returned is INTERP_NO_ARC. A target equal to the start ends here too, so one call
    // cannot make a full circle.
    if (sa.norm() < 0.1 || st.norm() < 0.1 || angle < 0.0017453292519943296 || angle > 3.139847324337799) {
        const uint32_t line = calcPositionerLineInterp(targetPose, startPose, startJoints, extTarget, extStart, cycle,
                                                       speed, acc, dec, jerk, mode, relative, config, buffers);
        return line == RBTINTERF_NO_ERROR ? INTERP_NO_ARC : line;
    }
    double center[3];
    const double ps[3] = {s3[0], s3[1], s3[2]}, pa[3] = {a3[0], a3[1], a3[2]}, pt[3] = {t3[0], t3[1], t3[2]};
    calcCircleCenter(ps, pa, pt, center);
    const Eigen::Vector3d C(center[0], center[1], center[2]);
    if (!C.allFinite()) return INTERP_NO_ARC;
    const Eigen::Vector3d rS = s3 - C, rT = t3 - C;
    // The plane's normal in the sense of travel start -> auxiliary -> target; the swept angle
    // in (0, 2 pi) about it takes the arc that passes the auxiliary point, half circles too.
    const Eigen::Vector3d axis = (a3 - s3).cross(t3 - a3).normalized();
    double phi = std::atan2(rS.cross(rT).dot(axis), rS.dot(rT));
    // Start (1,0,0), auxiliary (0,1,0) and target (0,-1,0) around the origin give the axis +z and
    // atan2(-1, 0) = -90 degrees, which becomes 270 and passes the auxiliary point at 90.
    if (phi <= 0.0) phi += 2.0 * KIN_PI;
    const double R = rS.norm();
    // Limits become angular by dividing by the radius, then limits of the path parameter by
    // dividing by phi: speed 100 on radius 50 is 2 rad/s, and over a half circle 0.64 of the path
    // per second.
    double v = speed / R, a = acc / R, d = std::fabs(dec) / R;
    const double j = jerk / R;
    if (std::sqrt(a * phi) < v) fitSpeedToDistance(v, a, d, phi);
    std::deque<double> path;
    uint32_t code =
        planPathVelocity(0.0, 1.0, cycle, v / phi, a / phi, d / phi, std::fabs(j / phi), mode, path, 0.0, 0.0);
    if (code != RBTINTERF_NO_ERROR) return code;
    if (robot.stopPlanFlag()) return PLAN_STOPPED;
    resetPointSet(buffers, nR + nS);

    const Eigen::Quaterniond qS = orientationOf(robot, pS), qA = orientationOf(robot, pA),
                             qT = orientationOf(robot, pT);
    const double r7s = pm.np == 7 ? startPose[6] : 0.0, r7t = pm.np == 7 ? targetPose[6] : 0.0;
    PositionerPointSink sink(robot, slave, pm, cycle, buffers, startJoints, extStart, config, poses);
    JointVector theta(nS);
    for (double s : path) {
        // Turning the start radius about the centre keeps the tool on the circle for every s.
        const Eigen::Vector3d p = C + Eigen::AngleAxisd(s * phi, axis) * rS;
        // Three nested slerps blend the orientation smoothly, exact at start and target. The
        // auxiliary orientation attracts the path without generally being reached: angles of 0, 40
        // and 0 degrees about one axis give 20 at s = 0.5.
        const Eigen::Quaterniond q1 = qS.slerp(s, qA), q2 = qA.slerp(s, qT);
        const Matrix4 frame = frameOf(q1.slerp(s, q2), p);
        for (int i = 0; i < nS; ++i) theta[i] = s * extTarget[i] + (1.0 - s) * extStart[i];
        if ((code = sink.store(*this, frame, theta, (1.0 - s) * r7s + s * r7t, relative != 0)) != RBTINTERF_NO_ERROR)
            return code;
    }
    return RBTINTERF_NO_ERROR;
}
