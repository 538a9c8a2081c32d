// Checks a move can be planned before anyone commits to it: the straight-line pre-check and
// the joint speed of a jog step. Neither touches the segment ring, and neither tells the
// operator: failures are log lines.
#include <cmath>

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

uint32_t Robot::checkJogJointSpeed(const JointVector& from, const JointVector& to, double dt, int option,
                                   bool slave) const
{
    if (!m_modelProxy) return SPEED_NOOVERLIMIT;
    return m_modelProxy->checkJointSpeed(from, to, dt, option, slave);
}
