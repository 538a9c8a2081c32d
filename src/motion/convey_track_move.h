#pragma once
// The move with which a robot picks a workpiece from a moving conveyor: a line to the
// interception point, a wait there until the workpiece arrives, and the leading part of a
// line to the virtual track point, along which the robot comes up to the conveyor's speed.
// Run mode only; the conveyor's tracking object computes both points, speeds and times.
#include <cstdint>

#include "interpolation/motion_request.h"
#include "motion/motion_calc.h"

class Robot;

constexpr uint32_t CALC_TRACK_TEACH_REFUSED = 0xE0040005u;
constexpr uint32_t CALC_JOINT_TARGET_SIZE = 0xE002000Du;
constexpr uint32_t CALC_CART_TARGET_SIZE = 0xE002000Bu;

struct ConveyTrackMove {
    JointVector intercept;  // in the units of coordType (joints: degrees)
    JointVector track;
    MotionLimits interceptSpeeds;
    MotionLimits trackSpeeds;
    MotionLimits orientation;
    int coordType = 0;
    int waitCycles = 0;  // control cycles at the interception point
    int trackCycles = 0;  // leading points of the track line kept (at least 1)
};

uint32_t MC_MoveConveyTrack(Robot& robot, const ConveyTrackMove& move, const MotionCalcContext& context);
