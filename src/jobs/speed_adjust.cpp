// The run speed of a robot's job: the effective ratio, the limits of every move, and the live
// change of a running job's speed, which cuts the queued path a little ahead of the output
// position and plans the rest again at the new speed without stopping the robot.
#include <semaphore.h>

#include <array>
#include <cmath>
#include <memory>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpolation/robot_model_proxy.h"
#include "interpreter/cmd_run.h"
#include "interpreter/job_run.h"
#include "interpreter/move_runs.h"
#include "jobs/robot_job.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"

namespace {

// A speed change starts in startAdjustSpeedTask, which claims adjustSpeedTask and launches a task
// running calAdjustSpeed. That raises speedAdjusting, waits until adjustPointReached shows that
// the job task plans nothing, and then shortens or empties the segment ring. Before the moves are
// run again, the start rows and the kind of adjustment are put in m_state and the free-slot
// semaphore is matched to the ring. updateSpeedRatio and limitMoveSpeed supply the ratio and the
// bounds of the moves.
constexpr double MOVE_VALUE_FLOOR = 0.5;
// Smallest distance, in buffered points, between the output position and a cut. It also counts
// towards the points that must be left before an adjustment is tried.
constexpr int CUT_MIN_LEAD = 200;

void sendRobotMsg(int code, int robot) { sendMsgToTeachBox(MessageRecord(code, robot), false); }

void reportRobotMsg(const char* tag, int code, int robot)
{
    const MessageRecord record(code, robot);
    sendMsgToTeachBox(record, false);
    ilog_msg(tag, record);
}

// Below the floor, NaN included: the floor, with the message.
void raiseToFloor(double& value, int code, int robot)
{
    if (value >= MOVE_VALUE_FLOOR) return;
    value = MOVE_VALUE_FLOOR;
    sendRobotMsg(code, robot);
}

// Counts the semaphore up or down to value; its waiters keep waiting on the same object.
void setSemValue(sem_t* sem, int value)
{
    int now = 0;
    sem_getvalue(sem, &now);
    // Another thread may take a token after the count was read. sem_trywait then fails and ends
    // the loop, where a plain wait would block.
    for (; now > value; --now)
        if (sem_trywait(sem) != 0) break;
    for (; now < value; ++now) sem_post(sem);
}

// Where the re-plan starts: the rows the ring gave, row 0 the start point.
void storeAdjustRows(JobRunState& state, const double rows[3][14])
{
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 14; ++i) state.speedAdjustPositions[k][i] = rows[k][i];
}

// After one of these types calAdjustSpeed goes on two entries further instead of one.
bool isCircular(int type) { return type == 3 || type == 4 || type == 34 || type == 56 || type == 57; }

// Carries a pointer to the job into the new task. The task entry takes ownership of this object
// and deletes it when it returns.
struct AdjustTaskArgs {
    std::shared_ptr<RobotJob> job;
};

void* adjustSpeedEntry(void* p)
{
    std::unique_ptr<AdjustTaskArgs> args(static_cast<AdjustTaskArgs*>(p));
    RobotJob& job = *args->job;
    job.calAdjustSpeed();
    // The slot is released before liveTasks drops, so the count no longer includes this task only
    // once it has finished with the slot.
    job.adjustSpeedTask.release();
    job.liveTasks.fetch_sub(1);
    return nullptr;
}

}  // namespace

void RobotJob::updateSpeedRatio()
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot) return;
    const int mode = ControllerState::get().m_teachState.load();
    const double command = commandSpeed.load();
    if (mode == MODE_TEACH || stepAtJogSpeed.load()) {
        // A command of 80 at a jog stage of 50 gives a ratio of 40.
        m_state.speedRatio.store(command * robot->jogState().jogSpeedStage.load() / 100.0);
        return;
    }
    const double run = command * robot->runSpeedPercent() / 100.0;
    // A nonzero saved ratio means the active one has been put aside. The new value then goes into
    // the saved copy, without the press line factor, and the active ratio stays unchanged.
    if (m_state.savedSpeedRatio.load() != 0.0) {
        m_state.savedSpeedRatio.store(run);
    } else if (mode == MODE_RUN) {
        m_state.speedRatio.store(pressLineSpeedFactor.load() * run);
    } else {
        m_state.speedRatio.store(run);
    }
}

// The steps build on each other: first the floors, then the general limit, then the teach limit,
// and last the acceleration bound, which must use the final speed. All three values are changed in
// place.
void RobotJob::limitMoveSpeed(double& speed, double& acc, double& dec, int linear)
{
    raiseToFloor(speed, 0x3301, robotNumber);
    raiseToFloor(acc, 0x3302, robotNumber);
    raiseToFloor(dec, 0x3303, robotNumber);

    const double share = speedLimit[0].load();
    // A share of 0.8 limits a joint move to 80 and a linear move to 0.8 times speedLimit[1].
    const double limit = linear ? share * speedLimit[1].load() : share * 100.0;
    if (speed > limit) {
        speed = limit;
        if (share > 1.0) sendRobotMsg(0x3304, robotNumber);
    }
    if (ControllerState::get().m_teachState.load() == MODE_TEACH) {
        const double step = speedLimit[linear ? 6 : 5].load();
        if (speed > step) {
            // Acceleration and deceleration shrink by the same factor as the speed, so they must
            // be scaled before speed is overwritten. With speed 100, step 25 and acc 80, acc
            // becomes 20.
            acc *= step / speed;
            dec *= step / speed;
            speed = step;
        }
    }
    // A linear move at speed 100 may have at most 30 for acc and dec, a joint move at most 300.
    const double ratioMax = linear ? 0.3 : 3.0;
    if (std::fabs(acc / speed) > ratioMax) acc = ratioMax * speed;
    if (std::fabs(dec / speed) > ratioMax) dec = ratioMax * speed;
}

// Returns 1 when the speed may be changed, which includes a stopped job. Otherwise it returns 0
// and reports only the first reason that applies, in the order arc or weld, seam tracking,
// conveyor.
int RobotJob::checkSpeedModifiable()
{
    if (m_state.programRunStatus.load() == JOB_STOPPED) return 1;
    int code = 0;
    if ((robotNumber == 1 && arcSequenceBusy()) || m_state.arcOn.load() || m_state.weldKind.load() == 2)
        code = 0x330c;
    else if (m_state.seamTracking.load())
        code = 0x330d;
    else if (m_state.conveyorTrack.load())
        code = 0x330e;
    if (code == 0) return 1;
    reportRobotMsg("robotCacl", code, robotNumber);
    return 0;
}

// The second part keeps this true after the job has stopped, for as long as the adjusting task
// still holds its slot.
bool RobotJob::speedAdjustInProgress() const
{
    return (m_state.programRunStatus.load() != JOB_STOPPED && m_state.speedAdjusting.load()) || adjustSpeedTask.busy();
}

void RobotJob::startAdjustSpeedTask()
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot) return;
    const int mode = ControllerState::get().m_teachState.load();
    const bool running = m_state.programRunStatus.load() != JOB_STOPPED;
    bool backlash = false;
    for (int i = 0; i < robot->robotAxisNum(); ++i)
        if (robot->params().robotAxes[static_cast<size_t>(i)].backlash != 0.0) backlash = true;
    // One axis with backlash is enough to rule out a live change in run mode. The message is sent
    // only when a job is running.
    if (backlash && mode == MODE_RUN) {
        if (running) reportRobotMsg("robotCacl", 0x330f, robotNumber);
        return;
    }
    if (!running) return;
    // True when the write index is just one past the read index. The modulo covers the wrap, as
    // with read at SEGMENT_RING_SIZE - 1 and write at 0.
    const bool onlyCurrent = (robot->readIndex() + 1) % SEGMENT_RING_SIZE == robot->writeIndex();
    // While an adjustment is flagged, a further request doesn't start another task but ends in the
    // message and sendSpeed() below. The exception is teach mode with only the current segment in
    // the ring.
    if (!m_state.speedAdjusting.load() || (mode == MODE_TEACH && onlyCurrent)) {
        if (!adjustSpeedTask.tryTake()) return;
        std::shared_ptr<RobotJob> keep = weak_from_this().lock();
        // For a job that no shared_ptr owns, this builds a pointer without ownership. It doesn't
        // keep the job alive, so liveTasks is then the only sign that the task still uses it.
        if (!keep) keep = std::shared_ptr<RobotJob>(std::shared_ptr<RobotJob>(), this);
        // Counted before the task is created, since the task may run to its end and count down
        // before createTask returns.
        liveTasks.fetch_add(1);
        auto* args = new AdjustTaskArgs{keep};
        TaskHandle handle = createTask(TaskInfos::AdjustSpeed, adjustSpeedEntry, args);
        if (!handle) {
            // No task took over the arguments, so they are deleted here, and the count and the
            // slot are given back.
            delete args;
            liveTasks.fetch_sub(1);
            adjustSpeedTask.release();
            return;
        }
        adjustSpeedTask.publish(handle);
        return;
    }
    reportRobotMsg("robotJob", 0x3310, robotNumber);
    robot->sendSpeed();
}

// Kinds 1 and 3 cut the current segment and run its move again; kinds 2 and 4 keep it whole and
// drop what follows. Within each pair, the lower number stands for pl equal to 0. A break leads to
// the common ending, while the failure paths return directly and skip the adjustSpeedDone hook.
void RobotJob::calAdjustSpeed()
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot) return;
    Robot& r = *robot;
    const int number = robotNumber;
    const bool teach = ControllerState::get().m_teachState.load() == MODE_TEACH;
    log_i("robotJob", "机器人%d开始计算动态加减速", number);
    // Done first, so that the moves run again below find the new ratio.
    updateSpeedRatio();

    // The text is used as a format string with the robot number, so it needs exactly one %d.
    auto fail = [&](const char* text) {
        m_state.speedAdjusting.store(false);
        m_state.speedAdjustType.store(0);
        log_i("robotJob", text, number);
    };
    const int stopPts = 2 * r.halfStopCycles();
    bool cancelledCalc = false;
    int kind = 0;
    do {
        int S = r.semValue(semAglSeqPtrInfo);
        const unsigned B = r.getBufferedPointNum();
        std::array<unsigned, 3> counts = r.bufferedCounts();
        const long cur = counts[0];
        // With stopPts at 150, a single segment needs more than 350 points left. With two or more,
        // over 200 in the current one and over 150 in total are enough.
        const bool enough = (B > static_cast<unsigned>(stopPts) && cur > CUT_MIN_LEAD && S >= 2) ||
                            (S == 1 && cur > stopPts + CUT_MIN_LEAD);
        if (!r.robotRunning.load() || !enough) {
            log_i("robotJob", "机器人%d动态加减速点位过少3", number);
            break;
        }
        log_i("robotCacl", "robot%d ,popNum=%d,sumNum=%d,instructionExecuteNum=%d", number, r.popNum.load(),
              r.sumNum.load(), static_cast<int>(cur));
        JobRun* run = executingRun();
        // Looked up anew on each call, because the shown entry can move on during the wait. The
        // result is null when there is no run or the entry isn't a move.
        auto moveAt = [&]() -> MoveCmdRun* {
            return run ? dynamic_cast<MoveCmdRun*>(run->entry(run->shownEntry_.load())) : nullptr;
        };
        MoveCmdRun* move = moveAt();
        if (!move || (move->type != 1 && move->type != 2) || move->time > 0) {
            fail("机器人%d开始计算动态加减速失败0");
            return;
        }
        m_state.speedAdjusting.store(true);
        int freeSlots = r.semValue(semFreeSegments);
        log_i("robotCacl", "robot%d 1111semAglSeqPtrInfo=%d", number, freeSlots);
        // With no free slot, a thread waiting for one would stay blocked. The extra token wakes
        // it, and once the wait below is over, setSemValue puts the count right on each path.
        if (freeSlots == 0) sem_post(r.ringSem(semFreeSegments));

        // The job task reaches a point where it plans nothing; a calculation under way is called off.
        while (!m_state.adjustPointReached.load()) {
            if (r.cancelRobotTask.load() || m_state.programRunStatus.load() == JOB_STOPPED) {
                fail("机器人%d开始计算动态加减速失败1");
                return;
            }
            if (teachMoveTask.busy()) {
                cancelledCalc = true;
                // The stop flag must come down again on each way out of this block, or it would
                // also stop the planning that follows.
                if (RobotModelProxy* lib = r.modelProxy()) lib->setStopPlanFlag(true);
                if (teach) {
                    const CmdRun* shown = run->entry(run->shownEntry_.load());
                    if (!shown || (shown->type != 1 && shown->type != 2)) {
                        if (RobotModelProxy* lib = r.modelProxy()) lib->setStopPlanFlag(false);
                        fail("机器人%d开始计算动态加减速失败1");
                        return;
                    }
                    // A teach step's calculation waits for its motion to end: woken, it ends
                    // and leaves the rest of the motion to the re-plan.
                    sem_post(r.ringSem(semMotionDone));
                }
                sleepMs(5);
                // Gives the cancelled calculation up to about 200 ms to end. If it is still busy,
                // the outer loop calls it off again.
                for (int i = 0; i < 20 && teachMoveTask.busy(); ++i) sleepMs(10);
                if (RobotModelProxy* lib = r.modelProxy()) lib->setStopPlanFlag(false);
                // Clears an error the cancelled calculation may have left, so that it doesn't
                // count against the re-plan.
                r.interpError.store(false);
            }
            sleepMs(5);
        }
        // The robot kept moving during the wait, so the segment count, the point counts and the
        // move are read again before anything is decided.
        S = r.semValue(semAglSeqPtrInfo);
        r.getBufferedPointNum();
        counts = r.bufferedCounts();
        const int pl = move->pl;
        log_i("robotCacl", "robot%d 2222semAglSeqPtrInfo=%d", number, S);
        log_i("robotCacl", "robot%d pl = %d", number, pl);
        log_i("robotCacl", "robot%d 1=(%d),2 = (%d),3=(%d)", number, counts[0], counts[1], counts[2]);
        move = moveAt();
        // With one segment only types 1 and 2 can go on. With more, other move types may pass,
        // since their segment is then kept whole.
        if (!move || move->type == 6 || move->type == 107 || (S == 1 && move->type != 1 && move->type != 2)) {
            fail("机器人%d开始计算动态加减速失败3");
            if (cancelledCalc) r.dropSegmentsAfterCurrent();
            // Free tokens and occupied segments must add up to SEGMENT_RING_SIZE. The count is
            // therefore derived from the occupied ones, which also removes the token posted before
            // the wait.
            setSemValue(r.ringSem(semFreeSegments), SEGMENT_RING_SIZE - r.semValue(semAglSeqPtrInfo));
            return;
        }
        const int stopLen = stopPts;
        const int cycleMs =
            ControllerState::get().m_controlCycleMs.load() > 0 ? ControllerState::get().m_controlCycleMs.load() : 1;
        // Integer division, so 90000 points at a 1 ms cycle give 3 and a lead of 203, while at 4
        // ms the result is 0 and the lead stays 200. A cycle time of zero or less was replaced by
        // 1 above, which keeps the divisor valid.
        const int n = static_cast<int>(counts[0] / 30000u / static_cast<unsigned>(cycleMs));
        const int lead = n + CUT_MIN_LEAD;
        log_i("robotCacl", "robot%d speedAdjustLength = %d,instructionOperate=%d,instructionExecute=%d\n", number,
              stopLen, r.writeIndex(), r.readIndex());
        // The points left must exceed the lead and the stopping length together: with 150 and 200,
        // 350 isn't enough and 351 is.
        const bool cutFits = stopLen + lead < static_cast<long>(counts[0]) && (move->type == 1 || move->type == 2);
        if (cutFits) {
            kind = pl == 0 ? 1 : 3;
            if (kind == 1)
                log_i("robotCacl", "robot%d speedAdjustType=%d,popNum=%d,sumNum=%d", number, kind, r.popNum.load(),
                      r.sumNum.load());
            else
                log_i("robotCacl", "robot%d speedAdjustType=%d", number, kind);
            double rows[3][14] = {};
            if (!r.cutCurrentSegment(lead, rows)) {
                kind = 0;
                fail("机器人%d开始计算动态加减速失败3");
                if (cancelledCalc) r.dropSegmentsAfterCurrent();
                setSemValue(r.ringSem(semFreeSegments), SEGMENT_RING_SIZE - r.semValue(semAglSeqPtrInfo));
                return;
            }
            // The start rows and the kind are stored before the move runs again, since its
            // planning starts from them.
            storeAdjustRows(m_state, rows);
            m_state.speedAdjustType.store(kind);
            log_i("robotCacl", "robot%d dynamicAdjustPosition=%f,%f,%f,%f,%f,%f", number, rows[0][0], rows[0][1],
                  rows[0][2], rows[0][3], rows[0][4], rows[0][5]);
            log_i("robotCacl", "robot%d 3333semAglSeqPtrInfo=%d", number, r.semValue(semAglSeqPtrInfo));
            // The cut segment is counted already: the re-run's own slot token comes from the rest.
            setSemValue(r.ringSem(semFreeSegments), SEGMENT_RING_SIZE - 1);
            adjustSpeedPopLagSendDoneMsgQue();
            // The interpreter may have read ahead of the motion, so it is set back to the move
            // being executed.
            run->curEntry_.store(run->shownEntry_.load());
            log_i("robotCacl", "robot%d 4444semAglSeqPtrInfo=%d", number, r.semValue(semFreeSegments));
            move->run(number, *run);
            log_i("robotCacl", "robot%d 5555semAglSeqPtrInfo=%d", number, r.semValue(semFreeSegments));
            // The re-run has changed the ring, so the free count is derived again from what is now
            // occupied.
            setSemValue(r.ringSem(semFreeSegments), SEGMENT_RING_SIZE - r.semValue(semAglSeqPtrInfo));
            log_i("robotCacl", "robot%d 6666semAglSeqPtrInfo=%d", number, r.semValue(semFreeSegments));
        } else if (S >= 2) {
            kind = pl == 0 ? 2 : 4;
            log_i("robotCacl", "robot%d speedAdjustType=%d", number, kind);
            m_state.speedAdjustType.store(kind);
            // Kind 4 plans the next move at once, as a re-plan that starts where the current
            // slot ends, at the speed it has there (a blend's exit is still moving); positions
            // of an earlier cut would make it jump.
            double rows[3][14] = {};
            r.dropSegmentsAfterCurrent(kind == 4 ? rows : nullptr);
            if (kind == 4) storeAdjustRows(m_state, rows);
            setSemValue(r.ringSem(semFreeSegments), SEGMENT_RING_SIZE - r.semValue(semAglSeqPtrInfo));
            adjustSpeedPopLagSendDoneMsgQue();
            // From shown entry 7, a circular move continues at 9 and other moves at 8.
            run->curEntry_.store(run->shownEntry_.load() + (isCircular(move->type) ? 2 : 1));
            if (kind == 4) {
                m_state.plLevel.store(0);
                // The current move may be the last of the job, in which case there is nothing to
                // plan. For kind 2 no move is run here and only the entry is set.
                if (!run->atEnd()) {
                    if (CmdRun* next = run->current()) next->run(number, *run);
                }
            }
        } else {
            // Too little is left to cut and no second segment follows, so no move is run again.
            // The ring is only tidied after a cancelled calculation.
            log_i("robotJob", pl == 0 ? "机器人%d动态加减速点位过少1" : "机器人%d动态加减速点位过少2", number);
            if (cancelledCalc) r.dropSegmentsAfterCurrent();
            setSemValue(r.ringSem(semFreeSegments), SEGMENT_RING_SIZE - r.semValue(semAglSeqPtrInfo));
        }
    } while (false);

    m_state.speedAdjusting.store(false);
    // Cleared so that the next adjustment waits for the job task to reach its point again.
    m_state.adjustPointReached.store(false);
    m_state.speedAdjustType.store(0);
    ProcessHooks::get().adjustSpeedDone(number);
    // The task slot is still held during this pause, so speedAdjustInProgress() stays true for
    // these 200 ms.
    sleepMs(200);
    log_i("robotCacl", "机器人%d动态加减速完成", number);
}
