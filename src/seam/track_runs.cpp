/*
 * Carries out the job lines that switch seam tracking on and off, one class for the laser tracker
 * and one for the arc tracker. The same class serves an opener and its closer and tells them apart
 * by the command type. check() pairs the two lines through partner; run() looks up the robot's
 * track holder, starts or ends the tracker and then sets the tracking words in the job's run
 * state. A line that succeeds is reported done and the run advances; a tracker failure sets
 * quitJob and leaves the run on that line.
 */
#include "seam/track_runs.h"

#include <memory>

#include "foundation/log/elog.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/track_commands.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "seam/seam_track.h"

namespace SeamSpace {

namespace {

constexpr int T_LASERTRACK_ON = 83;
constexpr int T_LASERTRACK_OFF = 84;
constexpr int T_ARCTRACKON = 156;
constexpr int T_ARCTRACKOFF = 157;
constexpr int MSG_NO_LASERTRACK_OFF = 0x6379;
constexpr int MSG_NO_LASERTRACK_ON = 0x637A;
constexpr int MSG_NO_ARCTRACKOFF = 0x6386;
constexpr int MSG_NO_ARCTRACKON = 0x6387;

// Finds self by pointer among the run's entries. If it is not in the list, the run's current index
// stands in, so a refusal still has a line to name.
int trackEntryIndex(const JobRun& run, const CmdRun* self)
{
    for (int i = 0; i < run.runSize(); ++i)
        if (run.entry(i) == self) return i;
    return run.curEntry_.load();
}

void refuseTrackLine(int code, int robot, JobRun& run, int index)
{
    interp::reportRunCode(code, robot);
    interp::reportLineAnyMode(run, index + 1);
}

// An opener pairs with the first closer after it; another opener first, or none, leaves it
// unpaired. A closer that no opener claimed is refused outside teach mode only.
template <class Run>
bool checkTrackPair(Run& self, int robot, JobRun& run, int opener, int closer, int openerCode, int closerCode)
{
    const int at = trackEntryIndex(run, &self);
    if (self.type == opener) {
        for (int i = at + 1; i < run.runSize(); ++i) {
            CmdRun* e = run.entry(i);
            // A null entry ends the search too, and the opener then counts as unpaired.
            if (!e || e->type == opener) break;
            if (e->type == closer) {
                // Both ends learn of each other: an opener at entry 2 with its closer at entry 5
                // gets partner 5, and the closer gets 2. The closer's own check reads this mark,
                // so it passes outside teach mode only if the opener was checked before it.
                if (auto* other = dynamic_cast<Run*>(e)) other->partner = at;
                self.partner = i;
                return true;
            }
        }
        refuseTrackLine(openerCode, robot, run, at);
        return false;
    }
    if (self.type == closer && self.partner < 0 && !interp::inTeachMode(run)) {
        refuseTrackLine(closerCode, robot, run, at);
        return false;
    }
    return true;
}

constexpr int MSG_NO_LASER = 0x636C;

// The line is done: reported, and the run goes on with the next entry.
void trackLineDone(JobRun& run)
{
    interp::reportLinesDone(run, 1);
    run.advance();
}

// Kind and table go in before the switch: the bus cycle reads them once it sees it on.
void trackingOn(JobRunState& rs, int table, int kind)
{
    rs.seamTrackTable.store(table);
    rs.seamTrackKind.store(kind);
    rs.seamTracking.store(true);
}

// Tracking off; the next move plans from where the robot stands, as after a job start.
void trackingOff(JobRunState& rs, int robot)
{
    rs.seamTracking.store(false);
    if (const std::shared_ptr<Robot> r = robotOfNumber(robot)) r->restartMark.store(true);
}

// Only flags the job to quit. The caller must return without trackLineDone, or the failed line
// would be reported as done.
void noLaserTracker(IRunHost& h, int robot)
{
    log_e("robotJob", "暂不支持该种类型激光器");
    interp::reportRunCode(MSG_NO_LASER, robot);
    h.runState().quitJob = true;
}

void arcTrackFailed(IRunHost& h, const char* why)
{
    log_e("robotJob", "%s", why);
    h.runState().quitJob = true;
}

}  // namespace

LaserTrackCmdRun::LaserTrackCmdRun(const Command& command) : CmdRun(command)
{
    // A command of another class leaves the member defaults in place: craft 1, segment parameter
    // 1, delay 0.5.
    if (const auto* c = dynamic_cast<const TRACKCommand*>(&command)) {
        craftId = c->ID;
        segmentParam = c->segmentParam;
        delay = c->delay;
    }
}

bool LaserTrackCmdRun::check(int robot, JobRun& run)
{
    return checkTrackPair(*this, robot, run, T_LASERTRACK_ON, T_LASERTRACK_OFF, MSG_NO_LASERTRACK_OFF,
                          MSG_NO_LASERTRACK_ON);
}

void LaserTrackCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::shortPrologue(*h)) return;
    JobRunState& rs = h->runState();
    const bool on = type == T_LASERTRACK_ON;
    log_i("robotJob",
          on ? "机器人%d作业文件开始执行指令LASERTRACK_ON (craftId=%d)"
             : "机器人%d作业文件开始执行指令LASERTRACK_OFF (craftId=%d)",
          robot, craftId);
    // Robots and crafts count from 1 in the job but from 0 in this lookup: robot 1 with craft 3
    // asks for (0, 2).
    SeamTrack* holder = seamTrack(robot - 1, craftId - 1);
    if (on) {
        // Without a holder the opener passes as done and tracking stays as it was; the job is not
        // stopped.
        if (!holder) {
            trackLineDone(run);
            return;
        }
        ITrack* t = holder->selectTrack(TRACK_LASER, true);
        auto* laser = dynamic_cast<LaserTrack*>(t);
        if (!laser) {
            noLaserTracker(*h, robot);
            return;
        }
        // The parameters go in before start(), so the tracker begins with this line's values.
        laser->setSegmentParam(segmentParam);
        laser->setDelay(delay);
        if (laser->start() != 0) {
            rs.quitJob = true;
            return;
        }
        // Tracking is flagged on only after start() returned 0, so the bus cycle is not told to
        // use a tracker that failed to start.
        trackingOn(rs, craftId, TRACK_LASER);
        trackLineDone(run);
        return;
    }
    if (holder) {
        ITrack* t = holder->selectTrack(TRACK_LASER, false);
        if (!t) {
            noLaserTracker(*h, robot);
            return;
        }
        (void)t->end();
    }
    // Also reached without a holder, so the closer clears the tracking flag in any case but a
    // missing tracker.
    trackingOff(rs, robot);
    trackLineDone(run);
}

ARCTRACKCmdRun::ARCTRACKCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const ARCTRACKCommand*>(&command)) craftId = c->ID;
}

bool ARCTRACKCmdRun::check(int robot, JobRun& run)
{
    return checkTrackPair(*this, robot, run, T_ARCTRACKON, T_ARCTRACKOFF, MSG_NO_ARCTRACKOFF, MSG_NO_ARCTRACKON);
}

void ARCTRACKCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h || !interp::shortPrologue(*h)) return;
    JobRunState& rs = h->runState();
    const bool on = type == T_ARCTRACKON;
    log_i("robotJob",
          on ? "机器人%d作业文件开始执行指令ARCTRACKON (craftId=%d)"
             : "机器人%d作业文件开始执行指令ARCTRACKOFF (craftId=%d)",
          robot, craftId);
    SeamTrack* holder = seamTrack(robot - 1, craftId - 1);
    if (!holder) {
        if (!on) trackingOff(rs, robot);
        trackLineDone(run);
        return;
    }
    ITrack* t = holder->selectTrack(TRACK_ARC, on);
    if (!t) {
        arcTrackFailed(*h, "电弧跟踪内部错误");
        return;
    }
    // A nonzero result from either call quits the job, whereas the laser closer ignores what end()
    // returns.
    if ((on ? t->start() : t->end()) != 0) {
        arcTrackFailed(*h, "电弧跟踪开始错误");
        return;
    }
    if (on)
        trackingOn(rs, craftId, TRACK_ARC);
    else
        trackingOff(rs, robot);
    trackLineDone(run);
}

// Binds each of the four command types to the class that runs it. Both types of a pair must stay
// registered to the same class, since checkTrackPair finds the other end by a cast to that class.
void registerTrackRuns()
{
    for (int t : {T_LASERTRACK_ON, T_LASERTRACK_OFF}) interp::registerCmdRun(t, interp::make<LaserTrackCmdRun>);
    for (int t : {T_ARCTRACKON, T_ARCTRACKOFF}) interp::registerCmdRun(t, interp::make<ARCTRACKCmdRun>);
}

}  // namespace SeamSpace
