#pragma once
// Controller-wide state that the lower layers read and write: the Controller's operator
// fields (the Controller above keeps no copy and reads them here), the start-up globals and
// the settings records that the controller and global configuration files fill.
// Scalars that other tasks read without a lock are atomics; texts and lists are either
// filled once during start-up before the tasks that read them exist, or behind accessors.
#include <semaphore.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/messages/message_record.h"
#include "kinematics/robot_type.h"

constexpr int MAX_ROBOT_NUM = 4;
constexpr int EXTERN_PROGRAM_NUM = 300;

// Operating modes (ControllerState::m_teachState).
constexpr int MODE_TEACH = 0;
constexpr int MODE_REMOTE = 1;
constexpr int MODE_RUN = 2;

struct ControllerState {
    static ControllerState& get();

    std::atomic<int> m_controlCycleMs{1};  // bus cycle in ms ("controlCycle")
    std::atomic<int> m_robotSum{1};  // configured robots ("number"."robotSum")
    std::atomic<int> m_robotMode{0};  // 0 single robot, 1 multi-robot
    std::atomic<int> m_robotNumber{1};  // current robot, 1-based
    std::atomic<int> m_teachState{MODE_TEACH};  // operating mode
    std::atomic<int> m_requestedTeachState{-1};  // asked for by the pendant, -1 none
    // Every change of the mode counts here (setTeachState), under the mutex: a task that holds
    // it over a look at the count and what it then does knows no switch came in between.
    std::mutex m_teachStateMutex;
    std::atomic<unsigned> m_teachStateChanges{0};

    std::atomic<bool> m_teachBoxConnected{false};  // a pendant is connected now
    std::atomic<bool> m_teachBoxConnectState{true};  // "teachBoxConnectState" setting
    std::atomic<int> m_deadmanMode{0};
    std::atomic<int> m_deadmanPortOne{0};
    std::atomic<int> m_deadmanPortTwo{0};
    std::atomic<bool> m_deadmanOffArmed{true};  // deadman-release handling armed
    std::atomic<int> deadmanPressArmed{1};  // 1: the next press starts servo-on
    std::atomic<int> deadmanSwitchOff{0};  // 1: servo went off by a deadman release

    // Servo-not-connected: 1 after a configuration version error or a failed bus start,
    // 0 after a successful start; while 1 the robots run against simulated drives.
    std::atomic<int> m_startupError{0};
    std::atomic<bool> m_ioModuleConnected{false};  // EtherCAT or serial IO module present
    std::atomic<bool> m_cooperative{false};  // double-robot cooperation configured
    std::atomic<bool> m_reverseStepRun{false};
    std::atomic<int> m_remoteOutputOverride{-1};  // -1 none
    std::atomic<bool> servoOffIdle{true};  // cleared while a deadman servo-off is asked

    std::atomic<int> m_defaultRunningSpeed{5};
    std::atomic<bool> m_keepStepRunFlag{false};
    std::atomic<bool> m_runModeAutoManBegFlag{false};
    std::atomic<bool> m_isDeg{false};

    // Back to the constructor values (tests and a full re-read).
    void resetToDefaults();
    void setTeachState(int mode);

    ControllerState(const ControllerState&) = delete;
    ControllerState& operator=(const ControllerState&) = delete;

private:
    ControllerState() = default;
};

// One robot's configuration record; index = robot number - 1.
struct RobotConfig {
    std::string letter;  // "A" to "D"
    int number = 1;  // 1 to 4
    RobotType robotType = R_NULL;
    std::string typeName = robotTypeTable[R_NULL].name;
    int axisNum = 0;  // robot axes (external axes not counted)
    int syncAxisNum = 0;  // external axes
    int syncGroupNum = 0;  // external-axis groups (at most 3)
    std::array<int, 3> syncType{{0, 0, 0}};  // kind per group: 0 none, 1/2 axes, 3+ track
    bool hasSyncAxis = false;

    // Resolves typeName to robotType and axisNum: 0 when resolved and not R_NULL, else -1
    // after reporting why (an unknown name leaves the record as it was).
    int selectRobot();
};

// IO hardware choice of "IO" in config/controller.json.
struct IoLayerSettings {
    int ioKind = 0;  // 1 serial extension board, 3 custom, 0 otherwise
    bool serialExtension = false;
    std::string serialBoardType;
    int serialPortIndex = 0;  // 0-based
    int serialBaudRate = 0;
    int serialStopBits = 0;
    int serialDataBits = 0;
    int serialParity = 0;  // 0 none, 1 odd, 2 even
    std::string pulseKind;
    bool analogEnable = false;
    int analogPortIndex = 0;  // 0-based
    int analogBaudRate = 0;
    std::string analogBoardType;
    std::string exioAddress;  // the EXIO box, "IO"."exio"."address"; empty: no box
};

// Modbus link settings; handed whole to the remote library.
struct ModbusSetting {
    bool enable = false;
    int linkType = 2;  // 2 TCP, 1 RTU, 0 other
    int role = 2;  // 0 master, 1 slave, 2 other
    std::string ipAddress;
    int tcpPort = 502;
    int slaveId = 1;
    int serialPortIndex = 1;  // 0-based
    int baudRate = 115200;
    int idleTimeoutMs = 5000;  // TCP: a master silent this long is dropped
};

struct HostServiceSettings {
    bool udp = false;  // false: TCP
    bool checkCrc = true;
    int idleTimeoutMs = 5000;  // TCP: a client silent this long gives way to one that waits
};

// The IO remote control's run permissions from "operateParam" of config/global.json.
struct IoRemoteSettings {
    std::atomic<bool> remoteUseReserveModeFlag{true};
    std::atomic<bool> remoteAllowContinueRunFlag{true};
    std::atomic<bool> remoteAllowCurrentRunFlag{false};
    std::atomic<bool> remoteSwitchModeEnable{true};
    std::atomic<bool> allowReserveRunningPro{true};
};

// Start-up globals shared by the start-up, the robot configuration and the remote control.
struct StartupStatus {
    static StartupStatus& get();

    // Set when a configuration file cannot be brought to its current version; never cleared.
    std::atomic<bool> configFileVersionMismatch{false};
    std::atomic<bool> robotsReady{false};
    std::atomic<bool> startupDone{false};

    std::array<RobotConfig, MAX_ROBOT_NUM> robotConfigs;
    std::array<std::vector<int>, MAX_ROBOT_NUM> robotServoMaps;
    std::array<std::vector<std::vector<int>>, MAX_ROBOT_NUM> robotDrivenShaftMaps;
    std::vector<std::string> slaveTypeNames;
    std::atomic<int> simuIONum{0};
    std::array<std::array<std::string, EXTERN_PROGRAM_NUM>, MAX_ROBOT_NUM> externProgramNames;

    IoLayerSettings ioLayer;
    ModbusSetting modbus;  // the copy last handed to the remote library
    HostServiceSettings hostService;
    IoRemoteSettings ioRemote;

    // The first start-up error, sent again to every pendant that connects.
    MessageRecord startupErrorMsg() const;
    void setStartupErrorMsg(const MessageRecord& record);
    // Stores the record only while no error is kept (code 0); true when stored.
    bool setStartupErrorMsgIfNone(const MessageRecord& record);

    // The controller's own network address; replaced at start-up by the first interface's.
    std::string controllerAddress() const;
    void setControllerAddress(const std::string& address);

    // Back to the values before any file was read (tests and a full re-read).
    void resetToDefaults();

    StartupStatus(const StartupStatus&) = delete;
    StartupStatus& operator=(const StartupStatus&) = delete;

private:
    StartupStatus();
    mutable std::mutex m_mutex;
    MessageRecord m_startupErrorMsg;
    std::string m_controllerAddress;
};

// The controller's unique identifier, written as "controllerID" into every file. Until the
// start-up sets it, it is derived from /etc/machine-id (a fixed text when that is unreadable).
std::string controllerId();
void setControllerId(const std::string& id);

// Default address of the controller's own network before start-up finds the real one.
extern const char* const DEFAULT_CONTROLLER_ADDRESS;
