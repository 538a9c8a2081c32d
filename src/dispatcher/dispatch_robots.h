#pragma once
// What the dispatcher's command groups ask of the robots, their job managers, the controller's
// modes and the process modules, by 1-based robot number, beyond what the pendant link needs;
// one role per interface. The start-up installs one implementation over the robot table and
// the modules present; the default answers as if no robot and no module existed. Installing
// it also installs it for the pendant link.
#include <string>

#include "foundation/log/stand_in.h"
#include "kinematics/ik_config.h"
#include "pendant/robot_access.h"
#include "robot/process_hooks.h"
#include "robot/remote_hooks.h"

namespace Json {
class Value;
}
struct JobStartRequest;

// Parameter blocks of the jog settings in a robot's model file.
enum class JogParamKind { JOINT, RECT, SENSITIVITY };

// Servo requests and the mode changes' effects on one robot.
class IServoModes {
public:
    virtual ~IServoModes() = default;
    virtual void requestServoStatus(int /*robot*/, int /*status*/) {}
    // The robot sends its servo status report (0x2003).
    virtual void sendServoStatus(int /*robot*/) {}
    virtual void setMotionHold(int /*robot*/, int /*hold*/) {}
    virtual void requestJogStop(int /*robot*/) {}
    virtual void punchModeChanged(int robot, int mode) { ProcessHooks::get().pressModeChanged(robot, mode); }
    // Stops a running identification trajectory and switches torque drag teaching off.
    virtual void leaveDynamicsModes(int robot) { ProcessHooks::get().leaveDynamicsModes(robot); }
};

// The controller's modes as a command reads them, together.
struct ControllerModes {
    int robotSum = 0;  // configured robots
    int robotNumber = 1;  // the current robot, 1-based
    int robotMode = 0;  // 0 single robot, 1 multi-robot
    int teachState = 0;  // operating mode: 0 teach, 1 remote, 2 run
    bool reverseStepRun = false;
    bool runModeAutoManBeg = false;  // run mode switches the servo on by itself
};

// The controller's operating mode, robot selection and step direction. The defaults read and
// write the controller's state record; switching robots needs the controller itself.
class IOperatingModes {
public:
    virtual ~IOperatingModes() = default;
    virtual ControllerModes controllerModes();
    virtual void setTeachState(int mode);
    // The mode a change is under way to, -1 when none.
    virtual void setRequestedTeachState(int mode);
    virtual void setRobotModeAndNumber(int /*mode*/, int /*robot*/) {}
    virtual void setReverseStepRun(bool on);
};

// Outputs reset on a mode switch, and the remote program queue.
class IIoReset {
public:
    virtual ~IIoReset() = default;
    // Reset-output list of that type enabled for the robot.
    virtual bool checkIOResetEnable(int robot, int type) { return remoteHooks().checkIOResetEnable(robot, type); }
    virtual void setIOResetOutput(int robot, int type) { remoteHooks().setIOResetOutput(robot, type); }
    virtual void resetRemoteProgQueue() { remoteHooks().resetRemoteProgQueue(); }
};

// Teach type and jog coordinates.
class ITeachSettings {
public:
    virtual ~ITeachSettings() = default;
    virtual int teachType(int /*robot*/) { return 0; }
    virtual void setTeachType(int /*robot*/, int /*type*/) {}
    virtual bool dragStartedFromIo(int /*robot*/) { return false; }
    virtual int coordSelect(int /*robot*/) { return 0; }
    virtual void setCoordSelect(int /*robot*/, int /*coord*/) {}
};

// 3D mouse and torque drag teaching.
class IDragTeach {
public:
    virtual ~IDragTeach() = default;
    virtual void threeDMouseReadParams() { remoteHooks().threeDMouseReadParams(); }
    virtual void initThreeDMouse() { remoteHooks().initThreeDMouse(); }
    virtual bool dynamicsIdentified() { return ProcessHooks::get().dynamicsIdentified(); }
    virtual void setDragMode(int mode) { ProcessHooks::get().setDragMode(mode); }
    virtual void startDragTeach() { ProcessHooks::get().startDragTeach(); }
};

// Job start and the run control beyond the pendant link's.
class IJobStart {
public:
    virtual ~IJobStart() = default;
    virtual void startRobotJobTask(const JobStartRequest& /*request*/) {}
    virtual void cancelAppendRun(int /*robot*/) {}
    // One-shot: the next executed line of the reset program is reported.
    virtual void setReportResetLine(int /*robot*/) {}
    // One-shot: the next single-step run goes at jog speed.
    virtual void setJogSpeedRun(int /*robot*/) {}
    // Stops a running identification trajectory of the dynamics.
    virtual void stopIdentification() { ProcessHooks::get().stopIdentification(); }
    // Stops welding and laser cutting, whichever robot runs them.
    virtual void stopWeldingAndLaserCut() { ProcessHooks::get().stopWeldingAndLaserCut(); }
};

// Speed stages.
class IRobotSpeeds {
public:
    virtual ~IRobotSpeeds() = default;
    virtual double remoteDefaultSpeed(int /*robot*/) { return 0.0; }
    virtual int runSpeed(int /*robot*/) { return 0; }
    virtual void setRunSpeedStage(int /*robot*/, int /*speed*/) {}
    virtual int jogSpeed(int /*robot*/) { return 0; }
    virtual void setJogSpeedStage(int /*robot*/, int /*speed*/) {}
    virtual int microDotSpeed(int /*robot*/) { return 0; }
    virtual void setMicroDotSpeed(int /*robot*/, int /*speed*/) {}
    // The robot sends its speed report (0x2603).
    virtual void sendSpeed(int /*robot*/) {}
};

// Speed changes of a running job.
class ISpeedAdjust {
public:
    virtual ~ISpeedAdjust() = default;
    virtual bool appendRunMode(int /*robot*/) { return false; }
    // The job is paused or running with dynamic speed adjustment, or an adjust task lives.
    virtual bool speedAdjustInProgress(int /*robot*/) { return false; }
    // False after the job manager has sent its own refusal message.
    virtual bool checkSpeedModifiable(int /*robot*/) { return true; }
    virtual void startAdjustSpeedTask(int /*robot*/) {}
    virtual void punchSyncRunSpeed(int robot) { ProcessHooks::get().pressSyncRunSpeed(robot); }
};

// Jog.
class IJogControl {
public:
    virtual ~IJogControl() = default;
    virtual bool isQuickStopTriggered(int /*robot*/) { return false; }
    virtual bool jogBlocked(int /*robot*/) { return false; }
    virtual bool hasExternalAxes(int /*robot*/) { return false; }
    // Jog command value of one axis: group 0 robot axes, group 1 external axes.
    virtual void setJogCommand(int /*robot*/, int /*group*/, int /*index*/, double /*value*/) {}
    virtual void clearJogCommands(int /*robot*/) {}
    // Drops a stale jog release before a new jog; true when one was taken.
    virtual bool tryTakeJogSem() { return false; }
    // True once when the robot's last jog ended because its output ran dry and its task has
    // ended: a repeat of the key may start the jog again.
    virtual bool takeJogRanDry(int /*robot*/) { return false; }
    virtual void dotMove(int /*groupIndex*/, int /*direction*/, int /*group*/) {}
};

// Model file and remote job names.
class IModelFiles {
public:
    virtual ~IModelFiles() = default;
    virtual bool readModelFile(int /*robot*/, Json::Value& /*out*/) { return false; }
    virtual bool modifyModelFile(int /*robot*/, const Json::Value& /*file*/) { return false; }
    // Why the robot could not be built from file as its model file; empty when it could.
    virtual std::string modelFileProblem(int /*robot*/, const Json::Value& /*file*/) { return std::string(); }
    virtual bool checkJogParam(int /*robot*/, JogParamKind /*kind*/, const Json::Value& /*value*/) { return false; }
    virtual bool modifyRemoteJobFileName(const Json::Value& request)
    {
        return remoteHooks().modifyRemoteJobFileName(request);
    }
    virtual bool sendRemoteJobFileName(const Json::Value& request, Json::Value& reply)
    {
        return remoteHooks().sendRemoteJobFileName(request, reply);
    }
};

// Robots rebuilt or reparameterised from their files.
class IRobotRebuild {
public:
    virtual ~IRobotRebuild() = default;
    virtual void recreateRobot(int /*index*/) {}
    virtual void refreshRobotParameter(int /*robot*/) {}
    virtual void modifyRobotParameter(int /*robot*/, const Json::Value& /*request*/) {}
    virtual void recreateAllRobots(const Json::Value& /*request*/) {}
    // Every configured robot rebuilt after a driven-shaft change (no parameter check carried over).
    virtual void rebuildAllRobots() {}
};

// --- Positions, coordinate conversions and drive monitors ---
// Axes of one monitor row (robot axes, or external axes).
constexpr int MONITOR_AXES = 12;

// The monitor tables of one robot as the commands read them; axes it lacks read 0.
struct AxisMonitorRows {
    double motorSpeed[MONITOR_AXES] = {}, motorSpeedPeak[MONITOR_AXES] = {};
    double torque[MONITOR_AXES] = {}, torquePeak[MONITOR_AXES] = {};
    double modelTorque[MONITOR_AXES] = {}, modelTorquePeak[MONITOR_AXES] = {};
    double followError[MONITOR_AXES] = {}, followErrorPeak[MONITOR_AXES] = {};
    double syncMotorSpeed[MONITOR_AXES] = {}, syncMotorSpeedPeak[MONITOR_AXES] = {};
    double syncTorque[MONITOR_AXES] = {}, syncTorquePeak[MONITOR_AXES] = {};
    double syncFollowError[MONITOR_AXES] = {}, syncFollowErrorPeak[MONITOR_AXES] = {};
};

// Where a robot is, its conversions between coordinate types and its drive monitors.
class IPositionMonitors {
public:
    virtual ~IPositionMonitors() = default;
    // Seven values of kind 0 joints (user units), 1 and 2 base pose, 3 user-frame pose.
    virtual bool currentPos(int /*robot*/, int /*kind*/, double* /*pos*/) { return false; }
    virtual int posture(int /*robot*/, const double* /*joints*/) { return 0; }
    // Seven-value records between types 0 to 3, joint values in user units; false when
    // the target cannot be reached.
    virtual bool convertPosCoord(int /*robot*/, int /*from*/, const double* /*in*/, int /*to*/, double* /*out*/,
                                 const IkConfig& /*posture*/)
    {
        return false;
    }
    virtual bool axisMonitors(int /*robot*/, AxisMonitorRows& /*rows*/) { return false; }
    // MONITOR_AXES values each.
    virtual bool motorOverload(int /*robot*/, double* /*robotAxes*/, double* /*externalAxes*/) { return false; }
    // Sync groups of the external axes; g from 1.
    virtual int syncGroupNum(int /*robot*/) { return 0; }
    virtual int syncGroupAxisNum(int /*robot*/, int /*g*/) { return 0; }
};

class DispatchRobots : public PendantRobots,
                       public IServoModes,
                       public IOperatingModes,
                       public IIoReset,
                       public ITeachSettings,
                       public IDragTeach,
                       public IJobStart,
                       public IRobotSpeeds,
                       public ISpeedAdjust,
                       public IJogControl,
                       public IModelFiles,
                       public IRobotRebuild,
                       public IPositionMonitors {
public:
    // The pendant link's view of the Modbus slave, which lives above it.
    bool isModbusConnected() override { return remoteHooks().isModbusConnected(); }
    void modbusWriteMessageText(const std::string& text) override { remoteHooks().modbusWriteMessageText(text); }
};

void installDispatchRobots(DispatchRobots* robots);
DispatchRobots& dispatchRobots();
