#pragma once
// What the arc tracker reads of its robot and of the welder, and how it starts its tasks. The
// daemon's is over the robot table and the weld craft; tests script their own.
#include <memory>

#include "foundation/tasks/task.h"
#include "interpolation/weave.h"
#include "robot/process_hooks.h"
#include "seam/rotation_pos.h"

namespace SeamSpace {

class ArcTrackEnv : public PoseMatrices {
public:
    // --- Robot (job thread and the data task) ---
    // The current position as a base-frame pose (seven values); false when unknown.
    virtual bool currentBasePose(double pose[7]) = 0;
    // Where the next move starts, as a base-frame pose: the end of the last planned motion, or
    // the current position while the robot plans from its actual position.
    virtual void moveStartPose(double pose[7]) = 0;
    // A job position converted in place to base-frame Cartesian (values 7 to 13); false when
    // it cannot be converted.
    virtual bool toBase(TrackPoint& point) = 0;
    // The base-frame pose of the point being output now; false when the segment has none left
    // or the planner has not handed that point over on every joint yet.
    virtual bool outputPointPose(double pose[7]) = 0;
    virtual int controlCycleMs() = 0;

    // --- Welder (the data task) ---
    // The weld machine link exists.
    virtual bool weldLinked() = 0;
    virtual double actualCurrent() = 0;
    virtual double actualVoltage() = 0;
    // The weld craft's welding current and voltage.
    virtual void weldReferences(double& current, double& voltage) = 0;
    // The weaving in effect; false (out untouched) when there is none.
    virtual bool weave(WeaveParams& out) = 0;

    // --- Tasks ---
    // Starts entry(arg) as the task of info; false when it did not start.
    virtual bool startTask(const TaskInfo& info, TaskEntry entry, void* arg) = 0;
};

// The daemon's: robot index 0..3 in the robot table, the process's weld link.
std::shared_ptr<ArcTrackEnv> robotArcTrackEnv(int robot);

}  // namespace SeamSpace
