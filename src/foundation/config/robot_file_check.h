#pragma once
// The per-robot configuration files and the removal of those that no longer fit the robot
// configured in config/controller.json.
#include <string>

// "config/Robot_A.json" .. for robot index 0..3 (letter A + index).
std::string robotModelFilePath(int robotIndex);
std::string userFrameFilePath(int robotIndex);
std::string toolFrameFilePath(int robotIndex);

// Deletes the parameter and frame files of robots whose parameter file was made for another
// robot type, and of robot slots beyond the configured robot count, so that the next robot
// creation writes the defaults of the configured type.
void checkRobotFileMatch();
