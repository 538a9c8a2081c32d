// The Modbus protocol engine: one core for both transports, the transport differences held in
// the backend table and in a few branches on its kind.
#include "remote/modbus_engine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const ModbusBackend kRtuBackend{0, 1, 2, MODBUS_RTU_MAX_ADU_LENGTH};
const ModbusBackend kTcpBackend{1, 7, 0, MODBUS_TCP_MAX_ADU_LENGTH};

// Shared by every TCP context; the first request carries 1.
std::atomic<unsigned> g_transactionId{0};

constexpr int MAX_MESSAGE_LENGTH = MODBUS_TCP_MAX_ADU_LENGTH;

enum class MsgType { INDICATION, CONFIRMATION };

bool isRtu(const ModbusContext* ctx) { return ctx->backend->kind == 0; }

int fail(int err)
{
    errno = err;
    return -1;
}

// --- headers ---

// The transport header and the function code of a request to slave.
int buildRequestHeader(const ModbusContext* ctx, int slave, int function, uint8_t* req, int& tid)
{
    int pos = 0;
    if (isRtu(ctx)) {
        req[pos++] = static_cast<uint8_t>(slave);
    } else {
        tid = static_cast<int>((g_transactionId.fetch_add(1, std::memory_order_relaxed) + 1) & 0xFFFF);
        req[pos++] = static_cast<uint8_t>(tid >> 8);
        req[pos++] = static_cast<uint8_t>(tid & 0xFF);
        req[pos++] = 0;
        req[pos++] = 0;
        req[pos++] = 0;  // length, set before sending
        req[pos++] = 0;
        req[pos++] = static_cast<uint8_t>(slave);
    }
    req[pos++] = static_cast<uint8_t>(function);
    return pos;
}

int buildRequestBasis(ModbusContext* ctx, int function, int addr, int nb, uint8_t* req, int& tid)
{
    int pos = buildRequestHeader(ctx, ctx->slave, function, req, tid);
    req[pos++] = static_cast<uint8_t>(addr >> 8);
    req[pos++] = static_cast<uint8_t>(addr & 0xFF);
    req[pos++] = static_cast<uint8_t>(nb >> 8);
    req[pos++] = static_cast<uint8_t>(nb & 0xFF);
    return pos;
}

// Response header answering req: slave id (RTU) or the transaction and unit ids (TCP).
int buildResponseBasis(const ModbusContext* ctx, const uint8_t* req, int function, uint8_t* rsp)
{
    int pos = 0;
    if (isRtu(ctx)) {
        rsp[pos++] = req[0];
    } else {
        rsp[pos++] = req[0];
        rsp[pos++] = req[1];
        rsp[pos++] = 0;
        rsp[pos++] = 0;
        rsp[pos++] = 0;
        rsp[pos++] = 0;
        rsp[pos++] = req[6];
    }
    rsp[pos++] = static_cast<uint8_t>(function);
    return pos;
}

int requestTid(const ModbusContext* ctx, const uint8_t* req) { return isRtu(ctx) ? 0 : (req[0] << 8) | req[1]; }

// --- sending ---

int sendMsg(ModbusContext* ctx, uint8_t* msg, int length)
{
    if (isRtu(ctx)) {
        const uint16_t crc = modbusCrc16(msg, static_cast<size_t>(length));
        msg[length++] = static_cast<uint8_t>(crc & 0xFF);
        msg[length++] = static_cast<uint8_t>(crc >> 8);
    } else {
        const int mbap = length - 6;
        msg[4] = static_cast<uint8_t>(mbap >> 8);
        msg[5] = static_cast<uint8_t>(mbap & 0xFF);
    }
    if (ctx->debug) {
        for (int i = 0; i < length; ++i) std::printf("[%.2X]", msg[i]);
        std::printf("\n");
    }
    if (ctx->s < 0) return fail(EBADF);
    const ssize_t rc = isRtu(ctx) ? ::write(ctx->s, msg, static_cast<size_t>(length))
                                  : ::send(ctx->s, msg, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (rc < 0) return -1;
    if (rc != length) return fail(EMBBADDATA);
    return static_cast<int>(rc);
}

// --- receiving ---

// Bytes after the function code that tell the rest of the frame's length.
int computeMetaLength(int function, MsgType type)
{
    if (type == MsgType::INDICATION) {
        if (function <= 6) return 4;
        if (function == 15 || function == 16) return 5;
        if (function == 23) return 9;
        return 0;
    }
    if (function == 5 || function == 6 || function == 15 || function == 16) return 4;
    return 1;
}

int computeDataLength(const ModbusContext* ctx, const uint8_t* msg, MsgType type)
{
    const int h = ctx->backend->headerLength;
    const int function = msg[h];
    int length = 0;
    if (type == MsgType::INDICATION) {
        if (function == 15 || function == 16)
            length = msg[h + 5];
        else if (function == 23)
            length = msg[h + 9];
    } else if ((function >= 1 && function <= 4) || function == 17 || function == 23) {
        length = msg[h + 1];
    }
    return length + ctx->backend->checksumLength;
}

bool waitReadable(int fd, timeval tv)
{
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        const int rc = ::select(fd + 1, &set, nullptr, nullptr, &tv);
        if (rc > 0) return true;
        if (rc == 0) {
            errno = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) return false;
        // Linux has lowered tv by the time waited; go on with the rest.
    }
}

int checkIntegrity(const ModbusContext* ctx, const uint8_t* msg, int length)
{
    if (!isRtu(ctx)) return length;
    if (length < 2) return fail(EMBBADDATA);
    const uint16_t crc = modbusCrc16(msg, static_cast<size_t>(length - 2));
    const uint16_t got = static_cast<uint16_t>(msg[length - 2] | (msg[length - 1] << 8));
    if (crc != got) {
        if (ctx->debug) std::fprintf(stderr, "ERROR CRC received 0x%0X != CRC calculated 0x%0X\n", got, crc);
        return fail(EMBBADCRC);
    }
    return length;
}

void dropInput(ModbusContext* ctx)
{
    ctx->inputStart = 0;
    ctx->inputEnd = 0;
}

// Up to n bytes of the stream into out: a serial line is read for exactly the bytes asked (its
// frames end in silence); a socket's buffered bytes are taken first, and when there are none,
// everything that has arrived is read at once. The bytes given out are consumed either way, so
// a failed message takes from the stream what it took before. 0 after EINTR or EAGAIN.
ssize_t readStream(ModbusContext* ctx, uint8_t* out, int n, timeval tv)
{
    if (isRtu(ctx)) {
        if (!waitReadable(ctx->s, tv)) return -1;
        return ::read(ctx->s, out, static_cast<size_t>(n));
    }
    if (ctx->inputStart == ctx->inputEnd) {
        dropInput(ctx);
        if (!waitReadable(ctx->s, tv)) return -1;
        const ssize_t rc = ::recv(ctx->s, ctx->input.data(), ctx->input.size(), 0);
        if (rc <= 0) return rc;
        ctx->inputEnd = static_cast<int>(rc);
    }
    const int k = std::min(n, ctx->inputEnd - ctx->inputStart);
    std::memcpy(out, ctx->input.data() + ctx->inputStart, static_cast<size_t>(k));
    ctx->inputStart += k;
    return k;
}

// One message in three stages; the first wait is bounded by firstTimeout, each later one by the
// byte time-out. Never writes beyond the transport's largest frame.
int receiveMsg(ModbusContext* ctx, uint8_t* msg, MsgType type, timeval firstTimeout)
{
    if (ctx->s < 0) return fail(EBADF);
    const int h = ctx->backend->headerLength;
    const int maxLength = ctx->backend->maxAduLength;
    enum { FUNCTION, META, DATA } step = FUNCTION;
    int toRead = h + 1;
    int length = 0;
    timeval tv = firstTimeout;
    while (toRead != 0) {
        const ssize_t rc = readStream(ctx, msg + length, toRead, tv);
        if (rc == 0) return fail(ECONNRESET);
        if (rc < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return -1;
        }
        length += static_cast<int>(rc);
        toRead -= static_cast<int>(rc);
        if (toRead == 0) {
            if (step == FUNCTION) {
                toRead = computeMetaLength(msg[h], type);
                step = META;
                if (toRead == 0) {
                    step = DATA;
                    toRead = computeDataLength(ctx, msg, type);
                }
            } else if (step == META) {
                toRead = computeDataLength(ctx, msg, type);
                step = DATA;
            } else {
                break;
            }
            if (length + toRead > maxLength) {
                if (ctx->debug) std::fprintf(stderr, "ERROR The message is too long\n");
                return fail(EMBBADDATA);
            }
        }
        tv = ctx->byteTimeout;
    }
    return checkIntegrity(ctx, msg, length);
}

// Length of a well-formed response to req (checksum included).
int expectedResponseLength(const ModbusContext* ctx, const uint8_t* req)
{
    const int h = ctx->backend->headerLength;
    const int function = req[h];
    int length = 0;
    switch (function) {
    case 1:
    case 2: {
        const int nb = (req[h + 3] << 8) | req[h + 4];
        length = 2 + nb / 8 + ((nb % 8) ? 1 : 0);
        break;
    }
    case 3:
    case 4: length = 2 + 2 * ((req[h + 3] << 8) | req[h + 4]); break;
    case 23: length = 2 + 2 * ((req[h + 3] << 8) | req[h + 4]); break;  // the registers read
    case 7: length = 3; break;
    case 17: return -1;  // any length
    default: length = 5;
    }
    return h + length + ctx->backend->checksumLength;
}

// The quantity of a matching response, or -1 with errno.
int checkConfirmation(const ModbusContext* ctx, const uint8_t* req, const uint8_t* rsp, int rspLength)
{
    const int h = ctx->backend->headerLength;
    const int c = ctx->backend->checksumLength;
    if (!isRtu(ctx) && requestTid(ctx, req) != requestTid(ctx, rsp)) return fail(EMBBADDATA);
    const int expected = expectedResponseLength(ctx, req);
    const int function = rsp[h];
    if (rspLength == expected || expected == -1) {
        if (function != req[h]) return fail(EMBBADDATA);
        int reqNb = 0;
        int rspNb = 0;
        switch (function) {
        case 1:
        case 2:
            reqNb = (req[h + 3] << 8) | req[h + 4];
            reqNb = reqNb / 8 + ((reqNb % 8) ? 1 : 0);
            rspNb = rsp[h + 1];
            break;
        case 3:
        case 4:
            reqNb = (req[h + 3] << 8) | req[h + 4];
            rspNb = rsp[h + 1] / 2;
            break;
        case 23:
            reqNb = (req[h + 3] << 8) | req[h + 4];
            rspNb = rsp[h + 1] / 2;
            break;
        case 15:
        case 16:
            reqNb = (req[h + 3] << 8) | req[h + 4];
            rspNb = (rsp[h + 3] << 8) | rsp[h + 4];
            break;
        case 17: reqNb = rspNb = rsp[h + 1]; break;
        default: reqNb = rspNb = 1;
        }
        if (reqNb != rspNb) return fail(EMBBADDATA);
        return rspNb;
    }
    if (rspLength == h + 2 + c && function == req[h] + 0x80) {
        const int code = rsp[h + 1];
        return fail(code < 12 ? MODBUS_ERROR_BASE + code : EMBBADEXC);
    }
    return fail(EMBBADDATA);
}

bool isLinkError(int err)
{
    return err == EBADF || err == ECONNRESET || err == EPIPE || err == ENOTCONN || err == ECONNREFUSED;
}

// What the recovery flags do after a failed request; errno stays the failure's. A lost link is
// made again (the request is not repeated), an invalid response's rest is discarded.
int recoverFrom(ModbusContext* ctx)
{
    const int err = errno;
    if ((ctx->errorRecovery & MODBUS_ERROR_RECOVERY_LINK) && isLinkError(err)) {
        modbus_close(ctx);
        (void)modbus_connect(ctx);
    } else if ((ctx->errorRecovery & MODBUS_ERROR_RECOVERY_PROTOCOL) && (err == EMBBADDATA || err == EMBBADCRC)) {
        (void)modbus_flush(ctx);
    }
    return fail(err);
}

// The send step; with link recovery a request that finds the link lost is sent once more over
// a new connection. The length of a frame is kept, as sending appends its checksum.
int sendRequest(ModbusContext* ctx, uint8_t* req, int reqLength)
{
    if (sendMsg(ctx, req, reqLength) >= 0) return reqLength;
    if (!(ctx->errorRecovery & MODBUS_ERROR_RECOVERY_LINK) || !isLinkError(errno)) return -1;
    modbus_close(ctx);
    if (modbus_connect(ctx) < 0) return -1;
    return sendMsg(ctx, req, reqLength) < 0 ? -1 : reqLength;
}

// Sends req and receives one checked response into rsp; the quantity or -1.
int exchange(ModbusContext* ctx, uint8_t* req, int reqLength, uint8_t* rsp)
{
    if (sendRequest(ctx, req, reqLength) < 0) return recoverFrom(ctx);
    const int rc = receiveMsg(ctx, rsp, MsgType::CONFIRMATION, ctx->responseTimeout);
    if (rc < 0) return recoverFrom(ctx);
    const int nb = checkConfirmation(ctx, req, rsp, rc);
    return nb < 0 ? recoverFrom(ctx) : nb;
}

double seconds(timeval tv) { return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6; }

timeval fromSeconds(double s)
{
    timeval tv;
    tv.tv_sec = static_cast<time_t>(s);
    tv.tv_usec = static_cast<suseconds_t>((s - static_cast<double>(tv.tv_sec)) * 1e6);
    return tv;
}

// Reads of functions 3 and 4 and 23: a response that does not match is dropped and the rest of
// the response time-out waited for the right one.
int exchangeRead(ModbusContext* ctx, uint8_t* req, int reqLength, uint8_t* rsp)
{
    if (sendRequest(ctx, req, reqLength) < 0) return recoverFrom(ctx);
    double remaining = seconds(ctx->responseTimeout);
    for (;;) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = receiveMsg(ctx, rsp, MsgType::CONFIRMATION, fromSeconds(remaining));
        if (rc < 0) return recoverFrom(ctx);
        const int nb = checkConfirmation(ctx, req, rsp, rc);
        if (nb >= 0) return nb;
        const int err = errno;
        remaining -= std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (remaining <= 0) {
            errno = err;
            return recoverFrom(ctx);
        }
    }
}

int readIoStatus(ModbusContext* ctx, int function, int addr, int nb, uint8_t* dest)
{
    uint8_t req[MAX_MESSAGE_LENGTH];
    uint8_t rsp[MAX_MESSAGE_LENGTH];
    int tid = 0;
    const int len = buildRequestBasis(ctx, function, addr, nb, req, tid);
    if (exchange(ctx, req, len, rsp) < 0) return -1;
    const int h = ctx->backend->headerLength;
    int pos = 0;
    for (int i = 0; i < rsp[h + 1] && pos < nb; ++i) {
        const uint8_t byte = rsp[h + 2 + i];
        for (int bit = 0; bit < 8 && pos < nb; ++bit) dest[pos++] = (byte >> bit) & 1;
    }
    return nb;
}

int readRegisters(ModbusContext* ctx, int function, int addr, int nb, uint16_t* dest)
{
    uint8_t req[MAX_MESSAGE_LENGTH];
    uint8_t rsp[MAX_MESSAGE_LENGTH];
    int tid = 0;
    const int len = buildRequestBasis(ctx, function, addr, nb, req, tid);
    const int rc = exchangeRead(ctx, req, len, rsp);
    if (rc < 0) return -1;
    const int h = ctx->backend->headerLength;
    for (int i = 0; i < rc; ++i) dest[i] = static_cast<uint16_t>((rsp[h + 2 + 2 * i] << 8) | rsp[h + 3 + 2 * i]);
    return rc;
}

int writeSingle(ModbusContext* ctx, int function, int addr, int value)
{
    uint8_t req[MAX_MESSAGE_LENGTH];
    uint8_t rsp[MAX_MESSAGE_LENGTH];
    int tid = 0;
    const int len = buildRequestBasis(ctx, function, addr, value, req, tid);
    return exchange(ctx, req, len, rsp);
}

bool validContext(ModbusContext* ctx)
{
    if (ctx == nullptr) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// --- server side ---

int responseException(const ModbusContext* ctx, const uint8_t* req, int function, int code, uint8_t* rsp)
{
    int len = buildResponseBasis(ctx, req, function + 0x80, rsp);
    rsp[len++] = static_cast<uint8_t>(code);
    return len;
}

bool isForOtherSlave(const ModbusContext* ctx, const uint8_t* req)
{
    if (!isRtu(ctx)) return false;
    return req[0] != ctx->slave && req[0] != MODBUS_BROADCAST_ADDRESS;
}

bool setTcpOptions(int s)
{
    int on = 1;
    if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0) return false;
    int tos = IPTOS_LOWDELAY;
    return ::setsockopt(s, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0;
}

speed_t baudConstant(int baud)
{
    switch (baud) {
    case 110: return B110;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
    }
}

int connectRtu(ModbusContext* ctx)
{
    ctx->s = ::open(ctx->device.c_str(), O_RDWR | O_NOCTTY | O_NDELAY | O_EXCL | O_CLOEXEC);
    if (ctx->s < 0) {
        std::fprintf(stderr, "ERROR Can't open the device %s (%s)\n", ctx->device.c_str(), std::strerror(errno));
        ctx->s = -1;
        return -1;
    }
    ::tcgetattr(ctx->s, &ctx->savedTios);
    termios tios{};
    const speed_t speed = baudConstant(ctx->baud);
    if (::cfsetispeed(&tios, speed) < 0 || ::cfsetospeed(&tios, speed) < 0) {
        ::close(ctx->s);
        ctx->s = -1;
        return -1;
    }
    tios.c_cflag |= (CREAD | CLOCAL);
    tios.c_cflag &= ~CSIZE;
    switch (ctx->dataBits) {
    case 5: tios.c_cflag |= CS5; break;
    case 6: tios.c_cflag |= CS6; break;
    case 7: tios.c_cflag |= CS7; break;
    default: tios.c_cflag |= CS8;
    }
    if (ctx->stopBits == 1)
        tios.c_cflag &= ~CSTOPB;
    else
        tios.c_cflag |= CSTOPB;
    if (ctx->parity == 'N') {
        tios.c_cflag &= ~PARENB;
    } else if (ctx->parity == 'E') {
        tios.c_cflag |= PARENB;
        tios.c_cflag &= ~PARODD;
    } else {
        tios.c_cflag |= PARENB | PARODD;
    }
    tios.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
    if (ctx->parity == 'N')
        tios.c_iflag &= ~INPCK;
    else
        tios.c_iflag |= INPCK;
    tios.c_iflag &= ~(IXON | IXOFF | IXANY);
    tios.c_oflag &= ~OPOST;
    tios.c_cc[VMIN] = 0;
    tios.c_cc[VTIME] = 0;
    if (::tcsetattr(ctx->s, TCSANOW, &tios) < 0) {
        ::close(ctx->s);
        ctx->s = -1;
        return -1;
    }
    ctx->serialMode = 0;
    return 0;
}

// Connects s without blocking and waits at most 20 ms; s is closed on failure.
int connectWithin20ms(int s, const sockaddr* addr, socklen_t addrLength)
{
    const int flags = ::fcntl(s, F_GETFL, 0);
    ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(s, addr, addrLength);
    if (rc < 0 && errno == EINPROGRESS) {
        fd_set rset;
        fd_set wset;
        FD_ZERO(&rset);
        FD_SET(s, &rset);
        wset = rset;
        timeval tv{0, 20000};
        rc = ::select(s + 1, &rset, &wset, nullptr, &tv);
        const bool writable = rc > 0 && FD_ISSET(s, &wset);
        const bool readable = rc > 0 && FD_ISSET(s, &rset);
        int soError = 0;
        socklen_t len = sizeof soError;
        if (writable) ::getsockopt(s, SOL_SOCKET, SO_ERROR, &soError, &len);
        if (rc != 1 || !writable || readable || soError != 0) {
            const int err = rc == 0 ? ETIMEDOUT : (soError != 0 ? soError : ECONNREFUSED);
            ::close(s);
            return fail(err);
        }
    } else if (rc < 0) {
        const int err = errno;
        ::close(s);
        return fail(err);
    }
    ::fcntl(s, F_SETFL, flags & ~O_NONBLOCK);
    return 0;
}

int connectTcp(ModbusContext* ctx)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(ctx->port));
    if (::inet_pton(AF_INET, ctx->ip.c_str(), &addr.sin_addr) != 1) return fail(EINVAL);
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (!setTcpOptions(s)) {
        ::close(s);
        return -1;
    }
    if (connectWithin20ms(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) return -1;
    ctx->s = s;
    return 0;
}

const char* nodeOrNull(const ModbusContext* ctx) { return ctx->node.empty() ? nullptr : ctx->node.c_str(); }

// The addresses of the context's node and service; null with errno on failure.
addrinfo* resolve(const ModbusContext* ctx, bool passive)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(nodeOrNull(ctx), ctx->service.c_str(), &hints, &list);
    if (rc != 0) {
        errno = rc == EAI_SYSTEM ? errno : ECONNREFUSED;
        return nullptr;
    }
    return list;
}

// A socket of the first resolved address that use(s, address) takes (use closes s when it
// fails), or -1 with errno: that of the last failure, noneErr when there was no address.
template <typename Use>
int firstResolvedSocket(const ModbusContext* ctx, bool passive, int noneErr, Use use)
{
    addrinfo* list = resolve(ctx, passive);
    if (list == nullptr) return -1;
    int err = noneErr;
    int s = -1;
    for (const addrinfo* ai = list; ai != nullptr && s < 0; ai = ai->ai_next) {
        s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (s < 0) {
            err = errno;
            continue;
        }
        if (use(s, *ai) < 0) {
            err = errno;
            s = -1;
        }
    }
    ::freeaddrinfo(list);
    return s < 0 ? fail(err) : s;
}

// Each resolved address in turn until one connects.
int connectTcpResolved(ModbusContext* ctx)
{
    const int s = firstResolvedSocket(ctx, false, ECONNREFUSED, [](int fd, const addrinfo& ai) {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (ai.ai_family == AF_INET) {
            int tos = IPTOS_LOWDELAY;
            ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
        }
        return connectWithin20ms(fd, ai.ai_addr, ai.ai_addrlen);
    });
    if (s < 0) return -1;
    ctx->s = s;
    return 0;
}

// Binds s to addr and listens on it; s is closed on failure.
int bindAndListen(int s, const sockaddr* addr, socklen_t addrLength, int backlog)
{
    int on = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0 || ::bind(s, addr, addrLength) < 0 ||
        ::listen(s, backlog) < 0) {
        const int err = errno;
        ::close(s);
        return fail(err);
    }
    return 0;
}

// The next connection on *listenSocket becomes ctx's socket; on failure the listening socket is
// closed and zeroed.
int acceptConnection(ModbusContext* ctx, int* listenSocket)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    dropInput(ctx);
    ctx->s = ::accept4(*listenSocket, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
    if (ctx->s < 0) {
        const int err = errno;
        ::close(*listenSocket);
        *listenSocket = 0;
        ctx->s = -1;
        return fail(err);
    }
    return ctx->s;
}

ModbusContext* newContext(const ModbusBackend* backend)
{
    ModbusContext* ctx = new (std::nothrow) ModbusContext;
    if (ctx == nullptr) return nullptr;
    ctx->backend = backend;
    return ctx;
}

}  // namespace

uint16_t modbusCrc16(const uint8_t* data, size_t length)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

int modbusPeekTransactionId()
{
    return static_cast<int>((g_transactionId.load(std::memory_order_relaxed) + 1) & 0xFFFF);
}

ModbusMapping* modbus_mapping_new(int bits, int inputBits, int registers, int inputRegisters)
{
    ModbusMapping* m = new (std::nothrow) ModbusMapping;
    if (m == nullptr) return nullptr;
    auto bytes = [](int n) {
        return n > 0 ? std::unique_ptr<std::atomic<uint8_t>[]>(new (std::nothrow) std::atomic<uint8_t>[n]()) : nullptr;
    };
    auto words = [](int n) {
        return n > 0 ? std::unique_ptr<std::atomic<uint16_t>[]>(new (std::nothrow) std::atomic<uint16_t>[n]())
                     : nullptr;
    };
    m->tabBits = bytes(bits);
    m->tabInputBits = bytes(inputBits);
    m->tabRegisters = words(registers);
    m->tabInputRegisters = words(inputRegisters);
    if ((bits > 0 && !m->tabBits) || (inputBits > 0 && !m->tabInputBits) || (registers > 0 && !m->tabRegisters) ||
        (inputRegisters > 0 && !m->tabInputRegisters)) {
        delete m;
        errno = ENOMEM;
        return nullptr;
    }
    m->nbBits = bits > 0 ? bits : 0;
    m->nbInputBits = inputBits > 0 ? inputBits : 0;
    m->nbRegisters = registers > 0 ? registers : 0;
    m->nbInputRegisters = inputRegisters > 0 ? inputRegisters : 0;
    return m;
}

void modbus_mapping_free(ModbusMapping* map) { delete map; }

ModbusContext* modbus_new_rtu(const char* device, int baud, char parity, int dataBits, int stopBits)
{
    if (device == nullptr || *device == '\0') {
        std::fprintf(stderr, "The device string is empty\n");
        errno = EINVAL;
        return nullptr;
    }
    if (std::strlen(device) > 15) {
        std::fprintf(stderr, "The device string has been truncated\n");
        errno = EINVAL;
        return nullptr;
    }
    if (parity != 'N' && parity != 'O' && parity != 'E') {
        errno = EINVAL;
        return nullptr;
    }
    ModbusContext* ctx = newContext(&kRtuBackend);
    if (ctx == nullptr) return nullptr;
    ctx->device = device;
    ctx->baud = baud;
    ctx->parity = parity;
    ctx->dataBits = static_cast<uint8_t>(dataBits);
    ctx->stopBits = static_cast<uint8_t>(stopBits);
    return ctx;
}

ModbusContext* modbus_new_tcp(const char* ip, int port)
{
    if (ip == nullptr || *ip == '\0') {
        std::fprintf(stderr, "The IP string is empty\n");
        errno = EINVAL;
        return nullptr;
    }
    if (std::strlen(ip) > 15) {
        std::fprintf(stderr, "The IP string has been truncated\n");
        errno = EINVAL;
        return nullptr;
    }
    ModbusContext* ctx = newContext(&kTcpBackend);
    if (ctx == nullptr) return nullptr;
    ctx->slave = MODBUS_TCP_SLAVE;
    ctx->ip = ip;
    ctx->port = port;
    return ctx;
}

ModbusContext* modbus_new_tcp_pi(const char* node, const char* service)
{
    if (node != nullptr && std::strlen(node) > 1024) {
        std::fprintf(stderr, "The node string has been truncated\n");
        errno = EINVAL;
        return nullptr;
    }
    if (service != nullptr && std::strlen(service) > 31) {
        std::fprintf(stderr, "The service string has been truncated\n");
        errno = EINVAL;
        return nullptr;
    }
    ModbusContext* ctx = newContext(&kTcpBackend);
    if (ctx == nullptr) return nullptr;
    ctx->slave = MODBUS_TCP_SLAVE;
    ctx->resolve = true;
    ctx->node = node ? node : "";
    ctx->service = service && *service ? service : std::to_string(MODBUS_TCP_DEFAULT_SERVICE_PORT);
    return ctx;
}

void modbus_free(ModbusContext* ctx) { delete ctx; }

int modbus_set_slave(ModbusContext* ctx, int slave)
{
    if (!validContext(ctx)) return -1;
    const bool ok = (slave >= 0 && slave <= 247) || (!isRtu(ctx) && slave == MODBUS_TCP_SLAVE);
    if (!ok) return fail(EINVAL);
    ctx->slave = slave;
    return 0;
}

namespace {

int setTimeout(ModbusContext* ctx, timeval ModbusContext::*timeout, uint32_t sec, uint32_t usec)
{
    if (!validContext(ctx) || usec > 999999) return fail(EINVAL);
    ctx->*timeout = {static_cast<time_t>(sec), static_cast<suseconds_t>(usec)};
    return 0;
}

int getTimeout(const ModbusContext* ctx, timeval ModbusContext::*timeout, uint32_t* sec, uint32_t* usec)
{
    if (ctx == nullptr || sec == nullptr || usec == nullptr) return fail(EINVAL);
    *sec = static_cast<uint32_t>((ctx->*timeout).tv_sec);
    *usec = static_cast<uint32_t>((ctx->*timeout).tv_usec);
    return 0;
}

}  // namespace

int modbus_set_response_timeout(ModbusContext* ctx, uint32_t sec, uint32_t usec)
{
    return setTimeout(ctx, &ModbusContext::responseTimeout, sec, usec);
}

int modbus_set_byte_timeout(ModbusContext* ctx, uint32_t sec, uint32_t usec)
{
    return setTimeout(ctx, &ModbusContext::byteTimeout, sec, usec);
}

int modbus_get_response_timeout(const ModbusContext* ctx, uint32_t* sec, uint32_t* usec)
{
    return getTimeout(ctx, &ModbusContext::responseTimeout, sec, usec);
}

int modbus_get_byte_timeout(const ModbusContext* ctx, uint32_t* sec, uint32_t* usec)
{
    return getTimeout(ctx, &ModbusContext::byteTimeout, sec, usec);
}

int modbus_set_error_recovery(ModbusContext* ctx, int flags)
{
    if (!validContext(ctx)) return -1;
    if (flags & ~(MODBUS_ERROR_RECOVERY_LINK | MODBUS_ERROR_RECOVERY_PROTOCOL)) return fail(EINVAL);
    ctx->errorRecovery = flags;
    return 0;
}

int modbus_rtu_get_serial_mode(const ModbusContext* ctx)
{
    if (ctx == nullptr || !isRtu(ctx)) return fail(EINVAL);
    return ctx->serialMode;
}

int modbus_rtu_set_serial_mode(ModbusContext*, int) { return fail(EINVAL); }

int modbus_set_debug(ModbusContext* ctx, bool on)
{
    if (!validContext(ctx)) return -1;
    ctx->debug = on;
    return 0;
}

int modbus_set_socket(ModbusContext* ctx, int s)
{
    if (!validContext(ctx)) return -1;
    ctx->s = s;
    dropInput(ctx);
    return 0;
}

int modbus_get_socket(const ModbusContext* ctx) { return ctx ? ctx->s : -1; }

int modbus_get_header_length(const ModbusContext* ctx) { return ctx ? ctx->backend->headerLength : -1; }

int modbus_connect(ModbusContext* ctx)
{
    if (!validContext(ctx)) return -1;
    dropInput(ctx);
    const int rc = isRtu(ctx) ? connectRtu(ctx) : ctx->resolve ? connectTcpResolved(ctx) : connectTcp(ctx);
    if (rc < 0) ctx->s = -1;
    return rc;
}

void modbus_close(ModbusContext* ctx)
{
    if (ctx != nullptr) dropInput(ctx);
    if (ctx == nullptr || ctx->s < 0) {
        if (ctx) ctx->s = -1;
        return;
    }
    if (isRtu(ctx)) {
        ::tcsetattr(ctx->s, TCSANOW, &ctx->savedTios);
    } else {
        ::shutdown(ctx->s, SHUT_RDWR);
    }
    ::close(ctx->s);
    ctx->s = -1;
}

int modbus_flush(ModbusContext* ctx)
{
    if (!validContext(ctx) || ctx->s < 0) return fail(EBADF);
    if (isRtu(ctx)) return ::tcflush(ctx->s, TCIOFLUSH);
    int total = ctx->inputEnd - ctx->inputStart;
    dropInput(ctx);
    uint8_t buf[MAX_MESSAGE_LENGTH];
    for (;;) {
        timeval tv{0, 0};
        fd_set set;
        FD_ZERO(&set);
        FD_SET(ctx->s, &set);
        if (::select(ctx->s + 1, &set, nullptr, nullptr, &tv) <= 0) break;
        const ssize_t n = ::recv(ctx->s, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) break;
        total += static_cast<int>(n);
    }
    return total;
}

int modbus_read_bits(ModbusContext* ctx, int addr, int nb, uint8_t* dest)
{
    if (!validContext(ctx)) return -1;
    if (nb < 1 || nb > MODBUS_MAX_READ_BITS) {
        if (ctx->debug) std::fprintf(stderr, "ERROR Too many bits requested (%d > %d)\n", nb, MODBUS_MAX_READ_BITS);
        return fail(EMBMDATA);
    }
    return readIoStatus(ctx, 1, addr, nb, dest);
}

int modbus_read_input_bits(ModbusContext* ctx, int addr, int nb, uint8_t* dest)
{
    if (!validContext(ctx)) return -1;
    if (nb < 1 || nb > MODBUS_MAX_READ_BITS) {
        if (ctx->debug)
            std::fprintf(stderr, "ERROR Too many discrete inputs requested (%d > %d)\n", nb, MODBUS_MAX_READ_BITS);
        return fail(EMBMDATA);
    }
    return readIoStatus(ctx, 2, addr, nb, dest);
}

int modbus_read_registers(ModbusContext* ctx, int addr, int nb, uint16_t* dest)
{
    if (!validContext(ctx)) return -1;
    if (nb < 1 || nb > MODBUS_MAX_READ_REGISTERS) {
        if (ctx->debug)
            std::fprintf(stderr, "ERROR Too many registers requested (%d > %d)\n", nb, MODBUS_MAX_READ_REGISTERS);
        return fail(EMBMDATA);
    }
    return readRegisters(ctx, 3, addr, nb, dest);
}

int modbus_read_input_registers(ModbusContext* ctx, int addr, int nb, uint16_t* dest)
{
    if (!validContext(ctx)) return -1;
    if (nb < 1 || nb > MODBUS_MAX_READ_REGISTERS) {
        std::fprintf(stderr, "ERROR Too many input registers requested (%d > %d)\n", nb, MODBUS_MAX_READ_REGISTERS);
        return fail(EMBMDATA);
    }
    return readRegisters(ctx, 4, addr, nb, dest);
}

int modbus_write_bit(ModbusContext* ctx, int addr, int status)
{
    if (!validContext(ctx)) return -1;
    return writeSingle(ctx, 5, addr, status ? 0xFF00 : 0);
}

int modbus_write_register(ModbusContext* ctx, int addr, uint16_t value)
{
    if (!validContext(ctx)) return -1;
    return writeSingle(ctx, 6, addr, value);
}

int modbus_write_bits(ModbusContext* ctx, int addr, int nb, const uint8_t* src)
{
    if (!validContext(ctx)) return -1;
    if (nb < 1 || nb > MODBUS_MAX_WRITE_BITS) {
        if (ctx->debug) std::fprintf(stderr, "ERROR Writing too many bits (%d > %d)\n", nb, MODBUS_MAX_WRITE_BITS);
        return fail(EMBMDATA);
    }
    uint8_t req[MAX_MESSAGE_LENGTH];
    uint8_t rsp[MAX_MESSAGE_LENGTH];
    int tid = 0;
    int len = buildRequestBasis(ctx, 15, addr, nb, req, tid);
    const int byteCount = nb / 8 + ((nb % 8) ? 1 : 0);
    req[len++] = static_cast<uint8_t>(byteCount);
    int pos = 0;
    for (int i = 0; i < byteCount; ++i) {
        uint8_t byte = 0;
        for (int bit = 0; bit < 8 && pos < nb; ++bit, ++pos)
            if (src[pos]) byte = static_cast<uint8_t>(byte | (1 << bit));
        req[len++] = byte;
    }
    return exchange(ctx, req, len, rsp);
}

int modbus_write_registers(ModbusContext* ctx, int addr, int nb, const uint16_t* src)
{
    if (!validContext(ctx)) return -1;
    if (nb < 1 || nb > MODBUS_MAX_WRITE_REGISTERS) {
        if (ctx->debug)
            std::fprintf(stderr, "ERROR Trying to write to too many registers (%d > %d)\n", nb,
                         MODBUS_MAX_WRITE_REGISTERS);
        return fail(EMBMDATA);
    }
    uint8_t req[MAX_MESSAGE_LENGTH];
    uint8_t rsp[MAX_MESSAGE_LENGTH];
    int tid = 0;
    int len = buildRequestBasis(ctx, 16, addr, nb, req, tid);
    req[len++] = static_cast<uint8_t>(nb * 2);
    for (int i = 0; i < nb; ++i) {
        req[len++] = static_cast<uint8_t>(src[i] >> 8);
        req[len++] = static_cast<uint8_t>(src[i] & 0xFF);
    }
    return exchange(ctx, req, len, rsp);
}

int modbus_write_and_read_registers(ModbusContext* ctx, int writeAddr, int writeNb, const uint16_t* src, int readAddr,
                                    int readNb, uint16_t* dest)
{
    if (!validContext(ctx)) return -1;
    if (writeNb < 1 || writeNb > MODBUS_MAX_WR_WRITE_REGISTERS || readNb < 1 || readNb > MODBUS_MAX_WR_READ_REGISTERS)
        return fail(EMBMDATA);
    uint8_t req[MAX_MESSAGE_LENGTH];
    uint8_t rsp[MAX_MESSAGE_LENGTH];
    int tid = 0;
    int len = buildRequestBasis(ctx, 23, readAddr, readNb, req, tid);
    req[len++] = static_cast<uint8_t>(writeAddr >> 8);
    req[len++] = static_cast<uint8_t>(writeAddr & 0xFF);
    req[len++] = static_cast<uint8_t>(writeNb >> 8);
    req[len++] = static_cast<uint8_t>(writeNb & 0xFF);
    req[len++] = static_cast<uint8_t>(writeNb * 2);
    for (int i = 0; i < writeNb; ++i) {
        req[len++] = static_cast<uint8_t>(src[i] >> 8);
        req[len++] = static_cast<uint8_t>(src[i] & 0xFF);
    }
    const int rc = exchangeRead(ctx, req, len, rsp);
    if (rc < 0) return -1;
    const int h = ctx->backend->headerLength;
    for (int i = 0; i < rc; ++i) dest[i] = static_cast<uint16_t>((rsp[h + 2 + 2 * i] << 8) | rsp[h + 3 + 2 * i]);
    return rc;
}

int modbus_report_slave_id(ModbusContext* ctx, int maxDest, uint8_t* dest)
{
    if (!validContext(ctx) || maxDest < 0 || (maxDest > 0 && dest == nullptr)) return fail(EINVAL);
    uint8_t req[MAX_MESSAGE_LENGTH];
    uint8_t rsp[MAX_MESSAGE_LENGTH];
    int tid = 0;
    const int len = buildRequestHeader(ctx, ctx->slave, 17, req, tid);
    const int rc = exchange(ctx, req, len, rsp);
    if (rc < 0) return -1;
    const int h = ctx->backend->headerLength;
    if (maxDest > 0) std::memcpy(dest, rsp + h + 2, static_cast<size_t>(std::min(rc, maxDest)));
    return rc;
}

int modbus_send_raw_request(ModbusContext* ctx, const uint8_t* raw, int rawLength)
{
    if (!validContext(ctx) || raw == nullptr || rawLength < 2 || rawLength > MODBUS_MAX_PDU_LENGTH + 1)
        return fail(EINVAL);
    uint8_t req[MAX_MESSAGE_LENGTH];
    int tid = 0;
    int len = buildRequestHeader(ctx, raw[0], raw[1], req, tid);
    std::memcpy(req + len, raw + 2, static_cast<size_t>(rawLength - 2));
    len += rawLength - 2;
    return sendMsg(ctx, req, len);
}

int modbus_receive_confirmation(ModbusContext* ctx, uint8_t* rsp)
{
    if (!validContext(ctx) || rsp == nullptr) return fail(EINVAL);
    return receiveMsg(ctx, rsp, MsgType::CONFIRMATION, ctx->responseTimeout);
}

int modbus_tcp_listen(ModbusContext* ctx, int backlog)
{
    if (!validContext(ctx) || isRtu(ctx)) return fail(EINVAL);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(ctx->port));
    if (::inet_pton(AF_INET, ctx->ip.c_str(), &addr.sin_addr) != 1) return fail(EINVAL);
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    if (bindAndListen(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr, backlog) < 0) return -1;
    return s;
}

int modbus_tcp_accept(ModbusContext* ctx, int* listenSocket)
{
    if (!validContext(ctx) || listenSocket == nullptr) return fail(EINVAL);
    if (acceptConnection(ctx, listenSocket) < 0) return -1;
    (void)setTcpOptions(ctx->s);
    return ctx->s;
}

int modbus_tcp_pi_listen(ModbusContext* ctx, int backlog)
{
    if (!validContext(ctx) || isRtu(ctx) || !ctx->resolve) return fail(EINVAL);
    return firstResolvedSocket(ctx, true, EADDRNOTAVAIL, [backlog](int fd, const addrinfo& ai) {
        return bindAndListen(fd, ai.ai_addr, ai.ai_addrlen, backlog);
    });
}

int modbus_tcp_pi_accept(ModbusContext* ctx, int* listenSocket)
{
    if (!validContext(ctx) || listenSocket == nullptr) return fail(EINVAL);
    if (acceptConnection(ctx, listenSocket) < 0) return -1;
    int on = 1;
    ::setsockopt(ctx->s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return ctx->s;
}

int modbus_receive(ModbusContext* ctx, uint8_t* req)
{
    if (!validContext(ctx)) return -1;
    return receiveMsg(ctx, req, MsgType::INDICATION, ctx->responseTimeout);
}

int modbus_tcp_take_request(ModbusContext* ctx, uint8_t* req, bool mayRead)
{
    if (!validContext(ctx) || isRtu(ctx)) return fail(EINVAL);
    if (ctx->s < 0) return fail(EBADF);
    constexpr int mbap = 7;
    for (bool readOnce = !mayRead;; readOnce = true) {
        const int have = ctx->inputEnd - ctx->inputStart;
        if (have >= mbap) {
            const uint8_t* head = ctx->input.data() + ctx->inputStart;
            // The MBAP length counts the unit id and the PDU: a function code at least.
            const int length = 6 + ((head[4] << 8) | head[5]);
            if (length < mbap + 1 || length > MODBUS_TCP_MAX_ADU_LENGTH) {
                dropInput(ctx);
                return fail(EMBBADDATA);
            }
            if (have >= length) {
                std::memcpy(req, head, static_cast<size_t>(length));
                ctx->inputStart += length;
                if (ctx->inputStart == ctx->inputEnd) dropInput(ctx);
                return length;
            }
        }
        if (readOnce) return 0;
        // Room for the rest: what is left moves to the front of the buffer.
        if (ctx->inputStart > 0) {
            std::memmove(ctx->input.data(), ctx->input.data() + ctx->inputStart, static_cast<size_t>(have));
            ctx->inputStart = 0;
            ctx->inputEnd = have;
        }
        const ssize_t rc = ::recv(ctx->s, ctx->input.data() + ctx->inputEnd,
                                  ctx->input.size() - static_cast<size_t>(ctx->inputEnd), MSG_DONTWAIT);
        if (rc == 0) return fail(ECONNRESET);
        if (rc < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
            return -1;
        }
        ctx->inputEnd += static_cast<int>(rc);
    }
}

int modbus_reply(ModbusContext* ctx, const uint8_t* req, int reqLength, ModbusMapping* map)
{
    if (!validContext(ctx) || map == nullptr) return fail(EINVAL);
    const int h = ctx->backend->headerLength;
    if (reqLength < h + 1) return fail(EMBBADDATA);
    if (isForOtherSlave(ctx, req)) return 0;
    // Fields beyond the request's length read as 0, so a short frame never reads past it.
    auto byteAt = [&](int i) -> int { return i < reqLength ? req[i] : 0; };
    const int function = req[h];
    const int address = (byteAt(h + 1) << 8) | byteAt(h + 2);
    const int nb = (byteAt(h + 3) << 8) | byteAt(h + 4);
    uint8_t rsp[MAX_MESSAGE_LENGTH];
    int len = 0;
    auto exception = [&](int code) { len = responseException(ctx, req, function, code, rsp); };
    auto acceptsWrite = [&](int first, int count) { return !map->acceptsWrite || map->acceptsWrite(first, count); };
    switch (function) {
    case 1:
    case 2: {
        const bool coils = function == 1;
        const int size = coils ? map->nbBits : map->nbInputBits;
        std::atomic<uint8_t>* tab = coils ? map->tabBits.get() : map->tabInputBits.get();
        if (nb < 1 || nb > MODBUS_MAX_READ_BITS) {
            exception(3);
        } else if (address + nb > size) {
            exception(2);
        } else {
            len = buildResponseBasis(ctx, req, function, rsp);
            const int bytes = nb / 8 + ((nb % 8) ? 1 : 0);
            rsp[len++] = static_cast<uint8_t>(bytes);
            for (int i = 0; i < bytes; ++i) {
                uint8_t byte = 0;
                for (int bit = 0; bit < 8 && i * 8 + bit < nb; ++bit)
                    if (tab[address + i * 8 + bit].load(std::memory_order_relaxed))
                        byte |= static_cast<uint8_t>(1 << bit);
                rsp[len++] = byte;
            }
        }
        break;
    }
    case 3:
    case 4: {
        const bool holding = function == 3;
        const int size = holding ? map->nbRegisters : map->nbInputRegisters;
        std::atomic<uint16_t>* tab = holding ? map->tabRegisters.get() : map->tabInputRegisters.get();
        if (nb < 1 || nb > MODBUS_MAX_READ_REGISTERS) {
            exception(3);
        } else if (address + nb > size) {
            exception(2);
        } else {
            len = buildResponseBasis(ctx, req, function, rsp);
            rsp[len++] = static_cast<uint8_t>(nb * 2);
            for (int i = 0; i < nb; ++i) {
                const uint16_t v = tab[address + i].load(std::memory_order_relaxed);
                rsp[len++] = static_cast<uint8_t>(v >> 8);
                rsp[len++] = static_cast<uint8_t>(v & 0xFF);
            }
        }
        break;
    }
    case 5:
        if (address >= map->nbBits) {
            exception(2);
        } else if (nb != 0xFF00 && nb != 0) {
            exception(3);
        } else {
            map->tabBits[address].store(nb ? 1 : 0, std::memory_order_relaxed);
            len = buildResponseBasis(ctx, req, function, rsp);
            for (int i = h + 1; i < h + 5; ++i) rsp[len++] = static_cast<uint8_t>(byteAt(i));
        }
        break;
    case 6:
        if (address >= map->nbRegisters || !acceptsWrite(address, 1)) {
            exception(2);
        } else {
            map->tabRegisters[address].store(static_cast<uint16_t>(nb), std::memory_order_relaxed);
            len = buildResponseBasis(ctx, req, function, rsp);
            for (int i = h + 1; i < h + 5; ++i) rsp[len++] = static_cast<uint8_t>(byteAt(i));
        }
        break;
    case 7: return fail(ENOPROTOOPT);
    case 15: {
        const int byteCount = byteAt(h + 5);
        if (nb < 1 || nb > MODBUS_MAX_WRITE_BITS || byteCount * 8 < nb) {
            exception(3);
        } else if (address + nb > map->nbBits) {
            exception(2);
        } else {
            for (int i = 0; i < nb; ++i) {
                const int byte = byteAt(h + 6 + i / 8);
                map->tabBits[address + i].store((byte >> (i % 8)) & 1, std::memory_order_relaxed);
            }
            len = buildResponseBasis(ctx, req, function, rsp);
            for (int i = h + 1; i < h + 5; ++i) rsp[len++] = static_cast<uint8_t>(byteAt(i));
        }
        break;
    }
    case 16: {
        const int byteCount = byteAt(h + 5);
        if (nb < 1 || nb > MODBUS_MAX_WRITE_REGISTERS || byteCount != nb * 2) {
            exception(3);
        } else if (address + nb > map->nbRegisters || !acceptsWrite(address, nb)) {
            exception(2);
        } else {
            for (int i = 0; i < nb; ++i)
                map->tabRegisters[address + i].store(
                    static_cast<uint16_t>((byteAt(h + 6 + 2 * i) << 8) | byteAt(h + 7 + 2 * i)),
                    std::memory_order_relaxed);
            len = buildResponseBasis(ctx, req, function, rsp);
            for (int i = h + 1; i < h + 5; ++i) rsp[len++] = static_cast<uint8_t>(byteAt(i));
        }
        break;
    }
    case 17:
        len = buildResponseBasis(ctx, req, function, rsp);
        rsp[len++] = 10;
        rsp[len++] = 180;
        rsp[len++] = 255;
        for (uint8_t c : {0x4C, 0x4D, 0x42, 0x33, 0x2E, 0x30, 0x2E, 0x36}) rsp[len++] = c;
        break;
    case 23: {
        const int writeAddress = (byteAt(h + 5) << 8) | byteAt(h + 6);
        const int writeNb = (byteAt(h + 7) << 8) | byteAt(h + 8);
        const int byteCount = byteAt(h + 9);
        if (writeNb < 1 || writeNb > MODBUS_MAX_WR_WRITE_REGISTERS || nb < 1 || nb > MODBUS_MAX_WR_READ_REGISTERS ||
            byteCount != writeNb * 2) {
            exception(3);
        } else if (address + nb > map->nbRegisters || writeAddress + writeNb > map->nbRegisters ||
                   !acceptsWrite(writeAddress, writeNb)) {
            exception(2);
        } else {
            for (int i = 0; i < writeNb; ++i)
                map->tabRegisters[writeAddress + i].store(
                    static_cast<uint16_t>((byteAt(h + 10 + 2 * i) << 8) | byteAt(h + 11 + 2 * i)),
                    std::memory_order_relaxed);
            len = buildResponseBasis(ctx, req, function, rsp);
            rsp[len++] = static_cast<uint8_t>(nb * 2);
            for (int i = 0; i < nb; ++i) {
                const uint16_t v = map->tabRegisters[address + i].load(std::memory_order_relaxed);
                rsp[len++] = static_cast<uint8_t>(v >> 8);
                rsp[len++] = static_cast<uint8_t>(v & 0xFF);
            }
        }
        break;
    }
    default: exception(1);
    }
    return sendMsg(ctx, rsp, len);
}

int modbus_reply_exception(ModbusContext* ctx, const uint8_t* req, unsigned exceptionCode)
{
    if (!validContext(ctx) || exceptionCode >= 12) return fail(EINVAL);
    const int h = ctx->backend->headerLength;
    uint8_t rsp[MAX_MESSAGE_LENGTH];
    const int len = responseException(ctx, req, req[h], static_cast<int>(exceptionCode), rsp);
    return sendMsg(ctx, rsp, len);
}

const char* modbus_strerror(int errnum)
{
    switch (errnum) {
    case EMBXILFUN: return "Illegal function";
    case EMBXILADD: return "Illegal data address";
    case EMBXILVAL: return "Illegal data value";
    case EMBXSFAIL: return "Slave device or server failure";
    case EMBXACK: return "Acknowledge";
    case EMBXSBUSY: return "Slave device or server is busy";
    case EMBXNACK: return "Negative acknowledge";
    case EMBXMEMPAR: return "Memory parity error";
    case EMBXGPATH: return "Gateway path unavailable";
    case EMBXGTAR: return "Target device failed to respond";
    case EMBBADCRC: return "Invalid CRC";
    case EMBBADDATA: return "Invalid data";
    case EMBBADEXC: return "Invalid exception code";
    case EMBMDATA: return "Too many data";
    default: return std::strerror(errnum);
    }
}

void modbus_set_float(float f, uint16_t* dest)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    dest[0] = static_cast<uint16_t>(bits & 0xFFFF);
    dest[1] = static_cast<uint16_t>(bits >> 16);
}

float modbus_get_float(const uint16_t* src)
{
    const uint32_t bits = static_cast<uint32_t>(src[0]) | (static_cast<uint32_t>(src[1]) << 16);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

void modbus_set_bits_from_byte(uint8_t* dest, int idx, uint8_t value)
{
    for (int i = 0; i < 8; ++i) dest[idx + i] = (value >> i) & 1;
}

void modbus_set_bits_from_bytes(uint8_t* dest, int idx, unsigned nbBits, const uint8_t* tab)
{
    for (unsigned i = 0; i < nbBits; ++i) dest[idx + static_cast<int>(i)] = (tab[i / 8] >> (i % 8)) & 1;
}

uint8_t modbus_get_byte_from_bits(const uint8_t* src, int idx, unsigned nbBits)
{
    if (nbBits > 8) nbBits = 8;
    uint8_t value = 0;
    for (unsigned i = 0; i < nbBits; ++i)
        if (src[idx + static_cast<int>(i)]) value = static_cast<uint8_t>(value | (1 << i));
    return value;
}
