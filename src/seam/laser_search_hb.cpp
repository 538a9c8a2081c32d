/*
 * Drives a laser sensor over a network link: a command leaves as one fixed-size frame, and the
 * calling job waits for its reply. Three tasks serve a connection: one sends and repeats the
 * frame, one cuts and checks the incoming bytes, and one closes the link once the others have
 * ended. The caller's thread and these tasks share one outgoing frame, one reply slot and the
 * frame cutter under m_frameLock, and wake each other through semaphores. start() comes first,
 * since it connects and sets the timeout and mode that later commands use. Accepted corrections
 * and calibrations reach the robot on the caller's thread.
 */
#include "seam/laser_search_hb.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/log/elog.h"
#include "foundation/log/link_faults.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "robot/frame_files.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "seam/laser_sensor.h"
#include "seam/param_sets.h"

namespace SeamSpace {

namespace {

constexpr const char* HB_TAG = "seamtrack";
constexpr const char* HB_MSG_TAG = "seamsearch";
constexpr int MSG_HB_NOT_CONNECTED = 0x6363;
constexpr int MSG_HB_CONNECTED = 0x6364;
constexpr int MSG_HB_BAD_DATA = 0x636B;
constexpr int MSG_HB_TOOL_SELECTED = 0x636E;
constexpr int MSG_HB_SENSOR_ERROR = 0x636F;
constexpr int MSG_HB_CMD_MISMATCH = 0x6370;
constexpr int MSG_HB_LINK_ERROR = 0x6371;
constexpr int HB_SEND_TRIES = 3;
// Must equal the number of entries in the task table of connectLink(), because m_tasksRunning
// starts from it and each entry takes off one.
constexpr int HB_TASKS = 3;
// How long a reconnect or an end waits for the link tasks of the last connection.
constexpr int HB_TASK_END_WAIT_MS = 10000;
constexpr int HB_ROBOTS = 4;
constexpr int HB_NUMBERS = 99;
constexpr double HB_DEFAULT_TIMEOUT_S = 3.0;

constexpr double kRadToDeg = 180.0 / M_PI;
constexpr double kDegToRad = M_PI / 180.0;

// Least significant byte first, whatever the byte order of the controller: 258 goes out as 02 01
// 00 00. The unsigned copy keeps the shifts well defined for negative values.
void putInt(uint8_t* at, int32_t v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t getInt(const uint8_t* at)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(at[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

// Sends the bit pattern of the float, not a rounded number: 1.0f is 0x3F800000 and goes out as 00
// 00 80 3F.
void putFloat(uint8_t* at, float v)
{
    uint32_t u = 0;
    std::memcpy(&u, &v, sizeof u);
    putInt(at, static_cast<int32_t>(u));
}

float getFloat(const uint8_t* at)
{
    const auto u = static_cast<uint32_t>(getInt(at));
    float v = 0;
    std::memcpy(&v, &u, sizeof v);
    return v;
}

// Always six values, so 24 bytes: a block written at offset 4 ends where the one at offset 28
// begins.
void putFloats(uint8_t* at, const float* v)
{
    for (int i = 0; i < 6; ++i) putFloat(at + 4 * i, v[i]);
}

void getFloats(const uint8_t* at, float* v)
{
    for (int i = 0; i < 6; ++i) v[i] = getFloat(at + 4 * i);
}

bool allFinite(const float* v)
{
    for (int i = 0; i < 6; ++i)
        if (!std::isfinite(v[i])) return false;
    return true;
}

void hbMessage(const MessageRecord& record)
{
    log_e(HB_MSG_TAG, "%s", record.text.c_str());
    sendMsgToTeachBox(record, false);
}

// A posted semaphore taken back, so the next wait sees only what comes after.
void clearSem(sem_t* sem)
{
    while (sem_trywait(sem) == 0) {}
}

// Waits on a semaphore without a limit; a signal does not end it.
void waitSem(sem_t* sem)
{
    while (takeSem(sem, 0) != 0) {}
}

// Pose and frame values in degrees for the wire; the controller keeps radians.
void toWire(const double* pose, float* out)
{
    for (int i = 0; i < 6; ++i) out[i] = static_cast<float>(i < 3 ? pose[i] : pose[i] * kRadToDeg);
}

// Reverse of toWire(): the first three values pass unchanged, the last three turn from degrees to
// radians, so 180 becomes about 3.14159.
FrameValues frameOfWire(const float* v)
{
    FrameValues f;
    f.x = v[0];
    f.y = v[1];
    f.z = v[2];
    f.A = v[3] * kDegToRad;
    f.B = v[4] * kDegToRad;
    f.C = v[5] * kDegToRad;
    return f;
}

void frameToPose(const FrameValues& f, double* pose)
{
    pose[0] = f.x;
    pose[1] = f.y;
    pose[2] = f.z;
    pose[3] = f.A;
    pose[4] = f.B;
    pose[5] = f.C;
}

// The argument is the object that connectLink() hands to createTask(), so that object has to
// outlive its tasks.
void* hbCheckEntry(void* arg)
{
    static_cast<LaserSearchHB*>(arg)->checkLink();
    return nullptr;
}

void* hbSendEntry(void* arg)
{
    static_cast<LaserSearchHB*>(arg)->sendData();
    return nullptr;
}

void* hbRecvEntry(void* arg)
{
    static_cast<LaserSearchHB*>(arg)->recvData();
    return nullptr;
}

}  // namespace

// Layout: command at 0, position at 4, base frame at 28, then seven integers from 52, the last
// ending at byte 80. The buffer is zeroed first, so bytes that no field covers never carry stack
// contents.
void packToLaser(const HBToLaser& f, uint8_t out[HB_TO_LASER_SIZE])
{
    std::memset(out, 0, HB_TO_LASER_SIZE);
    putInt(out, f.cmd);
    putFloats(out + 4, f.fPosAct);
    putFloats(out + 28, f.fBase);
    const int32_t tail[] = {f.part, f.task, f.program, f.point, f.pointA, f.pointB, f.pointC};
    for (size_t i = 0; i < 7; ++i) putInt(out + 52 + 4 * i, tail[i]);
}

HBToLaser unpackToLaser(const uint8_t in[HB_TO_LASER_SIZE])
{
    HBToLaser f;
    f.cmd = getInt(in);
    getFloats(in + 4, f.fPosAct);
    getFloats(in + 28, f.fBase);
    // The order has to match the tail in packToLaser(); swapping two entries on one side alone
    // would silently exchange their meaning.
    int32_t* tail[] = {&f.part, &f.task, &f.program, &f.point, &f.pointA, &f.pointB, &f.pointC};
    for (size_t i = 0; i < 7; ++i) *tail[i] = getInt(in + 52 + 4 * i);
    return f;
}

// Layout: command at 0, corrUCS at 4, sensorTcp at 28 and the error number at 52, ending at byte
// 56.
void packFromLaser(const HBFromLaser& f, uint8_t out[HB_FROM_LASER_SIZE])
{
    std::memset(out, 0, HB_FROM_LASER_SIZE);
    putInt(out, f.cmd);
    putFloats(out + 4, f.corrUCS);
    putFloats(out + 28, f.sensorTcp);
    putInt(out + 52, f.errid);
}

HBFromLaser unpackFromLaser(const uint8_t in[HB_FROM_LASER_SIZE])
{
    HBFromLaser f;
    f.cmd = getInt(in);
    getFloats(in + 4, f.corrUCS);
    getFloats(in + 28, f.sensorTcp);
    f.errid = getInt(in + 52);
    return f;
}

// Received pieces need not match frame borders, so the bytes are kept until next() can take a
// whole frame.
void HBFrameCutter::feed(const uint8_t* data, size_t length) { m_buffer.insert(m_buffer.end(), data, data + length); }

// With one and a half frames stored, the first call gives a frame and the second returns false,
// leaving the half for later bytes. Frames are cut by length alone, so one lost byte shifts all
// that follow until the buffer is dropped.
bool HBFrameCutter::next(HBFromLaser& out)
{
    if (m_buffer.size() < HB_FROM_LASER_SIZE) return false;
    out = unpackFromLaser(m_buffer.data());
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(HB_FROM_LASER_SIZE));
    return true;
}

LaserSearchHB::LaserSearchHB(int robot, int number)
    : m_robot(robot), m_number(number), m_faults(HB_TAG, "传感器" + std::to_string(robot + 1))
{
    // Made once for the object's life; a connection only takes back what is still posted.
    initSem(&m_linkDown, 0, 0);
    initSem(&m_sendRequest, 0, 0);
    initSem(&m_response, 0, 0);
    initSem(&m_frameReceived, 0, 0);
    log_i(HB_TAG, "HB laser created");
}

LaserSearchHB::~LaserSearchHB()
{
    sem_destroy(&m_response);
    log_i(HB_TAG, "~SeamFinding() enter");
}

// Repeats the wake-up posts about every 100 ms, as a task may use up one post and then wait again.
// It gives up after roughly 10 s, so callers that need the tasks gone must check m_tasksRunning
// afterwards.
void LaserSearchHB::waitTasksEnded()
{
    for (int waited = 0; m_tasksRunning.load() > 0 && waited < HB_TASK_END_WAIT_MS; ++waited) {
        if (waited % 100 == 0) {
            // Tasks of a link that went down by itself may still wait for a request.
            m_stopRequested = true;
            giveSem(&m_linkDown);
            giveSem(&m_sendRequest);
            giveSem(&m_frameReceived);
        }
        sleepMs(1);
    }
}

bool LaserSearchHB::connectLink()
{
    // The old tasks use the same flags, semaphores and cutter that are reset below, so they have
    // to be gone before a new connection is made.
    waitTasksEnded();
    if (m_tasksRunning.load() > 0) {
        log_e(HB_TAG, "激光器(%d)网络任务未结束", m_robot + 1);
        return false;
    }
    // Read again at each connect, so a changed address takes effect on the next one. Without a
    // sensor object the client keeps the address it had.
    if (LaserSensor* sensor = seamObject<LaserSensor>(m_robot, m_number)) {
        const LaserSettings s = sensor->settings();
        m_client.setAddress(s.ip, s.port);
    }
    if (m_client.connect() != 0) {
        hbMessage(MessageRecord(MSG_HB_NOT_CONNECTED, m_robot + 1));
        return false;
    }
    m_faults.recovered();
    const MessageRecord up(MSG_HB_CONNECTED, m_robot + 1);
    log_i(HB_MSG_TAG, "%s", up.text.c_str());
    sendMsgToTeachBox(up, false);
    // All of this is reset before the tasks exist. A left-over post on m_linkDown would make the
    // new check task close the fresh link at once, and old bytes in the cutter would shift the
    // first reply.
    m_stopRequested = false;
    clearSem(&m_response);
    clearSem(&m_sendRequest);
    clearSem(&m_frameReceived);
    clearSem(&m_linkDown);
    {
        std::lock_guard<std::mutex> hold(m_frameLock);
        m_cutter.drop();
    }
    m_sendEnded = false;
    m_recvEnded = false;
    // Set to the full count before the first task is created, so a task that ends at once cannot
    // take the count below zero.
    m_tasksRunning = HB_TASKS;
    const std::string suffix = std::to_string(m_robot + 1);
    const struct {
        const TaskInfo& info;
        TaskEntry entry;
        // Null for the check task, because checkLink() waits only for the other two.
        std::atomic<bool>* ended;
    } tasks[] = {{TaskInfos::LaserSearch_NetCheckHB, hbCheckEntry, nullptr},
                 {TaskInfos::LaserSearch_NetSendHB, hbSendEntry, &m_sendEnded},
                 {TaskInfos::LaserSearch_NetRecvHB, hbRecvEntry, &m_recvEnded}};
    bool started = true;
    for (const auto& t : tasks) {
        TaskInfo named = t.info;
        named.name += suffix;
        if (started && createTask(named, t.entry, this)) continue;
        // What did not start counts as ended, and the started ones are told to end.
        started = false;
        // checkLink() loops until both flags are set; without this it would wait forever for a
        // task that never ran.
        if (t.ended) *t.ended = true;
        m_tasksRunning.fetch_sub(1);
    }
    if (!started) {
        m_stopRequested = true;
        giveSem(&m_linkDown);
        giveSem(&m_sendRequest);
        giveSem(&m_frameReceived);
        waitTasksEnded();
        // If the check task itself did not start, no other task closes the client.
        m_client.close();
        return false;
    }
    return true;
}

// True only when the receive task accepted a reply within m_replyTimeout. There is one outgoing
// frame and one reply slot, so commands for a sensor must run one after another.
bool LaserSearchHB::exchange(const HBToLaser& frame)
{
    {
        std::lock_guard<std::mutex> hold(m_frameLock);
        m_toLaser = frame;
    }
    // Lets the first reply to this command be logged as normal; further ones count as surplus.
    m_replyLogged = false;
    // A late reply to an earlier command does not answer this one.
    clearSem(&m_response);
    giveSem(&m_sendRequest);
    return takeSem(&m_response, m_replyTimeout) == 0;
}

// Keeps a connection that is already up. Returns -14 if none can be made, -15 if no accepted reply
// comes in time and 0 on success.
int LaserSearchHB::start(int program, bool correction)
{
    if (!m_client.isConnected() && !connectLink()) return -14;
    double timeout = HB_DEFAULT_TIMEOUT_S;
    if (LaserSensor* sensor = seamObject<LaserSensor>(m_robot, m_number)) {
        // The settings give milliseconds; a limit too small to split into three waits keeps
        // the default.
        const double limit = sensor->settings().timeLimit / 1000.0;
        // A setting of 1500 ms gives 1.5 s, or 0.5 s for each try. A setting of 2 ms gives 0.002
        // and leaves the default of 3 s.
        if (std::isfinite(limit) && limit >= 0.003) timeout = limit;
    }
    m_replyTimeout = timeout;
    m_program = program;
    m_correctionMode = correction;
    HBToLaser f;
    f.cmd = HB_CMD_INITIALIZE;
    f.program = program;
    if (!exchange(f)) {
        log_e(HB_TAG, "激光器(%d)初始化指令响应错误", m_robot + 1);
        return -15;
    }
    return 0;
}

// Returns false and leaves the frame untouched when the robot does not exist. The position is
// optional because a correction sends only the user frame.
bool LaserSearchHB::fillPoseAndFrame(HBToLaser& frame, bool withPose)
{
    const std::shared_ptr<Robot> r = robotOfNumber(m_robot + 1);
    if (!r) return false;
    if (withPose) {
        double pose[7] = {};
        r->getCurrentPos(pose, 3);
        const int tool = r->curToolNum();
        if (tool != 9) r->changePosTool(9, tool, pose);
        toWire(pose, frame.fPosAct);
        log_i(HB_TAG, "toLaserData.fPosAct:%f,%f,%f,%f,%f,%f", frame.fPosAct[0], frame.fPosAct[1], frame.fPosAct[2],
              frame.fPosAct[3], frame.fPosAct[4], frame.fPosAct[5]);
    }
    double base[6];
    frameToPose(r->getUserFrames().getFrame(r->curUserNum() - 1), base);
    toWire(base, frame.fBase);
    log_i(HB_TAG, "toLaserData.fBase:%f,%f,%f,%f,%f,%f", frame.fBase[0], frame.fBase[1], frame.fBase[2], frame.fBase[3],
          frame.fBase[4], frame.fBase[5]);
    return true;
}

// Zero means only that the sensor accepted the measurement; no values of the reply are used here.
// Returns -14 without a link and -10 without an accepted reply.
int LaserSearchHB::measure(int point, int part, int task)
{
    if (!m_client.isConnected()) {
        hbMessage(MessageRecord(MSG_HB_NOT_CONNECTED, m_robot + 1));
        return -14;
    }
    HBToLaser f;
    f.cmd = m_correctionMode ? HB_CMD_MEASURE_CORRECTING : HB_CMD_MEASURE;
    fillPoseAndFrame(f, true);
    f.part = part;
    f.task = task;
    f.point = point;
    if (!exchange(f)) {
        log_e(HB_TAG, "激光器(%d)测量指令响应错误", m_robot + 1);
        return -10;
    }
    return 0;
}

int LaserSearchHB::correct(int pointA, int pointB, int pointC)
{
    if (!m_client.isConnected()) {
        hbMessage(MessageRecord(MSG_HB_NOT_CONNECTED, m_robot + 1));
        return -14;
    }
    // In reference mode, chosen by start(), nothing is sent and the user frame stays as it is;
    // this counts as success.
    if (!m_correctionMode) {
        log_i(HB_TAG, "基准测量退出");
        return 0;
    }
    HBToLaser f;
    f.cmd = HB_CMD_CORRECT;
    fillPoseAndFrame(f, false);
    f.pointA = pointA;
    f.pointB = pointB;
    f.pointC = pointC;
    if (!exchange(f)) {
        log_e(HB_TAG, "激光器(%d)修正指令响应错误", m_robot + 1);
        return -15;
    }
    HBFromLaser reply;
    {
        // Copied under the lock because the receive task may store another reply at the same time.
        std::lock_guard<std::mutex> hold(m_frameLock);
        reply = m_fromLaser;
    }
    applyCorrection(reply);
    return 0;
}

// Involves no sensor traffic. The active transform is refreshed only if the given frame is the
// selected one. User numbers count from 1 and list entries from 0, so user 3 is entry 2; a number
// out of range changes nothing and still returns 0.
int LaserSearchHB::cancelCorrection(int user)
{
    const std::shared_ptr<Robot> r = robotOfNumber(m_robot + 1);
    if (!r || user < 1 || user > FRAME_COUNT) return 0;
    r->getUserFrames().readOneFrame(user - 1);
    if (user == r->curUserNum()) r->updateUserTransMatrix();
    return 0;
}

// Needs tool 0 to be selected; another tool gives -11, as does a position that is not finite.
// Other results are -14 without a link, -15 without an accepted reply and 0 on success.
int LaserSearchHB::calibrate(int user, int part, int task, int tool)
{
    if (!m_client.isConnected()) {
        hbMessage(MessageRecord(MSG_HB_NOT_CONNECTED, m_robot + 1));
        return -14;
    }
    const std::shared_ptr<Robot> r = robotOfNumber(m_robot + 1);
    // Kept for applyCalibration(), which writes the result to this tool once the reply is in.
    m_calibTool = tool;
    const int curTool = r ? r->curToolNum() : 0;
    log_i(HB_TAG, "标定指令参数: usrNum:%d, toolid:%d, curToolid:%d", user, tool, curTool);
    if (curTool != 0) {
        log_w(HB_TAG, "传感器%d标定应选择无工具手", m_robot + 1);
        sendMsgToTeachBox(MessageRecord(MSG_HB_TOOL_SELECTED, m_robot + 1), false);
        return -11;
    }
    HBToLaser f;
    f.cmd = HB_CMD_CALIBRATE;
    if (r) {
        double joints[7] = {};
        double pose[7] = {};
        r->getCurrentPos(joints, 0);
        r->ACStoUCS(joints, user, pose, false);
        // Tested before the exchange, so a bad position never reaches the sensor.
        for (int i = 0; i < 6; ++i) {
            if (!std::isfinite(pose[i])) {
                log_e(HB_TAG, "无工具手用户%d下坐标出现nan", user);
                return -11;
            }
        }
        toWire(pose, f.fPosAct);
        log_i(HB_TAG, "toLaserData.fPosAct:%f,%f,%f,%f,%f,%f", f.fPosAct[0], f.fPosAct[1], f.fPosAct[2], f.fPosAct[3],
              f.fPosAct[4], f.fPosAct[5]);
        double base[6];
        frameToPose(r->getUserFrames().getFrame(user - 1), base);
        toWire(base, f.fBase);
        log_i(HB_TAG, "toLaserData.fBase:%f,%f,%f,%f,%f,%f", f.fBase[0], f.fBase[1], f.fBase[2], f.fBase[3], f.fBase[4],
              f.fBase[5]);
    }
    f.part = part;
    f.task = task;
    if (!exchange(f)) {
        log_e(HB_TAG, "激光器(%d)标定指令响应错误", m_robot + 1);
        return -15;
    }
    HBFromLaser reply;
    {
        std::lock_guard<std::mutex> hold(m_frameLock);
        reply = m_fromLaser;
    }
    applyCalibration(reply);
    return 0;
}

// Returns 1 in every case, even if a wait runs out. The stop flag is set before the posts, so the
// woken send task sees it and does not send the last frame again.
int LaserSearchHB::end()
{
    log_i(HB_TAG, "结束激光器(%d)寻位", m_robot + 1);
    if (!m_client.isConnected()) return 1;
    m_stopRequested = true;
    giveSem(&m_linkDown);
    giveSem(&m_sendRequest);
    // The check task closes the client, so this waits for its work. The wait for the tasks follows
    // with its own limit, so the call can take about 20 s in all.
    for (int waited = 0; m_client.isConnected() && waited < HB_TASK_END_WAIT_MS; ++waited) sleepMs(1);
    waitTasksEnded();
    return 1;
}

// The job task applies an accepted reply, so the robot model changes only between its moves.
void LaserSearchHB::applyCorrection(const HBFromLaser& reply)
{
    const FrameValues f = frameOfWire(reply.corrUCS);
    log_i(HB_TAG, "corrUCS_rad_double:%f,%f,%f,%f,%f,%f", f.x, f.y, f.z, f.A, f.B, f.C);
    const std::shared_ptr<Robot> r = robotOfNumber(m_robot + 1);
    if (!r) return;
    const int user = r->curUserNum();
    // Frame numbers start at 1, so with user 0 there is no entry to change and only the active
    // transform takes the new values.
    if (user >= 1) r->getUserFrames().setFrame(user - 1, f);
    r->updateUserTransMatrix(f);
}

// Does nothing for a tool number outside 1 to FRAME_COUNT. The active transform changes only if
// the calibrated tool is the selected one; the stored frame is written in either case, then read
// again.
void LaserSearchHB::applyCalibration(const HBFromLaser& reply)
{
    const FrameValues f = frameOfWire(reply.sensorTcp);
    log_i(HB_TAG, "sensorTcp_rad_double:%f,%f,%f,%f,%f,%f", f.x, f.y, f.z, f.A, f.B, f.C);
    const std::shared_ptr<Robot> r = robotOfNumber(m_robot + 1);
    if (!r || m_calibTool < 1 || m_calibTool > FRAME_COUNT) return;
    if (m_calibTool == r->curToolNum()) r->updateToolTransMatrix(f);
    r->getToolFrames().writeFrame(m_calibTool - 1, f, 0);
    r->getToolFrames().readOneFrame(m_calibTool - 1);
}

// Tests the command, then the error number, then the values. A rejected reply is not stored and
// does not wake the caller, who waits on for a good one or the timeout.
bool LaserSearchHB::handleDataFromLaser(const HBFromLaser& reply)
{
    int sent = 0;
    {
        std::lock_guard<std::mutex> hold(m_frameLock);
        sent = m_toLaser.cmd;
    }
    // A sensor that floods replies is logged and told once while the fault lasts.
    if (reply.cmd != sent) {
        if (m_faults.fault(0, "响应命令字ID不匹配")) {
            log_e(HB_TAG, "传感器%d响应命令字ID不匹配(to:%d; from:%d)", m_robot + 1, sent, reply.cmd);
            sendMsgToTeachBox(MessageRecord(MSG_HB_CMD_MISMATCH, m_robot + 1), false);
        }
        return false;
    }
    // Only negative numbers count as errors; zero and positive ones pass.
    if (reply.errid < 0) {
        if (m_faults.fault(1, "传感器报错")) {
            log_e(HB_TAG, "传感器%d报错:%d", m_robot + 1, reply.errid);
            sendMsgToTeachBox(MessageRecord(MSG_HB_SENSOR_ERROR, m_robot + 1, reply.errid), false);
        }
        return false;
    }
    // exchange(true) returns the previous value, so just the first reply after a command takes
    // this branch. A repeated reply still goes through the checks below.
    if (!m_replyLogged.exchange(true))
        log_i(HB_TAG, "收到指令cmd:%d; 错误码errid:%d", reply.cmd, reply.errid);
    else if (m_faults.fault(3, "一条指令的多余响应"))
        log_w(HB_TAG, "传感器%d对指令%d多次响应", m_robot + 1, reply.cmd);
    // A frame with a non-finite value would move the robot nowhere sensible.
    const bool finite = reply.cmd == HB_CMD_CALIBRATE ? allFinite(reply.sensorTcp)
                        : reply.cmd == HB_CMD_CORRECT ? allFinite(reply.corrUCS)
                                                      : true;
    if (!finite) {
        if (m_faults.fault(2, "返回数据无效")) {
            log_e(HB_TAG, "传感器%d返回数据无效", m_robot + 1);
            sendMsgToTeachBox(MessageRecord(MSG_HB_BAD_DATA, m_robot + 1), false);
        }
        return false;
    }
    // Clears just the three kinds tested above; surplus replies (3) and a lost link (4) keep their
    // state.
    m_faults.recovered(0);
    m_faults.recovered(1);
    m_faults.recovered(2);
    std::lock_guard<std::mutex> hold(m_frameLock);
    // Stored before the true result makes recvData() post m_response, so a woken caller finds this
    // reply.
    m_fromLaser = reply;
    return true;
}

void LaserSearchHB::sendData()
{
    log_i(HB_TAG, "指令send任务开始");
    for (bool running = true; running;) {
        waitSem(&m_sendRequest);
        if (m_stopRequested.load()) {
            log_i(HB_TAG, "任务跳出外循环0");
            break;
        }
        uint8_t bytes[HB_TO_LASER_SIZE];
        {
            std::lock_guard<std::mutex> hold(m_frameLock);
            // Packed into a local buffer under the lock, so sending and waiting can run without
            // holding it.
            packToLaser(m_toLaser, bytes);
            // The rest of a reply that never completed would spoil every later one.
            if (m_cutter.pending() > 0) {
                log_e(HB_TAG, "接收报文长度错误，recvLen=%d", static_cast<int>(m_cutter.pending()));
                m_cutter.drop();
            }
        }
        // With the default of 3 s each try waits 1 s: the frame goes out at 0, 1 and 2 s, and the
        // task gives up at about 3 s, when the caller's own wait also ends.
        const double wait = m_replyTimeout / HB_SEND_TRIES;
        int attempt = 0;
        for (; attempt < HB_SEND_TRIES; ++attempt) {
            if (m_client.send(bytes, static_cast<int>(HB_TO_LASER_SIZE)) <= 0) {
                tellLinkLost();
                running = false;
                break;
            }
            // Any complete frame ends the repeats, even one that is then rejected, since
            // recvData() posts this before checking the content.
            if (takeSem(&m_frameReceived, wait) == 0) {
                if (m_stopRequested.load()) {
                    log_i(HB_TAG, "任务跳出外循环1");
                    running = false;
                }
                break;
            }
            log_i(HB_TAG, "发送等待响应0.5s超时");
            if (m_stopRequested.load()) {
                log_i(HB_TAG, "任务跳出3次循环");
                running = false;
                break;
            }
        }
        // The count reaches the limit only if every wait ran out. A failed send breaks out earlier
        // and has reported itself through tellLinkLost(). Ending the task here also brings the
        // link down, so the next start() connects anew.
        if (running && attempt == HB_SEND_TRIES) {
            log_e(HB_TAG, "传感器%d通讯错误,请重新初始化", m_robot + 1);
            sendMsgToTeachBox(MessageRecord(MSG_HB_LINK_ERROR, m_robot + 1), false);
            running = false;
        }
    }
    // The flag goes up before the post that wakes checkLink(). The count drops last, because at
    // zero connectLink() may reset the shared state for a new connection.
    m_sendEnded = true;
    giveSem(&m_linkDown);
    log_i(HB_TAG, "指令send任务结束");
    m_tasksRunning.fetch_sub(1);
}

void LaserSearchHB::recvData()
{
    log_i(HB_TAG, "指令recv任务开始");
    uint8_t buffer[HB_FROM_LASER_SIZE];
    for (;;) {
        const int n = m_client.recieve(buffer, static_cast<int>(sizeof buffer));
        // Only a negative result ends the task; zero adds no bytes and reads again.
        if (n < 0) break;
        // Collected under the lock but handled after its release: handleDataFromLaser() takes
        // m_frameLock itself, and locking it twice in one thread would deadlock.
        std::vector<HBFromLaser> replies;
        {
            std::lock_guard<std::mutex> hold(m_frameLock);
            m_cutter.feed(buffer, static_cast<size_t>(n));
            for (HBFromLaser r; m_cutter.next(r);) replies.push_back(r);
        }
        for (const HBFromLaser& r : replies) {
            // The first post stops the send task from repeating; the second wakes the caller, for
            // an accepted reply only.
            giveSem(&m_frameReceived);
            if (handleDataFromLaser(r)) giveSem(&m_response);
        }
    }
    tellLinkLost();
    m_recvEnded = true;
    giveSem(&m_linkDown);
    log_i(HB_TAG, "指令recv任务结束");
    m_tasksRunning.fetch_sub(1);
}

// Silent during a requested stop. The send and receive tasks can both notice the same loss, and
// the shared fault number 4 keeps it to one message.
void LaserSearchHB::tellLinkLost()
{
    if (m_stopRequested.load() || !m_faults.fault(4, "网络断开")) return;
    log_e(HB_TAG, "传感器%d通讯错误,请重新初始化", m_robot + 1);
    sendMsgToTeachBox(MessageRecord(MSG_HB_LINK_ERROR, m_robot + 1), false);
}

// Woken by end() or by either of the other tasks as it finishes, so one failing task takes the
// whole connection down.
void LaserSearchHB::checkLink()
{
    waitSem(&m_linkDown);
    // The other two end: the receive returns on the shutdown, the send task sees the stop.
    m_stopRequested = true;
    m_client.shutdown();
    // The send task may be waiting for a request or for a reply, so both semaphores are posted
    // until it ends. Closing comes only after both tasks are done, so neither still uses the
    // client.
    while (!(m_recvEnded.load() && m_sendEnded.load())) {
        if (!m_sendEnded.load()) {
            giveSem(&m_sendRequest);
            giveSem(&m_frameReceived);
        }
        sleepMs(1);
    }
    m_client.close();
    log_i(HB_TAG, "激光器(%d)网络关闭", m_robot + 1);
    m_tasksRunning.fetch_sub(1);
}

// Returns the same object for the same pair, created on first use; the caller must not delete it.
// Numbers out of range give null.
LaserSearchHB* laserSearchHBOf(int robot, int number)
{
    if (robot < 0 || robot >= HB_ROBOTS || number < 0 || number >= HB_NUMBERS) return nullptr;
    // Never destroyed: its link tasks may still run while the process exits.
    static auto* const lock = new std::mutex;
    static auto* const table = new std::array<LaserSearchHB*, HB_ROBOTS * HB_NUMBERS>{};
    std::lock_guard<std::mutex> hold(*lock);
    // One row of 99 slots per robot: robot 1, number 2 is slot 101, and the highest pair, 3 and
    // 98, is slot 395 of 396.
    LaserSearchHB*& slot = (*table)[static_cast<size_t>(robot * HB_NUMBERS + number)];
    if (!slot) slot = new LaserSearchHB(robot, number);
    return slot;
}

}  // namespace SeamSpace
