// The EXIO box's command family on the packet layer of exio.cpp.
#include "io/exio_cmd.h"

#include <cstring>

#include "io/exio.h"
#include "io/exio_image.h"

namespace {

constexpr int kNoData = 2;  // length field of a command without data
constexpr int kStatusBytes = 2;

void exioPutWord(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

void exioPutDword(uint8_t* p, uint32_t v)
{
    exioPutWord(p, v & 0xFFFF);
    exioPutWord(p + 2, v >> 16);
}

uint32_t exioDword(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

int sendBare(int command) { return exio_send_cmd(command, kNoData, nullptr); }

int sendByte(int command, uint8_t value) { return exio_send_cmd(command, kNoData + 1, &value); }

int sendWord(int command, uint32_t value)
{
    uint8_t d[2];
    exioPutWord(d, value);
    return exio_send_cmd(command, kNoData + 2, d);
}

int sendDword(int command, uint32_t value)
{
    uint8_t d[4];
    exioPutDword(d, value);
    return exio_send_cmd(command, kNoData + 4, d);
}

int sendWordPair(int command, uint32_t a, uint32_t b)
{
    uint8_t d[4];
    exioPutWord(d, a);
    exioPutWord(d + 2, b);
    return exio_send_cmd(command, kNoData + 4, d);
}

// One answer after a sent command: its data after the status bytes (payload, count). -1
// when the send failed, nothing valid came, the answer is to another command, or its status
// is not 0x01 0x00.
struct Answer {
    uint8_t packet[EXIO_PACK_MAX];
    const uint8_t* payload = nullptr;
    int size = 0;
};

int takeAnswer(int sent, int command, Answer& a)
{
    if (sent != 1) return -1;
    const int got = exio_recv_pack(a.packet, EXIO_PACK_MAX);
    if (got <= 0) return -1;
    const int length = a.packet[2] | a.packet[3] << 8;
    const int code = a.packet[4] | a.packet[5] << 8;
    const int dataLength = length - 2;
    if (code != command || dataLength < kStatusBytes) return -1;
    const uint8_t* data = a.packet + 6;
    if (data[0] != 0x01 || data[1] != 0x00) return -1;
    a.payload = data + kStatusBytes;
    a.size = dataLength - kStatusBytes;
    return 0;
}

int statusOnly(int sent, int command)
{
    Answer a;
    return takeAnswer(sent, command, a);
}

int oneDword(int sent, int command, uint32_t& value)
{
    Answer a;
    if (takeAnswer(sent, command, a) != 0 || a.size < 4) return -1;
    value = exioDword(a.payload);
    return 0;
}

int dwords(int sent, int command, size_t count, std::vector<uint32_t>& out)
{
    Answer a;
    if (takeAnswer(sent, command, a) != 0) return -1;
    // count 0: as many as came.
    const size_t n = count ? count : static_cast<size_t>(a.size) / 4;
    if (static_cast<size_t>(a.size) < n * 4) return -1;
    out.clear();
    for (size_t i = 0; i < n; ++i) out.push_back(exioDword(a.payload + 4 * i));
    return 0;
}

int bits(int sent, int command, int count, std::vector<int>& out)
{
    Answer a;
    if (takeAnswer(sent, command, a) != 0 || a.size * 8 < count) return -1;
    out.clear();
    for (int i = 0; i < count; ++i) out.push_back((a.payload[i / 8] >> (i % 8)) & 1);
    return 0;
}

int volts(int sent, int command, size_t count, std::vector<double>& out)
{
    std::vector<uint32_t> raw;
    if (dwords(sent, command, count, raw) != 0) return -1;
    out.clear();
    for (uint32_t r : raw) out.push_back(exioRawToVolts(r));
    return 0;
}

}  // namespace

int exio_cmd_read_text_send() { return sendBare(1); }
int exio_cmd_read_value_send() { return sendBare(2); }
int exio_cmd_reboot_send(uint8_t notice) { return sendByte(EXIO_CMD_REBOOT, notice); }
int exio_cmd_set_byte_send(uint8_t value) { return sendByte(9, value); }
int exio_cmd_set_dword_send(uint32_t value) { return sendDword(10, value); }
int exio_cmd_can_read_values_send() { return sendBare(16); }
int exio_cmd_can_baud_send(uint32_t bitRate) { return sendDword(EXIO_CMD_CAN_BAUD, bitRate); }
int exio_cmd_can_read_value_send() { return sendBare(18); }

int exio_cmd_can_write_send(uint32_t id, const uint8_t data[8])
{
    uint8_t d[14] = {0};
    d[0] = 1;
    exioPutDword(d + 1, id);
    d[5] = 8;
    if (data) std::memcpy(d + 6, data, 8);
    return exio_send_cmd(EXIO_CMD_CAN_WRITE, kNoData + 14, d);
}

int exio_cmd_can_read_frame_send() { return sendBare(20); }
int exio_cmd_can_report_send(uint8_t value) { return sendByte(EXIO_CMD_CAN_REPORT, value); }
int exio_cmd_di_read_send() { return sendBare(EXIO_CMD_READ_DI); }
int exio_cmd_di_report_byte_send(uint8_t value) { return sendByte(EXIO_CMD_DI_REPORT_BYTE, value); }
int exio_cmd_di_report_word_send(uint16_t value) { return sendWord(EXIO_CMD_DI_REPORT_WORD, value); }
int exio_cmd_di_report_mask_send(uint32_t mask) { return sendDword(EXIO_CMD_DI_REPORT_MASK, mask); }
int exio_cmd_do_read_send() { return sendBare(EXIO_CMD_READ_DO); }

int exio_cmd_do_write_all_send(const uint8_t packed[4])
{
    uint8_t d[4] = {0};
    if (packed) std::memcpy(d, packed, 3);
    return exio_send_cmd(EXIO_CMD_WRITE_DO_ALL, kNoData + 4, d);
}

int exio_cmd_do_write_send(uint16_t channel, uint8_t state)
{
    uint8_t d[3];
    exioPutWord(d, channel);
    d[2] = state;
    return exio_send_cmd(EXIO_CMD_WRITE_DO, kNoData + 3, d);
}

int exio_cmd_ai_read_send() { return sendBare(EXIO_CMD_READ_AI); }
int exio_cmd_ai_report_byte_send(uint8_t value) { return sendByte(EXIO_CMD_AI_REPORT_BYTE, value); }
int exio_cmd_ai_report_word_send(uint16_t value) { return sendWord(EXIO_CMD_AI_REPORT_WORD, value); }
int exio_cmd_ai_report_mask_send(uint16_t mask) { return sendWord(EXIO_CMD_AI_REPORT_MASK, mask); }

int exio_cmd_ai_report_channel_send(uint16_t channel, uint16_t value)
{
    return sendWordPair(EXIO_CMD_AI_REPORT_CHANNEL, channel, value);
}

int exio_cmd_ao_read_send() { return sendBare(EXIO_CMD_READ_AO); }

int exio_cmd_ao_write_all_send(const uint32_t raw[4])
{
    uint8_t d[16] = {0};
    for (int i = 0; i < 4 && raw; ++i) exioPutDword(d + 4 * i, raw[i]);
    return exio_send_cmd(EXIO_CMD_WRITE_AO_ALL, kNoData + 16, d);
}

int exio_cmd_ao_write_send(uint16_t channel, uint32_t raw)
{
    uint8_t d[6];
    exioPutWord(d, channel);
    exioPutDword(d + 2, raw);
    return exio_send_cmd(EXIO_CMD_WRITE_AO, kNoData + 6, d);
}

int exio_cmd_block_size_send() { return sendBare(96); }
int exio_cmd_block_read_send(uint16_t start, uint16_t count) { return sendWordPair(97, start, count); }

int exio_cmd_block_write_send(uint16_t start, const uint8_t* data, uint16_t n)
{
    // The block and its two words fit one packet.
    if (n > EXIO_LEN_MAX - kNoData - 4 || (n > 0 && !data)) return 0;
    uint8_t d[EXIO_PACK_MAX];
    exioPutWord(d, start);
    exioPutWord(d + 2, n);
    if (n > 0) std::memcpy(d + 4, data, n);
    return exio_send_cmd(98, kNoData + 4 + n, d);
}

int exio_cmd_counter_read_send() { return sendBare(EXIO_CMD_READ_COUNTERS); }
int exio_cmd_counter_clear_send(uint16_t channel) { return sendWord(EXIO_CMD_COUNTER_CLEAR, channel); }
int exio_cmd_counter_report_byte_send(uint8_t value) { return sendByte(EXIO_CMD_COUNTER_REPORT_BYTE, value); }
int exio_cmd_counter_report_word_send(uint16_t value) { return sendWord(EXIO_CMD_COUNTER_REPORT_WORD, value); }
int exio_cmd_counter_report_mask_send(uint16_t mask) { return sendWord(EXIO_CMD_COUNTER_REPORT_MASK, mask); }

int exio_cmd_counter_report_channel_send(uint16_t channel, uint16_t value)
{
    return sendWordPair(EXIO_CMD_COUNTER_REPORT_CHANNEL, channel, value);
}

int exio_cmd_di_push_send() { return sendWord(EXIO_PUSH_DI, 1); }
int exio_cmd_can_push_send() { return sendWord(EXIO_PUSH_CAN, 1); }

std::string exio_cmd_read_text()
{
    Answer a;
    if (takeAnswer(exio_cmd_read_text_send(), 1, a) != 0) return std::string();
    // Up to the NUL, never past the packet.
    size_t n = 0;
    while (n < static_cast<size_t>(a.size) && a.payload[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(a.payload), n);
}

int exio_cmd_read_value(uint32_t& value) { return oneDword(exio_cmd_read_value_send(), 2, value); }
int exio_cmd_can_read_value(uint32_t& value) { return oneDword(exio_cmd_can_read_value_send(), 18, value); }
int exio_cmd_block_size(uint32_t& value) { return oneDword(exio_cmd_block_size_send(), 96, value); }
int exio_cmd_set_byte(uint8_t value) { return statusOnly(exio_cmd_set_byte_send(value), 9); }
int exio_cmd_set_dword(uint32_t value) { return statusOnly(exio_cmd_set_dword_send(value), 10); }
int exio_cmd_can_baud(uint32_t bitRate) { return statusOnly(exio_cmd_can_baud_send(bitRate), EXIO_CMD_CAN_BAUD); }

int exio_cmd_can_write(uint32_t id, const uint8_t data[8])
{
    return statusOnly(exio_cmd_can_write_send(id, data), EXIO_CMD_CAN_WRITE);
}

int exio_cmd_do_write(uint16_t channel, uint8_t state)
{
    return statusOnly(exio_cmd_do_write_send(channel, state), EXIO_CMD_WRITE_DO);
}

int exio_cmd_ao_write(uint16_t channel, uint32_t raw)
{
    return statusOnly(exio_cmd_ao_write_send(channel, raw), EXIO_CMD_WRITE_AO);
}

int exio_cmd_counter_clear(uint16_t channel)
{
    return statusOnly(exio_cmd_counter_clear_send(channel), EXIO_CMD_COUNTER_CLEAR);
}

int exio_cmd_block_write(uint16_t start, const uint8_t* data, uint16_t n)
{
    return statusOnly(exio_cmd_block_write_send(start, data, n), 98);
}

int exio_cmd_can_read_values(std::vector<uint32_t>& values)
{
    return dwords(exio_cmd_can_read_values_send(), 16, 0, values);
}

int exio_cmd_can_read_frame(ExioCanFrame& frame)
{
    Answer a;
    if (takeAnswer(exio_cmd_can_read_frame_send(), 20, a) != 0 || a.size < 6) return -1;
    const int n = a.payload[5];
    if (n > 8 || a.size < 6 + n) return -1;
    frame.format = a.payload[0];
    frame.id = exioDword(a.payload + 1);
    frame.data.assign(a.payload + 6, a.payload + 6 + n);
    return 0;
}

int exio_cmd_di_read(std::vector<int>& states) { return bits(exio_cmd_di_read_send(), 32, EXIO_DI_NUM, states); }
int exio_cmd_do_read(std::vector<int>& states) { return bits(exio_cmd_do_read_send(), 48, EXIO_DO_NUM, states); }
int exio_cmd_ai_read(std::vector<double>& v) { return volts(exio_cmd_ai_read_send(), 64, EXIO_AI_NUM, v); }
int exio_cmd_ao_read(std::vector<double>& v) { return volts(exio_cmd_ao_read_send(), 80, EXIO_AO_NUM, v); }

int exio_cmd_block_read(uint16_t start, uint16_t count, std::vector<uint8_t>& bytes)
{
    Answer a;
    if (takeAnswer(exio_cmd_block_read_send(start, count), 97, a) != 0) return -1;
    bytes.assign(a.payload, a.payload + a.size);
    return 0;
}

int exio_cmd_counter_read(std::vector<uint32_t>& counters)
{
    return dwords(exio_cmd_counter_read_send(), EXIO_CMD_READ_COUNTERS, EXIO_COUNTER_NUM, counters);
}
