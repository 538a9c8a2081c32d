// The robot's quick-stop sources (settings, shielding, the triggered query), the hand-over
// of their events to the status task, the job stop that follows a quick stop, and what the
// end of a ramp-out means by the stop kind that started it. The cycle's source check and
// its reaction to an active stop are motion/quick_stop_cycle.
#include <algorithm>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/stand_in.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/remote_hooks.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

namespace {

// Free-function adapter so that jobStopStart can hold a plain function; the work is in the robot's
// own quickStopJobStop().
void quickStopJobStopBody(Robot& robot, int prevRunStatus) { robot.stopPathState().quickStopJobStop(prevRunStatus); }

const StopPathState::RobotTaskStart jobStopStart{&TaskInfos::QuickStopExeStopJob, quickStopJobStopBody,
                                                 &StopPathState::jobStopTasksRunning, nullptr,
                                                 "robot%d QuickStopExeStopJob not started"};

// The "proErrStop" reset-output list of the remote IO control.
bool proErrStopResetEnabled(int robot) { return remoteHooks().checkIOResetEnable(robot, 3); }
// Uses the same list index 3 as the query above, so the output that is set belongs to the list
// whose enable was asked.
void setProErrStopResetOutput(int robot) { remoteHooks().setIOResetOutput(robot, 3); }

// What an error stop leaves to the helper task: the job's break point is dropped (under the
// job's lock) and the operator message built and sent.
void errorStopAftermath(void* robot, const void*, int)
{
    // The untyped pointer is the Robot that quick_stop_end_deal() posted, so it must still exist
    // when the request runs.
    Robot& r = *static_cast<Robot*>(robot);
    r.clearContinueRunName();
    reportRobotMessage("robot", MessageRecord(MSG_ERROR_STOP, r.robotNum()), false);
}

}  // namespace

// --- Event queue ---

bool QuickStopEventQueue::pushRecord(const QuickStopRecord& r)
{
    if (m_ring.push(r)) return true;
    // A full ring loses the new record and counts it; nothing waits or retries. Relaxed order is
    // enough because the counter publishes no other data.
    m_dropped.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool QuickStopEventQueue::popRecord(QuickStopRecord& out) { return m_ring.pop(out); }

bool QuickStopEventQueue::push(const QuickStopEvent& e)
{
    QuickStopRecord r;
    // The ring carries the source's index instead of its name. Indexes are handed out in order of
    // adding and do not change, so pop() can turn one back into the same name later. An unknown
    // name leaves the record's default source.
    if (const QuickStopSource* src = m_owner.findSource(e.name)) r.source = static_cast<uint16_t>(src->index);
    r.triggered = e.triggered;
    r.shield = e.shield;
    return pushRecord(r);
}

bool QuickStopEventQueue::pop(QuickStopEvent& out)
{
    QuickStopRecord r;
    if (!popRecord(r)) return false;
    // The name and userData are looked up at pop time; an index without a source gives an empty
    // name and userData 0. On an empty ring, out is left untouched.
    const auto src = m_owner.sourceAt(r.source);
    out.name = src.first ? *src.first : std::string();
    out.triggered = r.triggered;
    out.shield = r.shield;
    out.userData = src.second ? src.second->callbacks.userData : 0;
    return true;
}

// --- State record ---

StopPathState::StopPathState(Robot& robot) : m_robot(robot)
{
    // Creates "iostop1" and "iostop2" with userData 1 and 2, the number that
    // triggeredQuickStopNumber() returns and that the callbacks receive as n. The lambdas hold the
    // robot by reference, so it must outlive these sources.
    for (int user = 1; user <= 2; ++user) {
        QuickStopCallbacks cb;
        cb.userData = user;
        cb.check = [&robot](int, int n) { return robot.ioStopTriggered(n); };
        cb.event = [&robot](int, int state, int n) { robot.ioStopAlarmOutput(n, state); };
        cb.eventDetail = [&robot](int, int state, int shieldEnded, int n) {
            robot.ioStopReport(n, state, shieldEnded);
        };
        cb.reset = [&robot](int, int n) { return robot.ioStopResetOutput(n); };
        cb.shieldEnd = [&robot](int, int) { robot.reportIOSafeCheck(); };
        addSource("iostop" + std::to_string(user), cb);
    }
}

const StopPathState::SourceList& StopPathState::sources() const
{
    static const SourceList none;
    // Acquire pairs with the release in addSource(), so a reader that sees a list also sees its
    // finished entries. Readers take no lock, and before the first source is added they get the
    // empty list.
    const SourceList* list = sourceList.load(std::memory_order_acquire);
    return list ? *list : none;
}

bool StopPathState::addSource(const std::string& name, const QuickStopCallbacks& callbacks)
{
    std::lock_guard<std::mutex> hold(sourcesLock);
    // The source is built in place because its atomic members can't be copied. A duplicate name
    // changes nothing and returns false.
    const auto added = quickStopSources.emplace(std::piecewise_construct, std::forward_as_tuple(name),
                                                std::forward_as_tuple(callbacks));
    if (!added.second) return false;
    const SourceList* before = sourcesByIndex.load(std::memory_order_relaxed);
    QuickStopSource& created = added.first->second;
    // The next index is the length of the old index list: with two sources present, the third gets
    // 2 and lands at position 2 of the copied list.
    created.index = before ? static_cast<int>(before->size()) : 0;
    std::unique_ptr<SourceList> byIndex(before ? new SourceList(*before) : new SourceList);
    byIndex->emplace_back(&added.first->first, &created);
    std::unique_ptr<SourceList> list(new SourceList);
    for (auto& entry : quickStopSources) list->emplace_back(&entry.first, &entry.second);
    // Published only after the index and both lists are complete. A list is not changed once
    // readers can see it; adding a source replaces it with a new one.
    sourcesByIndex.store(byIndex.get(), std::memory_order_release);
    sourceList.store(list.get(), std::memory_order_release);
    // Superseded lists stay owned here as well, since a lock-free reader may still be walking one.
    // Moving the unique_ptr does not move the list, so the published pointers stay valid.
    sourceLists.push_back(std::move(byIndex));
    sourceLists.push_back(std::move(list));
    return true;
}

std::pair<const std::string*, QuickStopSource*> StopPathState::sourceAt(int index) const
{
    const SourceList* list = sourcesByIndex.load(std::memory_order_acquire);
    if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return {nullptr, nullptr};
    return (*list)[static_cast<size_t>(index)];
}

QuickStopSource* StopPathState::findSource(const std::string& name) const
{
    for (const auto& entry : sources())
        if (*entry.first == name) return entry.second;
    return nullptr;
}

// --- Sources ---

void StopPathState::configQuickStopSource(const std::string& name, bool enable, int stopTimeMs, int shieldTimeS)
{
    QuickStopSource* src = findSource(name);
    if (!src) return;
    // The time is clamped to 50..200 ms, then divided by the cycle time with the remainder
    // dropped. With a 4 ms cycle, 30 ms becomes 50 / 4 = 12 cycles and 500 ms becomes 200 / 4 =
    // 50.
    src->stopCycles.store(std::min(std::max(stopTimeMs, 50), 200) / m_robot.m_cycleMs);
    src->shieldTime.store(shieldTimeS);
    // A change of enable discards the old trigger, and does so before the new enable is stored, so
    // a source being switched on does not appear with a stale trigger. Setting the same enable
    // again keeps a pending trigger.
    if (src->enabled.load() != enable) src->triggered.store(false);
    src->enabled.store(enable);
    src->lastCheck.store(0);
    src->shieldCount.store(0);
}

void StopPathState::setQuickStopSourceShield(const std::string& name, bool on)
{
    QuickStopSource* src = findSource(name);
    if (!src) return;
    // The count is cleared before the flag changes, so a shield seen as newly on does not start
    // from an old count. The trigger is left alone here.
    src->shieldCount.store(0);
    src->shielded.store(on);
}

bool StopPathState::isQuickStopTriggered() const { return triggeredQuickStopNumber() != 0; }

int StopPathState::triggeredQuickStopNumber() const
{
    // The first enabled, triggered and unshielded source in list order wins. A source with
    // userData 0 is reported as 1, because 0 means that no quick stop is triggered.
    for (const auto& entry : sources()) {
        const QuickStopSource& src = *entry.second;
        if (src.enabled.load() && src.triggered.load() && !src.shielded.load())
            return src.callbacks.userData != 0 ? src.callbacks.userData : 1;
    }
    return 0;
}

void StopPathState::handleQuickStopEvents()
{
    // Indexed by the record's text code: shielding ended, released, triggered. The texts all take
    // robot number then source name, so one log call serves them; a new text must keep that order.
    static const char* const texts[] = {nullptr, "机器人%d-%s快速停止屏蔽已结束", "机器人%d-%s快速停止已解除",
                                        "机器人%d-%s快速停止被触发"};
    const int robotNum = m_robot.robotNum();
    QuickStopRecord e;
    while (quickStopEvents.popRecord(e)) {
        const auto found = sourceAt(e.source);
        if (!found.second) continue;
        if (e.text != QUICK_STOP_TEXT_NONE && e.text < sizeof texts / sizeof texts[0])
            log_i("robot", texts[e.text], robotNum, found.first->c_str());
        const QuickStopCallbacks& cb = found.second->callbacks;
        const int userData = cb.userData;
        // A shield end without a trigger stops after shieldEnd. With a trigger still present it
        // goes on as a fresh trigger: shieldEnd, then event with state 1, then eventDetail with
        // state 1 and shieldEnded 1.
        if (e.shield) {
            if (cb.shieldEnd) cb.shieldEnd(robotNum, userData);
            if (!e.triggered) continue;
        }
        if (cb.event) cb.event(robotNum, e.triggered ? 1 : 0, userData);
        if (cb.eventDetail) cb.eventDetail(robotNum, e.triggered ? 1 : 0, e.shield ? 1 : 0, userData);
    }
}

void StopPathState::quickStopFaultReset()
{
    const int robotNum = m_robot.robotNum();
    for (const auto& entry : sources()) {
        const QuickStopSource& src = *entry.second;
        if (!src.enabled.load()) continue;
        const QuickStopCallbacks& cb = src.callbacks;
        // A source that still holds the stop is reported again instead of reset. A triggered but
        // shielded source takes the reset branch. The triggered flag itself is not cleared here.
        if (src.triggered.load() && !src.shielded.load()) {
            if (cb.eventDetail) cb.eventDetail(robotNum, 1, 0, cb.userData);
        } else if (cb.reset) {
            cb.reset(robotNum, cb.userData);
        }
    }
    remoteHooks().checkIOTriggerMsg(true);
}

// --- Job stop after a quick stop ---

void StopPathState::startQuickStopJobStop(int prevRunStatus) { startRobotTask(jobStopStart, prevRunStatus); }

void StopPathState::quickStopJobStop(int prevRunStatus)
{
    // Without a job link the motion end and the servo request below still run; the job steps are
    // skipped.
    IRobotJob* job = m_robot.jobLink();
    if (job) {
        job->robotJobStop();
        job->jobClear();
    }
    m_robot.Man_End();
    m_robot.requestServoReady(0);
    m_robot.sendServoStatus();
    // The status from before the stop is passed in because quick_stop_end_deal() sets
    // programRunStatus to JOB_PAUSED, possibly before this task gets to run.
    if (prevRunStatus != JOB_STOPPED && proErrStopResetEnabled(m_robot.robotNum())) {
        if (job) job->jobClearRunStatus();
        setProErrStopResetOutput(m_robot.robotNum());
    }
}

// --- End of a ramp-out ---

int StopPathState::quick_stop_end_deal()
{
    Robot& r = m_robot;
    DriveOutputState& d = r.driveOutput();
    // Read once, so the case chosen and the value returned by default agree. Handled kinds return
    // 0; others go back to the caller unchanged.
    const int kind = d.stopKind.load();
    IRobotJob* link = r.jobLink();
    JobRunState* job = link ? &link->mutableJobRunState() : nullptr;
    switch (kind) {
    case 1: {
        // The drives may have lagged the refused target: the next plan starts from a fresh
        // reading.
        r.settledJointStale.store(true);
        r.settledSyncStale.store(true);
        // The run status must be read before the next line overwrites it with JOB_PAUSED.
        startQuickStopJobStop(job ? job->programRunStatus.load() : 0);
        if (job) job->programRunStatus.store(JOB_PAUSED);
        r.Robot_Group_State.store(RUN_STOPPED);
        cycle_log_e("robot", "机器人%d已错误停止，发送下电命令", r.robotNum());
        postCycleRequest(errorStopAftermath, &r, nullptr, 0);
        return 0;
    }
    case 2: {
        r.settledJointStale.store(true);
        r.settledSyncStale.store(true);
        r.robotRunning.store(false);
        const int status = job ? job->programRunStatus.load() : 0;
        // True when the current segment's axis count differs from the robot's own. Taken before
        // the path is advanced, which can move the read index.
        const bool withExt =
            r.m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(r.readIndex())].axisCount() != r.robotAxisNum();
        if (job && job->cycleEndStop.load()) {
            // No stop path could be planned: the buffered path is dropped, each of its
            // segments reported done, and the break position is its last point.
            const int n = static_cast<int>(r.getBufferedPointNum());
            if (n > 0) {
                // Stops on the last point so that it can still be read: with n = 5, this advances
                // 4, the fifth point is recorded, and the final advance of 1 empties the path. The
                // segment and its axis count are fetched again because the advance may have
                // crossed into another one.
                advancePlannedPath(n - 1);
                const MotionSegment& seg = r.m_segmentRing.Snap_AglSeqPtr[static_cast<size_t>(r.readIndex())];
                const size_t p = static_cast<size_t>(r.popNum.load());
                double point[DRIVE_OUTPUT_MAX_AXES] = {};
                // Without a run status no break position is recorded, but the last point is still
                // consumed below. Axes beyond the segment's count stay 0.
                if (p < seg.readableLength() && status != 0) {
                    for (int i = 0; i < seg.axisCount() && i < DRIVE_OUTPUT_MAX_AXES; ++i)
                        point[i] = seg.queues[static_cast<size_t>(i)]->at(p);
                    d.recordBreakPos(point, seg.axisCount() != r.robotAxisNum());
                }
                advancePlannedPath(1);
            }
            cycle_log_i("robot", "robot%d quickStop empty", r.robotNum());
        } else if (status != 0) {
            // A planned stop path records its break position from stopMiddle.
            d.recordBreakPos(stopMiddle.data(), withExt);
        }
        startQuickStopJobStop(status);
        if (job) job->programRunStatus.store(JOB_PAUSED);
        r.Robot_Group_State.store(RUN_STOPPED);
        cycle_log_e("robot", "机器人%d已快速停止，发送下电命令", r.robotNum());
        // Cleared after the job and group states are set, so the quick stop does not read as over
        // while they still show the old run.
        d.quickStopActive.store(0);
        return 0;
    }
    case 4: {
        r.settledSyncStale.store(true);
        r.robotRunning.store(false);
        // Equal indexes leave the segment ring empty, so what remained of the path is discarded.
        r.m_writeIndex.store(0, std::memory_order_release);
        r.m_readIndex.store(0, std::memory_order_release);
        int running = RUN_RUNNING;
        // Only a running group becomes paused; a state set by someone else in the meantime is
        // kept.
        r.Robot_Group_State.compare_exchange_strong(running, RUN_PAUSED);
        r.settledJointStale.store(false);
        // Emptying the ring frees room, so a task waiting for a free segment is woken.
        sem_post(&r.m_ringSems[semFreeSegments]);
        d.trackFlagCount.store(201);
        d.followBaseReset = true;
        cycle_log_i("robot", "传送带跟踪运动已停止");
        return 0;
    }
    default: return kind;
    }
}
