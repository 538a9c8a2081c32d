#pragma once
// The remote-IO control: one pass samples every robot's PLC inputs and turns their edges
// into pendant commands queued on the pendant link's receive queue (run later, in order,
// by the dispatcher); the check side drives the status outputs and tests the safe position.
#include <string>

namespace Json {
class Value;
}
struct IoControl;

// What the control reads of a robot and its job; tests replace it.
struct RemoteRobotState {
    bool exists = false;
    bool hasJob = false;
    int servoState = 0;  // 0 off, 1 ready, 2 error, 3 running
    int externalAxes = 0;
    int robotAxes = 0;
    bool windingDown = false;
    bool quickStopTriggered = false;
    int jobRunStatus = 0;  // 0 stopped, 1 paused, 2 running
    bool fullEnd = false;
    bool jobStoppingOrRestarting = false;
    std::string lastStartName;
    std::string currentRunName;
    int currentRunLine = 1;
};
struct RemoteRobotAccess {
    virtual ~RemoteRobotAccess() = default;
    virtual RemoteRobotState state(int robotIndex);
    // Joint values (7) and external-axis values (5); false when unreadable.
    virtual bool positions(int robotIndex, double* joints, double* sync);
    virtual void quickStopFaultReset(int robotIndex);
    virtual void clearCurrentRunName(int robotIndex);
    // Appends the move to the robot's run without a job file; false when not taken.
    virtual bool fileInstruction(int robotIndex, const Json::Value& instruction);
};
// nullptr restores the robots of the table.
void installRemoteRobotAccess(RemoteRobotAccess* access);
RemoteRobotAccess& remoteRobots();

// Remote-IO control acts now (Modbus link down; remote mode, or teach mode without a
// pendant when switching is allowed).
bool ioControlActive();
// The Modbus slave's link state; none installed reads as down.
void setModbusConnectedProbe(bool (*probe)());

void IOControlInit(IoControl& io);
void initAllIOControl();
// One pass of the control task over every robot (blink phase 0..5).
void ioControlPass(int blinkPhase);
// Starts the control task (once).
void startIoControlTask();
// While remote-IO control is inactive: every record idle with its "posReset" and program
// outputs off, then the check task started and waited for until it found the control active
// again and initialised every record.
void awaitIoControlActivation();
// The check task's poll period and IOControlInit's wait for a job that has not stopped, both
// 1000 ms; tests shorten them.
void setIoControlCheckPeriodMs(int ms);
void setIoControlInitSettleMs(int ms);

// Soft triggers (Modbus).
void setRemoteStartTrigger(IoControl& io, unsigned station);
void setRemoteStopTrigger(IoControl& io);
void setRemotePauseTrigger(IoControl& io);
void setRemotePosResetTrigger(int robotIndex, bool flag);

// Status outputs and checks.
void checkservoErrorStatus(int robotIndex);
void updateRunStatusOutput();
bool checkRobotSafePos(int robotIndex);
bool checkRobotStartPos(int robotIndex);
bool isRobotAtResetPos(int robotIndex);
std::string getStationName(const IoControl& io, int station);

// Remote programs.
void addRemoteProgCount(int robot);
void resetRemoteProgQueue();
bool sendRemoteProgQueueStatus(int robotIndex, Json::Value& reply);
void moveToResetPos(int robotIndex);
void modbuscheckPosResetRobot(int robotIndex);
// The reset move instruction of the record in its JSON form.
Json::Value resetMoveInstruction(const IoControl& io, int externalAxes);
