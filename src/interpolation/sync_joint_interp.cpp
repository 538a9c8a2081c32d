// Joint-space moves of the robot's axes and the slave's axes as one group, and the blend
// between two synchronised moves.
#include <cmath>
#include <limits>
#include <vector>

#include "interpolation/interp_status.h"
#include "interpolation/sync_interpolation.h"
#include "kinematics/axes_group.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_math.h"
#include "kinematics/robot_model.h"

namespace {

// Shorter moves than their ramps are slowed by 2 % per pass; this many passes slow a move by
// a factor of 1e9, far beyond any real ramp, so reaching it means the timing cannot converge.
constexpr int MAX_SYNC_SLOWDOWN_PASSES = 1000;

bool allFinite(const JointVector& v)
{
    for (int i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

// Upper bound (mm) of how far the tool moves per radian of each joint, whatever the other
// joints: the joint's axis runs through the origin of its link frame, and the tool is no
// farther from it than the translations of the links after it and of the tool. 0 (no bound)
// for the types whose position is not such a chain of turning joints.
std::vector<double> toolReachPerRadian(const RobotModel& robot)
{
    const RobotTypeRow& row = robot.row();
    const int n = robot.axisCount();
    const LinkFamily chains[] = {LINK_GENERAL_6S, LINK_GENERAL_6S_1, LINK_GENERAL_7S, LINK_SIXAXIS_SPRAY_QMV};
    bool chain = false;
    for (LinkFamily f : chains) chain = chain || row.family == f;
    if (!row.kinematic || !chain || row.screwJoint >= 0) return {};
    const Matrix4& tool = robot.toolTransMatrix();
    double reach = std::sqrt(tool(0, 3) * tool(0, 3) + tool(1, 3) * tool(1, 3) + tool(2, 3) * tool(2, 3));
    std::vector<double> perRadian(static_cast<std::size_t>(n), 0.0);
    for (int j = n - 1; j >= 0; --j) {
        const AxesGroup::AxisPtr& ax = robot.axisAt(j);
        if (!ax) return {};
        reach += std::fabs(ax->a) + std::fabs(ax->d);
        perRadian[static_cast<std::size_t>(j)] = reach * std::fabs(static_cast<double>(ax->AxisDirection));
    }
    for (double r : perRadian)
        if (!std::isfinite(r)) return {};
    return perRadian;
}

// Range, J2+J3, box and speed checks of the planned points of robot and slave, and storage.
class SyncJointSink {
public:
    SyncJointSink(RobotModel& robot, RobotModel& slave, double cycle, AxisPointSet& buffers,
                  const JointVector& robotStart, const JointVector& slaveStart)
        : m_robot(robot),
          m_slave(slave),
          m_nR(robot.axisCount()),
          m_nS(slave.axisCount()),
          m_cycle(cycle),
          m_buffers(buffers),
          m_j2j3(robot.row().j2j3SumLimit),
          m_reach(toolReachPerRadian(robot)),
          m_q(m_nR),
          m_pose(3, 0.0)
    {
        for (JointVector& v : m_robotSteps) v = JointVector(m_nR);
        for (JointVector& v : m_slaveSteps) v = JointVector(m_nS);
        for (int j = 0; j < m_nR; ++j) {
            m_upper.push_back(robot.axisAt(j)->PosSWLimit);
            m_lower.push_back(robot.axisAt(j)->NegSWLimit);
            m_prevR->operator[](j) = robotStart[j] * RAD_PER_DEG;
        }
        for (int k = 0; k < m_nS; ++k) {
            m_upper.push_back(slave.axisAt(k)->PosSWLimit);
            m_lower.push_back(slave.axisAt(k)->NegSWLimit);
            m_prevS->operator[](k) = slaveStart[k] * RAD_PER_DEG;
        }
    }

    // p holds nR + nS values in axis units. rangeFirst: every axis is range-checked and stored
    // before the robot's pose checks (the cruise and ramp-down order); otherwise the robot is
    // checked fully before the slave's values.
    uint32_t store(const JointVector& p, bool rangeFirst)
    {
        uint32_t code;
        if (rangeFirst) {
            if ((code = rangeAndStore(p, 0, m_nR + m_nS)) != RBTINTERF_NO_ERROR) return code;
            if ((code = robotChecks(p)) != RBTINTERF_NO_ERROR) return code;
        } else {
            if ((code = rangeAndStore(p, 0, m_nR)) != RBTINTERF_NO_ERROR) return code;
            if ((code = robotChecks(p)) != RBTINTERF_NO_ERROR) return code;
            if ((code = rangeAndStore(p, m_nR, m_nR + m_nS)) != RBTINTERF_NO_ERROR) return code;
        }
        JointVector& curS = *m_curS;
        for (int k = 0; k < m_nS; ++k) curS[k] = p[m_nR + k] * RAD_PER_DEG;
        code = m_steadyStepOk ? SPEED_NOOVERLIMIT : m_slave.checkJointSpeed(*m_prevS, curS, m_cycle, m_nS);
        if (code != SPEED_NOOVERLIMIT) {
            speedLimit.store(code + static_cast<uint32_t>(m_nR), std::memory_order_relaxed);
            return code + 2u * static_cast<uint32_t>(m_nR);
        }
        std::swap(m_prevS, m_curS);
        if (m_robot.stopPlanFlag()) return PLAN_STOPPED;
        return RBTINTERF_NO_ERROR;
    }

    // Every axis j steps by u[j] * scale (degrees) or less each cycle of the stretch that
    // follows, and the speed check is linear in the step: that step checked once, a little
    // enlarged against rounding, holds for every point of the stretch, whose own checks store()
    // then skips. Off again by unsteady().
    void steady(const std::vector<double>& u, double scale)
    {
        m_steadyStepOk = false;
        if (u.size() != static_cast<std::size_t>(m_nR + m_nS) || !(std::isfinite(scale) && scale >= 0.0)) return;
        constexpr double ROUNDING = 1.0 + 1e-9;
        const double factor = scale * RAD_PER_DEG * ROUNDING;
        JointVector zeroR(m_nR, 0.0), stepR(m_nR), zeroS(m_nS, 0.0), stepS(m_nS);
        for (int j = 0; j < m_nR; ++j) stepR[j] = u[static_cast<std::size_t>(j)] * factor;
        for (int k = 0; k < m_nS; ++k) stepS[k] = u[static_cast<std::size_t>(m_nR + k)] * factor;
        m_steadyStepOk = m_robot.checkJointSpeed(zeroR, stepR, m_cycle, m_nR) == SPEED_NOOVERLIMIT &&
                         m_slave.checkJointSpeed(zeroS, stepS, m_cycle, m_nS) == SPEED_NOOVERLIMIT;
    }
    void unsteady() { m_steadyStepOk = false; }

private:
    uint32_t rangeAndStore(const JointVector& p, int from, int to)
    {
        for (int j = from; j < to; ++j) {
            const std::size_t u = static_cast<std::size_t>(j);
            if (p[j] > m_upper[u] || p[j] < m_lower[u]) {
                overLimitAxis.store(static_cast<uint8_t>(j + 1), std::memory_order_relaxed);
                return KIN_NO_SOLUTION;
            }
            m_buffers[u]->push_back(p[j]);
        }
        return RBTINTERF_NO_ERROR;
    }

    uint32_t robotChecks(const JointVector& p)
    {
        if (m_j2j3) {
            for (int j = 0; j < m_nR; ++j) m_q[j] = p[j];
            if (m_robot.isJ2J3SumOverLimit(m_q, false)) {
                overLimitAxis.store(23, std::memory_order_relaxed);
                return KIN_NO_SOLUTION;
            }
        }
        JointVector& curR = *m_curR;
        for (int j = 0; j < m_nR; ++j) curR[j] = p[j] * RAD_PER_DEG;
        uint32_t code = boxCheck(curR);
        rectLimit.store(code, std::memory_order_relaxed);
        if (code != RANGE_NOOVERLIMIT) return code;
        code = m_steadyStepOk ? SPEED_NOOVERLIMIT : m_robot.checkJointSpeed(*m_prevR, curR, m_cycle, m_nR);
        speedLimit.store(code, std::memory_order_relaxed);
        if (code != SPEED_NOOVERLIMIT) return code;
        std::swap(m_prevR, m_curR);
        return RBTINTERF_NO_ERROR;
    }

    // The box needs the tool's position only. It is computed again only once the joints have
    // turned far enough since the last computed point for the tool to have reached a face of
    // the box: until then the point is inside as surely as the forward kinematics would say
    // (whose answer, success or not, depends on the model alone).
    uint32_t boxCheck(const JointVector& q)
    {
        if (m_haveTool && !m_reach.empty()) {
            double travel = 0.0;
            for (int j = 0; j < m_nR; ++j)
                travel += m_reach[static_cast<std::size_t>(j)] * std::fabs(q[j] - m_lastQ[j]);
            // The margin is kept well above the rounding of the kinematics.
            if (travel + 1e-6 < m_margin) return RANGE_NOOVERLIMIT;
        }
        // The orientation's angles cost more than the rest of the point's checks.
        m_tool = Matrix4::Identity();
        uint32_t code = m_robot.calcForwardKinMatrix(q, m_tool);
        // Types without kinematics report the identity pose, as the full forward kinematics.
        if (code != RBTINTERF_NO_ERROR && code != KIN_UNSUPPORTED_TYPE) return code;
        for (int i = 0; i < 3; ++i) m_pose[i] = m_tool(i, 3);
        code = m_robot.checkRectLimit(m_pose);
        if (code != RANGE_NOOVERLIMIT) return code;
        const RobotRange& box = m_robot.range();
        const double gaps[6] = {m_pose[0] - box.minX, box.maxX - m_pose[0], m_pose[1] - box.minY,
                                box.maxY - m_pose[1], m_pose[2] - box.minZ, box.maxZ - m_pose[2]};
        m_margin = gaps[0];
        for (double g : gaps) m_margin = g < m_margin ? g : m_margin;
        // A position that is not a number passes the box, and so would every later one.
        if (!std::isfinite(m_pose[0]) || !std::isfinite(m_pose[1]) || !std::isfinite(m_pose[2])) m_margin = 0.0;
        m_lastQ = q;
        m_haveTool = true;
        return RANGE_NOOVERLIMIT;
    }

    RobotModel& m_robot;
    RobotModel& m_slave;
    int m_nR;
    int m_nS;
    double m_cycle;
    AxisPointSet& m_buffers;
    bool m_j2j3;
    std::vector<double> m_reach;  // mm per radian of each robot joint, empty: no bound
    std::vector<double> m_upper;
    std::vector<double> m_lower;
    // The previous and the current point of robot and slave (radians), swapped by pointer.
    JointVector m_robotSteps[2], m_slaveSteps[2];
    JointVector* m_prevR = &m_robotSteps[0];
    JointVector* m_curR = &m_robotSteps[1];
    JointVector* m_prevS = &m_slaveSteps[0];
    JointVector* m_curS = &m_slaveSteps[1];
    JointVector m_q;  // the robot's part of a point, for the J2+J3 limit
    JointVector m_pose;  // x, y, z of the tool
    Matrix4 m_tool;
    // The last point whose tool position was computed (radians) and the smallest distance of that
    // position to a face of the box.
    JointVector m_lastQ;
    double m_margin = 0.0;
    bool m_haveTool = false;
    bool m_steadyStepOk = false;
};

// Largest step per cycle, over the points k = 1..count, of x(t) = h * hShare(t) + v0 * vShare(t)
// for the ramps whose hShare and vShare are given as quintics of a unit distance and of a
// unit start speed, at each of the given distance-to-speed ratios.
double largestRampStep(const QuinticCoeffs& unitDistance, const QuinticCoeffs& unitSpeed, double ratioLow,
                       double ratioHigh, long count, double cycle)
{
    double largest = 0.0;
    double prevLow = 0.0, prevHigh = 0.0;
    for (long k = 0; k <= count; ++k) {
        double h = 0.0, v = 0.0;
        InterpMath::evalQuinticPoly(static_cast<double>(k) * cycle, unitDistance, &h, nullptr, nullptr, nullptr);
        InterpMath::evalQuinticPoly(static_cast<double>(k) * cycle, unitSpeed, &v, nullptr, nullptr, nullptr);
        const double low = ratioLow * h + v, high = ratioHigh * h + v;
        if (k > 0) {
            const double step = std::fmax(std::fabs(low - prevLow), std::fabs(high - prevHigh));
            if (!(step <= largest)) largest = step;
        }
        prevLow = low;
        prevHigh = high;
    }
    return largest;
}

}  // namespace

void SyncInterpolation::getSyncAxisIndex(int g, int k, int& index) const
{
    const int groups = slaveModel->syncGroupCount();
    if (g < 0 || g >= groups || g >= 3 || k < 0 || k > 1) return;
    auto axesOf = [this](int group) {
        const int t = slaveModel->syncType(group);
        if (t <= 0) return 0;
        return t > 2 ? 1 : t;
    };
    if (k >= axesOf(g)) return;
    int before = 0;
    for (int i = 0; i < g; ++i) before += axesOf(i);
    index = before + k;
}

uint32_t SyncInterpolation::calcJointSyncInterp(const JointVector& robotTarget, const JointVector& robotStart,
                                                const JointVector& slaveTarget, const JointVector& slaveStart,
                                                double cycle, double speedRatio, double accRatio, double decRatio,
                                                double /*jerkRatio*/, int /*mode*/, AxisPointSet& buffers)
{
    RobotModel& robot = *model;
    RobotModel& slave = *slaveModel;
    const int nR = robot.axisCount();
    const int nS = slave.axisCount();
    const int n = nR + nS;
    if (robotTarget.size() != nR || robotStart.size() != nR || slaveTarget.size() != nS || slaveStart.size() != nS)
        return PLAN_JOINT_COUNT;
    // Points for an axis without a queue would be lost or written out of bounds.
    if (!hasQueues(buffers, n)) return PLAN_JOINT_COUNT;
    if (!allFinite(robotTarget) || !allFinite(robotStart) || !allFinite(slaveTarget) || !allFinite(slaveStart))
        return INTERP_PROFILE_OR_SIZE;
    if (!(std::isfinite(cycle) && cycle > 0.0)) return INTERP_PROFILE_OR_SIZE;
    // A ratio of 0, negative or not a number gives no usable ramp.
    if (!(speedRatio > 0.0 && accRatio > 0.0 && decRatio > 0.0) || !std::isfinite(speedRatio) ||
        !std::isfinite(accRatio) || !std::isfinite(decRatio))
        return INTERP_RAMP_TIME_ZERO;

    AxesGroup group("JointSync");
    group.appendAxes(robot);
    group.appendAxes(slave);
    const std::size_t nz = static_cast<std::size_t>(n);
    std::vector<double> D(nz), start(nz), target(nz);
    for (int j = 0; j < n; ++j) {
        const std::size_t u = static_cast<std::size_t>(j);
        start[u] = j < nR ? robotStart[j] : slaveStart[j - nR];
        target[u] = j < nR ? robotTarget[j] : slaveTarget[j - nR];
        D[u] = target[u] - start[u];
    }

    double rv = speedRatio / 100.0, ra = accRatio / 100.0, rd = decRatio / 100.0;
    double tA = 0.0, tB = 0.0, tC = 0.0, tK = 0.0;
    for (int pass = 0;; ++pass) {
        if (pass >= MAX_SYNC_SLOWDOWN_PASSES) return INTERP_RAMP_TIME_ZERO;
        tC = 0.0;
        tA = 0.0;
        tB = 0.0;
        for (std::size_t j = 0; j < nz; ++j) {
            const Axis& ax = *group.axisAt(static_cast<int>(j));
            const double C = std::fabs(D[j]) / (rv * ax.RatedVel);
            if (C > tC) tC = C;
            const double A = rv / (ra * ax.MaxAcc);
            const double B = rv / (rd * std::fabs(ax.MaxDecel));
            if (A > tA) tA = A;
            if (B > tB) tB = B;
        }
        if (tC == 0.0) return INTERP_NOTHING_TO_MOVE;
        // A rated speed or ramp factor of 0 in the file leaves the move untimed.
        if (tA == 0.0 || tB == 0.0 || !std::isfinite(tA) || !std::isfinite(tB) || !std::isfinite(tC))
            return INTERP_RAMP_TIME_ZERO;
        tK = tC - tA / 2.0 - tB / 2.0;
        if (tK >= 0.0) break;
        rv *= 0.98;
        ra *= 0.98;
        rd *= 0.98;
    }

    std::vector<double> u(nz);
    for (std::size_t j = 0; j < nz; ++j) u[j] = D[j] / tC;
    const long NA = static_cast<long>(tA / cycle);
    const long NK = static_cast<long>(tK / cycle);
    const long NB = static_cast<long>(tB / cycle);

    SyncJointSink sink(robot, slave, cycle, buffers, robotStart, slaveStart);
    JointVector P(n);
    uint32_t code;
    std::vector<QuinticCoeffs> ramp(nz);
    for (std::size_t j = 0; j < nz; ++j)
        calcQuinticPoly(start[j], start[j] + u[j] * tA / 2.0, 0.0, u[j], 0.0, 0.0, tA, ramp[j]);
    // Every axis follows the same ramp scaled by its speed: one step checked for all points.
    QuinticCoeffs unitDistance, unitSpeed;
    calcQuinticPoly(0.0, 1.0, 0.0, 0.0, 0.0, 0.0, tA, unitDistance);
    calcQuinticPoly(0.0, 0.0, 0.0, 1.0, 0.0, 0.0, tA, unitSpeed);
    sink.steady(u, largestRampStep(unitDistance, unitSpeed, tA / 2.0, tA / 2.0, NA, cycle));
    for (long k = 0; k <= NA; ++k) {
        for (std::size_t j = 0; j < nz; ++j)
            evalQuinticPoly(static_cast<double>(k) * cycle, ramp[j], &P[static_cast<int>(j)], nullptr, nullptr,
                            nullptr);
        if ((code = sink.store(P, false)) != RBTINTERF_NO_ERROR) return code;
    }
    std::vector<double> step(nz);
    for (std::size_t j = 0; j < nz; ++j) step[j] = cycle * u[j];
    sink.steady(u, cycle);
    for (long k = 1; k <= NK; ++k) {
        for (std::size_t j = 0; j < nz; ++j) P[static_cast<int>(j)] += step[j];
        if ((code = sink.store(P, true)) != RBTINTERF_NO_ERROR) return code;
    }
    // The ramp down covers what the cruise left, which is each axis's speed times nearly the
    // same time: its steps are bounded over the range of those times.
    double lowRatio = std::numeric_limits<double>::infinity(), highRatio = -lowRatio;
    for (std::size_t j = 0; j < nz; ++j) {
        calcQuinticPoly(P[static_cast<int>(j)], target[j], u[j], 0.0, 0.0, 0.0, tB, ramp[j]);
        if (u[j] == 0.0) continue;
        const double ratio = (target[j] - P[static_cast<int>(j)]) / u[j];
        lowRatio = std::fmin(lowRatio, ratio);
        highRatio = std::fmax(highRatio, ratio);
    }
    sink.unsteady();
    if (lowRatio <= highRatio) {
        calcQuinticPoly(0.0, 1.0, 0.0, 0.0, 0.0, 0.0, tB, unitDistance);
        calcQuinticPoly(0.0, 0.0, 1.0, 0.0, 0.0, 0.0, tB, unitSpeed);
        sink.steady(u, largestRampStep(unitDistance, unitSpeed, lowRatio, highRatio, NB, cycle));
    }
    for (long k = 1; k <= NB; ++k) {
        for (std::size_t j = 0; j < nz; ++j)
            evalQuinticPoly(static_cast<double>(k) * cycle, ramp[j], &P[static_cast<int>(j)], nullptr, nullptr,
                            nullptr);
        if ((code = sink.store(P, true)) != RBTINTERF_NO_ERROR) return code;
    }
    for (std::size_t j = 0; j < nz; ++j) buffers[j]->push_back(target[j]);
    return RBTINTERF_NO_ERROR;
}

uint32_t SyncInterpolation::calcSyncFlybyInterp(const JointVector& p1, const JointVector& beforeP1,
                                                const JointVector& slaveP1, const JointVector& slaveBeforeP1,
                                                const JointVector& /*unused1*/, const JointVector& /*unused2*/,
                                                const JointVector& p2, const JointVector& afterP2,
                                                const JointVector& slaveP2, const JointVector& slaveAfterP2,
                                                double cycle, double /*unused3*/, int pl, int proposedCount,
                                                AxisPointSet& buffers)
{
    const RobotModel& robot = *model;
    const RobotModel& slave = *slaveModel;
    const int nR = robot.axisCount();
    const int nS = slave.axisCount();
    const int n = nR + nS;
    if (p1.size() != nR || beforeP1.size() != nR || p2.size() != nR || afterP2.size() != nR)
        return INTERP_PROFILE_OR_SIZE;
    // Reading past a short slave point would blend garbage into the drives.
    if (slaveP1.size() != nS || slaveBeforeP1.size() != nS || slaveP2.size() != nS || slaveAfterP2.size() != nS)
        return INTERP_PROFILE_OR_SIZE;
    if (!hasQueues(buffers, n)) return PLAN_JOINT_COUNT;
    if (!(std::isfinite(cycle) && cycle > 0.0) || pl < 0) return INTERP_PROFILE_OR_SIZE;
    const JointVector* sets[] = {&p1, &beforeP1, &p2, &afterP2, &slaveP1, &slaveBeforeP1, &slaveP2, &slaveAfterP2};
    for (const JointVector* v : sets)
        if (!allFinite(*v)) return INTERP_PROFILE_OR_SIZE;

    const std::size_t nz = static_cast<std::size_t>(n);
    std::vector<double> a(nz), b(nz), v1(nz), v2(nz), maxAcc(nz), c(nz);
    const double unbounded = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        const bool r = i < nR;
        const int s = i - nR;
        a[u] = r ? p1[i] : slaveP1[s];
        b[u] = r ? p2[i] : slaveP2[s];
        const double before = r ? beforeP1[i] : slaveBeforeP1[s];
        const double after = r ? afterP2[i] : slaveAfterP2[s];
        v1[u] = (a[u] - before) / cycle;
        v2[u] = (after - b[u]) / cycle;
        maxAcc[u] = r ? robot.axisAt(i)->MaxAcc : slave.axisAt(s)->MaxAcc;
        const double den = (a[u] - before) + (after - b[u]);
        c[u] = den == 0.0 ? unbounded : std::trunc(std::fabs(2.0 * (b[u] - a[u]) / den));
        const double dist = std::fabs(b[u] - a[u]);
        if (dist < 0.1 && std::fabs(v1[u] + v2[u]) < 0.1) {
            const double M = r ? robot.maxAcc() : maxAcc[u];
            c[u] = M > 0.0 ? std::trunc(210.0 * pl / M) : unbounded;
        }
        if (dist < 0.01 && std::fabs(v1[u]) < 1.0 && std::fabs(v2[u]) < 1.0) c[u] = 0.0;
        if (maxAcc[u] > 0.0 && c[u] > 1.5 * 210.0 * pl / maxAcc[u]) c[u] = std::trunc(210.0 * pl / maxAcc[u]);
    }
    double e = 0.0;
    for (std::size_t u = 0; u < nz; ++u)
        if (maxAcc[u] > 0.0 && c[u] < 1.5 / (maxAcc[u] * cycle) && c[u] > e) e = c[u];
    long N = proposedCount > 0 ? proposedCount : 0;
    if (static_cast<double>(N) > e && (e == 0.0 || static_cast<double>(N) / e > 1.5)) N = static_cast<long>(e);

    const double duration = static_cast<double>(N) * cycle;
    for (std::size_t u = 0; u < nz; ++u) {
        QuinticCoeffs q;
        calcQuinticPoly(a[u], b[u], v1[u], v2[u], 0.0, 0.0, duration, q);
        for (long k = 0; k < N; ++k) {
            double x = 0.0;
            evalQuinticPoly(static_cast<double>(k) * cycle, q, &x, nullptr, nullptr, nullptr);
            buffers[u]->push_back(x);
        }
        buffers[u]->push_back(b[u]);
    }
    return RBTINTERF_NO_ERROR;
}
