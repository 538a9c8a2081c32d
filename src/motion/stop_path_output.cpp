#include "motion/stop_path_output.h"

#include "motion/follow_output.h"

#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

namespace {

JobRunState* jobState(Robot& robot)
{
    IRobotJob* job = robot.jobLink();
    return job ? &job->mutableJobRunState() : nullptr;
}

bool reStartSet(Robot& robot)
{
    const JobRunState* s = jobState(robot);
    return s && s->reStart.load();
}

}  // namespace

void suddenlyStart(Robot& robot)
{
    StopPathState& s = robot.stopPathState();
    if (!s.stopPathReady.load(std::memory_order_acquire) || pathFrontEmpty(s.restartPath)) return;
    const int n = s.readSlotPointAxes();
    DriveOutputState& d = robot.driveOutput();
    double point[DRIVE_OUTPUT_MAX_AXES];
    if (s.get_target_from_sequence_front(n, s.restartPath, point)) {
        JobRunState* job = jobState(robot);
        if (job && job->programRunStatus.load() != JOB_STOPPED) d.recordBreakPos(point, false);
        d.setCycleTargetFor(point, n);
        popPathFronts(s.restartPath, n);
    } else {
        d.rampOutRequest.store(true);
    }
    if (pathFrontEmpty(s.restartPath)) {
        if (JobRunState* job = jobState(robot)) job->reStart.store(false);
        cycle_log_i("robot", "机器人%d暂停结束pointNum=%d", robot.robotNum(), robot.popNum.load());
    }
}

bool pauseBranch(Robot& robot)
{
    DriveOutputState& d = robot.driveOutput();
    StopPathState& s = robot.stopPathState();
    const int state = robot.Robot_Group_State.load();
    const bool planned = robot.MotionState.load() == MOTION_PLANNED;

    // A late stop path starts behind the robot, which went on along its path: once its task has
    // delivered it, it is dropped and the stop is planned again from where the robot is. A task
    // that ended without one leaves the robot where it is, as one never delivered in time does.
    if (state == RUN_PAUSED && d.stopPathLate.load() && !d.stopPathArmed.load() && !s.stopCalcRunning.busy()) {
        if (s.stopPathReady.load(std::memory_order_acquire)) {
            s.stopPathReady.store(false);
            d.pausePointCount = 0;
            d.stopPathArmed.store(true);
        } else {
            d.stopPathLate.store(false);
        }
    }

    if (state == RUN_PAUSED && planned && d.stopPathArmed.load() &&
        d.curRemain + d.nextCount + d.nextNextCount >= 2 * robot.halfStopCycles() + 11) {
        if (s.startStopPathCalc()) s.pauseStopRunning.store(true);
    }

    if (state != RUN_PAUSED) {
        if (d.stopPathLate.load()) {
            // Resumed while a late stop path is calculated: no stop is made, the output goes on.
            if (!s.stopCalcRunning.busy()) {
                d.stopPathLate.store(false);
                s.stopPathReady.store(false);
                s.pauseStopRunning.store(false);
                d.pausePointCount = 0;
                d.stopPathArmed.store(true);
            }
            return false;
        }
        const bool restart = reStartSet(robot);
        if (state == RUN_RUNNING && !restart && s.pauseStopRunning.load() && !s.stopPathReady.load() &&
            !s.stopCalcRunning.busy()) {
            // Its task never delivered the stop path: no stop was made, the output goes on
            // and the next pause may plan one.
            s.pauseStopRunning.store(false);
            d.stopPathArmed.store(true);
        }
        if (state == RUN_RUNNING && planned && !restart && s.pauseStopRunning.load() && !d.stopPathArmed.load()) {
            // Resumed before the robot came to rest: the stop runs to its end (the path
            // under the robot has moved on), and the restart path follows from there.
            if (d.pausePointCount < 10) {
                ++d.pausePointCount;
                return false;  // the normal output gives the pre-point
            }
            s.outputStopPath();
            outputFollowValue(robot, true);
            return true;
        }
        if (!restart) return false;
        if (state == RUN_RUNNING && planned) {
            d.pausePointCount = 0;
            suddenlyStart(robot);
            d.stopPathArmed.store(true);
            return true;
        }
        return false;
    }

    if (d.pausePointCount == 10 && planned) {
        // Its task still calculating: held here, the robot stopped dead at speed, and the path,
        // once there, moved it off its rest again. It goes on along its path instead.
        if (d.stopPathLate.load() || (!s.stopPathReady.load(std::memory_order_acquire) && s.stopCalcRunning.busy())) {
            if (!d.stopPathLate.exchange(true))
                cycle_log_i("robot", "机器人%d停止段未及时算出:沿轨迹继续,从所到之处重算", robot.robotNum());
            return false;
        }
        s.outputStopPath();
        // The follow axis runs out its ramp-down beside the stop path.
        outputFollowValue(robot, true);
        return true;
    }
    return false;
}
