/*
 * Supplies the default behaviour of the remote-control hooks for when no other implementation is
 * installed. Most defaults log a notice and, where they return a result, refuse with false. The
 * exceptions are the safety settings, which can still be queried and loaded into the robots. The
 * instance in use sits in the ProcessHooks slot, which installRemoteHooks sets and remoteHooks
 * reads.
 */
#include "robot/remote_hooks.h"

#include "foundation/log/stand_in.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"

void IRemoteHooks::createIOControl() { logStandInOnce("createIOControl", "the IO remote control is not built"); }

bool IRemoteHooks::ioControlSetting(RemoteIoFunction function, const Json::Value& request, Json::Value& reply)
{
    // The robots' IO safety settings are read without the rest of the remote control.
    if (function == RemoteIoFunction::SEND_SAFE_CHECK) return sendIOSafeCheck(request, reply);
    logStandInOnce("IRemoteHooks::ioControlSetting", "the IO remote control is not built");
    return false;
}

void IRemoteHooks::readIOControlData() { readRobotSafeSettings(); }

bool IRemoteHooks::modifyRemoteJobFileName(const Json::Value&)
{
    logStandInOnce("modifyRemoteJobFileName", "the remote job names are not built");
    return false;
}

bool IRemoteHooks::sendRemoteJobFileName(const Json::Value&, Json::Value&)
{
    logStandInOnce("sendRemoteJobFileName", "the remote job names are not built");
    return false;
}

void IRemoteHooks::initThreeDMouse() { logStandInOnce("initThreeDMouse", "the 3D mouse is not built"); }

void IRemoteHooks::threeDMouseReadParams() { logStandInOnce("threeDMouseReadParams", "the 3D mouse is not built"); }

void IRemoteHooks::moveToResetPos(int) { logStandInOnce("moveToResetPos", "the IO remote control is not built"); }

// False tells the caller that the input has no message of its own, so the check's message stands.
bool IRemoteHooks::isIOTriggerMsgSet(int, int, int)
{
    logStandInOnce("isIOTriggerMsgSet", "the IO trigger messages are not built");
    return false;
}

bool IRemoteHooks::sendRemoteProgQueueStatus(int, Json::Value&)
{
    logStandInOnce("sendRemoteProgQueueStatus", "the IO remote control is not built");
    return false;
}

void installRemoteHooks(IRemoteHooks* hooks) { ProcessHooks::get().setRemote(hooks); }

// The slot is read on each call; a reference kept across an install still names the earlier
// instance.
IRemoteHooks& remoteHooks() { return ProcessHooks::get().remote(); }
