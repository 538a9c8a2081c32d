// Where the robot is: the joint values read from its drives and its current position in
// joint, base and user coordinates, and the positions of its external axes.
#include <unistd.h>
#include <Eigen/LU>

#include <cmath>

#include "ethercat/servo_axis.h"
#include "foundation/log/elog.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/matrix_types.h"
#include "kinematics/units.h"
#include "robot/drive_output.h"
#include "robot/position_values.h"
#include "robot/robot.h"

namespace {

// A drive reading refreshes once per bus cycle; past this many cycles the values are not
// going to become finite (a model that always answers NaN would keep the caller forever).
constexpr int NON_FINITE_RETRIES = 5;

}  // namespace

void Robot::getActualJointPos(JointVector& out)
{
    if (out.size() != m_robotAxisNum) out = JointVector(m_robotAxisNum, 0.0);
    // The coupling works on seven places at most; robots have no more robot axes.
    double v[POS_VALUES] = {0, 0, 0, 0, 0, 0, 0};
    const int n = m_robotAxisNum < POS_VALUES ? m_robotAxisNum : POS_VALUES;
    for (int i = 0; i < n; ++i) {
        ServoAxis* a = axis(i);
        v[i] = a ? a->getActPos() : 0.0;
    }
    m_driveOutput->motorToJointCoupling(v, n);
    const DriveOutputState& d = *m_driveOutput;
    for (int i = 0; i < n; ++i)
        out[i] = v[i] * d.direction[static_cast<size_t>(i)] * d.axisDirection[static_cast<size_t>(i)];
}

bool Robot::getCurrentPos(double* pos, int kind)
{
    const int cnt = m_cartesianNum;
    for (int attempt = 0; attempt < NON_FINITE_RETRIES; ++attempt) {
        if (attempt > 0) usleep(static_cast<useconds_t>(m_cycleMs) * 1000u);
        double v[POS_VALUES] = {0, 0, 0, 0, 0, 0, 0};
        JointVector joints;
        getActualJointPos(joints);
        if (kind == 0) {
            for (int i = 0; i < cnt && i < m_robotAxisNum && i < AXIS_TABLE_SIZE; ++i)
                v[i] = joints[i] * m_params.robotAxes[static_cast<size_t>(i)].v;
        } else if ((kind == 1 || kind == 2 || kind == 3) && m_modelProxy) {
            JointVector q(joints.size(), 0.0);
            for (int i = 0; i < joints.size(); ++i) q[i] = degToRad(joints[i]);
            if (kind == 3) {
                Matrix4 t = Matrix4::Identity();
                double e = 0.0;
                m_modelProxy->calcForwardKinMatrix(q, t, &e);
                const JointVector p = m_modelProxy->matrixToPose(m_modelProxy->getUserTransMatrix().inverse() * t);
                for (int i = 0; i < 6 && i < p.size(); ++i) v[i] = p[i];
                if (cnt == POS_VALUES) v[6] = e;
            } else {
                JointVector p(cnt, 0.0);
                m_modelProxy->calcForwardKin(q, p);
                for (int i = 0; i < cnt; ++i) v[i] = p[i];
            }
        }
        if (!allFinite(v, POS_VALUES)) continue;
        for (int i = 0; i < POS_VALUES; ++i) pos[i] = cutTiny(v[i]);
        return true;
    }
    log_e("robot", "机器人%d当前位置(类型%d)读数无效", m_robotNum, kind);
    for (int i = 0; i < POS_VALUES; ++i) pos[i] = 0.0;
    return false;
}

void Robot::getExternalJointPos(JointVector& out)
{
    if (out.size() != m_externalAxisNum) out = JointVector(POS_VALUES, 0.0);
    const DriveOutputState& d = *m_driveOutput;
    const int n = m_externalAxisNum < out.size() ? m_externalAxisNum : out.size();
    for (int k = 0; k < n && k < DRIVE_OUTPUT_MAX_AXES; ++k) {
        ServoAxis* a = axis(m_robotAxisNum + k);
        out[k] = a ? cutTiny(a->getActPos() * d.extDirection[static_cast<size_t>(k)]) : 0.0;
    }
    if (out.size() == POS_VALUES)
        for (int k = n; k < POS_VALUES; ++k) out[k] = 0.0;
}

void Robot::getExternalJointPosScaled(JointVector& out)
{
    getExternalJointPos(out);
    for (int k = 0; k < m_externalAxisNum && k < out.size() && k < AXIS_TABLE_SIZE; ++k)
        out[k] *= m_params.externalAxes[static_cast<size_t>(k)].v;
}
