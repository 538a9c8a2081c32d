/*
 * Takes a share in the robot model's ownership, released on destruction.
 */
#include "interpolation/interpolation.h"

#include "kinematics/robot_model.h"

Interpolation::Interpolation(std::shared_ptr<RobotModel> m) : model(std::move(m)) {}

Interpolation::~Interpolation() = default;
