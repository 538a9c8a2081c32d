/*
 * Prepares the working directory for start-up and decides whether the EtherCAT master is started.
 * The folder tree is made first, left-over temporary saves are cleared next, and the upgrade check
 * runs before the global variables and the controller file are read. Creation and clean-up walk
 * the same list of relative paths.
 */
#include "config_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "jobs/controller.h"
#include "upgrade/config_upgrade.h"

const std::array<const char*, 20>& controllerFolders()
{
    // A parent stands before its subfolders, since mkdir makes one level at a time: "preset" must
    // exist before "preset/robot".
    static const std::array<const char*, 20> folders = {
        "config",
        "job",
        "eni",
        "variant",
        "ecmasterlog",
        "preset",
        "preset/robot",
        "preset/servo",
        "preset/camera",
        "craft",
        "craft/msg_comm",
        "craft/vision",
        "craft/conveytrack",
        "craft/pallet",
        "craft/weld",
        "craft/lasercut",
        "craft/polish",
        "craft/spray",
        "craft/seamtrack",
        "craft/punch",
    };
    return folders;
}

void createControllerFolders()
{
    for (const char* folder : controllerFolders()) {
        if (access(folder, F_OK) == 0) continue;
        // A failed mkdir shows up later, where a file in the folder cannot be written.
        mkdir(folder, 0755);
        log_i("file", "创建文件夹<%s>", folder);
    }
}

void removeInterruptedSaves()
{
    for (const char* folder : controllerFolders()) jsonutil::removeStaleSaveTemps(folder);
}

int checkDirectoryAndConfig()
{
    createControllerFolders();
    // Before any configuration file is read: a save cut short by a kill left its copy.
    removeInterruptedSaves();
    controller = Controller::getInstance();
    checkUpdateAllConfig();
    // On a version mismatch the global variables are neither loaded nor given their file task, but
    // the controller file is still read.
    if (!StartupStatus::get().configFileVersionMismatch) {
        controller->loadGlobalVariables();
        controller->startGlobalVariableFileTask();
    }
    if (readControllerFile() == -1) return -1;
    // Only 0 lets the start spine call startEcMaster; a nonzero servo connect state gives -1 just
    // as a failed controller file read does.
    return controller->getServoConnectState() != 0 ? -1 : 0;
}
