#pragma once
// The per-cycle step of one robot, run by the bus cycle: supervision, then one point of the
// planned motion or of a jog to the robot's target, the hand-back of finished ring slots to
// the planner, the end of all motion, and last the drive output. Never blocks and never
// allocates on its normal path.
class Robot;
struct MotionSegment;

// What one cycle callback reads once and hands to every robot's step.
struct CycleContext {
    int teachState = 0;  // ControllerState::m_teachState
    int cycleMs = 1;  // ControllerState::m_controlCycleMs
};
// The context as the controller state holds it now.
CycleContext currentCycleContext();

// Supervision half of the step (quick-stop sources, drive collision, light curtain).
void cycleCheck(Robot& robot, const CycleContext& ctx);
void cycleCheck(Robot& robot);
// Run half of the step; nothing for a robot without drives. The other task that holds the
// robot's cycle lock (power on/off) makes the step skip this cycle: the drives keep the last
// target.
void stepRobot(Robot& robot, const CycleContext& ctx);
// The same with the context read now (for callers outside the cycle callback).
void stepRobot(Robot& robot);

// Parts of the run half, exposed for the callers that need a single branch.
void runJobFile(Robot& robot);
void runJog(Robot& robot);
// Point popNum of every queue of seg into out; false (motion ended, drives to be re-read)
// when there is none.
bool get_target_from_sequence_according_num(Robot& robot, const MotionSegment& seg, double out[]);
void process_when_completed_all_sequence(Robot& robot, const CycleContext& ctx);
void process_when_completed_all_sequence(Robot& robot);
void notice_completed_one_sequence(Robot& robot);
