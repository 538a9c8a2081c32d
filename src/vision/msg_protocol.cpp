/*
 * Carries channel text over a TCP descriptor and cuts received bytes into frames. The socket part
 * turns recv and send into calls that return a byte count or -1. The protocol part does one read
 * per receive(), strips header and terminator, joins the frames found in that read and hands the
 * text to the caller. Malformed input goes through one fault reporter, which decides whether the
 * pendant and the log hear of it.
 */
#include "vision/msg_protocol.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/util/text_util.h"

namespace VisionSpace {

namespace {

bool endsWith(const std::string& text, const std::string& tail)
{
    // An empty tail matches any text, so frame() adds nothing when no separator is set.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// Mode -2 does not wait, -1 loops until length bytes have arrived, and any other mode does one
// blocking read. A peer's orderly close (recv gives 0) returns -1 just like an error, and in mode
// -1 this holds even after part of the data has arrived.
int BrevantSocket::recvData(char* buffer, size_t length, int mode)
{
    const int flags = mode == -2 ? MSG_DONTWAIT : mode == -1 ? MSG_WAITALL : 0;
    size_t total = 0;
    do {
        const ssize_t n = ::recv(m_fd->load(), buffer + total, length - total, flags);
        if (n <= 0) return -1;
        total += static_cast<size_t>(n);
    } while (mode == -1 && total < length);
    return static_cast<int>(total);
}

int BrevantSocket::sendData(const char* data, size_t length)
{
    size_t done = 0;
    while (done < length) {
        // MSG_NOSIGNAL turns a write to a closed link into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(m_fd->load(), data + done, length - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    log_i("msgComm", "send data %d : %s", static_cast<int>(done), std::string(data, length).c_str());
    // A send that breaks off midway returns the bytes already sent, so callers must compare the
    // result with the length; -1 means nothing went out.
    return done == 0 && length > 0 ? -1 : static_cast<int>(done);
}

// With header "@", terminator "!" and separator ",", the input "@1,2!@3,4!" gives "1,2," and
// "3,4," with MSG_FRAME_JOINER between them. A frame left open ends the search, and the complete
// ones before it are kept.
std::string BrevantProtocol::frame(const std::string& received, size_t n, bool& reported) const
{
    reported = false;
    const std::string header = textutil::unescapeString(m_format.frameHeader);
    const std::string end = textutil::unescapeString(m_format.terminator);
    const std::string& separator = m_format.separator;
    const std::string text = received.substr(0, received.find('\0'));
    std::string result;
    // Positions in the whole text; off is where the text not yet framed begins (the frames
    // before it are dropped by moving it, never by copying the rest).
    const long size = static_cast<long>(text.size());
    const long last = size - 1;
    long off = 0;
    long e = static_cast<long>(n) - 1;
    for (;;) {
        long start = off;
        if (!header.empty()) {
            const size_t s = text.find(header, static_cast<size_t>(off));
            if (s == std::string::npos) break;
            if (!end.empty()) {
                const size_t t = text.find(end, s + 1);
                if (t == std::string::npos) break;
                e = static_cast<long>(t);
            } else {
                // Without a terminator the next header closes the frame, or the end of the text
                // does: "@12@34" gives 12 and 34.
                const size_t t = text.find(header, s + 1);
                e = t == std::string::npos ? size : static_cast<long>(t);
            }
            start = static_cast<long>(s) + 1;
        } else if (!end.empty()) {
            const size_t t = text.find(end, static_cast<size_t>(off) + 1);
            if (t == std::string::npos) break;
            e = static_cast<long>(t);
        }
        const long stop = std::min(e, size);
        // Empty frames such as "@!" add neither text nor joiner.
        if (stop > start) {
            if (!result.empty()) result += MSG_FRAME_JOINER;
            result.append(text, static_cast<size_t>(start), static_cast<size_t>(stop - start));
            if (!endsWith(result, separator)) result += separator;
        }
        if (e >= last) break;
        // A terminator is stepped over, but a closing header is kept because it opens the next
        // frame.
        off = end.empty() ? e : e + 1;
        e = last;
    }
    // A marker left inside the result flags it without discarding it: "@1@2!" yields "1@2," with
    // reported set.
    if (!result.empty() && ((!header.empty() && result.find(header) != std::string::npos) ||
                            (!end.empty() && result.find(end) != std::string::npos)))
        reported = true;
    return result;
}

// A negative result is a failed read. A non-negative one does not prove there is text: when
// nothing could be framed it is the raw byte count and out stays null, so callers must test out.
int BrevantProtocol::receive(std::unique_ptr<std::string>& out)
{
    out.reset();
    std::vector<char> buffer(MSG_READ_SIZE, '\0');
    const int n = m_socket ? m_socket->recvData(buffer.data(), buffer.size(), 0) : -1;
    if (n < 0) {
        log_i("msgComm", "socket recv error:%s", std::strerror(errno));
        return n;
    }
    // The peer's bytes only at the verbose level, cut by their length (the buffer has no
    // terminator of its own): a flood must not fill the log.
    const std::string received(buffer.data(), static_cast<size_t>(n));
    log_v("msgComm", "recv data(len:%d):%s", n, received.substr(0, received.find('\0')).c_str());
    bool doubled = false;
    std::string result = frame(received, static_cast<size_t>(n), doubled);
    if (result.empty()) {
        formatFault();
        return n;
    }
    if (doubled)
        formatFault();
    else
        m_faults.recovered();
    // The length is taken before the move, which leaves result unspecified.
    const int length = static_cast<int>(result.size());
    out = std::make_unique<std::string>(std::move(result));
    return length;
}

void BrevantProtocol::formatFault()
{
    if (!m_faults.fault(0, "报文格式错误")) return;
    MessageRecord record;
    record.setMsg(0x4349, 0);
    sendMsgToTeachBox(record, false);
    ilog_msg("msgComm", record);
}

int BrevantProtocol::send(const std::string& text)
{
    return m_socket ? m_socket->sendData(text.data(), text.size()) : -1;
}

}  // namespace VisionSpace
