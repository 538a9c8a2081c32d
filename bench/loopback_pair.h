#pragma once
// The bare loopback references the link benchmarks measure against: a listening socket on an
// ephemeral port, the timed one-way transfer over a connected pair and the round trip to a
// one-thread echo.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace benchloop {

// A socket listening on 127.0.0.1; port is set to the port it took.
inline int listenLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

inline void setNoDelay(int fd)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A client socket on the loopback port without Nagle's delay, or -1.
inline int tryConnectLoopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    setNoDelay(fd);
    return fd;
}

inline int connectLoopback(int port)
{
    const int fd = tryConnectLoopback(port);
    if (fd < 0) std::abort();
    return fd;
}

inline void receiveWhole(int fd, size_t length)
{
    char buf[256];
    for (size_t got = 0; got < length;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) std::abort();
        got += static_cast<size_t>(n);
    }
}

// A connected loopback pair: the time to send bytes on one side and receive them whole on the
// other, the least a link's one-way transfer can take.
class LoopbackPair {
public:
    LoopbackPair()
    {
        int port = 0;
        m_listen = listenLoopback(port);
        m_client = connectLoopback(port);
        m_server = ::accept(m_listen, nullptr, nullptr);
        setNoDelay(m_server);
    }
    ~LoopbackPair()
    {
        ::close(m_client);
        ::close(m_server);
        ::close(m_listen);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    // Seconds from the send to the last byte received; the server side sends when serverSends.
    double oneWay(const char* bytes, size_t length, bool serverSends)
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (::send(serverSends ? m_server : m_client, bytes, length, 0) < 0) std::abort();
        receiveWhole(serverSends ? m_client : m_server, length);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

private:
    int m_listen = -1;
    int m_client = -1;
    int m_server = -1;
};

// A plain client and a one-thread echo on loopback: the time from a send to the echo received
// whole, the least a request and its answer on a link can take.
class EchoPair {
public:
    EchoPair()
    {
        int port = 0;
        m_listen = listenLoopback(port);
        m_client = connectLoopback(port);
        m_echo = std::thread([this] {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            setNoDelay(fd);
            char buf[256];
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0 || ::send(fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) < 0) break;
            }
            ::close(fd);
        });
    }
    ~EchoPair()
    {
        ::shutdown(m_client, SHUT_RDWR);
        m_echo.join();
        ::close(m_client);
        ::close(m_listen);
    }
    EchoPair(const EchoPair&) = delete;
    EchoPair& operator=(const EchoPair&) = delete;

    double roundTrip(const char* bytes, size_t length)
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (::send(m_client, bytes, length, 0) < 0) std::abort();
        receiveWhole(m_client, length);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }

private:
    int m_listen = -1;
    int m_client = -1;
    std::thread m_echo;
};

}  // namespace benchloop
