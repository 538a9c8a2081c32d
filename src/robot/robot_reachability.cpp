// Checks a move can be planned before anyone commits to it: the straight, circular and spline
// pre-checks and the joint speed of a jog step. None touches the segment ring, and none tells
// the operator: failures are log lines.
#include <cmath>
#include <vector>

#include "foundation/log/elog.h"
#include "interpolation/interp_math.h"
#include "interpolation/motion_request.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/ik_config.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/units.h"
#include "robot/robot.h"

namespace {

// Header words 2 to 6 of a position block: posture or hand system, tool, user frame, two more.
IkConfig blockConfig(const double* block)
{
    IkConfig c;
    for (int i = 0; i < 5; ++i) c.words[i] = static_cast<int32_t>(block[2 + i]);
    return c;
}

// A Cartesian position of type 1 or 2 (taken as base) or 3 (user frame) as a base-frame pose
// of m values; false for any other type.
bool reachBasePose(RobotModelProxy& lib, int type, const double* values, int m, JointVector& pose)
{
    pose = JointVector(m, 0.0);
    if (type == 1 || type == 2) {
        for (int i = 0; i < m; ++i) pose[i] = values[i];
        return true;
    }
    if (type != 3) return false;
    JointVector user(6, 0.0);
    for (int i = 0; i < 6; ++i) user[i] = values[i];
    const JointVector base = lib.matrixToPose(lib.getUserTransMatrix() * lib.poseToMatrix(user));
    for (int i = 0; i < 6; ++i) pose[i] = base[i];
    if (m == 7) pose[6] = values[6];
    return true;
}

bool reachFinite(const JointVector& v)
{
    for (int i = 0; i < v.size(); ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

}  // namespace

bool Robot::tryCalcLineInterp(const double* target, const double* start, double speed, double acc, double dec,
                              double jerk, MotionSegment& out)
{
    log_i("robot", "机器人%d直线预插补", m_robotNum);
    if (!m_modelProxy) {
        log_e("robotCacl", "机器人%d模型对象未创建", m_robotNum);
        return false;
    }
    const int n = m_robotAxisNum;
    const int m = m_cartesianNum;
    const int targetType = static_cast<int>(target[0]);
    const IkConfig targetConfig = blockConfig(target);

    // Start joints in degrees for every axis, as the kinematics takes them.
    double startDeg[7] = {0, 0, 0, 0, 0, 0, 0};
    if (!convertPosCoord(static_cast<int>(start[0]), start + 7, 0, startDeg, blockConfig(start), false, true)) {
        log_e("robotCacl", "机器人%d目标直线不可到达 11", m_robotNum);
        return false;
    }
    JointVector startJoints(n, 0.0);
    for (int i = 0; i < n; ++i) startJoints[i] = startDeg[i];
    setHandSystem(startJoints);

    const int hand = targetConfig.words[0];
    if (typeRow(m_robotType).elbowJoint >= 0 && hand != 0 && hand != m_handSystem) {
        log_e("robotCacl", "机器人%d直线预插补左右手错误", m_robotNum);
        return false;
    }
    const int tool = targetConfig.words[1];
    if (targetType != 0 && tool != 0 && tool != m_curToolNum) {
        log_e("robotCacl", "机器人%d直线预插补工具手错误", m_robotNum);
        return false;
    }

    JointVector startRad(n, 0.0);
    for (int i = 0; i < n; ++i) startRad[i] = startDeg[i] * RAD_PER_DEG;
    JointVector startPose(m, 0.0);
    if (m_modelProxy->calcForwardKin(startRad, startPose) != RBTINTERF_NO_ERROR) {
        log_e("robotCacl", "机器人%d目标直线不可到达 11", m_robotNum);
        return false;
    }

    const double* values = target + 7;
    JointVector pose(m, 0.0);
    if (targetType == 0) {
        // Joint values in user units, as a real move reads them.
        JointVector rad(n, 0.0);
        for (int i = 0; i < n; ++i) rad[i] = values[i] * m_params.robotAxes[static_cast<size_t>(i)].u * RAD_PER_DEG;
        if (m_modelProxy->calcForwardKin(rad, pose) != RBTINTERF_NO_ERROR) {
            log_e("robotCacl", "机器人%d目标直线不可到达 22", m_robotNum);
            return false;
        }
    } else if (targetType == 1 || targetType == 2) {
        for (int i = 0; i < m; ++i) pose[i] = values[i];
    } else if (targetType == 3) {
        JointVector user(6, 0.0);
        for (int i = 0; i < 6; ++i) user[i] = values[i];
        const JointVector base =
            m_modelProxy->matrixToPose(m_modelProxy->getUserTransMatrix() * m_modelProxy->poseToMatrix(user));
        for (int i = 0; i < 6; ++i) pose[i] = base[i];
        if (m == 7) pose[6] = values[6];
    } else {
        log_e("robotCacl", "机器人%d坐标系参数(%d)错误", m_robotNum, targetType);
        return false;
    }
    for (int i = 0; i < m; ++i) {
        if (std::isfinite(pose[i])) continue;
        log_e("robotCacl", "机器人%d目标直线不可到达 22", m_robotNum);
        return false;
    }

    JointVector end(n, 0.0);
    if (m_modelProxy->calcInverseKin_RPY(pose, startRad, end, targetConfig) != RBTINTERF_NO_ERROR) {
        log_e("robotCacl", "机器人%d目标直线不可到达 33", m_robotNum);
        return false;
    }
    bool same = true;
    for (int i = 0; i < n && same; ++i)
        same = std::fabs(end[i] * DEG_PER_RAD - startDeg[i]) <= m_settings.absolutePosResolution;
    if (same) {
        log_i("robotCacl", "机器人%d计算相同点", m_robotNum);
        return true;
    }

    MotionRequest line;
    line.target = pose;
    line.coordType = 1;
    line.limits = MotionLimits{speed, acc, dec, jerk};
    line.orientation = MotionLimits{20.0, 50.0, 50.0, 360.0};
    line.config = targetConfig;
    line.cycleSec = m_cycleSec;
    line.profileKind = m_settings.interpolationMethod;
    const uint32_t code = m_modelProxy->calcLineInterp(line, PathStart{startPose, startRad}, out.queues);
    if (code != RBTINTERF_NO_ERROR) {
        log_e("robotCacl", "机器人%d目标直线插补错误(%ld)", m_robotNum, static_cast<long>(code));
        return false;
    }
    return true;
}

bool Robot::tryCalcCircleInterp(const double* end, const double* middle, const double* start, double speed, double acc,
                                double dec, double jerk, int wholeCircle, int mode, MotionSegment& out)
{
    log_i("robot", "机器人%d圆弧预插补", m_robotNum);
    if (!m_modelProxy) {
        log_e("robotCacl", "机器人%d模型对象未创建", m_robotNum);
        return false;
    }
    const int n = m_robotAxisNum;
    const int m = m_cartesianNum;
    const int targetType = static_cast<int>(middle[0]);
    const IkConfig middleConfig = blockConfig(middle);
    const IkConfig endConfig = blockConfig(end);

    double startDeg[7] = {0, 0, 0, 0, 0, 0, 0};
    if (!convertPosCoord(static_cast<int>(start[0]), start + 7, 0, startDeg, blockConfig(start), false, true)) {
        log_e("robotCacl", "机器人%d目标圆弧不可到达 11", m_robotNum);
        return false;
    }
    JointVector startJoints(n, 0.0);
    for (int i = 0; i < n; ++i) startJoints[i] = startDeg[i];
    setHandSystem(startJoints);

    // Both points are targets: each one's hand and tool are checked.
    auto otherHand = [&](const IkConfig& c) { return c.words[0] != 0 && c.words[0] != m_handSystem; };
    if (typeRow(m_robotType).elbowJoint >= 0 && (otherHand(middleConfig) || otherHand(endConfig))) {
        log_e("robotCacl", "机器人%d圆弧预插补左右手错误", m_robotNum);
        return false;
    }
    auto otherTool = [&](const IkConfig& c) { return c.words[1] != 0 && c.words[1] != m_curToolNum; };
    if (targetType != 0 && (otherTool(middleConfig) || otherTool(endConfig))) {
        log_e("robotCacl", "机器人%d圆弧预插补工具手错误", m_robotNum);
        return false;
    }

    JointVector startRad(n, 0.0);
    for (int i = 0; i < n; ++i) startRad[i] = startDeg[i] * RAD_PER_DEG;
    JointVector startPose(m, 0.0);
    if (m_modelProxy->calcForwardKin(startRad, startPose) != RBTINTERF_NO_ERROR) {
        log_e("robotCacl", "机器人%d目标圆弧不可到达 11", m_robotNum);
        return false;
    }

    auto targetPose = [&](const double* block, JointVector& pose) {
        const double* values = block + 7;
        if (targetType != 0) return reachBasePose(*m_modelProxy, targetType, values, m, pose) && reachFinite(pose);
        JointVector rad(n, 0.0);
        for (int i = 0; i < n; ++i) rad[i] = values[i] * m_params.robotAxes[static_cast<size_t>(i)].u * RAD_PER_DEG;
        pose = JointVector(m, 0.0);
        return m_modelProxy->calcForwardKin(rad, pose) == RBTINTERF_NO_ERROR && reachFinite(pose);
    };
    if (targetType < 0 || targetType > 3) {
        log_e("robotCacl", "机器人%d坐标系参数(%d)错误", m_robotNum, targetType);
        return false;
    }
    JointVector middlePose, endPose;
    if (!targetPose(middle, middlePose)) {
        log_e("robotCacl", "机器人%d目标圆弧不可到达 22", m_robotNum);
        return false;
    }
    if (!targetPose(end, endPose)) {
        log_e("robotCacl", "机器人%d目标圆弧不可到达 33", m_robotNum);
        return false;
    }

    MotionRequest arc;
    arc.target = endPose;
    arc.coordType = 1;
    arc.limits = MotionLimits{speed, acc, dec, jerk};
    arc.orientation = MotionLimits{30.0, 60.0, 60.0, 10000.0};
    arc.config = endConfig;
    arc.cycleSec = m_cycleSec;
    arc.profileKind = m_settings.interpolationMethod;
    const uint32_t code = m_modelProxy->calcCircleInterp(middlePose, arc, PathStart{startPose, startRad},
                                                         wholeCircle != 0, mode, out.queues);
    if (code != RBTINTERF_NO_ERROR) {
        log_e("robotCacl", "机器人%d目标圆弧插补错误(%ld)", m_robotNum, static_cast<long>(code));
        return false;
    }
    return true;
}

bool Robot::tryCalcSplineInterp(const double* start, const DenseMatrix* points, double speed, double acc, double dec,
                                double jerk, const IkConfig& posture, MotionSegment& out)
{
    // The spline planner takes only the speed along the joint path.
    (void)acc;
    (void)dec;
    (void)jerk;
    log_i("robot", "机器人%d样条曲线预插补", m_robotNum);
    if (!m_modelProxy) {
        log_e("robotCacl", "机器人%d模型对象未创建", m_robotNum);
        return false;
    }
    if (!points) {
        log_e("robotCacl", "机器人%i曲线预插补输入指针为空", m_robotNum);
        return false;
    }
    if (points->rows() < 4) {
        log_e("robotCacl", "机器人%i曲线预插补输入点个数小于4", m_robotNum);
        return false;
    }
    if (points->cols() < 9) {
        log_e("robotCacl", "机器人%d曲线预插补输入点列数(%d)错误", m_robotNum, static_cast<int>(points->cols()));
        return false;
    }
    const int n = m_robotAxisNum;
    const int m = m_cartesianNum;
    const Eigen::Index rows = points->rows();

    double startDeg[7] = {0, 0, 0, 0, 0, 0, 0};
    if (!convertPosCoord(static_cast<int>(start[0]), start + 7, 0, startDeg, blockConfig(start), false, true)) {
        log_e("robotCacl", "机器人%d目标曲线不可到达 11", m_robotNum);
        return false;
    }
    JointVector startJoints(n, 0.0);
    for (int i = 0; i < n; ++i) startJoints[i] = startDeg[i];
    setHandSystem(startJoints);

    const int hand = posture.words[0];
    if (typeRow(m_robotType).elbowJoint >= 0 && hand != 0 && hand != m_handSystem) {
        log_e("robotCacl", "机器人%d曲线预插补左右手错误", m_robotNum);
        return false;
    }
    bool cartesian = false;
    for (Eigen::Index r = 0; r < rows; ++r) cartesian = cartesian || static_cast<int>((*points)(r, 7)) != 0;
    const int tool = posture.words[1];
    if (cartesian && tool != 0 && tool != m_curToolNum) {
        log_e("robotCacl", "机器人%d曲线预插补工具手错误", m_robotNum);
        return false;
    }

    // One column of joint radians per row, each Cartesian row solved from the joints before it.
    DenseMatrix J(n, rows);
    JointVector ref(n, 0.0);
    for (int i = 0; i < n; ++i) ref[i] = startDeg[i] * RAD_PER_DEG;
    for (Eigen::Index r = 0; r < rows; ++r) {
        const int type = static_cast<int>((*points)(r, 7));
        const bool unitFlag = (*points)(r, 8) != 0.0;
        double values[7] = {0, 0, 0, 0, 0, 0, 0};
        for (int k = 0; k < 7; ++k) values[k] = (*points)(r, k);
        JointVector joints(n, 0.0);
        if (type == 0) {
            for (int k = 0; k < n; ++k)
                joints[k] =
                    unitFlag ? values[k] : values[k] * RAD_PER_DEG * m_params.robotAxes[static_cast<size_t>(k)].u;
        } else {
            if (unitFlag)
                for (int k = 3; k < m; ++k) values[k] *= RAD_PER_DEG;
            JointVector pose;
            if (!reachBasePose(*m_modelProxy, type, values, m, pose)) {
                log_e("robotCacl", "机器人%d坐标系参数(%d)错误", m_robotNum, type);
                return false;
            }
            if (!reachFinite(pose) ||
                m_modelProxy->calcInverseKin_RPY(pose, ref, joints, posture) != RBTINTERF_NO_ERROR) {
                log_e("robotCacl", type == 3 ? "机器人%d目标曲线不可到达 22" : "机器人%d目标曲线不可到达 11",
                      m_robotNum);
                return false;
            }
        }
        if (!reachFinite(joints)) {
            log_e("robotCacl", "机器人%d目标曲线不可到达 11", m_robotNum);
            return false;
        }
        for (int k = 0; k < n; ++k) J(k, r) = joints[k];
        ref = joints;
    }

    const double tol = m_settings.absolutePosResolution;
    auto differs = [&](const DenseMatrix& a, Eigen::Index ca, const DenseMatrix& b, Eigen::Index cb) {
        for (int k = 0; k < n; ++k)
            if (!(std::fabs(a(k, ca) - b(k, cb)) <= tol)) return true;
        return false;
    };
    DenseMatrix s(n, 1);
    for (int k = 0; k < n; ++k) s(k, 0) = startDeg[k] * RAD_PER_DEG;
    if (differs(J, 0, s, 0)) {
        DenseMatrix withStart(n, J.cols() + 1);
        withStart.col(0) = s.col(0);
        withStart.rightCols(J.cols()) = J;
        J.swap(withStart);
    }
    std::vector<Eigen::Index> keep{0};
    for (Eigen::Index c = 1; c < J.cols(); ++c)
        if (differs(J, c, J, c - 1)) keep.push_back(c);
    if (static_cast<Eigen::Index>(keep.size()) != J.cols()) {
        DenseMatrix kept(n, static_cast<Eigen::Index>(keep.size()));
        for (size_t c = 0; c < keep.size(); ++c) kept.col(static_cast<Eigen::Index>(c)) = J.col(keep[c]);
        J.swap(kept);
        log_w("robotCacl", "机器人%i发现MOVS输入连续相同点，已经忽略", m_robotNum);
    }

    const uint32_t code = m_modelProxy->calcSplineInterp(J, speed, m_cycleSec, out.queues);
    if (code != RBTINTERF_NO_ERROR) {
        log_e("robotCacl", "机器人%d目标曲线插补错误(%ld)", m_robotNum, static_cast<long>(code));
        return false;
    }
    return true;
}

uint32_t Robot::checkJogJointSpeed(const JointVector& from, const JointVector& to, double dt, int option,
                                   bool slave) const
{
    if (!m_modelProxy) return SPEED_NOOVERLIMIT;
    return m_modelProxy->checkJointSpeed(from, to, dt, option, slave);
}
