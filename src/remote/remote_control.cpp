/*
 * Links the controller to the IO remote control, the Modbus link and the 3D mouse through one
 * object that implements IRemoteHooks. installRemoteControl registers that object, and
 * createIOControl then builds the per-robot records, loads their data and starts the IO task if
 * the module is connected. Many methods only forward to a function in the remote sources; the ones
 * that look into a robot's IoControl record fetch it with ioControlOf, accept that there may be
 * none, and hold its lock while reading.
 */
#include "remote/remote_control.h"

#include <json/value.h>

#include <atomic>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "remote/io_control.h"
#include "remote/io_control_task.h"
#include "remote/modbus_comm.h"
#include "remote/three_d_mouse.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"

namespace {

class RemoteControl : public IRemoteHooks {
public:
    // The records must exist before loadIOControlData fills them. m_enabled is set before the task
    // starts, so the task already finds ioControlEnabled() true on its first pass.
    void createIOControl() override
    {
        ControllerState& cs = ControllerState::get();
        createIoControlRecords(cs.m_robotSum.load());
        m_created.store(true);
        loadIOControlData();
        // Without an IO module the records and their loaded data remain, but no output is written,
        // no task runs and ioControlEnabled() stays false.
        if (!cs.m_ioModuleConnected.load()) return;
        remoteIo().write(modeOutputs().startupOut, 1);
        initAllIOControl();
        m_enabled.store(true);
        startIoControlTask();
    }
    // Before createIOControl has run, this only loads the data; the m_created test keeps it from
    // creating records early.
    void readIOControlData() override
    {
        // Robots added by a rebuild get their records too.
        if (m_created.load()) createIoControlRecords(ControllerState::get().m_robotSum.load());
        loadIOControlData();
    }

    // Input and output variants share one function and differ in its first argument: 0 is DIN, 1
    // DOUT, 2 AIN and 3 AOUT. MODIFY_AIN_ANNOTATION, for example, ends in modifyIOAnnotation(2,
    // request). The trigger messages use only 0 and 1. A function value without a case returns
    // false.
    bool ioControlSetting(RemoteIoFunction f, const Json::Value& request, Json::Value& reply) override
    {
        using F = RemoteIoFunction;
        switch (f) {
        case F::MODIFY_CONTROL_DATA: return modifyIOControlData(request);
        case F::SEND_CONTROL_DATA: return sendIOControlData(request, reply);
        case F::MODIFY_RESET_POS: return modifyIOControlResetPos(request);
        case F::SEND_POS_RESET: return sendIOControlPosReset(request, reply);
        case F::MODIFY_OUTPUT_DATA: return modifyIOControlOutputData(request);
        case F::SEND_OUTPUT_DATA: return sendIOControlOutputData(request, reply);
        case F::MODIFY_IO_RESET_DATA: return modifyIOControlIOResetData(request);
        case F::SEND_IO_RESET_DATA: return sendIOControlIOResetData(request, reply);
        case F::MODIFY_RESET_PORT: return modifyIOControlResetPort(request);
        case F::MODIFY_RESET_SAFE_DEVIATION: return modifyIOControlResetSafeDeviation(request);
        case F::MODIFY_SAFE_CHECK: return modifyIOSafeCheck(request);
        case F::SEND_SAFE_CHECK: return sendIOSafeCheck(request, reply);
        case F::MODIFY_DIN_TRIGGER_MSG: return modifyIOTriggerMsg(0, request);
        case F::SEND_DIN_TRIGGER_MSG: return sendIOTriggerMsg(0, reply);
        case F::MODIFY_DOUT_TRIGGER_MSG: return modifyIOTriggerMsg(1, request);
        case F::SEND_DOUT_TRIGGER_MSG: return sendIOTriggerMsg(1, reply);
        case F::MODIFY_DIN_ANNOTATION: return modifyIOAnnotation(0, request);
        case F::SEND_DIN_ANNOTATION: return sendIOAnnotation(0, reply);
        case F::MODIFY_DOUT_ANNOTATION: return modifyIOAnnotation(1, request);
        case F::SEND_DOUT_ANNOTATION: return sendIOAnnotation(1, reply);
        case F::MODIFY_AIN_ANNOTATION: return modifyIOAnnotation(2, request);
        case F::SEND_AIN_ANNOTATION: return sendIOAnnotation(2, reply);
        case F::MODIFY_AOUT_ANNOTATION: return modifyIOAnnotation(3, request);
        case F::SEND_AOUT_ANNOTATION: return sendIOAnnotation(3, reply);
        }
        return false;
    }

    // The leading :: is essential in these forwards: without it the name would find the member
    // itself, and the call would recurse without end.
    void moveToResetPos(int robot) override { ::moveToResetPos(robot); }
    bool isIOTriggerMsgSet(int kind, int port, int value) override { return ::isIOTriggerMsgSet(kind, port, value); }
    bool sendRemoteProgQueueStatus(int robot, Json::Value& reply) override
    {
        return ::sendRemoteProgQueueStatus(robot, reply);
    }
    bool ioControlEnabled() override { return m_enabled.load(); }
    void checkIOTriggerMsg(bool force) override { ::checkIOTriggerMsg(force); }
    void updateOperationModeOutput() override { ::updateOperationModeOutput(); }
    void updateRunStatusOutput() override { ::updateRunStatusOutput(); }
    void checkservoErrorStatus(int robot) override { ::checkservoErrorStatus(robot); }
    // The port number is copied under the record's lock and written after the lock is released, so
    // the record is not held during the output write. A robot without a record is ignored.
    void ioEnableOutput(int robot, bool on) override
    {
        const std::shared_ptr<IoControl> io = ioControlOf(robot);
        if (!io) return;
        int port = 0;
        {
            std::lock_guard<std::mutex> guard(io->lock);
            port = io->outPort("IOenable");
        }
        remoteIo().write(port, on ? 1 : 0);
    }
    // Returns 0 when the robot has no record.
    int continuablePort(int robot) override
    {
        const std::shared_ptr<IoControl> io = ioControlOf(robot);
        if (!io) return 0;
        std::lock_guard<std::mutex> guard(io->lock);
        return io->continuable;
    }
    std::string remoteMainJobName(int robot) override
    {
        const std::shared_ptr<IoControl> io = ioControlOf(robot);
        if (!io) return std::string();
        std::lock_guard<std::mutex> guard(io->lock);
        // Station numbers count from 1 and 0 means none, so the last station stands in when there
        // is no current one. With curStation 0 and lastStation 3 the name comes from stations[2];
        // with both 0 the result is empty.
        const int k = io->curStation != 0 ? io->curStation : io->lastStation;
        return k != 0 ? io->stations[static_cast<size_t>(k - 1)].name : std::string();
    }
    bool checkIOResetEnable(int robot, int type) override { return ::checkIOResetEnable(robot, type); }
    void setIOResetOutput(int robot, int type) override { ::setIOResetOutput(robot, type); }
    void resetRemoteProgQueue() override { ::resetRemoteProgQueue(); }
    bool checkRobotSafePos(int robot) override { return ::checkRobotSafePos(robot); }
    void addRemoteProgCount(int robot) override { ::addRemoteProgCount(robot); }
    bool modifyRemoteJobFileName(const Json::Value& request) override { return ::modifyRemoteJobFileName(request); }
    bool sendRemoteJobFileName(const Json::Value& request, Json::Value& reply) override
    {
        return ::sendRemoteJobFileName(request, reply);
    }
    void initThreeDMouse() override { ::initThreeDMouse(); }
    void threeDMouseReadParams() override { ::threeDMouseReadParams(); }
    bool threeDMouseEnabled() override { return ::threeDMouseEnabled(); }
    bool isModbusConnected() override { return ModbusSpace::isModbusSlaveConnected(); }
    void modbusWriteMessageText(const std::string& text) override { ModbusSpace::showModbusMessage(text); }
    void updateModbusJobRegisters() override { ModbusSpace::updateModbusJobRegisters(); }
    bool popCommPosVec(std::vector<std::array<double, 14>>& out) override
    {
        return ModbusSpace::ModbusComm::getInstance().popCommPosVec(out);
    }

private:
    // Becomes true only in createIOControl with a connected module; nothing here clears it again.
    std::atomic<bool> m_enabled{false};
    // Set as soon as the records exist, with or without an IO module.
    std::atomic<bool> m_created{false};
};

}  // namespace

// A repeated call installs the same object again, because the static is initialised only once.
void installRemoteControl()
{
    // Never destroyed: the status task and the bus cycle still call it while the process exits.
    static RemoteControl* const control = new RemoteControl;
    installRemoteHooks(control);
}
