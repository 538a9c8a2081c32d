#include "weld/weld_comm.h"

#include <chrono>
#include <cmath>

#include "ethercat/slave_manager.h"
#include "foundation/io/checksum.h"
#include "foundation/io/uart.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"
#include "io/pulse_io.h"
#include "remote/modbus_link.h"

namespace {

// The links' tasks run the Modbus engine and the standard error stream, whose unbuffered
// printing alone takes 8 KiB of stack: the task table's 4 KiB (16 KiB after rounding) overflow
// on the first "Can't open the device" line. Same name and priority, a larger stack.
TaskInfo linkTask(const TaskInfo& record)
{
    TaskInfo info = record;
    if (info.stackSize < 0x20000) info.stackSize = 0x20000;
    return info;
}

}  // namespace

WeldCommunication::WeldCommunication()
{
    (void)initSem(&arcOnSem, 0, 0);
    (void)initSem(&arcOffSem, 0, 0);
}

WeldCommunication::~WeldCommunication()
{
    sem_destroy(&arcOnSem);
    sem_destroy(&arcOffSem);
}

void WeldCommunication::announceArcWaiter() { m_arcWaiter.notify(); }

void WeldCommunication::waitForArcWaiter()
{
    m_arcWaiter.waitUntil([this] { return waitingArcOn.load() || waitingArcOff.load() || stopping(); });
}

bool WeldCommunication::startLinkTask(JoinableTask& slot, const TaskInfo& record, TaskEntry entry, void* arg)
{
    const std::lock_guard<std::mutex> lock(m_taskLock);
    if (m_stopping.load()) return false;
    // The slot's last task has ended or is ending: it started this one's caller, or it is
    // the caller that ends after this start.
    slot.join();
    return slot.start(linkTask(record), [entry, arg] { (void)entry(arg); });
}

void WeldCommunication::requestStop()
{
    {
        const std::lock_guard<std::mutex> tasks(m_taskLock);
        const std::lock_guard<std::mutex> rest(m_restLock);
        m_stopping = true;
    }
    m_stopWake.notify_all();
    m_arcWaiter.notify();
}

void WeldCommunication::joinLinkTasks(std::initializer_list<JoinableTask*> slots)
{
    // Once stopping, no task touches a slot: they are this thread's alone.
    for (JoinableTask* t : slots) t->join();
}

bool WeldCommunication::restStopped(int ms)
{
    std::unique_lock<std::mutex> lock(m_restLock);
    return m_stopWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

bool WeldCommunication::waitArcOnSuccess(double seconds)
{
    if (seconds <= 0.0) return true;
    waitingArcOn = true;
    announceArcWaiter();
    const int r = takeSem(&arcOnSem, seconds);
    waitingArcOn = false;
    return r == 0;
}

bool WeldCommunication::waitArcOffFinish(double seconds)
{
    if (seconds <= 0.0) return true;
    waitingArcOff = true;
    announceArcWaiter();
    const int r = takeSem(&arcOffSem, seconds);
    waitingArcOff = false;
    return r == 0;
}

// Exact comparisons: only a line through two equal points is degenerate.
double AnalogMatch::toVolts(double x) const
{
    if (setA == setB || factA == factB) return 0.0;
    return setA + (x - factA) * (setB - setA) / (factB - factA);
}

double AnalogMatch::toValue(double v) const
{
    if (v == -1.0 || setA == setB || factA == factB) return 0.0;
    return factA + (v - setA) * (factB - factA) / (setB - setA);
}

WeldCommIOPort::~WeldCommIOPort()
{
    requestStop();
    joinLinkTasks({&m_recvTask});
}

void WeldCommIOPort::weldCommTaskStart()
{
    if (m_started) return;
    m_started = true;
    log_i("weld", "准备启动模拟控制焊机任务");
    (void)startLinkTask(m_recvTask, TaskInfos::WeldComm_IO_Recv, &WeldCommIOPort::recvLoop, this);
}

void* WeldCommIOPort::recvLoop(void* arg)
{
    auto* link = static_cast<WeldCommIOPort*>(arg);
    while (!link->stopping()) {
        // The input matters only while a caller waits for the arc to come or go.
        link->waitForArcWaiter();
        (void)sleepMs(20);
        const int arc = Dig_IO_Read_In(link->arcStableIn);
        if (link->waitingArcOn && arc == 1)
            giveSem(&link->arcOnSem);
        else if (link->waitingArcOff && arc == 0)
            giveSem(&link->arcOffSem);
    }
    return nullptr;
}

void WeldCommIOPort::setGasOn() { (void)Dig_IO_Out(gasOut, 1); }
void WeldCommIOPort::setGasOff() { (void)Dig_IO_Out(gasOut, 0); }
int WeldCommIOPort::getGasState() { return Dig_IO_Read_Out(gasOut); }
void WeldCommIOPort::setWireFeedOn() { (void)Dig_IO_Out(feedWireOut, 1); }
void WeldCommIOPort::setWireFeedOff() { (void)Dig_IO_Out(feedWireOut, 0); }
int WeldCommIOPort::getWireFeedState() { return Dig_IO_Read_Out(feedWireOut); }
void WeldCommIOPort::setWireReturnOn() { (void)Dig_IO_Out(returnWireOut, 1); }
void WeldCommIOPort::setWireReturnOff() { (void)Dig_IO_Out(returnWireOut, 0); }
int WeldCommIOPort::getWireReturnState() { return Dig_IO_Read_Out(returnWireOut); }
void WeldCommIOPort::setArcOn() { (void)Dig_IO_Out(arcOut, 1); }
void WeldCommIOPort::setArcOff() { (void)Dig_IO_Out(arcOut, 0); }
int WeldCommIOPort::getArcState() { return Dig_IO_Read_Out(arcOut) == 1 ? 1 : 0; }
bool WeldCommIOPort::checkArcOnSuccess() { return Dig_IO_Read_In(arcStableIn) == 1; }

bool WeldCommIOPort::checkArcOffFinish()
{
    log_i("weld", "checkArcOffFinish 111 IO_In(%d)=%d", arcStableIn, Dig_IO_Read_In(arcStableIn));
    return Dig_IO_Read_In(arcStableIn) == 0;
}

void WeldCommIOPort::setSearchModeOn() { (void)Dig_IO_Out(searchOut, 1); }
void WeldCommIOPort::setSearchModeOff() { (void)Dig_IO_Out(searchOut, 0); }
bool WeldCommIOPort::isSearchMode() { return Dig_IO_Read_Out(searchOut) == 1; }
void WeldCommIOPort::setCurrent(double current) { (void)Ana_IO_Out(currentAo, currentMatch.toVolts(current)); }
void WeldCommIOPort::setVoltage(double voltage) { (void)Ana_IO_Out(voltageAo, voltageMatch.toVolts(voltage)); }

void WeldCommIOPort::setCurrentAndVoltage(double current, double voltage)
{
    setCurrent(current);
    setVoltage(voltage);
}

double WeldCommIOPort::getCommandCurrent() { return currentMatch.toValue(Ana_IO_Read_Out(currentAo)); }
double WeldCommIOPort::getCommandVoltage() { return voltageMatch.toValue(Ana_IO_Read_Out(voltageAo)); }
double WeldCommIOPort::getActualCurrent() { return currentMatch.toValue(Ana_IO_Read_In(currentAi)); }
// The machine reports no measured voltage on this link: the setpoint stands for it.
double WeldCommIOPort::getActualVoltage() { return getCommandVoltage(); }
bool WeldCommIOPort::getSearchSign() { return Dig_IO_Read_In(seekSuccessIn) == 1; }

void WeldCommIOPort::clearCurrentVoltage()
{
    (void)Ana_IO_Out(currentAo, 0.0);
    (void)Ana_IO_Out(voltageAo, 0.0);
}

bool writeCustomBits(const DigitalCustomFun& item, int value, int bitCount,
                     const std::function<void(int, bool)>& setBit)
{
    // Byte numbers address bytes of the image, which has bitCount / 8 of them.
    const int lastByte = bitCount / 8 - 1;
    if (item.startByte < 0 || item.endByte < 0 || item.startByte > lastByte || item.endByte > lastByte) return false;
    if (item.startBit < 0 || item.endBit < 0 || item.startBit > 7 || item.endBit > 7) return false;
    const auto v = static_cast<uint32_t>(value);
    const auto put = [&](int bit, int i) {
        if (bit < bitCount) setBit(bit, ((v >> i) & 1U) != 0);
    };
    if (item.dataByteDir == 0) {
        const int first = item.startByte * 8 + item.startBit;
        const int last = item.endByte * 8 + item.endBit;
        if (last < first || last - first > 31) return false;
        for (int i = 0; i <= last - first; ++i) put(first + i, i);
        return true;
    }
    if (item.dataByteDir != 1) return false;
    if (item.startByte == item.endByte) {
        if (item.startBit > item.endBit) return false;
        for (int b = item.startBit, i = 0; b <= item.endBit; ++b, ++i) put(item.startByte * 8 + b, i);
        return true;
    }
    if (item.startByte < item.endByte) return false;
    const int width = (8 - item.startBit) + 8 * (item.startByte - item.endByte - 1) + (item.endBit + 1);
    if (width > 32) return false;
    int i = 0;
    for (int b = item.startBit; b <= 7; ++b) put(item.startByte * 8 + b, i++);
    for (int byte = item.startByte - 1; byte > item.endByte; --byte)
        for (int b = 0; b <= 7; ++b) put(byte * 8 + b, i++);
    for (int b = 0; b <= item.endBit; ++b) put(item.endByte * 8 + b, i++);
    return true;
}

namespace {

// The link's own messages: the message table has no rows for them, so they carry their text.
constexpr int MSG_WELD_LINK_CONNECTED = 0x633f;
constexpr int MSG_WELD_LINK_TIMEOUT = 0x6340;
constexpr int MSG_WELD_LINK_WRITE_FAILED = 0x6341;

void reportLinkMessage(int code)
{
    MessageRecord record;
    record.code = code;
    switch (code) {
    case MSG_WELD_LINK_CONNECTED:
        record.kind = 0;
        record.text = "焊机通讯连接成功";
        break;
    case MSG_WELD_LINK_TIMEOUT:
        record.kind = 2;
        record.text = "焊机通讯超时";
        break;
    default:
        record.kind = 2;
        record.text = "向焊机写入数据失败";
        break;
    }
    sendMsgToTeachBox(record, false);
}

}  // namespace

WeldCommModBusPort_AOTAI::WeldCommModBusPort_AOTAI()
{
    m_out[0] = 0x0002;
    (void)initSem(&m_sendRequest, 0, 0);
    (void)initSem(&m_busLock, 0, 1);
}

WeldCommModBusPort_AOTAI::~WeldCommModBusPort_AOTAI()
{
    requestStop();
    giveSem(&m_sendRequest);
    joinLinkTasks({&m_readTask, &m_writeTask});
    sem_destroy(&m_sendRequest);
    sem_destroy(&m_busLock);
    if (m_master != nullptr) {
        m_master->close();
        m_master->freeContext();
        delete m_master;
    }
}

void WeldCommModBusPort_AOTAI::setSerialParams(int slaveId, int portIndex, int baudRate)
{
    m_slaveId = slaveId;
    m_portIndex = portIndex;
    m_baudRate = baudRate;
}

void WeldCommModBusPort_AOTAI::weldCommTaskStart()
{
    log_i("weld", "准备启动数字控制奥太ModBusRTU通讯焊机任务");
    if (m_master != nullptr) return;
    // Settings no serial line can have leave the link off rather than open a device of no
    // such name.
    if (m_portIndex < 0 || m_baudRate <= 0 || m_slaveId < 0 || m_slaveId > 247) {
        log_e("weld", "奥太焊机MODBUS:串口参数无效(port=%d,baudRate=%d,slaveid=%d),不启动通讯", m_portIndex + 1,
              m_baudRate, m_slaveId);
        return;
    }
    m_master = new ModbusMaster("AOTAI", false);
    m_master->setSerialParam(m_portIndex, m_baudRate, 'N', 8, 1);
    m_master->setSlaveId(m_slaveId);
    m_master->createContext();
    (void)m_master->connect();
    (void)sleepMs(1);
    (void)startLinkTask(m_readTask, TaskInfos::WeldComm_MODBUS_Recv, &WeldCommModBusPort_AOTAI::readTask, this);
    (void)startLinkTask(m_writeTask, TaskInfos::WeldComm_MODBUS_Send, &WeldCommModBusPort_AOTAI::writeTask, this);
}

void* WeldCommModBusPort_AOTAI::readTask(void* arg)
{
    static_cast<WeldCommModBusPort_AOTAI*>(arg)->weldReadPoll();
    return nullptr;
}

void* WeldCommModBusPort_AOTAI::writeTask(void* arg)
{
    static_cast<WeldCommModBusPort_AOTAI*>(arg)->weldWritePoll();
    return nullptr;
}

void WeldCommModBusPort_AOTAI::weldReadPoll()
{
    log_i("weld", "开始AOTAI-MODBUS通讯焊机轮询读取任务");
    linkState = 0;
    int64_t lastGood = getTimeMs();
    int goodReads = 0;
    while (!restStopped(30)) {
        uint16_t regs[REGISTERS] = {};
        (void)takeSem(&m_busLock, 0);
        const bool ok = m_master->readRegisters(0, REGISTERS, regs);
        (void)sleepMs(2);
        sem_post(&m_busLock);
        if (ok && linkState == 0) {
            if (++goodReads <= 2) continue;
            linkState = 2;
            log_i("weld", "奥太焊机MODBUS:与焊机通讯连接成功");
            reportLinkMessage(MSG_WELD_LINK_CONNECTED);
        }
        if (ok) {
            lastGood = getTimeMs();
            for (int i = 0; i < REGISTERS; ++i) m_in[i] = regs[i];
            if (waitingArcOn && checkArcOnSuccess()) giveSem(&arcOnSem);
            if (waitingArcOff && checkArcOffFinish()) giveSem(&arcOffSem);
        } else if (linkState == 0) {
            if (restStopped(300)) return;
            goodReads = 0;
        } else if (getTimeMs() - lastGood > 499) {
            linkState = 0;
            log_e("weld", "奥太焊机MODBUS:与焊机通讯超时");
            reportLinkMessage(MSG_WELD_LINK_TIMEOUT);
        }
    }
}

void WeldCommModBusPort_AOTAI::weldWritePoll()
{
    log_i("weld", "开始AOTAI-MODBUS通讯焊机轮询写入任务");
    for (;;) {
        (void)takeSem(&m_sendRequest, 1.0);
        if (stopping()) return;
        if (linkState != 2) continue;
        uint16_t regs[REGISTERS];
        for (int i = 0; i < REGISTERS; ++i) regs[i] = m_out[i].load();
        (void)takeSem(&m_busLock, 0);
        const bool ok = m_master->writeRegisters(0, REGISTERS, regs);
        (void)sleepMs(2);
        sem_post(&m_busLock);
        if (!ok) {
            log_e("weld", "奥太焊机MODBUS:向焊机写入数据失败");
            reportLinkMessage(MSG_WELD_LINK_WRITE_FAILED);
        }
    }
}

void WeldCommModBusPort_AOTAI::setOnBit(int reg, int bit)
{
    // The machine takes no on-command while the link is down.
    if (linkState != 2) return;
    m_out[reg].fetch_or(static_cast<uint16_t>(1U << bit));
    giveSem(&m_sendRequest);
}

void WeldCommModBusPort_AOTAI::setOffBit(int reg, int bit)
{
    m_out[reg].fetch_and(static_cast<uint16_t>(~(1U << bit)));
    giveSem(&m_sendRequest);
}

uint16_t WeldCommModBusPort_AOTAI::currentToRaw(double current)
{
    if (!(current >= 0.0)) return 0;
    if (current > 500.0) return 65535;
    return static_cast<uint16_t>(current / 500.0 * 65535.0);
}

uint16_t WeldCommModBusPort_AOTAI::voltageToRaw(double voltage)
{
    if (!(voltage >= -5.0)) return 0;
    if (voltage > 5.0) return 65535;
    return static_cast<uint16_t>((voltage + 5.0) / 10.0 * 65535.0);
}

void WeldCommModBusPort_AOTAI::setCurrent(double current)
{
    m_out[4] = currentToRaw(current);
    giveSem(&m_sendRequest);
}

void WeldCommModBusPort_AOTAI::setVoltage(double voltage)
{
    m_out[5] = voltageToRaw(voltage);
    giveSem(&m_sendRequest);
}

void WeldCommModBusPort_AOTAI::setCurrentAndVoltage(double current, double voltage)
{
    m_out[4] = currentToRaw(current);
    m_out[5] = voltageToRaw(voltage);
    giveSem(&m_sendRequest);
}

double WeldCommModBusPort_AOTAI::getCommandCurrent() { return m_out[4].load() * 500.0 / 65535.0; }
double WeldCommModBusPort_AOTAI::getCommandVoltage() { return m_out[5].load() * 10.0 / 65535.0 - 5.0; }
double WeldCommModBusPort_AOTAI::getActualCurrent() { return m_in[5].load() * 1000.0 / 65535.0; }
double WeldCommModBusPort_AOTAI::getActualVoltage() { return m_in[4].load() * 100.0 / 65535.0; }

void WeldCommModBusPort_AOTAI::clearCurrentVoltage()
{
    m_out[4] = 0;
    m_out[5] = 0;
    giveSem(&m_sendRequest);
}

void WeldCommModBusPort_AOTAI::setImageBit(int k, bool on)
{
    const auto mask = static_cast<uint16_t>(1U << (k % 16));
    if (on)
        m_out[k / 16].fetch_or(mask);
    else
        m_out[k / 16].fetch_and(static_cast<uint16_t>(~mask));
}

void WeldCommModBusPort_AOTAI::initCustomFunctions(const std::vector<DigitalCustomFun>& items)
{
    for (const DigitalCustomFun& item : items) {
        if (!item.enableInit || item.readWriteType != 1 || item.initPollType != 1) continue;
        (void)writeCustomBits(item, item.defaultValue, REGISTERS * 16, [this](int k, bool on) { setImageBit(k, on); });
    }
}

bool WeldCommModBusPort_AOTAI::execCustomFunction(const DigitalCustomFun& item, int value)
{
    if (item.readWriteType != 1 || item.initPollType != 1) return false;
    if (!writeCustomBits(item, value, REGISTERS * 16, [this](int k, bool on) { setImageBit(k, on); })) return false;
    giveSem(&m_sendRequest);
    return true;
}

WeldCommSerialPort::WeldCommSerialPort()
{
    const uint8_t head[7] = {0x01, 0x10, 0x00, 0x00, 0x00, 0x04, 0x08};
    for (int i = 0; i < 7; ++i) m_frame[i] = head[i];
    (void)initSem(&m_sendRequest, 0, 0);
    (void)initSem(&m_lineLock, 0, 1);
}

WeldCommSerialPort::~WeldCommSerialPort()
{
    requestStop();
    giveSem(&m_sendRequest);
    joinLinkTasks({&m_sendTask, &m_recvTask});
    if (m_fd != -1) (void)uartClose(m_fd);
    sem_destroy(&m_sendRequest);
    sem_destroy(&m_lineLock);
}

void WeldCommSerialPort::weldCommTaskStart()
{
    if (m_started) return;
    m_started = true;
    m_fd = uartOpen(0, 115200, 8, 1, 0, 0);
    (void)startLinkTask(m_sendTask, TaskInfos::WeldComm_Serial_Send, &WeldCommSerialPort::sendTask, this);
    (void)startLinkTask(m_recvTask, TaskInfos::WeldComm_Serial_Recv, &WeldCommSerialPort::recvTask, this);
}

void* WeldCommSerialPort::sendTask(void* arg)
{
    static_cast<WeldCommSerialPort*>(arg)->sendLoop();
    return nullptr;
}

void* WeldCommSerialPort::recvTask(void* arg)
{
    static_cast<WeldCommSerialPort*>(arg)->recvLoop();
    return nullptr;
}

void WeldCommSerialPort::writeFrame(uint8_t out[WRITE_FRAME]) const
{
    for (int i = 0; i < 15; ++i) out[i] = m_frame[i].load();
    const uint16_t crc = crc16Modbus(out, 15);
    out[15] = static_cast<uint8_t>(crc & 0xFF);
    out[16] = static_cast<uint8_t>(crc >> 8);
}

void WeldCommSerialPort::sendLoop()
{
    for (;;) {
        (void)takeSem(&m_sendRequest, 0.5);
        if (stopping()) return;
        // Without a line the frame has nowhere to go; the wait above keeps the pace.
        if (m_fd == -1) continue;
        if (takeSem(&m_lineLock, 2.0) != 0) continue;
        uint8_t frame[WRITE_FRAME];
        writeFrame(frame);
        (void)uartWrite(m_fd, frame, WRITE_FRAME);
        uint8_t reply[8];
        (void)uartRead(m_fd, reply, sizeof reply, 0, 10000, 0, 1000);
        giveSem(&m_lineLock);
        (void)sleepMs(1);
    }
}

void WeldCommSerialPort::clearStatus()
{
    m_arcEstablished = false;
    m_arcGone = false;
    m_fault = false;
    m_actualCurrent = 0.0;
    m_actualVoltage = 0.0;
}

bool WeldCommSerialPort::takeReply(const uint8_t* reply, int length)
{
    clearStatus();
    if (length != READ_REPLY || reply[0] != 0x01 || reply[1] != 0x04 || reply[2] != 0x08) return false;
    const uint16_t crc = crc16ModbusHiFirst(reply, 11);
    if (reply[11] != (crc >> 8) || reply[12] != (crc & 0xFF)) return false;
    m_arcEstablished = (reply[10] & 0x08) != 0;
    m_arcGone = (reply[10] & 0x04) != 0;
    m_fault = (reply[10] & 0x02) != 0;
    m_actualCurrent = static_cast<double>((reply[3] << 8) | reply[4]);
    m_actualVoltage = static_cast<double>((reply[5] << 8) | reply[6]) / 10.0;
    return true;
}

void WeldCommSerialPort::recvLoop()
{
    uint8_t request[8] = {0x01, 0x04, 0x00, 0x04, 0x00, 0x04, 0, 0};
    const uint16_t crc = crc16Modbus(request, 6);
    request[6] = static_cast<uint8_t>(crc & 0xFF);
    request[7] = static_cast<uint8_t>(crc >> 8);
    while (!restStopped(25)) {
        if (m_fd == -1 || takeSem(&m_lineLock, 0.025) != 0) {
            clearStatus();
        } else {
            (void)uartWrite(m_fd, request, sizeof request);
            uint8_t reply[READ_REPLY];
            const int n = uartRead(m_fd, reply, READ_REPLY, 0, 10000, 0, 1000);
            giveSem(&m_lineLock);
            (void)takeReply(reply, n);
        }
        if (waitingArcOn && m_arcEstablished.load()) giveSem(&arcOnSem);
        if (waitingArcOff && m_arcGone.load()) giveSem(&arcOffSem);
    }
}

void WeldCommSerialPort::setCommandBit(int bit, bool on)
{
    const auto mask = static_cast<uint8_t>(1U << bit);
    if (on)
        m_frame[12].fetch_or(mask);
    else
        m_frame[12].fetch_and(static_cast<uint8_t>(~mask));
    giveSem(&m_sendRequest);
}

void WeldCommSerialPort::putCurrent(double current)
{
    const double a = std::trunc(current);
    const int raw = a <= 0.0 ? 0 : (a >= 65535.0 ? 65535 : static_cast<int>(a));
    m_frame[7] = static_cast<uint8_t>(raw >> 8);
    m_frame[8] = static_cast<uint8_t>(raw & 0xFF);
}

// Volts x 10 take all 16 bits of the register: in 8 bits 28 V would arrive as 2.4 V.
void WeldCommSerialPort::putVoltage(double voltage)
{
    const double tenths = std::trunc(voltage * 10.0);
    const int raw = tenths <= 0.0 ? 0 : (tenths >= 65535.0 ? 65535 : static_cast<int>(tenths));
    m_frame[9] = static_cast<uint8_t>(raw >> 8);
    m_frame[10] = static_cast<uint8_t>(raw & 0xFF);
}

void WeldCommSerialPort::setCurrent(double current)
{
    putCurrent(current);
    giveSem(&m_sendRequest);
}

void WeldCommSerialPort::setVoltage(double voltage)
{
    putVoltage(voltage);
    giveSem(&m_sendRequest);
}

void WeldCommSerialPort::setCurrentAndVoltage(double current, double voltage)
{
    putCurrent(current);
    putVoltage(voltage);
    giveSem(&m_sendRequest);
}

void WeldCommSerialPort::clearCurrentVoltage()
{
    for (int i = 7; i <= 10; ++i) m_frame[i] = 0;
    giveSem(&m_sendRequest);
}

namespace {

const uint8_t kCanParameterFrames[6][8] = {
    {0xF0, 0x00, 0x00, 0x00, 0x09, 0x64, 0x1E, 0x00}, {0xF1, 0x00, 0x64, 0x00, 0x00, 0x00, 0x0E, 0x02},
    {0xF2, 0x00, 0x0A, 0x00, 0x0A, 0x0A, 0x0E, 0x00}, {0xF3, 0x00, 0x78, 0x00, 0x18, 0x00, 0x01, 0x00},
    {0xF4, 0x00, 0x01, 0x00, 0xC8, 0x00, 0x4B, 0x0A}, {0xF5, 0x32, 0x14, 0x1E, 0x1E, 0x00, 0x0A, 0x32},
};

uint16_t low16(double v) { return static_cast<uint16_t>(static_cast<int64_t>(std::trunc(v)) & 0xFFFF); }

// Empties a semaphore that other threads may post meanwhile; it is never initialised again.
void drainSem(sem_t* sem)
{
    while (sem_trywait(sem) == 0) {}
}

}  // namespace

WeldCommCANPort_MAGMEET::WeldCommCANPort_MAGMEET()
{
    m_control[0] = 0xFF;
    (void)initSem(&m_sendRequest, 0, 0);
    (void)initSem(&m_busLock, 0, 1);
}

WeldCommCANPort_MAGMEET::~WeldCommCANPort_MAGMEET()
{
    requestStop();
    giveSem(&m_sendRequest);
    joinLinkTasks({&m_initTask, &m_sendTask});
    sem_destroy(&m_sendRequest);
    sem_destroy(&m_busLock);
}

void WeldCommCANPort_MAGMEET::weldCommTaskStart()
{
    if (m_started) return;
    m_started = true;
    log_i("weld", "准备启动数字控制麦格米特CAN通讯焊机任务");
    IO_CAN_SetID(RECV_ID, SEND_ID);
    IO_CAN_SetBaudRate(BIT_RATE);
    (void)sleepMs(1);
    (void)startLinkTask(m_initTask, TaskInfos::WeldComm_CAN_Init, &WeldCommCANPort_MAGMEET::initTask, this);
}

void* WeldCommCANPort_MAGMEET::initTask(void* arg)
{
    static_cast<WeldCommCANPort_MAGMEET*>(arg)->weldInit();
    return nullptr;
}

void* WeldCommCANPort_MAGMEET::sendTask(void* arg)
{
    static_cast<WeldCommCANPort_MAGMEET*>(arg)->weldSend();
    return nullptr;
}

bool WeldCommCANPort_MAGMEET::canTransact(const uint8_t out[8], uint8_t in[8])
{
    if (takeSem(&m_busLock, 2.0) != 0) return false;
    const int before = IO_CAN_GetRecvCount();
    IO_CAN_Write(8, out);
    for (int i = 0; i < 50; ++i) {
        if (IO_CAN_GetRecvCount() != before) {
            IO_CAN_Read(in);
            giveSem(&m_busLock);
            return true;
        }
        (void)sleepMs(2);
    }
    giveSem(&m_busLock);
    return false;
}

void WeldCommCANPort_MAGMEET::weldInit()
{
    log_i("weld", "开始MAGMEET-CAN通讯焊机初始化任务");
    linkState = 0;
    while (!stopping()) {
        bool failed = false;
        for (int frame = 0; frame < 6 && !failed && !stopping();) {
            int attempts = 0;
            for (;;) {
                uint8_t reply[8] = {};
                const bool got = canTransact(kCanParameterFrames[frame], reply);
                if (got && reply[0] == 0xF6) {
                    linkState = 1;
                    ++frame;
                    break;
                }
                if (got && frame == 5 && reply[0] == 0x00) {
                    failed = true;
                    break;
                }
                if (++attempts > 4 || restStopped(100)) {
                    failed = true;
                    break;
                }
            }
        }
        if (!failed) {
            (void)startLinkTask(m_sendTask, TaskInfos::WeldComm_CAN_Send, &WeldCommCANPort_MAGMEET::sendTask, this);
            return;
        }
        linkState = 0;
        if (restStopped(1000)) return;
    }
}

void WeldCommCANPort_MAGMEET::weldSend()
{
    log_i("weld", "开始MAGMEET-CAN通讯焊机轮询任务");
    drainSem(&m_sendRequest);
    linkState = 2;
    reportLinkMessage(MSG_WELD_LINK_CONNECTED);
    int64_t lastGood = getTimeMs();
    // The frames keep a schedule of their own, so the exchange's time is part of the period
    // instead of adding to it, and a frame that went out late is followed by the next one on
    // time; a change goes out at once and starts the schedule anew.
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::microseconds kPeriod(15000);
    Clock::time_point due = Clock::now() + kPeriod;
    while (!stopping()) {
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now());
        const bool changed = left.count() > 0 ? takeSem(&m_sendRequest, static_cast<double>(left.count()) / 1e6) == 0
                                              : sem_trywait(&m_sendRequest) == 0;
        const Clock::time_point start = Clock::now();
        // Further behind than a period (a stall, a lost reply): no burst to catch up.
        due = changed || start - due >= kPeriod ? start + kPeriod : due + kPeriod;
        uint8_t out[8];
        controlFrame(out);
        uint8_t in[8] = {};
        if (canTransact(out, in)) {
            takeStatus(in);
            lastGood = getTimeMs();
            if (waitingArcOn && checkArcOnSuccess()) giveSem(&arcOnSem);
            if (waitingArcOff && checkArcOffFinish()) giveSem(&arcOffSem);
            continue;
        }
        if (getTimeMs() - lastGood < 5000) continue;
        // Not connected from the moment the loss is reported, not only once the handshake restarts.
        linkState = 0;
        log_e("weld", "与焊机CAN通讯超时");
        reportLinkMessage(MSG_WELD_LINK_TIMEOUT);
        if (restStopped(100)) return;
        (void)startLinkTask(m_initTask, TaskInfos::WeldComm_CAN_Init, &WeldCommCANPort_MAGMEET::initTask, this);
        return;
    }
}

void WeldCommCANPort_MAGMEET::controlFrame(uint8_t out[8]) const
{
    for (int i = 0; i < 8; ++i) out[i] = m_control[i].load();
}

void WeldCommCANPort_MAGMEET::takeStatus(const uint8_t frame[8])
{
    for (int i = 0; i < 8; ++i) m_status[i] = frame[i];
}

void WeldCommCANPort_MAGMEET::setControlBit(int byte, int bit, bool on, bool onlyConnected)
{
    const auto mask = static_cast<uint8_t>(1U << bit);
    if (on) {
        if (onlyConnected && linkState != 2) return;
        m_control[byte].fetch_or(mask);
    } else {
        m_control[byte].fetch_and(static_cast<uint8_t>(~mask));
    }
    giveSem(&m_sendRequest);
}

bool WeldCommCANPort_MAGMEET::getSearchSign()
{
    giveSem(&m_sendRequest);
    const int sign = (m_status[1].load() >> 2) & 1;
    log_i("debug", "seeksuccess:%d", sign);
    return sign == 1;
}

void WeldCommCANPort_MAGMEET::putCurrent(double current)
{
    const uint16_t raw = low16(current);
    m_control[4] = static_cast<uint8_t>(raw >> 8);
    m_control[5] = static_cast<uint8_t>(raw & 0xFF);
}

void WeldCommCANPort_MAGMEET::putVoltage(double voltage)
{
    const uint16_t raw = getWeldingMode() == 1 ? low16(voltage + modeOneOffset()) : low16(voltage * 10.0);
    m_control[6] = static_cast<uint8_t>(raw >> 8);
    m_control[7] = static_cast<uint8_t>(raw & 0xFF);
}

void WeldCommCANPort_MAGMEET::setCurrent(double current)
{
    putCurrent(current);
    giveSem(&m_sendRequest);
}

void WeldCommCANPort_MAGMEET::setVoltage(double voltage)
{
    putVoltage(voltage);
    giveSem(&m_sendRequest);
}

void WeldCommCANPort_MAGMEET::setCurrentAndVoltage(double current, double voltage)
{
    putCurrent(current);
    putVoltage(voltage);
    giveSem(&m_sendRequest);
}

double WeldCommCANPort_MAGMEET::getCommandCurrent() { return (m_control[4].load() << 8) | m_control[5].load(); }

double WeldCommCANPort_MAGMEET::getCommandVoltage()
{
    const int n = (m_control[6].load() << 8) | m_control[7].load();
    return getWeldingMode() == 1 ? static_cast<double>(n - modeOneOffset()) : n / 10.0;
}

double WeldCommCANPort_MAGMEET::getActualCurrent()
{
    giveSem(&m_sendRequest);
    return m_status[3].load() | (m_status[4].load() << 8);
}

double WeldCommCANPort_MAGMEET::getActualVoltage()
{
    giveSem(&m_sendRequest);
    return (m_status[5].load() | (m_status[6].load() << 8)) / 10.0;
}

void WeldCommCANPort_MAGMEET::clearCurrentVoltage()
{
    for (int i = 4; i <= 7; ++i) m_control[i] = 0;
    giveSem(&m_sendRequest);
}

WeldCommEtherCat_AOTAI::WeldCommEtherCat_AOTAI() { m_out[0] = 0x02; }

WeldCommEtherCat_AOTAI::~WeldCommEtherCat_AOTAI()
{
    requestStop();
    joinLinkTasks({&m_pollTask});
}

void WeldCommEtherCat_AOTAI::weldCommTaskStart()
{
    std::vector<SlaveHandle*> slaves;
    SlaveManager* manager = SlaveManager::getInstance();
    for (const auto& h : manager->otherSlaves) slaves.push_back(h.get());
    startWith(
        slaves,
        [this, manager] {
            return m_slave ? static_cast<int>(manager->getSlaveState(m_slave->slave()->slaveIndex)) : 0;
        },
        true);
}

void WeldCommEtherCat_AOTAI::startWith(const std::vector<SlaveHandle*>& slaves, std::function<int()> state,
                                       bool startTask)
{
    if (m_started) return;
    m_started = true;
    linkState = 0;
    m_state = std::move(state);
    for (SlaveHandle* h : slaves) {
        if (h == nullptr) continue;
        const std::string type = h->getTypeName();
        if (type == "WELD_AOTAI" || type == "WELD_AOTAI_8") {
            m_slave = h;
            break;
        }
    }
    if (m_slave == nullptr) {
        log_i("weld", "启动数字控制奥太EtherCat通讯焊机任务失败:未发现奥太EtherCat焊机");
        return;
    }
    const int writes = m_slave->getWriteVecNum();
    const int reads = m_slave->getReadVecNum();
    if (writes > 11 && reads > 12) {
        m_usable = true;
        linkState = 2;
        log_i("weld", "启动数字控制奥太EtherCat通讯焊机任务成功");
        writeOutputs();
        if (startTask)
            (void)startLinkTask(m_pollTask, TaskInfos::WeldComm_EtherCAT_Send, &WeldCommEtherCat_AOTAI::pollTask, this);
        return;
    }
    m_slave = nullptr;
    log_i("weld", "启动数字控制奥太EtherCat通讯焊机任务失败:焊机命令字个数有误(write:%d,read:%d)", writes, reads);
}

void* WeldCommEtherCat_AOTAI::pollTask(void* arg)
{
    static_cast<WeldCommEtherCat_AOTAI*>(arg)->poll();
    return nullptr;
}

void WeldCommEtherCat_AOTAI::checkBusState()
{
    if (!m_usable) return;
    const bool op = m_state && m_state() == STATE_OP;
    // A welder out of OP sends nothing new: its last arc bit would hide an arc break.
    if (!op && linkState == 2) {
        linkState = 0;
        log_e("weld", "奥太焊机EtherCat:焊机不在运行状态,通讯中断");
        reportLinkMessage(MSG_WELD_LINK_TIMEOUT);
    } else if (op && linkState != 2) {
        linkState = 2;
        log_i("weld", "奥太焊机EtherCat:与焊机通讯连接成功");
        writeOutputs();
        reportLinkMessage(MSG_WELD_LINK_CONNECTED);
    }
}

void WeldCommEtherCat_AOTAI::poll()
{
    while (!restStopped(waitingArcOn || waitingArcOff ? 11 : 50)) {
        checkBusState();
        if (linkState == 2) readInputs();
        if (waitingArcOn && checkArcOnSuccess()) giveSem(&arcOnSem);
        if (waitingArcOff && checkArcOffFinish()) giveSem(&arcOffSem);
    }
}

void WeldCommEtherCat_AOTAI::readInputs()
{
    const int64_t now = getTimeMs();
    if (now - m_lastRead.load() <= 10 && m_copies.load() > 0) return;
    std::vector<uint8_t*>& in = m_slave->getReadVec();
    for (int i = 0; i < BYTES; ++i) m_in[i] = *in[static_cast<size_t>(i)];
    m_lastRead = now;
    m_copies.fetch_add(1);
}

void WeldCommEtherCat_AOTAI::writeOutputs()
{
    std::vector<uint8_t*>& out = m_slave->getWriteVec();
    for (int i = 0; i < BYTES; ++i) *out[static_cast<size_t>(i)] = m_out[i].load();
}

uint8_t WeldCommEtherCat_AOTAI::inByte(int i)
{
    if (linkState == 2) readInputs();
    return m_in[i].load();
}

void WeldCommEtherCat_AOTAI::setOnBit(int byte, int bit)
{
    if (linkState != 2) return;
    m_out[byte].fetch_or(static_cast<uint8_t>(1U << bit));
    writeOutputs();
}

void WeldCommEtherCat_AOTAI::setOffBit(int byte, int bit)
{
    m_out[byte].fetch_and(static_cast<uint8_t>(~(1U << bit)));
    if (linkState == 2) writeOutputs();
}

int WeldCommEtherCat_AOTAI::commandBit(int byte, int bit)
{
    if (linkState == 2) readInputs();
    return (m_out[byte].load() >> bit) & 1;
}

void WeldCommEtherCat_AOTAI::putCurrent(double current)
{
    const uint16_t raw = WeldCommModBusPort_AOTAI::currentToRaw(current);
    m_out[4] = static_cast<uint8_t>(raw & 0xFF);
    m_out[5] = static_cast<uint8_t>(raw >> 8);
}

void WeldCommEtherCat_AOTAI::putVoltage(double voltage)
{
    const uint16_t raw = WeldCommModBusPort_AOTAI::voltageToRaw(voltage);
    m_out[6] = static_cast<uint8_t>(raw & 0xFF);
    m_out[7] = static_cast<uint8_t>(raw >> 8);
}

void WeldCommEtherCat_AOTAI::setCurrent(double current)
{
    putCurrent(current);
    if (linkState == 2) writeOutputs();
}

void WeldCommEtherCat_AOTAI::setVoltage(double voltage)
{
    putVoltage(voltage);
    if (linkState == 2) writeOutputs();
}

void WeldCommEtherCat_AOTAI::setCurrentAndVoltage(double current, double voltage)
{
    putCurrent(current);
    putVoltage(voltage);
    if (linkState == 2) writeOutputs();
}

double WeldCommEtherCat_AOTAI::getCommandCurrent()
{
    if (linkState == 2) readInputs();
    return (m_out[4].load() | (m_out[5].load() << 8)) * 500.0 / 65535.0;
}

double WeldCommEtherCat_AOTAI::getCommandVoltage()
{
    if (linkState == 2) readInputs();
    return (m_out[6].load() | (m_out[7].load() << 8)) * 10.0 / 65535.0 - 5.0;
}

double WeldCommEtherCat_AOTAI::getActualCurrent()
{
    const int raw = inByte(6) | (inByte(7) << 8);
    return raw * 1000.0 / 65535.0;
}

double WeldCommEtherCat_AOTAI::getActualVoltage()
{
    const int raw = inByte(4) | (inByte(5) << 8);
    return raw * 100.0 / 65535.0;
}

void WeldCommEtherCat_AOTAI::clearCurrentVoltage()
{
    for (int i = 4; i <= 7; ++i) m_out[i] = 0;
    if (linkState == 2) writeOutputs();
}

void WeldCommEtherCat_AOTAI::setImageBit(int k, bool on)
{
    const auto mask = static_cast<uint8_t>(1U << (k % 8));
    if (on)
        m_out[k / 8].fetch_or(mask);
    else
        m_out[k / 8].fetch_and(static_cast<uint8_t>(~mask));
}

void WeldCommEtherCat_AOTAI::initCustomFunctions(const std::vector<DigitalCustomFun>& items)
{
    for (const DigitalCustomFun& item : items) {
        if (!item.enableInit || item.readWriteType != 1 || item.initPollType != 1) continue;
        (void)writeCustomBits(item, item.defaultValue, BYTES * 8, [this](int k, bool on) { setImageBit(k, on); });
    }
}

bool WeldCommEtherCat_AOTAI::execCustomFunction(const DigitalCustomFun& item, int value)
{
    if (item.readWriteType != 1 || item.initPollType != 1) return false;
    if (!writeCustomBits(item, value, BYTES * 8, [this](int k, bool on) { setImageBit(k, on); })) return false;
    if (linkState == 2) writeOutputs();
    return true;
}
