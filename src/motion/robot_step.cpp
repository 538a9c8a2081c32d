#include "motion/robot_step.h"

#include <semaphore.h>

#include <Eigen/LU>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include <mutex>

#include "motion/continue_run.h"
#include "motion/cycle.h"
#include "motion/follow_output.h"
#include "motion/quick_stop_cycle.h"
#include "motion/stop_path_output.h"

#include "ethercat/servo_axis.h"
#include "foundation/controller_state.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/log/stand_in.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/ik_config.h"
#include "kinematics/joint_vector.h"
#include "kinematics/kin_status.h"
#include "kinematics/matrix_types.h"
#include "kinematics/robot_model.h"
#include "kinematics/units.h"
#include "robot/cycle_service.h"
#include "robot/drive_output.h"
#include "robot/frame_files.h"
#include "robot/job_link.h"
#include "robot/jog_state.h"
#include "robot/launch_gate.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

namespace {

// Gives a binary semaphore without the lock the other givers share: posted only at 0, and a
// count that another giver's post made surplus is taken back.
void giveFromCycle(sem_t* sem)
{
    int count = 0;
    if (sem_getvalue(sem, &count) != 0 || count > 0) return;
    sem_post(sem);
    if (sem_getvalue(sem, &count) == 0 && count > 1) sem_trywait(sem);
}

const JobRunState* jobState(const Robot& robot)
{
    const IRobotJob* job = robot.jobLink();
    return job ? &job->jobRunState() : nullptr;
}

bool jobFlag(const Robot& robot, const std::atomic<bool> JobRunState::*flag)
{
    const JobRunState* s = jobState(robot);
    return s && (s->*flag).load();
}

// The slot at the write index that a planner is still filling (unless all six are queued):
// output may follow it as far as it has grown but must not end it.
bool slotGrowing(const Robot& robot, int filled)
{
    return robot.writeIndex() == robot.readIndex() && filled < SEGMENT_RING_SIZE;
}

// The most torque a drive gives (thousandths of its rated torque, as the model torque; an arm
// that accelerates often asks more than the rated).
double mostTorque(const ServoAxis* axis) { return axis ? axis->getMaxTorque() : ServoAxis::DEFAULT_MAX_TORQUE; }

// Per robot, what was reported this run (bits of TorqueReport); cleared once the feed-forward
// is off or the robot outputs outside a running job.
enum TorqueReport { TORQUE_REFUSED = 1, TORQUE_HELD = 2 };
std::atomic<int> torqueReported[MAX_ROBOT_NUM];

// value: the report's kind << 8 | robot << 4 | joint.
void serveTorqueReport(void* /*target*/, const void* /*detail*/, int value)
{
    const int kind = value >> 8;
    const int robot = (value >> 4) & 0xf;
    const int joint = value & 0xf;
    char text[160];
    if (kind == TORQUE_HELD)
        std::snprintf(text, sizeof text, "机器人%d关节%d的动力学模型力矩超出驱动器最大力矩,力矩前馈按最大力矩下发",
                      robot, joint);
    else
        std::snprintf(text, sizeof text, "机器人%d关节%d的动力学模型力矩无效,力矩前馈未下发", robot, joint);
    const MessageRecord record = textMessage(robot, text);
    sendMsgToTeachBox(record, false);
    ilog_msg("dynamics", record);
}

// Torque feed-forward after a ring point while a job runs outside teach mode: the model
// torques of the dynamics when it feeds them forward, otherwise no torque offset. A joint
// whose model torque passes the most its drive gives is held there, with its sign, and the
// others fed as computed: dropping the whole cycle would step every drive. A torque that is
// not a number is a model gone wrong: that cycle feeds nothing forward.
void torqueFeedForward(Robot& robot, const CycleContext& ctx)
{
    const int n = robot.robotNum();
    std::atomic<int>* reported = n >= 1 && n <= MAX_ROBOT_NUM ? &torqueReported[n - 1] : nullptr;
    if (ctx.teachState == 0 || jobRunStatus(robot) != JOB_RUNNING) {
        if (reported) reported->store(0, std::memory_order_relaxed);
        return;
    }
    double torque[6] = {};
    CycleDynamics* dyn = cycleDynamics();
    bool fed = dyn && dyn->feedForwardTorque(n, torque);
    if (!fed && reported) reported->store(0, std::memory_order_relaxed);
    const auto report = [&](TorqueReport kind, int i) {
        if (!reported || (reported->fetch_or(kind, std::memory_order_relaxed) & kind) != 0) return;
        if (kind == TORQUE_HELD)
            cycle_log_e("dynamics", "机器人%d关节%d模型力矩%g超出驱动器最大力矩%g,按最大力矩下发", n, i + 1, torque[i],
                        mostTorque(robot.axis(i)));
        else
            cycle_log_e("dynamics", "机器人%d关节%d模型力矩%g不可下发,本周期力矩前馈取消", n, i + 1, torque[i]);
        postCycleRequest(serveTorqueReport, nullptr, nullptr, kind << 8 | n << 4 | (i + 1));
    };
    for (int i = 0; fed && i < 6 && i < robot.robotAxisNum(); ++i) {
        if (!std::isfinite(torque[i])) {
            report(TORQUE_REFUSED, i);
            fed = false;
            continue;
        }
        const double most = mostTorque(robot.axis(i));
        if (std::fabs(torque[i]) <= most) continue;
        report(TORQUE_HELD, i);
        torque[i] = std::copysign(most, torque[i]);
    }
    for (int i = 0; i < robot.robotAxisNum(); ++i)
        if (ServoAxis* a = robot.axis(i)) a->setTargetTorq(fed && i < 6 ? static_cast<int32_t>(torque[i]) : 0);
}

// Segment end: the slot goes back to the planner; then the end of all motion and the
// line-done report.
void processing_conveytrack_when_completed_one_sequence(Robot& robot, const MotionSegment& seg);

void segmentEnd(Robot& robot, const CycleContext& ctx)
{
    if (robot.driveOutput().trackRunFlag.load(std::memory_order_relaxed) != 0)
        processing_conveytrack_when_completed_one_sequence(
            robot, robot.segmentRing().Snap_AglSeqPtr[static_cast<size_t>(robot.readIndex())]);
    robot.finishReadSlot();
    process_when_completed_all_sequence(robot, ctx);
    notice_completed_one_sequence(robot);
}

// The crafts' corrections of the point at popNum before it is read: the seam tracker of the
// job's tracking table, then the conveyor the robot follows. Without a correction (kind 0, no
// queued value) the point is left alone and nothing is converted.
void craftCorrections(Robot& robot, MotionSegment& seg, int p, int sum)
{
    if (p >= sum || static_cast<size_t>(p) >= seg.readableLength()) return;
    const JobRunState* s = jobState(robot);
    if (s && s->seamTracking.load(std::memory_order_relaxed)) {
        double joints[DRIVE_OUTPUT_MAX_AXES] = {};
        const int n = seg.axisCount() < DRIVE_OUTPUT_MAX_AXES ? seg.axisCount() : DRIVE_OUTPUT_MAX_AXES;
        for (int i = 0; i < n; ++i) joints[i] = seg.queues[static_cast<size_t>(i)]->at(static_cast<size_t>(p));
        if (robot.applySeamTrackCorrection(joints) > 0)
            for (int i = 0; i < robot.robotAxisNum() && i < n; ++i)
                seg.queues[static_cast<size_t>(i)]->set(static_cast<size_t>(p), joints[i]);
    }
}

// --- Conveyor following: poses in the conveyor's user frame, joints in degrees ---

void copyPose(double to[7], const double from[7])
{
    for (int i = 0; i < 7; ++i) to[i] = from[i];
}

// Tracking ends at once: the target cannot be reached.
void endTrackingUnreachable(Robot& robot)
{
    DriveOutputState& d = robot.driveOutput();
    robot.setStableJointStale();
    robot.robotRunning.store(false);
    robot.MotionState.store(MOTION_NONE);
    d.trackFlagCount.store(0);
    d.followBaseReset = true;
}

// Frame n of the robot's user frames as a matrix; none (0 or below) is the identity.
Matrix4 userFrameMatrix(Robot& robot, const RobotModel& model, int n)
{
    if (n <= 0) return Matrix4::Identity();
    const FrameValues f = robot.userFrames().getFrame(n - 1);
    return model.poseToMatrix(JointVector{f.x, f.y, f.z, f.A, f.B, f.C});
}

// A taught point of a tracking segment shifted by the conveyor's travel: the follow position
// of this cycle (with its correction) plus the point's offset from the follow base, all in the
// conveyor's frame. Worked on the point's pose as a matrix: a conveyor carries the point
// without turning it, and where the angles of follow position, base and overlap cancel (to
// rounding) the point keeps its own rotation, no round trip through Euler angles. The inverse
// starts from the joints the cycle output last.
bool caclConveyTrackFollowPos(Robot& robot, IConveyorFollow& f, double joints[])
{
    DriveOutputState& d = robot.driveOutput();
    const int user = f.userFrame();
    double follow[7] = {};
    f.updateFollowPos(follow);
    double dx = NAN;
    const bool more = f.popCompensateValue(dx);
    const bool got = !std::isnan(dx);
    if (got) follow[0] += dx;
    copyPose(d.followPosUCS, follow);
    d.followCompensateXUCS = got ? dx : 0.0;
    if (!more) {
        f.setFollowPos(follow);
        f.caclFollowCompensateData(follow[0]);
    }
    RobotModelProxy* proxy = robot.modelProxy();
    const int n = robot.robotAxisNum();
    bool solved = false;
    double target[7] = {};
    if (proxy && n <= DRIVE_OUTPUT_MAX_AXES) {
        RobotModel& model = *proxy->getRobotModel();
        JointVector q(n);
        JointVector ref(n);
        for (int i = 0; i < n; ++i) {
            q[i] = degToRad(joints[i]);
            ref[i] = degToRad(d.cycleTarget[static_cast<size_t>(i)]);
        }
        Matrix4 pose = Matrix4::Identity();
        double armAngle = 0.0;
        // A point whose pose cannot be formed has no shifted pose either.
        solved = model.calcForwardKinMatrix(q, pose, &armAngle) == RBTINTERF_NO_ERROR;
        const Matrix4 frame = userFrameMatrix(robot, model, user);
        if (user > 0) pose = frame.inverse() * pose;
        double at[7] = {pose(0, 3), pose(1, 3), pose(2, 3), 0.0, 0.0, 0.0, armAngle};
        constexpr double CANCELLED = 1e-12;  // radians
        bool turned = false;
        for (int i = 3; i < 6; ++i)
            turned = turned || std::fabs(follow[i] - d.followOffsetPosUSC[i] + d.overlapOffsetPosUSC[i]) > CANCELLED;
        if (turned) {
            const JointVector e = model.matrixToPose(pose);
            for (int i = 3; i < 6 && i < e.size(); ++i) at[i] = e[i];
        }
        for (int i = 0; i < 7; ++i)
            target[i] = follow[i] + (at[i] - d.followOffsetPosUSC[i]) + d.overlapOffsetPosUSC[i];
        if (turned) {
            pose = model.poseToMatrix(JointVector{target[0], target[1], target[2], target[3], target[4], target[5]});
        } else {
            for (int i = 0; i < 3; ++i) pose(i, 3) = target[i];
        }
        if (user > 0) pose = frame * pose;
        JointVector out(n, 0.0);
        solved = solved && model.calcInverseKinFrame(pose, robot.cartesianNum(), target[6], ref, out, IkConfig(), 1) ==
                               RBTINTERF_NO_ERROR;
        double deg[DRIVE_OUTPUT_MAX_AXES];
        for (int i = 0; i < n && solved; ++i) {
            deg[i] = radToDeg(out[i]);
            solved = std::isfinite(deg[i]);
        }
        if (solved) {
            for (int i = 0; i < n; ++i) joints[i] = deg[i];
            return true;
        }
    }
    cycle_log_i("debug", " caclConveyTrackFollowPos targetPosUCS=%f,%f,%f", target[0], target[1], target[2]);
    endTrackingUnreachable(robot);
    d.setPointSeqEnd();
    return false;
}

// The point of a segment output while the robot tracks (joints, changed in place; the
// segment keeps its taught points): 1 set, -1 unreachable (tracking ended, nothing output).
int processing_one_conveytrack_point(Robot& robot, double joints[])
{
    DriveOutputState& d = robot.driveOutput();
    IConveyorFollow* f = ProcessHooks::get().conveyorFollow(robot.robotNum(), 0);
    if (!f) return 1;
    int flag = d.trackRunFlag.load(std::memory_order_relaxed);
    if (flag == 3) {
        // A tracking segment begins: the queued correction goes on from the last offset taken.
        flag = 4;
        d.trackRunFlag.store(4, std::memory_order_relaxed);
        d.setTrackFlagCount(4);
        f->shiftCompensateData(d.followCompensateXUCS);
        f->setFollowPos(d.followPosUCS);
        if (d.followBaseReset) robot.ACStoUCS(joints, f->userFrame(), d.followOffsetPosUSC, true);
        cycle_log_i("debug", " trackFlagCount == 4 followOffsetPosUSC=%f,%f,%f  ", d.followOffsetPosUSC[0],
                    d.followOffsetPosUSC[1], d.followOffsetPosUSC[2]);
    }
    if (flag != 4) return 1;
    return caclConveyTrackFollowPos(robot, *f, joints) ? 1 : -1;
}

// At every segment end while tracking: the interception done starts the following; a
// tracking segment done moves the follow base to its end.
void processing_conveytrack_when_completed_one_sequence(Robot& robot, const MotionSegment& seg)
{
    DriveOutputState& d = robot.driveOutput();
    const int flag = d.trackRunFlag.load(std::memory_order_relaxed);
    if (flag != 1 && flag != 4) return;
    IConveyorFollow* f = ProcessHooks::get().conveyorFollow(robot.robotNum(), 0);
    if (!f) return;
    const int n = seg.axisCount() < DRIVE_OUTPUT_MAX_AXES ? seg.axisCount() : DRIVE_OUTPUT_MAX_AXES;
    double last[DRIVE_OUTPUT_MAX_AXES] = {};
    for (int i = 0; i < n; ++i) {
        const PointQueue& q = *seg.queues[static_cast<size_t>(i)];
        if (q.empty()) return;
        last[i] = q.back();
    }
    double pose[7] = {};
    robot.ACStoUCS(last, f->userFrame(), pose, true);
    if (flag == 1) {
        for (double& v : d.overlapOffsetPosUSC) v = 0.0;
        f->setFollowPos(pose);
        copyPose(d.followPosUCS, pose);
        d.followCompensateXUCS = 0.0;
        const int next = f->caclFollowCompensateData(pose[0]) ? 2 : 3;
        d.trackRunFlag.store(next, std::memory_order_relaxed);
        d.setTrackFlagCount(next);
        cycle_log_i("debug", " trackFlagCount++ originPosUCS=%f,%f,%f  ", pose[0], pose[1], pose[2]);
        return;
    }
    d.trackRunFlag.store(3, std::memory_order_relaxed);
    d.setTrackFlagCount(3);
    d.followBaseReset = false;
    for (int k = 0; k < 7; ++k) {
        d.overlapOffsetPosUSC[k] += pose[k] - d.followOffsetPosUSC[k];
        d.followOffsetPosUSC[k] = pose[k];
    }
    cycle_log_i("debug", " setFollowBasePosUCS overlapOffsetPosUSC=%f,%f,%f  ", d.overlapOffsetPosUSC[0],
                d.overlapOffsetPosUSC[1], d.overlapOffsetPosUSC[2]);
}

// One cycle of following between motions (state 2 with its correction, 3 plain).
void conveyTrackKeepFollowingRun(Robot& robot)
{
    DriveOutputState& d = robot.driveOutput();
    IConveyorFollow* f = ProcessHooks::get().conveyorFollow(robot.robotNum(), 0);
    if (!f) return;
    double pos[7];
    f->updateFollowPos(pos);
    double dx = 0.0;
    const bool more = f->popCompensateValue(dx);
    pos[0] += dx;
    const int flag = d.trackRunFlag.load(std::memory_order_relaxed);
    if (flag == 2 && !more) {
        f->setFollowPos(pos);
        d.trackRunFlag.store(3, std::memory_order_relaxed);
        d.setTrackFlagCount(3);
        dx = 0.0;
    } else if (flag == 3) {
        if (!more) {
            f->setFollowPos(pos);
            f->caclFollowCompensateData(pos[0]);
            dx = 0.0;
        }
    }
    copyPose(d.followPosUCS, pos);
    d.followCompensateXUCS = dx;
    double target[7];
    for (int i = 0; i < 7; ++i) target[i] = pos[i] + d.overlapOffsetPosUSC[i];
    double joints[DRIVE_OUTPUT_MAX_AXES] = {};
    if (robot.UCStoACSNoNeedSwitch(target, f->userFrame(), joints, true, IkConfig())) {
        if (jobRunStatus(robot) != JOB_STOPPED) d.recordBreakPos(joints, false);
        d.setCycleTargetFor(joints, robot.robotAxisNum());
        return;
    }
    cycle_log_i("debug", " conveyTrackKeepFollowingRun followPosUCS=%f,%f,%f  ", target[0], target[1], target[2]);
    endTrackingUnreachable(robot);
    d.rampOutRequest.store(true);
}

// The output of the current read-slot point into the cycle target.
void outputRingPoint(Robot& robot, MotionSegment& seg, bool growing, const CycleContext& ctx)
{
    DriveOutputState& d = robot.driveOutput();
    const int p = robot.popNum.load(std::memory_order_relaxed);
    // A slot still being planned may hold fewer points on some axes than on the first, and
    // more than the length this cycle took as sumNum a moment ago. The take needs the point
    // below both: wait for the planner rather than call a point past sumNum missing.
    const int sum = robot.sumNum.load(std::memory_order_relaxed);
    if (growing && (p >= sum || static_cast<size_t>(p) >= seg.readableLength())) return;
    craftCorrections(robot, seg, p, sum);

    double point[DRIVE_OUTPUT_MAX_AXES];
    if (!get_target_from_sequence_according_num(robot, seg, point)) {
        d.rampOutRequest.store(true);
        return;
    }
    if (d.trackRunFlag.load(std::memory_order_relaxed) != 0 && processing_one_conveytrack_point(robot, point) < 0)
        return;
    const bool robotOnly = seg.axisCount() == robot.robotAxisNum();
    if (jobRunStatus(robot) != JOB_STOPPED) d.recordBreakPos(point, !robotOnly);
    d.setCycleTargetFor(point, seg.axisCount());
    robot.popNum.store(p + 1, std::memory_order_relaxed);
    robot.weldTrackPassed(1);
    if (robotOnly) {
        torqueFeedForward(robot, ctx);
        outputFollowValue(robot, true);
    }
}

void runJobFile(Robot& robot, const CycleContext& ctx);

}  // namespace

CycleContext currentCycleContext()
{
    const ControllerState& cs = ControllerState::get();
    CycleContext ctx;
    ctx.teachState = cs.m_teachState.load();
    const int ms = cs.m_controlCycleMs.load();
    ctx.cycleMs = ms > 0 ? ms : 1;
    return ctx;
}

void cycleCheck(Robot& robot) { cycleCheck(robot, currentCycleContext()); }

void cycleCheck(Robot& robot, const CycleContext& ctx)
{
    quick_stop_executecheck(robot, ctx.cycleMs);
    robot.checkNepCollision();
    robot.checkSafeScreen();
}

void stepRobot(Robot& robot) { stepRobot(robot, currentCycleContext()); }

void stepRobot(Robot& robot, const CycleContext& ctx)
{
    if (robot.isVirtual()) return;
    DriveOutputState& d = robot.driveOutput();
    // The power task is re-reading the drives: the drives keep the last target this cycle.
    const std::unique_lock<std::recursive_mutex> hold(d.cycleLock, std::try_to_lock);
    if (!hold.owns_lock() || launchgate::holdsCycle(robot.robotNum())) return;
    SegmentRing& ring = robot.segmentRing();

    // An uncounted slot may be reshaped by a planner right now: only a counted one is read.
    const MotionSegment& readSlot = ring.Snap_AglSeqPtr[static_cast<size_t>(robot.readIndex())];
    const int sum = robot.semValue(semAglSeqPtrInfo) > 0 ? static_cast<int>(readSlot.length()) : 0;
    robot.sumNum.store(sum, std::memory_order_relaxed);
    if (!robot.robotRunning.load() && robot.startMark.load() && sum >= 4 * robot.halfStopCycles())
        robot.robotRunning.store(true);

    if (d.rampStep.load() > 1) {
        d.quick_stop_caculate_and_execute();
        robot.recordDetailedMotionPos(d.cycleTarget.data());
        return;
    }
    quickStopJudge(robot);

    const int track = d.trackFlagCount.load();
    if (track >= 5 && track <= 200) {
        d.stopKind.store(4);
        d.rampCycles.store(200);
        d.rampOutRequest.store(true);
        d.outputTarget();
        return;
    }
    d.trackRunFlag = track;

    if (robot.robotRunning.load()) {
        robot.startMark.store(false);
        const int filled = robot.semValue(semAglSeqPtrInfo);
        robot.semInformation.store(filled, std::memory_order_relaxed);
        const int kind = robot.MotionState.load();
        const int state = robot.Robot_Group_State.load();
        const int r = robot.readIndex();
        const bool slotHasPoints = ring.Snap_AglSeqPtr[static_cast<size_t>(r)].length() > 0;
        if (d.continueRunActive.load() && kind == MOTION_PLANNED && (state == RUN_RUNNING || state == RUN_PAUSED)) {
            runContinuePos(robot);
        } else if (filled > 0 && kind == MOTION_PLANNED &&
                   (state == RUN_RUNNING || (state == RUN_PAUSED && !jobFlag(robot, &JobRunState::cycleEndStop))) &&
                   slotHasPoints) {
            runJobFile(robot, ctx);
        } else if (kind == MOTION_JOG && state == RUN_STOPPED) {
            runJog(robot);  // only when its first queue holds a point
        }
    } else if (track == 2 || track == 3) {
        conveyTrackKeepFollowingRun(robot);
    } else {
        outputFollowValue(robot, false);
    }
    d.outputTarget();
    robot.recordDetailedMotionPos(d.cycleTarget.data());
}

void runJobFile(Robot& robot) { runJobFile(robot, currentCycleContext()); }

namespace {

void runJobFile(Robot& robot, const CycleContext& ctx)
{
    DriveOutputState& d = robot.driveOutput();
    SegmentRing& ring = robot.segmentRing();
    const int r = robot.readIndex();
    const size_t slot = static_cast<size_t>(r);
    MotionSegment& seg = ring.Snap_AglSeqPtr[slot];

    if (ring.takePendingBlend(slot, robot.popNum.load(std::memory_order_relaxed))) {
        robot.sumNum.store(static_cast<int>(seg.length()), std::memory_order_relaxed);
        cycle_log_i("robotCacl", "robot %d runJobFile PL swap %d", robot.robotNum(), robot.sumNum.load());
    }
    const int filled = robot.semInformation.load(std::memory_order_relaxed);
    // The slot's length as it stands now: the step read it a moment ago, and a planner may
    // have grown or committed it since. Ending the slot at the older length lost points; a
    // point beyond it counted as a missing point and stopped the robot.
    const bool growing = slotGrowing(robot, filled);
    const int sum = static_cast<int>(seg.length());
    robot.sumNum.store(sum, std::memory_order_relaxed);
    d.curRemain = sum - robot.popNum.load(std::memory_order_relaxed);
    d.nextCount =
        filled >= 2 ? static_cast<int>(ring.Snap_AglSeqPtr[static_cast<size_t>(nextRingSlot(r))].length()) : 0;
    d.nextNextCount =
        filled >= 3 ? static_cast<int>(ring.Snap_AglSeqPtr[static_cast<size_t>(nextRingSlot(r, 2))].length()) : 0;

    if (pauseBranch(robot)) return;

    const int state = robot.Robot_Group_State.load();
    bool output = false;
    if (!jobFlag(robot, &JobRunState::reStart) && state == RUN_RUNNING) {
        output = true;
    } else if (state == RUN_PAUSED && robot.MotionState.load() == MOTION_PLANNED && !d.stopPathArmed.load() &&
               d.pausePointCount < 10) {
        // The first points after a pause keep the robot on its path while the stop path is
        // calculated.
        ++d.pausePointCount;
        output = true;
    } else if (state == RUN_PAUSED && robot.MotionState.load() == MOTION_PLANNED && d.stopPathLate.load()) {
        // Its stop path came too late to take: the robot follows its path until the stop is
        // planned again from further on.
        output = true;
    } else if (state == RUN_PAUSED && robot.MotionState.load() == MOTION_PLANNED && d.stopPathArmed.load() &&
               !robot.stopPathState().stopCalcRunning.busy() && robot.planInProgress()) {
        // A pause whose stop path waits for the planner to write the points it starts from:
        // the robot follows its path meanwhile rather than halt at speed.
        output = true;
    }
    if (!output) return;

    // A slot output to its end while the planner still held it has no point left once it is
    // committed: it is only ended.
    if (growing || robot.popNum.load(std::memory_order_relaxed) < sum) outputRingPoint(robot, seg, growing, ctx);
    if (!growing && robot.popNum.load(std::memory_order_relaxed) >= sum && robot.robotRunning.load())
        segmentEnd(robot, ctx);
}

}  // namespace

bool get_target_from_sequence_according_num(Robot& robot, const MotionSegment& seg, double out[])
{
    const int p = robot.popNum.load(std::memory_order_relaxed);
    const int sum = robot.sumNum.load(std::memory_order_relaxed);
    const int n = seg.axisCount() < DRIVE_OUTPUT_MAX_AXES ? seg.axisCount() : DRIVE_OUTPUT_MAX_AXES;
    if (p < sum && static_cast<size_t>(p) < seg.readableLength()) {
        for (int i = 0; i < n; ++i) out[i] = seg.queues[static_cast<size_t>(i)]->at(static_cast<size_t>(p));
        return true;
    }
    robot.setStableJointStale();
    robot.robotRunning.store(false);
    robot.MotionState.store(MOTION_NONE);
    cycle_log_a("robot", "  %dst robot error, now exit,pointNum=%d,pointSum=%d\n\n", robot.robotNum(), p, sum);
    return false;
}

void process_when_completed_all_sequence(Robot& robot)
{
    process_when_completed_all_sequence(robot, currentCycleContext());
}

void process_when_completed_all_sequence(Robot& robot, const CycleContext& ctx)
{
    IRobotJob* job = robot.jobLink();
    if (job && job->jobRunState().cycleEndStop.load()) robot.manEndFromCycle();
    if (robot.semInformation.load(std::memory_order_relaxed) != 0) return;
    if (robot.MotionState.load() != MOTION_PLANNED) return;
    if (ctx.teachState == 0) {
        if (!robot.endMotionIfRingEmpty()) return;
        if (job) job->mutableJobRunState().cycleEndStop.store(false);
        giveFromCycle(robot.ringSem(semMotionDone));
    } else {
        if (!robot.endMotionIfRingEmpty()) return;
        cycle_log_i("servoOn", "333333333机器人%d执行PowerOff命令=%d\n", robot.robotNum(), 1);
    }
}

void notice_completed_one_sequence(Robot& robot)
{
    IRobotJob* job = robot.jobLink();
    if (job && !job->jobRunState().suppressDoneReport.load()) {
        job->sendDoneMsgNoDelay(1);
        cycle_log_i("teachBox", "robot%d notice_completed_one_sequence", robot.robotNum());
    }
    cycle_log_i("debug", "robot%d runJobFile end", robot.robotNum());
}

void runJog(Robot& robot)
{
    DriveOutputState& d = robot.driveOutput();
    JogState& jog = robot.jogState();
    const bool ext = jog.jogSync.load();
    const int n = ext ? robot.externalAxisNum() : robot.robotAxisNum();
    const int base = ext ? robot.robotAxisNum() : 0;
    // The jog task is swapping buffers: the drives keep the last target for this cycle.
    if (!jog.tryLockSwap()) return;
    if (jog.jogOutput.frontEmpty()) {
        jog.unlockSwap();
        return;
    }

    bool complete = n > 0 && n <= jog.jogOutput.axisCount();
    for (int i = 0; complete && i < n; ++i)
        if (jog.jogOutput.remaining(i) == 0) {
            robot.setStableJointStale();
            robot.robotRunning.store(false);
            robot.MotionState.store(MOTION_NONE);
            cycle_log_a("robot", "  %dst robot error, now exit=%d\n\n", robot.robotNum(), i);
            complete = false;
        }
    if (complete) {
        for (int i = 0; i < n; ++i) d.setCycleTargetAxis(base + i, jog.jogOutput.popFront(i));
    } else {
        d.rampOutRequest.store(true);
    }

    if (jog.jogOutput.frontEmpty() && robot.MotionState.load() == MOTION_JOG) {
        if (!jog.jogStandby.frontEmpty()) {
            jog.jogOutput.swapAxes(jog.jogStandby, n);
            jog.comeon.store(true);
        } else {
            robot.robotRunning.store(false);
            giveFromCycle(robot.ringSem(semJogStep));
            robot.MotionState.store(MOTION_NONE);
            cycle_log_i("servoOn", "机器人%d点动结束1111111111\n", robot.robotNum());
        }
    }
    jog.unlockSwap();
}
