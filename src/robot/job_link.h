#pragma once
// The robot's view of its job manager: the run-time values of the current job that the
// robot, the motion planners and the synchronised planners read or write, and the job
// operations they call. The job manager implements it and is linked to the robot at
// creation; without one the robot behaves as if no job ran. The values are single words
// polled by several tasks without locks, hence atomics.
#include <atomic>
#include <string>

class VarName;

// Run status of the job (JobRunState::programRunStatus); the pendant sees the number.
enum JobRunStatus { JOB_STOPPED = 0, JOB_PAUSED = 1, JOB_RUNNING = 2 };

struct JobRunState {
    // Blending: PL of the last planned motion (0 after a non-motion instruction) and the
    // speed term that motion left; the blend value of the last motion.
    std::atomic<int> plLevel{0};
    std::atomic<double> speedRatio{1.0};  // effective speed ratio of moves
    std::atomic<double> savedSpeedRatio{0};  // ratio parked while an arc is on
    std::atomic<double> blendValue{0};
    // Run kind: 0 plain run, 1..4 a speed adjustment is re-planning.
    std::atomic<int> speedAdjustType{0};
    std::atomic<bool> speedAdjusting{false};
    std::atomic<bool> adjustPointReached{false};
    // The three re-plan positions of a speed adjustment, newest first, 14 values each.
    double speedAdjustPositions[4][14] = {};

    std::atomic<int> programRunStatus{JOB_STOPPED};
    std::atomic<bool> stopRequest{false};  // a stop was requested (pause at next instruction)
    std::atomic<bool> cycleEndStop{false};  // stop when the queued motion has run out
    std::atomic<bool> reStart{false};  // a restart is in progress
    std::atomic<bool> restartRunning{false};  // the restart back-off run has begun
    std::atomic<bool> quitJob{false};
    std::atomic<bool> clearingRunStatus{false};
    std::atomic<bool> suppressDoneReport{false};  // motion planners send no line-done reports
    std::atomic<bool> untilTriggered{false};
    std::atomic<bool> untilCut{false};
    std::atomic<bool> firstMotionPending{true};
    // A stop arrived while the restart back-off run or a continue path was under way.
    std::atomic<bool> backRunStop{false};

    // Shape of the motion being planned and of the last one: 0 joint, 1 line, 2 arc.
    std::atomic<int> moveShape{0};
    std::atomic<int> lastMoveShape{0};
    std::atomic<int> lastMotionType{31};
    std::atomic<int> leadTimeMs{0};
    // Cartesian limits of the robot model file ("Decare" "MaxVel", "MaxAcc").
    std::atomic<double> maxCartSpeed{1000.0};
    std::atomic<double> maxCartAcc{3000.0};

    // Crafts.
    std::atomic<bool> arcOn{false};  // an arc is on (ARCON to ARCOFF)
    std::atomic<bool> flyArc{false};
    std::atomic<bool> weldRestart{false};  // the resume takes up the weld's restart
    std::atomic<int> arcParaNum{0};
    std::atomic<int> weldKind{0};  // 0 none, 1 weaving, 2 TIG, 3 laser seam tracking
    std::atomic<int> laserOn{0};
    std::atomic<int> laserId{0};
    std::atomic<bool> seamTracking{false};
    std::atomic<int> seamTrackTable{1};  // 1-based tracking number
    std::atomic<int> seamTrackKind{-1};
    std::atomic<bool> conveyorTrack{false};
    std::atomic<bool> conveyorCheck{false};
    std::atomic<bool> polishActive{false};
    std::atomic<bool> visionRun{false};

    // Coordinate selection of the pendant (0 joint, 1 base, 2 tool, 3 user); cycles to run
    // and cycles shown complete.
    std::atomic<int> jogCoord{0};
    std::atomic<int> cycleIndex{1};
    std::atomic<int> cycleCount{0};
    // Background programs: one of them is paused.
    std::atomic<bool> backgroundPaused{false};
};

// The job side's record of where a run stopped and what runs now, for a continue run.
struct ContinueRunRecord {
    std::string breakJob;  // job and line shown at the stop, and the operating mode then
    int breakLine = 0;
    int breakMode = -1;
    std::string currentJob;  // job and line executing now
    int currentLine = 0;
    bool programLoaded = false;  // the job has a program holder with a main job
    std::string programName;
    int programSize = 0;  // run entries of the loaded program
};

// Run control the robot and its stop paths ask of the job manager.
class IRobotJobControl {
public:
    virtual ~IRobotJobControl() = default;
    // Pauses the running job.
    virtual int robotJobStop() { return 0; }
    // Plain resume of a paused job.
    virtual int robotJobRestartOperation() { return 0; }
    // Resume with the weld back-off run.
    virtual int restartRunRobotJob() { return 0; }
    virtual void cancelAppendRun() {}
    // Brings the robot and every process device to rest.
    virtual void jobClear() {}
    // Puts the run state back to its idle values.
    virtual void jobClearRunStatus() {}
    // Starts the job at the breakpoint line (continue run).
    virtual int startContinueTask() { return 0; }
    // Lets the paused local background programs run on.
    virtual void continueAllLocalPthread() {}
};

// Line reports and run status as the planners and the motion side drive them.
class IRobotJobReports {
public:
    virtual ~IRobotJobReports() = default;
    // Reports the current line(s) as done once planning has settled.
    virtual void sendDoneMsg(int /*count*/) {}
    virtual void sendDoneMsgNoDelay(int /*line*/) {}
    // Waits until the queued motion has drained; flag 0 also returns on a pending re-plan.
    virtual void blockNotMoveInstruction(int /*flag*/) {}
    // Cancels the robot's motion calculation tasks.
    virtual void movTaskDel() {}
    // Sends the run status to the pendant when it changed.
    virtual void checkRunStatusChange() {}
};

// The job side's record of the run for a continue run.
class IRobotJobRecord {
public:
    virtual ~IRobotJobRecord() = default;
    // The robot's job editor holds a job that the run is using.
    virtual bool jobEditInUse() const { return false; }
    // Breakpoint and current-run record; the breakpoint's job name and line cleared.
    virtual ContinueRunRecord continueRunRecord() const { return ContinueRunRecord(); }
    virtual void clearContinueRunName() {}
    // The robot's main program, empty when none is set.
    virtual std::string mainProgramName() const { return std::string(); }
};

// Job variables that the robot's own tasks write.
class IRobotJobVariables {
public:
    virtual ~IRobotJobVariables() = default;
    // Stores a global numeric variable; false when nothing was stored.
    virtual bool setGlobalVar(const VarName& /*name*/, double /*value*/) { return false; }
};

class Robot;

class IRobotJob : public IRobotJobControl, public IRobotJobReports, public IRobotJobRecord, public IRobotJobVariables {
public:
    virtual const JobRunState& jobRunState() const = 0;
    // Planners write the blending values back.
    virtual JobRunState& mutableJobRunState() { return const_cast<JobRunState&>(jobRunState()); }
};

// The run status of the robot's job; JOB_STOPPED without a job.
int jobRunStatus(const Robot& robot);
