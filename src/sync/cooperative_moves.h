#pragma once
// The moves of a cooperating pair, planned on robot 1 (the master), whose external axes are
// robot 2's axes: both arms start and stop together.
#include <cstdint>

#include "interpolation/motion_request.h"
#include "kinematics/joint_vector.h"
#include "motion/motion_calc.h"

class Robot;

// MOVJDOUBLE: the master to target (request.coordType; joints in degrees for 0) and robot 2 to
// secondTarget (its joints in degrees) in joint space, in the same time. A Cartesian target
// needs a master whose axis count equals its Cartesian value count; sizes that do not fit,
// or a robot without a partner, are refused without a message.
uint32_t MC_SMove_DirectAbsolute_Cooperative(Robot& robot, const JointVector& target, const JointVector& secondTarget,
                                             const MotionRequest& request, const MotionCalcContext& context);
