/*
 * Moves a robot through target points that other tasks supply while the job runs, until a record
 * marked closed has been worked off. The run loop polls two installed source functions, settles
 * speeds and motion mode for the record it got, and hands the points to a joint, linear, spline or
 * continuous mover. A mover takes a free slot, starts a calculation through the host, waits for
 * its end, and only then books motion type, PL and blend value in the shared JobRunState. That
 * order matters: a failed start gives the slot back, and a move that was stopped is not booked.
 * The count of points moved is kept per robot in atomics beside the run.
 */
#include "interpreter/movcomm_run.h"

#include <semaphore.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "interpreter/job_run.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_helpers.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/move_commands.h"
#include "jobs/robot_job.h"

namespace {

// Both slots are null until an installer stores a function, and takeRecord passes over a null
// slot, so either source may be absent.
std::atomic<MovCommSource> s_hostSource{nullptr};
std::atomic<MovCommSource> s_modbusSource{nullptr};

constexpr int MSG_MOVCOMM_WAITING = 0x1603;

// Read by the Modbus state task while the job task moves.
std::array<std::atomic<int>, 4> s_pointsMoved{};

// Robot numbers 1 to 4 map to index 0 to 3; any other number is ignored, so nothing is written
// outside the array.
void setPointsMoved(int robot, int n)
{
    if (robot >= 1 && robot <= 4) s_pointsMoved[static_cast<size_t>(robot - 1)].store(n);
}

// Called once a point's calculation has gone through, so a point still being planned is not in the
// count.
void addPointsMoved(int robot, int n)
{
    if (robot >= 1 && robot <= 4) s_pointsMoved[static_cast<size_t>(robot - 1)].fetch_add(n);
}

bool takeRecord(int robot, CommQueueRecord& out)
{
    // The host slot is asked first on each call, so a Modbus record is taken only when the host
    // source has none. The pointer is loaded once, so that the null test and the call use the same
    // function even if an installer stores another in between.
    for (const std::atomic<MovCommSource>* slot : {&s_hostSource, &s_modbusSource}) {
        const MovCommSource source = slot->load();
        if (source != nullptr && source(robot, out)) return true;
    }
    return false;
}

bool takeUnheldFreeSlot(IRunHost& h)
{
    // Waits in slices of 10 ms, so that a stop is noticed even when no slot comes free. On true
    // the caller owns one slot, on false none.
    for (;;) {
        if (takeSemMs(h.freeSlotSem(), 10) == 0) {
            // The stop may have come during the wait, so it is asked again with the slot in hand;
            // the slot then has to go back, or the robot would have one fewer from here on.
            if (!mustReturn(h)) return true;
            sem_post(h.freeSlotSem());
            return false;
        }
        if (mustReturn(h)) return false;
    }
}

// Starts the calculation and waits for it; false when the run must end here.
bool calculate(IRunHost& h, const std::function<int()>& start)
{
    // A non-zero result counts as not started: the slot taken by the caller goes back and the job
    // quits. The wait below must be skipped then, because it has no time limit.
    if (start() != 0) {
        sem_post(h.freeSlotSem());
        h.runState().quitJob = true;
        return false;
    }
    sleepMs(1);
    // sem_wait also fails when a signal interrupts it, so it is repeated until the post has really
    // been taken.
    while (sem_wait(h.calcDoneSem()) != 0) {}
    const JobRunState& rs = h.runState();
    // The calculation has ended, but the caller may book the move only if nothing stopped the job
    // or met its until condition meanwhile. Unlike after a failed start, no slot is given back
    // here.
    return !mustReturn(h) && !h.interpError() && !rs.quitJob.load() && !rs.untilCut.load() && !rs.untilTriggered.load();
}

MoveWords wordsOf(const double pos[14])
{
    MoveWords words;
    for (int i = 0; i < 5; ++i) words.words[i] = static_cast<int>(pos[2 + i]);
    return words;
}

// Coordinate type 0 means joint values, counted by the robot's axes; the other types are counted
// by cartesianNum.
int valueCount(IRunHost& h, const double pos[14])
{
    const RunRobotFacts f = h.robotFacts();
    return static_cast<int>(pos[0]) == 0 ? f.axisNum : f.cartesianNum;
}

ContinuePoint continuePointOf(const CommTargetPoint& p)
{
    // Speeds and accelerations are copied even when the sender gave none; flag1 and flag2 are what
    // tells a given zero from a missing value, as flag3 does for the time stamp.
    ContinuePoint c;
    std::copy_n(p.pos, 14, c.pos);
    c.flag1 = p.hasVel ? 1 : 0;
    c.flag2 = p.hasAcc ? 1 : 0;
    std::copy_n(p.vel, 7, c.vel);
    std::copy_n(p.acc, 7, c.acc);
    c.flag3 = p.hasTime ? 1 : 0;
    c.timeStamp = p.timeStamp;
    return c;
}

// Values before the job's speed ratio is applied. Linear and spline moves read acc and dec as
// percent of the robot's Cartesian maxima, joint moves use them directly.
struct Speeds {
    double v, acc, dec;
};

bool jointMove(IRunHost& h, int robot, const CommTargetPoint& p, Speeds s, int pl)
{
    JobRunState& rs = h.runState();
    interp::resetMoveBlending(rs);
    if (!takeUnheldFreeSlot(h)) return false;
    rs.moveShape = 0;
    log_i("robotJob", "机器人%d作业文件开始计算指令 MOVCOMM-MOVJ", robot);
    log_d("debug", "MOVCOMM-MOVJ tempPos=%f,%f,%f,,%f,%f,%f", p.pos[7], p.pos[8], p.pos[9], p.pos[10], p.pos[11],
          p.pos[12]);
    const double r = rs.speedRatio.load();
    // With a ratio of 0.5 and V 40 the speed is 20; the last value, the jerk, follows the speed
    // too.
    const SpeedSet joint{r * s.v, r * s.acc, r * s.dec, r * s.v};
    const int count = valueCount(h, p.pos);
    if (!calculate(h, [&] {
            return h.startTeachMoveDirectTask(p.pos + 7, count, joint, static_cast<int>(p.pos[0]),
                                              static_cast<int>(p.pos[1]), wordsOf(p.pos));
        }))
        return false;
    rs.lastMotionType = 1;
    rs.lastMoveShape = 0;
    rs.plLevel = pl;
    // Acceleration over speed, so 80 over 40 gives 2; a zero speed gives 0 instead of a division
    // by zero.
    rs.blendValue = s.v != 0 ? s.acc / s.v : 0.0;
    return true;
}

bool linearMove(IRunHost& h, int robot, const CommTargetPoint& p, Speeds s, int pl)
{
    JobRunState& rs = h.runState();
    const InterpRunState& is = h.interpState();
    interp::resetMoveBlending(rs);
    if (!takeUnheldFreeSlot(h)) return false;
    rs.moveShape = 1;
    log_i("robotJob", "机器人%d作业文件开始计算指令 MOVCOMM-MOVL", robot);
    log_d("debug", "MOVCOMM-MOVL tempPos=%f,%f,%f,,%f,%f,%f", p.pos[7], p.pos[8], p.pos[9], p.pos[10], p.pos[11],
          p.pos[12]);
    const double r = rs.speedRatio.load();
    // Acc and dec are percent of a maximum: with maxCartAcc 2000, ratio 0.5 and acc 50 the result
    // is 2000 / 100 * 0.5 * 50 = 500. The jerk is scaled by the speed, not by the acceleration.
    const SpeedSet cart{r * s.v, rs.maxCartAcc.load() / 100 * r * s.acc, is.maxCartDec.load() / 100 * r * s.dec,
                        is.maxCartJerk.load() / 100 * r * s.v};
    const SpeedSet orient{20, 50, 50, 360};
    const int count = valueCount(h, p.pos);
    if (!calculate(h, [&] {
            return h.startTeachMoveLinearTask(p.pos + 7, count, cart, orient, static_cast<int>(p.pos[0]),
                                              static_cast<int>(p.pos[1]), wordsOf(p.pos));
        }))
        return false;
    rs.lastMotionType = 2;
    rs.lastMoveShape = 1;
    rs.plLevel = pl;
    rs.blendValue = s.v != 0 ? (s.acc / 100 * rs.maxCartSpeed.load()) / s.v : 0.0;
    return true;
}

// Plans the whole record as one curve with one slot and one calculation, so the count of moved
// points jumps to the full number at the end instead of rising point by point.
bool splineMove(IRunHost& h, int robot, const CommQueueRecord& rec, Speeds s, int pl)
{
    JobRunState& rs = h.runState();
    const int count = static_cast<int>(rec.points.size());
    if (count < 4) {
        h.blockNotMoveInstruction(0);
        interp::reportRunCode(MSG_TOO_FEW_MOVS, robot);
        rs.quitJob = true;
        return false;
    }
    interp::resetMoveBlending(rs);
    // Nine rows with one column per point, stored row by row. With 5 points, the third value (k =
    // 2) of the second point (c = 1) lies at 2 * 5 + 1 = 11; rows 7 and 8 hold coordinate type and
    // unit.
    std::vector<double> matrix(static_cast<size_t>(9 * count), 0.0);
    for (int c = 0; c < count; ++c) {
        const CommTargetPoint& p = rec.points[static_cast<size_t>(c)];
        log_d("debug", "MOVCOMM-MOVS tempPos[%d]=%f,%f,%f,,%f,%f,%f", c, p.pos[7], p.pos[8], p.pos[9], p.pos[10],
              p.pos[11], p.pos[12]);
        for (int k = 0; k < 7; ++k) matrix[static_cast<size_t>(k * count + c)] = p.pos[7 + k];
        matrix[static_cast<size_t>(7 * count + c)] = p.pos[0];
        matrix[static_cast<size_t>(8 * count + c)] = p.pos[1];
    }
    const MoveWords words = wordsOf(rec.points.back().pos);
    double v = s.v, acc = s.acc, dec = s.dec;
    // The limit is applied here because run() applies it only for joint and linear records.
    h.limitMoveSpeed(v, acc, dec, 1);
    const InterpRunState& is = h.interpState();
    const double r = rs.speedRatio.load();
    const SpeedSet cart{r * v, rs.maxCartAcc.load() * r / 100 * acc, is.maxCartDec.load() * r / 100 * dec, 0};
    if (!takeUnheldFreeSlot(h)) return false;
    log_i("robotJob", "机器人%d作业文件开始计算指令 MOVCOMM-MOVS", robot);
    if (!calculate(h, [&] { return h.startTeachMoveSplineTask(matrix.data(), count, cart, words); })) return false;
    rs.lastMotionType = 6;
    rs.plLevel = pl;
    rs.blendValue = v != 0 ? (acc / 100 * rs.maxCartSpeed.load()) / v : 0.0;
    setPointsMoved(robot, count);
    return true;
}

bool continuousMove(IRunHost& h, int robot, const CommQueueRecord& rec, Speeds s)
{
    JobRunState& rs = h.runState();
    log_d("debug", "posData.count=%d, posData.PosVec.size=%d", rec.handedOut, static_cast<int>(rec.points.size()));
    const int axes = std::min(h.robotFacts().axisNum, 7);
    // Needs at least one point, which run() ensures before it calls this.
    const CommTargetPoint& first = rec.points.front();
    // The approach belongs to the record's first delivery: a later one of a growing stream
    // would send the arm back to where the stream began.
    if (rec.handedOut == 0 && first.timeStamp < 1) {
        double start[7] = {};
        const bool actual = rs.firstMotionPending.load();
        if (h.lastPlannedJoints(start, actual)) {
            log_d("debug", "startPos%d=%f,%f,%f,%f,%f,%f,", actual ? 1 : 2, start[0], start[1], start[2], start[3],
                  start[4], start[5]);
            const double tol = h.absolutePosResolution();
            bool away = false;
            // One axis off by the tolerance or more is enough for an approach; when all of them
            // are nearer, the arm counts as already there.
            for (int i = 0; i < axes; ++i) away |= std::fabs(start[i] - first.pos[7 + i]) >= tol;
            if (axes > 0 && away) {
                Speeds j = s;
                h.limitMoveSpeed(j.v, j.acc, j.dec, 0);
                if (!jointMove(h, robot, first, j, 0)) return false;
                rs.firstMotionPending = false;
            }
        }
    }
    for (int k = std::max(rec.handedOut, 0); k < static_cast<int>(rec.points.size()); ++k) {
        rs.plLevel = 0;
        const CommTargetPoint& p = rec.points[static_cast<size_t>(k)];
        CommTargetPoint origin;
        // A segment starts at the previous point of the record, even one that an earlier delivery
        // handed out. Only the very first point has no predecessor and starts from the robot's
        // last joints; that origin keeps a zero header and has no speeds or time stamp.
        if (k > 0) {
            origin = rec.points[static_cast<size_t>(k - 1)];
        } else {
            double joints[7] = {};
            (void)h.lastPlannedJoints(joints, rs.firstMotionPending.load());
            std::copy_n(joints, 7, origin.pos + 7);
            log_d("debug", "originPosData1=%f,%f,%f,%f,%f,%f,", joints[0], joints[1], joints[2], joints[3], joints[4],
                  joints[5]);
        }
        // A first point at time 0 leaves no time for a segment and is only where the approach
        // above leads. It is not counted either: five points starting at time 0 end with a count
        // of 4.
        if (k == 0 && p.timeStamp <= 0) {
            log_i("robotJob", "机器人%d作业文件MOVCOMM-MoveContinue过滤了时间戳为0的第一点", robot);
            continue;
        }
        if (!takeUnheldFreeSlot(h)) return false;
        rs.moveShape = 0;
        log_i("robotJob", "机器人%d作业文件开始计算指令 MOVCOMM-MoveContinue", robot);
        const ContinuePoint from = continuePointOf(origin);
        const ContinuePoint to = continuePointOf(p);
        const int count = valueCount(h, p.pos);
        if (!calculate(h, [&] { return h.startTeachContinueTask(from, to, count); })) return false;
        // 99 is not among the types that resetMoveBlending keeps, so the next move that calls it
        // starts without blending.
        rs.lastMotionType = 99;
        rs.plLevel = 0;
        rs.lastMoveShape = 0;
        rs.firstMotionPending = false;
        addPointsMoved(robot, 1);
    }
    return true;
}

}  // namespace

void installMovCommHostSource(MovCommSource source) { s_hostSource.store(source); }
void installMovCommModbusSource(MovCommSource source) { s_modbusSource.store(source); }

int movCommPointCount(int robot)
{
    return robot >= 1 && robot <= 4 ? s_pointsMoved[static_cast<size_t>(robot - 1)].load() : 0;
}

MOVCOMMCmdRun::MOVCOMMCmdRun(const Command& command) : CmdRun(command)
{
    const auto* c = dynamic_cast<const MOVCOMMCommand*>(&command);
    if (c == nullptr) return;
    // Any other word gives 0, which run() treats like MovJ.
    kind = c->moveType == "MovJ" ? 1 : c->moveType == "MovL" ? 2 : c->moveType == "MovS" ? 6 : 0;
    V = c->V;
    ACC = c->ACC;
    DEC = c->DEC;
    PL = c->PL;
    time = c->time;
}

// Advances the run list only after a closed record has been worked off. A stop or a failed mover
// returns with the list still on this line, and an open record sends the loop back for more
// points.
void MOVCOMMCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (h == nullptr) return;
    JobRunState& rs = h->runState();
    h->blockNotMoveInstruction(0);
    if (mustReturn(*h)) return;
    int processed = 0;
    for (;;) {
        CommQueueRecord rec;
        bool warned = false;
        while (!takeRecord(robot, rec)) {
            // The waiting message appears once, and only before the first record; pauses between
            // the deliveries of a growing record stay silent.
            if (processed == 0 && !warned) {
                interp::reportRunCode(MSG_MOVCOMM_WAITING, robot);
                warned = true;
            }
            sleepMs(10);
            if (mustReturn(*h)) return;
        }
        log_i("robotJob", "机器人%d的MOVCOMM指令检测到点位数据(size=%d)", robot, static_cast<int>(rec.points.size()));
        rs.leadTimeMs = time;
        // A record has one acceleration, which then stands for the deceleration as well.
        Speeds s{rec.speedSet ? rec.speed : V, rec.accSet ? rec.acc : ACC, rec.accSet ? rec.acc : DEC};
        // The record's own kind wins when it is set and not 0; else MovL gives 2, MovS gives 3 and
        // the rest 1. A MovS instruction with a record of kind 4 thus runs as a continuous move.
        const int mode = rec.kindSet && rec.moveKind != 0 ? rec.moveKind : kind == 2 ? 2 : kind == 6 ? 3 : 1;
        rs.suppressDoneReport = true;
        // Points an earlier delivery of a growing record handed out have been moved to already.
        const int from = std::clamp(rec.handedOut, 0, static_cast<int>(rec.points.size()));
        // Starting from the points of earlier deliveries keeps the count a total for the record,
        // not for this delivery.
        setPointsMoved(robot, from);
        bool ok = true;
        if (mode == 1 || mode == 2) {
            h->limitMoveSpeed(s.v, s.acc, s.dec, mode == 1 ? 0 : 1);
            for (int k = from; ok && k < static_cast<int>(rec.points.size()); ++k) {
                ok = mode == 1 ? jointMove(*h, robot, rec.points[static_cast<size_t>(k)], s, PL)
                               : linearMove(*h, robot, rec.points[static_cast<size_t>(k)], s, PL);
                if (ok) addPointsMoved(robot, 1);
            }
        } else if (mode == 3) {
            ok = splineMove(*h, robot, rec, s, PL);
        } else if (mode == 4 && !rec.points.empty()) {
            ok = continuousMove(*h, robot, rec, s);
        }
        if (!ok) return;
        if (!rec.closed) {
            ++processed;
            continue;
        }
        h->blockNotMoveInstruction(0);
        // Lifted before the reports below, which speak for the whole instruction once.
        rs.suppressDoneReport = false;
        if (mustReturn(*h) || rs.untilCut.load() || rs.untilTriggered.load()) return;
        if (h->curSegmentRemainPointNum() < 1)
            h->sendDoneMsgNoDelay(1);
        else
            h->sendLagDoneMsg(1);
        run.advance();
        rs.firstMotionPending = false;
        return;
    }
}

namespace interp {

void registerMovCommCmdRun(void (*reg)(int, CmdRunFactory))
{
    reg(99, [](const Command& command) -> CmdRun* { return new MOVCOMMCmdRun(command); });
}

}  // namespace interp
