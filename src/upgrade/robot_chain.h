#pragma once
// The upgrade chain of the robot parameter files "config/Robot_" + letter + ".json", from
// "2.0.0" to "2.4.6", added to the table of chains under its kind word "RobotModel".
#include <map>
#include <string>

#include "upgrade/upgrade_chains.h"

void addRobotChains(std::map<std::string, UpgradeChain>& table);

// The robot slot (1 to 4) of the file being upgraded, 0 outside a per-robot file. The frame
// step takes the robot letter from it, never from the path.
int upgradeSlot();

// Sets the slot for one file's upgrade and puts the old one back at the end of the scope.
class ScopedUpgradeSlot {
public:
    explicit ScopedUpgradeSlot(int slot);
    ~ScopedUpgradeSlot();
    ScopedUpgradeSlot(const ScopedUpgradeSlot&) = delete;
    ScopedUpgradeSlot& operator=(const ScopedUpgradeSlot&) = delete;

private:
    int m_previous;
};
