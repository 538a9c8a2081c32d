#pragma once
// The run objects of the conveyor lines of jobs, and the end of a robot's detection when its
// job is cleared.

namespace TrackSpace {

void registerConveyorRuns();
// The conveyor whose workpieces the robot's job detects now; 0 none.
int detectingConveyor(int robot);
// Ends the robot's detection (its check task and the conveyor's tasks).
void endConveyorDetection(int robot);

// The tool and user frame a conveyor move's point names against the robot's current ones
// (coordinate type 0 joint, 3 user frame); on a mismatch the message goes to the pendant and
// the log and the result is false.
bool checkConveyorPosFrames(int robot, int coordType, int tool, int user);
bool checkConveyorPosFrames(int robot, int coordType, int tool, int user, int curTool, int curUser);

}  // namespace TrackSpace
