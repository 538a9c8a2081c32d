// The conveyor-tracking calculation task: CONVEYOR_ON hands the interception and track points
// to a task that plans the tracking move, as the other teach moves do.
#include <semaphore.h>

#include <memory>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "jobs/robot_job.h"
#include "motion/convey_track_move.h"
#include "robot/robot.h"

namespace {

// One launch; owned by its task, with its own copies of both points.
struct TrackTaskArgs {
    // Keeps the job manager alive while the task runs. The destructor below uses it, so it has to
    // be set before the arguments are ever deleted.
    std::shared_ptr<RobotJob> job;
    ConveyTrackMove move;
    double intercept[7] = {};
    double track[7] = {};
    int count = 0;
    int unit = 0;
    // Undoes the fetch_add of startTeachMoveTrackTask, whether the task ended or none could be
    // started. The body runs before the job member is destroyed, so the job manager is still
    // there.
    ~TrackTaskArgs() { job->liveTasks.fetch_sub(1); }
};

void* trackTaskEntry(void* p)
{
    std::unique_ptr<TrackTaskArgs> a(static_cast<TrackTaskArgs*>(p));
    RobotJob& job = *a->job;
    const int number = job.robotNumber;
    std::shared_ptr<Robot> robot = job.getRobot();
    if (!robot) {
        log_a("robotJob", "机器人%d启动CONVEYOR_ON计算任务错误", number);
    } else {
        log_i("robotJob", "机器人%d启动CONVEYOR_ON计算任务", number);
        a->move.intercept = RobotJob::makeTargetVector(a->intercept, a->count, a->move.coordType, a->unit);
        a->move.track = RobotJob::makeTargetVector(a->track, a->count, a->move.coordType, a->unit);
        const MotionCalcContext context{ControllerState::get().m_teachState.load() == MODE_TEACH};
        const uint32_t result = MC_MoveConveyTrack(*robot, a->move, context);
        log_i("robotCacl", "机器人%d的CONVEYOR_ON计算任务结果为0x%lx %s", number, static_cast<unsigned long>(result),
              motionCalcStatusText(result));
    }
    // Reached with and without a robot, since the launch took the slot in both cases. The
    // arguments are destroyed after this, so liveTasks drops last.
    job.teachMoveTask.release();
    return nullptr;
}

}  // namespace

int RobotJob::startTeachMoveTrackTask(const double* intercept, const double* track, int count, const SpeedSet& s1,
                                      const SpeedSet& s2, const SpeedSet& s3, int coordType, int unit, int trackTime,
                                      int waitTime)
{
    // Seven is the size of both arrays in TrackTaskArgs. A refusal here comes before anything is
    // allocated, counted or taken.
    if (!intercept || !track || count < 1 || count > 7) return -1;
    auto* args = new TrackTaskArgs;
    // lock() gives null when no shared pointer owns this object; the pointer made instead owns
    // nothing and deletes nothing.
    std::shared_ptr<RobotJob> keep = weak_from_this().lock();
    // A job manager not held by shared pointer (tests) must outlive its tasks itself.
    if (!keep) keep = std::shared_ptr<RobotJob>(std::shared_ptr<RobotJob>(), this);
    liveTasks.fetch_add(1);
    args->job = keep;
    for (int i = 0; i < count; ++i) {
        args->intercept[i] = intercept[i];
        args->track[i] = track[i];
    }
    args->count = count;
    args->unit = unit;
    args->move.interceptSpeeds = s1;
    args->move.trackSpeeds = s2;
    args->move.orientation = s3;
    args->move.coordType = coordType;
    args->move.trackCycles = trackTime;
    args->move.waitCycles = waitTime;

    TaskInfo info = TaskInfos::TeachMoveTrack;
    info.name += robotName();
    // Taken before the task exists, because trackTaskEntry releases it and may finish before
    // createTask returns.
    teachMoveTask.take();
    TaskHandle handle = createTask(info, trackTaskEntry, args);
    if (!handle) {
        // No task received args, so this path does the task's part: it frees the slot, and the
        // delete lowers liveTasks.
        teachMoveTask.release();
        delete args;
        log_a("robotJob", "机器人%d启动CONVEYOR_ON计算任务错误", robotNumber);
        return -1;
    }
    teachMoveTask.publish(handle);
    return 0;
}
