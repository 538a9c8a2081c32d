#pragma once
// What the controller asks of the IO-based remote control, installed by the remote-control
// library (none installed: every setting is refused and nothing is created). The setting
// functions read and write the remote control's own settings file.
//
// Any thread; the installed instance must outlive every call.
#include <array>
#include <string>
#include <vector>

namespace Json {
class Value;
}

// The remote-IO settings the pendant edits and reads, one per function of the remote control.
enum class RemoteIoFunction {
    MODIFY_CONTROL_DATA,
    SEND_CONTROL_DATA,
    MODIFY_RESET_POS,
    SEND_POS_RESET,
    MODIFY_OUTPUT_DATA,
    SEND_OUTPUT_DATA,
    MODIFY_IO_RESET_DATA,
    SEND_IO_RESET_DATA,
    MODIFY_RESET_PORT,
    MODIFY_RESET_SAFE_DEVIATION,
    MODIFY_SAFE_CHECK,
    SEND_SAFE_CHECK,
    MODIFY_DIN_TRIGGER_MSG,
    SEND_DIN_TRIGGER_MSG,
    MODIFY_DOUT_TRIGGER_MSG,
    SEND_DOUT_TRIGGER_MSG,
    MODIFY_DIN_ANNOTATION,
    SEND_DIN_ANNOTATION,
    MODIFY_DOUT_ANNOTATION,
    SEND_DOUT_ANNOTATION,
    MODIFY_AIN_ANNOTATION,
    SEND_AIN_ANNOTATION,
    MODIFY_AOUT_ANNOTATION,
    SEND_AOUT_ANNOTATION,
};

class IRemoteHooks {
public:
    virtual ~IRemoteHooks() = default;
    // Creates the IO remote control of every robot (start-up).
    virtual void createIOControl();
    // The remote-IO settings of config/global.json into the remote control and the robots;
    // without a remote control only the robots' safety settings.
    virtual void readIOControlData();
    // True when the function accepted the request; queries then filled reply.
    virtual bool ioControlSetting(RemoteIoFunction function, const Json::Value& request, Json::Value& reply);
    // robot 0-based.
    virtual void moveToResetPos(int robot);
    // An IO trigger message is configured for input port at value (kind 0 digital input):
    // the input's own message replaces the check's.
    virtual bool isIOTriggerMsgSet(int kind, int port, int value);
    virtual bool sendRemoteProgQueueStatus(int robot, Json::Value& reply);

    // The remote control was started (an IO module is present): the status loop drives its
    // outputs.
    virtual bool ioControlEnabled() { return false; }
    // Raises the IO trigger messages whose port reached its level; force raises every
    // matching one again.
    virtual void checkIOTriggerMsg(bool /*force*/) {}
    virtual void updateOperationModeOutput() {}
    virtual void updateRunStatusOutput() {}
    // robot 0-based.
    virtual void checkservoErrorStatus(int /*robot*/) {}
    // The "IOenable" output of the robot (0-based) follows servo state 3.
    virtual void ioEnableOutput(int /*robot*/, bool /*on*/) {}
    // The robot's (0-based) continue-run output port; 0 none.
    virtual int continuablePort(int /*robot*/) { return 0; }
    // The job of the robot's (0-based) current or interrupted remote station; empty none.
    virtual std::string remoteMainJobName(int /*robot*/) { return std::string(); }
    // Reset-output lists: robot 1-based, type 1 reset done, 2 mode switch, 3 program error.
    virtual bool checkIOResetEnable(int /*robot*/, int /*type*/) { return false; }
    virtual void setIOResetOutput(int /*robot*/, int /*type*/) {}
    // Leaving remote mode: every robot's station state is cleared.
    virtual void resetRemoteProgQueue() {}
    // Job start permission: the robot (0-based) stands at its reset point, where that is
    // asked for.
    virtual bool checkRobotSafePos(int /*robot*/) { return true; }
    // One finished cycle of the robot's (1-based) current remote station.
    virtual void addRemoteProgCount(int /*robot*/) {}
    // Station job names of the pendant's remote page (0x2c01 after the dispatcher's own
    // work, 0x2c02).
    virtual bool modifyRemoteJobFileName(const Json::Value& request);
    virtual bool sendRemoteJobFileName(const Json::Value& request, Json::Value& reply);

    // The 3D mouse: created and started by initThreeDMouse, settings re-read by
    // threeDMouseReadParams; enabled while its settings say so.
    virtual void initThreeDMouse();
    virtual void threeDMouseReadParams();
    virtual bool threeDMouseEnabled() { return false; }

    // The Modbus slave: a master is connected; the last error text mirrored into its
    // registers; the job registers refreshed after an edit.
    virtual bool isModbusConnected() { return false; }
    virtual void modbusWriteMessageText(const std::string& /*text*/) {}
    virtual void updateModbusJobRegisters() {}
    // The oldest position list the PLC has sent to the Modbus slave, taken off its queue: 14
    // values per position in the position block's layout. False (out untouched) when none waits.
    virtual bool popCommPosVec(std::vector<std::array<double, 14>>& /*out*/) { return false; }
};

// The remote() slot of ProcessHooks (robot/process_hooks.h); nullptr restores the refusing
// default.
void installRemoteHooks(IRemoteHooks* hooks);
IRemoteHooks& remoteHooks();
