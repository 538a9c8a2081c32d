#pragma once
// The task "RobotStatus": the slow companion of the bus cycle. Every 10 ms pass it reads the
// IO-wired deadman switch and turns its changes into pendant deadman commands; every 5th
// pass it refreshes the run states; every 10th the slave and drive checks; every 200th it
// logs the bus cycle-time statistics; and it drives each robot's continue-run output. Each
// pass also writes the log lines the bus cycle kept and turns its quick-stop events into
// their texts and callbacks.
// Everything that may block runs here, never in the cycle. The task runs on the CPU the bus
// cycle is pinned to: it reads what the cycle has just written (drive images, robot states),
// which there is still in the caches, and it wakes a CPU that is awake every millisecond
// anyway; below the cycle's priority it never delays a cycle.
#include <atomic>
#include <cstdint>

class SlaveManager;

// The conversions the kinematics counted as failed, in the log at most once per interval:
// a target out of reach fails in every bus cycle that asks for it, and the cycle writes nothing.
class KinFailureReporter {
public:
    explicit KinFailureReporter(int64_t intervalMs = 10000) : m_intervalMs(intervalMs) {}
    // Logs one line when failures were counted since the last line and the interval has passed
    // since it (nowMs on a steady clock); true when it logged.
    bool poll(int64_t nowMs);
    // Failures were counted since the last line (a poll may log): the status pass reads the
    // clock only then.
    bool pending() const;

private:
    int64_t m_intervalMs;
    uint64_t m_reported = 0;
    int64_t m_lastLineMs = 0;
    bool m_logged = false;
};

// The IO and bus figures the task reads; installed by the IO layer and the bus layer
// (none: inputs read 0, outputs go nowhere, no cycle times).
class RobotStatusPorts {
public:
    virtual ~RobotStatusPorts() = default;
    virtual int readDigitalInput(int port) = 0;
    virtual void writeDigitalOutput(int port, int value) = 0;
    // Bus cycle times in µs; false when the bus gives none.
    virtual bool jobTimes(int& curr, int& min, int& max, int& avg) = 0;
    // The CPU the bus cycle is pinned to; -1 when it is not pinned.
    virtual int cycleCpu() { return -1; }
};

// The instance must outlive the task; nullptr uninstalls.
void installRobotStatusPorts(RobotStatusPorts* ports);

class IRemoteHooks;

class RobotStatusTask {
public:
    // slaves null: the process-wide slave manager.
    explicit RobotStatusTask(SlaveManager* slaves = nullptr);

    // One pass without its sleep.
    void pass();
    // Sleeps 10 ms before each pass until *stop is set (forever with no flag).
    void run(const std::atomic<bool>* stop);

    int passCount() const { return m_passCount; }
    int cycleTimeCount() const { return m_cycleTimeCount; }
    bool panicCleared() const { return m_panicCleared; }

private:
    void checkDeadman();
    void refreshRunStates();
    void checkSlaves();
    // The continue-run output of every robot: its job may be resumed from its breakpoint.
    void updateContinuableOutputs(IRemoteHooks& remote);

    // Beside the bus cycle, once it is pinned; again when it moves.
    void followCycleCpu();

    SlaveManager* m_slaves;
    KinFailureReporter m_kinFailures;
    int m_cpu = -1;  // the CPU the task is pinned to, -1 none
    bool m_pinRefused = false;
    int m_passCount = 0;
    int m_cycleTimeCount = 0;
    bool m_panicCleared = false;
};

// Body of "RobotStatus" (never returns) and its start.
void* robotStatusTask(void* arg);
bool startRobotStatus();
