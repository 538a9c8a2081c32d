#pragma once
// The benchmarks' pendant side: a loopback TCP client that connects while the server comes
// up and reads whole frames.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace benchclient {

// A connected socket (no Nagle delay, 5 s receive timeout), or -1 after timeoutMs.
inline int connectWithin(int port, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            timeval tv{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            return fd;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

inline bool readExactly(int fd, uint8_t* out, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::recv(fd, out + done, length - done, 0);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// One whole frame, its data and CRC into buffer; its command code, or -1.
inline int readFrame(int fd, std::vector<uint8_t>& buffer)
{
    uint8_t head[6];
    if (!readExactly(fd, head, sizeof head)) return -1;
    const size_t rest = static_cast<size_t>(head[2] << 8 | head[3]) + 4;
    buffer.resize(rest);
    if (!readExactly(fd, buffer.data(), rest)) return -1;
    return head[4] << 8 | head[5];
}

}  // namespace benchclient
