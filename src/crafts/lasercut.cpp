// The laser-cutting process: the cut's start and end sequences, the stop, the arrival monitor,
// the status refresh and the hand operations.
#include "crafts/lasercut.h"

#include <json/json.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task_table.h"
#include "io/logical_io.h"
#include "io/pulse_io.h"
#include "jobs/controller.h"

namespace {

// Runs a cut as a start and an end sequence, each on its own task while the job thread blocks in
// laserOn or laserOff. m_state carries the cut between them: 0 idle, 1 starting or ending, 2 light
// in use, 3 follow wait failed. The sequences wait on semaphores, which the monitor task posts
// when an input arrives and stopLaserCut posts to break a wait. A stop also advances m_generation,
// so a sequence that started under the older number loses its switch-ons, state changes and
// result. openLaserCutCraft must have created the monitor task before an arrival can be seen.
constexpr const char* LASER_TAG = "lasercut";
constexpr int MSG_NO_CRAFT = 0x6388;
constexpr int MSG_FOLLOW_TIMEOUT = 0x6389;
// The values index kArrivalPorts, kArrivalLogs, m_watch and m_arrivedSem alike, and the header's
// wait methods pass them as plain 0, 1 and 2, so the order must stay the same everywhere.
enum Arrival { LIFT_UP = 0, PERFORATE = 1, FOLLOW = 2 };
const int kArrivalPorts[3] = {DI_LIFT_UP_ARRIVAL, DI_PERFORATE_ARRIVAL, DI_FOLLOW_ARRIVAL};
const char* const kArrivalLogs[3] = {"激光切割:等待停靠到位结果为%d", "激光切割:等待穿孔到位结果为%d",
                                     "激光切割:等待跟随到位结果为%d"};

void laserSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Takes posts without blocking until the count is zero, so that a later wait answers only to a new
// post.
void drainSem(sem_t* sem)
{
    while (sem_trywait(sem) == 0) {}
}

// Allocated by laserOn or laserOff and deleted by the task entry once the sequence has returned.
// The generation is the one the caller read, so a stop that comes before the task first runs
// already makes it stale.
struct SequenceArgs {
    LaserCut* cut;
    uint64_t generation;
};

void* startTaskEntry(void* arg)
{
    auto* a = static_cast<SequenceArgs*>(arg);
    a->cut->startSequence(a->generation);
    delete a;
    return nullptr;
}

void* endTaskEntry(void* arg)
{
    auto* a = static_cast<SequenceArgs*>(arg);
    a->cut->endSequence(a->generation);
    delete a;
    return nullptr;
}

void* shotTaskEntry(void* arg)
{
    static_cast<LaserCut*>(arg)->onceShot();
    return nullptr;
}

void* statusTaskEntry(void* arg)
{
    static_cast<LaserCut*>(arg)->statusLoop();
    return nullptr;
}

void* monitorTaskEntry(void* arg)
{
    static_cast<LaserCut*>(arg)->monitorLoop();
    return nullptr;
}

}  // namespace

// The instance is allocated once and never destroyed, because the status and monitor tasks loop
// without end and keep using the pointer.
LaserCut& LaserCut::getInstance()
{
    static auto* const instance = new LaserCut;
    return *instance;
}

LaserCut::LaserCut()
{
    (void)initSem(&m_resultSem, 0, 0);
    (void)initSem(&m_monitorWakeSem, 0, 0);
    for (sem_t& s : m_arrivedSem) (void)initSem(&s, 0, 0);
    (void)initSem(&m_timedWaitSem, 0, 0);
    (void)initSem(&m_stopAckSem, 0, 0);
}

// A missing controller counts as teach mode, in which laserOn and laserOff report success without
// touching an output.
bool LaserCut::teachMode()
{
    const Controller* c = Controller::getInstance();
    return !c || c->getTeachState() == 0;
}

// Takes a LaserPort index, not a port number, and looks the number up in the current settings. A
// number of 0 means the port is not set up, and the call then does nothing.
void LaserCut::setOutput(int port, int value)
{
    const int p = settings().ports[port];
    if (p > 0) (void)Dig_IO_Out(p, value);
}

bool LaserCut::sequenceOutput(uint64_t generation, int port, int value)
{
    // The test and the write share the lock under which a stop advances the generation. Either the
    // write comes first and the stop switches it off again, or it is refused; tested outside the
    // lock, it could land after the stop.
    std::lock_guard<std::mutex> guard(m_outputLock);
    if (stale(generation)) return false;
    setOutput(port, value);
    return true;
}

void LaserCut::setLaserPowerOutput(const LaserCutSettings& s, double v)
{
    if (s.ports[AO_LASER_POWER] > 0) (void)Ana_IO_Out(s.ports[AO_LASER_POWER], lasercut::lineToOutput(s.powerLine, v));
}

void LaserCut::setPressureOutput(const LaserCutSettings& s, double v)
{
    if (s.ports[AO_PRESSURE] > 0) (void)Ana_IO_Out(s.ports[AO_PRESSURE], lasercut::lineToOutput(s.pressureLine, v));
}

bool LaserCut::sequenceApply(uint64_t generation, const LaserCutSettings& s, double power, double pressure, int freq,
                             int duty)
{
    // Power, pressure and frequency are set before the duty cycle, since the duty cycle is what
    // brings the light on and it should start with the new values.
    std::lock_guard<std::mutex> guard(m_outputLock);
    if (stale(generation)) return false;
    setLaserPowerOutput(s, power);
    setPressureOutput(s, pressure);
    IO_PWM_Out_Freq(freq);
    IO_PWM_Out_Duty(duty);
    return true;
}

bool LaserCut::setStateIfCurrent(uint64_t generation, int state)
{
    std::lock_guard<std::mutex> guard(m_outputLock);
    if (stale(generation)) return false;
    m_state = state;
    return true;
}

// Called by a sequence after its waits. It acknowledges first, so that stopLaserCut need not sit
// out its 0.1 s, and then reads the flag again, because that acknowledgement may already have let
// the stop finish and clear it. From there the generation decides.
bool LaserCut::stopCheck(uint64_t generation)
{
    if (m_stopRequested.load()) {
        giveSem(&m_stopAckSem);
        if (m_stopRequested.load()) return true;
    }
    // A stop that has come and gone still ends the cut it stopped.
    return stale(generation);
}

void LaserCut::timedWait(double seconds)
{
    // A time that truncates to zero would wait without limit.
    if (seconds <= 0.001) return;
    (void)takeSem(&m_timedWaitSem, seconds);
}

// Returns true only when the semaphore was posted and no stop is in progress. A stop posts the
// same semaphore, so the sequences follow the wait with stopCheck. With no port set up the monitor
// never posts, and a limited wait runs its full time.
bool LaserCut::waitArrival(int which, double seconds, bool unlimited)
{
    if (!unlimited && seconds <= 0.001) {
        log_i(LASER_TAG, kArrivalLogs[which], 0);
        return false;
    }
    // The monitor posts on each round while the input is on, so posts may be left from an earlier
    // wait. They must go before the watch is set, as a drain afterwards could swallow the new
    // arrival.
    drainSem(&m_arrivedSem[which]);
    m_watch[which] = true;
    if (!m_monitorRunning.load()) giveSem(&m_monitorWakeSem);
    // takeSem waits without limit when given 0, which is why short limited times were turned away
    // above.
    const bool arrived = takeSem(&m_arrivedSem[which], unlimited ? 0.0 : seconds) == 0 && !m_stopRequested.load();
    log_i(LASER_TAG, kArrivalLogs[which], arrived ? 1 : 0);
    m_watch[which] = false;
    return arrived;
}

// The result is posted only for a current cut, since a late post from a stopped one could end the
// next cut's wait. The acknowledgement goes out in both cases, because a stop may be waiting for
// it.
void LaserCut::finishSequence(uint64_t generation)
{
    if (!stale(generation)) giveSem(&m_resultSem);
    giveSem(&m_stopAckSem);
}

// Waits in steps of 0.05 s so that a stop is noticed even without a post. Returns false when the
// cut was stopped meanwhile.
bool LaserCut::waitResult(uint64_t generation)
{
    m_callerWaiting = true;
    // The sequence posts its result, or a stop ends the cut: either ends the wait.
    while (takeSem(&m_resultSem, 0.05) != 0)
        if (stale(generation)) break;
    m_callerWaiting = false;
    return !stale(generation);
}

void LaserCut::openLaserCutCraft()
{
    log_i(LASER_TAG, "启动激光切割工艺");
    readLaserCutParm();
    bool expected = false;
    // The settings are read again on each call, but the exchange succeeds only once, so the two
    // endless tasks are created a single time.
    if (!m_opened.compare_exchange_strong(expected, true)) return;
    (void)createTask(TaskInfos::LaserCut_CheckStatus, statusTaskEntry, this);
    (void)createTask(TaskInfos::LaserCut_FastCheckStatus, monitorTaskEntry, this);
}

// Blocks until the light is on and the head follows, or until failure or stop. A state other than
// 0 returns true without starting anything. State 3 from the sequence becomes 0 and false, so the
// next call can start afresh; a stopped cut is left at 0 and returns true.
bool LaserCut::laserOn(int n)
{
    if (teachMode() || m_state.load() != 0) return true;
    LaserCutCraft craft;
    if (!readLaserCutCraftParm(n, craft)) {
        sendMsgToTeachBox(MessageRecord(MSG_NO_CRAFT, 0), false);
        return false;
    }
    // Must be set before the task is created, as startSequence reads it without a lock.
    m_currentCraft = craft;
    const LaserCutSettings s = settings();
    log_i(LASER_TAG, "切割工艺号%d参数：(气压:%f,功率:%d,频率:%d,占空比:%d)", n, craft.pressure, craft.power,
          craft.freq, craft.dutyRatio);
    log_i(LASER_TAG,
          "切割全局参数：穿孔(气压:%f,功率:%d,频率:%d,占空比:%d,时间:%f)；其他(模式:%d,送气:%f,关气:%f上抬:%f,跟随:%f,"
          "回退:%f)",
          s.perforatePressure, s.perforatePower, s.perforateFreq, s.perforateDuty, s.perforateTime,
          s.arrivalOutLightMode, s.preAspiratedTime, s.delAspiratedTime, s.waitLiftUpTime, s.waitFollowTime,
          s.retreatDistance);
    log_i(LASER_TAG, "激光切割:开始一个切割任务");
    // A post left by an earlier cut would otherwise end waitResult before this sequence has done
    // its work.
    drainSem(&m_resultSem);
    const uint64_t generation = m_generation.load();
    m_state = 1;
    if (!createTask(TaskInfos::LaserCut_Start, startTaskEntry, new SequenceArgs{this, generation})) {
        m_state = 0;
        return false;
    }
    (void)waitResult(generation);
    if (m_state.load() == 3) {
        m_state = 0;
        return false;
    }
    return true;
}

// Order of work: gas, lift, follow, light. With a perforate time above 0 the light first burns
// with the piercing values and changes to the craft's values once the head follows. After each
// wait stopCheck decides whether to go on.
void LaserCut::startSequence(uint64_t generation)
{
    const LaserCutSettings s = settings();
    const LaserCutCraft craft = m_currentCraft;
    const bool piercing = s.perforateTime > 0;
    {
        // The pressure is set before the gas valve opens, so the gas starts at the piercing or
        // cutting pressure and not at the previous one.
        std::lock_guard<std::mutex> guard(m_outputLock);
        if (!stale(generation)) setPressureOutput(s, piercing ? s.perforatePressure : craft.pressure);
    }
    (void)sequenceOutput(generation, DO_ASPIRATION, 1);
    log_i(LASER_TAG, "激光切割:开始送气");
    if (s.preAspiratedTime > 0) {
        timedWait(s.preAspiratedTime);
        if (stopCheck(generation)) return finishSequence(generation);
    }
    // The lift is skipped only when its input already reads 1. The result of the wait is not used:
    // after waitLiftUpTime the sequence goes on even without the arrival.
    if (s.ports[DI_LIFT_UP_ARRIVAL] <= 0 || Dig_IO_Read_In(s.ports[DI_LIFT_UP_ARRIVAL]) != 1) {
        log_i(LASER_TAG, "激光切割:等待停靠到位");
        (void)sequenceOutput(generation, DO_LIFT_UP, 1);
        (void)waitArrival(LIFT_UP, s.waitLiftUpTime, false);
        setOutput(DO_LIFT_UP, 0);
        if (stopCheck(generation)) return finishSequence(generation);
    }
    log_i(LASER_TAG, "激光切割:开始跟随");
    (void)sequenceOutput(generation, DO_FOLLOW, 1);
    if (m_stopRequested.load() || stale(generation)) return finishSequence(generation);
    // Reads the input directly first, so a head already in place costs no wait; otherwise it waits
    // at most waitFollowTime. Without a follow input it ends false, which fails the cut.
    auto followed = [&] {
        return (s.ports[DI_FOLLOW_ARRIVAL] > 0 && Dig_IO_Read_In(s.ports[DI_FOLLOW_ARRIVAL]) == 1) ||
               waitArrival(FOLLOW, s.waitFollowTime, false);
    };
    bool ok = false;
    if (piercing) {
        // Mode 0 holds the light back until the arrival, with no time limit, so only the input or
        // a stop ends this wait. Any other mode lights at once.
        if (s.arrivalOutLightMode == 0) {
            log_i(LASER_TAG, "激光切割:等待穿孔到位");
            (void)waitArrival(PERFORATE, 0, true);
            if (stopCheck(generation)) return finishSequence(generation);
        }
        // Set before the light comes on, because laserOff acts only in state 2.
        setStateIfCurrent(generation, 2);
        log_i(LASER_TAG, "激光切割:开始穿孔");
        (void)sequenceApply(generation, s, s.perforatePower, s.perforatePressure, s.perforateFreq, s.perforateDuty);
        timedWait(s.perforateTime);
        if (stopCheck(generation)) return finishSequence(generation);
        log_i(LASER_TAG, "激光切割:穿孔完成，检测跟随到位");
        if (followed()) {
            log_i(LASER_TAG, "激光切割:更改为切割参数");
            (void)sequenceApply(generation, s, craft.power, craft.pressure, craft.freq, craft.dutyRatio);
            ok = true;
        }
    } else {
        if (s.arrivalOutLightMode == 0) {
            log_i(LASER_TAG, "激光切割:等待跟随到位");
            (void)waitArrival(FOLLOW, 0, true);
            if (stopCheck(generation)) return finishSequence(generation);
        }
        setStateIfCurrent(generation, 2);
        log_i(LASER_TAG, "激光切割:开始切割");
        (void)sequenceApply(generation, s, craft.power, craft.pressure, craft.freq, craft.dutyRatio);
        // In mode 0 the arrival was already waited for, so this normally confirms it at once. In
        // the other modes this is the first check, made with the light already on.
        ok = followed();
    }
    // A failed follow switches off light, follow and gas under the output lock, then leaves state
    // 3 for laserOn to turn into a false result. A stale sequence skips this, as the stop has
    // already switched the outputs off.
    if (!ok && !stale(generation)) {
        {
            std::lock_guard<std::mutex> guard(m_outputLock);
            IO_PWM_Out_Duty(0);
            setOutput(DO_FOLLOW, 0);
            setOutput(DO_ASPIRATION, 0);
        }
        setStateIfCurrent(generation, 3);
        log_e(LASER_TAG, "激光切割跟随到位超时");
        sendMsgToTeachBox(MessageRecord(MSG_FOLLOW_TIMEOUT, 0), false);
    }
    finishSequence(generation);
}

bool LaserCut::laserOff()
{
    if (teachMode() || m_state.load() != 2) return true;
    drainSem(&m_resultSem);
    const uint64_t generation = m_generation.load();
    if (!createTask(TaskInfos::LaserCut_End, endTaskEntry, new SequenceArgs{this, generation})) return false;
    (void)waitResult(generation);
    return m_state.load() == 0;
}

// Two times run from t0: d is how long gas flows after the light goes off, w how long the lift may
// take. With d = 2, w = 1 and the lift arriving at 0.4 s, the lift stops at 0.4 s, timedWait takes
// the remaining 1.6 s, gas stops at 2 s, and the last wait is skipped because w has passed.
void LaserCut::endSequence(uint64_t generation)
{
    const LaserCutSettings s = settings();
    const double d = s.delAspiratedTime;
    const double w = s.waitLiftUpTime;
    const int64_t t0 = getTimeMs();
    auto elapsed = [&] { return static_cast<double>(getTimeMs() - t0); };
    auto gasOff = [&] {
        setOutput(DO_ASPIRATION, 0);
        log_i(LASER_TAG, "激光切割:停止送气");
    };
    // Also serves the stop exits: for a stale cut the state change is refused and the completion
    // line is not logged, but the acknowledgement still goes out.
    auto finish = [&] {
        if (setStateIfCurrent(generation, 0)) log_i(LASER_TAG, "激光切割:完成一次切割任务");
        finishSequence(generation);
    };
    // A zero or negative time means no gas after the cut. The settings store mode 0 as a negative
    // time, so it ends up here.
    if (d <= 0) gasOff();
    IO_PWM_Out_Duty(0);
    setStateIfCurrent(generation, 1);
    log_i(LASER_TAG, "激光切割:停止出光");
    setOutput(DO_FOLLOW, 0);
    // A stop does not shorten this sleep, hence the check straight after it.
    laserSleepMs(100);
    if (stopCheck(generation)) return finish();
    log_i(LASER_TAG, "激光切割:开始上抬");
    (void)sequenceOutput(generation, DO_LIFT_UP, 1);
    // The 100 ms sleep has already used up a gas time of up to 0.1 s, so the gas can go off
    // without another wait.
    if (d <= 0.1) {
        if (d > 0) gasOff();
        if (m_stopRequested.load()) return finish();
    } else {
        if (m_stopRequested.load()) return finish();
        // Waits no longer than the gas time, so that a slow lift does not delay switching the gas
        // off. With w = 3 and d = 0.5 it waits 0.5 s here and leaves the rest to the last block.
        const bool arrived = waitArrival(LIFT_UP, std::min(w, d), false);
        if (stopCheck(generation)) return finish();
        if (arrived || elapsed() >= d * 1000) {
            setOutput(DO_LIFT_UP, 0);
            log_i(LASER_TAG, "激光切割:停止上抬");
        }
        if (elapsed() >= d * 1000) {
            gasOff();
            if (m_stopRequested.load()) return finish();
        } else {
            if (m_stopRequested.load()) return finish();
            timedWait(d - elapsed() / 1000.0);
            gasOff();
            if (stopCheck(generation)) return finish();
        }
    }
    if (elapsed() < w * 1000) {
        (void)waitArrival(LIFT_UP, w - elapsed() / 1000.0, false);
        setOutput(DO_LIFT_UP, 0);
        log_i(LASER_TAG, "激光切割:停止上抬");
        if (stopCheck(generation)) return finish();
    }
    finish();
}

// Switches the outputs off itself instead of relying on the sequence, then wakes the sequence and
// waits up to 0.1 s for it to acknowledge. State 0 means nothing is running and returns at once.
void LaserCut::stopLaserCut()
{
    if (m_state.load() == 0) return;
    {
        std::lock_guard<std::mutex> guard(m_outputLock);
        // Advanced before the flag is raised, so that a sequence which sees the flag already
        // lowered again still finds itself stale.
        m_generation.fetch_add(1);
        m_stopRequested = true;
        drainSem(&m_stopAckSem);
        giveSem(&m_timedWaitSem);
        for (sem_t& s : m_arrivedSem) giveSem(&s);
        IO_PWM_Out_Duty(0);
        setOutput(DO_FOLLOW, 0);
        setOutput(DO_ASPIRATION, 0);
        m_state = 0;
    }
    (void)takeSem(&m_stopAckSem, 0.1);
    // Posts that no wait consumed must go before the flag falls. timedWait does not drain its
    // semaphore, so a leftover post would cut the next cut's gas time short.
    for (sem_t& s : m_arrivedSem) drainSem(&s);
    drainSem(&m_timedWaitSem);
    m_stopRequested = false;
    if (m_callerWaiting.load()) giveSem(&m_resultSem);
    log_i(LASER_TAG, "激光切割:停止一个切割任务");
}

// State 2 during the shot keeps laserOn and a second shot from starting. A stop cannot shorten the
// sleep but puts the light out itself, and the final state change is then refused.
void LaserCut::onceShot()
{
    const LaserCutSettings s = settings();
    log_i(LASER_TAG, "激光切割:开始进行一次点射,%d", s.shotPower);
    const uint64_t generation = m_generation.load();
    m_state = 2;
    {
        std::lock_guard<std::mutex> guard(m_outputLock);
        if (!stale(generation)) {
            setLaserPowerOutput(s, s.shotPower);
            IO_PWM_Out_Freq(2000);
            IO_PWM_Out_Duty(100);
        }
    }
    if (s.shotTime > 0.001) laserSleepMs(static_cast<int>(s.shotTime * 1000));
    IO_PWM_Out_Duty(0);
    (void)setStateIfCurrent(generation, 0);
    log_i(LASER_TAG, "激光切割:完成一次点射");
}

bool LaserCut::statusPortsSet(const LaserCutSettings& s)
{
    for (int port : s.ports)
        if (port > 0) return true;
    return false;
}

// Entry 0 is the light gate output read back, and entries 1 to 8 are the eight inputs in LaserPort
// order. inquireLaserCutStatus names them by position, so its keys must change together with this
// order. A reading of -1, also used for a port not set up, is shown as 0.
void LaserCut::refreshStatus()
{
    const LaserCutSettings s = settings();
    m_status[0] = s.ports[DO_LIGHT_GATE] > 0 && Dig_IO_Read_Out(s.ports[DO_LIGHT_GATE]) == 1;
    for (int i = 0; i < 8; ++i) {
        const int port = s.ports[DI_LIFT_UP_ARRIVAL + i];
        m_status[1 + i] = port > 0 && Dig_IO_Read_In(port) == 1;
    }
    const double power = s.ports[AO_LASER_POWER] > 0 ? Ana_IO_Read_Out(s.ports[AO_LASER_POWER]) : -1;
    m_currentPower = power == -1 ? 0 : static_cast<int>(lasercut::outputToLine(s.powerLine, power));
    const double pressure = s.ports[AO_PRESSURE] > 0 ? Ana_IO_Read_Out(s.ports[AO_PRESSURE]) : -1;
    m_currentPressure = pressure == -1 ? 0.0 : lasercut::outputToLine(s.pressureLine, pressure);
    m_currentFreq = static_cast<int>(IO_PWM_Get_Freq());
    m_currentDuty = static_cast<int>(IO_PWM_Get_Duty());
}

void LaserCut::statusLoop()
{
    for (;;) {
        refreshStatus();
        std::unique_lock<std::mutex> lock(m_settingsLock);
        if (statusPortsSet(m_settings)) {
            // Released before the sleep, or the settings would stay locked for most of each 200 ms
            // round.
            lock.unlock();
            laserSleepMs(200);
            continue;
        }
        // No port set up: nothing to watch until the settings change (an inquiry reads afresh).
        m_statusIdle = true;
        m_settingsChanged.wait(lock, [this] { return statusPortsSet(m_settings); });
        m_statusIdle = false;
    }
}

void LaserCut::monitorLoop()
{
    for (;;) {
        (void)takeSem(&m_monitorWakeSem, 0);
        m_monitorRunning = true;
        // A fixed schedule, a little faster than the 50 ms within which an arrival must be seen:
        // the reads' own time and the waiter's wake-up then stay inside that bound.
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            bool any = false;
            const LaserCutSettings s = settings();
            for (int i = 0; i < 3; ++i) {
                if (!m_watch[i].load()) continue;
                any = true;
                const int port = s.ports[kArrivalPorts[i]];
                // Posts again every round while the input stays on; waitArrival drains the surplus
                // before its next watch.
                if (port > 0 && Dig_IO_Read_In(port) == 1) giveSem(&m_arrivedSem[i]);
            }
            if (!any) break;
            next += std::chrono::milliseconds(40);
            const auto now = std::chrono::steady_clock::now();
            // After a delay the schedule restarts from now instead of catching up in a burst. If a
            // round was due at 40 ms but it is already 100 ms, the next runs at once and the one
            // after at about 140 ms.
            if (next < now) next = now;
            std::this_thread::sleep_until(next);
        }
        m_monitorRunning = false;
        // A watch set while the flag was still up would wait for a wake that never came.
        if (m_watch[0].load() || m_watch[1].load() || m_watch[2].load()) giveSem(&m_monitorWakeSem);
    }
}

void LaserCut::inquireLaserCutStatus(Json::Value& reply)
{
    static const char* const keys[9] = {"lightGateEnable", "liftUpArrival",    "backMiddleArrival",
                                        "followArrival",   "perforateArrival", "laserFault",
                                        "regulatorFault",  "watercoolerFault", "pressureFault"};
    // While no port is set up the status task sleeps, so the snapshot is refreshed here on the
    // caller's thread.
    if (m_statusIdle.load()) refreshStatus();
    reply = Json::Value(Json::objectValue);
    for (int i = 0; i < 9; ++i) reply[keys[i]] = m_status[i].load();
    reply["currentPressure"] = m_currentPressure.load();
    reply["currentPower"] = m_currentPower.load();
    reply["currentFreq"] = m_currentFreq.load();
    reply["currentDutyRatio"] = m_currentDuty.load();
}

// Types 4, 5 and 6 (lift, back middle, follow) exclude one another: switching one on first
// switches the other two off, while switching off touches only its own output. Type 2 fires a shot
// only in state 0 and ignores the value. True means the request was valid, not that an output
// changed.
bool LaserCut::handOperation(int type, int value)
{
    if (type < 1 || type > 6 || (value != 0 && value != 1)) return false;
    const bool on = value == 1;
    switch (type) {
    case 1: setOutput(DO_LIGHT_GATE, on ? 1 : 0); break;
    case 2:
        if (m_state.load() == 0) (void)createTask(TaskInfos::LaserCut_OnceShot, shotTaskEntry, this);
        break;
    case 3: setOutput(DO_ASPIRATION, on ? 1 : 0); break;
    case 4:
        if (on) {
            setOutput(DO_BACK_MIDDLE, 0);
            setOutput(DO_FOLLOW, 0);
        }
        setOutput(DO_LIFT_UP, on ? 1 : 0);
        break;
    case 5:
        if (on) {
            setOutput(DO_LIFT_UP, 0);
            setOutput(DO_FOLLOW, 0);
        }
        setOutput(DO_BACK_MIDDLE, on ? 1 : 0);
        break;
    default:
        if (on) {
            setOutput(DO_LIFT_UP, 0);
            setOutput(DO_BACK_MIDDLE, 0);
        }
        setOutput(DO_FOLLOW, on ? 1 : 0);
        break;
    }
    return true;
}

void LaserCut::inquireHandState(Json::Value& reply)
{
    const LaserCutSettings s = settings();
    auto readBack = [&](int port) { return s.ports[port] > 0 && Dig_IO_Read_Out(s.ports[port]) == 1 ? 1 : 0; };
    reply = Json::Value(Json::objectValue);
    reply["lightGate"] = readBack(DO_LIGHT_GATE);
    reply["aspiration"] = readBack(DO_ASPIRATION);
    reply["liftUp"] = readBack(DO_LIFT_UP);
    reply["backMiddle"] = readBack(DO_BACK_MIDDLE);
    reply["follow"] = readBack(DO_FOLLOW);
    reply["shotPower"] = s.shotPower;
    reply["shotTime"] = s.shotTime;
}

int LaserCut::testAnalogOutput(int type, double value)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(value >= 0 && value <= 10)) return -1;
    int port = 0;
    if (type == 1 || type == 2)
        port = AO_LASER_POWER;
    else if (type == 3 || type == 4)
        port = AO_PRESSURE;
    else
        return -1;
    const int p = settings().ports[port];
    // The value goes out as it is, without the matching line that the sequences apply.
    if (p <= 0 || Ana_IO_Read_Out(p) == -1) return 0;
    (void)Ana_IO_Out(p, value);
    return 1;
}
