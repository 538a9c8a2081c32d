// Saddle welds with a two-axis positioner: the positioner tilts and turns the workpiece so the
// torch keeps one attitude in space at every point of the intersection of the two pipes, while
// the robot follows the moving weld point.
#include <Eigen/Geometry>
#include <cmath>
#include <cstdio>

#include "interpolation/interp_status.h"
#include "interpolation/sync_interpolation.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_math.h"
#include "kinematics/robot_model.h"

namespace {

// Bound on H, a squared length: rounding where the pipes just touch can push H slightly below 0,
// and -0.0001 still passes, as an h of 0.01.
constexpr double ISX_TOUCH_TOLERANCE = 0.0001;
constexpr int ISX_START_PASSES = 5;
constexpr double ISX_MIDDLE_TILT_DEG = 90.0;

Matrix4 isxRotation(const Eigen::Vector3d& axis, double angle)
{
    Matrix4 m = Matrix4::Identity();
    m.block<3, 3>(0, 0) = Eigen::AngleAxisd(angle, axis).toRotationMatrix();
    return m;
}

// A zero vector comes back unchanged instead of being divided by zero; one holding NaN keeps it,
// so allFinite in calcIntersectTorchFrame still catches it.
Eigen::Vector3d isxUnit(const Eigen::Vector3d& v)
{
    const double n = v.norm();
    return n > 0.0 ? Eigen::Vector3d(v / n) : v;
}

bool isxFinite(const JointVector& v, int n)
{
    if (v.size() < n) return false;
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

// The geometry of one plan: workpiece, positioner and gun frames.
struct SyncInterpolation::IntersectGeometry {
    double R = 0, r = 0, e = 0, a = 0;
    Matrix4 S1, S2, WP, F0, F0inv, G;
};

void SyncInterpolation::buildIntersectGeometry(IntersectGeometry& g) const
{
    const double* p = model->cylinderParam();
    g.R = p[0];
    g.r = p[1];
    g.e = p[2];
    g.a = p[3];
    g.S1 = syncPositionerTransMatrix;
    g.S2 = syncPositionerTransMatrix2;
    const Matrix4 P12 = g.S1 * g.S2;
    // With both positioner angles at 0, S1 * S2 * WP gives back cylinderTransMatrix; WP is the
    // workpiece seen from behind both axes, so it turns with them.
    g.WP = P12.inverse() * model->cylinderTransMatrix();
    const Eigen::Vector3d up = Eigen::Vector3d::UnitZ();
    Eigen::Vector3d A = g.S1.block<3, 1>(0, 2);
    Eigen::Vector3d C = A.cross(up);
    // Flipping the axis keeps x of A x up from being positive, which settles one of two opposite
    // choices for F0. Its columns are at right angles only for a horizontal A.
    if (C.x() > 0) {
        A = -A;
        C = A.cross(up);
    }
    g.F0 = Matrix4::Identity();
    g.F0.block<3, 1>(0, 0) = isxUnit(C);
    g.F0.block<3, 1>(0, 1) = isxUnit(A);
    g.F0.block<3, 1>(0, 2) = up;
    g.F0.block<3, 1>(0, 3) = Eigen::Vector3d(P12(0, 3), P12(1, 3), g.S1(2, 3));
    g.F0inv = g.F0.inverse();
    Matrix4 trans = Matrix4::Identity();
    trans.block<3, 1>(0, 3) = Eigen::Vector3d(pos_hf_hq[0], pos_hf_hq[1], pos_hf_hq[2]);
    // With the three gun angles at 0, the half turn about X points the tool's z against the seam
    // frame's z. The offset pos_hf_hq is measured along the seam frame's own axes.
    g.G = trans * isxRotation(Eigen::Vector3d::UnitY(), beta) * isxRotation(Eigen::Vector3d::UnitX(), alpha) *
          isxRotation(Eigen::Vector3d::UnitZ(), gama) * isxRotation(Eigen::Vector3d::UnitX(), KIN_PI);
}

uint32_t SyncInterpolation::intersectTorchFrame(const IntersectGeometry& g, double t, Matrix4& out)
{
    return calcIntersectTorchFrame(g.R, g.r, g.e, g.a, t, out);
}

// Seam point and frame at angle t round the branch pipe: (x, y) lies on the circle of radius r, m
// is the sideways distance from the main pipe's axis and h the height above it. R = 100, r = 50, e
// = 0, a = 0 gives (50, 0, 100) at t = 0 and (0, 50, 86.6) at 90 degrees.
uint32_t SyncInterpolation::calcIntersectTorchFrame(double R, double r, double e, double a, double t, Matrix4& out)
{
    const double ct = std::cos(t), st = std::sin(t), sa = std::sin(a), ca = std::cos(a);
    const double x = r * ct, y = r * st, m = e + r * st;
    const double H = R * R - m * m;
    if (H < -ISX_TOUCH_TOLERANCE) {
        std::printf("Error: sqrt(R*R - pow(r*sin(t)+e,2)) < 0\n");
        return SYNC_INTERSECT_FAILED;
    }
    const double h = std::sqrt(std::fabs(H));
    const double z = (sa * x + h) / ca;
    const double tz = h > 0.0 ? -(r * m * ct) / (h + sa * x) / ca : -(sa * x) / ca;
    const Eigen::Vector3d T = isxUnit(Eigen::Vector3d(-r * st, r * ct, tz));
    const Eigen::Vector3d Nb = isxUnit(Eigen::Vector3d(x, y, 0.0));
    const Eigen::Vector3d Nm = isxUnit(Eigen::Vector3d(0.0, m, ca * z - sa * x));
    const Eigen::Vector3d B = isxUnit(Nb + Nm);
    out = Matrix4::Identity();
    out.block<3, 1>(0, 0) = T;
    out.block<3, 1>(0, 1) = isxUnit(B.cross(T));
    out.block<3, 1>(0, 2) = B;
    out.block<3, 1>(0, 3) = Eigen::Vector3d(x, y, z);
    // A workpiece angle that puts the seam at infinity.
    return out.allFinite() ? RBTINTERF_NO_ERROR : SYNC_INTERSECT_FAILED;
}

// One correction of the positioner for one seam point, starting from the angles theta1 and theta2.
// First psi, a turn about u, brings the seam's z into the x-z plane of F0, then delta, a turn
// about F0's y, stands it upright. Callers add psi to the turn and delta to the tilt; tool already
// includes both.
void SyncInterpolation::alignIntersectPass(const IntersectGeometry& g, const Matrix4& torch, double theta1,
                                           double theta2, const Eigen::Vector3d& u, double& psi, double& delta,
                                           Matrix4& tool) const
{
    const Eigen::Vector3d zAxis = Eigen::Vector3d::UnitZ();
    const Matrix4 W = g.S1 * isxRotation(zAxis, theta1) * g.S2 * isxRotation(zAxis, theta2) * g.WP;
    const Matrix4 K = g.F0inv * W * torch;
    const double zx = K(0, 2), zy = K(1, 2), zz = K(2, 2);
    const double q = zz * u.x() - zx * u.z();
    // Turning by psi about u, which has no y part, leaves a y component of zy * cos(psi) - q *
    // sin(psi), zero for this psi. With u = x and z = (0, 0.6, 0.8), psi is 36.87 degrees and z
    // becomes (0, 0, 1).
    psi = std::atan2(zy, q);
    Matrix4 Kp = isxRotation(u, psi) * K;
    // The y component also vanishes half a turn further on; that solution is taken where the first
    // leaves z pointing down. The margin keeps rounding near the horizontal from flipping the
    // turn.
    if (Kp(2, 2) < -0.001) {
        psi = std::atan2(-zy, -q);
        Kp = isxRotation(u, psi) * K;
    }
    const double X = Kp(0, 2), Z = Kp(2, 2);
    // Both angles clear the x component, half a turn apart; phi1 is kept where the z component it
    // yields is near 1. (0.6, 0, 0.8) gives phi1 = -36.87 degrees and z = 0.64 + 0.36 = 1.
    const double phi1 = std::atan2(-X, Z), phi2 = std::atan2(X, -Z);
    delta = std::fabs(Z * std::cos(phi1) - X * std::sin(phi1) - 1.0) > 0.1 ? phi2 : phi1;
    tool = g.F0 * isxRotation(Eigen::Vector3d::UnitY(), delta) * Kp * g.G;
}

// Works in radians up to the inverse kinematics, then converts all four joint vectors to degrees
// in place, the caller's startJoints and positionerStart included. The motion has two legs: the
// positioner moves to the middle position while the robot stands still, then both move to the weld
// start. Failures before resetPointSet leave buffers as they were.
uint32_t SyncInterpolation::calcIntersectWeldingStartInterp(JointVector& startJoints, JointVector& positionerStart,
                                                            JointVector& weldStartJoints,
                                                            JointVector& positionerWeldStart,
                                                            const MotionRequest& request, AxisPointSet& buffers)
{
    RobotModel& robot = *model;
    const int nR = robot.axisCount(), nS = slaveModel->axisCount();
    // The alignment moves two positioner axes.
    if (nS < 2 || !isxFinite(startJoints, nR) || !isxFinite(positionerStart, nS)) return INTERP_PROFILE_OR_SIZE;
    IntersectGeometry g;
    buildIntersectGeometry(g);
    if (g.r > g.R) {
        std::printf("Error: R < r\n");
        return SYNC_INTERSECT_FAILED;
    }
    if (robot.stopPlanFlag()) return PLAN_STOPPED;
    Matrix4 torch;
    uint32_t code = intersectTorchFrame(g, startAngle, torch);
    if (code != RBTINTERF_NO_ERROR) return code;
    double f = 0.0, gTurn = 0.0;
    Matrix4 tool = Matrix4::Identity();
    // psi and delta affect each other, so each pass corrects again from the angles the last one
    // reached, beginning at a tilt of 90 degrees. The count is fixed, with no test of convergence.
    for (int pass = 0; pass < ISX_START_PASSES; ++pass) {
        double psi = 0.0, delta = 0.0;
        alignIntersectPass(g, torch, f + KIN_HALF_PI, gTurn, Eigen::Vector3d::UnitX(), psi, delta, tool);
        gTurn += psi;
        f += delta;
    }
    if (robot.stopPlanFlag()) return PLAN_STOPPED;
    JointVector weld(nR, 0.0);
    const JointVector pose = robot.matrixToPose(tool);
    code = robot.calcInverseKin_RPY(pose, startJoints, weld, IkConfig{}, 0);
    if (code != RBTINTERF_NO_ERROR) {
        std::printf("Error:pSlave->calcInverseKin_RPY(posr, pLast, posACS)\n");
        return code;
    }
    if (robot.stopPlanFlag()) return PLAN_STOPPED;
    resetPointSet(buffers, nR + nS);

    weldStartJoints = weld;
    // Further positioner axes keep their start value in the weld start; only tilt and turn are
    // solved.
    positionerWeldStart = positionerStart;
    positionerWeldStart[0] = f + KIN_HALF_PI;
    positionerWeldStart[1] = gTurn;
    // Has to come after the inverse kinematics, which is fed radians; the middle position below is
    // in degrees already.
    for (JointVector* v : {&startJoints, &positionerStart, &weldStartJoints, &positionerWeldStart})
        for (int i = 0; i < v->size(); ++i) (*v)[i] *= DEG_PER_RAD;
    JointVector middle(nS, 0.0);
    middle[0] = ISX_MIDDLE_TILT_DEG;
    middle[1] = 0.0;
    const MotionLimits& l = request.limits;
    code = calcJointSyncInterp(startJoints, startJoints, middle, positionerStart, request.cycleSec, l.speed, l.acc,
                               l.dec, l.jerk, request.profileKind, buffers);
    if (code != RBTINTERF_NO_ERROR) {
        std::printf("weldingStart error at JointSyncInterp of middlePos\n");
        return code;
    }
    code = calcJointSyncInterp(weldStartJoints, startJoints, positionerWeldStart, middle, request.cycleSec, l.speed,
                               l.acc, l.dec, l.jerk, request.profileKind, buffers);
    if (code != RBTINTERF_NO_ERROR) {
        std::printf("weldingStart error at JointSyncInterp()\n");
        return code;
    }
    return RBTINTERF_NO_ERROR;
}

// Follows the seam from startAngle over totalAngle, one point per entry of params, solving the
// positioner before the robot. Joint inputs are radians, stored points degrees; the robot's queues
// come first, then tilt and turn. An error or stop inside the loop leaves the points stored so far
// in buffers.
uint32_t SyncInterpolation::calcIntersectWeldingInterp(const PathStart& start, const JointVector& positionerStart,
                                                       const MotionRequest& request, AxisPointSet& buffers)
{
    RobotModel& robot = *model;
    RobotModel& slave = *slaveModel;
    const int nR = robot.axisCount(), nS = slave.axisCount();
    const JointVector& startJoints = start.jointsRad;
    if (nS < 2 || !isxFinite(startJoints, nR) || !isxFinite(positionerStart, nS)) return INTERP_PROFILE_OR_SIZE;
    const double dt = request.cycleSec;
    const MotionLimits& l = request.limits;
    if (!(dt > 0.0) || !std::isfinite(dt) || !(l.speed > 0.0) || !std::isfinite(l.speed) || !(l.acc > 0.0) ||
        !std::isfinite(l.acc) || !(l.dec > 0.0) || !std::isfinite(l.dec) || !std::isfinite(l.jerk))
        return INTERP_PROFILE_OR_SIZE;
    if (request.profileKind != PROFILE_QUINTIC && request.profileKind != PROFILE_CONST_ACC)
        return INTERP_PROFILE_OR_SIZE;
    IntersectGeometry g;
    buildIntersectGeometry(g);
    // Sweep length on the main pipe's radius; dividing by it turns speeds into rates of a
    // parameter from 0 to 1. R = 100 and a full turn give 628.3, so a speed of 10 becomes 0.0159
    // per second. The sign of totalAngle only sets the direction, hence the fabs.
    const double scale = g.R * totalAngle;
    // No sweep, or no main pipe to measure the speed on.
    if (!(std::fabs(scale) > 0.0) || !std::isfinite(scale) || !std::isfinite(startAngle)) return INTERP_PROFILE_OR_SIZE;
    std::deque<double> params;
    uint32_t code =
        planPathVelocity(0.0, 1.0, dt, std::fabs(l.speed / scale), std::fabs(l.acc / scale), std::fabs(l.dec / scale),
                         std::fabs(l.jerk / scale), request.profileKind, params, 0.0, 0.0);
    if (code != RBTINTERF_NO_ERROR) return code;
    resetPointSet(buffers, nR + nS);
    if (robot.stopPlanFlag()) return PLAN_STOPPED;
    if (g.r > g.R) {
        std::printf("Error: R < r\n");
        return SYNC_INTERSECT_FAILED;
    }

    // Tilt and turn corrections summed since positionerStart, so each point starts from its
    // neighbour's solution and gets a single pass.
    double d1 = 0.0, d2 = 0.0;
    Eigen::Vector3d u = Eigen::Vector3d::UnitX();
    JointVector prevPos = positionerStart, pos = positionerStart;
    JointVector prevJ(nR, 0.0), q(nR, 0.0);
    for (int i = 0; i < nR; ++i) prevJ[i] = startJoints[i];
    Eigen::Matrix3d attitude = Eigen::Matrix3d::Identity();
    bool firstPoint = true;
    const std::size_t tilt = static_cast<std::size_t>(nR), turn = tilt + 1;
    for (const double s : params) {
        Matrix4 torch;
        code = intersectTorchFrame(g, totalAngle * s + startAngle, torch);
        if (code != RBTINTERF_NO_ERROR) return code;
        double psi = 0.0, delta = 0.0;
        Matrix4 tool;
        alignIntersectPass(g, torch, positionerStart[0] + d1, positionerStart[1] + d2, u, psi, delta, tool);
        d2 += psi;
        d1 += delta;
        pos[0] = positionerStart[0] + d1;
        pos[1] = positionerStart[1] + d2;
        code = slave.checkJointSpeed(prevPos, pos, dt, nS);
        speedLimit.store(code, std::memory_order_relaxed);
        if (code != SPEED_NOOVERLIMIT) {
            std::printf("Positioner speedLimit != SPEED_NOOVERLIMIT\n");
            // The positioner's code is shifted by the robot's axis count, the same offset its
            // queues have; the shifted value is both stored and returned.
            code += static_cast<uint32_t>(nR);
            speedLimit.store(code, std::memory_order_relaxed);
            return code;
        }
        if (robot.stopPlanFlag()) return PLAN_STOPPED;
        buffers[tilt]->push_back(pos[0] * DEG_PER_RAD);
        buffers[turn]->push_back(pos[1] * DEG_PER_RAD);
        // The torch keeps the attitude of the first point; only its position follows the seam.
        if (firstPoint) attitude = tool.block<3, 3>(0, 0);
        firstPoint = false;
        tool.block<3, 3>(0, 0) = attitude;
        // Turn axis for the next point: F0's x axis rotated about y by the tilt so far, (1, 0, 0)
        // at d1 = 0 and (0, 0, -1) at 90 degrees.
        u = Eigen::Vector3d(std::cos(d1), 0.0, -std::sin(d1));
        code = robot.checkRectLimit(JointVector{tool(0, 3), tool(1, 3), tool(2, 3)});
        rectLimit.store(code, std::memory_order_relaxed);
        if (code != RANGE_NOOVERLIMIT) {
            std::printf("rectLimit!=RANGE_NOOVERLIMIT\n");
            return code;
        }
        q = prevJ;
        // ik is tested only after the speed check, so a jump over the limit is reported as such
        // even if the solver failed too. q starts as prevJ and counts as no motion where the
        // solver leaves it alone.
        const uint32_t ik = robot.calcInverseKinFrame(tool, nR >= 7 ? 7 : 6, 0.0, prevJ, q, IkConfig{}, 0);
        code = robot.checkJointSpeed(prevJ, q, dt, nR);
        speedLimit.store(code, std::memory_order_relaxed);
        if (code != SPEED_NOOVERLIMIT) {
            std::printf("speedLimit != SPEED_NOOVERLIMIT\n");
            return code;
        }
        if (ik != RBTINTERF_NO_ERROR) {
            std::printf("Error:pSlave->calcInverseKin_RPY(posr, pLast, posACS)\n");
            return ik;
        }
        for (int i = 0; i < nR; ++i) buffers[static_cast<std::size_t>(i)]->push_back(q[i] * DEG_PER_RAD);
        std::swap(prevJ, q);
        prevPos = pos;
        if (robot.stopPlanFlag()) return PLAN_STOPPED;
    }
    return RBTINTERF_NO_ERROR;
}
