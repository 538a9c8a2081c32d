/*
 * Connects to one IPv4 endpoint over TCP and moves raw bytes, with one system call per transfer.
 * m_closed is the gate: connect clears it last, close sets it first, and send, recieve and
 * shutdown make no system call while it is set. A failed transfer does not set it, so the owner
 * must call close before connect will open a new socket.
 */
#include "seam/tcp_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/log/elog.h"

namespace SeamSpace {

namespace {

constexpr const char* TCP_LINK_TAG = "seamtrack";
constexpr const char* TCP_IO_TAG = "seamsearch";
constexpr int CONNECT_TRIES = 3;

}  // namespace

TcpClient::TcpClient() : m_address("192.168.1.100") {}

TcpClient::TcpClient(const std::string& address, int port) : m_address(address), m_port(port) {}

TcpClient::~TcpClient() = default;

void TcpClient::setAddress(const std::string& address, int port)
{
    m_address = address;
    m_port = port;
}

int TcpClient::connect()
{
    if (m_closed.load() == 0) return 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        log_e(TCP_LINK_TAG, "socket error:%s", std::strerror(errno));
        return -1;
    }
    m_socket = fd;
    if (connectNonblocking()) {
        setNoDelay(true);
        // Cleared only now that the socket is connected, blocking again and has its option set,
        // because the other methods use the socket as soon as they see 0.
        m_closed = 0;
        return 0;
    }
    // Saved at once, since ::close may overwrite errno before it is logged.
    const int err = errno;
    ::close(fd);
    log_e(TCP_LINK_TAG, "::connect error:%s", std::strerror(err));
    return -1;
}

bool TcpClient::connectNonblocking()
{
    const int fd = m_socket.load();
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_port));
    bool ok = false;
    // Accepts dotted numbers, not host names. A malformed text gives 0 without setting errno,
    // hence the explicit EINVAL.
    if (::inet_pton(AF_INET, m_address.c_str(), &addr.sin_addr) != 1) {
        errno = EINVAL;
        log_i(TCP_LINK_TAG, "connect host %s:%d fail", m_address.c_str(), m_port);
    } else if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        log_i(TCP_LINK_TAG, "connectNonblocking() successful");
        ok = true;
    } else if (errno == EINPROGRESS) {
        for (int attempt = 1; attempt <= CONNECT_TRIES; ++attempt) {
            // select rewrites the sets, so they are built anew in each round.
            fd_set readable;
            fd_set writable;
            FD_ZERO(&readable);
            FD_ZERO(&writable);
            FD_SET(fd, &readable);
            FD_SET(fd, &writable);
            timeval wait{1, 0};
            // Each round waits at most one second and a timeout ends the loop, so three rounds
            // bound the wait to about three seconds.
            if (::select(fd + 1, &readable, &writable, nullptr, &wait) <= 0) {
                log_i(TCP_LINK_TAG, "connectNonblocking() >>> select cannot read or write");
                errno = ETIMEDOUT;
                break;
            }
            // A repeated connect reveals the outcome, and EISCONN means established. A return of 0
            // is not taken as success here; the next round then gets EISCONN.
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 && errno == EISCONN) {
                log_i(TCP_LINK_TAG, "connectNonblocking() >>> select successful");
                ok = true;
                break;
            }
            log_i(TCP_LINK_TAG, "connectNonblocking() >>> times:%d error:%s", attempt, std::strerror(errno));
        }
    } else {
        log_i(TCP_LINK_TAG, "connect host %s:%d fail", m_address.c_str(), m_port);
    }
    // Keeps the reason of a failure for connect to log, as restoring the flags may change errno.
    const int err = errno;
    ::fcntl(fd, F_SETFL, flags);
    errno = err;
    return ok;
}

int TcpClient::send(const void* data, int length)
{
    if (m_closed.load() != 0) return -1;
    // May take fewer bytes than asked, so the caller must compare the result with length.
    // MSG_NOSIGNAL turns a broken connection into an error return instead of SIGPIPE.
    const ssize_t n = ::send(m_socket.load(), data, static_cast<size_t>(length > 0 ? length : 0), MSG_NOSIGNAL);
    if (n > 0) return static_cast<int>(n);
    log_e(TCP_IO_TAG, "send error(%d):%s", errno, std::strerror(errno));
    return -1;
}

int TcpClient::recieve(void* buffer, int size)
{
    if (m_closed.load() != 0) return -1;
    const ssize_t n = ::recv(m_socket.load(), buffer, static_cast<size_t>(size > 0 ? size : 0), 0);
    // A 0 from recv means that the peer has closed. It is folded into -1, and recvLen in the log
    // tells the two apart.
    if (n > 0) return static_cast<int>(n);
    log_e(TCP_IO_TAG, "recvLen=%d; recv error(%d):%s", static_cast<int>(n), errno, std::strerror(errno));
    return -1;
}

void TcpClient::shutdown()
{
    if (m_closed.load() == 0) ::shutdown(m_socket.load(), SHUT_RDWR);
}

void TcpClient::close()
{
    // The exchange lets one caller through, so two tasks closing together do not close a
    // descriptor number that may already be reused.
    if (m_closed.exchange(1) != 0) return;
    ::shutdown(m_socket.load(), SHUT_RDWR);
    ::close(m_socket.load());
}

int TcpClient::setNoDelay(bool flag)
{
    const int on = flag ? 1 : 0;
    return ::setsockopt(m_socket.load(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int TcpClient::setNonblocking()
{
    const int fd = m_socket.load();
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

}  // namespace SeamSpace
