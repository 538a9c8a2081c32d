#pragma once
// Building robot objects from a configuration entry and its robot model file.
#include <memory>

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

// The robot of configured slot index (0..3), bound to the servo and driven-shaft maps of
// the start-up state: a real Robot when its binding succeeds, else a VirtualRobot (reported
// with the reason) whose axes carry simulated drives. The previous robot of the slot, when
// given, is unbound first. forceVirtual starts with a VirtualRobot, which still becomes a
// real Robot when the maps bind. Then the set-up steps of this library run, unless a
// configuration file had an unusable version.
std::shared_ptr<Robot> createRobotForSlot(int index, std::shared_ptr<Robot> previous = nullptr,
                                          SlaveManager* slaves = nullptr, bool forceVirtual = false);
