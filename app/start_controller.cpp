#include "app/start_controller.h"

#include <limits.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/config_check.h"
#include "app/instance_environment.h"
#include "app/io_wiring.h"
#include "app/orderly_exit.h"
#include "app/remote_wiring.h"
#include "app/start_up.h"
#include "dispatcher/calibration_robots.h"
#include "dispatcher/cmd_parsing.h"
#include "dispatcher/dispatch_robots.h"
#include "dispatcher/frame_robots.h"
#include "dispatcher/robot_table_access.h"
#include "dispatcher/setup_robots.h"
#include "ethercat/ec_master_start.h"
#include "ethercat/ec_platform.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/controller_state.h"
#include "foundation/io/file_util.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/task.h"
#include "foundation/util/build_info.h"
#include "foundation/util/time_util.h"
#include "motion/cycle.h"
#include "pendant/command_channel.h"
#include "platform/crash_handler.h"
#include "platform/paths.h"
#include "platform/sandbox.h"
#include "platform/shell.h"
#include "remote/comm_position.h"
#include "remote/modbus_comm.h"

std::string upLoadType;

bool dumpCallback(const char* dumpPath, void*, bool succeeded)
{
    // Only async-signal-safe calls: the process is dying and stdio is not flushed.
    static const char prefix[] = "Dump path: ";
    ssize_t ignored = ::write(STDOUT_FILENO, prefix, sizeof prefix - 1);
    ignored = ::write(STDOUT_FILENO, dumpPath, std::strlen(dumpPath));
    ignored = ::write(STDOUT_FILENO, "\n", 1);
    (void)ignored;
    return succeeded;
}

std::string versionText()
{
    return std::string(build_info::kBuildTag) + "-" + buildDateTimeText() + "-" + build_info::kSoftwareVersion;
}

void prepareStart()
{
    setupLogger();
    log_i("startup", "****************控制器开始初始化。********************");
    biosTimeToLog();
    const std::string id = controllerId();
    setControllerId(id);
    log_i("startup", "获取本机唯一标识符为\"%s\"", id.c_str());
    log_i("startup", "本机版本号为\"%s\"", versionText().c_str());
    startCfgFileSaveTask();
}

std::string ecNicPciAddress(const std::string& override)
{
    const bool hex = !override.empty() && override.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    return "0000:0" + (hex ? override : std::string("4")) + ":00.0";
}

void unbindEcNetworkCard()
{
    if (!upLoadType.empty()) log_i("startup", "upLoadType=%s", upLoadType.c_str());
    // On a simulated bus the card belongs to the machine's own network (a developer's or an
    // integrator's PC): taking it from its driver would cut that network off.
    if (!ecatMasterDrivesNetworkCard()) {
        log_i("startup", "总线为仿真总线,跳过解绑网卡%s", ecNicPciAddress(upLoadType).c_str());
        return;
    }
    const std::string unbindFile = sys::paths().sysRoot + "/bus/pci/drivers/igb/unbind";
    // The override comes from the command line: only a hex override reaches the command.
    (void)fileutil::mySystem("echo " + ecNicPciAddress(upLoadType) + " > " + sys::shellQuote(unbindFile));
}

namespace {

void* signalLogEntry(void*)
{
    for (;;) {
        const int signal = waitNotedSignal();
        log_w("startup", "收到信号%d(%s),忽略并继续运行", signal, signalName(signal));
    }
}

}  // namespace

void startSignalLogTask()
{
    // The lowest real-time priority: the line may wait, the bus cycle may not.
    static const TaskInfo kSignalLog{"SignalLog", 1, 32768};
    (void)createTask(kSignalLog, signalLogEntry, nullptr);
}

void printMemoryInformation()
{
    struct sysinfo info {};
    (void)::sysinfo(&info);
    // The sizes in full: a 32-bit cast turns the memory of today's machines negative.
    log_i("startup",
          "SYSINFO:uptime:%ld,totalram:%lu,freeram:%lu,sharedram:%lu,bufferram:%lu,totalswap:%lu,freeswap:%lu",
          info.uptime, info.totalram, info.freeram, info.sharedram, info.bufferram, info.totalswap, info.freeswap);
}

bool setupRealtimeWithRetries()
{
    // Before any task exists, so that every thread inherits the scheduling and locked memory.
    for (int attempt = 0; attempt < REALTIME_SETUP_TRIES; ++attempt) {
        if (setupRealtime() == 0) return true;
    }
    std::fputs("ERROR :调度方式设置失败\n", stdout);
    std::fflush(stdout);
    return false;
}

void installStartupServices()
{
    installPendantLink();
    setCommandHandler(cmdParsing);
    static RobotTableAccess robotTable;
    robotTable.setSlotHolders(&startupRobots, &curRobot);
    installDispatchRobots(&robotTable);
    static RobotTableFrames robotFrames;
    installFrameRobots(&robotFrames);
    installIoLayerSeams();
    installRemoteWiring();
    static RobotTableSetup robotSetup;
    installSetupRobots(&robotSetup);
    static RobotTableCalibration robotCalibration;
    installCalibrationRobots(&robotCalibration);
    installMovCommHostSource(takeHostCommRecord);
    installMovCommModbusSource(ModbusSpace::takeModbusCommRecord);
}

void applyStartEnvironment()
{
    // Serial port n is this prefix + n (default /dev/ttyS): pseudo-terminals stand in for the
    // serial IO boards on a machine without them.
    if (const char* prefix = std::getenv("ROBOTD_SERIAL_PREFIX"); prefix && *prefix) sys::paths().serialPrefix = prefix;
    applyInstanceEnvironment();
}

void runStartSpine()
{
    if (::access("dump_log", F_OK) != 0) ::mkdir("dump_log", 0700);
    sys::crashHandler().install("dump_log", dumpCallback, nullptr);
    setupRealtimeWithRetries();
    setupSignals();
    // Before anything runs a command; it prints, so only once a closed output cannot end us.
    if (sys::sandboxRequested()) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) != nullptr) sys::enterSandbox(cwd);
    }

    prepareStart();
    // Signals that came before the logger existed are pending and get their line now.
    startSignalLogTask();
    startOrderlyExitTask();
    unbindEcNetworkCard();

    registerEcMasterCallbacks();
    setEcStartResultCallback(ecStartResultCallback);
    const int check = checkDirectoryAndConfig();
    (void)SlaveManager::getInstance();
    // A failed start sets the servo-not-connected flag itself; the robots then run
    // against simulated drives.
    if (check == 0) (void)startEcMaster();
    log_i("teachBox", "startEcMasterOver\n");
}

void start_controller()
{
    runStartSpine();
    (void)startStartUpTask();

    for (;;) {
        printMemoryInformation();
        ::sleep(600);
    }
}
