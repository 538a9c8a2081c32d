#include "upgrade/settings_chains.h"

void addSettingsChains(std::map<std::string, UpgradeChain>& /*table*/) {}

UpgradeStep weldCraftBuildStep() { return nullptr; }
