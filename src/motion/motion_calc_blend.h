#pragma once
// Queuing of a planned motion and its PL blending with the motion planned before it: the
// end of the previous segment and the start of the new one are cut and joined by a flyby,
// so that the robot rounds the corner instead of stopping on it.
#include <array>
#include <cstdint>
#include <functional>

#include "interpolation/motion_request.h"
#include "kinematics/joint_vector.h"

class Robot;
struct CalcFrame;
struct MotionSegment;

// Path kind of a motion for the blend directions (the job's moveShape values).
enum class PathBlendKind { JOINT = 0, LINE = 1, ARC = 2, NONE = 3 };

// The three Cartesian points of a circular move (start, aux, end).
struct ArcKeep {
    std::array<JointVector, 3> points;
};

// What the blend reads of the job and of the robot, gathered once.
struct BlendInputs {
    int prevPL = 0;
    int prevPathKind = 0;
    int curPathKind = 0;
    double prevBlendRatio = 0.0;
    double K = 0.0;  // the kind's acceleration scale
    double R = 0.0;  // the kind's ratio of this move
    bool jobStop = false;
    int plPointsPerLevel = 210;
};

// The blend lengths of one junction (5.212 steps 18 to 21); nin <= 9 or ok false means no
// blend. avail are the points of prev not yet output, newSize those of the new segment.
struct BlendLengths {
    int nout = 0;
    int nin = 0;
    bool blend = false;  // blend (else: without blend, or too short when tooShort)
    bool tooShort = false;
};
BlendLengths blendLengths(const BlendInputs& in, int avail, int newSize, bool newIsRead);

// Publishes the slot at the write index. Teach mode: waits until it has been output. Remote
// and run mode: blends it with the previous segment as far as the rules allow. afterAdvance
// runs once the write index has moved (a warning of the kind). Posts calc-done.
uint32_t queuedMotion(CalcFrame& f, const char* kind, PathBlendKind pathKind, const ArcKeep* arc,
                      const MotionRequest& request, const std::function<void()>& afterAdvance);

// The job's and the robot's values for a blend of a move of this kind.
BlendInputs blendInputsFor(Robot& robot, PathBlendKind kind, const MotionRequest& request);

// Steps 16 to 27 on the ring as it stands, for a new slot just committed; corner is the end
// of the previous segment (degrees). True when the blend was made.
bool blendWithPrevious(Robot& robot, const BlendInputs& in, const JointVector& corner, const char* kind);

// Hands a blend made on the plRing copy of slot prev to the cycle: the next slot's start
// without its first newDrop points goes with it, and the cycle swaps both in only while it
// has not output point blendStart of prev. True when the cycle took them.
bool publishBlendCopy(Robot& robot, int prev, std::size_t blendStart, std::size_t newDrop, const char* kind);
