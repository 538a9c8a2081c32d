// The remote-IO control task, its check side and the remote programs.
#include "remote/io_control_task.h"

#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "joblang/move_commands.h"
#include "joblang/robot_pos.h"
#include "jobs/robot_job.h"
#include "kinematics/joint_vector.h"
#include "remote/controller_numbers.h"
#include "remote/io_control.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/stop_path_state.h"

// Declared here because checkPosResetRobot calls it from the unnamed namespace, far above its
// definition. The declaration stands outside that namespace so that both name the same function.
// The caller must already hold io.lock.
bool moveToResetPosLocked(IoControl& io, const RemoteRobotState& rs);

namespace {

constexpr int MSG_EXTERN_AXIS_MISMATCH = 0x1601;
constexpr int CMD_SAFE_POS_FAILED = 0x2f16;
// Sleep between two control passes. Counters that advance per pass scale with it: the six-step
// blink cycle lasts at least 1.2 s, and so do the passes counted by RESET_DONE_PASSES.
constexpr int PASS_MS = 200;
// Smallest number of unpaused passes before a reset may count as done. A job that has not begun
// yet also reads as stopped, so the stopped state alone would end the reset too early.
constexpr int RESET_DONE_PASSES = 6;

std::atomic<bool (*)()> g_modbusProbe{nullptr};
// Null selects the built-in robot table in remoteRobots().
std::atomic<RemoteRobotAccess*> g_robots{nullptr};
// Set by startIoControlTask and cleared again if the task could not be created.
std::atomic<bool> g_taskStarted{false};
std::atomic<int> g_checkPeriodMs{1000};
std::atomic<int> g_initSettleMs{1000};

// Posted by the check task once remote-IO control is active again and every record is
// initialised; the control task waits on it meanwhile.
sem_t* ioControlCheckSem()
{
    // The function-local static creates the semaphore once, on whichever task gets here first, so
    // giver and taker share the same one.
    static sem_t* const sem = newSem(0, 0);
    return sem;
}

IoRemoteSettings& flags() { return StartupStatus::get().ioRemote; }
bool reserveMode() { return flags().remoteUseReserveModeFlag.load(); }

// Robot orders such as mode, servo, run and pause leave this code as JSON commands pushed here, so
// they take effect later than the call. Code that follows must not expect the robot state to have
// changed yet.
void queue(int code, const Json::Value& v)
{
    const std::string text = writeFastJson(v);
    pushRecvCmd(code, static_cast<int>(text.size()), text.c_str(), false);
}

Json::Value robotArg(int n)
{
    Json::Value v;
    v["robot"] = n;
    return v;
}

// Nothing is queued when the controller is already in remote mode, so repeated triggers don't
// repeat the mode command.
void queueRemoteMode()
{
    if (ControllerState::get().m_teachState.load() == MODE_REMOTE) return;
    Json::Value v;
    v["mode"] = 1;
    queue(0x2101, v);
}

// With a single configured robot there is nothing to choose, so the command is skipped. n counts
// from 1, unlike robotIndex.
void queueRobotSelect(int n)
{
    if (configuredRobotCount() == 1) return;
    Json::Value v;
    v["mode"] = 1;
    v["robot"] = n;
    queue(0x5001, v);
}

void queueServo(int n, int status)
{
    Json::Value v = robotArg(n);
    v["status"] = status;
    queue(0x2001, v);
}

// Sent before a run with the station's times, and with 0 once a reset has finished.
void queueCycles(int n, int cycles)
{
    Json::Value v = robotArg(n);
    v["index"] = cycles;
    queue(0x5011, v);
}

void sendExternAxisMismatch(int n)
{
    log_e("ioControl", "机器人%d外部轴数目与复位点设置的不符", n);
    const MessageRecord record(MSG_EXTERN_AXIS_MISMATCH, n);
    sendMsgToTeachBox(record, false);
}

// Called as soon as one named trigger is accepted, which drops the others raised beside it. With
// the order of the steps in ioControlPass this gives the priority: a stop and a pause seen
// together end as a stop. The edge states stay, so an input still at its active level does not
// fire again.
void clearNamedTriggers(IoControl& io)
{
    for (auto& entry : io.inPorts) entry.second.triggered = false;
}

// Besides dropping the triggers, this blocks selects that are active right now. A hold input that
// is released later would otherwise pass the hold test in sampleInput and reserve a station after
// the stop or fault that called this.
void clearProgramTriggers(IoControl& io)
{
    for (IoInputPort& p : io.programPorts) {
        p.triggered = false;
        if (p.edge == IoInputPort::Edge::ACTIVE) p.edge = IoInputPort::Edge::BLOCKED;
    }
}

bool contains(const std::list<int>& l, int v) { return std::find(l.begin(), l.end(), v) != l.end(); }
void removeFirst(std::list<int>& l, int v)
{
    const auto it = std::find(l.begin(), l.end(), v);
    if (it != l.end()) l.erase(it);
}

// Station numbers run from 1 to REMOTE_STATION_NUM, while the array starts at 0. Zero stands for
// "no station" in curStation, lastStation and modbusStation, so callers must rule it out first: k
// - 1 would wrap to a huge index.
RemoteStation& station(IoControl& io, int k) { return io.stations[static_cast<size_t>(k - 1)]; }

// A name without an input entry counts as not triggered, so the steps need no check of their own
// for inputs that are absent.
bool triggered(IoControl& io, const char* name)
{
    const IoInputPort* p = io.input(name);
    return p && p->triggered;
}

void setTriggered(IoControl& io, const char* name)
{
    if (IoInputPort* p = io.input(name)) p->triggered = true;
}

// Writes only when the output reads 1. It is called when a reset or a start begins, since the
// robot may then leave the reset point.
void clearPosResetOutput(IoControl& io)
{
    const int port = io.outPort("posReset");
    if (remoteIo().readOut(port) == 1) remoteIo().write(port, 0);
}

// Finishes station k in reservation mode: finished (3) or interrupted (5).
void finishStation(IoControl& io, int k)
{
    // A station reserved again while it was running stays in reserveQueue with its waiting status.
    // Adding it to finishedQueue too would list it twice in the status reply.
    if (contains(io.reserveQueue, k) || contains(io.finishedQueue, k)) return;
    station(io, k).status = 3;
    io.finishedQueue.push_back(k);
}

// Turns a level into a one-time trigger. A plain input fires on the change to its active level; a
// hold input fires on release, if it was active for longer than holdMs. With holdMs 500, active
// from 1000 to 1600 ms gives 600 and fires, while exactly 500 does not. Times are those of the
// samples, so a pulse shorter than the gap between two passes can go unseen.
void sampleInput(IoInputPort& in, unsigned holdMs, bool init)
{
    // Port 0 means that no input is assigned.
    if (in.port == 0) return;
    const int level = remoteIo().readIn(in.port);
    if (level != in.value) {
        if (in.isHoldInput && in.edge == IoInputPort::Edge::ACTIVE) {
            const uint64_t held = remoteIo().nowMs() - in.holdSinceMs;
            if (held > holdMs) in.triggered = true;
        }
        // The way to a new trigger leads through INACTIVE: from BLOCKED or ACTIVE the input has to
        // leave its active level first.
        in.edge = IoInputPort::Edge::INACTIVE;
        return;
    }
    if (!in.isHoldInput) {
        // During initialisation an input that is already active is recorded without firing, so
        // switching to remote control does not start anything by itself.
        if (in.edge == IoInputPort::Edge::INACTIVE && !init) in.triggered = true;
        in.edge = IoInputPort::Edge::ACTIVE;
        return;
    }
    if (init) {
        // BLOCKED keeps a hold input that was already active from firing on its release, since the
        // time it became active is unknown.
        in.edge = IoInputPort::Edge::BLOCKED;
    } else if (in.edge == IoInputPort::Edge::INACTIVE) {
        in.edge = IoInputPort::Edge::ACTIVE;
        in.holdSinceMs = remoteIo().nowMs();
    }
}

// Runs first in the pass. Dropping the sampled start outside reservation mode therefore leaves
// alone the start that checkReserveProgQueue raises later in the same pass.
void sampleIOControlInputs(IoControl& io, bool init)
{
    for (auto& entry : io.inPorts) sampleInput(entry.second, io.reserveTrgTime, init);
    for (IoInputPort& p : io.programPorts) sampleInput(p, io.reserveTrgTime, init);
    // Without reservation mode stations start through their program selects only.
    if (!reserveMode())
        if (IoInputPort* start = io.input("start")) start->triggered = false;
}

// Needs curStation to be a valid station and the lock to be held. The cycle count is queued ahead
// of the run command so that it is in place when the program starts.
void runCurrentProg(IoControl& io)
{
    const int n = io.robotIndex + 1;
    const RemoteStation& s = station(io, io.curStation);
    queueCycles(n, s.times);
    // Reads the state again instead of using the pass's snapshot, so the names and the line
    // compared below are current.
    const RemoteRobotState rs = remoteRobots().state(io.robotIndex);
    Json::Value v = robotArg(n);
    v["jobname"] = s.name;
    v["index"] = 0;
    // Continuing is allowed only for the program that was started last; a different station, or
    // the option being off, makes the run start afresh.
    if (!flags().remoteAllowContinueRunFlag.load() || s.name != rs.lastStartName) io.continueRun = false;
    v["line"] = flags().remoteAllowCurrentRunFlag.load() && s.name == rs.currentRunName ? rs.currentRunLine : 1;
    v["continueRun"] = io.continueRun ? 1 : 0;
    v["teachState"] = 1;
    queue(0x2501, v);
    log_i("ioControl", "远程IO控制：机器人%d运行作业文件<%s>", n, s.name.c_str());
    // Set after the command was built, so it applies to the next run or restart. A position reset
    // clears it again.
    io.continueRun = true;
}

// A stop ends the station for good: in reservation mode it moves to finishedQueue, and lastStation
// becomes 0 so that the next start does not take it up again. Stations still waiting in
// reserveQueue stay there.
void checkStopRobot(IoControl& io, int n)
{
    if (!triggered(io, "stop")) return;
    clearNamedTriggers(io);
    clearProgramTriggers(io);
    if (io.curStation != 0) {
        if (reserveMode()) finishStation(io, io.curStation);
        io.curStation = 0;
        io.lastStation = 0;
    } else if (io.lastStation != 0) {
        if (reserveMode()) finishStation(io, io.lastStation);
        io.lastStation = 0;
    }
    log_i("ioControl", "远程IO控制：机器人%d触发stop。", n);
    // A servo error is left in place; checkErrorStatus alone takes the record out of that state,
    // once the servo no longer reports it.
    if (io.robotRunStatus == REMOTE_PAUSED || io.robotRunStatus == REMOTE_RUNNING) io.robotRunStatus = REMOTE_IDLE;
    queueRemoteMode();
    queueRobotSelect(n);
    Json::Value pause = robotArg(n);
    pause["type"] = 1;
    queue(0x2401, pause);
    // The servo is switched off and on again, behind the pause command in the queue, so the order
    // of these three commands matters.
    queueServo(n, 0);
    queueServo(n, 1);
    // A reset that is under way is given up here, and without this checkPosResetStatus would later
    // report it as completed.
    if (io.resetting) {
        io.resetting = false;
        io.resetTicks = 0;
    }
}

// curStation is kept, which lets checkStartRobot resume the same station. A reset can be paused as
// well: resetting stays set, and its pass counter rests while the status is REMOTE_PAUSED.
void checkPauseRobot(IoControl& io, int n)
{
    if (!triggered(io, "pause")) return;
    clearNamedTriggers(io);
    log_i("ioControl", "远程IO控制：机器人%d触发pause。", n);
    if (io.robotRunStatus == REMOTE_RUNNING) io.robotRunStatus = REMOTE_PAUSED;
    queueRobotSelect(n);
    Json::Value pause = robotArg(n);
    pause["type"] = 1;
    queue(0x2401, pause);
}

// Handles two cases: an idle robot starts a new reset, and a reset that was paused is resumed. A
// request during a program run is dropped.
void checkPosResetRobot(IoControl& io, int n, const RemoteRobotState& rs)
{
    if (!triggered(io, "posReset")) return;
    // Cleared before the status test, so a request that cannot be served now does not wait and
    // move the robot later.
    clearNamedTriggers(io);
    if (io.robotRunStatus != REMOTE_IDLE && !io.resetting) return;
    log_i("ioControl", "远程IO控制：机器人%d触发posReset。", n);
    queueRemoteMode();
    queueRobotSelect(n);
    io.continueRun = false;
    if (io.robotRunStatus == REMOTE_IDLE && !rs.windingDown) {
        // Tested before the output is cleared and the servo switched on, so a refused reset
        // changes neither. A reset by program uses no stored point and needs no matching axis
        // count.
        if (rs.externalAxes != io.externAxisNum && io.selectPiontOrFile == 0) {
            sendExternAxisMismatch(n);
            return;
        }
        clearPosResetOutput(io);
        queueServo(n, 1);
        // The reset counts as started only once its move or program was handed on.
        if (moveToResetPosLocked(io, rs)) {
            io.robotRunStatus = REMOTE_RUNNING;
            io.resetting = true;
        }
        return;
    }
    // Reached with resetting set, because the test above lets nothing else through unless the
    // robot is idle. The empty job name resumes what was paused, and index 1 is the value that
    // moveToResetPosLocked also sends.
    if (io.robotRunStatus == REMOTE_PAUSED) {
        io.robotRunStatus = REMOTE_RUNNING;
        Json::Value v = robotArg(n);
        v["jobname"] = "";
        v["line"] = 1;
        v["index"] = 1;
        v["notJudgeSafePos"] = true;
        v["teachState"] = 1;
        queue(0x2501, v);
        log_i("ioControl", "远程IO控制：机器人%d复位再启动。", n);
    }
}

// Works in two parts. The first turns program selects into queue changes or a start trigger; the
// second hands the next station to a robot that is in REMOTE_RUNNING with no station. It must run
// before checkStartRobot, which consumes the start raised here in the same pass.
void checkReserveProgQueue(IoControl& io, int n, const RemoteRobotState& rs)
{
    for (int k = 1; k <= REMOTE_STATION_NUM; ++k) {
        IoInputPort& in = io.programPorts[static_cast<size_t>(k - 1)];
        if (!in.triggered) continue;
        in.triggered = false;
        if (station(io, k).name.empty()) continue;
        if (!reserveMode() || io.reserveIsStart) {
            // Selecting the station that is paused acts as a start, so it resumes instead of being
            // reserved a second time.
            if (!io.resetting && io.robotRunStatus == REMOTE_PAUSED && io.curStation == k) {
                setTriggered(io, "start");
                continue;
            }
            if (!reserveMode()) {
                if (io.curStation == 0) {
                    // Outside reservation mode the queue holds one station at most. If 2 and 5 are
                    // selected in one pass, 5 replaces 2, since the loop runs upwards. While a
                    // station is current, selects are ignored.
                    io.reserveQueue.clear();
                    io.reserveQueue.push_back(k);
                    setTriggered(io, "start");
                }
                continue;
            }
        }
        // A second select cancels a reservation: with 2 and 3 waiting, selecting 3 leaves only 2.
        if (contains(io.reserveQueue, k)) {
            removeFirst(io.reserveQueue, k);
            station(io, k).status = 0;
            log_i("ioControl", "远程IO控制：机器人%d预约队列中移除程序%d。", n, k);
            continue;
        }
        // The start is raised even if the station is not queued below. Selecting the interrupted
        // station thus resumes it, because checkStartRobot prefers lastStation to the queue.
        if (io.reserveIsStart && io.curStation == 0) setTriggered(io, "start");
        // Unless allowReserveRunningPro is set, the running and the interrupted station cannot be
        // reserved again.
        if (flags().allowReserveRunningPro.load() || (k != io.curStation && k != io.lastStation)) {
            io.reserveQueue.push_back(k);
            station(io, k).status = 1;
            log_i("ioControl", "远程IO控制：机器人%d预约队列中增加程序%d。", n, k);
            // Keeps a station in one of the two queues at most.
            removeFirst(io.finishedQueue, k);
        }
    }
    // In reservation mode REMOTE_RUNNING with curStation 0 means waiting: the last program ended
    // fully, the queue was empty, and the servo state is still 3. A station reserved now runs
    // without another start.
    if (!reserveMode() || io.resetting || io.robotRunStatus != REMOTE_RUNNING || io.curStation != 0 || rs.windingDown)
        return;
    if (!io.reserveQueue.empty()) {
        const int head = io.reserveQueue.front();
        log_i("ioControl", "远程IO控制：机器人%d等待运行中，从预约队列中取出队头程序%d运行。", n, head);
        io.curStation = head;
        io.reserveQueue.pop_front();
        runCurrentProg(io);
    } else if (io.modbusStation != 0) {
        // A station requested over Modbus waits here until the reservation queue is empty. In
        // checkStartRobot it goes first instead.
        log_i("ioControl", "远程IO控制：机器人%d等待运行中，从modbus中获得程序%d运行。", n, io.modbusStation);
        io.lastStation = 0;
        io.curStation = io.modbusStation;
        io.modbusStation = 0;
        removeFirst(io.finishedQueue, io.curStation);
        runCurrentProg(io);
    }
}

// True when the task is to hold 300 ms (a start with nothing to run).
bool checkStartRobot(IoControl& io, int n, const RemoteRobotState& rs)
{
    if (!triggered(io, "start")) return false;
    clearNamedTriggers(io);
    // A start during a reset is dropped, so no program can begin before the reset point is
    // reached.
    if (io.resetting) return false;
    log_i("ioControl", "远程IO控制：机器人%d触发start。", n);
    clearPosResetOutput(io);
    queueRemoteMode();
    queueRobotSelect(n);
    // An idle robot picks its station in a fixed order: the Modbus request, then the interrupted
    // lastStation, then the head of reserveQueue. A robot still winding down is left alone, and
    // its trigger is already used up.
    if (io.robotRunStatus == REMOTE_IDLE && io.curStation == 0 && !rs.windingDown) {
        // Set before a station is chosen. If there is none, checkProgramRunStatus takes it back to
        // idle in a later pass, unless the servo state is 2 or 3.
        io.robotRunStatus = REMOTE_RUNNING;
        log_i("ioControl", "远程IO控制：机器人%d执行start，预约队列长度为%d", n,
              static_cast<int>(io.reserveQueue.size()));
        if (rs.servoState == 0) queueServo(n, 1);
        if (io.modbusStation == 0) {
            if (!io.reserveQueue.empty() || io.lastStation != 0) {
                if (io.lastStation != 0) {
                    io.curStation = io.lastStation;
                    io.lastStation = 0;
                } else {
                    io.curStation = io.reserveQueue.front();
                    io.reserveQueue.pop_front();
                }
                runCurrentProg(io);
            } else {
                queue(0x2311, robotArg(n));
                return true;
            }
        } else {
            const int k = io.modbusStation;
            if (!station(io, k).name.empty()) {
                io.modbusStation = 0;
                io.lastStation = 0;
                io.curStation = k;
                // The station may also be waiting or finished; removing it from both queues
                // prevents a second run and a double entry.
                removeFirst(io.reserveQueue, k);
                removeFirst(io.finishedQueue, k);
                runCurrentProg(io);
            }
        }
        return false;
    }
    if (io.robotRunStatus == REMOTE_PAUSED) {
        io.robotRunStatus = REMOTE_RUNNING;
        if (io.curStation != 0) {
            int c = 0;
            if (flags().remoteAllowContinueRunFlag.load() && station(io, io.curStation).name == rs.lastStartName)
                c = io.continueRun ? 1 : 0;
            else
                io.continueRun = false;
            Json::Value v = robotArg(n);
            v["jobname"] = "";
            v["line"] = 1;
            v["index"] = 0;
            v["continueRun"] = c;
            v["teachState"] = 1;
            queue(0x2501, v);
            log_i("ioControl", "远程IO控制：机器人%d运行再启动。", n);
            io.continueRun = true;
        } else {
            log_i("ioControl", "远程IO控制：机器人%d运行再启动。但无运行程序", n);
        }
    }
    return false;
}

// True when the robot's quick-stop fault reset is to run (outside the record's lock).
bool checkFaultResetRobot(IoControl& io, int n)
{
    if (!triggered(io, "faultReset")) return false;
    clearNamedTriggers(io);
    log_i("ioControl", "远程IO控制：机器人%d触发faultReset。", n);
    // A servo error is cleared by a queued command. In other states the caller runs the quick-stop
    // reset after releasing the lock, which is why this reports back instead of calling it.
    if (io.robotRunStatus != REMOTE_SERVO_ERROR) return true;
    queueRobotSelect(n);
    queue(0x3201, robotArg(n));
    return false;
}

// Servo state 2 is the error state. Entering it is handled once, guarded by robotRunStatus, so the
// log line and the clearing of triggers do not repeat while the error lasts.
void checkErrorStatus(IoControl& io, int n, const RemoteRobotState& rs)
{
    if (!rs.exists) return;
    if (rs.servoState == 2) {
        if (io.robotRunStatus != REMOTE_SERVO_ERROR) {
            io.robotRunStatus = REMOTE_SERVO_ERROR;
            log_e("ioControl", "远程IO控制：机器人%d报错。", n);
            clearNamedTriggers(io);
            clearProgramTriggers(io);
            if (io.curStation != 0) {
                if (reserveMode()) {
                    // Kept as the interrupted station, so the next start in reservation mode takes
                    // it up before the queue.
                    io.lastStation = io.curStation;
                    if (!contains(io.reserveQueue, io.curStation) && !contains(io.finishedQueue, io.curStation))
                        station(io, io.curStation).status = 5;
                }
                io.curStation = 0;
            }
        }
        if (io.resetting) {
            io.resetting = false;
            io.resetTicks = 0;
            // Raised after the triggers were cleared. checkStopRobot runs later in the same pass
            // and sends the stop commands for the abandoned reset.
            setTriggered(io, "stop");
        }
    } else if (io.robotRunStatus == REMOTE_SERVO_ERROR) {
        // After the error is gone the robot is idle and needs a new start; nothing resumes on its
        // own.
        io.robotRunStatus = REMOTE_IDLE;
    }
}

// Completion needs both the minimum number of passes and a stopped job. Then the configured
// outputs are set, the cycle count goes to 0, and the posReset output is raised last, so it
// reports a finished reset.
void checkPosResetStatus(IoControl& io, int n, const RemoteRobotState& rs)
{
    if (!io.resetting) return;
    if (io.robotRunStatus != REMOTE_PAUSED) ++io.resetTicks;
    if (io.resetTicks < RESET_DONE_PASSES || rs.jobRunStatus != JOB_STOPPED) return;
    io.resetting = false;
    io.resetTicks = 0;
    io.robotRunStatus = REMOTE_IDLE;
    std::vector<IoResetEntry> list = io.IOReset;
    // List position k belongs to output port k + 1, so the first entry drives port 1. Entries that
    // are not enabled leave their port as it is.
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k].enable) remoteIo().write(static_cast<int>(k) + 1, list[k].value);
    queue(0x2314, robotArg(n));
    queueCycles(n, 0);
    remoteIo().write(io.outPort("posReset"), 1);
    log_i("ioControl", "远程IO控制：机器人%d复位完成。", n);
}

// Needs curStation to be set. done tells a full end from an interruption: a full end goes to
// finishedQueue with status 3, an interruption becomes lastStation with status 5 and can be
// resumed. A station already in a queue keeps the status it has there.
void endCurrentStation(IoControl& io, bool done)
{
    const int k = io.curStation;
    if (reserveMode()) {
        io.lastStation = done ? 0 : k;
        if (!contains(io.reserveQueue, k) && !contains(io.finishedQueue, k)) {
            if (done) {
                station(io, k).status = 3;
                io.finishedQueue.push_back(k);
            } else {
                station(io, k).status = 5;
            }
        }
    }
    io.curStation = 0;
}

// Brings the record in line with the job: it notices pauses and ends, closes the station and
// starts the next reserved one. During a reset it stays out, because the reset's own job would
// otherwise be taken for a station's program.
void checkProgramRunStatus(IoControl& io, int n, const RemoteRobotState& rs)
{
    if (io.resetting || !rs.hasJob || rs.jobRunStatus == JOB_RUNNING) return;
    const int js = rs.jobRunStatus;
    if (io.robotRunStatus == REMOTE_RUNNING) {
        if (js == JOB_PAUSED) {
            io.robotRunStatus = REMOTE_PAUSED;
            return;
        }
        // A job that is still ending or restarting is looked at again in the next pass, before its
        // stopped state is taken as the end of the program.
        if (rs.windingDown || rs.jobStoppingOrRestarting) return;
        if (io.curStation == 0) {
            // In servo state 3 the record stays running and can wait for a new reservation; state
            // 2 is left to checkErrorStatus.
            if (rs.servoState != 3 && rs.servoState != 2) io.robotRunStatus = REMOTE_IDLE;
            return;
        }
        log_i("ioControl", "远程IO控制：机器人%d当前运行程序完成。", n);
        // In reservation mode the status stays REMOTE_RUNNING for now, so that the next station
        // can follow without a start.
        if (!reserveMode()) io.robotRunStatus = REMOTE_IDLE;
        endCurrentStation(io, rs.fullEnd);
        // The chain goes on only after a full end with servo state 3 and no quick stop. Otherwise
        // the robot turns idle and the queue waits for a start.
        if (rs.quickStopTriggered || rs.servoState != 3 || !rs.fullEnd) {
            io.robotRunStatus = REMOTE_IDLE;
        } else if (reserveMode() && !io.reserveQueue.empty() && !triggered(io, "stop")) {
            const int head = io.reserveQueue.front();
            log_i("ioControl", "远程IO控制：机器人%d从预约队列中取出队头程序%d运行。", n, head);
            io.curStation = head;
            io.reserveQueue.pop_front();
            runCurrentProg(io);
        }
    } else if (js == JOB_PAUSED) {
        io.robotRunStatus = REMOTE_PAUSED;
    } else if (io.robotRunStatus == REMOTE_PAUSED && js == JOB_STOPPED) {
        io.robotRunStatus = REMOTE_IDLE;
        if (io.curStation != 0) {
            log_i("ioControl", "远程IO控制：机器人%d当前运行程序完成。2nd", n);
            endCurrentStation(io, rs.fullEnd);
        }
    }
}

// The running station's output is steady, a reserved one blinks: on in phases 0 to 2 and off in 3
// to 5, about 0.6 s each. Outputs are written on a change only, not in each pass.
void updateProgramOutputs(IoControl& io, int phase)
{
    for (int k = 1; k <= REMOTE_STATION_NUM; ++k) {
        const int port = io.outPort("program" + std::to_string(k));
        const int now = remoteIo().readOut(port);
        bool on = false;
        if (k == io.curStation)
            on = true;
        else if (reserveMode() && contains(io.reserveQueue, k))
            on = phase < 3;
        if (on && now != 1) remoteIo().write(port, 1);
        if (!on && now > 0) remoteIo().write(port, 0);
    }
}

void clearIOControlOutputs(IoControl& io)
{
    remoteIo().write(io.outPort("posReset"), 0);
    for (int k = 1; k <= REMOTE_STATION_NUM; ++k) remoteIo().write(io.outPort("program" + std::to_string(k)), 0);
}

// Lists the records of at most four robots, leaving out those without one, so a position in the
// list need not equal the robot index. The shared pointers keep the records alive while the caller
// works on them.
std::vector<std::shared_ptr<IoControl>> records()
{
    std::vector<std::shared_ptr<IoControl>> out;
    for (int i = 0; i < configuredRobotCount() && i < 4; ++i)
        if (std::shared_ptr<IoControl> io = ioControlOf(i)) out.push_back(io);
    return out;
}

// A value passes only inside [lo, hi]: NaN never does.
bool within(double v, double centre, double dev) { return v >= centre - dev && v <= centre + dev; }

void sendSafePosReport(int n, bool isSync, const double* current, const double* safe, int count)
{
    Json::Value v;
    v["robot"] = n;
    v["isSync"] = isSync;
    for (int i = 0; i < count; ++i) {
        v["currentPos"].append(current[i]);
        v["safePos"].append(safe[i]);
    }
    if (!isConnected()) return;
    const std::string text = writeFastJson(v);
    pushSendCmd(CMD_SAFE_POS_FAILED, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

// Expects the caller to hold the lock. It passes without measuring when the check is off, when a
// reset is on its way to the point, or when the reset is done by a program and there is no point
// to compare with. A failure in remote mode also raises stop, which a control pass then carries
// out.
bool checkIsSafePos(IoControl& io)
{
    const int n = io.robotIndex + 1;
    if (!io.safeEnable || io.resetting || io.selectPiontOrFile != 0) return true;
    const RemoteRobotState rs = remoteRobots().state(io.robotIndex);
    const bool remote = ControllerState::get().m_teachState.load() == MODE_REMOTE;
    double joints[RESET_POS_AXES] = {};
    double sync[RESET_POS_SYNC_AXES] = {};
    const bool read = remoteRobots().positions(io.robotIndex, joints, sync);
    if (rs.externalAxes != io.externAxisNum) {
        if (remote) setTriggered(io, "stop");
        sendExternAxisMismatch(n);
        return false;
    }
    // More axes than the reset point holds cannot be at it.
    const bool tooMany = rs.robotAxes > RESET_POS_AXES || rs.externalAxes > RESET_POS_SYNC_AXES;
    // The extra condition makes the body run for the first axis even when there are too many axes,
    // so that case is reported through the same branch.
    for (int i = 0; i < std::min(rs.robotAxes, RESET_POS_AXES) || (tooMany && i == 0); ++i) {
        // Both limits are included: position 90 with deviation 2 accepts 88 to 92 and refuses
        // 92.5. A failed read fails at the first axis.
        if (!tooMany && read && within(joints[i], io.pos[static_cast<size_t>(i)], io.deviation[static_cast<size_t>(i)]))
            continue;
        if (remote) setTriggered(io, "stop");
        log_e("ioControl", "机器人%d不在安全位置附近，不予与执行。(pos[%d])", n, i + 1);
        sendSafePosReport(n, false, joints, io.pos.data(), std::min(rs.robotAxes, RESET_POS_AXES));
        return false;
    }
    for (int j = 0; j < std::min(rs.externalAxes, RESET_POS_SYNC_AXES); ++j) {
        if (read && within(sync[j], io.posSync[static_cast<size_t>(j)], io.deviationSync[static_cast<size_t>(j)]))
            continue;
        if (remote) setTriggered(io, "stop");
        log_e("ioControl", "机器人%d外部轴不在安全位置附近，不予与执行。(posSync[%d])", n, j + 1);
        sendSafePosReport(n, true, sync, io.posSync.data(), std::min(rs.externalAxes, RESET_POS_SYNC_AXES));
        return false;
    }
    return true;
}

// Compares the robot's own axes with the reset point, whatever safeEnable says, and raises no
// trigger or message. The caller holds the lock. A failed read or more axes than the point holds
// gives false.
bool isAtResetPos(IoControl& io)
{
    const RemoteRobotState rs = remoteRobots().state(io.robotIndex);
    if (rs.robotAxes > RESET_POS_AXES) return false;
    double joints[RESET_POS_AXES] = {};
    double sync[RESET_POS_SYNC_AXES] = {};
    if (!remoteRobots().positions(io.robotIndex, joints, sync)) return false;
    for (int k = 0; k < rs.robotAxes; ++k)
        if (!within(joints[k], io.pos[static_cast<size_t>(k)], io.deviation[static_cast<size_t>(k)])) return false;
    return true;
}

// Sleeps before the first test, so at least one period passes before control returns. The records
// must be initialised before the semaphore is given, because the control task begins its passes
// right after it.
void* ioControlCheckTaskEntry(void*)
{
    log_i("ioControl", "进入远程IO控制监控任务");
    do {
        remoteIo().sleepMs(g_checkPeriodMs.load());
    } while (!ioControlActive());
    initAllIOControl();
    giveSem(ioControlCheckSem());
    log_i("ioControl", "退出远程IO控制监控任务");
    return nullptr;
}

void* ioControlTaskEntry(void*)
{
    log_i("ioControl", "进入远程IO控制任务。");
    int phase = 0;
    for (;;) {
        if (!ioControlActive()) {
            awaitIoControlActivation();
            // Restarts the blinking with its on phase.
            phase = 0;
        }
        ioControlPass(phase);
        phase = (phase + 1) % 6;
        remoteIo().sleepMs(PASS_MS);
    }
    return nullptr;
}

}  // namespace

// Collects what a pass needs in one snapshot. A missing robot or job leaves the remaining fields
// at their defaults, so callers test exists and hasJob. The lookups take robot numbers from 1,
// hence robotIndex + 1.
RemoteRobotState RemoteRobotAccess::state(int robotIndex)
{
    RemoteRobotState s;
    const std::shared_ptr<Robot> r = robotOfNumber(robotIndex + 1);
    if (!r) return s;
    s.exists = true;
    s.servoState = r->getServoState();
    s.externalAxes = r->externalAxisNum();
    s.robotAxes = r->robotAxisNum();
    s.windingDown = r->cancelRobotTask.load();
    s.quickStopTriggered = r->stopPathState().isQuickStopTriggered();
    const std::shared_ptr<RobotJob> job = getRobotJob(robotIndex + 1);
    if (!job) return s;
    s.hasJob = true;
    s.jobRunStatus = job->m_state.programRunStatus.load();
    s.fullEnd = job->fullEnd.load() == 1;
    s.jobStoppingOrRestarting = job->m_state.reStart.load() || job->m_state.stopRequest.load();
    s.lastStartName = job->startRequest.jobName;
    // The loaded pointer is kept in a local, so the test and the name use the same program even if
    // the job changes it meanwhile.
    if (const auto program = job->currentProgram.load()) s.currentRunName = program->mainName;
    s.currentRunLine = job->currentLine.load();
    return s;
}

// sync must hold RESET_POS_SYNC_AXES values. It is left untouched for a robot without external
// axes, which is why the callers fill it with zeros first.
bool RemoteRobotAccess::positions(int robotIndex, double* joints, double* sync)
{
    const std::shared_ptr<Robot> r = robotOfNumber(robotIndex + 1);
    if (!r || !r->getCurrentPos(joints, 0)) return false;
    if (r->externalAxisNum() > 0) {
        JointVector s;
        r->getStableSyncPos(s, 0.0);
        for (int j = 0; j < RESET_POS_SYNC_AXES && j < s.size(); ++j) sync[j] = s[j];
    }
    return true;
}

void RemoteRobotAccess::quickStopFaultReset(int robotIndex)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robotIndex + 1)) r->quickStopFaultReset();
}

void RemoteRobotAccess::clearCurrentRunName(int robotIndex)
{
    if (const std::shared_ptr<Robot> r = robotOfNumber(robotIndex + 1)) r->clearContinueRunName();
}

bool RemoteRobotAccess::fileInstruction(int robotIndex, const Json::Value& instruction)
{
    const std::shared_ptr<RobotJob> job = getRobotJob(robotIndex + 1);
    return job && job->FileInstruction(instruction) == 1;
}

// The object is not owned and must live as long as it is installed. Null brings the built-in
// access back.
void installRemoteRobotAccess(RemoteRobotAccess* access) { g_robots.store(access); }

RemoteRobotAccess& remoteRobots()
{
    static RemoteRobotAccess table;
    RemoteRobotAccess* a = g_robots.load();
    return a ? *a : table;
}

void setModbusConnectedProbe(bool (*probe)()) { g_modbusProbe.store(probe); }

// Decides who is in charge. A Modbus probe that answers true turns the IO control off in any mode.
// Otherwise it is on in remote mode, and in teach mode only with no teach box connected and the
// switch option enabled.
bool ioControlActive()
{
    bool (*probe)() = g_modbusProbe.load();
    if (probe && probe()) return false;
    const ControllerState& cs = ControllerState::get();
    const int mode = cs.m_teachState.load();
    if (mode == MODE_REMOTE) return true;
    return mode == MODE_TEACH && !cs.m_teachBoxConnected.load() && flags().remoteSwitchModeEnable.load();
}

void IOControlInit(IoControl& io)
{
    RemoteRobotState rs = remoteRobots().state(io.robotIndex);
    if (rs.hasJob && rs.jobRunStatus != JOB_STOPPED) {
        // A job that is still ending gets a moment to settle before its state is taken.
        log_a("ioControl", "WARING : robotRunStatus[%d]=(%d)\n", io.robotIndex, rs.jobRunStatus);
        // Slept before the lock is taken, so other users of the record are not held up; the state
        // is then read anew.
        remoteIo().sleepMs(g_initSettleMs.load());
        rs = remoteRobots().state(io.robotIndex);
    }
    std::lock_guard<std::mutex> guard(io.lock);
    // The job's status value is stored directly as the record's status, which relies on the JOB_
    // and REMOTE_ values matching.
    if (rs.hasJob) io.robotRunStatus = rs.jobRunStatus;
    resetIOControlState(io);
    // Run in init mode, so inputs already active at this moment do not fire.
    sampleIOControlInputs(io, true);
}

void initAllIOControl()
{
    for (const auto& io : records()) IOControlInit(*io);
}

// One control pass. Each step runs for all robots before the next begins, so a stop for the last
// robot is handled before a start for the first. The lock is released between steps, and the
// setRemote functions can raise a trigger in between; it is then seen by the next step that looks
// for it.
void ioControlPass(int blinkPhase)
{
    const std::vector<std::shared_ptr<IoControl>> all = records();
    std::vector<RemoteRobotState> states;
    states.reserve(all.size());
    // The states are read once, before the record locks are taken, so the steps judge a robot by
    // the same snapshot.
    for (const auto& io : all) states.push_back(remoteRobots().state(io->robotIndex));
    const auto each = [&](auto step) {
        for (size_t i = 0; i < all.size(); ++i) {
            std::lock_guard<std::mutex> guard(all[i]->lock);
            step(*all[i], all[i]->robotIndex + 1, states[i]);
        }
    };
    each([](IoControl& io, int, const RemoteRobotState&) { sampleIOControlInputs(io, false); });
    // The error check goes first: it moves the record to REMOTE_SERVO_ERROR, and the program check
    // then no longer sees a running station that could be followed by the next one.
    each([](IoControl& io, int n, const RemoteRobotState& rs) {
        checkErrorStatus(io, n, rs);
        checkPosResetStatus(io, n, rs);
        checkProgramRunStatus(io, n, rs);
    });
    each([](IoControl& io, int n, const RemoteRobotState&) { checkStopRobot(io, n); });
    each([](IoControl& io, int n, const RemoteRobotState&) { checkPauseRobot(io, n); });
    for (size_t i = 0; i < all.size(); ++i) {
        bool hold = false;
        {
            std::lock_guard<std::mutex> guard(all[i]->lock);
            const int n = all[i]->robotIndex + 1;
            checkPosResetRobot(*all[i], n, states[i]);
            checkReserveProgQueue(*all[i], n, states[i]);
            hold = checkStartRobot(*all[i], n, states[i]);
        }
        // Slept without the lock, so triggers can still be set; the robots after this one wait
        // meanwhile.
        if (hold) remoteIo().sleepMs(300);
    }
    for (const auto& io : all) {
        bool reset = false;
        {
            std::lock_guard<std::mutex> guard(io->lock);
            reset = checkFaultResetRobot(*io, io->robotIndex + 1);
        }
        if (reset) remoteRobots().quickStopFaultReset(io->robotIndex);
    }
    // Comes last so that the outputs show the stations as this pass left them.
    each([blinkPhase](IoControl& io, int, const RemoteRobotState&) { updateProgramOutputs(io, blinkPhase); });
}

// Puts the records to idle and the outputs to 0, then blocks until the check task reports that
// control is active again. One semaphore is given and one taken per round, so none is left over to
// end a later wait early.
void awaitIoControlActivation()
{
    for (const auto& io : records()) {
        std::lock_guard<std::mutex> guard(io->lock);
        io->robotRunStatus = REMOTE_IDLE;
        clearIOControlOutputs(*io);
    }
    TaskInfo info = TaskInfos::IOControlCheckTask;
    info.stackSize = std::max(info.stackSize, 64 * 1024);  // it logs and samples like a pass
    if (!createTask(info, ioControlCheckTaskEntry, nullptr)) {
        // Without its own task the watch runs here, so that the control still comes back.
        log_e("ioControl", "IOControlCheckTask not started");
        // Returns only after giving the semaphore, so the takeSem below finds it and does not
        // block.
        ioControlCheckTaskEntry(nullptr);
    }
    takeSem(ioControlCheckSem(), 0);
}

// At least 1 ms, so the watch cannot spin without a pause. The settle time below may be 0, since
// it is slept once and not in a loop.
void setIoControlCheckPeriodMs(int ms) { g_checkPeriodMs.store(std::max(1, ms)); }
void setIoControlInitSettleMs(int ms) { g_initSettleMs.store(std::max(0, ms)); }

void startIoControlTask()
{
    // The exchange lets one caller through even if several arrive together. After a failed
    // creation the flag is cleared, so a later call can try again.
    if (g_taskStarted.exchange(true)) return;
    // The passes format log lines and JSON texts: more stack than the table's record gives.
    TaskInfo info = TaskInfos::IOControlTask;
    info.stackSize = std::max(info.stackSize, 256 * 1024);
    if (!createTask(info, ioControlTaskEntry, nullptr)) g_taskStarted.store(false);
}

// Station 0 is accepted and means a start without a given station, which leaves the choice to
// lastStation or the queue. Higher numbers than REMOTE_STATION_NUM are ignored; a negative value
// converted to unsigned also falls there.
void setRemoteStartTrigger(IoControl& io, unsigned stationNumber)
{
    if (stationNumber > REMOTE_STATION_NUM) return;
    std::lock_guard<std::mutex> guard(io.lock);
    io.modbusStation = static_cast<int>(stationNumber);
    setTriggered(io, "start");
}

void setRemoteStopTrigger(IoControl& io)
{
    std::lock_guard<std::mutex> guard(io.lock);
    setTriggered(io, "stop");
}

void setRemotePauseTrigger(IoControl& io)
{
    std::lock_guard<std::mutex> guard(io.lock);
    setTriggered(io, "pause");
}

// The two flag values take different paths. True raises the trigger, and a control pass does the
// reset with its status checks. False hands the move on at once in the caller's own task; the lock
// is not taken before that call because moveToResetPos takes it itself.
void setRemotePosResetTrigger(int robotIndex, bool flag)
{
    const std::shared_ptr<IoControl> io = ioControlOf(robotIndex);
    if (!io) return;
    if (!flag) {
        modbuscheckPosResetRobot(robotIndex);
        return;
    }
    std::lock_guard<std::mutex> guard(io->lock);
    setTriggered(*io, "posReset");
}

namespace {
// One entry per robot index, set while its flicker task exists, so that a second task never drives
// the same output.
std::array<std::atomic<bool>, 4> g_flickerRunning{};

// Blinks the fault output, 600 ms on and 600 ms off, until faultOutActive is cleared. Port and
// flag are read under the lock each time, but the lock is not held while sleeping or writing. The
// last write leaves the output at 0.
void* faultFlickerTaskEntry(void* arg)
{
    const int index = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    const std::shared_ptr<IoControl> io = ioControlOf(index);
    const auto active = [&] {
        std::lock_guard<std::mutex> guard(io->lock);
        return io->faultOutActive;
    };
    const auto port = [&] {
        std::lock_guard<std::mutex> guard(io->lock);
        return io->outPort("fault");
    };
    if (io) {
        for (;;) {
            remoteIo().write(port(), 1);
            if (!active()) break;
            remoteIo().sleepMs(600);
            remoteIo().write(port(), 0);
            if (!active()) break;
            remoteIo().sleepMs(600);
        }
        remoteIo().write(port(), 0);
    }
    g_flickerRunning[static_cast<size_t>(index)].store(false);
    return nullptr;
}
}  // namespace

// Acts on changes only: faultOutActive remembers that an error was already reported. robotIndex
// must be within the four flicker entries.
void checkservoErrorStatus(int robotIndex)
{
    const std::shared_ptr<IoControl> io = ioControlOf(robotIndex);
    if (!io) return;
    const RemoteRobotState rs = remoteRobots().state(robotIndex);
    if (!rs.exists) return;
    std::unique_lock<std::mutex> guard(io->lock);
    if (rs.servoState == 2 && !io->faultOutActive) {
        io->faultOutActive = true;
        log_e("ioControl", "远程IO控制：机器人%d伺服报错。", robotIndex + 1);
        if (io->faultIsFickler != 0) {
            guard.unlock();
            // If an earlier flicker task is still in its sleep, it finds faultOutActive set again
            // and goes on, so no new one is needed.
            if (!g_flickerRunning[static_cast<size_t>(robotIndex)].exchange(true)) {
                TaskInfo info = TaskInfos::portFicklerWhenError;
                info.name += std::to_string(robotIndex + 1);
                info.stackSize = std::max(info.stackSize, 64 * 1024);
                if (!createTask(info, faultFlickerTaskEntry,
                                reinterpret_cast<void*>(static_cast<intptr_t>(robotIndex))))
                    g_flickerRunning[static_cast<size_t>(robotIndex)].store(false);
            }
        } else {
            remoteIo().write(io->outPort("fault"), 1);
        }
    } else if (rs.servoState != 2 && io->faultOutActive) {
        // The state is read a second time, so that one stray reading does not clear the fault. A
        // flickering output is switched off by its own task, a steady one here.
        if (remoteRobots().state(robotIndex).servoState != 2) {
            io->faultOutActive = false;
            if (io->faultIsFickler == 0) remoteIo().write(io->outPort("fault"), 0);
        }
    }
}

// Exactly one of the three outputs is meant to be on: a status that is neither running nor paused
// counts as stop. Robots without a job are skipped and keep their outputs.
void updateRunStatusOutput()
{
    for (int i = 0; i < configuredRobotCount() && i < 4; ++i) {
        const std::shared_ptr<IoControl> io = ioControlOf(i);
        if (!io) continue;
        const RemoteRobotState rs = remoteRobots().state(i);
        if (!rs.hasJob) continue;
        int run = 0, stop = 0, pause = 0;
        {
            std::lock_guard<std::mutex> guard(io->lock);
            run = io->outPort("run");
            stop = io->outPort("stop");
            pause = io->outPort("pause");
        }
        const auto set = [](int port, bool on) {
            const int now = remoteIo().readOut(port);
            if (on && now != 1) remoteIo().write(port, 1);
            if (!on && now == 1) remoteIo().write(port, 0);
        };
        const int js = rs.jobRunStatus;
        set(run, js == JOB_RUNNING);
        set(stop, js != JOB_RUNNING && js != JOB_PAUSED);
        set(pause, js == JOB_PAUSED);
    }
}

// Takes the lock for checkIsSafePos. A robot without a record is refused.
bool checkRobotSafePos(int robotIndex)
{
    const std::shared_ptr<IoControl> io = ioControlOf(robotIndex);
    if (!io) return false;
    std::lock_guard<std::mutex> guard(io->lock);
    return checkIsSafePos(*io);
}

// Differs from checkRobotSafePos in that it sends no report, raises no stop and makes no exception
// for a running reset.
bool checkRobotStartPos(int robotIndex)
{
    const std::shared_ptr<IoControl> io = ioControlOf(robotIndex);
    if (!io) return false;
    std::lock_guard<std::mutex> guard(io->lock);
    if (!io->safeEnable || io->selectPiontOrFile != 0) return true;
    return isAtResetPos(*io);
}

bool isRobotAtResetPos(int robotIndex)
{
    const std::shared_ptr<IoControl> io = ioControlOf(robotIndex);
    if (!io) return false;
    std::lock_guard<std::mutex> guard(io->lock);
    return isAtResetPos(*io);
}

// Returns a copy made under the lock, so the name stays valid after a later change. Numbers
// outside the range give an empty name.
std::string getStationName(const IoControl& io, int k)
{
    if (k < 1 || k > REMOTE_STATION_NUM) return std::string();
    std::lock_guard<std::mutex> guard(io.lock);
    return io.stations[static_cast<size_t>(k - 1)].name;
}

// robot counts from 1 here, unlike the index the functions around it take. Without a current
// station nothing is counted.
void addRemoteProgCount(int robot)
{
    const std::shared_ptr<IoControl> io = ioControlOf(robot - 1);
    if (!io) return;
    std::lock_guard<std::mutex> guard(io->lock);
    if (io->curStation != 0) ++station(*io, io->curStation).count;
}

void resetRemoteProgQueue()
{
    for (const auto& io : records()) {
        std::lock_guard<std::mutex> guard(io->lock);
        resetIOControlState(*io);
    }
}

// Builds the reply with the current station first, then a queue in the order reserved, finished,
// remaining named stations. With station 1 running, 3 reserved, 2 finished and 4 merely named, the
// queue reads 3, 2, 4.
bool sendRemoteProgQueueStatus(int robotIndex, Json::Value& reply)
{
    const std::shared_ptr<IoControl> io = ioControlOf(robotIndex);
    if (!io) return false;
    const RemoteRobotState rs = remoteRobots().state(robotIndex);
    std::lock_guard<std::mutex> guard(io->lock);
    const auto describe = [&](int k) {
        Json::Value e;
        const RemoteStation& s = station(*io, k);
        e["station"] = k;
        e["name"] = s.name;
        e["times"] = s.times;
        e["count"] = s.count;
        return e;
    };
    Json::Value current;
    if (io->curStation != 0) {
        current = describe(io->curStation);
        // Translates the job status to the station codes: 2 for running, 4 for paused, 0
        // otherwise.
        if (rs.hasJob) current["status"] = rs.jobRunStatus == JOB_RUNNING ? 2 : rs.jobRunStatus == JOB_PAUSED ? 4 : 0;
    } else if (io->lastStation != 0) {
        current = describe(io->lastStation);
        current["status"] = 5;
    } else {
        current["station"] = 0;
        current["name"] = "";
        current["times"] = 0;
        current["count"] = 0;
        current["status"] = 0;
    }
    reply["current"] = current;
    std::vector<int> order(io->reserveQueue.begin(), io->reserveQueue.end());
    order.insert(order.end(), io->finishedQueue.begin(), io->finishedQueue.end());
    for (int k = 1; k <= REMOTE_STATION_NUM; ++k)
        if (k != io->curStation && k != io->lastStation && !station(*io, k).name.empty() &&
            std::find(order.begin(), order.end(), k) == order.end())
            order.push_back(k);
    for (int k : order) {
        Json::Value e = describe(k);
        if (reserveMode()) e["status"] = station(*io, k).status;
        reply["queue"].append(e);
    }
    reply["robot"] = robotIndex + 1;
    return true;
}

// Builds the move to the reset point: a joint move when returnWay is 0, otherwise a linear one, in
// the form with external axes if the robot has some. The two kinds use different velocities, 10
// and 100.
Json::Value resetMoveInstruction(const IoControl& io, int externalAxes)
{
    const bool joint = io.returnWay == 0;
    const int type = joint ? (externalAxes > 0 ? MoveCommand::MOVJEXT : MoveCommand::MOVJ)
                           : (externalAxes > 0 ? MoveCommand::MOVLEXT : MoveCommand::MOVL);
    MoveCommand move(type);
    move.velocity = joint ? 10.0 : 100.0;
    move.vUnit = 0;
    move.acc = 10.0;
    move.dec = 10.0;
    move.pl = 0.0;
    move.positionId = 0;
    move.imovecoord = "UF";
    move.polishID = 1;
    move.sync = 0;
    move.time = 0;
    move.ctype = 0;
    auto pos = std::make_unique<RobotPos>();
    pos->key = 0;
    pos->ctype = 'P';
    for (double& v : pos->data) v = 0.0;
    // Robot axes start at entry 7 and external axes at 14, which leaves room for seven robot axes;
    // more would be overwritten by the next loop.
    for (int i = 0; i < RESET_POS_AXES; ++i) pos->data[7 + i] = io.pos[static_cast<size_t>(i)];
    for (int j = 0; j < RESET_POS_SYNC_AXES; ++j) pos->data[14 + j] = io.posSync[static_cast<size_t>(j)];
    move.ownPosition(std::move(pos));
    return move.toJson();
}

// Hands the reset to the job, either as the stored reset program or as a single move to the point.
// True means only that the run command was queued, not that the robot has arrived;
// checkPosResetStatus watches for the end.
bool moveToResetPosLocked(IoControl& io, const RemoteRobotState& rs)
{
    if (rs.servoState != 1 && rs.jobRunStatus != JOB_STOPPED && !rs.windingDown) return false;
    const int n = io.robotIndex + 1;
    // A reset by point to a point taught with another external-axis count would drive the
    // axes to values that were never recorded for them.
    if (io.selectPiontOrFile == 0 && rs.externalAxes != io.externAxisNum) {
        sendExternAxisMismatch(n);
        return false;
    }
    remoteRobots().clearCurrentRunName(io.robotIndex);
    Json::Value v = robotArg(n);
    v["line"] = 1;
    v["index"] = 1;
    // A reset usually begins away from the reset point, so the command asks for the position check
    // to be left out.
    v["notJudgeSafePos"] = true;
    v["teachState"] = ControllerState::get().m_teachState.load();
    if (io.selectPiontOrFile != 0) {
        v["jobname"] = "RobotResetProgram";
        v["suffixname"] = ".ResetPro";
        v["noFileRun"] = false;
        queue(0x2501, v);
        return true;
    }
    // The move must be given to the job before the run command, which names no file. If the job
    // refuses it, nothing is queued and the caller does not mark a reset as started.
    if (!remoteRobots().fileInstruction(io.robotIndex, resetMoveInstruction(io, rs.externalAxes))) return false;
    v["jobname"] = "";
    v["noFileRun"] = true;
    queue(0x2501, v);
    return true;
}

// Direct entry that takes the lock itself, so it must not be called with the lock held. It hands
// the reset on without changing resetting or robotRunStatus.
void moveToResetPos(int robotIndex)
{
    const std::shared_ptr<IoControl> io = ioControlOf(robotIndex);
    if (!io) return;
    const RemoteRobotState rs = remoteRobots().state(robotIndex);
    std::lock_guard<std::mutex> guard(io->lock);
    moveToResetPosLocked(*io, rs);
}

void modbuscheckPosResetRobot(int robotIndex)
{
    // The external-axis check is part of moveToResetPos on every path.
    moveToResetPos(robotIndex);
}
