#include "foundation/controller_state.h"

#include <fstream>

#include "foundation/log/elog.h"
#include "foundation/tasks/pendant_jog.h"

const char* const DEFAULT_CONTROLLER_ADDRESS = "192.168.1.100";

ControllerState& ControllerState::get()
{
    // Never destroyed: detached tasks may still use it while the process exits.
    static ControllerState* statePtr = new ControllerState;
    ControllerState& state = *statePtr;
    return state;
}

void ControllerState::setTeachState(int mode)
{
    std::lock_guard<std::mutex> lock(m_teachStateMutex);
    ++m_teachStateChanges;
    m_teachState = mode;
}

void ControllerState::resetToDefaults()
{
    m_controlCycleMs = 1;
    m_robotSum = 1;
    m_robotMode = 0;
    m_robotNumber = 1;
    m_teachState = 0;
    m_requestedTeachState = -1;
    m_teachBoxConnected = false;
    m_teachBoxConnectState = true;
    m_deadmanMode = 0;
    m_deadmanPortOne = 0;
    m_deadmanPortTwo = 0;
    m_deadmanOffArmed = true;
    deadmanPressArmed = 1;
    deadmanSwitchOff = 0;
    m_startupError = 0;
    m_ioModuleConnected = false;
    m_cooperative = false;
    m_reverseStepRun = false;
    m_remoteOutputOverride = -1;
    servoOffIdle = true;
    m_defaultRunningSpeed = 5;
    m_keepStepRunFlag = false;
    m_runModeAutoManBegFlag = false;
    m_isDeg = false;
    PendantJog::get().clearRelease();
}

StartupStatus& StartupStatus::get()
{
    static StartupStatus* statusPtr = new StartupStatus;
    StartupStatus& status = *statusPtr;
    return status;
}

StartupStatus::StartupStatus() { resetToDefaults(); }

void StartupStatus::resetToDefaults()
{
    static const char* const letters[MAX_ROBOT_NUM] = {"A", "B", "C", "D"};
    configFileVersionMismatch = false;
    robotsReady = false;
    startupDone = false;
    for (int i = 0; i < MAX_ROBOT_NUM; ++i) {
        robotConfigs[i] = RobotConfig();
        robotConfigs[i].letter = letters[i];
        robotConfigs[i].number = i + 1;
        robotServoMaps[i].clear();
        robotDrivenShaftMaps[i].clear();
        for (std::string& name : externProgramNames[i]) name.clear();
    }
    slaveTypeNames.clear();
    simuIONum = 0;
    ioLayer = IoLayerSettings();
    modbus = ModbusSetting();
    modbus.ipAddress = DEFAULT_CONTROLLER_ADDRESS;
    hostService = HostServiceSettings();
    ioRemote.remoteUseReserveModeFlag = true;
    ioRemote.remoteAllowContinueRunFlag = true;
    ioRemote.remoteAllowCurrentRunFlag = false;
    ioRemote.remoteSwitchModeEnable = true;
    ioRemote.allowReserveRunningPro = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_startupErrorMsg = MessageRecord();
    m_controllerAddress = DEFAULT_CONTROLLER_ADDRESS;
}

MessageRecord StartupStatus::startupErrorMsg() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_startupErrorMsg;
}

void StartupStatus::setStartupErrorMsg(const MessageRecord& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_startupErrorMsg = record;
}

bool StartupStatus::setStartupErrorMsgIfNone(const MessageRecord& record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_startupErrorMsg.code != 0) return false;
    m_startupErrorMsg = record;
    return true;
}

std::string StartupStatus::controllerAddress() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_controllerAddress;
}

void StartupStatus::setControllerAddress(const std::string& address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_controllerAddress = address;
}

namespace {

std::mutex& idMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& idStorage()
{
    static std::string id;
    return id;
}

// The machine id is stable across restarts of the same installation, which is all the
// identifier has to be.
std::string machineId()
{
    std::ifstream in("/etc/machine-id");
    std::string line;
    if (in && std::getline(in, line)) {
        std::string id;
        for (char c : line)
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') id += c;
        if (!id.empty()) return id;
    }
    return "00000000000000000000000000000000";
}

}  // namespace

std::string controllerId()
{
    std::lock_guard<std::mutex> lock(idMutex());
    std::string& id = idStorage();
    if (id.empty()) id = machineId();
    return id;
}

void setControllerId(const std::string& id)
{
    std::lock_guard<std::mutex> lock(idMutex());
    idStorage() = id;
}
