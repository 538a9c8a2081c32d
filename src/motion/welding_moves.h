#pragma once
// The weaving moves: a MOVL or a MOVC / MOVCA while weaving is on, planned with the weave set
// in effect, in the frame of every motion calculation. A run-mode segment is recorded for the
// weld back-run (only while the job's arc is on); it is never blended with the move before.
#include <cstdint>

#include "interpolation/motion_request.h"
#include "interpolation/weave.h"
#include "motion/motion_calc.h"

class Robot;

// MOVL under weaving to request.target in any coordinate type; path limits in mm/s.
uint32_t MC_MoveLineWelding(Robot& robot, const MotionRequest& request, const WeaveParams& weave,
                            const MotionCalcContext& context);

// MOVC (fullCircle false) or MOVCA under weaving from the start through aux to request.target
// (both in request.coordType). Points that form no arc weld a straight line to the target,
// queued once every earlier move has run out, with the warning 0x2622 and INTERP_NO_ARC.
uint32_t MC_MoveArcWelding(Robot& robot, const JointVector& aux, const MotionRequest& request, const WeaveParams& weave,
                           bool fullCircle, int circleMode, const MotionCalcContext& context);
