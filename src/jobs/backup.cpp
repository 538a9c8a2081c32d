// Dated backups of the settings, jobs, variables and program file in backUp/, their list,
// the restore of one of them, and the controller's reboot.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/json_file.h"
#include "foundation/io/file_util.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "foundation/tasks/task_table.h"
#include "foundation/util/build_info.h"
#include "foundation/util/text_util.h"
#include "foundation/util/time_util.h"
#include "io/exio.h"
#include "io/logical_io.h"
#include "jobs/controller.h"
#include "platform/os_clock.h"
#include "platform/power.h"

namespace {

constexpr const char* kBackUpFolder = "backUp";
constexpr const char* kRtlVersion = "20.10.0";
constexpr size_t kBackUpsKept = 10;
const char* const kBackedUpFolders[] = {"config", "craft", "job", "variant"};
constexpr int MSG_BACKUP_OK = 0x4353;
constexpr int MSG_BACKUP_FAILED = 0x4354;
constexpr int MSG_BACKUP_MISSING = 0x4355;
constexpr int MSG_RESTORE_OK = 0x4356;
constexpr int MSG_RESTORE_FAILED = 0x4357;

void message(int code, const char* argument = nullptr)
{
    MessageRecord record(code, 0);
    if (argument != nullptr) formatMessage(record.text, record.text, argument);
    sendMsgToTeachBox(record, false);
    ilog_msg("file", record);
}

// The BIOS clock names the backup; without port access it reads day 0 (the same name for
// every backup), and the system clock stands in.
struct tm backUpTime()
{
    struct tm t = readBiosTime();
    if (t.tm_mday == 0) {
        const time_t now = static_cast<time_t>(os::wallTime().sec);
        ::localtime_r(&now, &t);
    }
    return t;
}

std::string stampOf(const struct tm& t)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%4d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    return buf;
}

// What transfers and saves leave while they run (an upload's "<target>Temp", a save's
// "<file>.<pid>.<n>.tmp", a job save's hidden copy): never part of a backup.
bool backUpSkips(const std::string& name)
{
    const std::string tail = "Temp";
    return (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) ||
           jsonutil::isSaveTempName(name) || (!name.empty() && name[0] == '.');
}

// A copy takes its source's mode: the copies of the settings that hold secrets are made the
// owner's alone, whatever mode the settings had. Links are left as they are.
void keepSecretsPrivate(const std::string& folder)
{
    const std::string config = folder + "/config";
    DIR* dir = ::opendir(config.c_str());
    if (dir == nullptr) return;
    while (const dirent* e = ::readdir(dir)) jsonutil::keepSecretPrivate(config + "/" + e->d_name);
    ::closedir(dir);
}

void* backUpTaskEntry(void* arg)
{
    auto* self = static_cast<Controller*>(arg);
    for (;;) {
        if (self->waitBackUpDue(1000)) self->runBackUp();
    }
    return nullptr;
}

}  // namespace

bool Controller::startBackUpTask() { return createTask(TaskInfos::BackUp, backUpTaskEntry, this) != nullptr; }

void Controller::getBackUpList(int& count, std::vector<std::string>& names)
{
    names.clear();
    count = 0;
    DIR* dir = ::opendir(kBackUpFolder);
    if (dir == nullptr) return;
    // By time stamp, the fourth "-"-separated piece; one name per stamp. Names with a leading
    // dot are backups still being built.
    std::map<std::string, std::string> byStamp;
    while (const dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (entry.empty() || entry[0] == '.' || !fileutil::isDirectory(std::string(kBackUpFolder) + "/" + entry))
            continue;
        std::vector<std::string> pieces;
        textutil::splitString(entry, pieces, "-");
        if (pieces.size() < 4) continue;  // made by hand: no stamp to order by
        byStamp.emplace(pieces[3], entry);
    }
    ::closedir(dir);
    for (auto it = byStamp.rbegin(); it != byStamp.rend(); ++it) names.push_back(it->second);
    count = static_cast<int>(names.size());
}

bool Controller::runBackUp()
{
    std::lock_guard<std::mutex> run(m_backUpRunMutex);
    std::string item;
    uint64_t covered;
    {
        std::lock_guard<std::mutex> lock(m_backUpItemMutex);
        item = m_backUpItem;
        covered = m_backUpRequests;
    }
    const int64_t started = os::monotonicMs();
    if (!fileutil::isDirectory(kBackUpFolder)) ::mkdir(kBackUpFolder, 0755);

    int count = 0;
    std::vector<std::string> names;
    getBackUpList(count, names);
    if (names.size() >= kBackUpsKept)
        fileutil::removeDirectoy(std::string(kBackUpFolder) + "/" + names[kBackUpsKept - 1]);

    // Never into an existing folder: a second backup within the same second takes the next one.
    struct tm t = backUpTime();
    std::string name;
    for (int guard = 0; guard < 3600; ++guard) {
        name = item + "-" + kRtlVersion + "-" + build_info::kSoftwareVersion + "-" + stampOf(t);
        bool taken = ::access((std::string(kBackUpFolder) + "/" + name).c_str(), F_OK) == 0;
        for (const std::string& n : names) {
            std::vector<std::string> pieces;
            textutil::splitString(n, pieces, "-");
            taken = taken || (pieces.size() >= 4 && pieces[3] == stampOf(t));
        }
        if (!taken) break;
        ++t.tm_sec;
        ::timegm(&t);  // normalises the carried second
    }
    const std::string folder = std::string(kBackUpFolder) + "/" + name;
    const std::string building = std::string(kBackUpFolder) + "/.building-" + name;
    fileutil::removeDirectoy(building);
    // Closed to others until the copies of secrets are the owner's alone.
    bool ok = ::mkdir(building.c_str(), 0700) == 0;
    for (const char* source : kBackedUpFolders) {
        if (!ok) break;
        if (fileutil::isDirectory(source)) ok = fileutil::directoryCopy(source, building, backUpSkips);
    }
    if (ok && ::access("zyl.out", F_OK) == 0) ok = fileutil::copyFile("zyl.out", building + "/zyl.out");
    if (ok) keepSecretsPrivate(building);
    if (ok) ok = ::chmod(building.c_str(), 0755) == 0;
    if (ok) ok = ::rename(building.c_str(), folder.c_str()) == 0;
    if (!ok) {
        fileutil::removeDirectoy(building);
        message(MSG_BACKUP_FAILED);
    } else {
        log_i("file", "back up time %lld", static_cast<long long>(os::monotonicMs() - started));
        message(MSG_BACKUP_OK);
    }
    std::lock_guard<std::mutex> lock(m_backUpItemMutex);
    // Every request served: nothing is due any more, or the task would run the same backup again.
    if (m_backUpRequests == covered) {
        m_backUpItem.clear();
        m_backUpArmed = false;
    }
    m_backUpServed = covered;
    m_lastBackUpOk = ok;
    m_backUpChanged.notify_all();
    return ok;
}

bool Controller::restoreBackUp(const std::string& name)
{
    std::lock_guard<std::mutex> run(m_backUpRunMutex);
    int count = 0;
    std::vector<std::string> names;
    getBackUpList(count, names);
    if (name.empty() || std::find(names.begin(), names.end(), name) == names.end()) {
        message(MSG_BACKUP_MISSING, name.c_str());
        return false;
    }
    const std::string from = std::string(kBackUpFolder) + "/" + name;
    const std::string staging = ".restore-new";
    const std::string old = ".restore-old";
    fileutil::removeDirectoy(staging);
    fileutil::removeDirectoy(old);
    bool ok = ::mkdir(staging.c_str(), 0755) == 0 && ::mkdir(old.c_str(), 0755) == 0;
    for (const char* f : kBackedUpFolders) {
        if (!ok) break;
        if (fileutil::isDirectory(from + "/" + f)) ok = fileutil::directoryCopy(from + "/" + f, staging);
    }
    // The swap: each current folder steps aside, the staged one takes its place; any failure
    // moves the folders already swapped back.
    std::vector<std::string> swapped;
    for (const char* f : kBackedUpFolders) {
        if (!ok) break;
        const std::string current = f;
        const std::string aside = old + "/" + f;
        const std::string fresh = staging + "/" + f;
        if (fileutil::isDirectory(current) && ::rename(current.c_str(), aside.c_str()) != 0) {
            ok = false;
            break;
        }
        swapped.push_back(current);
        if (fileutil::isDirectory(fresh) && ::rename(fresh.c_str(), current.c_str()) != 0) ok = false;
    }
    if (!ok) {
        for (const std::string& f : swapped) {
            fileutil::removeDirectoy(f);
            std::string aside = old;
            aside += "/";
            aside += f;
            if (fileutil::isDirectory(aside)) ::rename(aside.c_str(), f.c_str());
        }
    } else {
        // What the cache holds is older than the restored files.
        CfgFileBuff::freezeSaving();
        ::sync();
    }
    fileutil::removeDirectoy(staging);
    fileutil::removeDirectoy(old);
    if (!ok) {
        message(MSG_RESTORE_FAILED);
        return false;
    }
    message(MSG_RESTORE_OK);
    return true;
}

void Controller::rebootController()
{
    log_i("teachBox", "控制器即将重启");
    sleepMs(1000);
    sys::power().sync();
    sleepMs(500);
    // The command channel closes and does not listen again.
    restartLink(0);
    // The IO box in use hears of the reboot before the machine goes down.
    if (ioLayerState().exioPresent) exio_notify_reboot();
    sys::power().reboot();
}
