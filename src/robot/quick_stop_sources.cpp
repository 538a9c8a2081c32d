// The robot's quick-stop sources (settings, shielding, the triggered query), the hand-over
// of their events to the status task, and the job stop that follows a quick stop.
#include <algorithm>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

namespace {

// Keeps the named quick-stop sources with their settings and shields, tells which one is
// triggered, and carries out the job stop that follows. Readers walk a published list of source
// pointers without locking, while adding a source builds and publishes a new list under a lock.
// Events wait in a mutex-guarded queue until handleQuickStopEvents drains it into the callbacks of
// the source they name. The job stop runs as a separate task, whose body is this forwarder to the
// robot's own method.
void quickStopJobStopBody(Robot& robot, int prevRunStatus) { robot.quickStopJobStop(prevRunStatus); }

// The "proErrStop" reset-output list belongs to the remote IO control, which this build
// does not have: no entry is enabled.
bool proErrStopResetEnabled(int /*robot*/) { return false; }
void setProErrStopResetOutput(int /*robot*/) {}

}  // namespace

// --- Event queue ---

void QuickStopEventQueue::push(QuickStopEvent e)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_events.push_back(std::move(e));
}

// The emptiness test and the removal share one lock, so two callers cannot take the same event. On
// an empty queue the result is false and out keeps its value.
bool QuickStopEventQueue::pop(QuickStopEvent& out)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_events.empty()) return false;
    out = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

size_t QuickStopEventQueue::size() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_events.size();
}

// --- State record ---

StopPathState::StopPathState()
{
    // The safety inputs are wired through the IO layer, which is not part of this build:
    // the sources exist for their settings but have no check.
    for (int user = 1; user <= 2; ++user) {
        QuickStopCallbacks cb;
        // The number is what triggeredQuickStopNumber returns for the source: 2 for "iostop2".
        cb.userData = user;
        addSource("iostop" + std::to_string(user), cb);
    }
}

const StopPathState::SourceList& StopPathState::sources() const
{
    static const SourceList none;
    // The acquire pairs with the release in addSource, so a reader that sees the new pointer also
    // sees the filled list. Before the first add the static empty list stands in.
    const SourceList* list = sourceList.load(std::memory_order_acquire);
    return list ? *list : none;
}

bool StopPathState::addSource(const std::string& name, const QuickStopCallbacks& callbacks)
{
    std::lock_guard<std::mutex> hold(sourcesLock);
    // The source is built in place inside the map, without a copy or move. A name already present
    // is refused and keeps its first callbacks.
    const auto added =
        quickStopSources.emplace(std::piecewise_construct, std::forward_as_tuple(name), std::forward_as_tuple(callbacks));
    if (!added.second) return false;
    std::unique_ptr<SourceList> list(new SourceList);
    for (auto& entry : quickStopSources) list->emplace_back(&entry.first, &entry.second);
    sourceList.store(list.get(), std::memory_order_release);
    // The earlier lists stay in sourceLists, because a reader may still be walking one it loaded
    // before the new list was published.
    sourceLists.push_back(std::move(list));
    return true;
}

QuickStopSource* StopPathState::findSource(const std::string& name) const
{
    for (const auto& entry : sources())
        if (*entry.first == name) return entry.second;
    return nullptr;
}

// --- Sources ---

void Robot::addQuickStopSource(const std::string& name, const QuickStopCallbacks& callbacks)
{
    m_stopPathState->addSource(name, callbacks);
}

void Robot::configQuickStopSource(const std::string& name, bool enable, int stopTimeMs, int shieldTimeS)
{
    QuickStopSource* src = m_stopPathState->findSource(name);
    if (!src) return;
    // The time is clamped to 50 to 200 ms before the integer division into cycles. With a 4 ms
    // cycle, 30 ms becomes 50 and gives 12 cycles; 500 ms becomes 200 and gives 50.
    src->stopCycles.store(std::min(std::max(stopTimeMs, 50), 200) / m_cycleMs);
    src->shieldTime.store(shieldTimeS);
    // Must come before the new enable is stored, since it compares with the old one. A real change
    // drops a pending trigger; setting the same state again keeps it.
    if (src->enabled.load() != enable) src->triggered.store(false);
    src->enabled.store(enable);
    src->lastCheck.store(0);
    src->shieldCount.store(0);
}

void Robot::setQuickStopSourceShield(const std::string& name, bool on)
{
    QuickStopSource* src = m_stopPathState->findSource(name);
    if (!src) return;
    src->shieldCount.store(0);
    src->shielded.store(on);
}

bool Robot::isQuickStopTriggered() const { return triggeredQuickStopNumber() != 0; }

// The first enabled, triggered and unshielded source in list order decides. A source whose
// userData is 0 reports 1, because 0 means that nothing is triggered.
int Robot::triggeredQuickStopNumber() const
{
    for (const auto& entry : m_stopPathState->sources()) {
        const QuickStopSource& src = *entry.second;
        if (src.enabled.load() && src.triggered.load() && !src.shielded.load())
            return src.callbacks.userData != 0 ? src.callbacks.userData : 1;
    }
    return 0;
}

void Robot::handleQuickStopEvents()
{
    StopPathState& s = *m_stopPathState;
    QuickStopEvent e;
    while (s.quickStopEvents.pop(e)) {
        const QuickStopSource* src = s.findSource(e.name);
        if (!src) continue;
        const QuickStopCallbacks& cb = src->callbacks;
        if (e.shield) {
            if (cb.shieldEnd) cb.shieldEnd(m_robotNum, e.userData);
            // A shield that ended without a trigger is finished here. With one, the event
            // callbacks below run as well, and eventDetail gets 1 for the shield.
            if (!e.triggered) continue;
        }
        if (cb.event) cb.event(m_robotNum, e.triggered ? 1 : 0, e.userData);
        if (cb.eventDetail) cb.eventDetail(m_robotNum, e.triggered ? 1 : 0, e.shield ? 1 : 0, e.userData);
    }
}

// --- Job stop after a quick stop ---

void Robot::startQuickStopJobStop(int prevRunStatus)
{
    // The earlier status travels with the task, because the callers overwrite the job's status
    // right after this call. A failed start is logged and not retried here.
    if (!startRobotTask(*this, TaskInfos::QuickStopExeStopJob, quickStopJobStopBody, prevRunStatus,
                        &StopPathState::jobStopTasksRunning))
        log_e("robot", "robot%d QuickStopExeStopJob not started", m_robotNum);
}

void Robot::quickStopJobStop(int prevRunStatus)
{
    // Without a linked job the servo shutdown below still takes place.
    if (its_RobotJob) {
        its_RobotJob->robotJobStop();
        its_RobotJob->jobClear();
    }
    Man_End();
    requestServoReady(0);
    sendServoStatus();
    if (prevRunStatus != 0 && proErrStopResetEnabled(m_robotNum)) {
        if (its_RobotJob) its_RobotJob->jobClearRunStatus();
        setProErrStopResetOutput(m_robotNum);
    }
}
