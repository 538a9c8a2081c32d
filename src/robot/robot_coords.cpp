// Conversions of positions between joint values, the base frame, tools and user frames.
// Every kinematic step goes through the robot's model: forward kinematics, inverse
// kinematics with a reference position, and poses as matrices in the model's Euler convention.
#include <Eigen/LU>

#include <cmath>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/ik_config.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/units.h"
#include "robot/position_values.h"
#include "robot/robot.h"

namespace {

constexpr int POSE6 = 6;

JointVector poseOf(const double* p, int cnt)
{
    JointVector v(cnt, 0.0);
    for (int i = 0; i < cnt; ++i) v[i] = p[i];
    return v;
}

// Frame number n of the file's frames; none (0 or below) is the identity.
Matrix4 frameMatrix(const RobotModelProxy& lib, const UserFrameVector& frames, int n)
{
    if (n <= 0) return Matrix4::Identity();
    const FrameValues f = frames.getFrame(n - 1);
    return lib.poseToMatrix(JointVector{f.x, f.y, f.z, f.A, f.B, f.C});
}

// The pose of t into out, with the arm angle on a seven-axis arm.
void writePose(const RobotModelProxy& lib, const Matrix4& t, double seventh, int cnt, double* out)
{
    const JointVector p = lib.matrixToPose(t);
    for (int i = 0; i < POSE6 && i < p.size(); ++i) out[i] = p[i];
    if (cnt == POS_VALUES) out[6] = seventh;
}

double seventhOf(const double* pose, int cnt) { return cnt == POS_VALUES ? pose[6] : 0.0; }

// Joint values (user units, degrees when raw) in radians.
JointVector jointsToRad(const RobotParams& p, const double* joints, int n, bool raw)
{
    JointVector q(n, 0.0);
    for (int i = 0; i < n; ++i) {
        const double u = raw || i >= AXIS_TABLE_SIZE ? 1.0 : p.robotAxes[static_cast<size_t>(i)].u;
        q[i] = degToRad(joints[i] * u);
    }
    return q;
}

// Radians to user units (degrees when raw); at most a record's seven values.
void radToJoints(const RobotParams& p, const JointVector& q, bool raw, double* joints)
{
    for (int i = 0; i < q.size() && i < POS_VALUES; ++i) {
        const double v = raw || i >= AXIS_TABLE_SIZE ? 1.0 : p.robotAxes[static_cast<size_t>(i)].v;
        joints[i] = radToDeg(q[i]) * v;
    }
}

JointVector degreesToRad(const JointVector& deg)
{
    JointVector q(deg.size(), 0.0);
    for (int i = 0; i < deg.size(); ++i) q[i] = degToRad(deg[i]);
    return q;
}

uint32_t solveIk(RobotModelProxy& lib, const JointVector& pose, const JointVector& refRad, const IkConfig& posture,
                 int n, JointVector& q)
{
    q = JointVector(n, 0.0);
    return lib.calcInverseKin_RPY(pose, refRad, q, posture);
}

const char* coordTypeName(int type)
{
    static const char* const names[] = {"关节", "直角", "工具", "用户"};
    return type >= 0 && type < 4 ? names[type] : "";
}

bool validCoordType(int type) { return type >= 0 && type <= 3; }

}  // namespace

// --- Forward conversions ---

void Robot::ACStoMCS(const double* joints, double* pose, bool raw)
{
    if (!m_modelProxy) return;
    JointVector p(m_cartesianNum, 0.0);
    m_modelProxy->calcForwardKin(jointsToRad(m_params, joints, m_robotAxisNum, raw), p);
    if (pose)
        for (int i = 0; i < m_cartesianNum; ++i) pose[i] = p[i];
}

void Robot::ACStoUCS(const double* joints, int userNum, double* userPose, bool raw)
{
    if (!m_modelProxy) return;
    const RobotModelProxy& lib = *m_modelProxy;
    Matrix4 t = Matrix4::Identity();
    double e = 0.0;
    lib.calcForwardKinMatrix(jointsToRad(m_params, joints, m_robotAxisNum, raw), t, &e);
    writePose(lib, frameMatrix(lib, m_userFrames, userNum).inverse() * t, e, m_cartesianNum, userPose);
}

void Robot::UCStoMCS(const double* userPose, int userNum, double* basePose)
{
    if (!m_modelProxy) return;
    const RobotModelProxy& lib = *m_modelProxy;
    const Matrix4 t = frameMatrix(lib, m_userFrames, userNum) * lib.poseToMatrix(poseOf(userPose, m_cartesianNum));
    writePose(lib, t, seventhOf(userPose, m_cartesianNum), m_cartesianNum, basePose);
}

void Robot::MCStoUCS(const double* basePose, int userNum, double* userPose)
{
    if (!m_modelProxy) return;
    const RobotModelProxy& lib = *m_modelProxy;
    const Matrix4 t =
        frameMatrix(lib, m_userFrames, userNum).inverse() * lib.poseToMatrix(poseOf(basePose, m_cartesianNum));
    writePose(lib, t, seventhOf(basePose, m_cartesianNum), m_cartesianNum, userPose);
}

void Robot::MCStoCurUCS(const double* basePose, double* userPose)
{
    if (!m_modelProxy) return;
    const RobotModelProxy& lib = *m_modelProxy;
    const Matrix4 t = lib.getUserTransMatrix().inverse() * lib.poseToMatrix(poseOf(basePose, m_cartesianNum));
    writePose(lib, t, seventhOf(basePose, m_cartesianNum), m_cartesianNum, userPose);
}

bool Robot::posToMCS(int coordType, const double* values, double* basePose, bool raw)
{
    switch (coordType) {
    case 0: ACStoMCS(values, basePose, raw); return true;
    case 1:
    case 2:
        // Tool coordinates are taken as a base-frame pose.
        for (int i = 0; i < m_cartesianNum; ++i) basePose[i] = values[i];
        return true;
    case 3:
        if (m_modelProxy) {
            const RobotModelProxy& lib = *m_modelProxy;
            writePose(lib, lib.getUserTransMatrix() * lib.poseToMatrix(poseOf(values, m_cartesianNum)),
                      seventhOf(values, m_cartesianNum), m_cartesianNum, basePose);
        }
        return true;
    default: return false;
    }
}

// --- Inverse conversions ---

bool Robot::MCStoACS(const double* pose, double* joints, bool raw)
{
    if (!m_modelProxy) return false;
    JointVector q;
    if (solveIk(*m_modelProxy, poseOf(pose, m_cartesianNum), JointVector(m_robotAxisNum, 0.0), IkConfig(),
                m_robotAxisNum, q) != RBTINTERF_NO_ERROR)
        return false;
    if (joints) radToJoints(m_params, q, raw, joints);
    return true;
}

bool Robot::MCStoACSByRef(const double* pose, double* jointsDeg)
{
    if (!m_modelProxy) return false;
    JointVector q;
    if (solveIk(*m_modelProxy, poseOf(pose, m_cartesianNum), degreesToRad(m_lastPlannedPos), IkConfig(), m_robotAxisNum,
                q) != RBTINTERF_NO_ERROR)
        return false;
    if (jointsDeg) radToJoints(m_params, q, true, jointsDeg);
    return true;
}

bool Robot::MCStoACSByCurrent(const double* pose, double* joints, bool raw, const IkConfig& posture)
{
    if (!m_modelProxy) return false;
    JointVector actual;
    getActualJointPos(actual);
    JointVector q;
    if (solveIk(*m_modelProxy, poseOf(pose, m_cartesianNum), degreesToRad(actual), posture, m_robotAxisNum, q) !=
        RBTINTERF_NO_ERROR)
        return false;
    if (joints) radToJoints(m_params, q, raw, joints);
    return true;
}

bool Robot::UCStoACSNoNeedSwitch(const double* userPose, int userNum, double* joints, bool raw, const IkConfig& posture)
{
    if (!m_modelProxy) return false;
    RobotModelProxy& lib = *m_modelProxy;
    JointVector base(m_cartesianNum, 0.0);
    UCStoMCS(userPose, userNum, base.data());
    JointVector actual;
    getActualJointPos(actual);
    JointVector q;
    const uint32_t code = solveIk(lib, base, degreesToRad(actual), posture, m_robotAxisNum, q);
    if (code != RBTINTERF_NO_ERROR) {
        log_e("robotJob", "机器人%d的UCStoACS结果为0x%lx", m_robotNum, static_cast<unsigned long>(code));
        return false;
    }
    radToJoints(m_params, q, raw, joints);
    return true;
}

// --- General conversion ---

bool Robot::convertPosCoord(int from, const double* in, int to, double* out, const IkConfig& posture, bool rawIn,
                            bool rawOut)
{
    if (!validCoordType(from) || !validCoordType(to)) return false;
    double src[POS_VALUES];
    for (int i = 0; i < POS_VALUES; ++i) src[i] = in[i];
    if (from == to) {
        for (int i = 0; i < POS_VALUES; ++i) out[i] = src[i];
        return allFinite(out, POS_VALUES);
    }
    if (!m_modelProxy) return false;
    RobotModelProxy& lib = *m_modelProxy;
    const int n = m_robotAxisNum;
    const int cnt = m_cartesianNum;

    // The joint position in degrees.
    JointVector j(n, 0.0);
    if (from == 0) {
        for (int i = 0; i < n && i < POS_VALUES; ++i)
            j[i] = src[i] * (rawIn || i >= AXIS_TABLE_SIZE ? 1.0 : m_params.robotAxes[static_cast<size_t>(i)].u);
    } else {
        JointVector pose = poseOf(src, cnt);
        if (from == 3) {
            const JointVector p = lib.matrixToPose(lib.getUserTransMatrix() * lib.poseToMatrix(pose));
            for (int i = 0; i < POSE6 && i < p.size(); ++i) pose[i] = p[i];
        }
        JointVector actual;
        getActualJointPos(actual);
        JointVector q;
        if (solveIk(lib, pose, degreesToRad(actual), posture, n, q) != RBTINTERF_NO_ERROR) return false;
        for (int i = 0; i < n; ++i) j[i] = radToDeg(q[i]);
    }

    if (to == 0) {
        radToJoints(m_params, degreesToRad(j), rawOut, out);
    } else if (to == 1) {
        JointVector p(cnt, 0.0);
        lib.calcForwardKin(degreesToRad(j), p);
        for (int i = 0; i < cnt; ++i) out[i] = p[i];
    } else {
        Matrix4 t = Matrix4::Identity();
        double e = 0.0;
        lib.calcForwardKinMatrix(degreesToRad(j), t, &e);
        if (to == 3) t = lib.getUserTransMatrix().inverse() * t;
        writePose(lib, t, e, cnt, out);
    }
    return allFinite(out, POS_VALUES);
}

// --- Offsets and tools ---

bool Robot::toolFrameOffsetPos(int coordType, double* pos, const double* offset)
{
    if (!m_modelProxy) return false;
    const RobotModelProxy& lib = *m_modelProxy;
    double j[POS_VALUES];
    for (int i = 0; i < POS_VALUES; ++i) j[i] = pos[i];
    // A position the arm cannot take, or a shifted one out of its reach, leaves pos as it was:
    // forward kinematics of Cartesian values, or a half-converted target, would be some other
    // point altogether.
    if (!convertPosCoord(coordType, pos, 0, j, IkConfig(), true, true)) return false;
    Matrix4 t = Matrix4::Identity();
    double e = 0.0;
    lib.calcForwardKinMatrix(degreesToRad(poseOf(j, m_robotAxisNum)), t, &e);
    const Matrix4 shifted =
        t * lib.poseToMatrix(JointVector{offset[0], offset[1], offset[2], offset[3], offset[4], offset[5]});
    double base[POS_VALUES];
    for (int i = 0; i < POS_VALUES; ++i) base[i] = pos[i];
    writePose(lib, shifted, e, m_cartesianNum, base);
    double out[POS_VALUES];
    for (int i = 0; i < POS_VALUES; ++i) out[i] = pos[i];
    if (!convertPosCoord(1, base, coordType, out, IkConfig(), true, true)) return false;
    for (int i = 0; i < POS_VALUES; ++i) pos[i] = out[i];
    return true;
}

bool Robot::convertTargetCoord(int offsetType, const double* offset, int posType, const double* in, double* out)
{
    double a[POS_VALUES];
    for (int i = 0; i < POS_VALUES; ++i) a[i] = in[i];
    auto step = [&](int from, int to) {
        if (convertPosCoord(from, a, to, a, IkConfig(), false, false)) return true;
        MessageRecord rec;
        rec.setMsg(MSG_COORD_SWITCH_FAILED, m_robotNum);
        formatMessage(rec.text, rec.text, m_robotNum, coordTypeName(from), coordTypeName(to));
        reportRobotMessage("robotJob", rec, false);
        return false;
    };
    if (offsetType != posType && !step(posType, offsetType)) return false;
    for (int i = 0; i < m_cartesianNum; ++i) a[i] += offset[i];
    if (offsetType != posType && !step(offsetType, posType)) return false;
    for (int i = 0; i < POS_VALUES; ++i) out[i] = a[i];
    return allFinite(out, POS_VALUES);
}

void Robot::changePosTool(int targetTool, int sourceTool, double* pose)
{
    if (!m_modelProxy) return;
    const RobotModelProxy& lib = *m_modelProxy;
    const Matrix4 t = lib.poseToMatrix(poseOf(pose, POSE6)) * frameMatrix(lib, m_toolFrames, sourceTool).inverse() *
                      frameMatrix(lib, m_toolFrames, targetTool);
    writePose(lib, t, 0.0, POSE6, pose);
}

void Robot::UCSTransformation(int a, int b, int c)
{
    // Frame c must be one the file holds.
    if (!m_modelProxy || c < 1 || c > FRAME_COUNT) return;
    const RobotModelProxy& lib = *m_modelProxy;
    const JointVector p = lib.matrixToPose(frameMatrix(lib, m_userFrames, a) * frameMatrix(lib, m_userFrames, b));
    FrameValues f;
    UserFrameVector::vectorToFrameValues(f, p);
    m_userFrames.writeFrame(c - 1, f, 2);
    m_userFrames.readFrames();
    const FrameValues now = m_userFrames.getFrame(c - 1);
    log_i("robot", "机器人%d UCS转换结果为(%f,%f,%f,%f,%f,%f)", m_robotNum, now.x, now.y, now.z, now.A, now.B, now.C);
}

// --- Matrices and geometry ---

Matrix3 Robot::eulerToRotMatrix(double a0, double a1, double a2) const
{
    return m_modelProxy ? m_modelProxy->eulerToRotMatrix(a0, a1, a2) : Matrix3::Identity();
}

Matrix4 Robot::poseToMatrix(const JointVector& pose) const
{
    return m_modelProxy ? m_modelProxy->poseToMatrix(pose) : Matrix4::Identity();
}

JointVector Robot::matrixToPose(const Matrix4& t) const
{
    return m_modelProxy ? m_modelProxy->matrixToPose(t) : JointVector(POSE6, 0.0);
}

double Robot::calcVectorAngleDeg(const double* u, const double* v)
{
    double c = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    // Unit vectors a rounding step apart have a product just beyond 1; NaN stays NaN.
    if (c > 1.0) c = 1.0;
    if (c < -1.0) c = -1.0;
    return std::acos(c) * 180.0 / KIN_PI;
}
