/*
 * Looks up the upgrade chain of a file kind in one table that is built at the first request and
 * kept from then on.
 */
#include "upgrade/upgrade_chains.h"

#include <map>

#include "upgrade/preset_upgrade.h"
#include "upgrade/robot_chain.h"
#include "upgrade/settings_chains.h"

namespace {

// Kinds whose steps exist, keyed by the kind word of the step names.
const std::map<std::string, UpgradeChain>& chains()
{
    static const std::map<std::string, UpgradeChain> table = [] {
        std::map<std::string, UpgradeChain> t;
        addSettingsChains(t);
        addRobotChains(t);
        addPresetChains(t);
        return t;
    }();
    return table;
}

}  // namespace

const UpgradeChain& upgradeChain(const std::string& kind)
{
    // Static, because the caller gets a reference to it for an unknown kind.
    static const UpgradeChain none;
    const auto& table = chains();
    auto found = table.find(kind);
    return found == table.end() ? none : found->second;
}

UpgradeStep weldCraftBuilder() { return weldCraftBuildStep(); }
