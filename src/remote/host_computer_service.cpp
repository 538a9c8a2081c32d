/*
 * Serves a host computer over one TCP connection or over UDP. Received bytes pass through a ring
 * buffer, analysisMsg cuts and checks the frames, and cmdParsing gives their JSON to the handler
 * of the command. Queries read robots, variables and IO through short-lived caches, run control
 * queues points in the robot's CommPosition, and servo data goes to the robot directly. Sockets,
 * timers and requests run on one event loop task, but servo switching has its own, so sending
 * takes m_sendLock and the switch state is atomic.
 */
#include "remote/host_computer_service.h"

#include <arpa/inet.h>
#include <errno.h>
#include <event2/event.h>
#include <event2/util.h>
#include <json/value.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "foundation/config/json_file.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/io/checksum.h"
#include "foundation/io/cycle_buffer.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"
#include "joblang/robot_pos.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "pendant/cmd_data.h"
#include "remote/torque_sensor.h"
#include "robot/axis_monitors.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace HostServiceSpace {

namespace {

constexpr uint16_t CMD_QUERY = 0x9512;
constexpr uint16_t CMD_QUERY_REPLY = 0x9513;
constexpr uint16_t CMD_RUN_CONTROL = 0x9521;
constexpr uint16_t CMD_RUN_CONTROL_REPLY = 0x9523;
constexpr uint16_t CMD_WRITE = 0x9531;
constexpr uint16_t CMD_SERVO_SWITCH = 0x95A1;
constexpr uint16_t CMD_SERVO_SWITCH_REPLY = 0x95A3;
constexpr uint16_t CMD_SERVO_DATA = 0x95A4;
constexpr uint16_t CMD_SERVO_DATA_REPLY = 0x95A6;
// Points one transfer may gather before it is refused: far more than any host sends for one
// move, few enough that a runaway counter cannot exhaust memory.
constexpr size_t MAX_TRANSFER_POINTS = 100000;

// The order has to match the Q_ item numbers, since the names are looked up by item when a request
// is read and when the reply is built.
const char* const kItemNames[Q_ITEM_COUNT] = {
    "serialNum", "realPosACS", "realPosMCS", "realPosPCS",        "realPosUCS",         "axisVel", "axisAcc", "torque",
    "electric",  "numGVar",    "IO",         "detailedMotionPos", "ShenTuoTorqueSensor"};

int s_port = HOST_SERVICE_PORT;

int robotCount() { return std::clamp(ControllerState::get().m_robotSum.load(), 0, HOST_ROBOTS); }

// A JSON number as a whole number (fractions cut toward zero, huge values saturated); false
// for anything that is no finite number.
bool wholeOf(const Json::Value& v, long long& out)
{
    if (v.isInt64()) {
        out = v.asInt64();
        return true;
    }
    // Whatever reaches this test is above the signed range, so it is saturated upward.
    if (v.isUInt64()) {
        out = INT64_MAX;
        return true;
    }
    if (!v.isDouble()) return false;
    const double d = v.asDouble();
    if (!std::isfinite(d)) return false;
    // The bounds are tested before the cast, because converting a double outside the range of long
    // long is undefined. 2.9 becomes 2, -2.9 becomes -2 and 1e30 becomes INT64_MAX.
    out = d >= 9e18 ? INT64_MAX : d <= -9e18 ? INT64_MIN : static_cast<long long>(d);
    return true;
}

// Member key of an object as an int clamped to [lo, hi]; fallback when absent or no number.
int intMember(const Json::Value& obj, const char* key, int fallback, int lo = INT32_MIN, int hi = INT32_MAX)
{
    if (!obj.isObject() || !obj.isMember(key)) return fallback;
    long long n = 0;
    // The fallback is returned as it stands, without the clamp. For a query's interval, with
    // fallback 1000 and limits 10 to 60000, 5 gives 10 while a string gives 1000.
    if (!wholeOf(obj[key], n)) return fallback;
    return static_cast<int>(std::clamp<long long>(n, lo, hi));
}

// Booleans are refused, so true does not pass as 1. out may be written even when the result is
// false, so it counts only after a true one.
bool numberOf(const Json::Value& v, double& out)
{
    if (!v.isNumeric() || v.isBool()) return false;
    out = v.asDouble();
    return std::isfinite(out);
}

// "DI3" and the like: kind 0 DI, 1 DO, 2 AI, 3 AO and a port from 1.
bool parsePortName(const std::string& name, int& kind, int& port)
{
    // Two letters and one to six digits; the length limit also keeps n far from an overflow. "DI3"
    // gives kind 0 and port 3, "AO12" gives kind 3 and port 12, and "DI0" fails the test for ports
    // below 1.
    if (name.size() <= 2 || name.size() > 8) return false;
    static const char* const kinds[4] = {"DI", "DO", "AI", "AO"};
    kind = -1;
    for (int k = 0; k < 4; ++k)
        if (name.compare(0, 2, kinds[k]) == 0) kind = k;
    if (kind < 0) return false;
    long n = 0;
    for (size_t i = 2; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        n = n * 10 + (name[i] - '0');
    }
    if (n < 1) return false;
    port = static_cast<int>(n);
    return true;
}

// Queries and writes both take their variable names through this test: the name has to begin with
// G and be accepted by VarName.
bool parseGlobalVar(const std::string& name, VarName& out)
{
    return !name.empty() && name[0] == 'G' && out.parse(name) && out.isValid();
}

void socketEventCb(evutil_socket_t, short, void* arg) { static_cast<HostComputerService*>(arg)->onSocketEvent(); }
void tcpReadCb(evutil_socket_t, short, void* arg) { static_cast<HostComputerService*>(arg)->onTcpRead(); }
void housekeepingCb(evutil_socket_t, short, void* arg) { static_cast<HostComputerService*>(arg)->onHousekeeping(); }

// Idle clients and counted bad frames are looked at this often.
constexpr int HOUSEKEEPING_MS = 200;
constexpr auto BAD_FRAME_LOG_EVERY = std::chrono::seconds(1);
void queryTimerCb(evutil_socket_t, short, void* arg)
{
    const auto* ctx = static_cast<const HostComputerService::TimerContext*>(arg);
    ctx->service->onQueryTimer(ctx->index);
}
void runControlTimeoutCb(evutil_socket_t, short, void* arg)
{
    const auto* ctx = static_cast<const HostComputerService::TimerContext*>(arg);
    ctx->service->onRunControlTimeout(ctx->index);
}

void* eventLoopTask(void* arg)
{
    // Without EVLOOP_NO_EXIT_ON_EMPTY the loop would return as soon as no event is registered, and
    // the service would fall silent.
    event_base_loop(static_cast<event_base*>(arg), EVLOOP_NO_EXIT_ON_EMPTY);
    return nullptr;
}

// Allocated in parsingServoPosSwitch and freed by servoSwitchTask, which takes it over in a
// unique_ptr.
struct ServoTaskArg {
    HostComputerService* service;
    int robotIndex;
    bool open;
};

void* servoSwitchTask(void* arg)
{
    std::unique_ptr<ServoTaskArg> a(static_cast<ServoTaskArg*>(arg));
    if (a->open)
        a->service->openServoPosControl(a->robotIndex);
    else
        a->service->closeServoPosControl(a->robotIndex);
    return nullptr;
}

// 1500 ms gives 1 s and 500000 microseconds; the microsecond part has to stay below one million.
timeval msToTimeval(int ms) { return timeval{ms / 1000, static_cast<suseconds_t>((ms % 1000) * 1000)}; }

}  // namespace

// Ends a run control transfer as well as a servo data transfer, since both keep their progress in
// this state. event_free also cancels a pending timer, and the null pointer makes
// addRunControlTimer create a new one.
void RunControlState::reset()
{
    targetMode = sendMode = runMode = 0;
    coord = 0;
    timeout = 100;
    lastCount = 0;
    sum = 0;
    started = false;
    request = CommQueueRecord();
    if (timer != nullptr) {
        event_free(timer);
        timer = nullptr;
    }
}

HostComputerService& HostComputerService::getInstance()
{
    // Never destroyed: the loop task and its timers run until the process is gone, after
    // static destruction has begun.
    static auto* const instance = new HostComputerService;
    return *instance;
}

// The timer contexts are members, so the pointers handed to libevent stay valid as long as the
// service does. Channel numbers start at 1 for the host, the indices in the contexts at 0.
HostComputerService::HostComputerService()
    : m_recvBuffer(std::make_unique<CycleBuffer>(HOST_RECV_RING)), m_frame(std::make_unique<CmdData>())
{
    for (int i = 0; i < QUERY_CHANNELS; ++i) {
        m_channels[static_cast<size_t>(i)].number = i + 1;
        m_channelCtx[static_cast<size_t>(i)] = TimerContext{this, i};
    }
    for (int i = 0; i < HOST_ROBOTS; ++i) m_robotCtx[static_cast<size_t>(i)] = TimerContext{this, i};
}

HostComputerService::~HostComputerService() = default;

namespace {

// A non-blocking socket of the type bound to every address at the port (listening when it is a
// stream socket); -1 when any step fails.
int openBoundSocket(int type, int port)
{
    const int sock = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (sock < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // The order matters: address reuse has to be set before bind, and bind has to come before
    // listen. The first failing step ends the chain, and the descriptor is closed so that it does
    // not leak.
    if (evutil_make_listen_socket_reuseable(sock) < 0 ||
        ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
        (type == SOCK_STREAM && ::listen(sock, 1) < 0) || evutil_make_socket_nonblocking(sock) < 0) {
        evutil_closesocket(sock);
        return -1;
    }
    return sock;
}

}  // namespace

bool HostComputerService::initTcpSocket(int port)
{
    m_listenSock = openBoundSocket(SOCK_STREAM, port);
    return m_listenSock >= 0;
}

bool HostComputerService::initUdpSocket(int port)
{
    m_listenSock = openBoundSocket(SOCK_DGRAM, port);
    return m_listenSock >= 0;
}

// The socket is opened first, so a port that cannot be bound leaves m_base null and a later call
// tries again. The loop task is created last, when the listener event is already registered. The
// housekeeping timer is only created here; armHousekeeping starts it when there is something to
// watch.
bool HostComputerService::start(int port)
{
    if (m_base != nullptr) return true;
    log_i("HostServ", "准备启动上位机服务");
    const bool opened = socketType == 0 ? initTcpSocket(port) : socketType == 1 ? initUdpSocket(port) : false;
    if (!opened) {
        log_e("HostServ", "上位机服务：初始化启动失败");
        return false;
    }
    const StartupStatus& st = StartupStatus::get();
    m_torque = std::make_unique<TorqueSensorTable>(st.ioLayer.analogPortIndex, st.ioLayer.analogBaudRate);
    m_base = event_base_new();
    m_listenEvent = event_new(m_base, m_listenSock, EV_READ | EV_PERSIST, socketEventCb, this);
    event_add(m_listenEvent, nullptr);
    m_housekeeping = event_new(m_base, -1, EV_PERSIST, housekeepingCb, this);
    if (createTask(TaskInfos::HostService_EventLoop, eventLoopTask, m_base) == nullptr) {
        log_e("HostServ", "上位机服务：初始化启动失败");
        return false;
    }
    return true;
}

// Asks the socket and not the setting: after a start with port 0, where the system chooses a free
// port, this gives the real number. 0 means that there is no socket or that its address could not
// be read.
int HostComputerService::boundPort() const
{
    if (m_listenSock < 0) return 0;
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(m_listenSock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

void HostComputerService::onSocketEvent()
{
    if (socketType == 0)
        tcpAccept();
    else
        udpRead();
}

void HostComputerService::tcpAccept()
{
    // One client is served at a time, and 0 in m_sock stands for none. sendFrame relies on the
    // same meaning.
    if (m_sock != 0) return;
    const int client = ::accept4(m_listenSock, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    evutil_make_socket_nonblocking(client);
    {
        // The servo task may be in sendFrame at this moment, so m_sock changes under the lock.
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_sock = client;
    }
    m_lastFrame = std::chrono::steady_clock::now();
    log_i("HostServ", "上位机服务：检测到绑定端口:%d", client);
    // A second client waits in the backlog; without this the ready listener would spin the loop.
    event_del(m_listenEvent);
    m_clientEvent = event_new(m_base, client, EV_READ | EV_PERSIST, tcpReadCb, this);
    event_add(m_clientEvent, nullptr);
    armHousekeeping();
}

void HostComputerService::dropClient()
{
    log_i("HostServ", "上位机服务：检测到端口断开");
    // The event has to go before the descriptor is closed, or libevent would keep watching a
    // number that the system may give to another socket.
    if (m_clientEvent != nullptr) {
        event_free(m_clientEvent);
        m_clientEvent = nullptr;
    }
    {
        // Closing under the lock keeps a sendFrame of the servo task from writing to a descriptor
        // that has just been closed or reused.
        std::lock_guard<std::mutex> lock(m_sendLock);
        evutil_closesocket(m_sock);
        m_sock = 0;
    }
    // A frame cut off by the disconnect must not be completed by the next client's bytes.
    m_recvBuffer->clear();
    // tcpAccept took the listener out of the loop; unless it is added again, no further client is
    // accepted.
    event_add(m_listenEvent, nullptr);
}

void HostComputerService::armHousekeeping()
{
    // The flag keeps a running timer from being added again, which would restart its period: bad
    // frames arriving faster than every 200 ms would then hold it off for as long as they came.
    if (m_housekeepingArmed || m_housekeeping == nullptr) return;
    const timeval every = msToTimeval(HOUSEKEEPING_MS);
    m_housekeepingArmed = event_add(m_housekeeping, &every) == 0;
}

bool HostComputerService::housekeepingNeeded() const
{
    if (socketType == 0 && m_sock != 0) return true;
    for (const BadFrameCount& c : m_badFrames)
        if (c.unlogged != 0) return true;
    return false;
}

// Runs just while a TCP client is connected or bad frames wait to be logged, and otherwise removes
// its own timer. The counts are written out first, so that a finished count does not keep the
// timer alive.
void HostComputerService::onHousekeeping()
{
    flushBadFrames();
    if (!housekeepingNeeded()) {
        if (m_housekeeping != nullptr) event_del(m_housekeeping);
        m_housekeepingArmed = false;
        return;
    }
    if (socketType != 0 || m_sock == 0) return;
    const auto now = std::chrono::steady_clock::now();
    // Being idle is not enough to lose the connection. The client is dropped when it has also left
    // an incomplete frame in the ring or when another client is waiting; a quiet client with
    // neither stays connected.
    if (now - m_lastFrame < std::chrono::milliseconds(idleTimeoutMs)) return;
    const bool halfFrame = m_recvBuffer->getDataLen() > 0;
    // A poll with a time of 0 returns at once and shows a waiting connection without accepting it.
    pollfd waiting{m_listenSock, POLLIN, 0};
    if (!halfFrame && (::poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0)) return;
    log_i("HostServ", "上位机服务：客户端%d毫秒未发来完整数据帧%s，断开", idleTimeoutMs,
          halfFrame ? "(有不完整的帧)" : "(另有客户端等待连接)");
    dropClient();
}

// The first bad frame of a kind is logged at once, and those following within a second are only
// counted. 500 bad head bytes in one burst give one line now and a second one with the count 499
// from housekeeping.
void HostComputerService::badFrame(BadFrameKind kind, unsigned command)
{
    BadFrameCount& c = m_badFrames[static_cast<size_t>(kind)];
    c.lastCommand = command;
    const auto now = std::chrono::steady_clock::now();
    // A default time point marks a kind that has not been logged yet, so it is not held back by
    // the one-second rule.
    if (c.lastLine != std::chrono::steady_clock::time_point{} && now - c.lastLine < BAD_FRAME_LOG_EVERY) {
        ++c.unlogged;
        armHousekeeping();
        return;
    }
    c.lastLine = now;
    logBadFrame(kind, command, 0);
}

void HostComputerService::flushBadFrames()
{
    const auto now = std::chrono::steady_clock::now();
    for (size_t k = 0; k < m_badFrames.size(); ++k) {
        BadFrameCount& c = m_badFrames[k];
        if (c.unlogged == 0 || now - c.lastLine < BAD_FRAME_LOG_EVERY) continue;
        logBadFrame(static_cast<BadFrameKind>(k), c.lastCommand, c.unlogged);
        c.unlogged = 0;
        c.lastLine = now;
    }
}

// count 0: the first of its kind for a second; otherwise the sum of those since the last line.
void HostComputerService::logBadFrame(BadFrameKind kind, unsigned command, unsigned count)
{
    switch (kind) {
    case BAD_HEAD:
        if (count == 0)
            log_e("HostServ", "上位机服务:帧头错误,丢弃1字节");
        else
            log_e("HostServ", "上位机服务:帧头错误,1秒内又丢弃%u字节", count);
        break;
    case BAD_CRC:
        if (count == 0)
            log_e("HostServ", "上位机服务:CRC校验错误,丢弃命令字0x%x的帧", command);
        else
            log_e("HostServ", "上位机服务:CRC校验错误,1秒内又丢弃%u帧", count);
        break;
    case BAD_JSON:
        if (count == 0)
            log_e("HostServ", "上位机服务:JSON数据解析失败");
        else
            log_e("HostServ", "上位机服务:JSON数据解析失败(1秒内又%u帧)", count);
        break;
    case BAD_COMMAND:
        if (count == 0)
            log_e("HostServ", "上位机服务:命令字0x%x不存在", command);
        else
            log_e("HostServ", "上位机服务:命令字0x%x不存在(1秒内又%u帧,末帧的命令字)", command, count);
        break;
    case BAD_FRAME_KINDS: break;
    }
}

void HostComputerService::onTcpRead()
{
    char buf[2175];
    const ssize_t n = ::recv(m_sock, buf, sizeof buf, 0);
    // A wake-up without data is no disconnect. A result of 0 means that the peer has closed, and
    // the remaining errors end the connection in the same way.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) {
        dropClient();
        return;
    }
    log_v("debug", "len=%d, buffer.size=%d", static_cast<int>(n), m_recvBuffer->getDataLen());
    m_recvBuffer->write(buf, static_cast<int>(n));
    analysisMsg();
}

void HostComputerService::udpRead()
{
    char buf[1152];
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(m_listenSock, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // An empty datagram gives 0 and is handled like an error: the peer is forgotten, and replies
    // are dropped until the next datagram arrives.
    if (n <= 0) {
        log_i("HostServ", "上位机服务：UDP数据接收错误");
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_sock = 0;
        return;
    }
    {
        // Replies go to the sender of the latest datagram. Address and m_sock change together
        // under the lock, so sendFrame does not see one without the other.
        std::lock_guard<std::mutex> lock(m_sendLock);
        m_peer = from;
        m_sock = m_listenSock;
    }
    // Each datagram is cut alone: a partial frame of one sender never joins another's bytes.
    m_recvBuffer->clear();
    m_recvBuffer->write(buf, static_cast<int>(n));
    analysisMsg();
}

// Works through the ring until too few bytes are left for a frame or AnalysisData returns 0. A bad
// head costs a single byte, so after garbage the loop finds the next real head by itself. The
// length is read high byte first: 0x01 0x02 means 1 * 256 + 2 = 258.
void HostComputerService::analysisMsg()
{
    CycleBuffer& ring = *m_recvBuffer;
    while (ring.getDataLen() >= FRAME_OVERHEAD) {
        // Heads and CRCs are checked here, so that bad input is counted, not logged byte by byte.
        // A length the ring can never hold would wait for ever: treat it as a bad head.
        if (ring.peekByte(0) != 0x4E || ring.peekByte(1) != 0x66 ||
            ring.peekByte(2) * 256 + ring.peekByte(3) > HOST_RECV_RING - FRAME_OVERHEAD) {
            uint8_t dropped;
            ring.read(&dropped, 1);
            badFrame(BAD_HEAD);
            continue;
        }
        const int res = AnalysisData(*m_frame, ring, false);
        log_v("debug", "res=%d, buffer.size=%d", res, ring.getDataLen());
        // On 0 the loop waits for the next read to bring more bytes, on 1 it goes on with m_frame,
        // and on another result it tries the ring again.
        if (res == 0) break;
        if (res != 1) continue;
        // The checksum starts behind the two head bytes and covers length + 4 bytes, so 14 bytes
        // for a payload of 10.
        if (checkCRC && m_frame->crc != crc32(m_frame->frame + 2, m_frame->length + 4)) {
            badFrame(BAD_CRC, m_frame->command);
            continue;
        }
        // Set only for frames that got past the checks above, so a client that sends nothing but
        // garbage still counts as idle.
        m_lastFrame = std::chrono::steady_clock::now();
        cmdParsing(m_frame->command, std::string(reinterpret_cast<const char*>(m_frame->payload()), m_frame->length));
    }
}

// Called from the loop task and from the servo task. Without a peer, or with a length that does
// not fit into 16 bits, nothing is sent and the caller is not told.
void HostComputerService::sendFrame(uint16_t command, int length, const void* data)
{
    std::lock_guard<std::mutex> lock(m_sendLock);
    if (m_sock == 0 || length < 0 || length > 0xFFFF) return;
    CmdData frame;
    frame.PackData(command, static_cast<uint16_t>(length), data);
    const auto* bytes = reinterpret_cast<const char*>(frame.frame);
    const int total = frame.frameLength;
    if (socketType == 1) {
        (void)::sendto(m_sock, bytes, static_cast<size_t>(total), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&m_peer),
                       sizeof m_peer);
        return;
    }
    // The socket is non-blocking: finish a partial send here, under the lock, so frames of
    // the loop and of the servo task never interleave. A peer that takes nothing for a second
    // loses the rest of the frame.
    int sent = 0;
    // Counts the waits over the whole frame and is not set back by progress: ten waits of up to
    // 100 ms each make up the second.
    int stalls = 0;
    while (sent < total) {
        // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the process.
        const ssize_t n = ::send(m_sock, bytes + sent, static_cast<size_t>(total - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && stalls++ < 10) {
            pollfd p{m_sock, POLLOUT, 0};
            (void)::poll(&p, 1, 100);
            continue;
        }
        break;
    }
}

void HostComputerService::cmdParsing(uint16_t command, const std::string& text)
{
    log_v("debug", "netRecvBuff=$%s$", text.c_str());
    Json::Value req;
    // Depth-limited: a host's nesting must not overflow the loop task's stack.
    if (!jsonutil::parseJsonText(text, req) || !req.isObject() || req.empty()) {
        badFrame(BAD_JSON);
        return;
    }
    try {
        switch (command) {
        case CMD_QUERY: parsingQueryData(req); break;
        case CMD_RUN_CONTROL: parsingRunControlData(req); break;
        case CMD_WRITE: parsingWriteData(req); break;
        case CMD_SERVO_SWITCH: parsingServoPosSwitch(req); break;
        case CMD_SERVO_DATA: parsingServoPosData(req); break;
        default: badFrame(BAD_COMMAND, command); break;
        }
    } catch (const std::exception& e) {
        // Mistyped members that slipped past the checks end the request, never the loop.
        log_e("HostServ", "上位机服务:命令字0x%x处理异常: %s", command, e.what());
    } catch (...) {
        log_e("HostServ", "上位机服务:命令字0x%x处理异常", command);
    }
}

// ---------------------------------------------------------------- queries and writes

void HostComputerService::parsingQueryData(const Json::Value& req)
{
    const int number = intMember(req, "channel", 0);
    if (number < 1 || number > QUERY_CHANNELS) return;
    const int index = number - 1;
    QueryChannel& ch = m_channels[static_cast<size_t>(index)];
    // Stopping removes the timer from the loop but keeps the timer object and the channel's
    // settings. It is handled before the robot number is looked at, so a stop request needs none.
    // No reply is sent.
    if (intMember(req, "stop", 0) == 1) {
        if (ch.timer != nullptr) event_del(ch.timer);
        return;
    }
    const int robot = intMember(req, "robot", 0);
    if (robot < 1 || robot > robotCount()) return;
    ch.number = number;
    ch.robot = robot;
    ch.mode = intMember(req, "mode", 0, 0, 2);
    ch.interval = intMember(req, "interval", 1000, 10, 60000);
    // Each request chooses its items anew. The lists of variables, ports and sensors stay from an
    // earlier request unless typeCfg brings an array for an item that is switched on.
    ch.items.fill(false);
    const Json::Value& types = req["queryType"];
    if (types.isArray())
        for (const Json::Value& t : types)
            if (t.isString())
                for (int i = 0; i < Q_ITEM_COUNT; ++i)
                    if (t.asString() == kItemNames[i]) ch.items[static_cast<size_t>(i)] = true;
    const Json::Value& cfg = req["typeCfg"];
    if (cfg.isObject()) {
        if (ch.items[Q_NUM_GVAR] && cfg["numGVar"].isArray()) {
            ch.varList.clear();
            for (const Json::Value& n : cfg["numGVar"]) {
                VarName name;
                if (n.isString() && parseGlobalVar(n.asString(), name)) ch.varList.push_back(name);
            }
        }
        if (ch.items[Q_IO] && cfg["IO"].isArray()) {
            for (auto& m : ch.ioMaps) m.clear();
            for (const Json::Value& n : cfg["IO"]) {
                int kind = 0, port = 0;
                // The map is keyed by port and emplace keeps the first name. With "DI3" and "DI03"
                // in one list, both meaning port 3, the reply carries just "DI3".
                if (n.isString() && parsePortName(n.asString(), kind, port))
                    ch.ioMaps[static_cast<size_t>(kind)].emplace(port, n.asString());
            }
        }
        const Json::Value& dm = cfg["detailedMotionPos"];
        if (ch.items[Q_DETAILED_MOTION_POS] && dm.isObject()) {
            ch.motionNum = static_cast<unsigned>(intMember(dm, "num", 1, 0, 1000));
            ch.motionTime = ch.motionACS = ch.motionMCS = ch.motionReset = false;
            if (dm["optional"].isArray())
                for (const Json::Value& o : dm["optional"]) {
                    if (!o.isString()) continue;
                    const std::string s = o.asString();
                    ch.motionTime |= s == "time";
                    ch.motionACS |= s == "ACS";
                    ch.motionMCS |= s == "MCS";
                    ch.motionReset |= s == "reset";
                }
        }
        if (ch.items[Q_SHENTUO_TORQUE_SENSOR] && cfg["ShenTuoTorqueSensor"].isArray()) {
            ch.sensorList.clear();
            for (const Json::Value& n : cfg["ShenTuoTorqueSensor"]) {
                long long v = 0;
                if (wholeOf(n, v) && v >= INT32_MIN && v <= INT32_MAX) ch.sensorList.push_back(static_cast<int>(v));
            }
        }
    }
    queryProcessing(index);
}

// The first reply goes out at once, in mode 1 too, where the next follows one interval later. The
// old timer is stopped in the other modes as well, so a single query ends a periodic one on the
// same channel.
void HostComputerService::queryProcessing(int index)
{
    QueryChannel& ch = m_channels[static_cast<size_t>(index)];
    replyQueryData(index);
    if (ch.timer != nullptr) event_del(ch.timer);
    if (ch.mode != 1) return;
    if (ch.timer == nullptr)
        ch.timer = event_new(m_base, -1, EV_PERSIST, queryTimerCb, &m_channelCtx[static_cast<size_t>(index)]);
    const timeval tv = msToTimeval(ch.interval);
    log_v("debug", "queryProcessing 88 (%d)(%d)", static_cast<int>(tv.tv_sec), static_cast<int>(tv.tv_usec));
    event_add(ch.timer, &tv);
}

void HostComputerService::onQueryTimer(int index) { replyQueryData(index); }

// Reads a value set at most once per millisecond and robot, so channels that ask for the same item
// in that time share one reading. Without a robot the count is 0 and the reply carries an empty
// array. Counts are held to 7, the number of values copied at the end.
void HostComputerService::refreshRobotEntry(int robot, int item, CacheEntry& entry)
{
    const int64_t now = getTimeMs();
    if (entry.lastMs == now) return;
    entry.lastMs = now;
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    if (!r) {
        entry.count = 0;
        return;
    }
    const int axes = std::min(r->robotAxisNum(), 7);
    double v[AXIS_TABLE_SIZE] = {};
    switch (item) {
    // The coordinate index is the distance from Q_REAL_POS_ACS: 0 for ACS, 1 for MCS, 2 for PCS
    // and 3 for UCS. This needs the four items to stay consecutive and in this order.
    case Q_REAL_POS_ACS:
    case Q_REAL_POS_MCS:
    case Q_REAL_POS_PCS:
    case Q_REAL_POS_UCS:
        (void)r->getCurrentPos(v, item - Q_REAL_POS_ACS);
        entry.count = item == Q_REAL_POS_ACS ? axes : std::min(r->cartesianNum(), 7);
        break;
    case Q_AXIS_VEL:
        r->monitorState().getAxisVel(v);
        entry.count = axes;
        break;
    case Q_AXIS_ACC:
        r->monitorState().getAxisAcc(v);
        entry.count = axes;
        break;
    case Q_TORQUE:
        r->monitorState().getActualTorque(v);
        entry.count = axes;
        break;
    default:
        r->monitorState().getActualCurrent(v);
        entry.count = axes;
        break;
    }
    std::copy_n(v, 7, entry.values);
}

std::string HostComputerService::buildQueryReply(int index)
{
    QueryChannel& ch = m_channels[static_cast<size_t>(index)];
    Json::Value root(Json::objectValue);
    root["channel"] = ch.number;
    root["robot"] = ch.robot;
    Json::Value data(Json::objectValue);
    const int64_t now = getTimeMs();
    if (ch.items[Q_SERIAL_NUM]) data["serialNum"] = ch.replyCounter++;
    // Relies on the items from Q_REAL_POS_ACS to Q_ELECTRIC being consecutive: the offset from the
    // first one also picks the cache slot.
    for (int item = Q_REAL_POS_ACS; item <= Q_ELECTRIC; ++item) {
        if (!ch.items[static_cast<size_t>(item)]) continue;
        CacheEntry& e = m_robotCache[static_cast<size_t>(ch.robot - 1)][static_cast<size_t>(item - Q_REAL_POS_ACS)];
        refreshRobotEntry(ch.robot, item, e);
        Json::Value arr(Json::arrayValue);
        for (int i = 0; i < e.count; ++i) arr.append(e.values[i]);
        data[kItemNames[item]] = arr;
    }
    if (ch.items[Q_NUM_GVAR]) {
        Json::Value vars(Json::objectValue);
        for (const VarName& name : ch.varList) {
            TimedValue& tv = m_varCache[name];
            // The value is read once per millisecond even when several channels ask for it. now is
            // taken once at the top, so a variable or port that appears in more than one place of
            // a reply has the same value there.
            if (tv.lastMs != now) {
                tv.lastMs = now;
                tv.value = Controller::getInstance()->getGlobalVarSlot(name).toDouble();
            }
            const std::string key = name.toString();
            // Kind 1 is sent as a boolean and kind 2 as an integer, clamped to the int range
            // before the cast and cut toward zero, so 2.9 becomes 2. Other kinds stay floating
            // point.
            if (name.kind == 1)
                vars[key] = tv.value != 0;
            else if (name.kind == 2)
                vars[key] = static_cast<int>(std::trunc(std::clamp(tv.value, -2147483648.0, 2147483647.0)));
            else
                vars[key] = tv.value;
        }
        data["numGVar"] = vars;
    }
    if (ch.items[Q_IO]) {
        Json::Value io(Json::objectValue);
        for (int kind = 0; kind < 4; ++kind)
            for (const auto& [port, name] : ch.ioMaps[static_cast<size_t>(kind)]) {
                TimedValue& tv = m_ioCache[static_cast<size_t>(kind)][port];
                if (tv.lastMs != now) {
                    tv.lastMs = now;
                    switch (kind) {
                    case 0: tv.value = Dig_IO_Read_In(port); break;
                    case 1: tv.value = Dig_IO_Read_Out(port); break;
                    case 2: tv.value = Ana_IO_Read_In(port); break;
                    default: tv.value = Ana_IO_Read_Out(port); break;
                    }
                }
                io[name] = tv.value;
            }
        data["IO"] = io;
    }
    if (ch.items[Q_DETAILED_MOTION_POS]) {
        Json::Value dm(Json::objectValue);
        Json::Value list(Json::arrayValue);
        int got = 0;
        if (const std::shared_ptr<Robot> r = robotOfNumber(ch.robot)) {
            // The reset works once per request: the flag clears itself, so later ticks of a
            // periodic channel do not throw away records that were not read yet.
            if (ch.motionReset) {
                ch.motionReset = false;
                r->flushDetailedMotionPos();
            }
            // Allocated once and reused, since a buffer of 1000 records for each reply would be
            // costly. The channels share it, which relies on replies being built on the loop task
            // alone. The size has to cover the upper limit of motionNum.
            static std::vector<Robot::DetailedMotionPos> records(1000);
            got = r->readDetailedMotionPos(records.data(), static_cast<int>(std::min(ch.motionNum, 1000u)));
            const int axes = std::min(r->robotAxisNum(), 7);
            for (int k = 0; k < got; ++k) {
                const Robot::DetailedMotionPos& rec = records[static_cast<size_t>(k)];
                Json::Value one(Json::objectValue);
                if (ch.motionTime) {
                    one["time"].append(rec.seconds);
                    one["time"].append(rec.nanoseconds);
                }
                if (ch.motionACS) {
                    Json::Value& a = one["ACS"] = Json::Value(Json::arrayValue);
                    for (int i = 0; i < axes; ++i) a.append(rec.joint[i]);
                }
                if (ch.motionMCS) {
                    double pose[7] = {};
                    r->ACStoMCS(rec.joint, pose, false);
                    Json::Value& m = one["MCS"] = Json::Value(Json::arrayValue);
                    for (int i = 0; i < std::min(r->cartesianNum(), 7); ++i) m.append(pose[i]);
                }
                list.append(one);
            }
        }
        dm["num"] = got;
        dm["data"] = list;
        data["detailedMotionPos"] = dm;
    }
    if (ch.items[Q_SHENTUO_TORQUE_SENSOR] && m_torque) m_torque->query(ch.sensorList, data);
    if (!data.empty()) root["replyData"] = data;
    std::string text = writeFastJson(root);
    // A line break at the end of the written JSON is cut off, so that the frame's length covers
    // the JSON text alone.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void HostComputerService::replyQueryData(int index)
{
    const std::string text = buildQueryReply(index);
    sendFrame(CMD_QUERY_REPLY, static_cast<int>(text.size()), text.data());
}

// Collects the valid entries first and writes them afterwards. An unusable name or value is
// skipped without stopping the others, and no reply is sent. Because the maps are keyed by
// variable and port, two spellings of the same target lead to one write, with the value read last.
void HostComputerService::parsingWriteData(const Json::Value& req)
{
    const Json::Value& vars = req["numGVar"];
    if (vars.isObject()) {
        std::map<VarName, double> values;
        for (const std::string& key : vars.getMemberNames()) {
            VarName name;
            double v = 0;
            if (parseGlobalVar(key, name) && numberOf(vars[key], v)) values[name] = v;
        }
        for (const auto& [name, v] : values) Controller::getInstance()->setGlobalVar(name, v);
    }
    const Json::Value& io = req["IO"];
    if (io.isObject()) {
        std::map<int, int> digital;
        std::map<int, double> analog;
        for (const std::string& key : io.getMemberNames()) {
            int kind = 0, port = 0;
            double v = 0;
            if (!parsePortName(key, kind, port) || !numberOf(io[key], v)) continue;
            // Just outputs are kept, kinds 1 and 3; entries naming an input are ignored. The clamp
            // comes before the cast, since a double outside the int range cannot be converted. 1.9
            // is written as 1.
            if (kind == 1) digital[port] = static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
            if (kind == 3) analog[port] = v;
        }
        for (const auto& [port, v] : digital) Dig_IO_Out(port, v);
        for (const auto& [port, v] : analog) Ana_IO_Out(port, v);
    }
}

// ---------------------------------------------------------------- run control

void HostComputerService::replyResult(uint16_t command, int robot, bool success, const char* cause)
{
    // The callers pass an empty cause on success and a short word such as "busy" or "dataErr"
    // otherwise.
    Json::Value v(Json::objectValue);
    v["robot"] = robot;
    v["success"] = success;
    v["cause"] = cause;
    std::string text = writeFastJson(v);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (command == CMD_RUN_CONTROL_REPLY) log_v("debug", "replyRunControl $%s$", text.c_str());
    sendFrame(command, static_cast<int>(text.size()), text.data());
}

void HostComputerService::removeRunControlTimer(int index)
{
    RunControlState& rc = m_runControl[static_cast<size_t>(index)];
    if (rc.timer != nullptr) event_del(rc.timer);
}

// Adding a timer that is already pending sets its time afresh, so the new time-out counts in full
// from this call.
void HostComputerService::addRunControlTimer(int index, int timeoutMs)
{
    RunControlState& rc = m_runControl[static_cast<size_t>(index)];
    if (rc.timer == nullptr)
        rc.timer = event_new(m_base, -1, EV_PERSIST, runControlTimeoutCb, &m_robotCtx[static_cast<size_t>(index)]);
    const timeval tv = msToTimeval(timeoutMs);
    event_add(rc.timer, &tv);
}

void HostComputerService::resetRunControl(int index) { m_runControl[static_cast<size_t>(index)].reset(); }

// A stream's record is closed first, so that its consumer does not go on waiting for points. A
// counted transfer has queued nothing yet, and the points gathered so far are lost with the reset.
void HostComputerService::onRunControlTimeout(int index)
{
    RunControlState& rc = m_runControl[static_cast<size_t>(index)];
    if (rc.runMode == 1) commPosition(index + 1)->endRealTimeQueue();
    resetRunControl(index);
    replyResult(CMD_RUN_CONTROL_REPLY, index + 1, false, "timeout");
}

namespace {

// Values of an array of numbers into out (count of them); false when it is no array, is
// shorter or holds something else.
bool readValues(const Json::Value& arr, int count, double* out)
{
    // A longer array is accepted and its surplus ignored. When a later value is refused, out
    // already holds the earlier ones.
    if (!arr.isArray() || static_cast<int>(arr.size()) < count) return false;
    for (int i = 0; i < count; ++i)
        if (!numberOf(arr[i], out[i])) return false;
    return true;
}

// Axis values of a target: numbers within the pendant's position bound.
bool readPosition(const Json::Value& arr, int count, double* out)
{
    if (!readValues(arr, count, out)) return false;
    for (int i = 0; i < count; ++i)
        if (std::fabs(out[i]) > kPositionValueMax) return false;
    return true;
}

}  // namespace

// Three modes choose the path. With targetMode 0 a single point is queued at once. With targetMode
// 1 the points come as a vector, in one frame when sendMode is 0. When it is 1 they come in
// several: runMode 0 gathers them until count reaches sum and queues them together, and runMode 1
// passes each frame's points on as it arrives. The state in rc lasts from the first frame to the
// reply that ends the transfer.
void HostComputerService::parsingRunControlData(const Json::Value& req)
{
    const int robotNumber = intMember(req, "robot", 0);
    const int index = robotNumber - 1;
    if (index < 0 || index >= robotCount()) {
        replyResult(CMD_RUN_CONTROL_REPLY, robotNumber, false, "dataErr");
        return;
    }
    RunControlState& rc = m_runControl[static_cast<size_t>(index)];
    const int targetMode = intMember(req, "targetMode", 0, 0, 1);
    const int sendMode = intMember(req, "sendMode", 0, 0, 1);
    const int runMode = intMember(req, "runMode", 0, 0, 1);
    // Modes and cfg come from the first frame. While a transfer is open, a later cfg is ignored
    // and the modes have to match, or the frame is refused as busy.
    if (!rc.started) {
        rc.targetMode = targetMode;
        rc.sendMode = sendMode;
        rc.runMode = runMode;
        const Json::Value& cfg = req["cfg"];
        if (cfg.isObject()) {
            if (cfg["coord"].isString()) {
                static const char* const coords[4] = {"ACS", "MCS", "PCS", "UCS"};
                for (int c = 0; c < 4; ++c)
                    if (cfg["coord"].asString() == coords[c]) rc.coord = c;
            }
            if (cfg.isMember("speed")) {
                rc.request.speedSet = true;
                rc.request.speed = intMember(cfg, "speed", 100, 1, 100);
            }
            if (cfg.isMember("acc")) {
                rc.request.accSet = true;
                rc.request.acc = intMember(cfg, "acc", 100, 1, 100);
            }
            // 0 stands for no time limit. A given time is held between 10 and 10000 ms, so 5
            // becomes 10.
            rc.timeout = cfg.isMember("timeout") ? intMember(cfg, "timeout", 10, 10, 10000) : 0;
        } else {
            rc.timeout = 0;
        }
    } else {
        if (intMember(req, "end", 0) == 1) {
            removeRunControlTimer(index);
            // For a stream, end is the regular finish and is answered with success. A counted
            // transfer is broken off by it: its points are discarded and the cause is
            // "termination".
            const bool stream = rc.runMode == 1;
            if (stream) commPosition(robotNumber)->endRealTimeQueue();
            resetRunControl(index);
            replyResult(CMD_RUN_CONTROL_REPLY, robotNumber, stream, stream ? "" : "termination");
            return;
        }
        if (targetMode != rc.targetMode || sendMode != rc.sendMode || runMode != rc.runMode) {
            replyResult(CMD_RUN_CONTROL_REPLY, robotNumber, false, "busy");
            return;
        }
    }
    const std::shared_ptr<Robot> robot = robotOfNumber(robotNumber);
    const int axes = robot ? std::min(robot->robotAxisNum(), 7) : 6;
    // Builds a point in the layout of a position record, with the axis values from index 7 on. For
    // "MCS" pos[0] is 1 and pos[1] is 1; for "ACS" both are 0.
    auto makePoint = [&rc, axes](const double* values) {
        CommTargetPoint p;
        p.pos[0] = rc.coord;
        p.pos[1] = rc.coord != 0 ? 1 : 0;
        std::copy_n(values, axes, p.pos + 7);
        return p;
    };

    if (rc.targetMode == 0) {
        double values[7] = {};
        if (!readPosition(req["targetPos"], axes, values)) {
            resetRunControl(index);
            replyResult(CMD_RUN_CONTROL_REPLY, robotNumber, false, "dataErr");
            return;
        }
        rc.request.points.clear();
        rc.request.points.push_back(makePoint(values));
        rc.request.kindSet = true;
        rc.request.moveKind = 0;
        rc.request.closed = true;
        commPosition(robotNumber)->insertAQueue(rc.request);
        // The queue has taken its own copy of the request, so the state can be cleared for the
        // next transfer.
        resetRunControl(index);
        replyResult(CMD_RUN_CONTROL_REPLY, robotNumber, true, "");
        return;
    }

    int count = 0;
    int sum = 0;
    const bool counted = rc.sendMode == 1 && rc.runMode == 0;
    if (counted) {
        count = intMember(req, "count", 0);
        sum = intMember(req, "sum", 0);
        log_v("debug", "parsingRunControlData 15 (%d)=(%d),(%d)=(%d)", count, rc.lastCount, sum, rc.sum);
        // The first frame fixes sum, and count has to rise by one from there. With sum 3, the
        // counts 1, 2, 3 are accepted; a 3 straight after the 1, or a frame with another sum, is
        // refused.
        if (count == 1 && rc.sum == 0) rc.sum = sum;
        if (count != rc.lastCount + 1 || sum != rc.sum || sum < 1) {
            if (!rc.started) resetRunControl(index);
            replyResult(CMD_RUN_CONTROL_REPLY, robotNumber, false, "dataErr");
            return;
        }
        if (count == 1) rc.started = true;
        rc.lastCount = count;
    }
    // Stopped here and armed again further down, so the time-out measures the gap between frames
    // and not the length of the whole transfer.
    if (rc.sendMode == 1) removeRunControlTimer(index);

    const Json::Value& vec = req["targetVec"];
    // Points are gathered apart from the request, so a frame with one bad element adds none of its
    // points to the transfer.
    std::vector<CommTargetPoint> points;
    bool bad = !vec.isArray() || vec.empty() || rc.request.points.size() + vec.size() > MAX_TRANSFER_POINTS;
    if (!bad) {
        for (const Json::Value& e : vec) {
            if (!e.isObject()) {
                bad = true;
                break;
            }
            double values[7] = {};
            if (e.isMember("pos") && !readPosition(e["pos"], axes, values)) {
                bad = true;
                break;
            }
            CommTargetPoint p = makePoint(values);
            // An optional list may be missing, but one that is present and too short or not
            // numeric makes the whole frame bad. The same holds for axisAcc and, when it is no
            // number, timeStamp.
            if (e.isMember("axisVel")) {
                p.hasVel = readValues(e["axisVel"], axes, p.vel);
                bad |= !p.hasVel;
            }
            if (e.isMember("axisAcc")) {
                p.hasAcc = readValues(e["axisAcc"], axes, p.acc);
                bad |= !p.hasAcc;
            }
            if (e.isMember("timeStamp")) {
                long long t = 0;
                p.hasTime = wholeOf(e["timeStamp"], t);
                p.timeStamp = static_cast<int>(std::clamp<long long>(t, INT32_MIN, INT32_MAX));
                bad |= !p.hasTime;
            }
            if (bad) break;
            points.push_back(p);
        }
    }
    if (bad) {
        if (count <= 1) resetRunControl(index);
        replyResult(CMD_RUN_CONTROL_REPLY, robotNumber, false, "dataErr");
        return;
    }
    rc.request.points.insert(rc.request.points.end(), points.begin(), points.end());

    if (rc.sendMode == 1 && rc.runMode == 1) {
        rc.started = true;
        rc.request.kindSet = true;
        rc.request.moveKind = 4;
        commPosition(robotNumber)->appendRealTimeQueue(rc.request);
        // These points are in the queue now; if they stayed, the next frame would append them a
        // second time. Accepted stream frames get no reply of their own.
        rc.request.points.clear();
        // A stream without a time-out has none; a zero period would end it at once.
        if (rc.timeout > 0) addRunControlTimer(index, rc.timeout);
        return;
    }
    // Frames before the last are not acknowledged one by one: the success reply comes with the
    // frame whose count equals sum.
    if (counted && count != rc.sum) {
        if (rc.timeout != 0) {
            const timeval tv = msToTimeval(rc.timeout);
            log_v("debug", "parsingRunControlData 29 (%d)(%d)", static_cast<int>(tv.tv_sec),
                  static_cast<int>(tv.tv_usec));
            addRunControlTimer(index, rc.timeout);
        }
        return;
    }
    if (rc.request.points.empty()) {
        resetRunControl(index);
        replyResult(CMD_RUN_CONTROL_REPLY, robotNumber, false, "dataErr");
        return;
    }
    rc.request.kindSet = true;
    rc.request.moveKind = 4;
    // A closed record is delivered once and leaves the queue with that delivery.
    rc.request.closed = true;
    commPosition(robotNumber)->insertAQueue(rc.request);
    resetRunControl(index);
    replyResult(CMD_RUN_CONTROL_REPLY, robotNumber, true, "");
}

// ---------------------------------------------------------------- servo position control

void HostComputerService::parsingServoPosSwitch(const Json::Value& req)
{
    const int robotNumber = intMember(req, "robot", 0);
    const int index = robotNumber - 1;
    if (index < 0 || index >= robotCount()) {
        replyResult(CMD_SERVO_SWITCH_REPLY, robotNumber, false, "dataErr");
        return;
    }
    // 0 means off, 1 means that a switch is under way and 2 means on. The loop task sets 1, and
    // the servo task ends the switch by storing 0 or 2.
    std::atomic<int>& state = m_servoPosState[static_cast<size_t>(index)];
    // A switch is refused while another one runs, and also during an open transfer, because run
    // control and servo data keep their progress in the same state.
    if (state.load() == 1 || m_runControl[static_cast<size_t>(index)].started) {
        replyResult(CMD_SERVO_SWITCH_REPLY, robotNumber, false, "busy");
        return;
    }
    const bool on = req["switch"].isBool() ? req["switch"].asBool() : intMember(req, "switch", 0) != 0;
    // Asking for the state that is already reached succeeds at once, without a task.
    if (on == (state.load() == 2)) {
        replyResult(CMD_SERVO_SWITCH_REPLY, robotNumber, true, "");
        return;
    }
    // Has to be stored before the task exists. Afterwards it could overwrite the 0 or 2 of a task
    // that finishes quickly, and further switches would be answered with "busy" for good.
    state.store(1);
    auto* arg = new ServoTaskArg{this, index, on};
    TaskInfo info = TaskInfos::HostService_OpenServoPosControl;
    if (createTask(info, servoSwitchTask, arg) == nullptr) {
        delete arg;
        // The new state always differs from the old one here, so the old one follows from the
        // request: 0 when switching on failed and 2 when switching off failed.
        state.store(on ? 0 : 2);
        replyResult(CMD_SERVO_SWITCH_REPLY, robotNumber, false, "startupErr");
    }
}

// Runs on a task of its own because it may wait 300 times 10 ms, about 3 s, for the drives; on the
// loop task this would hold up queries and other requests. Without a robot, or when the drives do
// not get ready, the state returns to 0 and the host receives "startupErr".
void HostComputerService::openServoPosControl(int index)
{
    const int robotNumber = index + 1;
    const std::shared_ptr<Robot> robot = robotOfNumber(robotNumber);
    std::atomic<int>& state = m_servoPosState[static_cast<size_t>(index)];
    if (!robot) {
        state.store(0);
        replyResult(CMD_SERVO_SWITCH_REPLY, robotNumber, false, "startupErr");
        return;
    }
    if (robot->getServoState() == 0) {
        robot->requestServoReady(1);
        // The drives take a few cycles to report ready.
        for (int i = 0; i < 300 && robot->getServoState() != 1; ++i) sleepMs(10);
    }
    if (robot->getServoState() == 1) {
        robot->Man_Beg();
        if (const std::shared_ptr<RobotJob> job = getRobotJob(robotNumber))
            job->runState().suppressDoneReport.store(true);
        // Stored before the reply, so a host that answers at once with another switch request does
        // not meet the state 1 and get "busy".
        state.store(2);
        replyResult(CMD_SERVO_SWITCH_REPLY, robotNumber, true, "");
    } else {
        state.store(0);
        replyResult(CMD_SERVO_SWITCH_REPLY, robotNumber, false, "startupErr");
    }
}

// The job is stopped and cleared before the robot leaves the mode entered with Man_Beg, and done
// reports are let through again only after that. A missing job or robot is skipped, so switching
// off still ends in state 0 with a success reply.
void HostComputerService::closeServoPosControl(int index)
{
    const int robotNumber = index + 1;
    const std::shared_ptr<RobotJob> job = getRobotJob(robotNumber);
    if (job) {
        (void)job->robotJobStop();
        job->jobClear();
        job->jobClearRunStatus();
    }
    if (const std::shared_ptr<Robot> robot = robotOfNumber(robotNumber)) robot->Man_End();
    if (job) job->runState().suppressDoneReport.store(false);
    m_servoPosState[static_cast<size_t>(index)].store(0);
    replyResult(CMD_SERVO_SWITCH_REPLY, robotNumber, true, "");
}

// Accepts a sequence only if each axis stays within its limits and moves no further from one point
// to the next than one cycle allows. With a largest step of 0.5 and a start at 10.0, the point
// 10.5 passes, but a following 11.2 fails because its step is 0.7. Every point needs at least as
// many values as there are axes.
bool HostComputerService::checkServoSequence(int index, const std::vector<std::vector<double>>& points)
{
    const std::shared_ptr<Robot> robot = robotOfNumber(index + 1);
    if (!robot) return false;
    const int axes = std::min(robot->robotAxisNum(), 7);
    // The points bypass the planner: nothing else keeps them inside the axes' limits.
    JointVector last;
    // While motion is still queued, the new points begin where that motion ends, so the first step
    // is measured from the last planned position. Otherwise the actual position is the start.
    if (robot->getMotionSegmentCount() > 0)
        last = robot->lastPlannedPos();
    else
        robot->getActualJointPos(last);
    std::vector<double> prev(static_cast<size_t>(axes), 0.0);
    for (int i = 0; i < axes; ++i) prev[static_cast<size_t>(i)] = i < static_cast<int>(last.size()) ? last[i] : 0.0;
    for (const std::vector<double>& p : points) {
        for (int i = 0; i < axes; ++i) {
            const JointParam jp = robot->getJointParam(0, i);
            const double v = p[static_cast<size_t>(i)];
            if (v > jp.PosSWLimit || v < jp.NegSWLimit) return false;
            // The small allowance keeps a step of exactly the largest size from failing through
            // rounding.
            if (std::fabs(v - prev[static_cast<size_t>(i)]) > robot->maxStepPerCycle(i) + 1e-9) return false;
        }
        prev = p;
    }
    return true;
}

// Gathers a joint sequence over several frames, numbered by count and sum as in run control, and
// passes it on when count reaches sum. Accepted frames before the last get no reply. The gathering
// uses the robot's run control state, so end or an error that resets it discards the points
// collected so far.
void HostComputerService::parsingServoPosData(const Json::Value& req)
{
    const int robotNumber = intMember(req, "robot", 0);
    const int index = robotNumber - 1;
    if (index < 0 || index >= robotCount()) {
        replyResult(CMD_SERVO_DATA_REPLY, robotNumber, false, "dataErr");
        return;
    }
    if (m_servoPosState[static_cast<size_t>(index)].load() == 0) {
        replyResult(CMD_SERVO_DATA_REPLY, robotNumber, false, "notStart");
        return;
    }
    RunControlState& rc = m_runControl[static_cast<size_t>(index)];
    if (intMember(req, "end", 0) == 1) {
        resetRunControl(index);
        replyResult(CMD_SERVO_DATA_REPLY, robotNumber, false, "termination");
        return;
    }
    const int count = intMember(req, "count", 0);
    const int sum = intMember(req, "sum", 0);
    if (count == 1 && rc.sum == 0) rc.sum = sum;
    if (count != rc.lastCount + 1 || sum != rc.sum || sum < 1) {
        // Before the first accepted frame, sum is taken back as well, so the next attempt may
        // announce a different number of frames.
        if (!rc.started) rc.sum = 0;
        replyResult(CMD_SERVO_DATA_REPLY, robotNumber, false, "dataErr");
        return;
    }
    const std::shared_ptr<Robot> robot = robotOfNumber(robotNumber);
    const int axes = robot ? std::min(robot->robotAxisNum(), 7) : 6;
    const Json::Value& vec = req["PosVec"];
    if (vec.isArray() && rc.request.points.size() + vec.size() > MAX_TRANSFER_POINTS) {
        resetRunControl(index);
        replyResult(CMD_SERVO_DATA_REPLY, robotNumber, false, "dataErr");
        return;
    }
    std::vector<CommTargetPoint> points;
    if (vec.isArray())
        for (const Json::Value& e : vec) {
            double values[7] = {};
            if (!readPosition(e, axes, values)) {
                if (!rc.started) rc.sum = 0;
                replyResult(CMD_SERVO_DATA_REPLY, robotNumber, false, "dataErr");
                return;
            }
            CommTargetPoint p;
            std::copy_n(values, axes, p.pos + 7);
            points.push_back(p);
        }
    if (count == 1) rc.started = true;
    // The frame is counted after its points have been read, so one refused for a bad point can be
    // sent again under the same count.
    rc.lastCount = count;
    rc.request.points.insert(rc.request.points.end(), points.begin(), points.end());
    if (count != rc.sum) return;
    if (rc.request.points.empty() || !robot) {
        resetRunControl(index);
        replyResult(CMD_SERVO_DATA_REPLY, robotNumber, false, "dataErr");
        return;
    }
    std::vector<std::vector<double>> joints;
    joints.reserve(rc.request.points.size());
    // The seven leading values of the record are left out; each row holds just the axis values
    // that checkServoSequence compares.
    for (const CommTargetPoint& p : rc.request.points) joints.emplace_back(p.pos + 7, p.pos + 7 + axes);
    // The points are already copied into joints. Resetting before the check means that a refused
    // sequence has to be sent again from count 1.
    resetRunControl(index);
    if (!checkServoSequence(index, joints)) {
        replyResult(CMD_SERVO_DATA_REPLY, robotNumber, false, "dataErr");
        return;
    }
    std::vector<ExternalPoint> seq(joints.size());
    for (size_t i = 0; i < joints.size(); ++i) seq[i].joints = joints[i];
    // The sequence is offered in one call, and a refusal reaches the host as "cacheFull".
    const bool accepted = robot->pushExternalPointSeq(seq);
    replyResult(CMD_SERVO_DATA_REPLY, robotNumber, accepted, accepted ? "" : "cacheFull");
}

}  // namespace HostServiceSpace

// Has to be set before startHostComputerService, which reads the port when it opens the socket; a
// running service stays on the port it has.
void setHostServicePort(int port) { HostServiceSpace::s_port = port; }
int hostServicePort() { return HostServiceSpace::s_port; }

// The settings are copied before start, because socketType decides which kind of socket is opened
// and the loop task reads the other two once it runs.
void startHostComputerService()
{
    HostServiceSpace::HostComputerService& service = HostServiceSpace::HostComputerService::getInstance();
    const HostServiceSettings& settings = StartupStatus::get().hostService;
    service.socketType = settings.udp ? 1 : 0;
    service.checkCRC = settings.checkCrc;
    service.idleTimeoutMs = settings.idleTimeoutMs;
    (void)service.start(hostServicePort());
}
