#pragma once
// The EXIO box's commands, one pair per command code: a send function that only builds and
// sends the packet with its request data (1 sent, 0 not), and, for a command the box answers
// with data or a status, an exchange function that sends it and takes the next packet from
// the socket as its answer: -1 when nothing valid came, else 0 with the decoded answer.
// While the receive task runs only the send functions may be used: it is the socket's only
// reader then.
#include <cstdint>
#include <string>
#include <vector>

// The CAN frame record of commands 19 and 20.
struct ExioCanFrame {
    uint8_t format = 0;
    uint32_t id = 0;
    std::vector<uint8_t> data;  // at most 8 bytes
};

// --- send functions, by code ---
int exio_cmd_read_text_send();  // 1
int exio_cmd_read_value_send();  // 2
int exio_cmd_reboot_send(uint8_t notice);  // 3
int exio_cmd_set_byte_send(uint8_t value);  // 9
int exio_cmd_set_dword_send(uint32_t value);  // 10
int exio_cmd_can_read_values_send();  // 16
int exio_cmd_can_baud_send(uint32_t bitRate);  // 17
int exio_cmd_can_read_value_send();  // 18
int exio_cmd_can_write_send(uint32_t id, const uint8_t data[8]);  // 19, standard frame, 8 bytes
int exio_cmd_can_read_frame_send();  // 20
int exio_cmd_can_report_send(uint8_t value);  // 24
int exio_cmd_di_read_send();  // 32
int exio_cmd_di_report_byte_send(uint8_t value);  // 40
int exio_cmd_di_report_word_send(uint16_t value);  // 41
int exio_cmd_di_report_mask_send(uint32_t mask);  // 42
int exio_cmd_do_read_send();  // 48
int exio_cmd_do_write_all_send(const uint8_t packed[4]);  // 49: the 20 states, fourth byte 0
int exio_cmd_do_write_send(uint16_t channel, uint8_t state);  // 50, channel 0-based
int exio_cmd_ai_read_send();  // 64
int exio_cmd_ai_report_byte_send(uint8_t value);  // 72
int exio_cmd_ai_report_word_send(uint16_t value);  // 73
int exio_cmd_ai_report_mask_send(uint16_t mask);  // 74
int exio_cmd_ai_report_channel_send(uint16_t channel, uint16_t value);  // 75
int exio_cmd_ao_read_send();  // 80
int exio_cmd_ao_write_all_send(const uint32_t raw[4]);  // 81
int exio_cmd_ao_write_send(uint16_t channel, uint32_t raw);  // 82, channel 1-based
int exio_cmd_block_size_send();  // 96
int exio_cmd_block_read_send(uint16_t start, uint16_t count);  // 97
int exio_cmd_block_write_send(uint16_t start, const uint8_t* data, uint16_t n);  // 98
int exio_cmd_counter_read_send();  // 112
int exio_cmd_counter_clear_send(uint16_t channel);  // 113
int exio_cmd_counter_report_byte_send(uint8_t value);  // 120
int exio_cmd_counter_report_word_send(uint16_t value);  // 121
int exio_cmd_counter_report_mask_send(uint16_t mask);  // 122
int exio_cmd_counter_report_channel_send(uint16_t channel, uint16_t value);  // 123
int exio_cmd_di_push_send();  // 256: word 1
int exio_cmd_can_push_send();  // 257: word 1

// --- exchange functions (before the receive task runs) ---
// Text of command 1; empty on failure.
std::string exio_cmd_read_text();
// One dword answer (2, 18, 96).
int exio_cmd_read_value(uint32_t& value);
int exio_cmd_can_read_value(uint32_t& value);
int exio_cmd_block_size(uint32_t& value);
// Commands answered by a status only; -1 also for a status other than 0x01 0x00.
int exio_cmd_set_byte(uint8_t value);
int exio_cmd_set_dword(uint32_t value);
int exio_cmd_can_baud(uint32_t bitRate);
int exio_cmd_can_write(uint32_t id, const uint8_t data[8]);
int exio_cmd_do_write(uint16_t channel, uint8_t state);
int exio_cmd_ao_write(uint16_t channel, uint32_t raw);
int exio_cmd_counter_clear(uint16_t channel);
int exio_cmd_block_write(uint16_t start, const uint8_t* data, uint16_t n);
// Data answers.
int exio_cmd_can_read_values(std::vector<uint32_t>& values);  // 16
int exio_cmd_can_read_frame(ExioCanFrame& frame);  // 20
int exio_cmd_di_read(std::vector<int>& states);  // 32: 16 states
int exio_cmd_do_read(std::vector<int>& states);  // 48: 20 states
int exio_cmd_ai_read(std::vector<double>& volts);  // 64: AI 1, AI 2
int exio_cmd_ao_read(std::vector<double>& volts);  // 80: AO 1 .. AO 4
int exio_cmd_block_read(uint16_t start, uint16_t count, std::vector<uint8_t>& bytes);  // 97
int exio_cmd_counter_read(std::vector<uint32_t>& counters);  // 112: 4 counters
