// Drag teaching started by a digital input: a task of the robot watches the input and, in
// teach mode, switches the 3D mouse or torque dragging on while the input is at its active
// value and off again when it leaves it or the controller leaves teach mode.
#include <json/value.h>

#include <memory>
#include <string>

#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"
#include "robot/process_hooks.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_table.h"

namespace {

constexpr int CMD_TEACH_TYPE = 0x2106;
constexpr int DRAG_BY_3D_MOUSE = 1;
constexpr int DRAG_BY_DYNAMICS = 2;
// setDragIOPort() sleeps for two of these periods, so a longer poll needs a longer sleep there.
constexpr int POLL_MS = 10;

// The 3D mouse is the remote control's; the dynamics model is a process craft.
void initThreeDMouse() { remoteHooks().initThreeDMouse(); }
void startDragTeach()
{
    ProcessHooks::get().setDragMode(1);
    ProcessHooks::get().startDragTeach();
}
void endDragTeach() { ProcessHooks::get().setDragMode(0); }
bool dynamicsIdentified() { return ProcessHooks::get().dynamicsIdentified(); }

// "3DMouse"."enable" of the controller file; false when the file cannot be written.
bool writeThreeDMouseEnable(bool enable)
{
    Json::Value file;
    // An unreadable file, or one whose root is not an object, is left untouched; otherwise the
    // whole file is written back with this one entry changed.
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, file) < 0 || !file.isObject()) return false;
    file["3DMouse"]["enable"] = enable;
    return jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, file) >= 0;
}

// The mouse's own flag rather than a read of the controller file on every poll.
bool threeDMouseEnabled() { return remoteHooks().threeDMouseEnabled(); }

void sendTeachType(int type)
{
    Json::Value v;
    v["teachType"] = type;
    const std::string text = writeFastJson(v);
    pushSendCmd(CMD_TEACH_TYPE, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

void sendMessage(int code, int robot)
{
    const MessageRecord rec(code, robot);
    sendMsgToTeachBox(rec, false);
    ilog_msg("dynamics", rec);
}

// The shared pointer keeps the robot alive while its task runs, even if the robot table drops it
// meanwhile.
struct DragTaskArgs {
    std::shared_ptr<Robot> robot;
};

void* dragIOEntry(void* arg)
{
    // Takes over the arguments allocated in startDragIOTask(), so they and the hold on the robot
    // are released when the loop ends.
    std::unique_ptr<DragTaskArgs> a(static_cast<DragTaskArgs*>(arg));
    a->robot->dragIOPortValue();
    return nullptr;
}

}  // namespace

void Robot::setDragIOPort(int port, int value)
{
    dragTaskRunning.store(false);
    dragIOPort.store(port);
    dragIOValue.store(value);
    // Gives a polling task time to see the cleared flag and end, so that a new one can start with
    // the new port. Port 0 means no input is watched, and no task is started for it.
    sleepMs(20);
    if (port != 0 && !m_dragTaskAlive.load()) startDragIOTask();
}

void Robot::startDragIOTask()
{
    bool idle = false;
    // Claims the right to start the task in one atomic step: of two callers at the same time only
    // one goes on.
    if (!m_dragTaskAlive.compare_exchange_strong(idle, true)) return;
    std::shared_ptr<Robot> self = robotOfNumber(m_robotNum);
    // The task needs a shared pointer to this object, which is available only while the table
    // holds it under its number.
    if (self.get() == this) {
        auto* args = new DragTaskArgs{std::move(self)};
        // From here the new task owns args; they are deleted below only if it could not be
        // created.
        if (createTask(TaskInfos::Dynamic_ReadDragIO, dragIOEntry, args)) return;
        delete args;
    }
    // Gives the claim back, so that a later setDragIOPort() can try again.
    m_dragTaskAlive.store(false);
    log_e("dynamics", "robot%d Dynamic_ReadDragIO not started", m_robotNum);
}

void Robot::dragIOPortValue()
{
    log_i("dynamics", "DragIOPortValue");
    dragTaskRunning.store(true);
    Json::Value file;
    readRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    // Read once per task: a changed drag_mode takes effect when the task is next started.
    const int dragMode = jsonInt(jsonMember(file, "drag_mode"));
    const ControllerState& ctl = ControllerState::get();
    // Also ends when the table no longer holds this robot under its number, for example after it
    // was replaced.
    while (dragTaskRunning.load() && robotOfNumber(m_robotNum).get() == this) {
        const int port = dragIOPort.load();
        const int value = dragIOValue.load();
        if (port == 0) break;
        const int input = Dig_IO_Read_In(port);
        const int mode = ctl.m_teachState.load();
        // draggingByIO makes this run once per activation: while the input stays active, later
        // polls go to the else branch.
        if (input == value && !draggingByIO.load() && mode == MODE_TEACH) {
            log_i("dynamics", "dragIOPort start,Port %i Value %i", port, value);
            if (dragMode == DRAG_BY_3D_MOUSE) {
                // The file is written first, so a failed write leaves the flags and the pendant's
                // teach type unchanged.
                if (!writeThreeDMouseEnable(true)) {
                    sendMessage(MSG_CONFIG_FILE_RW_FAILED, 0);
                } else {
                    draggingByIO.store(true);
                    teachType.store(1);
                    sendTeachType(1);
                    initThreeDMouse();
                }
            } else if (dragMode == DRAG_BY_DYNAMICS) {
                if (m_robotType != R_GENERAL_6S_1) {
                    sendMessage(MSG_DRAG_MODEL_UNSUPPORTED, 0);
                    // Leaving the loop ends the task, so the message is sent once and not every 10
                    // ms; the input is watched again after the next setDragIOPort().
                    break;
                }
                if (!dynamicsIdentified()) {
                    sendMessage(MSG_DRAG_NOT_IDENTIFIED, 0);
                    break;
                }
                m_dynamicsDrag.store(true);
                draggingByIO.store(true);
                teachType.store(1);
                sendTeachType(1);
                startDragTeach();
            } else if (dragMode == 0) {
                sendMessage(MSG_NO_DRAG_MODE, 0);
                break;
            }
        } else {
            // Two reasons end a drag. Either the input left its active value during a drag it had
            // started, or the controller left teach mode with a drag on, whoever started it. With
            // torque dragging on and the input still active, a change of mode gives released false
            // and leftTeach true.
            const bool released = input != value && draggingByIO.load();
            const bool mouseOn = mode != MODE_TEACH && threeDMouseEnabled();
            const bool leftTeach = mode != MODE_TEACH && (m_dynamicsDrag.load() || mouseOn);
            if (released || leftTeach) {
                log_i("dynamics", "dragIOPort end,Port %i Value %i TeachState %i ThreeDMouseEnable %i", port, value,
                      mode, mouseOn ? 1 : 0);
                // Outside teach mode whichever drag is on ends, so that this does not repeat.
                if (dragMode == DRAG_BY_3D_MOUSE || mouseOn) {
                    writeThreeDMouseEnable(false);
                    initThreeDMouse();
                }
                if (dragMode == DRAG_BY_DYNAMICS || leftTeach) {
                    // The exchange lets endDragTeach() run only if torque dragging was on, and
                    // once per drag.
                    if (m_dynamicsDrag.exchange(false)) endDragTeach();
                }
                // With the flag cleared, an input that is still active starts the drag again as
                // soon as the controller is back in teach mode.
                draggingByIO.store(false);
                teachType.store(0);
                sendTeachType(0);
            }
        }
        sleepMs(POLL_MS);
    }
    dragTaskRunning.store(false);
    // Cleared last: once it is false a new task may start and set dragTaskRunning, which the store
    // above would otherwise turn off again.
    m_dragTaskAlive.store(false);
}
