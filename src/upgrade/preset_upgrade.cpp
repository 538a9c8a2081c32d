#include "upgrade/preset_upgrade.h"

#include <dirent.h>
#include <fcntl.h>
#include <json/value.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/config/json_file.h"
#include "foundation/io/file_util.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "upgrade/config_upgrade.h"
#include "upgrade/upgrade_step.h"

namespace {

constexpr int PRESET_STATUS_TEXT = 39;  // "预置伺服参数"
constexpr int PRESET_GROUP = 21;
constexpr const char* OLD_ROBOT_PRESET_FOLDER = "presetRobot";
constexpr const char* ROBOT_PRESET_FOLDER = "preset/robot";
constexpr const char* OLD_DYNATRON_PRESET = "preset/servo/DYNATRON.json";

struct PresetParameter {
    const char* key;
    int index;
    int syntax;
    int upLimit;
    int lowLimit;
    const char* unit;
    bool hex;
};

// The DYNATRON drive parameters the pendant may read and write, in the file's order.
const PresetParameter kDynatronParameters[] = {
    {"功率回路设定", 0x202C, 32, 196623, 0, "", true},
    {"电机转子位置补偿角", 0x2003, 32, 6284, 0, "0.01rad", false},
    {"电机额定功率", 0x20C0, 32, 65535, 1, "Watt", false},
    {"电机电压等级", 0x20C1, 16, 1, 0, "", true},
    {"电机额定转速", 0x20C2, 32, 30000, 1, "r/min", false},
    {"线绕组电阻", 0x20C3, 32, 6000000, 1, "mOhm", false},
    {"线绕组电感", 0x20C4, 32, 6000000, 1, "uh", false},
    {"电机转子转动惯量", 0x20C5, 32, 6000000, 1, "mkg.cm2", false},
    {"电机反电势系数", 0x20C6, 32, 10000, 1, "mV/rpm", false},
    {"电机极对数", 0x20C7, 16, 100, 1, "", false},
    {"电机最大转矩", 0x6072, 16, 10000, 1, "‰", false},
    {"电机最大电流", 0x6073, 16, 10000, 1, "‰", false},
    {"电机额定电流", 0x6075, 32, 600000, 1, "mA", false},
    {"电机额定转矩", 0x6076, 32, 600000, 1, "mNm", false},
    {"电机最高转速", 0x6080, 32, 20000, 1, "rev/min", false},
    {"编码器类型设定", 0x2009, 32, 50532097, 0, "", true},
    {"绝对式编码器单圈位数", 0x2076, 16, 32, 1, "bit", false},
    {"绝对式编码器多圈位数", 0x2077, 16, 32, 0, "bit", false},
    {"电机抱闸制动保持延迟时间", 0x203A, 16, 10000, 0, "ms", false},
    {"电机抱闸控制", 0x203C, 32, 16842753, 0, "", false},
    {"电机抱闸制动允许延迟时间", 0x203E, 16, 10000, 0, "ms", false},
    {"电机抱闸延迟释放时间", 0x2067, 16, 1000, 0, "ms", false},
    {"电机抱闸释放时间", 0x2232, 16, 2000, 60, "ms", false},
    {"电机抱闸制动时间", 0x2233, 16, 2000, 60, "ms", false},
    {"电机抱闸保持力矩", 0x2234, 32, 600000, 1, "mNm", false},
    {"位置环比例增益1", 0x2040, 32, 600000, 0, "‰", false},
    {"速度前馈增益1", 0x2041, 32, 2000, 0, "‰", false},
    {"位置环比例增益2", 0x2042, 32, 600000, 0, "‰", false},
    {"位置环积分时间常数", 0x2043, 32, 600000, 125, "us", false},
    {"速度环比例增益1", 0x2044, 32, 600000, 1, "‰", false},
    {"速度环积分时间常数1", 0x2045, 32, 600000, 125, "us", false},
    {"速度环比例增益2", 0x2046, 32, 600000, 1, "‰", false},
    {"速度环积分时间常数2", 0x2047, 32, 600000, 125, "us", false},
    {"电流环比例增益1", 0x2048, 32, 600000, 100, "‰", false},
    {"电流环积分时间常数", 0x2049, 32, 600000, 125, "us", false},
    {"电流环比例增益2", 0x204E, 32, 600000, 100, "‰", false},
    {"故障停止选项", 0x2093, 32, 197379, 0, "", true},
    {"位置指令低通滤波器截止频率", 0x206B, 32, 1000, 1, "0.1HZ", false},
};

// CiA 301 "store parameters", all objects, with its signature "save".
constexpr int SAVE_PARAM_INDEX = 0x1010;
constexpr int SAVE_PARAM_SUB_INDEX = 1;
constexpr int SAVE_PARAM_SIGNATURE = 0x65766173;

bool isFolder(const char* path)
{
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const char* path) { return ::access(path, F_OK) == 0; }

void createFolder(const char* path)
{
    if (::mkdir(path, 0755) != 0 && errno != EEXIST) {
        log_e("file", "创建文件夹<%s>失败:%s", path, std::strerror(errno));
        return;
    }
    log_i("file", "创建文件夹<%s>", path);
}

bool readWholeFile(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char block[4096];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes.append(block, static_cast<size_t>(n));
    }
    ::close(fd);
    return ok;
}

bool copyOneFile(const std::string& from, const std::string& to)
{
    std::string bytes;
    if (!readWholeFile(from, bytes)) {
        log_e("file", "文件<%s>读取失败:%s", from.c_str(), std::strerror(errno));
        return false;
    }
    return jsonutil::replaceFileContent(to, bytes) == 0;
}

struct FolderEntry {
    std::string name;
    mode_t mode;
};

// The entries of a folder but "." and "..", in the listing's order, with their lstat type.
bool listFolder(const std::string& folder, std::vector<FolderEntry>& entries)
{
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder;
        path += '/';
        path += name;
        struct stat st;
        const mode_t mode = ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
        entries.push_back({name, mode});
    }
    ::closedir(dir);
    return true;
}

void update_servoPresetParm_101_To_102(const std::string& path, Json::Value& doc)
{
    beginUpgradeStep(__func__, "伺服参数预置文件", path, doc, "1.0.1", "1.0.2");
    Json::Value& servo = doc["servo"];
    for (const std::string& name : servo.getMemberNames()) servo[name]["isUnsigned"] = false;
}

// A preset without a version is replaced by the default preset.
void replaceByDefaultPreset(const std::string& path, Json::Value& doc)
{
    createServoPresetFile(path);
    doc = defaultServoPreset();
}

// Moves the robot presets of the former folder; the former folder goes only once every
// preset is in the new one.
void moveRobotPresets()
{
    if (!isFolder(OLD_ROBOT_PRESET_FOLDER)) return;
    if (!copyFolderContent(OLD_ROBOT_PRESET_FOLDER, ROBOT_PRESET_FOLDER)) {
        log_e("file", "机器人预置文件未能全部复制到<%s>,保留<%s>", ROBOT_PRESET_FOLDER, OLD_ROBOT_PRESET_FOLDER);
        return;
    }
    fileutil::removeDirectoy(OLD_ROBOT_PRESET_FOLDER);
}

void reportUnreadablePreset(const std::string& path)
{
    MessageRecord record;
    record.setMsg(MSG_CONFIG_FILE_FORMAT_ERROR, 0);
    formatMessage(record.text, record.text, path.c_str());
    sendMsgToTeachBox(record, false);
    ilog_msg("startup", record);
}

void upgradePresetFile(const std::string& path)
{
    Json::Value doc;
    if (jsonutil::readJsonFile(path.c_str(), doc) == -1) {
        reportUnreadablePreset(path);
        std::remove(path.c_str());
        return;
    }
    const std::string displayName = getStatusText(PRESET_STATUS_TEXT);
    std::string version;
    if (!readVersionText(doc, version)) {
        reportUnusableFile(path, displayName, PRESET_GROUP, "version");
        return;
    }
    if (version == SERVO_PRESET_VERSION) return;
    if (upgradeDocument(upgradeChain("servoPresetParm"), path, doc, SERVO_PRESET_VERSION, displayName, PRESET_GROUP)) {
        jsonutil::writeJsonFile(path.c_str(), doc);
    }
}

}  // namespace

Json::Value defaultServoPreset()
{
    Json::Value doc(Json::objectValue);
    Json::Value& servo = doc["servo"];
    for (const PresetParameter& p : kDynatronParameters) {
        Json::Value& entry = servo[p.key];
        entry["index"] = p.index;
        entry["subIndex"] = 0;
        entry["upLimit"] = p.upLimit;
        entry["lowLimit"] = p.lowLimit;
        entry["unit"] = p.unit;
        entry["hex"] = p.hex;
        entry["syntax"] = p.syntax;
        entry["isUnsigned"] = false;
    }
    Json::Value& save = doc["saveParam"];
    save["index"] = SAVE_PARAM_INDEX;
    save["subIndex"] = SAVE_PARAM_SUB_INDEX;
    save["value"] = SAVE_PARAM_SIGNATURE;
    save["syntax"] = 32;
    doc["version"] = SERVO_PRESET_VERSION;
    return doc;
}

void createServoPresetFile(const std::string& path) { jsonutil::writeJsonFile(path.c_str(), defaultServoPreset()); }

bool copyFolderContent(const std::string& from, const std::string& to)
{
    if (!isFolder(to.c_str())) createFolder(to.c_str());
    std::vector<FolderEntry> entries;
    if (!listFolder(from, entries)) {
        log_e("file", "文件夹<%s>无法读取", from.c_str());
        return false;
    }
    bool all = true;
    for (const FolderEntry& e : entries) {
        const std::string source = from + "/" + e.name;
        const std::string target = to + "/" + e.name;
        if (S_ISREG(e.mode)) {
            all = copyOneFile(source, target) && all;
        } else if (S_ISDIR(e.mode)) {
            all = copyFolderContent(source, target) && all;
        } else {
            log_e("file", "<%s>不是文件或文件夹,未复制", source.c_str());
            all = false;
        }
    }
    return all;
}

void addPresetChains(std::map<std::string, UpgradeChain>& table)
{
    table["servoPresetParm"] = {{"", replaceByDefaultPreset}, {"1.0.1", update_servoPresetParm_101_To_102}};
}

void checkUpdate_preset()
{
    if (!isFolder("preset")) createFolder("preset");
    moveRobotPresets();
    if (exists(OLD_DYNATRON_PRESET) && ::unlink(OLD_DYNATRON_PRESET) != 0) {
        log_e("file", "删除<%s>失败:%s", OLD_DYNATRON_PRESET, std::strerror(errno));
    }
    if (!exists(DEFAULT_SERVO_PRESET_FILE)) {
        if (!isFolder(SERVO_PRESET_FOLDER)) createFolder(SERVO_PRESET_FOLDER);
        createServoPresetFile(DEFAULT_SERVO_PRESET_FILE);
    }
    std::vector<FolderEntry> entries;
    if (!listFolder(SERVO_PRESET_FOLDER, entries)) return;
    for (const FolderEntry& e : entries) {
        if (S_ISREG(e.mode)) upgradePresetFile(std::string(SERVO_PRESET_FOLDER) + "/" + e.name);
    }
}
