#pragma once
// The seven flange poses (angles in radians, as the controller records them) an operator teaches
// with a tool: four orientations touching one reference point with the tool tip, then the tip
// moved onto the tool's +X axis and into its XY plane.
#include <json/value.h>

#include <utility>

#include "kinematics/robot_model.h"

namespace testsupport {

inline Json::Value taughtToolPoints(const RobotModel& model, const double toolPose[6], const double reference[3])
{
    const Matrix4 tool =
        model.poseToMatrix(JointVector{toolPose[0], toolPose[1], toolPose[2], toolPose[3], toolPose[4], toolPose[5]});
    const double orientations[4][3] = {{0.1, 0.2, 0.3}, {0.7, -0.1, 0.2}, {-0.3, 0.6, -0.5}, {0.2, -0.5, 1.4}};
    Json::Value points(Json::arrayValue);
    auto add = [&](const Matrix4& flange) {
        const JointVector p = model.matrixToPose(flange);
        Json::Value a(Json::arrayValue);
        for (int i = 0; i < 6; ++i) a.append(p[i]);
        a.append(0.0);
        points.append(a);
    };
    for (const auto& o : orientations) {
        Matrix4 flange = model.poseToMatrix(JointVector{0, 0, 0, o[0], o[1], o[2]});
        const Eigen::Vector3d r(reference[0], reference[1], reference[2]);
        flange.topRightCorner<3, 1>() = r - flange.topLeftCorner<3, 3>() * tool.topRightCorner<3, 1>();
        add(flange);
    }
    const Matrix4 f5 = model.poseToMatrix(JointVector{600, 200, 500, 0.4, -0.3, 0.9});
    add(f5);
    const Matrix4 frame = f5 * tool;
    for (const auto& step : {std::pair<double, double>{60, 0}, std::pair<double, double>{25, 45}}) {
        Matrix4 moved = f5;
        moved.topRightCorner<3, 1>() += step.first * frame.block<3, 1>(0, 0) + step.second * frame.block<3, 1>(0, 1);
        add(moved);
    }
    return points;
}

}  // namespace testsupport
