#include "motion/follow_output.h"

#include <cmath>
#include <deque>
#include <mutex>

#include "robot/drive_output.h"
#include "robot/follow_state.h"
#include "robot/robot.h"

void outputFollowValue(Robot& robot, bool running)
{
    FollowState& s = robot.followState();
    std::unique_lock<std::mutex> lock(s.queueLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    std::deque<double>& active = running ? s.followStartA : s.followStartB;
    std::deque<double>& next = running ? s.followRunA : s.followRunB;
    std::deque<double>& stop = running ? s.followStopA : s.followStopB;
    // A block published after the one before ran out goes on at once.
    if (active.empty() && !next.empty()) {
        active.swap(next);
        robot.giveSemFollow();
    }
    // The ramp-down goes out once what was queued before it has been output.
    std::deque<double>& from = !active.empty() ? active : stop;
    if (from.empty()) return;
    const int k = s.followGroup.load();
    if (k < 0 || k >= robot.externalAxisNum() || k >= static_cast<int>(s.followPos.size())) return;
    const double v = from.front();
    from.pop_front();
    if (std::isfinite(v)) {
        robot.driveOutput().setCycleTargetAxis(robot.robotAxisNum() + k, v);
        s.followPos[static_cast<size_t>(k)].store(v, std::memory_order_relaxed);
    }
    if (&from != &active || !active.empty()) return;
    if (!running && s.followRestart.load() && !s.followRestartB.empty()) {
        active.swap(s.followRestartB);  // the calculation already knows: no post
    } else if (!next.empty()) {
        active.swap(next);
        robot.giveSemFollow();
    } else if (running) {
        s.followDrainedA.store(true);
    }
}
