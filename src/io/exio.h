#pragma once
// The EXIO box: an IO module on the controller's Ethernet network (16 DI, 20 DO, 2 AI, 4 AO,
// four counters, a CAN port), reached as a TCP client on port 5005. Both directions use one
// packet format: 0x20 0x20, length L (command and data bytes), command, data, CRC-16/MODBUS
// low byte first; at most 1024 bytes. The controller sends without waiting; one receive task
// takes every answer and push and writes what it carries into the box image (exio_image.h).
//
// The box is an unauthenticated peer: every packet is validated before it touches the image,
// and the box belongs on an isolated network (the start-up warns when a safety input resolves
// to it). Its address is "IO"."exio"."address" of config/controller.json; without one the box
// is not tried.
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CycleBuffer;
struct ExioImage;

constexpr int EXIO_TCP_PORT = 5005;
constexpr int EXIO_PACK_MAX = 1024;  // bytes of one packet
constexpr int EXIO_LEN_MAX = EXIO_PACK_MAX - 6;  // largest length field
constexpr int EXIO_LEN_MIN = 2;  // a command without data
constexpr int EXIO_RING_SIZE = 10240;
constexpr int EXIO_CONNECT_TIMEOUT_MS = 10000;

// pack_valid_check results.
enum ExioPackError : int { EXIO_ERR_PACK_HEAD = -1, EXIO_ERR_DATALEN = -4, EXIO_ERR_CRC = -6 };

// Command and push codes the controller uses.
enum ExioCommand : int {
    EXIO_CMD_REBOOT = 3,
    EXIO_CMD_CAN_BAUD = 17,
    EXIO_CMD_CAN_WRITE = 19,
    EXIO_CMD_CAN_REPORT = 24,
    EXIO_CMD_READ_DI = 32,
    EXIO_CMD_DI_REPORT_BYTE = 40,
    EXIO_CMD_DI_REPORT_WORD = 41,
    EXIO_CMD_DI_REPORT_MASK = 42,
    EXIO_CMD_READ_DO = 48,
    EXIO_CMD_WRITE_DO_ALL = 49,
    EXIO_CMD_WRITE_DO = 50,
    EXIO_CMD_READ_AI = 64,
    EXIO_CMD_AI_REPORT_BYTE = 72,
    EXIO_CMD_AI_REPORT_WORD = 73,
    EXIO_CMD_AI_REPORT_MASK = 74,
    EXIO_CMD_AI_REPORT_CHANNEL = 75,
    EXIO_CMD_READ_AO = 80,
    EXIO_CMD_WRITE_AO_ALL = 81,
    EXIO_CMD_WRITE_AO = 82,
    EXIO_CMD_READ_COUNTERS = 112,
    EXIO_CMD_COUNTER_CLEAR = 113,
    EXIO_CMD_COUNTER_REPORT_BYTE = 120,
    EXIO_CMD_COUNTER_REPORT_WORD = 121,
    EXIO_CMD_COUNTER_REPORT_MASK = 122,
    EXIO_CMD_COUNTER_REPORT_CHANNEL = 123,
    EXIO_PUSH_DI = 256,
    EXIO_PUSH_CAN = 257,
    EXIO_PUSH_AI = 258,
    EXIO_PUSH_COUNTERS = 259,
    EXIO_PUSH_264 = 264,
};

// The connection to the box. Sends come from any task: one mutex keeps packets whole, and a
// send loops until every byte is out. The receive task is the only reader.
class ExioTcpClient {
public:
    ExioTcpClient() = default;
    ~ExioTcpClient();
    ExioTcpClient(const ExioTcpClient&) = delete;
    ExioTcpClient& operator=(const ExioTcpClient&) = delete;

    // 1 connected, 0 failed (texts on standard error and in the log).
    int setup(const std::string& host, int port, int timeoutMs = EXIO_CONNECT_TIMEOUT_MS);
    // The last address again; 1 connected.
    int reconnect(int timeoutMs = EXIO_CONNECT_TIMEOUT_MS);
    // 1 sent, 0 no socket or error.
    int send(const void* data, int length);
    // 1 readable, 0 time-out, -1 error or no socket.
    int waitReadable(int timeoutMs = 100);
    // Bytes received, 0 at end of stream, -1 on error.
    int receive(void* buffer, int length);
    void close();
    bool connected() const { return m_socket.load() >= 0; }
    // Whether setup ever resolved an address (a reconnect needs one).
    bool hasServer() const { return m_hasServer; }

private:
    std::atomic<int> m_socket{-1};
    std::mutex m_sendMutex;
    sockaddr_in m_server{};
    bool m_hasServer = false;
};

ExioTcpClient& exioClient();

// The box's TCP port, 5005; tests of the start-up move it off the fixed port.
int exioTcpPort();
void setExioTcpPort(int port);

// Logs "尝试连接exio网络通讯" and connects to the box address ("IO"."exio"."address"): 1
// connected, 0 not (also without an address, which is not tried).
int tcp_client_init();

// Writes the packet of command with length field L (2 + data bytes) into out (1024 bytes);
// the packet's size, 0 for L outside 2..1018.
int exio_pack_build(int command, int length, const uint8_t* data, uint8_t* out);
// Builds and sends; 1 sent.
int exio_send_cmd(int command, int length, const uint8_t* data);
// 0 valid, else EXIO_ERR_* (text on standard output). size is the bytes at hand: a length
// field that runs past them or past 1024 bytes is EXIO_ERR_DATALEN.
int pack_valid_check(const uint8_t* packet, int size);
// -1 head not 0x20 0x20; 1 CAN frame push; 2 input push; 0 otherwise.
int exio_pack_kind(const uint8_t* packet);
// Waits up to 100 ms, receives up to n bytes and validates them as one packet: the byte
// count, or -1. For exchanges before the receive task runs.
int exio_recv_pack(uint8_t* buffer, int n = EXIO_PACK_MAX);
// Takes one packet from the ring: 1 taken (command, data bytes and their count out; data
// holds 1016 bytes), 0 incomplete (nothing taken), -1 bytes dropped (garbage, a length field
// outside 2..1018 or a bad CRC; resynchronises by one byte, a bad CRC drops the packet).
int exio_pack_cut(CycleBuffer& ring, int& command, int& dataLength, uint8_t* data);

// Acts on one packet (dataLength bytes of data after the command).
void handle_push_cmd(ExioImage& image, int command, int dataLength, const uint8_t* data);
// Appends one received chunk to the ring and dispatches every whole packet in it.
void exio_feed_chunk(CycleBuffer& ring, ExioImage& image, const uint8_t* chunk, int length);

// Starts task "Task_IO_EXIO_Recv" on the image, waits 1000 ms and sends the start settings.
void exio_start_recv_data_task(ExioImage* image);
// The 23 packets that read the box's state and set how it reports.
void exio_send_start_settings();
// Command 3 with the data byte 1; sent just before the controller reboots.
void exio_notify_reboot();
// The receive task's body: receive, cut, dispatch; after the box closed the connection it
// reconnects with a growing pause (1 s up to 30 s) and sends the start settings again.
// Returns only when stop is set (tests).
void exioReceiveLoop(ExioImage& image, const std::atomic<bool>* stop);
// Ends the task started by exio_start_recv_data_task and waits until it has left (tests).
void exio_stop_recv_data_task();
