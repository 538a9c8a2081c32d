// The light curtain and drive collision checks of the bus cycle. The cycle only decides;
// messages, the injected pause and the job stop go to the cycle's helper task.
#include "robot/safety_checks.h"

#include <json/value.h>

#include <mutex>
#include <string>

#include "ethercat/servo_axis.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/pendant_jog.h"
#include "io/logical_io.h"
#include "robot/cycle_service.h"
#include "robot/job_link.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

namespace {

constexpr uint32_t NEP_VENDOR_ID = 153;
constexpr int32_t NEP_COLLISION_BIT = 0x100;
// Counted in passes of checkSafeScreen that find a curtain still interrupted and the job running,
// not in milliseconds.
constexpr int CURTAIN_REPEAT_CYCLES = 25;
constexpr int MSG_CURTAIN_TRIGGERED = 0x2411;
constexpr int MSG_CURTAIN_RESTORED = 0x2413;

// Guards g_reader. The atomic flag beside it lets the cycle see that no reader is set without
// touching the lock.
std::mutex g_readerLock;
std::function<int(int)> g_reader;
std::atomic<bool> g_hasReader{false};

int readInput(int port)
{
    // The cycle takes no lock unless a test installed a reader.
    if (!g_hasReader.load(std::memory_order_acquire)) return Dig_IO_Read_In(port);
    // Copied under the lock but called outside it, so a slow reader does not block
    // setCurtainInputReader.
    std::function<int(int)> reader;
    {
        std::lock_guard<std::mutex> lock(g_readerLock);
        reader = g_reader;
    }
    // The reader may have been removed after the flag was tested; the copy is then empty and the
    // real input is read.
    return reader ? reader(port) : Dig_IO_Read_In(port);
}

void pushCompact(int code, const Json::Value& v)
{
    // Trailing newlines are stripped before the size is taken, so length and text agree.
    std::string text = writeFastJson(v);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    pushRecvCmd(code, static_cast<int>(text.size()), text.c_str(), false);
}

// Helper-task side of the curtain check.
void serveCurtainPause(void* target, const void* /*detail*/, int /*value*/)
{
    const Robot& r = *static_cast<Robot*>(target);
    // In mode 1 the robot is selected first, so that the selection is queued ahead of the pause.
    if (ControllerState::get().m_robotMode.load() == 1) {
        Json::Value select;
        select["mode"] = 1;
        select["robot"] = r.robotNum();
        pushCompact(0x5001, select);
    }
    Json::Value pause;
    pause["robot"] = r.robotNum();
    pause["type"] = 1;
    pushCompact(0x2401, pause);
}

// value: message code << 4 | curtain number.
void serveCurtainMessage(void* target, const void* /*detail*/, int value)
{
    Robot& r = *static_cast<Robot*>(target);
    // Unpacks what checkSafeScreen packed: 0x24112 is message 0x2411 for curtain 2, which gives
    // index 1 here.
    const int k = (value & 0xF) - 1;
    const SafetyChecks& s = r.safetyChecks();
    // An input with its own trigger message reports itself.
    if (remoteHooks().isIOTriggerMsgSet(0, s.curtainInput[k].load(), s.curtainValue[k].load())) return;
    const MessageRecord rec(value >> 4, r.robotNum(), value & 0xF);
    ilog_msg("robot", rec);
    sendMsgToTeachBox(rec, true);
}

void serveCollisionStop(void* target, const void* /*detail*/, int /*value*/)
{
    Robot& r = *static_cast<Robot*>(target);
    // Both sources of motion are ended: the jog through PendantJog, then the job if the robot has
    // one linked.
    PendantJog::get().giveRelease();
    PendantJog::get().setKeepAliveTicks(DOT_MOVE_END_QUIETLY);
    if (IRobotJob* job = r.jobLink()) job->robotJobStop();
}

}  // namespace

// A robot without a job reads as stopped, which makes checkSafeScreen skip it.
int jobRunStatus(const Robot& robot)
{
    const IRobotJob* job = robot.jobLink();
    return job ? job->jobRunState().programRunStatus.load() : JOB_STOPPED;
}

void setCurtainInputReader(std::function<int(int)> reader)
{
    std::lock_guard<std::mutex> lock(g_readerLock);
    // The flag is taken from reader before the move below empties it. A cycle that already sees
    // the flag waits for the lock and so finds the new reader in place.
    g_hasReader.store(static_cast<bool>(reader), std::memory_order_release);
    g_reader = std::move(reader);
}

std::shared_ptr<SafetyChecks> Robot::createSafetyChecks() { return std::make_shared<SafetyChecks>(); }

void Robot::setSafeScreenParam(int enable, int input1, int value1, int input2, int value2)
{
    SafetyChecks& s = *m_safety;
    s.curtainEnable.store(enable);
    s.curtainInput[0].store(input1);
    s.curtainValue[0].store(value1);
    s.curtainInput[1].store(input2);
    s.curtainValue[1].store(value2);
    // A job start sees new settings at once; the cycle forgets the rest at its next pass.
    s.active[0].store(false);
    s.active[1].store(false);
    // Set after the settings, so the pass that takes the reset already reads the new inputs and
    // values.
    s.curtainReset.store(true);
}

// Gives the number of the interrupted curtain, 0 for none or when the check is off; curtain 1 wins
// if both are interrupted.
int Robot::getSafeScreenState() const
{
    const SafetyChecks& s = *m_safety;
    if (s.curtainEnable.load() == 0) return 0;
    if (s.active[0].load()) return 1;
    return s.active[1].load() ? 2 : 0;
}

// Pauses the job when a curtain is interrupted. The pause follows the two inputs taken together,
// the messages follow each input separately: a second curtain interrupted later brings its own
// message but no new edge for the pause.
void Robot::checkSafeScreen()
{
    SafetyChecks& s = *m_safety;
    if (s.curtainReset.exchange(false)) {
        // -1 differs from both 0 and 1, so the next reading counts as a change even if the input
        // stayed the same.
        s.lastAny = -1;
        s.last[0] = s.last[1] = -1;
        s.active[0] = s.active[1] = false;
        s.repeat = 0;
    }
    const int status = jobRunStatus(*this);
    // The remembered states stay as they are during these passes; the next full pass compares with
    // the last one that read the inputs.
    if (status == JOB_STOPPED || s.curtainEnable.load() == 0 || stopPathState().isQuickStopTriggered()) return;
    int c[2];
    for (int k = 0; k < 2; ++k) {
        const int port = s.curtainInput[k].load();
        const int v = readInput(port);
        // A port that does not exist reads -1 and never matches.
        c[k] = v >= 0 && v == s.curtainValue[k].load() ? 1 : 0;
    }
    const int any = c[0] || c[1] ? 1 : 0;
    if (any != s.lastAny) {
        if (any == 1) {
            s.pauseSent = 1;
            s.repeat = 0;
            postCycleRequest(serveCurtainPause, this, nullptr, 0);
            // The edge's own pause is counted, so the next one comes on the 25th running pass
            // after it, when repeat has reached 25, and not on the very next pass.
            ++s.repeat;
        } else if (s.pauseSent == 1) {
            s.pauseSent = 0;
        }
    } else if ((s.active[0] || s.active[1]) && status == JOB_RUNNING) {
        // Resumed while still interrupted: paused again.
        if (s.repeat % CURTAIN_REPEAT_CYCLES == 0) postCycleRequest(serveCurtainPause, this, nullptr, 0);
        ++s.repeat;
    }
    s.lastAny = any;
    for (int k = 0; k < 2; ++k) {
        if (c[k] == s.last[k]) continue;
        // Stays 0 when a curtain goes from -1 to clear: after a reset no "restored" message is
        // sent for an interruption that was never reported.
        int code = 0;
        if (c[k] == 1) {
            s.active[k] = true;
            code = MSG_CURTAIN_TRIGGERED;
        } else if (s.last[k] == 1) {
            s.active[k] = false;
            code = MSG_CURTAIN_RESTORED;
        }
        s.last[k] = c[k];
        if (code != 0) postCycleRequest(serveCurtainMessage, this, nullptr, code << 4 | (k + 1));
    }
}

bool Robot::nepCollisionLatched() const { return collisionHandled.load(); }

// Watches the drives' collision bit. The first axis's vendor decides for the whole robot.
void Robot::checkNepCollision()
{
    SafetyChecks& s = *m_safety;
    const ServoAxis* first = axis(0);
    if (!first || first->getVendorID() != NEP_VENDOR_ID) return;
    // Drag teaching takes precedence over detection: the detection is disabled first, then drag
    // teaching is enabled, and the status bits are not looked at.
    if (!collisionDetectOn.load() || dragTeachOn.load()) {
        disableNepCollisionDetect();
        if (dragTeachOn.load()) enableNepDragTeach();
        return;
    }
    // Latched: a bit that stays set does not post a new stop at every pass.
    if (collisionHandled.load()) return;
    for (int i = 0; i < totalAxisNum(); ++i) {
        const ServoAxis* a = axis(i);
        if (!a || (a->getStatusWord() & NEP_COLLISION_BIT) == 0) continue;
        // One reporting axis is enough to take the speed limit of all axes to 0. This happens
        // within the pass, ahead of the job stop that waits for the helper task.
        for (int k = 0; k < totalAxisNum(); ++k)
            if (ServoAxis* b = axis(k)) b->setSpeedLimit(0);
        // The flags are raised before the request is posted, so the helper task finds them set.
        collisionPending.store(true);
        collisionHandled.store(true);
        s.jogStop.store(true);
        // The robot's own job, from the helper task: the cycle never waits for a stop.
        postCycleRequest(serveCollisionStop, this, nullptr, 0);
        // Several axes reporting in the same pass still lead to a single stop request.
        return;
    }
}
