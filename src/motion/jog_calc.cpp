// The jog calculation: per pass one chunk of 20 cycles and its stop ramp, converted to
// joints and checked, then handed over; or, for inching, one small joint move.
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/tasks/sem.h"
#include "interpolation/interp_status.h"
#include "interpolation/jog_interp.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/robot_type.h"
#include "kinematics/units.h"
#include "motion/jog.h"
#include "motion/motion_calc.h"
#include "motion/motion_calc_robot.h"
#include "robot/launch_gate.h"
#include "robot/robot.h"

namespace {

constexpr double JOINT_JOG_SPEED_CAP = 50.0;
constexpr double SCARA_AXIS_JOG_SPEED_CAP = 200.0;
constexpr double CART_JOG_SPEED_CAP = 300.0;
double clampUnit(double c)
{
    if (!(c == c)) return 0.0;
    return c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
}

AxisPointSet freshSet(int n)
{
    AxisPointSet s;
    for (int i = 0; i < n; ++i) s.push_back(std::make_shared<PointQueue>());
    return s;
}

// Puts the pass's points into a jog buffer (sized to the robot's axes), keeping nothing of
// what the buffer held.
void publish(JogState& j, JogBuffer& into, AxisPointSet& from, int total)
{
    JogSwapGuard guard(j);
    if (into.axisCount() < total) {
        into.queues.resize(static_cast<size_t>(total));
        into.readPos.resize(static_cast<size_t>(total), 0);
    }
    for (size_t i = 0; i < from.size() && i < into.queues.size(); ++i) {
        into.queues[i].swap(from[i]);
        into.readPos[i] = 0;
    }
}

// "MaxSpeed" and "MaxAcc" of the robot file's jog section for a robot or external axis.
void jointJogLimit(Robot& robot, bool external, int i, double& speed, double& acc)
{
    const RobotParams& p = robot.params();
    const auto& table = external ? p.externalAxes : p.robotAxes;
    if (i < 0 || static_cast<size_t>(i) >= table.size()) {
        speed = acc = 0.0;
        return;
    }
    speed = table[static_cast<size_t>(i)].jogMaxSpeed;
    acc = table[static_cast<size_t>(i)].jogMaxAcc;
}

bool hasScaraSpeedAxis(RobotType type, int axis) { return typeRow(type).screwAxis() == axis; }

bool isFourAxisType(RobotType type) { return typeRow(type).fourAxisJog; }

// Everything the passes of one jog share.
struct JogContext {
    JogContext(Robot& r, RobotModelProxy& l, JogState& js, bool sync, int type, int jogged, int cart, int axes,
               double t)
        : robot(r), lib(l), j(js), robotSync(sync), coordType(type), n(jogged), m(cart), total(axes), cycle(t)
    {}
    Robot& robot;
    RobotModelProxy& lib;
    JogState& j;
    bool robotSync;
    int coordType;
    int n;  // jogged joints
    int m;  // Cartesian values
    int total;  // robot axis count of the buffers
    double cycle;
    JointVector start;  // degrees
    std::vector<double> posLimit, negLimit;
    // Cartesian jog
    Matrix4 U = Matrix4::Identity();
    Matrix4 Tstart = Matrix4::Identity();
    JointVector Pstart;
    double redundancy = 0.0;
    JointVector chunkEnd;  // radians: joints where the last chunk ended
    JointVector handedEnd;  // degrees: the last point handed over (the start joints before the first)
};

std::vector<double> readCommand(JogContext& c)
{
    const size_t cmdSize = c.j.jogCommand.size();
    auto cmd = [&](int i) {
        return static_cast<size_t>(i) < cmdSize ? clampUnit(c.j.jogCommand[static_cast<size_t>(i)].load()) : 0.0;
    };
    if (c.coordType == 0) {
        std::vector<double> v(static_cast<size_t>(c.n));
        for (int i = 0; i < c.n; ++i) v[static_cast<size_t>(i)] = cmd(i);
        return v;
    }
    std::vector<double> v(static_cast<size_t>(c.m), 0.0);
    const int k = c.robot.robotAxisNum();
    if (k == 4) {
        for (int i = 0; i < 3 && i < c.m; ++i) v[static_cast<size_t>(i)] = cmd(i);
        if (c.m > 5) v[5] = cmd(3);
    } else {
        for (int i = 0; i < k && i < c.m; ++i) v[static_cast<size_t>(i)] = cmd(i);
    }
    return v;
}

// Target matrix of an offset pose o (x y z mm, angles in degrees, optional seventh value).
Matrix4 jogCartesianTarget(JogContext& c, const JointVector& o, bool inching)
{
    JointVector off(o);
    for (int k = 3; k < 6 && k < off.size(); ++k) off[k] *= RAD_PER_DEG;
    const Matrix4 Toff = c.lib.poseToMatrix(off);
    const Eigen::Matrix3d Roff = Toff.block<3, 3>(0, 0);
    const Eigen::Vector3d toff = Toff.block<3, 1>(0, 3);
    const Eigen::Matrix3d Rstart = c.Tstart.block<3, 3>(0, 0);
    const Eigen::Vector3d pstart = c.Tstart.block<3, 1>(0, 3);
    Matrix4 T = Matrix4::Identity();
    switch (c.coordType) {
    case 1:
        if (inching) {
            T.block<3, 3>(0, 0) = Roff * Rstart;
            T.block<3, 1>(0, 3) = pstart + toff;
        } else {
            const JointVector offPose = c.lib.matrixToPose(Toff);
            JointVector P(c.Pstart);
            for (int k = 0; k < 6 && k < P.size() && k < offPose.size(); ++k) P[k] += offPose[k];
            T = c.lib.poseToMatrix(P);
        }
        break;
    case 2: T = c.Tstart * Toff; break;
    default: {
        // About the user frame's axes at the tool centre point, along the user frame's axes.
        const Eigen::Matrix3d RU = c.U.block<3, 3>(0, 0);
        T.block<3, 3>(0, 0) = RU * Roff * RU.transpose() * Rstart;
        T.block<3, 1>(0, 3) = pstart + RU * toff;
        break;
    }
    }
    return T;
}

// Result of the checks of one pass.
struct PassCheck {
    int limitAxis = -1;  // joint jog: 0-based axis, or 23; Cartesian: overLimitAxis
    uint32_t speedStatus = 0;
    bool ikFailed = false;
    int rangeAxis = -1;  // 0-based axis whose range the pass's path leaves
};

void limitStopMessage(JogContext& c, const PassCheck& pc)
{
    Robot& r = c.robot;
    const int robotNum = r.robotNum();
    const bool ext = c.robotSync;
    const bool cart = c.coordType != 0;
    const bool speed =
        pc.speedStatus >= SPEED_AXIS_OVERLIMIT && pc.speedStatus <= SPEED_AXIS_OVERLIMIT + static_cast<uint32_t>(c.n);
    int axis = cart ? overLimitAxis.load() : pc.limitAxis + 1;
    if (cart) overLimitAxis.store(0);
    // The joint jog puts the joint 2 + 3 limit first, the Cartesian jog the speed.
    const bool j23 = cart ? (!speed && axis == 23) : pc.limitAxis == 23;
    if (j23) {
        sendRobotMessage(r, MSG_J2_J3_OVER_LIMIT, "robotCacl", false);
        if (cart) log_e("robotCacl", "机器人%d的23轴动态限位超限", robotNum);
    } else if (speed) {
        const int a = static_cast<int>(pc.speedStatus - SPEED_NOOVERLIMIT);
        sendRobotMessage(r, ext ? MSG_EXTERNAL_AXIS_JOG_SPEED_LIMIT : MSG_JOG_SPEED_LIMIT, a, "robotCacl", false);
        if (ext)
            log_e("robotCacl", "机器人%d的外部轴%d轴点动速度达到极限", robotNum, a);
        else
            log_e("robotCacl", "机器人%d的%d轴点动速度达到极限", robotNum, a);
    } else {
        sendRobotMessage(r, ext ? MSG_EXTERNAL_AXIS_JOG_POSITION_LIMIT : MSG_JOG_POSITION_LIMIT, axis, "robotCacl",
                         false);
        if (cart) log_e("robotCacl", "机器人%d的%d轴点动位置达到极限", robotNum, axis);
    }
}

uint32_t stopOnLimit(JogContext& c, const PassCheck& pc)
{
    c.j.jogBlocked.store(true);
    c.j.jogContinue.store(false);
    giveSem(c.robot.ringSem(semJogCalcReq));
    robotJog(c.robot, c.robotSync);
    c.robot.Man_End();
    limitStopMessage(c, pc);
    return JOG_STOPPED_AT_LIMIT;
}

// The points of a pass in the order they would be output: the chunk's, then its stop's.
struct PassPath {
    const AxisPointSet& chunk;
    const AxisPointSet& stop;
    size_t chunkLen() const { return chunk.empty() ? 0 : chunk[0]->size(); }
    size_t size() const { return chunkLen() + (stop.empty() ? 0 : stop[0]->size()); }
    double at(int i, size_t k) const
    {
        const size_t n = chunkLen();
        return k < n ? chunk[static_cast<size_t>(i)]->at(k) : stop[static_cast<size_t>(i)]->at(k - n);
    }
};

constexpr double JOG_RANGE_EPS = 1e-9;  // degrees

// Where the path from `from` (the last point handed over) first takes an axis past its range
// or further out of it, as a position counted in points from `from` (0): the start of that
// step plus the part of the step up to the limit; -1 when it stays inside. axis takes the axis.
double rangeExit(const JogContext& c, const JointVector& from, const PassPath& path, int& axis)
{
    axis = -1;
    const size_t len = path.size();
    for (size_t k = 0; k < len; ++k) {
        double fraction = 2.0;
        for (int i = 0; i < c.n; ++i) {
            const double prev = k == 0 ? from[i] : path.at(i, k - 1);
            const double v = path.at(i, k);
            const double pos = c.posLimit[static_cast<size_t>(i)], neg = c.negLimit[static_cast<size_t>(i)];
            double f = 2.0;
            if (v > pos && v > prev + JOG_RANGE_EPS)
                f = prev < pos ? (pos - prev) / (v - prev) : 0.0;
            else if (v < neg && v < prev - JOG_RANGE_EPS)
                f = prev > neg ? (neg - prev) / (v - prev) : 0.0;
            if (f < fraction) {
                fraction = f;
                axis = i;
            }
        }
        if (axis >= 0) return static_cast<double>(k) + fraction;
    }
    return -1.0;
}

// The stop for a pass whose path leaves the range: the path from `from` up to the limit,
// played with a speed scale that falls smoothly from 1 to 0, so that every axis keeps to the
// path, slows down and comes to rest at the limit. Empty when the path leaves at once, or
// when the stop would break a joint speed limit.
AxisPointSet stopAtLimit(JogContext& c, const JointVector& from, const PassPath& path, double exitAt)
{
    AxisPointSet out = freshSet(c.n);
    if (exitAt < JOG_RANGE_EPS) return out;
    // Path position u(t), t in cycles: speed 1 point per cycle at t = 0 (where the last chunk
    // left off), falling as 1 - 3s^2 + 2s^3 (s = t / D) to 0 at t = D; u(D) = D / 2.
    const double D = 2.0 * exitAt;
    const size_t steps = static_cast<size_t>(std::ceil(D));
    const size_t last = path.size() - 1;
    auto pointAt = [&](int i, size_t k) { return k == 0 ? from[i] : path.at(i, k - 1); };
    JointVector prev(from), next(c.n, 0.0), prevRad(c.n, 0.0), nextRad(c.n, 0.0);
    for (size_t j = 1; j <= steps; ++j) {
        const double t = static_cast<double>(j);
        const double u = t >= D ? exitAt : t - t * t * t / (D * D) + t * t * t * t / (2.0 * D * D * D);
        const size_t k = std::min(static_cast<size_t>(u), last);
        const double frac = u - static_cast<double>(k);
        for (int i = 0; i < c.n; ++i) {
            const double a = pointAt(i, k);
            double v = a + frac * (pointAt(i, std::min(k + 1, last + 1)) - a);
            // Only the interpolated point at the limit can pass it, by rounding.
            v = std::min(v, std::max(c.posLimit[static_cast<size_t>(i)], from[i]));
            v = std::max(v, std::min(c.negLimit[static_cast<size_t>(i)], from[i]));
            next[i] = v;
            out[static_cast<size_t>(i)]->push_back(v);
        }
        for (int i = 0; i < c.n; ++i) {
            prevRad[i] = prev[i] * RAD_PER_DEG;
            nextRad[i] = next[i] * RAD_PER_DEG;
        }
        if (checkJogJointLimit(c.robot, prevRad, nextRad, c.cycle, c.n, c.robotSync) >= SPEED_AXIS_OVERLIMIT)
            return freshSet(c.n);
        prev = next;
    }
    return out;
}

PassCheck checkJointPass(JogContext& c, const AxisPointSet& chunk, const AxisPointSet& stop)
{
    PassCheck pc;
    JointVector endJoints(c.n, 0.0);
    for (int i = 0; i < c.n; ++i) {
        const PointQueue& q = *chunk[static_cast<size_t>(i)];
        const size_t len = q.size();
        const double vLast = q.back();
        const double vPrev = len > 1 ? q.at(len - 2) : vLast;
        endJoints[i] = vLast;
        const double pos = c.posLimit[static_cast<size_t>(i)], neg = c.negLimit[static_cast<size_t>(i)];
        if ((vLast > pos && vLast - vPrev < 0) || (vLast < neg && vLast - vPrev > 0)) {
            log_i("robot", "正在回到限位内");
            const PointQueue& s = *stop[static_cast<size_t>(i)];
            if (!s.empty()) endJoints[i] = s.back();
        }
    }
    auto checkPairs = [&](const AxisPointSet& set) {
        const size_t len = set.empty() ? 0 : set[0]->size();
        JointVector a(c.n, 0.0), b(c.n, 0.0);
        for (size_t k = 1; k < len; ++k) {
            for (int i = 0; i < c.n; ++i) {
                a[i] = set[static_cast<size_t>(i)]->at(k - 1) * RAD_PER_DEG;
                b[i] = set[static_cast<size_t>(i)]->at(k) * RAD_PER_DEG;
            }
            const uint32_t st = checkJogJointLimit(c.robot, a, b, c.cycle, c.n, c.robotSync);
            if (st >= SPEED_AXIS_OVERLIMIT) pc.speedStatus = st;
        }
    };
    checkPairs(chunk);
    checkPairs(stop);
    if (!c.robotSync && c.lib.isJ2J3SumOverLimit(endJoints, false)) pc.limitAxis = 23;
    return pc;
}

// Converts the offsets of points into joints (degrees) into out, starting from ref
// (radians); ref ends at the last converted point. False on an IK or speed failure.
bool convertCartesian(JogContext& c, const AxisPointSet& offsets, AxisPointSet& out, JointVector& ref, bool chunkPoints,
                      PassCheck& pc)
{
    const size_t len = offsets.empty() ? 0 : offsets[0]->size();
    JointVector o(c.m, 0.0);
    JointVector J(c.n, 0.0);
    for (size_t k = 0; k < len; ++k) {
        for (int i = 0; i < c.m; ++i) o[i] = offsets[static_cast<size_t>(i)]->at(k);
        if (chunkPoints && c.m == 7) c.redundancy += o[6] / 1000000.0;
        Matrix4 T = jogCartesianTarget(c, o, false);
        const uint32_t st = c.lib.calcInverseKinDirect(T, ref, J, &c.redundancy, IkConfig{});
        if (st != RBTINTERF_NO_ERROR) {
            pc.ikFailed = true;
            return false;
        }
        const uint32_t sp = checkJogJointLimit(c.robot, ref, J, c.cycle, c.n, false);
        if (sp >= SPEED_AXIS_OVERLIMIT) {
            pc.speedStatus = sp;
            return false;
        }
        for (int i = 0; i < c.n; ++i) out[static_cast<size_t>(i)]->push_back(J[i] / RAD_PER_DEG);
        ref = J;
    }
    return true;
}

// Gives back what an abandoned jog holds, so the next jog can start.
void abandonJog(Robot& robot, int n)
{
    JogState& j = robot.jogState();
    j.jogContinue.store(false);
    // A final hand-over waiting for the cycle side would wait for ever: release it.
    giveSem(robot.ringSem(semJogStep));
    for (int k = 0; k < 1000 && j.handoverTasks.load() > 0; ++k) usleepMs(1);
    while (sem_trywait(robot.ringSem(semJogStep)) == 0) {}
    {
        JogSwapGuard guard(j);
        const int total = robot.totalAxisNum();
        j.jogOutput.renew(total, n);
        j.jogStandby.renew(total, n);
        j.jogChunk.renew(total, n);
        j.jogStopReady.renew(total, n);
        j.jogStopNext.renew(total, n);
    }
    if (robot.MotionState.load() == MOTION_JOG) {
        robot.robotRunning.store(false);
        robot.MotionState.store(MOTION_NONE);
    }
    j.jogDone.store(true);
    giveSem(robot.ringSem(semJogCalcReq));
    giveSem(robot.ringSem(semJogEnd));
}

// handOverPass: the cycle side ended the output before the jog was over.
constexpr uint32_t JOG_OUTPUT_ENDED = 1;

// Steps 7 to 10 of a pass: count, hand-over task, wait for the cycle side and the next
// calculation request. 0 to go on, else the status to end with.
uint32_t handOverPass(JogContext& c)
{
    JogState& j = c.j;
    // The hand-over of the previous pass must be done with the buffers.
    while (j.handoverTasks.load() > 0 && j.jogContinue.load()) usleepMs(1);
    j.jogChunkCount.fetch_add(1);
    if (j.JogSegIdx.load() == 0) {
        j.jogFinishing.store(false);
        {
            JogSwapGuard guard(j);
            j.jogStopReady.swapAxes(j.jogStopNext, c.n);
        }
        c.robot.MotionState.store(MOTION_JOG);
    }
    if (!startJogHandoverTask(c.robot, c.robotSync)) robotJog(c.robot, c.robotSync);
    while (!j.comeon.load()) {
        if (c.robot.Robot_Group_State.load() != RUN_STOPPED) return JOG_RUN_STATE_LEFT;
        if (c.robot.MotionState.load() != MOTION_JOG) {
            // The cycle side ran out of points and ended the output: it would never pull
            // the chunk waiting for it, so the jog ends here.
            log_w("robotCacl", "robot%d jog output ran dry, jog ended", c.robot.robotNum());
            j.jogContinue.store(false);
            while (j.handoverTasks.load() > 0) usleepMs(1);
            if (!j.jogDone.load()) robotJog(c.robot, c.robotSync);
            return JOG_OUTPUT_ENDED;
        }
        usleepMs(1);
    }
    takeSem(c.robot.ringSem(semJogCalcReq), 0);
    return 0;
}

uint32_t inchingPass(JogContext& c, int axisIndex, int direction, int micro)
{
    Robot& r = c.robot;
    const double jointStep = micro == -1 ? 0.1 : micro == -2 ? 0.01 : micro == -3 ? 0.001 : 0.0;
    const double cartStep = micro == -1 ? 1.0 : micro == -2 ? 0.1 : micro == -3 ? 0.01 : 0.0;
    const double dir = clampUnit(direction);
    JointVector target(c.start);
    PassCheck pc;
    if (c.coordType == 0) {
        if (axisIndex >= 0 && axisIndex < target.size()) target[axisIndex] += dir * jointStep;
    } else {
        JointVector o(c.m, 0.0);
        if (axisIndex >= 0 && axisIndex < c.m) o[axisIndex] = dir * cartStep;
        Matrix4 T = jogCartesianTarget(c, o, true);
        JointVector ref(c.n, 0.0), J(c.n, 0.0);
        for (int i = 0; i < c.n; ++i) ref[i] = c.start[i] * RAD_PER_DEG;
        if (c.lib.calcInverseKinDirect(T, ref, J, &c.redundancy, IkConfig{}) != RBTINTERF_NO_ERROR) {
            pc.ikFailed = true;
            return stopOnLimit(c, pc);
        }
        for (int i = 0; i < c.n; ++i) target[i] = J[i] / RAD_PER_DEG;
    }
    int paramAxis = axisIndex;
    if (c.coordType != 0 && axisIndex == 5 && isFourAxisType(r.robotType())) paramAxis = 3;
    const JointParam p = r.getJointParam(c.robotSync ? 1 : 0, paramAxis);
    const double speedRatio = p.RatedVel != 0.0 ? 4000.0 / p.RatedVel : 0.0;
    const double accRatio = p.MaxAcc * p.RatedVel != 0.0 ? 30000.0 / (p.MaxAcc * p.RatedVel) : 0.0;
    AxisPointSet chunk = freshSet(c.n);
    MotionRequest step;
    step.target = target;
    step.limits = MotionLimits{speedRatio, accRatio, accRatio, accRatio};
    step.cycleSec = c.cycle;
    step.profileKind = r.settings().interpolationMethod;
    JointStart from;
    from.joints = c.start;
    const uint32_t st = c.lib.calcJointInterp(step, from, chunk);
    if (st != RBTINTERF_NO_ERROR) {
        c.j.jogContinue.store(false);
        giveSem(r.ringSem(semJogCalcReq));
        robotJog(r, c.robotSync);
        r.Man_End();
        r.reportMotionCalcError();
        return st;
    }
    publish(c.j, c.j.jogChunk, chunk, c.total);
    const uint32_t handed = handOverPass(c);
    return handed != 0 && handed != JOG_OUTPUT_ENDED ? handed : RBTINTERF_NO_ERROR;
}

// The last values of a pass's chunk: where the next pass's path starts.
JointVector chunkBack(const JogContext& c, const AxisPointSet& chunk)
{
    JointVector v(c.n, 0.0);
    for (int i = 0; i < c.n; ++i) v[i] = chunk[static_cast<size_t>(i)]->back();
    return v;
}

// A pass whose path leaves the range: its stop at the limit goes out as the jog's last chunk,
// with no stop ramp behind it, and the jog ends there. A stop that cannot be had (the path
// leaves at once) ends the jog behind the chunk handed over last, whose stop ramp stays
// inside the range.
uint32_t stopPassAtLimit(JogContext& c, const PassPath& path, double exitAt, PassCheck& pc)
{
    JogState& j = c.j;
    AxisPointSet last = stopAtLimit(c, c.handedEnd, path, exitAt);
    pc.limitAxis = pc.rangeAxis;
    if (last.empty() || last[0]->empty()) return stopOnLimit(c, pc);
    AxisPointSet none = freshSet(c.n);
    publish(j, j.jogChunk, last, c.total);
    publish(j, j.jogStopNext, none, c.total);
    const uint32_t st = handOverPass(c);
    if (st != 0 && st != JOG_OUTPUT_ENDED) return st;
    // A release or a stop met the hand-over first: it has ended the jog inside the range.
    if (st == JOG_OUTPUT_ENDED || !j.jogContinue.load()) return RBTINTERF_NO_ERROR;
    while (j.handoverTasks.load() > 0) usleepMs(1);
    return stopOnLimit(c, pc);
}

uint32_t continuousPasses(JogContext& c)
{
    JogState& j = c.j;
    RobotModelProxy& lib = c.lib;
    const bool cart = c.coordType != 0;
    const int axes = cart ? c.m : c.n;
    c.handedEnd = c.start;
    while (j.jogContinue.load()) {
        const std::vector<double> cmd = readCommand(c);
        lib.jogStep(cmd);
        AxisPointSet chunk = freshSet(axes);
        AxisPointSet stop = freshSet(axes);
        j.comeon.store(false);
        lib.jogAdvance(chunk);
        lib.jogStopPlan(stop);

        PassCheck pc;
        if (!cart) {
            pc = checkJointPass(c, chunk, stop);
            if (pc.limitAxis >= 0 || pc.speedStatus != 0) return stopOnLimit(c, pc);
            // No point of the chunk nor of the stop that may follow it passes a limit: a stop
            // decided at any later moment stays inside.
            const PassPath path{chunk, stop};
            const double exitAt = rangeExit(c, c.handedEnd, path, pc.rangeAxis);
            if (exitAt >= 0.0) return stopPassAtLimit(c, path, exitAt, pc);
            c.handedEnd = chunkBack(c, chunk);
            publish(j, j.jogChunk, chunk, c.total);
            publish(j, j.jogStopNext, stop, c.total);
        } else {
            AxisPointSet jc = freshSet(c.n), js = freshSet(c.n);
            JointVector ref(c.chunkEnd);
            const bool chunkDone = convertCartesian(c, chunk, jc, ref, true, pc);
            const JointVector chunkEnd(ref);
            if (chunkDone && !j.jogContinue.load()) {
                j.jogDone.store(true);
                break;
            }
            const bool stopDone = chunkDone && convertCartesian(c, stop, js, ref, false, pc);
            if (pc.speedStatus != 0) return stopOnLimit(c, pc);
            // The joints of the points converted so far, checked as those of a joint jog.
            const PassPath path{jc, js};
            double exitAt = path.size() > 0 ? rangeExit(c, c.handedEnd, path, pc.rangeAxis) : -1.0;
            // The inverse kinematics refuses a point past a joint's range: the path ends at the
            // last point it gave.
            const int refused = overLimitAxis.load();
            if (exitAt < 0.0 && pc.ikFailed && refused >= 1 && refused <= c.n) {
                exitAt = static_cast<double>(path.size());
                pc.rangeAxis = refused - 1;
            }
            if (exitAt >= 0.0) {
                overLimitAxis.store(static_cast<uint8_t>(pc.rangeAxis + 1));
                return stopPassAtLimit(c, path, exitAt, pc);
            }
            if (!stopDone) return stopOnLimit(c, pc);
            c.chunkEnd = chunkEnd;
            c.handedEnd = chunkBack(c, jc);
            publish(j, j.jogChunk, jc, c.total);
            publish(j, j.jogStopNext, js, c.total);
            if (!j.jogContinue.load()) {
                j.jogDone.store(true);
                break;
            }
        }
        const uint32_t st = handOverPass(c);
        if (st == JOG_OUTPUT_ENDED) {
            j.ranDry.store(true);
            break;
        }
        if (st != 0) return st;
        launchgate::atJogPass(c.robot);
    }
    return RBTINTERF_NO_ERROR;
}

}  // namespace

JogInterp* jogInterpOf(Robot& robot)
{
    RobotModelProxy* lib = motionLibrary(robot);
    return lib ? lib->getJogInterp().get() : nullptr;
}

uint32_t MCE_MoveJogging(Robot& robot, int coordType, int axisIndex, int direction, bool robotSync)
{
    RobotModelProxy* lib = motionLibrary(robot);
    if (!lib) return CALC_NO_MOTION_LIBRARY;
    const int drive = servoDriveState(robot);
    if (drive != DRIVE_STATE_OPERATION_ENABLED) {
        if (drive == 0 || drive == 64 || drive == 1 || drive == 3) {
            sendRobotMessage(robot, MSG_SERVO_NOT_POWERED, "robotCacl", false);
            log_e("robotCacl", "机器人%i伺服没有上电", robot.robotNum());
        }
        return CALC_SERVO_NOT_ENABLED;
    }
    ControllerState& cs = ControllerState::get();
    if (cs.m_teachState.load() != 0) return JOG_NOT_TEACH_MODE;
    JogState& j = robot.jogState();
    if (j.manEndSeen.load()) {
        usleepMs(200);
        j.manEndSeen.store(false);
    }
    if (takeSem(robot.ringSem(semJogEnd), 0.1) != 0) {
        log_e("robotCacl", "sem_timedwait_millsecs(&semJogEnd, 100)==ERROR");
        return RBTINTERF_NO_ERROR;
    }
    const int n = robotSync ? robot.externalAxisNum() : robot.robotAxisNum();
    if (robotSync) coordType = 0;
    log_e("robotCacl", "robot_sync=%d,n=%d", robotSync ? 1 : 0, n);
    j.jogSync.store(robotSync);

    JogContext c{robot, *lib, j, robotSync, coordType, n, robot.cartesianNum(), robot.totalAxisNum(), robot.cycleSec()};
    if (robotSync)
        robot.getStableSyncPos(c.start, 2.0 * robot.settings().jogSensitivity);
    else
        robot.getStableJointPos(c.start, robot.settings().jogSensitivity);
    if (c.start.size() < n) {
        const int old = c.start.size();
        c.start.resize(n);
        for (int i = old; i < n; ++i) c.start[i] = 0.0;
    }
    {
        JogSwapGuard guard(j);
        j.jogChunk.renew(c.total, n);
        j.jogStopReady.renew(c.total, n);
        j.jogStopNext.renew(c.total, n);
        // A buffer the cycle side never saw sized stays usable for it.
        if (j.jogOutput.axisCount() < n) j.jogOutput.renew(c.total, n);
        if (j.jogStandby.axisCount() < n) j.jogStandby.renew(c.total, n);
    }
    robot.MotionState.store(MOTION_JOG);
    j.jogHandoverCount.store(0);
    j.JogSegIdx.store(0);
    j.jogChunkCount.store(0);
    j.jogStopRequest.store(false);
    j.ranDry.store(false);
    j.jogContinue.store(true);
    j.jogFinishing.store(false);
    j.comeon.store(false);
    j.jogDone.store(false);

    if (sem_trywait(robot.ringSem(semJogCalcReq)) != 0) {
        log_e("robotCacl", "semJogCalcReq==ERROR");
        sem_post(robot.ringSem(semJogCalcReq));
        robot.MotionState.store(MOTION_NONE);
        j.jogContinue.store(false);
        j.jogDone.store(true);
        giveSem(robot.ringSem(semJogEnd));
        return JOG_CALC_REQ_BUSY;
    }
    const double ratio = j.jogSpeedStage.load() * 0.01;
    const double cMs = cs.m_controlCycleMs.load();
    if (coordType < 0 || coordType > 3) {
        robot.MotionState.store(MOTION_NONE);
        j.jogContinue.store(false);
        j.jogDone.store(true);
        giveSem(robot.ringSem(semJogCalcReq));
        giveSem(robot.ringSem(semJogEnd));
        return JOG_BAD_COORD_TYPE;
    }

    const int group = robotSync ? 1 : 0;
    c.posLimit.assign(static_cast<size_t>(n), 0.0);
    c.negLimit.assign(static_cast<size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        const JointParam p = robot.getJointParam(group, i);
        c.posLimit[static_cast<size_t>(i)] = p.PosSWLimit;
        c.negLimit[static_cast<size_t>(i)] = p.NegSWLimit;
    }
    if (coordType == 0) {
        JointVector speed(n, 0.0), acc(n, 0.0);
        for (int i = 0; i < n; ++i) {
            double maxSpeed = 0.0, maxAcc = 0.0;
            jointJogLimit(robot, robotSync, i, maxSpeed, maxAcc);
            double v = std::fabs(ratio * maxSpeed);
            if (!robotSync) {
                const double cap =
                    hasScaraSpeedAxis(robot.robotType(), i) ? SCARA_AXIS_JOG_SPEED_CAP : JOINT_JOG_SPEED_CAP;
                if (v > cap) v = cap;
            }
            speed[i] = v;
            acc[i] = std::fabs(ratio * cMs * maxAcc * 0.25);
        }
        lib->createJogInterp(c.start, speed, acc, n, c.cycle);
    } else {
        const int m = c.m;
        const double rectSpeed = robot.params().jogRectMaxSpeed;
        const double rectAcc = robot.params().jogRectMaxAcc;
        JointVector speed(m, 0.0), acc(m, 0.0);
        for (int k = 0; k < m; ++k) {
            const double f = k < 3 ? 1.0 : 0.1;
            speed[k] = std::fabs(ratio * rectSpeed * f);
            if (speed[k] > CART_JOG_SPEED_CAP) speed[k] = CART_JOG_SPEED_CAP;
            acc[k] = std::fabs(ratio * cMs * rectAcc * 0.25 * f);
        }
        c.U = lib->getUserTransMatrix();
        JointVector rad(n, 0.0);
        for (int i = 0; i < n; ++i) rad[i] = c.start[i] * RAD_PER_DEG;
        double r = 0.0;
        lib->calcForwardKinMatrix(rad, c.Tstart, m == 7 ? &r : nullptr);
        c.redundancy = r;
        c.Pstart = JointVector(m, 0.0);
        lib->calcForwardKin(rad, c.Pstart);
        c.chunkEnd = rad;
        lib->createJogInterp(JointVector(m, 0.0), speed, acc, m, c.cycle);
    }

    uint32_t status = RBTINTERF_NO_ERROR;
    const int micro = j.microDotSpeed.load();
    if (micro >= 0) {
        status = continuousPasses(c);
    } else {
        lib->jogStep(readCommand(c));
        j.comeon.store(false);
        status = inchingPass(c, axisIndex, direction, micro);
    }
    if (status == JOG_RUN_STATE_LEFT) {
        abandonJog(robot, n);
        return status;
    }
    if (j.JogSegIdx.load() != 0) {
        j.jogContinue.store(false);
        giveSem(robot.ringSem(semJogCalcReq));
    }
    return status;
}
