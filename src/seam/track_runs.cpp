#include "seam/track_runs.h"

#include "foundation/log/elog.h"
#include "foundation/log/stand_in.h"
#include "interpreter/job_run.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/track_commands.h"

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
            if (!e || e->type == opener) break;
            if (e->type == closer) {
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

// The trackers themselves are not in this build: the job stops rather than weld untracked.
void stopUntracked(JobRun& run, const char* name, const char* missing)
{
    logStandInOnce(name, missing);
    IRunHost* h = run.host();
    if (!h || !interp::shortPrologue(*h)) return;
    log_e("robotJob", "%s", missing);
    h->runState().quitJob = true;
}

}  // namespace

LaserTrackCmdRun::LaserTrackCmdRun(const Command& command) : CmdRun(command)
{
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

void LaserTrackCmdRun::run(int /*robot*/, JobRun& run)
{
    stopUntracked(run, "LaserTrackCmdRun::run", "the laser seam tracker is not built");
}

ARCTRACKCmdRun::ARCTRACKCmdRun(const Command& command) : CmdRun(command)
{
    if (const auto* c = dynamic_cast<const ARCTRACKCommand*>(&command)) craftId = c->ID;
}

bool ARCTRACKCmdRun::check(int robot, JobRun& run)
{
    return checkTrackPair(*this, robot, run, T_ARCTRACKON, T_ARCTRACKOFF, MSG_NO_ARCTRACKOFF, MSG_NO_ARCTRACKON);
}

void ARCTRACKCmdRun::run(int /*robot*/, JobRun& run)
{
    stopUntracked(run, "ARCTRACKCmdRun::run", "the arc tracker is not built");
}

void registerTrackRuns()
{
    for (int t : {T_LASERTRACK_ON, T_LASERTRACK_OFF}) interp::registerCmdRun(t, interp::make<LaserTrackCmdRun>);
    for (int t : {T_ARCTRACKON, T_ARCTRACKOFF}) interp::registerCmdRun(t, interp::make<ARCTRACKCmdRun>);
}

}  // namespace SeamSpace
