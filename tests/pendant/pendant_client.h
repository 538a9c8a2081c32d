#pragma once
// A pendant written from the frame layout: connects on loopback, sends raw bytes and reads
// frames with a time-out, checking each CRC with zlib.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "frame_bytes.h"

namespace pendanttest {

struct Frame {
    bool ok = false;
    uint16_t command = 0;
    std::string data;
};

// Polls pred every 5 ms until it holds or timeoutMs pass.
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class PendantClient {
public:
    PendantClient() = default;
    ~PendantClient() { close(); }
    PendantClient(const PendantClient&) = delete;
    PendantClient& operator=(const PendantClient&) = delete;

    // One attempt; receiveBuffer > 0 shrinks the socket's receive buffer first.
    bool connect(int port, int receiveBuffer = 0)
    {
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0) return false;
        timeval tv{5, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        const int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (receiveBuffer > 0) setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close();
            return false;
        }
        return true;
    }

    // Retries until connected or timeoutMs pass.
    bool connectWithin(int port, int timeoutMs)
    {
        return waitUntil([&] { return connect(port); }, timeoutMs);
    }

    // Stops sending; the link stays open for reading.
    bool shutdownWrite() { return ::shutdown(m_fd, SHUT_WR) == 0; }
    // Ends both directions: a reader blocked in readFrame returns at once instead of at its
    // receive time-out.
    void shutdownBoth()
    {
        if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
    }

    void close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    bool send(const Bytes& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    bool sendFrame(uint16_t command, const std::string& data) { return send(frameBytes(command, data)); }

    Frame readFrame()
    {
        Frame f;
        uint8_t head[6];
        if (!readExactly(head, 6) || head[0] != 0x4E || head[1] != 0x66) return f;
        const size_t length = static_cast<size_t>(head[2] << 8 | head[3]);
        Bytes rest(length + 4);
        if (!readExactly(rest.data(), rest.size())) return f;
        Bytes covered(head + 2, head + 6);
        covered.insert(covered.end(), rest.begin(), rest.begin() + static_cast<long>(length));
        const uint32_t crc = static_cast<uint32_t>(rest[length]) << 24 | static_cast<uint32_t>(rest[length + 1]) << 16 |
                             static_cast<uint32_t>(rest[length + 2]) << 8 | rest[length + 3];
        f.ok = crc == referenceCrc(covered.data(), covered.size());
        f.command = static_cast<uint16_t>(head[4] << 8 | head[5]);
        f.data.assign(rest.begin(), rest.begin() + static_cast<long>(length));
        return f;
    }

    // True when the server closed the link (end of stream or reset) within the time-out.
    bool closedByPeer()
    {
        char byte;
        const ssize_t n = ::recv(m_fd, &byte, 1, 0);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    bool readExactly(uint8_t* out, size_t length)
    {
        size_t done = 0;
        while (done < length) {
            const ssize_t n = ::recv(m_fd, out + done, length - done, 0);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    int m_fd = -1;
};

}  // namespace pendanttest
