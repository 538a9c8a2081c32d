#pragma once
// The robot's run state and motion kind, without the robot: for code that only compares them.

// Run states of Robot_Group_State.
enum RobotRunState { RUN_POWER_OFF = 0, RUN_STOPPED = 1, RUN_RUNNING = 2, RUN_PAUSED = 3, RUN_SERVO_ERROR = 4 };

// Servo states of Robot::servoState(), as pendants and PLCs see them.
enum RobotServoState { SERVO_STOPPED = 0, SERVO_READY = 1, SERVO_ERROR = 2, SERVO_RUNNING = 3 };

// Kinds of Robot::MotionState: what is moving the robot.
enum RobotMotionKind { MOTION_NONE = 0, MOTION_PLANNED = 1, MOTION_JOG = 2 };
