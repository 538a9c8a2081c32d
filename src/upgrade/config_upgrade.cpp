/*
 * Takes the versioned configuration files through a start-up check driven by a table of file
 * kinds. checkUpdateAllConfig hands the drivers in order to runUpgradeDriver, which calls
 * upgradeConfigFile per file and robot slot unless the driver has a function of its own.
 * upgradeConfigFile reads the document, then leaves the file, deletes it, or sends it through its
 * version chain and writes it back. Failures meet in reportConfigVersionMismatch, whose start-up
 * flags are shared by the whole run. startUpDocumentCheck repeats the decisions on a copy, so a
 * changed rule in upgradeConfigFile has to be carried over there.
 */
#include "upgrade/config_upgrade.h"

#include <json/value.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "foundation/config/controller_file.h"
#include "foundation/config/global_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "upgrade/preset_upgrade.h"
#include "upgrade/robot_chain.h"
#include "upgrade/upgrade_step.h"

namespace {

// Number of a text used as a format that takes the slot number. It equals the statusText of the
// RobotModel kind, the one kind that sets nameWithSlot.
constexpr int STATUS_ROBOT_PARAMETER = 32;

// Takes the list as it is: versions lying between two entries are not filled in, so every version
// to delete has to be named.
std::vector<std::string> versionRange(const std::vector<const char*>& versions)
{
    return std::vector<std::string>(versions.begin(), versions.end());
}

// Leaves slotKey at NONE and the flags at their defaults, so the kind is one file that is written
// back only when it was not current. A group of -1 gives a report without a parameter.
ConfigFileKind single(const char* path, const char* current, const char* chain, int statusText, int group)
{
    ConfigFileKind kind;
    kind.pathPrefix = path;
    kind.currentVersion = current;
    kind.chainKind = chain;
    kind.statusText = statusText;
    kind.group = group;
    return kind;
}

// The slot is put between prefix and suffix with no separator: "craft/spray/R", DIGIT and
// "spray.json" give craft/spray/R2spray.json for slot 2.
ConfigFileKind perRobot(const char* prefix, SlotKey key, const char* suffix, const char* current, const char* chain,
                        int statusText, int group)
{
    ConfigFileKind kind = single(prefix, current, chain, statusText, group);
    kind.slotKey = key;
    kind.pathSuffix = suffix;
    return kind;
}

// Works on its own copy of the kind and returns it. writeAlways takes a file past the "already
// current" exit of upgradeConfigFile, so even a current file goes on to the chain and is written
// back.
ConfigFileKind alwaysWritten(ConfigFileKind kind, const std::vector<const char*>& deleteSet)
{
    kind.writeAlways = true;
    kind.deleteSet = versionRange(deleteSet);
    return kind;
}

// custom stays null, which is what makes runUpgradeDriver go through the files.
UpgradeDriver driver(const char* name, std::vector<ConfigFileKind> files)
{
    UpgradeDriver d;
    d.name = name;
    d.files = std::move(files);
    return d;
}

// The order of the push_back calls is the order of the start-up check. The global file has to stay
// first, because checkUpdateAllConfig reads the global parameters right after index 0.
std::vector<UpgradeDriver> buildDrivers()
{
    std::vector<UpgradeDriver> drivers;
    drivers.push_back(driver("checkUpdate_Global", {single(GLOBAL_FILE_PATH, GLOBAL_FILE_VERSION, "Global", 16, 2)}));

    // Slot letters: slot 1 is config/Robot_A.json, slot 2 config/Robot_B.json.
    ConfigFileKind robot = perRobot("config/Robot_", SlotKey::LETTER, ".json", "2.4.6", "RobotModel", 32, 1);
    robot.nameWithSlot = true;
    drivers.push_back(driver("checkUpdate_RobotModel", {robot}));

    drivers.push_back(driver("checkUpdate_Controller", {single(CONTROLLER_FILE_PATH, CONTROLLER_FILE_VERSION,
                                                               "Controller", CONTROLLER_STATUS_TEXT, 0)}));
    drivers.push_back(
        driver("checkUpdate_ValueVariable", {single("variant/variant.json", "1.0.4", "ValueVariable", 13, 3)}));
    drivers.push_back(driver("checkUpdate_GPosition",
                             {perRobot("variant/position_R", SlotKey::DIGIT, ".json", "1.0.3", "GPosition", 14, 4)}));

    ConfigFileKind pallet =
        perRobot("craft/pallet/R", SlotKey::DIGIT, "palletparameter.json", "1.0.7", "Pallet", 28, 11);
    // These versions are deleted before the chain is looked at, so a step leading from one of them
    // would not run at start-up.
    pallet.deleteSet = versionRange({"1.0.0", "1.0.1", "1.0.2", "1.0.3"});
    pallet.logDelete = true;
    drivers.push_back(driver("checkUpdate_Pallet", {pallet}));

    // When this file is missing the builder runs first, and its result is then read and upgraded
    // in the same pass as a file found on disk.
    ConfigFileKind weld = single("craft/weld/weldcraft.json", "1.1.1", "Weld", 35, 12);
    weld.buildWhenMissing = weldCraftBuilder();
    drivers.push_back(
        driver("checkUpdate_Weld", {weld, single("craft/weld/weavparameter.json", "1.0.3", "Weav", 36, -1)}));

    drivers.push_back(
        driver("checkUpdate_Vision", {alwaysWritten(single("craft/vision/vision.json", "1.1.0", "Vision", 37, 9),
                                                    {"1.0.0", "1.0.1", "1.0.2", "1.0.3", "1.0.4", "1.0.5", "1.0.6"})}));

    // Has no file list, so a search through the kinds cannot find the preset files; kindAtPath
    // recognises them by their folder instead.
    UpgradeDriver preset;
    preset.name = "checkUpdate_preset";
    preset.custom = checkUpdate_preset;
    drivers.push_back(preset);

    drivers.push_back(driver(
        "checkUpdate_LaserTrack",
        {alwaysWritten(single("craft/seamtrack/lasertrack.json", "1.0.8", "LaserTrack", 50, 15), {"1.0.0", "1.0.1"})}));
    drivers.push_back(
        driver("checkUpdate_ArcTrack", {single("craft/seamtrack/arctrack.json", "1.0.2", "ArcTrack", 38, 15)}));
    drivers.push_back(driver("checkUpdate_TouchSearch",
                             {single("craft/seamtrack/touchsearch.json", "1.0.2", "TouchSearch", 20, 15)}));
    drivers.push_back(driver("checkUpdate_MsgCommunication",
                             {alwaysWritten(single("craft/msg_comm/msg_comm.json", "1.0.3", "MsgCommunication", 12, 7),
                                            {"1.0.0", "1.0.1"})}));
    drivers.push_back(driver("checkUpdate_Conveyor",
                             {alwaysWritten(single("craft/conveytrack/conveytrack.json", "1.0.5", "Conveyor", 15, 10),
                                            {"1.0.0", "1.0.1", "1.0.2"})}));
    drivers.push_back(
        driver("checkUpdate_Polish",
               {alwaysWritten(single("craft/polish/polish.json", "1.0.5", "Polish", 29, 14), {"1.0.0"})}));
    drivers.push_back(driver("checkUpdate_Punch", {single("craft/punch/punch.json", "1.0.1", "Punch", 30, 20)}));
    ConfigFileKind spray = perRobot("craft/spray/R", SlotKey::DIGIT, "spray.json", "1.0.0", "Spray", 33, 19);
    spray.keepUnknownVersion = true;
    drivers.push_back(driver("checkUpdate_Spray", {spray}));
    drivers.push_back(
        driver("checkUpdate_LaserCut", {single("craft/lasercut/lasercut.json", "1.0.0", "LaserCut", 17, 18)}));
    drivers.push_back(
        driver("checkUpdate_ExternProgram", {single("config/externProgram.json", "1.0.0", "ExternProgram", 40, 5)}));
    drivers.push_back(
        driver("checkUpdate_ModbusAddress", {single("config/modbusAddr.json", "1.0.5", "ModbusAddress", 27, 6)}));
    drivers.push_back(driver("checkUpdate_RemoteDataUpload",
                             {single("config/remoteDataUpload.json", "1.0.0", "RemoteDataUpload", 31, 8)}));
    drivers.push_back(driver("checkUpdate_UserFrame",
                             {perRobot("config/userFrame_", SlotKey::LETTER, ".json", "1.0.0", "UserFrame", 41, 1)}));
    drivers.push_back(driver("checkUpdate_ToolFrame",
                             {perRobot("config/toolFrame_", SlotKey::LETTER, ".json", "1.0.0", "ToolFrame", 42, 1)}));
    // A craft file of a version no step leads from stays as it is, as its writers keep it.
    for (UpgradeDriver& d : drivers)
        for (ConfigFileKind& kind : d.files)
            if (kind.pathPrefix.rfind("craft/", 0) == 0) kind.keepUnknownVersion = true;
    return drivers;
}

// Compares the whole text, so "1.0" does not match "1.0.0". An empty set matches nothing, and a
// kind without one is not deleted for its version.
bool inDeleteSet(const ConfigFileKind& kind, const std::string& version)
{
    return std::find(kind.deleteSet.begin(), kind.deleteSet.end(), version) != kind.deleteSet.end();
}

// The kind (and robot slot, 0 for single files) stored at path; false for none.
bool kindAtPath(const std::string& path, ConfigFileKind& kind, int& slot)
{
    // Builds the path of every kind and slot and compares the text, so the result follows
    // configFilePath by itself. The same file spelled another way, such as with a leading "./", is
    // not found.
    for (const UpgradeDriver& d : upgradeDrivers()) {
        for (const ConfigFileKind& k : d.files) {
            // A single file gets one pass with slot 0, a per-robot kind the passes 1 to
            // MAX_ROBOT_NUM.
            const int last = k.slotKey == SlotKey::NONE ? 0 : MAX_ROBOT_NUM;
            for (int s = k.slotKey == SlotKey::NONE ? 0 : 1; s <= last; ++s) {
                if (configFilePath(k, s) != path) continue;
                kind = k;
                slot = s;
                return true;
            }
        }
    }
    // The added slash keeps a folder whose name merely starts alike from matching. A further slash
    // after it means a subfolder, which is not taken as a preset.
    const std::string presets = std::string(SERVO_PRESET_FOLDER) + "/";
    if (path.compare(0, presets.size(), presets) == 0 && path.find('/', presets.size()) == std::string::npos) {
        kind = ConfigFileKind();
        kind.pathPrefix = path;
        kind.currentVersion = SERVO_PRESET_VERSION;
        kind.chainKind = "servoPresetParm";
        slot = 0;
        return true;
    }
    return false;
}

}  // namespace

const std::vector<UpgradeDriver>& upgradeDrivers()
{
    // Built on the first call and kept until the program ends, so callers may hold references to
    // the drivers and their kinds.
    static const std::vector<UpgradeDriver> drivers = buildDrivers();
    return drivers;
}

std::string configFilePath(const ConfigFileKind& kind, int slot)
{
    switch (kind.slotKey) {
    // Slots count from 1: 1 gives 'A', 3 gives 'C'. The range is not checked here, and slot 0
    // would give '@'.
    case SlotKey::LETTER: return kind.pathPrefix + static_cast<char>('A' + slot - 1) + kind.pathSuffix;
    case SlotKey::DIGIT: return kind.pathPrefix + std::to_string(slot) + kind.pathSuffix;
    case SlotKey::NONE: break;
    }
    return kind.pathPrefix;
}

std::string readConfigVersion(Json::Value& doc)
{
    // A non-empty top-level array has no version text and gains no member.
    if (!doc.isObject()) return std::string();
    // Indexing adds the missing member, which is why doc is not const. jsoncpp throws when a value
    // that is no object is indexed by name, so the test above has to come first.
    return jsonString(doc["version"]);
}

// Looks for a step whose fromVersion equals the document's version, runs it and searches again. A
// document at "1.0.3" takes the step listed for "1.0.3"; if that leaves "1.0.4" in it, the step
// for "1.0.4" is next. With no match left the version reached is returned, and whether it is the
// wanted one is for the caller to compare.
std::string runUpgradeChain(const UpgradeChain& chain, const std::string& path, Json::Value& doc)
{
    std::string version = readConfigVersion(doc);
    // Every step runs at most once, so a step that does not move the version cannot loop.
    std::vector<bool> ran(chain.size(), false);
    for (;;) {
        bool stepped = false;
        for (size_t i = 0; i < chain.size(); ++i) {
            if (!ran[i] && chain[i].step != nullptr && version == chain[i].fromVersion) {
                ran[i] = true;
                chain[i].step(path, doc);
                // Read back from the document and not taken from the table, so a step only counts
                // as progress when it has changed the version member.
                version = readConfigVersion(doc);
                stepped = true;
                // The search starts again at the front, so the entries of a chain need not be in
                // version order.
                break;
            }
        }
        if (!stepped) return version;
    }
}

std::string configFileDisplayName(const ConfigFileKind& kind, int slot)
{
    std::string name = getStatusText(kind.statusText);
    // Replaces the text fetched above: with nameWithSlot the name comes from
    // STATUS_ROBOT_PARAMETER, whatever statusText the kind has.
    if (kind.nameWithSlot) formatMessage(name, getStatusText(STATUS_ROBOT_PARAMETER), slot);
    return name;
}

void reportConfigVersionMismatch(const std::string& displayName, int group)
{
    MessageRecord record;
    // 0 is a real group, used by the controller file, so only negative values mean no parameter.
    if (group >= 0) {
        record.setMsgParam(MSG_CONFIG_VERSION_MISMATCH, 0, group);
    } else {
        record.setMsg(MSG_CONFIG_VERSION_MISMATCH, 0);
    }
    // The message text serves as the format and is overwritten with the result. This has to happen
    // before the record is logged, sent and stored below, or those would carry the text without
    // the file's name.
    formatMessage(record.text, record.text, displayName.c_str());
    ilog_msg("startup", record);
    sendMsgToTeachBox(record, true);
    StartupStatus::get().setStartupErrorMsg(record);
    // Raised for whichever file fails and not cleared here; checkUpdateAllConfig tests it after
    // the first driver.
    StartupStatus::get().configFileVersionMismatch = true;
    ControllerState::get().m_startupError = 1;
}

bool readVersionText(Json::Value& doc, std::string& version)
{
    if (!doc.isObject()) return false;
    const Json::Value& member = doc["version"];
    // A number such as 1.0 is refused here, where it must not pass for a missing version. On
    // false, version keeps what the caller had in it.
    if (!member.isNull() && !member.isString()) return false;
    version = jsonString(member);
    return true;
}

// The reason reaches only the log; the report on the pendant names the file alone.
void reportUnusableFile(const std::string& path, const std::string& displayName, int group, const char* why)
{
    log_e("startup", "配置文件<%s>无法升级(%s),文件保持原样", path.c_str(), why);
    reportConfigVersionMismatch(displayName, group);
}

// A chain that ends at another version is reported but still gives true unless keepUnknownVersion
// is set, so the caller writes back what the steps did. On false doc may be half changed and has
// to be dropped.
bool upgradeDocument(const UpgradeChain& chain, const std::string& path, Json::Value& doc,
                     const std::string& currentVersion, const std::string& displayName, int group,
                     bool keepUnknownVersion)
{
    try {
        if (runUpgradeChain(chain, path, doc) != currentVersion) {
            reportConfigVersionMismatch(displayName, group);
            if (keepUnknownVersion) return false;
        }
    } catch (const std::exception& e) {
        // A member of another JSON type than its format gives: what the steps did so far is
        // dropped and the file stays as it was.
        reportUnusableFile(path, displayName, group, e.what());
        return false;
    }
    return true;
}

// The order of the exits matters: unreadable, no usable version, already current, deleted by
// version, and only then the chain. Only the last can write the document back.
void upgradeConfigFile(const ConfigFileKind& kind, int slot)
{
    const std::string path = configFilePath(kind, slot);
    // Lives until the function returns, so both the builder and the steps run inside it. Single
    // files set 0, whatever slot was passed.
    const ScopedUpgradeSlot slotScope(kind.slotKey == SlotKey::NONE ? 0 : slot);
    // F_OK asks only whether the file exists, so one that is there but cannot be read is not built
    // over.
    if (kind.buildWhenMissing != nullptr && access(path.c_str(), F_OK) != 0) {
        try {
            Json::Value empty;
            kind.buildWhenMissing(path, empty);
        } catch (const std::exception& e) {
            log_e("startup", "配置文件<%s>无法从旧文件生成(%s)", path.c_str(), e.what());
        }
    }
    Json::Value doc;
    // An unusable file is left to its reader, which keeps it beside the defaults and reports
    // it; removing it here would lose it and make it look missing.
    if (jsonutil::readJsonFile(path.c_str(), doc) == -1) return;
    std::string version;
    if (!readVersionText(doc, version)) {
        reportUnusableFile(path, configFileDisplayName(kind, slot), kind.group, "version");
        return;
    }
    // Spares current files a rewrite at every start.
    if (!kind.writeAlways && version == kind.currentVersion) return;
    if (inDeleteSet(kind, version)) {
        if (kind.logDelete) log_i("startup", "删除旧版本(%s)的码垛参数文件<%s>", version.c_str(), path.c_str());
        std::remove(path.c_str());
        return;
    }
    if (upgradeDocument(upgradeChain(kind.chainKind), path, doc, kind.currentVersion, configFileDisplayName(kind, slot),
                        kind.group, kind.keepUnknownVersion)) {
        jsonutil::writeJsonFile(path.c_str(), doc);
    }
}

int startUpDocumentCheck(const std::string& path, const Json::Value& doc, std::string& why)
{
    ConfigFileKind kind;
    int slot = 0;
    if (!kindAtPath(path, kind, slot)) return -1;
    // What readJsonFile gives the start-up as an unusable file.
    if (jsonutil::jsonMemberCount(doc) <= 0) {
        why = "no member";
        return 0;
    }
    // The version check may add a member and the steps edit in place, so the caller's document is
    // kept out of it.
    Json::Value copy = doc;
    std::string version;
    if (!readVersionText(copy, version)) {
        why = "version of another type than text";
        return 0;
    }
    // Accepts a current document without its chain, also for writeAlways kinds, which
    // upgradeConfigFile would still send through it.
    if (version == kind.currentVersion) return 1;
    if (inDeleteSet(kind, version)) {
        why = "version \"" + version + "\" is replaced by the defaults";
        return 0;
    }
    // Both guards are named so that they last through the chain call; an unnamed one would end on
    // its own line, before the first step.
    const ScopedUpgradeSlot slotScope(slot);
    const ScopedUpgradeTrial trial;
    try {
        // keepUnknownVersion plays no part here: a chain that stops short gives 0, whether the
        // start-up would keep the file or write it back.
        if (runUpgradeChain(upgradeChain(kind.chainKind), path, copy) != kind.currentVersion) {
            why = "version \"" + version + "\" has no upgrade to \"" + kind.currentVersion + "\"";
            return 0;
        }
    } catch (const std::exception& e) {
        why = e.what();
        return 0;
    }
    return 1;
}

void runUpgradeDriver(const UpgradeDriver& driver)
{
    // A driver with its own function ignores its file list.
    if (driver.custom != nullptr) {
        driver.custom();
        return;
    }
    for (const ConfigFileKind& kind : driver.files) {
        if (kind.slotKey == SlotKey::NONE) {
            upgradeConfigFile(kind, 0);
        } else {
            // Goes through all slots, not just those of configured robots.
            for (int slot = 1; slot <= MAX_ROBOT_NUM; ++slot) upgradeConfigFile(kind, slot);
        }
    }
}

void checkUpdateAllConfig()
{
    const std::vector<UpgradeDriver>& drivers = upgradeDrivers();
    // Counts by index because the step after the first driver depends on the position. The
    // mismatch flag is shared, so only at index 0 does it speak for the global file.
    for (size_t i = 0; i < drivers.size(); ++i) {
        runUpgradeDriver(drivers[i]);
        // The later reports are worded in the configured language, unless the global file
        // itself was reported.
        if (i == 0 && !StartupStatus::get().configFileVersionMismatch) readGlobalOperateParam();
    }
}
