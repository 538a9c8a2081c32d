#pragma once
// The servo preset files of "preset/servo": the default preset of the DYNATRON drive type,
// the one format step, and the move of robot presets out of their former folder.
#include <json/value.h>

#include <map>
#include <string>

#include "upgrade/upgrade_chains.h"

constexpr const char* SERVO_PRESET_FOLDER = "preset/servo";
constexpr const char* SERVO_PRESET_VERSION = "1.0.2";
constexpr const char* DEFAULT_SERVO_PRESET_FILE = "preset/servo/pre_servo_DYNATRON.json";

// Under the kind word "servoPresetParm": "" (no version: the default preset replaces the
// file) and "1.0.1".
void addPresetChains(std::map<std::string, UpgradeChain>& table);

// The default preset document (38 DYNATRON parameters, version "1.0.2").
Json::Value defaultServoPreset();

// Writes the default preset to path, replacing any content.
void createServoPresetFile(const std::string& path);

// Copies every entry of the folder from into the folder to (created when missing), regular
// files and sub-folders, each file written whole or not at all. True when every entry was
// copied; the entries that fail are logged.
bool copyFolderContent(const std::string& from, const std::string& to);
