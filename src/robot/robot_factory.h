#pragma once
// Building robot objects from a configuration entry and its robot model file.
#include <memory>
#include <vector>

#include "foundation/controller_state.h"
#include "robot/robot.h"

struct RobotModelParam;
struct RobotConfig;
class RobotModelProxy;
class SlaveManager;

// The motion-library facade of the record (robot model, and a model of the external axes
// when there are any); owned by the caller; null when the record's counts do not add up.
RobotModelProxy* createRobotModel(const RobotModelParam& param);

// Model file made sure of (created when missing), record read, model built, robot built.
std::shared_ptr<Robot> createRobot(const RobotConfig& config, SlaveManager* slaves = nullptr);
std::shared_ptr<Robot> createVirtualRobot(const RobotConfig& config, SlaveManager* slaves = nullptr);

// What one robot slot is built from: its configuration entry, its servo and driven-shaft
// maps, and whether the set-up steps run (not after a configuration file had an unusable
// version).
struct RobotSlotSetup {
    RobotConfig config;
    std::vector<int> servoMap;
    std::vector<std::vector<int>> drivenShaftMap;
    bool setUp = true;
};

// The set-up of configured slot index (0..3) as the start-up state holds it.
RobotSlotSetup robotSlotSetup(int index);

// The robot of a slot, bound to its servo and driven-shaft maps: a real Robot when its
// binding succeeds, else a VirtualRobot (reported with the reason) whose axes carry
// simulated drives. The previous robot of the slot, when given, is unbound first.
// forceVirtual starts with a VirtualRobot, which still becomes a real Robot when the maps
// bind. Then the set-up steps of this library run when setup.setUp says so.
std::shared_ptr<Robot> createRobotForSlot(const RobotSlotSetup& setup, std::shared_ptr<Robot> previous = nullptr,
                                          SlaveManager* slaves = nullptr, bool forceVirtual = false);
