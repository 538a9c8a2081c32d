// Teach-move calculation tasks: a motion instruction hands its target to a short-lived task
// that plans the move into the robot's ring, so the job thread returns to the ring at once.
#include <semaphore.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/stand_in.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpolation/interpolation.h"
#include "interpolation/weave.h"
#include "jobs/robot_job.h"
#include "kinematics/units.h"
#include "motion/motion_calc.h"
#include "motion/welding_moves.h"
#include "robot/follow_state.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"

namespace {

// Starts a calculation task for a motion instruction and runs the planner that fits it. A launcher
// packs the instruction into a MotionTaskArgs, and startCalcTask hands that record to a new task,
// whose entry, teachMoveEntry, passes it through runTeachMove to the body for its kind. The body
// fetches the robot, checks the input, converts units and calls the planner; the result code is
// only logged. A body that refuses a move posts the robot's ring semaphores itself when there is a
// robot. Launcher and task share the job's teachMoveTask slot, its liveTasks count and the robot's
// plan launch note, and each of these is taken before the task exists and given back once, by the
// task or by the failed launch.
enum class MoveKind {
    DIRECT,
    LINEAR,
    ARC,
    SPLINE,
    CONTINUE,
    DIRECT_SYNC,
    LINEAR_SYNC,
    ARC_SYNC,
    LASER_ARC,
    LINE_WELD,
    ARC_WELD,
    DIRECT_COOPERATIVE,
    LINEAR_COOPERATIVE,
    ARC_COOPERATIVE
};

// One launch; owned by its task. The target stays the caller's until the calculation has
// signalled completion: the task reads it into the request when it runs, with what it learns
// of the robot then.
struct MotionTaskArgs {
    // Must be set before the record is destroyed, because the destructor reaches liveTasks through
    // it. newTaskArgs is the place that sets it.
    std::shared_ptr<RobotJob> job;
    MoveKind kind = MoveKind::DIRECT;
    const double* target = nullptr;
    // The number of values behind target for most kinds, but the number of points for a spline.
    int count = 0;
    int unit = 0;
    // Filled in two stages: setMoveRequest stores what the instruction says at launch, and the
    // task body adds the robot's timing, and for some kinds the converted target, when it runs.
    MotionRequest request;
    // Arcs: the auxiliary point (count values) and the circle options.
    const double* mid = nullptr;
    bool fullCircle = false;
    int circleMode = 0;
    // Splines: nine rows of count columns each (see startTeachMoveSplineTask).
    const double* splinePoints = nullptr;
    // Streamed pieces: both points, owned.
    ContinuePoint origin, next;
    // Moves with the external axes: the instruction's sync setting and, for arcs, the
    // external values of both points.
    int sync = 0;
    // These two point to external values only, starting at index 0, unlike the direct and linear
    // moves, whose external values sit in target from index 7.
    const double* midExt = nullptr;
    const double* endExt = nullptr;
    // The laser hole: its radius and the overlap past the full turn.
    double radius = 0.0;
    double margin = 0.0;
    // Undoes the increment of newTaskArgs, both when the task ends and when startCalcTask deletes
    // the record of a task that never started. The body runs before the members are destroyed, so
    // job is still held here.
    ~MotionTaskArgs() { job->liveTasks.fetch_sub(1); }
};

// The spline task copies the point columns into one row per point.
SplinePointMatrix splineRows(const double* columns, int count)
{
    SplinePointMatrix m;
    m.rows = count;
    // The count is widened before the multiplication, so a negative one would turn into a huge
    // size; startTeachMoveSplineTask refuses those. A count of 0 gives an empty matrix.
    m.data.assign(static_cast<size_t>(count) * SPLINE_POINT_COLUMNS, 0.0);
    // Transposes the input, where all points' values for one column lie together. With count 4,
    // column 2 of point 1 is read from columns[2 * 4 + 1], index 9, and lands in row 1, column 2
    // of the matrix.
    for (int p = 0; p < count; ++p)
        for (int k = 0; k < SPLINE_POINT_COLUMNS; ++k)
            m.data[static_cast<size_t>(p * SPLINE_POINT_COLUMNS + k)] = columns[static_cast<size_t>(k * count + p)];
    return m;
}

// Plans an arc or a spline. It tests no pointers itself: runTeachMove must already have found the
// robot and the point buffers that the kind needs.
void runPathTeachMove(MotionTaskArgs& a, Robot& robot, int number)
{
    // The teach mode is sampled when the task runs, not when the instruction was launched, so a
    // mode change in between counts for the plan.
    const MotionCalcContext context{ControllerState::get().m_teachState.load() == MODE_TEACH};
    MotionRequest& req = a.request;
    setRobotTiming(req, robot);
    if (a.kind == MoveKind::ARC) {
        log_i("robotJob", "机器人%d启动MOVC计算任务", number);
        req.target = RobotJob::makeTargetVector(a.target, a.count, req.coordType, a.unit);
        // The auxiliary point goes through the same coordinate type and unit as the end point, so
        // the planner gets both in one representation. The end travels in req.target, the
        // auxiliary point as its own argument.
        const JointVector aux = RobotJob::makeTargetVector(a.mid, a.count, req.coordType, a.unit);
        const uint32_t result = MC_MoveCircularAbsolute(robot, aux, req, a.fullCircle, a.circleMode, context);
        log_i("robotCacl", "机器人%d的MOVC计算任务结果为0x%lx %s", number, static_cast<unsigned long>(result),
              motionCalcStatusText(result));
        return;
    }
    // Any kind other than ARC lands here, which for the one caller means SPLINE. The points go to
    // the planner as a matrix with no unit conversion, and req.target is left unfilled.
    log_i("robotJob", "机器人%d启动MOVS计算任务", number);
    const SplinePointMatrix points = splineRows(a.splinePoints, a.count);
    const uint32_t result = MC_MoveSpline(robot, points, req, context);
    log_i("robotCacl", "机器人%d的MOVS计算任务结果为0x%lx %s", number, static_cast<unsigned long>(result),
          motionCalcStatusText(result));
}

// A stream point's first count values, speeds and accelerations.
struct StreamValues {
    JointVector pos, vel, acc;
    int coordType = 0;
};
StreamValues streamValues(const ContinuePoint& p, int count)
{
    StreamValues v;
    // The position array begins with a header: element 0 is the coordinate type, element 1 the
    // unit, and the coordinates start at element 7. Both header values are stored as doubles and
    // cut to int here.
    v.coordType = static_cast<int>(p.pos[0]);
    v.pos = RobotJob::makeTargetVector(p.pos + 7, count, v.coordType, static_cast<int>(p.pos[1]));
    v.vel = JointVector(count, 0.0);
    v.acc = JointVector(count, 0.0);
    // Speeds and accelerations have no header and are taken as they are, from index 0 and without
    // the unit conversion that the position gets. startTeachContinueTask limits count to 1 to 7.
    for (int i = 0; i < count; ++i) {
        v.vel[i] = p.vel[i];
        v.acc[i] = p.acc[i];
    }
    return v;
}

void doTeachMoveContinue(MotionTaskArgs& a)
{
    RobotJob& job = *a.job;
    const int number = job.robotNumber;
    std::shared_ptr<Robot> robot = job.getRobot();
    // Without a robot there is no ring to post to, so the body can only log and leave.
    if (!robot) {
        log_a("robotJob", "机器人%d启动MoveContinue计算任务错误", number);
        return;
    }
    log_i("robotJob", "机器人%d启动MoveContinue计算任务", number);
    const StreamValues origin = streamValues(a.origin, a.count);
    const StreamValues target = streamValues(a.next, a.count);
    ContinueMove move;
    move.target = target.pos;
    // The piece starts from joint values: a Cartesian origin is where the last piece ended.
    move.origin = origin.coordType == 0 ? origin.pos : robot->lastPlannedPos();
    move.targetSpeeds = target.vel;
    move.originSpeeds = origin.vel;
    move.targetAccs = target.acc;
    move.originAccs = origin.acc;
    // Only the target's coordinate type is passed on. The origin's type has already done its work
    // in choosing between the given joints and the last planned position.
    move.coordType = target.coordType;
    log_i("robotCacl", "robot%d targetPosData->timeStamp=%d, originPosData->timeStamp=%d", number, a.next.timeStamp,
          a.origin.timeStamp);
    // The first stamp is widened to 64 bits so that the subtraction is not done in a narrower
    // type. Stamps of 1000 for the origin and 1008 for the next point give a duration of 8.0.
    move.durationMs = static_cast<double>(static_cast<int64_t>(a.next.timeStamp) - a.origin.timeStamp);
    const MotionCalcContext context{ControllerState::get().m_teachState.load() == MODE_TEACH};
    const uint32_t result = MC_MoveContinue(*robot, move, context);
    log_i("robotCacl", "机器人%d的MoveContinue计算任务结果为0x%lx %s", number, static_cast<unsigned long>(result),
          motionCalcStatusText(result));
}

const char* syncMoveName(MoveKind kind)
{
    // Every kind other than the first two yields MOVCEXT, so this fits only the three kinds that
    // runTeachMove sends to doTeachMoveSync.
    return kind == MoveKind::DIRECT_SYNC ? "MOVJEXT" : kind == MoveKind::LINEAR_SYNC ? "MOVLEXT" : "MOVCEXT";
}

// A body that plans nothing still ends the calculation and returns the slot, with the job
// told that the move failed, or the run would wait for it for ever.
void refuseSyncMove(Robot& robot)
{
    // The error is stored before the posts, so a thread woken by semCalcDone already finds it set.
    // With the order reversed, that thread could go on as if the move had been planned.
    robot.interpError.store(true);
    sem_post(robot.ringSem(semCalcDone));
    sem_post(robot.ringSem(semFreeSegments));
}

// The synchronised moves' planners; null (logged once) without their craft.
ISyncMoves* syncPlanners()
{
    ISyncMoves* planners = ProcessHooks::get().syncMoves();
    if (!planners)
        logStandInOnce("RobotJob::startTeachMoveSync",
                       "the synchronised moves (external axes, cooperating pair, laser circle) are not built");
    return planners;
}

JointVector externalPart(const double* values, int m)
{
    // The caller must make sure that m values can be read. With m equal to 0 the source is not
    // read at all and the result is empty.
    JointVector v(m, 0.0);
    for (int i = 0; i < m; ++i) v[i] = values[i];
    return v;
}

// doTeachMoveDirectSync, doTeachMoveLinearSync and doTeachMoveArcSync: the robot part and the
// external part of the instruction's values, then the planner.
void doTeachMoveSync(MotionTaskArgs& a)
{
    RobotJob& job = *a.job;
    const int number = job.robotNumber;
    const char* name = syncMoveName(a.kind);
    std::shared_ptr<Robot> robot = job.getRobot();
    const bool arc = a.kind == MoveKind::ARC_SYNC;
    // An arc needs both points and the external values of both; the other two kinds carry
    // everything in target, so one pointer is enough.
    const bool complete = arc ? (a.mid && a.target && a.midExt && a.endExt) : a.target != nullptr;
    ISyncMoves* planners = syncPlanners();
    if (!robot || !complete || !planners) {
        log_a("robotJob", "机器人%d启动变位机%s计算任务錯誤", number, name);
        if (robot) refuseSyncMove(*robot);
        return;
    }
    log_i("robotJob", "机器人%d启动变位机%s计算任务", number, name);
    MotionRequest& req = a.request;
    // How many leading values belong to the robot depends on the coordinate type: the axis count
    // for joint values (type 0), the Cartesian count for the others.
    const int n = req.coordType != 0 ? robot->cartesianNum() : robot->robotAxisNum();
    const int m = robot->externalAxisNum();
    // The robot part is the first n values and the external part m values from value 7;
    // arcs carry their external parts apart.
    const bool enough = arc ? (a.count >= n && m <= 7) : (n <= 7 && a.count >= 7 + m && a.count >= n);
    // With n = 6 and m = 2, a direct or linear move needs at least 9 values: 0 to 5 for the robot,
    // 7 and 8 for the external axes, with index 6 unread. An arc passes with 6, since its external
    // values come through their own pointers. This must stay ahead of the conversions below, which
    // read the buffers without checking.
    if (!enough || req.coordType < 0 || req.coordType > 3) {
        std::printf("%s_ numParam Error.\r\n", name);
        refuseSyncMove(*robot);
        return;
    }
    setRobotTiming(req, *robot);
    const MotionCalcContext context{ControllerState::get().m_teachState.load() == MODE_TEACH};
    uint32_t result = 0;
    if (a.kind == MoveKind::DIRECT_SYNC) {
        // In the synchronised moves the converted target is an argument of its own and req.target
        // stays unfilled; req carries speeds, configuration words and timing.
        const JointVector target = RobotJob::makeTargetVector(a.target, n, req.coordType, a.unit);
        result = planners->directSync(*robot, target, externalPart(a.target + 7, m), req, context);
    } else if (a.kind == MoveKind::LINEAR_SYNC) {
        const JointVector target = RobotJob::makeTargetVector(a.target, n, req.coordType, a.unit);
        result = planners->linearSync(*robot, target, externalPart(a.target + 7, m), req, a.sync, context);
    } else {
        const JointVector mid = RobotJob::makeTargetVector(a.mid, n, req.coordType, a.unit);
        const JointVector end = RobotJob::makeTargetVector(a.target, n, req.coordType, a.unit);
        result = planners->arcSync(*robot, mid, end, externalPart(a.midExt, m), externalPart(a.endExt, m), req, a.sync,
                                   context);
    }
    // Nothing after the planner call posts the ring semaphores; only the refusals above do so. A
    // post added here would come on top of whatever the planner signals.
    log_i("robotCacl", "机器人%d的%s计算任务结果为0x%lx %s", number, name, static_cast<unsigned long>(result),
          motionCalcStatusText(result));
}

void doTeachMoveLaserArc(MotionTaskArgs& a)
{
    RobotJob& job = *a.job;
    const int number = job.robotNumber;
    std::shared_ptr<Robot> robot = job.getRobot();
    ISyncMoves* planners = syncPlanners();
    // The laser circle's own settings, radius and margin, are not checked here but handed to the
    // planner as launched.
    if (!robot || !a.target || !planners) {
        if (robot) refuseSyncMove(*robot);
        return;
    }
    log_i("robotJob", "机器人%d启动LaserArc计算任务", number);
    MotionRequest& req = a.request;
    setRobotTiming(req, *robot);
    // All count values are converted as one target. This kind has no external part, so the value 7
    // split of the synchronised moves does not apply.
    const JointVector target = RobotJob::makeTargetVector(a.target, a.count, req.coordType, a.unit);
    const MotionCalcContext context{ControllerState::get().m_teachState.load() == MODE_TEACH};
    const uint32_t result = planners->laserCircle(*robot, target, req, a.radius, a.margin, context);
    log_i("robotCacl", "机器人%d的LaserArc计算任务结果为0x%lx %s", number, static_cast<unsigned long>(result),
          motionCalcStatusText(result));
}

// The weaving moves: the weave set in effect when the body runs.
void doTeachMoveWelding(MotionTaskArgs& a)
{
    RobotJob& job = *a.job;
    const int number = job.robotNumber;
    const bool arc = a.kind == MoveKind::ARC_WELD;
    // Used in log texts only; a full circle is reported as MOVCA, although it runs through the
    // same planner call as a plain arc.
    const char* name = arc ? (a.fullCircle ? "MOVCA" : "MOVC") : "MOVL";
    std::shared_ptr<Robot> robot = job.getRobot();
    WeaveParams weave;
    IWeldHooks* hooks = ProcessHooks::get().weld(number);
    const bool complete = a.target && (!arc || a.mid);
    // The order of the tests matters: hooks is checked before currentWeave is called on it. That
    // call also fills weave, so the parameters are used further down only when it returned true.
    if (!robot || !complete || !hooks || !hooks->currentWeave(weave)) {
        log_a("robotJob", "机器人%d启动%s焊接计算任务错误", number, name);
        if (robot) {
            // Nothing to weave with: the job stops rather than move without the weave.
            robot->interpError.store(true);
            sem_post(robot->ringSem(semCalcDone));
            sem_post(robot->ringSem(semFreeSegments));
        }
        return;
    }
    log_i("robotJob", "机器人%d启动%s焊接计算任务", number, name);
    MotionRequest& req = a.request;
    setRobotTiming(req, *robot);
    // The line and the arc both take their end point from req.target; only the arc needs a second
    // converted point, which goes in as a separate argument.
    req.target = RobotJob::makeTargetVector(a.target, a.count, req.coordType, a.unit);
    const MotionCalcContext context{ControllerState::get().m_teachState.load() == MODE_TEACH};
    uint32_t result = 0;
    if (arc) {
        const JointVector aux = RobotJob::makeTargetVector(a.mid, a.count, req.coordType, a.unit);
        result = MC_MoveArcWelding(*robot, aux, req, weave, a.fullCircle, a.circleMode, context);
    } else {
        result = MC_MoveLineWelding(*robot, req, weave, context);
    }
    log_i("robotCacl", "机器人%d的%s焊接计算任务结果为0x%lx %s", number, name, static_cast<unsigned long>(result),
          motionCalcStatusText(result));
}

// doTeachMoveDirectCooperative: robot 1's part of the values and robot 2's joints from value 7.
void doTeachMoveDirectCooperative(MotionTaskArgs& a)
{
    RobotJob& job = *a.job;
    const int number = job.robotNumber;
    std::shared_ptr<Robot> robot = job.getRobot();
    ISyncMoves* planners = syncPlanners();
    if (!robot || !a.target || !planners) {
        log_a("robotJob", "机器人%d启动MOVJDOUBLE计算任务錯誤", number);
        if (robot) refuseSyncMove(*robot);
        return;
    }
    MotionRequest& req = a.request;
    const int n = req.coordType != 0 ? robot->cartesianNum() : robot->robotAxisNum();
    const int m = robot->externalAxisNum();
    // With m = 6, count must be at least 13: the first n values are robot 1's and indices 7 to 12
    // are robot 2's. An n above 7 would run into the second robot's values, so it is refused as
    // well.
    if (n > 7 || m > 7 || a.count < 7 + m || req.coordType < 0 || req.coordType > 3) {
        log_e("robotCacl", "机器人%d的MOVJDOUBLE目标点个数错误", number);
        refuseSyncMove(*robot);
        return;
    }
    setRobotTiming(req, *robot);
    const MotionCalcContext context{ControllerState::get().m_teachState.load() == MODE_TEACH};
    const JointVector target = RobotJob::makeTargetVector(a.target, n, req.coordType, a.unit);
    const uint32_t result = planners->directCooperative(*robot, target, externalPart(a.target + 7, m), req, context);
    log_i("robotCacl", "机器人%d的MOVJDOUBLE计算任务结果为0x%lx %s", number, static_cast<unsigned long>(result),
          motionCalcStatusText(result));
}

// doTeachMoveLinearCooperative and doTeachMoveArcCooperative: robot 1's part of each point and
// robot 2's joints from value 7.
void doTeachMovePathCooperative(MotionTaskArgs& a)
{
    RobotJob& job = *a.job;
    const int number = job.robotNumber;
    // One body serves the line and the arc. The kind decides whether mid is required, which
    // planner is called and which name appears in the logs.
    const bool arc = a.kind == MoveKind::ARC_COOPERATIVE;
    const char* name = arc ? (a.fullCircle ? "MOVCADOUBLE" : "MOVCDOUBLE") : "MOVLDOUBLE";
    std::shared_ptr<Robot> robot = job.getRobot();
    ISyncMoves* planners = syncPlanners();
    if (!robot || !a.target || (arc && !a.mid) || !planners) {
        log_a("robotJob", "机器人%d启动变位机%s计算任务錯誤", number, name);
        if (robot) refuseSyncMove(*robot);
        return;
    }
    log_i("robotJob", "机器人%d启动变位机%s计算任务", number, name);
    MotionRequest& req = a.request;
    const int n = req.coordType != 0 ? robot->cartesianNum() : robot->robotAxisNum();
    const int m = robot->externalAxisNum();
    // For an arc the same count stands for both points, so mid and target must each hold at least
    // 7 + m values; both are read from index 7 below.
    if (n > 7 || m > 7 || a.count < 7 + m || req.coordType < 0 || req.coordType > 3) {
        if (!arc) std::printf("MOVLDOUBLE_ numParam Error.\r\n");
        refuseSyncMove(*robot);
        return;
    }
    setRobotTiming(req, *robot);
    const MotionCalcContext context{ControllerState::get().m_teachState.load() == MODE_TEACH};
    // Needed by both branches: the line's target and the arc's end point are the same field of the
    // record.
    const JointVector end = RobotJob::makeTargetVector(a.target, n, req.coordType, a.unit);
    uint32_t result = 0;
    if (arc) {
        const JointVector mid = RobotJob::makeTargetVector(a.mid, n, req.coordType, a.unit);
        result = planners->arcCooperative(*robot, mid, end, externalPart(a.mid + 7, m), externalPart(a.target + 7, m),
                                          req, a.fullCircle, a.circleMode, context);
    } else {
        result = planners->linearCooperative(*robot, end, externalPart(a.target + 7, m), req, context);
    }
    log_i("robotCacl", "机器人%d的%s计算任务结果为0x%lx %s", number, name, static_cast<unsigned long>(result),
          motionCalcStatusText(result));
}

// Picks the body for the kind. The kinds handled first have bodies that fetch the robot and check
// their input themselves; DIRECT, LINEAR, ARC and SPLINE fall through to the shared check below. A
// new kind without a branch of its own would be planned as a direct move.
void runTeachMove(MotionTaskArgs& a)
{
    if (a.kind == MoveKind::LINEAR_COOPERATIVE || a.kind == MoveKind::ARC_COOPERATIVE) {
        doTeachMovePathCooperative(a);
        return;
    }
    if (a.kind == MoveKind::LINE_WELD || a.kind == MoveKind::ARC_WELD) {
        doTeachMoveWelding(a);
        return;
    }
    if (a.kind == MoveKind::DIRECT_COOPERATIVE) {
        doTeachMoveDirectCooperative(a);
        return;
    }
    if (a.kind == MoveKind::LASER_ARC) {
        doTeachMoveLaserArc(a);
        return;
    }
    if (a.kind == MoveKind::CONTINUE) {
        doTeachMoveContinue(a);
        return;
    }
    if (a.kind == MoveKind::DIRECT_SYNC || a.kind == MoveKind::LINEAR_SYNC || a.kind == MoveKind::ARC_SYNC) {
        doTeachMoveSync(a);
        return;
    }
    RobotJob& job = *a.job;
    const int number = job.robotNumber;
    std::shared_ptr<Robot> robot = job.getRobot();
    const bool linear = a.kind == MoveKind::LINEAR;
    const bool path = a.kind == MoveKind::ARC || a.kind == MoveKind::SPLINE;
    // Each kind is tested for the buffers it will read: an arc for its end and auxiliary point, a
    // spline for its columns, the others for target alone.
    const bool complete =
        path ? (a.kind == MoveKind::ARC ? a.target && a.mid : a.splinePoints != nullptr) : a.target != nullptr;
    if (!robot || !complete) {
        log_a("robotJob", linear ? "机器人%d启动MOVL计算任务错误" : "机器人%d启动MOVJ计算任务错误", number);
        // A body that plans nothing still ends the calculation and returns the slot, or the
        // run would wait for it for ever.
        if (robot) {
            sem_post(robot->ringSem(semCalcDone));
            sem_post(robot->ringSem(semFreeSegments));
        }
        return;
    }
    if (path) {
        runPathTeachMove(a, *robot, number);
        return;
    }
    log_i("robotJob", linear ? "机器人%d启动MOVL计算任务" : "机器人%d启动MOVJ计算任务", number);
    MotionRequest& req = a.request;
    // Converts the caller's values into the request before the planner is called. The buffer must
    // not be read after that call, since the caller may reuse it once completion is signalled.
    req.target = RobotJob::makeTargetVector(a.target, a.count, req.coordType, a.unit);
    setRobotTiming(req, *robot);
    const MotionCalcContext context{ControllerState::get().m_teachState.load() == MODE_TEACH};
    if (linear) {
        const uint32_t result = MC_MoveLinearAbsolute(*robot, req, context);
        log_i("robotCacl", "机器人%d的MOVL计算任务结果为0x%lx %s", number, static_cast<unsigned long>(result),
              motionCalcStatusText(result));
    } else {
        const uint32_t result = MC_MoveDirectAbsolute(*robot, req, context);
        log_i("robotJob", "机器人%d的MOVJ计算任务结果为0x%lx %s", number, static_cast<unsigned long>(result),
              motionCalcStatusText(result));
    }
}

void* teachMoveEntry(void* p)
{
    // Takes ownership, so the record is deleted on return, after the release below. liveTasks
    // therefore falls last, when the task no longer touches the job through the record.
    std::unique_ptr<MotionTaskArgs> args(static_cast<MotionTaskArgs*>(p));
    runTeachMove(*args);
    // Matches notePlanLaunch in startCalcTask. It comes after the planning, so the launch stays
    // noted for as long as the plan may still be written.
    if (std::shared_ptr<Robot> robot = args->job->getRobot()) robot->dropPlanLaunch();
    // Gives back the slot that startCalcTask took. This runs for refused moves too, because the
    // bodies return normally in every case.
    args->job->teachMoveTask.release();
    return nullptr;
}

// A new argument record that keeps the job alive while its task runs.
MotionTaskArgs* newTaskArgs(RobotJob& job)
{
    auto* args = new MotionTaskArgs;
    // The lock yields null when no shared pointer owns the job. The fallback then builds a pointer
    // that refers to the job but owns nothing, so dropping it deletes nothing.
    std::shared_ptr<RobotJob> keep = job.weak_from_this().lock();
    // A job manager not held by shared pointer (tests) must outlive its tasks itself.
    if (!keep) keep = std::shared_ptr<RobotJob>(std::shared_ptr<RobotJob>(), &job);
    // Counted before the task exists, so a record still waiting to be started is included. The
    // destructor of MotionTaskArgs takes it off again.
    job.liveTasks.fetch_add(1);
    args->job = keep;
    return args;
}

// The part of the request every teach move fills the same way.
void setMoveRequest(MotionTaskArgs& args, int count, int unit, int coordType, const SpeedSet& limits,
                    const SpeedSet& orientation, const MoveWords& words)
{
    // Copies the instruction's settings by value, so the speed sets and words may go out of scope
    // after the launch. The point buffers are not handled here: their pointers are set by the
    // launchers and have to stay valid.
    args.count = count;
    args.unit = unit;
    args.request.coordType = coordType;
    args.request.limits = limits;
    args.request.orientation = orientation;
    for (int i = 0; i < 5; ++i) args.request.config.words[i] = words.words[i];
}

// Starts the calculation task of record (named for the job's robot) on args, which it then
// owns; errorFormat (with the robot number) is logged when no task starts.
int startCalcTask(RobotJob& job, TaskInfo info, MotionTaskArgs* args, const char* errorFormat)
{
    // info is a copy, so adding the robot's name changes this launch only and not the shared entry
    // in TaskInfos.
    info.name += job.robotName();
    // Taken before the task is created, because the task releases it at its end and may get there
    // before createTask has even returned here.
    job.teachMoveTask.take();
    // A clear that comes before the task gets to run must take its plan back too: on a loaded
    // machine the task started after a stop and clear, and its plan moved the stopped robot.
    std::shared_ptr<Robot> robot = job.getRobot();
    if (robot) robot->notePlanLaunch();
    // Once this succeeds the record belongs to the task, which may already have deleted it.
    // Nothing after this point may touch args except the failure branch.
    TaskHandle handle = createTask(info, teachMoveEntry, args);
    if (!handle) {
        // The entry function never runs in this case, so all that it would give back is given back
        // here: the launch note, the slot and, through the delete, the liveTasks count.
        if (robot) robot->dropPlanLaunch();
        job.teachMoveTask.release();
        delete args;
        log_a("robotJob", errorFormat, job.robotNumber);
        return -1;
    }
    // The task may already have finished and called release when the handle is published, so these
    // two calls can come in either order.
    job.teachMoveTask.publish(handle);
    return 0;
}

}  // namespace

// Brings instruction values to the units the planners get: joints in degrees, Cartesian angles in
// radians. Unit 0 means that angles arrive in degrees, any other unit radians. For type 1 and unit
// 0, {100, 0, 50, 180, 0, 90} keeps its first three values and turns 180 into 3.1416 and 90 into
// 1.5708. For type 0 and unit 1, a joint value of 1.5708 becomes 90.
JointVector RobotJob::makeTargetVector(const double* values, int n, int coordType, int unit)
{
    // A negative n gives an empty vector, and the loop then does not run.
    JointVector v(n > 0 ? n : 0);
    for (int i = 0; i < n; ++i) {
        double x = values[i];
        if (coordType != 0) {
            if (i >= 3 && unit == 0) x = degToRad(x);
        } else if (unit != 0) {
            x = radToDeg(x);
        }
        v[i] = x;
    }
    return v;
}

int RobotJob::launchTeachMove(TeachMoveKind kind, const double* values, int count, const SpeedSet& s1,
                              const SpeedSet& s2, int coordType, int unit, const MoveWords& words)
{
    MotionTaskArgs* args = newTaskArgs(*this);
    // Anything but LINEAR is launched as a direct move; the task record and the error text below
    // follow the same rule.
    args->kind = kind == TeachMoveKind::LINEAR ? MoveKind::LINEAR : MoveKind::DIRECT;
    args->target = values;
    setMoveRequest(*args, count, unit, coordType, s1, s2, words);

    const bool linear = kind == TeachMoveKind::LINEAR;
    return startCalcTask(*this, linear ? TaskInfos::TeachMoveLinear : TaskInfos::TeachMoveDirect, args,
                         linear ? "机器人%d启动MOVL计算任务错误" : "机器人%d启动MOVJ计算任务错误");
}

int RobotJob::startTeachMoveDirectTask(const double* values, int count, const SpeedSet& s, int coordType, int unit,
                                       const MoveWords& words)
{
    // A direct move has no orientation speeds of its own, so a default SpeedSet fills that place
    // in the request.
    return launchTeachMove(TeachMoveKind::DIRECT, values, count, s, SpeedSet{}, coordType, unit, words);
}

int RobotJob::startTeachMoveLinearTask(const double* values, int count, const SpeedSet& s1, const SpeedSet& s2,
                                       int coordType, int unit, const MoveWords& words)
{
    return launchTeachMove(TeachMoveKind::LINEAR, values, count, s1, s2, coordType, unit, words);
}

// --- Arc and spline moves ---

int RobotJob::startTeachMovePathTask(MotionTaskSpec spec)
{
    // The spec is a local copy that ends with this call, but the record keeps the pointers from
    // it. It is the point buffers behind them that must last until the calculation is done.
    MotionTaskArgs* args = newTaskArgs(*this);
    args->kind = spec.spline ? MoveKind::SPLINE : MoveKind::ARC;
    args->target = spec.end;
    args->mid = spec.mid;
    args->splinePoints = spec.splinePoints;
    args->fullCircle = spec.fullCircle;
    args->circleMode = spec.circleMode;
    setMoveRequest(*args, spec.count, spec.unit, spec.coordType, spec.path, spec.orientation, spec.words);

    return startCalcTask(*this, spec.spline ? TaskInfos::TeachMoveSpline : TaskInfos::TeachMoveArc, args,
                         spec.spline ? "机器人%d启动MOVS计算任务错误" : "机器人%d启动MOVC计算任务错误");
}

int RobotJob::startTeachMoveArcTask(const double* mid, const double* end, int count, const SpeedSet& c,
                                    const SpeedSet& o, int coordType, int unit, bool fullCircle, int circleMode,
                                    const MoveWords& words)
{
    MotionTaskSpec spec;
    spec.mid = mid;
    spec.end = end;
    spec.count = count;
    spec.path = c;
    spec.orientation = o;
    spec.coordType = coordType;
    spec.unit = unit;
    spec.fullCircle = fullCircle;
    spec.circleMode = circleMode;
    spec.words = words;
    return startTeachMovePathTask(spec);
}

int RobotJob::startTeachMoveLineWeldingTask(const double* values, int count, const SpeedSet& c, const SpeedSet& o,
                                            int coordType, int unit, const MoveWords& words)
{
    MotionTaskArgs* args = newTaskArgs(*this);
    // mid and the circle options keep their defaults, since the welding body reads them for
    // ARC_WELD only.
    args->kind = MoveKind::LINE_WELD;
    args->target = values;
    setMoveRequest(*args, count, unit, coordType, c, o, words);
    return startCalcTask(*this, TaskInfos::TeachMoveLineWelding, args, "机器人%d启动MOVL焊接计算任务错误");
}

int RobotJob::startTeachMoveArcWeldingTask(const double* mid, const double* end, int count, const SpeedSet& c,
                                           const SpeedSet& o, int coordType, int unit, bool fullCircle, int circleMode,
                                           const MoveWords& words)
{
    MotionTaskArgs* args = newTaskArgs(*this);
    args->kind = MoveKind::ARC_WELD;
    // The end point goes into target and the auxiliary point into mid, as for the plain arc.
    // Swapping them would still pass every null check but would plan towards the wrong point.
    args->target = end;
    args->mid = mid;
    args->fullCircle = fullCircle;
    args->circleMode = circleMode;
    setMoveRequest(*args, count, unit, coordType, c, o, words);
    return startCalcTask(*this, TaskInfos::TeachMoveArcWelding, args, "机器人%d启动MOVC焊接计算任务错误");
}

int RobotJob::startTeachMoveSplineTask(const double* points, int count, const SpeedSet& c, const MoveWords& words)
{
    // Counts beyond what a spline may plan are refused before anything is copied.
    if (count < 0 || count > MAX_SPLINE_POINTS) return -1;
    // No unit is set, because the spline body copies the points as given. The refusal above comes
    // before any record is made, so it leaves no count, slot or launch note to undo.
    MotionTaskSpec spec;
    spec.spline = true;
    spec.splinePoints = points;
    spec.count = count;
    spec.path = c;
    spec.words = words;
    return startTeachMovePathTask(spec);
}

// --- Moves with the external axes ---

bool RobotJob::followRunning()
{
    std::shared_ptr<Robot> robot = getRobot();
    // Without a robot the answer is false. The local shared pointer keeps the robot alive while
    // its state is read.
    return robot && robot->followState().followRunning.load();
}

bool RobotJob::syncPositionerCalibrated()
{
    std::shared_ptr<Robot> robot = getRobot();
    return robot && robot->isSyncPositionerCalibrated();
}

int RobotJob::startTeachMoveDirectSyncTask(const double* values, int count, const SpeedSet& j, int coordType, int unit,
                                           const MoveWords& words)
{
    MotionTaskArgs* args = newTaskArgs(*this);
    args->kind = MoveKind::DIRECT_SYNC;
    args->target = values;
    // values keeps its full length here, external part included; the task splits it at index 7
    // once it knows the robot's axis counts.
    setMoveRequest(*args, count, unit, coordType, j, SpeedSet{}, words);
    return startCalcTask(*this, TaskInfos::TeachMoveDirectSync, args, "机器人%d启动变位机MOVJEXT计算任务錯誤");
}

int RobotJob::startTeachMoveDirectCooperativeTask(const double* values, int count, const SpeedSet& j, int coordType,
                                                  int unit, const MoveWords& words)
{
    MotionTaskArgs* args = newTaskArgs(*this);
    args->kind = MoveKind::DIRECT_COOPERATIVE;
    args->target = values;
    setMoveRequest(*args, count, unit, coordType, j, SpeedSet{}, words);
    return startCalcTask(*this, TaskInfos::TeachMoveDirectCooperative, args, "机器人%d启动MOVJDOUBLE计算任务錯誤");
}

int RobotJob::startTeachMoveLinearCooperativeTask(const double* values, int count, const SpeedSet& c, const SpeedSet& o,
                                                  int coordType, int unit)
{
    MotionTaskArgs* args = newTaskArgs(*this);
    args->kind = MoveKind::LINEAR_COOPERATIVE;
    args->target = values;
    // This launcher receives no configuration words, so the request gets those of a default
    // MoveWords.
    setMoveRequest(*args, count, unit, coordType, c, o, MoveWords{});
    return startCalcTask(*this, TaskInfos::TeachMoveLinearCooperative, args,
                         "机器人%d启动变位机MOVLDOUBLE计算任务错误");
}

int RobotJob::startTeachMoveArcCooperativeTask(const double* mid, const double* end, int count, const SpeedSet& c,
                                               const SpeedSet& o, int coordType, int unit, int fullCircle, int spin)
{
    MotionTaskArgs* args = newTaskArgs(*this);
    args->kind = MoveKind::ARC_COOPERATIVE;
    args->mid = mid;
    args->target = end;
    // Only the low byte decides: 1 and 257 select the full circle, while 0 and 256 do not.
    args->fullCircle = (fullCircle & 0xff) != 0;
    args->circleMode = spin;
    setMoveRequest(*args, count, unit, coordType, c, o, MoveWords{});
    return startCalcTask(*this, TaskInfos::TeachMoveArcCooperative, args, "机器人%d启动变位机MOVCDOUBLE计算任务錯誤");
}

int RobotJob::startTeachMoveLinearSyncTask(const double* values, int count, const SpeedSet& c, const SpeedSet& o,
                                           int coordType, int unit, int sync, const MoveWords& words)
{
    MotionTaskArgs* args = newTaskArgs(*this);
    args->kind = MoveKind::LINEAR_SYNC;
    args->target = values;
    // Passed through to the planner unchecked. The direct synchronised move has no such setting,
    // and its planner call takes none.
    args->sync = sync;
    setMoveRequest(*args, count, unit, coordType, c, o, words);
    return startCalcTask(*this, TaskInfos::TeachMoveLinearSync, args, "机器人%d启动变位机MOVLEXT计算任务錯誤");
}

int RobotJob::startTeachMoveArcSyncTask(const double* mid, const double* end, const double* midExt,
                                        const double* endExt, int count, const SpeedSet& c, const SpeedSet& o,
                                        int coordType, int unit, int sync, const MoveWords& words)
{
    MotionTaskArgs* args = newTaskArgs(*this);
    args->kind = MoveKind::ARC_SYNC;
    args->mid = mid;
    args->target = end;
    // count describes mid and end only. No length comes with the external arrays, so each must
    // hold as many values as the robot has external axes, which the task limits to 7.
    args->midExt = midExt;
    args->endExt = endExt;
    args->sync = sync;
    setMoveRequest(*args, count, unit, coordType, c, o, words);
    return startCalcTask(*this, TaskInfos::TeachMoveArcSync, args, "机器人%d启动变位机MOVCEXT计算任务錯誤");
}

int RobotJob::startTeachMoveLaserArcTask(const double* values, int count, const SpeedSet& c, const SpeedSet& o,
                                         int coordType, int unit, float radius, float margin)
{
    MotionTaskArgs* args = newTaskArgs(*this);
    args->kind = MoveKind::LASER_ARC;
    args->target = values;
    args->radius = radius;
    args->margin = margin;
    setMoveRequest(*args, count, unit, coordType, c, o, MoveWords{});
    return startCalcTask(*this, TaskInfos::TeachMoveLaserArc, args, "机器人%d启动LaserArc计算任务错误");
}

int RobotJob::startTeachContinueTask(const ContinuePoint& origin, const ContinuePoint& target, int count)
{
    // Seven is the most that streamValues may take from a point. A refused count starts no task
    // and posts no semaphore, so the caller learns of it only through -1.
    if (count < 1 || count > 7) {
        log_a("robotJob", "机器人%d启动MoveContinue计算任务错误", robotNumber);
        return -1;
    }
    MotionTaskArgs* args = newTaskArgs(*this);
    args->kind = MoveKind::CONTINUE;
    // Both points are copied into the record, so the caller may reuse its own as soon as this
    // returns.
    args->origin = origin;
    args->next = target;
    // setMoveRequest is not called for this kind: doTeachMoveContinue builds its move from the two
    // points and does not read the request.
    args->count = count;
    return startCalcTask(*this, TaskInfos::TeachContinue, args, "机器人%d启动MoveContinue计算任务错误");
}

bool RobotJob::posToMCS(int coordType, const double* values, double* basePose)
{
    std::shared_ptr<Robot> robot = getRobot();
    // Without a robot this returns false and leaves basePose untouched.
    return robot && robot->posToMCS(coordType, values, basePose, false);
}

bool RobotJob::lastPlannedJoints(double* out, bool actual)
{
    std::shared_ptr<Robot> robot = getRobot();
    if (!robot) return false;
    JointVector j;
    if (actual)
        robot->getActualJointPos(j);
    else
        j = robot->lastPlannedPos();
    // Writes at most 7 values, so out needs room for the smaller of 7 and the axis count. Joints
    // missing from j become 0.0: with 6 axes and 4 known values, out[4] and out[5] are zero. When
    // there is no robot, out is not written.
    for (int i = 0; i < robot->robotAxisNum() && i < 7; ++i) out[i] = i < j.size() ? j[i] : 0.0;
    return true;
}

double RobotJob::absolutePosResolution()
{
    std::shared_ptr<Robot> robot = getRobot();
    // 0.01 is the answer while there is no robot to take the setting from.
    return robot ? robot->settings().absolutePosResolution : 0.01;
}
