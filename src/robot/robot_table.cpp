#include "robot/robot_table.h"

#include <array>
#include <mutex>

#include "foundation/controller_state.h"

namespace {

std::mutex tableMutex;
std::array<std::shared_ptr<Robot>, MAX_ROBOT_NUM> robots;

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
    std::shared_ptr<Robot> old;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        old.swap(robots[static_cast<size_t>(number - 1)]);
        robots[static_cast<size_t>(number - 1)] = std::move(robot);
    }
    // The replaced robot may be destroyed here, outside the lock.
}
