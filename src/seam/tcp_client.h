#pragma once
// A small TCP client of one sensor: one IPv4 endpoint, at most one connection. Connecting is
// bounded in time; afterwards the socket blocks and every send and receive is one system
// call. It never closes or reconnects by itself: its owner decides.
#include <atomic>
#include <string>

namespace SeamSpace {

class TcpClient {
public:
    TcpClient();
    TcpClient(const std::string& address, int port);
    virtual ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // The next connect uses it; an open connection stays until close.
    void setAddress(const std::string& address, int port);
    // 0 when connected (also when it already was), -1 on failure.
    int connect();
    // One bounded attempt on the current socket; the socket blocks again afterwards.
    bool connectNonblocking();
    // Bytes sent, or -1 (also when closed, without a system call).
    int send(const void* data, int length);
    // Bytes received, or -1 when closed, failed or the peer closed.
    int recieve(void* buffer, int size);
    void close();
    // Both directions shut down, the descriptor kept: a task blocked in recieve returns while
    // its descriptor cannot yet be reused by another open.
    void shutdown();
    bool isConnected() const { return m_closed.load() == 0; }
    int setNoDelay(bool flag);
    int setNonblocking();

    std::string address() const { return m_address; }
    int port() const { return m_port; }

private:
    std::string m_address;
    int m_port = 53000;
    std::atomic<int> m_socket{0};
    std::atomic<int> m_closed{1};
};

}  // namespace SeamSpace
