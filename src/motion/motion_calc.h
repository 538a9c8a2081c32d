#pragma once
// The motion calculations of joint and linear moves: one call plans one motion instruction
// or teach move into the robot's segment ring and hands it to the bus cycle. They run in
// the short-lived calculation task, one per robot at a time, between the job side taking a
// free-slot token and waiting for the calculation-done semaphore; every exit posts that
// semaphore once, and every failure but an abandoned plan returns the slot token.
#include <cstdint>

#include "interpolation/motion_request.h"

class Robot;

constexpr uint32_t CALC_NO_MOTION_LIBRARY = 0xE0060001u;
constexpr uint32_t CALC_NOTHING_TO_MOVE = 0xE0060003u;
constexpr uint32_t CALC_SERVO_NOT_ENABLED = 0xE0050003u;
constexpr uint32_t CALC_TEACH_STEP_REFUSED = 0xE0070004u;

// Text of a motion-calculation result for logs, or of an interpolation or kinematics result
// it passes through; never null (see kinStatusText).
const char* motionCalcStatusText(uint32_t code);

// What a motion calculation is told of the controller rather than reading it itself.
struct MotionCalcContext {
    // The controller is in teach mode: the move is one step, returned from only once the cycle
    // has output it.
    bool teachMode = false;
};

// The robot's control cycle and interpolation method into request, as a launcher fills them
// in once it knows the robot.
void setRobotTiming(MotionRequest& request, const Robot& robot);

// MOVJ to request.target in any of its coordinate types; limits in percent of the axes' rated
// values.
uint32_t MC_MoveDirectAbsolute(Robot& robot, const MotionRequest& request, const MotionCalcContext& context);

// MOVL: the tool centre point on a straight line to request.target; path limits in mm/s and
// the orientation set of the move.
uint32_t MC_MoveLinearAbsolute(Robot& robot, const MotionRequest& request, const MotionCalcContext& context);
