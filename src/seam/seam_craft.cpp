// The seam craft's door into the core: its start step, the ground rail and the trackers.
#include "seam/seam_craft.h"

#include <memory>

#include "kinematics/joint_vector.h"
#include "kinematics/robot_model.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_table.h"
#include "seam/laser_sensor.h"
#include "seam/seam_commands.h"
#include "seam/seam_track.h"
#include "seam/search_hb_runs.h"
#include "seam/search_runs.h"
#include "seam/track_runs.h"

namespace SeamSpace {

namespace {

// The laser trackers of robot (1-based) that are started.
template <class F>
void forStartedLaserTrackers(int robot, F&& f)
{
    for (int i = 0; i < SeamTrack::TRACKERS; ++i) {
        SeamTrack* holder = findSeamTrack(robot - 1, i);
        if (holder && holder->laser().state() == 1) f(holder->laser());
    }
}

class SeamCraft : public ICraft, public IGroundAxle {
public:
    const char* craftName() const override { return "seam"; }
    int onStartStep(StartStep step, int /*robotSum*/) override
    {
        if (step == StartStep::GROUND_AXLE) initGroundAxle();
        return 0;
    }
    int onJobEvent(JobEvent event, int robot) override
    {
        switch (event) {
        case JobEvent::PAUSE: forStartedLaserTrackers(robot, [](LaserTrack& t) { t.pause(); }); break;
        // The start again of a paused job, or a new start of a stopped one (teach mode keeps
        // the run state between its steps).
        case JobEvent::RESTART:
        case JobEvent::JOB_START: forStartedLaserTrackers(robot, [](LaserTrack& t) { t.resume(); }); break;
        // The run state no longer knows of the trackers its job started: nothing would end them.
        case JobEvent::CLEAR_RUN_STATUS: forStartedLaserTrackers(robot, [](LaserTrack& t) { (void)t.end(); }); break;
        default: break;
        }
        return 0;
    }
    bool hasGroundAxle(int robot) override { return SeamSpace::hasGroundAxle(robot); }
    void addGroundAxle(double pose[], double sync, const double rail[3]) override
    {
        SeamSpace::addGroundAxle(pose, sync, rail);
    }
    void subtractGroundTravel(double pose[], double sync, const double rail[3]) override
    {
        SeamSpace::subtractGroundAxle(pose, sync, rail);
    }
    // The robot's own rail travel and direction.
    void subtractGroundAxle(int robot, double pose[]) override
    {
        const std::shared_ptr<Robot> r = robotOfNumber(robot);
        if (!r) return;
        const TrackParam track = r->trackParam();
        JointVector sync;
        r->getExternalJointPosScaled(sync);
        if (track.axis < 0 || track.axis >= sync.size()) return;
        SeamSpace::subtractGroundAxle(pose, sync[track.axis], track.ratio);
    }
};

}  // namespace

void registerHooks()
{
    static SeamCraft craft;
    static SeamTrackerSource trackers;
    ProcessHooks& hooks = ProcessHooks::get();
    hooks.addCraft(&craft);
    hooks.setGroundAxle(&craft);
    hooks.setTrackerSource(&trackers);
    registerSeamCommands();
    registerSearchRuns();
    registerSearchHBRuns();
    registerTrackRuns();
}

}  // namespace SeamSpace
