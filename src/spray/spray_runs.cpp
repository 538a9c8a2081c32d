/*
 * Runs the spray lines of a job. The constructor copies the command's values, and run sends the
 * line down one of three paths by its type: a gun action, a whole raster of moves, or one linear
 * move to a trajectory's spray pose. Motion paths start from the last planned position and book
 * their moves through the host's move slots and calculation. A line that succeeds advances the
 * job; one that fails reports a code and sets quitJob; one that is held or refused a slot returns
 * without advancing.
 */
#include "spray/spray_runs.h"

#include <Eigen/Geometry>

#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "interpreter/job_run.h"
#include "interpreter/move_steps.h"
#include "interpreter/run_host.h"
#include "interpreter/run_report.h"
#include "joblang/spray_commands.h"
#include "spray/spray.h"
#include "spray/spray_path.h"

namespace {

constexpr int MSG_GUN_NOT_CLOSED = 0x63A5;
constexpr int MSG_GUN_NOT_OPEN = 0x63A6;
constexpr int MSG_TRAJECTORY = 0x63A7;
constexpr int SPRAY_BASE_COORD = 1;
constexpr int SPRAY_RADIANS = 1;
// Moves of a raster logged one by one before the summary.
constexpr long long SPRAY_LOGGED_MOVES = 16;

// Reports the code, then sets quitJob so the job ends. It does not advance the job, and callers
// must return straight after it.
void sprayFail(IRunHost& h, int code, int robot)
{
    interp::reportRunCode(code, robot);
    h.runState().quitJob = true;
}

// The success exit of gun actions and SPRAY_MOVE: exactly one line is reported, however many moves
// a raster booked. SPRAY_POSE does not use it, as its line would then be reported twice.
void sprayDone(JobRun& run)
{
    interp::reportLinesDone(run, 1);
    run.advance();
}

// A pose at xyz with the taught angles, through the model's matrices and a unit quaternion.
SprayPoseMaker hostPoseMaker(IRunHost& h)
{
    // The host is captured by reference, so the maker must not outlive it. It serves only within
    // the forEachSprayMoveTarget call that receives it.
    return [&h](const double xyz[3], const double angles[3], double out[7]) {
        // The position stays zero because only the rotation block of the resulting matrix is read;
        // xyz is written in later.
        double pose[7] = {0, 0, 0, angles[0], angles[1], angles[2], 0};
        double m[16];
        h.poseToMatrix(pose, m);
        Eigen::Matrix3d r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r(i, j) = m[i * 4 + j];
        // toRotationMatrix expects a unit quaternion. Without normalizing, a small scale error in
        // r would carry over into the pose's angles.
        const Eigen::Matrix3d unit = Eigen::Quaterniond(r).normalized().toRotationMatrix();
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i * 4 + j] = unit(i, j);
            // The matrix is stored row by row, so the translation sits in the fourth column: m[3],
            // m[7] and m[11].
            m[i * 4 + 3] = xyz[i];
        }
        m[12] = m[13] = m[14] = 0;
        m[15] = 1;
        for (int k = 0; k < 7; ++k) out[k] = 0;
        h.matrixToPose(m, out);
        out[6] = 0;
    };
}

}  // namespace

SprayCmdRun::SprayCmdRun(const Command& command) : CmdRun(command)
{
    // For a command of another class the cast gives null and the members keep their defaults from
    // the header.
    if (const auto* c = dynamic_cast<const SPRAYCommand*>(&command)) {
        gun = c->gunID;
        sequence = c->seqID;
        color = c->colorID;
        analogSet = c->anaID;
        flow = c->flow;
        sector = c->sector;
        atom = c->atom;
        trajectory = c->traID;
        V = c->V;
        PL = c->PL;
        ACC = c->ACC;
        DEC = c->DEC;
        time = c->time;
    }
}

void SprayCmdRun::run(int robot, JobRun& run)
{
    IRunHost* h = run.host();
    if (!h) return;
    h->blockNotMoveInstruction(0);
    if (interp::runHeld(*h)) return;
    // SPRAY_MOVE and SPRAY_POSE are picked out here; everything else goes to runGunAction, whose
    // last branch treats any type but ON and OFF as SPRAY_CHANGE. A newly registered type
    // therefore needs its own branch.
    if (type == SPRAYCommand::SPRAY_MOVE)
        runMove(robot, run);
    else if (type == SPRAYCommand::SPRAY_POSE)
        runPose(robot, run);
    else
        runGunAction(robot, run);
}

void SprayCmdRun::runGunAction(int robot, JobRun& run)
{
    IRunHost& h = *run.host();
    Spray* spray = findSpray(robot);
    bool ok = false;
    // The code for SPRAY_ON and SPRAY_CHANGE; only SPRAY_OFF replaces it. A robot without a Spray
    // leaves ok false and fails with the same code as a refused action.
    int failCode = MSG_GUN_NOT_CLOSED;
    if (type == SPRAYCommand::SPRAY_ON) {
        log_i("robotJob", "机器人%d作业文件开始执行指令SPRAY_ON (gun=%d,seq=%d,ana=%d(%d,%d,%d))", robot, gun, sequence,
              analogSet, static_cast<int>(flow), static_cast<int>(sector), static_cast<int>(atom));
        ok = spray && spray->sprayOn(gun, sequence, analogSet, flow, sector, atom);
    } else if (type == SPRAYCommand::SPRAY_OFF) {
        log_i("robotJob", "机器人%d作业文件开始执行指令SPRAY_OFF (gun=%d)", robot, gun);
        ok = spray && spray->sprayOff(gun);
        failCode = MSG_GUN_NOT_OPEN;
    } else {
        log_i("robotJob", "机器人%d作业文件开始执行指令SPRAY_CHANGE (gun=%d,seq=%d,color=%d)", robot, gun, sequence,
              color);
        ok = spray && spray->sprayChange(gun, sequence, color);
    }
    if (!ok) {
        sprayFail(h, failCode, robot);
        return;
    }
    sprayDone(run);
}

void SprayCmdRun::runMove(int robot, JobRun& run)
{
    IRunHost& h = *run.host();
    JobRunState& rs = h.runState();
    InterpRunState& is = h.interpState();
    log_i("robotJob", "机器人%d作业文件开始执行指令SPRAY_MOVE (ID=%d,vel=%f,pl=%d,acc=%d,dec=%d)", robot, trajectory, V,
          PL, static_cast<int>(ACC), static_cast<int>(DEC));
    rs.leadTimeMs = time;
    double current[7] = {};
    // True only outside teach mode and once an earlier motion line has cleared firstMotionPending.
    // It must be read before this line clears that flag itself.
    const bool planned = !interp::inTeachMode(run) && !rs.firstMotionPending.load();
    Spray* spray = findSpray(robot);
    // The order matters: current is filled first, and the null test on spray guards the
    // getTrajectory call. All three failures give the same message.
    if (!h.lastPlannedPos(current, true, planned) || !spray || !sprayTrajectoryFits(spray->getTrajectory(trajectory))) {
        sprayFail(h, MSG_TRAJECTORY, robot);
        return;
    }
    const int n = h.robotFacts().cartesianNum;
    const MoveWords words;
    // Raised while the raster is booked, so that its moves don't report the line done one by one.
    // Each exit below lowers it again; a new return must do so too.
    rs.suppressDoneReport = true;
    // The raster is planned move by move as the motion queue takes them; the first moves are
    // logged one by one, the rest in the summary.
    long long moves = 0;
    bool ended = false;
    // Books one raster move. False ends the whole raster, also when no slot is granted or the
    // calculation may not start.
    const auto book = [&](const SprayPathPoint& p) {
        h.limitMoveSpeed(V, ACC, DEC, 1);
        rs.moveShape = 0;
        if (!interp::takeMoveSlot(h) || !interp::mayStartMoveCalculation(h)) return false;
        const double r = rs.speedRatio.load();
        // Speed follows V, while acceleration and deceleration are percentages of the maxima, all
        // scaled by the speed ratio. With r 0.5, V 200, ACC 50 and maxCartAcc 1000, the speed is
        // 100 and the acceleration 1000 / 100 * 0.5 * 50 = 250.
        const SpeedSet cart{r * V, rs.maxCartAcc.load() / 100 * r * ACC, is.maxCartDec.load() / 100 * r * DEC,
                            is.maxCartJerk.load() / 100 * r * V};
        const bool logged = moves < SPRAY_LOGGED_MOVES;
        bool booked = false;
        // Type 0 is a line and uses only p.first; any other type is an arc and needs p.second as
        // well.
        if (p.moveType == 0) {
            if (logged) log_i("robotJob", "机器人%d作业文件开始计算指令SPRAY_MOVL", robot);
            booked = interp::runMoveCalculation(h, [&] {
                return h.startTeachMoveLinearTask(p.first, n, cart, SpeedSet{20, 50, 50, 360}, SPRAY_BASE_COORD,
                                                  SPRAY_RADIANS, words);
            });
        } else {
            if (logged) log_i("robotJob", "机器人%d作业文件开始计算指令SPRAY_MOVC", robot);
            booked = interp::runMoveCalculation(h, [&] {
                return h.startTeachMoveArcTask(p.first, p.second, n, cart, SpeedSet{30, 60, 60, 10000},
                                               SPRAY_BASE_COORD, SPRAY_RADIANS, false, 0, words);
            });
        }
        // A move the calculation refused (the servo went off, say) ends the raster: its later
        // moves would be refused one by one.
        if (!booked || interp::runHeld(h) || h.interpError() || rs.quitJob.load()) return false;
        ++moves;
        rs.lastMotionType = SPRAYCommand::SPRAY_MOVE;
        rs.plLevel = PL;
        rs.lastMoveShape = 0;
        // The test on V avoids a division by zero. With ACC 50, maxCartSpeed 1000 and V 200 the
        // value is 0.5 * 1000 / 200 = 2.5.
        rs.blendValue = V != 0 ? (ACC / 100 * rs.maxCartSpeed.load()) / V : 0.0;
        return true;
    };
    const bool fits =
        spray->forEachSprayMoveTarget(trajectory, current, hostPoseMaker(h), [&](const SprayPathPoint& p) {
            if (book(p)) return true;
            // Keeps a raster that book broke off apart from one that ran to its end, since fits
            // only tells whether the trajectory was accepted.
            ended = true;
            return false;
        });
    if (!fits) {
        // Changed since the check above.
        rs.suppressDoneReport = false;
        sprayFail(h, MSG_TRAJECTORY, robot);
        return;
    }
    log_i("robotJob", "机器人%d指令SPRAY_MOVE (ID=%d)计算%lld段%s", robot, trajectory, moves, ended ? ",已中止" : "");
    // The reason for the stop was dealt with where it arose, so no further message is sent, and
    // the job stays on this line.
    if (ended) {
        rs.suppressDoneReport = false;
        return;
    }
    h.blockNotMoveInstruction(0);
    rs.suppressDoneReport = false;
    if (interp::runHeld(h)) return;
    rs.firstMotionPending = false;
    sprayDone(run);
}

void SprayCmdRun::runPose(int robot, JobRun& run)
{
    IRunHost& h = *run.host();
    JobRunState& rs = h.runState();
    InterpRunState& is = h.interpState();
    log_i("robotJob", "机器人%d作业文件开始执行指令SPRAY_POSE (ID=%d,vel=%f,acc=%d,dec=%d)", robot, trajectory, V,
          static_cast<int>(ACC), static_cast<int>(DEC));
    rs.leadTimeMs = time;
    double current[7] = {};
    const bool planned = !interp::inTeachMode(run) && !rs.firstMotionPending.load();
    Spray* spray = findSpray(robot);
    if (!h.lastPlannedPos(current, true, planned) || !spray) {
        sprayFail(h, MSG_TRAJECTORY, robot);
        return;
    }
    double target[7] = {};
    // The target is worked out from the trajectory and the current pose, so current must be filled
    // before this call.
    spray->getSprayPoseTarget(trajectory, current, target);
    h.limitMoveSpeed(V, ACC, DEC, 1);
    rs.moveShape = 0;
    if (!interp::takeMoveSlot(h) || !interp::mayStartMoveCalculation(h)) return;
    const double r = rs.speedRatio.load();
    const SpeedSet cart{r * V, rs.maxCartAcc.load() / 100 * r * ACC, is.maxCartDec.load() / 100 * r * DEC,
                        is.maxCartJerk.load() / 100 * r * V};
    log_i("robotJob", "机器人%d作业文件开始计算指令SPRAY_POSE_MOVL", robot);
    const MoveWords words;
    const bool booked = interp::runMoveCalculation(h, [&] {
        return h.startTeachMoveLinearTask(target, h.robotFacts().cartesianNum, cart, SpeedSet{20, 50, 50, 360},
                                          SPRAY_BASE_COORD, SPRAY_RADIANS, words);
    });
    rs.lastMotionType = SPRAYCommand::SPRAY_POSE;
    if (!booked || interp::runHeld(h)) return;
    // Cleared only after the move is booked, so a refused or held move leaves the next motion line
    // still counting as the first.
    rs.firstMotionPending = false;
    // The motion calculation reports the line.
    run.advance();
}

namespace SprayCraft {

void registerSprayRuns()
{
    // All five types share one class, which tells them apart by type when it runs.
    for (int t : {SPRAYCommand::SPRAY_ON, SPRAYCommand::SPRAY_OFF, SPRAYCommand::SPRAY_CHANGE, SPRAYCommand::SPRAY_MOVE,
                  SPRAYCommand::SPRAY_POSE})
        interp::registerCmdRun(t, interp::make<SprayCmdRun>);
}

}  // namespace SprayCraft
