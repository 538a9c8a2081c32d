/*
 * Holds the laser search and laser track parameter tables in memory and keeps them in step with a
 * JSON file. LaserTable has the shared logic, and a LaserTableKind specialisation gives each
 * record type its JSON key, log texts, field mapping and defaults. In the file an entry sits under
 * robot key, settings number key, kind key and table id. The changing calls read the whole file,
 * alter their part, write it back and then reload through readParams; inquiries are answered from
 * memory.
 */
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "seam/param_sets.h"
#include "seam/seam_files.h"

namespace SeamSpace {

namespace {

template <class Record>
struct LaserTableKind;

template <>
struct LaserTableKind<LaserSearchTaskParam> {
    using Set = LaserSearchParams;
    static constexpr const char* KEY = "searchParam";
    static constexpr int FILE_STATUS_TEXT = STATUS_LASER_SEARCH_FILE;
    static constexpr const char* READ = "读取激光寻位配置参数";
    static constexpr const char* READ_FAILED = "读取激光寻位配置参数失败";
    static constexpr const char* SET = "设置激光寻位配置参数";
    // COPY and CLEAR are used as format strings themselves, so their %d places must match the
    // arguments in copyParams and clearParams.
    static constexpr const char* COPY = "复制激光寻位配置参数%d到%d";
    static constexpr const char* CLEAR = "清空激光寻位配置参数%d";
    static constexpr const char* INQUIRE = "查询激光寻位配置参数";

    static void read(const Json::Value& e, LaserSearchTaskParam& r)
    {
        const Json::Value& dynamic = jsonMember(e, "dynamic");
        r.laserTaskId = jsonInt(jsonMember(e, "laserTaskId"));
        r.storeType = jsonInt(jsonMember(e, "storeType"));
        r.compensateX = jsonDouble(jsonMember(e, "compensateX"));
        r.compensateY = jsonDouble(jsonMember(e, "compensateY"));
        r.compensateZ = jsonDouble(jsonMember(e, "compensateZ"));
        r.distance = jsonDouble(jsonMember(dynamic, "distance"));
        r.speed = jsonDouble(jsonMember(dynamic, "speed"));
        // Stored as a number; the search takes whole points.
        const double index = jsonDouble(jsonMember(dynamic, "pointIndex"));
        // Converting a double that is not finite or does not fit an int is undefined, so these
        // become 0. Others lose their fraction: 2.9 becomes 2.
        r.pointIndex = std::isfinite(index) && std::fabs(index) < INT_MAX ? static_cast<int>(index) : 0;
    }
    // Builds the entry of an inquiry reply with the same nesting that read expects, so a client
    // can send it back through setParam. A renamed key has to change in both.
    static Json::Value write(const LaserSearchTaskParam& r)
    {
        Json::Value e;
        e["laserTaskId"] = r.laserTaskId;
        e["storeType"] = r.storeType;
        e["compensateX"] = r.compensateX;
        e["compensateY"] = r.compensateY;
        e["compensateZ"] = r.compensateZ;
        e["dynamic"]["distance"] = r.distance;
        e["dynamic"]["speed"] = r.speed;
        e["dynamic"]["pointIndex"] = r.pointIndex;
        return e;
    }
    static Json::Value defaults() { return defaultSearchEntry(); }
};

template <>
struct LaserTableKind<LaserTrackTaskParam> {
    using Set = LaserTrackParams;
    static constexpr const char* KEY = "trackParam";
    static constexpr int FILE_STATUS_TEXT = STATUS_LASER_TRACK_FILE;
    static constexpr const char* READ = "读取激光跟踪配置参数";
    static constexpr const char* READ_FAILED = "读取激光跟踪配置参数失败";
    static constexpr const char* SET = "设置激光跟踪配置参数";
    static constexpr const char* COPY = "复制激光跟踪配置参数%d到%d";
    static constexpr const char* CLEAR = "清空激光跟踪配置参数%d";
    static constexpr const char* INQUIRE = "查询激光跟踪配置参数";

    static void read(const Json::Value& e, LaserTrackTaskParam& r)
    {
        const Json::Value& exception = jsonMember(e, "exceptionHandle");
        const Json::Value& hold = jsonMember(e, "positionHold");
        const Json::Value& end = jsonMember(e, "endPoint");
        r.laserTaskId = jsonInt(jsonMember(e, "laserTaskId"));
        r.trackMode = jsonInt(jsonMember(e, "trackMode"));
        r.sensitivity = jsonInt(jsonMember(e, "sensitivity"));
        r.compensateX = jsonDouble(jsonMember(e, "compensateX"));
        r.compensateY = jsonDouble(jsonMember(e, "compensateY"));
        r.compensateZ = jsonDouble(jsonMember(e, "compensateZ"));
        r.exceptionType = jsonInt(jsonMember(exception, "type"));
        r.exceptionLength = jsonDouble(jsonMember(exception, "length"));
        r.positionHoldSwitchon = jsonBool(jsonMember(hold, "switchon"));
        r.positionHoldTime = jsonDouble(jsonMember(hold, "time"));
        r.frontDistance = jsonDouble(jsonMember(end, "frontDistance"));
        r.backDistance = jsonDouble(jsonMember(end, "backDistance"));
    }
    static Json::Value write(const LaserTrackTaskParam& r)
    {
        Json::Value e;
        e["laserTaskId"] = r.laserTaskId;
        e["trackMode"] = r.trackMode;
        e["sensitivity"] = r.sensitivity;
        e["compensateX"] = r.compensateX;
        e["compensateY"] = r.compensateY;
        e["compensateZ"] = r.compensateZ;
        e["exceptionHandle"]["type"] = r.exceptionType;
        e["exceptionHandle"]["length"] = r.exceptionLength;
        e["positionHold"]["switchon"] = r.positionHoldSwitchon;
        e["positionHold"]["time"] = r.positionHoldTime;
        e["endPoint"]["frontDistance"] = r.frontDistance;
        e["endPoint"]["backDistance"] = r.backDistance;
        return e;
    }
    static Json::Value defaults() { return defaultTrackEntry(); }
};

// A table name that is no decimal number is left aside.
bool tableIdOf(const std::string& name, int& id)
{
    // An empty string would otherwise pass as 0, since strtol stops at once on the terminator.
    if (name.empty()) return false;
    char* end = nullptr;
    // strtol reports overflow only through errno and does not clear an earlier error.
    errno = 0;
    const long v = std::strtol(name.c_str(), &end, 10);
    // The whole name has to be used up, so 12 passes and 12a does not. A long can be wider than
    // int, hence the range test.
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    id = static_cast<int>(v);
    return true;
}

}  // namespace

template <class Record>
LaserTable<Record>::LaserTable(int robot, int number) : m_robot(robot), m_number(number)
{
    readParams(0);
}

// Table id 0 stands for all tables, another id for that one alone. Loaded entries overwrite the
// records in memory; ids missing from the file keep what they had, and a failed file read changes
// nothing.
template <class Record>
void LaserTable<Record>::readParams(int tableId)
{
    using Kind = LaserTableKind<Record>;
    log_i(SEAM_TAG, "%s", Kind::READ);
    SeamFile& file = laserTrackFile();
    file.open(m_robot + 1, Kind::FILE_STATUS_TEXT);
    Json::Value root;
    if (!file.read(root)) {
        log_i(SEAM_TAG, "%s", Kind::READ_FAILED);
        return;
    }
    const Json::Value& table = jsonMember(
        jsonMember(jsonMember(root, robotKey(m_robot + 1).c_str()), numberKey(m_number + 1).c_str()), Kind::KEY);
    std::vector<std::string> names;
    if (tableId != 0)
        names.push_back(numberKey(tableId));
    else if (table.isObject())
        names = table.getMemberNames();
    std::lock_guard<std::mutex> lock(m_lock);
    for (const std::string& name : names) {
        int id = 0;
        const Json::Value& entry = jsonMember(table, name.c_str());
        if (!tableIdOf(name, id) || entry.isNull()) continue;
        Record r;
        Kind::read(entry, r);
        m_table[id] = r;
    }
}

// Replaces the whole entry with the request's one; fields are not merged. A file that cannot be
// read is left alone, since writing back an empty root would drop the other robots and numbers.
template <class Record>
void LaserTable<Record>::setParam(int tableId, const Json::Value& request)
{
    using Kind = LaserTableKind<Record>;
    log_i(SEAM_TAG, "%s", Kind::SET);
    SeamFile& file = laserTrackFile();
    Json::Value root;
    if (!file.read(root)) return;
    Json::Value& set = objectMember(objectMember(root, robotKey(m_robot + 1)), numberKey(m_number + 1));
    objectMember(set, Kind::KEY)[numberKey(tableId)] = jsonMember(request, Kind::KEY);
    file.write(root);
    readParams(tableId);
}

// destination is counted from one like the file keys, so 5 means number 5 in the file and index 4
// for seamObject. The destination's table is replaced as a whole, within the same robot.
template <class Record>
void LaserTable<Record>::copyParams(int destination)
{
    using Kind = LaserTableKind<Record>;
    log_i(SEAM_TAG, Kind::COPY, m_number + 1, destination);
    SeamFile& file = laserTrackFile();
    Json::Value root;
    if (!file.read(root)) return;
    Json::Value& robot = objectMember(root, robotKey(m_robot + 1));
    // Taken by value, because the assignment below changes the tree it comes from.
    const Json::Value source = jsonMember(jsonMember(robot, numberKey(m_number + 1).c_str()), Kind::KEY);
    if (!source.isObject()) return;
    objectMember(robot, numberKey(destination))[Kind::KEY] = source;
    file.write(root);
    // The destination may have an object of its own in memory, which would go on using its old
    // records without this.
    if (typename Kind::Set* d = seamObject<typename Kind::Set>(m_robot, destination - 1)) d->readParams(0);
}

// Keeps the table ids and sets each one to the defaults; no table is added or removed.
template <class Record>
void LaserTable<Record>::clearParams()
{
    using Kind = LaserTableKind<Record>;
    log_i(SEAM_TAG, Kind::CLEAR, m_number + 1);
    SeamFile& file = laserTrackFile();
    Json::Value root;
    if (!file.read(root)) return;
    Json::Value& set = objectMember(objectMember(root, robotKey(m_robot + 1)), numberKey(m_number + 1));
    if (set.isMember(Kind::KEY) && set[Kind::KEY].isObject()) {
        Json::Value& table = set[Kind::KEY];
        for (const std::string& name : table.getMemberNames()) table[name] = Kind::defaults();
    }
    file.write(root);
    readParams(0);
}

template <class Record>
void LaserTable<Record>::inquireParam(int tableId, Json::Value& reply)
{
    using Kind = LaserTableKind<Record>;
    log_i(SEAM_TAG, "%s", Kind::INQUIRE);
    reply[Kind::KEY] = Kind::write(getTaskParam(tableId));
    reply["robot"] = m_robot + 1;
    reply["fileNum"] = m_number + 1;
    reply["tableid"] = tableId;
}

// Returns a copy made under the lock, so a reload cannot change it in the caller's hands. An
// unknown id gets a default record, which operator[] also stores in the table.
template <class Record>
Record LaserTable<Record>::getTaskParam(int tableId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_table[tableId];
}

// The member definitions are visible only in here, so each record type needs its instantiation,
// next to its LaserTableKind specialisation.
template class LaserTable<LaserSearchTaskParam>;
template class LaserTable<LaserTrackTaskParam>;

}  // namespace SeamSpace
