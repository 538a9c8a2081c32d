#pragma once
// What every upgrade step does first: one information line under "startup" naming the
// file, its path and both versions, then the new "version".
#include <json/value.h>

#include <string>

// Logs "<fileWord><path>版本从"from"更新为"to"" with stepName as the function and sets the
// document's "version" to to.
void beginUpgradeStep(const char* stepName, const char* fileWord, const std::string& path, Json::Value& doc,
                      const char* from, const char* to);

// Whether this thread only tries a document on its chain (the check of an uploaded file): the
// steps then log nothing and write no other file.
bool upgradeTrialRun();

// Marks this thread's upgrade as a trial for the scope.
class ScopedUpgradeTrial {
public:
    ScopedUpgradeTrial();
    ~ScopedUpgradeTrial();
    ScopedUpgradeTrial(const ScopedUpgradeTrial&) = delete;
    ScopedUpgradeTrial& operator=(const ScopedUpgradeTrial&) = delete;

private:
    bool m_previous;
};

// Element i of arr = value for i below count (the array grows, elements beyond stay).
void fillElements(Json::Value& arr, int count, const Json::Value& value);
