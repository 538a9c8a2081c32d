/*
 * Builds, opens and changes the three JSON craft files, and holds the default content they start
 * with. Each file is one shared SeamFile; open must give it a cache identifier before read or
 * write does anything, and from then on both go through the configuration-file cache under that
 * identifier. The creator functions assemble a complete default tree and write it straight to
 * disk, bypassing the cache. The setDefault functions only edit a JSON value in memory, so a
 * change lasts only once it is handed to SeamFile::write. The last two functions report refused
 * operations and exceeded ranges to the pendant.
 */
#include "seam/seam_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"

namespace SeamSpace {

namespace {

constexpr int MSG_FILE_CREATED = 0x4001;
constexpr int MSG_FILE_FORMAT = 0x4002;
constexpr int MSG_RANGE = 0x4005;
constexpr int MSG_VENDOR_UNSUPPORTED = 0x6366;
// Sets how many pointN, sensorN and recordResult entries a calibration block gets, so changing it
// changes the file layout. The 7 values inside each point are a separate count.
constexpr int CALIBRATION_POINTS = 7;

MessageRecord fileRecord(int code, int robotNumber, int statusText)
{
    MessageRecord record;
    record.setMsgParam(code, robotNumber, 1);
    std::string name;
    // Two passes: the status text is itself a format that takes the robot number, and the name it
    // gives then fills the record's own text. setMsgParam has to come first, since the second pass
    // uses record.text as its format.
    formatMessage(name, getStatusText(statusText), robotNumber);
    formatMessage(record.text, record.text, name.c_str());
    return record;
}

// The folders are the operator's to read, not to write by others.
void prepareFolder(const char* path)
{
    ::mkdir("craft", 0755);
    ::mkdir("craft/seamtrack", 0755);
    ::unlink(path);
}

Json::Value numberArray(int count, double v)
{
    // Typed as an array from the start, so a count of 0 gives an empty array and not null.
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < count; ++i) a.append(v);
    return a;
}

void createLaserTrackFile(const char* path)
{
    // Deletes any file already at the path, so an unusable one is replaced as a whole and nothing
    // of it is merged.
    prepareFolder(path);
    Json::Value root = jsonutil::configFileHeader(LASER_TRACK_VERSION);
    for (int r = 1; r <= SEAM_ROBOTS; ++r) {
        Json::Value& robot = root[robotKey(r)];
        robot["groundAxle"] = 0;
        Json::Value& set = robot["1"];
        set["laserParam"] = defaultLaserParam();
        // Walks down from the root again and reaches the same set. That set is already an object
        // through laserParam, so the calibration is added beside it.
        setDefaultSensorCalibration(root, r, 1);
        set["sensorType"] = 1;
        set["trackParam"]["1"] = defaultTrackEntry();
        set["searchParam"]["1"] = defaultSearchEntry();
    }
    log_i(SEAM_TAG, "创建激光跟踪工艺配置文件。");
    jsonutil::writeJsonFile(path, root);
}

void createTouchSearchFile(const char* path)
{
    prepareFolder(path);
    Json::Value root = jsonutil::configFileHeader(TOUCH_SEARCH_VERSION);
    // Here the robots lie under a "touchSearch" member, while the laser file keeps them directly
    // at the root.
    for (int r = 1; r <= SEAM_ROBOTS; ++r) setDefaultTouchSearch(root, r, 1);
    log_i(SEAM_TAG, "创建电弧寻位工艺配置文件");
    jsonutil::writeJsonFile(path, root);
}

void createArcTrackFile(const char* path)
{
    prepareFolder(path);
    Json::Value root = jsonutil::configFileHeader(ARC_TRACK_VERSION);
    for (int r = 1; r <= SEAM_ROBOTS; ++r) setDefaultArcTrack(root, r, 1);
    log_i(SEAM_TAG, "创建电弧跟踪配置文件");
    jsonutil::writeJsonFile(path, root);
}

Json::Value compensation(double threshold, double maxSingleLen)
{
    Json::Value c;
    c["switchon"] = true;
    c["algorithmType"] = 0;
    c["beginCycleNum"] = 4;
    c["threshold"] = threshold;
    c["maxSingleLen"] = maxSingleLen;
    c["factor"] = 0.01;
    c["accFactor"] = 1.0;
    return c;
}

}  // namespace

void SeamFile::open(int robotNumber, int statusText)
{
    // Quick way out without the lock once the file has been opened, so callers can call open
    // before each access.
    if (m_id.load() != 0) return;
    // One creation and one report, whichever set reads first.
    std::lock_guard<std::mutex> lock(m_openLock);
    // Tested again under the lock: a thread that waited here while another opened the file must
    // not create or report it a second time.
    if (m_id.load() != 0) return;
    MessageRecord missing = fileRecord(MSG_FILE_CREATED, robotNumber, statusText);
    MessageRecord bad = fileRecord(MSG_FILE_FORMAT, robotNumber, statusText);
    Json::Value initial;
    jsonutil::readOrCreateJsonFile(m_creator, m_path, &missing, &bad, initial);
    // Stored last, so a thread that sees a non-zero identifier knows the file has already been
    // read or created.
    m_id.store(CfgFileBuff::getInstance()->getFileID(m_path));
}

bool SeamFile::read(Json::Value& out) const
{
    const int id = m_id.load();
    if (id <= 0 || !CfgFileBuff::getInstance()->readFileValue(m_path, id, out)) return false;
    // By now out may hold the content of a file with another version, so callers must not use it
    // when the result is false.
    return out.isObject() && jsonutil::hasConfigVersion(out, m_version);
}

void SeamFile::write(const Json::Value& value) const
{
    const int id = m_id.load();
    // Without a positive identifier the change is dropped and the caller gets no sign of it, so
    // open has to come first.
    if (id <= 0) return;
    // On disk before the request is answered: a power cut right after the answer keeps it.
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    if (cache->writeFileValue(m_path, id, value, 0) != 0) (void)cache->flushFile(id);
}

SeamFile& laserTrackFile()
{
    // Built on the first call, once even when threads race, so all callers share one identifier
    // and one open lock.
    static SeamFile file(LASER_TRACK_FILE, LASER_TRACK_VERSION, createLaserTrackFile);
    return file;
}

SeamFile& touchSearchFile()
{
    static SeamFile file(TOUCH_SEARCH_FILE, TOUCH_SEARCH_VERSION, createTouchSearchFile);
    return file;
}

SeamFile& arcTrackFile()
{
    static SeamFile file(ARC_TRACK_FILE, ARC_TRACK_VERSION, createArcTrackFile);
    return file;
}

std::string robotKey(int robotNumber) { return "robot" + std::to_string(robotNumber); }
std::string numberKey(int number) { return std::to_string(number); }

Json::Value& objectMember(Json::Value& parent, const std::string& key)
{
    // The parent is repaired too, which lets calls be nested to build a path: from a null value,
    // "touchSearch", "robot2" and "1" become three nested objects. A parent of another type loses
    // its old content.
    if (!parent.isObject()) parent = Json::Value(Json::objectValue);
    Json::Value& child = parent[key];
    if (!child.isObject()) child = Json::Value(Json::objectValue);
    return child;
}

void setDefaultSensorCalibration(Json::Value& value, int robotNumber, int setNumber)
{
    Json::Value& set = objectMember(objectMember(value, robotKey(robotNumber)), numberKey(setNumber));
    Json::Value& block = objectMember(set, "sensorCalibration");
    Json::Value& recorded = objectMember(block, "recordResult");
    for (int k = 1; k <= CALIBRATION_POINTS; ++k) {
        const std::string n = std::to_string(k);
        block["point" + n] = numberArray(7, 0.0);
        Json::Value sensor;
        sensor["x"] = 0.0;
        sensor["z"] = 0.0;
        block["sensor" + n] = sensor;
        recorded["point" + n] = false;
    }
    // Cleared together with both matrices, so no earlier result stays marked as valid beside
    // emptied points.
    block["calibrated"] = false;
    block["matrix_r"] = numberArray(9, 0.0);
    block["matrix_t"] = numberArray(3, 0.0);
}

void setDefaultTouchSearch(Json::Value& value, int robotNumber, int setNumber)
{
    // Only the members named below are overwritten; others already in the entry stay.
    Json::Value& e =
        objectMember(objectMember(objectMember(value, "touchSearch"), robotKey(robotNumber)), numberKey(setNumber));
    e["baseFlag"] = false;
    e["isChangePose"] = false;
    e["distance"] = 100.0;
    e["vel"] = 15.0;
    e["deviationLimit"] = 500.0;
    e["compensation"] = 0.0;
    e["autoReturn"] = true;
    e["autoDistance"] = 20.0;
    e["autoVel"] = 100.0;
    e["2ndSwitchon"] = false;
    e["2ndDistance"] = 50.0;
    e["2ndVel"] = 10.0;
    e["2ndDeviationLimit"] = 500.0;
    e["2ndAutoReturn"] = true;
    e["2ndAutoDistance"] = 20.0;
    e["2ndAutoVel"] = 100.0;
}

void setDefaultArcTrack(Json::Value& value, int robotNumber, int setNumber)
{
    Json::Value& e =
        objectMember(objectMember(objectMember(value, "arcTrack"), robotKey(robotNumber)), numberKey(setNumber));
    Json::Value sampling;
    sampling["period"] = 20;
    sampling["dataType"] = 0;
    e["sampling"] = sampling;
    // The two directions share all settings except the threshold and the longest single
    // correction, 10.0 and 2.0 here against 5.0 and 0.5 for the vertical one.
    e["lateralCompensation"] = compensation(10.0, 2.0);
    e["verticalCompensation"] = compensation(5.0, 0.5);
}

Json::Value defaultLaserParam()
{
    Json::Value l;
    l["vendor"] = "通用";
    l["devid"] = 1;
    l["ip"] = DEFAULT_SENSOR_IP;
    l["port"] = 502;
    l["timePeriod"] = 50;
    l["timeLimit"] = 500.0;
    l["scaleFactor"] = 0.1;
    l["responseTimeout"] = 0.3;
    return l;
}

Json::Value defaultTrackEntry()
{
    Json::Value t;
    t["laserTaskId"] = 1;
    t["trackMode"] = 0;
    t["sensitivity"] = 3;
    t["compensateX"] = 0.0;
    t["compensateY"] = 0.0;
    t["compensateZ"] = 0.0;
    // Indexing a missing member by name makes it an object, so the nested groups need no set-up.
    t["exceptionHandle"]["type"] = 0;
    t["exceptionHandle"]["length"] = 2.0;
    t["positionHold"]["switchon"] = false;
    t["positionHold"]["time"] = 10.0;
    t["endPoint"]["frontDistance"] = 50.0;
    t["endPoint"]["backDistance"] = 5.0;
    return t;
}

Json::Value defaultSearchEntry()
{
    Json::Value s;
    s["laserTaskId"] = 1;
    s["storeType"] = 1;
    s["compensateX"] = 0.0;
    s["compensateY"] = 0.0;
    s["compensateZ"] = 0.0;
    s["dynamic"]["distance"] = 50.0;
    s["dynamic"]["speed"] = 10.0;
    s["dynamic"]["pointIndex"] = 5;
    return s;
}

bool refuseUnsupportedVendor(const std::string& vendor)
{
    // An exact comparison: every other vendor text passes without a message.
    if (vendor != HB_VENDOR) return false;
    log_e(SEAM_TAG, "传感器厂商不支持该功能");
    sendMsgToTeachBox(MessageRecord(MSG_VENDOR_UNSUPPORTED, 0), false);
    return true;
}

void sendRangeMessage(int statusText, const char* logTag, int param)
{
    MessageRecord record;
    // 0 is a real parameter and is sent; only a negative value, such as the default -1, picks the
    // form without one.
    if (param >= 0)
        record.setMsgParam(MSG_RANGE, 0, param);
    else
        record.setMsg(MSG_RANGE, 0);
    formatMessage(record.text, record.text, getStatusText(statusText).c_str());
    sendMsgToTeachBox(record, false);
    ilog_msg(logTag, record);
}

}  // namespace SeamSpace
