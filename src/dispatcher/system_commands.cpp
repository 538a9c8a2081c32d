// Reboot, factory reset, and the list and restore of the automatic backups.
#include <json/value.h>

#include <string>
#include <vector>

#include "dispatcher/cmd_parsing.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/io/file_util.h"
#include "foundation/log/elog.h"
#include "jobs/controller.h"

namespace {

// A backup of a large job folder takes longer than the second the pendant's reboot once
// waited; the wait is bounded so a stuck copy cannot keep the controller from restarting.
constexpr int BACKUP_WAIT_MS = 30000;
constexpr int MSG_BACKUP_FAILED = 0x4354;

Controller& systemController() { return controller ? *controller : *Controller::getInstance(); }

// Arms the "reboot" backup at once and waits for it: 1 made, 0 failed, -1 not in time.
int backUpBeforeReboot()
{
    Controller& ctl = systemController();
    ctl.FileBackUpClock("reboot", true);
    return ctl.waitBackUpDone(ctl.backUpRequestCount(), BACKUP_WAIT_MS);
}

void reboot(Dispatcher&)
{
    (void)backUpBeforeReboot();
    systemController().rebootController();
}

// The settings go only once they are safe in the newest backup.
void factoryReset(Dispatcher& d)
{
    const int backedUp = backUpBeforeReboot();
    if (backedUp != 1) {
        if (backedUp < 0) d.sendMsg(MSG_BACKUP_FAILED, 0);
        log_e("teachBox", "控制器恢复出厂设置失败:备份未完成,未删除任何文件");
        return;
    }
    // What the cache holds must not come back after the folders are gone.
    CfgFileBuff::freezeSaving();
    for (const char* folder : {"config", "craft", "job", "variant", "preset/servo"}) fileutil::removeDirectoy(folder);
    log_i("teachBox", "控制器恢复出厂设置，删除文件：config=%s,craft=%s,job=%s,variant=%s", "config", "craft", "job",
          "variant");
    systemController().rebootController();
}

void listBackUps(Dispatcher& d)
{
    int count = 0;
    std::vector<std::string> names;
    systemController().getBackUpList(count, names);
    if (count > 0) {
        d.replyJson["backUpNum"] = count;
        for (const std::string& n : names) d.replyJson["backUpName"].append(n);
    }
    d.sendReply(0x5066);
}

void restoreBackUp(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const Json::Value& name = d.requestJson["backUpOneName"];
    const bool ok = systemController().restoreBackUp(name.isString() ? name.asString() : std::string());
    d.replyJson["success"] = ok;
    d.sendReply(0x5068);
    if (ok) systemController().rebootController();
}

}  // namespace

void registerSystemCommands(Dispatcher& d)
{
    d.addHandler(0x5061, reboot);
    d.addHandler(0x5064, factoryReset);
    d.addHandler(0x5065, listBackUps);
    d.addHandler(0x5067, restoreBackUp);
}
