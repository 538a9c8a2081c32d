#pragma once
// What the interpreter needs of one robot's job manager and robot while it runs a program,
// by role: the run-state flags that other tasks change, the robot's facts, the motion queue
// and hand-over, the line-done reporting and its waits, the run control, the background
// programs and the global values. The job manager implements it and registers itself per
// robot with setRunHost; tests install a fake. Keeping the runs behind this seam lets them
// run without a bus, drives or a planner.
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interpolation/motion_request.h"
#include "kinematics/robot_type.h"
#include "robot/job_link.h"

class JobRun;
struct ContinuePoint;
class VarName;
class VarValue;

// Run-state values of the job manager that only the interpreter and job management share
// (those the robot and the planners read too live in JobRunState).
struct InterpRunState {
    std::atomic<bool> noFileRun{false};  // the list runs without a job file
    std::atomic<bool> appendRunCancel{false};  // the append run is being cancelled
    std::atomic<int> cyclesDone{0};  // cycles the run task started
    std::atomic<int64_t> runTimeTicks{0};  // accumulated run time
    std::atomic<int64_t> runStartClock{0};  // tick count of the last accounting
    std::atomic<int> untilInstrRestNum{0};
    std::atomic<bool> pthreadMoveBusy{false};  // a background MOVL is being planned
    // The UNTIL watcher of the robot; cleared by the job manager to end it.
    std::atomic<void*> untilTaskHandle{nullptr};
    // Target offset of an open TOFFSETON / SEARCH_OFFSET section.
    std::atomic<bool> targetOffsetOn{false};
    int targetOffsetCoord = 0;
    double targetOffset[7] = {};
    // Cartesian limits not in JobRunState ("Decare" "MaxDec", "MaxJerk").
    std::atomic<double> maxCartDec{3000.0};
    std::atomic<double> maxCartJerk{10000.0};
};

// {speed, acc, dec, jerk} handed to a motion calculation.
using SpeedSet = MotionLimits;

// The five position words a motion calculation receives with its target.
struct MoveWords {
    int words[5] = {0, 0, 0, 0, 0};
};

// Facts of the robot that a run reads, taken together in one call.
struct RunRobotFacts {
    int axisNum = 6;
    int cartesianNum = 6;
    int stopRampCycles = 120;
    int servoState = 0;  // 3 running
    int runState = 0;  // RobotRunState: 1 stopped, 3 paused
    int externalAxisNum = 0;
    std::string name;
};

// The controller's modes a run reads, together.
struct RunModes {
    int operatingMode = 0;  // 0 teach, 1 remote, 2 run
    int controlCycleMs = 0;
    bool cooperative = false;  // the robots work together (job files say so)
};

// The run-state words the runs share with the job manager. jobStop of the run loop is
// JobRunState::stopRequest; lastMotionPL is plLevel and the blend value is blendValue.
class IRunSharedState {
public:
    virtual ~IRunSharedState() = default;
    virtual JobRunState& runState() = 0;
    virtual InterpRunState& interpState() = 0;
    virtual RunModes runModes() = 0;
};

// The robot as a run sees it.
class IRunRobot {
public:
    virtual ~IRunRobot() = default;
    virtual RunRobotFacts robotFacts() = 0;
    virtual bool cancelRobotTask() = 0;
    virtual bool interpError() = 0;
    // Index into the robot-type catalogue.
    virtual RobotType robotType() = 0;
    // False when the servo state does not allow a run (the robot reports why).
    virtual bool servoReady() = 0;
    virtual void manEnd() = 0;
    // Takes the whole turns out of external axis axisIndex's zero (MRESET); false when the
    // axis or the model file is missing.
    virtual bool resetSyncAxisTurns(int /*axisIndex*/) { return false; }
};

// The segment ring and the output queue between the runs and the motion side. UNTIL: points
// queued for output, whether they allow a ramped stop, and, after a fired UNTIL, resetting
// the ring, the output queues and the segment queues (in this order).
class IRunMotionQueue {
public:
    virtual ~IRunMotionQueue() = default;
    virtual int curSegmentRemainPointNum() = 0;
    virtual unsigned bufferedPointNum() = 0;
    virtual bool enoughPointsForStop() = 0;
    virtual void clearMotionBuffers() = 0;
    // Free-slot semaphore (6 at rest) and calculation-done semaphore of the segment ring.
    virtual sem_t* freeSlotSem() = 0;
    virtual sem_t* calcDoneSem() = 0;
};

// What a motion instruction hands over: its target, its speeds and the calculation task.
class IRunMotionPlan {
public:
    virtual ~IRunMotionPlan() = default;
    // Adds the target offset to the first values of in (coordinate type targetCoord) and
    // writes 14 values to out; false (message sent) when a conversion fails.
    virtual bool convertTargetCoord(int offsetCoord, const double offset[7], int targetCoord, const double in[7],
                                    double out[14]) = 0;
    // Whether the robot compensates backlash, and the compensation (false: unreachable).
    virtual bool backlashCompensationOn() = 0;
    // target: the whole position record (coordinate type, unit, posture, seven values).
    virtual bool compensateBacklash(double target[14]) = 0;
    virtual void updateSpeedRatio() = 0;
    // The job's commanded speed ratio (SPEED); updateSpeedRatio makes it effective.
    virtual void setCommandSpeed(double ratio) = 0;
    virtual void limitMoveSpeed(double& velocity, double& acc, double& dec, int mode) = 0;
    // Start the calculation task and return at once; values must stay valid until the
    // calculation-done semaphore is posted. 0 when the task was started.
    virtual int startTeachMoveDirectTask(const double* values, int count, const SpeedSet& j, int coordType, int unit,
                                         const MoveWords& words) = 0;
    virtual int startTeachMoveLinearTask(const double* values, int count, const SpeedSet& c, const SpeedSet& o,
                                         int coordType, int unit, const MoveWords& words) = 0;

    // --- Arc and spline moves ---
    // The base-frame pose (x y z mm, A B C rad) of a position's values (angles in radians,
    // joints in degrees); false for a coordinate type outside 0..3.
    virtual bool posToMCS(int /*coordType*/, const double* /*values*/, double* /*basePose*/) { return false; }
    // An arc through mid to end (count values each); fullCircle runs the whole circle. 0 when
    // the task was started.
    virtual int startTeachMoveArcTask(const double* /*mid*/, const double* /*end*/, int /*count*/,
                                      const SpeedSet& /*c*/, const SpeedSet& /*o*/, int /*coordType*/, int /*unit*/,
                                      bool /*fullCircle*/, int /*circleMode*/, const MoveWords& /*words*/)
    {
        return -1;
    }
    // The same moves while weaving is on, with the weave set in effect when the task runs.
    virtual int startTeachMoveLineWeldingTask(const double* /*values*/, int /*count*/, const SpeedSet& /*c*/,
                                              const SpeedSet& /*o*/, int /*coordType*/, int /*unit*/,
                                              const MoveWords& /*words*/)
    {
        return -1;
    }
    virtual int startTeachMoveArcWeldingTask(const double* /*mid*/, const double* /*end*/, int /*count*/,
                                             const SpeedSet& /*c*/, const SpeedSet& /*o*/, int /*coordType*/,
                                             int /*unit*/, bool /*fullCircle*/, int /*circleMode*/,
                                             const MoveWords& /*words*/)
    {
        return -1;
    }
    // A spline through points: 9 rows (seven values, coordinate type, unit) and one column
    // per point, row-major. 0 when the task was started.
    virtual int startTeachMoveSplineTask(const double* /*points*/, int /*count*/, const SpeedSet& /*c*/,
                                         const MoveWords& /*words*/)
    {
        return -1;
    }
    // --- Continuous moves through timed points (MOVCOMM) ---
    // Joint values (degrees, axis count of them) where the planned motion ends, or where the
    // drives stand when actual; false without a robot.
    virtual bool lastPlannedJoints(double* /*out*/, bool /*actual*/) { return false; }
    // Tolerance in degrees of the same-position test.
    virtual double absolutePosResolution() { return 0.01; }
    // A timed move from origin to target (count values each). 0 when the task was started.
    virtual int startTeachContinueTask(const ContinuePoint& /*origin*/, const ContinuePoint& /*target*/, int /*count*/)
    {
        return -1;
    }
};

// Line reporting of the job manager and the waits on it.
class IRunReports {
public:
    virtual ~IRunReports() = default;
    virtual void blockNotMoveInstruction(int flag) = 0;
    virtual void sendDoneMsgNoDelay(int count) = 0;
    virtual void sendLagDoneMsg(int count) = 0;
    virtual void waitLineJumpComplete() = 0;
    virtual void waitPostTreatmentFinish() = 0;
    virtual void sendCurrentLine(const std::string& jobName, int line) = 0;
    // Waits that long in 10 ms steps, paused time not counted; ends early on an abort.
    virtual void waitRunTime(double seconds) = 0;
};

// Run control the runs ask of the job manager: pacing, calls, pause, restart and stop.
class IRunControl {
public:
    virtual ~IRunControl() = default;

    virtual void resetRunPacing() = 0;
    virtual void paceRunLoop() = 0;
    // The JobRuns of called programs, in load order.
    virtual std::vector<std::shared_ptr<JobRun>>& loadedPrograms() = 0;
    // Pushes the call stack; false (quitJob set) on an endless call loop.
    virtual bool intoJobByCall(const std::shared_ptr<JobRun>& called) = 0;
    // The call stack, the main program first (a copy).
    virtual std::vector<std::shared_ptr<JobRun>> callStack() { return {}; }
    // Pops the call stack; the depth before the pop (below 2 nothing is popped).
    virtual int quitJobFromCall() { return 0; }
    virtual int robotJobStop() = 0;  // as IRobotJob::robotJobStop
    virtual void robotJobRestart() = 0;
    virtual void startStopRunRobotJobTask() = 0;
    virtual void startRestartRunningTask() = 0;
};

// The background programs of the robot job.
class IRunBackground {
public:
    virtual ~IRunBackground() = default;
    // Sets the pause request of every background program of the robot job.
    virtual void pauseAllPthreads() = 0;
    // Clears the pause flag of every local background program (before a single step).
    virtual void clearLocalPthreadPause() = 0;
    virtual bool pauseOnePthread(bool global, const std::string& name) = 0;
    virtual bool continueOnePthread(bool global, const std::string& name) = 0;
    // A global background program of that name is registered.
    virtual bool hasGlobalPthread(const std::string& /*name*/) { return false; }
};

// The controller's global variables and positions.
class IRunGlobals {
public:
    virtual ~IRunGlobals() = default;
    // The slot of a global variable; an invalid name gives a scratch slot.
    virtual VarValue& globalVar(const VarName& name) = 0;
    virtual bool hasGlobalPosition(const std::string& name) = 0;
    virtual bool getGlobalPosition(const std::string& name, double out[14]) = 0;
    // Writes all 14 values of a global position (saved by the job manager); false when the
    // robot has no such position.
    virtual bool setGlobalPosition(const std::string& /*name*/, const double /*values*/[14]) { return false; }
};

// The robot's positions as the position instructions read and convert them. Seven values
// each: joints in user units, or x y z (mm), A B C (rad) and the seventh value.
class IRunPositions {
public:
    virtual ~IRunPositions() = default;
    // Between coordinate types 0 to 3 (shape: the configuration for a joint solution); false
    // when the robot cannot reach the result.
    virtual bool convertPosition(int /*from*/, const double* /*in*/, int /*to*/, double* /*out*/, int /*shape*/)
    {
        return false;
    }
    // The current position in coordinate type 0 to 3; false without a reading.
    virtual bool currentPosition(int /*coordType*/, double* /*out*/) { return false; }
    // The configuration (shape) of the current joint position.
    virtual int currentShape() { return 0; }
    // The external axes' positions, at most max; the count written.
    virtual int externalAxisPositions(double* /*out*/, int /*max*/) { return 0; }
    // A failed conversion stops the robot's planning with its reason.
    virtual void reportMotionCalcError() {}

    // For relative moves and reachability questions. Matrices are 4x4 homogeneous, row-major;
    // poses x y z (mm), A B C (radians, the model's Euler convention), then the seventh value
    // of a seven-axis arm.
    // Where the next move starts (the end of the last planned move when planned, else the
    // actual joints), as joint values or as the base pose: cartesianNum values.
    virtual bool lastPlannedPos(double* /*out*/, bool /*cartesian*/, bool /*planned*/) { return false; }
    // The next move is to start from the actual position (a job start, a stop, tracking off).
    virtual bool planFromActual() { return false; }
    // Factor of robot axis i (0-based) from planner degrees to the user's joint values.
    virtual double jointScale(int /*axis*/) { return 1.0; }
    virtual void poseToMatrix(const double* /*pose*/, double m[16]) { identity(m); }
    virtual void matrixToPose(const double* /*m*/, double* pose)
    {
        for (int i = 0; i < 6; ++i) pose[i] = 0.0;
    }
    // The robot's current user frame.
    virtual void userFrameMatrix(double m[16]) { identity(m); }
    // Actual joint value of robot axis i (0-based), degrees.
    virtual double actualJoint(int /*axis*/) { return 0.0; }
    // Software limits of robot axis i (0-based); false without them.
    virtual bool jointLimits(int /*axis*/, double& /*lower*/, double& /*upper*/) { return false; }
    // Whether a 14-value position block converts to joint values.
    virtual bool convertsToJoints(const double* /*block*/) { return false; }
    // The robot's position as joint values (seven, user units).
    virtual bool currentJoints(double* /*out*/) { return false; }
    // Whether a straight move between two 14-value blocks can be pre-interpolated.
    virtual bool tryLineInterp(const double* /*target*/, const double* /*start*/, double /*speed*/, double /*acc*/,
                               double /*dec*/, double /*jerk*/)
    {
        return false;
    }

protected:
    static void identity(double m[16])
    {
        for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
    }
};

// The robot's tool and user frames as the frame instructions change them. False when the
// robot has no such frame (or no robot is there).
class IRunFrames {
public:
    virtual ~IRunFrames() = default;
    // Makes the tool (0: none, zero transform) or user frame current and loads it into the model.
    virtual bool switchFrame(bool /*user*/, int /*number*/) { return false; }
    // One component (1 to 6) of frame number (1 to 999) set, written to its file, and loaded
    // into the model when it is the current frame.
    virtual bool setFrameComponent(bool /*user*/, int /*number*/, int /*component*/, double /*value*/) { return false; }
    // User frame c := a * b, written to its file.
    virtual bool composeUserFrames(int /*a*/, int /*b*/, int /*c*/) { return false; }
};

// The work beside the robot's moves that the external-axis instructions start and end: the
// follow task, the electronic gear, the linear speed copied into a variable and the sync group.
// Axes and groups are the instructions' 1-based numbers.
class IRunFollow {
public:
    virtual ~IRunFollow() = default;
    // Mode 0: axis follows the robot's linear speed times value; 1: it turns at speed value.
    virtual void followStart(int /*mode*/, int /*axis*/, double /*value*/) {}
    // Ends the follow and waits until its queues are output (or the run is interrupted).
    virtual void followEnd() {}
    virtual void gearStart(int /*follower*/, int /*master*/, double /*ratio*/) {}
    virtual void gearEnd() {}
    virtual void linearSpeedStart(const VarName& /*variable*/) {}
    virtual void linearSpeedEnd() {}
    virtual int syncGroupCount() { return 0; }
    // False when the group's frame cannot be selected.
    virtual bool selectSyncGroup(int /*group*/) { return false; }
    // The drive "masterServoMap" gives the robot's axis (1-based): 0 a virtual axis, -1 outside
    // the map.
    virtual int masterServoOf(int /*axis*/) { return -1; }
    // The follow task (external-axis following or the electronic gear) runs.
    virtual bool followRunning() { return false; }
    // The selected positioner coordinate (none counts) has been calibrated.
    virtual bool syncPositionerCalibrated() { return false; }
    // Moves of the robot with its external axes: values hold count values, the robot part
    // first and the external axes from value 7 (arcs: mid and end the robot parts, midExt and
    // endExt the external parts). Started as startTeachMoveDirectTask; 0 when started.
    virtual int startTeachMoveDirectSyncTask(const double* /*values*/, int /*count*/, const SpeedSet& /*j*/,
                                             int /*coordType*/, int /*unit*/, const MoveWords& /*words*/)
    {
        return -1;
    }
    // MOVJDOUBLE of a cooperating pair on robot 1: its part first, robot 2's joints from value 7.
    virtual int startTeachMoveDirectCooperativeTask(const double* /*values*/, int /*count*/, const SpeedSet& /*j*/,
                                                    int /*coordType*/, int /*unit*/, const MoveWords& /*words*/)
    {
        return -1;
    }
    // MOVLDOUBLE on robot 1: its part first, robot 2's joints from value 7.
    virtual int startTeachMoveLinearCooperativeTask(const double* /*values*/, int /*count*/, const SpeedSet& /*c*/,
                                                    const SpeedSet& /*o*/, int /*coordType*/, int /*unit*/)
    {
        return -1;
    }
    // MOVCDOUBLE / MOVCADOUBLE (fullCircle 1, spin its tool turn): both points in that layout.
    virtual int startTeachMoveArcCooperativeTask(const double* /*mid*/, const double* /*end*/, int /*count*/,
                                                 const SpeedSet& /*c*/, const SpeedSet& /*o*/, int /*coordType*/,
                                                 int /*unit*/, int /*fullCircle*/, int /*spin*/)
    {
        return -1;
    }
    virtual int startTeachMoveLinearSyncTask(const double* /*values*/, int /*count*/, const SpeedSet& /*c*/,
                                             const SpeedSet& /*o*/, int /*coordType*/, int /*unit*/, int /*sync*/,
                                             const MoveWords& /*words*/)
    {
        return -1;
    }
    // The laser hole around the point values holds (count values as for a joint move); radius
    // and margin as the instruction gives them. Started as startTeachMoveDirectTask.
    virtual int startTeachMoveLaserArcTask(const double* /*values*/, int /*count*/, const SpeedSet& /*c*/,
                                           const SpeedSet& /*o*/, int /*coordType*/, int /*unit*/, float /*radius*/,
                                           float /*margin*/)
    {
        return -1;
    }
    virtual int startTeachMoveArcSyncTask(const double* /*mid*/, const double* /*end*/, const double* /*midExt*/,
                                          const double* /*endExt*/, int /*count*/, const SpeedSet& /*c*/,
                                          const SpeedSet& /*o*/, int /*coordType*/, int /*unit*/, int /*sync*/,
                                          const MoveWords& /*words*/)
    {
        return -1;
    }
    // The saddle seam from where the robot stands past pointA to pointB (count values each, both
    // in coordType and unit). Started as startTeachMoveDirectTask.
    virtual int startTeachMoveCylinderWeldTask(const double* /*pointA*/, const double* /*pointB*/, int /*count*/,
                                               const SpeedSet& /*c*/, const SpeedSet& /*o*/, int /*coordType*/,
                                               int /*unit*/, int /*option*/)
    {
        return -1;
    }
    // Makes set (unless negative: the current one) the robot's cylinder-intersection set and
    // loads it into the models, with the positioner's part when withPositioner; false when the
    // robot model file holds no such set.
    virtual bool loadCylinderIntersectSet(int /*set*/, bool /*withPositioner*/) { return false; }
    // The saddle weld with the positioner from where robot and positioner stand: its approach,
    // or (weld) the weld. Started as startTeachMoveDirectTask.
    virtual int startCylinderIntersectTask(bool /*weld*/, const SpeedSet& /*c*/, const SpeedSet& /*o*/) { return -1; }
    // The conveyor-tracking move: interception target, then track target (count values each,
    // copied), speed sets of both lines and their orientation set, the leading track points
    // kept and the wait at the interception in control cycles. 0 when the task was started.
    virtual int startTeachMoveTrackTask(const double* /*intercept*/, const double* /*track*/, int /*count*/,
                                        const SpeedSet& /*s1*/, const SpeedSet& /*s2*/, const SpeedSet& /*s3*/,
                                        int /*coordType*/, int /*unit*/, int /*trackTime*/, int /*waitTime*/)
    {
        return -1;
    }
};

// All a run may ask of its robot's job manager and robot, one role per base.
class IRunHost : public IRunSharedState,
                 public IRunRobot,
                 public IRunMotionQueue,
                 public IRunMotionPlan,
                 public IRunReports,
                 public IRunControl,
                 public IRunBackground,
                 public IRunGlobals,
                 public IRunFrames,
                 public IRunPositions,
                 public IRunFollow {
public:
    // Shows the line on the pendant and records it as the robot's current run position.
    virtual void showRunLine(const std::string& jobName, int line) { sendCurrentLine(jobName, line); }
};

namespace interp {

// Per robot (1 to 4); null uninstalls. The host must outlive every run that uses it.
void setRunHost(int robot, IRunHost* host);
IRunHost* runHost(int robot);

}  // namespace interp
