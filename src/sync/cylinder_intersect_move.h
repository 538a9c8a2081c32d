#pragma once
// The saddle weld with a two-axis positioner turning the workpiece, from the set loaded into
// the models before (Robot::updateCylinderIntersectParamAndTransMatrix and
// Robot::updateCylinderIntersectParamWithSyncPositioner). Both plan robot and positioner into
// one slot; every exit posts the calculation-done semaphore once and every failure sets
// interpError. A failed plan is reported as 0x2614.
#include <cstdint>

#include "interpolation/motion_request.h"
#include "motion/motion_calc.h"

class Robot;

// The approach from where robot and positioner stand to the weld's start, which the library
// chooses. request.limits in percent of the axes' rated values.
uint32_t MC_CylinderIntersectWeldingStart(Robot& robot, const MotionRequest& request, const MotionCalcContext& context);

// The weld itself from where robot and positioner stand: in run mode where the approach
// planned them, without reading the drives. request.limits along the seam (mm/s).
uint32_t MC_CylinderIntersectWelding(Robot& robot, const MotionRequest& request, const MotionCalcContext& context);
