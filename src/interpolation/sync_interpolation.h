#pragma once
// The interpolator of a robot that moves together with a slave model (positioner, track or a
// cooperating robot). Holds both models and the positioner and cylinder-intersection settings.
#include <memory>
#include <string>

#include "interpolation/interp_math.h"
#include "kinematics/matrix_types.h"

class RobotModel;

class SyncInterpolation : public InterpMath {
public:
    SyncInterpolation(std::shared_ptr<RobotModel> slaveModel, std::shared_ptr<RobotModel> model,
                      std::string configPath);
    ~SyncInterpolation() override;

    const std::shared_ptr<RobotModel>& getSlaveModel() const { return slaveModel; }
    const std::shared_ptr<RobotModel>& getModel() const { return model; }
    const std::string& getConfigPath() const { return configPath; }

    // Loads the frame of the slave model's selected positioner (nothing without a selection).
    uint32_t updateSyncPositionerTransMatrix(const double pose1[6], const double pose2[6]);
    // angles = {startAngle, totalAngle} (radians); gun = {alpha, beta, gama, pos_hf_hq[0..2]}.
    uint32_t updateSyncCylinderIntersectParam(const double angles[2], const double gun[6]);

    double getStartAngle() const { return startAngle; }
    double getTotalAngle() const { return totalAngle; }
    double getAlpha() const { return alpha; }
    double getBeta() const { return beta; }
    double getGama() const { return gama; }
    const double* getPosHfHq() const { return pos_hf_hq; }
    const Matrix4& getSyncPositionerTransMatrix() const { return syncPositionerTransMatrix; }
    const Matrix4& getSyncPositionerTransMatrix2() const { return syncPositionerTransMatrix2; }

private:
    std::shared_ptr<RobotModel> slaveModel;
    std::shared_ptr<RobotModel> model;
    std::string configPath;
    Matrix4 syncPositionerTransMatrix;
    Matrix4 syncPositionerTransMatrix2;
    double startAngle;
    double totalAngle;
    double alpha = 0.0;
    double beta = 0.0;
    double gama = 0.0;
    double pos_hf_hq[3] = {0.0, 0.0, 20.0};
};
