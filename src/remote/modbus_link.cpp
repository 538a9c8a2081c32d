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

#include "foundation/io/uart.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "platform/os_clock.h"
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

std::string ModbusLink::devicePath() const { return uartDevicePath(serialPort); }

bool ModbusLink::engineDevice(std::string& device)
{
    constexpr size_t kEngineDeviceName = 15;
    const std::string path = devicePath();
    std::string why;
    if (uartShortDeviceName(path, kEngineDeviceName, device, why)) return true;
    if (!m_deviceReported.exchange(true)) {
        log_e("modbus", "Modbus %s: serial device %s cannot be used: %s", m_name.c_str(), path.c_str(), why.c_str());
        std::fprintf(stderr, "Modbus %s: serial device %s cannot be used: %s\n", m_name.c_str(), path.c_str(),
                     why.c_str());
    }
    return false;
}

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
    std::string device;
    if (m_isTcp)
        m_ctx = modbus_new_tcp(ip.c_str(), tcpPort);
    else if (engineDevice(device))
        m_ctx = modbus_new_rtu(device.c_str(), baud, parity, dataBits, stopBits);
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
    // A serial device not there at the start may have come since.
    if (m_ctx == nullptr && (m_isTcp || !createContext())) return false;
    std::string device;
    if (!m_isTcp && engineDevice(device)) m_ctx->device = device;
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
            // A request whose handling throws gets the device-failure exception; the slave goes on.
            try {
                (void)modbus_reply(m_ctx, request, n, m_map);
            } catch (...) {
                const int header = modbus_get_header_length(m_ctx);
                log_e("modbus", "modbus请求处理异常(功能码0x%02x)", header >= 0 && header < n ? request[header] : 0);
                (void)modbus_reply_exception(m_ctx, request, 4);  // slave device failure
            }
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

using SlaveClock = std::chrono::steady_clock;

std::string masterPeerText(int fd)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    char text[INET_ADDRSTRLEN] = "?";
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
        ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}

int64_t slaveSteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SlaveClock::now().time_since_epoch()).count();
}

// How often a master's task looks at the stop request while its master is silent.
constexpr int MASTER_STOP_CHECK_MS = 100;

}  // namespace

// One accepted master: its own context (socket and the bytes read ahead) and task.
struct ModbusSlave::TcpMaster {
    struct ContextDeleter {
        void operator()(ModbusContext* ctx) const
        {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    };
    ModbusSlave* slave;
    std::unique_ptr<ModbusContext, ContextDeleter> ctx;
    std::string peer;
};

namespace {

void* masterEntry(void* arg)
{
    std::unique_ptr<ModbusSlave::TcpMaster> m(static_cast<ModbusSlave::TcpMaster*>(arg));
    ModbusSlave* slave = m->slave;
    slave->serveMaster(*m);
    m.reset();
    // The last touch of the slave: once the count is down, its stop may end and free it.
    slave->masterEnded();
    return nullptr;
}

}  // namespace

// Each master has a task of its own that waits on its socket and answers every request as soon
// as it has arrived; the polling task accepts masters while fewer than the most are connected
// and keeps the receiving flag. A master that sends no complete request within the idle
// time-out, or leaves, is closed; the listening socket stays open.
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
    const int64_t silenceNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(responseWait).count() * (2 * m_maxTimeouts - 1);
    m_lastRequestNs = slaveSteadyNs();
    while (!m_stopRequested.load()) {
        const bool room = m_masters.load() < MODBUS_TCP_MAX_MASTERS;
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {room ? listenFd : -1, POLLIN, 0}};
        int waitMs = 1000;
        if (m_receiving.load()) {
            const int64_t left = m_lastRequestNs.load() + silenceNs - slaveSteadyNs();
            waitMs = std::max<int64_t>(0, std::min<int64_t>(waitMs, left / 1000000 + 1));
        }
        const int rc = ::poll(fds, 2, waitMs);
        if (m_stopRequested.load()) break;
        if (rc < 0 && errno != EINTR) {
            log_i("modbus", "modbus接收数据错误(%s)", modbus_strerror(errno));
            break;
        }
        if (rc > 0 && (fds[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            (void)!::read(m_wakeFd, &count, sizeof count);
        }
        if (m_receiving.load() && slaveSteadyNs() - m_lastRequestNs.load() >= silenceNs) m_receiving = false;
        if (rc <= 0 || !room || (fds[1].revents & POLLIN) == 0) continue;
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A master that takes no replies fails its send within a second instead of holding its
        // task (and a stop) for ever.
        const timeval sendLimit{1, 0};
        (void)::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
        auto m = std::make_unique<TcpMaster>(TcpMaster{
            this, std::unique_ptr<ModbusContext, TcpMaster::ContextDeleter>(modbus_new_tcp(ip.c_str(), tcpPort)),
            masterPeerText(fd)});
        if (!m->ctx) {
            ::close(fd);
            continue;
        }
        modbus_set_socket(m->ctx.get(), fd);
        // Registers start jobs and move robots: every master that connects is on record.
        log_i("modbus", "Modbus:主站已连接(%s)", m->peer.c_str());
        ++m_masters;
        const TaskInfo info{m_taskName + m_name + "M", m_taskPriority, m_taskStack};
        if (createTask(info, masterEntry, m.get()) == nullptr) {
            --m_masters;
            continue;
        }
        (void)m.release();
    }
    // Every master's task sees the stop within its check interval.
    m_stopRequested = true;
    while (m_masters.load() > 0) sleepMs(5);
}

void ModbusSlave::serveMaster(TcpMaster& m)
{
    const int fd = m.ctx->s;
    const int64_t idleNs = static_cast<int64_t>(m_idleTimeoutMs) * 1000000;
    int64_t lastRequest = slaveSteadyNs();
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!m_stopRequested.load()) {
        const int64_t left = lastRequest + idleNs - slaveSteadyNs();
        if (left <= 0) {
            log_i("modbus", "Modbus:主站空闲超时，已断开(%s%s)", m.peer.c_str(),
                  m.ctx->inputEnd > m.ctx->inputStart ? ", 不完整请求" : "");
            return;
        }
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(MASTER_STOP_CHECK_MS, left / 1000000 + 1)));
        if (rc < 0 && errno != EINTR) {
            log_i("modbus", "modbus接收数据错误(%s)", modbus_strerror(errno));
            return;
        }
        if (rc <= 0) continue;
        // One read per wake: the requests it brought are answered from the buffer, and whatever
        // is still on the socket ends the next wait at once.
        for (bool mayRead = true;; mayRead = false) {
            const int n = modbus_tcp_take_request(m.ctx.get(), request, mayRead);
            if (n == 0) break;
            if (n < 0) {
                log_i("modbus", "modbus接收数据错误(%s)", modbus_strerror(errno));
                return;
            }
            lastRequest = slaveSteadyNs();
            m_lastRequestNs = lastRequest;
            m_receiving = true;
            // Function 7 is answered with silence; any other failure is the connection's.
            if (modbus_reply(m.ctx.get(), request, n, m_map) < 0 && errno != ENOPROTOOPT) {
                log_i("modbus", "modbus接收数据错误(%s)", modbus_strerror(errno));
                return;
            }
        }
    }
}

void ModbusSlave::masterEnded()
{
    wake();
    --m_masters;
}

// --- ModbusMaster ---

ModbusMaster::ModbusMaster(std::string name, bool isTcp)
    : ModbusLink(std::move(name), isTcp), m_connectFaults("modbus", "Modbus Master " + this->name())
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
    std::string device;
    if (m_isTcp) {
        m_ctx = modbus_new_tcp(ip.c_str(), tcpPort);
        slave = 1;
    } else if (engineDevice(device)) {
        m_ctx = modbus_new_rtu(device.c_str(), baud, parity, dataBits, stopBits);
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
    dropClosedSocket();
    return attemptConnect();
}

void ModbusMaster::dropClosedSocket()
{
    // A socket the peer has closed is dropped before a new one is opened.
    if (m_ctx->s < 0) return;
    modbus_close(m_ctx);
    if (m_isTcp && !m_backoff.dropped()) m_retryAtMs = os::monotonicMs() + m_backoff.nextWaitMs();
}

namespace {

// How a removed or hung-up serial line fails (a silent device only times out).
bool serialDeviceLost(int err)
{
    return err == EIO || err == ECONNRESET || err == ENXIO || err == ENODEV || err == EBADF || err == EPIPE;
}

}  // namespace

void ModbusMaster::dropLostDevice(int err)
{
    // Kept open, the descriptor of a line that is gone never works again, whatever is made
    // under its name: it is closed and opened anew by the back-off.
    if (m_isTcp || m_ctx == nullptr || m_ctx->s < 0 || !serialDeviceLost(err)) return;
    modbus_close(m_ctx);
    if (!m_backoff.dropped()) m_retryAtMs = os::monotonicMs() + m_backoff.nextWaitMs();
    if (m_connectFaults.fault(1, "串口设备失效")) {
        m_reopenToTell = true;
        log_w("modbus", "Modbus Master %s: 串口设备失效(%s: %s),已关闭,稍后重新打开", name().c_str(),
              m_ctx->device.c_str(), modbus_strerror(err));
    }
}

bool ModbusMaster::attemptConnect()
{
    std::string device;
    // A link at the path may lead to another device by now (a pseudo-terminal made anew); with
    // none there, the last device is not opened: its name may be another line's by now.
    const bool named = m_isTcp || engineDevice(device);
    if (named && !m_isTcp) m_ctx->device = device;
    if (named && modbus_connect(m_ctx) == 0) {
        m_backoff.connected();
        if (m_reopenToTell) {
            m_reopenToTell = false;
            log_i("modbus", "Modbus Master %s: 串口设备已重新打开(%s)", name().c_str(), m_ctx->device.c_str());
        }
        m_connectFaults.recovered();
        return true;
    }
    m_retryAtMs = os::monotonicMs() + m_backoff.nextWaitMs();
    if (m_connectFaults.fault(0, "连接失败")) log_i("modbus", "Modbus Master 连接失败");
    return false;
}

bool ModbusMaster::connectWhenDue()
{
    if (isConnected()) return true;
    if (m_ctx == nullptr) return false;
    dropClosedSocket();
    if (os::monotonicMs() < m_retryAtMs.load()) {
        errno = ENOTCONN;
        return false;
    }
    return attemptConnect();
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

bool ModbusMaster::tryLockNow()
{
    int rc;
    while ((rc = sem_trywait(&m_accessSem)) == -1 && errno == EINTR) {}
    return rc != 0;
}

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
    if (connectWhenDue()) {
        // A device that answered after its request's time-out left that answer on the line:
        // taken for the reply to this request, it would fail a write the device answered in time.
        (void)modbus_flush(m_ctx);
        ok = call(m_ctx) != -1;
        if (!ok) {
            const int err = errno;
            dropLostDevice(err);
            errno = err;
        }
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
