#pragma once
// The upgrade chains of the settings, variable, position and craft files (everything but the
// robot parameter file and the servo presets), added to the table of chains by kind word.
#include <map>
#include <string>

#include "upgrade/upgrade_chains.h"

void addSettingsChains(std::map<std::string, UpgradeChain>& table);

// Builds the weld craft file from the earlier weld layout (weldequipment.json and
// weldparameter.json) when it is missing.
UpgradeStep weldCraftBuildStep();
