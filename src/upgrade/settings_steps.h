#pragma once
// The chains of the settings, variable, position and craft files, one builder per file kind.
#include <string>

#include "upgrade/upgrade_chains.h"

namespace Json {
class Value;
}

UpgradeChain globalChain();
UpgradeChain controllerChain();
UpgradeChain valueVariableChain();
UpgradeChain gPositionChain();
UpgradeChain weldChain();
UpgradeChain weavChain();
UpgradeChain palletChain();
UpgradeChain visionChain();
UpgradeChain laserTrackChain();
UpgradeChain arcTrackChain();
UpgradeChain touchSearchChain();
UpgradeChain msgCommunicationChain();
UpgradeChain conveyorChain();
UpgradeChain polishChain();
UpgradeChain punchChain();
UpgradeChain modbusAddressChain();

// Builds the weld craft file at path from "craft/weld/weldequipment.json" and
// "craft/weld/weldparameter.json" and writes it; leaves everything alone unless both are
// readable.
void update_Weld_100_To_101(const std::string& path, Json::Value& doc);
