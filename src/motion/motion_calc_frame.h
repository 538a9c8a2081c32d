#pragma once
// What every motion calculation does alike around its own target conversion and planner:
// the library, servo and mode checks with the start joints, the failure exits with their
// semaphore posts and flags, the same-position test, and the hand-over of the filled slot.
// Each exit posts the calculation-done semaphore once; the failures but an abandoned plan
// also return the free-slot token.
#include <cstdint>

#include "interpolation/axis_point_set.h"
#include "kinematics/joint_vector.h"

class Robot;
struct MotionRequest;
class RobotModelProxy;

// One calculation's view of its robot.
struct CalcFrame {
    Robot& robot;
    RobotModelProxy* lib = nullptr;
    bool teach = false;  // the controller is in teach mode
    int n = 0;  // robot axes
    int m = 6;  // Cartesian values
    JointVector start;  // degrees

    // A speed adjustment re-plans the queued motions (joint and linear moves only): replan;
    // typed when its kind is not 0. P0 is the re-plan's start, P1 and P2 the points one and
    // two cycles before it (degrees).
    bool replanKind = false;  // the move may be re-planned (set before enter)
    bool replan = false;
    int adjustType = 0;
    bool typed() const { return replan && adjustType != 0; }
    JointVector P0, P1, P2;

    CalcFrame(Robot& r, bool teachMode);
};

namespace calcframe {

// Library, servo and mode checks and the start joints: 0 to go on, else the exit status.
uint32_t enter(CalcFrame& f);
// enter() for a Cartesian move: also the hand system and coordinate checks of the request,
// and the start's joints (rad) and tool pose. 0 to go on, else the exit status.
uint32_t enterPathMove(CalcFrame& f, const MotionRequest& request, JointVector& startRad, JointVector& startPose);
// A target of the wrong value count.
uint32_t sizeFailure(CalcFrame& f, uint32_t code);
// A forward or inverse kinematics failure: the target cannot be reached (0x2615).
uint32_t kinematicsFailure(CalcFrame& f, uint32_t code);
// The base-frame pose of a Cartesian target (user frame 3 converted); false on a wrong count.
bool cartesianTarget(CalcFrame& f, const JointVector& target, int coordType, JointVector& pose);
// A taught point as a base-frame pose: joints (degrees) through the forward kinematics, user-frame
// poses through the user frame. 0 or the kinematics code; INTERP_PROFILE_OR_SIZE for a wrong
// value count or a coordinate type outside 0..3.
uint32_t pointPose(CalcFrame& f, const JointVector& point, int coordType, JointVector& pose);
// Every axis within the position resolution of the start (degrees).
bool samePosition(const CalcFrame& f, const JointVector& jointsDeg);
// The target is the start: the line is done, nothing is planned.
uint32_t nothingPlanned(CalcFrame& f);
// The planner found nothing to move, or stored no point; warning is the message sent.
uint32_t noDisplacement(CalcFrame& f, int warning = 0x2621);
// The job was cleared while the plan ran: its slot has been taken back, nothing moves.
uint32_t clearedBeforeCommit(CalcFrame& f);
// Any planner result other than success; logResult writes the result line first.
uint32_t plannerFailure(CalcFrame& f, uint32_t code, bool logResult = true);
// A spline point row of the wrong shape: the job stops, the robot is not stopped.
uint32_t rowSizeFailure(CalcFrame& f);
// The slot to plan into: prepared and counted, or in a typed re-plan the slot at the write
// index as the adjustment left it (counted only for adjustment kind 4 and 0).
MotionSegment& planSlot(CalcFrame& f);
// Path speed and acceleration at the start of a typed re-plan (mm/s, mm/s^2), from the tool
// positions of P0, P1, P2; false when their forward kinematics fails.
bool replanPathStart(CalcFrame& f, double& speed, double& acc, uint32_t& code);
// Appends planned points to the slot's queues, which keep their identity.
void storeInSlot(MotionSegment& slot, const AxisPointSet& planned);
// Publishes the slot at the write index (teach mode: waits until it has been output).
uint32_t queued(CalcFrame& f, const char* kind);

}  // namespace calcframe
