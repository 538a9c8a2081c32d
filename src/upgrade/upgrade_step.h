#pragma once
// What every upgrade step does first: one information line under "startup" naming the
// file, its path and both versions, then the new "version".
#include <json/value.h>

#include <string>

// Logs "<fileWord><path>版本从"from"更新为"to"" with stepName as the function and sets the
// document's "version" to to.
void beginUpgradeStep(const char* stepName, const char* fileWord, const std::string& path, Json::Value& doc,
                      const char* from, const char* to);

// Element i of arr = value for i below count (the array grows, elements beyond stay).
void fillElements(Json::Value& arr, int count, const Json::Value& value);
