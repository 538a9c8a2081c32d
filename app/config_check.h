#pragma once
// Start-up phase: directory tree, Controller, configuration upgrade, global variables and
// the controller file.
#include <array>

// The working directory's folders, in the order they are created.
const std::array<const char*, 20>& controllerFolders();

// Creates each missing folder (mode 0777) and logs "创建文件夹<%s>" after every attempt.
void createControllerFolders();

// Removes, from every folder of the tree, the temporary files of saves that were cut short.
void removeInterruptedSaves();

// 0 when the EtherCAT master is to be started, -1 when not (a configuration version error
// or a controller that runs without servos).
int checkDirectoryAndConfig();
