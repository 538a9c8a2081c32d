#pragma once
// What the controller asks of the IO-based remote control, installed by the remote-control
// library (none installed: every setting is refused and nothing is created). The setting
// functions read and write the remote control's own settings file.
//
// Any thread; the installed instance must outlive every call.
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
    // True when the function accepted the request; queries then filled reply.
    virtual bool ioControlSetting(RemoteIoFunction function, const Json::Value& request, Json::Value& reply);
    // robot 0-based.
    virtual void moveToResetPos(int robot);
    // An IO trigger message is configured for input port at value (kind 0 digital input):
    // the input's own message replaces the check's.
    virtual bool isIOTriggerMsgSet(int kind, int port, int value);
    virtual bool sendRemoteProgQueueStatus(int robot, Json::Value& reply);
};

// nullptr restores the refusing default.
void installRemoteHooks(IRemoteHooks* hooks);
IRemoteHooks& remoteHooks();
