#pragma once
// The job manager of one robot: the request of the current run, the programs being run with
// their call stack, the run status and flags that the run tasks, the stop paths and every
// instruction read, the line-done queues, the counters reported to the pendant, the task
// handles and the check registries consulted around a run. One per robot slot, held by
// shared pointer in robotJobs and linked to its Robot both ways.
#include <semaphore.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "foundation/tasks/task.h"
#include "foundation/tasks/task_slot.h"
#include "foundation/util/atomic_shared.h"
#include "interpreter/run_host.h"
#include "jobs/global_positions.h"
#include "jobs/job_start_request.h"
#include "kinematics/joint_vector.h"
#include "robot/bounded_ring.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/remote_hooks.h"

namespace Json {
class Value;
}
class Robot;
class JobRun;
class Command;
struct RobotConfig;
struct RobotSlotSetup;

// Named checks run in name order under one mutex; an entry with its one-shot flag set is
// dropped after its call; the first failing entry ends the run (an empty registry passes).
class RunCheckRegistry {
public:
    using Check = std::function<bool(int robot, const std::string& call, int userArg)>;
    void add(const std::string& name, Check check, bool oneShot);
    void remove(const std::string& name);
    bool run(int robot, const std::string& call, int userArg);

private:
    struct Entry {
        Check check;
        bool oneShot;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

// One point of a stream of timed points (drag-teach playback, continuous communication
// moves): the position block (0 coordinate type, 1 unit, 2..6 position words, 7..13 the
// values), the axes' speeds and accelerations, and its time stamp in milliseconds.
struct ContinuePoint {
    double pos[14] = {};
    uint8_t flag1 = 0, flag2 = 0;
    double vel[7] = {};
    double acc[7] = {};
    uint8_t flag3 = 0;
    int32_t timeStamp = 0;
};

// Where the robot stopped, for a continue run: job, line and the operating mode then.
struct RunBreakpoint {
    std::string jobName;
    int line = 0;
    int mode = -1;
};

class RobotJob : public IRobotJob, public IRunHost, public std::enable_shared_from_this<RobotJob> {
public:
    static constexpr size_t RUN_LINE_HISTORY_MAX = 100;
    static constexpr int TEACH_START_DELAY_MS = 500;

    // The programs of one kind of run: the executing run context, the top of the call
    // stack, the stack itself (main program first) and the main job's name and suffix.
    struct JobRunProgram {
        std::shared_ptr<JobRun> current;
        std::shared_ptr<JobRun> program;
        std::list<std::shared_ptr<JobRun>> localRecords;
        std::vector<std::shared_ptr<JobRun>> callStack;
        std::vector<std::shared_ptr<JobRun>> loaded;  // called programs, in load order
        std::string mainName;
        std::string suffix;
    };

    explicit RobotJob(int robot);
    ~RobotJob() override;
    RobotJob(const RobotJob&) = delete;
    RobotJob& operator=(const RobotJob&) = delete;

    void setRobot(std::shared_ptr<Robot> robot);
    std::shared_ptr<Robot> getRobot() const;
    int getRobotNumber() const { return robotNumber; }
    const std::string& getJobFolder() const { return jobFolder; }

    // --- Own state: the shared run values, pacing, speed limits, run record, globals ---
    const JobRunState& jobRunState() const override { return m_state; }
    JobRunState& mutableJobRunState() override { return m_state; }
    JobRunState& runState() override { return m_state; }
    InterpRunState& interpState() override { return m_interp; }
    RunModes runModes() override;
    bool jobEditInUse() const override { return jobEditUsed(); }
    // Speed limits from the robot's model file; nothing changes when it cannot be read.
    void readSpeedLimitParam();
    void resetRunPacing() override;
    void paceRunLoop() override;
    void clearNoFileCommands();
    std::string getRemoteProgramName(int n) const;
    double getSpeedLimit(int i) const { return speedLimit[static_cast<size_t>(i)].load(); }
    void setMainProgramName(const std::string& name);
    std::string mainProgramName() const override;
    // The remote-IO output of the main program's first line, recomputed for a job and line.
    void firstLineIoOutput(const std::string& name, int line) { mainProgramFirstLineIoOutput(name, line); }
    ContinueRunRecord continueRunRecord() const override;
    void clearContinueRunName() override;
    VarValue& globalVar(const VarName& name) override;
    bool setGlobalVar(const VarName& name, double value) override;
    bool hasGlobalPosition(const std::string& name) override { return globalPositions.has(name); }
    bool getGlobalPosition(const std::string& name, double out[14]) override { return globalPositions.get(name, out); }
    bool setGlobalPosition(const std::string& name, const double values[14]) override
    {
        return globalPositions.set(name, values);
    }
    bool setGlobalPositionDurably(const std::string& name, const double values[14], const std::string& note)
    {
        return globalPositions.setDurably(name, values, note);
    }
    bool getGlobalPositionNote(const std::string& name, std::string& out) { return globalPositions.getNote(name, out); }
    bool setGlobalPositionNote(const std::string& name, const std::string& note)
    {
        return globalPositions.setNote(name, note);
    }
    // Reads the robot's global position file (at robot creation, before anything uses them).
    void readGlobalPositionFile();
    void startGlobalPositionFileTask() { globalPositions.startWriter(); }
    // Before the robot is re-created: returns when the writer has ended.
    void endUpdateGlobalPositionFile() { globalPositions.endWriter(); }
    // One variable's values back from the file.
    void reloadGlobalPosition(const std::string& name) { globalPositions.reload(name); }

    // --- Run control: start checks, start, continue, pause, resume, restart, stop, clear ---
    // 0 start, 1 resume the paused job, 2 refused or handled.
    int judgeProgramRunStatus(const JobStartRequest& request);
    void startRobotJobTask(const JobStartRequest& request);
    // The accepted start of the start task: servo on, the start delay, then the run tasks.
    void startRun(const JobStartRequest& request);
    void continueRunRobotJob();
    int robotJobStop() override;
    int robotJobRestartOperation() override;
    void robotJobRestart() override;
    void jobClear() override;
    void jobClearRunStatus() override;
    void startStopRunRobotJobTask() override;
    void startRestartRunningTask() override;
    void stopRunRobotJob();
    // Body of the restart task: end the run, then start the same job again in the same mode.
    void restartRobotJob();
    // Body of the task restartRunRobotJob: the resume of a run whose process equipment was on.
    int restartRunRobotJob() override;
    int startContinueTask() override;
    // Points in a stop ramp with its margin: what a decelerating stop needs queued.
    int stopSize() const;

    // --- Run tasks and call stack ---
    void single_running(int line, int steps);
    void cycle_running(int cycles, int line);
    // Call depth after the call, 0 when refused (a loop of calls).
    int enterCalledJob(const std::shared_ptr<JobRun>& callee);
    // Call depth before the return.
    int quitJobFromCall() override;
    int callDepth() const;
    std::vector<std::shared_ptr<JobRun>>& loadedPrograms() override;
    bool intoJobByCall(const std::shared_ptr<JobRun>& called) override;
    std::vector<std::shared_ptr<JobRun>> callStack() override;
    void showRunLine(const std::string& jobName, int line) override;

    // --- Background programs the runs pause and resume ---
    void pauseAllPthreads() override;
    void clearLocalPthreadPause() override { continueAllLocalPthread(); }
    bool pauseOnePthread(bool global, const std::string& name) override;
    bool continueOnePthread(bool global, const std::string& name) override;
    bool hasGlobalPthread(const std::string& name) override;
    void continueAllLocalPthread() override;
    void pauseAllLocalPthread() { pauseAllLocal(); }

    // --- Background programs (background_programs.cpp): the local (".JBP") and global
    // (".JBPG") tables, each under its own lock; a stop waits at most 1 s per program ---
    // Registers and starts the program unless that name runs already.
    bool startOnePthread(bool global, const std::string& name, const std::shared_ptr<JobRun>& program);
    bool stopOnePthread(bool global, const std::string& name);
    // The program's own task leaves the table (only its own entry, with its stop flag set).
    bool eraseOnePthread(bool global, const std::string& name, const JobRun* self = nullptr);
    void stopAllPthread(bool global);
    void stopAllLocalPthread();
    // 0 not registered or stopping, 1 paused, 2 running.
    int getPthreadStatus(bool global, const std::string& name);
    // Waits while the global program runs, at most that long; paused time does not count.
    void waitGlobalPthread(double seconds, const std::string& name);
    bool hasAnyGlobalPthread();
    std::vector<std::string> getGlobalPthreadNames();
    bool startOneGlobalPthread(const std::string& name);
    // Starts the self-start global program when one is named and no global program runs.
    int startGlobalPthread();
    void startGlobalPthreads(const std::vector<std::string>& names);
    std::vector<std::string> stopAllGlobalPthread();
    // Opens the program into a new run context (0x3306 / 0x3307 reported on failure).
    bool loadPthreadProgram(bool global, const std::string& name, std::shared_ptr<JobRun>& out);
    void addPthreadRecord(bool global, const std::shared_ptr<JobRun>& program);
    bool findPthreadRecord(bool global, const std::string& name, std::shared_ptr<JobRun>& out);
    void eraseOneGlobalPthreadRecord(const std::string& name);
    bool checkPthreadProgram(JobRun& program);
    // --- Append run and no-file instructions (append_run.cpp) ---
    // One instruction JSON for the next run without a job file; 0 while a job runs or when
    // the JSON is no instruction.
    int FileInstruction(const Json::Value& json);
    // An array of instruction JSON queued for the append run; 0 refused, nothing queued.
    int runAppendInstrArray(const Json::Value& array);
    int runAppendInstr(const std::vector<Json::Value>& array);
    int openInstrAppendRunMode();
    int closeInstrAppendRunMode();
    void stopAppendRun();
    void cancelAppendRun() override;
    // The pendant's switch; whether append-run mode is open afterwards.
    bool setAppendRunMode(bool open);
    // Body of the task instrAppendRun.
    void instrAppendCycleRunning();
    // Done reports while append-run mode is open (sendDoneMsgNoDelay's branch).
    void appendRunDone(int count);
    sem_t appendQueueSem;
    std::mutex appendQueueLock;
    std::atomic<bool> appendStopRequest{false};
    std::list<std::shared_ptr<JobRun>> appendRunQueue;  // under appendQueueLock

    // The robot's self-start global program: the model file's name unless set since.
    std::string getSelfStartPthreadName() const;
    void setSelfStartPthreadName(const std::string& name);

    // --- Reports: line-done messages and their waits, run status, run time, cycle counts ---
    // On the bus cycle a report is only recorded: the post-treatment task (run mode) or the
    // helper task (teach mode) checks, logs and shows it. Elsewhere it is handled at once,
    // after the reports the cycle recorded before.
    void sendDoneMsgNoDelay(int count) override;
    void sendLagDoneMsg(int count) override;
    void sendDoneMsg(int count) override;
    void runJumpDeal(int count, bool deliverLagging);
    void runningPostTreatment();
    void waitLineJumpComplete() override;
    void waitPostTreatmentFinish() override;
    void blockNotMoveInstruction(int setRelease) override;
    void waitRunTime(double seconds) override;
    void adjustSpeedPopLagSendDoneMsgQue();
    void movTaskDel() override;
    void sendCurrentLine(const std::string& jobName, int line) override;
    void sendRunLineHistory();
    void sendCurrentRunLine(int requestRobot);
    void sendRunStatus();
    void checkRunStatusChange() override;
    // The run status as reported (0x3d03): stopped only once a new start would be taken.
    int reportedRunStatus() const;
    int sendCycleCount();
    void setCycleIndex(int cycles);
    void sendRunTime();
    // Whole seconds of run time, the running stretch included.
    unsigned runTimeSeconds() const;

    // --- Motion host: the robot as the runs see it, and the motion hand-over ---
    RunRobotFacts robotFacts() override;
    bool cancelRobotTask() override;
    bool interpError() override;
    RobotType robotType() override;
    bool servoReady() override;
    void manEnd() override { servoOff(); }
    bool resetSyncAxisTurns(int axisIndex) override;
    // The robot's name, for the names of its tasks.
    std::string robotName();
    int curSegmentRemainPointNum() override;
    unsigned bufferedPointNum() override;
    bool enoughPointsForStop() override;
    void clearMotionBuffers() override;
    sem_t* freeSlotSem() override;
    sem_t* calcDoneSem() override;
    bool convertTargetCoord(int offsetCoord, const double offset[7], int targetCoord, const double in[7],
                            double out[14]) override;
    bool backlashCompensationOn() override;
    bool compensateBacklash(double target[14]) override;
    bool switchFrame(bool user, int number) override;
    bool setFrameComponent(bool user, int number, int component, double value) override;
    bool composeUserFrames(int a, int b, int c) override;
    // Positions of the position instructions (job_position_host.cpp).
    bool convertPosition(int from, const double* in, int to, double* out, int shape) override;
    bool currentPosition(int coordType, double* out) override;
    int currentShape() override;
    int externalAxisPositions(double* out, int max) override;
    void reportMotionCalcError() override;
    // The external-axis sections (job_follow_host.cpp).
    void followStart(int mode, int axis, double value) override;
    void followEnd() override;
    void gearStart(int follower, int master, double ratio) override;
    void gearEnd() override;
    void linearSpeedStart(const VarName& variable) override;
    void linearSpeedEnd() override;
    int syncGroupCount() override;
    bool selectSyncGroup(int group) override;
    int masterServoOf(int axis) override;
    void updateSpeedRatio() override;
    void setCommandSpeed(double ratio) override { commandSpeed.store(static_cast<float>(ratio)); }
    void limitMoveSpeed(double& speed, double& acc, double& dec, int linear) override;
    int startTeachMoveDirectTask(const double*, int, const SpeedSet&, int, int, const MoveWords&) override;
    int startTeachMoveLinearTask(const double*, int, const SpeedSet&, const SpeedSet&, int, int,
                                 const MoveWords&) override;
    // --- Positions for relative moves and reachability (run_positions.cpp) ---
    bool lastPlannedPos(double* out, bool cartesian, bool planned) override;
    bool planFromActual() override;
    double jointScale(int axis) override;
    void poseToMatrix(const double* pose, double m[16]) override;
    void matrixToPose(const double* m, double* pose) override;
    void userFrameMatrix(double m[16]) override;
    double actualJoint(int axis) override;
    bool jointLimits(int axis, double& lower, double& upper) override;
    bool convertsToJoints(const double* block) override;
    bool currentJoints(double* out) override;
    bool tryLineInterp(const double* target, const double* start, double speed, double acc, double dec,
                       double jerk) override;
    // --- Arc and spline moves ---
    bool posToMCS(int coordType, const double* values, double* basePose) override;
    int startTeachMoveArcTask(const double* mid, const double* end, int count, const SpeedSet& c, const SpeedSet& o,
                              int coordType, int unit, bool fullCircle, int circleMode,
                              const MoveWords& words) override;
    int startTeachMoveSplineTask(const double* points, int count, const SpeedSet& c, const MoveWords& words) override;
    int startTeachMoveLineWeldingTask(const double* values, int count, const SpeedSet& c, const SpeedSet& o,
                                      int coordType, int unit, const MoveWords& words) override;
    int startTeachMoveArcWeldingTask(const double* mid, const double* end, int count, const SpeedSet& c,
                                     const SpeedSet& o, int coordType, int unit, bool fullCircle, int circleMode,
                                     const MoveWords& words) override;
    // --- Moves with the external axes (teach_move.cpp) ---
    bool followRunning() override;
    bool syncPositionerCalibrated() override;
    int startTeachMoveDirectSyncTask(const double* values, int count, const SpeedSet& j, int coordType, int unit,
                                     const MoveWords& words) override;
    int startTeachMoveDirectCooperativeTask(const double* values, int count, const SpeedSet& j, int coordType, int unit,
                                            const MoveWords& words) override;
    int startTeachMoveLinearSyncTask(const double* values, int count, const SpeedSet& c, const SpeedSet& o,
                                     int coordType, int unit, int sync, const MoveWords& words) override;
    int startTeachMoveLinearCooperativeTask(const double* values, int count, const SpeedSet& c, const SpeedSet& o,
                                            int coordType, int unit) override;
    int startTeachMoveArcCooperativeTask(const double* mid, const double* end, int count, const SpeedSet& c,
                                         const SpeedSet& o, int coordType, int unit, int fullCircle, int spin) override;
    int startTeachMoveArcSyncTask(const double* mid, const double* end, const double* midExt, const double* endExt,
                                  int count, const SpeedSet& c, const SpeedSet& o, int coordType, int unit, int sync,
                                  const MoveWords& words) override;
    int startTeachMoveLaserArcTask(const double* values, int count, const SpeedSet& c, const SpeedSet& o, int coordType,
                                   int unit, float radius, float margin) override;
    int startTeachMoveCylinderWeldTask(const double* pointA, const double* pointB, int count, const SpeedSet& c,
                                       const SpeedSet& o, int coordType, int unit, int option) override;
    bool loadCylinderIntersectSet(int set, bool withPositioner) override;
    int startCylinderIntersectTask(bool weld, const SpeedSet& c, const SpeedSet& o) override;
    int startTeachMoveTrackTask(const double* intercept, const double* track, int count, const SpeedSet& s1,
                                const SpeedSet& s2, const SpeedSet& s3, int coordType, int unit, int trackTime,
                                int waitTime) override;
    // One piece of a stream from origin to target over their first count values (1..7),
    // both copied; the caller waits for the calculation-done semaphore. -1 when count is out
    // of range (the slot token and the semaphores are the caller's then) or no task starts.
    int startTeachContinueTask(const ContinuePoint& origin, const ContinuePoint& target, int count) override;
    bool lastPlannedJoints(double* out, bool actual) override;
    double absolutePosResolution() override;
    // A calculation target: Cartesian orientation to radians (unit 0: given in degrees),
    // joint values to degrees (unit non-zero: given in radians).
    static JointVector makeTargetVector(const double* values, int n, int coordType, int unit);

    // --- Value replies: a job's point, position variable and numeric variable, from the
    // running job when it is the job open in the editor, else from the editor's program ---
    void sendJobPositionValue(const std::string& name, Json::Value& reply);
    void sendPositionVarValue(const std::string& name, Json::Value& reply);
    void sendJobVarValue(const std::string& name, Json::Value& reply);

    // --- Job files and folders ---
    void createJobFolder();
    void createResetFile();
    // Appends the names (with suffix) of the usable job files; deletes foreign and empty
    // files on the way. The count listed.
    int getJobFileList(std::string& folder, std::vector<std::string>& names);
    std::string getJobFileMd5(const std::string& file) const;
    bool copyJobFile(const std::string& oldName, const std::string& newName, const std::string& suffix);

    // --- Run speed: a running job's live speed change (speed_adjust.cpp), self-start (self_start.cpp) ---
    // 1 when the run speed may change now; 0 after the refusal was sent.
    int checkSpeedModifiable();
    // Lets a running job take the new run speed: one AdjustSpeed task at a time.
    void startAdjustSpeedTask();
    // Body of the AdjustSpeed task.
    void calAdjustSpeed();
    // An adjustment holds the job, or its task lives.
    bool speedAdjustInProgress() const;
    // Switches to run mode and starts the job of the robot's "selfStart" setting.
    void runSelfStartProgram();
    TaskSlot adjustSpeedTask;
    std::atomic<float> pressLineSpeedFactor{1.0f};

    // Registries consulted around a run.
    RunCheckRegistry startCheckHooks;
    RunCheckRegistry cyclePreHooks;
    RunCheckRegistry cyclePostHooks;
    RunCheckRegistry runEndHooks;

    // Run values shared with the robot, the planners and the interpreter.
    JobRunState m_state;
    InterpRunState m_interp;

    std::atomic<bool> postTreatmentBusy{false};
    sem_t lineDoneSem;
    const int robotNumber;
    std::atomic<bool> reportResetProgramLine{false};
    // One-shot: the next run goes at the jog speed and, outside remote mode, reports no done
    // lines; the run clears it when it ends.
    std::atomic<bool> jogSpeedRun{false};
    std::atomic<bool> stepAtJogSpeed{false};  // the single step running took jogSpeedRun
    std::atomic<bool> runTaskEnded{false};
    std::atomic<int> fullEnd{0};
    std::atomic<float> commandSpeed{1.0f};
    std::atomic<int> cycleLineCount{0};
    std::atomic<int> cycleLineDone{0};
    std::atomic<int> currentLine{1};
    std::atomic<int> lastSentRunStatus{0};
    std::mutex runStatusReportLock;
    std::atomic<int> suppressedDoneCount{0};
    std::atomic<int> doneReportHold{0};
    std::array<std::atomic<double>, 8> speedLimit;
    const std::string jobFolder;
    TaskSlot teachMoveTask;
    TaskSlot singleRunTask;
    TaskSlot cycleRunTask;
    TaskSlot postTreatmentTask;
    std::atomic<TaskHandle> appendRunTask{nullptr};
    std::atomic<bool> appendRunMode{false};
    std::atomic<int> appendInstrNum{0};
    TaskSlot stopping;
    // Job tasks of this robot whose bodies have not returned yet.
    std::atomic<int> liveTasks{0};
    TaskSlot restartTaskRunning;
    // The job editor's marks that the runs consult, kept by the robot's editor: its program
    // is in step with the run, a call switched the program, its job was edited.
    bool editRunSynced() const;
    bool editCallSwitched() const;
    bool jobEditUsed() const;

    std::list<std::unique_ptr<Command>> noFileCommands;
    AtomicShared<JobRunProgram> currentProgram;  // replaced by the start while other tasks read it
    std::shared_ptr<JobRunProgram> fileProgram;
    std::shared_ptr<JobRunProgram> noFileProgram;
    JobStartRequest startRequest;

    std::shared_mutex localPthreadLock;
    std::map<std::string, std::shared_ptr<JobRun>> localPthreads;
    std::shared_mutex globalPthreadLock;
    std::map<std::string, std::shared_ptr<JobRun>> globalPthreads;
    // Global programs loaded by the checks of PTHREAD_START, under globalPthreadLock.
    std::list<std::shared_ptr<JobRun>> globalPthreadRecords;

    // The robot's global positions G001..G999 and their file writer.
    GlobalPositionStore globalPositions;

    // Breakpoint and current-run record of the robot, written as lines are shown.
    RunBreakpoint getBreakpoint() const;
    void setBreakpoint(const RunBreakpoint& point);
    // A settings change the paused job cannot go on under: its next start begins afresh
    // instead of from the breakpoint, until the run state is cleared.
    void blockBreakpointContinue() { m_breakpointBlocked.store(true); }
    bool breakpointContinueBlocked() const { return m_breakpointBlocked.load(); }
    std::pair<std::string, int> getCurrentRun() const;
    void setCurrentRun(const std::string& jobName, int line);
    // Line history outside teach mode, oldest first.
    std::vector<std::pair<std::string, int>> runLineHistory() const;
    void clearRunLineHistory();
    size_t lagRecordCount() const;
    size_t lineDoneQueueSize() const;

protected:
    // Robot states the start checks consult that the robot object does not keep itself;
    // tests and the craft modules override them.
    virtual bool robotTypeChosen();
    virtual bool servoMapValid();
    virtual bool inDragMode() { return ProcessHooks::get().inDragMode(robotNumber); }
    virtual int quickStopTriggered();  // the triggered stop's number, 0 none
    virtual int safeScreenState();  // the interrupted curtain's number, 0 none
    virtual bool collisionTriggered();  // a drive collision not yet cleared
    virtual bool robotSafePosition() { return remoteHooks().checkRobotSafePos(robotNumber - 1); }
    virtual bool modbusConnected() { return remoteHooks().isModbusConnected(); }
    // The arc-welding module's arc sequence is under way (speed changes wait for it).
    virtual bool arcSequenceBusy() { return ProcessHooks::get().arcSequenceBusy(robotNumber); }
    // Pause between the self-start's checks of the operating mode.
    virtual int selfStartPollMs() { return 50; }
    virtual void startSelfStartJob(const JobStartRequest& request);
    // Robot operations the runs ask for.
    virtual void servoOn();
    virtual void servoOff();
    virtual void mainProgramFirstLineIoOutput(const std::string& name, int line);
    // Milliseconds before a start may go on, counted from the last servo-on request.
    virtual int startDelayMs();
    // Prepares a single step's run context with the program as the job editor holds it;
    // false when the editor does not hold that job or the run refuses it. reused: the run
    // context already holds the editor's program.
    virtual bool loadStepProgram(JobRun& run, const std::string& name, bool& reused);

private:
    struct LagRecord {
        int line;
        int count;
    };

    JobRun* executingRun() const;
    int shownLineIndex(const JobRun& run) const;
    void waitStartDelay();
    void setPlanFromActual();
    void pauseBookkeeping();
    void pauseAllLocal();
    void refuse(int status, const JobStartRequest& request, int code, bool withRobot = true);
    // A run that does not start: the starter's status, the pendant's message and the log's
    // text (formatted with the robot number); the servo goes off and the run quits.
    void abandonRun(int status, int code, const char* logText);
    // The main job did not open: the starter's status, the pendant's message and the log.
    void reportOpenFailed(const std::string& name);
    // Set from the start until the run's check has passed: the job is reported stopped, so a
    // job that its check refuses never shows as running.
    std::atomic<bool> startUnchecked{false};
    // Set while a run task winds up, from the end of its run to its last step.
    std::atomic<bool> runEnding{false};
    // A start now would be refused as coming before the last run has ended: the stopped
    // status waits until a start is taken.
    bool lastRunEnding() const;
    std::shared_ptr<JobRun> makeRun(const std::string& suffix) const;
    // Creates the task of a slot marked as starting beforehand (so the task's own clearing
    // is never undone) and puts its handle there unless the task has cleared it already;
    // null when it could not be created.
    void launchTask(TaskSlot& slot, const TaskInfo& record, TaskEntry entry, int a, int b);
    enum class TeachMoveKind { DIRECT, LINEAR };
    // An arc or spline launch (see startTeachMoveArcTask, startTeachMoveSplineTask).
    struct MotionTaskSpec {
        bool spline = false;
        const double* mid = nullptr;
        const double* end = nullptr;
        const double* splinePoints = nullptr;
        int count = 0;
        SpeedSet path, orientation;
        int coordType = 1;
        int unit = 1;
        bool fullCircle = false;
        int circleMode = 0;
        MoveWords words;
    };
    int startTeachMovePathTask(MotionTaskSpec spec);
    int launchTeachMove(TeachMoveKind kind, const double* values, int count, const SpeedSet& s1, const SpeedSet& s2,
                        int coordType, int unit, const MoveWords& words);
    bool buildNoFileRun(JobRunProgram& holder);
    void queueAppendList(const std::list<std::unique_ptr<Command>>& commands);
    void abortAppendRun();
    static void serveAppendDone(void* job, const void* detail, int value);
    void endRunTask(bool fileRun);
    // A line-done report of the run mode for the post-treatment task; one made on the cycle
    // is checked against a cancelled run when it is taken.
    struct LineDoneRecord {
        int count;
        bool fromCycle;
    };
    void postLineDone(const LineDoneRecord& record);
    bool popLineDone(int& count);
    void clearLineDone();
    // A report goes on unless the run is cancelled (logged then).
    bool acceptDoneReport(int count);
    // Shows the teach-mode reports the cycle recorded; m_teachReportMutex held.
    void deliverCycleTeachReports();
    // Bodies of the operations the cycle hands to the helper task, and their serve functions.
    int restartOperation(Robot* robot, bool onCycle);
    // Waits while a pause's stop still brings the robot to rest (bounded by the stop ramp and
    // some seconds); false when it did not end in that time.
    bool waitForPauseRest(Robot& robot);
    // The same for a pause on the way back to the break position.
    bool waitForContinueRest(Robot& robot);
    // A continue that could not be taken: the operator is told why (the servo, a stop that did
    // not come to rest in time, or a robot held where the job cannot go on from).
    void refuseContinue(const Robot* robot, bool atRest);
    void resumeLocalPthreads();
    static void serveCycleTeachReports(void* job, const void* detail, int value);
    static void serveServoOn(void* job, const void* detail, int value);
    static void serveResumeLocalPthreads(void* job, const void* detail, int value);
    void handOffFromCycle(void (*serve)(void*, const void*, int));
    bool popLagIfAt(int lineIndex, int& count);
    static int64_t clockTicks();
    void sendJson(int code, const std::string& text);

    std::weak_ptr<Robot> m_robotWeak;
    std::shared_ptr<Robot> m_robot;
    mutable std::mutex m_robotMutex;

    // Written by the cycle as well: fixed rings. A full ring drops the report and counts it.
    BoundedRing<LineDoneRecord, 1024> m_lineDone;
    BoundedRing<int, 256> m_cycleTeachDone;
    std::atomic<uint64_t> m_droppedDoneReports{0};
    // Teach-mode reports are shown one at a time, in the order they were made; a report
    // made while one is shown (the return from a called job) is shown at once, inside it.
    std::recursive_mutex m_teachReportMutex;
    int m_teachReportDepth = 0;  // under m_teachReportMutex
    mutable std::mutex m_lagMutex;
    std::deque<LagRecord> m_lagSendDoneMsgQue;
    mutable std::mutex m_historyMutex;
    std::list<std::string> m_historyNames;
    std::list<int> m_historyLines;
    mutable std::mutex m_breakpointMutex;
    RunBreakpoint m_breakpoint;
    std::atomic<bool> m_breakpointBlocked{false};
    std::string m_currentRunName;
    int m_currentRunLine = 0;
    std::string m_mainProgramName;

    // Run contexts whose background task has not returned yet: never two tasks on one.
    std::mutex m_pthreadTaskMutex;
    std::vector<const JobRun*> m_pthreadTasks;
    mutable std::mutex m_selfStartMutex;
    bool m_selfStartNameSet = false;
    std::string m_selfStartName;
    friend struct PthreadTaskArg;

    uint64_t paceMarkMs = 0;
    int paceCount = 0;
    std::atomic<uint64_t> m_lastServoOnMs{0};
    int m_cyclesRun = 0;
};

// Job managers by robot number - 1, and the current robot's.
extern std::array<std::shared_ptr<RobotJob>, 4> robotJobs;
extern std::shared_ptr<RobotJob> curRobotJob;
// The live job manager of robot 1..4, or null.
std::shared_ptr<RobotJob> getRobotJob(int robot);

// Creates the job manager and the robot of one slot from its set-up, links them and loads
// their files (not when the set-up says no set-up). forceVirtual builds a robot without
// servos.
void createNewRobot(std::shared_ptr<Robot>& robotSlot, std::shared_ptr<RobotJob>& jobSlot, const RobotSlotSetup& setup,
                    bool forceVirtual);
