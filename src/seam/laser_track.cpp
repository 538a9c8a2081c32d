/*
 * Tracks a weld seam with a laser sensor while the robot moves. start() opens the link and
 * launches two tasks: one puts seam readings into m_queue, the other watches the sensor's status.
 * In absolute mode setAbsoluteTrackParams() describes the move, and calcMotion() then plans the
 * queue's points as linear moves until the seam ends; in incremental mode compensation() sums the
 * queue's corrections instead. Job and tasks share atomic flags, and m_linkLock keeps sensor
 * commands and readings apart. end() asks the tasks to stop, and the next start() or the
 * destructor waits for them.
 */
#include "seam/laser_track.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/posix_timer.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_host.h"
#include "joblang/job_text.h"

namespace SeamSpace {

namespace {

constexpr const char* LASER_TRACK_TAG = "seamtrack";
constexpr const char* LASER_SETUP_TAG = "seamsearch";
constexpr int MSG_LASER_TRACK_LOST = 0x6354;
constexpr int MSG_LASER_TRACK_STATUS_BAD = 0x6365;
constexpr int MSG_LASER_TRACK_INIT_FAILED = 0x6367;
constexpr int LASER_TRACK_LOST_READINGS = 10;
constexpr int LASER_TRACK_BAD_STATUS = 3;
constexpr int LASER_TRACK_NOT_APPLICABLE = -47;
constexpr int LASER_TRACK_SEAM_LOST = -61;
constexpr int LASER_TRACK_STOPPED = -62;
constexpr int LASER_TRACK_LINE_JUMP = -63;
// The planner refused a path point (it reported why and stopped the robot): the job quits.
constexpr int LASER_TRACK_PLAN_FAILED = -1;
// How long a new start lets the tasks of an earlier run notice their end.
constexpr int LASER_TRACK_OLD_TASKS_MS = 3000;
constexpr int LASER_TRACK_WAIT_SLICE_MS = 20;
constexpr int LASER_TRACK_ROBOTS = 4;
constexpr int LASER_TRACK_NUMBERS = 99;

// The timer passes an int to its expiry: the tracker is found again by its key.
std::atomic<LaserTrack*> g_laserTrackTimers[LASER_TRACK_ROBOTS * LASER_TRACK_NUMBERS] = {};

// Looks the tracker up by key rather than holding a pointer, so a slot that the destructor has
// emptied is skipped.
void laserTrackPosHoldExpired(union sigval value)
{
    const int key = value.sival_int;
    if (key < 0 || key >= LASER_TRACK_ROBOTS * LASER_TRACK_NUMBERS) return;
    if (LaserTrack* t = g_laserTrackTimers[key].load()) t->giveSemPosHold();
}

void* laserTrackSeamInfoEntry(void* arg)
{
    static_cast<LaserTrack*>(arg)->processSeamInfo();
    return nullptr;
}

void* laserTrackErrCheckEntry(void* arg)
{
    static_cast<LaserTrack*>(arg)->checkError();
    return nullptr;
}

// Zero and negative delays become 0, since converting a negative double to unsigned is undefined.
// 0.25 s gives 250.
unsigned laserTrackDelayMs(double seconds) { return seconds > 0 ? static_cast<unsigned>(seconds * 1000.0) : 0u; }

void laserTrackMessage(const MessageRecord& r)
{
    log_e(LASER_TRACK_TAG, "%s", r.text.c_str());
    sendMsgToTeachBox(r, false);
}

}  // namespace

// After a good reading a whole period passes; after a failed one a tenth of it, but at least 50
// ms. A period of 1000 gives 1000 and 100, a period of 50 gives 50 in both cases.
int readingWaitMs(int timePeriod, bool taken)
{
    const int tp = std::max(timePeriod, 1);
    return taken ? tp : std::max(tp / 10, 50);
}

// A fifth of the period, at least 100 ms: 50 gives 100, 1000 gives 200.
int pollWaitMs(int timePeriod) { return std::max(std::max(timePeriod, 0) / 5, 100); }

// A period of 2500 ms counts as 2 whole seconds and gives 6 s; 900 ms counts as 0 and gives the
// minimum of 1.51 s.
double statusWaitSeconds(int timePeriod)
{
    // Whole seconds of the period: everything below 1 s waits the same.
    const int wholeSeconds = std::max(timePeriod, 0) / 1000;
    return std::max(3.0 * wholeSeconds, 1.51);
}

// ---------------------------------------------------------------- OneShot

void LaserTrack::OneShot::init(bool posted)
{
    // Sets the state without waking a waiter, so it belongs before the tasks start.
    std::lock_guard<std::mutex> lock(m_lock);
    m_posted = posted;
}

// A flag, not a counter: two gives before a take allow one take. The lock is released before the
// notify, so a woken task does not run straight into it.
void LaserTrack::OneShot::give()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_posted = true;
    }
    m_cv.notify_all();
}

// The predicate catches a give that came before the wait and ignores spurious wake-ups. On a
// time-out nothing is taken, and a later give still counts.
bool LaserTrack::OneShot::takeFor(int ms)
{
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return m_posted; })) return false;
    m_posted = false;
    return true;
}

bool LaserTrack::OneShot::tryTake()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const bool was = m_posted;
    m_posted = false;
    return was;
}

// ---------------------------------------------------------------- LaserTrack

LaserTrack::LaserTrack(int robot, int index) : LaserTrack(robot, index, nullptr) {}

LaserTrack::LaserTrack(int robot, int index, std::shared_ptr<TrackRobot> access)
    : m_robot(robot), m_index(index), m_queue(robot, index, std::move(access))
{
    // Robot 1 with index 2 gets key 1 * 99 + 2 = 101, so valid pairs never share a slot. A pair
    // out of range is not registered in the table.
    if (robot >= 0 && robot < LASER_TRACK_ROBOTS && index >= 0 && index < LASER_TRACK_NUMBERS)
        m_timerKey = robot * LASER_TRACK_NUMBERS + index;
    const int key = m_timerKey;
    if (createTimer(&m_posHoldTimer, laserTrackPosHoldExpired, key >= 0 ? &key : nullptr,
                    key >= 0 ? 0 : TIMER_ARG_NONE) == 0) {
        m_timerCreated = true;
        // The timer exists but is not running yet, so no expiry can come before its slot is
        // filled.
        if (key >= 0) g_laserTrackTimers[key].store(this);
    } else {
        log_a(LASER_TRACK_TAG, "create posKeepingTimer timer error:%s", std::strerror(errno));
    }
}

// The timer goes first so that it starts no new expiry for this object, then its table slot, then
// the tasks. Unlike finishOldTasks(), the wait for the tasks has no time limit, because they use
// the members until their running flags drop.
LaserTrack::~LaserTrack()
{
    if (m_timerCreated) {
        stopTimer(&m_posHoldTimer);
        deleteTimer(&m_posHoldTimer);
    }
    if (m_timerKey >= 0) {
        LaserTrack* self = this;
        // Clears the slot only if it still holds this tracker; a newer one registered under the
        // same key stays. The call may overwrite its first argument, hence the local variable.
        g_laserTrackTimers[m_timerKey].compare_exchange_strong(self, nullptr);
    }
    // The tasks run on this object: they must have seen the end before it goes.
    m_endRequested = true;
    m_seamInfoSem.give();
    m_errCheckWakeSem.give();
    while (m_seamInfoRunning.load() || m_errCheckRunning.load()) sleepMs(1);
}

IRunHost* LaserTrack::host() const { return interp::runHost(m_robot + 1); }

// The returned copy keeps the link object alive for the caller even if initParam() replaces m_link
// meanwhile. It takes m_linkLock itself, so it must not be called with that lock held.
std::shared_ptr<LaserComm> LaserTrack::link()
{
    std::lock_guard<std::mutex> lock(m_linkLock);
    return m_link;
}

// Checks the three objects before it changes any state. The settings and task parameters are
// copies, so later edits to them take effect at the next start().
bool LaserTrack::initParam()
{
    LaserSensor* sensor = seamObject<LaserSensor>(m_robot, m_index);
    LaserTrackParams* params = seamObject<LaserTrackParams>(m_robot, m_index);
    std::shared_ptr<LaserComm> comm = getInstance(m_robot, m_index);
    if (!sensor || !params || !comm) {
        log_e(LASER_SETUP_TAG, "激光跟踪参数初始化失败!!");
        return false;
    }
    m_params = params;
    m_endRequested = false;
    m_hold = false;
    m_seamLost = false;
    m_zeroRequested = true;
    m_settings = sensor->settings();
    m_timePeriod = m_settings.timePeriod;
    comm->setSettings(m_settings);
    {
        std::lock_guard<std::mutex> lock(m_linkLock);
        m_link = comm;
    }
    m_task = params->getTaskParam(m_segmentParam);
    m_posHoldSwitch = m_task.positionHoldSwitchon;
    // Track mode 0 is absolute; any other value runs as incremental.
    m_absolute = m_task.trackMode == 0;
    m_queue.loadSensorSettings();
    m_queue.setTrackParams(m_task);
    m_queue.setCycleMs(ControllerState::get().m_controlCycleMs.load());
    return true;
}

// format needs exactly one %d, which receives the one-based sensor number.
int LaserTrack::initFailed(const char* format)
{
    log_e(LASER_SETUP_TAG, format, m_index + 1);
    sendMsgToTeachBox(MessageRecord(MSG_LASER_TRACK_INIT_FAILED, 0, m_index + 1), false);
    return -46;
}

// Raises the end flag before the semaphores, so a woken task sees the end at once. After about
// 3000 sleeps of 1 ms it logs a warning and lets the start go on.
void LaserTrack::finishOldTasks()
{
    if (!m_seamInfoRunning.load() && !m_errCheckRunning.load()) return;
    m_endRequested = true;
    m_seamInfoSem.give();
    m_errCheckWakeSem.give();
    for (int waited = 0; (m_seamInfoRunning.load() || m_errCheckRunning.load()) && waited < LASER_TRACK_OLD_TASKS_MS;
         ++waited)
        sleepMs(1);
    if (m_seamInfoRunning.load() || m_errCheckRunning.load())
        log_w(LASER_TRACK_TAG, "激光跟踪%d的任务仍在运行", m_index + 1);
}

// In absolute mode the reading task begins without a permission and waits for calcMotion(); in
// incremental mode it begins with one.
void LaserTrack::startTasks()
{
    // Set before the tasks run, so that a move's first permission is never lost to a later
    // initialisation.
    m_seamInfoSem.init(!m_absolute.load());
    m_errCheckWakeSem.init(false);
    // The exchange claims the task before it is created, so a task still running is not started
    // twice. A failed creation must take the claim back, or the destructor would wait for a task
    // that never ran.
    if (!m_seamInfoRunning.exchange(true)) {
        TaskInfo info = TaskInfos::LaserTrack_SeamInfo;
        info.name += std::to_string(m_robot + 1);
        if (!createTask(info, laserTrackSeamInfoEntry, this)) m_seamInfoRunning = false;
    }
    if (!m_errCheckRunning.exchange(true)) {
        TaskInfo info = TaskInfos::LaserTrack_ErrCheck;
        info.name += std::to_string(m_index + 1);
        if (!createTask(info, laserTrackErrCheckEntry, this)) m_errCheckRunning = false;
    }
}

// Returns 0, -45 without a link or -46 when a step is refused. The lock is held through the whole
// sequence, pauses included, so that no reading falls between the commands.
int LaserTrack::switchOn()
{
    // Fetched before the lock below, because link() locks the same mutex and it is not recursive.
    const std::shared_ptr<LaserComm> comm = link();
    if (!comm) return -45;
    std::lock_guard<std::mutex> lock(m_linkLock);
    if (!comm->connect()) return -46;
    comm->startComm();
    if (!comm->openLaser()) return initFailed("传感器%d激光初始化失败");
    sleepMs(50);
    if (!comm->openTrack()) return initFailed("传感器%d跟踪使能初始化失败");
    sleepMs(50);
    if (!comm->setTask(m_task.laserTaskId)) return initFailed("传感器%d焊缝任务设置失败");
    return 0;
}

void LaserTrack::switchOff()
{
    // Not under a reading of the tasks.
    std::lock_guard<std::mutex> lock(m_linkLock);
    // Skipped when the link is not connected, so end() can follow a holdOn() that has already
    // closed it.
    if (m_link && m_link->isConnected()) {
        m_link->closeTrack();
        m_link->closeLaser();
        m_link->disconnect();
    }
}

int LaserTrack::start()
{
    // Must come before initParam(), which clears m_endRequested: an old task that had not yet seen
    // the end would carry on.
    finishOldTasks();
    if (!initParam()) return -45;
    // Tested before switchOn(), so an uncalibrated sensor does not get its laser switched on.
    if (const LaserSensor* sensor = seamObject<LaserSensor>(m_robot, m_index); !sensor || !sensor->calibrated())
        return refuseUncalibratedSensor(m_index);
    if (const int up = switchOn(); up != 0) return up;
    m_switchedOff = false;
    m_cutByStop = false;
    m_resumed = false;
    m_queue.reset();
    startTasks();
    if (m_absolute.load()) {
        if (IRunHost* h = host()) h->runState().weldKind = 3;
    }
    sleepMs(laserTrackDelayMs(m_delay));
    // Set last, after the delay: until then compensation() and calcMotion() turn their callers
    // away.
    m_state = 1;
    log_i(LASER_TRACK_TAG, "激光跟踪%d(%s)开始操作完成", m_index + 1, m_absolute.load() ? "绝对式" : "增量式");
    return 0;
}

// Reopens a sensor that holdOn() closed before releasing the hold; the other way round, the tasks
// would read a closed link and count failures.
int LaserTrack::holdOff()
{
    if (m_state.load() == 1 && m_switchedOff.load()) {
        if (switchOn() != 0) {
            // Left held, the tracked move would wait for ever: the tracker ends, and the move
            // finds it idle and ends the job.
            log_e(LASER_TRACK_TAG, "激光跟踪%d恢复失败", m_index + 1);
            (void)end();
            return -46;
        }
        m_switchedOff = false;
        log_i(LASER_TRACK_TAG, "激光跟踪%d传感器已重新打开", m_index + 1);
    }
    m_hold = false;
    return 0;
}

// The hold is raised before the link closes, because both tasks look at m_hold after a failed
// reading to see whether it counts. The exchange keeps a repeated call from closing the link
// again.
int LaserTrack::holdOn()
{
    m_hold = true;
    // The job is cleared: nothing is read until its resume, and the laser is not left on.
    if (m_state.load() == 1 && !m_switchedOff.exchange(true)) {
        switchOff();
        log_i(LASER_TRACK_TAG, "激光跟踪%d保持，传感器已关闭", m_index + 1);
    }
    return 0;
}

// The tasks stop reading but link and laser stay on, in contrast to holdOn().
void LaserTrack::pause() { m_hold = true; }

void LaserTrack::resume()
{
    // A tracker the clear switched off waits for the resume of the stopped job.
    if (!m_switchedOff.load()) m_hold = false;
}

// Does not wait for the tasks. Clearing m_cutByStop keeps the next tracked move from being taken
// for the rest of a stopped one.
int LaserTrack::end()
{
    m_endRequested = true;
    m_seamInfoSem.give();
    m_errCheckWakeSem.give();
    if (m_absolute.load()) {
        if (IRunHost* h = host()) h->runState().weldKind = 0;
    }
    switchOff();
    m_switchedOff = false;
    m_cutByStop = false;
    m_state = 0;
    log_i(LASER_TRACK_TAG, "激光跟踪%d结束", m_index + 1);
    return 0;
}

// Gives 1 and the total correction, or 0 with out untouched when not tracking incrementally. The
// queue hands out steps and the sum is kept here: lateral steps of 0.2 and 0.1 leave 0.3 in
// out[0], and the vertical sum goes to out[2].
int LaserTrack::compensation(double out[7])
{
    if (m_state.load() != 1 || m_absolute.load()) return 0;
    // Other methods only raise the flag and the sum is zeroed here, so the array is not written
    // from two threads.
    if (m_zeroRequested.exchange(false)) m_compensation.fill(0.0);
    // Once the position hold has triggered no more steps are taken, and the last sum is returned
    // unchanged.
    if (!(m_posHoldSwitch.load() && m_posHoldTriggered.load())) {
        double lateral = 0, vertical = 0;
        m_queue.popCompensation(lateral, vertical);
        m_compensation[0] += lateral;
        m_compensation[2] += vertical;
    }
    std::copy(m_compensation.begin(), m_compensation.end(), out);
    return 1;
}

// For incremental mode; an absolute move resets its progress in calcMotion().
void LaserTrack::resetPathQueue()
{
    if (m_state.load() != 1 || m_absolute.load()) return;
    m_zeroRequested = true;
    m_queue.resetProgress();
    m_queue.reset();
}

// Plans one queue point as a linear move. Until condition and stop are tested again once the move
// slot is taken, and both of those exits give the slot back; leaving it taken would block later
// moves. Gives 0 or the code with which calcMotion() ends.
int LaserTrack::planPoint(IRunHost& h, const TrackPoint& point, int count, int pl, double vel, double acc, double dec,
                          double jerk)
{
    JobRunState& rs = h.runState();
    rs.moveShape = 1;
    if (!interp::takeMoveSlot(h)) return LASER_TRACK_STOPPED;
    if (rs.untilTriggered.load()) {
        interp::giveMoveSlot(h);
        rs.untilCut = true;
        return LASER_TRACK_LINE_JUMP;
    }
    if (h.cancelRobotTask() || rs.stopRequest.load()) {
        interp::giveMoveSlot(h);
        return LASER_TRACK_STOPPED;
    }
    const SpeedSet first{vel, acc, dec, jerk};
    const SpeedSet orient{20.0, 50.0, 50.0, 360.0};
    int words[5];
    // Layout of a point: elements 0 and 1 go to the planner as integers, 2 to 6 are the five move
    // words, and the coordinates start at 7, count of them.
    for (int i = 0; i < 5; ++i) words[i] = joblang::truncToInt(point[static_cast<std::size_t>(2 + i)]);
    const MoveWords w = interp::moveWordsOf(words, 5);
    const bool booked = interp::runMoveCalculation(h, [&] {
        return h.startTeachMoveLinearTask(point.data() + 7, count, first, orient, joblang::truncToInt(point[0]),
                                          joblang::truncToInt(point[1]), w);
    });
    // Tested before the planning result, so a calculation broken off by a stop is not reported as
    // a planning failure and does not quit the job.
    if (h.cancelRobotTask() || rs.stopRequest.load()) return LASER_TRACK_STOPPED;
    if (!booked || h.interpError()) {
        log_e(LASER_TRACK_TAG, "机器人%d跟踪轨迹点规划失败: %f,%f,%f", m_robot + 1, point[7], point[8], point[9]);
        rs.quitJob = true;
        return LASER_TRACK_PLAN_FAILED;
    }
    rs.plLevel = pl;
    rs.lastMotionType = 2;
    rs.lastMoveShape = 1;
    // Compares the move's ratio of acceleration to speed with that of the limits. Limits of 2000
    // and 1000 give 2; a move with acceleration 500 at speed 100 gives 5, so the blend value is
    // 2.5. A zero speed or reference yields 0 instead of a division by zero.
    const double reference = rs.maxCartSpeed.load() != 0 ? rs.maxCartAcc.load() / rs.maxCartSpeed.load() : 0.0;
    rs.blendValue = vel != 0 && reference != 0 ? (acc / vel) / reference : 0.0;
    rs.firstMotionPending = false;
    return 0;
}

// Blocks the job for the whole tracked move. Gives 0 when the seam or the tracker ends, otherwise
// a negative code for stop, until condition, lost seam or failed planning.
int LaserTrack::calcMotion(int pl, int /*reserved*/, double vel, double acc, double dec, double jerk)
{
    if (m_state.load() != 1 || !m_absolute.load()) return LASER_TRACK_NOT_APPLICABLE;
    IRunHost* h = host();
    if (!h) return LASER_TRACK_STOPPED;
    JobRunState& rs = h->runState();
    // A move that goes on after a stop keeps its progress along the seam; a fresh one starts from
    // zero.
    if (!m_resumed.exchange(false)) m_queue.resetProgress();
    m_cutByStop = false;
    // Cleared before the permission is given: a loss left from an earlier move would end this one,
    // and clearing it afterwards could wipe out a new loss.
    m_seamLost = false;
    m_seamInfoSem.give();
    log_i(LASER_TRACK_TAG, "机器人%d开始计算实时跟踪轨迹", m_robot + 1);
    sleepMs(5);
    const int count = h->robotFacts().cartesianNum;
    log_d("debug", "track vel=%f, acc=%f, dec=%f, pl=%d", vel, acc, dec, pl);
    int result = 0;
    for (;;) {
        if (rs.untilTriggered.load()) {
            rs.untilCut = true;
            result = LASER_TRACK_LINE_JUMP;
            break;
        }
        if (h->cancelRobotTask() || rs.stopRequest.load()) {
            result = LASER_TRACK_STOPPED;
            break;
        }
        // Comes after the until and stop tests, so a held move can still be ended by either.
        if (m_hold.load()) {
            sleepMs(10);
            if (m_endRequested.load()) break;
            continue;
        }
        if (m_endRequested.load()) break;
        TrackPoint point{};
        const int got = m_queue.getPoint(point);
        // The point at the end has been planned: a robot standing there sees no new point, so
        // the end is not left to the next reading.
        if (got == -59 || (got == -60 && m_queue.ended())) {
            log_i(LASER_TRACK_TAG, "跟踪轨迹结束");
            break;
        }
        // The loss matters only when the queue has no new point, so points collected before it are
        // still planned. Result -59 goes back to getPoint(), -60 ends the move with a message, and
        // other results just wait for the next poll.
        if (got == -60 && m_seamLost.load()) {
            const int abnormal = m_queue.handleAbnormal();
            if (abnormal == -59) continue;
            if (abnormal == -60) {
                log_e(LASER_TRACK_TAG, "跟踪异常结束");
                laserTrackMessage(MessageRecord(MSG_LASER_TRACK_LOST, m_robot + 1));
                result = LASER_TRACK_SEAM_LOST;
                break;
            }
        }
        if (got == 0) {
            const int planned = planPoint(*h, point, count, pl, vel, acc, dec, jerk);
            if (planned != 0) {
                result = planned;
                break;
            }
        }
        sleepMs(static_cast<unsigned>(pollWaitMs(m_timePeriod.load())));
        if (rs.untilTriggered.load()) {
            rs.untilCut = true;
            result = LASER_TRACK_LINE_JUMP;
            break;
        }
    }
    log_i(LASER_TRACK_TAG, "机器人%d实时跟踪轨迹计算结束", m_robot + 1);
    // Only a stop makes the move resumable; setAbsoluteTrackParams() uses this to recognise it.
    m_cutByStop = result == LASER_TRACK_STOPPED;
    return result;
}

void LaserTrack::setAbsoluteTrackParams(const AbsoluteTrackParams& params)
{
    // The move a stop cut short runs again after the resume: it goes on along the seam it
    // had, measured from its own start, not from where the robot stopped.
    const bool same = params.moveType == m_cutMove.moveType && params.endPoint == m_cutMove.endPoint &&
                      params.middlePoint == m_cutMove.middlePoint;
    // The exchange uses the mark up once, so a later move with the same points starts afresh. A
    // resumed move leaves the queue's parameters alone, and m_cutMove stays valid for a second
    // stop.
    if (m_cutByStop.exchange(false) && same) {
        m_resumed = true;
        log_i(LASER_TRACK_TAG, "机器人%d继续实时跟踪轨迹", m_robot + 1);
        return;
    }
    m_resumed = false;
    m_cutMove = params;
    // The copy serves the comparison of type and points, so it does not hold on to the caller's
    // spline points.
    m_cutMove.splinePoints = nullptr;
    m_queue.setAbsoluteTrackParams(params);
}

// The lock keeps switchOff() from closing the link in the middle of a reading. An exception
// becomes a failed reading, as it would otherwise leave the task's entry function.
bool LaserTrack::readSeam(const std::shared_ptr<LaserComm>& comm, SeamInfo& info)
{
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(m_linkLock);
        try {
            ok = comm->readSensorData(info);
        } catch (...) {
            ok = false;
        }
    }
    // A reading that is not a number gives no point; it counts as failed like a refused one.
    if (ok && !(std::isfinite(info.x) && std::isfinite(info.y) && std::isfinite(info.z))) ok = false;
    if (!ok) m_failedReadings.fetch_add(1);
    return ok;
}

// Each round uses up one permission. A good reading or an ordinary failure gives the next one
// itself, so reading keeps going until a loss in absolute mode withholds it.
void LaserTrack::processSeamInfo()
{
    m_seamInfoRunning = true;
    log_i(LASER_TRACK_TAG, "开始焊缝信息处理任务");
    // Incremental mode reads without permissions; absolute mode keeps a permission given early.
    if (!m_absolute.load()) m_seamInfoSem.give();
    int failures = 0;
    // Only the end stops the task: a paused or cleared job holds it and its resume goes on
    // with it, and a job that is not resumed ends its trackers.
    while (!m_endRequested.load()) {
        while (m_hold.load() && !m_endRequested.load()) sleepMs(10);
        if (m_endRequested.load()) break;
        log_d(LASER_TRACK_TAG, "wait semProcessSeaminfo");
        // Waits in slices of 100 ms to notice an end. The break leaves just this inner loop, so
        // the end is tested once more below.
        while (!m_seamInfoSem.takeFor(100))
            if (m_endRequested.load()) break;
        if (m_endRequested.load()) break;
        if (m_hold.load()) {
            // The permission stays for the reading after the hold.
            m_seamInfoSem.give();
            continue;
        }
        const std::shared_ptr<LaserComm> comm = link();
        if (!comm) break;
        SeamInfo info;
        if (readSeam(comm, info)) {
            m_queue.addSeamInfo(info);
            m_seamInfoSem.give();
            failures = 0;
            sleepMs(static_cast<unsigned>(readingWaitMs(m_timePeriod.load(), true)));
            continue;
        }
        // A reading that a hold cut short does not count against the seam.
        if (m_hold.load()) {
            m_seamInfoSem.give();
            continue;
        }
        ++failures;
        // Counts failures in a row, as a good reading resets them. With a period of 50 ms, ten
        // failures take nine waits of 50 ms, so the loss shows after about 450 ms plus the reading
        // times. Incremental mode simply keeps reading.
        if (m_absolute.load() && failures >= LASER_TRACK_LOST_READINGS) {
            // The tracked move notices the loss; the next reading waits for its permission.
            m_seamLost = true;
            failures = 0;
            continue;
        }
        m_seamInfoSem.give();
        sleepMs(static_cast<unsigned>(readingWaitMs(m_timePeriod.load(), false)));
    }
    log_i(LASER_TRACK_TAG, "焊缝信息处理任务结束");
    // Must stay the last access to the object: the destructor waits for this flag and then frees
    // the members.
    m_seamInfoRunning = false;
}

// Sleeps in slices of 20 ms so that an end cuts the wait short. 1510 ms becomes 75 full slices and
// one of 10 ms.
void LaserTrack::waitStatusWake(int ms)
{
    for (int waited = 0; waited < ms; waited += LASER_TRACK_WAIT_SLICE_MS) {
        if (m_errCheckWakeSem.tryTake()) return;
        sleepMs(static_cast<unsigned>(std::min(LASER_TRACK_WAIT_SLICE_MS, ms - waited)));
    }
}

// Polls the sensor's status beside the readings and quits the job after three bad answers in a
// row. At the shortest wait of 1.51 s there are two waits between them, so this takes about 3 s
// plus the reading times.
int LaserTrack::checkError()
{
    m_errCheckRunning = true;
    log_i(LASER_TRACK_TAG, "异常检测任务开始");
    int failures = 0;
    while (!m_endRequested.load()) {
        if (m_hold.load()) {
            sleepMs(10);
            continue;
        }
        const std::shared_ptr<LaserComm> comm = link();
        if (!comm) break;
        SeamInfo info;
        bool ok = false;
        {
            std::lock_guard<std::mutex> lock(m_linkLock);
            try {
                ok = comm->readSensorStatus(info);
            } catch (...) {
                ok = false;
            }
        }
        const int waitMs = static_cast<int>(std::lround(statusWaitSeconds(m_timePeriod.load()) * 1000.0));
        // The hold closed the link under the reading: not the sensor's fault.
        if (!ok && m_hold.load()) continue;
        // An answer alone is not enough: ready, laser on and temperature must all be true, or the
        // round counts as bad. One good round clears the count.
        if (ok && info.ready && info.laseron && info.temperature) {
            failures = 0;
            waitStatusWake(waitMs);
            continue;
        }
        if (ok)
            log_i(LASER_TRACK_TAG, "laseron:%d,ready:%d,temperature:%d", info.laseron ? 1 : 0, info.ready ? 1 : 0,
                  info.temperature ? 1 : 0);
        if (++failures >= LASER_TRACK_BAD_STATUS) {
            log_e(LASER_TRACK_TAG, "传感器%d状态校验异常", m_index + 1);
            sendMsgToTeachBox(MessageRecord(MSG_LASER_TRACK_STATUS_BAD, 0, m_index + 1), false);
            if (IRunHost* h = host()) h->runState().quitJob = true;
            break;
        }
        waitStatusWake(waitMs);
    }
    log_i(LASER_TRACK_TAG, "异常检测任务结束");
    // Last access to the object, for the same reason as in processSeamInfo().
    m_errCheckRunning = false;
    return 0;
}

// Does nothing while the timer is already armed, so repeated calls do not push the expiry back.
void LaserTrack::startPosHoldTimer()
{
    if (!m_task.positionHoldSwitchon || m_posHoldArmed.load()) return;
    m_posHoldArmed = true;
    if (m_timerCreated) startTimer(&m_posHoldTimer, m_task.positionHoldTime, 0);
    log_i(LASER_TRACK_TAG, "启动寻位保持开关定时器");
}

// Called from the timer's expiry. It just sets an atomic flag, which compensation() reads at its
// next call.
void LaserTrack::giveSemPosHold()
{
    m_posHoldTriggered = true;
    log_i(LASER_TRACK_TAG, "寻位保持功能被触发");
}

// Takes effect at the next start(), where initParam() uses it to pick the task parameters.
void LaserTrack::setSegmentParam(int segmentParam) { m_segmentParam = segmentParam; }
// In seconds; start() waits this long before it reports the tracker as running.
void LaserTrack::setDelay(double seconds) { m_delay = seconds; }
int LaserTrack::state() const { return m_state.load(); }
bool LaserTrack::absoluteMode() const { return m_absolute.load(); }

}  // namespace SeamSpace
