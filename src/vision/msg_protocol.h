#pragma once
// The bytes and the framing of a message channel: a socket object that reads and writes the
// channel's current descriptor, and a protocol object that turns one read into the framed
// contents the jobs see (frames of one read joined by "##").
//
// One receive task calls receive; senders are serialised by the channel.
#include <atomic>
#include <memory>
#include <string>

#include "foundation/log/link_faults.h"
#include "vision/msg_param.h"

namespace VisionSpace {

constexpr const char* MSG_FRAME_JOINER = "##";
constexpr size_t MSG_READ_SIZE = 2048;

class ISocket {
public:
    virtual ~ISocket() = default;
    // mode -2 does not wait, -1 waits for length bytes, else one ordinary read; the count,
    // -1 when the peer closed or the read failed.
    virtual int recvData(char* buffer, size_t length, int mode) = 0;
    // The count sent, -1 when nothing was.
    virtual int sendData(const char* data, size_t length) = 0;
};

class BrevantSocket : public ISocket {
public:
    explicit BrevantSocket(const std::atomic<int>* fd) : m_fd(fd) {}
    int recvData(char* buffer, size_t length, int mode) override;
    // Sends all of it (partial sends continue), never raising SIGPIPE.
    int sendData(const char* data, size_t length) override;

private:
    const std::atomic<int>* m_fd;
};

class IProtocol {
public:
    explicit IProtocol(ISocket* socket) : m_socket(socket) {}
    virtual ~IProtocol() { m_socket = nullptr; }
    // One read: below 0 the link is gone; otherwise the byte count with out null (nothing
    // framed), or the delivered text's length with out set.
    virtual int receive(std::unique_ptr<std::string>& out) = 0;
    virtual int send(const std::string& text) = 0;
    // A new connection: what went wrong on the one before is over.
    virtual void linkUp() {}

protected:
    ISocket* m_socket;
};

class BrevantProtocol : public IProtocol {
public:
    // name: the channel's name in the log's summaries of repeated faults.
    BrevantProtocol(ISocket* socket, const MsgFrameFormat& format, const std::string& name = "网络通讯")
        : IProtocol(socket), m_format(format), m_faults("msgComm", name)
    {}
    int receive(std::unique_ptr<std::string>& out) override;
    int send(const std::string& text) override;
    void linkUp() override { m_faults.recovered(); }
    // The framing of one read's text (its byte count n); empty when nothing is framed.
    // reported is set when 0x4349 is due for a delivered text.
    std::string frame(const std::string& received, size_t n, bool& reported) const;

private:
    // A read that frames nothing, or frames a header or end mark: told once while it repeats.
    void formatFault();

    MsgFrameFormat m_format;
    LinkFaults m_faults;
};

}  // namespace VisionSpace
