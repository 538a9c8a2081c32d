/*
 * Finds a weld seam with the laser sensor, either from a standing robot or during a move towards a
 * target. start brings up the link and a status task, staticSearch or dynamicSearch delivers a
 * point, and end stops the tasks before it closes the link. In a dynamic search the calling thread
 * runs the robot's move while checkSeamInfo reads the sensor in its own task; m_seamFound,
 * finished and m_result pass the outcome between them. checkError polls the sensor's status and
 * ends the search itself after repeated bad answers. stopRequested makes both tasks leave.
 */
#include <Eigen/Geometry>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <thread>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpreter/run_host.h"
#include "kinematics/joint_vector.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "seam/laser_sensor.h"
#include "seam/seam_files.h"
#include "seam/search.h"
#include "seam/track_point_queue.h"

namespace SeamSpace {

namespace {

constexpr const char* LASER_SEARCH_TAG = "seamtrack";
constexpr int MSG_LASER_NOT_STARTED = 0x6355;
constexpr int MSG_LASER_NOT_PREPARED = 0x6356;
constexpr int MSG_LASER_SAME_POINT = 0x6357;
constexpr int MSG_LASER_NOT_CONNECTED = 0x6363;
constexpr int MSG_LASER_STATUS_BAD = 0x6365;
constexpr int MSG_LASER_INIT_FAILED = 0x6367;
constexpr int LASER_READ_TRIES = 3;
constexpr int VALID_FOR_END_SEARCH = 5;
constexpr int LASER_BAD_STATUS_LIMIT = 3;
// How long an ended search waits for its seam-check task to see the end.
constexpr int SEAM_CHECK_END_WAIT_MS = 3000;

void laserMessage(int code, int robotNumber, int number)
{
    const MessageRecord r(code, robotNumber, number);
    log_e(LASER_SEARCH_TAG, "%s", r.text.c_str());
    sendMsgToTeachBox(r, false);
}

// The status task waits on this between readings; end wakes it.
struct StatusWake {
    std::mutex lock;
    std::condition_variable cv;
};

StatusWake& statusWakeOf(const LaserSearch* s)
{
    // One per searcher would do; the searchers are never destroyed, and a shared wake only
    // makes every waiting status task look at its own flags once more.
    static auto* const wake = new StatusWake;
    (void)s;
    return *wake;
}

void* seamCheckEntry(void* arg)
{
    static_cast<LaserSearch*>(arg)->checkSeamInfo();
    return nullptr;
}

void* errorCheckEntry(void* arg)
{
    static_cast<LaserSearch*>(arg)->checkError();
    return nullptr;
}

// Set in a status task: its own end must not wait for it.
thread_local bool t_inStatusTask = false;

Eigen::Vector3d laserXyzOf(const SearchPoint& p) { return {p[7], p[8], p[9]}; }

unsigned wholeMs(double seconds) { return seconds > 0 ? static_cast<unsigned>(seconds * 1000.0) : 0u; }

// Readings start on deadlines one period apart, counted from the first: a late wake-up, the
// reading's own time and the retries' waits do not push the later readings back. A reading
// that ran past its deadline starts the next at once, and the deadlines go on from there.
class ReadingPacer {
public:
    explicit ReadingPacer(unsigned periodMs) : m_period(std::chrono::milliseconds(periodMs)) {}
    // Waits for the next reading's deadline; the first reading waits for none.
    void awaitReading()
    {
        // With a period of 50 and the first reading at 0, a call at 30 waits until 50. A call at
        // 130 finds its deadline of 100 passed, goes on at once and moves the next deadline to
        // 180.
        const auto now = std::chrono::steady_clock::now();
        if (!m_started) {
            m_started = true;
            m_next = now;
            return;
        }
        m_next += m_period;
        if (now < m_next) {
            std::this_thread::sleep_until(m_next);
            return;
        }
        m_next = now;
        sleepMs(0);
    }

private:
    std::chrono::steady_clock::duration m_period;
    std::chrono::steady_clock::time_point m_next{};
    bool m_started = false;
};

}  // namespace

// The flags are reset only once all three objects are there. Clearing stopRequested would let an
// old task run on, so end has to have finished before this.
bool LaserSearch::initParam()
{
    LaserSensor* sensor = seamObject<LaserSensor>(robot, searchNumber);
    m_searchParams = seamObject<LaserSearchParams>(robot, searchNumber);
    m_link = getInstance(robot, searchNumber);
    if (!sensor || !m_searchParams || !m_link) {
        log_e(LASER_SEARCH_TAG, "激光寻位参数初始化失败!");
        return false;
    }
    finished = false;
    stopRequested = false;
    m_seamFound = false;
    m_settings = sensor->settings();
    sensor->calibration(m_rotation, m_translation);
    m_calibrated = sensor->calibrated();
    // getInstance may return a link kept from earlier, with older settings; connect works from the
    // ones set here.
    m_link->setSettings(m_settings);
    return true;
}

int LaserSearch::start()
{
    if (!initParam()) return SEARCH_IMPOSSIBLE;
    if (!m_calibrated) return refuseUncalibratedSensor(searchNumber);
    if (!m_link->connect()) return -46;
    m_link->startComm();
    if (!m_link->openLaser()) {
        log_e(LASER_SEARCH_TAG, "传感器%d激光初始化失败", searchNumber + 1);
        sendMsgToTeachBox(MessageRecord(MSG_LASER_INIT_FAILED, 0, searchNumber + 1), false);
        return -46;
    }
    sleepMs(50);
    if (!m_link->openSearch()) {
        log_e(LASER_SEARCH_TAG, "传感器%d寻位使能初始化失败", searchNumber + 1);
        sendMsgToTeachBox(MessageRecord(MSG_LASER_INIT_FAILED, 0, searchNumber + 1), false);
        return -46;
    }
    // The exchange lets one status task run at a time. If the task cannot be made the flag is
    // cleared again, so that end does not wait for it; the search goes on without status checks.
    if (!m_errorCheckRunning.exchange(true)) {
        if (!createTask(TaskInfos::LaserSearch_ErrCheck, errorCheckEntry, this)) m_errorCheckRunning = false;
    }
    state = SEARCH_STARTED;
    log_i(LASER_SEARCH_TAG, "激光寻位%d开始操作完成", searchNumber + 1);
    return SEARCH_OK;
}

// The order matters: the stop flag first, then the wake-up, then the wait for the tasks, and only
// then is the link closed, so that they have a chance to finish their last request. Each wait
// gives up after 3000 sleeps of 1 ms.
int LaserSearch::end()
{
    stopRequested = true;
    {
        StatusWake& w = statusWakeOf(this);
        // The flag was set before this lock is taken, so a status task either sees it in its own
        // check or is already waiting and gets the notification.
        std::lock_guard<std::mutex> hold(w.lock);
        w.cv.notify_all();
    }
    for (int waited = 0; m_seamCheckRunning.load() && waited < SEAM_CHECK_END_WAIT_MS; ++waited) sleepMs(1);
    // A later start then never changes the link under a status task still running.
    for (int waited = 0; !t_inStatusTask && m_errorCheckRunning.load() && waited < SEAM_CHECK_END_WAIT_MS; ++waited)
        sleepMs(1);
    if (m_link && m_link->isConnected()) {
        std::lock_guard<std::mutex> hold(m_statusLock);
        m_link->closeSearch();
        m_link->closeLaser();
        m_link->disconnect();
    }
    state = SEARCH_IDLE;
    log_i(LASER_SEARCH_TAG, "激光寻位%d结束", searchNumber + 1);
    return SEARCH_OK;
}

// Makes up to three attempts and writes info only on a valid one. With beforeRetry the caller sets
// the pause between attempts, otherwise it is one timePeriod. With poseAt the pose belonging to
// the reading is returned as well, and a pose that cannot be read for a valid reading fails the
// call at once, without another attempt.
bool LaserSearch::getSeamInfo(SeamInfo& info, const std::function<void()>& beforeRetry, double* poseAt)
{
    log_i(LASER_SEARCH_TAG, "开始静态寻位(周期：%d)", m_settings.timePeriod);
    for (int attempt = 1; attempt <= LASER_READ_TRIES; ++attempt) {
        SeamInfo reading;
        // The sensor measured somewhere between request and reply: a moving robot is taken
        // halfway between its poses then.
        double before[7] = {};
        const bool posed = poseAt == nullptr || poseNow(before);
        if (m_link && m_link->readSensorData(reading) && reading.validity) {
            if (poseAt != nullptr) {
                if (!posed || !poseNow(poseAt)) return false;
                // Only the position is averaged: 100 before and 104 after give 102. The
                // orientation stays that of the later pose.
                for (int k = 0; k < 3; ++k) poseAt[k] = 0.5 * (before[k] + poseAt[k]);
            }
            info = reading;
            return true;
        }
        if (beforeRetry)
            beforeRetry();
        else
            sleepMs(static_cast<unsigned>(std::max(m_settings.timePeriod, 1)));
        if (stopRequested.load()) break;
        log_i(LASER_SEARCH_TAG, "静态寻位失败%d次", attempt);
    }
    return false;
}

bool LaserSearch::poseNow(double pose[7])
{
    IRunHost* h = host();
    return h != nullptr && h->currentPosition(1, pose);
}

// Takes a reading from the sensor frame to the tool frame with the calibration, then with pose to
// the frame that pose is given in. With identity rotations, a zero calibration offset, a
// compensation of 1 along x and the tool at (100, 0, 50), a reading of (0, 2, 3) lands at (101, 2,
// 53). out is written only on success.
bool LaserSearch::pointOfReading(const SeamInfo& info, const double pose[7], SearchPoint& out)
{
    IRunHost* h = host();
    if (!h) return false;
    const Eigen::Map<const Eigen::Matrix<double, 3, 3, Eigen::RowMajor>> r(m_rotation);
    const Eigen::Vector3d t(m_translation[0], m_translation[1], m_translation[2]);
    // The seam in the tool frame, plus the compensation along the same tool axes.
    const Eigen::Vector3d inTool =
        r * Eigen::Vector3d(info.x, info.y, info.z) + t +
        Eigen::Vector3d(m_taskParam.compensateX, m_taskParam.compensateY, m_taskParam.compensateZ);
    double m[16];
    h->poseToMatrix(pose, m);
    // Row-major: the tool axes are the columns of the rotation block.
    const Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>> tool(m);
    const Eigen::Vector3d at = tool.block<3, 3>(0, 0) * inTool + tool.block<3, 1>(0, 3);
    if (!at.allFinite()) return false;
    log_d(LASER_SEARCH_TAG, "targetPos(0) = %f,%f,%f,%f,%f,%f", at.x(), at.y(), at.z(), pose[3], pose[4], pose[5]);
    TrackPoint placed{};
    placed[0] = 1;
    placed[1] = 1;
    placed[7] = at.x();
    placed[8] = at.y();
    placed[9] = at.z();
    for (int i = 3; i < 7; ++i) placed[7 + i] = pose[i];
    // On a ground rail the point carries the rail's travel, as the tracked points do.
    if (const std::shared_ptr<TrackRobot> access = robotTrackAccess(robot)) {
        double sync = 0, rail[3] = {0, 0, 0};
        if (access->groundTravel(sync, rail)) addGroundAxle(placed.data() + 7, sync, rail);
    }
    out = placed;
    return true;
}

// Works in every state but idle. The robot has to stand still, because the pose is read once after
// the reading rather than averaged around it.
int LaserSearch::staticSearch(SearchPoint& out)
{
    if (state.load() == SEARCH_IDLE) {
        laserMessage(MSG_LASER_NOT_STARTED, robot + 1, searchNumber + 1);
        return SEARCH_NOT_STARTED;
    }
    if (!m_link || !m_searchParams) {
        log_e(LASER_SEARCH_TAG, "激光静态寻位内部错误(commPtr=%p,searchParamPtr=%p)", static_cast<void*>(m_link.get()),
              static_cast<void*>(m_searchParams));
        return SEARCH_IMPOSSIBLE;
    }
    m_taskParam = m_searchParams->getTaskParam(tableId);
    if (!m_link->isConnected()) {
        log_e(LASER_SEARCH_TAG, "传感器%d连接失败", searchNumber + 1);
        sendMsgToTeachBox(MessageRecord(MSG_LASER_NOT_CONNECTED, 0, searchNumber + 1), false);
        return -14;
    }
    m_link->setTask(m_taskParam.laserTaskId);
    sleepMs(wholeMs(delay));
    SeamInfo info;
    if (!getSeamInfo(info)) return SEARCH_NOT_FOUND;
    log_i(LASER_SEARCH_TAG, "seamInfo(x=%f,z=%f,validity=%d)", info.x, info.z, info.validity ? 1 : 0);
    SearchPoint q{};
    double pose[7] = {};
    if (!poseNow(pose) || !pointOfReading(info, pose, q)) return SEARCH_IMPOSSIBLE;
    out = q;
    state = SEARCH_STATIC_DONE;
    return SEARCH_OK;
}

// Needs SEARCH_PREPARED and leaves it once the target has been looked at, so a further dynamic
// search must be prepared anew. The early returns for a missing or broken link keep the state.
int LaserSearch::dynamicSearch(const SearchPoint& target, SearchPoint& out)
{
    if (state.load() != SEARCH_PREPARED) {
        laserMessage(MSG_LASER_NOT_PREPARED, robot + 1, searchNumber + 1);
        return SEARCH_NOT_PREPARED;
    }
    if (!m_link || !m_searchParams || !host()) {
        log_e(LASER_SEARCH_TAG, "激光动态寻位内部错误(commPtr=%p,searchParamPtr=%p)", static_cast<void*>(m_link.get()),
              static_cast<void*>(m_searchParams));
        return SEARCH_IMPOSSIBLE;
    }
    m_taskParam = m_searchParams->getTaskParam(tableId);
    if (!m_link->isConnected()) {
        log_e(LASER_SEARCH_TAG, "传感器%d连接失败", searchNumber + 1);
        sendMsgToTeachBox(MessageRecord(MSG_LASER_NOT_CONNECTED, 0, searchNumber + 1), false);
        return -14;
    }
    const Eigen::Vector3d d = laserXyzOf(target) - laserXyzOf(preparePoint);
    // Without a direction the target is not defined.
    if (!(d.norm() >= 0.1)) {
        log_e(LASER_SEARCH_TAG, "机器人%d焊缝寻位%d动态寻位相同点", robot + 1, searchNumber + 1);
        sendMsgToTeachBox(MessageRecord(MSG_LASER_SAME_POINT, robot + 1, searchNumber + 1), false);
        state = SEARCH_DYNAMIC_DONE;
        return SEARCH_IMPOSSIBLE;
    }
    finished = false;
    m_seamFound = false;
    log_d(LASER_SEARCH_TAG, "endpos:%f, %f, %f, %f, %f, %f", target[7], target[8], target[9], target[10], target[11],
          target[12]);
    SearchPoint move = target;
    // The move goes past the target by the set distance: from (0, 0, 0) to (100, 0, 0) with a
    // distance of 20 it ends at (120, 0, 0). The orientation stays the target's.
    const Eigen::Vector3d beyond = laserXyzOf(target) + d * (m_taskParam.distance / d.norm());
    move[7] = beyond.x();
    move[8] = beyond.y();
    move[9] = beyond.z();
    state = SEARCH_DYNAMIC_DONE;
    // Set here and not in the task, so the wait below cannot take a task that has not begun yet
    // for a finished one.
    m_seamCheckRunning = true;
    if (!createTask(TaskInfos::LaserSearch_SeamCheck, seamCheckEntry, this)) {
        m_seamCheckRunning = false;
        return SEARCH_IMPOSSIBLE;
    }
    double s[4];
    searchMoveSpeeds(m_taskParam.speed, s);
    // While this is set, checkSeamInfo goes on waiting for the robot to start moving.
    m_planning = true;
    const bool moved = !m_seamFound.load() ? moveAndDrain(s[0], s[1], s[2], s[3], move) : (m_planning = false, true);
    const bool found = m_seamFound.load();
    finished = true;
    for (int waited = 0; m_seamCheckRunning.load() && waited < SEAM_CHECK_END_WAIT_MS; ++waited) sleepMs(1);
    IRunHost* h = host();
    // A requested stop outranks a found seam. A failed move counts only when nothing was found,
    // because finding the seam cuts the move short itself.
    if (stopRequested.load() || (!found && (!moved || !h || h->cancelRobotTask() || h->runState().stopRequest.load())))
        return SEARCH_STOPPED;
    if (!found) return SEARCH_NOT_FOUND;
    {
        std::lock_guard<std::mutex> hold(m_resultLock);
        out = m_result;
    }
    log_d(LASER_SEARCH_TAG, "seam point= %f, %f, %f, %f, %f, %f", out[7], out[8], out[9], out[10], out[11], out[12]);
    return SEARCH_OK;
}

void LaserSearch::stopRobotNow()
{
    log_d(LASER_SEARCH_TAG, "laser dynamic search stop ******** 111");
    cutSearchMove(LASER_SEARCH_TAG);
    log_d(LASER_SEARCH_TAG, "laser dynamic search stop ********* 222");
}

// Works in two phases. First it sorts the search: five valid results in a row mean the sensor
// already sees the seam, so its end is wanted; two failed ones in a row mean the start is still
// ahead. Then, while the robot moves, it collects readings until pointIndex results confirm the
// change, works out the point and stops the robot.
void LaserSearch::checkSeamInfo()
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot + 1);
    const auto over = [&] { return finished.load() || stopRequested.load(); };
    const auto moving = [&] { return r && r->robotRunning.load(); };
    const unsigned period = static_cast<unsigned>(std::max(m_settings.timePeriod, 1));
    log_i(LASER_SEARCH_TAG, "开始动态寻位，distance=%f,speed=%f", m_taskParam.distance, m_taskParam.speed);
    m_link->setTask(m_taskParam.laserTaskId);
    sleepMs(wholeMs(delay));
    bool endSearch = false;
    bool classified = false;
    int valid = 0;
    bool lastInvalid = false;
    ReadingPacer pacer(period);
    // A retry is a reading of its own: it waits for its deadline.
    const std::function<void()> retry = [&] { pacer.awaitReading(); };
    while (!over()) {
        SeamInfo info;
        pacer.awaitReading();
        if (over()) break;
        if (getSeamInfo(info, retry)) {
            lastInvalid = false;
            if (++valid >= VALID_FOR_END_SEARCH) {
                endSearch = true;
                classified = true;
                break;
            }
        } else {
            // One failed result only restarts the count of five; the second one running decides
            // for a start. Each stands for up to three readings inside getSeamInfo.
            valid = 0;
            if (lastInvalid) {
                classified = true;
                break;
            }
            lastInvalid = true;
        }
    }
    if (classified) {
        log_i(LASER_SEARCH_TAG, "搜索类型：%s", endSearch ? "结束点" : "起始点");
        // The search move may not have reached the ring yet.
        for (int waited = 0; !moving() && m_planning.load() && !over() && waited < SEAM_CHECK_END_WAIT_MS; ++waited)
            sleepMs(1);
    }
    if (classified && moving()) {
        // Each reading with the pose it was taken at: the point is where the chosen reading
        // saw the seam, not where the robot has gone on to by the time the search decides.
        struct PosedReading {
            SeamInfo info;
            double pose[7];
        };
        std::vector<PosedReading> seen;
        const int wanted = std::max(m_taskParam.pointIndex, 1);
        int count = 0;
        bool chosen = false;
        while (!over() && moving()) {
            PosedReading reading{};
            pacer.awaitReading();
            if (over() || !moving()) break;
            const bool ok = getSeamInfo(reading.info, retry, reading.pose);
            // For an end, count is the number of failures since the last valid result, and all
            // valid ones are kept. For a start, count is the number of valid results in a row, and
            // a failure discards them.
            if (endSearch) {
                if (ok) {
                    seen.push_back(reading);
                    count = 0;
                } else {
                    ++count;
                }
            } else if (ok) {
                seen.push_back(reading);
                ++count;
            } else {
                seen.clear();
                count = 0;
            }
            if (count >= wanted && !seen.empty()) {
                chosen = true;
                break;
            }
            log_d(LASER_SEARCH_TAG, "dynamic search: count=%d", count);
        }
        if (chosen) {
            const int n = static_cast<int>(seen.size());
            log_i(LASER_SEARCH_TAG, "seamVecSize=%d, index=%d", n, wanted);
            // An end with 10 readings and wanted 3 takes index 7, the third from last; with 2
            // readings it takes index 1, the last. A start with wanted 3 takes index 2, the third.
            const int index = endSearch ? (wanted > n ? n - 1 : n - wanted) : std::min(n, wanted) - 1;
            SearchPoint q{};
            const PosedReading& chosenReading = seen[static_cast<size_t>(index)];
            // The seam ends where the sensor saw it last: the chosen reading's seam offset is
            // placed at the pose of the last valid reading. A start is where the chosen
            // reading was taken.
            const double* pose = endSearch ? seen.back().pose : chosenReading.pose;
            if (pointOfReading(chosenReading.info, pose, q)) {
                {
                    std::lock_guard<std::mutex> hold(m_resultLock);
                    m_result = q;
                }
                // Set after the result is stored, so dynamicSearch never sees the flag without a
                // point to go with it.
                m_seamFound = true;
                stopRobotNow();
            }
        }
    }
    log_i(LASER_SEARCH_TAG, "动态寻位结束");
    // Comes last: dynamicSearch and end wait for this flag, and once it is cleared the link may be
    // closed or a new search begun.
    m_seamCheckRunning = false;
}

// Runs in its own task until a stop. A failed request and a bad flag count alike, a good answer
// resets the count, and the third bad one in a row ends the job and the search.
void LaserSearch::checkError()
{
    t_inStatusTask = true;
    log_i(LASER_SEARCH_TAG, "异常检测任务开始");
    // Three times the whole seconds in timePeriod, but at least 1.51 s: 50 ms gives 0 and so 1.51
    // s, 2000 ms gives 6 s.
    const double seconds = std::max(3.0 * std::floor(m_settings.timePeriod / 1000.0), 1.51);
    const auto period = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000.0));
    int bad = 0;
    while (m_link && !stopRequested.load()) {
        SeamInfo info;
        bool ok;
        {
            // Released before end is called below, since end locks the same mutex and a std::mutex
            // must not be locked twice by one thread.
            std::lock_guard<std::mutex> hold(m_statusLock);
            ok = m_link->readSensorStatus(info);
        }
        if (ok && info.ready && info.laseron && info.temperature) {
            bad = 0;
        } else {
            if (ok)
                log_i(LASER_SEARCH_TAG, "laseron:%d,ready:%d,temperature:%d", info.laseron ? 1 : 0, info.ready ? 1 : 0,
                      info.temperature ? 1 : 0);
            if (++bad >= LASER_BAD_STATUS_LIMIT) {
                log_e(LASER_SEARCH_TAG, "传感器%d状态校验异常", searchNumber + 1);
                sendMsgToTeachBox(MessageRecord(MSG_LASER_STATUS_BAD, 0, searchNumber + 1), false);
                if (IRunHost* h = host()) h->runState().quitJob = true;
                end();
                break;
            }
        }
        StatusWake& w = statusWakeOf(this);
        std::unique_lock<std::mutex> hold(w.lock);
        w.cv.wait_for(hold, period, [&] { return stopRequested.load(); });
    }
    log_i(LASER_SEARCH_TAG, "异常检测任务结束");
    m_errorCheckRunning = false;
}

}  // namespace SeamSpace
