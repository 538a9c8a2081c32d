// Plan side of the stop path of a pause or a quick stop: three points of the planned path
// ahead of the robot, two quintic polynomials per axis through them (into the rest point,
// and from it back to path speed), calculated in a task while the cycle outputs ten more
// points; and the output of one stop-path point for the cycle side (motion/stop_path_output).
#include <algorithm>
#include <thread>

#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/follow_state.h"
#include "robot/job_link.h"
#include "robot/launch_gate.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "robot/stop_path_state.h"

namespace {

// Value `index` of axis i of a slot; the last one when the slot is shorter (the callers
// have checked the buffered count, this only keeps a racing planner from causing a wild
// read).
double slotValue(const MotionSegment& seg, int i, size_t index)
{
    if (i >= seg.axisCount()) return 0.0;
    const PointQueue& q = *seg.queues[static_cast<size_t>(i)];
    const size_t n = q.size();
    if (n == 0) return 0.0;
    return q.at(index < n ? index : n - 1);
}

void logSix(const char* format, int robot, const StopPathState::AxisValues& v)
{
    log_i("robot", format, robot, v[0], v[1], v[2], v[3], v[4], v[5]);
}

struct RobotTaskArgs {
    Robot* robot;  // compared with the table's robot, used only through it
    int number;
    std::shared_ptr<StopPathState> state;
    void (*body)(Robot&, int);
    int value;
    std::atomic<int> StopPathState::*counter;  // null for a task in a slot
    TaskSlot StopPathState::*slot;
};

void* robotTaskEntry(void* arg)
{
    std::unique_ptr<RobotTaskArgs> a(static_cast<RobotTaskArgs*>(arg));
    const std::shared_ptr<Robot> robot = robotOfNumber(a->number);
    if (robot.get() == a->robot)
        a->body(*robot, a->value);
    else
        log_w("robot", "robot%d task ended: the robot is not in the robot table", a->number);
    if (a->counter)
        ((*a->state).*(a->counter)).fetch_sub(1, std::memory_order_acq_rel);
    else
        ((*a->state).*(a->slot)).release();
    return nullptr;
}

void suddenlyCalculateBody(Robot& robot, int) { robot.stopPathState().suddenlyCalculate(); }

const StopPathState::RobotTaskStart stopPathCalcStart{&TaskInfos::Suddenly_Calculate, suddenlyCalculateBody, nullptr,
                                                      &StopPathState::stopCalcRunning,
                                                      "robot%d suddenlyCalculate not started"};

void serveRobotTaskStart(void* target, const void* detail, int value)
{
    static_cast<StopPathState*>(target)->createRobotTask(*static_cast<const StopPathState::RobotTaskStart*>(detail),
                                                         value);
}

void giveBack(StopPathState& s, const StopPathState::RobotTaskStart& start)
{
    if (start.slot)
        (s.*start.slot).release();
    else
        (s.*start.counter).fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace

bool StopPathState::startRobotTask(const RobotTaskStart& start, int value)
{
    bool held = true;
    if (start.slot)
        held = (this->*start.slot).tryTake();
    else
        (this->*start.counter).fetch_add(1, std::memory_order_acq_rel);
    if (held) {
        if (postCycleRequest(serveRobotTaskStart, this, &start, value)) return true;
        giveBack(*this, start);
    }
    cycle_log_e("robot", start.failText, m_robot.robotNum());
    return false;
}

void StopPathState::createRobotTask(const RobotTaskStart& start, int value)
{
    auto* args = new RobotTaskArgs{&m_robot, m_robot.robotNum(), shared_from_this(), start.body,
                                   value,    start.counter,      start.slot};
    TaskInfo info = *start.record;
    info.name += m_robot.name();
    if (createTask(info, robotTaskEntry, args)) return;
    delete args;
    giveBack(*this, start);
    log_e("robot", start.failText, m_robot.robotNum());
}

// --- Path queues ---

void resetPathQueues(PathQueues& q, int n)
{
    PathQueues fresh;
    fresh.reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) fresh.push_back(std::make_shared<PathQueue>());
    q.swap(fresh);
}

bool pathFrontEmpty(const PathQueues& q) { return q.empty() || !q[0] || q[0]->empty(); }

bool StopPathState::get_target_from_sequence_front(int n, const PathQueues& q, double out[])
{
    Robot& robot = m_robot;
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (k >= q.size() || !q[k] || q[k]->empty()) {
            robot.setStableJointStale();
            robot.robotRunning.store(false);
            robot.MotionState.store(MOTION_NONE);
            cycle_log_a("robot", "  %dst robot error, now exit=%d\n\n", robot.robotNum(), i);
            return false;
        }
        out[i] = q[k]->front();
    }
    return true;
}

void popPathFronts(PathQueues& q, int n)
{
    for (int i = 0; i < n && static_cast<size_t>(i) < q.size(); ++i) {
        PathQueue* p = q[static_cast<size_t>(i)].get();
        if (p && !p->empty()) p->pop_front();
    }
}

int StopPathState::readSlotPointAxes() const
{
    Robot& robot = m_robot;
    const MotionSegment& seg = robot.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(robot.readIndex())];
    return seg.axisCount() == robot.robotAxisNum() ? robot.robotAxisNum() : robot.totalAxisNum();
}

namespace {

// Segment end of a path advance: the slot goes back to the planner and its line is
// reported done. A slot a planner is still growing is not ended.
void finishSlotIfDone(Robot& robot)
{
    const int filled = robot.semValue(semAglSeqPtrInfo);
    const int r = robot.readIndex();
    const MotionSegment& seg = robot.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(r)];
    const int sum = static_cast<int>(seg.length());
    if (filled <= 0 || sum == 0 || robot.popNum.load() < sum) return;
    if (robot.writeIndex() == r && filled < SEGMENT_RING_SIZE) return;
    const int left = robot.finishReadSlot();
    if (IRobotJob* job = robot.jobLink()) job->sendDoneMsgNoDelay(1);
    const MotionSegment& next = robot.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(robot.readIndex())];
    robot.sumNum.store(left > 0 ? static_cast<int>(next.length()) : 0);
}

}  // namespace

void StopPathState::advancePlannedPath(int count)
{
    Robot& robot = m_robot;
    int passed = 0;
    for (int k = 0; k < count; ++k) {
        finishSlotIfDone(robot);
        const MotionSegment& seg = robot.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(robot.readIndex())];
        if (robot.semValue(semAglSeqPtrInfo) <= 0 || robot.popNum.load() >= static_cast<int>(seg.length())) break;
        robot.popNum.fetch_add(1);
        ++passed;
        finishSlotIfDone(robot);
    }
    // The weld record keeps up with the planned path.
    robot.weldTrackPassed(passed);
}

// --- Stop points, stop-path task, stop-path output, reset ---

std::shared_ptr<StopPathState> Robot::createStopPathState(Robot& robot)
{
    return std::make_shared<StopPathState>(robot);
}

bool StopPathState::prepareStopPoints(int axisCount)
{
    StopPathState& s = *this;
    const int a = m_robot.halfStopCycles();
    const size_t needed = static_cast<size_t>(2 * a + 11);
    const int filled = m_robot.semValue(semAglSeqPtrInfo);
    const int r = m_robot.readIndex();
    const size_t pop = static_cast<size_t>(std::max(m_robot.popNum.load(), 0));
    const auto& ring = m_robot.segmentRing().Snap_AglSeqPtr;
    const int n = std::min(axisCount, DRIVE_OUTPUT_MAX_AXES);
    // The buffered path from the robot on: the rest of the read slot, then the next two. Only
    // points that every axis of their slot holds count: a planner fills a counted slot queue
    // by queue, and the first queue's length ran ahead of the others, whose missing values
    // made the stop start at 0 on those axes while the arm stood elsewhere. A slot still
    // growing ends the path, as its later points are not there to be followed.
    struct Span {
        const MotionSegment* seg;
        size_t first;
        size_t count;
    };
    std::array<Span, 3> spans{};
    size_t spanCount = 0;
    size_t total = 0;
    for (int k = 0; k < 3 && k < filled && total < needed; ++k) {
        const MotionSegment& seg = ring[static_cast<size_t>(nextRingSlot(r, k))];
        if (seg.axisCount() < n) break;
        const size_t readable = seg.readableLength();
        const size_t first = k == 0 ? pop : 0;
        const size_t count = readable > first ? readable - first : 0;
        spans[spanCount++] = Span{&seg, first, count};
        total += count;
        if (readable < seg.length()) break;
    }
    if (total < needed) return false;
    auto P = [&](int k, int i) {
        size_t at = static_cast<size_t>(k);
        for (size_t j = 0; j < spanCount; ++j) {
            if (at < spans[j].count) return slotValue(*spans[j].seg, i, spans[j].first + at);
            at -= spans[j].count;
        }
        return 0.0;  // not reached: total covers every offset taken below
    };
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        s.stopStart[k] = P(9, i);
        s.stopMiddle[k] = P(a + 9, i);
        s.stopEnd[k] = P(2 * a + 9, i);
        s.vel_stop[k] = P(9, i) - P(8, i);
        s.vel_start[k] = P(2 * a + 10, i) - P(2 * a + 9, i);
    }
    s.stopAxisCount = n;
    return true;
}

bool StopPathState::startStopPathCalc()
{
    StopPathState& s = *this;
    // The task writes the path queues: a second one at the same time would mix two paths.
    if (s.stopCalcRunning.busy()) return false;
    // Not yet planned far enough: the cycle asks again while the plan is written.
    if (!prepareStopPoints(m_robot.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(m_robot.readIndex())].axisCount()))
        return false;
    DriveOutputState& d = m_robot.driveOutput();
    // A following external axis ramps down beside the stop path.
    if (m_robot.followState().followRunning.load()) {
        m_robot.followState().followDecelRequest.store(true);
        m_robot.giveSemFollow();
    }
    d.stopPathArmed.store(false);
    d.stopPathLate.store(false);
    d.pausePointCount = 0;
    s.stopPathReady.store(false, std::memory_order_release);
    return startRobotTask(stopPathCalcStart, 0);
}

void StopPathState::suddenlyCalculate()
{
    Robot& robot = m_robot;
    StopPathState& s = *this;
    DriveOutputState& d = robot.driveOutput();
    const int n = s.stopAxisCount;
    const int T = 2 * robot.halfStopCycles();
    launchgate::at(robot, launchgate::Step::StopPath);
    resetPathQueues(s.stopPath, std::max(robot.totalAxisNum(), n));
    resetPathQueues(s.restartPath, std::max(robot.totalAxisNum(), n));
    // The stop path follows the seam as the cycle would have output it.
    robot.applySeamTrackCorrection(s.stopStart.data());
    robot.applySeamTrackCorrection(s.stopMiddle.data());
    robot.applySeamTrackCorrection(s.stopEnd.data());

    const int num = robot.robotNum();
    logSix("机器人%d的Sta=%f,%f,%f,%f,%f,%f", num, s.stopStart);
    logSix("机器人%d的Mid=%f,%f,%f,%f,%f,%f", num, s.stopMiddle);
    logSix("机器人%d的End=%f,%f,%f,%f,%f,%f", num, s.stopEnd);
    logSix("机器人%d的vel_stop=%f,%f,%f,%f,%f,%f", num, s.vel_stop);
    logSix("机器人%d的vel_start=%f,%f,%f,%f,%f,%f", num, s.vel_start);

    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        InterpMath::calcQuinticPoly(s.stopStart[k], s.stopMiddle[k], s.vel_stop[k], 0.0, 0.0, 0.0, T, s.stopPoly[k]);
        InterpMath::calcQuinticPoly(s.stopMiddle[k], s.stopEnd[k], 0.0, s.vel_start[k], 0.0, 0.0, T, s.restartPoly[k]);
        PathQueue& stop = *s.stopPath[k];
        PathQueue& restart = *s.restartPath[k];
        for (int t = 1; t <= T; ++t) {
            double p = 0.0;
            InterpMath::evalQuinticPoly(t, s.stopPoly[k], &p, nullptr, nullptr, nullptr);
            stop.push_back(t == T ? s.stopMiddle[k] : p);
            InterpMath::evalQuinticPoly(t, s.restartPoly[k], &p, nullptr, nullptr, nullptr);
            restart.push_back(t == T ? s.stopEnd[k] : p);
        }
    }
    log_i("robot", "机器人%d停止段计算结束=%d,%d", num, static_cast<int>(s.stopPath[0]->size()),
          static_cast<int>(s.restartPath[0]->size()));

    // A quick stop ramps the robot out instead of taking the stop path: the planned path
    // moves on to the end point, so that a resume joins it through the restart path. The
    // cycle that started the stop still outputs (and counts) one point before its ramp
    // begins; the path is moved only after that, or the two would advance it at once.
    for (int k = 0; k < 1000 && d.stopKind.load() == 2 && d.rampStep.load() < 2; ++k) sleepMs(1);
    if (d.quickStopActive.load() == 1 && d.stopKind.load() == 2) {
        advancePlannedPath(T + 11);
        log_i("robot", "robot%d quick_stop suddenlyStop empty", num);
        if (IRobotJob* job = robot.jobLink()) job->mutableJobRunState().reStart.store(true);
    }
    s.stopPathReady.store(true, std::memory_order_release);
}

void StopPathState::outputStopPath()
{
    StopPathState& s = *this;
    // In use before ready is read, as the reset clears ready before it looks at in use: one of
    // the two always sees the other.
    s.stopPathInUse.store(true);
    struct InUse {
        std::atomic<bool>& flag;
        ~InUse() { flag.store(false); }
    } inUse{s.stopPathInUse};
    if (!s.stopPathReady.load() || pathFrontEmpty(s.stopPath)) return;
    finishSlotIfDone(m_robot);
    const int n = readSlotPointAxes();
    const int robotAxes = m_robot.robotAxisNum();
    DriveOutputState& d = m_robot.driveOutput();
    double point[DRIVE_OUTPUT_MAX_AXES];
    if (get_target_from_sequence_front(n, s.stopPath, point)) {
        if (jobRunStatus(m_robot) != 0) d.recordBreakPos(point, n != robotAxes);
        d.setCycleTargetFor(point, n);
        popPathFronts(s.stopPath, n);
    } else {
        d.rampOutRequest.store(true);
    }
    advancePlannedPath(1);
    if (pathFrontEmpty(s.stopPath)) {
        s.pauseStopRunning.store(false);
        if (IRobotJob* job = m_robot.jobLink()) job->mutableJobRunState().reStart.store(true);
        // The pause's rest, where the restart path begins.
        cycle_log_i("robot", "机器人%d停止段输出结束pointNum=%d", m_robot.robotNum(), m_robot.popNum.load());
    }
}

void StopPathState::resetStopPaths()
{
    StopPathState& s = *this;
    DriveOutputState& d = m_robot.driveOutput();
    d.stopPathArmed.store(true);
    d.stopPathLate.store(false);
    d.continueStopArmed.store(true);
    d.pausePointCount = 0;
    s.continuePausePointCount = 0;
    s.pauseStopRunning.store(false);
    // A continue stop path left from an aborted continue run would otherwise be the first
    // part of the next one (its task appends).
    s.continueStopRunning.store(false);
    s.continueRestartPending.store(false);
    // A task still calculating owns the queues until it returns.
    if (s.stopCalcRunning.busy()) return;
    s.stopPathReady.store(false);
    s.continueStopReady.store(false);
    // A cycle pass that saw the path ready ends within microseconds.
    for (int k = 0; k < 100000 && s.stopPathInUse.load(); ++k) std::this_thread::yield();
    resetPathQueues(s.stopPath, m_robot.totalAxisNum());
    resetPathQueues(s.restartPath, m_robot.totalAxisNum());
    resetPathQueues(s.continueStopPath, 0);
    resetPathQueues(s.continueRestartPath, 0);
}
