#include "robot/robot_table.h"

#include <array>
#include <atomic>
#include <mutex>

#include "foundation/controller_state.h"
#include "foundation/tasks/ms_clock.h"

namespace {

std::mutex tableMutex;
std::array<std::shared_ptr<Robot>, MAX_ROBOT_NUM> robots;

// The cycle's view of the table; a slot is null while it is withdrawn.
std::array<std::atomic<Robot*>, MAX_ROBOT_NUM> cycleRobots{};
// Odd while the cycle is inside a pass.
std::atomic<unsigned> cyclePass{0};

std::atomic<unsigned> statusPass{0};

// Until a pass that was running at the first look has ended; a stalled task is not waited
// for beyond about two seconds.
void awaitPassLeft(const std::atomic<unsigned>& counter)
{
    const unsigned pass = counter.load();
    if ((pass & 1U) == 0) return;
    for (int k = 0; k < 2100 && counter.load() == pass; ++k) sleepMs(k < 100 ? 0 : 1);
}

// Null into the cycle's slot, then until the cycle has left the pass that may have read the
// old value. Any pass that starts later reads the null.
void withdrawSlot(size_t index)
{
    cycleRobots[index].store(nullptr);
    // A pass lasts microseconds; the bound only keeps a stalled cycle from hanging us.
    awaitPassLeft(cyclePass);
}

}  // namespace

std::shared_ptr<Robot> robotOfNumber(int number)
{
    if (number < 1 || number > MAX_ROBOT_NUM) return nullptr;
    std::lock_guard<std::mutex> lock(tableMutex);
    return robots[static_cast<size_t>(number - 1)];
}

void installRobot(int number, std::shared_ptr<Robot> robot)
{
    if (number < 1 || number > MAX_ROBOT_NUM) return;
    const size_t index = static_cast<size_t>(number - 1);
    std::shared_ptr<Robot> old;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        withdrawSlot(index);
        old.swap(robots[index]);
        robots[index] = std::move(robot);
        cycleRobots[index].store(robots[index].get());
    }
    // The replaced robot may be destroyed here, outside the lock.
}

void withdrawFromCycle(int number)
{
    if (number < 1 || number > MAX_ROBOT_NUM) return;
    std::lock_guard<std::mutex> lock(tableMutex);
    withdrawSlot(static_cast<size_t>(number - 1));
}

void holdRobotsForRebuild()
{
    StartupStatus::get().robotsReady.store(false);
    awaitPassLeft(cyclePass);
    awaitPassLeft(statusPass);
}

void enterStatusPass() { statusPass.fetch_add(1); }
void leaveStatusPass() { statusPass.fetch_add(1); }

void enterCyclePass() { cyclePass.fetch_add(1); }
void leaveCyclePass() { cyclePass.fetch_add(1); }

Robot* cycleRobot(int index)
{
    if (index < 0 || index >= MAX_ROBOT_NUM) return nullptr;
    return cycleRobots[static_cast<size_t>(index)].load();
}
