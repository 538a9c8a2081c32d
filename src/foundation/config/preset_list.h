#pragma once
// The robot presets of the folder preset/robot that belong to a family prefix.
#include <string>
#include <vector>

constexpr const char* ROBOT_PRESET_DIR = "preset/robot";

// Appends, in directory order, the names of the entries that begin with a letter and with
// prefix, each without its first prefix length + 1 characters; the number appended. A folder
// that cannot be opened is reported to the pendant (0x4115) and gives 0.
int getPresetRobotFileList(std::vector<std::string>& names, const std::string& prefix);
