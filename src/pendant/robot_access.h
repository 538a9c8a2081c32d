#pragma once
// What the pendant link and the dispatcher ask of the robots, their job managers and the
// remote link, by 1-based robot number. The start-up installs an implementation over the
// robot table; until then (and for a number without a robot) every query answers as if no
// robot existed and every action does nothing. Tests install a recorder.
#include <string>

#include "robot/job_link.h"

namespace Json {
class Value;
}

class PendantRobots {
public:
    virtual ~PendantRobots() = default;

    // --- Robot and job manager ---
    virtual bool robotExists(int /*robot*/) { return false; }
    virtual bool jobExists(int /*robot*/) { return false; }
    virtual int robotType(int /*robot*/) { return 0; }
    virtual int robotAxisNum(int /*robot*/) { return 0; }
    virtual int externalAxisNum(int /*robot*/) { return 0; }
    // Servo on / off as the deadman switch does it.
    virtual void manBeg(int /*robot*/) {}
    virtual void manEnd(int /*robot*/) {}
    // 0 stop, 1 ready, 2 error, 3 running.
    virtual int servoState(int /*robot*/) { return 0; }
    // No jog motion is being computed or output.
    virtual bool jogFinished(int /*robot*/) { return true; }
    // No pendant jog is active.
    virtual bool jogStopped(int /*robot*/) { return true; }
    virtual void setJogStopped(int /*robot*/, bool /*stopped*/) {}
    // 1 while a job's motion runs, 2 while a jog motion is computed, 0 otherwise.
    virtual int motionKind(int /*robot*/) { return 0; }
    // 0 power off, 1 stopped, 2 running, 3 paused, 4 servo error.
    virtual int runState(int /*robot*/) { return 0; }
    virtual void setRunState(int /*robot*/, int /*state*/) {}
    // JobRunStatus of the robot's job.
    virtual int jobRunStatus(int /*robot*/) { return 0; }
    virtual void jobStop(int /*robot*/) {}
    virtual void jobClear(int /*robot*/) {}
    virtual void jobClearRunStatus(int /*robot*/) {}
    // Marks every local background program of the robot's job as paused.
    virtual void pauseLocalBackgroundPrograms(int /*robot*/) {}

    // --- Reports made when a pendant connects ---
    virtual bool servoMapValid(int /*robot*/) { return true; }
    virtual void checkServoMapError(int /*robot*/) {}
    virtual void reportServoNotOpOnConnect() {}
    virtual void reportServoError(int /*robot*/) {}

    // --- Remote link ---
    virtual bool isModbusConnected() { return false; }
    virtual void modbusWriteMessageText(const std::string& /*text*/) {}
};

// Installs the implementation (nullptr: back to the inert default). It must outlive its use.
void installPendantRobots(PendantRobots* robots);
// The installed implementation, or the inert default; never null.
PendantRobots& pendantRobots();
// The current robot's number (1-based) from the controller state.
int currentRobotNumber();
