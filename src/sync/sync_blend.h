#pragma once
// PL blending of a move with the external axes into the one planned before it: the end of the
// previous segment and the start of the new one are cut, and one transition per axis (robot
// and external axes alike) joins them, so that neither the arm nor the positioner stops on
// the corner.
#include <array>
#include <cstdint>

#include "kinematics/joint_vector.h"

class Robot;

// Points cut off the end of the previous segment and off the start of the new one, as the
// kind of move computes them; usable is false when a ratio they divide by is zero or not
// finite (no blend).
struct SyncBlendCuts {
    int prev = 0;
    int fresh = 0;
    bool usable = false;
};

// MOVLEXT / MOVCEXT: factor = blend points per PL level, cartAccRecip = 1 / |Cartesian MaxAcc|,
// prevScale the previous move's blend scale, speed and acc this move's speed set 1.
SyncBlendCuts syncPathCuts(int pl, int factor, double cartAccRecip, double prevScale, double speed, double acc,
                           double maxCartAcc, double maxCartSpeed);
// MOVJEXT: jointAccRecip = the largest 1 / |MaxAcc| of the robot axes.
SyncBlendCuts syncJointCuts(int pl, int factor, double jointAccRecip, double prevScale, double speed, double acc);

// The cuts fitted to the room there is: L points of the previous segment may be changed,
// newSize points the new one holds, newIsRead when the cycle already outputs the new one.
struct SyncBlendRoom {
    bool blend = false;
    bool tooShort = false;  // warning 0x2616, both segments stay as planned
    int cutPrev = 0;
    int cutNew = 0;
};
SyncBlendRoom syncBlendRoom(const SyncBlendCuts& cuts, int L, int newSize, bool newIsRead);

// Whether the blend goes to the plRing copy of the previous segment: it is being output, or
// may start to be while the blend is made (queued = 3 and the segment being output has at
// most 19 points left to output).
bool syncBlendOnCopy(int queued, int readLeft, bool prevIsRead);

// The path kind of a move for the blend's directions (the job's move shapes).
enum class SyncShape { JOINT = 0, LINE = 1, ARC = 2 };

enum class SyncBlendResult { NONE, BLENDED, TOO_SHORT };

// Blends the slot just committed (write index - 1) into the one before it. corner is the end
// of the previous move (robot axes, degrees); kind names the move in the log lines; joint
// selects the joint counts of MOVJEXT. Run path only.
SyncBlendResult blendSyncWithPrevious(Robot& robot, const JointVector& corner, const char* kind, bool joint,
                                      double speed, double acc);
