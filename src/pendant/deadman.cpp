#include "pendant/deadman.h"

#include <json/value.h>

#include <chrono>
#include <string>
#include <thread>

#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/pendant_jog.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "foundation/tasks/test_gate.h"
#include "pendant/command_channel.h"
#include "pendant/robot_access.h"

#define WATCHDOG_LOG(level, tag, func, ...) \
    elog_output((level), (tag), "Teach_Box/watch_dog/kmWatchDog", (func), __LINE__, __VA_ARGS__)
#define LPT_LOG(level, tag, func, ...) \
    elog_output((level), (tag), "Teach_Box/watch_dog/kmLpt", (func), __LINE__, __VA_ARGS__)

namespace {

bool inTeachMode() { return ControllerState::get().m_teachState.load() == MODE_TEACH; }

}  // namespace

DeadmanSupervisor& DeadmanSupervisor::get()
{
    // Never destroyed: tasks that use it run on through static destruction at exit.
    static auto* const instance = new DeadmanSupervisor;
    return *instance;
}

DeadmanSupervisor::DeadmanSupervisor()
{
    initSem(&m_servoOnRequestSem, 0, 0);
    initSem(&m_servoOnDoneSem, 0, 0);
    initSem(&m_servoOffRequestSem, 0, 0);
}

bool DeadmanSupervisor::startServoOnTask()
{
    std::lock_guard<std::mutex> guard(m_startMutex);
    if (!m_servoOnTask.tryTake()) return true;
    const TaskHandle task = createTask(TaskInfos::ServoOn, Man_servoOn, this);
    m_servoOnTask.publish(task);
    if (!task) WATCHDOG_LOG(ELOG_LVL_ERROR, "servoOn", "startServoOnTask", "ServoOn任务创建失败");
    return task != nullptr;
}

bool DeadmanSupervisor::startServoOffTask()
{
    std::lock_guard<std::mutex> guard(m_startMutex);
    if (!m_servoOffTask.tryTake()) return true;
    const TaskHandle task = createTask(TaskInfos::ServoOff, LPT_servoOff, this);
    m_servoOffTask.publish(task);
    if (!task) LPT_LOG(ELOG_LVL_ERROR, "servoOn", "startServoOffTask", "ServoOff任务创建失败");
    return task != nullptr;
}

void DeadmanSupervisor::deadmanOnHandle()
{
    // The exchange makes two racing presses take one servo-on.
    int armed = 1;
    if (!ControllerState::get().deadmanPressArmed.compare_exchange_strong(armed, 0)) return;
    WATCHDOG_LOG(ELOG_LVL_INFO, "servoOn", "deadmanOnHandle", "deadman键被按下");
    sem_post(&m_servoOnRequestSem);
}

void DeadmanSupervisor::deadmanOffHandle()
{
    if (takeSemMs(&m_servoOnDoneSem, SERVO_ON_DONE_WAIT_MS) != 0) {
        ControllerState::get().m_deadmanOffArmed = true;
        return;
    }
    LPT_LOG(ELOG_LVL_INFO, "servoOn", "deadmanOffHandle", "deadman键被松开");
    sem_post(&m_servoOffRequestSem);
}

void DeadmanSupervisor::pendantEvent(bool pressed)
{
    ControllerState& state = ControllerState::get();
    if (pressed) {
        state.deadmanSwitchOff = 0;
        deadmanOnHandle();
        return;
    }
    bool armed = true;
    if (!state.m_deadmanOffArmed.compare_exchange_strong(armed, false)) return;
    state.deadmanSwitchOff = 1;
    deadmanOffHandle();
}

void DeadmanSupervisor::setMode(int mode, int portOne, int portTwo)
{
    ControllerState& state = ControllerState::get();
    state.m_deadmanMode = mode;
    if (mode != 1) return;
    state.m_deadmanPortOne = portOne;
    state.m_deadmanPortTwo = portTwo;
}

void DeadmanSupervisor::manServoOn()
{
    for (;;) {
        if (takeSem(&m_servoOnRequestSem, 0) != 0) return;
        if (!inTeachMode()) continue;
        WATCHDOG_LOG(ELOG_LVL_INFO, "servoOn", "Man_servoOn", "执行Deadan_ServoOn命令");
        pendantRobots().manBeg(currentRobotNumber());
        ++m_servoOns;
        sem_post(&m_servoOnDoneSem);
    }
}

void DeadmanSupervisor::lptServoOff()
{
    ControllerState& cs = ControllerState::get();
    for (;;) {
        if (takeSem(&m_servoOffRequestSem, 0) != 0) return;
        unsigned switches = 0;
        {
            std::lock_guard<std::mutex> lock(cs.m_teachStateMutex);
            if (!inTeachMode()) continue;
            switches = cs.m_teachStateChanges.load();
        }
        // What the release does to the robot, only while the mode is the one it came in: a
        // switch since has stopped, cleared and powered off by itself, and the job started
        // after it is not the release's. The mutex keeps a switch out between look and act.
        const auto unlessSwitched = [&cs, switches](auto&& act) {
            std::lock_guard<std::mutex> lock(cs.m_teachStateMutex);
            if (cs.m_teachStateChanges.load() == switches) act();
        };
        LPT_LOG(ELOG_LVL_INFO, "servoOn", "LPT_servoOff", "执行Deadan_ServoOff命令");
        PendantRobots& robots = pendantRobots();
        const int robot = currentRobotNumber();
        while (!robots.robotStatus(robot).jogFinished) {
            LPT_LOG(ELOG_LVL_INFO, "servoOn", "LPT_servoOff", "机器人servoOff循环");
            std::this_thread::sleep_for(std::chrono::milliseconds(JOG_FINISH_POLL_MS));
        }
        unlessSwitched([&] {
            const RobotStatus status = robots.robotStatus(robot);
            if ((status.runState == 3 || status.runState == 2) && status.motionKind == 1) robots.setRunState(robot, 1);
            robots.manEnd(robot);
        });
        // A test holds it here, after its power-off and before its job clear.
        testgate::holdWhileNamed("servoOn", robot, "servoOff");
        unlessSwitched([&] {
            if (robots.robotStatus(robot).jobRunStatus != JOB_STOPPED) {
                robots.jobClear(robot);
                robots.jobClearRunStatus(robot);
                if (robots.robotStatus(robot).runState == 1) robots.setRunState(robot, 0);
            }
            robots.pauseLocalBackgroundPrograms(robot);
        });
        cs.deadmanPressArmed = 1;
        cs.m_deadmanOffArmed = true;
        Json::Value state0;
        state0["deadman"] = 0;
        const std::string text = writeFastJson(state0);
        netPushSendCmd(CMD_DEADMAN_STATE, static_cast<uint16_t>(text.size()), text.data(), false);
        ++m_servoOffs;
    }
}

void DeadmanSupervisor::giveSemForJog(int value)
{
    LPT_LOG(ELOG_LVL_INFO, "jogMove", "giveSemForJog", "未收到继续JOG指令，即将停止点动=%d", value);
    PendantJog::get().giveRelease();
    PendantJog::get().setStopped(currentRobotNumber(), true);
}

int deadmanStateValue() { return ControllerState::get().deadmanPressArmed.load() == 0 ? 1 : 0; }

bool startServoOnTask() { return DeadmanSupervisor::get().startServoOnTask(); }

bool startServoOffTask() { return DeadmanSupervisor::get().startServoOffTask(); }

void deadmanOnHandle() { DeadmanSupervisor::get().deadmanOnHandle(); }

void* Man_servoOn(void* arg)
{
    static_cast<DeadmanSupervisor*>(arg)->manServoOn();
    return nullptr;
}

void* LPT_servoOff(void* arg)
{
    static_cast<DeadmanSupervisor*>(arg)->lptServoOff();
    return nullptr;
}
