#pragma once
// Modbus links on top of the protocol engine: the settings every link has (ModbusLink), the
// controller as server of a PLC with its register image and polling task (ModbusSlave), and
// the controller as client of a device (ModbusMaster).
//
// Thread use: ModbusSlave's polling task is the only one that receives and replies (over TCP to
// several masters, each request answered as it arrives); other tasks
// read and write the register image at the same time (relaxed 16-bit atomics) and read the
// receiving flag. start and stop come from the start-up task or the dispatcher. A master is
// shared by the tasks of one craft, each request serialised by its access semaphore.
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/log/link_faults.h"
#include "remote/modbus_engine.h"

inline int highByte(uint16_t v) { return (v >> 8) & 0xFF; }
inline int lowByte(uint16_t v) { return v & 0xFF; }
// Low 16 bits in regs[0], high 16 bits in regs[1].
float registersToFloat(const uint16_t* regs);
void floatToRegisters(float f, uint16_t* regs);
void floatsToRegisters(const float* values, int n, uint16_t* regs);

class ModbusLink {
public:
    ModbusLink(std::string name, bool isTcp);
    virtual ~ModbusLink() = default;
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    // Parity other than 'N', 'O', 'E' changes nothing.
    void setSerialParam(int port, int baud, char parity, int dataBits, int stopBits);
    // 0 to 247, else nothing.
    void setSlaveId(int id);
    void setTcpParam(const std::string& ip, int port);
    // Milliseconds; 0 keeps the old time-out.
    void setTimeouts(int responseMs, int byteMs);

    // "/dev" "/ttyS" n, under the platform's serial prefix.
    std::string devicePath() const;
    const std::string& name() const { return m_name; }
    bool isTcp() const { return m_isTcp; }
    ModbusContext* context() const { return m_ctx; }

    int serialPort = 2;
    int baud = 115200;
    char parity = 'N';
    int dataBits = 8;
    int stopBits = 1;
    int slaveId = 1;
    std::string ip = "192.168.1.100";
    int tcpPort = 4000;
    int listenFd = 0;
    timeval responseTimeout{0, 100000};
    timeval byteTimeout{0, 10000};

protected:
    // The engine's name of the serial device (at most 15 characters): a longer path is followed
    // to the device it leads to. False when there is none; the first such path is reported in the
    // log and on standard error, the link tries again quietly.
    bool engineDevice(std::string& device);

    std::string m_name;
    bool m_isTcp;
    std::atomic<bool> m_deviceReported{false};
    ModbusContext* m_ctx = nullptr;
    ModbusMapping* m_map = nullptr;
};

// Masters a TCP slave serves at once; one more waits in the listen backlog until one leaves.
constexpr int MODBUS_TCP_MAX_MASTERS = 8;
// A TCP master that sends no complete request for this long is dropped.
constexpr int MODBUS_DEFAULT_IDLE_TIMEOUT_MS = 5000;

class ModbusSlave : public ModbusLink {
public:
    ModbusSlave(std::string name, bool isTcp, int holdingCount, int inputCount, int coilCount, int discreteCount);
    ~ModbusSlave() override;

    void setTaskInfo(const std::string& name, int priority, int stack);
    void setMaxTimeouts(int n);
    // TCP: milliseconds without a complete request after which a master is dropped; 0 or less
    // keeps the old value. Takes effect at the next start of the polling task.
    void setIdleTimeout(int ms);
    int idleTimeoutMs() const { return m_idleTimeoutMs; }
    // TCP: the masters connected now.
    int masterCount() const { return m_masters.load(); }

    // 1-based addresses; the caller keeps them inside the image (configured rows only).
    std::atomic<uint16_t>& holdingRegister(int address) { return m_map->tabRegisters[address - 1]; }
    std::atomic<uint16_t>& inputRegister(int address) { return m_map->tabInputRegisters[address - 1]; }
    std::atomic<uint8_t>& coil(int address) { return m_map->tabBits[address - 1]; }
    std::atomic<uint8_t>& discreteInput(int address) { return m_map->tabInputBits[address - 1]; }
    ModbusMapping* mapping() const { return m_map; }
    int holdingCount() const { return m_holdingCount; }
    int inputCount() const { return m_inputCount; }
    int coilCount() const { return m_coilCount; }
    int discreteCount() const { return m_discreteCount; }

    // Creates the context and starts the polling task unless it runs. False when it cannot start.
    bool startPolling();
    // Ends the polling task and waits for it; the image and settings stay.
    void stop();
    void requestStop();
    bool isReceiving() const { return m_receiving.load(); }
    bool isPolling() const { return m_running.load(); }
    void freeContext();

    // The polling loop itself (the task's body); public for the task entry.
    void polling();
    // TCP: one master's task body, and its end (the task's last touch of the slave).
    struct TcpMaster;
    void serveMaster(TcpMaster& master);
    void masterEnded();

private:
    bool createContext();
    bool connect();
    void closeLink();
    void wake();
    void pollingTcp();
    void pollingRtu();

    int m_holdingCount;
    int m_inputCount;
    int m_coilCount;
    int m_discreteCount;
    std::string m_taskName = "PollingTask";
    int m_taskPriority = 89;
    int m_taskStack = 4096;
    std::atomic<bool> m_linkOpen{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_receiving{false};
    int m_maxTimeouts = 5;
    int m_idleTimeoutMs = MODBUS_DEFAULT_IDLE_TIMEOUT_MS;
    std::atomic<int> m_masters{0};
    std::atomic<int64_t> m_lastRequestNs{0};  // steady clock, the last request of any master
    int m_wakeFd = -1;  // eventfd: interrupts the TCP task's wait on its sockets
    sem_t m_stoppedSem{};
    sem_t m_wakeSem{};
    std::atomic<bool> m_running{false};
};

class ModbusMaster : public ModbusLink {
public:
    ModbusMaster(std::string name, bool isTcp);
    ~ModbusMaster() override;

    // Protocol (0-based) addresses. False when the link cannot be connected or the call failed
    // (errno holds the engine's reason).
    bool readBit(int address, uint8_t& value);
    bool readBits(int address, int count, uint8_t* values);
    bool readInputBit(int address, uint8_t& value);
    bool readInputBits(int address, int count, uint8_t* values);
    bool readRegister(int address, uint16_t& value);
    bool readRegisters(int address, int count, uint16_t* values);
    bool readInputRegister(int address, uint16_t& value);
    bool readInputRegisters(int address, int count, uint16_t* values);
    bool writeBit(int address, bool on);
    bool writeRegister(int address, uint16_t value);
    bool writeBits(int address, int count, const uint8_t* values);
    bool writeRegisters(int address, int count, const uint16_t* values);

    void createContext();
    bool isConnected() const;
    // An attempt now, whatever the back-off (a request's own reconnect waits for it).
    bool connect();
    void close();
    void freeContext();
    // True when the access semaphore was NOT obtained within 1 s.
    bool tryLock();
    // True when the access semaphore was NOT free at once.
    bool tryLockNow();
    void unlock();

private:
    template <typename Call>
    bool request(Call call);
    // A socket the peer closed is dropped; one that did not hold puts the next attempt off.
    void dropClosedSocket();
    bool attemptConnect();
    // A request's reconnect: none before the back-off's wait is over.
    bool connectWhenDue();
    // A serial device that failed as a removed or hung-up line does is closed (said once).
    void dropLostDevice(int err);

    sem_t m_accessSem{};
    // A device that refuses, or accepts and closes at once, is not reconnected at every request.
    ReconnectBackoff m_backoff;
    std::atomic<int64_t> m_retryAtMs{0};
    LinkFaults m_connectFaults;
    bool m_reopenToTell = false;  // under the access semaphore
};
