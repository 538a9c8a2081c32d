#pragma once
// config/controller.json: the controller-wide start-up settings (control cycle, deadman
// wiring, robots with their types and servo maps, slave types, IO hardware, Modbus, host
// service) and their reading into the controller state at start-up.

namespace Json {
class Value;
}

// The controller file's status text ("控制器启动"), the "%s" of its file messages.
constexpr int CONTROLLER_STATUS_TEXT = 34;

constexpr const char* CONTROLLER_FILE_PATH = "config/controller.json";
constexpr const char* CONTROLLER_FILE_VERSION = "2.1.8";

// Writes the default content to path (creator for readOrCreateJsonFile).
void createControllerFile(const char* path);

// Reads config/controller.json into root, re-creating it with the defaults (reported as
// 0x4001 or 0x4002) when missing or unusable; readOrCreateJsonFile's result.
int readOrCreateControllerFile(Json::Value& root);
// Whether a controller file that was there could not be used and the defaults replaced it
// since the last call: nothing then tells which robot the robot files were made for.
bool takeControllerFileReplaced();

// Whether root, the controller file's content, is of CONTROLLER_FILE_VERSION. When not,
// the version message (0x4003) is logged, sent to the pendant and kept as the start-up
// error, and the start-up is marked failed: nothing may be read from or written to it.
bool checkControllerFileVersion(const Json::Value& root);

// Reads config/controller.json (created when missing or unusable) into the controller
// state: 0 when read, -1 after a version error (then nothing is read).
int readControllerFile();

// checkRobotFileMatch (run at the end of readControllerFile) is in robot_file_check.h.
