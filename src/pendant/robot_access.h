#pragma once
// What the pendant link and the dispatcher ask of the robots, their job managers and the
// remote link, by 1-based robot number, one role per interface. The start-up installs an
// implementation over the robot table; until then (and for a number without a robot) every
// query answers as if no robot existed and every action does nothing. Tests install a
// recorder.
#include <string>

#include "foundation/log/stand_in.h"
#include "kinematics/robot_type.h"
#include "robot/job_link.h"

namespace Json {
class Value;
}

// What one robot and its job manager are made of, read together; the defaults are those of
// a number without a robot.
struct RobotFacts {
    bool exists = false;  // the robot
    bool jobExists = false;  // its job manager
    int axisNum = 0;
    int externalAxisNum = 0;
    bool servoMapValid = true;
};

// What one robot and its job are doing now, read together (the words polled while waiting).
struct RobotStatus {
    int servoState = 0;  // 0 stop, 1 ready, 2 error, 3 running
    int runState = 0;  // 0 power off, 1 stopped, 2 running, 3 paused, 4 servo error
    int jobRunStatus = JOB_STOPPED;
    int motionKind = 0;  // 1 while a job's motion runs, 2 while a jog motion is computed
    bool jogFinished = true;  // no jog motion is being computed or output
};

// What the robot is and does.
class IRobotState {
public:
    virtual ~IRobotState() = default;
    virtual RobotFacts robotFacts(int /*robot*/) { return RobotFacts(); }
    virtual RobotStatus robotStatus(int /*robot*/) { return RobotStatus(); }
    virtual RobotType robotType(int /*robot*/) { return R_NULL; }
};

// Servo on / off as the deadman switch does it, and the run state it leaves.
class IRobotPower {
public:
    virtual ~IRobotPower() = default;
    virtual void manBeg(int /*robot*/) {}
    virtual void manEnd(int /*robot*/) {}
    virtual void setRunState(int /*robot*/, int /*state*/) {}
};

// Pause and clear of the robot's job.
class IJobControl {
public:
    virtual ~IJobControl() = default;
    virtual void jobStop(int /*robot*/) {}
    virtual void jobClear(int /*robot*/) {}
    virtual void jobClearRunStatus(int /*robot*/) {}
    // Marks every local background program of the robot's job as paused.
    virtual void pauseLocalBackgroundPrograms(int /*robot*/) {}
};

// Reports made when a pendant connects.
class IConnectReports {
public:
    virtual ~IConnectReports() = default;
    virtual void checkServoMapError(int /*robot*/) {}
    virtual void reportServoNotOpOnConnect() {}
    virtual void reportServoError(int /*robot*/) {}
    // The crafts' lasting conditions (a welder in fault).
    virtual void reportCraftConditions() {}
};

// The remote link.
class IRemoteLink {
public:
    virtual ~IRemoteLink() = default;
    virtual bool isModbusConnected() { return false; }
    virtual void modbusWriteMessageText(const std::string& /*text*/) {}
};

class PendantRobots : public IRobotState,
                      public IRobotPower,
                      public IJobControl,
                      public IConnectReports,
                      public IRemoteLink {};

// Installs the implementation (nullptr: back to the inert default). It must outlive its use.
void installPendantRobots(PendantRobots* robots);
// The installed implementation, or the inert default; never null.
PendantRobots& pendantRobots();
// The current robot's number (1-based) from the controller state.
int currentRobotNumber();
