#include "robot/robot.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/sem.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "robot/job_link.h"
#include "robot/launch_gate.h"
#include "robot/robot_config_file.h"

namespace {

// Fifth-order polynomial over [0, T] from p0 (velocity v0) to p1 at rest, zero accelerations.
void calcQuinticPoly(double p0, double p1, double v0, double T, double c[6])
{
    const double h = p1 - p0;
    const double T2 = T * T, T3 = T2 * T, T4 = T3 * T, T5 = T4 * T;
    c[0] = p0;
    c[1] = v0;
    c[2] = 0.0;
    c[3] = (20.0 * h - 12.0 * v0 * T) / (2.0 * T3);
    c[4] = (-30.0 * h + 16.0 * v0 * T) / (2.0 * T4);
    c[5] = (12.0 * h - 6.0 * v0 * T) / (2.0 * T5);
}

double evalQuinticPoly(const double c[6], double t)
{
    return c[0] + t * (c[1] + t * (c[2] + t * (c[3] + t * (c[4] + t * c[5]))));
}

}  // namespace

// --- Ring queries ---

int Robot::getCurSegmentRemainPointNum() const
{
    if (!robotRunning.load()) return 0;
    // A full ring has its write index back at the read index as well.
    if (readIndex() == writeIndex() && ringCount() < SEGMENT_RING_SIZE) return -1;
    return sumNum.load() - popNum.load();
}

int Robot::getMotionSegmentCount() const { return ringCount(); }

void Robot::waitForQueuedMotion()
{
    // No progress: the cycle may sit at the end of a slot it cannot finish, or the running
    // flag may outlive a ring that a clear has emptied.
    int lastRead = -1, lastPop = -1, still = 0;
    for (;;) {
        if (!robotRunning.load() || semValue(semAglSeqPtrInfo) == 0) return;
        const RobotModel* m = model();
        if (cancelRobotTask.load() || (m && m->stopPlanFlag())) return;
        const int ri = readIndex(), pop = popNum.load();
        still = (ri == lastRead && pop == lastPop) ? still + 1 : 0;
        if (still >= 5) return;
        lastRead = ri;
        lastPop = pop;
        usleep(100 * 1000);
    }
}

void Robot::refreshBuffered(int c, unsigned& cur, unsigned& next, unsigned& next2)
{
    const int r = readIndex();
    // By the read slot's own length, not the cycle's last count of it: a plan committed since
    // that count (a move's launch from rest, which the cycle counts at its next pass) had no
    // points left, and a pause then ran the whole move out.
    const int length = c >= 1 ? static_cast<int>(m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(r)].length()) : 0;
    const int rest = (c >= 1 ? length : sumNum.load()) - popNum.load();
    cur = rest > 0 ? static_cast<unsigned>(rest) : 0u;
    next = c >= 2 ? static_cast<unsigned>(m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(nextRingSlot(r))].length())
                  : 0u;
    next2 = c >= 3
                ? static_cast<unsigned>(m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(nextRingSlot(r, 2))].length())
                : 0u;
    if (c <= 0) cur = 0;
    bufferedCur.store(cur);
    bufferedNext.store(next);
    bufferedNext2.store(next2);
}

unsigned Robot::getBufferedPointNum()
{
    unsigned cur, next, next2;
    refreshBuffered(ringCount(), cur, next, next2);
    return cur + next + next2;
}

bool Robot::checkBufferedPointsOverLimit(bool over)
{
    const int c = ringCount();
    getBufferedPointNum();
    if (c < 2) return false;
    unsigned total = bufferedCur.load();
    if (c >= 3) total += bufferedNext.load();
    if (c >= 4) total += bufferedNext2.load();
    int pl = 0;
    double v = 1.0;
    if (its_RobotJob) {
        pl = its_RobotJob->jobRunState().plLevel;
        v = its_RobotJob->jobRunState().speedRatio;
    }
    const double limit = 2.0 * m_halfStopCycles + 11.0 +
                         static_cast<double>(pl) * m_stopCycles * m_lookAheadFactor / (v != 0.0 ? v : 1.0);
    return over ? total > limit : total < limit;
}

bool Robot::enoughPointsForStop()
{
    const int c = ringCount();
    const long L = 2L * m_halfStopCycles + 11;
    if (c <= 0) return false;
    if (c == 1) return true;
    unsigned cur, next, next2;
    refreshBuffered(c, cur, next, next2);
    if (static_cast<long>(cur) >= L) return true;
    const int r = readIndex();
    const auto& ring = m_segmentRing.Snap_AglSeqPtr;
    const int q = ring[static_cast<size_t>(r)].axisCount();
    if (ring[static_cast<size_t>(nextRingSlot(r))].axisCount() != q) return false;
    if (static_cast<long>(cur + next) >= L) return true;
    if (c == 2) return false;
    return ring[static_cast<size_t>(nextRingSlot(r, 2))].axisCount() == q && static_cast<long>(cur + next + next2) >= L;
}

bool Robot::planInProgress() const
{
    const int c = ringCount();
    const int w = writeIndex();
    const int r = readIndex();
    // Committed slots lie from the read index up to the write index; all six when they meet
    // with six counted.
    const int committed =
        w == r && c >= SEGMENT_RING_SIZE ? SEGMENT_RING_SIZE : (w - r + SEGMENT_RING_SIZE) % SEGMENT_RING_SIZE;
    return c > committed;
}

bool Robot::getNextPlannedPoint(JointVector& out) const
{
    // A planner hands a slot over joint by joint while the cycle already outputs it, and the
    // cycle outputs a point only once every joint has it: until then the arm holds, and a joint
    // not yet handed over would read as 0, or as a point of another index.
    const MotionSegment& seg = m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(readIndex())];
    const size_t p = static_cast<size_t>(popNum.load());
    const int axes = std::min({m_robotAxisNum, seg.axisCount(), out.size()});
    size_t least = SIZE_MAX;
    size_t most = 0;
    for (int i = 0; i < axes; ++i) {
        const size_t n = seg.queues[static_cast<size_t>(i)]->size();
        least = std::min(least, n);
        most = std::max(most, n);
    }
    if (axes <= 0 || least == 0 || (least <= p && least != most)) return false;
    // At the end of a slot handed over whole: its last point.
    const size_t at = p < least ? p : least - 1;
    for (int i = 0; i < axes; ++i) out[i] = seg.queues[static_cast<size_t>(i)]->at(at);
    return true;
}

int Robot::getRestRunPosTimeMS()
{
    const int c = ringCount();
    semInformation.store(c);
    long points = 0;
    const bool welding = its_RobotJob && its_RobotJob->jobRunState().arcOn;
    if (robotRunning.load() && !welding && c >= 1) {
        points = sumNum.load() - popNum.load();
        const int r = readIndex();
        for (int k = 1; k < c; ++k)
            points += static_cast<long>(m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(nextRingSlot(r, k))].length());
    }
    log_i("robot", "机器人%d当前剩余运动点数为%ld", m_robotNum, points);
    return static_cast<int>(points * m_cycleMs);
}

void Robot::getLastPlannedPos(double* out, bool cartesian, bool planned)
{
    JointVector j;
    if (planned)
        j = m_lastPlannedPos;
    else
        getActualJointPos(j);
    JointVector values(m_cartesianNum, 0.0);
    if (cartesian && m_modelProxy) {
        JointVector rad(j.size(), 0.0);
        for (int i = 0; i < j.size(); ++i) rad[i] = degToRad(j[i]);
        // The model fills only a pose of the Cartesian size.
        JointVector pose(m_cartesianNum, 0.0);
        m_modelProxy->calcForwardKin(rad, pose);
        for (int i = 0; i < m_cartesianNum && i < pose.size(); ++i) values[i] = pose[i];
    } else {
        for (int i = 0; i < m_robotAxisNum && i < m_cartesianNum && i < j.size(); ++i) values[i] = j[i];
    }
    for (int i = 0; i < m_cartesianNum; ++i) out[i] = values[i];
}

void Robot::getStableJointPos(JointVector& out, double tolerance)
{
    if (!settledJointStale.load()) {
        out = m_stableJointPos.snapshot();
        return;
    }
    JointVector a;
    for (;;) {
        getActualJointPos(a);
        usleep(25000);
        getActualJointPos(out);
        bool settled = true;
        for (int i = 0; i < m_robotAxisNum; ++i)
            if (!(std::fabs(a[i] - out[i]) < tolerance)) settled = false;
        if (settled) break;
    }
    m_stableJointPos.assign(out);
    settledJointStale.store(false);
}

void Robot::getStableSyncPos(JointVector& out, double tolerance)
{
    if (!settledSyncStale.load()) {
        out = m_stableSyncPos.snapshot();
        return;
    }
    // Sized to the external axes, so that the reading keeps that size.
    JointVector a(m_externalAxisNum, 0.0);
    out = JointVector(m_externalAxisNum, 0.0);
    for (;;) {
        getExternalJointPos(a);
        usleep(100000);
        getExternalJointPos(out);
        bool settled = true;
        for (int i = 0; i < m_externalAxisNum; ++i)
            if (!(std::fabs(a[i] - out[i]) < tolerance)) settled = false;
        if (settled) break;
    }
    m_stableSyncPos.assign(out);
    settledSyncStale.store(false);
}

// --- Ring: planner side ---

void Robot::setRunStateRunning()
{
    // A plan that began before the job's clear moves nothing: it must not set a robot running
    // that the clear stopped, or that a power-off after the clear (a stop's servo-off, the
    // orderly exit's) left off.
    if (m_planClears.load() != m_clears.load()) return;
    const JobRunState* job = its_RobotJob ? &its_RobotJob->jobRunState() : nullptr;
    const bool plainRun = !job || job->speedAdjustType == 0;
    const bool noStop = !job || !job->stopRequest;
    if (job && !noStop && job->programRunStatus.load() == JOB_PAUSED) {
        // A pause taken while this motion was being planned holds it: a stopped robot takes
        // the motion as a paused one, which the cycle brings to rest and a continue runs, and
        // a paused one stays paused. Set running here, the arm ran the whole move under the
        // paused status the pendant was shown.
        int stopped = RUN_STOPPED;
        if (plainRun && Robot_Group_State.compare_exchange_strong(stopped, RUN_PAUSED)) {
            MotionState.store(MOTION_PLANNED);
            startMark.store(true);
        }
        return;
    }
    if ((restartMark.load() && plainRun) || (noStop && Robot_Group_State.load() == RUN_STOPPED)) {
        Robot_Group_State.store(RUN_RUNNING);
        MotionState.store(MOTION_PLANNED);
        startMark.store(true);
    }
}

void Robot::addQueuedMotion()
{
    if (ringCount() < SEGMENT_RING_SIZE) sem_post(&m_ringSems[semAglSeqPtrInfo]);
}

MotionSegment& Robot::beginPlannedSegment() { return beginPlannedSegmentOf(m_robotAxisNum); }

MotionSegment& Robot::beginPlannedSyncSegment() { return beginPlannedSegmentOf(m_robotAxisNum + m_externalAxisNum); }

MotionSegment& Robot::beginPlannedSegmentOf(int axes)
{
    const int w = writeIndex();
    // The slot still holds the points of its previous round; it is emptied before it is
    // counted, so the cycle never sees stale points. In place: queries may read its length.
    MotionSegment& seg = m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(w)];
    // Queues the planner leaves empty would end the slot before its first point, and a slot
    // of every axis takes the follow axis from the follow output.
    if (seg.axisCount() == axes) {
        for (const PointQueuePtr& q : seg.queues) q->clear();
    } else {
        seg.reset(axes);
    }
    addQueuedMotion();
    // The cycle may have ended the previous motion between the planner's run-state request
    // and this count; asking again once counted closes that gap.
    setRunStateRunning();
    launchgate::at(*this, launchgate::Step::Counted);
    return seg;
}

bool Robot::commitPlannedSegment()
{
    launchgate::at(*this, launchgate::Step::Planned);
    const int w = writeIndex();
    MotionSegment& seg = m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(w)];
    if (m_planClears.load() != m_clears.load()) {
        launchgate::abandon(*this);
        log_i("robotCacl", "robot%d plan ended after the job was cleared: not output", m_robotNum);
        // Emptied in place: the cycle may hold this slot's queues when the ring was empty.
        for (const PointQueuePtr& q : seg.queues) q->clear();
        sem_trywait(&m_ringSems[semAglSeqPtrInfo]);
        return false;
    }
    for (int i = 0; i < m_robotAxisNum && i < seg.axisCount(); ++i)
        if (!seg.queues[static_cast<size_t>(i)]->empty())
            m_lastPlannedPos[i] = seg.queues[static_cast<size_t>(i)]->back();
    for (int i = 0; i < m_externalAxisNum && m_robotAxisNum + i < seg.axisCount(); ++i) {
        const PointQueue& q = *seg.queues[static_cast<size_t>(m_robotAxisNum + i)];
        if (!q.empty() && i < m_lastPlannedSyncPos.size()) m_lastPlannedSyncPos[i] = q.back();
    }
    m_writeIndex.store(nextRingSlot(w), std::memory_order_release);
    // The cycle may have ended the motion between this planner's run-state request and its
    // counting of the slot (it saw an empty ring); ask again, or the slot is never output.
    setRunStateRunning();
    robotRunning.store(true);
    restartMark.store(false);
    launchgate::at(*this, launchgate::Step::Committed);
    launchgate::at(*this, launchgate::Step::FirstCycle);
    return true;
}

void Robot::wrongStop()
{
    const int w = writeIndex();
    MotionSegment& seg = m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(w)];
    const size_t len = seg.length();
    const int c = ringCount();
    log_i("robotCacl", "robot%d 1111semAglSeqPtrInfo=%d\n", m_robotNum, c);
    const int N = m_halfStopCycles;
    if (c < 2 && len >= static_cast<size_t>(4 * N)) {
        m_rampCoeffs.assign(static_cast<size_t>(seg.axisCount()) * 6, 0.0);
        const size_t keep = static_cast<size_t>(popNum.load()) + static_cast<size_t>(N) + 10;
        for (int i = 0; i < seg.axisCount(); ++i) {
            PointQueue& q = *seg.queues[static_cast<size_t>(i)];
            if (q.size() > keep) q.truncate(keep);
            const size_t L = q.size();
            if (L < static_cast<size_t>(N) + 1) continue;
            const double p0 = q.at(L - static_cast<size_t>(N));
            const double p1 = q.at(L - 1);
            const double v0 = p0 - q.at(L - static_cast<size_t>(N) - 1);
            q.truncate(L - static_cast<size_t>(N));
            double* coeff = &m_rampCoeffs[static_cast<size_t>(i) * 6];
            calcQuinticPoly(p0, p1, v0, 2.0 * N, coeff);
            for (int t = 0; t < 2 * N; ++t) q.push_back(evalQuinticPoly(coeff, t));
        }
    } else {
        // Emptied in place: the cycle may hold this slot's queues when the ring was empty.
        for (const PointQueuePtr& q : seg.queues) q->clear();
        sem_trywait(&m_ringSems[semAglSeqPtrInfo]);
    }
}

bool Robot::pushExternalPointSeq(const std::vector<ExternalPoint>& sequence)
{
    if (ringCount() >= SEGMENT_RING_SIZE) return false;
    MotionSegment seg;
    seg.reset(m_robotAxisNum);
    for (const ExternalPoint& p : sequence)
        for (int i = 0; i < m_robotAxisNum; ++i)
            seg.queues[static_cast<size_t>(i)]->push_back(
                i < static_cast<int>(p.joints.size()) ? p.joints[static_cast<size_t>(i)] : 0.0);
    const int w = writeIndex();
    m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(w)].swap(seg);
    m_writeIndex.store(nextRingSlot(w), std::memory_order_release);
    addQueuedMotion();
    robotRunning.store(true);
    Robot_Group_State.store(RUN_RUNNING);
    MotionState.store(MOTION_PLANNED);
    return true;
}

void Robot::reportMotionCalcError()
{
    const int n = m_robotAxisNum;
    const int b = overLimitAxis.load();
    MessageRecord rec;
    if (b != 0) {
        if (b == 23)
            rec = MessageRecord(MSG_J2_J3_OVER_LIMIT, m_robotNum);
        else if (b <= n)
            rec = MessageRecord(MSG_AXIS_OVER_LIMIT, m_robotNum, b);
        else
            rec = MessageRecord(MSG_EXTERNAL_AXIS_OVER_LIMIT, m_robotNum, b - n);
        overLimitAxis.store(0);
    } else if (rectLimit.load() == RANGE_NOOVERLIMIT && speedLimit.load() == SPEED_NOOVERLIMIT) {
        rec = MessageRecord(MSG_INTERPOLATION_ERROR, m_robotNum);
    } else if (rectLimit.load() == RANGE_NOOVERLIMIT) {
        const int k = static_cast<int>(speedLimit.load() - SPEED_NOOVERLIMIT);
        rec = k <= n ? MessageRecord(MSG_AXIS_SPEED_OVER_LIMIT, m_robotNum, k)
                     : MessageRecord(MSG_EXTERNAL_AXIS_SPEED_OVER_LIMIT, m_robotNum, k - n);
        speedLimit.store(SPEED_NOOVERLIMIT);
    } else {
        const uint32_t r = rectLimit.load();
        const char dir = r == RANGE_X_OVERLIMIT   ? 'x'
                         : r == RANGE_Y_OVERLIMIT ? 'y'
                         : r == RANGE_Z_OVERLIMIT ? 'z'
                                                  : 'o';
        rec.setMsg(MSG_CARTESIAN_OVER_LIMIT, m_robotNum);
        formatMessage(rec.text, rec.text, m_robotNum, dir);
        rectLimit.store(RANGE_NOOVERLIMIT);
    }
    reportRobotMessage("robotCacl", rec, true);
}

// --- Ring: cycle side ---

int Robot::takeCyclePoint(double* out, int maxValues)
{
    if (!robotRunning.load(std::memory_order_relaxed)) return 0;
    const int c = ringCount();
    semInformation.store(c, std::memory_order_relaxed);
    const int r = m_readIndex.load(std::memory_order_acquire);
    // The slot at the write index is still being planned (unless all six are queued): it is
    // output as far as it has grown but not finished. The index is read before the lengths,
    // so a committed plan's last points are seen.
    const bool growing = m_writeIndex.load(std::memory_order_acquire) == r && c < SEGMENT_RING_SIZE;
    const size_t slot = static_cast<size_t>(r);
    if (c <= 0 || MotionState.load() != MOTION_PLANNED) return 0;
    const int state = Robot_Group_State.load();
    if (state != RUN_RUNNING && state != RUN_PAUSED) return 0;

    m_segmentRing.takePendingBlend(slot, popNum.load(std::memory_order_relaxed));
    MotionSegment& seg = m_segmentRing.Snap_AglSeqPtr[slot];
    const size_t total = seg.length();
    const size_t readable = seg.readableLength();
    sumNum.store(static_cast<int>(total), std::memory_order_relaxed);
    const size_t p = static_cast<size_t>(popNum.load(std::memory_order_relaxed));

    int written = 0;
    if (p < readable) {
        const int n = seg.axisCount() < maxValues ? seg.axisCount() : maxValues;
        for (int i = 0; i < n; ++i) out[i] = seg.queues[static_cast<size_t>(i)]->at(p);
        written = n;
        popNum.store(static_cast<int>(p + 1), std::memory_order_relaxed);
    }
    if (!growing && static_cast<size_t>(popNum.load(std::memory_order_relaxed)) >= total) {
        if (finishReadSlot() == 0 && MotionState.load() == MOTION_PLANNED && endMotionIfRingEmpty() &&
            ControllerState::get().m_teachState.load() == 0)
            giveSem(&m_ringSems[semMotionDone]);
    }
    return written;
}

int Robot::finishReadSlot()
{
    sem_trywait(&m_ringSems[semAglSeqPtrInfo]);
    sem_post(&m_ringSems[semFreeSegments]);
    popNum.store(0, std::memory_order_relaxed);
    m_readIndex.store(nextRingSlot(m_readIndex.load(std::memory_order_relaxed)), std::memory_order_release);
    const int c = ringCount();
    semInformation.store(c, std::memory_order_relaxed);
    return c;
}

bool Robot::endMotionIfRingEmpty()
{
    // The run state goes last: a planner's run-state request acts only on a stopped robot, so
    // its running state and motion kind are never overwritten by the older ones of this end.
    MotionState.store(MOTION_NONE);
    robotRunning.store(false);
    // A power-off made meanwhile stays: the drives are off.
    if (!stopRunState()) return true;
    if (ringCount() > 0) {
        // A planner counted its segment while the motion was ending; its run-state request
        // may have seen the old running state, so keep the motion going (held, under a pause).
        const JobRunState* job = its_RobotJob ? &its_RobotJob->jobRunState() : nullptr;
        const bool paused = job && job->stopRequest.load() && job->programRunStatus.load() == JOB_PAUSED;
        int stopped = RUN_STOPPED;
        if (!Robot_Group_State.compare_exchange_strong(stopped, paused ? RUN_PAUSED : RUN_RUNNING)) return true;
        MotionState.store(MOTION_PLANNED);
        robotRunning.store(true);
        return false;
    }
    return true;
}
