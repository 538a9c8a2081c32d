/*
 * Turns frames from a serial hand controller into jog ratios for the current robot. controlRun
 * waits for the servo state, starts the device, decodes frame after frame and passes four channels
 * to runChannel, which drives the installed ThreeDMouseJog. tagRun watches for a push and stores
 * which deflection belongs to the requested axis; zeroCalibrate sends a single command. All three
 * hold m_port while the port is open, and other threads steer the two runs through atomics such as
 * enable, tagState and pageBack.
 */
#include "remote/three_d_mouse.h"

#include <json/value.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/io/uart.h"
#include "foundation/log/elog.h"
#include "foundation/log/stand_in.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/pendant_jog.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "pendant/robot_access.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

constexpr uint8_t CMD_START = 0xAE;
constexpr uint8_t CMD_STOP = 0xAF;
constexpr uint8_t CMD_ZERO = 0xAD;
constexpr uint8_t ACK_END = 0x8D;
constexpr int FRAME_SIZE = 16;
constexpr int MSG_COMM_ERROR = 0x432B;
constexpr int MSG_TAG_FAILED = 0x432C;
constexpr int MSG_TAG_DONE = 0x432D;
constexpr int MSG_TAG_CANCELLED = 0x432E;
constexpr int MSG_FILE_RW_FAILED = 0x4111;
constexpr int TAG_THRESHOLD = 160;

// A borrowed pointer: whoever installs a jog must keep it alive while a run may use it. Null
// selects g_controllerJog.
std::atomic<ThreeDMouseJog*> g_jog{nullptr};
std::mutex g_createLock;
std::atomic<ThreeDMouse*> g_mouse{nullptr};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void message(int code) { sendMsgToTeachBox(MessageRecord(code, 0), false); }

void reply(int code, const Json::Value& v)
{
    if (!isConnected()) return;
    const std::string text = writeFastJson(v);
    pushSendCmd(code, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

bool readControllerFile(Json::Value& root)
{
    root = Json::Value();
    return jsonutil::readJsonFile(CONTROLLER_FILE_PATH, root) >= 0 && root.isObject();
}

// Clears "enable" in the file; the settings written, or null when it could not be read.
Json::Value disableInFile()
{
    Json::Value root;
    if (!readControllerFile(root)) return Json::Value();
    root["3DMouse"]["enable"] = false;
    jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, root);
    return root["3DMouse"];
}

// Command byte out, two bytes back; true when they are the command and 0x8D.
bool command(int fd, uint8_t cmd, int readCount = 2)
{
    uartWrite(fd, &cmd, 1);
    // readCount must not exceed the size of this buffer. Asking for more than two bytes tightens
    // the test, since a surplus byte makes n differ from 2.
    uint8_t ack[FRAME_SIZE] = {};
    const int n = uartRead(fd, ack, readCount, 1, 0, 0, 20000);
    return n == 2 && ack[0] == cmd && ack[1] == ACK_END;
}

bool readFrame(int fd, ThreeDMouseFrame& frame)
{
    uint8_t bytes[FRAME_SIZE] = {};
    const int n = uartRead(fd, bytes, FRAME_SIZE, 1, 0, 0, 20000);
    return decodeThreeDMouseFrame(bytes, n, frame);
}

// One deflection of one frame with the settings that apply to it. state is 1 while the channel
// drives its axis and -1 otherwise; the caller carries it from frame to frame.
struct Channel {
    int value;
    int tag;  // 1-based jog index; outside its range the channel is not used
    int maxTag;
    int senIndex;
    int sign;
    int state;
};

void runChannel(Channel& c, const ThreeDMouse& m)
{
    // Has to come before senIndex is used: an untagged translation channel has tag 0 and so
    // senIndex -1, which would index outside mouseSen.
    if (c.tag < 1 || c.tag > c.maxTag) return;
    const int index = c.tag - 1;
    const double s = m.mouseSen[static_cast<size_t>(c.senIndex)].load();
    double r = 0.0;
    ThreeDMouseJog& jog = threeDMouseJog();
    const bool inRange = index < jog.axisCount();
    if (threeDMouseRatio(c.value, s, c.sign, r)) {
        // The first deflection stores its ratio before starting the keep-alive; later frames
        // refresh the ratio and the ticks. A second channel deflected in the same frame takes the
        // other branch, as the first has cleared the idle mark.
        if (jog.jogIdle()) {
            if (inRange) jog.setJogRatio(index, r);
            jog.dotMove(index, static_cast<int>(r));
            jog.startKeepAlive();
            jog.setJogIdle(false);
        } else {
            if (inRange) jog.setJogRatio(index, r);
            log_i("jogMove", "3Dmouse move in 0.5s");
            jog.setKeepAliveTicks(DOT_MOVE_KEEP_JOGGING);
        }
        c.state = 1;
    } else if (c.state == 1) {
        if (inRange) jog.setJogRatio(index, 0.0);
        jog.setJogIdle(true);
        jog.setKeepAliveTicks(DOT_MOVE_END_QUIETLY);
        c.state = -1;
    }
}

void* controlEntry(void* arg)
{
    static_cast<ThreeDMouse*>(arg)->controlRun();
    return nullptr;
}

void* tagEntry(void* arg)
{
    static_cast<ThreeDMouse*>(arg)->tagRun();
    return nullptr;
}

// The controller's jog: the current robot, the pendant's keep-alive.
ThreeDMouseJog g_controllerJog;

}  // namespace

int ThreeDMouseJog::servoState()
{
    const std::shared_ptr<Robot> r = robotOfNumber(currentRobotNumber());
    return r ? r->getServoState() : 0;
}
int ThreeDMouseJog::axisCount()
{
    const std::shared_ptr<Robot> r = robotOfNumber(currentRobotNumber());
    return r ? r->robotAxisNum() + r->externalAxisNum() : 0;
}
bool ThreeDMouseJog::jogIdle() { return PendantJog::get().stopped(currentRobotNumber()); }
void ThreeDMouseJog::setJogIdle(bool idle) { PendantJog::get().setStopped(currentRobotNumber(), idle); }
void ThreeDMouseJog::setJogRatio(int index, double ratio)
{
    const std::shared_ptr<Robot> r = robotOfNumber(currentRobotNumber());
    if (!r || index < 0) return;
    // The running jog calculation reads the same per-axis commands as the pendant's jog keys write.
    std::vector<std::atomic<double>>& commands = r->jogState().jogCommand;
    if (static_cast<size_t>(index) < commands.size()) commands[static_cast<size_t>(index)].store(ratio);
}
void ThreeDMouseJog::dotMove(int, int) { logStandInOnce("ThreeDMouseJog::dotMove", "no jog service is installed"); }
void ThreeDMouseJog::startKeepAlive() { (void)createTask(TaskInfos::dotMoveTimerTask, dotMoveTimerTask, nullptr); }
void ThreeDMouseJog::setKeepAliveTicks(int ticks) { PendantJog::get().setKeepAliveTicks(ticks); }
void ThreeDMouseJog::setTeachType(int) {}

void installThreeDMouseJog(ThreeDMouseJog* jog) { g_jog.store(jog); }
ThreeDMouseJog& threeDMouseJog()
{
    ThreeDMouseJog* j = g_jog.load();
    return j ? *j : g_controllerJog;
}

// Checks the frame before touching out, so a rejected one leaves the caller's values as they were.
// The count is tested first because the other tests read up to b[15].
bool decodeThreeDMouseFrame(const uint8_t* b, int count, ThreeDMouseFrame& out)
{
    if (count != FRAME_SIZE || b[0] != 0x96 || b[15] != ACK_END) return false;
    int sum = 0;
    for (int i = 0; i <= 12; ++i) sum += b[i];
    if ((sum & 0x3FFF) != b[13] * 128 + b[14]) return false;
    // Two bytes form a number with the first weighted 128: 64 and 0 give 8192, which is deflection
    // 0, and 66 and 44 give 8492, which is 300.
    const auto field = [b](int offset) { return b[offset] * 128 + b[offset + 1]; };
    out.z = field(3) - 8192;
    out.y = field(7) - 8192;
    out.twist = field(9) - 8192;
    out.x = field(11) - 8192;
    return true;
}

// A larger s narrows the rest band, which is not symmetric: with s = 128, deflections from -222 to
// 234 are at rest. The band test uses the raw deflection, the ratio the signed one.
bool threeDMouseRatio(int deflection, double s, int sign, double& ratio)
{
    const double v = deflection;
    if (!(v > 362.0 - s || v < s - 350.0)) return false;
    const double w = v * sign;
    // With s = 128 and sign 1, 350 gives 116 / 362, about 0.32, and -350 gives -128 / 350, about
    // -0.37.
    ratio = w >= 0 ? (w + s - 362.0) / 362.0 : (w + 350.0 - s) / 350.0;
    // A small ratio becomes 0 but the result stays true: 300 gives 66 / 362, about 0.18, so the
    // channel counts as deflected with ratio 0.
    if (ratio > -0.2 && ratio < 0.2) ratio = 0.0;
    return true;
}

ThreeDMouse::ThreeDMouse()
{
    for (auto& s : mouseSen) s.store(128.0);
    Json::Value root;
    if (readControllerFile(root)) {
        readParams(root);
        const Json::Value& m = jsonMember(root, "3DMouse");
        xTagged = jsonInt(jsonMember(m, "xTagged"));
        yTagged = jsonInt(jsonMember(m, "yTagged"));
        zTagged = jsonInt(jsonMember(m, "zTagged"));
    }
}

// Loads atomics that a running task reads: ABC and mouseSen act from the next frame, the serial
// values from the next openPort. The three tags are not loaded here; the constructor and tagRun
// set them.
bool ThreeDMouse::readParams(const Json::Value& root)
{
    const Json::Value& m = jsonMember(root, "3DMouse");
    enable = jsonBool(jsonMember(m, "enable"));
    ABC = jsonInt(jsonMember(m, "ABC"));
    for (Json::ArrayIndex i = 0; i < 4; ++i) mouseSen[i] = jsonDouble(jsonElement(jsonMember(m, "mouseSen"), i));
    Port = jsonInt(jsonMember(m, "Port"));
    Baudrate = jsonInt(jsonMember(m, "Baudrate"));
    StopBit = jsonInt(jsonMember(m, "StopBit"));
    DataBit = jsonInt(jsonMember(m, "DataBit"));
    Pairity = jsonInt(jsonMember(m, "Pairity"));
    Flow = jsonInt(jsonMember(m, "Flow"));
    return enable.load();
}

void ThreeDMouse::startControlTask(bool on)
{
    if (!on || ControllerState::get().m_startupError.load() == 1) return;
    int idle = -1;
    // One atomic step from -1 to 1, so two callers cannot both start a run. finishControl, or a
    // failed createTask, puts it back.
    if (!controlState.compare_exchange_strong(idle, 1)) return;
    if (!createTask(TaskInfos::ThreeDMouse_Control, controlEntry, this)) controlState = -1;
}

int ThreeDMouse::openPort()
{
    return uartOpen(Port.load(), Baudrate.load(), DataBit.load(), StopBit.load(), Pairity.load(), Flow.load());
}

void ThreeDMouse::finishControl()
{
    controlState = -1;
    threeDMouseJog().setTeachType(0);
    Json::Value v;
    v["teachType"] = 0;
    reply(0x2106, v);
}

// Each pass of the outer loop covers one period with servoState 3, from opening the port to
// closing it; the inner loop handles one frame per pass. Every exit goes through finishControl
// with the port already closed.
void ThreeDMouse::controlRun()
{
    std::array<int, 4> states{-1, -1, -1, -1};
    for (;;) {
        while (threeDMouseJog().servoState() != 3) {
            sleepMs(20);
            if (!enable.load()) return finishControl();
        }
        // Waits here while a tagging run or calibration has the port; those two only try the lock.
        std::unique_lock<std::mutex> owner(m_port);
        const int fd = openPort();
        if (fd < 0) {
            message(MSG_COMM_ERROR);
            const Json::Value written = disableInFile();
            if (!written.isNull()) {
                Json::Value notice;
                notice["enable"] = false;
                notice["ABC"] = written["ABC"];
                notice["mouseSen"] = written["mouseSen"];
                reply(0x7303, notice);
            }
            return finishControl();
        }
        if (!command(fd, CMD_START)) {
            message(MSG_COMM_ERROR);
            uartClose(fd);
            disableInFile();
            return finishControl();
        }
        bool servoStopped = false;
        while (!servoStopped) {
            ThreeDMouseFrame f;
            if (!readFrame(fd, f)) {
                message(MSG_COMM_ERROR);
                command(fd, CMD_STOP);
                uartClose(fd);
                disableInFile();
                return finishControl();
            }
            valueY = f.y;
            valueX = f.x;
            valueZ = f.z;
            valueTwist = f.twist;
            // Built anew for each frame so that a new tag, sign or ABC takes effect; only states
            // outlives the frame. Twist uses the fixed sensitivity index 3, because its tag may
            // reach 7 while mouseSen has four entries.
            Channel channels[4] = {
                {f.y, yTagged.load(), THREE_D_MOUSE_MAX_TAG, yTagged.load() - 1, signY.load(), states[0]},
                {f.x, xTagged.load(), THREE_D_MOUSE_MAX_TAG, xTagged.load() - 1, signX.load(), states[1]},
                {f.z, zTagged.load(), THREE_D_MOUSE_MAX_TAG, zTagged.load() - 1, signZ.load(), states[2]},
                {f.twist, ABC.load(), THREE_D_MOUSE_MAX_ABC, 3, 1, states[3]},
            };
            for (size_t i = 0; i < 4; ++i) {
                runChannel(channels[i], *this);
                states[i] = channels[i].state;
            }
            if (threeDMouseJog().servoState() != 3) {
                if (!command(fd, CMD_STOP)) {
                    message(MSG_COMM_ERROR);
                    uartClose(fd);
                    disableInFile();
                    return finishControl();
                }
                // Closed before the lock is released, so the next owner does not open a port still
                // in use here.
                uartClose(fd);
                owner.unlock();
                sleepMs(20);
                sleepMs(20);
                if (!enable.load()) return finishControl();
                servoStopped = true;
                continue;
            }
            sleepMs(20);
            if (!enable.load()) {
                command(fd, CMD_STOP);
                uartClose(fd);
                return finishControl();
            }
        }
    }
}

// Changes only the members the request carries. The live values stay as they are until readParams
// runs.
void ThreeDMouse::saveParams(const Json::Value& request, Json::Value& root)
{
    if (request.isMember("ABC")) root["3DMouse"]["ABC"] = jsonInt(request["ABC"]);
    if (request.isMember("mouseSen"))
        for (Json::ArrayIndex i = 0; i < 4; ++i)
            root["3DMouse"]["mouseSen"][i] = jsonDouble(jsonElement(request["mouseSen"], i));
    jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, root);
}

void ThreeDMouse::setPageBack(const Json::Value& request) { pageBack = jsonInt(jsonMember(request, "pageBack")); }

void ThreeDMouse::tagAxis(const Json::Value& request)
{
    // Asks a running tagRun to stop; the loop below waits up to 150 times 20 ms, 3 seconds.
    tagState = -1;
    // The run still in progress stops at its next check before a new one takes the port.
    for (int i = 0; i < 150 && m_tagRunning.load(); ++i) sleepMs(20);
    if (m_tagRunning.load()) return;
    // Set after the old run has ended, since that run reads axis when it stores its tag, and
    // before the range check, because tagFailureReply builds its answer from it.
    axis = jsonInt(jsonMember(request, "axis"));
    // Stored, it would tag a channel that then drives nothing, after a "marked" message.
    if (axis.load() < 1 || axis.load() > THREE_D_MOUSE_MAX_TAG) return tagFailureReply();
    Json::Value root;
    if (readControllerFile(root)) readParams(root);
    // The state is in place before createTask because the task may run at once. Clearing pageBack
    // keeps an earlier page change from cancelling the new run.
    tagState = 1;
    pageBack = 0;
    m_tagRunning = true;
    if (!createTask(TaskInfos::ThreeDMouse_GetXYZ, tagEntry, this)) {
        m_tagRunning = false;
        tagState = -1;
    }
}

// Sends the stored tags with 2 in place of the failed one: for axis 2, yTagged is 2 while xTagged
// and zTagged come from the file. For an axis outside 1 to 3, v stays null.
void ThreeDMouse::tagFailureReply()
{
    Json::Value root;
    if (!readControllerFile(root)) return;
    const Json::Value& m = root["3DMouse"];
    const char* const keys[] = {"xTagged", "yTagged", "zTagged"};
    const int a = axis.load();
    Json::Value v;
    if (a >= 1 && a <= 3) {
        for (int k = 0; k < 3; ++k) v[keys[k]] = k + 1 == a ? Json::Value(2) : m[keys[k]];
    }
    reply(0x7309, v);
}

void ThreeDMouse::tagRun()
{
    // Resets the flags on every return. Declared before owner, it is destroyed after it, so
    // m_tagRunning turns false only once this run has released the port lock, and a waiting
    // tagAxis does not collide with it.
    struct End {
        ThreeDMouse& m;
        ~End()
        {
            m.tagState = -1;
            m.m_tagRunning = false;
        }
    } end{*this};
    if (!enable.load()) {
        message(MSG_COMM_ERROR);
        return tagFailureReply();
    }
    // Does not wait: while the jog run holds the port, tagging fails with a reply instead of
    // hanging until the servo state changes.
    std::unique_lock<std::mutex> owner(m_port, std::try_to_lock);
    const int fd = owner.owns_lock() ? openPort() : -1;
    if (fd < 0) {
        message(MSG_COMM_ERROR);
        return tagFailureReply();
    }
    const auto stopAndClose = [&] {
        command(fd, CMD_STOP);
        uartClose(fd);
    };
    if (!command(fd, CMD_START)) {
        stopAndClose();
        message(MSG_TAG_FAILED);
        return tagFailureReply();
    }
    for (;;) {
        // Three ways out are checked before each frame: a page change, a stop through tagState,
        // and enable turned off. Of these only the first ends without a failure reply.
        if (pageBack.load() == 1) {
            message(MSG_TAG_CANCELLED);
            stopAndClose();
            pageBack = 0;
            return;
        }
        if (tagState.load() == -1 || !enable.load()) {
            stopAndClose();
            message(MSG_TAG_FAILED);
            return tagFailureReply();
        }
        ThreeDMouseFrame f;
        if (!readFrame(fd, f)) {
            stopAndClose();
            message(MSG_TAG_FAILED);
            return tagFailureReply();
        }
        valueY = f.y;
        valueX = f.x;
        valueZ = f.z;
        // Deflections up to 160 either way count as rest. Twist is not looked at, so turning alone
        // tags nothing.
        const auto quiet = [](int v) { return v >= -TAG_THRESHOLD && v <= TAG_THRESHOLD; };
        if (quiet(f.y) && quiet(f.x) && quiet(f.z)) {
            sleepMs(20);
            continue;
        }
        const long long sy = 1LL * f.y * f.y, sx = 1LL * f.x * f.x, sz = 1LL * f.z * f.z;
        // The largest square wins whatever its direction. With y = -200, x = 150 and z = 90 the
        // squares are 40000, 22500 and 8100, so y is tagged with sign -1, which makes later pushes
        // that way count as positive.
        const char* key = "yTagged";
        int value = f.y;
        std::atomic<int>* tag = &yTagged;
        std::atomic<int>* sign = &signY;
        long long best = sy;
        // Ties go to y before x and z, and to x before z.
        if (sx > sy) {
            key = "xTagged";
            value = f.x;
            tag = &xTagged;
            sign = &signX;
            best = sx;
        }
        if (sz > best) {
            key = "zTagged";
            value = f.z;
            tag = &zTagged;
            sign = &signZ;
        }
        *sign = value > 0 ? 1 : -1;
        // The tag changes in memory only after the file has been read, so an unreadable file
        // leaves the old tag in force.
        Json::Value root;
        if (!readControllerFile(root)) {
            stopAndClose();
            message(MSG_TAG_FAILED);
            message(MSG_FILE_RW_FAILED);
            return;
        }
        *tag = axis.load();
        root["3DMouse"][key] = axis.load();
        jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, root);
        Json::Value flags;
        for (const char* k : {"xTagged", "yTagged", "zTagged"}) flags[k] = jsonInt(root["3DMouse"][k]) != 0 ? 1 : 0;
        reply(0x7309, flags);
        if (command(fd, CMD_STOP, FRAME_SIZE)) {
            message(MSG_TAG_DONE);
            uartClose(fd);
            return;
        }
        stopAndClose();
        message(MSG_TAG_FAILED);
        return tagFailureReply();
    }
}

int ThreeDMouse::zeroCalibrate()
{
    Json::Value root;
    const bool readable = readControllerFile(root);
    if (readable) readParams(root);
    const auto fail = [&] {
        message(MSG_COMM_ERROR);
        if (readable) {
            Json::Value v;
            v["zeroTagged"] = 2;
            reply(0x7306, v);
        }
        tagState = -1;
        return -1;
    };
    if (!enable.load()) return fail();
    // A running jog or tagging run owns the port: the calibration does not take it over.
    std::unique_lock<std::mutex> owner(m_port, std::try_to_lock);
    const int fd = owner.owns_lock() ? openPort() : -1;
    if (fd < 0) return fail();
    uint8_t cmd = CMD_ZERO;
    uartWrite(fd, &cmd, 1);
    // Starts at zero, so a read that brings nothing fails the comparison without a look at the
    // count.
    uint8_t ack[2] = {};
    (void)uartRead(fd, ack, 2, 1, 0, 0, 20000);
    if (ack[0] == CMD_ZERO && ack[1] == ACK_END) {
        Json::Value file;
        if (readControllerFile(file)) {
            file["3DMouse"]["zeroTagged"] = 1;
            jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, file);
            Json::Value v;
            v["zeroTagged"] = file["3DMouse"]["zeroTagged"];
            reply(0x7306, v);
        }
        uartClose(fd);
        return 1;
    }
    uartClose(fd);
    tagState = -1;
    return -1;
}

ThreeDMouse* threeDMouse() { return g_mouse.load(); }

// Can be called again: the first call creates the object, and each call rereads the settings. With
// enable off no run is started, and a running one sees the flag and ends by itself.
void initThreeDMouse()
{
    ThreeDMouse* m = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_createLock);
        m = g_mouse.load();
        if (!m) {
            m = new ThreeDMouse();  // lives for the process
            g_mouse.store(m);
        }
    }
    Json::Value root;
    if (!readControllerFile(root)) return;
    m->startControlTask(m->readParams(root));
}

void threeDMouseReadParams()
{
    ThreeDMouse* m = threeDMouse();
    Json::Value root;
    if (m && readControllerFile(root)) m->readParams(root);
}

bool threeDMouseEnabled()
{
    const ThreeDMouse* m = threeDMouse();
    return m && m->getEnable();
}
