#include "app/start_up.h"

#include <algorithm>

#include "ethercat/slave_manager.h"
#include "foundation/controller_state.h"
#include "foundation/default_files.h"
#include "foundation/elog.h"
#include "foundation/ms_clock.h"
#include "foundation/task.h"
#include "foundation/task_table.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "motion/cycle.h"
#include "motion/robot_status.h"
#include "pendant/command_channel.h"
#include "pendant/deadman.h"
#include "robot/robot.h"

std::array<std::shared_ptr<Robot>, 4> startupRobots;
std::shared_ptr<Robot> curRobot;

namespace {

// The interface list of the controller's network settings is not available in this build,
// so the controller keeps its default address.
void logNetworkSettings()
{
    log_e("robotJob", "控制器系统ip出错,需手动配置");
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

    status.robotsReady = false;
    sleepMs(20);
    const int robotSum = std::min(ctl->getRobotSum(), MAX_ROBOT_NUM);
    for (int i = 0; i < robotSum; ++i) {
        const size_t slot = static_cast<size_t>(i);
        createNewRobot(startupRobots[slot], robotJobs[slot], status.robotConfigs[slot], false);
    }
    status.robotsReady = true;
    curRobot = startupRobots[0];
    curRobotJob = robotJobs[0];
    ctl->setRobotModeAndNumber(0, 1);

    if (servoNotConnected == 1) (void)startSimulateRobotRun();
    (void)startRobotStatus();
    (void)startServoOnTask();
    (void)startServoOffTask();
    if (!status.configFileVersionMismatch) readExternProgramFile();

    (void)startCommandChannel(commandPort);

    ctl->FileBackUpClock("startup", true);

    log_i("startup", "控制器初始化完成。");
    status.startupDone = true;
    sleepMs(1000);
    return 0;
}

int Start_Up()
{
    return Start_Up(PENDANT_COMMAND_PORT);
}

void* startUpTask(void*)
{
    (void)Start_Up();
    return nullptr;
}

bool startStartUpTask()
{
    return createTask(TaskInfos::Start_UP, startUpTask, nullptr) != nullptr;
}
