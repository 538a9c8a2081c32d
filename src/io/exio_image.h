#pragma once
// The memory copy of the EXIO box's IO state. The IO layer never waits for the box: reads
// are answered from here, writes send their command (exio.h) and update the image at once;
// the receive task keeps inputs, analog values, counters and CAN data current. Channels are
// 0-based; one outside the box's channels is refused (writes send nothing, reads give 0).
//
// Any thread: every field is an atomic of its own, no lock.
#include <atomic>
#include <cstdint>
#include <vector>

constexpr int EXIO_DI_NUM = 16;
constexpr int EXIO_DO_NUM = 20;
constexpr int EXIO_AI_NUM = 2;
constexpr int EXIO_AO_NUM = 4;
constexpr int EXIO_COUNTER_NUM = 4;
constexpr int EXIO_CAN_BYTES = 8;

struct ExioImage {
    std::atomic<uint8_t> di[EXIO_DI_NUM] = {};
    std::atomic<uint8_t> dout[EXIO_DO_NUM] = {};
    std::atomic<double> ai[EXIO_AI_NUM] = {};
    std::atomic<double> ao[EXIO_AO_NUM] = {};
    std::atomic<int32_t> counter[EXIO_COUNTER_NUM] = {};
    std::atomic<int32_t> canRecvId{0};
    std::atomic<int32_t> canSendId{0};
    std::atomic<uint8_t> canData[EXIO_CAN_BYTES] = {};
    std::atomic<int32_t> canRecvCount{0};
};

ExioImage& exioImage();
// All fields back to 0 (tests).
void resetExioImage(ExioImage& image);

// Volts of a raw analog count and back (raw = volts / 10 x 4095, truncated toward zero).
double exioRawToVolts(uint32_t raw);
uint32_t exioVoltsToRaw(double volts);

int exio_port_num(int kind);  // 16, 20, 2, 4 for DI, DO, AI, AO; 0 otherwise
int exio_get_di(int channel);
int exio_get_do(int channel);
void exio_set_do(int channel, int value);
// widthCode 1: 4 outputs, 2: 8; group 0-based. Sends the packed states of all 20 outputs.
void exio_set_do_group(int widthCode, int group, int bits);
void exio_set_do_all(const uint8_t packed[4]);
float exio_get_ai(int channel);
void exio_set_ao(int channel, float volts);
float exio_get_ao(int channel);
int exio_get_counter(int index);
int exio_read_all_di(std::vector<int>& values);
int exio_read_all_do(std::vector<int>& values);
int exio_read_all_ai(std::vector<double>& values);
int exio_read_all_ao(std::vector<double>& values);
void exio_can_set_id(int recvId, int sendId);
void exio_can_set_baud(int bitRate);
int exio_can_recv_count();
void exio_can_read(uint8_t data[EXIO_CAN_BYTES]);
void exio_can_write(const uint8_t data[EXIO_CAN_BYTES]);
void exio_store_do(int channel, int flag);
void exio_store_ao(int channel, float volts);
