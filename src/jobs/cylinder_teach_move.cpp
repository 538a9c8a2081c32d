// The saddle-weld calculation tasks: CIL hands its two points to a task that plans the seam
// of the robot arm alone, CILEXT_BEGIN and CILEXT_MOVE start the approach and the weld with
// the positioner, as the other teach moves do.
#include <semaphore.h>

#include <memory>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/stand_in.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "jobs/robot_job.h"
#include "motion/motion_calc.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"

namespace {

// One launch; owned by its task. The points stay the caller's until the calculation has
// signalled completion.
enum class CylinderKind { ARM_ALONE, INTERSECT_START, INTERSECT_WELD };

struct CylinderTaskArgs {
    std::shared_ptr<RobotJob> job;
    CylinderKind kind = CylinderKind::ARM_ALONE;
    const double* pointA = nullptr;
    const double* pointB = nullptr;
    int count = 0;
    int unit = 0;
    MotionRequest request;
    ~CylinderTaskArgs() { job->liveTasks.fetch_sub(1); }
};

// The saddle welds' planners; null (logged once) without their craft.
ISyncMoves* saddlePlanners()
{
    ISyncMoves* planners = ProcessHooks::get().syncMoves();
    if (!planners) logStandInOnce("RobotJob::startTeachMoveCylinderWeldTask", "the saddle welds are not built");
    return planners;
}

// The run waits for the calculation: a task that plans nothing releases it with the slot it
// took, the job told that the move failed.
void refuseCylinderMove(Robot& robot)
{
    robot.interpError.store(true);
    sem_post(robot.ringSem(semCalcDone));
    sem_post(robot.ringSem(semFreeSegments));
}

void doTeachMoveCylinderWeld(CylinderTaskArgs& a)
{
    RobotJob& job = *a.job;
    const int number = job.robotNumber;
    std::shared_ptr<Robot> robot = job.getRobot();
    ISyncMoves* planners = saddlePlanners();
    if (!robot || !a.pointA || !a.pointB || !planners) {
        log_a("robotJob", "机器人%d启动CIL计算任务错误", number);
        if (robot) refuseCylinderMove(*robot);
        return;
    }
    log_i("robotJob", "机器人%d启动CIL计算任务", number);
    MotionRequest& req = a.request;
    setRobotTiming(req, *robot);
    const JointVector pointA = RobotJob::makeTargetVector(a.pointA, a.count, req.coordType, a.unit);
    const JointVector pointB = RobotJob::makeTargetVector(a.pointB, a.count, req.coordType, a.unit);
    const MotionCalcContext context{ControllerState::get().m_teachState.load() == MODE_TEACH};
    const uint32_t result = planners->cylinderWeld(*robot, pointA, pointB, req, context);
    log_i("robotCacl", "机器人%d的CIL计算任务结果为0x%lx %s", number, static_cast<unsigned long>(result),
          motionCalcStatusText(result));
}

void doTeachMoveIntersectWeld(CylinderTaskArgs& a)
{
    RobotJob& job = *a.job;
    const int number = job.robotNumber;
    std::shared_ptr<Robot> robot = job.getRobot();
    const char* name = a.kind == CylinderKind::INTERSECT_START ? "CILEXT_BEGIN" : "CILEXT_MOVE";
    if (!robot) {
        log_a("robotJob", "机器人%d启动%s计算任务错误", number, name);
        return;
    }
    ISyncMoves* planners = saddlePlanners();
    if (!planners) {
        log_a("robotJob", "机器人%d启动%s计算任务错误", number, name);
        refuseCylinderMove(*robot);
        return;
    }
    log_i("robotJob", "机器人%d启动%s计算任务", number, name);
    setRobotTiming(a.request, *robot);
    const MotionCalcContext context{ControllerState::get().m_teachState.load() == MODE_TEACH};
    const uint32_t result = a.kind == CylinderKind::INTERSECT_START
                                ? planners->intersectWeldStart(*robot, a.request, context)
                                : planners->intersectWeld(*robot, a.request, context);
    log_i("robotCacl", "机器人%d的%s计算任务结果为0x%lx %s", number, name, static_cast<unsigned long>(result),
          motionCalcStatusText(result));
}

void* cylinderTaskEntry(void* p)
{
    std::unique_ptr<CylinderTaskArgs> args(static_cast<CylinderTaskArgs*>(p));
    if (args->kind == CylinderKind::ARM_ALONE)
        doTeachMoveCylinderWeld(*args);
    else
        doTeachMoveIntersectWeld(*args);
    args->job->teachMoveTask.release();
    return nullptr;
}

}  // namespace

namespace {

// Starts the task on args, which it then owns; -1 when none starts.
int startCylinderTask(RobotJob& job, CylinderTaskArgs* args, const char* errorFormat)
{
    TaskInfo info = TaskInfos::TeachMoveCylinderWeld;
    info.name += job.robotName();
    job.teachMoveTask.take();
    TaskHandle handle = createTask(info, cylinderTaskEntry, args);
    if (!handle) {
        job.teachMoveTask.release();
        delete args;
        log_a("robotJob", errorFormat, job.robotNumber);
        return -1;
    }
    job.teachMoveTask.publish(handle);
    return 0;
}

CylinderTaskArgs* newCylinderTaskArgs(RobotJob& job, const SpeedSet& c, const SpeedSet& o)
{
    auto* args = new CylinderTaskArgs;
    std::shared_ptr<RobotJob> keep = job.weak_from_this().lock();
    // A job manager not held by shared pointer (tests) must outlive its tasks itself.
    if (!keep) keep = std::shared_ptr<RobotJob>(std::shared_ptr<RobotJob>(), &job);
    job.liveTasks.fetch_add(1);
    args->job = keep;
    args->request.limits = c;
    args->request.orientation = o;
    return args;
}

}  // namespace

int RobotJob::startTeachMoveCylinderWeldTask(const double* pointA, const double* pointB, int count, const SpeedSet& c,
                                             const SpeedSet& o, int coordType, int unit, int /*option*/)
{
    CylinderTaskArgs* args = newCylinderTaskArgs(*this, c, o);
    args->pointA = pointA;
    args->pointB = pointB;
    args->count = count;
    args->unit = unit;
    args->request.coordType = coordType;
    return startCylinderTask(*this, args, "机器人%d启动CIL计算任务错误");
}

int RobotJob::startCylinderIntersectTask(bool weld, const SpeedSet& c, const SpeedSet& o)
{
    CylinderTaskArgs* args = newCylinderTaskArgs(*this, c, o);
    args->kind = weld ? CylinderKind::INTERSECT_WELD : CylinderKind::INTERSECT_START;
    return startCylinderTask(*this, args,
                             weld ? "机器人%d启动CILEXT_MOVE计算任务错误" : "机器人%d启动CILEXT_BEGIN计算任务错误");
}

bool RobotJob::loadCylinderIntersectSet(int set, bool withPositioner)
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot) return false;
    if (set >= 0) robot->setCurCylinderIntersectNum(set);
    if (!robot->updateCylinderIntersectParamAndTransMatrix()) return false;
    return !withPositioner || robot->updateCylinderIntersectParamWithSyncPositioner();
}
