/*
 * Turns a pose into joint angles: it checks vector sizes, builds the target matrix and picks a
 * solver by robot type. The solver sees direction-scaled joints, so AxisDirection is applied to
 * the reference before it and to the result after. Types without a solver end in
 * KIN_UNSUPPORTED_TYPE even when their sizes pass.
 */
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/robot_type.h"

namespace {

// Joint count that calcInverseKin_RPY requires of reference, output and model; 0 = unchecked.
int requiredJointCount(int32_t type)
{
    switch (type) {
    case R_NULL:
    case R_GENERAL_6S:
    case R_GENERAL_6S_1:
    case R_SIXAXIS_SPRAY_QMV:
        return 6;
    case R_GENERAL_7S:
        return 7;
    case R_SCARA:
    case R_FOURAXIS_PALLET:
    case R_FOURAXIS:
    case R_FOURAXIS_PALLET_1:
    case R_FOUR_CARTESIAN_COORDINATE:
        return 4;
    case R_GENERAL_5S:
        return 5;
    case R_SCARA_TWOAXIS:
        return 2;
    case R_SCARA_THREEAXIS:
    case R_THREE_CARTESIAN_COORDINATE:
    case R_THREE_CARTESIAN_COORDINATE_1:
        return 3;
    default:
        return 0;
    }
}

} // namespace

uint32_t RobotModel::calcInverseKin_RPY(const JointVector& pose, const JointVector& ref,
                                        JointVector& out, IkConfig config, uint8_t usePosture)
{
    const int joints = requiredJointCount(m_robotType);
    if (joints != 0) {
        // Pose size is separate from joint count: a four-joint type still takes six values, and
        // only the seven-axis type adds a seventh, read below as the redundancy.
        const int poseSize = m_robotType == R_GENERAL_7S ? 7 : 6;
        if (pose.size() != poseSize || ref.size() != joints || out.size() != joints ||
            axisCount() != joints)
            return KIN_UNSUPPORTED_TYPE;
    } else if (pose.size() < 6) {
        // Unchecked types still need the six values of a pose to form the target.
        return KIN_UNSUPPORTED_TYPE;
    }
    Matrix4 target = poseToMatrix(pose);
    const double redundancy = pose.size() == 7 ? pose[6] : 0.0;
    return calcInverseKinByType(target, ref, out, config, &redundancy, usePosture);
}

uint32_t RobotModel::calcInverseKinByType(Matrix4& target, const JointVector& ref,
                                          JointVector& out, IkConfig config,
                                          const double* redundancy, uint8_t usePosture)
{
    (void)redundancy; // used by the seven-axis solver
    const int n = axisCount();
    // Scaled in a copy because ref belongs to the caller and may be the same vector as out.
    JointVector reference(ref);
    for (int i = 0; i < n && i < reference.size(); ++i)
        reference[i] *= axisAt(i)->AxisDirection;

    // This changes the caller's matrix, so a second call with the same target would apply the
    // inverse twice.
    if (m_upsideDown)
        target = m_upsideDownInverse * target;

    uint32_t code;
    switch (m_robotType) {
    case R_NULL:
    case R_GENERAL_6S:
    case R_GENERAL_5S:
        code = calcInverseKinGeneral(target, reference, out, &config, usePosture);
        break;
    default:
        // No solver for this family (yet): never a pose computed for another arm.
        code = KIN_UNSUPPORTED_TYPE;
        break;
    }

    // With direction -1, a reference of 0.5 goes in as -0.5 and a solved -0.4 comes out as 0.4.
    // This runs on failure too.
    for (int i = 0; i < n && i < out.size(); ++i)
        out[i] *= axisAt(i)->AxisDirection;
    return code;
}
