#pragma once
// The motion calculations of a robot moving together with its external axes (positioner or
// track): MOVJEXT, MOVLEXT and MOVCEXT. Each plans one instruction into the robot's segment
// ring, one queue per robot axis and then per external axis, on the calculation task of the
// instruction, and follows the protocol of the robot-only calculations: every exit posts the
// calculation-done semaphore once, and every exit that leaves no segment (but an abandoned
// plan) returns the free-slot token.
#include <cstdint>

#include "interpolation/motion_request.h"
#include "kinematics/joint_vector.h"
#include "motion/motion_calc.h"

class Robot;

// No positioner coordinate is selected and no usable track (or SYNC = 1 on a track).
constexpr uint32_t SYNC_NO_POSITIONER = 0xE002000Du;

// MOVJEXT: robot and external axes in joint space to robotTarget (request.coordType) and
// extTarget (user units: degrees, millimetres for a track). request.limits in percent.
uint32_t MC_SMove_DirectAbsolute(Robot& robot, const JointVector& robotTarget, const JointVector& extTarget,
                                 const MotionRequest& request, const MotionCalcContext& context);

// MOVLEXT: the tool on a line while the external axes move with it; sync 1 keeps the line on
// the turning positioner, 0 in the base frame. request.limits in mm/s.
uint32_t MC_SMoveLinear_Positioner(Robot& robot, const JointVector& robotTarget, const JointVector& extTarget,
                                   const MotionRequest& request, int sync, const MotionCalcContext& context);

// MOVCEXT: the tool on the arc from the start through the middle point to the end. Points
// that form no arc are moved on a line (INTERP_NO_ARC, warning 0x2622 once the earlier
// moves are out).
uint32_t MC_SMoveCircular_Positioner(Robot& robot, const JointVector& midTarget, const JointVector& endTarget,
                                     const JointVector& midExt, const JointVector& endExt, const MotionRequest& request,
                                     int sync, const MotionCalcContext& context);

// LASER_CIRCLE: a round hole of radius around the cutting start, where the robot must stand
// already (a move planned there; every axis within the position resolution): a lead-in, one
// turn and margin (mm of arc) more. target: joints (degrees, coordType 0) or a pose of exactly
// six values. A robot away from the start is stopped with 0x638A, and the cut is not planned.
uint32_t MC_MoveLaserCircular(Robot& robot, const JointVector& target, const MotionRequest& request, double radius,
                              double margin, const MotionCalcContext& context);
