/*
 * Checks run lists, runs them entry by entry and keeps two positions: curEntry_ for execution and
 * shownEntry_ for the line the robot has reached. The checks use curEntry_ as their loop counter,
 * whereas the run loops never advance it and rely on each entry's run() to move it. Stop, cancel
 * and speed-change requests arrive as atomics in the host's run state and are polled between
 * entries. jumpShowLine moves the shown position, and after an UNTIL cut it can also move
 * curEntry_, so that both continue behind the block.
 */
#include "interpreter/run_loop.h"

#include <sys/times.h>

#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/cmd_run.h"
#include "interpreter/flow_runs.h"
#include "interpreter/job_run.h"
#include "interpreter/move_runs.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/var_value.h"

namespace interp {

namespace {

// times() counts from an arbitrary origin, so only the difference of two readings has a meaning.
int64_t clockTicks() { return static_cast<int64_t>(times(nullptr)); }

bool isCircleType(int t) { return t == 3 || t == 4 || t == 34 || t == 56 || t == 57; }

bool mustLeave(IRunHost& h) { return h.interpError() || h.runState().quitJob.load() || h.cancelRobotTask(); }

// Entries the shown instruction spans beyond itself.
int extraShownEntries(const CmdRun* shown)
{
    // The result is added to a plain line count: an arc takes two entries and gives 1, a spline of
    // 5 gives 4, and a spline count of 0 or 1 gives 0.
    if (!shown) return 0;
    int t = shown->type;
    if (isCircleType(t)) return 1;
    if (t >= 72 && t <= 74) return shown->isCircularPalletMove() ? 1 : 0;
    if (t == 6) {
        auto* spline = dynamic_cast<const MOVSCmdRun*>(shown);
        int k = spline ? spline->splineCount : 0;
        return k > 1 ? k - 1 : 0;
    }
    return 0;
}

void moveShown(JobRun& run, int delta)
{
    // The shown position may equal runSize(), one past the last entry. With 10 entries, position 9
    // and delta 3, the target 12 becomes 10.
    int target = run.shownEntry_.load() + delta;
    if (target > run.runSize()) target = run.runSize();
    if (target < 0) target = 0;
    run.shownEntry_ = target;
}

}  // namespace

bool isPthreadAllowedType(int t)
{
    // An allow list: a type id not named here is refused in background programs. The arc and
    // spline ids that span several entries are all absent.
    return t == 1 || t == 2 || t == 5 || (t >= 7 && t <= 14) || t == 16 || t == 17 || t == 20 || t == 21 || t == 30 ||
           (t >= 35 && t <= 48) || t == 50 || t == 51 || (t >= 77 && t <= 82) || (t >= 88 && t <= 97) ||
           (t >= 100 && t <= 102) || (t >= 108 && t <= 119) || (t >= 126 && t <= 128) || t == 171;
}

bool isPthreadAllowedCommand(JobRun& run)
{
    const CmdRun* cur = run.current();
    return cur && isPthreadAllowedType(cur->type);
}

bool preCheckRunList(JobRun& run)
{
    // The position lives in the run itself, so check() can read it through run, and after a
    // failure curEntry_ still points at the refused entry unless check() moved it.
    run.curEntry_ = 0;
    run.shownEntry_ = 0;
    if (run.runList_.empty()) {
        int code = run.mode_ != 0 ? MSG_BACKGROUND_JOB_EMPTY : MSG_SUBPROGRAM_EMPTY;
        reportRunCodeText(code, run.robotNum_, run.jobName_);
        return false;
    }
    for (run.curEntry_ = 0; run.curEntry_.load() < run.runSize(); ++run.curEntry_) {
        std::shared_ptr<CmdRun> entry = run.runList_[static_cast<size_t>(run.curEntry_.load())];
        // Only mode 1 is restricted by type; other modes go straight to the entry's own check.
        if (run.mode_ == 1 && !isPthreadAllowedType(entry->type)) {
            reportRunCode(MSG_BACKGROUND_COMMAND_UNUSABLE, run.robotNum_);
            return false;
        }
        if (!entry->check(run.robotNum_, run)) return false;
    }
    // Set only once all own entries have passed, so a list that failed is checked again next time.
    run.runListReady_ = true;
    IRunHost* h = run.host();
    if (!h) return true;
    // Each program is marked before its callees are walked, so recursion ends.
    auto& loaded = h->loadedPrograms();
    // An index, a fresh size() and a copied pointer keep this walk valid if nested checks add
    // programs to the vector.
    for (size_t i = 0; i < loaded.size(); ++i) {
        std::shared_ptr<JobRun> program = loaded[i];
        if (program && !program->runListReady_.load() && !preCheckRunList(*program)) return false;
    }
    return true;
}

bool checkRunList(JobRun& run)
{
    run.curEntry_ = 0;
    run.shownEntry_ = 0;
    if (run.runList_.empty()) {
        reportRunCodeText(MSG_SUBPROGRAM_EMPTY, run.robotNum_, run.jobName_);
        return false;
    }
    // Unlike preCheckRunList, this neither applies the background type list, nor sets
    // runListReady_, nor walks the loaded programs.
    for (run.curEntry_ = 0; run.curEntry_.load() < run.runSize(); ++run.curEntry_) {
        std::shared_ptr<CmdRun> entry = run.runList_[static_cast<size_t>(run.curEntry_.load())];
        if (!entry->check(run.robotNum_, run)) return false;
    }
    return true;
}

void jobRun(JobRun& run, int index)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    const int robot = run.robotNum_;
    for (;;) {
        // index is 1-based: 1 starts at entry 0, while 0 gives -1 and the inner loop is skipped.
        run.curEntry_ = index - 1;
        if (h->cancelRobotTask()) return;
        while (rs.stopRequest.load() && !h->cancelRobotTask()) sleepMs(100);
        if (!run.atEnd() && rs.cycleCount.load() == is.cyclesDone.load()) {
            if (CmdRun* start = run.current()) start->preTreatment(robot, run);
        }
        h->resetRunPacing();
        bool held = false;
        while (run.curEntry_.load() >= 0 && !run.atEnd()) {
            h->paceRunLoop();
            // The entry stays alive while it runs even if another task rebuilds the list.
            std::shared_ptr<CmdRun> entry = run.runList_[static_cast<size_t>(run.curEntry_.load())];
            entry->run(robot, run);
            // Handshake with runHeld: entries are held until adjustPointReached is set here, then
            // the loop waits for speedAdjusting to drop. held stays true for the rest of the pass,
            // so the wrap test below also applies to later entries.
            while (rs.speedAdjusting.load()) {
                log_i("robotJob", "机器人%d动态加减速等待中", robot);
                if (!rs.adjustPointReached.load()) rs.adjustPointReached = true;
                held = true;
                sleepMs(10);
            }
            // A speed change that wrapped the run position at the end of a cycle ends the pass.
            if (held && run.curEntry_.load() == 0 && run.shownEntry_.load() == run.runSize() - 1) break;
            while (rs.stopRequest.load() && !mustLeave(*h)) sleepMs(10);
            // Run time is added in slices, each starting where the last ended, so no tick counts
            // twice: a start of 1000 and a reading of 1250 add 250, and the next slice begins at
            // 1250.
            int64_t now = clockTicks();
            is.runTimeTicks += now - is.runStartClock.load();
            is.runStartClock = now;
            h->updateSpeedRatio();
            if (mustLeave(*h)) {
                // A stop request left set would block the wait at the head of the next pass.
                rs.stopRequest = false;
                log_i("robotJob", "机器人%d循环运行即将退出", robot);
                break;
            }
        }
        h->blockNotMoveInstruction(0);
        // A speed change still in progress when the list ends restarts the pass from index.
        if (rs.speedAdjusting.load() && !h->cancelRobotTask()) continue;
        break;
    }
    // Local variables are cleared only after post-treatment has finished.
    h->waitPostTreatmentFinish();
    rs.leadTimeMs = 0;
    joblang::clearLocalVars(run.localVars_);
}

int jumpShowLine(JobRun& run, int count)
{
    IRunHost* h = run.host();
    const int shownPos = run.shownEntry_.load();
    const CmdRun* shown = run.entry(shownPos);
    const int t = shown ? shown->type : 0;
    if (!h || !h->runState().untilCut.load()) {
        // Normal advance: count 1 on an arc moves 2 entries. The value returned is the requested
        // move, before moveShown limits it.
        int moved = count + extraShownEntries(shown);
        moveShown(run, moved);
        return moved;
    }
    if (h->runState().conveyorTrack.load()) {
        int off = -1;
        for (int i = shownPos; i < run.runSize(); ++i) {
            if (run.entry(i)->type == 104) {
                off = i;
                break;
            }
        }
        if (off < 0) {
            // No CONVEYOR_OFF ahead: keep both positions inside the list.
            int moved = count + extraShownEntries(shown);
            moveShown(run, moved);
            return moved;
        }
        const int oldCur = run.curEntry_.load();
        run.curEntry_ = (t == 103 && off > 0) ? off - 1 : off;
        // count is dropped when the jump itself moves execution. With shown 4, type 104 at 9 and
        // curEntry_ 6, count 1 moves 5, to 9; had curEntry_ already been 9, it would move 6, to
        // 10.
        if (off > shownPos && off != oldCur) count = 0;
        int moved = count + (off - shownPos);
        moveShown(run, moved);
        return moved;
    }
    const CmdRun* cur = run.current();
    // Execution already stands on type 86, so only the shown position catches up: shown 3, current
    // 7 and count 1 move 5, to 8.
    if (cur && cur->type == 86) {
        int moved = count + (run.curEntry_.load() - shownPos);
        moveShown(run, moved);
        return moved;
    }
    int until = -1;
    // Searches backwards for the nearest type 85, starting with the shown entry itself.
    for (int i = shownPos; i >= 0; --i) {
        const CmdRun* e = run.entry(i);
        if (e && e->type == 85) {
            until = i;
            break;
        }
    }
    auto* block = until >= 0 ? dynamic_cast<UNTILCmdRun*>(run.entry(until)) : nullptr;
    // partner is used as an index below, so a value outside the list leaves both positions
    // unchanged and returns 0.
    if (!block || block->partner < 0 || block->partner >= run.runSize()) {
        log_i("robotJob", "until跳转错误\n");
        return 0;
    }
    // count plays no part here: from shown 5 with partner 12, both positions become 12 and 7 is
    // returned.
    run.curEntry_ = block->partner;
    run.shownEntry_ = block->partner;
    return block->partner - shownPos;
}

int notifyCallDone(JobRun& run)
{
    const CmdRun* shown = run.shown();
    IRunHost* h = run.host();
    if (!shown || shown->type != 15 || !h) return 0;
    h->sendDoneMsgNoDelay(1);
    return 1;
}

void instrAppendJobRun(JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    JobRunState& rs = h->runState();
    InterpRunState& is = h->interpState();
    run.curEntry_ = 0;
    while (run.curEntry_.load() >= 0 && !run.atEnd()) {
        std::shared_ptr<CmdRun> entry = run.runList_[static_cast<size_t>(run.curEntry_.load())];
        entry->run(run.robotNum_, run);
        while (rs.stopRequest.load() && !h->cancelRobotTask() && !is.appendRunCancel.load()) sleepMs(100);
        // appendRunCancel also ends the stop wait above, so a stopped list can be cancelled
        // without being resumed.
        if (mustLeave(*h) || is.appendRunCancel.load()) {
            log_i("robotJob", "追加运行报错");
            break;
        }
    }
}

int getInstrFactRunNum(JobRun& run)
{
    // Starts from the full size and subtracts the surplus entries. A line, an arc of 2 and a
    // spline of 3 are 6 entries: 6 - 1 - 2 = 3.
    int n = run.runSize();
    int i = 0;
    while (i < run.runSize()) {
        const CmdRun* e = run.entry(i);
        if (isCircleType(e->type)) {
            n -= 1;
            i += 2;
        } else if (e->type == 6) {
            auto* spline = dynamic_cast<const MOVSCmdRun*>(e);
            // A count below 1 is taken as 1, so i always advances and the loop ends.
            int k = spline && spline->splineCount > 0 ? spline->splineCount : 1;
            n -= k - 1;
            i += k;
        } else {
            ++i;
        }
    }
    log_i("robotJob", "追加运行获取队列实际长度为%d", n);
    return n;
}

}  // namespace interp
