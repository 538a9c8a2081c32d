/*
 * Connects to a network IO box over TCP and keeps an image of its channels in atomics. The receive
 * loop gathers bytes in a ring buffer, exio_pack_cut takes checked packets out of it, and
 * handle_push_cmd stores their values in the image; the getters read that image and never wait for
 * the network. Setters send a command and update the image at once, without waiting for the
 * answer. tcp_client_init has to supply the address before the loop can reconnect, and the start
 * settings are sent again after each successful reconnect.
 */
#include "io/exio.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/controller_state.h"
#include "foundation/io/checksum.h"
#include "foundation/io/cycle_buffer.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "foundation/util/text_util.h"
#include "io/exio_cmd.h"
#include "io/exio_image.h"
#include "io/steady_ms.h"

namespace {

// A changed port counts from the next tcp_client_init on; reconnect keeps using the port stored in
// the client.
std::atomic<int> g_port{EXIO_TCP_PORT};

// Cleared by the start function, set by the stop function and polled by the receive loop.
std::atomic<bool> g_stopTask{false};
// Set before the task is created and cleared by the task as its last act, so the stop function can
// wait on it.
std::atomic<bool> g_taskRunning{false};

// The waits between attempts run 1, 2, 4, 8 and 16 s and then stay at 30 s, until a connection
// succeeds.
constexpr int kBackoffFirstMs = 1000;
constexpr int kBackoffMaxMs = 30000;

// Numbers in packets have the low byte first: 0x34 0x12 is 0x1234.
uint16_t word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Each byte is widened to unsigned before its shift, as a top byte of 0x80 or more shifted by 24
// would not fit a signed int.
uint32_t dword(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void putWord(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

// Milliseconds left of a deadline on the monotonic clock, at least 0.
int msLeft(int64_t deadline)
{
    // A negative timeout makes poll wait without end, so a deadline already passed must yield 0.
    const int64_t left = deadline - monotonicMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Answers to read commands begin with a status word that must be 1, low byte first; pushed packets
// have none and skip this test. The length is checked before the bytes are touched.
bool statusOk(int dataLength, const uint8_t* data)
{
    if (dataLength >= 2 && data[0] == 0x01 && data[1] == 0x00) return true;
    std::printf("pack_valid_check  EXIO_ERR_DATA \n");
    return false;
}

// Longer data than needed is accepted and the surplus ignored.
bool longEnough(int dataLength, int needed)
{
    if (dataLength >= needed) return true;
    std::printf("pack_valid_check  EXIO_ERR_DATALEN \n");
    return false;
}

// Bits are packed lowest first: channel 10 is bit 2 of byte 1. The caller must already have
// checked that the packed bytes cover count channels.
void storeBits(std::atomic<uint8_t>* out, int count, const uint8_t* packed)
{
    for (int i = 0; i < count; ++i) out[i].store((packed[i / 8] >> (i % 8)) & 1, std::memory_order_relaxed);
}

// Takes four bytes per channel, so count channels need 4 x count bytes, which the caller has to
// check.
void storeVolts(std::atomic<double>* out, int count, const uint8_t* raw)
{
    for (int i = 0; i < count; ++i) out[i].store(exioRawToVolts(dword(raw + 4 * i)), std::memory_order_relaxed);
}

void storeCounters(ExioImage& image, const uint8_t* raw)
{
    // The 32 bits are taken as signed, so 0xFFFFFFFF is stored as -1.
    for (int i = 0; i < EXIO_COUNTER_NUM; ++i)
        image.counter[i].store(static_cast<int32_t>(dword(raw + 4 * i)), std::memory_order_relaxed);
}

// A CAN frame record: format byte, dword identifier, length byte, data.
void receiveCanFrame(ExioImage& image, int dataLength, const uint8_t* data)
{
    // Format, identifier and length take 1 + 4 + 1 = 6 bytes, which must be present before the
    // length byte is read.
    if (!longEnough(dataLength, 6)) return;
    const int32_t id = static_cast<int32_t>(dword(data + 1));
    int n = data[5];
    // The length byte comes from the network, so it is limited twice: to the room in the image and
    // to the bytes received. With 10 bytes of data, at most four are copied, whatever the length
    // byte says.
    if (n > EXIO_CAN_BYTES) n = EXIO_CAN_BYTES;
    if (n > dataLength - 6) n = dataLength - 6;
    // Frames with an identifier other than the one set by exio_can_set_id change neither the data
    // nor the count.
    if (id != image.canRecvId.load(std::memory_order_relaxed)) return;
    for (int i = 0; i < n; ++i) image.canData[i].store(data[6 + i], std::memory_order_relaxed);
    // The count lets a caller notice a new frame even when its bytes equal those of the last one.
    image.canRecvCount.fetch_add(1, std::memory_order_relaxed);
}

void* recvTaskEntry(void* arg)
{
    exioReceiveLoop(*static_cast<ExioImage*>(arg), &g_stopTask);
    g_taskRunning = false;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- connection

ExioTcpClient::~ExioTcpClient() { close(); }

// Resolves the host, remembers the address and connects within timeoutMs; gives 1 when connected
// and 0 on failure. The timeout covers the connection wait alone, not a name lookup.
int ExioTcpClient::setup(const std::string& host, int port, int timeoutMs)
{
    int fd = m_socket.load();
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) std::printf("Could not create socket");
    }
    in_addr address{};
    // A dotted address is converted directly; the resolver is asked for anything else.
    if (::inet_pton(AF_INET, host.c_str(), &address) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) {
            std::fprintf(stderr, "gethostbyname: no address for %s\n", host.c_str());
            std::printf("Failed to resolve hostname\n");
            if (fd >= 0) ::close(fd);
            return 0;
        }
        // The hints ask for AF_INET, which is what makes this cast valid; the first address found
        // is used.
        address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
        ::freeaddrinfo(found);
    }
    m_server = sockaddr_in{};
    m_server.sin_family = AF_INET;
    m_server.sin_addr = address;
    m_server.sin_port = htons(static_cast<uint16_t>(port));
    // Set before the connection is tried, so a box that is switched off at startup can still be
    // reached later through reconnect.
    m_hasServer = true;
    if (fd < 0) return 0;

    // The flags are kept so that blocking mode can be restored after the connection.
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        std::fprintf(stderr, "Get flags error:%s\n", textutil::systemErrorText(errno).c_str());
        ::close(fd);
        return 0;
    }
    // In non-blocking mode connect returns at once, so the wait is bounded by timeoutMs and not by
    // the system's own limit.
    if (::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        std::fprintf(stderr, "Set flags error:%s\n", textutil::systemErrorText(errno).c_str());
        ::close(fd);
        return 0;
    }
    const int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&m_server), sizeof m_server);
    log_i("socket", "connectRc=%d.", rc);
    if (rc != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; the outcome is then awaited
        // with poll.
        if (errno != EINPROGRESS) {
            std::fprintf(stderr, "connect failed. Error: %s\n", textutil::systemErrorText(errno).c_str());
            ::close(fd);
            return 0;
        }
        log_i("socket", "Doing connection.");
        pollfd p = {fd, POLLIN | POLLOUT, 0};
        // The deadline is fixed once, so a poll interrupted by a signal resumes with the time left
        // instead of the full timeout.
        const int64_t deadline = monotonicMs() + timeoutMs;
        int ready;
        do {
            ready = ::poll(&p, 1, msLeft(deadline));
        } while (ready < 0 && errno == EINTR);
        log_i("socket", "connectRc is: %d\n", ready);
        if (ready < 0) {
            // The text is fetched before the output calls, which may change errno.
            const std::string why = textutil::systemErrorText(errno);
            std::fprintf(stderr, "connect error:%s\n", why.c_str());
            log_e("socket", "connect error:%s\n", why.c_str());
            ::close(fd);
            return 0;
        }
        if (ready == 0) {
            std::fprintf(stderr, "Connect timeout.\n");
            log_e("socket", "Connect timeout.\n");
            ::close(fd);
            return 0;
        }
        // Being writable does not prove success: a refused connection also ends the poll, and
        // SO_ERROR tells which it was.
        int error = 0;
        socklen_t len = sizeof error;
        if (!(p.revents & POLLOUT) || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
            std::fprintf(stderr, "connect failed. Error: %s\n",
                         textutil::systemErrorText(error ? error : errno).c_str());
            ::close(fd);
            return 0;
        }
    }
    log_i("socket", "Connect success\n");
    // Back to blocking mode, because send and receive treat a would-block error as a failure.
    if (::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        std::fprintf(stderr, "Set flags error:%s\n", textutil::systemErrorText(errno).c_str());
        ::close(fd);
        return 0;
    }
    // Stored last, so the other methods take up a new socket once it is connected and blocking
    // again.
    m_socket = fd;
    return 1;
}

// Uses the stored numeric address, so no name is looked up again. Gives 0 as long as no setup has
// resolved an address.
int ExioTcpClient::reconnect(int timeoutMs)
{
    if (!m_hasServer) return 0;
    char host[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &m_server.sin_addr, host, sizeof host);
    return setup(host, ntohs(m_server.sin_port), timeoutMs);
}

int ExioTcpClient::send(const void* data, int length)
{
    // The lock keeps packets of different threads from mixing in the stream and makes close wait
    // until a running send is done.
    std::lock_guard<std::mutex> lock(m_sendMutex);
    const int fd = m_socket.load();
    if (fd < 0 || length < 0) return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    int sent = 0;
    while (sent < length) {
        // MSG_NOSIGNAL turns a broken connection into an error return, where SIGPIPE would by
        // default end the process. The kernel may take part of the data: if 8 of 12 bytes go out,
        // the next round sends the remaining 4.
        const ssize_t n = ::send(fd, p + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::printf("Send failed : %d\n", length);
            // The socket stays open here; the receive loop closes it when it finds the connection
            // broken.
            return 0;
        }
        sent += static_cast<int>(n);
    }
    return 1;
}

// Gives 1 when a receive will not block, 0 on timeout, and -1 without a connection or on a poll
// error.
int ExioTcpClient::waitReadable(int timeoutMs)
{
    const int fd = m_socket.load();
    if (fd < 0) return -1;
    pollfd p = {fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r <= 0) return r;
    return 1;  // a hang-up or error is readable too: the receive tells it
}

// Gives the number of bytes, 0 when the peer has closed, or -1 on error. TCP keeps no packet
// borders, so the bytes may hold part of a packet or several.
int ExioTcpClient::receive(void* buffer, int length)
{
    const int fd = m_socket.load();
    if (fd < 0) return -1;
    ssize_t n;
    do {
        n = ::recv(fd, buffer, static_cast<size_t>(length), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) std::printf("receive failed!\n");
    return static_cast<int>(n);
}

void ExioTcpClient::close()
{
    std::lock_guard<std::mutex> lock(m_sendMutex);
    // The exchange leaves -1 behind, so a second close does nothing and the descriptor is not
    // closed twice.
    const int fd = m_socket.exchange(-1);
    if (fd >= 0) ::close(fd);
}

ExioTcpClient& exioClient()
{
    // Never destroyed: the receive task may still use it while the process exits.
    static ExioTcpClient* client = new ExioTcpClient;
    return *client;
}

int exioTcpPort() { return g_port.load(); }

void setExioTcpPort(int port) { g_port = port; }

// Gives 0 both without a configured address and after a failed connection; only with an address
// does the client have something to reconnect to.
int tcp_client_init()
{
    const std::string address = StartupStatus::get().ioLayer.exioAddress;
    if (address.empty()) {
        log_i("io", "未配置exio网络IO盒地址,不连接exio");
        return 0;
    }
    log_i("io", "尝试连接exio网络通讯");
    return exioClient().setup(address, exioTcpPort());
}

// ---------------------------------------------------------------- packets

int exio_pack_build(int command, int length, const uint8_t* data, uint8_t* out)
{
    // The length counts the two command bytes plus the data, but not header, length field or CRC.
    // The caller's buffer needs room for length + 6 bytes.
    if (length < EXIO_LEN_MIN || length > EXIO_LEN_MAX || !out) return 0;
    out[0] = out[1] = 0x20;
    putWord(out + 2, static_cast<uint32_t>(length));
    putWord(out + 4, static_cast<uint32_t>(command));
    if (length > 2 && data) std::memcpy(out + 6, data, static_cast<size_t>(length - 2));
    // With two data bytes the length is 4: the CRC covers bytes 0 to 7, goes into bytes 8 and 9
    // with the low byte first, and the packet has 10 bytes.
    const uint16_t crc = crc16Modbus(out, static_cast<uint16_t>(length + 4));
    out[length + 4] = static_cast<uint8_t>(crc & 0xFF);
    out[length + 5] = static_cast<uint8_t>(crc >> 8);
    return length + 6;
}

int exio_send_cmd(int command, int length, const uint8_t* data)
{
    // The packet is built on the caller's stack, so threads can build theirs at the same time and
    // are serialized in the send.
    uint8_t packet[EXIO_PACK_MAX];
    const int n = exio_pack_build(command, length, data, packet);
    return n > 0 ? exioClient().send(packet, n) : 0;
}

int pack_valid_check(const uint8_t* packet, int size)
{
    if (!packet || size < 2 || packet[0] != 0x20 || packet[1] != 0x20) {
        std::printf("pack_valid_check  EXIO_ERR_PACK_HEAD \n");
        return EXIO_ERR_PACK_HEAD;
    }
    // Two or three bytes are too few for a length field; they count as length 0, which the next
    // test refuses.
    const int length = size >= 4 ? word(packet + 2) : 0;
    // The command alone makes L = 2; a CRC past the bytes at hand or past one packet is
    // never read.
    if (length < 4 || length > EXIO_LEN_MAX || length + 6 > size) {
        std::printf("pack_valid_check  EXIO_ERR_DATALEN \n");
        return EXIO_ERR_DATALEN;
    }
    const uint16_t crc = crc16Modbus(packet, static_cast<uint16_t>(length + 4));
    if (packet[length + 4] != (crc & 0xFF) || packet[length + 5] != (crc >> 8)) {
        std::printf("pack_valid_check  EXIO_ERR_CRC \n");
        return EXIO_ERR_CRC;
    }
    return 0;
}

// Sorts packets into CAN push 1, input push 2 and others 0, with -1 for a wrong header. No size is
// passed, so the caller must supply at least six bytes.
int exio_pack_kind(const uint8_t* packet)
{
    if (!packet || packet[0] != 0x20 || packet[1] != 0x20) return -1;
    const int command = word(packet + 4);
    if (command == EXIO_PUSH_CAN) return 1;
    if (command == EXIO_PUSH_DI) return 2;
    return 0;
}

int exio_recv_pack(uint8_t* buffer, int n)
{
    ExioTcpClient& client = exioClient();
    if (!buffer || n <= 0) return -1;
    if (client.waitReadable(100) < 0) return -1;
    std::memset(buffer, 0, static_cast<size_t>(n));
    const int got = client.receive(buffer, n);
    if (got < 0) return -1;
    // The bytes of one receive are judged as a packet starting at buffer[0]. They come straight
    // from the socket, so the receive loop never sees them.
    if (pack_valid_check(buffer, got) != 0) return -1;
    return got;
}

// Gives 1 with a packet taken out, 0 when more bytes must arrive, and -1 when there are fewer than
// six bytes or something was discarded. The caller's data buffer must hold the largest data part.
int exio_pack_cut(CycleBuffer& ring, int& command, int& dataLength, uint8_t* data)
{
    const int held = ring.getDataLen();
    if (held < 6) return -1;
    uint8_t drop;
    // The bytes are peeked at first, so an incomplete packet stays in the ring for the next call.
    const uint8_t b0 = ring.peekByte(0);
    const uint8_t b1 = ring.peekByte(1);
    if (b0 != 0x20 || b1 != 0x20) {
        std::printf("解析帧头错误  buffer=%x,%x\n", b0, b1);
        // Dropping a single byte lets the search find a header that starts at the very next one.
        ring.read(&drop, 1);
        return -1;
    }
    const int length = ring.peekByte(2) | ring.peekByte(3) << 8;
    // Checked before waiting for the rest: a false length would otherwise hold up the stream until
    // that many bytes had come. It also bounds the copy into packet.
    if (length < EXIO_LEN_MIN || length > EXIO_LEN_MAX) {
        std::printf("pack_valid_check  EXIO_ERR_DATALEN \n");
        ring.read(&drop, 1);
        return -1;
    }
    // A length of 10 needs 16 bytes in the ring; with 12 held, the packet is left alone.
    if (held < length + 6) return 0;
    uint8_t packet[EXIO_PACK_MAX];
    // The packet leaves the ring before its CRC is checked, so a damaged one is discarded whole
    // and the next call starts behind it.
    ring.read(packet, length + 6);
    const uint16_t crc = crc16Modbus(packet, static_cast<uint16_t>(length + 4));
    if (packet[length + 4] != (crc & 0xFF) || packet[length + 5] != (crc >> 8)) {
        std::printf("pack_valid_check  EXIO_ERR_CRC \n");
        return -1;
    }
    command = word(packet + 4);
    dataLength = length - 2;
    std::memcpy(data, packet + 6, static_cast<size_t>(dataLength));
    return 1;
}

// ---------------------------------------------------------------- receive task

void handle_push_cmd(ExioImage& image, int command, int dataLength, const uint8_t* data)
{
    // Answers to read commands carry the status word in front of the values, pushed packets start
    // with the values. That is why the same analog inputs need 10 bytes at data + 2 in one case
    // and 8 bytes at data in the other.
    switch (command) {
    case EXIO_CMD_CAN_BAUD:
    case EXIO_CMD_CAN_WRITE:
    case EXIO_CMD_CAN_REPORT:
    case EXIO_CMD_DI_REPORT_BYTE:
    case EXIO_CMD_DI_REPORT_WORD:
    case EXIO_CMD_DI_REPORT_MASK:
    case EXIO_CMD_WRITE_DO_ALL:
    case EXIO_CMD_WRITE_DO:
    case EXIO_CMD_AI_REPORT_BYTE:
    case EXIO_CMD_AI_REPORT_WORD:
    case EXIO_CMD_AI_REPORT_MASK:
    case EXIO_CMD_AI_REPORT_CHANNEL:
    case EXIO_CMD_WRITE_AO_ALL:
    case EXIO_CMD_WRITE_AO:
    case EXIO_CMD_COUNTER_CLEAR:
    case EXIO_CMD_COUNTER_REPORT_BYTE:
    case EXIO_CMD_COUNTER_REPORT_WORD:
    case EXIO_CMD_COUNTER_REPORT_MASK:
    case EXIO_CMD_COUNTER_REPORT_CHANNEL:
    case EXIO_PUSH_264: return;  // answers to settings and writes
    case EXIO_CMD_READ_DI:
        if (statusOk(dataLength, data) && longEnough(dataLength, 4)) storeBits(image.di, EXIO_DI_NUM, data + 2);
        return;
    case EXIO_CMD_READ_DO:
        // Two status bytes and three bytes of packed outputs. The answer overwrites the stored
        // outputs, so the image follows what the box reports.
        if (statusOk(dataLength, data) && longEnough(dataLength, 5)) storeBits(image.dout, EXIO_DO_NUM, data + 2);
        return;
    case EXIO_CMD_READ_AI:
        if (statusOk(dataLength, data) && longEnough(dataLength, 10)) storeVolts(image.ai, EXIO_AI_NUM, data + 2);
        return;
    case EXIO_CMD_READ_AO:
        if (statusOk(dataLength, data) && longEnough(dataLength, 18)) storeVolts(image.ao, EXIO_AO_NUM, data + 2);
        return;
    case EXIO_CMD_READ_COUNTERS:
        if (statusOk(dataLength, data) && longEnough(dataLength, 18)) storeCounters(image, data + 2);
        return;
    case EXIO_PUSH_DI:
        if (longEnough(dataLength, 2)) storeBits(image.di, EXIO_DI_NUM, data);
        return;
    case EXIO_PUSH_CAN: receiveCanFrame(image, dataLength, data); return;
    case EXIO_PUSH_AI:
        if (longEnough(dataLength, 8)) storeVolts(image.ai, EXIO_AI_NUM, data);
        return;
    case EXIO_PUSH_COUNTERS:
        if (longEnough(dataLength, 16)) storeCounters(image, data);
        return;
    default:
        // The packet is already out of the ring, so an unknown command is logged and the stream
        // goes on.
        std::printf("unkonw push msg! (0x%x)\n", static_cast<unsigned>(command));
        log_i("io", "unkonw push msg! (0x%x)\n", static_cast<unsigned>(command));
        return;
    }
}

void exio_feed_chunk(CycleBuffer& ring, ExioImage& image, const uint8_t* chunk, int length)
{
    // Without a chunk, the bytes already held are still processed.
    if (chunk && length > 0) ring.write(chunk, length);
    uint8_t data[EXIO_PACK_MAX];
    // Must match the six-byte minimum of exio_pack_cut. From six bytes on, a result of -1 has
    // always removed at least one byte, so the loop ends; below six it would remove nothing and
    // spin.
    while (ring.getDataLen() > 5) {
        int command = 0;
        int dataLength = 0;
        const int r = exio_pack_cut(ring, command, dataLength, data);
        if (r == 0) return;
        if (r == 1) handle_push_cmd(image, command, dataLength, data);
    }
}

void exioReceiveLoop(ExioImage& image, const std::atomic<bool>* stop)
{
    CycleBuffer ring(EXIO_RING_SIZE);
    std::printf("handle_push_data----------------\n");
    ExioTcpClient& client = exioClient();
    uint8_t chunk[EXIO_PACK_MAX];
    int backoffMs = kBackoffFirstMs;
    // With a null stop pointer the loop never ends.
    while (!(stop && stop->load())) {
        if (!client.connected()) {
            // The box closed the link: wait, in slices so that a stop is seen, then try again.
            log_w("io", "exio网络IO盒连接断开,%d ms后重新连接", backoffMs);
            const int64_t until = monotonicMs() + backoffMs;
            while (!(stop && stop->load()) && monotonicMs() < until) sleepMs(50);
            if (stop && stop->load()) break;
            // Doubled before the attempt, so a failure already finds the longer wait: 16000
            // becomes 32000 and is cut to 30000.
            backoffMs = backoffMs * 2 > kBackoffMaxMs ? kBackoffMaxMs : backoffMs * 2;
            if (client.reconnect() == 1) {
                log_i("io", "exio网络IO盒已重新连接");
                backoffMs = kBackoffFirstMs;
                // Half a packet from the old connection would otherwise be joined to the first
                // bytes of the new one.
                ring.clear();
                // Asks for the current values and the reports again on the new connection.
                exio_send_start_settings();
            }
            continue;
        }
        // The short wait brings the loop back to its stop test at least about every 100 ms while
        // the line is quiet.
        const int ready = client.waitReadable(100);
        if (ready == 0) continue;
        const int n = ready > 0 ? client.receive(chunk, sizeof chunk) : -1;
        // 0 means the box has closed and a negative result is an error; both close the socket, so
        // the next round enters the reconnect branch.
        if (n <= 0) {
            client.close();
            continue;
        }
        exio_feed_chunk(ring, image, chunk, n);
    }
}

// The image is used by the task for as long as it runs, so it must outlive it. The call blocks for
// a second before the settings are sent.
void exio_start_recv_data_task(ExioImage* image)
{
    log_i("io", "启动exio数据接收任务");
    g_stopTask = false;
    // Set before createTask, because a task that ended quickly could otherwise clear the flag
    // before it was set.
    g_taskRunning = true;
    if (!createTask(TaskInfos::Task_IO_EXIO_Recv, recvTaskEntry, image)) g_taskRunning = false;
    sleepMs(1000);
    exio_send_start_settings();
}

void exio_stop_recv_data_task()
{
    g_stopTask = true;
    // Waits at most 400 x 10 ms = 4 s and returns sooner when the task clears its flag.
    for (int i = 0; i < 400 && g_taskRunning.load(); ++i) sleepMs(10);
}

// The answers to the read requests come back through the receive loop and fill the image. As this
// also runs after a reconnect, the counter clear commands are sent again then.
void exio_send_start_settings()
{
    exio_cmd_do_read_send();
    exio_cmd_di_read_send();
    exio_cmd_di_report_mask_send(0xFFFFFFFFu);
    exio_cmd_di_report_word_send(1);
    exio_cmd_di_report_byte_send(1);
    exio_cmd_ai_read_send();
    exio_cmd_ai_report_mask_send(0xFFFF);
    exio_cmd_ai_report_word_send(1);
    exio_cmd_ai_report_channel_send(1, 4);
    exio_cmd_ai_report_channel_send(2, 4);
    exio_cmd_ai_report_byte_send(1);
    exio_cmd_ao_read_send();
    exio_cmd_counter_read_send();
    for (uint16_t c = 1; c <= 4; ++c) exio_cmd_counter_clear_send(c);
    exio_cmd_counter_report_mask_send(0xFFFF);
    exio_cmd_counter_report_word_send(1);
    exio_cmd_counter_report_channel_send(1, 1);
    exio_cmd_counter_report_channel_send(2, 1);
    exio_cmd_counter_report_byte_send(1);
    exio_cmd_can_report_send(1);
}

void exio_notify_reboot() { exio_cmd_reboot_send(1); }

// ---------------------------------------------------------------- image operations

namespace {

// The functions below use this object directly, so received data reaches them when the receive
// task was started with exioImage().
ExioImage g_image;

bool inRange(int channel, int count) { return channel >= 0 && channel < count; }

// Packs in the order storeBits unpacks: outputs 0 and 9 on give the bytes 0x01, 0x02, 0, 0. The
// bytes are cleared first because the bits are ORed in.
void packOutputs(const ExioImage& image, uint8_t packed[4])
{
    std::memset(packed, 0, 4);
    for (int i = 0; i < EXIO_DO_NUM; ++i)
        if (image.dout[i].load(std::memory_order_relaxed)) packed[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
}

}  // namespace

ExioImage& exioImage() { return g_image; }

// The CAN identifiers become 0 too, so exio_can_set_id has to be called again before frames are
// matched.
void resetExioImage(ExioImage& image)
{
    for (auto& v : image.di) v = 0;
    for (auto& v : image.dout) v = 0;
    for (auto& v : image.ai) v = 0;
    for (auto& v : image.ao) v = 0;
    for (auto& v : image.counter) v = 0;
    for (auto& v : image.canData) v = 0;
    image.canRecvId = 0;
    image.canSendId = 0;
    image.canRecvCount = 0;
}

// The count 4095 stands for 10 V; 2048 gives about 5.001 V.
double exioRawToVolts(uint32_t raw) { return raw / 4095.0 * 10.0; }

uint32_t exioVoltsToRaw(double volts)
{
    // The fraction of a count is cut off: 5 V gives 2047.5 and is sent as 2047. NaN fails the
    // comparison below and becomes 0.
    const double raw = volts / 10.0 * 4095.0;
    // Outside 0..10 V the box gets the nearest count it can show.
    if (!(raw > 0)) return 0;
    // Tested before the cast, because converting a double beyond the range of uint32_t is
    // undefined.
    if (raw >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(raw);
}

int exio_port_num(int kind)
{
    switch (kind) {
    case 0: return EXIO_DI_NUM;
    case 1: return EXIO_DO_NUM;
    case 2: return EXIO_AI_NUM;
    case 3: return EXIO_AO_NUM;
    default: return 0;
    }
}

// A channel out of range reads as 0, the same as an inactive input.
int exio_get_di(int channel) { return inRange(channel, EXIO_DI_NUM) ? g_image.di[channel].load() : 0; }

int exio_get_do(int channel) { return inRange(channel, EXIO_DO_NUM) ? g_image.dout[channel].load() : 0; }

void exio_set_do(int channel, int value)
{
    if (!inRange(channel, EXIO_DO_NUM)) return;
    // The low byte decides: 256 switches the output off, 257 switches it on.
    const auto state = static_cast<uint8_t>(value & 0xFF);
    exio_cmd_do_write_send(static_cast<uint16_t>(channel), state);
    // Stored without waiting for the box, so exio_get_do shows the new state at once.
    g_image.dout[channel] = state != 0 ? 1 : 0;
}

void exio_set_do_group(int widthCode, int group, int bits)
{
    // Other width codes give a count of 0: no output changes, but the present states are still
    // sent.
    const int n = widthCode == 1 ? 4 : (widthCode == 2 ? 8 : 0);
    for (int i = 0; i < n && group >= 0; ++i) {
        // Width code 2 and group 1 address outputs 8 to 15. Channels past the last output are
        // skipped one by one, so a group reaching over the end still sets those that exist.
        const int64_t c = static_cast<int64_t>(n) * group + i;
        if (c < EXIO_DO_NUM) g_image.dout[c] = (bits >> i) & 1;
    }
    uint8_t packed[4];
    // The command carries the state of every output, so the group must be in the image before
    // packing, and the outputs outside it are sent as the image holds them.
    packOutputs(g_image, packed);
    exio_cmd_do_write_all_send(packed);
}

void exio_set_do_all(const uint8_t packed[4])
{
    exio_cmd_do_write_all_send(packed);
    storeBits(g_image.dout, EXIO_DO_NUM, packed);
}

float exio_get_ai(int channel)
{
    return inRange(channel, EXIO_AI_NUM) ? static_cast<float>(g_image.ai[channel].load()) : 0.0f;
}

void exio_set_ao(int channel, float volts)
{
    if (!inRange(channel, EXIO_AO_NUM)) return;
    // Analog outputs are numbered from 1 in this command, while the digital write above sends the
    // channel from 0.
    exio_cmd_ao_write_send(static_cast<uint16_t>(channel + 1), exioVoltsToRaw(volts));
    // The image keeps the requested volts; a later read answer replaces them with the value
    // computed from counts.
    g_image.ao[channel] = volts;
}

float exio_get_ao(int channel)
{
    return inRange(channel, EXIO_AO_NUM) ? static_cast<float>(g_image.ao[channel].load()) : 0.0f;
}

int exio_get_counter(int index) { return inRange(index, EXIO_COUNTER_NUM) ? g_image.counter[index].load() : 0; }

// Appends to the vector and gives the number of inputs, not the size of the vector.
int exio_read_all_di(std::vector<int>& values)
{
    for (const auto& v : g_image.di) values.push_back(v.load());
    return EXIO_DI_NUM;
}

int exio_read_all_do(std::vector<int>& values)
{
    for (const auto& v : g_image.dout) values.push_back(v.load());
    return EXIO_DO_NUM;
}

int exio_read_all_ai(std::vector<double>& values)
{
    // Passing through float gives the same value that exio_get_ai returns for the channel.
    for (const auto& v : g_image.ai) values.push_back(static_cast<float>(v.load()));
    return EXIO_AI_NUM;
}

int exio_read_all_ao(std::vector<double>& values)
{
    for (const auto& v : g_image.ao) values.push_back(static_cast<float>(v.load()));
    return EXIO_AO_NUM;
}

// The first identifier selects the frames receiveCanFrame keeps, the second is used by
// exio_can_write; set both before exchanging frames.
void exio_can_set_id(int recvId, int sendId)
{
    g_image.canRecvId = recvId;
    g_image.canSendId = sendId;
}

void exio_can_set_baud(int bitRate) { exio_cmd_can_baud_send(static_cast<uint32_t>(bitRate)); }

int exio_can_recv_count() { return g_image.canRecvCount.load(); }

void exio_can_read(uint8_t data[EXIO_CAN_BYTES])
{
    for (int i = 0; i < EXIO_CAN_BYTES; ++i) data[i] = g_image.canData[i].load();
}

void exio_can_write(const uint8_t data[EXIO_CAN_BYTES])
{
    exio_cmd_can_write_send(static_cast<uint32_t>(g_image.canSendId.load()), data);
}

// Changes the image and sends nothing to the box.
void exio_store_do(int channel, int flag)
{
    if (inRange(channel, EXIO_DO_NUM)) g_image.dout[channel] = flag != 0 ? 1 : 0;
}

// Like exio_store_do, this leaves the box alone; exio_set_ao is the call that sends.
void exio_store_ao(int channel, float volts)
{
    if (inRange(channel, EXIO_AO_NUM)) g_image.ao[channel] = volts;
}
