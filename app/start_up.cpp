#include "app/start_up.h"

#include <algorithm>
#include <vector>

#include "app/instance_environment.h"
#include "app/robot_roster.h"
#include "dispatcher/dispatch_robots.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/default_files.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/io_checkout.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "motion/cycle.h"
#include "motion/robot_status.h"
#include "pendant/command_channel.h"
#include "pendant/deadman.h"
#include "pendant/file_transfer.h"
#include "platform/net_interfaces.h"
#include "remote/host_computer_service.h"
#include "remote/modbus_comm.h"
#include "remote/remote_data_upload.h"
#include "robot/process_hooks.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "upgrade/config_upgrade.h"

std::array<std::shared_ptr<Robot>, 4> startupRobots;
std::shared_ptr<Robot> curRobot;

namespace {

// The first interface's address becomes the controller's own; without a usable file the
// default address stays.
void logNetworkSettings()
{
    std::vector<sys::NetInterface> interfaces;
    int flags = sys::readNetInterfaces(interfaces);
    if (flags < 0) {
        log_i("file", "Open file:%s fail!", sys::netInterfacesFile().c_str());
        flags = 0;
    }
    const int needed = sys::NET_HAS_INTERFACE | sys::NET_HAS_ADDRESS;
    if ((flags & needed) != needed || interfaces.empty()) {
        log_e("robotJob", "控制器系统ip出错,需手动配置");
        return;
    }
    StartupStatus::get().setControllerAddress(interfaces[0].address);
    for (const sys::NetInterface& i : interfaces) {
        log_i("startup", "网口%s:address=%s, gateway=%s, dns=%s", i.name.c_str(), i.address.c_str(), i.gateway.c_str(),
              i.nameServers.c_str());
    }
}

}  // namespace

int Start_Up(int commandPort)
{
    log_i("teachBox", "Start_Up_start\n");
    logNetworkSettings();

    Controller* ctl = controller != nullptr ? controller : Controller::getInstance();
    const int servoNotConnected = ctl->getServoConnectState();
    if (servoNotConnected == 0) {
        log_i("startup", "伺服已连接。");
    } else if (servoNotConnected == 1) {
        log_i("startup", "伺服未连接。");
    }

    StartupStatus& status = StartupStatus::get();
    const int simuIo = status.simuIONum.load();
    SlaveManager::getInstance()->setSimuIoCount(simuIo > 0 ? static_cast<unsigned>(simuIo) : 0u);
    // The port map exists before any robot is created.
    IO_Extension_Checkout();

    status.robotsReady = false;
    sleepMs(20);
    const int robotSum = std::min(ctl->getRobotSum(), MAX_ROBOT_NUM);
    for (int i = 0; i < robotSum; ++i) {
        const size_t slot = static_cast<size_t>(i);
        createNewRobot(startupRobots[slot], robotJobs[slot], robotSlotSetup(i), false);
    }
    status.robotsReady = true;
    curRobot = startupRobots[0];
    curRobotJob = robotJobs[0];
    // The pendant's robot switch picks from the robots just created.
    ctl->setRobotRoster(&startupRobotRoster());
    ctl->setRobotModeAndNumber(0, 1);
    // The cooperating pair of two full arms.
    if (ControllerState::get().m_cooperative.load() && robotSum == 2 && startupRobots[0] && startupRobots[1] &&
        startupRobots[0]->robotAxisNum() > 5 && startupRobots[1]->robotAxisNum() > 5)
        Robot::createCoRobot(startupRobots[0], startupRobots[1]);

    if (servoNotConnected == 1) (void)startSimulateRobotRun();
    (void)startRobotStatus();
    (void)startServoOnTask();
    (void)startServoOffTask();
    if (!status.configFileVersionMismatch) {
        readExternProgramFile();
        remoteHooks().initThreeDMouse();
    }

    (void)startCommandChannel(commandPort);
    // The file channel beside it; a start-up under test (command port 0) takes an ephemeral one.
    // Its uploads of settings files pass the checks of the next start-up's reading.
    filetrans::installStartUpCheck(startUpDocumentCheck);
    (void)filetrans::startFileTransferServer(commandPort == 0 ? 0 : instanceFilePort());
    // Creates the records and reads the remote-IO settings with the robots' safety settings.
    remoteHooks().createIOControl();
    ProcessHooks& hooks = ProcessHooks::get();
    hooks.initDynamics();

    // The craft modules, the teach-box state outputs, then the self-starting jobs, robot by
    // robot.
    if (!status.configFileVersionMismatch) {
        for (StartStep step :
             {StartStep::PALLET, StartStep::SPRAY, StartStep::WELD, StartStep::LASER_CUT, StartStep::GROUND_AXLE})
            hooks.startStep(step, robotSum);
        (void)ModbusSpace::startModbusAtStartUp();
        const bool attached = ControllerState::get().m_teachBoxConnectState.load();
        for (int i = 0; i < robotSum; ++i) {
            const size_t slot = static_cast<size_t>(i);
            if (!attached && startupRobots[slot]) startupRobots[slot]->outputTeachBoxState(true);
        }
        startRemoteDataUpload();
        for (int i = 0; i < robotSum; ++i) {
            if (!robotJobs[static_cast<size_t>(i)]) continue;
            robotJobs[static_cast<size_t>(i)]->runSelfStartProgram();
            robotJobs[static_cast<size_t>(i)]->startGlobalPthread();
        }
        // A start-up under test listens on an ephemeral port, as the file channel does.
        if (commandPort == 0) setHostServicePort(0);
        startHostComputerService();
        hooks.startStep(StartStep::PUNCH, robotSum);
    }

    (void)ctl->startBackUpTask();
    ctl->FileBackUpClock("startup", true);
    if (curRobot) {
        curRobot->startDragIOTask();
        hooks.dragIOTaskStarted(curRobot->robotNum());
    }

    log_i("startup", "控制器初始化完成。");
    status.startupDone = true;
    sleepMs(1000);
    return 0;
}

int Start_Up() { return Start_Up(instanceCommandPort()); }

void* startUpTask(void*)
{
    (void)Start_Up();
    return nullptr;
}

bool startStartUpTask() { return createTask(TaskInfos::Start_UP, startUpTask, nullptr) != nullptr; }
