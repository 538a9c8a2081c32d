/*
 * Sets up the state that the synchronous interpolation works from: the two models, the positioner
 * frames and the pipe-intersection settings. The update calls overwrite that state and return
 * RBTINTERF_NO_ERROR on every path, so the code does not tell whether a frame was loaded.
 */
#include "interpolation/sync_interpolation.h"

#include <Eigen/LU>

#include "kinematics/joint_vector.h"
#include "kinematics/kin_math.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"

SyncInterpolation::SyncInterpolation(std::shared_ptr<RobotModel> slave, std::shared_ptr<RobotModel> own,
                                     std::string path)
    : slaveModel(std::move(slave)),
      model(std::move(own)),
      configPath(std::move(path)),
      // No positioner frame is selected yet: identity until one is loaded.
      syncPositionerTransMatrix(Matrix4::Identity()),
      syncPositionerTransMatrix2(Matrix4::Identity()),
      startAngle(-KIN_PI / 2.0),
      totalAngle(2.0 * KIN_PI)
{}

SyncInterpolation::~SyncInterpolation() = default;

uint32_t SyncInterpolation::updateSyncPositionerTransMatrix(const double pose1[6], const double pose2[6])
{
    const int n = slaveModel->syncPositionerCoordNum();
    // With no group selected from 1 to 3, both matrices keep their former values.
    if (n < 1 || n > 3) return RBTINTERF_NO_ERROR;
    int g = slaveModel->syncType(n - 1);
    if (g > 2) g = 1;
    auto toPose = [](const double p[6]) { return JointVector{p[0], p[1], p[2], p[3], p[4], p[5]}; };
    syncPositionerTransMatrix = model->poseToMatrix(toPose(pose1));
    // The second frame is stored relative to the first: unrotated frames at x = 100 and x = 150
    // leave an offset of 50. For other groups pose2 is not read.
    if (g == 2) syncPositionerTransMatrix2 = syncPositionerTransMatrix.inverse() * model->poseToMatrix(toPose(pose2));
    return RBTINTERF_NO_ERROR;
}

uint32_t SyncInterpolation::updateSyncCylinderIntersectParam(const double angles[2], const double gun[6])
{
    startAngle = angles[0];
    totalAngle = angles[1];
    alpha = gun[0];
    beta = gun[1];
    gama = gun[2];
    pos_hf_hq[0] = gun[3];
    pos_hf_hq[1] = gun[4];
    pos_hf_hq[2] = gun[5];
    return RBTINTERF_NO_ERROR;
}
