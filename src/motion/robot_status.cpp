/*
 * Runs the robots' slow supervision in a loop that sleeps 10 ms between passes. Every pass
 * refreshes the monitors and works off quick-stop events; the deadman switch is looked at on even
 * passes, the run states on the fifth, and drives, bus and continuable outputs on the tenth, after
 * which the count starts again. Nothing but the cycle log and the kinematics report is handled
 * until the robots are ready. Inputs, job times and the cycle's CPU come through one installed
 * port object, which may be absent.
 */
#include "motion/robot_status.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "ethercat/ec_app_port.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/stand_in.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"
#include "kinematics/kin_failures.h"
#include "platform/os_thread.h"
#include "robot/axis_monitors.h"
#include "robot/bus_supervision.h"
#include "robot/cycle_service.h"
#include "robot/job_link.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"
#include "robot/robot_params.h"
#include "robot/robot_table.h"
#include "robot/stop_path_state.h"

namespace {

// Not owned: the installed object must outlive its use by the task.
std::atomic<RobotStatusPorts*> g_ports{nullptr};

int readInput(int port)
{
    RobotStatusPorts* p = g_ports.load();
    // Without ports an input reads as 0, and this is logged once rather than on every pass.
    if (!p) logStandInOnce("robot status inputs", "the IO layer's inputs are not wired to the robot status task");
    return p ? p->readDigitalInput(port) : 0;
}

void pushDeadman(int pressed)
{
    Json::Value v;
    v["deadman"] = pressed;
    const std::string text = writeFastJson(v);
    pushRecvCmd(0x2301, static_cast<int>(text.size()), text.c_str(), false);
}

// Robots without mapped axes or a chosen type are left out of the servo and run state checks.
bool robotSteppable(const Robot& r) { return r.axesMapped() && robotTypeChosen(r.robotType()); }

// Drive readings into the monitor tables, then their peaks and the following-error check.
void refreshMonitors(Robot& r)
{
    // One buffer serves all readings, so each must be stored before the next getter overwrites it.
    double values[AXIS_TABLE_SIZE] = {0};
    r.monitorState().getActualTorque(values);
    r.monitorState().setMonitorTorque(values);
    r.monitorState().getActualMotorSpeed(values);
    r.monitorState().setMonitorMotorSpeed(values);
    r.calcTrackingError(values);
    r.monitorState().setMonitorFollowError(values);
    if (r.externalAxisNum() > 0) {
        r.monitorState().getSyncActualTorque(values);
        r.monitorState().setMonitorSyncTorque(values);
        r.monitorState().getSyncActualMotorSpeed(values);
        r.monitorState().setMonitorSyncMotorSpeed(values);
        r.calcSyncTrackingError(values);
        r.monitorState().setMonitorSyncFollowError(values);
    }
    // Comes after all the setters, so the peaks take in this pass's values.
    r.monitorState().updateMonitorPeaks();
    r.checkPositionTrackingError();
}

// Against simulated drives there are no drive faults to read.
void superviseDrives(bool realDrives)
{
    if (!realDrives) return;
    for (int n = 1; n <= MAX_ROBOT_NUM; ++n) {
        // The shared pointer keeps the robot alive during the calls, even if the table drops it
        // meanwhile.
        const std::shared_ptr<Robot> r = robotOfNumber(n);
        if (r && r->jobLink() && robotSteppable(*r)) r->inquiryServoErrorStatus();
    }
}

}  // namespace

void installRobotStatusPorts(RobotStatusPorts* ports) { g_ports.store(ports); }

RobotStatusTask::RobotStatusTask(SlaveManager* slaves) : m_slaves(slaves ? slaves : SlaveManager::getInstance()) {}

void RobotStatusTask::checkDeadman()
{
    ControllerState& cs = ControllerState::get();
    const int one = cs.m_deadmanPortOne.load();
    const int two = cs.m_deadmanPortTwo.load();
    // A press is pushed only while armed and a release only while not armed, so a switch held
    // still is not sent again once the flag has changed.
    const bool armed = cs.deadmanPressArmed.load() == 1;
    // Each test reads the inputs again, so a change between two reads takes the later value.
    if (readInput(one) == 0 && readInput(two) == 0) m_panicCleared = true;
    // With port two at 0 the first input alone decides. Otherwise, after both inputs were 1,
    // falling back to 1 and 0 does not enable: both must first read 0, which sets m_panicCleared
    // again.
    if (readInput(one) == 1 && (two == 0 || (m_panicCleared && readInput(two) == 0))) {
        if (armed) pushDeadman(1);
    } else if (readInput(one) == 1 && readInput(two) == 1) {
        // Panic position: the switch must be released completely before it enables again.
        m_panicCleared = false;
        if (!armed) pushDeadman(0);
    } else if (!armed) {
        pushDeadman(0);
    }
}

void RobotStatusTask::refreshRunStates()
{
    ControllerState& cs = ControllerState::get();
    // Mode 1 covers every robot that can be stepped; other modes cover the current robot alone.
    if (cs.m_robotMode.load() == 1) {
        for (int n = 1; n <= MAX_ROBOT_NUM; ++n) {
            const std::shared_ptr<Robot> r = robotOfNumber(n);
            if (!r || !robotSteppable(*r)) continue;
            // The state is refreshed first, so the edge check works on this pass's value.
            r->refreshServoState();
            r->checkServoStateEdge();
            if (IRobotJob* job = r->jobLink()) job->checkRunStatusChange();
        }
    } else if (const std::shared_ptr<Robot> r = robotOfNumber(cs.m_robotNumber.load())) {
        r->refreshServoState();
        r->checkServoStateEdge();
        if (IRobotJob* job = r->jobLink()) job->checkRunStatusChange();
    }
}

void RobotStatusTask::updateContinuableOutputs(IRemoteHooks& remote)
{
    const ControllerState& cs = ControllerState::get();
    const int mode = cs.m_teachState.load();
    for (int n = 1; n <= MAX_ROBOT_NUM; ++n) {
        const std::shared_ptr<Robot> r = robotOfNumber(n);
        IRobotJob* job = r ? r->jobLink() : nullptr;
        if (!job) continue;
        const std::string breakJob = job->continueRunRecord().breakJob;
        int c = 0;
        // The output can be 1 only while the override is -1, and then in remote mode, or in run
        // mode when the remote main job is the interrupted one. The remote hooks count robots from
        // 0, hence n - 1.
        if (cs.m_remoteOutputOverride.load() == -1 &&
            (mode == MODE_REMOTE || (mode == MODE_RUN && remote.remoteMainJobName(n - 1) == breakJob)))
            c = r->isContinueRunJob(breakJob) ? 1 : 0;
        const int port = remote.continuablePort(n - 1);
        // Port 0 means no output is assigned; the state is stored for the robot all the same.
        if (port != 0) Dig_IO_Out(port, c);
        r->continuableState.store(c);
    }
}

bool KinFailureReporter::pending() const { return kinFailureTally().count != m_reported; }

bool KinFailureReporter::poll(int64_t nowMs)
{
    // One copy of the tally, so the count, text and joint in the line belong together.
    const KinFailureTally t = kinFailureTally();
    if (t.count == m_reported) return false;
    // The first report goes out at once, later ones at least m_intervalMs apart. Failures held
    // back are not lost, because m_reported stays: with 10 reported and 25 counted, the next line
    // says 15.
    if (m_logged && nowMs - m_lastLineMs < m_intervalMs) return false;
    log_w("robot", "kinematics: %llu conversions failed since the last report, the last: %s (joint %d)",
          static_cast<unsigned long long>(t.count - m_reported), t.lastText ? t.lastText : "no solution", t.lastJoint);
    m_reported = t.count;
    m_lastLineMs = nowMs;
    m_logged = true;
    return true;
}

void RobotStatusTask::checkSlaves()
{
    // The count grows by one every ten passes, so 20 stands for 200 passes, or 2 s of sleep.
    if (m_cycleTimeCount != 20) return;
    m_cycleTimeCount = 0;
    int curr = 0, min = 0, max = 0, avg = 0;
    // Without ports the four times stay 0 and the line is still written.
    if (RobotStatusPorts* p = g_ports.load()) p->jobTimes(curr, min, max, avg);
    char line[128];
    std::snprintf(line, sizeof line, "cycle time :curr=%4d,min=%4d,max=%4d,avg=%4d", curr, min, max, avg);
    log_i("startup", "%s", line);
    ecatPrintf("%s", "");
    ecatPrintf("%s", line);
}

namespace {

// Pairs enterStatusPass with leaveStatusPass on every way out of a pass, the early return
// included. Copying is barred, since a copy would leave a second time.
struct StatusPassMark {
    StatusPassMark() { enterStatusPass(); }
    ~StatusPassMark() { leaveStatusPass(); }
    StatusPassMark(const StatusPassMark&) = delete;
    StatusPassMark& operator=(const StatusPassMark&) = delete;
};

}  // namespace

void RobotStatusTask::pass()
{
    // The lines the bus cycle kept since the last pass.
    drainCycleLog();
    // The steady clock is used so that setting the system time cannot stretch or cut the report
    // interval.
    if (m_kinFailures.pending())
        m_kinFailures.poll(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    // Tested inside the pass: a rebuild that cleared it waits for this pass only.
    const StatusPassMark mark;
    if (!StartupStatus::get().robotsReady.load()) return;
    ControllerState& cs = ControllerState::get();
    for (int n = 1; n <= MAX_ROBOT_NUM; ++n) {
        if (const std::shared_ptr<Robot> r = robotOfNumber(n)) {
            refreshMonitors(*r);
            r->stopPathState().handleQuickStopEvents();
            r->updateInterferRangeOutputs();
            r->saveEncodeOverflowCount();
        }
    }
    // Counted only once the robots are ready, so the first tenth pass comes after ten full ones.
    ++m_passCount;

    const bool slaves = !m_slaves->SlaveList.empty();
    if (m_passCount % 2 == 0 && slaves && robotOfNumber(cs.m_robotNumber.load()) && cs.m_deadmanMode.load() == 1 &&
        cs.m_ioModuleConnected.load() && cs.m_teachState.load() == 0)
        checkDeadman();

    IRemoteHooks& remote = remoteHooks();
    // Half way between two tenth passes, so the two larger blocks of work do not fall together.
    if (m_passCount == 5) {
        refreshRunStates();
        if (remote.ioControlEnabled()) {
            remote.checkIOTriggerMsg(false);
            remote.updateOperationModeOutput();
            remote.updateRunStatusOutput();
        }
    }

    if (m_passCount == 10) {
        ++m_cycleTimeCount;
        // Back to 0, or the tests for 5 and 10 would match only once.
        m_passCount = 0;
        if (slaves) {
            // Against simulated drives there is no bus to supervise.
            if (cs.m_startupError.load() == 0) checkSlaveConnectState();
            superviseDrives(cs.m_startupError.load() == 0);
            if (remote.ioControlEnabled())
                for (int i = 0; i < MAX_ROBOT_NUM; ++i) remote.checkservoErrorStatus(i);
            checkSlaves();
        }
        // Outside the slave test: these outputs are kept up without a bus as well.
        updateContinuableOutputs(remote);
    }
}

void RobotStatusTask::followCycleCpu()
{
    RobotStatusPorts* p = g_ports.load();
    const int cpu = p ? p->cycleCpu() : -1;
    // Does nothing while the CPU is unknown or unchanged. After one refusal no other CPU is tried,
    // even if the cycle moves.
    if (cpu < 0 || cpu == m_cpu || m_pinRefused) return;
    if (!os::Thread::bindCpu(cpu)) {
        // The task runs on where it may; it says so once.
        m_pinRefused = true;
        log_w("startup", "robot status task: cannot run on the bus cycle's CPU %d, it runs where it may", cpu);
        return;
    }
    // Remembered only after the binding succeeded.
    m_cpu = cpu;
}

void RobotStatusTask::run(const std::atomic<bool>* stop)
{
    log_i("startup", "启动状态循环检测任务。");
    // The flag is read once per round, so a stop takes effect after the current pass. A null
    // pointer means the loop never ends.
    while (!stop || !stop->load()) {
        sleepMs(10);
        followCycleCpu();
        pass();
    }
}

void* robotStatusTask(void*)
{
    // Static, so its counters and marks live as long as the program.
    static RobotStatusTask task;
    task.run(nullptr);
    return nullptr;
}

// True says that the task was created, not that a pass has run.
bool startRobotStatus() { return createTask(TaskInfos::RobotStatus, robotStatusTask, nullptr) != nullptr; }
