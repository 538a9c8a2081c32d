#pragma once
// The 'N' 'f' frame shared by the pendant channels, the host-computer service and the
// press-line link:
//   'N' 'f' | length L (u16, big-endian) | command (u16, big-endian) | L data bytes | CRC-32
// The CRC covers length, command and data (not the head) and is sent big-endian.
#include <cstdint>
#include <memory>

class CycleBuffer;
class CmdList;
class FrameFaultLog;

constexpr int FRAME_OVERHEAD = 10;  // head, length, command and CRC
constexpr int FRAME_INLINE_MAX = 1023;  // frames up to this size stay in inlineBuf

// One frame being built or parsed; used by one thread at a time.
struct CmdData {
    uint16_t head = 0x4E66;
    uint16_t length = 0;
    uint16_t command = 0;
    uint8_t inlineBuf[1024];
    std::unique_ptr<uint8_t[]> heapBuf;  // exactly frameLength bytes for larger frames
    uint8_t* frame = nullptr;  // inlineBuf or heapBuf; null before the first build or parse
    int frameLength = 0;
    uint32_t crc = 0;

    CmdData();
    CmdData(const CmdData&) = delete;
    CmdData& operator=(const CmdData&) = delete;

    // Builds the complete frame for the low 16 bits of command; data may be null when
    // length is 0 (a null data with a length leaves the data bytes zero).
    void PackData(int command, uint16_t length, const void* data);
    // Queues frame (frameLength bytes) on the send list; the result of CmdList::push.
    int pushToSendList(bool atFront, CmdList& lists);

    const uint8_t* payload() const { return frame != nullptr ? frame + 6 : nullptr; }

    // Points frame at the storage for a frame of frameBytes bytes, dropping an earlier heap buffer.
    void useStorage(int frameBytes);
};

// Takes at most one frame from the front of buffer into record.
//  1: a frame was taken (its CRC matched, when checkCrc is set); the four CRC bytes are
//     consumed, record.frame holds head, length, command and data.
//  0: the front frame is incomplete; nothing consumed.
// -1: bad head (one byte dropped) or CRC error (the whole frame dropped); call again.
// A fault is logged when it starts a burst of faults (faults), or every time without one.
int AnalysisData(CmdData& record, CycleBuffer& buffer, bool checkCrc, FrameFaultLog* faults = nullptr);
