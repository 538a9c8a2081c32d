#pragma once
// The upgrade steps of each configuration file kind, as (from-version, step) pairs in
// ascending order of from-version.
#include <string>
#include <vector>

namespace Json {
class Value;
}

// Edits the document in place and sets its "version" to the step's to-version.
using UpgradeStep = void (*)(const std::string& path, Json::Value& doc);

struct UpgradeLink {
    std::string fromVersion;
    UpgradeStep step;
};

using UpgradeChain = std::vector<UpgradeLink>;

// The chain of a file kind ("Global", "RobotModel", "Weav" ...); empty for an unknown kind.
const UpgradeChain& upgradeChain(const std::string& kind);

// Builds "craft/weld/weldcraft.json" from the earlier weld layout; null while there is none.
UpgradeStep weldCraftBuilder();
