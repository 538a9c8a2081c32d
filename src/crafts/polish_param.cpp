/*
 * Holds one robot's polishing sets in memory, loads them from the shared JSON file and writes a
 * changed set back to it. A change from the pendant is parsed, checked against the ranges, merged
 * into the file and then loaded again, so on that path memory follows the file. Both reading and
 * writing stop at a file whose version differs. The sets and the selected craft number share one
 * lock, which has to be recursive because setParams calls loadParams, and inquireParams calls
 * getParams, while holding it.
 */
#include "crafts/polish_param.h"

#include <json/json.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/util/object_registry.h"

namespace PolishSpace {

namespace {

constexpr const char* POLISH_TAG = "polish";
constexpr int MSG_FILE_CREATED = 0x4001;
constexpr int MSG_FILE_BAD = 0x4002;
constexpr int MSG_FILE_VERSION = 0x4003;
constexpr int MSG_OUT_OF_RANGE = 0x4005;
constexpr int POLISH_FILE_GROUP = 14;
constexpr int STATUS_POLISH_CRAFT = 29;
constexpr int STATUS_POLISH_CONFIG = 48;
constexpr int POLISH_ROBOTS = 4;
const char* const kAxisKeys[3] = {"X", "Y", "Z"};

// Makes one level only, so a parent has to be made before its child. An existing path is left
// alone, and a failed mkdir goes unreported here.
void makePolishFolder(const char* folder)
{
    struct stat st {};
    if (::stat(folder, &st) == 0) return;
    (void)::mkdir(folder, 0755);
}

// Turns a value that is not finite into 0, so no NaN or infinity reaches a stored set.
double polishReal(const Json::Value& parent, const char* key)
{
    const double d = jsonDouble(jsonMember(parent, key), 0.0);
    return std::isfinite(d) ? d : 0.0;
}

int polishInt(const Json::Value& parent, const char* key)
{
    return jsonIntIn(jsonMember(parent, key), INT32_MIN, INT32_MAX, 0);
}

// Index 0 gives "robot1": the file counts robots from 1, the code from 0.
std::string robotKey(int robotIndex) { return "robot" + std::to_string(robotIndex + 1); }

// Reads the file, creating it with the defaults when it is missing or unusable.
void readPolishFile(Json::Value& doc)
{
    MessageRecord missing = jsonutil::configFileRecord(MSG_FILE_CREATED, POLISH_FILE_GROUP, STATUS_POLISH_CRAFT);
    MessageRecord bad = jsonutil::configFileRecord(MSG_FILE_BAD, POLISH_FILE_GROUP, STATUS_POLISH_CRAFT);
    doc = Json::Value();
    (void)jsonutil::readOrCreateJsonFile(CPolishParam::createConfigFile, CPolishParam::FILE_PATH, &missing, &bad, doc);
}

void reportVersionMismatch()
{
    const MessageRecord record = jsonutil::configFileRecord(MSG_FILE_VERSION, POLISH_FILE_GROUP, STATUS_POLISH_CRAFT);
    ilog_msg(POLISH_TAG, record);
    sendMsgToTeachBox(record, false);
}

// The bound itself is allowed. A NaN compares false and so counts as outside.
bool withinBound(double value, double bound) { return std::fabs(value) <= bound; }

// Wear and feed may reach 100 either way and each offset 1000 either way, while the cycle runs
// from 0 to 100: a feed of -100 passes, a cycle of -1 does not.
bool setInRange(const PolishParamSet& s)
{
    if (!withinBound(s.toolWear, 100)) return false;
    for (double v : s.startToolOffset)
        if (!withinBound(v, 1000)) return false;
    for (double v : s.endToolOffset)
        if (!withinBound(v, 1000)) return false;
    if (!withinBound(s.feedValue, 100)) return false;
    return s.feedCycle >= 0 && s.feedCycle <= 100;
}

// The list is allocated once and not deleted, so it outlives the destruction of statics at exit
// and a thread still running then can use it.
std::vector<std::shared_ptr<CPolishParam>>& polishParamList()
{
    static auto* const list = new std::vector<std::shared_ptr<CPolishParam>>;
    return *list;
}

}  // namespace

// Does no range check: setParams runs setInRange on the result before it stores anything.
PolishParamSet polishSetFromJson(const Json::Value& polish)
{
    PolishParamSet s;
    s.toolWear = polishReal(polish, "toolWear");
    const Json::Value& start = jsonMember(polish, "startToolOffset");
    const Json::Value& end = jsonMember(polish, "endToolOffset");
    for (int i = 0; i < 3; ++i) {
        s.startToolOffset[i] = polishReal(start, kAxisKeys[i]);
        s.endToolOffset[i] = polishReal(end, kAxisKeys[i]);
    }
    const Json::Value& feed = jsonMember(polish, "autoFeed");
    s.feedValue = polishReal(feed, "value");
    s.feedCycle = polishInt(feed, "cycle");
    return s;
}

// The craft number is not part of the set, so a caller that writes to the file adds "craftNum"
// itself.
Json::Value polishSetToJson(const PolishParamSet& s)
{
    Json::Value out(Json::objectValue);
    Json::Value feed(Json::objectValue);
    feed["cycle"] = s.feedCycle;
    feed["value"] = s.feedValue;
    out["autoFeed"] = feed;
    Json::Value start(Json::objectValue);
    Json::Value end(Json::objectValue);
    for (int i = 0; i < 3; ++i) {
        start[kAxisKeys[i]] = s.startToolOffset[i];
        end[kAxisKeys[i]] = s.endToolOffset[i];
    }
    out["endToolOffset"] = end;
    out["startToolOffset"] = start;
    out["toolWear"] = s.toolWear;
    return out;
}

// The index must be set before loadParams runs, because it selects the robot's member in the file.
CPolishParam::CPolishParam(int robotIndex) : m_robotIndex(robotIndex) { loadParams(); }

CPolishParam::~CPolishParam() = default;

// Gives each of the four robots one all-zero set, number 1. The folders are relative to the
// working directory, whatever path is passed.
void CPolishParam::createConfigFile(const char* path)
{
    makePolishFolder("craft");
    makePolishFolder("craft/polish");
    Json::Value doc = jsonutil::configFileHeader(VERSION);
    Json::Value entry = polishSetToJson(PolishParamSet());
    entry["craftNum"] = 1;
    for (int r = 0; r < POLISH_ROBOTS; ++r) doc["polish"][robotKey(r)]["1"] = entry;
    log_i(POLISH_TAG, "创建打磨工艺配置文件:%s", path);
    (void)jsonutil::writeJsonFile(path, doc);
}

// Merges into the sets in memory without clearing them first: a number absent from the file keeps
// the set it had. After a version mismatch or a missing robot member the sets stay as they were.
void CPolishParam::loadParams()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Json::Value doc;
    readPolishFile(doc);
    if (!jsonutil::hasConfigVersion(doc, VERSION)) {
        reportVersionMismatch();
        return;
    }
    const Json::Value& sets = jsonMember(jsonMember(doc, "polish"), robotKey(m_robotIndex).c_str());
    if (!sets.isObject()) return;
    // Keyed by the stored number, not by the member's name; later members win.
    for (const std::string& name : sets.getMemberNames()) {
        const Json::Value& entry = sets[name];
        if (!entry.isObject()) continue;
        // An entry named "5" whose craftNum is 2 therefore becomes set 2, and one without a
        // craftNum becomes set 0.
        m_sets[polishInt(entry, "craftNum")] = polishSetFromJson(entry);
    }
}

void CPolishParam::setCraftNum(int craft)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_craftNum = craft;
}

int CPolishParam::craftNum() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_craftNum;
}

// Returns a copy, so the caller needs no lock to use it. An unknown craft does not add an entry to
// the map.
PolishParamSet CPolishParam::getParams(int craft) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto found = m_sets.find(craft);
    return found == m_sets.end() ? PolishParamSet() : found->second;
}

// Changes memory only, without a range check. The file keeps its old set, and the next loadParams
// puts that one back if the file has this number.
void CPolishParam::putParams(int craft, const PolishParamSet& set)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_sets[craft] = set;
}

// The values come from the sets in memory. Reading the file first recreates a missing or unusable
// one, but its contents do not enter the reply.
void CPolishParam::inquireParams(Json::Value& reply)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    log_i(POLISH_TAG, "查询打磨配置文件!");
    Json::Value doc;
    readPolishFile(doc);
    reply = Json::Value(Json::objectValue);
    reply["robot"] = m_robotIndex + 1;
    reply["craftID"] = m_craftNum;
    reply["polish"] = polishSetToJson(getParams(m_craftNum));
}

// The ranges are checked before the file is touched, and one bad value refuses the whole request.
// The lock is held throughout, so the craft selection cannot change between the check and the
// write.
bool CPolishParam::setParams(const Json::Value& request)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    log_i(POLISH_TAG, "设置打磨配置文件!");
    const PolishParamSet set = polishSetFromJson(jsonMember(request, "polish"));
    if (!setInRange(set)) {
        MessageRecord record;
        record.setMsg(MSG_OUT_OF_RANGE, 0);
        formatMessage(record.text, record.text, getStatusText(STATUS_POLISH_CONFIG).c_str());
        sendMsgToTeachBox(record, false);
        ilog_msg(POLISH_TAG, record);
        return false;
    }
    Json::Value doc;
    readPolishFile(doc);
    // A file of another version may be laid out otherwise: writing this version's members
    // into it would corrupt it, so it is kept as it is.
    if (!doc.isObject() || !jsonutil::hasConfigVersion(doc, VERSION)) {
        reportVersionMismatch();
        return false;
    }
    // Members of the wrong kind are replaced by empty objects. Other robots and other crafts in
    // the document are kept and written back with it.
    if (!doc["polish"].isObject()) doc["polish"] = Json::Value(Json::objectValue);
    Json::Value& robot = doc["polish"][robotKey(m_robotIndex)];
    if (!robot.isObject()) robot = Json::Value(Json::objectValue);
    // Only the listed members, as numbers of their kinds.
    Json::Value entry = polishSetToJson(set);
    // The number is stored inside the entry as well as in its name, because loadParams goes by the
    // stored number.
    entry["craftNum"] = m_craftNum;
    robot[std::to_string(m_craftNum)] = entry;
    // A failed write returns before the reload, so the sets in memory still hold the former
    // values.
    if (jsonutil::writeJsonFile(FILE_PATH, doc) < 0) return false;
    loadParams();
    return true;
}

CPolishParam* polishParamOf(int robotIndex)
{
    // This has to come before the cast, which would turn -1 into a huge unsigned index.
    if (robotIndex < 0) return nullptr;
    return getObjectPtr(polishParamList(), static_cast<unsigned>(robotIndex));
}

}  // namespace PolishSpace
