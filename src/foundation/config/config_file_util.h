#pragma once
// Small pieces shared by the creators and readers of the configuration files.
#include <json/value.h>

struct MessageRecord;

namespace jsonutil {

// The top-level members every file written with defaults carries.
Json::Value configFileHeader(const char* version);

// Whether the "version" text of root is version; a missing or non-text member reads as "".
bool hasConfigVersion(const Json::Value& root, const char* version);

// An array of count copies of value.
Json::Value jsonFilledArray(int count, const Json::Value& value);

// Record of a configuration-file message (0x4001 missing, 0x4002 unusable, 0x4003 version)
// for robot 0 with the file's group number as its parameter and the area's status text
// as the "%s", in the current language.
MessageRecord configFileRecord(int code, int group, int statusText);

}  // namespace jsonutil
