#pragma once
// The external-axis follow task "CallMoveFollow" and the robot-side steps of the follow
// instructions. The task runs the follow calculation MC_MoveFollow, which queues the follow
// values for the cycle and ends the task's run state itself (robot/follow_state.h).
//
// Modes: 0 follow the robot's linear speed (value3 the factor), 1 constant speed value,
// 2 electronic gear (group the master axis, value3 the ratio).
#include <cstdint>

class Robot;
class VarName;

// Starts the follow task unless it runs or the servo state is 2 (error); true when started.
bool startFollowTask(Robot& robot, int mode, double value, int group, double value3);
// startFollowTask(1, speed, 0, 0).
bool startMoveFollow(Robot& robot, double speed);

// The follow calculation: 0x20000000 after a normal end, -1 after a failed one.
uint32_t MC_MoveFollow(Robot& robot, int mode, double value, int group, double value3);

// --- What the follow instructions do on the robot (group, master: the 1-based numbers of
// the instruction) ---
// EXTMOV ... FOLLOW.
void extMovFollowStart(Robot& robot, int group, double factor);
// EXTMOV ... CONST.
void extMovConstStart(Robot& robot, int group, double speed);
// ENDEXTMOV: ends the follow and the linear-speed task, then waits until the follow queues
// are drained, the robot's tasks are cancelled, the job is being stopped or a speed change
// of the job waits for its re-plan point.
void extMovEnd(Robot& robot);
// READLINEAR: the linear speed measured and copied into the variable.
void readLinearStart(Robot& robot, const VarName& variable);
// ENDREADLINEAR.
void readLinearEnd(Robot& robot);
// GEARIN.
void gearInStart(Robot& robot, int group, int master, double ratio);
// ENDGEARIN.
void gearInEnd(Robot& robot);
