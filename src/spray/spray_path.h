#pragma once
// The spray paths of a taught trajectory: a plane raster of straight lines or a space raster
// of arcs over the area of its four points, as the ordered moves a SPRAY_MOVE runs.
#include <deque>

#include "spray/spray.h"

// The pose maker that takes the angles as they are.
void sprayPlainPose(const double xyz[3], const double angles[3], double out[7]);

// The trajectory moved so that P1 is the current pose (all seven values) and P2 to P4 keep
// their place relative to it; their orientations stay as taught.
Trajectory shiftedTrajectory(const Trajectory& t, const double current[7]);

// The most moves one trajectory plans (layers times extra passes plus 2): a raster's moves
// are handed out one by one, but a run of more would outlast any painting job.
constexpr long long SPRAY_MAX_MOVES = 1000000;

// Layers times (extra passes + 2), counted without overflow; 0 without layers or with
// negative extra passes.
long long sprayMoveCount(const Trajectory& t);
// At least one layer and at most SPRAY_MAX_MOVES moves.
bool sprayTrajectoryFits(const Trajectory& t);

// Hands the moves after the robot's first point to sink one at a time, none of them held;
// stops when sink returns false. False (nothing handed) when the trajectory does not fit.
bool forEachSprayTarget(const Trajectory& t, const SprayPoseMaker& pose, const SprayTargetSink& sink);

// False (list untouched) when the trajectory does not fit. Else the list holds its moves
// after the robot's first point: empty for another type, another kind or a negative count
// of extra passes.
bool calcSprayTrajectory(const Trajectory& t, std::deque<SprayPathPoint>& list, const SprayPoseMaker& pose);
