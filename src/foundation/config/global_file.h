#pragma once
// config/global.json: status outputs, IO messages and names, remote-IO and safety settings
// per robot, and the operating parameters read at start-up (speed, run flags, language).

constexpr const char* GLOBAL_FILE_PATH = "config/global.json";
constexpr const char* GLOBAL_FILE_VERSION = "2.3.0";

// Writes the default content to path (creator for readOrCreateJsonFile).
void createGlobalFile(const char* path);

// Reads "operateParam" into the controller state and the remote-IO settings and selects
// the message language.
void readGlobalOperateParam();
