/*
 * Turns a stream of received bytes into complete frames for a sink and keeps the error log short
 * when many bytes are bad. Bytes go through a ring buffer, from which cutFrames takes frames as
 * soon as they are whole. A skip count carries the rest of an oversized frame across calls. The
 * expiry check drops a frame that stalls, so it has to be called even when nothing arrives.
 */
#include "pendant/frame_receiver.h"

#include <algorithm>
#include <utility>

#include "foundation/log/elog.h"

#define FRAME_LOG(tag, source, func, ...) elog_output(ELOG_LVL_ERROR, (tag), (source), (func), __LINE__, __VA_ARGS__)

namespace {
constexpr auto kSummaryEvery = std::chrono::seconds(1);
}  // namespace

// True only for the first fault of a burst, which the caller then logs itself. Later faults are
// summed, so the first one's bytes are not in any summary. No timer runs here: a summary is
// written when a further fault comes a second or more after the last line, or when the burst ends.
bool FrameFaultLog::count(int bytes, bool crcError)
{
    const FrameClock::time_point now = m_now();
    if (!m_inBurst) {
        m_inBurst = true;
        m_lastLine = now;
        return true;
    }
    m_bytes += bytes;
    if (crcError) ++m_crcErrors;
    if (now - m_lastLine >= kSummaryEvery) {
        logSummary();
        m_lastLine = now;
    }
    return false;
}

void FrameFaultLog::endBurst()
{
    if (!m_inBurst) return;
    if (m_bytes > 0) logSummary();
    m_inBurst = false;
}

void FrameFaultLog::logSummary()
{
    FRAME_LOG("cmddata", "Teach_Box/Connection/cmddata", "AnalysisData",
              "指令解析错误汇总:又丢弃%ld字节,其中CRC校验错误%ld帧", m_bytes, m_crcErrors);
    m_bytes = 0;
    m_crcErrors = 0;
    ++m_summaryLines;
}

#define RECV_LOG(...) FRAME_LOG("socket", "Teach_Box/Connection/socketConnection", "cmdRecv", __VA_ARGS__)

FrameReceiver::FrameReceiver(std::string channelName, int ringBytes, FrameSink sink, FrameFaultLog::Now now)
    : m_name(std::move(channelName)), m_now(now), m_buffer(ringBytes), m_sink(std::move(sink)), m_faults(now)
{}

void FrameReceiver::receive(const char* bytes, int length)
{
    // What does not fit now goes in after the frames before it have been cut out, so
    // back-to-back frames are not cut short at the ring's end.
    while (length > 0) {
        if (m_skip > 0) {
            const int k = std::min(m_skip, length);
            m_skip -= k;
            bytes += k;
            length -= k;
            continue;
        }
        const int stored = m_buffer.write(bytes, length);
        bytes += stored;
        length -= stored;
        m_skip = cutFrames();
        // Nothing stored and nothing to skip means another pass would change nothing; without this
        // exit the loop would spin.
        if (stored == 0 && m_skip == 0) break;
    }
    markPending();
}

void FrameReceiver::expire()
{
    if (!m_pending || m_now() < deadline()) return;
    m_pending = false;
    int dropped = m_skip;
    if (m_skip > 0) {
        m_skip = 0;
    } else {
        // Resynchronise on the next head after the one that stalled; a lone 'N' at the end
        // may begin it.
        const int held = m_buffer.getDataLen();
        uint8_t byte;
        // Drops the stalled head's first byte, or the search below would stop at the same head
        // again.
        m_buffer.read(&byte, 1);
        while (m_buffer.getDataLen() >= 2 && !(m_buffer.peekByte(0) == 0x4E && m_buffer.peekByte(1) == 0x66))
            m_buffer.read(&byte, 1);
        if (m_buffer.getDataLen() == 1 && m_buffer.peekByte(0) != 0x4E) m_buffer.clear();
        dropped = held - m_buffer.getDataLen();
    }
    if (m_faults.count(dropped, false))
        RECV_LOG("\"%s\"网络接收:帧%dms内未收完,已丢弃", m_name.c_str(), FRAME_TIMEOUT_MS);
    // Whole frames may already be waiting behind the stalled one.
    m_skip = cutFrames();
    markPending();
}

void FrameReceiver::markPending()
{
    const bool pending = m_skip > 0 || m_buffer.getDataLen() > 0;
    // The clock starts only on the change to pending, so bytes trickling in do not extend a
    // frame's deadline.
    if (pending && !m_pending) m_begun = m_now();
    m_pending = pending;
}

int FrameReceiver::cutFrames()
{
    const int capacity = m_buffer.getDataLen() + m_buffer.getFreeLen();
    while (m_buffer.getDataLen() > 9) {
        if (m_buffer.peekByte(0) == 0x4E && m_buffer.peekByte(1) == 0x66) {
            const int frameBytes = m_buffer.peekByte(2) * 256 + m_buffer.peekByte(3) + FRAME_OVERHEAD;
            if (frameBytes > capacity) {
                // It could never be completed and would block every later frame.
                const int held = m_buffer.getDataLen();
                m_buffer.clear();
                if (m_faults.count(frameBytes, false))
                    RECV_LOG("\"%s\"网络接收:帧长度%d超出接收缓冲区%d,已丢弃", m_name.c_str(), frameBytes, capacity);
                m_pending = false;
                // Still to arrive and be discarded: a 5000-byte frame with 3000 bytes held leaves
                // 2000. It is above zero, as held never exceeds capacity.
                return frameBytes - held;
            }
        }
        const int result = AnalysisData(m_record, m_buffer, true, &m_faults);
        if (result == 0) break;
        // The front changed: whatever follows began with the bytes that moved it on.
        m_pending = false;
        if (result == 1) {
            m_faults.endBurst();
            // The record is reused for the next frame.
            m_sink(m_record);
        }
    }
    return 0;
}
