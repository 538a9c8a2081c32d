#pragma once
// The receive side of one pendant connection: cuts frames out of the byte stream, drops a
// frame that stays incomplete for longer than the frame time-out, and logs damaged input
// once per burst instead of once per dropped byte.
#include <chrono>
#include <functional>
#include <string>

#include "foundation/io/cycle_buffer.h"
#include "pendant/cmd_data.h"

// A frame whose first bytes have arrived is complete within this time or dropped.
constexpr int FRAME_TIMEOUT_MS = 500;

using FrameClock = std::chrono::steady_clock;

// Counts what the parser drops (bytes before a frame head, frames with a bad CRC, frames
// too long or too late). The first fault of a burst is the caller's to log; later ones are
// counted and summed up in one line at most once a second and when the burst ends.
class FrameFaultLog {
public:
    using Now = FrameClock::time_point (*)();
    explicit FrameFaultLog(Now now = &FrameClock::now) : m_now(now) {}

    // One fault that dropped bytes bytes (a CRC error: its frame). True when it starts a
    // burst, so the caller logs it with its own text.
    bool count(int bytes, bool crcError);
    // Input parsed cleanly again (a frame taken) or the link ended: the rest of the burst's
    // count is logged.
    void endBurst();
    // Lines written by this log itself (summaries).
    int summaryLines() const { return m_summaryLines; }

private:
    void logSummary();

    Now m_now;
    bool m_inBurst = false;
    long m_bytes = 0;  // since the last line
    long m_crcErrors = 0;
    FrameClock::time_point m_lastLine{};
    int m_summaryLines = 0;
};

class FrameReceiver {
public:
    // Gets every complete frame, in order; record.frame holds head, length, command, data.
    using FrameSink = std::function<void(const CmdData& record)>;

    FrameReceiver(std::string channelName, int ringBytes, FrameSink sink, FrameFaultLog::Now now = &FrameClock::now);

    // Parses length received bytes.
    void receive(const char* bytes, int length);
    // Drops the frame being received once it is FRAME_TIMEOUT_MS old and parses what
    // follows it from the next frame head on.
    void expire();
    // Restarts the time a part frame may take: the reader held back from the socket while
    // the handlers caught up, so the time lost is not the peer's.
    void restartPartTimer()
    {
        if (m_pending) m_begun = m_now();
    }
    // A frame is partly received (its deadline applies).
    bool pending() const { return m_pending; }
    FrameClock::time_point deadline() const { return m_begun + std::chrono::milliseconds(FRAME_TIMEOUT_MS); }
    // The link ended.
    void finish() { m_faults.endBurst(); }

    const FrameFaultLog& faults() const { return m_faults; }

private:
    // Cuts every complete frame; the bytes still to come of an oversized frame, to skip.
    int cutFrames();
    void markPending();

    const std::string m_name;
    FrameFaultLog::Now m_now;
    CycleBuffer m_buffer;
    CmdData m_record;
    FrameSink m_sink;
    FrameFaultLog m_faults;
    int m_skip = 0;  // bytes still to come of an oversized frame
    bool m_pending = false;
    FrameClock::time_point m_begun{};
};
