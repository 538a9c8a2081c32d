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

// False (list untouched) when the trajectory has no layer. Else the list holds its moves
// after the robot's first point: empty for another type, another kind or a negative count
// of extra passes.
bool calcSprayTrajectory(const Trajectory& t, std::deque<SprayPathPoint>& list, const SprayPoseMaker& pose);
