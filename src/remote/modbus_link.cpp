// Modbus links: settings, the server's polling task and the client's serialised requests.
#include "remote/modbus_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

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
}

ModbusSlave::~ModbusSlave()
{
    stop();
    if (m_linkOpen.load()) closeLink();
    freeContext();
    modbus_mapping_free(m_map);
    sem_destroy(&m_stoppedSem);
    sem_destroy(&m_wakeSem);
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
    giveSem(&m_wakeSem);
    while (m_running.load()) (void)takeSem(&m_stoppedSem, 1.0);
}

void ModbusSlave::requestStop()
{
    if (!m_running.load()) return;
    m_stopRequested = true;
    giveSem(&m_wakeSem);
}

void ModbusSlave::waitWake(double seconds) { (void)takeSem(&m_wakeSem, seconds); }

bool ModbusSlave::connect()
{
    if (m_linkOpen.load()) return true;
    if (m_ctx == nullptr) return false;
    m_linkOpen = true;
    if (!m_isTcp) {
        modbus_set_slave(m_ctx, slaveId);
        if (modbus_connect(m_ctx) == 0) return true;
        m_linkOpen = false;
        log_i("modbus", "Modbus RTU Slave 连接失败");
        return false;
    }
    listenFd = modbus_tcp_listen(m_ctx, 1);
    if (listenFd < 0) {
        listenFd = 0;
        m_linkOpen = false;
        log_i("modbus", "Modbus TCP Slave 连接失败");
        return false;
    }
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(listenFd, &set);
        timeval tv = responseTimeout;
        const int rc = ::select(listenFd + 1, &set, nullptr, nullptr, &tv);
        if (m_stopRequested.load()) return true;
        if (rc > 0) {
            if (modbus_tcp_accept(m_ctx, &listenFd) < 0) {
                m_linkOpen = false;
                log_i("modbus", "Modbus TCP Slave 连接失败");
                return false;
            }
            // Registers start jobs and move robots: every master that connects is on record.
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            char text[INET_ADDRSTRLEN] = "?";
            if (::getpeername(m_ctx->s, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
                ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            log_i("modbus", "Modbus:主站已连接(%s:%d)", text, static_cast<int>(ntohs(peer.sin_port)));
            return true;
        }
        waitWake(1.0);
        if (m_stopRequested.load()) return true;
    }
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
    bool ended = !connect();
    int silent = 0;
    const double responseSeconds =
        static_cast<double>(responseTimeout.tv_sec) + static_cast<double>(responseTimeout.tv_usec) / 1e6;
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!ended && !m_stopRequested.load()) {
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
            sleepMs(10);
        } else if (errno == ETIMEDOUT) {
            ++silent;
            if (silent < m_maxTimeouts) {
                waitWake(m_receiving.load() ? responseSeconds : 1.0);
            } else {
                m_receiving = false;
                waitWake(1.0);
                silent = m_maxTimeouts;
            }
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
    if (m_linkOpen.load()) closeLink();
    m_stopRequested = false;
    m_running = false;
    giveSem(&m_stoppedSem);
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
