#include "pendant/cmd_data.h"

#include <cstring>

#include "foundation/io/checksum.h"
#include "foundation/io/cycle_buffer.h"
#include "foundation/log/elog.h"
#include "pendant/cmd_list.h"
#include "pendant/frame_receiver.h"

#define CMDDATA_LOG_E(...) \
    elog_output(ELOG_LVL_ERROR, "cmddata", "Teach_Box/Connection/cmddata", "AnalysisData", __LINE__, __VA_ARGS__)

CmdData::CmdData() { std::memset(inlineBuf, 0, sizeof inlineBuf); }

void CmdData::useStorage(int frameBytes)
{
    frameLength = frameBytes;
    if (frameBytes > FRAME_INLINE_MAX) {
        heapBuf.reset(new uint8_t[frameBytes]());
        frame = heapBuf.get();
    } else {
        heapBuf.reset();
        frame = inlineBuf;
    }
}

void CmdData::PackData(int cmd, uint16_t len, const void* data)
{
    std::memset(inlineBuf, 0, sizeof inlineBuf);
    useStorage(len + FRAME_OVERHEAD);
    head = 0x4E66;
    length = len;
    command = static_cast<uint16_t>(cmd & 0xFFFF);
    frame[0] = 0x4E;
    frame[1] = 0x66;
    frame[2] = static_cast<uint8_t>(len >> 8);
    frame[3] = static_cast<uint8_t>(len & 0xFF);
    frame[4] = static_cast<uint8_t>(command >> 8);
    frame[5] = static_cast<uint8_t>(command & 0xFF);
    if (len > 0 && data != nullptr) std::memcpy(frame + 6, data, len);
    crc = crc32(frame + 2, len + 4);
    frame[6 + len] = static_cast<uint8_t>(crc >> 24);
    frame[7 + len] = static_cast<uint8_t>((crc >> 16) & 0xFF);
    frame[8 + len] = static_cast<uint8_t>((crc >> 8) & 0xFF);
    frame[9 + len] = static_cast<uint8_t>(crc & 0xFF);
}

int CmdData::pushToSendList(bool atFront, CmdList& lists)
{
    if (frame == nullptr) return 1;
    return lists.push(1, reinterpret_cast<const char*>(frame), frameLength, command, atFront);
}

int AnalysisData(CmdData& record, CycleBuffer& buffer, bool checkCrc, FrameFaultLog* faults)
{
    const int held = buffer.getDataLen();
    // Peeking past the held bytes would read stale slots.
    if (held < 2) return 0;
    if (buffer.peekByte(0) != 0x4E || buffer.peekByte(1) != 0x66) {
        uint8_t dropped;
        buffer.read(&dropped, 1);
        if (faults == nullptr || faults->count(1, false)) CMDDATA_LOG_E("指令解析帧头错误");
        return -1;
    }
    if (held < 4) return 0;
    const int len = buffer.peekByte(2) * 256 + buffer.peekByte(3);
    record.length = static_cast<uint16_t>(len);
    if (len + 9 >= held) return 0;

    record.useStorage(len + FRAME_OVERHEAD);
    buffer.read(record.frame, len + 6);
    record.command = static_cast<uint16_t>(record.frame[4] * 256 + record.frame[5]);
    uint8_t crcBytes[4];
    buffer.read(crcBytes, 4);
    record.crc = static_cast<uint32_t>(crcBytes[0]) << 24 | static_cast<uint32_t>(crcBytes[1]) << 16 |
                 static_cast<uint32_t>(crcBytes[2]) << 8 | crcBytes[3];
    if (!checkCrc) return 1;
    if (record.crc == crc32(record.frame + 2, len + 4)) return 1;
    if (faults == nullptr || faults->count(len + FRAME_OVERHEAD, true)) CMDDATA_LOG_E("指令解析CRC校验错误");
    return -1;
}
