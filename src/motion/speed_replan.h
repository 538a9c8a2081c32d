#pragma once
// A move planned again after a running job's speed change cut the segment being output
// (kinds 1 and 3 of the change): it starts at the cut point with the speed and acceleration
// the output has there and continues the same slot behind its cut, so that the drives run on
// without a stop. Outside such a re-plan every call is the plain planning step.
#include "interpolation/axis_point_set.h"
#include "interpolation/motion_request.h"
#include "kinematics/joint_vector.h"

class Robot;
class RobotModelProxy;

namespace speedreplan {

// The job re-plans from a cut point now.
bool fromCutPoint(const Robot& robot);
// The cut point's joints (degrees) into start; false (start untouched) outside a re-plan.
bool cutPointStart(const Robot& robot, JointVector& start);
// The slot the plan goes into: during a re-plan the one being output, neither emptied nor
// counted again; else Robot::beginPlannedSegment.
MotionSegment& beginSegment(Robot& robot);
// Joint speeds and accelerations at the cut point, from its two points before.
void jointStartMotion(const Robot& robot, JointStart& from);
// Path speed and acceleration of the tool centre point at the cut point.
void pathStartMotion(const Robot& robot, const RobotModelProxy& lib, PathStart& from);

}  // namespace speedreplan
