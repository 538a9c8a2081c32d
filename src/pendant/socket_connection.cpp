#include "pendant/socket_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "foundation/log/elog.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "foundation/util/text_util.h"
#include "pendant/cmd_data.h"
#include "pendant/frame_receiver.h"
#include "pendant/logged_payload.h"

#define SOCK_LOG(level, tag, func, ...) \
    elog_output((level), (tag), "Teach_Box/Connection/socketConnection", (func), __LINE__, __VA_ARGS__)

// One accepted client. The socket is closed when the last task using it lets go, so its
// number cannot be reused by a later accept while an old task still holds it.
struct SocketConnection::Link {
    Link(int socketFd, uint64_t gen) : fd(socketFd), generation(gen) {}
    ~Link() { ::close(fd); }
    const int fd;
    const uint64_t generation;
    std::atomic<bool> readToEnd{false};  // the explain task took the peer's last byte
};

namespace {

using Sent = SocketConnection::Sent;

constexpr int kRetryPauseMs = 5000;
constexpr int kRelistenPauseMs = 1500;
constexpr int kSendWaitMs = 1000;
// At most this many queued frames are joined into one write.
constexpr int kSendBurstFrames = 32;
// How long a peer that has stopped sending waits for the answers to its last requests.
constexpr int kAnswerBeforeCloseMs = 2000;
// Frames the receive list holds before the reader stops taking bytes from the socket.
constexpr int kRecvListRoom = 64;
// How often a reader held back looks again whether it may read.
constexpr int kHeldBackPollMs = 1;
// Replies waiting for a peer that does not take them, beyond which its requests wait too.
constexpr int kSendListRoom = 256;
// What woke the explain task.
constexpr uint32_t kEventReady = 0;
constexpr uint32_t kSocketReady = 1;

struct InitTaskArgs {
    SocketConnection* channel;
    int relink;
};

struct ConnectionTaskArgs {
    SocketConnection* channel;
    std::shared_ptr<SocketConnection::Link> link;
};

// The steady clock, which is CLOCK_MONOTONIC: the watchdog's deadlines are waited for on it.
int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Waits for a post of sem until untilNs of steadyNs(): 0 taken, -1 not (time-out or error).
int takeSemUntilNs(sem_t* sem, int64_t untilNs)
{
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(untilNs / 1000000000);
    deadline.tv_nsec = static_cast<long>(untilNs % 1000000000);
    for (;;) {
        if (sem_clockwait(sem, CLOCK_MONOTONIC, &deadline) == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

void setClientOptions(int fd)
{
    const int one = 1;
    const int idle = 5;
    const int interval = 3;
    const int count = 2;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// The frames are written in order, gathered into one write, the first from byte `offset` on.
// With mayWait a short write is continued until all is out (ALL) or the write fails. Without
// it the write stops where the socket is full (NONE_WOULD_BLOCK); whole and partBytes tell
// how far it got: frames written whole, bytes of the next one.
Sent sendFrames(int fd, CmdNode* const* nodes, int count, size_t offset, bool mayWait, int& whole, size_t& partBytes)
{
    iovec parts[kSendBurstFrames];
    for (int i = 0; i < count; ++i) {
        parts[i].iov_base = nodes[i]->data.get();
        parts[i].iov_len = static_cast<size_t>(std::max(0, nodes[i]->length));
    }
    offset = std::min(offset, parts[0].iov_len);
    parts[0].iov_base = static_cast<char*>(parts[0].iov_base) + offset;
    parts[0].iov_len -= offset;
    partBytes = offset;
    int first = 0;
    for (;;) {
        while (first < count && parts[first].iov_len == 0) {
            ++first;
            partBytes = 0;
        }
        whole = first;
        if (first == count) return Sent::ALL;
        msghdr message{};
        message.msg_iov = parts + first;
        message.msg_iovlen = static_cast<size_t>(count - first);
        ssize_t n = ::sendmsg(fd, &message, MSG_NOSIGNAL | (mayWait ? 0 : MSG_DONTWAIT));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && !mayWait && (errno == EAGAIN || errno == EWOULDBLOCK)) return Sent::NONE_WOULD_BLOCK;
        if (n <= 0) return Sent::FAILED;
        while (n > 0) {
            const size_t taken = std::min(static_cast<size_t>(n), parts[first].iov_len);
            parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + taken;
            parts[first].iov_len -= taken;
            partBytes += taken;
            n -= static_cast<ssize_t>(taken);
            if (parts[first].iov_len == 0) {
                ++first;
                partBytes = 0;
            }
        }
    }
}

void drainSem(sem_t* sem)
{
    while (sem_trywait(sem) == 0) {}
}

}  // namespace

SocketConnection::SocketConnection(const std::string& channelName, int listenPort) : name(channelName), port(listenPort)
{
    m_recvEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    initSem(&semSend, 0, 0);
    initSem(&semCmdLink, 0, 0);
}

SocketConnection::~SocketConnection()
{
    {
        std::lock_guard<std::mutex> guard(m_taskMutex);
        m_closing = true;
    }
    m_taskCv.notify_all();
    relink = 0;
    stop = true;
    {
        std::lock_guard<std::mutex> guard(m_linkMutex);
        giveSem(&semCmdLink);
        if (listenSock >= 0) ::shutdown(listenSock, SHUT_RDWR);
        if (m_link) ::shutdown(m_link->fd, SHUT_RDWR);
    }
    wakeExplain();
    sem_post(&semSend);
    {
        std::unique_lock<std::mutex> lock(m_taskMutex);
        m_taskCv.wait(lock, [this] { return m_runningTasks == 0; });
    }
    ::close(m_recvEvent);
    sem_destroy(&semSend);
    sem_destroy(&semCmdLink);
}

void SocketConnection::setAddress(uint32_t address, int listenPort)
{
    ip = address;
    port = listenPort;
}

bool SocketConnection::closing() { return m_closing.load(); }

bool SocketConnection::pauseMs(int ms)
{
    std::unique_lock<std::mutex> lock(m_taskMutex);
    return m_taskCv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_closing.load(); });
}

bool SocketConnection::spawn(const TaskInfo& info, void* (*entry)(void*), void* arg)
{
    {
        std::lock_guard<std::mutex> guard(m_taskMutex);
        if (m_closing) return false;
        ++m_runningTasks;
    }
    if (createTask(info, entry, arg) != nullptr) return true;
    taskEnded();
    return false;
}

void SocketConnection::taskEnded()
{
    // Notified under the mutex: the destructor may free the channel as soon as it sees 0.
    std::lock_guard<std::mutex> guard(m_taskMutex);
    --m_runningTasks;
    m_taskCv.notify_all();
}

bool SocketConnection::start()
{
    // Set before the tasks, so the first connection already finds it.
    m_hasWatchdog = name == "net" && linkTimeoutMs > 0;
    const bool file = name == "file";
    auto* args = new InitTaskArgs{this, 0};
    bool ok = spawn(file ? TaskInfos::FileSocket_Init : TaskInfos::NetSocket_Init, connectionInitTask, args);
    if (!ok) delete args;
    ok = spawn(file ? TaskInfos::FileSocket_Explain : TaskInfos::NetSocket_Explain, cmdExplainTask, this) && ok;
    ok = spawn(file ? TaskInfos::FileSocket_CheckLink : TaskInfos::NetSocket_CheckLink, netCheckLinkTask, this) && ok;
    return ok;
}

bool SocketConnection::startConnectionTasks()
{
    std::shared_ptr<Link> link;
    {
        std::lock_guard<std::mutex> guard(m_linkMutex);
        link = m_link;
    }
    if (!link) return false;
    const bool file = name == "file";
    auto* sendArgs = new ConnectionTaskArgs{this, link};
    bool ok = spawn(file ? TaskInfos::FileSocket_Send : TaskInfos::NetSocket_Send, cmdSendTask, sendArgs);
    if (!ok) delete sendArgs;
    auto* recvArgs = new ConnectionTaskArgs{this, link};
    if (!spawn(file ? TaskInfos::FileSocket_Recv : TaskInfos::NetSocket_Recv, cmdRecvTask, recvArgs)) {
        delete recvArgs;
        ok = false;
    }
    return ok;
}

void SocketConnection::pushRecvCmd(int command, int length, const char* data, bool atFront)
{
    if (lists.push(CmdList::RECV_LIST, data, length, command, atFront) == 0) wakeExplain();
}

void SocketConnection::wakeExplain()
{
    const uint64_t one = 1;
    (void)!::write(m_recvEvent, &one, sizeof one);
}

void SocketConnection::signalLinkLost(uint64_t generation)
{
    std::lock_guard<std::mutex> guard(m_linkMutex);
    if (generation == m_linkGeneration) giveSem(&semCmdLink);
}

void SocketConnection::giveLinkLost()
{
    std::lock_guard<std::mutex> guard(m_linkMutex);
    giveSem(&semCmdLink);
}

// The link tasks ask this at every pass: a lock here would be taken by all three per request.
bool SocketConnection::isCurrent(const Link& link) { return link.generation == m_linkGeneration.load(); }

// Armed for every request: two stores, no lock and no system call. The generation is stored
// first, so the check-link task that sees the deadline also sees the link it belongs to.
void SocketConnection::armLinkWatchdog()
{
    if (!m_hasWatchdog) return;
    m_watchdogGeneration.store(m_linkGeneration.load());
    m_watchdogDeadlineNs.store(steadyNs() + static_cast<int64_t>(linkTimeoutMs) * 1000000);
}

void SocketConnection::disarmLinkWatchdog()
{
    if (m_hasWatchdog) m_watchdogDeadlineNs.store(0);
}

// The watchdog is this wait: no timer whose expiries would each run on a thread of their own
// (a fresh stack, locked into memory by the daemon, for every time-out that passes under
// traffic). During traffic it wakes once per time-out and finds the deadline moved on.
void SocketConnection::waitForLinkLost()
{
    if (!m_hasWatchdog) {
        takeSem(&semCmdLink, 0);
        return;
    }
    const int64_t timeoutNs = static_cast<int64_t>(linkTimeoutMs) * 1000000;
    for (;;) {
        int64_t deadline = m_watchdogDeadlineNs.load();
        const int64_t now = steadyNs();
        if (deadline != 0 && now >= deadline) {
            const uint64_t generation = m_watchdogGeneration.load();
            // Taken only if no request moved it meanwhile; only this task changes the generation.
            if (!m_watchdogDeadlineNs.compare_exchange_strong(deadline, 0)) continue;
            if (generation != m_linkGeneration.load()) continue;  // armed for a link already gone
            std::printf("time out ! sem_post(semCmdLink) End!=%d\n", static_cast<int>(generation));
            return;
        }
        // Unarmed, the wait still ends within a time-out: a deadline set meanwhile lies no
        // earlier than that, so it is seen before it passes.
        if (takeSemUntilNs(&semCmdLink, deadline != 0 ? deadline : now + timeoutNs) == 0) return;
    }
}

void SocketConnection::resetSendQueue()
{
    std::lock_guard<std::mutex> guard(sendListMutex);
    m_partSent = nullptr;
    drainSem(&semSend);
    lists.clear(CmdList::SEND_LIST);
}

void SocketConnection::retryLater(uint64_t generation)
{
    if (pauseMs(kRetryPauseMs)) return;
    signalLinkLost(generation);
}

// The bind errors go to the log alone, which whoever started the controller does not watch:
// a controller whose pendant port another one holds seemed started. Its standard error (the
// console) hears the first result and every change, not each retry.
void SocketConnection::reportListening(int listenPort, int error)
{
    const int result = error == 0 ? 1 : 2;
    if (m_listenResult.exchange(result) == result) return;
    // Written whole with one call: the init task's small stack holds no unbuffered printf.
    std::string line = "robotd: pendant " + std::string(name == "net" ? "command" : name) + " port " +
                       std::to_string(listenPort) + ": ";
    line += error == 0 ? std::string("listening")
                       : "cannot listen (" + textutil::systemErrorText(error) + "); trying again every few seconds";
    line += '\n';
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

void SocketConnection::connectionInit()
{
    SOCK_LOG(ELOG_LVL_INFO, "socket", "connectionInit", "%s:socket网络初始化。", name.c_str());
    uint64_t generation;
    {
        std::lock_guard<std::mutex> guard(m_linkMutex);
        generation = m_linkGeneration;
    }
    const int st = state;
    if (st != 0 && st != 2) return;
    if (st == 2) {
        const int bindPort = port == 0 ? m_boundPort.load() : port;
        const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sock < 0) {
            SOCK_LOG(ELOG_LVL_ERROR, "socket", "connectionInit", "\"%s\"网络初始化:未能打开监听", name.c_str());
            reportListening(bindPort, errno);
            retryLater(generation);
            return;
        }
        // A link that this side closed sits in TIME_WAIT; without this the port could not be
        // bound again for a minute after a break.
        const int one = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(ip);
        addr.sin_port = htons(static_cast<uint16_t>(bindPort));
        if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            const int error = errno;
            SOCK_LOG(ELOG_LVL_ERROR, "socket", "connectionInit", "\"%s\"网络初始化:未能打开绑定端口%d", name.c_str(),
                     bindPort);
            reportListening(bindPort, error);
            ::close(sock);
            retryLater(generation);
            return;
        }
        if (::listen(sock, 1) != 0) {
            const int error = errno;
            SOCK_LOG(ELOG_LVL_ERROR, "socket", "connectionInit", "\"%s\"网络初始化:监听失败", name.c_str());
            reportListening(bindPort, error);
            ::close(sock);
            retryLater(generation);
            return;
        }
        sockaddr_in bound{};
        socklen_t boundLen = sizeof bound;
        if (::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &boundLen) == 0)
            m_boundPort = ntohs(bound.sin_port);
        reportListening(m_boundPort.load(), 0);
        std::lock_guard<std::mutex> guard(m_linkMutex);
        // A channel closing meanwhile shut down whatever listened before this one existed: this
        // one would hold its accept, and the channel's end, for ever.
        if (generation != m_linkGeneration || closing()) {
            ::close(sock);
            return;
        }
        listenSock = sock;
        state = 0;
    }

    int sock;
    {
        std::lock_guard<std::mutex> guard(m_linkMutex);
        sock = listenSock;
    }
    if (sock < 0) return;
    const int client = ::accept4(sock, nullptr, nullptr, SOCK_CLOEXEC);
    const int acceptErr = errno;
    bool stale;
    {
        // Closed whatever the outcome: no second client until the next break.
        std::lock_guard<std::mutex> guard(m_linkMutex);
        ::close(sock);
        if (listenSock == sock) listenSock = -1;
        stale = generation != m_linkGeneration;
        if (client >= 0 && !stale) {
            setClientOptions(client);
            m_link = std::make_shared<Link>(client, generation);
            clientSock = client;
            state = 1;
            connected = true;
            wakeExplain();  // to read from the new link
        }
    }
    if (stale || closing()) {
        if (client >= 0 && stale) ::close(client);
        return;
    }
    if (client < 0) {
        errno = acceptErr;
        SOCK_LOG(ELOG_LVL_ERROR, "socket", "connectionInit", "\"%s\"网络初始化:建立通讯套接字失败", name.c_str());
        retryLater(generation);
        return;
    }
    if (onConnect) onConnect();
}

void SocketConnection::answerBeforeClosing(const Link& link)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerBeforeCloseMs);
    while (!stop && isCurrent(link) && std::chrono::steady_clock::now() < until &&
           (!link.readToEnd || lists.size(CmdList::RECV_LIST) > 0 || lists.size(CmdList::SEND_LIST) > 0)) {
        if (pauseMs(1)) return;
    }
}

// The explain task reads the requests itself, so one wake-up carries a request to its reply.
// This task only watches for the end of the link, which must be seen while a handler runs:
// the peer closing (its requests are answered first), a reset or an error.
void SocketConnection::cmdRecv(const std::shared_ptr<Link>& link)
{
    while (state == 1 && !stop && isCurrent(*link)) {
        pollfd watched{link->fd, POLLRDHUP, 0};
        const int ready = ::poll(&watched, 1, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        if (ready > 0 && (watched.revents & (POLLERR | POLLHUP)) == 0) answerBeforeClosing(*link);
        if (!stop && isCurrent(*link)) {
            SOCK_LOG(ELOG_LVL_ERROR, "socket", "cmdRecv", "\"%s\"网络接收:接收错误", name.c_str());
            signalLinkLost(link->generation);
            std::printf("sem_post(semCmdLink) End!\n");
        }
        break;
    }
}

// Whether the reader may take more bytes: a peer that sends faster than its requests are
// handled, or than it takes their replies, waits in its own socket buffer (TCP holds it back)
// instead of growing the receive or send list without bound.
bool SocketConnection::roomToRead()
{
    return lists.size(CmdList::RECV_LIST) < kRecvListRoom && lists.size(CmdList::SEND_LIST) < kSendListRoom;
}

namespace {
// The channel whose explain task runs on this thread: the replies its handlers queue are
// written by that task once the requests at hand are handled, not by waking the send task.
thread_local SocketConnection* t_explaining = nullptr;
}  // namespace

void SocketConnection::pushSendCmd(int command, uint16_t length, const char* data, bool atFront)
{
    if (!connected) return;
    CmdData record;
    record.PackData(command, length, data);
    if (record.pushToSendList(atFront, lists) != 0) return;
    if (t_explaining == this)
        m_repliesQueued = true;
    else
        sem_post(&semSend);
}

void SocketConnection::cmdExplain()
{
    t_explaining = this;
    // The task waits on one epoll set, which holds the command event and, while its requests
    // are read, the link's socket: a wait registers nothing anew.
    const int waiter = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event onEvent{};
    onEvent.events = EPOLLIN;
    onEvent.data.u32 = kEventReady;
    if (waiter < 0 || ::epoll_ctl(waiter, EPOLL_CTL_ADD, m_recvEvent, &onEvent) != 0) {
        SOCK_LOG(ELOG_LVL_ERROR, "socket", "cmdExplain", "\"%s\"网络解析:等待错误", name.c_str());
        if (waiter >= 0) ::close(waiter);
        return;
    }
    int watchedFd = -1;
    std::shared_ptr<Link>& link = m_explainLink;
    std::unique_ptr<FrameReceiver> receiver;
    char chunk[RECV_CHUNK_BYTES];
    bool heldBack = false;
    // The event is read only when the wait saw it posted: a request that came in alone costs
    // no read of it.
    bool posted = true;
    while (!closing()) {
        if (posted) {
            uint64_t posts;
            (void)!::read(m_recvEvent, &posts, sizeof posts);
        }
        handleQueued();
        // A link that is still current is the channel's: only a change needs the lock.
        if (!link || !isCurrent(*link)) {
            std::shared_ptr<Link> current;
            {
                std::lock_guard<std::mutex> guard(m_linkMutex);
                current = m_link;
            }
            if (current != link) {
                // Out of the set before the link may close: its number could come back with
                // the next link, which the set would then not know.
                if (watchedFd >= 0) ::epoll_ctl(waiter, EPOLL_CTL_DEL, watchedFd, nullptr);
                watchedFd = -1;
                if (receiver) receiver->finish();
                receiver.reset();
                link = std::move(current);
                if (link)
                    receiver = std::make_unique<FrameReceiver>(
                        name, RECV_RING_BYTES, [this](const CmdData& record) { explainReceived(record); });
            }
        }
        const bool linkUp = link && !link->readToEnd && state == 1 && !stop && isCurrent(*link);
        const bool reading = linkUp && roomToRead();
        if (reading && heldBack) receiver->restartPartTimer();
        heldBack = linkUp && !reading;
        int timeoutMs = heldBack ? kHeldBackPollMs : -1;
        if (reading && receiver->pending()) {
            const auto left = receiver->deadline() - FrameClock::now();
            timeoutMs =
                static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(left).count()));
        }
        const int wantedFd = reading ? link->fd : -1;
        if (wantedFd != watchedFd) {
            if (watchedFd >= 0) ::epoll_ctl(waiter, EPOLL_CTL_DEL, watchedFd, nullptr);
            epoll_event onSocket{};
            onSocket.events = EPOLLIN;
            onSocket.data.u32 = kSocketReady;
            watchedFd = wantedFd >= 0 && ::epoll_ctl(waiter, EPOLL_CTL_ADD, wantedFd, &onSocket) == 0 ? wantedFd : -1;
        }
        epoll_event events[2];
        const int ready = ::epoll_wait(waiter, events, 2, timeoutMs);
        if (ready < 0 && errno != EINTR) {
            SOCK_LOG(ELOG_LVL_ERROR, "socket", "cmdExplain", "\"%s\"网络解析:等待错误", name.c_str());
            break;
        }
        bool readable = false;
        posted = ready < 0;
        for (int i = 0; i < ready; ++i) {
            if (events[i].data.u32 == kEventReady) posted = true;
            if (events[i].data.u32 == kSocketReady) readable = true;
        }
        if (!reading) continue;
        if (!readable) {
            // Nothing waits in the socket: a frame begun that long ago is the peer's to blame.
            receiver->expire();
            continue;
        }
        const ssize_t n = ::recv(link->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            receiver->receive(chunk, static_cast<int>(n));
        } else if (n == 0) {
            link->readToEnd = true;  // the watching receive task answers and closes
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            SOCK_LOG(ELOG_LVL_DEBUG, "socket", "cmdRecv", "接受的错误代码 %s", textutil::getErrorInfo().c_str());
            link->readToEnd = true;
            signalLinkLost(link->generation);
        }
    }
    if (receiver) receiver->finish();
    link.reset();
    ::close(waiter);
}

// Handles every queued command in order. Requests that came in together are answered
// together, in one write, and a stream of them every burst's worth.
void SocketConnection::handleQueued()
{
    while (!closing()) {
        {
            std::lock_guard<std::mutex> guard(recvListMutex);
            CmdNode* node = lists.front(CmdList::RECV_LIST);
            if (node == nullptr) break;
            if (onCommand) onCommand(node);
            // Under the guard: a break's clear between the two would leave the next link's
            // first request to be popped unhandled.
            lists.pop(CmdList::RECV_LIST);
        }
        writeEveryBurst();
    }
    if (m_repliesQueued) {
        m_repliesQueued = false;
        m_sinceWrite = 0;
        writeQueuedReplies();
    }
}

void SocketConnection::writeEveryBurst()
{
    if (m_repliesQueued && ++m_sinceWrite >= kSendBurstFrames) {
        m_repliesQueued = false;
        m_sinceWrite = 0;
        writeQueuedReplies();
    }
}

// A frame read while no command waits is handled at once, from a node the task keeps: no copy
// onto the receive list and off it again. Behind queued commands it waits its turn there, and
// so does every frame after it.
void SocketConnection::explainReceived(const CmdData& record)
{
    const char* data = reinterpret_cast<const char*>(record.payload());
    {
        std::lock_guard<std::mutex> guard(recvListMutex);
        if (lists.size(CmdList::RECV_LIST) == 0) {
            const int room = std::max<int>(1, record.length);
            if (room > m_frameRoom) {
                m_frame.data.reset(new char[room]);
                m_frameRoom = room;
            }
            if (record.length > 0) std::memcpy(m_frame.data.get(), data, record.length);
            m_frame.length = record.length;
            m_frame.command = record.command;
            if (onCommand) onCommand(&m_frame);
            writeEveryBurst();
            return;
        }
    }
    lists.push(CmdList::RECV_LIST, data, record.length, record.command, false);
}

// The explain task writes its replies itself while the socket takes them at once; a reply
// that would have to wait, or a send task that is writing, leaves them to the send task.
void SocketConnection::writeQueuedReplies()
{
    std::shared_ptr<Link> link = m_explainLink;
    if (!link || !isCurrent(*link)) {
        std::lock_guard<std::mutex> guard(m_linkMutex);
        link = m_link;
    }
    std::unique_lock<std::mutex> lock(sendListMutex, std::try_to_lock);
    if (!lock || !link || stop || !isCurrent(*link) || writeSendList(*link, false) == Sent::NONE_WOULD_BLOCK)
        sem_post(&semSend);
}

// Writes the send list until it is empty, under sendListMutex. Without mayWait it stops
// where the socket is full; a frame it got partly out is finished first by the next write,
// before any other frame. A failed write breaks the link.
Sent SocketConnection::writeSendList(const Link& link, bool mayWait)
{
    const bool file = name == "file";
    if (m_partSent != nullptr && m_partSentGeneration != link.generation) m_partSent = nullptr;
    for (;;) {
        CmdNode* burst[kSendBurstFrames];
        size_t offset = 0;
        int count;
        if (m_partSent != nullptr) {
            burst[0] = m_partSent;
            offset = m_partSentBytes;
            count = 1;
        } else {
            count = lists.frontRun(CmdList::SEND_LIST, burst, kSendBurstFrames);
        }
        if (count == 0) return Sent::ALL;
        int whole = 0;
        size_t partBytes = 0;
        const Sent sent = sendFrames(link.fd, burst, count, offset, mayWait, whole, partBytes);
        for (int i = 0; i < whole; ++i) {
            const CmdNode* node = burst[i];
            const int dataLen = std::max(0, node->length - FRAME_OVERHEAD);
            const char* text = node->data.get() + std::min(node->length, 6);
            std::string masked;
            if (!file && maskedPayloadForLog(node->command & 0xFFFF, text, static_cast<size_t>(dataLen), masked)) {
                SOCK_LOG(ELOG_LVL_INFO, "teachBox", "cmdSend", "发送指令-->>[0x%x],$%s$", node->command,
                         masked.c_str());
            } else if (!file) {
                SOCK_LOG(ELOG_LVL_INFO, "teachBox", "cmdSend", "发送指令-->>[0x%x],$%.*s$", node->command, dataLen,
                         text);
            } else if (node->command != 0x5521) {
                SOCK_LOG(ELOG_LVL_INFO, "fileTrans", "cmdSend", "文件传输发送指令[0x%x],$%.*s$", node->command, dataLen,
                         text);
            }
            lists.remove(CmdList::SEND_LIST, burst[i]);
        }
        m_partSent = whole < count && partBytes > 0 ? burst[whole] : nullptr;
        m_partSentBytes = partBytes;
        m_partSentGeneration = link.generation;
        if (sent == Sent::FAILED) {
            SOCK_LOG(ELOG_LVL_ERROR, "socket", "cmdSend", "\"%s\"网络发送:发送错误", name.c_str());
            signalLinkLost(link.generation);
        }
        if (sent != Sent::ALL) return sent;
    }
}

void SocketConnection::cmdSend(const std::shared_ptr<Link>& link)
{
    while (!stop && !closing() && isCurrent(*link)) {
        // Waiting outside sendListMutex lets a break clear the list at once, and a frame
        // queued at any moment is sent as soon as it is posted. The list is written out at
        // every pass, as the explain task queues its replies without a post; the time-out
        // only bounds how long a stop goes unseen.
        takeSemMs(&semSend, kSendWaitMs);
        std::lock_guard<std::mutex> guard(sendListMutex);
        if (stop || !isCurrent(*link)) {
            sem_post(&semSend);  // the frames are not ours to send: leave a post
            break;
        }
        if (writeSendList(*link, true) == Sent::FAILED) return;
    }
}

void SocketConnection::netCheckLink()
{
    for (;;) {
        waitForLinkLost();
        connected = false;
        std::shared_ptr<Link> link;
        {
            // From here on, signals of the lost link are ignored.
            std::lock_guard<std::mutex> guard(m_linkMutex);
            link = std::move(m_link);
            ++m_linkGeneration;
            drainSem(&semCmdLink);
            clientSock = -1;
            if (listenSock >= 0) ::shutdown(listenSock, SHUT_RDWR);
        }
        // Wakes a receive or send call still blocked on the old client, so the break
        // callback never waits behind a send to a stalled peer.
        if (link) ::shutdown(link->fd, SHUT_RDWR);
        if (onBreak) onBreak();
        std::printf("netLink is unlink! \n");
        link.reset();
        const int mode = closing() ? 0 : relink.load();
        if (mode == 0) {
            state = 2;
            return;
        }
        if (mode == 1) {
            state = 2;
            if (pauseMs(kRelistenPauseMs)) return;
            stop = false;
            TaskInfo info = TaskInfos::FileSocket_Init;
            info.name += name;
            auto* args = new InitTaskArgs{this, 1};
            if (!spawn(info, connectionInitTask, args)) delete args;
        }
    }
}

void* connectionInitTask(void* arg)
{
    std::printf("connectionInitTask\n");
    auto* args = static_cast<InitTaskArgs*>(arg);
    SocketConnection* channel = args->channel;
    delete args;
    channel->connectionInit();
    channel->taskEnded();
    return nullptr;
}

void* cmdExplainTask(void* arg)
{
    std::printf("cmdExplainTask\n");
    auto* channel = static_cast<SocketConnection*>(arg);
    channel->cmdExplain();
    channel->taskEnded();
    return nullptr;
}

void* netCheckLinkTask(void* arg)
{
    std::printf("netCheckLinkTask\n");
    auto* channel = static_cast<SocketConnection*>(arg);
    channel->netCheckLink();
    channel->taskEnded();
    return nullptr;
}

void* cmdSendTask(void* arg)
{
    std::printf("cmdSendTask\n");
    auto* args = static_cast<ConnectionTaskArgs*>(arg);
    SocketConnection* channel = args->channel;
    channel->cmdSend(args->link);
    delete args;
    channel->taskEnded();
    return nullptr;
}

void* cmdRecvTask(void* arg)
{
    std::printf("cmdRecvTask\n");
    auto* args = static_cast<ConnectionTaskArgs*>(arg);
    SocketConnection* channel = args->channel;
    channel->cmdRecv(args->link);
    delete args;
    channel->taskEnded();
    return nullptr;
}
