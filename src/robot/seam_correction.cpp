// The seam tracker's correction of a joint target, shared by the bus cycle's output and the
// stop-path planning.
#include <cmath>

#include "interpolation/robot_model_proxy.h"
#include "kinematics/ik_config.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"

int Robot::applySeamTrackCorrection(double* joints)
{
    const IRobotJob* job = jobLink();
    if (!job) return 0;
    const JobRunState& s = job->jobRunState();
    if (!s.seamTracking.load(std::memory_order_acquire)) return 0;
    SeamSpace::ITrack* t =
        ProcessHooks::get().activeTracker(m_robotNum, s.seamTrackTable.load(std::memory_order_relaxed),
                                          s.seamTrackKind.load(std::memory_order_relaxed), false);
    if (!t) return 0;
    double c[7] = {};
    const int kind = t->compensation(c);
    if (kind != 1 && kind != 2) return 0;
    // A value that is not a number would send the drives to one.
    for (double v : c)
        if (!std::isfinite(v)) return 0;
    // Most cycles of a tracked move carry no offset yet: spare the bus cycle the conversions.
    bool none = true;
    for (int i = 0; i < (kind == 1 ? 6 : 3); ++i) none = none && c[i] == 0.0;
    if (none) return 0;
    if (!m_modelProxy || m_robotAxisNum > POS_VALUES) return -1;
    RobotModel& model = *m_modelProxy->getRobotModel();
    // On the pose as a matrix: no round trip through Euler angles, and the inverse seeded with
    // the point's own joints, whose branch the corrected point keeps.
    const int n = m_robotAxisNum;
    JointVector q(n);
    for (int i = 0; i < n; ++i) q[i] = degToRad(joints[i]);
    Matrix4 pose;
    double armAngle = 0.0;
    if (model.calcForwardKinMatrix(q, pose, &armAngle) != RBTINTERF_NO_ERROR) return -1;
    const Eigen::Vector3d offset(c[0], c[1], c[2]);
    if (kind == 2) {
        pose.block<3, 1>(0, 3) += offset;
    } else if (c[3] == 0.0 && c[4] == 0.0 && c[5] == 0.0) {
        pose.block<3, 1>(0, 3) += pose.block<3, 3>(0, 0) * offset;
    } else {
        pose = pose * model.poseToMatrix(JointVector{c[0], c[1], c[2], c[3], c[4], c[5]});
    }
    JointVector out(n, 0.0);
    if (model.calcInverseKinFrame(pose, m_cartesianNum, armAngle, q, out, IkConfig(), 1) != RBTINTERF_NO_ERROR)
        return -1;
    double deg[POS_VALUES];
    for (int i = 0; i < n; ++i) {
        deg[i] = radToDeg(out[i]);
        if (!std::isfinite(deg[i])) return -1;
    }
    for (int i = 0; i < n; ++i) joints[i] = deg[i];
    return kind;
}
