/*
 * Routes calls from the core to the optional process crafts and supplies the answer when a slot is
 * empty. A call for one robot or one service loads its slot pointer, then forwards the call or
 * gives the absent answer; an event meant for the whole set of crafts walks the table that
 * addCraft filled. Many craft calls run inside guarded, which turns an exception into a log line,
 * so their results come out through captured variables set beforehand. The slots are atomics that
 * hold plain pointers and own nothing: a registered object has to outlive its use here.
 */
#include "robot/process_hooks.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "foundation/log/elog.h"
#include "foundation/log/stand_in.h"
#include "robot/remote_hooks.h"

namespace {

// Stands in for an empty remote slot, so that remote() can hand out a reference and its callers
// need no null check.
IRemoteHooks g_refusingRemote;

}  // namespace

// Chooses the text by scanning the weld slots of the robots: with none filled it logs notBuilt,
// otherwise it lists the robots that are served. With slots 1 and 3 filled, served grows from "1"
// to "1, 3" and the text reads "the weld craft serves robots 1, 3".
void ProcessHooks::logWeldAbsent(const char* name, const char* notBuilt)
{
    // The weld craft fills the slots of the robots it serves: another robot's empty slot is no
    // sign that the craft is not built.
    char served[32] = "";
    int count = 0;
    for (int r = 1; r <= MAX_ROBOTS; ++r) {
        if (!weld(r)) continue;
        // Each number is appended at the current end, with the room that is left as the limit. The
        // longest list, "1, 2, 3, 4", takes 10 characters and the terminator, so 32 bytes are
        // enough for MAX_ROBOTS = 4; a larger MAX_ROBOTS needs this buffer and text checked again.
        const size_t used = std::strlen(served);
        std::snprintf(served + used, sizeof served - used, count == 0 ? "%d" : ", %d", r);
        ++count;
    }
    if (count == 0) {
        logStandInOnce(name, notBuilt);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "the weld craft serves robot%s %s", count > 1 ? "s" : "", served);
    logStandInOnce(name, text);
}

// The words used for an event in the log lines of guarded. The switch has no default label, so a
// compiler that warns about unhandled enumerators points at an event added without a name; "?" is
// left for a value outside the enumeration.
const char* jobEventName(JobEvent event)
{
    switch (event) {
    case JobEvent::JOB_START: return "job start";
    case JobEvent::RUN_END: return "run end";
    case JobEvent::PAUSE: return "pause";
    case JobEvent::RESTART: return "restart";
    case JobEvent::CLEAR_CONVEYOR: return "clear conveyor";
    case JobEvent::CLEAR_CAMERAS: return "clear cameras";
    case JobEvent::CLEAR_RUN_STATUS: return "clear run status";
    case JobEvent::CYCLE_DONE: return "cycle done";
    }
    return "?";
}

// Gives the log name of a start step. The strings only label errors: the step itself runs in the
// craft's onStartStep.
const char* startStepName(StartStep step)
{
    switch (step) {
    case StartStep::PALLET: return "initPalletModule";
    case StartStep::SPRAY: return "initSprayModule";
    case StartStep::WELD: return "weldTaskStart";
    case StartStep::LASER_CUT: return "LaserCut::openLaserCutCraft";
    case StartStep::GROUND_AXLE: return "initGroundAxle";
    case StartStep::PUNCH: return "startPunch";
    }
    return "?";
}

ProcessHooks& ProcessHooks::get()
{
    // Built on the first call, with thread-safe initialisation by the language, so registration
    // does not depend on the order in which static objects of other source files are constructed.
    static ProcessHooks hooks;
    return hooks;
}

IRemoteHooks& ProcessHooks::remote()
{
    IRemoteHooks* h = m_remote.load(std::memory_order_acquire);
    return h ? *h : g_refusingRemote;
}

// Appends a craft; its place in the table is its place in the order of events. Null is refused,
// and so is a craft beyond the sixteenth: with a count of 15 the last place is filled, with 16 the
// result is false. Duplicates are not looked for, so a craft added twice gets its events twice.
// The count is read and written back in separate steps, which needs one registering thread at a
// time.
bool ProcessHooks::addCraft(ICraft* craft)
{
    if (!craft) return false;
    const int n = m_craftCount.load();
    if (n >= MAX_CRAFTS) return false;
    // The pointer goes in before the count is raised. A reader that loads the new count with
    // acquire therefore also sees the entry below it; in the reverse order it could find the place
    // still null and pass over the craft.
    m_crafts[n].store(craft, std::memory_order_release);
    m_craftCount.store(n + 1, std::memory_order_release);
    return true;
}

// Only forgets the pointers; the hook objects are not deleted and stay with whoever registered
// them.
void ProcessHooks::clear()
{
    m_remote = nullptr;
    m_dynamics = nullptr;
    for (int i = 0; i < MAX_ROBOTS; ++i) {
        m_weld[i] = nullptr;
        m_spray[i] = nullptr;
        m_laserCut[i] = nullptr;
        m_press[i] = nullptr;
    }
    m_trackers = nullptr;
    m_conveyors = nullptr;
    m_syncMoves = nullptr;
    m_groundAxle = nullptr;
    m_channels = nullptr;
    m_palletPieces = nullptr;
    // The count drops before the entries are emptied. A loop that already took the old count can
    // still meet emptied places, which is why the loops test each pointer for null.
    m_craftCount = 0;
    for (auto& c : m_crafts) c = nullptr;
}

// The common wrapper of craft calls: call must return an int, 0 for success. Nothing is rethrown
// and nothing is returned, so the caller goes on with its next step and learns of a failure only
// through variables that its lambda sets. The template is defined in this source file, so it can
// be used only here.
template <class F>
void ProcessHooks::guarded(const char* craft, const char* what, F&& call)
{
    try {
        const int rc = call();
        if (rc != 0) log_e("craft", "%s: %s failed (%d)", craft, what, rc);
    } catch (const std::exception& e) {
        log_e("craft", "%s: %s threw: %s", craft, what, e.what());
    } catch (...) {
        log_e("craft", "%s: %s threw", craft, what);
    }
}

// The count is taken once, so the event goes to the crafts registered at that moment. Each craft
// has its own guarded call, and one that fails does not keep the event from those after it.
void ProcessHooks::jobEvent(JobEvent event, int robot)
{
    const int n = m_craftCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        ICraft* c = m_crafts[i].load(std::memory_order_acquire);
        if (c) guarded(c->craftName(), jobEventName(event), [&] { return c->onJobEvent(event, robot); });
    }
}

void ProcessHooks::startStep(StartStep step, int robotSum)
{
    const int n = m_craftCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        ICraft* c = m_crafts[i].load(std::memory_order_acquire);
        if (c) guarded(c->craftName(), startStepName(step), [&] { return c->onStartStep(step, robotSum); });
    }
}

// Asks the crafts one by one and combines their answers: a single false makes the result false.
// The loop does not end at the first refusal, so the later crafts still do their part of the
// resume.
bool ProcessHooks::continueRunCraftDeal(int robot)
{
    const int n = m_craftCount.load(std::memory_order_acquire);
    if (n == 0) {
        logStandInOnce("Robot::continueRunCraftDeal",
                       "resuming the weld, seam-tracking and laser-cut crafts is not built");
        return true;
    }
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        ICraft* c = m_crafts[i].load(std::memory_order_acquire);
        if (!c) continue;
        guarded(c->craftName(), "continueRunCraftDeal", [&] {
            // A refusal is turned into -1 so that guarded also logs which craft refused.
            if (c->continueRunCraftDeal(robot)) return 0;
            ok = false;
            return -1;
        });
    }
    return ok;
}

void ProcessHooks::stopWeldingAndLaserCut()
{
    const int n = m_craftCount.load(std::memory_order_acquire);
    if (n == 0) logStandInOnce("DispatchRobots::stopWeldingAndLaserCut", "welding and laser cutting are not built");
    for (int i = 0; i < n; ++i) {
        ICraft* c = m_crafts[i].load(std::memory_order_acquire);
        if (c) guarded(c->craftName(), "stopWeldingAndLaserCut", [&] { return c->stopWeldingAndLaserCut(); });
    }
}

// Three separate guarded calls: an exception from the welding stop must not keep the laser or the
// spray running. The stop methods return void, so the comma expression supplies the 0 that guarded
// expects.
void ProcessHooks::stopProcessOutputs(int robot)
{
    if (IWeldHooks* w = weld(robot)) guarded("weld", "stopWelding", [&] { return w->stopWelding(), 0; });
    if (ILaserCutHooks* l = laserCut(robot)) guarded("laserCut", "stop", [&] { return l->stop(), 0; });
    if (ISprayHooks* s = spray(robot)) guarded("spray", "stop", [&] { return s->stop(), 0; });
}

// Looks the tracker up with set false, so holding it does not change which tracker is the robot's
// active one. A non-zero result of holdOn is only logged.
void ProcessHooks::holdTracker(int robot, int number, int type)
{
    if (SeamSpace::ITrack* t = activeTracker(robot, number, type, false))
        guarded("seam", "holdOn", [&] { return t->holdOn(); });
}

void ProcessHooks::releaseTracker(int robot, int number, int type)
{
    if (SeamSpace::ITrack* t = activeTracker(robot, number, type, false))
        guarded("seam", "holdOff", [&] { return t->holdOff(); });
}

void ProcessHooks::pressQuickStop(int robot)
{
    IPressHooks* p = press(robot);
    if (!p) {
        logStandInOnce("press-line stop", "the press-line stop of press tending is not built");
        return;
    }
    // The cycle thread: no log line of its own here, a failing craft reports itself.
    try {
        // An exception must not leave this call, as it would unwind into the cycle thread; it is
        // dropped here instead of going through guarded, which would log it.
        p->quickStop();
    } catch (...) {}
}

void ProcessHooks::pressModeChanged(int robot, int mode)
{
    IPressHooks* p = press(robot);
    if (!p) {
        logStandInOnce("DispatchRobots::punchModeChanged", "press tending is not built");
        return;
    }
    guarded("press", "modeChanged", [&] { return p->modeChanged(mode), 0; });
}

void ProcessHooks::pressSyncRunSpeed(int robot)
{
    IPressHooks* p = press(robot);
    if (!p) {
        logStandInOnce("DispatchRobots::punchSyncRunSpeed", "press tending is not built");
        return;
    }
    guarded("press", "syncRunSpeed", [&] { return p->syncRunSpeed(), 0; });
}

bool ProcessHooks::pressHoldsServo(int robot)
{
    IPressHooks* p = press(robot);
    bool held = false;
    // The assignment binds tighter than the comma: held takes the craft's answer and the lambda
    // returns 0. Returning the answer itself would make guarded log a true as error 1. After an
    // exception held is still false, so the servo counts as not held.
    if (p) guarded("press", "holdsServo", [&] { return held = p->holdsServo(), 0; });
    return held;
}

// Without the craft pallet is left as the caller had it, so it may be read only after a true
// result.
bool ProcessHooks::palletOfEntry(const CmdRun& entry, int& pallet)
{
    IPalletPieces* p = m_palletPieces.load(std::memory_order_acquire);
    bool found = false;
    if (p) guarded("pallet", "palletOf", [&] { return found = p->palletOf(entry, pallet), 0; });
    return found;
}

bool ProcessHooks::palletPieceCount(int robot, int pallet, int& count, int& type)
{
    IPalletPieces* p = m_palletPieces.load(std::memory_order_acquire);
    bool found = false;
    if (p) guarded("pallet", "pieceCount", [&] { return found = p->pieceCount(robot, pallet, count, type), 0; });
    return found;
}

void ProcessHooks::setPalletPieceCount(int robot, int pallet, int count)
{
    IPalletPieces* p = m_palletPieces.load(std::memory_order_acquire);
    if (p) guarded("pallet", "setPieceCount", [&] { return p->setPieceCount(robot, pallet, count), 0; });
}

// Condition and request share one guarded call: if reading the condition throws, no restart is
// requested.
void ProcessHooks::takeUpWeldRestart(int robot)
{
    IWeldHooks* w = weld(robot);
    if (!w) return;
    guarded("weld", "restart", [&] {
        if (w->restartCondition()) w->requestRestart();
        return 0;
    });
}

// An empty slot and a failed strike give opposite answers: true without a craft, as there is no
// arc to wait for, but false when the craft reports failure or throws.
bool ProcessHooks::arcOn(int robot)
{
    IWeldHooks* w = weld(robot);
    if (!w) return true;
    bool on = false;
    guarded("weld", "arcOn", [&] {
        on = w->arcOn();
        return 0;
    });
    return on;
}

// Follows the pattern of arcOn: true for a robot without laser cutting, false when switching on
// fails or throws.
bool ProcessHooks::laserOn(int robot, int craftNumber)
{
    ILaserCutHooks* l = laserCut(robot);
    if (!l) return true;
    bool on = false;
    guarded("laserCut", "laserOn", [&] {
        on = l->laserOn(craftNumber);
        return 0;
    });
    return on;
}

// Both values are zeroed first, so the caller never reads old ones when there is no craft. The
// limits apply to what the craft wrote: 0.2 mm is still refused and 0.3 mm accepted, while a speed
// of exactly 2.0 passes. On a false result the values may still be the craft's own, so the result
// decides whether to use them.
bool ProcessHooks::weldBackRunSettings(int robot, double& distance, double& speed)
{
    distance = 0.0;
    speed = 0.0;
    IWeldHooks* w = weld(robot);
    if (!w) return false;
    bool enabled = false;
    guarded("weld", "backRunSettings", [&] {
        enabled = w->backRunSettings(distance, speed);
        return 0;
    });
    return enabled && distance > 0.2 && speed >= 2.0;
}

// done starts at 0, so a move that throws reads as stopped, not as the -1 of a missing craft. The
// caller can thus tell a robot that cannot weld from a move that was broken off.
int ProcessHooks::runTIGWeldingMOVL(int robot, int coordType, const double* target, const double speeds[4])
{
    IWeldHooks* w = weld(robot);
    if (!w) return -1;
    int done = 0;
    guarded("weld", "runTIGWeldingMOVL", [&] {
        done = w->runTIGWeldingMOVL(coordType, target, speeds) ? 1 : 0;
        return 0;
    });
    return done;
}

int ProcessHooks::runTIGWeldingMOVC(int robot, const double* auxPose, const double* targetPose, const double speeds[4])
{
    IWeldHooks* w = weld(robot);
    if (!w) return -1;
    int done = 0;
    guarded("weld", "runTIGWeldingMOVC", [&] {
        done = w->runTIGWeldingMOVC(auxPose, targetPose, speeds) ? 1 : 0;
        return 0;
    });
    return done;
}

// Answers false for an unserved robot, so a speed change has no arc sequence to wait for there.
bool ProcessHooks::arcSequenceBusy(int robot)
{
    IWeldHooks* w = weld(robot);
    if (!w) {
        logWeldAbsent("RobotJob::arcSequenceBusy", "the arc-welding module is not built");
        return false;
    }
    return w->arcSequenceBusy();
}

bool ProcessHooks::checkIsFlyArc(int robot, int paraNum)
{
    IWeldHooks* w = weld(robot);
    if (!w) return false;
    bool fly = false;
    guarded("weld", "checkIsFlyArc", [&] {
        fly = w->checkIsFlyArc(paraNum);
        return 0;
    });
    return fly;
}

// The absent case goes through logWeldAbsent, since an empty slot can also mean that the craft
// serves other robots only.
void ProcessHooks::adjustSpeedDone(int robot)
{
    IWeldHooks* w = weld(robot);
    if (!w) {
        logWeldAbsent("RobotJob::calAdjustSpeed",
                      "the synchronised planners' flag and the fly-arc wake-up are not built");
        return;
    }
    guarded("weld", "adjustSpeedDone", [&] { return w->adjustSpeedDone(), 0; });
}

// The dynamics slot is a single one for the controller, unlike the weld or press slots; where a
// robot matters, its number is passed on to the hook.
void ProcessHooks::initDynamics()
{
    IDynamicsHooks* d = dynamics();
    if (!d) {
        logStandInOnce("initDynamics", "the dynamics model is not built");
        return;
    }
    guarded("dynamics", "initDynamics", [&] { return d->initDynamics(), 0; });
}

void ProcessHooks::dynamicsServoOff(int robot)
{
    if (IDynamicsHooks* d = dynamics()) guarded("dynamics", "servoOff", [&] { return d->servoOff(robot), 0; });
}

// The null test comes first in the expression, so without a model degrees stays untouched and the
// line is run as programmed. A true answer uses up the pending request, so this is no query to
// repeat.
bool ProcessHooks::takeIdentificationTrajectory(int robot, std::vector<std::vector<double>>& degrees)
{
    IDynamicsHooks* d = dynamics();
    return d != nullptr && d->takeIdentificationTrajectory(robot, degrees);
}

bool ProcessHooks::dynamicsIdentified()
{
    IDynamicsHooks* d = dynamics();
    if (!d) {
        logStandInOnce("Dynamics::checkIdentified", "the dynamics identification is not built");
        return false;
    }
    return d->checkIdentified();
}

bool ProcessHooks::inDragMode(int robot)
{
    IDynamicsHooks* d = dynamics();
    if (!d) {
        logStandInOnce("RobotJob::inDragMode", "drag teaching is not built");
        return false;
    }
    return d->inDragMode(robot);
}

void ProcessHooks::setDragMode(int mode)
{
    IDynamicsHooks* d = dynamics();
    if (!d) {
        logStandInOnce("DispatchRobots::setDragMode", "drag teaching is not built");
        return;
    }
    guarded("dynamics", "setDragMode", [&] { return d->setDragMode(mode), 0; });
}

void ProcessHooks::startDragTeach()
{
    IDynamicsHooks* d = dynamics();
    if (!d) {
        logStandInOnce("startDragTeach", "torque drag teaching of the dynamics is not built");
        return;
    }
    guarded("dynamics", "startDragTeach", [&] { return d->startDragTeach(), 0; });
}

void ProcessHooks::stopIdentification()
{
    IDynamicsHooks* d = dynamics();
    if (!d) {
        logStandInOnce("DispatchRobots::stopIdentification", "dynamics identification is not built");
        return;
    }
    guarded("dynamics", "stopIdentification", [&] { return d->stopIdentification(), 0; });
}

void ProcessHooks::leaveDynamicsModes(int robot)
{
    IDynamicsHooks* d = dynamics();
    if (!d) {
        logStandInOnce("DispatchRobots::leaveDynamicsModes", "the robot dynamics modes are not built");
        return;
    }
    guarded("dynamics", "leaveDynamicsModes", [&] { return d->leaveDynamicsModes(robot), 0; });
}

void ProcessHooks::dragIOTaskStarted(int robot)
{
    if (IDynamicsHooks* d = dynamics())
        guarded("dynamics", "dragIOTaskStarted", [&] { return d->dragIOTaskStarted(robot), 0; });
}

// Called again after each rebuild, so a craft's robotsRebuilt has to bear being run more than
// once.
void ProcessHooks::robotsRebuilt()
{
    const int n = m_craftCount.load(std::memory_order_acquire);
    if (n == 0) logStandInOnce("registerWeldRunHooks", "the weld craft's run hooks are not built");
    for (int i = 0; i < n; ++i) {
        ICraft* c = m_crafts[i].load(std::memory_order_acquire);
        if (c) guarded(c->craftName(), "robotsRebuilt", [&] { return c->robotsRebuilt(); });
    }
}

void ProcessHooks::pendantConnected()
{
    const int n = m_craftCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i) {
        ICraft* c = m_crafts[i].load(std::memory_order_acquire);
        if (c) guarded(c->craftName(), "pendantConnected", [&] { return c->pendantConnected(); });
    }
}

bool ProcessHooks::hasGroundAxle(int robot)
{
    IGroundAxle* g = m_groundAxle.load(std::memory_order_acquire);
    if (!g) {
        logStandInOnce("hasGroundAxle", "the ground rail of laser seam finding is not built");
        return false;
    }
    return g->hasGroundAxle(robot);
}

// There is no robot number and no hasGroundAxle test here: the caller has to know that the pose
// belongs to a robot on the rail. subtractGroundTravel makes that test itself.
void ProcessHooks::addGroundAxle(double pose[], double sync, const double rail[3])
{
    if (IGroundAxle* g = m_groundAxle.load(std::memory_order_acquire)) g->addGroundAxle(pose, sync, rail);
}

bool ProcessHooks::subtractGroundTravel(int robot, double pose[], double sync, const double rail[3])
{
    IGroundAxle* g = m_groundAxle.load(std::memory_order_acquire);
    if (!g) {
        // Logged under the name hasGroundAxle uses, as it is the same missing rail.
        logStandInOnce("hasGroundAxle", "the ground rail of laser seam finding is not built");
        return false;
    }
    // A robot that is not on the rail leaves here before pose is touched, so false means the pose
    // is unchanged.
    if (!g->hasGroundAxle(robot)) return false;
    g->subtractGroundTravel(pose, sync, rail);
    return true;
}

bool ProcessHooks::subtractGroundAxle(int robot, double pose[])
{
    IGroundAxle* g = m_groundAxle.load(std::memory_order_acquire);
    if (!g) {
        logStandInOnce("hasGroundAxle", "the ground rail of laser seam finding is not built");
        return false;
    }
    if (!g->hasGroundAxle(robot)) return false;
    g->subtractGroundAxle(robot, pose);
    return true;
}

// Has its own try block because the result is an answer, not just an error: guarded would log the
// 1 of an interrupted read as a failure and could not return it. An exception ends as -1, the same
// code as a failed read.
int ProcessHooks::readChannelPositions(int robot, int channel, std::vector<std::array<double, 14>>& out)
{
    IMessageChannels* c = m_channels.load(std::memory_order_acquire);
    if (!c) {
        logStandInOnce("TCPCommunication::getInstance", "the text message channels are not built");
        return 2;
    }
    try {
        return c->readPositions(robot, channel, out);
    } catch (const std::exception& e) {
        log_e("craft", "messageChannels: readPositions threw: %s", e.what());
    } catch (...) {
        log_e("craft", "messageChannels: readPositions threw");
    }
    return -1;
}
