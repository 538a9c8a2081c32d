/*
 * Watches the quick-stop sources in the bus cycle and reacts to a stop. quick_stop_executecheck
 * looks for a rising condition in each enabled source, lets a shield time hold it back, and sets
 * quickStopActive; quickStopJudge turns that flag into a ramp-out or a job stop. Both meet in
 * DriveOutputState, and a triggered source is released only after the flag is back at 0. Events go
 * as records into a queue that is worked off outside this check.
 */
#include "motion/quick_stop_cycle.h"

#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

namespace {

// The first triggering source of a stop sets the ramp; later ones leave it.
void requestQuickStop(Robot& robot, const QuickStopSource& src)
{
    DriveOutputState& d = robot.driveOutput();
    if (d.quickStopActive.load() != 0) return;
    d.quickStopActive.store(1);
    d.rampCycles.store(src.stopCycles.load());
}

void pushEvent(Robot& robot, const QuickStopSource& src, bool triggered, bool shield,
               QuickStopText text = QUICK_STOP_TEXT_NONE)
{
    // The text travels as a code, so no string is built in the cycle.
    QuickStopRecord r;
    r.source = static_cast<uint16_t>(src.index);
    r.triggered = triggered;
    r.shield = shield;
    r.text = text;
    robot.stopPathState().quickStopEvents.pushRecord(r);
}

// The buffered counts as they stand now (the ring output computed them one point ago).
void refreshBufferedCounts(Robot& robot)
{
    DriveOutputState& d = robot.driveOutput();
    const SegmentRing& ring = robot.segmentRing();
    const int filled = robot.semValue(semAglSeqPtrInfo);
    const int r = robot.readIndex();
    // Wraps around the ring: from the last slot, step 1 gives slot 0.
    auto len = [&](int step) {
        return static_cast<int>(ring.Snap_AglSeqPtr[static_cast<size_t>((r + step) % SEGMENT_RING_SIZE)].length());
    };
    // Points of the current segment not yet output: length 50 with popNum 12 leaves 38. A negative
    // rest is stored as 0.
    const int rest = filled > 0 ? len(0) - robot.popNum.load() : 0;
    d.curRemain = rest > 0 ? rest : 0;
    // Slots beyond the filled count may hold old points, so they count as 0: with filled = 2 the
    // third figure is 0.
    d.nextCount = filled >= 2 ? len(1) : 0;
    d.nextNextCount = filled >= 3 ? len(2) : 0;
}

}  // namespace

void quick_stop_executecheck(Robot& robot, int cycleMs)
{
    StopPathState& s = robot.stopPathState();
    DriveOutputState& d = robot.driveOutput();
    const int num = robot.robotNum();
    // At least 1, since a cycle time of 0 would keep a shield from running out.
    const int ms = cycleMs > 0 ? cycleMs : 1;
    for (const auto& entry : s.sources()) {
        QuickStopSource& src = *entry.second;
        // A disabled source is passed over whole, so its trigger and last check stay as they were.
        if (!src.enabled.load()) continue;
        const QuickStopCallbacks& cb = src.callbacks;
        // A source without a check function counts as not triggered.
        const bool c = cb.check ? cb.check(num, cb.userData) : false;

        bool withinShield = false;
        if (src.shielded.load()) {
            // fetch_add returns the old count, hence the + 1. The shield time is in seconds: with
            // 4 ms cycles and a time of 2, the shield ends at count 500, as 500 * 4 = 2000.
            const int count = src.shieldCount.fetch_add(1) + 1;
            if (static_cast<long>(count) * ms >= static_cast<long>(src.shieldTime.load()) * 1000) {
                src.shielded.store(false);
                src.shieldCount.store(0);
                if (c) {
                    // Still true at the end of the shielding: stops without a new edge.
                    src.triggered.store(true);
                    requestQuickStop(robot, src);
                    pushEvent(robot, src, true, true, QUICK_STOP_TEXT_SHIELD_ENDED);
                } else {
                    pushEvent(robot, src, false, true, QUICK_STOP_TEXT_SHIELD_ENDED);
                }
            } else if (c) {
                // Holds back the trigger for this cycle, but lastCheck below still becomes 1. No
                // new edge would follow, which is why the end of the shield triggers directly.
                withinShield = true;
            } else {
                // The condition went away in time: the shield ends early and no stop is requested.
                src.shielded.store(false);
                src.shieldCount.store(0);
                pushEvent(robot, src, false, true);
            }
        }

        if (!withinShield) {
            if (src.triggered.load()) {
                // Released once the condition is gone and the stop has been dealt with.
                if (!c && d.quickStopActive.load() == 0) {
                    src.shielded.store(false);
                    src.shieldCount.store(0);
                    src.triggered.store(false);
                    pushEvent(robot, src, false, false, QUICK_STOP_TEXT_RELEASED);
                }
            } else if (c && src.lastCheck.load() != 1) {
                // Reached on a rising condition only, so one that stays true is not reported again
                // each cycle.
                src.triggered.store(true);
                requestQuickStop(robot, src);
                pushEvent(robot, src, true, false, QUICK_STOP_TEXT_TRIGGERED);
                ProcessHooks::get().pressQuickStop(robot.robotNum());
            }
        }
        src.lastCheck.store(c ? 1 : 0);
    }
}

void quickStopJudge(Robot& robot)
{
    DriveOutputState& d = robot.driveOutput();
    if (d.quickStopActive.load() <= 0) return;
    // A running identification of the robot's dynamics stops with it (a flag only).
    if (robot.robotNum() == 1) ProcessHooks::get().stopIdentification();
    if (robot.robotRunning.load()) {
        // The kind is stored before the request that makes it count.
        d.stopKind.store(2);
        d.rampOutRequest.store(true);
        if (jobRunStatus(robot) == JOB_RUNNING) {
            refreshBufferedCounts(robot);
            // With halfStopCycles() = 100 the limit is 211 points: 210 buffered points end the job
            // at the ramp's end, 211 start a stop path.
            if (d.curRemain + d.nextCount + d.nextNextCount < 2 * robot.halfStopCycles() + 11) {
                // Too little path for a stop path: the rest is discarded at the ramp's end.
                if (IRobotJob* job = robot.jobLink()) job->mutableJobRunState().cycleEndStop.store(true);
            } else {
                robot.stopPathState().startStopPathCalc();
            }
        }
        return;
    }
    cycle_log_i("robot", "机器人%d紧急停止：机器人不在运行中，发送下电指令", robot.robotNum());
    robot.stopPathState().startQuickStopJobStop(0);
    // Nothing has to ramp down, so the stop counts as dealt with at once, and its source can be
    // released when its condition clears.
    d.quickStopActive.store(0);
}
