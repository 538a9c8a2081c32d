// The robot's side of external-axis following: pacing and ending the follow task, emptying
// its queues, and the drive-vendor query; and the TCP linear-speed tasks that the follow
// by speed and the READLINEAR instruction rely on.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "ethercat/servo_axis.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpolation/robot_model_proxy.h"
#include "joblang/var_value.h"
#include "kinematics/kin_status.h"
#include "kinematics/units.h"
#include "robot/follow_state.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

// Releases a queue's storage down to what an empty deque keeps.
void releaseQueue(std::deque<double>& q) { std::deque<double>().swap(q); }

// Both linear-speed tasks hold their robot for as long as they run and end once the table
// holds another robot under its number (the robot was re-created).
bool stillInTable(const Robot& robot) { return robotOfNumber(robot.robotNum()).get() == &robot; }

struct LinearVelTaskArgs {
    std::shared_ptr<Robot> robot;
};

struct LinearVelToVarTaskArgs {
    std::shared_ptr<Robot> robot;
    VarName variable;
};

void* calcLinearVelEntry(void* arg)
{
    std::unique_ptr<LinearVelTaskArgs> a(static_cast<LinearVelTaskArgs*>(arg));
    a->robot->calcLinearVel();
    return nullptr;
}

void* setLinearVelToVarEntry(void* arg)
{
    std::unique_ptr<LinearVelToVarTaskArgs> a(static_cast<LinearVelToVarTaskArgs*>(arg));
    Robot& robot = *a->robot;
    FollowState& s = robot.followState();
    log_i("robotJob", "机器人%d开始读取线速度到变量%s任务", robot.robotNum(), a->variable.toString().c_str());
    const unsigned period = 40U * static_cast<unsigned>(std::max(1, ControllerState::get().m_controlCycleMs.load()));
    while (s.linearVelToVarRunning.load() && stillInTable(robot)) {
        if (IRobotJob* job = robot.jobLink()) job->setGlobalVar(a->variable, s.linearVel.load());
        sleepMs(period);
    }
    s.linearVelToVarRunning.store(false);
    return nullptr;
}

// The task record with the robot's number appended.
TaskInfo robotTaskInfo(const TaskInfo& record, int robotNum)
{
    TaskInfo info = record;
    info.name += std::to_string(robotNum);
    return info;
}

// Whether the job of the robot selected on the pendant runs.
bool selectedRobotJobRunning()
{
    const std::shared_ptr<Robot> selected = robotOfNumber(ControllerState::get().m_robotNumber.load());
    const IRobotJob* job = selected ? selected->jobLink() : nullptr;
    return job && job->jobRunState().programRunStatus.load() == JOB_RUNNING;
}

}  // namespace

std::shared_ptr<FollowState> Robot::createFollowState() { return std::make_shared<FollowState>(); }

void Robot::giveSemFollow() { giveSem(&m_ringSems[semFollow]); }

void Robot::clearFollowBuffers()
{
    FollowState& s = *m_follow;
    std::lock_guard<std::mutex> lock(s.queueLock);
    s.followPointCount.store(0);
    for (std::deque<double>* q : {&s.followStartA, &s.followRunA, &s.followStopA, &s.followStartB, &s.followRunB,
                                  &s.followStopB, &s.followRestartB})
        releaseQueue(*q);
}

void Robot::requestFollowEnd()
{
    if (m_follow->followRunning.load()) m_follow->followEndRequest.store(true);
}

bool Robot::hasDriveOfVendor(uint32_t vendorId) const
{
    for (const ServoAxis* a : m_axes)
        if ((a ? a->getVendorID() : 0U) == vendorId) return true;
    return false;
}

void updateLinearVel(FollowState& s, LinearVelSample& prev, bool measuring, const LinearVelSample& now)
{
    if (!measuring) {
        s.linearVel.store(0.0);
        prev.valid = false;
        return;
    }
    if (prev.valid && now.timeMs > prev.timeMs) {
        const double dt = static_cast<double>(now.timeMs - prev.timeMs);
        const double d = std::sqrt((now.x - prev.x) * (now.x - prev.x) + (now.y - prev.y) * (now.y - prev.y) +
                                   (now.z - prev.z) * (now.z - prev.z));
        const double previousVel = s.linearVel.load();
        const double vel = d / dt * 1000.0;
        s.linearVel.store(vel);
        s.linearAcc.store((vel - previousVel) / dt);
    }
    prev = now;
    prev.valid = true;
}

void Robot::startCalcLinearVelTask()
{
    bool idle = false;
    if (!m_follow->linearVelRunning.compare_exchange_strong(idle, true)) return;
    std::shared_ptr<Robot> self = robotOfNumber(m_robotNum);
    if (self.get() != this) {
        m_follow->linearVelRunning.store(false);
        log_e("robotJob", "robot%d CalcLinearVel not started: the robot is not in the robot table", m_robotNum);
        return;
    }
    auto* args = new LinearVelTaskArgs{std::move(self)};
    if (createTask(robotTaskInfo(TaskInfos::CalcLinearVel, m_robotNum), calcLinearVelEntry, args)) return;
    delete args;
    m_follow->linearVelRunning.store(false);
    log_e("robotJob", "robot%d CalcLinearVel not started", m_robotNum);
}

void Robot::calcLinearVel()
{
    log_i("robotJob", "机器人%d开始计算线速度", m_robotNum);
    FollowState& s = *m_follow;
    LinearVelSample prev;
    const unsigned period = 5U * static_cast<unsigned>(std::max(1, ControllerState::get().m_controlCycleMs.load()));
    for (;;) {
        sleepMs(period);
        if (!s.linearVelRunning.load() || !stillInTable(*this)) break;
        const bool measuring = ControllerState::get().m_teachState.load() != MODE_TEACH && selectedRobotJobRunning();
        LinearVelSample now;
        if (measuring) {
            if (!m_modelProxy) continue;
            JointVector joints;
            getActualJointPos(joints);
            JointVector rad(m_robotAxisNum, 0.0);
            for (int i = 0; i < m_robotAxisNum && i < joints.size(); ++i) rad[i] = joints[i] * RAD_PER_DEG;
            JointVector pose(m_cartesianNum, 0.0);
            if (m_modelProxy->calcForwardKin(rad, pose) != RBTINTERF_NO_ERROR || pose.size() < 3) continue;
            now.x = pose[0];
            now.y = pose[1];
            now.z = pose[2];
            now.timeMs = getTimeMs();
        }
        updateLinearVel(s, prev, measuring, now);
    }
    s.linearVelRunning.store(false);
}

void Robot::startSetLinearVelToVarTask(const VarName& variable)
{
    bool idle = false;
    if (!m_follow->linearVelToVarRunning.compare_exchange_strong(idle, true)) return;
    std::shared_ptr<Robot> self = robotOfNumber(m_robotNum);
    if (self.get() != this) {
        m_follow->linearVelToVarRunning.store(false);
        log_e("robotJob", "robot%d SetLinearVelToVar not started: the robot is not in the robot table", m_robotNum);
        return;
    }
    auto* args = new LinearVelToVarTaskArgs{std::move(self), variable};
    if (createTask(robotTaskInfo(TaskInfos::SetLinearVelToVar, m_robotNum), setLinearVelToVarEntry, args)) return;
    delete args;
    m_follow->linearVelToVarRunning.store(false);
    log_e("robotJob", "robot%d SetLinearVelToVar not started", m_robotNum);
}
