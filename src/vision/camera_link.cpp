/*
 * Links a robot to a camera over TCP, triggers it and turns its answers into positions for the
 * job. initVision starts a connection thread, which connects out or listens, runs a send and a
 * receive thread on the socket and reconnects after a loss. A trigger goes from triggerVision
 * through a posted flag to the send thread; the answer goes from the receive thread through a
 * parser into the target queue, which the job empties. The threads share atomic flags and the
 * condition m_signal, and the send and receive threads must end before their descriptors are
 * closed.
 */
#include "vision/camera_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task_table.h"
#include "foundation/util/text_util.h"
#include "io/logical_io.h"
#include "jobs/robot_job.h"
#include "remote/io_control.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/run_state.h"
#include "vision/peer_filter.h"

namespace VisionSpace {

namespace {

// The drives' state word of a robot whose drives are all enabled.
constexpr int kDrivesEnabled = 7;

// Whether the robot's drives are all on. Read as it stands: the drives' own check
// (`Robot::servoState`) reports a servo still switching on to the operator and fails the
// job, and a link's look at it now and then met the next job's switch-on and stopped that
// job before it ran.
bool drivesOn(const Robot& robot) { return robot.getServoDriveState() == kDrivesEnabled; }

// Milliseconds of the steady clock, on which all deadlines here are measured, so that setting the
// system time neither fires nor delays a time-out.
long long steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A camera's flood must not take real-time CPU from the controller: the link's threads keep
// normal scheduling, as they always had, on their records' stacks.
TaskInfo normalPriority(TaskInfo info)
{
    info.priority = 0;
    return info;
}

std::string errnoText() { return textutil::systemErrorText(errno); }

void setOpt(int fd, int level, int name, int value) { ::setsockopt(fd, level, name, &value, sizeof value); }

// Linux allows a thread name 15 characters and a terminator. Twelve of the base, an underscore and
// a letter make 14 at most; robot 0 gives "Vision_Net_A", and the mask keeps the letter between A
// and D.
void nameThread(const char* base, int robot)
{
    char name[16];
    std::snprintf(name, sizeof name, "%.12s_%c", base, static_cast<char>('A' + (robot & 3)));
    pthread_setname_np(pthread_self(), name);
}

// A decimal field: text after the number is ignored; false when it does not begin with one
// or is out of the double's range.
bool fieldToDouble(const std::string& field, double& out)
{
    // Leading blanks and a plus sign as a stream reads them; the number's prefix counts.
    const char* first = field.data();
    const char* last = first + field.size();
    while (first < last && std::isspace(static_cast<unsigned char>(*first))) ++first;
    // std::from_chars does not accept a plus sign, so one is stepped over. In "+-5" it is left in
    // place, which makes the conversion fail instead of reading -5.
    if (first < last && *first == '+' && first + 1 < last && *(first + 1) != '-') ++first;
    double d = 0;
    const std::from_chars_result r = std::from_chars(first, last, d);
    if (r.ec == std::errc::invalid_argument) {
        log_w("msgComm", "no conversion");
        return false;
    }
    // from_chars also reads "inf" and "nan" as numbers; the finite test refuses them together with
    // values too large for a double.
    if (r.ec == std::errc::result_out_of_range || !std::isfinite(d)) {
        log_w("msgComm", "out of the range of double");
        return false;
    }
    out = d;
    return true;
}

bool fieldToInt(const std::string& field, int& out)
{
    // strtol reports overflow through errno alone and does not clear it, so an old ERANGE would
    // otherwise refuse a good number. Text after the digits is ignored: "7abc" gives 7, while
    // "abc" fails because end has not moved.
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(field.c_str(), &end, 10);
    if (end == field.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// "nan" in any case inside text[start, start + len).
bool containsNan(const std::string& text, size_t start, size_t len)
{
    // Setting bit 0x20 turns an ASCII capital into its small letter. The bound is written as a sum
    // because len - 3 would wrap round for a piece shorter than three characters.
    for (size_t i = start; i + 3 <= start + len; ++i) {
        if ((text[i] | 0x20) == 'n' && (text[i + 1] | 0x20) == 'a' && (text[i + 2] | 0x20) == 'n') return true;
    }
    return false;
}

// The non-empty pieces of text[start, start + len) between separators, into fields (their
// strings reused from the answer before). An empty separator gives the whole piece.
void splitFields(const std::string& text, size_t start, size_t len, const std::string& sep,
                 std::vector<std::string>& fields)
{
    // n counts the fields of this call, while the vector may still hold more from a longer answer;
    // the resize at the end drops those. Empty pieces vanish, so "1,,2" yields two fields, and a
    // caller that relies on positions has to compare the number of fields.
    size_t n = 0;
    const auto add = [&](size_t from, size_t to) {
        if (to <= from) return;
        if (n == fields.size()) fields.emplace_back();
        fields[n++].assign(text, from, to - from);
    };
    const size_t stop = start + len;
    if (sep.empty()) {
        add(start, stop);
    } else {
        size_t from = start;
        while (from < stop) {
            size_t hit = text.find(sep, from);
            // The search runs over the whole text, so a hit in a later frame, or a separator that
            // reaches past the end of this piece, is cut back to stop.
            if (hit == std::string::npos || hit >= stop)
                hit = stop;
            else if (hit + sep.size() > stop)
                hit = stop;
            add(from, hit);
            from = hit + sep.size();
        }
    }
    fields.resize(n);
}

std::vector<std::string> splitBlanks(const std::string& text)
{
    std::vector<std::string> words;
    textutil::splitString(text, words, " ");
    return words;
}

}  // namespace

CameraLink::CameraLink(VisionParam* param)
    : Vision(param),
      m_robot(param ? param->robot() : 0),
      m_visionNum(param ? param->visionNum() : 0),
      m_faults("vision", "视觉" + std::to_string(m_visionNum + 1))
{
    if (param) m_settings = param->settings();
}

// Ends the connection thread before the members it uses go away. closeSocket gives up waiting
// after a while, so the join here waits for a thread that was still busy then.
CameraLink::~CameraLink()
{
    if (m_linkState.load() != STATE_CLOSED || m_connThread.joinable()) closeSocket();
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_connThread.joinable()) m_connThread.join();
}

// Takes a fresh copy of the parameter's settings under the lock that setUp uses as well. With no
// parameter object the copy held so far stays in force; the last text is cleared either way.
void CameraLink::reloadSettings()
{
    VisionParam* p = getVisionParam(static_cast<unsigned>(m_robot), static_cast<unsigned>(m_visionNum));
    if (p) {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        m_settings = p->settings();
    }
    m_lastText.clear();
}

// Writes the message to the log and, unless toPendant is false, sends it to the pendant as well.
// The code is also kept for raisedMessages, up to 256 codes; later ones are still logged but no
// longer recorded.
void CameraLink::raise(int code, const char* tag, bool toPendant)
{
    MessageRecord record;
    record.setMsg(code, 0);
    if (toPendant) sendMsgToTeachBox(record, false);
    ilog_msg(tag, record);
    std::lock_guard<std::mutex> lock(m_recordLock);
    if (m_messages.size() < 256) m_messages.push_back(code);
}

std::vector<int> CameraLink::raisedMessages()
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_messages;
}

std::vector<std::string> CameraLink::sentTexts()
{
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_sent;
}

// Used where a job asks for a position and cannot get one: besides the message it sets the robot's
// fault output. Unlike raise it leaves no code in m_messages.
void CameraLink::reportVisionFault(const std::string& text)
{
    setIOControlFaultOutput(m_robot, 1);
    MessageRecord record;
    record.setMsg(0x166f, 0);
    formatMessage(record.text, record.text, text.c_str());
    sendMsgToTeachBox(record, false);
    ilog_msg("robotJob", record);
}

void CameraLink::stopJob()
{
    std::shared_ptr<RobotJob> job = getRobotJob(m_robot + 1);
    if (job) job->startStopRunRobotJobTask();
}

// Tells whether a wait for the camera should be given up: the task was cancelled, the job asked to
// stop outside teach mode, or the drives are not all on. An unknown robot counts as not cancelled,
// so such a wait ends by its other conditions.
bool CameraLink::cancelTest() const
{
    std::shared_ptr<Robot> robot = robotOfNumber(m_robot + 1);
    if (!robot) return false;
    const IRobotJob* job = robot->jobLink();
    const bool jobStop = job && job->jobRunState().stopRequest.load();
    // Drives that are on count as a running servo (between the moves of a run too, as for
    // appended runs).
    const bool cancel = robot->cancelRobotTask.load() ||
                        (ControllerState::get().m_teachState.load() != MODE_TEACH && jobStop) || !drivesOn(*robot);
    if (cancel)
        log_i("vision", "cancelRobotTask:%d; jobStop:%d, ServoStatus=%d", robot->cancelRobotTask.load() ? 1 : 0,
              jobStop ? 1 : 0, robot->getServoState());
    return cancel;
}

// --- Set-up and supervision ---------------------------------------------------------------

int CameraLink::initVision()
{
    // Settings are renewed before the link state is looked at, so a call on an open link changes
    // them as well. The method returns 0 on each path; success or failure shows in m_initResult,
    // where 0 means pending, 1 connected, -1 failed and -2 cancelled.
    reloadSettings();
    m_faultStopped = false;
    if (m_linkState.load() == STATE_CLOSED) {
        {
            // The lock covers the start alone and is released before the wait below, because
            // closeSocket, which that wait may call, takes the same mutex and would deadlock. A
            // connection thread that has ended by itself is still joinable and is joined before a
            // new one starts.
            std::lock_guard<std::mutex> lock(m_threadLock);
            if (m_connThread.joinable()) m_connThread.join();
            // All of this is set before the thread starts; done afterwards it could overwrite a
            // result or state that the thread had already stored.
            m_initResult = 0;
            m_closing = false;
            m_linkState = STATE_CONNECTING;
            m_backoff.reset();
            if (!m_connThread.start(normalPriority(TaskInfos::Vision_NetInit), [this] { connectionThread(); })) {
                log_e("vision", "视觉连接任务创建失败");
                m_linkState = STATE_CLOSED;
                m_initResult = -1;
            }
        }
        const long long start = steadyMs();
        for (;;) {
            const int r = m_initResult.load();
            if (r == -1 || r == -2 || r == 1) return 0;
            std::shared_ptr<Robot> robot = robotOfNumber(m_robot + 1);
            // When settings.server is set this side connects out, and connectNonblocking tests for
            // cancellation itself. The check here therefore serves the other role, in which the
            // thread sits in serverInit waiting for a camera to come in.
            if (!m_settings.server && m_linkState.load() == STATE_CONNECTING) {
                if (robot && robot->cancelRobotTask.load()) {
                    log_i("vision", "等待视觉设备连接被取消！");
                    m_initResult = -2;
                    closeSocket();
                    return 0;
                }
                const bool servoOff = robot && !drivesOn(*robot);
                // A trial photo does not wait for a camera without end: it gives up after 10
                // seconds, or at once when the drives are off. Outside trial mode the wait for an
                // incoming camera has no time limit.
                if (m_tryPhotoMode.load() == 1 && (steadyMs() - start > 10000 || servoOff)) {
                    m_initResult = -2;
                    closeSocket();
                    log_i("vision", "试拍照：视觉服务器结束等待连接");
                    return 0;
                }
            }
            sleepMs(10);
        }
    }
    // The link was already open or being opened, so no second thread is started; the message for
    // its present state is raised again.
    if (!m_settings.server && m_linkState.load() == STATE_CONNECTING)
        raise(0x435B, "vision");
    else
        raise(0x435A, "vision");
    return 0;
}

void CameraLink::connectionThread()
{
    nameThread("Vision_Net", m_robot);
    for (;;) {
        {
            // Cleared before setUp and not after it: clientInit may post a trigger and
            // startIoThreads may report a loss while setUp runs, and a later reset would swallow
            // either.
            std::lock_guard<std::mutex> lock(m_signalLock);
            m_lost = false;
            m_triggerPosted = false;
        }
        const int r = setUp();
        if (r == 0) {
            m_linkBroken = false;
            m_backoff.connected();
            m_faults.recovered();
            m_faultTold = false;
            raise(0x435A, "vision");
            // The state changes before the result, so that a caller released from initVision by
            // the result 1 already finds the link connected and can trigger.
            m_linkState = STATE_CONNECTED;
            m_initResult = 1;
        } else {
            stopIoThreads();
            closeFds();
            // A set-up that ended because of a cancel or a close is no fault: the job is not
            // stopped and no message is raised. Any other failure stops the job, and it does so
            // for a failed reconnect just as for a failed first connection.
            if (m_initResult.load() != -2 && !m_closing.load()) {
                stopJob();
                raise(0x4359, "vision");
                m_initResult = -1;
            } else {
                m_initResult = -2;
            }
            m_closing = false;
            m_linkState = STATE_CLOSED;
            return;
        }
        {
            std::unique_lock<std::mutex> lock(m_signalLock);
            // The thread spends the life of a connection here. m_lost is set by the send or
            // receive thread on an error and by closeSocket on a wanted end; m_closing tells the
            // two apart further down.
            m_signal.wait(lock, [this] { return m_lost; });
        }
        m_linkBroken = true;
        m_backoff.dropped();
        log_w("socket", "视觉网络已断开");
        // The send and receive threads poll their stop flag; they end before the sockets do.
        stopIoThreads();
        for (const int fd : {m_fdOne.load(), m_fdTwo.load(), m_fdListen.load()})
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        closeFds();
        if (m_closing.load()) {
            log_i("vision", "视觉结束，守护线程退出");
            m_linkState = STATE_CLOSED;
            m_closing = false;
            return;
        }
        // A trial photo gets no reconnect: the wait in triggerVision is ended through
        // stopTriggerVision and the thread leaves with the link closed.
        if (m_tryPhotoMode.load() == 1) {
            raise(0x4364, "robotJob");
            stopTriggerVision();
            m_linkState = STATE_CLOSED;
            log_i("vision", "试拍照守护线程异常退出");
            return;
        }
        // Lost in use: one reconnect; its failure stops the job and closes the link. A camera
        // that accepts and closes at once is reconnected after longer and longer waits.
        {
            std::unique_lock<std::mutex> lock(m_signalLock);
            // The predicate looks at m_closing, which closeSocket sets before it notifies, so a
            // close cuts even a long wait short.
            m_signal.wait_for(lock, std::chrono::milliseconds(m_backoff.nextWaitMs()),
                              [this] { return m_closing.load(); });
        }
        if (m_closing.load()) {
            log_i("vision", "视觉结束，守护线程退出");
            m_linkState = STATE_CLOSED;
            m_closing = false;
            return;
        }
        m_linkState = STATE_CONNECTING;
    }
}

int CameraLink::setUp()
{
    // The choice of role works on a copy taken under the lock. settings.server describes the
    // camera's side: when it is set the camera listens and this side is the client.
    VisionSettings s;
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        s = m_settings;
    }
    return s.server ? clientInit() : serverInit();
}

void CameraLink::closeFds()
{
    for (std::atomic<int>* fd : {&m_fdOne, &m_fdTwo, &m_fdListen}) {
        // The exchange hands each descriptor to one caller and leaves -1 behind. A second call
        // then closes nothing, which matters because the system soon reuses a closed number for
        // another file or socket.
        const int f = fd->exchange(-1);
        if (f >= 0) ::close(f);
    }
}

// Listens on portOne until one permitted camera has connected, then starts the threads on that
// connection. The listening socket is stored at once in m_fdListen, so each early return can leave
// the closing to connectionThread.
int CameraLink::serverInit()
{
    const char* prefix = "视觉服务器：";
    const int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lfd < 0) {
        log_e("vision", "%s监听套接字建立失败%s", prefix, errnoText().c_str());
        return -1;
    }
    m_fdListen = lfd;
    int one = 1;
    // Lets the port be bound again soon after a lost connection, whose old socket may still linger
    // in TIME_WAIT. A failure is logged and the bind is tried regardless.
    if (::setsockopt(lfd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        log_e("vision", "setsockopt SO_REUSEADDR failed : %s", errnoText().c_str());
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(static_cast<uint16_t>(m_settings.portOne));
    if (::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        log_e("vision", "%s绑定端口失败%s", prefix, errnoText().c_str());
        return -1;
    }
    if (::listen(lfd, 1) != 0) {
        log_e("vision", "%s监听设置失败%s", prefix, errnoText().c_str());
        return -1;
    }
    raise(0x435B, "vision");
    for (;;) {
        // Tested before each poll of 50 ms, so a close or a cancelled start is noticed within
        // about that time although no camera ever connects.
        if (m_closing.load() || m_initResult.load() == -2) return -1;
        pollfd p{lfd, POLLIN, 0};
        const int n = ::poll(&p, 1, 50);
        if (n == 0 || (n < 0 && errno == EINTR)) continue;
        if (n < 0) {
            log_e("vision", "%s接收连接错误%s", prefix, errnoText().c_str());
            return -1;
        }
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(lfd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            log_e("vision", "%s接收连接错误%s", prefix, errnoText().c_str());
            return -1;
        }
        char text[INET_ADDRSTRLEN] = "";
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        // A peer with another address than the one expected is closed and the loop goes on
        // listening, so a stranger neither takes the camera's place nor ends the set-up.
        if (servedPeer(m_settings.allowedPeer, m_settings.ip) != text) {
            log_w("vision", "%s拒绝连接:%s", prefix, text);
            ::close(fd);
            continue;
        }
        log_i("vision", "%s相机已连接:%s:%d", prefix, text, ntohs(peer.sin_port));
        setOpt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
        // Keep-alive finds a camera that vanished without closing, for instance by a pulled cable.
        // After 10 seconds of silence two probes follow 3 seconds apart, so the receive thread
        // sees an error after roughly 16 seconds.
        setOpt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
        setOpt(fd, IPPROTO_TCP, TCP_KEEPIDLE, 10);
        setOpt(fd, IPPROTO_TCP, TCP_KEEPINTVL, 3);
        setOpt(fd, IPPROTO_TCP, TCP_KEEPCNT, 2);
        // Stored before the threads start, because both fetch the descriptor from here.
        m_fdOne = fd;
        break;
    }
    startIoThreads();
    return 0;
}

// Connects with a limit on the waiting time, which a blocking connect would leave to the system.
// The socket is switched to non-blocking for the attempt and gets its old flags back on each way
// out, since the later sends rely on blocking.
bool CameraLink::connectNonblocking(int fd, int port)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, m_settings.ip.c_str(), &addr.sin_addr) != 1) {
        log_e("vision", "connect to host %s:%d fail", m_settings.ip.c_str(), port);
        ::fcntl(fd, F_SETFL, flags);
        return false;
    }
    bool connected = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        log_i("vision", "connect succeed");
        connected = true;
    } else if (errno != EINPROGRESS) {
        log_e("vision", "connect to host %s:%d fail", m_settings.ip.c_str(), port);
    } else {
        // At most five rounds, each waiting up to one second: after the fifth, i + 1 is 6 and the
        // loop ends. A close or a cancelled robot ends it after the round in progress.
        for (int i = 1;; ++i) {
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, 1000);
            bool failed = false;
            if (n < 0) {
                log_e("vision", "select error");
                failed = true;
            } else if (n == 0) {
                log_w("vision", "select time out");
            } else if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 || errno == EISCONN) {
                log_i("vision", "connect succeed");
                connected = true;
            } else {
                log_w("vision", "connect failed. errno = %d", errno);
            }
            if (m_closing.load() || cancelTest()) break;
            if (connected || failed) break;
            log_i("vision", "check connect result again... %d", i);
            if (i + 1 >= 6) break;
            // A refused attempt leaves the socket ready at once: wait out the attempt's second.
            if (n > 0) sleepMs(1000);
        }
    }
    ::fcntl(fd, F_SETFL, flags);
    return connected;
}

int CameraLink::clientInit()
{
    const char* prefix = "视觉客户端:";
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        log_e("vision", "%s套接字建立失败%s", prefix, errnoText().c_str());
        return -1;
    }
    // Stored before the connection is tried, so that closeFds releases the socket if anything
    // below fails.
    m_fdOne = fd;
    if (!connectNonblocking(fd, m_settings.portOne)) {
        log_e("vision", "%s连接服务器失败%s", prefix, errnoText().c_str());
        return -1;
    }
    setOpt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // With two ports the first connection receives and the second one sends; sendSocket makes the
    // matching choice.
    if (m_settings.portNum == 2) {
        const int fd2 = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd2 < 0) {
            log_e("vision", "%s发送套接字建立失败%s", prefix, errnoText().c_str());
            return -1;
        }
        m_fdTwo = fd2;
        if (!connectNonblocking(fd2, m_settings.portTwo)) {
            log_e("vision", "%s发送端连接服务器失败%s", prefix, errnoText().c_str());
            return -1;
        }
        setOpt(fd2, IPPROTO_TCP, TCP_NODELAY, 1);
    }
    // The link broke while triggerVision was still waiting, so the camera may never have seen the
    // request. It is posted again with a new time-out, and the send thread started next finds the
    // flag at its first wait.
    if (m_linkBroken.load() && m_triggerActive.load()) fireTrigger();
    startIoThreads();
    return 0;
}

void CameraLink::startIoThreads()
{
    m_stopping = false;
    // Stacks of their records: a default thread stack is 8 MB, all of it resident in the
    // controller's locked memory.
    if (!m_sendThread.start(normalPriority(TaskInfos::Vision_NetSend), [this] { sendLoop(); }) ||
        !m_recvThread.start(normalPriority(TaskInfos::Vision_NetRecv), [this] { recvLoop(); })) {
        log_e("vision", "视觉收发任务创建失败");
        // If a thread cannot be started, setUp still reports success, and the connection thread
        // then finds m_lost set and takes its usual path for a lost link, which also joins the
        // thread that did start.
        signalLost();
    }
}

void CameraLink::stopIoThreads()
{
    m_stopping = true;
    {
        // Notifying under the lock closes the gap between the send thread's look at its predicate
        // and its going to sleep; without it the wake-up could fall into that gap and the join
        // below would hang.
        std::lock_guard<std::mutex> lock(m_signalLock);
        m_signal.notify_all();
    }
    if (m_sendThread.joinable()) m_sendThread.join();
    if (m_recvThread.joinable()) m_recvThread.join();
    m_stopping = false;
}

void CameraLink::signalLost()
{
    std::lock_guard<std::mutex> lock(m_signalLock);
    m_lost = true;
    // Wakes all waiters, since the connection thread and the send thread sleep on the same
    // condition with different predicates; waking one could reach the wrong one.
    m_signal.notify_all();
}

void CameraLink::postTrigger()
{
    std::lock_guard<std::mutex> lock(m_signalLock);
    // A flag and no counter: several posts before the send thread wakes lead to one transmission.
    m_triggerPosted = true;
    m_signal.notify_all();
}

void CameraLink::closeSocket()
{
    log_i("vision", "关闭socket开始(Vision_End:%s)!", m_closing.load() ? "true" : "false");
    // m_closing is both the request to the threads and the guard against a second close, which
    // returns at once. The order inside matters: the trigger wait is ended, the request is set,
    // and then the connection thread is woken to see it.
    if (!m_closing.load()) {
        stopTriggerVision();
        m_closing = true;
        signalLost();
        // Waits at most 1500 times 20 ms, that is 30 seconds, for the connection thread to report
        // the closed state.
        for (int i = 0; i < 1500 && m_linkState.load() != STATE_CLOSED; ++i) sleepMs(20);
        {
            std::lock_guard<std::mutex> lock(m_threadLock);
            // Joined only once the state is closed; joining a thread that is still busy would undo
            // the limit of the wait above.
            if (m_connThread.joinable() && m_linkState.load() == STATE_CLOSED) m_connThread.join();
        }
        m_closing = false;
        clearTargets();
    }
    log_i("vision", "关闭socket成功!");
}

void CameraLink::closeVision()
{
    std::shared_ptr<RobotJob> job = getRobotJob(m_robot + 1);
    // While the job's conveyor check is active the link is kept and a message says so.
    if (job && job->jobRunState().conveyorCheck.load()) {
        raise(0x435E, "vision");
        return;
    }
    const int state = m_linkState.load();
    if (m_settings.server) {
        if (state != STATE_CONNECTED) {
            raise(0x435F, "vision");
            return;
        }
    } else {
        if (state == STATE_CLOSED) {
            raise(0x435F, "vision");
            return;
        }
        // Marks the attempt as cancelled before it is ended, so the listening loop leaves and
        // connectionThread neither stops the job nor reports a failed connection.
        if (state == STATE_CONNECTING) m_initResult = -2;
    }
    closeSocket();
}

// --- Triggering -----------------------------------------------------------------------------

void CameraLink::fireTrigger()
{
    postTrigger();
    // The limit is given in seconds: a timeOut of 5 sets the deadline 5000 ms ahead, and a
    // negative one counts as 0. A stored deadline of 0 means that no watch is running.
    m_watchdogDeadline = steadyMs() + static_cast<long long>(std::max(0, m_settings.protocol.timeOut)) * 1000;
}

// Asks the camera for a picture and blocks until an answer, a time-out or a cancel. It returns 0
// when cancelled, TRIGGER_TIMED_OUT when the camera stayed silent, and 1 otherwise, which includes
// a link that is not connected, after raising the message for it.
int CameraLink::triggerVision()
{
    if (m_linkState.load() != STATE_CONNECTED) {
        raise(0x4359, "robotJob");
        return 1;
    }
    // A cancelled robot gets no trigger: the job asks again and would flood the camera.
    if (cancelTest()) {
        sleepMs(20);
        return 0;
    }
    log_i("vision", "触发视觉开始(recvSuccess:%s)", m_replyPending.load() ? "true" : "false");
    m_faultStopped = false;
    // Both flags are set before the trigger is posted. An answer can arrive at once on the receive
    // thread, and setting m_resultPending after that would hide it and keep the loop waiting until
    // the time-out.
    m_triggerActive = true;
    m_resultPending = true;
    m_lastText.clear();
    fireTrigger();
    // From here the send thread repeats the trigger by itself at the set interval, also after this
    // method has returned, until stopTriggerVision.
    if (!m_settings.triggerOnce) m_continuous = true;
    int result = 1;
    // Three things end the wait: a parser clears m_resultPending, even for an answer without
    // targets; a target reaches the queue; or stopTriggerVision, called while the link closes,
    // clears m_triggerActive.
    while (m_resultPending.load() && queueLength() == 0 && m_triggerActive.load()) {
        sleepMs(20);
        const long long deadline = m_watchdogDeadline.load();
        if (deadline != 0 && steadyMs() >= deadline) {
            m_watchdogDeadline = 0;
            raise(0x435D, "robotJob");
            // The stop is asked for before the wait ends, and the run learns of the time-out:
            // no line after the trigger may start before the stop lands.
            stopJob();
            m_resultPending = false;
            result = TRIGGER_TIMED_OUT;
            break;
        }
        if (cancelTest()) {
            m_watchdogDeadline = 0;
            stopTriggerVision();
            result = 0;
            break;
        }
    }
    // Cleared on each way out of the wait, so a reconnect after this point does not send the old
    // request again.
    m_triggerActive = false;
    log_i("vision", "触发视觉结束!");
    return result;
}

void CameraLink::stopTriggerVision()
{
    log_i("vision", "停止触发视觉");
    m_triggerActive = false;
    m_continuous = false;
}

// With one port everything runs over the first socket. With two, the second one sends when this
// side connected out; in the listening role there is a single accepted connection, so the first is
// used. Any other count gives -1, on which sendText fails.
int CameraLink::sendSocket() const
{
    if (m_settings.portNum == 1) return m_fdOne.load();
    if (m_settings.portNum == 2) return m_settings.server ? m_fdTwo.load() : m_fdOne.load();
    return -1;
}

bool CameraLink::sendText(int fd, const std::string& text)
{
    if (fd < 0) return false;
    const std::string bytes = textutil::unescapeString(text);
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of the SIGPIPE
        // signal, which would end the whole process. send may take part of the bytes, so the loop
        // continues from where it stopped.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    std::lock_guard<std::mutex> lock(m_recordLock);
    if (m_sent.size() < 1024) m_sent.push_back(bytes);
    return true;
}

void CameraLink::sendLoop()
{
    // One loop sends both triggers and acknowledgements, and m_replyPending decides which. Whoever
    // wants something sent sets that flag first and calls postTrigger afterwards.
    nameThread("Vision_Send", m_robot);
    for (;;) {
        bool tick = false;
        {
            std::unique_lock<std::mutex> lock(m_signalLock);
            const auto ready = [this] { return m_triggerPosted || m_stopping.load() || m_closing.load(); };
            if (m_continuous.load()) {
                const int period = std::max(1, m_settings.intervals);
                // wait_for returns the predicate's value, so false means that the interval passed
                // with nothing posted and no stop: that is the tick of the continuous trigger. The
                // interval is at least 1 ms, since 0 would make the loop spin.
                tick = !m_signal.wait_for(lock, std::chrono::milliseconds(period), ready);
            } else {
                m_signal.wait(lock, ready);
            }
            // Read and cleared under the lock, so a trigger posted while this one is being sent is
            // kept for the next round.
            const bool posted = m_triggerPosted;
            m_triggerPosted = false;
            if (m_stopping.load() || m_closing.load()) {
                // An accepted answer still gets its acknowledgement before the link closes.
                if (posted && m_replyPending.load() && m_settings.triggerMode == 2) {
                    lock.unlock();
                    if (!m_settings.protocol.successFlag.empty())
                        sendText(sendSocket(), m_settings.protocol.successFlag);
                    m_replyPending = false;
                }
                break;
            }
            // The continuous trigger was switched off during the wait, so the tick that just ended
            // no longer counts.
            if (tick && !m_continuous.load()) continue;
        }
        // Starts a time-out if none is running. A running one is not moved, otherwise frequent
        // ticks would push the deadline ahead for ever and a silent camera would go unnoticed.
        if (tick && m_watchdogDeadline.load() == 0)
            m_watchdogDeadline = steadyMs() + static_cast<long long>(std::max(0, m_settings.protocol.timeOut)) * 1000;
        const int fd = sendSocket();
        bool fail = false;
        if (!m_replyPending.load()) {
            if (m_settings.triggerMode == 2) {
                if (m_settings.triggerStr.empty()) {
                    raise(0x435C, "robotJob");
                    fail = true;
                } else if (!sendText(fd, m_settings.triggerStr)) {
                    fail = true;
                } else if (tick) {
                    // A continuous trigger fires every few milliseconds: its repeats are no news.
                    log_v("vision", "字符串(%s)触发视觉", m_settings.triggerStr.c_str());
                } else {
                    log_i("vision", "字符串(%s)触发视觉", m_settings.triggerStr.c_str());
                }
            } else if (m_settings.triggerMode == 1) {
                Dig_IO_Out(m_settings.ioPort, 1);
                // Length of the pulse on the output. The thread sleeps through it, so
                // stopIoThreads may have to wait up to a second for its join.
                sleepMs(1000);
                if (Dig_IO_Out(m_settings.ioPort, 0) < 0)
                    fail = true;
                else
                    log_i("vision", "IO脉冲触发视觉");
            } else {
                fail = true;
            }
        } else {
            if (m_settings.triggerMode == 2) {
                if (!m_settings.protocol.successFlag.empty() && !sendText(fd, m_settings.protocol.successFlag)) {
                    fail = true;
                } else {
                    // One line per result would fill the log when the camera answers a
                    // continuous trigger.
                    log_v("vision", "视觉接收成功,发送标志：%s", m_settings.protocol.successFlag.c_str());
                }
                m_replyPending = false;
            } else {
                m_replyPending = false;
                // A camera triggered by an output gets no acknowledgement over the socket;
                // clearing the flag is enough there.
                if (m_settings.triggerMode != 1) fail = true;
            }
        }
        if (fail) {
            log_e("vision", "视觉send错误:%s", errnoText().c_str());
            break;
        }
    }
    // When stopIoThreads asked for the end, the connection thread already knows. In any other case
    // it is told here, which starts the reconnect or the close.
    if (!m_stopping.load()) signalLost();
}

void CameraLink::recvLoop()
{
    nameThread("Vision_Recv", m_robot);
    // Some text received may be the trigger sent back by the camera; it is compared with the
    // unescaped form, because that is what sendText puts on the line.
    const std::string echo = textutil::unescapeString(m_settings.triggerStr);
    // The mark must have the same form as in the parser that follows: parseAdtechData searches for
    // it as configured, analyzeRecvData for its unescaped form.
    const std::string endMark = m_settings.protocol.kind == KIND_ADTECH
                                    ? m_settings.protocol.endMark
                                    : textutil::unescapeString(m_settings.protocol.endMark);
    const std::string fail = textutil::unescapeString(m_settings.protocol.failFlag);
    int errorCount = 0;
    std::string pending;
    long long pendingSince = 0;
    // A frame split over several reads waits this long for its rest.
    constexpr long long PARTIAL_WAIT_MS = 200;
    char buffer[2048];
    while (!m_stopping.load()) {
        const int fd = m_fdOne.load();
        pollfd p{fd, POLLIN, 0};
        // The short poll lets the loop look at its stop flag and at the age of a partial frame
        // about every 20 ms while the camera is silent.
        const int n = ::poll(&p, 1, 20);
        if (n == 0 || (n < 0 && errno == EINTR)) {
            // Text whose end mark never came is handed on after the wait, so that the parser can
            // report it and it does not stick to the front of the next answer.
            if (!pending.empty() && steadyMs() - pendingSince >= PARTIAL_WAIT_MS) {
                std::string text;
                text.swap(pending);
                handleText(text, errorCount);
            }
            continue;
        }
        const ssize_t got = n < 0 ? -1 : ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            log_e("vision", "视觉recv错误:%s", got == 0 ? "peer closed" : errnoText().c_str());
            signalLost();
            break;
        }
        // The answer is treated as text and cut at the first zero byte of a read; a read that
        // starts with one is dropped as empty.
        const size_t len = ::strnlen(buffer, static_cast<size_t>(got));
        std::string chunk(buffer, len);
        // The camera's bytes only at the verbose level: a flood must not fill the log.
        log_v("vision", "视觉收到数据(%d):\"%s\"", static_cast<int>(got), chunk.c_str());
        if (chunk.empty() || chunk == echo) continue;
        // This kind collects its message in m_palletText until the word END, so it bypasses the
        // frame handling below and its error count.
        if (m_settings.protocol.kind == KIND_QUILO) {
            m_watchdogDeadline = 0;
            m_lastText = chunk;
            parsePalletData(chunk);
            errorCount = 0;
            continue;
        }
        if (pending.empty()) pendingSince = steadyMs();
        pending += chunk;
        // Compared again after joining, because the echo may itself arrive in several reads.
        if (pending == echo) {
            pending.clear();
            continue;
        }
        // Whole frames go to the parser at once; the rest of a split frame waits for its tail.
        if (pending == fail || endMark.empty() || pending.size() >= MAX_PENDING) {
            std::string text;
            text.swap(pending);
            handleText(text, errorCount);
            continue;
        }
        // Cuts after the last end mark, so several frames go to the parser in one call. With the
        // mark "#", "1,2#3,4#5" passes on "1,2#3,4#" and keeps "5", whose waiting time starts
        // anew.
        const size_t last = pending.rfind(endMark);
        if (last == std::string::npos) continue;
        const size_t cut = last + endMark.size();
        std::string text = pending.substr(0, cut);
        pending.erase(0, cut);
        pendingSince = steadyMs();
        handleText(text, errorCount);
    }
}

// Sends a complete text to its parser and counts failures in a row in the receive loop's
// errorCount. The third one releases the wait in triggerVision and stops the job; a text that
// parses sets the count back to 0.
void CameraLink::handleText(const std::string& text, int& errorCount)
{
    const bool isFail = text == textutil::unescapeString(m_settings.protocol.failFlag);
    // A fail flag re-triggers inside the first trigger's time-out.
    if (!isFail) m_watchdogDeadline = 0;
    m_lastText = text;
    const bool ok = m_settings.protocol.kind == KIND_ADTECH ? parseAdtechData(text) : analyzeRecvData(text, errorCount);
    if (ok) {
        errorCount = 0;
        return;
    }
    if (++errorCount >= 3) {
        m_resultPending = false;
        // One stop for a run of failures: a flood would ask for it again and again.
        if (!m_faultStopped.exchange(true)) stopJob();
        errorCount = 0;
    }
}

// --- Queue --------------------------------------------------------------------------------

size_t CameraLink::queueLength()
{
    std::lock_guard<std::mutex> lock(m_queueLock);
    return m_queue.size();
}

void CameraLink::clearTargets()
{
    // Puts the flags back to the state before a trigger, with a result outstanding, nothing to
    // acknowledge and no wait running, and then empties the queue under its lock.
    m_resultPending = true;
    m_replyPending = false;
    m_triggerActive = false;
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_queue.clear();
}

int CameraLink::getPostionNumber()
{
    if (m_linkState.load() != STATE_CONNECTED) {
        raise(0x4359, "robotJob");
        return 0;
    }
    const int n = static_cast<int>(queueLength());
    log_i("vision", "视觉目标个数:%d", n);
    return n;
}

// Turns a queued target into a job position: index 0 holds the coordinate type, 3 and 4 tool and
// user frame, 7 to 9 the place with the configured offsets and 10 to 12 the angles.
void CameraLink::toJobPosition(const VisionTarget& t, JobPosition& pos)
{
    const VisionSettings& s = m_settings;
    pos[0] = s.userCoordNum != 0 ? 3.0 : 1.0;
    pos[1] = 1.0;
    pos[3] = t.tool;
    pos[4] = t.user;
    pos[7] = t.x + s.xExcursion;
    pos[8] = t.y + s.yExcursion;
    pos[9] = t.z + s.zExcursion;
    // Factor from the camera's angle unit to radians. With angleUnit 0 an angle of 90 becomes
    // about 1.571; with any other setting it is taken as radians already.
    const double toRad = s.protocol.angleUnit == 0 ? M_PI / 180.0 : 1.0;
    if (s.protocol.type == 2) {
        pos[10] = t.a * toRad;
        pos[11] = t.b * toRad;
        pos[12] = t.c * toRad;
    } else {
        // The camera gave at most one angle, so the tilt comes from the taught datum point, whose
        // pose stands at index 7 to 13. It is first converted to the target's tool or user frame,
        // where number 0 stands for the one currently selected.
        VisionPoint datum = m_param ? m_param->datumPoint() : VisionPoint{};
        double pose[7] = {datum[7], datum[8], datum[9], datum[10], datum[11], datum[12], datum[13]};
        std::shared_ptr<Robot> robot = robotOfNumber(m_robot + 1);
        if (robot && t.coordType == 1) {
            const int tool = t.tool != 0 ? t.tool : robot->curToolNum();
            if (tool != static_cast<int>(datum[3])) robot->changePosTool(tool, static_cast<int>(datum[3]), pose);
        } else if (robot && t.coordType == 3) {
            const int user = t.user != 0 ? t.user : robot->curUserNum();
            double userPose[7] = {};
            robot->MCStoUCS(pose, user, userPose);
            std::copy(userPose, userPose + 7, pose);
        }
        pos[10] = pose[3];
        pos[11] = pose[4];
        // Camera angle and angle offset are added in the camera's unit and then converted: a pose
        // angle of 0.1, an offset of 5 and an angle of 40 degrees give 0.1 + 0.785, about 0.885.
        pos[12] = pose[5] + (s.angleExcursion + t.angle) * toRad;
    }
    // normalizeVisionPose works on a VisionPoint, so the position goes through a copy and only the
    // place and angles return from it; type, tool and user frame keep what was set above.
    VisionPoint p{};
    std::copy(pos.begin(), pos.end(), p.begin());
    normalizeVisionPose(p);
    for (size_t i = 7; i <= 12; ++i) pos[i] = p[i];
}

int CameraLink::getPosition(JobPosition& pos)
{
    if (m_linkState.load() != STATE_CONNECTED) {
        reportVisionFault(std::string("视觉目标位置:") + "设备未连接");
        return 0;
    }
    log_i("vision", "%s开始", "视觉目标位置:");
    std::unique_ptr<VisionTarget> target;
    {
        // The lock is held for the removal alone. The conversion afterwards calls into the robot
        // and would otherwise hold up the receive thread, which needs the lock to add targets.
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (!m_queue.empty()) {
            target = std::move(m_queue.front());
            m_queue.pop_front();
        }
    }
    if (!target) {
        reportVisionFault(std::string("视觉目标位置:") + "未拍摄到目标");
        return 0;
    }
    toJobPosition(*target, pos);
    return 1;
}

int CameraLink::getTrackPos(std::vector<JobPosition>& list)
{
    if (m_linkState.load() != STATE_CONNECTED) {
        reportVisionFault(std::string("视觉跟踪位置:") + "设备未连接");
        return 0;
    }
    log_i("vision", "%s开始", "视觉跟踪位置:");
    std::deque<std::unique_ptr<VisionTarget>> taken;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        // Takes the whole queue in one swap, so targets arriving during the conversion wait for
        // the next call. An empty queue is normal while tracking and is merely logged, whereas
        // getPosition reports it as a fault.
        taken.swap(m_queue);
    }
    if (taken.empty()) {
        log_i("vision", "视觉跟踪位置:未拍摄到目标");
        return 0;
    }
    for (const auto& t : taken) {
        JobPosition pos{};
        toJobPosition(*t, pos);
        list.push_back(pos);
    }
    return 1;
}

void CameraLink::takeTargets(std::string& text, std::vector<std::unique_ptr<VisionTarget>>& targets)
{
    // Text and targets are taken under one lock; the targets are appended to what the caller's
    // vector already holds, and the queue is left empty.
    std::lock_guard<std::mutex> lock(m_queueLock);
    text = m_lastText;
    for (auto& t : m_queue) targets.push_back(std::move(t));
    m_queue.clear();
}

// --- Parsing --------------------------------------------------------------------------------

bool CameraLink::checkPosInvalid(const VisionTarget& t)
{
    const int type = m_settings.protocol.type;
    // Returns true for a usable target, in spite of the name. All coordinates being exactly 0 is
    // taken as no target found, and which ones count depends on the type: type 0 looks at x, y and
    // the angle, type 1 also at z, type 2 at z and the three angles instead.
    bool zero = t.x == 0 && t.y == 0;
    if (zero) {
        if (type == 0)
            zero = t.angle == 0;
        else if (type == 1)
            zero = t.angle == 0 && t.z == 0;
        else if (type == 2)
            zero = t.z == 0 && t.a == 0 && t.b == 0 && t.c == 0;
    }
    if (zero) {
        log_i("vision", "视觉坐标（0,0）无效，被过滤!");
        return false;
    }
    if (t.tool < 0 || t.user < 0) {
        log_w("vision", "视觉回复非法数据");
        raise(0x4362, "vision");
        return false;
    }
    const VisionSettings& s = m_settings;
    const double x = t.x + s.xExcursion, y = t.y + s.yExcursion, z = t.z + s.zExcursion;
    // The limits are inclusive and apply to the place after the offset: x 95 with an offset of 10
    // is refused at a maximum of 100. The angle is tested as received, before its offset is added.
    if (x >= s.minX && x <= s.maxX && y >= s.minY && y <= s.maxY && z >= s.minZ && z <= s.maxZ && t.angle >= -360 &&
        t.angle <= 360)
        return true;
    raise(0x4365, "vision");
    log_w("vision", "视觉位置超限!x:%f;y:%f;z:%f;angle:%f", t.x, t.y, t.z, t.angle);
    return false;
}

void CameraLink::recvDataToPosition(const std::vector<std::string>& fields, const TargetLayout& layout)
{
    const VisionProtocolSettings& p = m_settings.protocol;
    const double scale = p.scale;
    std::vector<std::unique_ptr<VisionTarget>> accepted;
    for (int n = 0; n < layout.count; ++n) {
        // Index of the target's first field, counted from the start each time, so a target
        // abandoned halfway does not shift the next. With first 1 and four fields per target, the
        // third target starts at 1 + 2 * 4 = 9.
        size_t i = static_cast<size_t>(layout.first) + static_cast<size_t>(n) * static_cast<size_t>(layout.perTarget);
        // analyzeRecvData has compared the number of fields before, but parseAdtechData has not,
        // so a frame that is too short ends here instead of reading past the vector.
        if (i + static_cast<size_t>(layout.perTarget) > fields.size()) break;
        auto t = std::make_unique<VisionTarget>();
        t->coordType = m_settings.userCoordNum != 0 ? 3 : 1;
        t->header = 1;
        t->user = m_settings.userCoordNum;
        bool good = true;
        // The fields come in the order tool, user frame, values, each of the first two only if
        // configured. After a failed conversion the rest is not read, and this target is skipped
        // while the others of the frame are kept.
        if (p.hasTCS) good = good && fieldToInt(fields[i++], t->tool);
        if (p.hasUCS) good = good && fieldToInt(fields[i++], t->user);
        double v[6] = {};
        const int values = p.type == 2 ? 6 : (p.type == 1 ? 4 : 3);
        for (int k = 0; good && k < values; ++k) good = fieldToDouble(fields[i++], v[k]);
        if (!good) continue;
        t->x = v[0] * scale;
        t->y = v[1] * scale;
        if (p.type == 2) {
            t->z = v[2] * scale;
            t->a = v[3] * scale;
            t->b = v[4] * scale;
            t->c = v[5] * scale;
        } else {
            // Types 0 and 1 send x, y and the angle, in that order, and type 1 adds z behind them;
            // type 0 takes z from the configured camera height, which is not scaled. The scale
            // does apply to angles, so 0.001 turns 45000 into 45.
            t->angle = p.angleDirection * v[2] * scale;
            t->z = p.type == 1 ? v[3] * scale : p.cameraHeight;
        }
        // Each field was finite by itself, but the multiplication by the scale can still overflow.
        if (!std::isfinite(t->x) || !std::isfinite(t->y) || !std::isfinite(t->z) || !std::isfinite(t->angle)) continue;
        if (!checkPosInvalid(*t)) continue;
        accepted.push_back(std::move(t));
    }
    if (accepted.empty()) return;
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        for (auto& t : accepted) {
            // A camera that floods the queue loses its oldest targets, not the controller's memory.
            if (m_queue.size() >= 4096) m_queue.pop_front();
            m_queue.push_back(std::move(t));
        }
    }
    // Signalled after the targets are in the queue and the lock is free, so a tracking task that
    // wakes up finds what it was woken for.
    signalTrackTargets(accepted.size());
}

void CameraLink::signalTrackTargets(size_t count)
{
    if (!m_trackMode.load()) return;
    // One signal per accepted target, so the semaphore's count follows the number of targets
    // added. Outside track mode none is given, as they would pile up unused.
    for (size_t i = 0; i < count; ++i) giveSem(&m_trackSem);
}

bool CameraLink::analyzeRecvData(const std::string& text, int errorCount)
{
    const VisionProtocolSettings& p = m_settings.protocol;
    if (text == textutil::unescapeString(p.failFlag)) {
        log_i("vision", "未拍摄到目标，将重新拍照");
        // m_replyPending is not set here, so this post makes the send thread repeat the trigger
        // rather than acknowledge. True is returned because an empty picture does not count as a
        // parse failure.
        postTrigger();
        return true;
    }
    const std::string sep = textutil::unescapeString(p.separator);
    const std::string header = textutil::unescapeString(p.frameHeader);
    const std::string endMark = textutil::unescapeString(p.endMark);
    TargetLayout layout;
    layout.first = p.singleTarget ? 0 : 1;
    // A type 1 target with tool and user frame takes 4 + 1 + 1 = 6 fields.
    layout.perTarget = (p.type == 1 ? 4 : (p.type == 2 ? 6 : 3)) + (p.hasTCS ? 1 : 0) + (p.hasUCS ? 1 : 0);
    int frame = 0;
    // Becomes 1 for a good answer, 2 if no frame was found, 3 for illegal data and 4 for a wrong
    // number of fields. Once it is 1, a later bad frame does not change it, so one good frame
    // makes the whole reply count.
    int status = 0;
    // Offsets into the text: frames are cut without copying what follows them.
    size_t at = 0;
    const size_t end = text.size();
    std::vector<std::string>& fields = m_fields;
    // A reply of thousands of bad frames is one fault: only its first bad frame is logged, with
    // the fault's first line (a flooding camera wrote a line per frame and filled the log).
    std::string firstRefused;
    const auto refused = [&firstRefused](int at, const char* what, const std::string& detail) {
        if (firstRefused.empty()) firstRefused = "第" + std::to_string(at) + "帧数据" + what + detail;
    };
    // Neither a header nor an end mark: no frame can be cut.
    if (!(header.empty() && endMark.empty())) {
        while (at < end) {
            if (!header.empty()) {
                const size_t h = text.find(header, at);
                if (h == std::string::npos) break;
                at = h + header.size();
            }
            size_t e = endMark.empty() ? end : text.find(endMark, at);
            if (e == std::string::npos) break;
            // Without an end mark a frame reaches to the next header, or to the end of the text if
            // there is none.
            if (endMark.empty() && !header.empty()) {
                const size_t next = text.find(header, at);
                if (next != std::string::npos) e = next;
            }
            const size_t dataStart = at;
            const size_t dataLen = e - at;
            at = e + endMark.size();
            ++frame;
            log_v("vision", "第%d帧数据:%.*s", frame, static_cast<int>(dataLen), text.c_str() + dataStart);
            if (containsNan(text, dataStart, dataLen)) {
                refused(frame, "非法", "");
                if (status != 1) status = 3;
                continue;
            }
            splitFields(text, dataStart, dataLen, sep, fields);
            if (!p.singleTarget && !fields.empty()) {
                const std::string& f0 = fields[0];
                char* endp = nullptr;
                errno = 0;
                const long c = std::strtol(f0.c_str(), &endp, 10);
                const bool isInt = endp != f0.c_str() && errno != ERANGE && c <= INT32_MAX && c >= INT32_MIN;
                const int count = isInt ? static_cast<int>(c) : -1;
                // A count of 0 is a valid answer that found nothing: the wait in triggerVision
                // ends with the queue still empty.
                if (count == 0) {
                    status = 1;
                    continue;
                }
                if (count < 0) {
                    refused(frame, "非法", "");
                    if (status != 1) status = 3;
                    continue;
                }
                layout.count = count;
            }
            if (layout.count > 0) {
                // Two targets of three fields behind the count need 2 * 3 + 1 = 7 fields. The
                // product is formed in 64 bits because the count comes from the camera and could
                // overflow an int.
                const long long expected = static_cast<long long>(layout.count) * layout.perTarget + layout.first;
                if (expected != static_cast<long long>(fields.size())) {
                    refused(frame, "协议错误",
                            ";(" + std::to_string(expected) + ")==(" + std::to_string(fields.size()) + ")");
                    if (status != 1) status = 4;
                } else {
                    recvDataToPosition(fields, layout);
                    status = 1;
                }
            }
        }
    }
    const bool leftOver = at < end;
    if (frame == 0) status = 2;
    if (status == 1) {
        m_faults.recovered();
        // The order is needed: targets are queued before the wait is released, and m_replyPending
        // is set before the post, as the send thread would otherwise send another trigger instead
        // of the acknowledgement.
        m_resultPending = false;
        m_replyPending = true;
        postTrigger();
        return true;
    }
    // The count passed in is that of the earlier failures, so 2 means this is the third in a row,
    // the one on which handleText stops the job. In teach mode the operator is told without
    // waiting for that.
    const bool show = ControllerState::get().m_teachState.load() == MODE_TEACH || errorCount == 2;
    const int code = status == 2 ? 0x4360 : (status == 3 ? 0x4362 : 0x4361);
    // A camera that keeps sending what cannot be parsed (a flood without an end mark) is logged
    // once and then counted, and the pendant hears of it once while it lasts.
    const bool first = m_faults.fault(code - 0x4360, "无法解析的视觉数据");
    if (first) m_faultTold = false;
    const bool tell = show && !m_faultTold.exchange(true);
    if (first && !firstRefused.empty()) log_e("vision", "%s", firstRefused.c_str());
    if (first && leftOver)
        log_e("vision", "第%d帧数据帧头(%s)帧尾(%s)错误", frame + 1, header.c_str(), endMark.c_str());
    if (first || tell) raise(code, "vision", tell);
    return false;
}

bool CameraLink::parseAdtechData(const std::string& text)
{
    const std::string& header = m_settings.protocol.frameHeader;
    const std::string& endMark = m_settings.protocol.endMark;
    const size_t firstHeader = header.empty() ? std::string::npos : text.find(header);
    // The marks are used here as configured, and a single space is refused as a mark because the
    // words of a frame are separated by spaces.
    if (header.empty() || header == " " || endMark.empty() || endMark == " " || firstHeader == std::string::npos ||
        text.find(endMark, firstHeader) == std::string::npos) {
        if (m_faults.fault(0, "无法解析的视觉数据")) raise(0x4360, "robotJob");
        m_resultPending = false;
        return false;
    }
    log_d("debug", "header:%s; endMark:%s", header.c_str(), endMark.c_str());
    const VisionProtocolSettings& p = m_settings.protocol;
    TargetLayout layout;
    // The frame text starts with its header, so the first word is the header and the targets begin
    // at index 1.
    layout.first = 1;
    layout.perTarget = (p.type == 1 ? 4 : (p.type == 2 ? 6 : 3)) + (p.hasTCS ? 1 : 0) + (p.hasUCS ? 1 : 0);
    bool cut = false;
    size_t searchStart = 0;
    while (searchStart < text.size()) {
        const size_t h = text.find(header, searchStart);
        if (h == std::string::npos) break;
        const size_t e = text.find(endMark, h + 1);
        if (e == std::string::npos) {
            searchStart = h + 1;
            continue;
        }
        // A repeated header restarts the frame.
        size_t start = h;
        // With header H and end mark E, the text "H 1 H 2 E" gives the frame from the second H on,
        // and the unfinished first one is dropped.
        for (size_t next = text.find(header, start + 1); next != std::string::npos && next < e;
             next = text.find(header, next + 1))
            start = next;
        const std::string frame = text.substr(start, e - start + 1);
        log_v("vision", "adtech data: |%s| %u,%u", frame.c_str(), static_cast<unsigned>(start),
              static_cast<unsigned>(e));
        recvDataToPosition(splitBlanks(frame), layout);
        cut = true;
        searchStart = std::max(start, h) + 1;
        // Continues behind the start of the end mark, so the same frame is not found twice and the
        // loop always moves forward.
        if (searchStart <= e) searchStart = e + 1;
    }
    if (cut) {
        m_faults.recovered();
        m_resultPending = false;
        m_replyPending = true;
        postTrigger();
    }
    return true;
}

void CameraLink::parsePalletData(const std::string& text)
{
    m_palletText += text;
    // Keeps the newest bytes if END never comes, so the text stays within MAX_PENDING.
    if (m_palletText.size() > MAX_PENDING) m_palletText.erase(0, m_palletText.size() - MAX_PENDING);
    if (m_palletText.find("END") == std::string::npos) return;
    log_i("vision", "Quilo码垛报文(len:%d)", static_cast<int>(m_palletText.size()));
    log_v("vision", "Quilo码垛报文:%s", m_palletText.c_str());
    const std::vector<std::string> words = splitBlanks(m_palletText);
    m_palletText.clear();
    // BEGIN and END surround five words per target, so two targets make 12 words and 12 % 5 is 2.
    // The text has been cleared by now, so a refused message does not spoil the next one.
    if (words.size() % 5 != 2 || words.front() != "BEGIN") {
        if (m_faults.fault(3, "无法解析的码垛报文")) raise(0x4363, "robotJob");
        if (!sendText(m_fdOne.load(), "BEGIN FAILED END"))
            log_e("vision", "发送Quilo码垛报文解析失败字段错误：%s", errnoText().c_str());
        return;
    }
    // With 12 words g takes the values 1 and 6; the bound leaves out the last word. "BEGIN END"
    // passes the check above with no targets and is answered as a success.
    for (size_t g = 1; g + 5 <= words.size() - 1; g += 5) {
        auto t = std::make_unique<VisionTarget>();
        t->group = textutil::stringToInt(words[g]);
        // The posture word is compared with the configured initial one: equal means no turn,
        // anything else a turn of 90.
        t->angle = words[g + 1] == m_settings.initialPosture ? 0 : 90;
        t->x = textutil::stringToDouble(words[g + 2]);
        t->y = textutil::stringToDouble(words[g + 3]);
        t->z = textutil::stringToDouble(words[g + 4]);
        std::lock_guard<std::mutex> lock(m_queueLock);
        if (m_queue.size() >= 4096) m_queue.pop_front();
        m_queue.push_back(std::move(t));
    }
    m_faults.recovered(3);
    signalTrackTargets((words.size() - 2) / 5);
    // Cleared after the targets are queued, which releases triggerVision. The answer is sent right
    // here on the first socket, so neither m_replyPending nor the send thread takes part.
    m_resultPending = false;
    if (!sendText(m_fdOne.load(), "BEGIN SUCCEED END"))
        log_e("vision", "发送Quilo码垛报文解析成功字段错误：%s", errnoText().c_str());
}

}  // namespace VisionSpace
