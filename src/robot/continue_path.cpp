// The stop and restart paths of a continue path (the way back to a resumed job's break
// position) and their output.
#include <algorithm>

#include "foundation/log/elog.h"
#include "foundation/tasks/task.h"
#include "foundation/tasks/task_table.h"
#include "robot/drive_output.h"
#include "robot/robot.h"
#include "robot/stop_path_state.h"

namespace {

void suddenlyCalculateForContinueBody(Robot& robot, int) { robot.stopPathState().suddenlyCalculateForContinue(); }

// stopCalcRunning is the flag that startContinueStopPathCalc tests, so a calculation under way
// keeps a second one from being started there.
const StopPathState::RobotTaskStart continueStopPathCalcStart{
    &TaskInfos::Suddenly_Calculate, suddenlyCalculateForContinueBody, nullptr, &StopPathState::stopCalcRunning,
    "robot%d suddenlyCalculateForContinue not started"};

// Axes of one continue point: the robot axes when the path holds just those.
int continuePointAxes(Robot& robot)
{
    // The number of queues tells whether the path carries external axes: with 6 robot axes and 1
    // external one, 6 queues give 6 and 7 queues give 7. Any other count, 0 included, also gives
    // the total.
    const int q = static_cast<int>(robot.stopPathState().continuePath.size());
    return q == robot.robotAxisNum() ? robot.robotAxisNum() : robot.totalAxisNum();
}

// One point of path into the cycle target; a missing value ramps the robot out.
void outputPathPoint(Robot& robot, PathQueues& path, int n)
{
    double point[DRIVE_OUTPUT_MAX_AXES];
    // On a missing value nothing is popped and no target is set; only the ramp-out request goes
    // out.
    if (!robot.stopPathState().get_target_from_sequence_front(n, path, point)) {
        robot.driveOutput().rampOutRequest.store(true);
        return;
    }
    robot.driveOutput().setCycleTargetFor(point, n);
    popPathFronts(path, n);
}

void appendPoly(PathQueue& q, const QuinticCoeffs& c, int T, double last)
{
    // t = 0 is the start position itself, so the queue gains exactly T points from t = 1 on. The
    // last is the given end value, not the evaluated one, which keeps rounding out of the position
    // where the next piece takes over.
    for (int t = 1; t <= T; ++t) {
        double p = last;
        if (t < T) InterpMath::evalQuinticPoly(t, c, &p, nullptr, nullptr, nullptr);
        q.push_back(p);
    }
}

}  // namespace

bool StopPathState::startContinueStopPathCalc()
{
    Robot& robot = m_robot;
    StopPathState& s = *this;
    // The running task reads the positions and speeds filled in below, so they must not change
    // under it.
    if (s.stopCalcRunning.busy()) return false;
    DriveOutputState& d = robot.driveOutput();
    const PathQueues& cp = s.continuePath;
    const int a = robot.halfStopCycles();
    d.continueStopArmed.store(false);
    const int n = std::min(static_cast<int>(cp.size()), DRIVE_OUTPUT_MAX_AXES);
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        const PathQueue& q = *cp[k];
        // The caller has checked axis 0 for 2a + 10 points; a shorter axis repeats its last.
        auto P = [&](int idx) {
            const size_t len = q.size();
            return len == 0 ? 0.0 : q[static_cast<size_t>(idx) < len ? static_cast<size_t>(idx) : len - 1];
        };
        // With a = 50 the stop leaves the path at point 9 and rests at point 59, and the restart
        // rejoins at point 109. The speeds are differences of neighbouring points, P(9) - P(8) and
        // P(110) - P(109), hence per cycle.
        s.stopStart[k] = P(9);
        s.stopMiddle[k] = P(a + 9);
        s.stopEnd[k] = P(2 * a + 9);
        s.vel_stop[k] = P(9) - P(8);
        s.vel_start[k] = P(2 * a + 10) - P(2 * a + 9);
    }
    s.stopAxisCount = n;
    s.continuePausePointCount = 0;
    // Cleared before the task starts, so that the output methods hold off until the new points are
    // queued.
    s.continueStopReady.store(false, std::memory_order_release);
    return startRobotTask(continueStopPathCalcStart, 0);
}

void StopPathState::suddenlyCalculateForContinue()
{
    const Robot& robot = m_robot;
    StopPathState& s = *this;
    const int n = s.stopAxisCount;
    const int T = 2 * robot.halfStopCycles();
    // Appended to what the queues hold; created when there are none yet.
    if (static_cast<int>(s.continueStopPath.size()) < n) resetPathQueues(s.continueStopPath, n);
    if (static_cast<int>(s.continueRestartPath.size()) < n) resetPathQueues(s.continueRestartPath, n);
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        // Each half covers a points of the path in T = 2a cycles, since a change between path
        // speed and rest averages about half the speed. Both halves meet at stopMiddle with zero
        // speed and zero acceleration.
        InterpMath::calcQuinticPoly(s.stopStart[k], s.stopMiddle[k], s.vel_stop[k], 0.0, 0.0, 0.0, T, s.stopPoly[k]);
        InterpMath::calcQuinticPoly(s.stopMiddle[k], s.stopEnd[k], 0.0, s.vel_start[k], 0.0, 0.0, T, s.restartPoly[k]);
        appendPoly(*s.continueStopPath[k], s.stopPoly[k], T, s.stopMiddle[k]);
        appendPoly(*s.continueRestartPath[k], s.restartPoly[k], T, s.stopEnd[k]);
    }
    log_i("robot", "机器人%d续走停止段计算结束=%d,%d", robot.robotNum(),
          s.continueStopPath.empty() ? 0 : static_cast<int>(s.continueStopPath[0]->size()),
          s.continueRestartPath.empty() ? 0 : static_cast<int>(s.continueRestartPath[0]->size()));
    // The release pairs with the acquire in the two output methods: a cycle that sees true also
    // sees the filled queues.
    s.continueStopReady.store(true, std::memory_order_release);
}

void StopPathState::outputContinueStopPath()
{
    StopPathState& s = *this;
    if (!s.continueStopReady.load(std::memory_order_acquire) || pathFrontEmpty(s.continueStopPath)) return;
    // If points 0 to 9 are out when the stop begins, its 2a cycles bring the continue path's front
    // to point 2a + 10, the one after stopEnd, where the restart path ends. Taking the count once
    // makes both paths advance by the same axes.
    const int n = continuePointAxes(m_robot);
    outputPathPoint(m_robot, s.continueStopPath, n);
    // The continue path advances underneath the stop path.
    popPathFronts(s.continuePath, n);
    s.continuePointsLeft.store(pathFrontEmpty(s.continuePath) ? 0 : static_cast<int>(s.continuePath[0]->size()));
    if (pathFrontEmpty(s.continueStopPath)) {
        s.continueStopRunning.store(false);
        s.continueRestartPending.store(true);
    }
}

void StopPathState::outputContinueRestartPath()
{
    StopPathState& s = *this;
    if (!s.continueStopReady.load(std::memory_order_acquire) || pathFrontEmpty(s.continueRestartPath)) return;
    outputPathPoint(m_robot, s.continueRestartPath, continuePointAxes(m_robot));
    if (pathFrontEmpty(s.continueRestartPath)) s.continueRestartPending.store(false);
}
