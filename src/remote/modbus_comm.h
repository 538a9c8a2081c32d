#pragma once
// The Modbus robot control: the settings of the controller's Modbus role (ModbusSetting), the
// slave that a PLC talks to with its register map (ModbusComm), the tasks that serve it and the
// entry points other subsystems call. In the master role the settings go to the installed
// IModbusMasterClient (the screwdriver's link) instead.
//
// Thread use: start and stop from the start-up task or the dispatcher; the register image is
// shared without a lock (each register a relaxed 16-bit atomic) by the polling task and the
// state and run tasks; the free entry points may be called from any thread.
#include <semaphore.h>

#include <array>
#include <atomic>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "remote/modbus_address.h"

struct ModbusSetting;  // the controller file's record (foundation)
struct CommQueueRecord;  // MOVCOMM's record (interpreter)
class ModbusSlave;
namespace Json {
class Value;
}

namespace ModbusSpace {

// The command registers' idle value, and the byte lengths of the texts in the registers.
constexpr int IDLE_COMMAND = 64;
constexpr int JOB_NAME_BYTES = 10;
constexpr int LINE_TEXT_BYTES = 60;
constexpr int POINT_NAME_BYTES = 10;

// The controller as Modbus master of the screwdriver. None installed: nothing starts.
class IModbusMasterClient {
public:
    virtual ~IModbusMasterClient() = default;
    virtual void setMasterParam(const ::ModbusSetting& /*settings*/) {}
    virtual bool startMaster() { return false; }
    virtual void stopMaster() {}
    virtual void setMasterEnable(bool enable) { m_enable = enable; }
    virtual bool getMasterEnable() { return m_enable; }
    virtual bool isMasterConnected() { return false; }

private:
    bool m_enable = false;
};
// nullptr restores the empty default.
void installModbusMasterClient(IModbusMasterClient* client);
IModbusMasterClient& modbusMasterClient();

// One received position: type, Cartesian flag, 5 zeros, six values, one zero.
using CommPosRecord = std::array<double, 14>;
struct CommPosList {
    int id = 0;
    std::vector<CommPosRecord> records;
};

class ModbusComm {
public:
    static ModbusComm& getInstance();

    bool start();
    void stop();
    bool loadModbusAddr();
    bool addrConflictCheck() const;
    // Whether a master may write the holding registers from protocol address first on: not where
    // the address is that of a value the controller computes (a configured "3x" row) and no "4x"
    // row lies, nor the outputs' row while the PLC may not set outputs (gDoutCanSet not 1).
    bool holdingWritable(int first, int count) const;

    // Copied from ModbusSetting.
    std::atomic<bool> enable{false};
    int type = 2;
    int masterSlave = 2;
    std::string ip = "192.168.1.100";
    int tcpPort = 502;
    int slaveId = 1;
    int serialPort = 1;
    int baudRate = 115200;
    int idleTimeoutMs = 5000;
    std::atomic<int> startState{0};  // 0 never started, 1 stopped, 2 running
    std::atomic<bool> coexistIOControl{false};

    ModbusSlave* slave() const { return m_slave.get(); }
    bool isReceiving() const;
    // Current address of a row (0 = off).
    int rowAddress(MbRow::Row row) const { return m_addr[static_cast<size_t>(row)].load(std::memory_order_relaxed); }
    ModbusAddressTable addressTable() const;

    // --- Register access by row and element; a row that is off reads 0 and takes nothing ---
    bool on(MbRow::Row row) const;
    uint16_t hr(MbRow::Row row, int k = 0) const;
    void setHr(MbRow::Row row, int k, int value);
    uint16_t ir(MbRow::Row row, int k = 0) const;
    void setIr(MbRow::Row row, int k, int value);
    void writeFloat(MbRow::Row row, int k, bool holding, float f);
    float readFloat(MbRow::Row row, int k) const;
    // Bytes packed two to a register (first byte low) into count bytes of the row from element k,
    // cleared first.
    void writeText(MbRow::Row row, int k, bool holding, const std::string& bytes, int count);

    // --- Texts ---
    // UTF-16 code units (characterEncodingFormat 1) or the bytes as stored, at most capacity bytes.
    std::string encodeModbusText(const std::string& text, size_t capacity) const;
    std::string getModbusJobName(int robot, int number) const;
    void writeErrorMsgContent(const std::string& text);

    // --- State and data exchange (state task) ---
    void updateStateRegisters();
    void modifyServoState();
    void exchangeGlobalVariables();
    void exchangeDigitalOutputs();
    void mirrorDigitalOutputs();
    void mirrorDigitalInputs();
    void updateRobotRealPos();
    void updateJobNameLists();
    void connectionSetUp();

    // --- Run task ---
    void resetRunRegisters();
    void runPass();
    void modifyRunSpeed();

    // --- Teach task: the current robot without a pendant, and its edited job ---
    void resetTeachRegisters();
    void teachPass();
    void robotJogAxis();
    void modifyTeachSpeed();
    void selectRobotJob();
    // Rows of the edited job; callers run it only while the PLC talks.
    void refreshJobEditRegisters();
    void refreshJobEditRegistersIfReceiving();
    void refreshJobCurPos();
    void refreshJobCurLocalPos();
    void refreshInstrIOParams();
    void refreshCurInstrContent();
    void operationRobotJobCurrentPos();
    void operationRobotJobCurrentLocalPos();
    void operationRobotJobTeachModifyPos();
    void insertCommand();

    // --- Position lists ---
    void getCommPosDataFromModbus();
    bool popCommPosVec(std::vector<CommPosRecord>& out);
    bool peekCommPosList(CommPosList& out);
    int countCommPosLists();
    // The number and positions of the list received last; false (out untouched) when none waits.
    bool getLatestCommPos(int& id, std::vector<CommPosRecord>& out);
    int eraseMismatchPos(int id);
    // Shifts list num along X of user frame usrCoord so that its first position lies at
    // axisValue (axis 1; other axes no shift) and stores the positions as base-frame poses.
    void transferCodingPos(int robotNum, int usrCoord, int axis, int num, double axisValue);

    // Task bodies.
    void watchConnection();
    void robotState();
    void robotRun();
    void robotTeach();

    // --- Run task: program start, stop and pause, reset moves ---
    // The three run command rows (single robots, current robot, all robots), each back to idle.
    void robotRunningControl();

    // Tests: a slave of their own, without the start sequence.
    void attachSlaveForTest(std::unique_ptr<ModbusSlave> slave);

    sem_t runWakeSem{};
    sem_t teachWakeSem{};
    sem_t stateWakeSem{};

private:
    ModbusComm();
    void queueRequest(int code, const Json::Value& payload);
    bool controlAllowed() const;

    // --- Run task: program start, stop and pause, reset moves ---
    void runCommand(int robot, int command, bool current);
    void runningControlSingle(int count);
    void runningControlCurrent(int count);
    void runningControlAll(int count);
    void queueProgramStart(int robot, int number, int command, int line);
    void queueServoOffAndOn(int robot);
    void queueProgramPause(int robot);
    void triggerPosReset(int robot);

    std::unique_ptr<ModbusSlave> m_slave;
    // Reloaded at each start while the tasks may read it.
    std::array<std::atomic<int>, MODBUS_ROW_COUNT> m_addr;
    int lastIOMapMode = 0;
    int outputShadow[200] = {};
    int boolShadow[100] = {};
    int intShadow[100] = {};
    float floatShadow[100] = {};
    int listIdCounter = 0;

    std::mutex m_listLock;
    std::deque<CommPosList> m_lists;
    std::vector<CommPosRecord> m_receivingList;
    bool m_receivingFlag = false;
    int m_lastFrame = 0;

    // Teach task. The point copy is refreshed from the job editor's thread too.
    struct PointCopy {
        int coordAsRead = 0;
        int coordNow = 0;
        float values[7] = {};
    };
    void showPoint(bool local);
    // A request whose payload holds only integers, in the order given.
    void queueInts(int code, std::initializer_list<std::pair<const char*, int>> fields);
    static int currentServoState();
    static int currentRunStatus();
    // Servo ready or running, and the program stopped: a run or a move may start.
    static bool servoUsableAndStopped();
    int lastJogAxis = 0;
    int lastToolNum = 0;
    std::mutex m_pointLock;
    PointCopy m_point;
};

class ModbusSetting {
public:
    static ModbusSetting& getInstance();

    void set(const ::ModbusSetting& settings);
    bool startModbus();
    void stopModbus();
    void setEnable(bool on);
    bool getEnable();
    bool isConnected();
    bool isCoexistIOControl();

    bool enable = false;
    int type = 2;
    int masterSlave = 2;
    std::string ip = "192.168.1.100";
    int tcpPort = 502;
    int slaveId = 1;
    int serialPort = 1;
    int baudRate = 115200;
    int idleTimeoutMs = 5000;
};

// Steps of the speed ladders in percent: the next above and the next below s.
int firstStepAbove(int s);
int lastStepBelow(int s);

// Entry of the task "Modbus_RobotTeach" (arg: the ModbusComm).
void* robotTeachTask(void* arg);

// Entry points of the other subsystems (the remote hooks forward to them).
bool isModbusSlaveConnected();
// Whether the PLC on the Modbus slave has the robots instead of the remote-IO inputs: while it
// talks, unless its program commands go through the remote-IO control itself (coexistIOControl).
bool modbusHoldsRemoteIo();
// MOVCOMM's source of the PLC's position lists: the oldest list as one complete record.
bool takeModbusCommRecord(int robot, ::CommQueueRecord& out);
void showModbusMessage(const std::string& text);
void updateModbusJobRegisters();

// Start-up: starts the configured Modbus role with the settings the controller file handed over.
bool startModbusAtStartUp();

}  // namespace ModbusSpace
