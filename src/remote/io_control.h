#pragma once
// The IO-based remote control of one robot: the PLC's input ports for start, stop, pause,
// position reset, fault reset and ten program selects, the status outputs, the ten program
// stations with their reservation queue, the reset (safe) point and the reset-output lists.
//
// One record per robot in ioControlTable. Every field is guarded by the record's own lock:
// the control task, the status loop, the pendant's queries and a settings re-read all take
// it, so no reader ever sees a half-replaced station list or port table.
#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Json {
class Value;
}

constexpr int REMOTE_STATION_NUM = 10;
constexpr int RESET_POS_AXES = 7;
constexpr int RESET_POS_SYNC_AXES = 5;

// Reset-output list types.
constexpr int IO_RESET_ON_RESET = 1;
constexpr int IO_RESET_ON_MODE_SWITCH = 2;
constexpr int IO_RESET_ON_PROGRAM_ERROR = 3;

// Remote run state of a record.
constexpr int REMOTE_IDLE = 0;
constexpr int REMOTE_PAUSED = 1;
constexpr int REMOTE_RUNNING = 2;
constexpr int REMOTE_SERVO_ERROR = 3;

struct IoInputPort {
    int port = 0;  // 0: never sampled
    int value = 1;  // active level
    // Edge detection: inactive seen, active seen, or active since sampling began (must be
    // released first). The hold start of a program select is kept apart in holdSinceMs.
    enum class Edge { INACTIVE, ACTIVE, BLOCKED } edge = Edge::INACTIVE;
    uint64_t holdSinceMs = 0;
    bool triggered = false;
    bool isHoldInput = false;
};

struct RemoteStation {
    std::string name;
    int times = 1;
    int count = 0;
    int status = 0;  // 0 idle, 1 reserved, 3 finished, 5 interrupted
};

struct IoResetEntry {
    int value = 0;
    bool enable = false;
};

struct IoControl {
    explicit IoControl(int robotIndex);

    mutable std::mutex lock;

    std::map<std::string, IoInputPort> inPorts;
    std::array<IoInputPort, REMOTE_STATION_NUM> programPorts;
    unsigned reserveTrgTime = 500;
    bool reserveIsStart = false;
    std::map<std::string, int> outPorts;
    std::array<RemoteStation, REMOTE_STATION_NUM> stations;
    int curStation = 0;
    int lastStation = 0;
    std::list<int> reserveQueue;
    std::list<int> finishedQueue;
    int robotRunStatus = REMOTE_IDLE;
    bool faultOutActive = false;
    std::array<double, RESET_POS_AXES> pos{};
    std::array<double, RESET_POS_SYNC_AXES> posSync{};
    std::array<double, RESET_POS_AXES> deviation{};
    std::array<double, RESET_POS_SYNC_AXES> deviationSync{};
    int ResetState = 0;
    int externAxisNum = 0;
    int selectPiontOrFile = 0;
    int returnWay = 0;
    bool safeEnable = false;
    std::vector<IoResetEntry> IOReset;
    std::vector<IoResetEntry> switchmodeStop;
    std::vector<IoResetEntry> proErrStop;
    bool resetting = false;
    int resetTicks = 0;
    int faultIsFickler = 0;
    int IOenable = 0;
    int mainJobFirstLine = 0;
    int continuable = 0;
    const int robotIndex;
    bool continueRun = true;
    int modbusStation = 0;

    // Non-inserting lookups: an unknown name reads as an unassigned port.
    int outPort(const std::string& name) const;
    IoInputPort* input(const std::string& name);
    const std::vector<IoResetEntry>* resetList(int type) const;
};

// The record of robot index 0..3; null when the robot has none.
std::shared_ptr<IoControl> ioControlOf(int robotIndex);
// Creates the records of robots 0 .. count - 1 (existing ones are kept).
void createIoControlRecords(int count);
// Drops every record (tests).
void clearIoControlRecords();

// The IO the remote control uses; tests replace it with a fake.
struct RemoteIoAccess {
    int (*readIn)(int port);
    int (*readOut)(int port);
    int (*write)(int port, int value);
    uint64_t (*nowMs)();  // monotonic
    void (*sleepMs)(int ms);
};
RemoteIoAccess& remoteIo();
// Back to the IO layer and the steady clock.
void resetRemoteIo();

// Run-time state cleared (record lock held by the caller).
void resetIOControlState(IoControl& io);
void setIOControlFaultOutput(int robotIndex, int value);

// Mode outputs from config/global.json.
struct ModeOutputs {
    int startupOut = 0;
    int teachOut = 0;
    int runOut = 0;
    int remoteOut = 0;
};
ModeOutputs modeOutputs();

// config/global.json into the records, the robots, the trigger tables and the IO function
// registry.
void loadIOControlData();

// Pendant queries and edits; false refuses (parameter error).
bool sendIOControlData(const Json::Value& request, Json::Value& reply);
bool sendIOControlPosReset(const Json::Value& request, Json::Value& reply);
bool sendIOControlOutputData(const Json::Value& request, Json::Value& reply);
bool sendIOControlIOResetData(const Json::Value& request, Json::Value& reply);
bool modifyIOControlData(const Json::Value& request);
bool modifyIOControlResetPos(const Json::Value& request);
bool modifyIOControlResetSafeDeviation(const Json::Value& request);
bool modifyIOControlResetPort(const Json::Value& request);
bool modifyIOControlIOResetData(const Json::Value& request);
bool modifyIOControlOutputData(const Json::Value& request);
bool modifyIOSafeCheck(const Json::Value& request);
bool modifyIOTriggerMsg(int kind, const Json::Value& request);
bool modifyRemoteJobFileName(const Json::Value& request);
bool sendRemoteJobFileName(const Json::Value& request, Json::Value& reply);

// Annotations (kind 0 DIN, 1 DOUT, 2 AIN, 3 AOUT) and trigger messages (0 DIN, 1 DOUT).
bool sendIOAnnotation(int kind, Json::Value& reply);
bool modifyIOAnnotation(int kind, const Json::Value& request);
bool sendIOTriggerMsg(int kind, Json::Value& reply);

// Trigger messages: raised once per onset of the configured level; force raises again every
// message whose port matches now.
void checkIOTriggerMsg(bool force);
bool isIOTriggerMsgSet(int kind, int port, int value);
// Replaces the trigger table of the kind from a "DIN"/"DOUT" array (at most count elements).
void loadIOTriggerTable(int kind, const Json::Value& array, unsigned count);
// Every message off and every previous state 0 (tests).
void resetIOTriggerTables();

// Reset-output lists; robot 1-based, type 1..3.
void setIOResetOutput(int robot, int type);
bool checkIOResetEnable(int robot, int type);
void updateOperationModeOutput();

// "全局参数" / "Global parameters".
std::string globalParamDisplayName();
