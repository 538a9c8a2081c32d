#pragma once
// The process-wide map from an IO function's display name to kind x 256 + port (kind 1
// digital input, 2 digital output), as far as the robot fills it: the outputs of its
// interference zones.
#include <string>

constexpr int IO_FUNCTION_DIGITAL_OUTPUT = 2;

// Creates or overwrites the entry.
void setIoFunction(const std::string& name, int code);
// The entry's code; -1 when the name has none.
int ioFunctionCode(const std::string& name);
// Display name of interference zone (1 to 9) of robot (1 to 4) in the current language.
std::string interferenceFunctionName(int robot, int zone);
