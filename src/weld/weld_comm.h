#pragma once
// The weld-machine links: one interface for every kind of power source, and the link of a
// machine wired to the controller's IO with analog setpoints.
#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/tasks/task.h"
#include "foundation/tasks/task_wake.h"

class ModbusMaster;
class SlaveHandle;

// One user-defined bus function of the craft file.
struct DigitalCustomFun {
    int startByte = 0;
    int startBit = 0;
    int endByte = 0;
    int endBit = 0;
    int readWriteType = 0;
    int initPollType = 0;
    int dataByteDir = 0;
    int defaultValue = 0;
    bool saveChange = false;
    bool enableInit = false;
    std::string note;
};

class WeldCommunication {
public:
    WeldCommunication();
    virtual ~WeldCommunication();
    WeldCommunication(const WeldCommunication&) = delete;
    WeldCommunication& operator=(const WeldCommunication&) = delete;

    // Opens the link and starts its tasks; called once.
    virtual void weldCommTaskStart() = 0;
    virtual void setWeldingMode1() {}
    virtual void setWeldingMode0() {}
    virtual int getWeldingMode() { return 0; }
    virtual void setGasOn() {}
    virtual void setGasOff() {}
    // 1 on, 0 off, -1 when the link cannot tell.
    virtual int getGasState() { return -1; }
    virtual void setWireFeedOn() {}
    virtual void setWireFeedOff() {}
    virtual int getWireFeedState() { return -1; }
    virtual void setWireReturnOn() {}
    virtual void setWireReturnOff() {}
    virtual int getWireReturnState() { return -1; }
    virtual void setArcOn() {}
    virtual void setArcOff() {}
    virtual int getArcState() { return -1; }
    virtual bool checkArcOnSuccess() { return true; }
    virtual bool checkArcOffFinish() { return true; }
    virtual void setSearchModeOn() {}
    virtual void setSearchModeOff() {}
    virtual bool isSearchMode() { return true; }
    virtual void setCurrent(double /*current*/) {}
    virtual void setVoltage(double /*voltage*/) {}
    virtual void setCurrentAndVoltage(double /*current*/, double /*voltage*/) {}
    virtual double getCommandCurrent() { return 0.0; }
    virtual double getCommandVoltage() { return 0.0; }
    virtual double getActualCurrent() { return 0.0; }
    virtual double getActualVoltage() { return 0.0; }
    virtual bool getSearchSign() { return false; }
    virtual void clearCurrentVoltage() {}
    virtual bool isMachineFault() { return false; }
    // Whether the machine can report a fault on this link (the supervision watches for it).
    virtual bool reportsMachineFaults() const { return true; }
    virtual bool isConnected() { return linkState == 2; }
    virtual void initCustomFunctions(const std::vector<DigitalCustomFun>& /*items*/) {}
    virtual bool execCustomFunction(const DigitalCustomFun& /*item*/, int /*value*/) { return true; }

    // Waits up to seconds for the machine's arc-established (arc-gone) event; seconds <= 0
    // is true at once. False on time-out.
    bool waitArcOnSuccess(double seconds);
    bool waitArcOffFinish(double seconds);
    // Until a caller waits for either event or the link stops: a link task with nothing else
    // to watch sleeps there.
    void waitForArcWaiter();

    std::atomic<bool> waitingArcOn{false};
    sem_t arcOnSem;
    std::atomic<bool> waitingArcOff{false};
    sem_t arcOffSem;
    // 0 not connected, 1 handshake, 2 connected.
    std::atomic<int> linkState{0};

protected:
    // A link's tasks run in slots of its own: started here (refused once the link stops),
    // ended by requestStop and joinLinkTasks, which each link's destructor calls before its
    // members go, so that no task outlives what it uses.
    bool startLinkTask(JoinableTask& slot, const TaskInfo& record, TaskEntry entry, void* arg);
    void requestStop();
    static void joinLinkTasks(std::initializer_list<JoinableTask*> slots);
    bool stopping() const { return m_stopping.load(); }
    // Sleeps ms, less when the link stops; true when it stops.
    bool restStopped(int ms);

private:
    void announceArcWaiter();
    TaskWake m_arcWaiter;
    std::mutex m_taskLock;  // the slots, while a task starts
    std::mutex m_restLock;
    std::condition_variable m_stopWake;
    std::atomic<bool> m_stopping{false};
};

// The two-point line of an analog setpoint: physical values fact_A, fact_B stand for the
// analog volts set_A, set_B.
struct AnalogMatch {
    double setA = 0.0;
    double setB = 0.0;
    double factA = 0.0;
    double factB = 0.0;
    // Physical value to volts; 0 for a degenerate line.
    double toVolts(double x) const;
    // Volts to physical value; 0 for a degenerate line or the IO layer's "no port" (-1).
    double toValue(double v) const;
};

class WeldCommIOPort : public WeldCommunication {
public:
    WeldCommIOPort() = default;
    ~WeldCommIOPort() override;
    WeldCommIOPort(const WeldCommIOPort&) = delete;
    WeldCommIOPort& operator=(const WeldCommIOPort&) = delete;
    void weldCommTaskStart() override;
    void setGasOn() override;
    void setGasOff() override;
    int getGasState() override;
    void setWireFeedOn() override;
    void setWireFeedOff() override;
    int getWireFeedState() override;
    void setWireReturnOn() override;
    void setWireReturnOff() override;
    int getWireReturnState() override;
    void setArcOn() override;
    void setArcOff() override;
    int getArcState() override;
    bool checkArcOnSuccess() override;
    bool checkArcOffFinish() override;
    void setSearchModeOn() override;
    void setSearchModeOff() override;
    bool isSearchMode() override;
    void setCurrent(double current) override;
    void setVoltage(double voltage) override;
    void setCurrentAndVoltage(double current, double voltage) override;
    double getCommandCurrent() override;
    double getCommandVoltage() override;
    double getActualCurrent() override;
    double getActualVoltage() override;
    bool getSearchSign() override;
    void clearCurrentVoltage() override;
    // The machine wired to IO has no fault input.
    bool reportsMachineFaults() const override { return false; }

    // Ports (logical, 1-based; 0 not assigned) in the craft file's "IO" order.
    int gasOut = 0;
    int feedWireOut = 0;
    int returnWireOut = 0;
    int arcOut = 0;
    int searchOut = 0;
    int arcStableIn = 0;
    int seekSuccessIn = 0;
    int currentAo = 0;
    int voltageAo = 0;
    int currentAi = 0;
    int voltageAi = 0;
    AnalogMatch currentMatch;
    AnalogMatch voltageMatch;
    // The outputs' values kept by the analog test mode.
    double savedCurrentOut = 0.0;
    double savedVoltageOut = 0.0;

private:
    static void* recvLoop(void* arg);
    bool m_started = false;
    JoinableTask m_recvTask;
};

// Writes value into the item's bit field of an output image of bitCount bits through setBit
// (image bit k is bit k % 8 of byte k / 8); false, nothing written, when the item is refused.
bool writeCustomBits(const DigitalCustomFun& item, int value, int bitCount,
                     const std::function<void(int, bool)>& setBit);

// The command and status bits of an AOTAI machine, the same over its Modbus registers and
// its EtherCAT process data: command word 0 bit 0 the arc, word 1 bits 0, 1, 2 and 4 gas,
// wire feed, wire return and search; status word 0 bit 0 the arc burning.
class WeldCommAotaiBits : public WeldCommunication {
public:
    int getWeldingMode() override { return 1; }
    void setGasOn() override { setOnBit(1, 0); }
    void setGasOff() override { setOffBit(1, 0); }
    int getGasState() override { return commandBit(1, 0); }
    void setWireFeedOn() override { setOnBit(1, 1); }
    void setWireFeedOff() override { setOffBit(1, 1); }
    int getWireFeedState() override { return commandBit(1, 1); }
    void setWireReturnOn() override { setOnBit(1, 2); }
    void setWireReturnOff() override { setOffBit(1, 2); }
    int getWireReturnState() override { return commandBit(1, 2); }
    void setArcOn() override { setOnBit(0, 0); }
    void setArcOff() override { setOffBit(0, 0); }
    int getArcState() override { return commandBit(0, 0); }
    bool checkArcOnSuccess() override { return (statusWord0() & 1U) != 0; }
    bool checkArcOffFinish() override { return (statusWord0() & 1U) == 0; }
    void setSearchModeOn() override { setOnBit(1, 4); }
    void setSearchModeOff() override { setOffBit(1, 4); }
    bool isSearchMode() override { return commandBit(1, 4) == 1; }

protected:
    // The link's own access to its command words and its first status word.
    virtual void setOnBit(int word, int bit) = 0;
    virtual void setOffBit(int word, int bit) = 0;
    virtual int commandBit(int word, int bit) = 0;
    virtual unsigned statusWord0() = 0;
};

// An AOTAI machine as Modbus RTU slave: ten command registers written, ten status registers
// polled.
class WeldCommModBusPort_AOTAI : public WeldCommAotaiBits {
public:
    static constexpr int REGISTERS = 10;

    WeldCommModBusPort_AOTAI();
    ~WeldCommModBusPort_AOTAI() override;

    // Port index 0-based (the device is the serial prefix followed by it).
    void setSerialParams(int slaveId, int portIndex, int baudRate);
    void weldCommTaskStart() override;
    void setCurrent(double current) override;
    void setVoltage(double voltage) override;
    void setCurrentAndVoltage(double current, double voltage) override;
    double getCommandCurrent() override;
    double getCommandVoltage() override;
    double getActualCurrent() override;
    double getActualVoltage() override;
    bool getSearchSign() override { return checkArcOnSuccess(); }
    void clearCurrentVoltage() override;
    bool isMachineFault() override { return (m_in[1].load() & 0x7FU) != 0; }
    void initCustomFunctions(const std::vector<DigitalCustomFun>& items) override;
    bool execCustomFunction(const DigitalCustomFun& item, int value) override;

    static uint16_t currentToRaw(double current);
    static uint16_t voltageToRaw(double voltage);
    uint16_t commandRegister(int i) const { return m_out[i].load(); }

private:
    static void* readTask(void* arg);
    static void* writeTask(void* arg);
    void weldReadPoll();
    void weldWritePoll();
    void setOnBit(int reg, int bit) override;
    void setOffBit(int reg, int bit) override;
    int commandBit(int reg, int bit) override { return (m_out[reg].load() >> bit) & 1; }
    unsigned statusWord0() override { return m_in[0].load(); }
    void setImageBit(int k, bool on);

    std::atomic<uint16_t> m_out[REGISTERS] = {};
    std::atomic<uint16_t> m_in[REGISTERS] = {};
    ModbusMaster* m_master = nullptr;
    int m_slaveId = 1;
    int m_portIndex = 6;
    int m_baudRate = 115200;
    sem_t m_sendRequest;
    sem_t m_busLock;
    JoinableTask m_readTask;
    JoinableTask m_writeTask;
};

// A machine on the first serial line with register frames: four command registers written,
// four status registers polled. No machine choice selects it.
class WeldCommSerialPort : public WeldCommunication {
public:
    static constexpr int WRITE_FRAME = 17;
    static constexpr int READ_REPLY = 13;

    WeldCommSerialPort();
    ~WeldCommSerialPort() override;

    void weldCommTaskStart() override;
    void setGasOn() override { setCommandBit(1, true); }
    void setGasOff() override { setCommandBit(1, false); }
    int getGasState() override { return commandBit(1); }
    void setWireFeedOn() override { setCommandBit(2, true); }
    void setWireFeedOff() override { setCommandBit(2, false); }
    int getWireFeedState() override { return commandBit(2); }
    int getWireReturnState() override { return 0; }
    void setArcOn() override { setCommandBit(0, true); }
    void setArcOff() override { setCommandBit(0, false); }
    int getArcState() override { return 0; }
    bool checkArcOnSuccess() override { return m_arcEstablished.load(); }
    bool checkArcOffFinish() override { return m_arcGone.load(); }
    bool isMachineFault() override { return m_fault.load(); }
    void setCurrent(double current) override;
    void setVoltage(double voltage) override;
    void setCurrentAndVoltage(double current, double voltage) override;
    double getActualCurrent() override { return m_actualCurrent.load(); }
    double getActualVoltage() override { return m_actualVoltage.load(); }
    void clearCurrentVoltage() override;

    // The write request as it goes out next, its CRC included.
    void writeFrame(uint8_t out[WRITE_FRAME]) const;
    // Takes the status of a read reply; false, status cleared, for anything but a good reply.
    bool takeReply(const uint8_t* reply, int length);

private:
    static void* sendTask(void* arg);
    static void* recvTask(void* arg);
    void sendLoop();
    void recvLoop();
    void setCommandBit(int bit, bool on);
    int commandBit(int bit) const { return (m_frame[12].load() >> bit) & 1; }
    void putCurrent(double current);
    void putVoltage(double voltage);
    void clearStatus();

    sem_t m_sendRequest;
    sem_t m_lineLock;
    int m_fd = -1;
    bool m_started = false;
    std::atomic<uint8_t> m_frame[WRITE_FRAME] = {};
    std::atomic<bool> m_arcEstablished{false};
    std::atomic<bool> m_arcGone{false};
    std::atomic<bool> m_fault{false};
    std::atomic<double> m_actualCurrent{0.0};
    std::atomic<double> m_actualVoltage{0.0};
    JoinableTask m_sendTask;
    JoinableTask m_recvTask;
};

// A MAGMEET machine on the IO board's CAN port: six parameter frames as handshake, then one
// control frame out and one status frame back, cyclically.
class WeldCommCANPort_MAGMEET : public WeldCommunication {
public:
    static constexpr int SEND_ID = 0x1FD07063;
    static constexpr int RECV_ID = 0x1FD08063;
    static constexpr int BIT_RATE = 125000;

    WeldCommCANPort_MAGMEET();
    ~WeldCommCANPort_MAGMEET() override;

    void weldCommTaskStart() override;
    void setWeldingMode1() override { setControlBit(3, 1, true, false); }
    void setWeldingMode0() override { setControlBit(3, 1, false, false); }
    int getWeldingMode() override { return controlBit(3, 1); }
    void setGasOn() override { setControlBit(2, 1, true, true); }
    void setGasOff() override { setControlBit(2, 1, false, true); }
    int getGasState() override { return controlBit(2, 1); }
    void setWireFeedOn() override { setControlBit(2, 2, true, true); }
    void setWireFeedOff() override { setControlBit(2, 2, false, true); }
    int getWireFeedState() override { return controlBit(2, 2); }
    void setWireReturnOn() override { setControlBit(2, 3, true, true); }
    void setWireReturnOff() override { setControlBit(2, 3, false, true); }
    int getWireReturnState() override { return controlBit(2, 3); }
    void setArcOn() override { setControlBit(2, 0, true, true); }
    void setArcOff() override { setControlBit(2, 0, false, true); }
    int getArcState() override { return controlBit(2, 0); }
    bool checkArcOnSuccess() override { return (m_status[2].load() & 1U) != 0; }
    bool checkArcOffFinish() override { return (m_status[2].load() & 1U) == 0; }
    void setSearchModeOn() override { setControlBit(1, 1, true, true); }
    void setSearchModeOff() override { setControlBit(1, 1, false, true); }
    bool isSearchMode() override { return controlBit(1, 1) == 1; }
    bool getSearchSign() override;
    void setCurrent(double current) override;
    void setVoltage(double voltage) override;
    void setCurrentAndVoltage(double current, double voltage) override;
    double getCommandCurrent() override;
    double getCommandVoltage() override;
    double getActualCurrent() override;
    double getActualVoltage() override;
    void clearCurrentVoltage() override;
    bool isMachineFault() override { return (m_status[1].load() & 0x02U) != 0; }

    // The control frame as it goes out next.
    void controlFrame(uint8_t out[8]) const;
    // Takes a status frame as the cyclic exchange does.
    void takeStatus(const uint8_t frame[8]);

protected:
    // Volts added to the setpoint in welding mode 1.
    virtual int modeOneOffset() const { return 30; }

private:
    static void* initTask(void* arg);
    static void* sendTask(void* arg);
    void weldInit();
    void weldSend();
    bool canTransact(const uint8_t out[8], uint8_t in[8]);
    void setControlBit(int byte, int bit, bool on, bool onlyConnected);
    int controlBit(int byte, int bit) const { return (m_control[byte].load() >> bit) & 1; }
    void putCurrent(double current);
    void putVoltage(double voltage);

    sem_t m_sendRequest;
    sem_t m_busLock;
    bool m_started = false;
    std::atomic<uint8_t> m_control[8] = {};
    std::atomic<uint8_t> m_status[8] = {};
    // The handshake and the cyclic exchange take turns, each starting the other.
    JoinableTask m_initTask;
    JoinableTask m_sendTask;
};

// The same frames; welding mode 1 offsets the voltage by 100 V.
class WeldCommCANPort_DEEPOWER : public WeldCommCANPort_MAGMEET {
protected:
    int modeOneOffset() const override { return 100; }
};

// An AOTAI machine as slave on the EtherCAT bus: twelve command bytes written into and twelve
// status bytes read from its process data.
class WeldCommEtherCat_AOTAI : public WeldCommAotaiBits {
public:
    static constexpr int BYTES = 12;
    static constexpr int STATE_OP = 8;

    WeldCommEtherCat_AOTAI();
    ~WeldCommEtherCat_AOTAI() override;
    WeldCommEtherCat_AOTAI(const WeldCommEtherCat_AOTAI&) = delete;
    WeldCommEtherCat_AOTAI& operator=(const WeldCommEtherCat_AOTAI&) = delete;

    void weldCommTaskStart() override;
    // The start on a given list of slave holders; state reports the welder's bus state.
    void startWith(const std::vector<SlaveHandle*>& slaves, std::function<int()> state, bool startTask);
    bool getSearchSign() override { return checkArcOnSuccess(); }
    void setCurrent(double current) override;
    void setVoltage(double voltage) override;
    void setCurrentAndVoltage(double current, double voltage) override;
    double getCommandCurrent() override;
    double getCommandVoltage() override;
    double getActualCurrent() override;
    double getActualVoltage() override;
    void clearCurrentVoltage() override;
    bool isMachineFault() override { return (inByte(1) & 0x7FU) != 0; }
    void initCustomFunctions(const std::vector<DigitalCustomFun>& items) override;
    bool execCustomFunction(const DigitalCustomFun& item, int value) override;

    uint8_t outputByte(int i) const { return m_out[i].load(); }
    // Copies of the process data taken so far.
    int inputCopies() const { return m_copies.load(); }
    // The polling task's look at the bus state: out of OP the welder is not connected.
    void checkBusState();

private:
    static void* pollTask(void* arg);
    void poll();
    void readInputs();
    void writeOutputs();
    uint8_t inByte(int i);
    void setOnBit(int byte, int bit) override;
    void setOffBit(int byte, int bit) override;
    // Reads the process data first while the welder is linked, as inByte does.
    int commandBit(int byte, int bit) override;
    unsigned statusWord0() override { return inByte(0); }
    void setImageBit(int k, bool on);
    void putCurrent(double current);
    void putVoltage(double voltage);

    std::atomic<uint8_t> m_out[BYTES] = {};
    std::atomic<uint8_t> m_in[BYTES] = {};
    std::atomic<int64_t> m_lastRead{0};
    std::atomic<int> m_copies{0};
    SlaveHandle* m_slave = nullptr;
    std::function<int()> m_state;
    // A welder was found with enough process data.
    bool m_usable = false;
    bool m_started = false;
    JoinableTask m_pollTask;
};
