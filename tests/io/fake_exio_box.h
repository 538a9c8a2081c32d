/*
 * A background thread accepts connections and appends what the current client sends to a shared
 * buffer, while the test's thread sends, drops the client and waits by polling. One mutex guards
 * the client descriptor and the buffer that both threads use. A test checks ok(), gives port() to
 * the controller and waits for the connection before it sends. The free functions build and split
 * the packets carried by that stream.
 */
#pragma once
// A stand-in for the EXIO box on loopback: it accepts the controller's connection, records
// every byte it receives, and sends what a test gives it. Bounded waits only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/io/checksum.h"

namespace iotest {

class FakeExioBox {
public:
    // port 0: an ephemeral one (port() tells it); address: any of loopback's 127/8.
    explicit FakeExioBox(int port = 0, const std::string& address = "127.0.0.1")
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        // A malformed address or a taken port leaves this false; the thread starts regardless, so
        // the destructor can join it in either case.
        m_ok = ::inet_pton(AF_INET, address.c_str(), &a.sin_addr) == 1 &&
               ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_listen, 4) == 0;
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~FakeExioBox()
    {
        // The thread must end before the descriptors are closed, since it polls them and could
        // still accept a client. Its 20 ms poll timeout keeps the join short.
        m_stop = true;
        m_thread.join();
        dropClient();
        ::close(m_listen);
    }
    FakeExioBox(const FakeExioBox&) = delete;
    FakeExioBox& operator=(const FakeExioBox&) = delete;

    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    int connections() const { return m_connections.load(); }

    std::vector<uint8_t> received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    void clearReceived()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.clear();
    }
    bool waitReceived(size_t bytes, int timeoutMs) const
    {
        return waitUntil([&] { return received().size() >= bytes; }, timeoutMs);
    }
    // The count never falls, so n = 2 waits for a reconnect. The controller's connect can succeed
    // from the listen backlog before run() accepts it, and until then send() has no client and
    // returns false.
    bool waitConnections(int n, int timeoutMs) const
    {
        return waitUntil([&] { return connections() >= n; }, timeoutMs);
    }
    bool send(const std::vector<uint8_t>& bytes)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // MSG_NOSIGNAL makes a write to a closed connection return false instead of raising a
        // SIGPIPE that would end the test process.
        return m_client >= 0 &&
               ::send(m_client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Closes the controller's connection (the box went away).
    void dropClient()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_client >= 0) ::close(m_client);
        m_client = -1;
    }

    static bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The predicate runs before the deadline is looked at, so even a timeout of 0 checks it
        // once.
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    void run()
    {
        while (!m_stop) {
            int client;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                client = m_client;
            }
            // The client is a copy taken under the lock, so the wait in poll() does not hold up
            // send() or received().
            pollfd p[2] = {{m_listen, POLLIN, 0}, {client, POLLIN, 0}};
            if (::poll(p, client >= 0 ? 2 : 1, 20) <= 0) continue;
            if (p[0].revents & POLLIN) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    if (m_client >= 0) ::close(m_client);
                    m_client = fd;
                    ++m_connections;
                }
            }
            if (client >= 0 && (p[1].revents & (POLLIN | POLLHUP))) {
                uint8_t buf[4096];
                // Must not block, or the join in the destructor could hang.
                const ssize_t n = ::recv(client, buf, sizeof buf, MSG_DONTWAIT);
                std::lock_guard<std::mutex> lock(m_mutex);
                // dropClient() or a newer connection may have replaced the client since the copy
                // was taken, so end of stream closes it only while it is still the current one.
                if (n > 0) {
                    m_received.insert(m_received.end(), buf, buf + n);
                } else if (n == 0 && m_client == client) {
                    ::close(m_client);
                    m_client = -1;
                }
            }
        }
    }

    int m_listen = -1;
    int m_port = 0;
    bool m_ok = false;
    mutable std::mutex m_mutex;
    int m_client = -1;
    std::vector<uint8_t> m_received;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A packet of the box's format.
inline std::vector<uint8_t> exioPacket(int command, const std::vector<uint8_t>& data)
{
    // Counts the command and the data, but not the 0x20 0x20 header, the length itself or the CRC:
    // 3 data bytes give 5, and the packet is 5 + 6 = 11 bytes long.
    const int length = static_cast<int>(data.size()) + 2;
    std::vector<uint8_t> p;
    p.reserve(data.size() + 8);
    for (const int b : {0x20, 0x20, length & 0xFF, length >> 8, command & 0xFF, command >> 8})
        p.push_back(static_cast<uint8_t>(b));
    for (const uint8_t b : data) p.push_back(b);
    // The CRC covers everything so far, header included, and is appended low byte first.
    const uint16_t crc = crc16Modbus(p.data(), static_cast<uint16_t>(p.size()));
    p.push_back(static_cast<uint8_t>(crc & 0xFF));
    p.push_back(static_cast<uint8_t>(crc >> 8));
    return p;
}

inline std::vector<uint8_t> le32(uint32_t v)
{
    return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>((v >> 8) & 0xFF),
            static_cast<uint8_t>((v >> 16) & 0xFF), static_cast<uint8_t>(v >> 24)};
}

// The packets of a byte stream, in order (command, data); stops at the first bad one.
inline std::vector<std::pair<int, std::vector<uint8_t>>> exioPackets(const std::vector<uint8_t>& bytes)
{
    std::vector<std::pair<int, std::vector<uint8_t>>> out;
    size_t i = 0;
    while (i + 6 <= bytes.size()) {
        const int length = bytes[i + 2] | bytes[i + 3] << 8;
        // A packet cut short by the end of the stream also stops the loop, so one still arriving
        // is left out.
        if (bytes[i] != 0x20 || bytes[i + 1] != 0x20 || i + length + 6 > bytes.size()) break;
        const int command = bytes[i + 4] | bytes[i + 5] << 8;
        // The data lies between the command and the CRC: a length of 5 gives bytes 6 to 8, and the
        // next packet starts 11 bytes on.
        out.emplace_back(command, std::vector<uint8_t>(bytes.begin() + static_cast<long>(i) + 6,
                                                       bytes.begin() + static_cast<long>(i) + length + 4));
        i += static_cast<size_t>(length) + 6;
    }
    return out;
}

}  // namespace iotest
