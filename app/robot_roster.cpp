/*
 * Answers the controller's questions about robots by number from the start-up's global slots,
 * holding no state of its own, and switches the current robot and its job together.
 */
#include "app/robot_roster.h"

#include <memory>

#include "app/start_up.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"

namespace {

// Numbers start at 1: robot 1 is startupRobots[0]. An out-of-range number and an empty slot both
// give null.
std::shared_ptr<Robot> slotRobot(int number)
{
    if (number < 1 || number > static_cast<int>(startupRobots.size())) return nullptr;
    return startupRobots[static_cast<size_t>(number - 1)];
}

}  // namespace

bool StartupRobotRoster::robotExists(int number) { return slotRobot(number) != nullptr; }

int StartupRobotRoster::servoState(int number)
{
    const std::shared_ptr<Robot> robot = slotRobot(number);
    return robot ? robot->getServoState() : 0;
}

void StartupRobotRoster::selectCurrent(int number)
{
    std::shared_ptr<Robot> robot = slotRobot(number);
    // An unknown number leaves the previous robot and job selected.
    if (!robot) return;
    curRobot = std::move(robot);
    curRobotJob = robotJobs[static_cast<size_t>(number - 1)];
}

StartupRobotRoster& startupRobotRoster()
{
    static StartupRobotRoster roster;
    return roster;
}
