// Robots rebuilt in their slots after a change that only a new robot object takes: the old
// robot is stopped, the cycle and the status task are held off the slots until they have
// acknowledged, the new robot is installed and the state that must survive is restored.
#include <json/value.h>

#include <algorithm>
#include <array>
#include <vector>

#include "dispatcher/command_helpers.h"
#include "dispatcher/robot_table_access.h"
#include "foundation/config/json_value.h"
#include "foundation/config/robot_file_check.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "jobs/robot_job.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"
#include "robot/run_state.h"

namespace {

constexpr int MSG_ROBOT_COUNT_NEEDS_RESTART = 0x63B5;

constexpr int64_t JOB_STOP_WAIT_MS = 5000;

// A running or paused job ends through its normal stop, before anything of it is cleared, so
// its run task finishes and the pendant is told the job stopped.
void stopRunningJob(int robot, RobotJob& job)
{
    const auto busy = [&job] { return job.m_state.programRunStatus.load() != JOB_STOPPED; };
    if (!busy()) return;
    log_i("robot", "机器人%d重新创建前停止运行中的作业", robot);
    job.robotJobStop();
    job.jobClear();
    const int64_t until = getTimeMs() + JOB_STOP_WAIT_MS;
    while (busy() && getTimeMs() < until) sleepMs(10);
    if (busy()) log_e("robot", "机器人%d的作业未在重新创建前结束", robot);
    job.checkRunStatusChange();
}

// Deadman released, the job's run state cleared and the global background programs stopped;
// true when some had run (the new job manager starts its self-start program then).
bool quiesce(int index)
{
    const std::shared_ptr<Robot> robot = robotOfNumber(index + 1);
    const std::shared_ptr<RobotJob> job = robotJobs[static_cast<size_t>(index)];
    if (!robot || !job) return false;
    stopRunningJob(index + 1, *job);
    robot->Man_End();
    job->jobClearRunStatus();
    const bool hadGlobal = job->hasAnyGlobalPthread();
    job->stopAllPthread(true);
    return hadGlobal;
}

void restartGlobalPrograms(int index, bool hadGlobal)
{
    const std::shared_ptr<RobotJob> job = robotJobs[static_cast<size_t>(index)];
    if (hadGlobal && job && robotOfNumber(index + 1)) job->startGlobalPthread();
}

void restoreCooperation()
{
    const ControllerState& cs = ControllerState::get();
    if (!cs.m_cooperative.load() || cs.m_robotSum.load() != 2) return;
    const std::shared_ptr<Robot> r1 = robotOfNumber(1);
    const std::shared_ptr<Robot> r2 = robotOfNumber(2);
    if (!r1 || !r2 || r1->robotAxisNum() < COOPERATION_MIN_AXES || r2->robotAxisNum() < COOPERATION_MIN_AXES) return;
    Robot::createCoRobot(r1, r2);
}

// The crafts set their run hooks on the new robot objects.
void registerWeldRunHooks() { ProcessHooks::get().robotsRebuilt(); }

}  // namespace

// Builds slot index anew; the old robot leaves every holder, so it is released here.
void RobotTableAccess::rebuildSlot(int index)
{
    const size_t slot = static_cast<size_t>(index);
    // The factory unbinds the old robot's drives before the new robot binds them.
    std::shared_ptr<Robot> robot = robotOfNumber(index + 1);
    if (m_slotHolders) (*m_slotHolders)[slot].reset();
    if (m_currentHolder && *m_currentHolder && (*m_currentHolder)->robotNum() == index + 1) m_currentHolder->reset();
    createNewRobot(robot, robotJobs[slot], robotSlotSetup(index), false);
    if (m_slotHolders) (*m_slotHolders)[slot] = robot;
    if (ControllerState::get().m_robotNumber.load() == index + 1) {
        if (m_currentHolder) *m_currentHolder = robot;
        curRobotJob = robotJobs[slot];
    }
}

void RobotTableAccess::recreateRobot(int index)
{
    if (index < 0 || index >= MAX_ROBOT_NUM) return;
    log_i("robot", "重新创建机器人%d", index + 1);
    const bool hadGlobal = quiesce(index);
    holdRobotsForRebuild();
    const std::shared_ptr<Robot> old = robotOfNumber(index + 1);
    int servoState = 0;
    bool paramValid = true;
    if (old) {
        servoState = old->getServoState();
        if (servoState == SERVO_RUNNING) servoState = SERVO_READY;
        paramValid = old->getParamValidFlag();
    }
    rebuildSlot(index);
    const std::shared_ptr<Robot> robot = robotOfNumber(index + 1);
    if (robot) robot->setServoState(servoState);
    restoreCooperation();
    restartGlobalPrograms(index, hadGlobal);
    if (index == 0) registerWeldRunHooks();
    StartupStatus::get().robotsReady.store(true);
    readIOControlData();
    if (robot) robot->setParamValidFlag(paramValid);
}

void RobotTableAccess::rebuildAll(bool carryParamValid)
{
    const int count = configuredRobots();
    std::vector<bool> hadGlobal(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) hadGlobal[static_cast<size_t>(i)] = quiesce(i);
    holdRobotsForRebuild();
    for (int i = 0; i < count; ++i) {
        const std::shared_ptr<Robot> old = robotOfNumber(i + 1);
        const bool paramValid = old ? old->getParamValidFlag() : true;
        rebuildSlot(i);
        const std::shared_ptr<Robot> robot = robotOfNumber(i + 1);
        if (robot && carryParamValid) robot->setParamValidFlag(paramValid);
        readIOControlData();
        sendServoStatus(i + 1);
        sendSpeed(i + 1);
        checkServoMapError(i + 1);
    }
    restoreCooperation();
    for (int i = 0; i < count; ++i) restartGlobalPrograms(i, hadGlobal[static_cast<size_t>(i)]);
    registerWeldRunHooks();
    StartupStatus::get().robotsReady.store(true);
}

void RobotTableAccess::recreateAllRobots(const Json::Value& request)
{
    const Json::Value& sum = jsonMember(request, "sum");
    if (!sum.isIntegral() || jsonInt(sum, -1) != ControllerState::get().m_robotSum.load()) {
        sendMsgToTeachBox(MessageRecord(MSG_ROBOT_COUNT_NEEDS_RESTART, 0), false);
        return;
    }
    log_i("robot", "重新创建所有机器人");
    checkRobotFileMatch();
    rebuildAll(true);
}

void RobotTableAccess::rebuildAllRobots() { rebuildAll(false); }
