#include "motion/follow_task.h"

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/stand_in.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "joblang/var_value.h"
#include "kinematics/kin_status.h"
#include "robot/follow_state.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

struct FollowTaskArgs {
    std::shared_ptr<Robot> robot;  // held while the task runs
    int mode;
    double value;
    int group;
    double value3;
};

void* followTaskEntry(void* arg)
{
    std::unique_ptr<FollowTaskArgs> a(static_cast<FollowTaskArgs*>(arg));
    MC_MoveFollow(*a->robot, a->mode, a->value, a->group, a->value3);
    return nullptr;
}

unsigned controlCycles(int n)
{
    return static_cast<unsigned>(n) *
           static_cast<unsigned>(std::max(1, ControllerState::get().m_controlCycleMs.load()));
}

// The job is being stopped, or a speed change waits for the motion to reach its re-plan point.
bool jobInterrupting(const Robot& robot)
{
    const IRobotJob* job = robot.jobLink();
    if (!job) return false;
    const JobRunState& s = job->jobRunState();
    return s.stopRequest.load() || (s.speedAdjusting.load() && !s.adjustPointReached.load());
}

}  // namespace

bool startFollowTask(Robot& robot, int mode, double value, int group, double value3)
{
    if (robot.getServoState() == 2) return false;
    FollowState& s = robot.followState();
    bool idle = false;
    if (!s.followRunning.compare_exchange_strong(idle, true)) return false;
    std::shared_ptr<Robot> held = robotOfNumber(robot.robotNum());
    if (held.get() != &robot) {
        s.followRunning.store(false);
        log_e("robotJob", "robot%d CallMoveFollow not started: the robot is not in the robot table", robot.robotNum());
        return false;
    }
    auto* args = new FollowTaskArgs{std::move(held), mode, value, group, value3};
    TaskInfo info = TaskInfos::CallMoveFollow;
    info.name += std::to_string(robot.robotNum());
    if (createTask(info, followTaskEntry, args)) return true;
    delete args;
    s.followRunning.store(false);
    log_e("robotJob", "robot%d CallMoveFollow not started", robot.robotNum());
    return false;
}

bool startMoveFollow(Robot& robot, double speed) { return startFollowTask(robot, 1, speed, 0, 0.0); }

uint32_t MC_MoveFollow(Robot& robot, int /*mode*/, double /*value*/, int /*group*/, double /*value3*/)
{
    logStandInOnce("MC_MoveFollow", "the external-axis follow calculation is not built: the follow axis stays");
    // Ends as a follow that was asked to stop: nothing queued, the instructions' waits end.
    FollowState& s = robot.followState();
    robot.clearFollowBuffers();
    s.followEndRequest.store(false);
    s.followDrainedA.store(true);
    s.followDrainedB.store(true);
    s.followRunning.store(false);
    return RBTINTERF_NO_ERROR;
}

void extMovFollowStart(Robot& robot, int group, double factor)
{
    robot.followState().followGroup.store(group - 1);
    robot.startCalcLinearVelTask();
    startFollowTask(robot, 0, 0.0, 0, factor);
}

void extMovConstStart(Robot& robot, int group, double speed)
{
    robot.followState().followGroup.store(group - 1);
    startMoveFollow(robot, speed);
}

void extMovEnd(Robot& robot)
{
    FollowState& s = robot.followState();
    robot.requestFollowEnd();
    s.linearVelRunning.store(false);
    robot.giveSemFollow();
    sleepMs(controlCycles(200));
    while (!(s.followDrainedA.load() && s.followDrainedB.load()) && !robot.cancelRobotTask.load() &&
           !jobInterrupting(robot))
        sleepMs(5);
}

void readLinearStart(Robot& robot, const VarName& variable)
{
    robot.startCalcLinearVelTask();
    robot.startSetLinearVelToVarTask(variable);
}

void readLinearEnd(Robot& robot)
{
    FollowState& s = robot.followState();
    s.linearVelRunning.store(false);
    s.linearVelToVarRunning.store(false);
    sleepMs(controlCycles(60));
    robot.giveSemFollow();
}

void gearInStart(Robot& robot, int group, int master, double ratio)
{
    robot.followState().followGroup.store(group - 1);
    startFollowTask(robot, 2, 0.0, master - 1, ratio);
}

void gearInEnd(Robot& robot)
{
    robot.requestFollowEnd();
    robot.giveSemFollow();
    sleepMs(controlCycles(200));
}
