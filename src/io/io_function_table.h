#pragma once
// The IO functions the pendant shows beside each port: a constant table of 67 function
// texts in two languages, and the process-wide registry from a formatted function text to
// the port it uses (kind in bits 8-15: 1 DI, 2 DO, 3 AI, 4 AO; the port in bits 0-7, 0 none).
// Every subsystem that assigns a port to a function registers it when it reads or changes
// its settings; the registry only grows.
//
// Any thread: the registry is guarded by its own lock.
#include <string>

namespace Json {
class Value;
}

constexpr int IO_FUNCTION_DIGITAL_INPUT = 1;
constexpr int IO_FUNCTION_DIGITAL_OUTPUT = 2;
constexpr int IO_FUNCTION_ANALOG_INPUT = 3;
constexpr int IO_FUNCTION_ANALOG_OUTPUT = 4;

// Text table ids used outside the IO layer.
constexpr int IO_FUNCTION_TEXT_VISION_TRIGGER = 1;
constexpr int IO_FUNCTION_TEXT_INTERFERENCE = 43;
constexpr int IO_FUNCTION_TEXT_COUNT = 67;

// The unformatted text of row id in the current language (English when the language
// setting is 1); empty for an id outside the table.
std::string ioFunctionText(int id);

// Creates or overwrites the entry.
void setIoFunction(const std::string& name, int code);
// The entry's code; -1 when the name has none.
int ioFunctionCode(const std::string& name);
// Display name of interference zone (1 to 9) of robot (1 to 4) in the current language.
std::string interferenceFunctionName(int robot, int zone);

// Refreshes the vision trigger inputs from craft/vision/vision.json (nothing when the file
// cannot be read).
void IO_Update_VisionFunction();
// reply {"IOFunction": per port of the kind the texts of its functions, each followed by a
// blank, "type": kind}; false, and the reply untouched, for a kind outside 1 to 4.
bool IO_Get_FunctionList(int kind, Json::Value& reply);
inline bool getIOFunctionsOfPorts(int kind, Json::Value& reply) { return IO_Get_FunctionList(kind, reply); }

// Removes every entry (tests).
void clearIoFunctions();
