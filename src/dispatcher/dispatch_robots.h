#pragma once
// What the dispatcher's command groups ask of the robots, their job managers and the process
// modules, by 1-based robot number, beyond what the pendant link needs. The start-up installs
// one implementation over the robot table and the modules present; the default answers as if
// no robot and no module existed. Installing it also installs it for the pendant link.
#include <string>

#include "pendant/robot_access.h"

namespace Json {
class Value;
}
struct JobStartRequest;

// Parameter blocks of the jog settings in a robot's model file.
enum class JogParamKind { JOINT, RECT, SENSITIVITY };

class DispatchRobots : public PendantRobots {
public:
    // --- Servo, modes, coordinates ---
    virtual void requestServoStatus(int /*robot*/, int /*status*/) {}
    // The robot sends its servo status report (0x2003).
    virtual void sendServoStatus(int /*robot*/) {}
    virtual void cancelAppendRun(int /*robot*/) {}
    virtual void setMotionHold(int /*robot*/, int /*hold*/) {}
    virtual void requestJogStop(int /*robot*/) {}
    // Reset-output list of that type enabled for the robot.
    virtual bool checkIOResetEnable(int /*robot*/, int /*type*/) { return false; }
    virtual void setIOResetOutput(int /*robot*/, int /*type*/) {}
    virtual void resetRemoteProgQueue() {}
    virtual void punchModeChanged(int /*robot*/, int /*mode*/) {}
    // Stops a running identification trajectory and switches torque drag teaching off.
    virtual void leaveDynamicsModes(int /*robot*/) {}
    virtual int teachType(int /*robot*/) { return 0; }
    virtual void setTeachType(int /*robot*/, int /*type*/) {}
    virtual bool dragStartedFromIo(int /*robot*/) { return false; }
    virtual int coordSelect(int /*robot*/) { return 0; }
    virtual void setCoordSelect(int /*robot*/, int /*coord*/) {}
    // 3D mouse and torque drag teaching.
    virtual void threeDMouseReadParams() {}
    virtual void initThreeDMouse() {}
    virtual bool dynamicsIdentified() { return false; }
    virtual void setDragMode(int /*mode*/) {}
    virtual void startDragTeach() {}

    // --- Job start and run control ---
    virtual void startRobotJobTask(const JobStartRequest& /*request*/) {}
    // One-shot: the next executed line of the reset program is reported.
    virtual void setReportResetLine(int /*robot*/) {}
    // One-shot: the next single-step run goes at jog speed.
    virtual void setJogSpeedRun(int /*robot*/) {}
    // Stops a running identification trajectory of the dynamics.
    virtual void stopIdentification() {}
    // Stops welding and laser cutting, whichever robot runs them.
    virtual void stopWeldingAndLaserCut() {}

    // --- Speeds ---
    virtual double remoteDefaultSpeed(int /*robot*/) { return 0.0; }
    virtual int runSpeed(int /*robot*/) { return 0; }
    virtual void setRunSpeedStage(int /*robot*/, int /*speed*/) {}
    virtual int jogSpeed(int /*robot*/) { return 0; }
    virtual void setJogSpeedStage(int /*robot*/, int /*speed*/) {}
    virtual int microDotSpeed(int /*robot*/) { return 0; }
    virtual void setMicroDotSpeed(int /*robot*/, int /*speed*/) {}
    // The robot sends its speed report (0x2603).
    virtual void sendSpeed(int /*robot*/) {}
    virtual bool appendRunMode(int /*robot*/) { return false; }
    // The job is paused or running with dynamic speed adjustment, or an adjust task lives.
    virtual bool speedAdjustInProgress(int /*robot*/) { return false; }
    // False after the job manager has sent its own refusal message.
    virtual bool checkSpeedModifiable(int /*robot*/) { return true; }
    virtual void startAdjustSpeedTask(int /*robot*/) {}
    virtual void punchSyncRunSpeed(int /*robot*/) {}

    // --- Jog ---
    virtual bool isQuickStopTriggered(int /*robot*/) { return false; }
    virtual bool jogBlocked(int /*robot*/) { return false; }
    virtual bool hasExternalAxes(int /*robot*/) { return false; }
    // Jog command value of one axis: group 0 robot axes, group 1 external axes.
    virtual void setJogCommand(int /*robot*/, int /*group*/, int /*index*/, double /*value*/) {}
    virtual void clearJogCommands(int /*robot*/) {}
    virtual bool tryTakeJogSem() { return true; }
    virtual void dotMove(int /*groupIndex*/, int /*direction*/, int /*group*/) {}

    // --- Model file and robot parameters ---
    virtual bool readModelFile(int /*robot*/, Json::Value& /*out*/) { return false; }
    virtual bool modifyModelFile(int /*robot*/, const Json::Value& /*file*/) { return false; }
    virtual bool checkJogParam(int /*robot*/, JogParamKind /*kind*/, const Json::Value& /*value*/) { return false; }
    virtual void recreateRobot(int /*index*/) {}
    virtual void refreshRobotParameter(int /*robot*/) {}
    virtual void modifyRobotParameter(int /*robot*/, const Json::Value& /*request*/) {}
    virtual bool modifyRemoteJobFileName(const Json::Value& /*request*/) { return false; }
    virtual bool sendRemoteJobFileName(const Json::Value& /*request*/, Json::Value& /*reply*/) { return false; }
    virtual void recreateAllRobots(const Json::Value& /*request*/) {}
};

void installDispatchRobots(DispatchRobots* robots);
DispatchRobots& dispatchRobots();
