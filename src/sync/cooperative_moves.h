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

// MOVLDOUBLE: each tool on its own straight line, the master's to target (request.coordType),
// robot 2's to the pose of secondTarget (its joints in degrees), both timed by one path
// parameter over the longer line (request.limits in mm/s); no blending.
uint32_t MC_SMoveLinear_Cooperative(Robot& robot, const JointVector& target, const JointVector& secondTarget,
                                    const MotionRequest& request, const MotionCalcContext& context);

// MOVCDOUBLE / MOVCADOUBLE (fullCircle): each tool on the circle through its start and its
// two points; the full circle turns the tools by spin (0 fixed, 1 or 2). A robot-2 point it
// cannot take stops the robot at once with 0x2615.
uint32_t MC_SMoveArc_Cooperative(Robot& robot, const JointVector& point1, const JointVector& point2,
                                 const JointVector& secondPoint1, const JointVector& secondPoint2,
                                 const MotionRequest& request, bool fullCircle, int spin,
                                 const MotionCalcContext& context);
