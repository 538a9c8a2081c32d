#pragma once
// The controller's heartbeat: the one call made per bus cycle (by the EtherCAT job task, or
// by the simulated-drive task when there is no bus) that steps every configured robot and
// feeds the dynamics functions with that cycle's joint position.
#include <atomic>

class Robot;

// What the cycle asks of the dynamics module; installed by that module (none: no hooks).
class CycleDynamics {
public:
    virtual ~CycleDynamics() = default;
    virtual int recordingMode() const = 0;  // 0 off
    virtual bool collisionDetect() const = 0;  // "Dynamic"."switch"
    virtual bool collisionRestart() const = 0;  // "Dynamic"."restrart_switch"
    virtual bool torqueFeedback() const = 0;  // "Dynamic"."torq_feedback"
    virtual bool identificationRunning() const = 0;
    virtual bool dragTeaching() const = 0;
    virtual void recordCycleData() = 0;
    virtual void sampleJointPos(int window) = 0;
    virtual int sampleCount(int window) const = 0;
    virtual void calcJointVelAcc() = 0;
    // The torque feed-forward of the robot (1-based) into out (six values); false: none, the
    // drives get 0.
    virtual bool feedForwardTorque(int /*robot*/, double* /*out*/) { return false; }
    // Once per pass over the robots, after every robot was stepped.
    virtual void cycleDone() {}
};

// The instance must outlive every cycle that can see it; nullptr uninstalls.
void installCycleDynamics(CycleDynamics* dynamics);
CycleDynamics* cycleDynamics();

// Steps every robot once; always 0.
int robotCycleCallback();

// Body of "SimulateRobotRun": the callback, then a sleep of the control cycle, until *stop
// is set (forever with no flag). The task entry passes no flag.
void simulateRobotRunLoop(const std::atomic<bool>* stop);
void* simulateRobotRunTask(void* arg);
// Starts "SimulateRobotRun".
bool startSimulateRobotRun();

// Hands the bus layer its cycle callback (the robot step) and its log sink before the master
// starts.
void registerEcMasterCallbacks();
