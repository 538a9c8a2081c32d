#pragma once
// The Modbus protocol engine: framing, sending, receiving and checking of Modbus messages over
// RTU (slave address, CRC-16) and TCP (MBAP header), as client of a device and as server that
// answers from a register image. Failures return -1 and leave the reason in errno: system
// numbers, or MODBUS_ERROR_BASE + n for the engine's own (modbus_strerror gives the text).
//
// Thread use: a context is used by one thread at a time. The register image is shared: every
// register or bit is one relaxed atomic load or store, so other tasks read and write it while
// the server thread answers from it.
#include <sys/time.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

constexpr int MODBUS_ERROR_BASE = 112345678;
enum ModbusError : int {
    EMBXILFUN = MODBUS_ERROR_BASE + 1,
    EMBXILADD,
    EMBXILVAL,
    EMBXSFAIL,
    EMBXACK,
    EMBXSBUSY,
    EMBXNACK,
    EMBXMEMPAR,
    EMBXGPATH = MODBUS_ERROR_BASE + 10,
    EMBXGTAR,
    EMBBADCRC,
    EMBBADDATA,
    EMBBADEXC,
    EMBMDATA = MODBUS_ERROR_BASE + 16,
};

constexpr int MODBUS_RTU_MAX_ADU_LENGTH = 256;
constexpr int MODBUS_TCP_MAX_ADU_LENGTH = 260;
constexpr int MODBUS_MAX_READ_BITS = 2000;
constexpr int MODBUS_MAX_WRITE_BITS = 1968;
constexpr int MODBUS_MAX_READ_REGISTERS = 125;
constexpr int MODBUS_MAX_WRITE_REGISTERS = 123;
constexpr int MODBUS_MAX_WR_WRITE_REGISTERS = 121;
constexpr int MODBUS_MAX_WR_READ_REGISTERS = 125;
constexpr int MODBUS_TCP_SLAVE = 255;
constexpr int MODBUS_BROADCAST_ADDRESS = 0;
constexpr int MODBUS_MAX_PDU_LENGTH = 253;
constexpr int MODBUS_TCP_DEFAULT_SERVICE_PORT = 502;

// Flags of modbus_set_error_recovery.
constexpr int MODBUS_ERROR_RECOVERY_NONE = 0;
constexpr int MODBUS_ERROR_RECOVERY_LINK = 2;  // a lost connection is made again
constexpr int MODBUS_ERROR_RECOVERY_PROTOCOL = 4;  // the input after an invalid response is discarded

// Transport table; one constant instance per transport.
struct ModbusBackend {
    int kind;  // 0 RTU, 1 TCP
    int headerLength;  // bytes before the function code
    int checksumLength;
    int maxAduLength;
};

struct ModbusContext {
    int slave = -1;
    int s = -1;  // descriptor: serial device or socket
    bool debug = false;
    int errorRecovery = 0;
    timeval responseTimeout{0, 500000};
    timeval byteTimeout{0, 500000};
    const ModbusBackend* backend = nullptr;
    // RTU
    std::string device;
    int baud = 0;
    uint8_t dataBits = 8;
    uint8_t stopBits = 1;
    char parity = 'N';
    termios savedTios{};
    int serialMode = 0;
    // TCP
    int port = 0;
    std::string ip;
    // TCP through address resolution (modbus_new_tcp_pi): node and service instead of ip and port.
    bool resolve = false;
    std::string node;
    std::string service;
    // TCP: bytes received and not yet taken into a message. A master may send its next
    // requests before the reply: they are taken from here without another read.
    std::array<uint8_t, 4 * MODBUS_TCP_MAX_ADU_LENGTH> input{};
    int inputStart = 0;
    int inputEnd = 0;
};

// The server's register image. Coils and discrete inputs are one byte (0 or 1) per bit.
struct ModbusMapping {
    int nbBits = 0;
    int nbInputBits = 0;
    int nbInputRegisters = 0;
    int nbRegisters = 0;
    std::unique_ptr<std::atomic<uint8_t>[]> tabBits;
    std::unique_ptr<std::atomic<uint8_t>[]> tabInputBits;
    std::unique_ptr<std::atomic<uint16_t>[]> tabInputRegisters;
    std::unique_ptr<std::atomic<uint16_t>[]> tabRegisters;
    // Holding-register writes (functions 6, 16 and 23) whose range (protocol address, count) this
    // refuses get exception 2 and change nothing; unset, every holding register takes writes. Set
    // before the server answers, called on the server's thread.
    std::function<bool(int address, int count)> acceptsWrite;
};

// Zero-filled; null when memory runs out.
ModbusMapping* modbus_mapping_new(int bits, int inputBits, int registers, int inputRegisters);
void modbus_mapping_free(ModbusMapping* map);

// Null (text on standard error, or errno EINVAL for a bad parity) when the device is empty
// or longer than 15 characters.
ModbusContext* modbus_new_rtu(const char* device, int baud, char parity, int dataBits, int stopBits);
// Slave 255; null when the address text is empty or longer than 15 characters.
ModbusContext* modbus_new_tcp(const char* ip, int port);
// Slave 255, connecting to and listening on what node (a name or an IPv4 or IPv6 address, at
// most 1024 characters; empty or null: any address to listen on, the loopback to connect to)
// and service (a port number or name, at most 31 characters; empty or null: "502") resolve to.
ModbusContext* modbus_new_tcp_pi(const char* node, const char* service);
void modbus_free(ModbusContext* ctx);

int modbus_set_slave(ModbusContext* ctx, int slave);
int modbus_set_response_timeout(ModbusContext* ctx, uint32_t sec, uint32_t usec);
int modbus_set_byte_timeout(ModbusContext* ctx, uint32_t sec, uint32_t usec);
int modbus_get_response_timeout(const ModbusContext* ctx, uint32_t* sec, uint32_t* usec);
int modbus_get_byte_timeout(const ModbusContext* ctx, uint32_t* sec, uint32_t* usec);
int modbus_set_debug(ModbusContext* ctx, bool on);
// MODBUS_ERROR_RECOVERY_* flags, or-ed; others fail with EINVAL.
int modbus_set_error_recovery(ModbusContext* ctx, int flags);
int modbus_set_socket(ModbusContext* ctx, int s);
int modbus_get_socket(const ModbusContext* ctx);
int modbus_get_header_length(const ModbusContext* ctx);
// RTU: the serial mode (0, plain RS-232 handling); -1 with EINVAL for TCP. Setting it always
// fails with EINVAL: the line driver's mode is not switched by this engine.
int modbus_rtu_get_serial_mode(const ModbusContext* ctx);
int modbus_rtu_set_serial_mode(ModbusContext* ctx, int mode);

// Client: TCP gives up after 20 ms; RTU opens and configures the serial device.
int modbus_connect(ModbusContext* ctx);
void modbus_close(ModbusContext* ctx);
// Discards pending input; the number of bytes discarded or -1.
int modbus_flush(ModbusContext* ctx);

// Client requests; protocol (0-based) addresses. Reads return the count read.
int modbus_read_bits(ModbusContext* ctx, int addr, int nb, uint8_t* dest);
int modbus_read_input_bits(ModbusContext* ctx, int addr, int nb, uint8_t* dest);
int modbus_read_registers(ModbusContext* ctx, int addr, int nb, uint16_t* dest);
int modbus_read_input_registers(ModbusContext* ctx, int addr, int nb, uint16_t* dest);
int modbus_write_bit(ModbusContext* ctx, int addr, int status);
int modbus_write_register(ModbusContext* ctx, int addr, uint16_t value);
int modbus_write_bits(ModbusContext* ctx, int addr, int nb, const uint8_t* src);
int modbus_write_registers(ModbusContext* ctx, int addr, int nb, const uint16_t* src);
int modbus_write_and_read_registers(ModbusContext* ctx, int writeAddr, int writeNb, const uint16_t* src, int readAddr,
                                    int readNb, uint16_t* dest);
// Function 17: the byte count of the answer; its first maxDest bytes go to dest.
int modbus_report_slave_id(ModbusContext* ctx, int maxDest, uint8_t* dest);
// raw is the slave or unit id, the function code and its data; the transport's header and
// checksum are added. Bytes sent, or -1 (EINVAL for fewer than 2 or more than
// MODBUS_MAX_PDU_LENGTH + 1 bytes).
int modbus_send_raw_request(ModbusContext* ctx, const uint8_t* raw, int rawLength);
// One response into rsp (at least MODBUS_TCP_MAX_ADU_LENGTH bytes), unchecked against any
// request: its length, or -1.
int modbus_receive_confirmation(ModbusContext* ctx, uint8_t* rsp);

// Server (TCP): a listening socket bound to the context's address ("0.0.0.0" = all) and port.
int modbus_tcp_listen(ModbusContext* ctx, int backlog);
// The accepted socket, which becomes the context's descriptor; on failure -1 and the listening
// socket is closed and set to 0.
int modbus_tcp_accept(ModbusContext* ctx, int* listenSocket);
// The same for a context of modbus_new_tcp_pi: the first resolved address that binds.
int modbus_tcp_pi_listen(ModbusContext* ctx, int backlog);
int modbus_tcp_pi_accept(ModbusContext* ctx, int* listenSocket);
// One complete request into req (at least MODBUS_TCP_MAX_ADU_LENGTH bytes): its length, or -1.
// The first byte is awaited for at most the response time-out (ETIMEDOUT).
int modbus_receive(ModbusContext* ctx, uint8_t* req);
// TCP server without waiting: one complete request from the bytes that have arrived (with
// mayRead, one read of the socket when those buffered do not hold one): its length, 0 while none
// is complete (the bytes stay for the next call), -1 when the peer has closed (ECONNRESET), the
// read failed or the header gives a length no request has (EMBBADDATA, the buffered bytes dropped).
int modbus_tcp_take_request(ModbusContext* ctx, uint8_t* req, bool mayRead = true);
// Bytes sent, 0 when the request was not for this server, -1 on error.
int modbus_reply(ModbusContext* ctx, const uint8_t* req, int reqLength, ModbusMapping* map);
int modbus_reply_exception(ModbusContext* ctx, const uint8_t* req, unsigned exceptionCode);

const char* modbus_strerror(int errnum);

// Bit and float helpers.
void modbus_set_float(float f, uint16_t* dest);
float modbus_get_float(const uint16_t* src);
void modbus_set_bits_from_byte(uint8_t* dest, int idx, uint8_t value);
void modbus_set_bits_from_bytes(uint8_t* dest, int idx, unsigned nbBits, const uint8_t* tab);
uint8_t modbus_get_byte_from_bits(const uint8_t* src, int idx, unsigned nbBits);

// CRC-16 of Modbus RTU (polynomial 0xA001, initial 0xFFFF); the low byte goes first on the line.
uint16_t modbusCrc16(const uint8_t* data, size_t length);

// Tests: the next TCP transaction id without taking it.
int modbusPeekTransactionId();
