/*
 * Joins one robot to its neighbours in a press line over two TCP connections: it accepts the
 * previous machine as a server and connects to the next one as a client. One libevent loop on its
 * own task does all accepting, reading, heartbeats and reconnecting, while other tasks may send
 * under the lock of the side concerned. A received frame is decoded, parsed and checked in full
 * before it changes a flag or reaches the notify handler, and a message with target 1 is then
 * passed on to the opposite neighbour. Addresses and robot numbers are read when a connection is
 * made, so they belong before start_network_connect().
 */
#include "press/punch_comm.h"

#include <arpa/inet.h>
#include <event2/event.h>
#include <event2/util.h>
#include <fcntl.h>
#include <json/json.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <vector>

#include "foundation/config/json_file.h"
#include "foundation/config/json_writer.h"
#include "foundation/io/cycle_buffer.h"
#include "foundation/log/elog.h"
#include "foundation/log/link_faults.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "foundation/util/build_info.h"
#include "jobs/controller.h"
#include "pendant/cmd_data.h"
#include "pendant/frame_receiver.h"
#include "platform/net_interfaces.h"

namespace press {

namespace {

constexpr const char* RTL_VERSION = "20.10.0";
// In bytes; a longer version makes messageValid() drop the whole id message.
constexpr size_t MAX_VERSION_TEXT = 64;
// Budget for one whole frame, not for each send() call. The side's lock is held meanwhile, so
// closing that side can wait as long.
constexpr int SEND_WAIT_MS = 200;
// Spent on the loop task, which neither reads nor sends heartbeats during it. A neighbour that
// takes longer counts as absent and is tried again by the retry timer.
constexpr int CONNECT_WAIT_MS = 5;
constexpr int STOP_WAIT_MS = 3000;

// Types accepted from the previous machine. Types 0 to 5 and 20 are on both lists because they
// travel both ways; the others run in one direction, so a 9 arriving here is dropped as unknown. A
// new type needs its entry here or in the client's list as well as a case in the parser.
bool typeHandledByServer(uint16_t t)
{
    switch (t) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 10:
    case 12:
    case 14:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 23:
    case 24:
    case 26:
    case 27:
    case 28: return true;
    default: return false;
    }
}

// Types accepted from the next machine, mostly the answers and results that travel back up the
// line.
bool typeHandledByClient(uint16_t t)
{
    switch (t) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 9:
    case 11:
    case 13:
    case 15:
    case 20:
    case 22:
    case 25: return true;
    default: return false;
    }
}

// A member of an object; null when obj is no object or has no such key.
const Json::Value* memberOf(const Json::Value& obj, const char* key)
{
    // JsonCpp's find() may not be called on an array or a scalar, hence the test first. The result
    // points into obj and lasts only as long as obj does.
    return obj.isObject() ? obj.find(key, key + std::strlen(key)) : nullptr;
}

// Members of a parameter object, or null when the message carries none of that shape.
const Json::Value& paramsOf(const Json::Value& root, const char* key)
{
    // Static so that a reference can be returned. Looking up a member in this null value finds
    // nothing, so callers need no test of their own.
    static const Json::Value none;
    const Json::Value* v = memberOf(root, key);
    return v && v->isObject() ? *v : none;
}

// An integer member within [lo, hi]; a missing member reads as 0. False for any other kind.
bool readIntMember(const Json::Value& obj, const char* key, int64_t lo, int64_t hi, int& out)
{
    out = 0;
    if (!obj.isObject()) return true;
    const Json::Value* v = memberOf(obj, key);
    if (!v || v->isNull()) return true;
    // A JSON true or false counts as 1 or 0 and is still held to the range. The switches of types
    // 27 and 28 are sent in this form.
    if (v->isBool()) {
        out = v->asBool() ? 1 : 0;
        return lo <= out && out <= hi;
    }
    // JsonCpp takes a real without a fraction as an integer here: 5.0 passes, 5.5 and "5" do not.
    if (!v->isInt64()) return false;
    const int64_t n = v->asInt64();
    // Compared in 64 bits before narrowing: 4294967297 would otherwise turn into 1 and pass.
    if (n < lo || n > hi) return false;
    out = static_cast<int>(n);
    return true;
}

// Any integer other than 0 is true, so 2 and -1 are too. On failure out keeps its old value.
bool readBoolMember(const Json::Value& obj, const char* key, bool& out)
{
    int n = 0;
    if (!readIntMember(obj, key, INT_MIN, INT_MAX, n)) return false;
    out = n != 0;
    return true;
}

std::string compact(const Json::Value& v) { return writeFastJson(v); }

// Orders and signals are small frames that must leave at once.
void setNoDelay(int fd)
{
    // The result is ignored: without the option frames still arrive, only possibly later.
    const int one = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Reads the flags first so that the others survive. Used on the listening socket, where a peer
// that vanishes between the event and accept4() must not block the loop.
int setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags < 0 ? -1 : ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace

// The two parts are joined without a separator: software version 1.2 gives 1.220.10.0. Neighbours
// compare the whole text for equality, so a difference in either part is a mismatch.
std::string pressLineVersion() { return std::string(build_info::kSoftwareVersion) + RTL_VERSION; }

// State of one connection. Both Sides live as long as the PunchComm and are reused for one
// connection after another. Senders on other tasks touch only fd, under the lock; the ring, the
// frame, the heartbeat count and the fault logs belong to the loop task while it runs.
struct PunchComm::Side {
    std::mutex lock;  // around send and close of fd
    int fd = 0;  // 0: no connection
    event* readEv = nullptr;
    event* heartbeatEv = nullptr;
    // Own heartbeats still unanswered: onHeartbeat() adds one for each sent, the parser takes one
    // off for each answer.
    int heartbeatCount = 0;
    // Received bytes that do not yet make a whole frame. Emptied for each connection, or the tail
    // of the old stream would be read as the start of the new one.
    CycleBuffer ring{RING_BYTES};
    CmdData frame;
    FrameFaultLog faults;
    // Messages that are dropped: a flood of them logs a count, not a line each.
    LinkFaults messageFaults;
    // The changes of each signal (types 4 to 7, kinds 0 to 3), bounded as the faults are: a
    // neighbour sends its signals again and again, only a change is worth a line, and one
    // that chatters must not fill the log.
    LinkFaults signalChanges;
    // The last value of each signal this connection took.
    std::array<int, 4> lastSignals{};

    Side(int robot, bool server)
        : messageFaults(PRESS_TAG, linkName(robot, server)), signalChanges(PRESS_TAG, linkName(robot, server))
    {
        forgetSignals();
    }
    static std::string linkName(int robot, bool server)
    {
        return "冲压tcp网络[" + std::to_string(robot) + "]:" + (server ? "服务器" : "客户端");
    }
    // INT_MIN stands for no value yet, so the first value of each signal on a new connection
    // counts as a change, even a 0.
    void forgetSignals()
    {
        signalChanges.recovered();
        lastSignals.fill(INT_MIN);
    }
    // True when the signal's value is not the one taken last and its change is to be logged
    // in full (what names the signal in the summaries of the others).
    bool signalToLog(uint16_t type, int value, const char* what)
    {
        // Valid for types 4 to 7 only, which map to slots 0 to 3; the callers are the cases of
        // just those types. For the values 1, 1, 0 the first and the last count as changes and the
        // repeat returns false below.
        int& last = lastSignals[static_cast<size_t>(type - 4)];
        if (last == value) return false;
        last = value;
        return signalChanges.fault(type - 4, what, value);
    }
};

namespace {
// Kinds of dropped messages, each counted on its own.
enum MessageFault { FAULT_LENGTH, FAULT_EMPTY, FAULT_JSON, FAULT_TYPE, FAULT_PARAMS };
}  // namespace

// The Sides are built from m_robot, so it has to be declared ahead of them in the class: members
// are initialised in declaration order, not in the order of this list. No socket is opened before
// the start.
PunchComm::PunchComm(IPunchCommOwner& owner, int basePort)
    : m_owner(owner),
      m_robot(owner.robotNumber()),
      m_basePort(basePort),
      m_server(new Side(m_robot, true)),
      m_client(new Side(m_robot, false))
{}

PunchComm::~PunchComm()
{
    // The loop runs on m_base and its events are bound to it, so the stop has to come before the
    // base is freed.
    stop_network_connect();
    if (m_base) event_base_free(m_base);
}

// deliver() copies the handler under this lock and calls the copy after releasing it, so the old
// handler may still be running when this returns.
void PunchComm::set_notify_callback(std::function<void(const PressLineEvent&)> handler)
{
    std::lock_guard<std::mutex> lock(m_handlerLock);
    m_handler = std::move(handler);
}

// Read anew at every connection attempt, so a change reaches the next attempt and leaves a
// standing connection alone. When m_nextController is set, check_and_set_next_server_param()
// overwrites it.
void PunchComm::set_next_ip(const std::string& ip)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_nextIp = ip;
}

std::string PunchComm::get_next_ip() const
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    return m_nextIp;
}

bool PunchComm::set_next_robot_num(int n)
{
    // The number is added to the base port to find the next robot's server: base 6000 and robot 3
    // give port 6003. A refused number leaves the old one in place.
    if (n < 1 || n > 4) return false;
    m_nextRobotNum.store(n);
    return true;
}

// Compared as text with what inet_ntop() prints, so an address written with blanks or leading
// zeros matches no peer. It is checked when a peer connects; a connection already accepted stays.
void PunchComm::set_prev_ip(const std::string& ip)
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_prevIp = ip;
}

std::string PunchComm::get_prev_ip() const
{
    std::lock_guard<std::mutex> lock(m_settingsLock);
    return m_prevIp;
}

// Takes the side's lock, which is not recursive, so it must not be called with that lock held.
bool PunchComm::serverConnected() const
{
    std::lock_guard<std::mutex> lock(m_server->lock);
    return m_server->fd > 0;
}

bool PunchComm::clientConnected() const
{
    std::lock_guard<std::mutex> lock(m_client->lock);
    return m_client->fd > 0;
}

// --- Start and stop ---

void PunchComm::start_network_connect()
{
    // Start and stop exclude each other through this lock. restart_network_connect() does not take
    // it itself, as each of its two calls does.
    std::lock_guard<std::mutex> guard(m_stopLock);
    if (m_running.load()) return;
    m_running.store(true);
    TaskInfo info = TaskInfos::Punch_TcpComm;
    info.name += std::to_string(m_robot);
    // The pipe is how another task wakes the loop, so it must exist before the task that registers
    // its read end. Neither end blocks, so a write in the stop or a read in onExit() cannot hang.
    // A pipe left from a failed start is used again.
    if (m_exitPipe[0] < 0 && ::pipe2(m_exitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        log_i(PRESS_TAG, "create_execute_exit_event error");
        m_exitPipe[0] = m_exitPipe[1] = -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_loopLock);
        // Set before the task exists: a task that ends at once, as in mode 0, may clear it before
        // createTask() returns. Set afterwards it would stay true, and the stop would wait its
        // full 3000 ms for nothing.
        m_taskLive = true;
    }
    if (!createTask(info, &PunchComm::taskEntry, this)) {
        std::lock_guard<std::mutex> lock(m_loopLock);
        m_taskLive = false;
        // Undone so that a later start can try again.
        m_running.store(false);
    }
}

void* PunchComm::taskEntry(void* self)
{
    auto* comm = static_cast<PunchComm*>(self);
    comm->network_connect();
    // Notified under the lock: the stopping task may destroy the object as soon as it sees the
    // flag, and the lock keeps it waiting until this task no longer touches the condition.
    std::lock_guard<std::mutex> lock(comm->m_loopLock);
    comm->m_taskLive = false;
    comm->m_loopEnded.notify_all();
    return nullptr;
}

// Wakes the loop, waits for its task to end, then clears what is left and the online state. Not to
// be called from the notify handler: that runs on the loop task, and the wait would be for the
// caller itself.
void PunchComm::stop_network_connect()
{
    std::lock_guard<std::mutex> guard(m_stopLock);
    if (!m_running.load()) return;
    // The loop frees its events and closes its sockets itself; waking it is all another task
    // may do to it.
    if (m_exitPipe[1] >= 0) {
        // One byte is enough. It stays in the pipe until read, so a stop that comes before the
        // loop has registered m_exitEv still ends the loop as soon as it runs.
        if (::write(m_exitPipe[1], "0", 1) != 1) log_i(PRESS_TAG, "trigger_exit_event error");
    }
    {
        std::unique_lock<std::mutex> lock(m_loopLock);
        // The predicate is tested before waiting too, so a task that has already ended costs no
        // wait and a stray wake-up does not end it early.
        if (!m_loopEnded.wait_for(lock, std::chrono::milliseconds(STOP_WAIT_MS), [this] { return !m_taskLive; }))
            log_e(PRESS_TAG, "冲压tcp网络[%d]:联网任务未能在%dms内退出", m_robot, STOP_WAIT_MS);
    }
    if (!m_taskLive) {
        // The loop has gone: what it left behind (a loop that never ran) is closed here.
        freeEvent(m_listenEv);
        // After a run through onExit() these pointers are already null and the sockets closed, so
        // the repetition is harmless. Events go before their descriptors, or libevent would be
        // left watching a closed number.
        freeEvent(m_retryEv);
        freeEvent(m_server->readEv);
        freeEvent(m_server->heartbeatEv);
        freeEvent(m_client->readEv);
        freeEvent(m_client->heartbeatEv);
        closeSide(*m_server);
        closeSide(*m_client);
        if (m_listenFd >= 0) {
            ::close(m_listenFd);
            m_listenFd = -1;
        }
        freeEvent(m_exitEv);
        // Closing the pipe also discards a byte nobody read, which would otherwise end the next
        // loop right after its start. The -1 makes the next start open a new pipe.
        for (int& fd : m_exitPipe) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }
    resetOnlineState(true);
    m_prevOnline.store(false);
    m_nextOnline.store(false);
    m_running.store(false);
    log_i(PRESS_TAG, "冲压tcp网络[%d]:已停止联网任务", m_robot);
}

void PunchComm::restart_network_connect()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:开始重置联网任务", m_robot);
    stop_network_connect();
    start_network_connect();
}

// Body of the loop task. Mode 1 only connects to the next machine, mode 3 only listens for the
// previous one, mode 2 does both and mode 0 neither. The event base is kept for later starts; the
// sockets and events are made anew.
void PunchComm::network_connect()
{
    const int mode = m_owner.lineMode();
    log_i(PRESS_TAG, "冲压tcp网络[%d]:启动联网任务(type=%d)", m_robot, mode);
    if (!m_base) m_base = event_base_new();
    if (!m_base) return;
    // The first machine has nobody to learn its id from, so it takes 1 itself. The others get
    // theirs in recv_prev_online_id() as the previous id plus one.
    if (mode == 1) {
        m_idKnown.store(true);
        m_onlineId.store(1);
    }
    m_retryLogged = false;
    m_backoff.reset();
    if (mode == 2 || mode == 3) create_server_listen_client_ev();
    if (mode == 1 || mode == 2) create_client_connect_server_ev();
    // In mode 0 there is nothing to wait for, and the task ends here.
    if (m_loopRunning.load() || mode == 0) return;
    m_loopRunning.store(true);
    if (m_exitPipe[0] >= 0) {
        m_exitEv = event_new(
            m_base, m_exitPipe[0], EV_READ | EV_PERSIST,
            [](evutil_socket_t, short, void* self) { static_cast<PunchComm*>(self)->onExit(); }, this);
        if (m_exitEv) event_add(m_exitEv, nullptr);
    }
    // The flag keeps the loop running while no event is pending; it ends through
    // event_base_loopexit() in onExit().
    event_base_loop(m_base, EVLOOP_NO_EXIT_ON_EMPTY);
    m_loopRunning.store(false);
}

// Runs on the loop task, so no other callback can be using the events and sockets it frees.
// m_exitEv may be freed inside its own callback.
void PunchComm::onExit()
{
    char bytes[8];
    // Up to eight bytes are taken at once, so several wake-ups count as one.
    if (::read(m_exitPipe[0], bytes, sizeof bytes) < 0) log_i(PRESS_TAG, "execute_exit_event_cb error");
    freeEvent(m_exitEv);
    freeEvent(m_listenEv);
    freeEvent(m_retryEv);
    freeEvent(m_server->readEv);
    freeEvent(m_server->heartbeatEv);
    freeEvent(m_client->readEv);
    freeEvent(m_client->heartbeatEv);
    closeSide(*m_server);
    closeSide(*m_client);
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
    }
    // With a null time the loop ends once the callbacks already active have run.
    event_base_loopexit(m_base, nullptr);
}

void PunchComm::freeEvent(event*& ev)
{
    if (!ev) return;
    event_free(ev);
    // The null makes a second call harmless, and the code that creates events tests for it to
    // decide whether one is needed.
    ev = nullptr;
}

// Ends the connection and forgets all that belonged to it. The caller frees the read event first
// and must not hold side.lock. The lock keeps a frame being sent from losing its socket halfway.
void PunchComm::closeSide(Side& side)
{
    std::lock_guard<std::mutex> lock(side.lock);
    if (side.fd > 0) ::close(side.fd);
    // The system may give the closed number to another socket at once, so senders must find 0 here
    // and not the old value.
    side.fd = 0;
    side.heartbeatCount = 0;
    side.ring.clear();
    side.faults.endBurst();
    side.messageFaults.recovered();
    side.forgetSignals();
}

void PunchComm::resetOnlineState(bool clearIdKnown)
{
    m_onlineNormal.store(false);
    // True means no mismatch seen yet. The id handlers only ever lower it, so one differing
    // neighbour keeps it false until it is set back here or by a type 3 message.
    m_versionMatch.store(true);
    // The id comes from the previous machine, so it is forgotten when that link breaks or the task
    // stops, but kept when only the next machine is lost.
    if (clearIdKnown) m_idKnown.store(false);
}

// --- Server side ---

void PunchComm::create_server_listen_client_ev()
{
    // Called at the start and after each break of the server side. The socket and its event are
    // each created only if absent.
    const int port = serverPort();
    if (m_listenFd < 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        bool ok = fd >= 0;
        if (ok) {
            const int one = 1;
            // Connections closed a moment ago can still occupy the port; without the option bind()
            // would fail when listening resumes after a break.
            ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_ANY);
            addr.sin_port = htons(static_cast<uint16_t>(port));
            ok = ok && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
            // Each step runs only if those before it succeeded, so a single test below covers them
            // all.
            ok = ok && ::listen(fd, 1) == 0 && setNonBlocking(fd) == 0;
        }
        if (!ok) {
            if (fd >= 0) ::close(fd);
            log_i(PRESS_TAG, "冲压tcp网络[%d]:服务器端口监听启动失败(port:%d)", m_robot, port);
            return;
        }
        m_listenFd = fd;
    }
    log_i(PRESS_TAG, "冲压tcp网络[%d]:启动服务器监听任务(port:%d)", m_robot, port);
    if (!m_listenEv) {
        m_listenEv = event_new(
            m_base, m_listenFd, EV_READ | EV_PERSIST,
            [](evutil_socket_t, short, void* self) { static_cast<PunchComm*>(self)->onAccept(); }, this);
        if (m_listenEv) event_add(m_listenEv, nullptr);
    }
}

void PunchComm::onAccept()
{
    if (serverConnected()) return;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // On Linux an accepted socket does not inherit the non-blocking mode of the listening one, so
    // it is asked for here.
    const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    char text[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    // Orders from the previous machine start and power this robot: only the configured one
    // is taken.
    if (text != get_prev_ip()) {
        log_w(PRESS_TAG, "冲压tcp网络[%d]:拒绝非前机的连接(%s,前机IP:%s)", m_robot, text, get_prev_ip().c_str());
        ::close(fd);
        // The listening socket stays open, so the configured machine can still connect afterwards.
        return;
    }
    setNoDelay(fd);
    {
        std::lock_guard<std::mutex> lock(m_server->lock);
        m_server->fd = fd;
        m_server->heartbeatCount = 0;
        m_server->ring.clear();
    }
    // One previous machine is all this side serves: with the listening socket closed, further
    // attempts are refused by the system until server_connect_break() listens again.
    freeEvent(m_listenEv);
    ::close(m_listenFd);
    m_listenFd = -1;
    log_i(PRESS_TAG, "冲压tcp网络[%d]:检测到服务器绑定端口:%d", m_robot, fd);
    m_server->readEv = event_new(
        m_base, fd, EV_READ | EV_PERSIST,
        [](evutil_socket_t, short, void* self) { static_cast<PunchComm*>(self)->onRead(true); }, this);
    if (m_server->readEv) event_add(m_server->readEv, nullptr);
    if (!m_server->heartbeatEv)
        m_server->heartbeatEv = event_new(
            m_base, -1, EV_PERSIST,
            [](evutil_socket_t, short, void* self) { static_cast<PunchComm*>(self)->onHeartbeat(true); }, this);
    if (m_server->heartbeatEv) {
        // A descriptor of -1 with EV_PERSIST makes a repeating timer. tv_usec has to stay below
        // 1000000, so HEARTBEAT_MS must be under 1000.
        const timeval tv{0, HEARTBEAT_MS * 1000};
        event_add(m_server->heartbeatEv, &tv);
    }
}

// Runs on the loop task. The side is closed before anything is reported, so the handler already
// finds it disconnected, and listening resumes last.
void PunchComm::server_connect_break()
{
    freeEvent(m_server->readEv);
    freeEvent(m_server->heartbeatEv);
    closeSide(*m_server);
    resetOnlineState(true);
    // Set only once the previous machine has sent its id, so a peer that connects and leaves
    // without one is not reported as a lost neighbour.
    if (m_prevOnline.load()) {
        send_prev_comm_break_to_next();
        // resetOnlineState() leaves the id itself alone, so the two ends of the broken link can
        // still be named: id 3 reports 2 and 3.
        const int id = m_onlineId.load();
        deliver(19, id - 1, id);
        m_prevOnline.store(false);
    }
    create_server_listen_client_ev();
}

// --- Client side ---

bool PunchComm::check_and_set_next_server_param()
{
    // False leaves the client side idle, since neither caller then arms the retry timer.
    const bool onController = m_nextController.load();
    log_i(PRESS_TAG, "冲压tcp网络[%d]:检测目标控制器(%d),IP(%s),端口(%d)参数合法性", m_robot, onController ? 1 : 0,
          get_next_ip().c_str(), m_basePort + m_nextRobotNum.load());
    if (onController) {
        // A robot of this controller is reached over loopback: it needs no network interface,
        // and it is the previous machine the next robot's server accepts by default.
        if (m_nextRobotNum.load() == m_robot) return false;
        set_next_ip(PunchComm::DEFAULT_PREV_IP);
        return true;
    }
    std::vector<sys::NetInterface> interfaces;
    Controller::getInstance()->readNetAddress(interfaces);
    const std::string next = get_next_ip();
    // With m_nextController unset the next machine is on another controller, so an address of this
    // one's own interfaces is refused.
    for (const sys::NetInterface& i : interfaces)
        if (i.address == next) return false;
    return checkIpAddress(next);
}

// Makes one attempt and returns a connected, non-blocking socket that the caller owns, or -1 with
// nothing left open.
int PunchComm::client_connect_server()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_basePort + m_nextRobotNum.load()));
    if (::inet_pton(AF_INET, get_next_ip().c_str(), &addr.sin_addr) != 1) {
        ::close(fd);
        return -1;
    }
    setNoDelay(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        // A writable socket only means the attempt has ended: a refused connection wakes poll() as
        // well. SO_ERROR tells which it was.
        if (::poll(&p, 1, CONNECT_WAIT_MS) == 1) {
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
        }
    }
    ::close(fd);
    return -1;
}

void PunchComm::create_client_connect_server_ev()
{
    if (!check_and_set_next_server_param()) return;
    const int fd = client_connect_server();
    if (fd > 0) {
        {
            std::lock_guard<std::mutex> lock(m_client->lock);
            m_client->fd = fd;
            m_client->heartbeatCount = 0;
            m_client->ring.clear();
        }
        create_client_recv_server_data_ev();
        return;
    }
    // Logged once per outage; the flag is cleared when a connection succeeds and when the task
    // starts.
    if (!m_retryLogged) {
        log_i(PRESS_TAG, "冲压tcp网络[%d]:客户端开启定时连接服务器任务(%d-%s:%d)", m_robot,
              m_nextController.load() ? 1 : 0, get_next_ip().c_str(), m_basePort + m_nextRobotNum.load());
        m_retryLogged = true;
    }
    scheduleRetry();
}

void PunchComm::scheduleRetry()
{
    // One attempt per firing, each after a longer wait: a neighbour that refuses, or accepts
    // and closes at once, is not tried again and again at full speed.
    if (!m_retryEv)
        m_retryEv = event_new(
            m_base, -1, 0, [](evutil_socket_t, short, void* self) { static_cast<PunchComm*>(self)->onRetry(); }, this);
    if (m_retryEv) {
        const int ms = m_backoff.nextWaitMs();
        // Split because tv_usec holds less than a second: 1500 ms becomes 1 s and 500000 us. The
        // timer fires once and has to be added again for each attempt.
        const timeval tv{ms / 1000, (ms % 1000) * 1000};
        event_add(m_retryEv, &tv);
    }
}

// Reads the next address and robot number again, so changed settings count from this attempt on. A
// failure arms the timer once more.
void PunchComm::onRetry()
{
    const int fd = client_connect_server();
    if (fd <= 0) {
        scheduleRetry();
        return;
    }
    freeEvent(m_retryEv);
    {
        std::lock_guard<std::mutex> lock(m_client->lock);
        m_client->fd = fd;
        m_client->heartbeatCount = 0;
        m_client->ring.clear();
    }
    create_client_recv_server_data_ev();
}

// Expects the new descriptor in m_client->fd already, because the id message at the end goes out
// through sendFrame(), which looks there.
void PunchComm::create_client_recv_server_data_ev()
{
    int fd = 0;
    {
        std::lock_guard<std::mutex> lock(m_client->lock);
        fd = m_client->fd;
    }
    m_retryLogged = false;
    m_backoff.connected();
    log_i(PRESS_TAG, "冲压tcp网络[%d]:客户端端口%d连接到服务器", m_robot, fd);
    m_client->readEv = event_new(
        m_base, fd, EV_READ | EV_PERSIST,
        [](evutil_socket_t, short, void* self) { static_cast<PunchComm*>(self)->onRead(false); }, this);
    if (m_client->readEv) event_add(m_client->readEv, nullptr);
    if (!m_client->heartbeatEv)
        m_client->heartbeatEv = event_new(
            m_base, -1, EV_PERSIST,
            [](evutil_socket_t, short, void* self) { static_cast<PunchComm*>(self)->onHeartbeat(false); }, this);
    if (m_client->heartbeatEv) {
        const timeval tv{0, HEARTBEAT_MS * 1000};
        event_add(m_client->heartbeatEv, &tv);
    }
    // Sends nothing while the own id is unknown. recv_prev_online_id() then sends it once it is
    // learnt, so the two neighbours may connect in either order.
    send_online_id_to_next();
}

void PunchComm::client_connect_break()
{
    freeEvent(m_client->readEv);
    freeEvent(m_client->heartbeatEv);
    closeSide(*m_client);
    // The id is kept: it came from the previous machine, whose link still stands.
    resetOnlineState(false);
    // Set once the next machine has answered with its id; before that there is no neighbour to
    // report as lost. Id 2 reports the link between 2 and 3.
    if (m_nextOnline.load()) {
        send_next_comm_break_to_prev();
        const int id = m_onlineId.load();
        deliver(19, id, id + 1);
        m_nextOnline.store(false);
    }
    m_backoff.dropped();
    // Checked again because the settings may have changed since the connection was made.
    if (check_and_set_next_server_param()) scheduleRetry();
}

// --- Receive, heartbeats, send ---

void PunchComm::onRead(bool server)
{
    Side& side = server ? *m_server : *m_client;
    uint8_t buf[READ_BYTES];
    int fd = 0;
    {
        std::lock_guard<std::mutex> lock(side.lock);
        fd = side.fd;
    }
    // Received outside the lock: while the loop runs, only its own task closes the descriptor, so
    // the number stays valid. A side without a connection takes the path of a closed one.
    const ssize_t n = fd > 0 ? ::recv(fd, buf, sizeof buf, 0) : 0;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    // 0 is the peer's close or the shutdown that sendFrame() does after a cut frame; both end in
    // the same break.
    if (n <= 0) {
        if (server) {
            log_i(PRESS_TAG, "冲压tcp网络[%d]:检测到服务器端口断开", m_robot);
            server_connect_break();
        } else {
            log_i(PRESS_TAG, "冲压tcp网络[%d]:检测到客户端端口断开", m_robot);
            client_connect_break();
        }
        return;
    }
    side.ring.write(buf, static_cast<int>(n));
    // At least ten bytes must be there before a head is looked at, which covers the peeks at bytes
    // 0 to 3. One read may bring several frames, hence the loop.
    while (side.ring.getDataLen() > 9) {
        // A head announcing more than the ring can ever hold would wait for ever: its first
        // byte goes, as for a bad head.
        if (side.ring.peekByte(0) == 'N' && side.ring.peekByte(1) == 'f') {
            // The length is sent high byte first: bytes 1 and 2 make 258.
            const int length = (side.ring.peekByte(2) << 8) | side.ring.peekByte(3);
            if (length + FRAME_OVERHEAD > RING_BYTES) {
                uint8_t drop = 0;
                side.ring.read(&drop, 1);
                if (side.messageFaults.fault(FAULT_LENGTH, "帧长度超限"))
                    log_e(PRESS_TAG, "冲压tcp网络[%d]:帧长度%d超限,丢弃", m_robot, length);
                continue;
            }
        }
        const int r = AnalysisData(side.frame, side.ring, true, &side.faults);
        // 0 means the frame is not complete, and the rest waits in the ring for the next read.
        // After a negative result the loop goes on at once, which relies on AnalysisData() having
        // taken bytes out.
        if (r == 0) break;
        if (r < 0) continue;
        const std::string data(reinterpret_cast<const char*>(side.frame.payload()), side.frame.length);
        if (server)
            server_cmd_parsing(side.frame.command, data);
        else
            client_cmd_parsing(side.frame.command, data);
        // The handler may have broken this side's connection.
        std::lock_guard<std::mutex> lock(side.lock);
        if (side.fd <= 0) break;
    }
}

// Each end sends its own beat and expects it back: the server side sends type 1, the client side
// type 0, and the receiver returns the same type.
void PunchComm::onHeartbeat(bool server)
{
    Side& side = server ? *m_server : *m_client;
    {
        std::lock_guard<std::mutex> lock(side.lock);
        if (side.fd <= 0) return;
    }
    // The count of a signal that stopped chattering is told within a second or so.
    side.signalChanges.tick();
    // Without any answer the count reaches 4 after four beats, and the fifth firing breaks the
    // connection. An answer takes one off, so a slow neighbour that still replies stays connected.
    if (side.heartbeatCount > 3) {
        if (server) {
            log_i(PRESS_TAG, "冲压tcp网络[%d]:心跳超时,服务器端口断开", m_robot);
            server_connect_break();
        } else {
            log_i(PRESS_TAG, "冲压tcp网络[%d]:心跳超时,客户端端口断开", m_robot);
            client_connect_break();
        }
        // The break has freed the timer this callback belongs to, so nothing more may be sent for
        // it.
        return;
    }
    ++side.heartbeatCount;
    if (server)
        server_send_data(1, std::string());
    else
        client_send_data(0, std::string());
}

// May be called from any task. The lock is held for the whole frame: two senders cannot mix their
// bytes, and the loop cannot close the socket in between. Without a connection, or with too much
// data, the message is dropped and the caller is not told.
void PunchComm::sendFrame(Side& side, uint16_t type, const std::string& data, bool server)
{
    std::lock_guard<std::mutex> lock(side.lock);
    if (side.fd <= 0) return;
    // The payload plus the overhead has to fit in 16 bits; this also keeps the cast of the size
    // below from cutting it.
    if (data.size() > 0xFFFF - FRAME_OVERHEAD) return;
    CmdData frame;
    frame.PackData(type, static_cast<uint16_t>(data.size()), data.data());
    const uint8_t* at = frame.frame;
    size_t left = static_cast<size_t>(frame.frameLength);
    const int64_t deadline = getTimeMs() + SEND_WAIT_MS;
    while (left > 0) {
        // MSG_NOSIGNAL makes a vanished peer an error result instead of a SIGPIPE, which would by
        // default end the process. send() may take part of the frame, so the loop goes on from
        // where it stopped.
        const ssize_t n = ::send(side.fd, at, left, MSG_NOSIGNAL);
        if (n > 0) {
            at += n;
            left -= static_cast<size_t>(n);
            continue;
        }
        // A full send buffer is waited for in steps of 10 ms until the deadline; other errors end
        // the attempt at once.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && getTimeMs() < deadline) {
            pollfd p{side.fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
            continue;
        }
        break;
    }
    // The socket is shut down and not closed, because onRead() uses the number outside the lock
    // and only the loop may give it back.
    if (left > 0) {
        // A cut frame would garble the stream: the connection counts as broken, and the loop
        // sees it end at its next read.
        ::shutdown(side.fd, SHUT_RDWR);
        log_e(PRESS_TAG, "冲压tcp网络[%d]:%s发送数据[%d]失败,连接断开", m_robot, server ? "服务器" : "客户端", type);
        return;
    }
    // Types 0 and 1 are heartbeats and would fill the log.
    if (type > 1) {
        if (server)
            log_i(PRESS_TAG, "冲压tcp网络[%d]:服务器发送数据[%d]=$%s$", m_robot, type, data.c_str());
        else
            log_i(PRESS_TAG, "冲压tcp网络[%d]:客户端发送数据[%d]=$%s$", m_robot, type, data.c_str());
    }
}

void PunchComm::server_send_data(uint16_t type, const std::string& data) { sendFrame(*m_server, type, data, true); }
void PunchComm::client_send_data(uint16_t type, const std::string& data) { sendFrame(*m_client, type, data, false); }

// The handler is called without the lock, so it may itself set a new one. It runs on the loop
// task: as long as it takes, no frame is read and no heartbeat sent. With no handler set the event
// is lost.
void PunchComm::deliver(int code, int a, int b)
{
    std::function<void(const PressLineEvent&)> handler;
    {
        std::lock_guard<std::mutex> lock(m_handlerLock);
        handler = m_handler;
    }
    if (handler) handler(PressLineEvent{code, a, b});
}

// --- Parsing ---

bool PunchComm::parseMessage(bool server, uint16_t type, const std::string& data, Json::Value& root)
{
    // An empty object for messages without data, so later lookups find no members instead of
    // values from elsewhere.
    root = Json::Value(Json::objectValue);
    // The peer's bytes go to the log only at the verbose level: a flood must not fill it.
    if (type > 1)
        log_v(PRESS_TAG, "冲压tcp网络[%d]:%s接收数据[%d](%d字节)=$%s$", m_robot, server ? "服务器" : "客户端", type,
              static_cast<int>(data.size()), data.c_str());
    LinkFaults& faults = (server ? *m_server : *m_client).messageFaults;
    if (data.empty()) {
        // Only heartbeats come without data; an empty message must not act on stale values.
        if (type <= 1) return true;
        if (faults.fault(FAULT_EMPTY, "无数据的命令"))
            log_e(PRESS_TAG, "冲压tcp网络[%d]:%s接收到的命令字%d无数据,丢弃", m_robot, server ? "服务器" : "客户端",
                  type);
        return false;
    }
    // c_str() ends the text at the first zero byte, so anything after it is not parsed. root takes
    // the result only if it is an object.
    Json::Value parsed;
    // The shared reader bounds the nesting: a deep frame must not overflow the link's stack.
    if (!jsonutil::parseJsonText(std::string(data.c_str()), parsed) || !parsed.isObject()) {
        if (faults.fault(FAULT_JSON, "JSON数据解析失败"))
            log_e(PRESS_TAG, "冲压tcp网络[%d]:%s接收到的JSON数据解析失败(%d字节)", m_robot,
                  server ? "服务器" : "客户端", static_cast<int>(data.size()));
        return false;
    }
    root = parsed;
    return true;
}

namespace {

// What a type's message must carry to be acted on; a value of another kind or out of range
// drops the whole message.
bool messageValid(uint16_t type, const Json::Value& root, int& i1, int& i2, bool& flag, std::string& ver)
{
    // i1 takes the type's main number, i2 the id of the answers 9 and 13, flag the switches and
    // the end mark. They start at 0 and false, so a type that carries none leaves them so.
    i1 = i2 = 0;
    flag = false;
    int target = 0;
    // The value is not used here, but a malformed one drops the message before it is acted on
    // rather than when it is to be passed on.
    if (!readIntMember(root, "target", INT_MIN, INT_MAX, target)) return false;
    const Json::Value& parm = paramsOf(root, "parm");
    const Json::Value& param = paramsOf(root, "param");
    const Json::Value* rawParm = memberOf(root, "parm");
    const Json::Value* rawParam = memberOf(root, "param");
    // paramsOf() turns a string or an array into the null value, whose members would read as 0, so
    // the wrong kind has to be caught here.
    if ((rawParm && !rawParm->isObject()) || (rawParam && !rawParam->isObject())) return false;
    switch (type) {
    case 2: {
        const Json::Value* v = memberOf(param, "ver");
        if (v && !v->isString()) return false;
        ver = v ? v->asString() : std::string();
        if (ver.size() > MAX_VERSION_TEXT) return false;
        // The upper bound also keeps the id plus one, computed from it later, far from
        // overflowing.
        return readIntMember(param, "id", 0, 1000, i1) && readBoolMember(param, "end", flag);
    }
    case 3: return readIntMember(param, "id", 0, 1000, i1);
    case 4:
    case 5:
    case 6:
    // Signals and the answers 9 and 13 carry their values under "parm", the other types under
    // "param". The senders below use the same keys, so a change has to be made at both ends.
    case 7: return readIntMember(parm, "flag", INT_MIN, INT_MAX, i1);
    case 9:
    case 13: return readIntMember(parm, "flag", INT_MIN, INT_MAX, i1) && readIntMember(parm, "id", 0, 1000, i2);
    case 21:
    case 22: return readIntMember(param, "yield", 0, INT_MAX, i1);
    case 23: return readIntMember(param, "workpiece", 0, INT_MAX, i1);
    case 25: return readIntMember(param, "time", 0, INT_MAX, i1);
    case 26: return readIntMember(param, "speed", 1, 100, i1);
    case 27:
    case 28: return readBoolMember(param, "flag", flag);
    // The remaining types carry nothing but the target, which was checked above.
    default: return true;
    }
}

}  // namespace

void PunchComm::server_cmd_parsing(uint16_t type, const std::string& data)
{
    // Nothing is acted on before three checks have passed: readable JSON, a known type, valid
    // parameters. Each failure is counted under its own kind and the message is neither handled
    // nor passed on.
    Json::Value root;
    if (!parseMessage(true, type, data, root)) return;
    if (!typeHandledByServer(type)) {
        if (m_server->messageFaults.fault(FAULT_TYPE, "不存在的命令字"))
            log_e(PRESS_TAG, "冲压tcp网络[%d]:服务器接收到的命令字%d不存在", m_robot, type);
        return;
    }
    int a = 0;
    int b = 0;
    bool flag = false;
    std::string ver;
    if (!messageValid(type, root, a, b, flag, ver)) {
        if (m_server->messageFaults.fault(FAULT_PARAMS, "参数错误的命令"))
            log_e(PRESS_TAG, "冲压tcp网络[%d]:服务器接收到的命令字%d参数错误,丢弃", m_robot, type);
        return;
    }
    // The codes given to deliver() are event codes, not message types: type 17 arrives as code 3
    // and type 19 as code 6, while code 19 reports a broken link.
    switch (type) {
    case 0: server_send_data(0, std::string()); break;
    case 1:
        // Held at 0, so surplus answers cannot build up credit that would delay the timeout.
        if (m_server->heartbeatCount > 0) --m_server->heartbeatCount;
        break;
    case 2: recv_prev_online_id(root); break;
    case 3: {
        // The id is that of the machine that lost its previous neighbour: 3 names the link between
        // 2 and 3.
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到前机(id:%d-%d)网络断开信号", m_robot, a - 1, a);
        m_onlineNormal.store(false);
        m_versionMatch.store(true);
        deliver(19, a - 1, a);
        break;
    }
    case 4:
        if (m_server->signalToLog(type, a, "前机干涉区信号变化"))
            log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到前机干涉区信号为%d", m_robot, a);
        // Just the value 1 sets the flag; any other number clears it. The store happens on every
        // message, whether the change is logged or not.
        m_prevInterfere.store(a == 1);
        break;
    case 5:
        if (m_server->signalToLog(type, a, "前机放料信号变化"))
            log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到前机放料信号为%d", m_robot, a);
        m_prevLay.store(a == 1);
        break;
    case 6:
        if (m_server->signalToLog(type, a, "前机冲压成功信号变化"))
            log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到前机冲压成功信号为%d", m_robot, a);
        m_prevPunchSuccess.store(a == 1);
        break;
    case 7:
        if (m_server->signalToLog(type, a, "前机上死点信号变化"))
            log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到前机上死点信号为%d", m_robot, a);
        m_prevUpperLimit.store(a == 1);
        break;
    case 8:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到前机首模运行查询信号", m_robot);
        deliver(21);
        break;
    case 10:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到首模运行命令", m_robot);
        deliver(1);
        break;
    case 12:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到前机循环运行查询信号", m_robot);
        deliver(23);
        break;
    case 14:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到循环运行命令", m_robot);
        deliver(2);
        break;
    case 16:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到程序继续运行命令", m_robot);
        deliver(7);
        break;
    case 17:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到程序停止命令", m_robot);
        deliver(3, 1);
        break;
    case 18:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到程序暂停命令", m_robot);
        deliver(5, 1);
        break;
    case 19:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到程序再启动命令", m_robot);
        deliver(6, 1);
        break;
    case 20:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到全部程序停止命令", m_robot);
        deliver(4);
        break;
    case 21:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到修改产量为%d", m_robot, a);
        deliver(8, a);
        break;
    case 23:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到已加工工件数为%d", m_robot, a);
        deliver(10, a);
        break;
    case 24:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到前机工件加工状态", m_robot);
        deliver(11);
        break;
    case 26: deliver(12, a); break;
    case 27:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到冲压使能开关为%d", m_robot, flag ? 1 : 0);
        deliver(13, flag ? 1 : 0);
        break;
    case 28:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到无料运行开关为%d", m_robot, flag ? 1 : 0);
        deliver(14, flag ? 1 : 0);
        break;
    default: break;
    }
    // The order is carried out here first and then handed on unchanged to the next machine, which
    // does the same, so it runs down the line. At the last machine the client side has no
    // connection and sendFrame() drops it.
    int target = 0;
    if (!data.empty() && readIntMember(root, "target", INT_MIN, INT_MAX, target) && target == 1)
        client_send_data(type, std::string(data.c_str()));
}

void PunchComm::client_cmd_parsing(uint16_t type, const std::string& data)
{
    // Mirrors the server's parser for what comes from the next machine, with the same checks in
    // the same order.
    Json::Value root;
    if (!parseMessage(false, type, data, root)) return;
    if (!typeHandledByClient(type)) {
        if (m_client->messageFaults.fault(FAULT_TYPE, "不存在的命令字"))
            log_e(PRESS_TAG, "冲压tcp网络[%d]:客户端接收到的命令字%d不存在", m_robot, type);
        return;
    }
    int a = 0;
    int b = 0;
    bool flag = false;
    std::string ver;
    if (!messageValid(type, root, a, b, flag, ver)) {
        if (m_client->messageFaults.fault(FAULT_PARAMS, "参数错误的命令"))
            log_e(PRESS_TAG, "冲压tcp网络[%d]:客户端接收到的命令字%d参数错误,丢弃", m_robot, type);
        return;
    }
    // Answers to the run queries are delivered on the first machine alone; the others just pass
    // them on below.
    const int mode = m_owner.lineMode();
    switch (type) {
    case 0:
        if (m_client->heartbeatCount > 0) --m_client->heartbeatCount;
        break;
    case 1: client_send_data(1, std::string()); break;
    case 2: recv_next_online_id(root); break;
    case 3:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到后机(id:%d-%d)网络断开信号", m_robot, a, a + 1);
        m_onlineNormal.store(false);
        m_versionMatch.store(true);
        deliver(19, a, a + 1);
        break;
    case 4:
        if (m_client->signalToLog(type, a, "后机干涉区信号变化"))
            log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到后机干涉区信号为%d", m_robot, a);
        m_nextInterfere.store(a == 1);
        break;
    case 5:
        if (m_client->signalToLog(type, a, "后机取料信号变化"))
            log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到后机取料信号为%d", m_robot, a);
        m_nextPick.store(a == 1);
        break;
    case 9:
        // The id comes first and the flag second, the reverse of the order in which messageValid()
        // reads them.
        if (mode == 1) deliver(22, b, a);
        break;
    case 11:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到首模运行完成", m_robot);
        deliver(15, 1);
        break;
    case 13:
        if (mode == 1) deliver(24, b, a);
        break;
    case 15:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到循环运行完成", m_robot);
        deliver(16, 1);
        break;
    case 20:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到全部程序停止命令", m_robot);
        deliver(4);
        break;
    case 22:
        log_i(PRESS_TAG, "冲压tcp网络[%d]:接收到实际产量为%d", m_robot, a);
        deliver(9, a);
        break;
    case 25: deliver(17, a); break;
    default: break;
    }
    // Passed on towards the first machine, away from where it came. Messages keep their direction,
    // so one sent both ways, such as type 20, does not circle.
    int target = 0;
    if (!data.empty() && readIntMember(root, "target", INT_MIN, INT_MAX, target) && target == 1)
        server_send_data(type, std::string(data.c_str()));
}

// Numbers the line from its head: the first machine sends 1, the second becomes 2 and sends that
// on, the third becomes 3. The kinds and ranges read here were checked by messageValid(), so the
// results are not tested again.
void PunchComm::recv_prev_online_id(const Json::Value& root)
{
    const Json::Value& param = paramsOf(root, "param");
    int id = 0;
    readIntMember(param, "id", 0, 1000, id);
    const Json::Value* v = memberOf(param, "ver");
    const std::string ver = v ? v->asString() : std::string();
    m_prevOnline.store(true);
    m_idKnown.store(true);
    m_onlineId.store(id + 1);
    // Being reached as the last machine proves that every link before it stands. A machine in the
    // middle stays false until the answer of the last one comes back up.
    m_onlineNormal.store(m_owner.lineMode() == 3);
    m_onlineSum.store(id + 1);
    if (m_versionMatch.load()) m_versionMatch.store(ver == pressLineVersion());
    log_i(PRESS_TAG, "冲压tcp网络[%d]:本机id更新为%d,网络连接成功为%d", m_robot, id + 1, m_onlineNormal.load() ? 1 : 0);
    // The answer goes up after the state is set, since it carries the new id and, from the last
    // machine, the end mark.
    send_online_id_to_prev();
    // If the next machine is not connected yet, create_client_recv_server_data_ev() sends the id
    // when it is.
    if (clientConnected()) send_online_id_to_next();
    if (!m_versionMatch.load()) deliver(18);
}

void PunchComm::recv_next_online_id(const Json::Value& root)
{
    const Json::Value& param = paramsOf(root, "param");
    int id = 0;
    bool end = false;
    readIntMember(param, "id", 0, 1000, id);
    readBoolMember(param, "end", end);
    const Json::Value* v = memberOf(param, "ver");
    const std::string ver = v ? v->asString() : std::string();
    m_nextOnline.store(true);
    if (m_versionMatch.load()) m_versionMatch.store(ver == pressLineVersion());
    // Answers from further down are passed up as well, so the highest id seen is the count so far:
    // 2 and then 3 make it 3.
    if (id > m_onlineSum.load()) m_onlineSum.store(id);
    // Once the line is complete, later answers no longer change this state. The answer with the
    // end mark comes from the last machine, so its id replaces the sum, even a larger one from
    // before.
    if (!m_onlineNormal.load()) {
        m_onlineNormal.store(end);
        if (end) {
            m_onlineSum.store(id);
            if (!m_versionMatch.load()) deliver(18);
        }
    }
    log_i(PRESS_TAG, "冲压tcp网络[%d]:联机总数更新为%d,网络连接成功为%d", m_robot, m_onlineSum.load(),
          m_onlineNormal.load() ? 1 : 0);
}

// --- Senders ---

void PunchComm::sendTo(bool next, uint16_t type, const Json::Value& root)
{
    const std::string text = compact(root);
    if (next)
        client_send_data(type, text);
    else
        server_send_data(type, text);
}

void PunchComm::send_online_id_to_next()
{
    if (!m_idKnown.load() || !clientConnected()) return;
    Json::Value root;
    root["param"]["id"] = m_onlineId.load();
    root["param"]["ver"] = pressLineVersion();
    // Not passed on: each machine sends its own id, and a 1 that reached the third machine
    // directly would make it number 2.
    root["target"] = 0;
    sendTo(true, 2, root);
}

void PunchComm::send_online_id_to_prev()
{
    Json::Value root;
    root["param"]["end"] = m_onlineNormal.load();
    root["param"]["id"] = m_onlineId.load();
    root["param"]["ver"] = pressLineVersion();
    // Passed on up to the first machine, so that all those before this one learn the count and the
    // end mark.
    root["target"] = 1;
    sendTo(false, 2, root);
}

void PunchComm::send_next_comm_break_to_prev()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向前机发送后机网络断开", m_robot);
    Json::Value root;
    // The own id names the upper end of the broken link; the receiver reports it together with id
    // plus one.
    root["param"]["id"] = m_onlineId.load();
    root["target"] = 1;
    sendTo(false, 3, root);
}

void PunchComm::send_prev_comm_break_to_next()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向后机发送前机网络断开", m_robot);
    Json::Value root;
    // Here the own id names the lower end of the broken link; the receiver reports id minus one
    // together with it.
    root["param"]["id"] = m_onlineId.load();
    root["target"] = 1;
    sendTo(true, 3, root);
}

namespace {
// A target of 0 stops at the neighbour, 1 goes on to the end of the line.
Json::Value flagMessage(const char* key, int flag, int target)
{
    Json::Value root;
    root[key]["flag"] = flag;
    root["target"] = target;
    return root;
}
Json::Value lineWide()
{
    Json::Value root;
    root["target"] = 1;
    return root;
}
// For values under "param" that every machine in the sending direction is to get.
Json::Value lineWideParam(const char* key, const Json::Value& value)
{
    Json::Value root;
    root["param"][key] = value;
    root["target"] = 1;
    return root;
}
}  // namespace

// Direction 0 is the previous machine, any other value the next one.
void PunchComm::send_in_interfere(int direction, int flag)
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向%d机发送干涉区信号为%d", m_robot, direction, flag);
    sendTo(direction != 0, 4, flagMessage("parm", flag, 0));
}

void PunchComm::send_pick_success_to_prev()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向前机发送取料成功信号", m_robot);
    // Both flags are cleared before the signal goes out: the previous machine may answer it
    // quickly, and clearing afterwards could wipe out its new signal.
    m_prevLay.store(false);
    m_prevPunchSuccess.store(false);
    sendTo(false, 5, flagMessage("parm", 1, 0));
}

void PunchComm::send_lay_success_to_next()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向后机发送放料成功信号", m_robot);
    // Cleared before sending for the same reason: the next machine's pick may follow at once.
    m_nextPick.store(false);
    sendTo(true, 5, flagMessage("parm", 1, 0));
}

void PunchComm::send_punch_success_to_next()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向后机发送冲压成功信号", m_robot);
    sendTo(true, 6, flagMessage("parm", 1, 0));
}

void PunchComm::send_in_punch_upper_limit_to_next(int flag)
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向后机发送上死点信号为%d", m_robot, flag);
    sendTo(true, 7, flagMessage("parm", flag, 0));
}

void PunchComm::send_inquire_can_first_run() { sendTo(true, 8, lineWide()); }

// The answer carries this machine's id and travels up to the first one, which can tell by it who
// answered.
void PunchComm::reply_inquire_can_first_run(int flag)
{
    Json::Value root = flagMessage("parm", flag, 1);
    root["parm"]["id"] = m_onlineId.load();
    sendTo(false, 9, root);
}

void PunchComm::order_online_first_run()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送首模运行命令", m_robot);
    sendTo(true, 10, lineWide());
}

void PunchComm::send_first_run_complete()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送首模运行完成", m_robot);
    sendTo(false, 11, lineWide());
}

void PunchComm::send_inquire_can_cycle_run() { sendTo(true, 12, lineWide()); }

void PunchComm::reply_inquire_can_cycle_run(int flag)
{
    Json::Value root = flagMessage("parm", flag, 1);
    root["parm"]["id"] = m_onlineId.load();
    sendTo(false, 13, root);
}

void PunchComm::order_online_cycle_run()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送循环运行命令", m_robot);
    sendTo(true, 14, lineWide());
}

void PunchComm::send_cycle_run_complete()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送循环运行完成", m_robot);
    sendTo(false, 15, lineWide());
}

void PunchComm::order_online_program_continue_run()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送程序继续运行命令", m_robot);
    sendTo(true, 16, lineWide());
}

void PunchComm::order_online_program_stop()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送程序停止命令", m_robot);
    sendTo(true, 17, lineWide());
}

void PunchComm::order_online_program_pause()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送程序暂停命令", m_robot);
    sendTo(true, 18, lineWide());
}

void PunchComm::order_online_program_restart()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送程序再启动命令", m_robot);
    sendTo(true, 19, lineWide());
}

// Sent both ways because any machine may order it, and those before and after it all have to get
// it.
void PunchComm::order_all_online_program_stop()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送全部程序停止命令", m_robot);
    sendTo(false, 20, lineWide());
    sendTo(true, 20, lineWide());
}

// The receivers take 0 to INT_MAX and drop a message with a larger yield.
void PunchComm::modify_online_target_yield(unsigned yield)
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送修改产量为%d", m_robot, static_cast<int>(yield));
    sendTo(true, 21, lineWideParam("yield", Json::UInt(yield)));
}

void PunchComm::send_actual_yield_to_prev(int yield)
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送实际产量为%d", m_robot, yield);
    sendTo(false, 22, lineWideParam("yield", yield));
}

void PunchComm::send_process_workpiece_num_to_next(unsigned count)
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送已加工工件数为%d", m_robot, static_cast<int>(count));
    sendTo(true, 23, lineWideParam("workpiece", Json::UInt(count)));
}

void PunchComm::send_workpiece_process_status_to_next()
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向后机发送工件加工状态", m_robot);
    Json::Value root;
    // Concerns the direct neighbour only, so the next machine does not pass it on.
    root["target"] = 0;
    sendTo(true, 24, root);
}

void PunchComm::send_single_run_cycle_to_prev(unsigned timeMs)
{
    sendTo(false, 25, lineWideParam("time", Json::UInt(timeMs)));
}

// Receivers accept a sent speed of 1 to 100; with 0 or 101 they drop the message and do not pass
// it on.
void PunchComm::send_run_speed_to_next(unsigned speed) { sendTo(true, 26, lineWideParam("speed", Json::UInt(speed))); }

void PunchComm::modify_online_punch_enable(bool flag)
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送冲压使能开关为%d", m_robot, flag ? 1 : 0);
    // Goes out as a JSON true or false, not as the number that signals use; readIntMember()
    // accepts both.
    sendTo(true, 27, lineWideParam("flag", flag));
}

void PunchComm::modify_online_empty_run(bool flag)
{
    log_i(PRESS_TAG, "冲压tcp网络[%d]:向联机发送无料运行开关为%d", m_robot, flag ? 1 : 0);
    sendTo(true, 28, lineWideParam("flag", flag));
}

}  // namespace press
