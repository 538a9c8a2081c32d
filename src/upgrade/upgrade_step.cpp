/*
 * Keeps the per-thread trial flag and opens a step by logging it, unless on trial, and setting the
 * version.
 */
#include "upgrade/upgrade_step.h"

#include "foundation/log/elog.h"

namespace {
thread_local bool t_trialRun = false;
}  // namespace

bool upgradeTrialRun() { return t_trialRun; }

// Remembers the flag it found, so an inner scope that ends leaves an outer trial still marked.
ScopedUpgradeTrial::ScopedUpgradeTrial() : m_previous(t_trialRun) { t_trialRun = true; }

ScopedUpgradeTrial::~ScopedUpgradeTrial() { t_trialRun = m_previous; }

void beginUpgradeStep(const char* stepName, const char* fileWord, const std::string& path, Json::Value& doc,
                      const char* from, const char* to)
{
    if (!t_trialRun)
        elog_output(ELOG_LVL_INFO, "startup", __FILE__, stepName, __LINE__, "%s<%s>版本从\"%s\"更新为\"%s\"", fileWord,
                    path.c_str(), from, to);
    doc["version"] = to;
}

void fillElements(Json::Value& arr, int count, const Json::Value& value)
{
    for (int i = 0; i < count; ++i) arr[i] = value;
}
