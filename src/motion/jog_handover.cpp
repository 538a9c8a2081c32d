// The jog hand-over: decides per chunk whether the jog goes on, moves the chunk towards the
// cycle side, and at the end hands over the stop ramp and waits for the last point.
#include <semaphore.h>

#include <map>
#include <memory>
#include <mutex>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/pendant_jog.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpolation/robot_model_proxy.h"
#include "motion/jog.h"
#include "motion/motion_calc_robot.h"
#include "robot/job_link.h"
#include "robot/robot.h"

namespace {

struct JogTaskArg {
    Robot* robot;
    bool robotSync;
};

void* jogTaskBody(void* p)
{
    std::unique_ptr<JogTaskArg> arg(static_cast<JogTaskArg*>(p));
    robotJog(*arg->robot, arg->robotSync);
    arg->robot->jogState().handoverTasks.fetch_sub(1);
    return nullptr;
}

int jogAxisCount(Robot& robot, bool robotSync) { return robotSync ? robot.externalAxisNum() : robot.robotAxisNum(); }

bool jogAtRest(Robot& robot)
{
    RobotModelProxy* lib = motionLibrary(robot);
    return !lib || lib->isJogAtRest();
}

// The job manager is clearing the robot's run state.
bool jobIsClearingRunState(Robot& robot)
{
    const IRobotJob* job = robot.jobLink();
    return job && job->jobRunState().clearingRunStatus.load();
}

// New empty queues for the jogged axes of the four buffers a finished jog leaves behind.
void renewJogBuffers(Robot& robot, int n)
{
    JogState& j = robot.jogState();
    const int total = robot.totalAxisNum();
    JogSwapGuard guard(j);
    j.jogOutput.renew(total, n);
    j.jogStandby.renew(total, n);
    j.jogChunk.renew(total, n);
    j.jogStopReady.renew(total, n);
}

void finalHandover(Robot& robot, int n)
{
    JogState& j = robot.jogState();
    const bool inching = j.microDotSpeed.load() < 0;
    if (inching) {
        // A jog that ended at its first hand-over has had nothing output, and its end path
        // already gave the run-end semaphore: it outputs nothing.
        if (j.JogSegIdx.load() > 1) {
            if (n > 0) {
                JogSwapGuard guard(j);
                j.jogOutput.swapAxes(j.jogChunk, n);
            }
            robot.robotRunning.store(true);
        }
        j.comeon.store(true);
    } else {
        if (n > 0) {
            JogSwapGuard guard(j);
            // At rest the last chunk already ends standing still; otherwise the stop ramp of
            // the chunk handed over last follows, and the newest chunk is dropped.
            if (jogAtRest(robot))
                j.jogStandby.swapAxes(j.jogChunk, n);
            else
                j.jogStandby.swapAxes(j.jogStopReady, n);
        }
        j.comeon.store(true);
    }
    takeSem(robot.ringSem(semJogStep), 0);
    if (n > 0) renewJogBuffers(robot, n);
    // Points still handed over when the output had already run dry are dropped with the
    // renewal: nothing of this jog is output any more.
    if (robot.MotionState.load() != MOTION_PLANNED) robot.robotRunning.store(false);
    giveSem(robot.ringSem(semJogEnd));
    j.jogDone.store(true);
    robot.MotionState.store(MOTION_NONE);
    log_i("servoOn", "机器人%d执行Can_powerdown\n", robot.robotNum());
    j.jogHandoverCount.fetch_add(1);
}

}  // namespace

bool startJogHandoverTask(Robot& robot, bool robotSync)
{
    robot.jogState().handoverTasks.fetch_add(1);
    auto* arg = new JogTaskArg{&robot, robotSync};
    if (!createTask(TaskInfos::Jog, jogTaskBody, arg)) {
        delete arg;
        robot.jogState().handoverTasks.fetch_sub(1);
        return false;
    }
    return true;
}

void robotJog(Robot& robot, bool robotSync)
{
    JogState& j = robot.jogState();
    ControllerState& cs = ControllerState::get();
    const int n = jogAxisCount(robot, robotSync);

    if (!j.jogFinishing.load()) {
        const int seg = j.JogSegIdx.fetch_add(1) + 1;
        // Tested in this order: a posted release is consumed only when the tests before it
        // have passed.
        const bool goOn = j.jogContinue.load() && seg == j.jogChunkCount.load() && !jogAtRest(robot) &&
                          sem_trywait(PendantJog::get().releaseSem()) != 0 && !j.jogStopRequest.exchange(false) &&
                          cs.deadmanSwitchOff.load() != 1 && cs.m_teachState.load() == 0 &&
                          !jobIsClearingRunState(robot) && cs.servoOffIdle.load();
        if (goOn) {
            j.jogFinishing.store(false);
            if (n > 0) {
                JogSwapGuard guard(j);
                j.jogStopReady.swapAxes(j.jogStopNext, n);
            }
            giveSem(robot.ringSem(semJogCalcReq));
            if (!j.jogFinishing.load()) {
                bool waitForOutput = false;
                {
                    JogSwapGuard guard(j);
                    if (j.jogOutput.frontEmpty()) {
                        j.jogOutput.swapAxes(j.jogChunk, n);
                        robot.robotRunning.store(true);
                        j.comeon.store(true);
                        waitForOutput = j.microDotSpeed.load() < 0;
                    } else {
                        // The cycle side pulls it in and sets comeon.
                        j.jogStandby.swapAxes(j.jogChunk, n);
                    }
                }
                if (waitForOutput) {
                    takeSem(robot.ringSem(semJogStep), 0);
                    renewJogBuffers(robot, n);
                    giveSem(robot.ringSem(semJogEnd));
                    j.jogDone.store(true);
                }
                j.jogHandoverCount.fetch_add(1);
                return;
            }
        } else {
            j.jogContinue.store(false);
            log_i("robotCacl", "robotRunning=%d, comeon=%d,microDotSpeed=%d,Robot_Group_State=%d,JogSegIdx=%d",
                  robot.robotRunning.load() ? 1 : 0, j.comeon.load() ? 1 : 0, j.microDotSpeed.load(),
                  robot.Robot_Group_State.load(), seg);
            if (seg == 1) giveSem(robot.ringSem(semJogStep));  // nothing has been output yet
            giveSem(robot.ringSem(semJogCalcReq));
            j.jogFinishing.store(true);
        }
    }
    finalHandover(robot, n);
}
