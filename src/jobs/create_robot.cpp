// Making one robot slot usable: its job manager, its robot (with servos or virtual), the
// link between the two and the job manager's files.
#include "foundation/controller_state.h"
#include "jobs/robot_job.h"
#include "robot/robot.h"
#include "robot/robot_factory.h"
#include "robot/robot_table.h"

void createNewRobot(std::shared_ptr<Robot>& robotSlot, std::shared_ptr<RobotJob>& jobSlot, const RobotSlotSetup& setup,
                    bool forceVirtual)
{
    const RobotConfig& config = setup.config;
    // The old robot and its job are taken apart below: the cycle must no longer step them.
    withdrawFromCycle(config.number);
    if (jobSlot) {
        // The old writer must not outlive its job manager's positions.
        jobSlot->endUpdateGlobalPositionFile();
        jobSlot->setRobot(nullptr);
    }
    jobSlot = std::make_shared<RobotJob>(config.number);

    std::shared_ptr<Robot> previous = std::move(robotSlot);
    if (previous) previous->setJobLink(nullptr);
    // The factory settles real against virtual itself: a robot whose maps bind is real, one
    // whose maps do not bind is virtual, whichever it tried first.
    robotSlot = createRobotForSlot(setup, std::move(previous), nullptr, forceVirtual);

    jobSlot->setRobot(robotSlot);
    robotSlot->setJobLink(jobSlot);
    installRobot(config.number, robotSlot);

    if (!setup.setUp) return;
    jobSlot->readSpeedLimitParam();
    jobSlot->createJobFolder();
    jobSlot->createResetFile();
    jobSlot->readGlobalPositionFile();
    jobSlot->startGlobalPositionFileTask();
}
