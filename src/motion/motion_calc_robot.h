#pragma once
// What the motion calculations and the jog need of a robot beyond its own members: the
// robot's motion library, its aggregate drive state, the stop after a planning error, axis
// limits and jog speed checks, and operator messages. Kept in one place so each can be
// pointed at the robot's own operation once the robot offers it.
#include <cstdint>
#include <functional>
#include <memory>

#include "kinematics/joint_vector.h"

class Robot;
class RobotModelProxy;
struct MessageRecord;

// Drive state codes of the aggregate state.
constexpr int DRIVE_STATE_OPERATION_ENABLED = 7;
constexpr int DRIVE_STATE_MIXED = 8;

// The robot's motion library; null when the robot has none.
RobotModelProxy* motionLibrary(Robot& robot);
// Replaces the library the calculations use for robot (null: the robot has none); the
// robot's own model is used again after forgetMotionLibrary.
void setMotionLibrary(Robot& robot, std::shared_ptr<RobotModelProxy> library);
void forgetMotionLibrary(Robot& robot);

// Aggregate drive state of every drive of the robot (7 all enabled, 8 drives disagree):
// the robot's own, unless a test scripts it.
int servoDriveState(Robot& robot);
// Where the state comes from (tests script it); an empty function restores the default.
void setServoDriveStateSource(std::function<int(Robot&)> source);

// Joint speed check of one step of a jog (joints in radians): SPEED_NOOVERLIMIT, or
// SPEED_AXIS_OVERLIMIT + i for axis i.
uint32_t checkJogJointLimit(Robot& robot, const JointVector& prev, const JointVector& next, double cycle, int n,
                            bool robotSync);

// Message of code (with the robot number, and the parameter when given) to the pendant,
// logged under tag when log is set.
void sendRobotMessage(Robot& robot, int code, const char* tag, bool log);
void sendRobotMessage(Robot& robot, int code, int param, const char* tag, bool log);
