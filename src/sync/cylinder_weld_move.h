#pragma once
// The saddle welds: the seam where a branch pipe meets a main pipe, from the parameter set
// loaded into the robot's model before (Robot::updateCylinderIntersectParamAndTransMatrix).
// Each plans one instruction into the robot's segment ring on its calculation task; every
// exit posts the calculation-done semaphore once, and every failure sets interpError.
#include <cstdint>

#include "interpolation/motion_request.h"
#include "kinematics/joint_vector.h"
#include "motion/motion_calc.h"

class Robot;

// CIL, the arm alone: from where the robot stands along the seam past pointA to pointB.
// request.coordType gives both points: 0 joints (degrees, one per robot axis), 1 and 2 a base
// pose, 3 a pose in the current user frame (poses of exactly six values, angles in radians).
// request.limits is the weld's speed set (mm/s), request.orientation the second set.
uint32_t MC_MoveCylinderWelding(Robot& robot, const JointVector& pointA, const JointVector& pointB,
                                const MotionRequest& request, const MotionCalcContext& context);
