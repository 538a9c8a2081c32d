#pragma once
// The live values behind the production-data placeholders of one robot.
#include <string>

struct FormatItem;

// The controller's own address (dotted decimal) and the first 12 characters of its MAC
// address (lower-case hexadecimal, no separators; empty when none was read).
std::string controllerIpText();
std::string controllerMacText();

// The text of one recognised placeholder (not "$$") for robot 1 to 4, read now.
std::string productionDataValue(int robot, const FormatItem& item);
