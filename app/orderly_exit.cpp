#include "app/orderly_exit.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/dispatch_robots.h"
#include "ethercat/ec_master_start.h"
#include "ethercat/ec_platform.h"
#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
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

// The status words of the robot's drives, as "0x0240 0x0240 ...".
std::string driveStatusWords(const Robot& robot)
{
    std::string out;
    for (const ServoAxis* a : robot.axes()) {
        for (int i = 0; a && i < a->getServoNum(); ++i) {
            const Slave::SlaveBase* d = a->getDrive(i);
            char word[16];
            std::snprintf(
                word, sizeof word, "%s0x%04X", out.empty() ? "" : " ",
                d == nullptr || d->isNullStatusWord() ? 0u : static_cast<unsigned>(d->getStatusWord() & 0xFFFF));
            out += word;
        }
    }
    return out.empty() ? "-" : out;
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
    // for too, so the bus is never stopped under a shutdown still going out. A run that was
    // launching as the signal came (its stop task or job thread ending a moment later) may
    // leave the robot in another state after the power-off: it is powered off again.
    std::vector<bool> off(static_cast<size_t>(count) + 1, false);
    const bool allOff = waitUntil(
        [&] {
            bool all = true;
            for (int r = 1; r <= count; ++r) {
                const std::shared_ptr<Robot> robot = robotOfNumber(r);
                const int state = robots.robotStatus(r).runState;
                if (state == RUN_POWER_OFF || state == RUN_SERVO_ERROR) {
                    off[static_cast<size_t>(r)] = !(robot && robot->getServoDriveState() == kDrivesEnabled);
                    all = all && off[static_cast<size_t>(r)];
                    continue;
                }
                off[static_cast<size_t>(r)] = false;
                // Left running or paused by a plan that ended after the clear: cleared again,
                // which waits for a motion still braking, then powered off.
                if (state != RUN_STOPPED) robots.jobClear(r);
                if (robots.robotStatus(r).runState == RUN_STOPPED) robots.manEnd(r);
                robots.requestServoStatus(r, 0);
                all = false;
            }
            return all;
        },
        kPowerOffWaitMs);
    for (int r = 1; r <= count; ++r) {
        const std::shared_ptr<Robot> robot = robotOfNumber(r);
        const std::string words = robot ? driveStatusWords(*robot) : "-";
        if (off[static_cast<size_t>(r)])
            log_i("startup", "退出:机器人%d已断电(驱动器状态字%s)", r, words.c_str());
        else
            log_w("startup", "退出:机器人%d未断电(运行状态%d,驱动器状态字%s)", r, robots.robotStatus(r).runState,
                  words.c_str());
    }
    if (!allOff) {
        log_w("startup", "退出:伺服未在%d ms内断电", kPowerOffWaitMs);
        return;
    }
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
