#pragma once
// The excitation trajectory of the identification: per joint five harmonics of 0.1 Hz and an
// offset, scaled by the trajectory size; its tool height range and its points per axis.
#include <vector>

class Robot;

namespace idtraj {

constexpr int JOINTS = 6;
constexpr int SAMPLES = 10000;
constexpr double RANGE_STEP = 0.001;

// Joint angles in radians at time t (s) for the robot type (1, 7; every other type 0),
// scale = trajectory size / 100.
void jointRadians(int robotType, double scale, double t, double q[JOINTS]);
// The trajectory's points in degrees, one vector per axis: floor(1e6 / traVel) points over
// one period; none for a speed outside (0, 1e6].
std::vector<std::vector<double>> trajectoryDegrees(int robotType, double traSize, double traVel);
// Lowest and highest z of the tool over 10000 samples of one period, through the robot's
// forward kinematics; stored in the dynamics object and sent to the pendant as 0x7609.
void calcZRange(Robot& robot);
// Starts the task "Dynamic_Identity" computing calcZRange for robot 1 unless one runs.
bool startZRangeTask();

}  // namespace idtraj
