#pragma once
// The dynamics of robot 1: the settings of the "Dynamic" section of its model file, the
// per-cycle joint sampling, the model torque, collision detection with its automatic restart
// and the torque feed-forward. One process-wide object, shared without locks: every flag and
// counter is a single value written by one side and polled by the other.
#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dynamics/dynamics_base.h"
#include "foundation/tasks/task_wake.h"

class Robot;

// A switch whose setting wakes the task that serves it.
class WakingFlag {
public:
    explicit WakingFlag(TaskWake& wake) : m_wake(wake) {}
    bool load() const { return m_value.load(); }
    void store(bool on)
    {
        m_value.store(on);
        if (on) m_wake.notify();
    }
    bool exchange(bool on)
    {
        const bool was = m_value.exchange(on);
        if (on) m_wake.notify();
        return was;
    }

private:
    std::atomic<bool> m_value{false};
    TaskWake& m_wake;
};

class Dynamics : public dynamicsBase {
public:
    // Per-joint state of one run of the detection task.
    struct DetectState {
        bool armed[JOINTS] = {true, false, false, false, false, false};
        int holdCount[JOINTS] = {};
        int lastSign[JOINTS] = {};
        int hitCount[JOINTS] = {};
    };
    static constexpr int HOLD_CHECKS = 200;
    static constexpr int HITS_FOR_COLLISION = 8;
    static constexpr int MIN_SEGMENT_POINTS = 1000;

    // Built from the model file's content (an empty value gives zeros and false).
    Dynamics(const Json::Value& modelFile, int axisCount);
    ~Dynamics() override = default;

    static Dynamics* instance() { return s_instance.load(std::memory_order_acquire); }
    // When the current robot is robot 1: creates the object once and starts the tasks of the
    // switches that are on; otherwise 0x4345 to the pendant and the log.
    static void initDynamics();

    // Settings readers of the model file.
    bool readTorqFeedback(const Json::Value& modelFile);
    void readColliDetecThreshold();
    void readColliDetecThreshold(const Json::Value& modelFile);
    void startCollisionTasks();

    bool isCollisionSwitchOn() const { return m_collisionSwitch.load(); }
    bool isRestartSwitchOn() const { return m_restartSwitch.load(); }
    bool isTorqFeedbackOn() const { return m_torqFeedback.load(); }
    bool isTestRunActive() const { return m_testRunActive.load(); }
    bool isDragActive() const { return m_dragActive.load(); }
    int isCycleRecording() const { return m_cycleRecording.load(); }
    int getRunSampleCount() const { return m_runSampleCount.load(); }
    int getPauseSampleCount() const { return m_pauseSampleCount.load(); }
    int sampleCount(int kind) const;
    bool isCollided() const { return m_collided.load(); }

    // Cycle side: robot 1's next planned point (kinds 0, 1) or actual position (kind 2).
    void sampleJointPos(int kind);
    // The window takes six joint angles in degrees.
    void sampleJointValues(int kind, const double* degrees);
    void calcJointVelAcc(double cycleSeconds);
    void calcJointVelAcc();
    // Model torques while feed-forward or detection is on, else the drives' torques.
    void getJointTorque(double out[6]);

    // Servo off.
    void resetJointSamples();
    void resetCollisionState();

    // One evaluation of tau = Y * beta at the window's middle sample for the robot type (1 or
    // 7; any other leaves the regressor as it is), with the measured torques given.
    void evaluateModel(int robotType, const double measured[6]);
    // One check of the detection task while the job runs (steps after the run-sample test):
    // the joint (1-based) found collided, or 0.
    int collisionCheck(DetectState& state, int pointsOutput);
    // One check of the restart task: true when every joint agrees with the model again.
    bool restartCheck();
    // After a collision was reported.
    void markCollided(DetectState& state);

    // The identification trajectory's size and speed; each change asks for a new safety check.
    void setTraSize(double v)
    {
        m_traSize.store(v);
        m_identRunDone.store(false);
    }
    void setTraVel(double v)
    {
        m_traVel.store(v);
        m_identRunDone.store(false);
    }
    double getTraSize() const { return m_traSize.load(); }
    double getTraVel() const { return m_traVel.load(); }
    bool isIdentRunDone() const { return m_identRunDone.load(); }
    void setZRange(double zMax, double zMin)
    {
        m_trajZMax.store(zMax);
        m_trajZMin.store(zMin);
    }
    double getZMax() const { return m_trajZMax.load(); }
    double getZMin() const { return m_trajZMin.load(); }
    // Identified when at most 5 of the 89 gravity, friction and base parameters are zero.
    bool checkIdentified() const;

    // For switching from the tests and the pendant's readers.
    void setSwitches(bool collision, bool restart);

    // --- Identification of the base parameters (task "Dynamic_Identity") ---
    static constexpr int IDENTIFY_PASSES = 10;
    // Mode 1 the trajectory safety check, 10 the identification; started only while the
    // current robot's servo is ready and no identification runs.
    bool startIdentifyTask(int mode);
    void identifyBeta(int mode);
    // Stop requests count only while an identification runs.
    void setIdentifyStop(int v)
    {
        if (m_identifyRunning.load() != 0) m_identifyStopRequest.store(v);
    }
    bool isIdentifying() const { return m_identifyRunning.load() != 0; }
    bool isGravityIdentRunning() const { return m_gravityIdentRunning.load(); }
    void getIdentifyError(double out[60]) const;
    // The teach-mode linear move takes the pending excitation trajectory (degrees per axis).
    bool takeIdenTrajectory(int robotType, std::vector<std::vector<double>>& degrees);
    // Cycle side: one sample of robot 1's angles and torques while the recording is on. The
    // buffers are reserved before the recording starts, so the cycle never allocates.
    void recordCycleData();
    // Samples recorded in the current pass.
    int cycleSampleCount() const { return static_cast<int>(m_cycleSamples.load()); }

    // --- Torque drag teaching (drag_teach.cpp) ---
    void setDragActive(bool on) { m_dragActive.store(on); }
    // Called with the drag flag set: robot 1 only, identified, then the drive check and the tasks.
    static void startDragTeach();
    void startDragTasks();
    // The drag settings of the model file; the speed limit also goes to the drives.
    void readDragParam();
    // One computation of the compensation torques from the drag window.
    void calcDragTorque();
    double dragTorque(int joint) const { return m_dragTorque[joint].load(); }
    int dragSampleCount() const { return m_dragSampleCount.load(); }

    // --- Drag-path recording and files (drag_paths.cpp) ---
    // Starts the sampler; false (nothing started) while one runs.
    bool startSaveTorqTask();
    void sampleDragPath();
    void stopSaveTorq(bool on) { m_stopSaveTorq.store(on); }
    bool isSavingTorq() const { return m_savingTorq.load(); }
    bool hasRecord() const { return m_recordingDrag.load(); }
    // Empty name: the recording is discarded.
    void saveDragTraj(const std::string& name);
    void listDragTraj(int* count, std::vector<std::string>& names) const;
    void deleteDragTraj(const std::string& name);
    std::vector<double> dragSamples() const;
    // The samples of a path file into values; false (with its message sent) when the name or
    // the file is refused.
    bool loadDragTraj(const std::string& name, std::vector<double>& values) const;
    void clearRecording();

private:
    static std::atomic<Dynamics*> s_instance;
    static void* dragModeEntry(void* self);
    static void* dragTorqueEntry(void* self);
    void dragInCSTMode();
    void dragTorqueLoop();
    // One pass of the drag-mode task over the joints; false when drag ended in it.
    bool dragModePass(int& first, int& end);
    // A compensation beyond a drive's most torque is written held at it, with its sign; false,
    // with nothing written, when one is not a number: drag then ends.
    bool writeDragTorques(int first, int end);
    void endDragTeach(int first, int end);
    static void* saveTorqEntry(void* self);
    static void* collisionDetectEntry(void* self);
    static void* collisionRestartEntry(void* self);
    static void* modelTorqueEntry(void* self);
    void collisionDetectLoop();
    void collisionRestartLoop();
    void modelTorqueLoop();
    // Collision detection, feed-forward or the identification's test run needs the model torque.
    bool modelTorqueWanted() const;
    void readSwitches(const Json::Value& modelFile);

    // Identification steps (identification_run.cpp).
    static void* identifyBetaEntry(void* args);
    enum class AbortKind { J, P, R, T, B, S };
    void abortIdentify(AbortKind kind, Json::Value& message);
    void restoreJogSpeed();
    bool identMove(int moveType, const double joints[JOINTS], double speed, bool checkStop);
    void stepAbort();
    bool moveToIdentifyStart();
    bool runTestTrajectory();
    bool runGravityTrajectory();
    bool waitRunEnd(int pollMs, bool abortOnStop);
    bool atMoveTarget() const;
    void sleepSinceStart(unsigned ms);
    bool runGuard(bool withStop) const;
    bool motionCheck() const;
    bool pollWhileRunning(bool checkMode);
    bool startPosition(Json::Value& message);
    void modeSafetyCheck(Json::Value& message);
    int identifyRefusal() const;
    void modeIdentify(Json::Value& message);
    void clearCycleRecording();
    void clearTestRecords();
    void setBeta(const double beta[BETA_SIZE]);
    // Gravity and friction run (gravity_run.cpp).
    bool startGravityIdentifyTasks();
    static void* gravityRunEntry(void* self);
    static void* identRecorderEntry(void* self);
    void recordIdentSamples();
    void idenTorqGAndTorqF();
    void gravityAbort();
    bool gravityMove(const double target[7], int speed, int jog, int* startBound, int* endBound, bool checkLink);

    std::atomic<int> m_identifyRunning{0};
    std::atomic<bool> m_identifyTask{false};  // the task exists (its buffers are its own)
    // The report that ends a run (a finish, the abort or a message code), sent by the task once
    // the run has ended: a request the report prompts then finds no run. The task's own.
    struct IdentifyEndReport {
        uint16_t command = 0;
        Json::Value value;
        int messageCode = 0;
    };
    IdentifyEndReport m_identifyEnd;
    void reportAtEnd(uint16_t command, const Json::Value& value);
    void messageAtEnd(int code);
    std::atomic<int> m_identifyStopRequest{0};
    std::atomic<double> m_savedJogSpeed{0.0};
    std::atomic<bool> m_gravityIdentRunning{false};
    std::atomic<bool> m_idenTrajRequest{false};
    std::atomic<int64_t> m_startAskedMs{0};  // when the last identification move's start was asked
    double m_moveTarget[JOINTS] = {};  // the last identification move's joints; the task's own
    double m_savedBeta[BETA_SIZE] = {};
    double m_passMaxError[JOINTS] = {};
    double m_identifyError[60] = {};
    std::vector<double> m_cycleJointPos;
    std::vector<double> m_cycleJointTorque;
    std::atomic<size_t> m_cycleSamples{0};
    std::atomic<size_t> m_cycleCapacity{0};
    // The model's beta and the test records are shared with the torque task.
    mutable std::mutex m_modelLock;
    std::mutex m_identQueueLock;
    std::vector<double> m_identJointQueue;
    std::vector<double> m_identTorqueQueue;
    std::atomic<int> m_identSampleCount{0};
    int m_gfWindowBounds[16] = {};

    int m_axisCount = 0;
    // The torque task sleeps here while no switch of its own is on.
    TaskWake m_torqueWake;
    WakingFlag m_testRunActive{m_torqueWake};
    std::vector<double> m_testModelTorque;
    std::vector<double> m_testMeasTorque;
    std::atomic<int> m_cycleRecording{0};
    std::atomic<bool> m_collided{false};
    WakingFlag m_collisionSwitch{m_torqueWake};
    std::atomic<bool> m_collisionTaskRunning{false};
    std::atomic<bool> m_torqueTaskStarted{false};
    std::atomic<int> m_runSampleCount{0};
    double m_torqMeasuredCopy[JOINTS] = {};
    std::atomic<bool> m_restartTaskRunning{false};
    std::atomic<bool> m_restartSwitch{false};
    std::atomic<int> m_pauseSampleCount{0};
    std::atomic<bool> m_dragActive{false};
    // A compensation held at a drive's most torque was reported in this drag.
    std::atomic<bool> m_dragTorqueHeldReported{false};
    std::atomic<int> m_dragSampleCount{0};
    double m_jointVelLimit = 0.0;
    double m_frictionOffset[JOINTS] = {};
    double m_torqF[12] = {};
    double m_axisPara[13] = {};
    WakingFlag m_torqFeedback{m_torqueWake};
    std::atomic<bool> m_dragModeTaskRunning{false};
    std::atomic<bool> m_dragTorqueTaskRunning{false};
    std::atomic<int> m_dragMode{0};
    std::atomic<double> m_dragTorque[JOINTS] = {};
    std::atomic<bool> m_savingTorq{false};
    std::atomic<bool> m_stopSaveTorq{false};
    std::atomic<bool> m_recordingDrag{false};
    mutable std::mutex m_dragSampleLock;
    std::vector<double> m_dragSamples;
    // The drag settings that the pendant changes while the torque task reads them.
    mutable std::mutex m_dragParamLock;
    std::atomic<double> m_traSize{10.0};
    std::atomic<double> m_traVel{10.0};
    std::atomic<bool> m_identRunDone{false};
    std::atomic<double> m_trajZMax{0.0};
    std::atomic<double> m_trajZMin{0.0};
};

// Registers the dynamics with the core: the hooks, the cycle's seam and the pendant codes.
void registerDynamicsHooks();
// The pendant's drag codes (0x7501 to 0x7510).
void registerDragCommands();
