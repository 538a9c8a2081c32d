/*
 * Turns a pose by working on its matrix: a helper frame is set at the pose's own position, the
 * turn is made about that frame's z, and the result is converted back. The overload with a robot
 * index wraps that robot's conversions in an adapter. The other does the arithmetic and reaches a
 * robot only through the adapter's interface.
 */
#include "seam/rotation_pos.h"

#include <Eigen/Geometry>
#include <cmath>
#include <memory>

#include "foundation/log/elog.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace SeamSpace {

namespace {

class RobotPoseMatrices : public PoseMatrices {
public:
    explicit RobotPoseMatrices(std::shared_ptr<Robot> robot) : m_robot(std::move(robot)) {}
    Matrix4 poseToMatrix(const JointVector& pose) const override
    {
        return m_robot ? m_robot->poseToMatrix(pose) : Matrix4::Identity();
    }
    JointVector matrixToPose(const Matrix4& t) const override
    {
        return m_robot ? m_robot->matrixToPose(t) : JointVector(6, 0.0);
    }

private:
    std::shared_ptr<Robot> m_robot;
};

}  // namespace

void calcRotationPos(int robot, double angle, const double axis[3], const double pose[6], double out[6])
{
    calcRotationPos(RobotPoseMatrices(robotOfNumber(robot + 1)), robot, angle, axis, pose, out);
}

void calcRotationPos(const PoseMatrices& matrices, int robot, double angle, const double axis[3], const double pose[6],
                     double out[6])
{
    log_d("debug", "rotationAxisVec = %f,%f,%f,机器人=%d", axis[0], axis[1], axis[2], robot + 1);
    const JointVector p{pose[0], pose[1], pose[2], pose[3], pose[4], pose[5]};
    const Matrix4 t = matrices.poseToMatrix(p);

    // A frame whose z is the axis, its x any perpendicular: the turn about the frame's z is the
    // turn about the axis whatever x is taken.
    const Eigen::Vector3d n(axis[0], axis[1], axis[2]);
    // The first two branches divide by a component larger than 0.01 in size and solve n·x = 0.
    // Axis (0, 0, 2) takes the last one and gives x = (1, 1, 0) and y = (-2, 2, 0).
    Eigen::Vector3d x;
    if (std::fabs(n.x()) > 0.01)
        x = Eigen::Vector3d((-n.y() - n.z()) / n.x(), 1, 1);
    else if (std::fabs(n.y()) > 0.01)
        x = Eigen::Vector3d(1, (-n.x() - n.z()) / n.y(), 1);
    else
        x = Eigen::Vector3d(1, 1, (-n.x() - n.y()) / n.z());
    const Eigen::Vector3d y = n.cross(x);
    Matrix4 f = Matrix4::Identity();
    f.block<3, 1>(0, 0) = x.normalized();
    f.block<3, 1>(0, 1) = y.normalized();
    f.block<3, 1>(0, 2) = n.normalized();
    f.block<3, 1>(0, 3) = t.block<3, 1>(0, 3);
    log_d("debug", "rotated angle = %f", angle);

    Matrix4 rz = Matrix4::Identity();
    rz.topLeftCorner<3, 3>() = Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    // Read from the right: into the helper frame, turned there, back to the base. The frame's
    // origin is the pose's position, so that point stays put.
    const Matrix4 result = f * rz * f.inverse() * t;
    const JointVector r = matrices.matrixToPose(result);
    // Written last, from a converted copy, so out may overwrite pose.
    for (int i = 0; i < 6; ++i) out[i] = i < r.size() ? r[i] : 0.0;
}

}  // namespace SeamSpace
