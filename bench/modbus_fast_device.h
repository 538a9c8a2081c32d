/*
 * Serves register reads and writes on a loopback port and, on the other side, sends one such
 * request at a time from the caller's thread. An accept thread gives each connection a thread of
 * its own, which reads a request, works on the shared registers under the device's lock and
 * answers. The same lock covers setRegisters, the write hook and the connection lists.
 */
#pragma once
// A Modbus TCP device that answers at once, and a plain blocking socket client: the link
// benchmarks measure their clients against these, so that the device's own time (a Python
// peer's, say) does not hide the client's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "loopback_pair.h"

namespace benchmodbus {

inline bool sendAll(int fd, const uint8_t* data, size_t n)
{
    while (n > 0) {
        // One send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed
        // peer into an error return instead of SIGPIPE.
        const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        data += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

inline bool recvAll(int fd, uint8_t* data, size_t n)
{
    while (n > 0) {
        const ssize_t k = ::recv(fd, data, n, 0);
        if (k <= 0) return false;
        data += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// High byte first, as Modbus sends it: 0x01 0x2C reads as 300.
inline uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

inline void putWord(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v & 0xFF);
}

// A Modbus TCP slave on loopback that answers at once: functions 3 and 6 on 256 holding
// registers, one thread per connection. onWrite (under the device's lock) lets a device act on
// a written register.
class FastDevice {
public:
    using WriteHook = std::function<void(uint16_t* holding, uint16_t address, uint16_t value)>;
    explicit FastDevice(WriteHook onWrite = nullptr) : m_onWrite(std::move(onWrite))
    {
        m_listen = benchloop::listenLoopback(m_port);
        m_accept = std::thread([this] { acceptLoop(); });
    }
    ~FastDevice()
    {
        m_stopping = true;
        ::shutdown(m_listen, SHUT_RDWR);
        // Once the accept thread has ended, neither list can grow, so the loops below may walk
        // them without the lock.
        m_accept.join();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            for (int fd : m_connections) ::shutdown(fd, SHUT_RDWR);
        }
        // Joined with the lock released, since a serving thread may still need it to finish its
        // request. The descriptors are closed only afterwards, so no thread is left using a number
        // the system could hand out again.
        for (std::thread& t : m_serving) t.join();
        for (int fd : m_connections) ::close(fd);
        ::close(m_listen);
    }
    FastDevice(const FastDevice&) = delete;
    FastDevice& operator=(const FastDevice&) = delete;
    int port() const { return m_port; }
    void setRegisters(uint16_t first, const std::vector<uint16_t>& values)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Values past register 255 are dropped: four values from 254 set only 254 and 255.
        for (size_t i = 0; i < values.size() && first + i < 256; ++i) m_holding[first + i] = values[i];
    }

private:
    void acceptLoop()
    {
        while (!m_stopping.load()) {
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) break;
            benchloop::setNoDelay(fd);
            std::lock_guard<std::mutex> guard(m_lock);
            m_connections.push_back(fd);
            m_serving.emplace_back([this, fd] { serve(fd); });
        }
    }

    void serve(int fd)
    {
        uint8_t in[260], out[260];
        while (recvAll(fd, in, 7)) {
            const uint16_t length = word(in + 4);
            // The length counts the unit byte, which is already in the first 7 bytes: a length of
            // 6 leaves 5 to read. At most 7 + 252 = 259 bytes land in the buffer.
            if (length < 2 || length > 253 || !recvAll(fd, in + 7, length - 1u)) break;
            std::memcpy(out, in, 7);
            const uint8_t function = in[7];
            const uint16_t address = word(in + 8), value = word(in + 10);
            size_t pdu = 0;
            // Held until the reply is sent, so connections are answered one at a time; the hook
            // must not call setRegisters, which takes this same lock.
            std::lock_guard<std::mutex> guard(m_lock);
            // The sum is an int and cannot wrap: 6 registers from 250 pass, 7 do not.
            if (function == 3 && value >= 1 && value <= 125 && address + value <= 256) {
                out[7] = 3;
                out[8] = static_cast<uint8_t>(2 * value);
                for (int i = 0; i < value; ++i) putWord(out + 9 + 2 * i, m_holding[address + i]);
                pdu = 2u + 2u * value;
            } else if (function == 6 && address < 256) {
                m_holding[address] = value;
                if (m_onWrite) m_onWrite(m_holding, address, value);
                std::memcpy(out + 7, in + 7, 5);
                pdu = 5;
            } else {
                out[7] = static_cast<uint8_t>(function | 0x80);
                out[8] = 2;
                pdu = 2;
            }
            // Replaces the copied request length; two registers give a PDU of 6, a length of 7 and
            // 13 bytes sent.
            putWord(out + 4, static_cast<uint16_t>(pdu + 1));
            if (!sendAll(fd, out, 7 + pdu)) break;
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::mutex m_lock;
    uint16_t m_holding[256] = {};
    WriteHook m_onWrite;
    std::vector<int> m_connections;
    std::vector<std::thread> m_serving;
    std::thread m_accept;
};

// One exchange of a plain blocking socket; false on a short or exception reply.
inline bool plainExchange(int fd, uint16_t id, uint8_t function, uint16_t address, uint16_t value, uint16_t* words)
{
    uint8_t frame[12];
    putWord(frame, id);
    putWord(frame + 2, 0);
    putWord(frame + 4, 6);
    frame[6] = 1;
    frame[7] = function;
    putWord(frame + 8, address);
    putWord(frame + 10, value);
    uint8_t reply[260];
    if (!sendAll(fd, frame, sizeof frame) || !recvAll(fd, reply, 7)) return false;
    const uint16_t length = word(reply + 4);
    // An exception reply carries the function with its top bit set, 0x83 for 3, and so fails the
    // last comparison.
    if (length < 2 || length > 253 || !recvAll(fd, reply + 7, length - 1u) || reply[7] != function) return false;
    // For a read, words must have room for value entries; other functions leave it untouched.
    if (function == 3)
        for (int i = 0; i < value; ++i) words[i] = word(reply + 9 + 2 * i);
    return true;
}

inline int connectTo(int port) { return benchloop::tryConnectLoopback(port); }

}  // namespace benchmodbus
