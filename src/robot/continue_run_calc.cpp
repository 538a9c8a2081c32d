// The robot's side of continuing a stopped job: whether the breakpoint may be continued,
// the way back from where the robot stands now to the break position, and the crafts that
// are taken up again before the job goes on.
#include <cmath>
#include <cstdint>

#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/tasks/ms_clock.h"
#include "interpolation/axis_point_set.h"
#include "interpolation/interp_math.h"
#include "interpolation/interp_status.h"
#include "interpolation/robot_model_proxy.h"
#include "kinematics/ik_config.h"
#include "kinematics/kin_status.h"
#include "kinematics/units.h"
#include "robot/drive_output.h"
#include "robot/job_link.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

namespace {

// Tells continueRunCacl whether to set continueJobRunAddDeal. Seam tracking counts only with kind
// 1, the same kind whose tracker continueRunCraftDeal releases; arc, flying arc and laser count by
// themselves.
bool craftToTakeUp(const JobRunState& js)
{
    return (js.seamTracking.load() && js.seamTrackKind.load() == 1) || js.arcOn.load() || js.flyArc.load() ||
           js.laserOn.load() != 0;
}

}  // namespace

// Hands the planned return path to the cycle's continue-path output. Only while continue-run
// mode is off: the cycle reads the path only while it is on.
static bool storeContinuePath(Robot& robot, const AxisPointSet& path)
{
    if (robot.continueRunActive() || path.empty()) return false;
    // Filled apart and swapped in at the end, so a missing axis queue halfway through leaves the
    // stored path and its point count as they were.
    PathQueues queues;
    resetPathQueues(queues, static_cast<int>(path.size()));
    for (size_t i = 0; i < path.size(); ++i) {
        if (!path[i]) return false;
        const PointQueue& q = *path[i];
        for (size_t k = 0; k < q.size(); ++k) queues[i]->push_back(q.at(k));
    }
    // Axis 0 stands for the whole path here, as in the other places that count points.
    robot.stopPathState().continuePointsLeft.store(queues.empty() ? 0 : static_cast<int>(queues[0]->size()));
    robot.stopPathState().continuePath.swap(queues);
    return true;
}

void Robot::recordTrack(double speed, const MotionSegment& segment, bool blended, const MotionSegment& previous)
{
    // Nothing is kept while the job does not weld.
    if (!its_RobotJob || !its_RobotJob->jobRunState().arcOn.load()) return;
    if (IWeldHooks* w = ProcessHooks::get().weld(m_robotNum)) w->recordTrack(speed, segment, blended, previous);
}

void Robot::weldTrackPassed(int count)
{
    if (count <= 0) return;
    const IRobotJob* job = its_RobotJob.get();
    if (!job || !job->jobRunState().arcOn.load(std::memory_order_relaxed)) return;
    if (IWeldHooks* w = ProcessHooks::get().weld(m_robotNum)) w->trackPassed(count);
}

// Asks the weld craft for the joint position that lies the given distance back on the weld.
// Without the craft or such a position it returns false and leaves out untouched, and
// continueRunCacl then aims at the break position instead.
bool Robot::weldBackRunStart(double distance, JointVector& out)
{
    IWeldHooks* w = ProcessHooks::get().weld(m_robotNum);
    double values[14] = {};
    if (!w || !w->backRunStart(*this, distance, values)) return false;
    out = JointVector(m_robotAxisNum, 0.0);
    // The hook fills a buffer of 14 values; robot axes beyond that keep 0.0.
    for (int i = 0; i < m_robotAxisNum && i < 14; ++i) out[i] = values[i];
    return true;
}

// Plans a straight Cartesian line between two joint positions in degrees and stores it as the
// continue path. It only stores: switching continue-run mode on is left to the caller, and the
// mode must be off on entry or storeContinuePath refuses the path.
bool Robot::planContinueLine(const JointVector& actual, const JointVector& target, double v, double a)
{
    const int n = m_robotAxisNum;
    // Checked before the loops below index both vectors up to n.
    if (!m_modelProxy || actual.size() < n || target.size() < n) {
        log_e("robot", "robot%d jobRunPosition=5555=%x", m_robotNum, 1u);
        return false;
    }
    JointVector actualRad(n, 0.0), targetRad(n, 0.0);
    for (int i = 0; i < n; ++i) {
        // The kinematics take radians while the joint positions are in degrees: 90 becomes about
        // 1.571.
        actualRad[i] = actual[i] * RAD_PER_DEG;
        targetRad[i] = target[i] * RAD_PER_DEG;
    }
    JointVector actualPose(m_cartesianNum, 0.0), targetPose(m_cartesianNum, 0.0);
    uint32_t st = m_modelProxy->calcForwardKin(actualRad, actualPose);
    if (st != RBTINTERF_NO_ERROR) {
        log_e("robot", "robot%d jobRunPosition33333=%x %s", m_robotNum, st, kinStatusText(st));
        return false;
    }
    st = m_modelProxy->calcForwardKin(targetRad, targetPose);
    if (st != RBTINTERF_NO_ERROR) {
        log_e("robot", "robot%d jobRunPosition=44444=%x %s", m_robotNum, st, kinStatusText(st));
        return false;
    }
    AxisPointSet path;
    MotionRequest line;
    line.target = targetPose;
    line.limits = MotionLimits{v, a, a, a};
    line.orientation = MotionLimits{20.0, 50.0, 50.0, 360.0};
    line.cycleSec = m_cycleSec;
    line.profileKind = m_settings.interpolationMethod;
    st = m_modelProxy->calcLineInterp(line, PathStart{actualPose, actualRad}, path);
    if (st != RBTINTERF_NO_ERROR)
        log_e("robot", "robot%d jobRunPosition=5555=%x %s", m_robotNum, st, interpStatusText(st));
    log_i("robot", "LineInterp2=%d", path.empty() ? 0 : static_cast<int>(path[0]->size()));
    // The tests run left to right, so path[0] is looked at only when there is an axis, and nothing
    // is stored after a failed interpolation.
    return st == RBTINTERF_NO_ERROR && !path.empty() && !path[0]->empty() && storeContinuePath(*this, path);
}

// Replaces the continue path with the recorded weld track and sets the robot running on it.
// continueRunCacl calls it with weldBackFlag at 1; the flag goes to 2 here and back to 0 when
// there is no track. False means that no motion was started and the caller has to resume the job
// itself.
bool Robot::weldBackRun()
{
    StopPathState& s = stopPathState();
    DriveOutputState& d = *m_driveOutput;
    log_i("robot", "weldBackData.backFlag 22 (%d)", pathFrontEmpty(s.continuePath) ? 0 : 1);
    weldBackFlag.store(2);
    MotionState.store(MOTION_NONE);
    // As when a restart path begins: the next pause may plan its stop path.
    d.stopPathArmed.store(true);
    d.pausePointCount = 0;

    std::vector<std::vector<double>> track;
    if (IWeldHooks* w = ProcessHooks::get().weld(m_robotNum)) w->backRunTrack(track);
    const int N = halfStopCycles();
    const size_t len = track.empty() ? 0 : track[0].size();
    PathQueues queues;
    resetPathQueues(queues, static_cast<int>(track.size()));
    // The robot stands at the track's first point: a quintic from rest there joins the track
    // at its N-th point with the track's speed and acceleration, over 2N cycles. A track too
    // short for it (or a stop ramp of a single cycle) is run as it is.
    const bool leadIn = N >= 2 && len > static_cast<size_t>(N);
    for (size_t i = 0; i < track.size(); ++i) {
        const std::vector<double>& q = track[i];
        PathQueue& out = *queues[i];
        size_t from = 0;
        if (leadIn) {
            const size_t n = static_cast<size_t>(N);
            // For N = 3 and a track 0, 1, 3, 6: p0 = 0, pj = q[2] = 3, vj = 6 - 3 = 3 and aj = 3 -
            // 2 = 1. The quintic then goes from 0 at rest to 3 at that speed and acceleration in 6
            // cycles.
            const double p0 = q[0], pj = q[n - 1];
            const double vj = q[n] - q[n - 1];
            const double aj = (q[n] - q[n - 1]) - (q[n - 1] - q[n - 2]);
            if (static_cast<int>(i) < m_robotAxisNum)
                log_i("robot", "weldBackRun (%d)(%f)(%f)(%f)(%f)", static_cast<int>(i), p0, pj, vj, aj);
            QuinticCoeffs c;
            InterpMath::calcQuinticPoly(p0, pj, 0.0, vj, 0.0, aj, 2.0 * N, c);
            // Both ends are included, giving 2N + 1 points; the last one is the track's point n -
            // 1.
            for (int t = 0; t <= 2 * N; ++t) {
                double p = 0.0;
                InterpMath::evalQuinticPoly(t, c, &p, nullptr, nullptr, nullptr);
                out.push_back(p);
            }
            // Points 0 to n - 1 are replaced by the quintic, so copying starts at n. In the
            // example the track goes on with 6, one step of vj after 3.
            from = n;
        }
        for (size_t k = from; k < q.size(); ++k) out.push_back(q[k]);
    }
    continueJobRunAddDeal.store(false);
    JobRunState* js = its_RobotJob ? &its_RobotJob->mutableJobRunState() : nullptr;
    // A stop mark left from before would make the next look at backRunStop end the resume.
    if (js) js->backRunStop.store(false);
    if (len == 0) {
        // Nothing recorded to weld again: the caller resumes in place.
        weldBackFlag.store(0);
        return false;
    }
    // Order matters: mode off, wait for more than two cycles, swap the path, mode on. With a 4 ms
    // cycle the wait is 9 ms. The cycle reads the queues without a lock, so a swap during its read
    // would pull them away under it. If the mode was off already there is no wait.
    if (d.continueRunActive.exchange(false)) sleepMs(2 * m_cycleMs + 1);  // the cycle's last read ends
    s.continuePointsLeft.store(queues.empty() ? 0 : static_cast<int>(queues[0]->size()));
    s.continuePath.swap(queues);
    // Switched on only after the swap, so the cycle finds the complete new path.
    d.continueRunActive.store(true);
    robotRunning.store(true);
    Robot_Group_State.store(RUN_RUNNING);
    MotionState.store(MOTION_PLANNED);
    if (js) js->cycleEndStop.store(false);
    return true;
}

// The cycle pops the continue path without a lock, so its length cannot be read from here;
// what the resume side needs is whether points remain: continue-run mode is on and the
// cycle has not yet put the robot to rest at the end of the path.
int Robot::continuePointsLeft() const { return continueRunActive() ? m_stopPathState->continuePointsLeft.load() : 0; }

// Answers 1 or 0, not a number of points. continueRunCacl polls it to learn when the return path
// has been run; both the group state and the motion state must show rest before it gives 0 in
// continue-run mode.
int Robot::continuePathPointCount() const
{
    if (!continueRunActive()) return 0;
    return Robot_Group_State.load() == RUN_STOPPED && MotionState.load() == MOTION_NONE ? 0 : 1;
}

void Robot::getBreakJointPos(JointVector& out) const
{
    const DriveOutputState& d = *m_driveOutput;
    out = JointVector(m_robotAxisNum, 0.0);
    // Axes beyond the size of the break record stay at 0.0.
    for (int i = 0; i < m_robotAxisNum && i < DRIVE_OUTPUT_MAX_AXES; ++i) out[i] = d.breakPos[static_cast<size_t>(i)];
}

bool Robot::continueRunActive() const { return m_driveOutput->continueRunActive.load(); }

void Robot::clearContinueRunName()
{
    if (its_RobotJob) its_RobotJob->clearContinueRunName();
}

namespace {

// The conditions both continue-run judgements share; mode test left to the caller.
bool continueConditions(const IRobotJob& job, const ContinueRunRecord& r, const std::string& jobName, int mode)
{
    const JobRunState& js = job.jobRunState();
    return mode == r.breakMode && r.programLoaded && (jobName == r.breakJob || jobName == r.programName) &&
           jobName == r.currentJob && r.currentLine == r.breakLine && r.breakLine > 0 && !job.jobEditInUse() &&
           js.programRunStatus.load() == JOB_STOPPED && !js.conveyorTrack.load() && !js.polishActive.load() &&
           !js.visionRun.load();
}

}  // namespace

// The stricter of the two judgements: it holds only in mode 2, while isContinueRunJob accepts any
// mode but 0. Both also need the mode to be the one of the break.
bool Robot::judgeContinueRunForJobFile(const std::string& jobName)
{
    if (!its_RobotJob) return false;
    // Held in a local for the whole judgement, so the log lines and the conditions use the same
    // values.
    const ContinueRunRecord r = its_RobotJob->continueRunRecord();
    const ControllerState& cs = ControllerState::get();
    const int mode = cs.m_teachState.load();
    if (r.programLoaded) {
        log_i("robot", "机器人%d断点前置判断(teach=%d,jobname=%s=%s=%s,num=%d=%d,UsedFlag=%d,program=%d,robotmode=%d)",
              m_robotNum, r.breakMode, jobName.c_str(), r.programName.c_str(), r.breakJob.c_str(), r.breakLine,
              r.programSize, its_RobotJob->jobEditInUse() ? 1 : 0, its_RobotJob->jobRunState().programRunStatus.load(),
              cs.m_robotMode.load());
        log_i("robot", "机器人%d当前行执行判断(jobname=%s,num=%d)", m_robotNum, r.currentJob.c_str(), r.currentLine);
    }
    return mode == 2 && continueConditions(*its_RobotJob, r, jobName, mode);
}

bool Robot::isContinueRunJob(const std::string& jobName)
{
    if (!its_RobotJob) return false;
    const int mode = ControllerState::get().m_teachState.load();
    return mode != 0 && continueConditions(*its_RobotJob, its_RobotJob->continueRunRecord(), jobName, mode);
}

// Takes the crafts up again in a fixed order: weld restart, flying arc, seam tracker, arc, laser,
// then the common hook, whose result is returned. A failed arc or laser ends it early with false,
// and the steps already done are not undone here. continueRunCacl calls it once the robot stands
// at its target, before the job is released.
bool Robot::continueRunCraftDeal()
{
    ProcessHooks& hooks = ProcessHooks::get();
    IRobotJob* job = its_RobotJob.get();
    if (!job) return hooks.continueRunCraftDeal(m_robotNum);
    JobRunState& js = job->mutableJobRunState();
    if (js.weldRestart.load()) hooks.takeUpWeldRestart(m_robotNum);
    if (js.flyArc.load()) (void)hooks.checkIsFlyArc(m_robotNum, js.arcParaNum.load());
    // A laser tracker that the seam craft does not know is its own refusal (below).
    if (js.seamTracking.load() && js.seamTrackKind.load() == 1)
        hooks.releaseTracker(m_robotNum, js.seamTrackTable.load(), 1);
    // Without the weld craft there is no arc to strike again: the speed stays as it is.
    if (js.arcOn.load() && hooks.weld(m_robotNum)) {
        log_i("robot", "robot%d its_RobotJob->craftRunFlag.weldRun.runFlag", m_robotNum);
        (void)hooks.checkIsFlyArc(m_robotNum, js.arcParaNum.load());
        // The speed ratio is touched only after the arc has been struck, so a failure leaves it as
        // set. On success the ratio in force is kept in savedSpeedRatio and the weld goes on at
        // 1.0.
        if (!hooks.arcOn(m_robotNum)) {
            log_e("robot", "robot%d continueRunCraftDeal 33", m_robotNum);
            return false;
        }
        js.savedSpeedRatio.store(js.speedRatio.load());
        js.speedRatio.store(1.0);
    }
    if (js.laserOn.load() != 0) {
        log_i("robot", "robot%d its_RobotJob->craftRunFlag.laserCutRun.runFlag", m_robotNum);
        if (!hooks.laserOn(m_robotNum, js.laserId.load())) {
            // A laser that does not come on also loses its run flag, and the job is told to quit;
            // a failed arc only returns false.
            js.laserOn.store(0);
            js.quitJob.store(true);
            return false;
        }
    }
    return hooks.continueRunCraftDeal(m_robotNum);
}

// Resumes a stopped job. If the robot still stands at its target, the crafts are taken up at once;
// otherwise a return path is planned and handed to the cycle, and this call blocks until it has
// been run. True means that the job was released or that the weld track is being run again; false
// means that the resume ended without either.
bool Robot::continueRunCacl()
{
    IRobotJob* job = its_RobotJob.get();
    if (!job) return false;
    JobRunState& js = job->mutableJobRunState();
    const int n = m_robotAxisNum;

    JointVector actual;
    getStableJointPos(actual, 0.001);
    for (int i = 0; i < n && i < actual.size(); ++i)
        log_i("robotJob", "机器人%d实际位置%d轴=%f", m_robotNum, i + 1, actual[i]);
    double backDistance = 0.0, backSpeed = 0.0;
    const bool backRun = ProcessHooks::get().weldBackRunSettings(m_robotNum, backDistance, backSpeed);
    log_i("debug", "robot%d (%d)(%d)(%f)(%f)", m_robotNum, js.arcOn.load() ? 1 : 0, backRun ? 1 : 0, backDistance,
          backSpeed);

    JointVector target;
    double v = 0.0, a = 0.0;
    JointVector backStart;
    // The back position is used only with the arc on, back-running set and a position supplied by
    // the craft; if one of these fails, the target is the break position. weldBackFlag = 1
    // remembers the choice for the weldBackRun call after the return.
    if (js.arcOn.load() && backRun && weldBackRunStart(backDistance, backStart)) {
        weldBackFlag.store(1);
        target = JointVector(n, 0.0);
        for (int i = 0; i < n && i < 7; ++i) target[i] = backStart[i];
        v = backSpeed;
        a = backSpeed;
        const auto b = [&](int i) { return i < backStart.size() ? backStart[i] : 0.0; };
        log_i("robotJob", "机器人焊接回退位置%f,%f,%f,%f,%f,%f", b(0), b(1), b(2), b(3), b(4), b(5));
    } else {
        getBreakJointPos(target);
        for (int i = 0; i < n; ++i) log_i("robotJob", "机器人%d断点位置%d轴=%f", m_robotNum, i + 1, target[i]);
        // A ratio of 0.5 gives v = 50 and a = 100. These values serve the straight-line return
        // only; the other two ways use fixed limits.
        v = js.speedRatio.load() * 100.0;
        a = 2.0 * v;
    }
    const double resolution = m_settings.absolutePosResolution;

    // A reading with fewer than n axes cannot prove that the robot stayed put, so it counts as
    // moved.
    bool unchanged = actual.size() >= n;
    // Written as a negated "less than" so that a NaN difference counts as moved, as does one equal
    // to the resolution.
    for (int i = 0; unchanged && i < n; ++i)
        if (!(std::fabs(actual[i] - target[i]) < resolution)) unchanged = false;
    // External axes take part only if the break recorded them and the robot has some.
    const bool withExt = m_driveOutput->breakHasExt && m_externalAxisNum > 0;
    bool extUnchanged = true;
    if (withExt) {
        JointVector ext;
        getStableSyncPos(ext, 0.001);
        for (int k = 0; k < m_externalAxisNum && k < ext.size(); ++k) {
            const double b = m_driveOutput->breakExtPos[static_cast<size_t>(k)];
            log_i("robotJob", "机器人%d外部轴实际位置%d轴=%f", m_robotNum, k + 1, ext[k]);
            log_i("robotJob", "机器人%d外部轴断点位置%d轴=%f", m_robotNum, k + 1, b);
            if (!(std::fabs(ext[k] - b) < resolution)) extUnchanged = false;
        }
        // extUnchanged is kept apart because it also picks the planner below: with only the robot
        // axes moved, the path holds just those, and continuePointAxes tells the two kinds apart
        // by the queue count.
        unchanged = unchanged && extUnchanged;
    }
    log_i("robotJob", "机器人%d实际运行positionUnchange=%d,robotRunning=%d,reStart=%d", m_robotNum, unchanged ? 1 : 0,
          robotRunning.load() ? 1 : 0, js.reStart.load() ? 1 : 0);

    // A failed resume leaves the run cleared and the servo off; a weld keeps its run state.
    auto failedEnd = [&]() {
        if (!js.arcOn.load()) job->jobClearRunStatus();
        Man_End();
    };
    // Undoes the two marks of a resume. Every way out after the marks may have been set has to
    // clear them; weldBackRun does so itself.
    auto clearMarks = [&]() {
        continueJobRunAddDeal.store(false);
        js.backRunStop.store(false);
    };
    // The stop marks are cleared before the job's threads are let go, so that they do not meet the
    // old stop request.
    auto releaseJob = [&]() {
        js.stopRequest.store(false);
        js.cycleEndStop.store(false);
        job->continueAllLocalPthread();
    };

    if (unchanged) {
        log_i("robotJob", "robot%d continueRunCacl 11 ", m_robotNum);
        // Set before the crafts are taken up, so the mark stands while continueRunCraftDeal runs.
        if (craftToTakeUp(js)) continueJobRunAddDeal.store(true);
        if (!continueRunCraftDeal()) {
            log_e("robotJob", "robot%d continueRunCacl 22 ", m_robotNum);
            clearMarks();
            job->jobClear();
            failedEnd();
            return false;
        }
        // A stop during the craft work ends the resume, but unlike a failed craft it does not
        // clear the job.
        if (js.backRunStop.load()) {
            clearMarks();
            return false;
        }
        log_i("robotJob", "robot%d weldBackData.backFlag 11 (%d)", m_robotNum, weldBackFlag.load());
        // When the weld track starts, the method returns without releasing the job's threads. When
        // nothing was recorded, weldBackRun gives false and the job goes on in place.
        if (weldBackFlag.load() == 1 && weldBackRun()) return true;
        log_i("robotJob", "robot%d continueRunCacl 33  (%d)", m_robotNum, getCurSegmentRemainPointNum());
        clearMarks();
        // Points left over from the interrupted segment need the states set to running again;
        // without any, the states stay as they are.
        if (getCurSegmentRemainPointNum() > 0) {
            Robot_Group_State.store(RUN_RUNNING);
            MotionState.store(MOTION_PLANNED);
        }
        releaseJob();
        log_i("robotJob",
              "机器人%d实际运行semInformation=%d,robotRunning=%d,its_RobotJob->reStart=%d,Robot_Group_State=%d,"
              "MotionState=%d",
              m_robotNum, semInformation.load(), robotRunning.load() ? 1 : 0, js.reStart.load() ? 1 : 0,
              Robot_Group_State.load(), MotionState.load());
        return true;
    }

    // The return is planned in one of three ways: robot and external axes together if an external
    // axis moved, a joint move if the robot type asks for it, otherwise a straight Cartesian line.
    // All leave their result in st and path, so failures are handled in one place below.
    AxisPointSet path;
    uint32_t st = RBTINTERF_NO_ERROR;
    const int method = m_settings.interpolationMethod;
    if (!m_modelProxy) {
        // Any value other than RBTINTERF_NO_ERROR leads to the common failure branch.
        st = 1;
        log_e("robot", "robot%d jobRunPosition=5555=%x", m_robotNum, st);
    } else if (withExt && !extUnchanged) {
        const int m = m_externalAxisNum;
        resetPointSet(path, n + m);
        JointVector extActual, extTarget(m, 0.0);
        getStableSyncPos(extActual, 0.001);
        for (int k = 0; k < m; ++k) extTarget[k] = m_driveOutput->breakExtPos[static_cast<size_t>(k)];
        JointVector robotActual(n, 0.0);
        // Both start vectors are brought to the lengths of their targets, n and m, before they go
        // to the planner together; a robot axis missing from the reading starts at 0.0.
        for (int i = 0; i < n && i < actual.size(); ++i) robotActual[i] = actual[i];
        extActual.resize(m);
        st = m_modelProxy->calcJointSyncInterp(target, robotActual, extTarget, extActual, m_cycleSec, 10.0, 10.0, 10.0,
                                               10.0, method, path);
        if (st != RBTINTERF_NO_ERROR)
            log_e("robot", "robot%d jobRunPosition=1111=%x %s", m_robotNum, st, interpStatusText(st));
    } else if (typeRow(m_robotType).returnsByJointMove) {
        resetPointSet(path, n);
        MotionRequest back;
        back.target = target;
        back.limits = MotionLimits{10.0, 10.0, 10.0, 10.0};
        back.cycleSec = m_cycleSec;
        back.profileKind = method;
        JointStart from;
        from.joints = actual;
        st = m_modelProxy->calcJointInterp(back, from, path);
        if (st != RBTINTERF_NO_ERROR)
            log_e("robot", "robot%d jobRunPosition=2222===%x %s", m_robotNum, st, interpStatusText(st));
    } else {
        JointVector actualRad(n, 0.0), targetRad(n, 0.0);
        for (int i = 0; i < n; ++i) {
            actualRad[i] = actual[i] * RAD_PER_DEG;
            targetRad[i] = target[i] * RAD_PER_DEG;
        }
        JointVector actualPose(m_cartesianNum, 0.0), targetPose(m_cartesianNum, 0.0);
        st = m_modelProxy->calcForwardKin(actualRad, actualPose);
        if (st != RBTINTERF_NO_ERROR)
            log_e("robot", "robot%d jobRunPosition33333=%x %s", m_robotNum, st, kinStatusText(st));
        // Each step runs only while st is free of errors, so the first error code is the one that
        // is kept and logged.
        if (st == RBTINTERF_NO_ERROR) {
            st = m_modelProxy->calcForwardKin(targetRad, targetPose);
            if (st != RBTINTERF_NO_ERROR)
                log_e("robot", "robot%d jobRunPosition=44444=%x %s", m_robotNum, st, kinStatusText(st));
        }
        if (st == RBTINTERF_NO_ERROR) {
            MotionRequest line;
            line.target = targetPose;
            line.limits = MotionLimits{v, a, a, a};
            line.orientation = MotionLimits{20.0, 50.0, 50.0, 360.0};
            line.cycleSec = m_cycleSec;
            line.profileKind = method;
            st = m_modelProxy->calcLineInterp(line, PathStart{actualPose, actualRad}, path);
            if (st != RBTINTERF_NO_ERROR)
                log_e("robot", "robot%d jobRunPosition=5555=%x %s", m_robotNum, st, interpStatusText(st));
            log_i("robot", "LineInterp2=%d", path.empty() ? 0 : static_cast<int>(path[0]->size()));
        }
    }
    // An interpolation that reports success but yields no points is a failure too: there would be
    // nothing for the cycle to run.
    if (st == RBTINTERF_NO_ERROR && (path.empty() || path[0]->empty())) st = 1;
    if (st != RBTINTERF_NO_ERROR || !storeContinuePath(*this, path)) {
        interpError.store(true);
        reportMotionCalcError();
        job->jobClear();
        failedEnd();
        return false;
    }

    if (craftToTakeUp(js)) {
        log_i("robot", "robot%d continueJobRunAddDeal = true", m_robotNum);
        continueJobRunAddDeal.store(true);
    }
    // All four are stored before the polling starts. With the states still at RUN_STOPPED and
    // MOTION_NONE, continuePathPointCount would give 0 and the return would be taken as finished
    // before it began.
    m_driveOutput->continueRunActive.store(true);
    robotRunning.store(true);
    Robot_Group_State.store(RUN_RUNNING);
    MotionState.store(MOTION_PLANNED);

    for (;;) {
        if (continuePathPointCount() > 0) {
            // While points remain, a job that is no longer running or an active quick stop ends
            // the wait. The job is not cleared here.
            if (js.programRunStatus.load() != JOB_RUNNING || m_driveOutput->quickStopActive.load() != 0) {
                clearMarks();
                log_i("robot", "robot%d !Snap_AglSeqPtr_Continue[0]->empty() 11 (%d)(%d)", m_robotNum,
                      js.programRunStatus.load(), m_driveOutput->quickStopActive.load());
                return false;
            }
            sleepMs(10);
            continue;
        }
        log_i("robot", "robot%d !Snap_AglSeqPtr_Continue[0]->empty() 222", m_robotNum);
        // Reached only when the robot has come to rest at the end of the path, so the crafts start
        // at the target position and not on the way.
        if (!continueRunCraftDeal()) {
            log_e("robot", "robot%d continueRunCraftDeal aa ", m_robotNum);
            clearMarks();
            // The group state was set to running for the return, so the ways out below that stop
            // here put it back.
            Robot_Group_State.store(RUN_STOPPED);
            job->jobClear();
            failedEnd();
            return false;
        }
        if (js.backRunStop.load()) {
            log_i("robot", "robot%d continueRunCraftDeal bb ", m_robotNum);
            clearMarks();
            Robot_Group_State.store(RUN_STOPPED);
            return false;
        }
        log_i("robot", "robot%d weldBackData.backFlag 11 (%d)", m_robotNum, weldBackFlag.load());
        if (weldBackFlag.load() == 1) {
            // Continue-run mode goes off before the weld track is prepared; weldBackRun switches
            // it on again if it has a track. Otherwise the job is released from where the robot
            // stands.
            m_driveOutput->continueRunActive.store(false);
            if (weldBackRun()) return true;
        }
        releaseJob();
        clearMarks();
        m_driveOutput->continueRunActive.store(false);
        return true;
    }
}
