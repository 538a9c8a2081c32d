#include "app/orderly_exit.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "dispatcher/dispatch_robots.h"
#include "ethercat/ec_master_start.h"
#include "ethercat/ec_platform.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/elog_async.h"
#include "foundation/tasks/task.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "platform/os_thread.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/run_state.h"

namespace {

// A job decelerates before it reports stopped; the drives answer the power-off within a few
// cycles. Past these the sequence goes on: the end is never held up by one robot.
constexpr int kJobStopWaitMs = 10000;
constexpr int kPowerOffWaitMs = 5000;
// The drives' aggregate state "operation enabled".
constexpr int kDrivesEnabled = 7;
// The log writer's time to take the last lines from its ring.
constexpr int kLogDrainMs = 3000;
// The whole sequence; a file system that hangs longer ends the process with status 1.
constexpr int kWholeSequenceMs = 60000;

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

int robotCount()
{
    if (!StartupStatus::get().robotsReady.load()) return 0;
    const int sum = Controller::getInstance()->getRobotSum();
    return sum < 0 ? 0 : (sum > MAX_ROBOT_NUM ? MAX_ROBOT_NUM : sum);
}

void stopRobots()
{
    DispatchRobots& robots = dispatchRobots();
    const int count = robotCount();
    for (int r = 1; r <= count; ++r)
        if (robots.robotStatus(r).jobRunStatus != JOB_STOPPED) robots.jobStop(r);
    const bool stopped = waitUntil(
        [&] {
            for (int r = 1; r <= count; ++r)
                if (robots.robotStatus(r).jobRunStatus == JOB_RUNNING) return false;
            return true;
        },
        kJobStopWaitMs);
    if (!stopped) log_w("startup", "退出:作业未在%d ms内停止,仍关闭伺服", kJobStopWaitMs);
    // As the pendant's servo-off (0x2001 status 0) does it.
    for (int r = 1; r <= count; ++r) {
        robots.jobClear(r);
        robots.manEnd(r);
        robots.requestServoStatus(r, 0);
    }
    // The servo state's refresh sets a robot whose drives are still enabled back to "on", and
    // can do so before the servo task has read the request: it is asked again until it is off.
    // The power-off marks the robot off before it shuts its drives down: the drives are waited
    // for too, so the bus is never stopped under a shutdown still going out.
    const bool off = waitUntil(
        [&] {
            bool all = true;
            for (int r = 1; r <= count; ++r) {
                const int state = robots.robotStatus(r).runState;
                if (state == RUN_POWER_OFF || state == RUN_SERVO_ERROR) {
                    const std::shared_ptr<Robot> robot = robotOfNumber(r);
                    if (robot && robot->getServoDriveState() == kDrivesEnabled) all = false;
                    continue;
                }
                robots.requestServoStatus(r, 0);
                all = false;
            }
            return all;
        },
        kPowerOffWaitMs);
    if (!off) log_w("startup", "退出:伺服未在%d ms内断电", kPowerOffWaitMs);
    log_i("startup", "退出:%d台机器人已停止并断电", count);
}

bool flushFiles()
{
    // The global variables and positions saved with their journals, then every changed file.
    // A file of another version is not written by them (nor was it before): only a write
    // that fails counts.
    Controller* controller = Controller::getInstance();
    if (controller->hasUnsavedGlobalVars()) (void)controller->checkpointGlobalVars();
    for (int r = 1; r <= MAX_ROBOT_NUM; ++r) {
        std::shared_ptr<RobotJob> job = getRobotJob(r);
        if (job && job->globalPositions.hasUnsaved()) (void)job->globalPositions.checkpoint();
    }
    const bool ok = CfgFileBuff::getInstance()->flushAll();
    if (!ok) log_e("startup", "退出:有配置文件未能写入");
    log_i("startup", "退出:文件已写入");
    return ok;
}

void* orderlyExitEntry(void*)
{
    const int signal = waitEndSignal();
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(kWholeSequenceMs));
        static const char text[] = "robotd: orderly end timed out\n";
        ssize_t ignored = ::write(STDERR_FILENO, text, sizeof text - 1);
        (void)ignored;
        ::_exit(EXIT_FAILURE);
    }).detach();
    const bool flushed = endControllerInOrder(signal);
    // The bus master last: the power-off above went out over it.
    ecatRunFlag.store(0);
    log_i("startup", "控制器已按序退出。");
    // The daemon tests' stack check reads it (with the watch on only).
    os::printStackUses();
    // The writer process takes the lines from the ring; it is not stopped, as other tasks
    // may still be logging into the ring, and it ends by itself after this process.
    const auto drained = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLogDrainMs);
    elog_wake_writer();
    while (elog_ring_used() > 0 && std::chrono::steady_clock::now() < drained)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::fflush(nullptr);
    ::_exit(flushed ? EXIT_SUCCESS : EXIT_FAILURE);
}

}  // namespace

bool endControllerInOrder(int signal)
{
    log_w("startup", "收到信号%d(%s),控制器按序退出", signal, signalName(signal));
    stopRobots();
    return flushFiles();
}

void startOrderlyExitTask()
{
    // As the file tasks, whose last work it does; it mostly waits.
    static const TaskInfo kOrderlyExit{"OrderlyExit", 80, 65536};
    if (createTask(kOrderlyExit, orderlyExitEntry, nullptr) == nullptr)
        log_e("startup", "退出任务创建失败:SIGTERM/SIGINT/SIGQUIT无法按序结束控制器");
}
