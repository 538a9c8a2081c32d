#include "seam/search.h"

#include <Eigen/Geometry>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_host.h"
#include "joblang/job_text.h"
#include "kinematics/joint_vector.h"
#include "kinematics/matrix_types.h"
#include "robot/drive_output.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/run_state.h"
#include "robot/stop_path_state.h"
#include "seam/seam_files.h"
#include "weld/weld.h"
#include "weld/weld_comm.h"

namespace SeamSpace {

namespace {

constexpr const char* SEARCH_TAG = "seamsearch";
constexpr int MSG_NOT_STARTED = 0x6355;
constexpr int MSG_NOT_PREPARED = 0x6356;
constexpr int MSG_SEARCH_SAME_POINT = 0x6357;
constexpr int MSG_NO_STATIC_TOUCH = 0x6372;
constexpr int SEARCH_ROBOTS = 4;
constexpr int SEARCH_NUMBERS = 99;
// How long an ended search waits for its check task to see the end.
constexpr int CHECK_END_WAIT_MS = 2000;
// How long a cut of the search move waits for a pause's stop ramp to end; the ramp takes a
// fraction of a second.
constexpr int STOP_RAMP_WAIT_MS = 5000;

void searchMessage(int code, int robot, int number)
{
    const MessageRecord r(code, robot, number);
    log_e(SEAM_TAG, "%s", r.text.c_str());
    sendMsgToTeachBox(r, false);
}

WeldCommunication* weldLink() { return Weld::get().weldComm; }

Eigen::Vector3d xyzOf(const SearchPoint& p) { return {p[7], p[8], p[9]}; }

void setXyz(SearchPoint& p, const Eigen::Vector3d& v)
{
    p[7] = v.x();
    p[8] = v.y();
    p[9] = v.z();
}

}  // namespace

// ---------------------------------------------------------------- ISearch

IRunHost* ISearch::host() const { return interp::runHost(robot + 1); }

void ISearch::setSearchParam(int table, double delaySeconds)
{
    tableId = table;
    delay = delaySeconds;
}

void ISearch::setPointName(const std::string& name)
{
    std::lock_guard<std::mutex> hold(m_nameLock);
    m_pointName = name;
}

std::string ISearch::getPointName() const
{
    std::lock_guard<std::mutex> hold(m_nameLock);
    return m_pointName;
}

void ISearch::searchMoveSpeeds(double vel, double speeds[4]) const
{
    IRunHost* h = host();
    const double jerk = h ? h->interpState().maxCartJerk.load() / 100.0 : 100.0;
    speeds[0] = vel;
    speeds[1] = 3.0 * vel;
    speeds[2] = 3.0 * vel;
    speeds[3] = vel * jerk;
}

int ISearch::prepare(int pl, int zero, double vel, double acc, double dec, double /*jerk*/, const SearchPoint& point)
{
    if (state.load() == SEARCH_IDLE) {
        searchMessage(MSG_NOT_STARTED, robot + 1, searchNumber + 1);
        return SEARCH_NOT_STARTED;
    }
    IRunHost* h = host();
    if (!h) return -1;
    log_i(SEARCH_TAG, "动态寻位准备");
    preparePoint = point;
    h->limitMoveSpeed(vel, acc, dec, 1);
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    const double r = rs.speedRatio.load();
    const double v = vel * r;
    const double a = acc * r * rs.maxCartAcc.load() / 100.0;
    const double d = dec * r * is.maxCartDec.load() / 100.0;
    const double j = v * is.maxCartJerk.load() / 100.0;
    const int rc = moveLinear(robot, pl, zero, v, a, d, j, preparePoint);
    h->blockNotMoveInstruction(0);
    // A start point never reached is no start for the search move.
    if (rc != 0 || h->cancelRobotTask() || rs.stopRequest.load()) return -1;
    state = SEARCH_PREPARED;
    return SEARCH_OK;
}

int ISearch::moveLinear(int robotIndex, int pl, int /*zero*/, double vel, double acc, double dec, double jerk,
                        const SearchPoint& point)
{
    IRunHost* h = interp::runHost(robotIndex + 1);
    if (!h) return -1;
    JobRunState& rs = h->runState();
    m_planning = true;
    if (!interp::takeMoveSlot(*h)) {
        m_planning = false;
        return -1;
    }
    if (rs.stopRequest.load()) {
        interp::giveMoveSlot(*h);
        h->sendDoneMsgNoDelay(1);
        m_planning = false;
        return -1;
    }
    if (h->cancelRobotTask()) {
        interp::giveMoveSlot(*h);
        m_planning = false;
        return -1;
    }
    log_i(SEARCH_TAG, "机器人%d动态寻位开始计算SEARCH_MOVL", robotIndex + 1);
    log_d(SEARCH_TAG, "pos:%f, %f, %f, %f, %f, %f", point[7], point[8], point[9], point[10], point[11], point[12]);
    log_d(SEARCH_TAG, "vel:%f, acc:%f, dec:%f, jerk:%f", vel, acc, dec, jerk);
    const SpeedSet first{vel, acc, dec, jerk};
    const SpeedSet orient{20.0, 50.0, 50.0, 360.0};
    int words[5];
    for (int i = 0; i < 5; ++i) words[i] = joblang::truncToInt(point[2 + i]);
    const MoveWords w = interp::moveWordsOf(words, 5);
    const int count = h->robotFacts().cartesianNum;
    const bool booked = interp::runMoveCalculation(*h, [&] {
        return h->startTeachMoveLinearTask(point.data() + 7, count, first, orient, joblang::truncToInt(point[0]),
                                           joblang::truncToInt(point[1]), w);
    });
    m_planning = false;
    if (!booked) return -1;
    rs.lastMotionType = 2;
    rs.plLevel = pl;
    rs.lastMoveShape = 1;
    rs.blendValue = vel != 0 ? (acc / vel) / (rs.maxCartAcc.load() / rs.maxCartSpeed.load()) : 0.0;
    return 0;
}

namespace {

// Where a contact finds a pause of the search move.
enum class PauseHold { None, StopRamp, Rest, RestartRamp };

const char* pauseHoldName(PauseHold h)
{
    switch (h) {
    case PauseHold::StopRamp: return "on the stop ramp";
    case PauseHold::Rest: return "at rest";
    case PauseHold::RestartRamp: return "on the restart ramp";
    case PauseHold::None: break;
    }
    return "no";
}

// The pause's stop path is calculated: only the cycle uses it from here on (flags only, no lock).
bool stopPathCalculated(Robot& robot)
{
    StopPathState& stop = robot.stopPathState();
    return stop.pauseStopRunning.load() && stop.stopPathReady.load() && !stop.stopCalcRunning.busy();
}

// Between two cycles: the pause's stop ramp runs, its first point output (the points the output
// ran on along the path while the stop path was calculated are behind).
bool stopRampRunning(Robot& robot)
{
    if (!stopPathCalculated(robot)) return false;
    const PathQueues& ramp = robot.stopPathState().stopPath;
    if (ramp.empty() || !ramp[0]) return false;
    const size_t left = ramp[0]->size();
    return left > 0 && left < static_cast<size_t>(2 * robot.halfStopCycles());
}

// The search move ends where the arm is. On the pause's stop ramp (braking) the ramp ends two
// points on and the restart path of the continue stays there; at rest the restart path keeps
// the point the arm rests at; on the restart ramp it keeps its next two points. The points of
// the current segment left after the cut become the last of them, so that the next move starts
// there. None (nothing changed) without a restart path. Between two cycles, the current segment
// cut (two points past the ramp's when braking).
PauseHold holdRestartPath(Robot& robot, bool braking)
{
    StopPathState& stop = robot.stopPathState();
    if (!stop.stopPathReady.load() || stop.restartPath.empty() || pathFrontEmpty(stop.restartPath))
        return PauseHold::None;
    const size_t whole = static_cast<size_t>(2 * robot.halfStopCycles());
    const MotionSegment& seg = robot.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(robot.readIndex())];
    const size_t from = static_cast<size_t>(robot.popNum.load());
    const size_t axes = std::min(stop.restartPath.size(), static_cast<size_t>(seg.axisCount()));
    const PauseHold hold = braking                                ? PauseHold::StopRamp
                           : stop.restartPath[0]->size() >= whole ? PauseHold::Rest
                                                                  : PauseHold::RestartRamp;
    for (size_t i = 0; i < axes; ++i) {
        const std::shared_ptr<PathQueue> restart = stop.restartPath[i];
        if (!restart || restart->empty()) continue;
        if (hold == PauseHold::StopRamp) {
            const std::shared_ptr<PathQueue> ramp = i < stop.stopPath.size() ? stop.stopPath[i] : nullptr;
            if (!ramp || ramp->empty()) continue;
            if (ramp->size() > 2) ramp->resize(2);
            restart->assign(1, ramp->back());
        } else if (hold == PauseHold::Rest) {
            // The stop path's end.
            restart->assign(1, i < stop.stopMiddle.size() ? stop.stopMiddle[i] : restart->front());
        } else if (restart->size() > 2) {
            restart->resize(2);
        }
        PointQueue& q = *seg.queues[i];
        for (size_t k = from; k < q.size(); ++k) q.set(k, restart->back());
    }
    return hold;
}

}  // namespace

void ISearch::cutSearchMove(const char* tag, bool holdOnContact)
{
    IRunHost* h = host();
    if (!h) return;
    // The move is cut in the ring only once the planner has handed it over.
    while (m_planning.load() && !h->cancelRobotTask()) sleepMs(1);
    const std::shared_ptr<Robot> r = robotOfNumber(robot + 1);
    if (!r) return;
    JobRunState& rs = h->runState();
    const StopPathState& stop = r->stopPathState();
    // A pause's stop ramp moves the output along the path while it brings the arm to rest, and
    // the continue's ramp (reStart) joins the path where the stop left it: a cut under the stop
    // ramp would end the path behind that point, and a cut reStart would leave the continue
    // nothing to resume.
    const auto stopping = [&] {
        return !rs.reStart.load() && (r->getRunState() == RUN_PAUSED || stop.pauseStopRunning.load());
    };
    // A contact does not wait for the stop ramp to run out, only for it to begin (seen between
    // two cycles): the ramp would run the arm on past the contact for as long as it brakes.
    const auto braking = [&] { return holdOnContact && !rs.reStart.load() && stopRampRunning(*r); };
    std::unique_lock<std::recursive_mutex> cycle(r->driveOutput().cycleLock, std::defer_lock);
    int waited = 0;
    for (;; ++waited) {
        if (!stopping() || h->cancelRobotTask() || stopRequested.load() || waited >= STOP_RAMP_WAIT_MS) {
            cycle.lock();
            break;
        }
        if (holdOnContact && stopPathCalculated(*r)) {
            cycle.lock();
            if (braking()) break;
            cycle.unlock();
        }
        sleepMs(1);
    }
    // Between two cycles: the current segment ends two points on and nothing follows it; the
    // next move is planned from that point. On the stop ramp, two points past the ramp's next
    // two, which the ramp passes on the path as it outputs them.
    const bool onRamp = braking();
    const size_t rampLeft = onRamp ? std::min<size_t>(2, stop.stopPath[0]->size()) : 0;
    double rows[3][14];
    const bool cut = r->cutCurrentSegment(2 + static_cast<int>(rampLeft), rows);
    // A contact ends the move where the arm is: the rest of the stop ramp, and the restart ramp of
    // the pause's continue, would run it on towards the workpiece before the return.
    const PauseHold held =
        cut && holdOnContact && (onRamp || rs.reStart.load()) ? holdRestartPath(*r, onRamp) : PauseHold::None;
    r->dropSegmentsAfterCurrent();
    const JointVector& at = r->lastPlannedPos();
    log_d(tag, "search move cut=%d held=%s at %f,%f,%f (run state %d, reStart %d, %d ms for the stop)", cut ? 1 : 0,
          pauseHoldName(held), at.size() > 0 ? at[0] : 0.0, at.size() > 1 ? at[1] : 0.0, at.size() > 2 ? at[2] : 0.0,
          r->getRunState(), rs.reStart.load() ? 1 : 0, waited);
}

bool ISearch::moveAndDrain(double vel, double acc, double dec, double jerk, const SearchPoint& point)
{
    IRunHost* h = host();
    if (!h) return false;
    const int rc = moveLinear(robot, 0, 0, vel, acc, dec, jerk, point);
    h->blockNotMoveInstruction(0);
    return rc == 0;
}

// ---------------------------------------------------------------- TouchSearch

int TouchSearch::start()
{
    finished = false;
    stopRequested = false;
    if (TouchSearchParams* params = seamObject<TouchSearchParams>(robot, searchNumber))
        m_params = params->getParamData();
    if (WeldCommunication* link = weldLink()) {
        if (!link->isSearchMode()) link->setSearchModeOn();
    }
    state = SEARCH_STARTED;
    return SEARCH_OK;
}

int TouchSearch::staticSearch(SearchPoint& /*out*/)
{
    if (state.load() != SEARCH_IDLE) {
        const MessageRecord r(MSG_NO_STATIC_TOUCH, 0, searchNumber + 1);
        log_e(SEAM_TAG, "%s", r.text.c_str());
        sendMsgToTeachBox(r, false);
        return SEARCH_IMPOSSIBLE;
    }
    searchMessage(MSG_NOT_STARTED, robot + 1, searchNumber + 1);
    return SEARCH_NOT_STARTED;
}

int TouchSearch::end()
{
    stopRequested = true;
    endCheckTask();
    if (WeldCommunication* link = weldLink()) link->setSearchModeOff();
    state = SEARCH_IDLE;
    return SEARCH_OK;
}

static void* touchCheckEntry(void* arg)
{
    static_cast<TouchSearch*>(arg)->checkTouch();
    return nullptr;
}

bool TouchSearch::startCheckTask()
{
    endCheckTask();
    m_touched = false;
    m_checkRunning = true;
    if (!createTask(TaskInfos::TouchSearch_TouchCheck, touchCheckEntry, this)) {
        m_checkRunning = false;
        return false;
    }
    return true;
}

void TouchSearch::endCheckTask()
{
    // The task ends at the next poll once finished is set; a new one never runs beside it.
    finished = true;
    for (int waited = 0; m_checkRunning.load() && waited < CHECK_END_WAIT_MS; ++waited) sleepMs(1);
    finished = false;
}

void TouchSearch::stopRobotNow()
{
    log_d(SEARCH_TAG, "touch search stop ******** 111");
    cutSearchMove(SEARCH_TAG, true);
    log_d(SEARCH_TAG, "touch search stop ******** 222");
}

void TouchSearch::checkTouch()
{
    log_i(SEARCH_TAG, "触碰检测任务开始");
    IRunHost* h = host();
    WeldCommunication* link = weldLink();
    bool stop = true;
    if (!h) {
        stop = false;
    } else if (!link) {
        log_e(SEARCH_TAG, "焊机参数获取失败");
    } else {
        const int cycle = h->runModes().controlCycleMs;
        for (;;) {
            if (!link->isSearchMode()) {
                log_e(SEARCH_TAG, "不在寻位模式");
                break;
            }
            if (link->getSearchSign()) {
                double pose[7] = {};
                h->currentPosition(1, pose);
                {
                    std::lock_guard<std::mutex> hold(m_resultLock);
                    for (int i = 0; i < 7; ++i) m_result[7 + i] = pose[i];
                    m_result[0] = 1;
                    m_result[1] = 1;
                }
                m_touched = true;
                break;
            }
            // A pause keeps the watch: the continue resumes the search move, and a contact in the
            // pause is one the move must stop at.
            if (stopRequested.load() || finished.load() || h->cancelRobotTask()) {
                stop = false;
                break;
            }
            // One poll a control cycle: the inputs change no faster, and the task runs at a
            // real-time priority.
            sleepMs(static_cast<unsigned>(cycle > 0 ? cycle : 1));
        }
    }
    if (stop) stopRobotNow();
    log_i(SEARCH_TAG, "触碰检测任务结束");
    m_checkRunning = false;
}

int TouchSearch::searchMove(const SearchPoint& target, double vel)
{
    if (!startCheckTask()) return SEARCH_IMPOSSIBLE;
    sleepMs(1);
    double s[4];
    searchMoveSpeeds(vel, s);
    bool moved = true;
    // Marked before the contact test: a contact in between then waits for the planning and
    // stops the move rather than let it run out.
    m_planning = true;
    if (!m_touched.load())
        moved = moveAndDrain(s[0], s[1], s[2], s[3], target);
    else
        m_planning = false;
    const bool touched = m_touched.load();
    endCheckTask();
    IRunHost* h = host();
    if (stopRequested.load() ||
        (!touched && (!moved || !h || h->cancelRobotTask() || h->runState().stopRequest.load())))
        return SEARCH_STOPPED;
    if (!touched) {
        log_i(SEAM_TAG, "动态寻位失败");
        return SEARCH_NOT_FOUND;
    }
    return SEARCH_OK;
}

int TouchSearch::returnMove(const SearchPoint& target, double vel)
{
    double s[4];
    searchMoveSpeeds(vel, s);
    const bool moved = moveAndDrain(s[0], s[1], s[2], s[3], target);
    if (stopRequested.load() || !moved) return SEARCH_STOPPED;
    return SEARCH_OK;
}

int TouchSearch::dynamicSearch(const SearchPoint& target, SearchPoint& out)
{
    if (state.load() != SEARCH_PREPARED) {
        searchMessage(MSG_NOT_PREPARED, robot + 1, searchNumber + 1);
        return SEARCH_NOT_PREPARED;
    }
    if (!weldLink() || !host()) {
        log_e(SEARCH_TAG, "焊机参数获取失败");
        state = SEARCH_DYNAMIC_DONE;
        return SEARCH_IMPOSSIBLE;
    }
    log_i(SEARCH_TAG, "焊丝电弧寻位：动态一次寻位开始");
    const Eigen::Vector3d d = xyzOf(target) - xyzOf(preparePoint);
    if (!(d.norm() >= 0.1)) {
        log_e(SEARCH_TAG, "机器人%d焊缝寻位%d动态寻位相同点", robot + 1, searchNumber + 1);
        const MessageRecord r(MSG_SEARCH_SAME_POINT, robot + 1, searchNumber + 1);
        sendMsgToTeachBox(r, false);
        state = SEARCH_DYNAMIC_DONE;
        return SEARCH_IMPOSSIBLE;
    }
    const Eigen::Vector3d u = d / d.norm();
    SearchPoint move = target;
    setXyz(move, xyzOf(target) + u * m_params.distance);
    // Each search needs a prepare of its own.
    state = SEARCH_DYNAMIC_DONE;
    int rc = searchMove(move, m_params.vel);
    if (rc != SEARCH_OK) return rc;
    SearchPoint touch;
    {
        std::lock_guard<std::mutex> hold(m_resultLock);
        touch = m_result;
    }
    SearchPoint back = touch;
    if (m_params.autoReturn) {
        log_i(SEARCH_TAG, "焊丝电弧寻位：动态一次寻位自动返回");
        SearchPoint r = target;
        setXyz(r, xyzOf(touch) - u * m_params.autoDistance);
        rc = returnMove(r, m_params.autoVel);
        if (rc != SEARCH_OK) return rc;
        back = r;
    }
    SearchPoint q = touch;
    if (!m_params.secondSwitchon) {
        log_d(SEARCH_TAG, "touched pos1= %f, %f, %f, %f, %f, %f", q[7], q[8], q[9], q[10], q[11], q[12]);
    } else {
        log_i(SEARCH_TAG, "焊丝电弧寻位：动态二次寻位开始");
        SearchPoint second = target;
        setXyz(second, xyzOf(back) + u * m_params.secondDistance);
        rc = searchMove(second, m_params.secondVel);
        if (rc != SEARCH_OK) return rc;
        {
            std::lock_guard<std::mutex> hold(m_resultLock);
            q = m_result;
        }
        if (m_params.secondAutoReturn) {
            log_i(SEARCH_TAG, "焊丝电弧寻位：动态二次寻位自动返回");
            SearchPoint r = target;
            setXyz(r, xyzOf(q) - u * m_params.secondAutoDistance);
            rc = returnMove(r, m_params.secondAutoVel);
            if (rc != SEARCH_OK) return rc;
        }
        log_d(SEARCH_TAG, "touched pos2= %f, %f, %f, %f, %f, %f", q[7], q[8], q[9], q[10], q[11], q[12]);
    }
    const double orientation[3] = {q[10], q[11], q[12]};
    saveTouchMovVector(getPointName(), orientation);
    if (m_params.isChangePose) {
        IRunHost* h = host();
        Matrix4 m = Matrix4::Identity();
        double pose[6] = {q[7], q[8], q[9], q[10], q[11], q[12]};
        h->poseToMatrix(pose, m.data());
        // The host's matrices are row-major.
        Matrix4 t = m.transpose();
        const Eigen::Vector3d x = t.block<3, 1>(0, 0), y = t.block<3, 1>(0, 1);
        t.block<3, 1>(0, 0) = y.cross(u).normalized();
        t.block<3, 1>(0, 1) = u.cross(x).normalized();
        t.block<3, 1>(0, 2) = u;
        const Matrix4 rowMajor = t.transpose();
        h->matrixToPose(rowMajor.data(), pose);
        log_d(SEARCH_TAG, "compen=%f, vecZ=%f, %f, %f", m_params.compensation, u.x(), u.y(), u.z());
        const Eigen::Vector3d p = Eigen::Vector3d(pose[0], pose[1], pose[2]) + u * m_params.compensation;
        q[7] = p.x();
        q[8] = p.y();
        q[9] = p.z();
        q[10] = pose[3];
        q[11] = pose[4];
        q[12] = pose[5];
        log_d(SEARCH_TAG, "touched outputpos= %f, %f, %f, %f, %f, %f", q[7], q[8], q[9], q[10], q[11], q[12]);
    }
    out = q;
    return SEARCH_OK;
}

// ---------------------------------------------------------------- SeamSearch

ISearch* SeamSearch::selectSearch(int type, bool set)
{
    if (set) {
        if (type == 2) m_active = &m_touch;
        if (type == 1) m_active = &m_laser;
        if (type == 0 || type == 3) m_active = nullptr;
    }
    return m_active.load();
}

SeamSearch* seamSearchOf(int robot, int number)
{
    if (robot < 0 || robot >= SEARCH_ROBOTS || number < 0 || number >= SEARCH_NUMBERS) return nullptr;
    static auto* const lock = new std::mutex;
    static auto* const table = new std::array<SeamSearch*, SEARCH_ROBOTS * SEARCH_NUMBERS>{};
    std::lock_guard<std::mutex> hold(*lock);
    SeamSearch*& slot = (*table)[static_cast<size_t>(robot * SEARCH_NUMBERS + number)];
    if (!slot) slot = new SeamSearch(robot, number);
    return slot;
}

}  // namespace SeamSpace
