#include "app/remote_wiring.h"

#include "dispatcher/dispatch_robots.h"
#include "foundation/controller_state.h"
#include "foundation/foundation_hooks.h"
#include "foundation/log/elog.h"
#include "remote/io_control_task.h"
#include "remote/modbus_comm.h"
#include "remote/remote_control.h"
#include "remote/three_d_mouse.h"

namespace {

// The pendant's jog service drives the 3D mouse's jogs too.
class ControllerMouseJog : public ThreeDMouseJog {
public:
    void dotMove(int index, int direction) override { dispatchRobots().dotMove(index, direction, 0); }
    void setTeachType(int type) override
    {
        DispatchRobots& robots = dispatchRobots();
        robots.setTeachType(robots.controllerModes().robotNumber, type);
    }
};

// The controller file's reader hands the "modbus" settings over as soon as it has read them, so
// that the Modbus role starts from what the file says and a re-read reaches the link too.
void takeModbusSettings(const ModbusSetting& s)
{
    log_i("modbus", "Modbus:读取控制器文件的Modbus参数(enable=%d,type=%d,role=%d,%s:%d,id=%d,port=%d,rate=%d)",
          s.enable ? 1 : 0, s.linkType, s.role, s.ipAddress.c_str(), s.tcpPort, s.slaveId, s.serialPortIndex,
          s.baudRate);
    ModbusSpace::ModbusSetting::getInstance().set(s);
}

}  // namespace

void installRemoteWiring()
{
    installRemoteControl();
    setModbusConnectedProbe(ModbusSpace::modbusHoldsRemoteIo);
    FoundationHooks::installModbusSettings(takeModbusSettings);
    // Never destroyed, like the remote control: the mouse task may still jog while the process exits.
    static ControllerMouseJog* const jog = new ControllerMouseJog;
    installThreeDMouseJog(jog);
}
