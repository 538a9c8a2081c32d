#pragma once
// The robot's external-axis following: the flags that the follow instructions, the follow
// task "CallMoveFollow" and the cycle side poll, the follow values the task queues for the
// cycle, and the TCP linear speed that the tasks "CalcLinearVel" and "SetLinearVelToVar"
// keep. Flags and the two speed values are single words written by one side and polled by
// the other, hence atomics; the queues are handed over through the drained flags: the task
// fills them and clears the flags, the cycle side sets the flags once it has output them.
#include <array>
#include <atomic>
#include <deque>
#include <mutex>

struct FollowState {
    // Follow values produced by the follow task since the buffers were last cleared.
    std::atomic<int> followPointCount{0};
    // External-axis sync group that follows, 0-based.
    std::atomic<int> followGroup{0};
    // The follow task restarts its buffers when it sees this and clears it.
    std::atomic<bool> followRestart{false};
    // The follow task runs: set by its start, cleared by the task when it ends.
    std::atomic<bool> followRunning{false};
    // Asks the follow task to end; set only while followRunning (requestFollowEnd).
    std::atomic<bool> followEndRequest{false};
    std::atomic<bool> linearVelRunning{false};
    std::atomic<bool> linearVelToVarRunning{false};
    // A paused job resumed; the follow task takes it and clears it.
    std::atomic<bool> followResume{false};
    std::atomic<bool> followDrainedA{true};
    std::atomic<bool> followDrainedB{true};

    // A stop of the robot asks the follow for an immediate ramp-down.
    std::atomic<bool> followDecelRequest{false};
    // Current follow speed (follow-axis units per second) and its change per millisecond.
    std::atomic<double> followSpeed{0.0};
    std::atomic<double> followAcc{0.0};

    // Follow values for the cycle: start, run and stop queue of the speed and gear modes (A,
    // output while the robot runs) and of the constant-speed mode (B, output while it is
    // idle). The start queue is being output, the run queue holds the next block, the stop
    // queue the ramp-down. Guarded by queueLock, which the follow task holds only to publish
    // a block it built aside and the cycle only tries (it never waits).
    std::mutex queueLock;
    std::deque<double> followStartA, followRunA, followStopA;
    std::deque<double> followStartB, followRunB, followStopB;
    // Values a follow calculation prepares for the way back after a stop: the idle output
    // takes them once its start queue runs out while followRestart is set.
    std::deque<double> followRestartB;
    // The last follow value output per external axis.
    std::array<std::atomic<double>, 12> followPos{};

    // Last measured TCP speed (mm/s, 0 when not measured) and its change per millisecond.
    std::atomic<double> linearVel{0.0};
    std::atomic<double> linearAcc{0.0};
};

// One sample of the linear-speed measurement: the TCP position (mm) at a clock reading (ms).
struct LinearVelSample {
    bool valid = false;
    double x = 0.0, y = 0.0, z = 0.0;
    long long timeMs = 0;
};

// One round of the measurement. Not measuring (teach mode, job not running): the speed is 0
// and the previous sample is forgotten. Otherwise the first sample only primes; each later
// one sets speed and acceleration from the distance to the previous sample. A clock that
// stands still or went back gives no speed: the sample is only kept as the new previous one.
void updateLinearVel(FollowState& s, LinearVelSample& prev, bool measuring, const LinearVelSample& now);
