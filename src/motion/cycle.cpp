/*
 * Steps the robots once per call and then feeds the dynamics module from the first one. The bus
 * layer's cyclic callback and the simulated-drive loop run the same function, so both follow the
 * same path. The module pointer is shared through an atomic and read once per pass, so one pass
 * works with a single instance even if another is installed meanwhile.
 */
#include "motion/cycle.h"

#include "ethercat/ec_app.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "motion/contrast_id.h"
#include "motion/robot_step.h"
#include "robot/cycle_service.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

std::atomic<CycleDynamics*> g_dynamics{nullptr};

void runDynamicsHooks(CycleDynamics& dyn, int jobStatus, int mode)
{
    if (mode == 0 && jobStatus == 2 && dyn.recordingMode() != 0) dyn.recordCycleData();
    // Collision detection counts only in a non-zero mode; identification and torque feedback
    // sample window 0 in either mode.
    if (jobStatus == 2 &&
        ((mode != 0 && dyn.collisionDetect()) || dyn.identificationRunning() || dyn.torqueFeedback())) {
        dyn.sampleJointPos(0);
        // Calculated only when the window holds exactly three positions, the fewest that give a
        // second difference.
        if (dyn.sampleCount(0) == 3) dyn.calcJointVelAcc();
    }
    if (mode != 0) {
        if (jobStatus == 1 && dyn.collisionRestart()) {
            dyn.sampleJointPos(1);
            if (dyn.sampleCount(1) == 3) dyn.calcJointVelAcc();
        }
        return;
    }
    if (dyn.dragTeaching()) dyn.sampleJointPos(2);
}

}  // namespace

void installCycleDynamics(CycleDynamics* dynamics) { g_dynamics.store(dynamics); }
CycleDynamics* cycleDynamics() { return g_dynamics.load(); }

int robotCycleCallback()
{
    ControllerState& cs = ControllerState::get();
    // Tested inside the pass: a rebuild that cleared it waits for this pass only.
    enterCyclePass();
    // Each way out from here must call leaveCyclePass(), including the early return.
    const int count = cs.m_robotSum.load();
    if (!StartupStatus::get().robotsReady.load() || count <= 0) {
        leaveCyclePass();
        return 0;
    }
    const CycleContext ctx = currentCycleContext();
    CycleDynamics* dyn = g_dynamics.load();
    const CycleThreadMark onCycle;
    const Robot* dynamicsRobot = nullptr;
    for (int i = 0; i < count && i < MAX_ROBOT_NUM; ++i) {
        Robot* robot = cycleRobot(i);
        // An unready robot is skipped, not treated as the end of the list, so those after it are
        // still stepped.
        if (!robot || !robot->jobLink() || !robot->axesMapped() || !robotTypeChosen(robot->robotType())) continue;
        cycleCheck(*robot, ctx);
        stepRobot(*robot, ctx);
        // Set only after the checks above, which is why jobLink() can be dereferenced below
        // without another test.
        if (i == 0) dynamicsRobot = robot;
    }
    // The dynamics serve robot 1: one sample per cycle, or the differences would mix cycles.
    if (dyn && dynamicsRobot && dynamicsRobot->robotRunning.load())
        runDynamicsHooks(*dyn, dynamicsRobot->jobLink()->jobRunState().programRunStatus.load(), ctx.teachState);
    // Runs even when no robot was sampled, but not when the pass ended early.
    if (dyn) dyn->cycleDone();
    leaveCyclePass();
    return 0;
}

void simulateRobotRunLoop(const std::atomic<bool>* stop)
{
    log_i("startup", "启动虚拟伺服任务。");
    while (!stop || !stop->load()) {
        robotCycleCallback();
        // Read anew each turn, so a changed cycle time takes effect at the next sleep; zero or
        // less becomes 1 ms. The sleep comes on top of the time the callback took.
        const int cycle = ControllerState::get().m_controlCycleMs.load();
        sleepMs(static_cast<unsigned>(cycle > 0 ? cycle : 1));
    }
}

void* simulateRobotRunTask(void*)
{
    simulateRobotRunLoop(nullptr);
    return nullptr;
}

bool startSimulateRobotRun()
{
    return createTask(TaskInfos::SimulateRobotRun, simulateRobotRunTask, nullptr) != nullptr;
}

void registerEcMasterCallbacks()
{
    ecatSetCyclicCallback(robotCycleCallback);
    ecatSetIdCompareCallback(ContrastID);
    ecatSetLogCallback(elog_output);
    ecatSetLogFileEnable(0);
    ecatSetLogFolder("ecmasterlog");
}
