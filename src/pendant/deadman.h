#pragma once
// Deadman switch supervision: in teach mode the current robot's servo is on only while the
// operator holds the enabling switch. A press arms servo-on on the task ServoOn, a release
// servo-off (with job stop) on the task ServoOff; two arming flags make each press and each
// release act once however often the event repeats. Also the end of the jog keep-alive.
#include <semaphore.h>

#include <atomic>
#include <mutex>

#include "foundation/tasks/task_slot.h"

constexpr int CMD_DEADMAN_STATE = 0x2303;
constexpr int SERVO_ON_DONE_WAIT_MS = 50;
constexpr int JOG_FINISH_POLL_MS = 500;

class DeadmanSupervisor {
public:
    static DeadmanSupervisor& get();

    // Start the tasks ServoOn and ServoOff once; false when a task could not be started.
    bool startServoOnTask();
    bool startServoOffTask();

    // Deadman pressed: the first press after arming asks ServoOn for the servo.
    void deadmanOnHandle();
    // Deadman released: asks ServoOff when a servo-on completed within 50 ms, else re-arms
    // the release so that a repeated release event tries again.
    void deadmanOffHandle();
    // The pendant's own deadman event (teach mode): a release acts once per arming and marks
    // the switch off, a press clears that mark and asks for the servo.
    void pendantEvent(bool pressed);
    // Where the deadman is read from: the pendant (0) or two inputs (1, with their ports).
    void setMode(int mode, int portOne, int portTwo);
    // The jog keep-alive ran out: stop the current robot's jog.
    void giveSemForJog(int value);

    // Task bodies; they end only when their semaphore fails.
    void manServoOn();
    void lptServoOff();

    // Completed servo-on and servo-off sequences (for supervision and tests).
    int servoOnCount() const { return m_servoOns.load(); }
    int servoOffCount() const { return m_servoOffs.load(); }

    DeadmanSupervisor(const DeadmanSupervisor&) = delete;
    DeadmanSupervisor& operator=(const DeadmanSupervisor&) = delete;

private:
    DeadmanSupervisor();
    sem_t m_servoOnRequestSem;
    sem_t m_servoOnDoneSem;
    sem_t m_servoOffRequestSem;
    std::mutex m_startMutex;
    // Each task is started once and runs as long as the process.
    TaskSlot m_servoOnTask;
    TaskSlot m_servoOffTask;
    std::atomic<int> m_servoOns{0};
    std::atomic<int> m_servoOffs{0};
};

// {"deadman": 1} while a press has been taken and not yet undone by a servo-off, else 0.
int deadmanStateValue();

// Start-up entries: the tasks ServoOn and ServoOff of the process-wide supervisor.
bool startServoOnTask();
bool startServoOffTask();
void deadmanOnHandle();
void* Man_servoOn(void* arg);
void* LPT_servoOff(void* arg);
