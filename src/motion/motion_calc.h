#pragma once
// The motion calculations of joint and linear moves: one call plans one motion instruction
// or teach move into the robot's segment ring and hands it to the bus cycle. They run in
// the short-lived calculation task, one per robot at a time, between the job side taking a
// free-slot token and waiting for the calculation-done semaphore; every exit posts that
// semaphore once, and every failure but an abandoned plan returns the slot token.
#include <cstdint>

#include "kinematics/ik_config.h"
#include "kinematics/joint_vector.h"

class Robot;

constexpr uint32_t CALC_NO_MOTION_LIBRARY = 0xE0060001u;
constexpr uint32_t CALC_NOTHING_TO_MOVE = 0xE0060003u;
constexpr uint32_t CALC_SERVO_NOT_ENABLED = 0xE0050003u;
constexpr uint32_t CALC_TEACH_STEP_REFUSED = 0xE0070004u;

// MOVJ: target in joint values (degrees; coordType 0) or a pose (x y z mm, angles rad) in
// base (1), tool (2) or user (3) coordinates; speed, acc and dec in percent of the axes'
// rated values (jerk is not used).
uint32_t MC_MoveDirectAbsolute(Robot& robot, const JointVector& target, double speed, double acc, double dec,
                               double jerk, int coordType, const IkConfig& config);

// MOVL: the tool centre point on a straight line to the target; path speed set in mm/s and
// the orientation speed set of the move.
uint32_t MC_MoveLinearAbsolute(Robot& robot, const JointVector& target, double speed, double acc, double dec,
                               double jerk, double oriSpeed, double oriAcc, double oriDec, double oriJerk,
                               int coordType, const IkConfig& config);
