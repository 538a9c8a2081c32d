#include "vision/msg_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <json/writer.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/task_table.h"
#include "foundation/tasks/test_gate.h"
#include "foundation/util/text_util.h"
#include "jobs/controller.h"
#include "vision/peer_filter.h"

namespace VisionSpace {

namespace {

constexpr int STATE_CLOSED = 0;
constexpr int STATE_OPENING = 1;
constexpr int STATE_CONNECTED = 2;
constexpr int STATE_CLOSING = 3;

std::mutex& channelLock()
{
    static auto* const lock = new std::mutex;
    return *lock;
}

std::vector<std::shared_ptr<TCPCommunication>>& channels()
{
    static auto* const list = new std::vector<std::shared_ptr<TCPCommunication>>;
    return *list;
}

std::mutex& connectedLock()
{
    static auto* const lock = new std::mutex;
    return *lock;
}

std::vector<int>& connectedList()
{
    static auto* const list = new std::vector<int>;
    return *list;
}

void msgSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string msgErrnoText() { return std::strerror(errno); }

void sendFormatError()
{
    MessageRecord record;
    record.setMsg(0x4349, 0);
    sendMsgToTeachBox(record, false);
    ilog_msg("msgComm", record);
}

// Keeps only the latest frame: what follows the last joiner.
std::string latestFrame(std::string text)
{
    for (size_t at = text.find(MSG_FRAME_JOINER); at != std::string::npos; at = text.find(MSG_FRAME_JOINER))
        text.erase(0, at + 2);
    return text;
}

bool decimalNumber(const std::string& piece)
{
    size_t i = piece.empty() || piece[0] != '-' ? 0 : 1;
    int digits = 0;
    int dots = 0;
    for (; i < piece.size(); ++i) {
        if (piece[i] == '.') {
            if (++dots > 1) return false;
        } else if (piece[i] >= '0' && piece[i] <= '9') {
            ++digits;
        } else {
            return false;
        }
    }
    return digits > 0;
}

bool hexNumber(const std::string& piece, double& value)
{
    std::string digits = piece;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.erase(0, 2);
    if (digits.empty() || digits.size() > 8) return false;
    for (const char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    value = static_cast<double>(std::strtoul(digits.c_str(), nullptr, 16));
    return true;
}

}  // namespace

// --- Signals ------------------------------------------------------------------------------

void MsgSignal::give()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_given = true;
    m_cv.notify_all();
}

bool MsgSignal::take(int limitMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const auto ready = [this] { return m_given || m_cancelled; };
    if (limitMs < 0)
        m_cv.wait(lock, ready);
    else if (!m_cv.wait_for(lock, std::chrono::milliseconds(limitMs), ready))
        return false;
    const bool given = m_given;
    m_given = false;
    return given;
}

bool MsgSignal::tryTake() { return take(0); }

void MsgSignal::reset()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_given = false;
}

void MsgSignal::cancel()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancelled = true;
    m_cv.notify_all();
}

// --- Registry -----------------------------------------------------------------------------

TCPCommunication::TCPCommunication(const SockParam& s)
    : m_robot(s.m_robot),
      m_channel(s.m_channel),
      m_type(s.m_type),
      m_vendor(s.m_vendor),
      m_endpoint(s.m_endpoint[s.m_type == 0 ? 0 : 1]),
      m_format(s.m_frame[s.m_type == 0 ? 0 : 1]),
      m_servedPeer(servedPeer(s.m_endpoint[0].allowedPeer, s.m_endpoint[1].ip))
{
    m_socket = std::make_unique<BrevantSocket>(&m_sock);
    m_protocol =
        std::make_unique<BrevantProtocol>(m_socket.get(), m_format, "网络通讯" + std::to_string(m_channel + 1));
}

TCPCommunication::~TCPCommunication()
{
    if (m_linkState.load() != STATE_CLOSED) {
        closeSocket();
        msgSleepMs(5);
        log_i("msgComm", "网络通讯%d析构", m_channel + 1);
    }
    m_destroying = true;
    for (MsgSignal* s : {&m_openSem, &m_linkDownSem, &m_recvEndSem, &m_checkEndSem, &m_closeReqSem}) s->cancel();
    for (;;) {
        std::list<Task> tasks;
        {
            std::lock_guard<std::mutex> lock(m_taskLock);
            tasks.swap(m_tasks);
        }
        if (tasks.empty()) break;
        for (const int fd : {m_sock.load(), m_listenSock.load()})
            if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        for (Task& t : tasks) t.task.join();
    }
    closeFd(m_sock);
    closeFd(m_listenSock);
}

std::shared_ptr<TCPCommunication> TCPCommunication::getInstance(int robot, int channel)
{
    std::shared_ptr<SockParam> settings =
        SockParam::getInstance(static_cast<unsigned>(robot - 1), static_cast<unsigned>(channel - 1));
    if (!settings) return nullptr;
    std::shared_ptr<TCPCommunication> dropped;
    std::lock_guard<std::mutex> lock(channelLock());
    auto& list = channels();
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c->m_channel == channel - 1; });
    if (it != list.end()) {
        if ((*it)->m_vendor == settings->m_vendor) return *it;
        dropped = *it;
        list.erase(it);
    }
    try {
        auto made = std::make_shared<TCPCommunication>(*settings);
        list.push_back(made);
        return made;
    } catch (const std::bad_alloc&) {
        log_e("msgComm", "网络对象%d创建失败", channel);
        return nullptr;
    }
}

void TCPCommunication::deleteInstance(int channel)
{
    std::shared_ptr<TCPCommunication> dropped;
    {
        std::lock_guard<std::mutex> lock(channelLock());
        auto& list = channels();
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& c) { return c->m_channel == channel - 1; });
        if (it == list.end()) return;
        log_i("msgComm", "释放网络通讯对象%d", channel);
        dropped = *it;
        list.erase(it);
    }
    // Destroyed (closed, its tasks joined) outside the registry lock when it was the last holder.
}

std::vector<int> TCPCommunication::connectedChannels()
{
    std::lock_guard<std::mutex> lock(connectedLock());
    return connectedList();
}

// --- Tasks --------------------------------------------------------------------------------

bool TCPCommunication::startTask(void (TCPCommunication::*body)())
{
    std::list<Task> finished;
    std::lock_guard<std::mutex> lock(m_taskLock);
    if (m_destroying.load()) return false;
    for (auto it = m_tasks.begin(); it != m_tasks.end();) {
        if (it->done->load()) {
            it->task.join();
            it = m_tasks.erase(it);
        } else {
            ++it;
        }
    }
    // The link's tasks on stacks of their records: a default thread stack is 8 MB, all of it
    // resident in the controller's locked memory.
    TaskInfo info = body == &TCPCommunication::initSocketTask ? TaskInfos::TcpComm_Init
                    : body == &TCPCommunication::checkLink    ? TaskInfos::TcpComm_Check
                    : body == &TCPCommunication::recvData     ? TaskInfos::TcpComm_Recv
                                                              : TaskInfos::TcpComm_Close;
    info.name += std::to_string(m_channel + 1);
    // A peer's flood must not take real-time CPU from the controller: normal scheduling, as
    // the channel's threads always had.
    info.priority = 0;
    auto done = std::make_shared<std::atomic<bool>>(false);
    Task task{JoinableTask(), done};
    const bool open = body == &TCPCommunication::initSocketTask;
    if (open) countOpenTask(1);
    if (!task.task.start(info, [this, body, done, open] {
            (this->*body)();
            if (open) countOpenTask(-1);
            done->store(true);
        })) {
        if (open) countOpenTask(-1);
        log_e("msgComm", "网络通讯%d任务%s创建失败", m_channel + 1, info.name.c_str());
        return false;
    }
    m_tasks.push_back(std::move(task));
    return true;
}

void TCPCommunication::closeFd(std::atomic<int>& fd)
{
    const int old = fd.exchange(-1);
    if (old >= 0) {
        ::shutdown(old, SHUT_RDWR);
        ::close(old);
    }
}

void TCPCommunication::reportMsg(MessageRecord& record)
{
    if (!m_silent.load()) sendMsgToTeachBox(record, false);
    ilog_msg("msgComm", record);
}

void TCPCommunication::reportState(int statusText)
{
    MessageRecord record;
    record.setMsg(0x434A, 0);
    formatMessage(record.text, record.text, m_channel + 1, getStatusText(statusText).c_str());
    reportMsg(record);
}

void TCPCommunication::reportConnected() { reportState(3); }

// --- Opening ------------------------------------------------------------------------------

bool TCPCommunication::openConnection()
{
    {
        // A close asked before this open, still to run on its task, would end this open's link
        // and leave the channel closed: it takes effect first.
        std::unique_lock<std::mutex> lock(m_closeLock);
        const uint64_t asked = m_closesAsked;
        if (m_closesEnded < asked) {
            log_i("msgComm", "网络通讯%d打开等待之前的关闭", m_channel + 1);
            m_closeEnd.wait(lock, [&] { return m_closesEnded >= asked; });
        }
    }
    const int state = m_linkState.load();
    if (state == STATE_CLOSING) {
        reportState(4);
        return false;
    }
    if (state == STATE_OPENING) {
        reportState(m_type == 1 ? 1 : 0);
        return true;
    }
    if (state == STATE_CONNECTED) return true;
    int expected = STATE_CLOSED;
    // Two opens at once start one open task.
    if (!m_linkState.compare_exchange_strong(expected, STATE_OPENING)) return expected != STATE_CLOSING;
    if (m_type == 1) endClientReconnection = false;
    m_backoff.reset();
    m_openSem.reset();
    startTask(&TCPCommunication::initSocketTask);
    m_openSem.take(500);
    return true;
}

void TCPCommunication::initSocketTask()
{
    m_linkState = STATE_OPENING;
    // Signals of an earlier attempt do not reach this one's check task.
    m_closeReqSem.reset();
    m_checkEndSem.reset();
    m_abortCheck = false;
    const int r = m_type == 0 ? initServerSocket() : m_type == 1 ? initClientSocket() : -1;
    if (r == 0) {
        // A peer that closed before this point has had the link marked lost already: it stays
        // closed and the check task reconnects.
        int opening = STATE_OPENING;
        if (m_linkState.compare_exchange_strong(opening, STATE_CONNECTED)) {
            std::lock_guard<std::mutex> lock(connectedLock());
            auto& list = connectedList();
            if (std::find(list.begin(), list.end(), m_channel) == list.end()) list.push_back(m_channel);
        }
        m_backoff.connected();
        if (m_protocol) m_protocol->linkUp();
    } else {
        log_d("debug", "网络通讯%d连接失败;clientUnconnAbnormally=%d,endClientReconnection=%d", m_channel + 1,
              clientUnconnAbnormally.load() ? 1 : 0, endClientReconnection.load() ? 1 : 0);
        if (!clientUnconnAbnormally.load() || endClientReconnection.load()) {
            reportLinkDown();
        } else {
            clientUnconnAbnormally = false;
            m_linkDownSem.give();
        }
    }
    m_openSem.give();
}

int TCPCommunication::initServerSocket()
{
    m_linkDownSem.reset();
    startTask(&TCPCommunication::checkLink);
    m_serverSetupFailed = false;
    const auto fail = [this](int text, const char* line, bool setupFailed) {
        MessageRecord record;
        record.setMsg(0x434B, 0);
        formatMessage(record.text, record.text, m_channel + 1, getStatusText(text).c_str());
        if (!m_silent.load()) sendMsgToTeachBox(record, false);
        log_e("msgComm", line, m_channel + 1, msgErrnoText().c_str());
        if (setupFailed) m_serverSetupFailed = true;
        return -1;
    };
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(7, "网络通讯%d服务器创建套接字失败;错误:%s", true);
    m_listenSock = fd;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_endpoint.port));
    if (::inet_pton(AF_INET, m_endpoint.ip.c_str(), &address.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail(8, "网络通讯%d服务器绑定端口失败;错误:%s", true);
    if (::listen(fd, 1) != 0) return fail(9, "网络通讯%d服务器监听失败;错误:%s", false);
    reportState(0);
    sockaddr_in peer{};
    char text[INET_ADDRSTRLEN] = {};
    int conn = -1;
    // A peer other than the allowed one is turned away and the channel goes on listening.
    for (;;) {
        socklen_t length = sizeof peer;
        conn = ::accept4(fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (conn < 0) return fail(10, "网络通讯%d服务器接受连接失败;错误:%s", false);
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        if (m_servedPeer == text) break;
        log_w("msgComm", "网络通讯%d拒绝来自%s的连接", m_channel + 1, text);
        ::close(conn);
    }
    // One peer per open: the listening socket goes at once, a second peer is refused.
    closeFd(m_listenSock);
    log_i("msgComm", "网络通讯%d服务器接受来自%s:%d的连接", m_channel + 1, text, ntohs(peer.sin_port));
    m_sock = conn;
    const int idle = 10;
    const int interval = 3;
    const int count = 2;
    ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(conn, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(conn, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(conn, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(conn, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    m_recvEndSem.reset();
    m_receiving = true;
    startTask(&TCPCommunication::recvData);
    reportConnected();
    return 0;
}

int TCPCommunication::initClientSocket()
{
    m_linkDownSem.reset();
    startTask(&TCPCommunication::checkLink);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        MessageRecord record;
        record.setMsg(0x434C, 0);
        formatMessage(record.text, record.text, m_channel + 1, getStatusText(7).c_str());
        if (!m_silent.load()) sendMsgToTeachBox(record, false);
        log_e("msgComm", "网络通讯%d客户端创建套接字失败;错误:%s", m_channel + 1, msgErrnoText().c_str());
        return -1;
    }
    m_sock = fd;
    if (connectNonblocking(fd)) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_recvEndSem.reset();
        m_receiving = true;
        startTask(&TCPCommunication::recvData);
        reportConnected();
        return 0;
    }
    if (!clientUnconnAbnormally.load() || endClientReconnection.load()) {
        MessageRecord record;
        record.setMsg(0x434C, 0);
        formatMessage(record.text, record.text, m_channel + 1, getStatusText(11).c_str());
        if (!m_silent.load()) sendMsgToTeachBox(record, false);
        log_e("msgComm", "网络通讯%d客户端连接服务器失败;错误:%s", m_channel + 1, msgErrnoText().c_str());
    }
    return -1;
}

bool TCPCommunication::connectNonblocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const auto done = [&](bool ok) {
        ::fcntl(fd, F_SETFL, flags);
        return ok;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_endpoint.port));
    if (::inet_pton(AF_INET, m_endpoint.ip.c_str(), &address.sin_addr) != 1) {
        log_i("vision", "connect to host %s:%d fail", m_endpoint.ip.c_str(), m_endpoint.port);
        return done(false);
    }
    const auto* a = reinterpret_cast<const sockaddr*>(&address);
    if (::connect(fd, a, sizeof address) == 0) {
        log_i("vision", "connect succeed");
        return done(true);
    }
    if (errno != EINPROGRESS) {
        log_i("vision", "connect to host %s:%d fail", m_endpoint.ip.c_str(), m_endpoint.port);
        return done(false);
    }
    for (int attempt = 1; attempt <= 5; ++attempt) {
        fd_set readSet;
        fd_set writeSet;
        FD_ZERO(&readSet);
        FD_ZERO(&writeSet);
        FD_SET(fd, &readSet);
        FD_SET(fd, &writeSet);
        timeval limit{0, 20000};
        const int r = ::select(fd + 1, &readSet, &writeSet, nullptr, &limit);
        if (r < 0) {
            log_i("vision", "select error");
            return done(false);
        }
        if (r == 0) {
            log_i("vision", "select time out");
        } else {
            // A refused connect is ready too: only "already connected" counts.
            if (::connect(fd, a, sizeof address) == 0 || errno == EISCONN) {
                log_i("vision", "connect succeed");
                return done(true);
            }
            log_i("vision", "connect failed. errno = %d", errno);
            if (errno != EALREADY && errno != EINPROGRESS) return done(false);
        }
        log_i("vision", "check connect result again... %d", attempt);
    }
    return done(false);
}

// --- Supervision --------------------------------------------------------------------------

void TCPCommunication::linkLost()
{
    // The link reads closed at once; the check task decides whether it comes back. A link lost
    // while its open task has still to mark it connected is closed too, or it would read
    // connected for ever with no task to bring it back.
    int connected = STATE_CONNECTED;
    if (!m_linkState.compare_exchange_strong(connected, STATE_CLOSED)) {
        int opening = STATE_OPENING;
        m_linkState.compare_exchange_strong(opening, STATE_CLOSED);
    }
    m_linkDownSem.give();
}

void TCPCommunication::checkLink()
{
    m_linkDownSem.take(-1);
    if (m_destroying.load()) return;
    // Shut down only, so the receive task returns; the descriptor is closed once it has, or a
    // new socket could take its number while the task still reads from it.
    for (const int fd : {m_sock.load(), m_type == 0 ? m_listenSock.load() : -1})
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    if (m_receiving.load()) {
        m_recvEndSem.take(-1);
        m_receiving = false;
        log_i("msgComm", "网络通讯%d等待接收任务结束", m_channel + 1);
    }
    {
        // A send still in progress holds the descriptor's number: closed under it, the number
        // could pass to a new socket or file before that send's next write. The shutdown above
        // has ended a send that was stuck.
        std::lock_guard<std::mutex> lock(m_sendLock);
        closeFd(m_sock);
    }
    if (m_type == 0) closeFd(m_listenSock);
    if (m_abortCheck.exchange(false) || m_destroying.load()) return;
    if (m_sockClosed.load()) {
        m_closeReqSem.tryTake();
        m_checkEndSem.give();
        log_i("msgComm", "网络通讯%d守护线程退出", m_channel + 1);
        return;
    }
    // A peer that refuses, or accepts and closes at once, is tried again after longer and longer
    // waits.
    m_backoff.dropped();
    if (m_closeReqSem.take(m_backoff.nextWaitMs()) || m_destroying.load()) {
        m_checkEndSem.give();
        log_i("msgComm", "网络通讯%d守护线程退出重连", m_channel + 1);
        return;
    }
    if (m_type == 1 && !endClientReconnection.load()) clientUnconnAbnormally = true;
    log_d("debug", "通讯%d断开重连;clientUnconnAbnormally=%d,endClientReconnection=%d", m_channel + 1,
          clientUnconnAbnormally.load() ? 1 : 0, endClientReconnection.load() ? 1 : 0);
    // An open of the closed channel in the meantime already started its own attempt.
    int closed = STATE_CLOSED;
    if (m_linkState.load() == STATE_OPENING || m_linkState.compare_exchange_strong(closed, STATE_OPENING))
        startTask(&TCPCommunication::initSocketTask);
}

void TCPCommunication::recvData()
{
    if (!m_protocol) {
        log_e("msgComm", "网络通讯%d接收数据任务:协议对象指针为空", m_channel + 1);
        MessageRecord record;
        record.setMsg(0x4348, 0);
        sendMsgToTeachBox(record, false);
        return;
    }
    m_receiving = true;
    for (;;) {
        std::unique_ptr<std::string> text;
        const int r = m_protocol->receive(text);
        if (r <= 0) {
            m_recvEndSem.give();
            linkLost();
            log_i("msgComm", "网络通讯%d接收失败", m_channel + 1);
            return;
        }
        if (text) {
            std::lock_guard<std::mutex> lock(m_recvMutex);
            m_recvText = std::move(*text);
        }
    }
}

// --- Closing ------------------------------------------------------------------------------

bool TCPCommunication::closeConnection(bool reportIfClosed)
{
    const int state = m_linkState.load();
    if (state == STATE_CLOSING) {
        reportState(4);
        return false;
    }
    if (state == STATE_OPENING && m_type == 1) {
        reportState(6);
        endClientReconnection = true;
        return false;
    }
    if (state == STATE_OPENING || state == STATE_CONNECTED) {
        {
            std::lock_guard<std::mutex> lock(m_closeLock);
            ++m_closesAsked;
        }
        if (!startTask(&TCPCommunication::closeTask)) closeEnded();
        msgSleepMs(10);
        return true;
    }
    // Closed, but a lost link may be about to come back: that is ended too.
    m_closeReqSem.give();
    if (reportIfClosed) reportState(5);
    return true;
}

void TCPCommunication::closeSocket(bool waitForOpenTask)
{
    log_i("msgComm", "网络通讯%d关闭开始(m_sockClosed:%s)", m_channel + 1, m_sockClosed.load() ? "true" : "false");
    if (m_sockClosed.exchange(true)) return;
    // A test holds a close here, once begun and before it touches the link.
    testgate::holdWhileNamed("msgComm", m_robot + 1, "msgClose");
    m_linkState = STATE_CLOSING;
    endClientReconnection = false;
    m_linkDownSem.give();
    m_closeReqSem.give();
    m_checkEndSem.take(500);
    if (waitForOpenTask) {
        std::unique_lock<std::mutex> lock(m_closeLock);
        m_closeEnd.wait_for(lock, std::chrono::milliseconds(2000), [this] { return m_openTasks == 0; });
    }
    {
        std::lock_guard<std::mutex> lock(connectedLock());
        auto& list = connectedList();
        list.erase(std::remove(list.begin(), list.end(), m_channel), list.end());
    }
    m_linkState = STATE_CLOSED;
    m_sockClosed = false;
    log_i("msgComm", "网络通讯%d关闭完成", m_channel + 1);
}

void TCPCommunication::closeTask()
{
    closeSocket(true);
    closeEnded();
}

void TCPCommunication::countOpenTask(int change)
{
    std::lock_guard<std::mutex> lock(m_closeLock);
    m_openTasks += change;
    m_closeEnd.notify_all();
}

void TCPCommunication::closeEnded()
{
    std::lock_guard<std::mutex> lock(m_closeLock);
    ++m_closesEnded;
    m_closeEnd.notify_all();
}

void TCPCommunication::reportLinkDown()
{
    if (m_type == 1 || m_serverSetupFailed.load()) {
        Json::Value report(Json::objectValue);
        report["robot"] = m_robot + 1;
        report["craft"] = m_channel + 1;
        report["vendor"] = m_vendor;
        report["type"] = m_type;
        report["netState"] = false;
        Json::Value side(Json::objectValue);
        side["ip"] = m_endpoint.ip;
        side["port"] = m_endpoint.port;
        side["frameHeader"] = m_format.frameHeader;
        side["separator"] = m_format.separator;
        side["terminator"] = m_format.terminator;
        side["numberSystem"] = m_format.numberSystem;
        report[m_type == 1 ? "client" : "server"] = side;
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        const std::string text = Json::writeString(builder, report);
        pushSendCmd(0x4182, static_cast<uint16_t>(std::min<size_t>(text.size(), 65535)), text.c_str(), false);
    }
    if (m_type == 1) {
        closeSocket();
    } else if (!m_sockClosed.load()) {
        // The failed attempt's check task ends without a reconnect.
        m_abortCheck = true;
        m_linkDownSem.give();
    }
    m_linkState = STATE_CLOSED;
}

// --- Sending ------------------------------------------------------------------------------

void TCPCommunication::sendMsg(const std::string& text)
{
    if (!m_protocol) {
        MessageRecord record;
        record.setMsg(0x4348, 0);
        if (!m_silent.load()) sendMsgToTeachBox(record, false);
        log_e("msgComm", "网络通讯%d发送消息:协议对象指针为空", m_channel + 1);
        return;
    }
    if (m_linkState.load() != STATE_CONNECTED) {
        reportState(5);
        return;
    }
    log_d("debug", "send=(%s)", text.c_str());
    int r;
    {
        // Sends of several tasks go one after the other.
        std::lock_guard<std::mutex> lock(m_sendLock);
        r = m_protocol->send(text);
    }
    if (r <= 0) {
        log_e("msgComm", "网络通讯%d发送失败！", m_channel + 1);
        linkLost();
    }
}

bool TCPCommunication::isSendBusy()
{
    // Polled rather than a timed lock: the timed lock's call is one the race checker cannot see,
    // and the 10 ms allowance needs no finer step.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
    for (;;) {
        std::unique_lock<std::mutex> lock(m_sendLock, std::try_to_lock);
        if (lock.owns_lock()) return false;
        if (std::chrono::steady_clock::now() >= until) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string TCPCommunication::receivedText()
{
    std::lock_guard<std::mutex> lock(m_recvMutex);
    return m_recvText;
}

// --- Parsing ------------------------------------------------------------------------------

void TCPCommunication::parseMsgToNum(VarName v, int clear)
{
    const std::string separator = textutil::unescapeString(m_format.separator);
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_recvMutex);
        text = m_recvText;
        if (clear == 1) m_recvText.clear();
    }
    if (text.empty()) return;
    log_d("debug", "msg(len:%d)", static_cast<int>(text.size()));
    log_v("debug", "msg=$%s$", text.c_str());
    text = latestFrame(text);
    log_v("debug", "tmpstr=$%s$", text.c_str());
    std::vector<std::string> pieces;
    if (separator.empty())
        pieces.push_back(text);
    else
        textutil::splitString(text, pieces, separator);
    Controller* controller = Controller::getInstance();
    std::string line = "parsermsg : ";
    for (const std::string& piece : pieces) {
        if (piece.empty() || v.number > 999 || !controller) continue;
        double value = 0;
        if (m_format.numberSystem == 0) {
            if (!decimalNumber(piece)) continue;
            value = std::strtod(piece.c_str(), nullptr);
        } else if (m_format.numberSystem == 1) {
            if (!hexNumber(piece, value)) continue;
        } else {
            continue;
        }
        VarName target = v;
        target.global = true;
        controller->setGlobalVar(target, value);
        const VarValue& stored = controller->getGlobalVar(v.kind, v.number);
        char shown[64];
        if (v.kind == 2)
            std::snprintf(shown, sizeof shown, "%d", stored.toInt());
        else
            std::snprintf(shown, sizeof shown, "%f", stored.toDouble());
        line += target.toString() + ":" + shown + ",";
        ++v.number;
    }
    log_i("msgComm", "%s", line.c_str());
}

int parseMsgPositions(std::string text, const std::string& separator, int channelNumber,
                      std::vector<std::array<double, 14>>& out)
{
    if (text.empty()) return 0;
    if (separator != " " && !separator.empty()) {
        for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, at + 1))
            text.replace(at, separator.size(), " ");
    }
    // The peer's text by its length; its content only at the verbose level.
    log_i("msgComm", "msg(len:%d)", static_cast<int>(text.size()));
    log_v("msgComm", "msg:$%s$", text.c_str());
    text = latestFrame(text);
    log_v("msgComm", "tmpstr:$%s$", text.c_str());
    long long blanks = std::count(text.begin(), text.end(), ' ');
    if (!text.empty() && text.front() == ' ') --blanks;
    if (!text.empty() && text.back() == ' ') --blanks;
    errno = 0;
    char* end = nullptr;
    const long count = std::strtol(text.c_str(), &end, 10);
    const bool counted = end != text.c_str() && errno == 0 && count >= INT32_MIN && count <= INT32_MAX;
    // 64 bits: a huge count cannot wrap onto the number of values.
    if (!counted || static_cast<long long>(count) * 14 != blanks) {
        log_i("msgComm", "网络通讯%d数据解析错误;count=%d, sum=%d", channelNumber, static_cast<int>(blanks),
              counted ? static_cast<int>(count) : 0);
        sendFormatError();
        return static_cast<int>(out.size());
    }
    const char* p = end;
    for (long n = 0; n < count; ++n) {
        std::array<double, 14> record{};
        for (double& value : record) {
            errno = 0;
            char* next = nullptr;
            value = std::strtod(p, &next);
            if (next == p) {
                log_i("msgComm", "'%.16s' has no conversion", p);
            } else if (errno == ERANGE && std::isinf(value)) {
                log_i("msgComm", "'%.16s' is out of the range of double", p);
            } else {
                p = next;
                continue;
            }
            log_i("msgComm", "网络通讯数据解析错误");
            sendFormatError();
            return static_cast<int>(out.size());
        }
        // Integer parts; a value beyond any type number (or not a number) is none of them.
        const auto whole = [](double d) { return std::isfinite(d) && std::fabs(d) < 1e9 ? static_cast<long>(d) : -1L; };
        const long coord = whole(record[0]);
        const long unit = whole(record[1]);
        constexpr double pi = 3.141592653589793;
        if (coord == 0 && unit == 1) {
            for (size_t i = 7; i <= 12; ++i) record[i] = record[i] / pi * 180;
        } else if (coord != 0 && unit == 0) {
            for (size_t i = 10; i <= 12; ++i) record[i] = record[i] / 180 * pi;
        }
        out.push_back(record);
    }
    return static_cast<int>(out.size());
}

int TCPCommunication::parseMsgToPos(std::vector<std::array<double, 14>>& out)
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(m_recvMutex);
        text.swap(m_recvText);
    }
    return parseMsgPositions(std::move(text), textutil::unescapeString(m_format.separator), m_channel + 1, out);
}

}  // namespace VisionSpace
