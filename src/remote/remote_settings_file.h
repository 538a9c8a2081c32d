#pragma once
// Access to config/global.json for the remote control: read (re-creating a missing or
// unusable file, with or without telling the pendant) and write.
namespace Json {
class Value;
}

// False when the file had to be re-created (out then holds the defaults).
bool readGlobalSettings(Json::Value& out, bool withMessages);
bool writeGlobalSettings(const Json::Value& root);
