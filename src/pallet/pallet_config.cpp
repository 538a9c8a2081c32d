#include "pallet/pallet_config.h"
#include "pallet/pallet_entry.h"
#include "pallet/pallet_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"

namespace {
constexpr const char* CFG_TAG = "pallet";
constexpr int MSG_CREATED = 0x4001;
constexpr int MSG_BAD = 0x4002;
constexpr int MSG_VERSION = 0x4003;
constexpr int PALLET_FILE_GROUP = 11;
constexpr int STATUS_PALLET_FILE = 69;
constexpr int STATUS_PALLET_PROCESS = 28;

std::array<std::atomic<PalletConfigSet*>, 4> g_sets{};
std::atomic<PalletConfig*> g_config{nullptr};

Json::Value filledArray(int n, const Json::Value& v)
{
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < n; ++i) a.append(v);
    return a;
}

void makeFolder(const char* folder)
{
    struct stat st {};
    if (::stat(folder, &st) == 0) return;
    if (::mkdir(folder, 0755) == 0) log_i(CFG_TAG, "创建文件夹<%s>", folder);
}

}  // namespace

// The set.

void PalletConfigSet::withUnit(int palletNum, const std::function<void(PalletUnit&)>& fn)
{
    std::lock_guard<std::mutex> guard(m_lock);
    fn(m_units[palletNum]);
}

PalletUnit PalletConfigSet::getUnitCopy(int palletNum) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_units.find(palletNum);
    return it == m_units.end() ? PalletUnit() : it->second;
}

bool PalletConfigSet::hasCraft(int palletNum) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_units.count(palletNum) != 0;
}

void PalletConfigSet::setUnit(int palletNum, const PalletUnit& unit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_units[palletNum] = unit;
}

void PalletConfigSet::setWorkUnit(const PalletUnit& unit)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_workUnit = unit;
}

PalletConfigSet* getPalletConfigSet(int robotIndex)
{
    if (robotIndex < 0 || robotIndex > 3) return nullptr;
    std::atomic<PalletConfigSet*>& slot = g_sets[static_cast<size_t>(robotIndex)];
    PalletConfigSet* set = slot.load(std::memory_order_acquire);
    if (set) return set;
    auto* fresh = new PalletConfigSet(robotIndex);
    if (!slot.compare_exchange_strong(set, fresh)) {
        delete fresh;
        return set;
    }
    return fresh;
}

// The file.

PalletConfig& PalletConfig::getInstance(int robotCount)
{
    static PalletConfig* config = [robotCount] {
        auto* c = new PalletConfig(robotCount);
        g_config.store(c, std::memory_order_release);
        return c;
    }();
    return *config;
}

PalletConfig* PalletConfig::instance() { return g_config.load(std::memory_order_acquire); }

std::string PalletConfig::getPalletFilePath(int robot)
{
    return "craft/pallet/R" + std::to_string(robot) + "palletparameter.json";
}

Json::Value PalletConfig::defaultEntry(int palletNum)
{
    Json::Value e(Json::objectValue);
    const Json::Value taught = filledArray(7, 9999);
    e["craftNum"] = palletNum;
    e["userNum"] = 1;
    e["gripperNum"] = 1;
    e["gripper"] = filledArray(4, 1);
    e["enterPos"] = taught;
    e["shiftPos"] = taught;
    e["realPos"] = taught;
    e["workpieceLength"] = 1;
    e["workpieceWidth"] = 1;
    e["workpieceHeight"] = 1;
    e["workpieceGapX"] = 0;
    e["workpieceGapY"] = 0;
    e["workpieceApproMode"] = 0;
    e["workpieceApproEnable"] = false;
    e["workpieceApproLenX"] = 0;
    e["workpieceApproLenY"] = 0;
    e["workpieceApproLenZ"] = 0;
    e["floorSum"] = 1;
    e["overlapType"] = 0;
    e["layHeightOffset"] = 0;
    e["fixedLayHeight"] = false;
    e["columnLay"] = false;
    e["floorAutoJustified"] = true;
    e["poseAutorotation"] = false;
    e["graphicNum"] = filledArray(1, 1);
    e["heightRevise"] = filledArray(1, 0);
    Json::Value pattern(Json::objectValue);
    pattern["graphicType"] = 0;
    pattern["transLenX"] = 0;
    pattern["transLenY"] = 0;
    Json::Value ranks(Json::objectValue);
    ranks["numX"] = 1;
    ranks["numY"] = 1;
    ranks["rotationAngleWhole"] = 0;
    ranks["rotationAngleSingle"] = 0;
    pattern["ranks"] = ranks;
    e["graphic"] = filledArray(9, pattern);
    e["usePalletType"] = 2;
    Json::Value simple(Json::objectValue);
    for (const char* k : {"O", "X", "Y", "Z", "enter", "shift", "real"}) simple[k] = taught;
    simple["numX"] = 1;
    simple["numY"] = 1;
    simple["numZ"] = 1;
    simple["gripperNum"] = 1;
    simple["gripper"] = filledArray(4, 1);
    e["simple"] = simple;
    e["usePalletPointDebug"] = false;
    return e;
}

void PalletConfig::createPalletFile(const char* path)
{
    makeFolder("craft");
    makeFolder("craft/pallet");
    Json::Value root = jsonutil::configFileHeader(VERSION);
    root["pallet"]["1"] = defaultEntry(1);
    log_i(CFG_TAG, "创建码垛配置参数文件<%s>", path);
    (void)jsonutil::writeJsonFile(path, root);
}

bool PalletConfig::readPalletFile(int robot, Json::Value& document)
{
    if (robot < 1 || robot > m_robotCount || robot > 4) return false;
    log_i(CFG_TAG, "检测读取码垛配置参数文件(robot=%d)", robot);
    std::string fileName;
    formatMessage(fileName, getStatusText(STATUS_PALLET_FILE), robot);
    MessageRecord missing;
    missing.setMsgParam(MSG_CREATED, robot, PALLET_FILE_GROUP);
    formatMessage(missing.text, missing.text, fileName.c_str());
    MessageRecord bad;
    bad.setMsgParam(MSG_BAD, robot, PALLET_FILE_GROUP);
    formatMessage(bad.text, bad.text, fileName.c_str());
    const std::string path = getPalletFilePath(robot);
    document = Json::Value();
    (void)jsonutil::readOrCreateJsonFile(createPalletFile, path.c_str(), &missing, &bad, document);
    if (!jsonutil::hasConfigVersion(document, VERSION)) {
        MessageRecord record = jsonutil::configFileRecord(MSG_VERSION, PALLET_FILE_GROUP, STATUS_PALLET_PROCESS);
        ilog_msg(CFG_TAG, record);
        sendMsgToTeachBox(record, false);
        document = Json::Value();
    }
    return true;
}

void PalletConfig::readPalletUnits(int robot, const Json::Value& document)
{
    PalletConfigSet* set = configSet(robot);
    const Json::Value& pallets = jsonMember(document, "pallet");
    if (!set || !pallets.isObject()) return;
    std::vector<std::string> names = pallets.getMemberNames();
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const Json::Value& entry = pallets[name];
        const int n = jsonInt(jsonMember(entry, "craftNum"));
        PalletUnit unit;
        set->withUnit(n, [&](PalletUnit& u) { unit = u; });
        applyPalletEntry(unit, entry);
        set->setUnit(n, unit);
    }
}

bool PalletConfig::createCraftParm(int palletNum, int robot)
{
    Json::Value doc;
    if (!readPalletFile(robot, doc)) return false;
    // A document of another version came back empty: writing it would lose the file.
    if (!doc.isObject()) return false;
    const Json::Value header = jsonutil::configFileHeader(VERSION);
    doc["controllerID"] = header["controllerID"];
    doc["version"] = VERSION;
    Json::Value& entry = doc["pallet"][std::to_string(palletNum)];
    if (!entry.isObject()) entry = Json::Value(Json::objectValue);
    const Json::Value defaults = defaultEntry(palletNum);
    for (const std::string& key : defaults.getMemberNames()) entry[key] = defaults[key];
    const std::string path = getPalletFilePath(robot);
    log_i(CFG_TAG, "增加码垛配置文件参数<%s>", path.c_str());
    return jsonutil::writeJsonFile(path.c_str(), doc) >= 0;
}

bool PalletConfig::reloadPallet(int robot, int palletNum)
{
    if (palletNum < 1 || palletNum > MAX_PALLETS) return false;
    Json::Value doc;
    const bool ok = readPalletFile(robot, doc);
    if (ok) readPalletUnits(robot, doc);
    return ok;
}

PalletConfigSet* PalletConfig::configSet(int robot)
{
    if (robot < 1 || robot > m_robotCount) return nullptr;
    return getPalletConfigSet(robot - 1);
}

void initPalletModule(int robotSum)
{
    PalletConfig& config = PalletConfig::getInstance(robotSum);
    for (int r = 1; r <= robotSum && r <= 4; ++r) {
        (void)getPalletConfigSet(r - 1);
        Json::Value doc;
        if (config.readPalletFile(r, doc)) config.readPalletUnits(r, doc);
        (void)getPalletRun(r - 1);
    }
}
