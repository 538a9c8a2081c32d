/*
 * Computes targets for one external axis that follows the robot's linear speed, a constant speed
 * or a master axis, and queues them in blocks that outputFollowValue plays one value per cycle.
 * The start functions store followGroup first, then startFollowTask claims followRunning and
 * creates the task, whose loop in FollowRun::run either queues another block or ramps the axis
 * down, depending on the job's status. Both sides share FollowState: the queues are changed under
 * queueLock, and semFollow tells the calculation that a queued block has been taken up. Constant
 * speed uses the B queues, the other modes the A queues.
 */
#include "motion/follow_task.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/sem.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "interpolation/interp_math.h"
#include "joblang/var_value.h"
#include "kinematics/error_cells.h"
#include "kinematics/kin_status.h"
#include "motion/motion_calc_robot.h"
#include "robot/axis_monitors.h"
#include "robot/follow_state.h"
#include "robot/job_link.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

struct FollowTaskArgs {
    std::shared_ptr<Robot> robot;  // held while the task runs
    int mode;
    double value;
    int group;
    double value3;
};

void* followTaskEntry(void* arg)
{
    std::unique_ptr<FollowTaskArgs> a(static_cast<FollowTaskArgs*>(arg));
    MC_MoveFollow(*a->robot, a->mode, a->value, a->group, a->value3);
    return nullptr;
}

// Milliseconds that n control cycles last, e.g. 200 cycles of 4 ms give 800. A cycle time below 1
// ms counts as 1, so a wait never shrinks to nothing.
unsigned controlCycles(int n)
{
    return static_cast<unsigned>(n) *
           static_cast<unsigned>(std::max(1, ControllerState::get().m_controlCycleMs.load()));
}

// The job is being stopped, or a speed change waits for the motion to reach its re-plan point.
bool jobInterrupting(const Robot& robot)
{
    const IRobotJob* job = robot.jobLink();
    if (!job) return false;
    const JobRunState& s = job->jobRunState();
    return s.stopRequest.load() || (s.speedAdjusting.load() && !s.adjustPointReached.load());
}

}  // namespace

bool startFollowTask(Robot& robot, int mode, double value, int group, double value3)
{
    if (robot.getServoState() == 2) return false;
    FollowState& s = robot.followState();
    bool idle = false;
    // The exchange lets one caller through when several start at once. From here every failure
    // path must clear followRunning again, or no later follow could start; after a successful
    // start finish() clears it.
    if (!s.followRunning.compare_exchange_strong(idle, true)) return false;
    std::shared_ptr<Robot> held = robotOfNumber(robot.robotNum());
    // The task outlives this call, so it needs an owning pointer; the table's entry only helps if
    // it is this very robot.
    if (held.get() != &robot) {
        s.followRunning.store(false);
        log_e("robotJob", "robot%d CallMoveFollow not started: the robot is not in the robot table", robot.robotNum());
        return false;
    }
    auto* args = new FollowTaskArgs{std::move(held), mode, value, group, value3};
    TaskInfo info = TaskInfos::CallMoveFollow;
    info.name += std::to_string(robot.robotNum());
    if (createTask(info, followTaskEntry, args)) return true;
    // On success the arguments belong to followTaskEntry, which frees them; only a failed creation
    // leaves them here.
    delete args;
    s.followRunning.store(false);
    log_e("robotJob", "robot%d CallMoveFollow not started", robot.robotNum());
    return false;
}

bool startMoveFollow(Robot& robot, double speed) { return startFollowTask(robot, 1, speed, 0, 0.0); }

namespace {

constexpr int FOLLOW_BLOCK = 100;  // cycles of one follow block
constexpr int FOLLOW_STOP_CYCLES = 30;

// A robot without a job reads as stopped, so run() queues nothing for it and an end request
// finishes at once.
int jobStatusOf(const Robot& robot)
{
    const IRobotJob* job = robot.jobLink();
    return job ? job->jobRunState().programRunStatus.load() : JOB_STOPPED;
}

// The values of a quintic over cycles 1..n, in control cycles with speeds per cycle.
std::deque<double> quinticBlock(double p0, double p1, double v0, double v1, double a0, double a1, int n)
{
    QuinticCoeffs c;
    InterpMath::calcQuinticPoly(p0, p1, v0, v1, a0, a1, n, c);
    std::deque<double> out;
    for (int t = 1; t <= n; ++t) {
        // The values start at cycle 1 because p0 is where the axis already is. A non-finite result
        // is replaced by p1, so back() can serve as the next block's start.
        double v = p1;
        InterpMath::evalQuinticPoly(t, c, &v, nullptr, nullptr, nullptr);
        out.push_back(std::isfinite(v) ? v : p1);
    }
    return out;
}

class FollowRun {
public:
    FollowRun(Robot& robot, int mode, double value, int master, double ratio)
        : r(robot),
          s(robot.followState()),
          mode(mode),
          value(value),
          master(master),
          ratio(ratio),
          T(robot.cycleSec()),
          cycleMs(std::max(1, ControllerState::get().m_controlCycleMs.load()))
    {}

    uint32_t run()
    {
        log_i("robotJob", "开始计算外部轴随动或电子齿轮任务");
        axis = s.followGroup.load();
        // The master is checked for mode 2 alone, where it indexes the motor speeds and the robot
        // axes; the other modes ignore it.
        const bool valid = r.externalAxisNum() > 0 && axis >= 0 && axis < r.externalAxisNum() && mode >= 0 &&
                           mode <= 2 && std::isfinite(value) && std::isfinite(ratio) && T > 0.0 &&
                           (mode != 2 || (master >= 0 && master < r.robotAxisNum()));
        if (!valid) {
            // Nothing to follow with: the task ends as a stopped follow, so that a later
            // follow can start and the instructions' waits end.
            finish();
            return static_cast<uint32_t>(-1);
        }
        lastEnd = JointVector(r.externalAxisNum(), 0.0);
        // Speed lost per cycle, e.g. 60 / 30 = 2. A negative constant speed gives a negative value
        // here, and buildStopRamp then falls back to the magnitude of the speed.
        stopDecel = mode == 1 ? value / FOLLOW_STOP_CYCLES : 0.0;
        for (;;) {
            sleepMs(controlCycles(5));
            const int status = jobStatusOf(r);
            // Ending a moving follow takes two passes: the first goes to stopFollow, which ramps
            // down and sets paused, and the next one finds paused set and finishes.
            const bool ending = !s.followRunning.load() || r.getServoState() == 2 || r.cancelRobotTask.load() ||
                                s.followEndRequest.load();
            // An end asked for after the job stopped ends the task too (no pass handles it).
            if (ending && (paused || status == JOB_STOPPED)) {
                // Only a handled pause or end leaves queues the cycle is still draining.
                if (paused) waitFreeFlags();
                finish();
                return RBTINTERF_NO_ERROR;
            }
            if (status == JOB_STOPPED) continue;
            const double u = followSpeed();
            const JointParam& lim = r.params().externalAxes[static_cast<size_t>(axis)].joint;
            if (!std::isfinite(u) || u > lim.RatedVel || u < lim.DeRatedVel) return rangeExit();
            // Any status other than running or stopped counts as a pause and ramps the axis down,
            // while the task stays alive to resume.
            if (status == JOB_RUNNING && !s.followEndRequest.load()) {
                block(u);
            } else {
                stopFollow(u);
            }
        }
    }

private:
    unsigned controlCycles(int n) const { return static_cast<unsigned>(n * cycleMs); }

    double followSpeed()
    {
        double u = s.followSpeed.load(), acc = s.followAcc.load();
        if (mode == 0) {
            u = ratio * s.linearVel.load();
            acc = ratio * s.linearAcc.load();
        } else if (mode == 1) {
            u = value;
            // Spreads the speed change over one block: from 0 to 50 it is 0.5 per cycle. Once S
            // has reached the value it is 0, and the axis cruises.
            acc = (value - S) / FOLLOW_BLOCK;
        } else if (mode == 2) {
            double rpm[24] = {};
            r.monitorState().getActualMotorSpeed(rpm);
            const double reduc = r.params().robotAxes[static_cast<size_t>(master)].reducRatio;
            // Motor rpm to axis degrees per second: 3000 rpm with reduction 100 and ratio 0.5
            // gives 15 turns a minute, so 90. A zero reduction yields speed 0 instead of a
            // division by zero.
            u = reduc != 0.0 ? rpm[master] / reduc * ratio * 360.0 / 60.0 : 0.0;
            acc = (u - S) / FOLLOW_BLOCK;
            Q = acc;
        }
        s.followSpeed.store(u);
        s.followAcc.store(std::isfinite(acc) ? acc : 0.0);
        return u;
    }

    void block(double u)
    {
        const double acc = s.followAcc.load();
        const bool first = s.followPointCount.load() == 0;
        double p1;
        std::deque<double> values;
        if (first) {
            // The exchange uses the restart request up. A restart continues from the lastEnd
            // already calculated, while a fresh start reads the axis's position.
            if (s.followRestart.exchange(false)) {
                S = 0.0;
                Q = 0.0;
            } else {
                r.getExternalJointPos(lastEnd);
            }
            // From S to u at acc; a follow without acceleration cruises at the mean speed.
            const double ramp = acc != 0.0 ? (u * u - S * S) / (2.0 * acc * 1000.0) : NAN;
            p1 = lastEnd[axis] + (std::isfinite(ramp) ? ramp : 0.5 * (S + u) * FOLLOW_BLOCK * T);
            values = quinticBlock(lastEnd[axis], p1, T * S, T * u, T * Q, 0.0, FOLLOW_BLOCK);
        } else {
            p1 = lastEnd[axis] + u * FOLLOW_BLOCK * T;
            values = quinticBlock(lastEnd[axis], p1, T * S, T * u, T * Q, T * acc, FOLLOW_BLOCK);
        }
        S = u;
        Q = acc;
        // Carried over with S and Q so that the next block joins this one in position, speed and
        // acceleration; a gap here would be a jump of the axis.
        lastEnd[axis] = values.back();
        // Running again: an end now ramps down before the task ends.
        paused = false;
        {
            // The values are calculated before the lock is taken, because outputFollowValue skips
            // its cycle whenever it finds the lock held.
            std::lock_guard<std::mutex> lock(s.queueLock);
            std::deque<double>& q =
                first ? (mode == 1 ? s.followStartB : s.followStartA) : (mode == 1 ? s.followRunB : s.followRunA);
            for (double v : values) q.push_back(v);
            (mode == 1 ? s.followDrainedB : s.followDrainedA).store(false);
        }
        s.followPointCount.fetch_add(1);
        // The first block does not wait, so a second is soon queued behind it; after that each
        // block waits until the output takes one. The wait is bounded, so run() still gets to
        // check for an end.
        if (!first) takeSem(r.ringSem(semFollow), 0.1);
    }

    // A pause or an end: ramp the axis down from 10 values on, then drop what is queued.
    void stopFollow(double u)
    {
        const bool decel = s.followDecelRequest.exchange(false);
        // An end or pause while blocks are queued ramps down too: the axis never stops dead
        // from its follow speed.
        if (decel || (!paused && s.followPointCount.load() > 0)) buildStopRamp(u);
        // Clearing the buffers before the ramp has been output would cut it off. The wait is
        // limited to 1000 rounds and ends early on a cancel.
        for (int k = 0; k < 1000 && !r.cancelRobotTask.load(); ++k) {
            {
                std::lock_guard<std::mutex> lock(s.queueLock);
                if (s.followStopA.empty() && s.followStopB.empty()) break;
            }
            sleepMs(controlCycles(10));
        }
        r.clearFollowBuffers();
        s.followDrainedA.store(true);
        s.followDrainedB.store(true);
        // The axis is at rest now: the next first block starts from speed 0.
        S = 0.0;
        Q = 0.0;
        paused = true;
    }

    void buildStopRamp(double u)
    {
        std::lock_guard<std::mutex> lock(s.queueLock);
        std::deque<double>& start = mode == 1 ? s.followStartB : s.followStartA;
        std::deque<double>& next = mode == 1 ? s.followRunB : s.followRunA;
        std::deque<double>& stop = mode == 1 ? s.followStopB : s.followStopA;
        stop.clear();
        // Keeps exactly 10 values where possible, e.g. 4 left in start plus 6 from next, and drops
        // the rest. They are output ahead of the ramp, which therefore begins at the last of them.
        while (start.size() < 10 && !next.empty()) {
            start.push_back(next.front());
            next.pop_front();
        }
        next.clear();
        if (start.size() > 10) start.resize(10);
        // Too little left to ramp from: the axis is at the end of its last block.
        if (start.size() < 3) return;
        const double from = start.back();
        // The constant-speed mode's deceleration, else one that stops within the ramp.
        const double dec = stopDecel > 0.0 ? stopDecel : std::fabs(u) / FOLLOW_STOP_CYCLES;
        // u times its magnitude keeps the sign, so the ramp runs on in the direction of motion.
        // With u 60 and dec 2 it ends 3600 / 4000 = 0.9 beyond from.
        const double e = dec > 0.0 ? from + u * std::fabs(u) / (2.0 * dec * 1000.0) : from;
        for (double v : quinticBlock(from, e, T * u, 0.0, 0.0, 0.0, FOLLOW_STOP_CYCLES)) stop.push_back(v);
    }

    void waitFreeFlags()
    {
        for (int k = 0; k < 500 && !(s.followDrainedA.load() && s.followDrainedB.load()); ++k)
            sleepMs(controlCycles(20));
    }

    void finish()
    {
        r.clearFollowBuffers();
        s.followEndRequest.store(false);
        s.followDrainedA.store(true);
        s.followDrainedB.store(true);
        // Cleared last: from here a new follow can start, and the stores above would otherwise
        // overwrite its state.
        s.followRunning.store(false);
    }

    uint32_t rangeExit()
    {
        speedLimit.store(0xE0080006u + 6u + static_cast<uint32_t>(axis));
        // External axes are numbered from 7 in the message, so axis 0 is reported as 7.
        sendRobotMessage(r, MSG_AXIS_SPEED_OVER_LIMIT, axis + 7, "robotJob", true);
        // Comes before the job is stopped, so that an instruction waiting in extMovEnd finds the
        // drained flags set.
        finish();
        if (IRobotJob* job = r.jobLink()) {
            job->robotJobStop();
            job->jobClear();
            r.Man_End();
            job->jobClearRunStatus();
        } else {
            r.Man_End();
        }
        return static_cast<uint32_t>(-1);
    }

    Robot& r;
    FollowState& s;
    const int mode;
    const double value;
    const int master;
    const double ratio;
    const double T;
    const int cycleMs;
    int axis = 0;
    // Speed and acceleration at the end of the last queued block; both return to 0 when the axis
    // has been ramped down.
    double S = 0.0, Q = 0.0;
    double stopDecel = 0.0;
    bool paused = false;
    JointVector lastEnd;
};

}  // namespace

uint32_t MC_MoveFollow(Robot& robot, int mode, double value, int group, double value3)
{
    return FollowRun(robot, mode, value, group, value3).run();
}

void extMovFollowStart(Robot& robot, int group, double factor)
{
    // The instruction counts from 1, the index from 0; a group of 0 becomes -1, which run()
    // rejects. It is stored before the start because run() reads it once.
    robot.followState().followGroup.store(group - 1);
    robot.startCalcLinearVelTask();
    startFollowTask(robot, 0, 0.0, 0, factor);
}

void extMovConstStart(Robot& robot, int group, double speed)
{
    robot.followState().followGroup.store(group - 1);
    startMoveFollow(robot, speed);
}

void extMovEnd(Robot& robot)
{
    FollowState& s = robot.followState();
    robot.requestFollowEnd();
    s.linearVelRunning.store(false);
    // Wakes a block() that is waiting for the output, so the task notices the end request sooner.
    robot.giveSemFollow();
    // Gives the task, which looks every 5 cycles, time to act on the request before the flags are
    // polled.
    sleepMs(controlCycles(200));
    while (!(s.followDrainedA.load() && s.followDrainedB.load()) && !robot.cancelRobotTask.load() &&
           !jobInterrupting(robot))
        sleepMs(5);
}

void readLinearStart(Robot& robot, const VarName& variable)
{
    robot.startCalcLinearVelTask();
    robot.startSetLinearVelToVarTask(variable);
}

void readLinearEnd(Robot& robot)
{
    FollowState& s = robot.followState();
    s.linearVelRunning.store(false);
    s.linearVelToVarRunning.store(false);
    sleepMs(controlCycles(60));
    robot.giveSemFollow();
}

void gearInStart(Robot& robot, int group, int master, double ratio)
{
    robot.followState().followGroup.store(group - 1);
    startFollowTask(robot, 2, 0.0, master - 1, ratio);
}

void gearInEnd(Robot& robot)
{
    robot.requestFollowEnd();
    robot.giveSemFollow();
    // A fixed wait only: unlike extMovEnd it does not look at the drained flags, so returning does
    // not prove that the ramp is out.
    sleepMs(controlCycles(200));
}
