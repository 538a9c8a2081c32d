#pragma once
// The start-up task: runs once after the bus start, creates the robots and starts every
// service that needs them; the controller is fully running when it ends.
#include <array>
#include <memory>

class Robot;

// Robot slots by robot number - 1, filled by the start-up task, and the current robot.
extern std::array<std::shared_ptr<Robot>, 4> startupRobots;
extern std::shared_ptr<Robot> curRobot;

// Body of the task "Start_UP"; always 0. commandPort is the pendant command channel's port
// (0 takes an ephemeral one, for tests); the file channel takes its fixed port only beside the
// command channel's fixed port.
int Start_Up(int commandPort);
// On the port of ROBOTD_COMMAND_PORT, else 6000 (app/instance_environment.h).
int Start_Up();

// Entry of the task "Start_UP"; the argument is not used.
void* startUpTask(void* arg);

// Starts the task "Start_UP"; false when it could not be created.
bool startStartUpTask();
