/*
 * Chooses in each bus cycle between the stop path, the restart path and the next point of the
 * continue path. The choice rests on the group state, the motion state, and the flags and pause
 * counter kept in the stop-path and drive-output states, which carry a pause or a resume from one
 * cycle to the next. The cycle that empties the continue path also hands control back to the job.
 */
#include "motion/continue_run.h"

#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

namespace {

// The first axis's queue stands for the whole path; a path without queues, or with a null first
// one, counts as 0 points.
size_t frontLength(const PathQueues& q) { return q.empty() || !q[0] ? 0 : q[0]->size(); }

// One continue point; true when it was the path's last.
bool outputContinuePoint(Robot& robot)
{
    StopPathState& s = robot.stopPathState();
    PathQueues& cp = s.continuePath;
    if (pathFrontEmpty(cp)) return false;
    // A path with exactly robotAxisNum() queues moves only the robot's own axes; any other count
    // is handled as a path over all axes.
    const int n = static_cast<int>(cp.size()) == robot.robotAxisNum() ? robot.robotAxisNum() : robot.totalAxisNum();
    double point[DRIVE_OUTPUT_MAX_AXES];
    if (s.get_target_from_sequence_front(n, cp, point)) {
        robot.driveOutput().setCycleTargetFor(point, n);
        popPathFronts(cp, n);
        s.continuePointsLeft.store(static_cast<int>(frontLength(cp)));
    } else {
        robot.driveOutput().rampOutRequest.store(true);
    }
    // Tested after the pop, so the cycle that outputs the last point returns true. A path already
    // empty on entry returned false, which keeps its end from being handled twice.
    return pathFrontEmpty(cp);
}

// The continue path is done: the job goes on (or its background programs do), and the
// mode is left unless the crafts are still to be taken up.
void endOfContinuePath(Robot& robot)
{
    DriveOutputState& d = robot.driveOutput();
    IRobotJob* job = robot.jobLink();
    JobRunState* js = job ? &job->mutableJobRunState() : nullptr;
    const bool cycleEndStop = js && js->cycleEndStop.load();
    const int num = robot.robotNum();
    d.continuePathsEnded.fetch_add(1);

    if (robot.weldBackFlag.load() == 2) {
        robot.weldBackFlag.store(0);
        // The job's stopped-and-resumable flag is the job side's own; it clears it when it
        // resumes.
        if (js && js->restartRunning.load()) {
            robot.continueJobRunAddDeal.store(false);
            js->reStart.store(false);
            d.continueRunActive.store(false);
            js->stopRequest.store(false);
            if (robot.semInformation.load() == 0) robot.robotRunning.store(false);
            cycle_log_i("debug", "robot%d cycleEndStop  robotJobRestartOperation 1 (%d)", num, cycleEndStop ? 1 : 0);
            if (!cycleEndStop) job->robotJobRestartOperation();
        } else {
            if (js) js->stopRequest.store(false);
            if (!cycleEndStop) {
                cycle_log_i("debug", "robot%d cycleEndStop  robotJobRestartOperation 2 (%d)", num, 0);
                job->continueAllLocalPthread();
                robot.continueJobRunAddDeal.store(false);
                if (js) js->reStart.store(false);
                d.continueRunActive.store(false);
            }
        }
    }
    if (cycleEndStop && js && js->programRunStatus.load() == JOB_PAUSED) robot.manEndFromCycle();
    const MotionSegment& seg = robot.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(robot.readIndex())];
    if (robot.semValue(semAglSeqPtrInfo) == 0 || seg.length() == 0) {
        robot.Robot_Group_State.store(RUN_STOPPED);
        robot.MotionState.store(MOTION_NONE);
    }
    // The mode survives only while no cycle-end stop is set and continueJobRunAddDeal is still
    // true; the resume branches above clear that flag.
    if (cycleEndStop || !robot.continueJobRunAddDeal.load()) d.continueRunActive.store(false);
}

}  // namespace

void runContinuePos(Robot& robot)
{
    StopPathState& s = robot.stopPathState();
    DriveOutputState& d = robot.driveOutput();
    const int state = robot.Robot_Group_State.load();
    const bool planned = robot.MotionState.load() == MOTION_PLANNED;
    const size_t a = static_cast<size_t>(robot.halfStopCycles());

    if (state == RUN_PAUSED) {
        // With halfStopCycles() at 50, at least 110 points must be left for a stop to be
        // calculated; at 109 none is started.
        if (frontLength(s.continuePath) >= 2 * a + 10 && planned && d.continueStopArmed.load()) {
            if (s.startContinueStopPathCalc()) s.continueStopRunning.store(true);
        }
        if (s.continuePausePointCount == 10 && planned) s.outputContinueStopPath();
    }

    if (state == RUN_RUNNING && planned && !s.continueRestartPending.load() && s.continueStopRunning.load() &&
        !d.continueStopArmed.load()) {
        // Resumed before the robot came to rest: the stop runs to its end first.
        if (s.continuePausePointCount < 10) {
            // Counts 0 to 9 fall through and still output a continue point; at 10 the stop path
            // takes the cycle instead.
            ++s.continuePausePointCount;
        } else {
            s.outputContinueStopPath();
            return;
        }
    } else if (s.continueRestartPending.load() || state != RUN_RUNNING) {
        if (state == RUN_RUNNING) {
            if (planned) {
                // Starting again from zero gives the next pause its full ten points.
                s.continuePausePointCount = 0;
                s.outputContinueRestartPath();
                d.continueStopArmed.store(true);
            }
            return;
        }
        if (state != RUN_PAUSED) return;
        if (!(s.continuePausePointCount < 10 && planned && !d.continueStopArmed.load())) return;
        ++s.continuePausePointCount;
    }

    if (outputContinuePoint(robot)) endOfContinuePath(robot);
}
