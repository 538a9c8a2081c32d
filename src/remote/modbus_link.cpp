// Modbus links: settings, the server's polling task and the client's serialised requests.
#include "remote/modbus_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "platform/paths.h"

float registersToFloat(const uint16_t* regs) { return modbus_get_float(regs); }

void floatToRegisters(float f, uint16_t* regs) { modbus_set_float(f, regs); }

void floatsToRegisters(const float* values, int n, uint16_t* regs)
{
    for (int i = 0; i < n; ++i) floatToRegisters(values[i], regs + 2 * i);
}

// --- ModbusLink ---

ModbusLink::ModbusLink(std::string name, bool isTcp) : m_name(std::move(name)), m_isTcp(isTcp) {}

void ModbusLink::setSerialParam(int port, int baudRate, char parityChar, int bits, int stops)
{
    if (parityChar != 'N' && parityChar != 'O' && parityChar != 'E') return;
    serialPort = port;
    baud = baudRate;
    parity = parityChar;
    dataBits = bits;
    stopBits = stops;
}

void ModbusLink::setSlaveId(int id)
{
    if (id >= 0 && id <= 247) slaveId = id;
}

void ModbusLink::setTcpParam(const std::string& address, int port)
{
    ip = address;
    tcpPort = port;
}

void ModbusLink::setTimeouts(int responseMs, int byteMs)
{
    if (responseMs != 0) responseTimeout = {responseMs / 1000, (responseMs % 1000) * 1000};
    if (byteMs != 0) byteTimeout = {byteMs / 1000, (byteMs % 1000) * 1000};
}

std::string ModbusLink::devicePath() const { return sys::paths().serialPrefix + std::to_string(serialPort); }

// --- ModbusSlave ---

ModbusSlave::ModbusSlave(std::string name, bool isTcp, int holdingCount, int inputCount, int coilCount,
                         int discreteCount)
    : ModbusLink(std::move(name), isTcp),
      m_holdingCount(holdingCount),
      m_inputCount(inputCount),
      m_coilCount(coilCount),
      m_discreteCount(discreteCount)
{
    m_map = modbus_mapping_new(coilCount, discreteCount, holdingCount, inputCount);
    initSem(&m_stoppedSem, 0, 0);
    initSem(&m_wakeSem, 0, 0);
    m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ModbusSlave::~ModbusSlave()
{
    stop();
    if (m_linkOpen.load()) closeLink();
    freeContext();
    modbus_mapping_free(m_map);
    sem_destroy(&m_stoppedSem);
    sem_destroy(&m_wakeSem);
    if (m_wakeFd >= 0) ::close(m_wakeFd);
}

void ModbusSlave::setTaskInfo(const std::string& name, int priority, int stack)
{
    m_taskName = name;
    m_taskPriority = priority;
    m_taskStack = stack;
}

void ModbusSlave::setMaxTimeouts(int n)
{
    if (n != 0) m_maxTimeouts = n;
}

void ModbusSlave::setIdleTimeout(int ms)
{
    if (ms > 0) m_idleTimeoutMs = ms;
}

bool ModbusSlave::createContext()
{
    if (m_ctx != nullptr) return true;
    if (m_isTcp)
        m_ctx = modbus_new_tcp(ip.c_str(), tcpPort);
    else
        m_ctx = modbus_new_rtu(devicePath().c_str(), baud, parity, dataBits, stopBits);
    return m_ctx != nullptr;
}

void ModbusSlave::freeContext()
{
    modbus_free(m_ctx);
    m_ctx = nullptr;
}

namespace {

void* pollingEntry(void* arg)
{
    static_cast<ModbusSlave*>(arg)->polling();
    return nullptr;
}

}  // namespace

bool ModbusSlave::startPolling()
{
    if (m_running.load()) return true;
    (void)createContext();
    m_stopRequested = false;
    m_running = true;
    const TaskInfo info{m_taskName + m_name, m_taskPriority, m_taskStack};
    if (createTask(info, pollingEntry, this) == nullptr) {
        m_running = false;
        return false;
    }
    return true;
}

void ModbusSlave::stop()
{
    if (!m_running.load()) return;
    m_stopRequested = true;
    wake();
    while (m_running.load()) (void)takeSem(&m_stoppedSem, 1.0);
}

void ModbusSlave::requestStop()
{
    if (!m_running.load()) return;
    m_stopRequested = true;
    wake();
}

void ModbusSlave::wake()
{
    giveSem(&m_wakeSem);
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        (void)!::write(m_wakeFd, &one, sizeof one);
    }
}

bool ModbusSlave::connect()
{
    if (m_linkOpen.load()) return true;
    if (m_ctx == nullptr) return false;
    m_linkOpen = true;
    modbus_set_slave(m_ctx, slaveId);
    if (modbus_connect(m_ctx) == 0) return true;
    m_linkOpen = false;
    log_i("modbus", "Modbus RTU Slave 连接失败");
    return false;
}

void ModbusSlave::closeLink()
{
    if (m_ctx != nullptr) modbus_close(m_ctx);
    if (m_isTcp && listenFd > 0) {
        ::close(listenFd);
        listenFd = 0;
    }
    m_receiving = false;
    m_linkOpen = false;
}

void ModbusSlave::polling()
{
    if (m_ctx != nullptr) {
        modbus_set_response_timeout(m_ctx, static_cast<uint32_t>(responseTimeout.tv_sec),
                                    static_cast<uint32_t>(responseTimeout.tv_usec));
        modbus_set_byte_timeout(m_ctx, static_cast<uint32_t>(byteTimeout.tv_sec),
                                static_cast<uint32_t>(byteTimeout.tv_usec));
    }
    if (m_isTcp)
        pollingTcp();
    else
        pollingRtu();
    if (m_linkOpen.load()) closeLink();
    m_stopRequested = false;
    m_running = false;
    giveSem(&m_stoppedSem);
}

void ModbusSlave::pollingRtu()
{
    bool ended = !connect();
    int silent = 0;
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!ended && !m_stopRequested.load()) {
        // The receive itself waits for the next request; a pause here would only delay it.
        const int n = modbus_receive(m_ctx, request);
        if (m_stopRequested.load()) break;
        if (n > 0) {
            (void)modbus_reply(m_ctx, request, n, m_map);
            m_receiving = true;
            silent = 0;
        } else if (errno == ETIMEDOUT) {
            // Two waits of the response time-out make one silent pass, as the task always had.
            silent = std::min(silent + 1, 2 * m_maxTimeouts);
            if (silent >= 2 * m_maxTimeouts - 1) m_receiving = false;
        } else {
            m_receiving = false;
            log_i("modbus", "modbus接收数据错误(%s)", modbus_strerror(errno));
            if (m_linkOpen.load()) closeLink();
            if (!connect()) {
                ended = true;
            } else {
                sleepMs(10);
            }
        }
    }
}

namespace {

using SteadyClock = std::chrono::steady_clock;

struct ContextDeleter {
    void operator()(ModbusContext* ctx) const
    {
        modbus_close(ctx);
        modbus_free(ctx);
    }
};

// One master of the TCP slave: its own context (socket and the bytes read ahead).
struct TcpMaster {
    std::unique_ptr<ModbusContext, ContextDeleter> ctx;
    std::string peer;
    SteadyClock::time_point lastRequest;
    bool halfFrame() const { return ctx->inputEnd > ctx->inputStart; }
};

std::string peerText(int fd)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    char text[INET_ADDRSTRLEN] = "?";
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

int msUntil(SteadyClock::time_point when, SteadyClock::time_point now)
{
    if (when <= now) return 0;
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(when - now).count()) + 1;
}

}  // namespace

// Every master's socket, the listener (while a place is free) and the wake-up in one wait: a
// request is answered as soon as it has arrived, whichever master sent it. A master that sends
// no complete request within the idle time-out, or leaves, is closed; the listener stays open.
void ModbusSlave::pollingTcp()
{
    if (m_ctx == nullptr) return;
    listenFd = modbus_tcp_listen(m_ctx, MODBUS_TCP_MAX_MASTERS);
    if (listenFd < 0) {
        listenFd = 0;
        log_i("modbus", "Modbus TCP Slave 连接失败");
        return;
    }
    m_linkOpen = true;
    const auto responseWait =
        std::chrono::seconds(responseTimeout.tv_sec) + std::chrono::microseconds(responseTimeout.tv_usec);
    // The receiving flag falls as it did after five silent passes of two response time-outs.
    const auto silence = responseWait * (2 * m_maxTimeouts - 1);
    const auto idle = std::chrono::milliseconds(m_idleTimeoutMs);
    SteadyClock::time_point lastRequest = SteadyClock::now();
    std::vector<TcpMaster> masters;
    std::vector<pollfd> fds;
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    auto drop = [&](size_t i) {
        masters.erase(masters.begin() + static_cast<std::ptrdiff_t>(i));
        m_masters = static_cast<int>(masters.size());
    };
    while (!m_stopRequested.load()) {
        const bool room = masters.size() < static_cast<size_t>(MODBUS_TCP_MAX_MASTERS);
        fds.clear();
        fds.push_back({m_wakeFd, POLLIN, 0});
        fds.push_back({room ? listenFd : -1, POLLIN, 0});
        for (const TcpMaster& m : masters) fds.push_back({m.ctx->s, POLLIN, 0});
        SteadyClock::time_point now = SteadyClock::now();
        int waitMs = 1000;
        for (const TcpMaster& m : masters) waitMs = std::min(waitMs, msUntil(m.lastRequest + idle, now));
        if (m_receiving.load()) waitMs = std::min(waitMs, msUntil(lastRequest + silence, now));
        const int rc = ::poll(fds.data(), fds.size(), waitMs);
        if (m_stopRequested.load()) break;
        if (rc < 0 && errno != EINTR) {
            log_i("modbus", "modbus接收数据错误(%s)", modbus_strerror(errno));
            break;
        }
        if (rc > 0 && (fds[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            (void)!::read(m_wakeFd, &count, sizeof count);
        }
        now = SteadyClock::now();
        // Masters from the back, so that a dropped one does not shift those still to be served.
        for (size_t i = masters.size(); rc > 0 && i-- > 0;) {
            if (fds[i + 2].revents == 0) continue;
            TcpMaster& m = masters[i];
            bool closed = false;
            for (;;) {
                const int n = modbus_tcp_take_request(m.ctx.get(), request);
                if (n == 0) break;
                if (n < 0) {
                    log_i("modbus", "modbus接收数据错误(%s)", modbus_strerror(errno));
                    closed = true;
                    break;
                }
                m.lastRequest = lastRequest = now;
                m_receiving = true;
                if (modbus_reply(m.ctx.get(), request, n, m_map) < 0 && errno != ENOPROTOOPT) {
                    // A master that does not take its replies would block every other.
                    log_i("modbus", "modbus接收数据错误(%s)", modbus_strerror(errno));
                    closed = true;
                    break;
                }
            }
            if (closed) drop(i);
        }
        for (size_t i = masters.size(); i-- > 0;) {
            if (now - masters[i].lastRequest < idle) continue;
            log_i("modbus", "Modbus:主站空闲超时，已断开(%s%s)", masters[i].peer.c_str(),
                  masters[i].halfFrame() ? ", 不完整请求" : "");
            drop(i);
        }
        if (m_receiving.load() && now - lastRequest >= silence) m_receiving = false;
        if (rc > 0 && room && (fds[1].revents & POLLIN) != 0) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) continue;
            int one = 1;
            (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            TcpMaster m{std::unique_ptr<ModbusContext, ContextDeleter>(modbus_new_tcp(ip.c_str(), tcpPort)),
                        peerText(fd), now};
            if (!m.ctx) {
                ::close(fd);
                continue;
            }
            modbus_set_socket(m.ctx.get(), fd);
            // Registers start jobs and move robots: every master that connects is on record.
            log_i("modbus", "Modbus:主站已连接(%s)", m.peer.c_str());
            masters.push_back(std::move(m));
            m_masters = static_cast<int>(masters.size());
        }
    }
    masters.clear();
    m_masters = 0;
}

// --- ModbusMaster ---

ModbusMaster::ModbusMaster(std::string name, bool isTcp) : ModbusLink(std::move(name), isTcp)
{
    initSem(&m_accessSem, 0, 1);
}

ModbusMaster::~ModbusMaster()
{
    close();
    freeContext();
    sem_destroy(&m_accessSem);
}

void ModbusMaster::createContext()
{
    if (m_ctx != nullptr) return;
    int slave = slaveId;
    if (m_isTcp) {
        m_ctx = modbus_new_tcp(ip.c_str(), tcpPort);
        slave = 1;
    } else {
        m_ctx = modbus_new_rtu(devicePath().c_str(), baud, parity, dataBits, stopBits);
    }
    if (m_ctx == nullptr) return;
    modbus_set_slave(m_ctx, slave);
    modbus_set_response_timeout(m_ctx, static_cast<uint32_t>(responseTimeout.tv_sec),
                                static_cast<uint32_t>(responseTimeout.tv_usec));
    modbus_set_byte_timeout(m_ctx, static_cast<uint32_t>(byteTimeout.tv_sec),
                            static_cast<uint32_t>(byteTimeout.tv_usec));
}

bool ModbusMaster::isConnected() const
{
    if (m_ctx == nullptr) return false;
    if (!m_isTcp) return m_ctx->s > 0;
    if (m_ctx->s < 0) return false;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(m_ctx->s, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return false;
    return info.tcpi_state == TCP_ESTABLISHED;
}

bool ModbusMaster::connect()
{
    if (isConnected()) return true;
    if (m_ctx == nullptr) return false;
    // A socket the peer has closed is dropped before a new one is opened.
    if (m_ctx->s >= 0) modbus_close(m_ctx);
    if (modbus_connect(m_ctx) == 0) return true;
    log_i("modbus", "Modbus Master 连接失败");
    return false;
}

void ModbusMaster::close()
{
    if (m_ctx != nullptr) modbus_close(m_ctx);
}

void ModbusMaster::freeContext()
{
    modbus_free(m_ctx);
    m_ctx = nullptr;
}

bool ModbusMaster::tryLock() { return takeSem(&m_accessSem, 1.0) != 0; }

void ModbusMaster::unlock()
{
    // Never counts above 1.
    giveSem(&m_accessSem);
}

template <typename Call>
bool ModbusMaster::request(Call call)
{
    // A request that does not get the link within 1 s fails rather than share the context.
    if (tryLock()) {
        errno = EBUSY;
        return false;
    }
    createContext();
    bool ok = false;
    if (connect()) {
        ok = call(m_ctx) != -1;
    } else if (errno == 0) {
        errno = ENOTCONN;
    }
    const int err = errno;
    unlock();
    errno = err;
    return ok;
}

bool ModbusMaster::readBit(int address, uint8_t& value)
{
    return request([&](ModbusContext* c) { return modbus_read_bits(c, address, 1, &value); });
}

bool ModbusMaster::readBits(int address, int count, uint8_t* values)
{
    return request([&](ModbusContext* c) { return modbus_read_bits(c, address, count, values); });
}

bool ModbusMaster::readInputBit(int address, uint8_t& value)
{
    return request([&](ModbusContext* c) { return modbus_read_input_bits(c, address, 1, &value); });
}

bool ModbusMaster::readInputBits(int address, int count, uint8_t* values)
{
    return request([&](ModbusContext* c) { return modbus_read_input_bits(c, address, count, values); });
}

bool ModbusMaster::readRegister(int address, uint16_t& value)
{
    return request([&](ModbusContext* c) { return modbus_read_registers(c, address, 1, &value); });
}

bool ModbusMaster::readRegisters(int address, int count, uint16_t* values)
{
    return request([&](ModbusContext* c) { return modbus_read_registers(c, address, count, values); });
}

bool ModbusMaster::readInputRegister(int address, uint16_t& value)
{
    return request([&](ModbusContext* c) { return modbus_read_input_registers(c, address, 1, &value); });
}

bool ModbusMaster::readInputRegisters(int address, int count, uint16_t* values)
{
    return request([&](ModbusContext* c) { return modbus_read_input_registers(c, address, count, values); });
}

bool ModbusMaster::writeBit(int address, bool on)
{
    return request([&](ModbusContext* c) { return modbus_write_bit(c, address, on ? 1 : 0); });
}

bool ModbusMaster::writeRegister(int address, uint16_t value)
{
    return request([&](ModbusContext* c) { return modbus_write_register(c, address, value); });
}

bool ModbusMaster::writeBits(int address, int count, const uint8_t* values)
{
    return request([&](ModbusContext* c) { return modbus_write_bits(c, address, count, values); });
}

bool ModbusMaster::writeRegisters(int address, int count, const uint16_t* values)
{
    return request([&](ModbusContext* c) { return modbus_write_registers(c, address, count, values); });
}
