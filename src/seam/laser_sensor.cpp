/*
 * Holds one sensor's link settings, type and calibration in memory, backed by the laser track
 * file. Setting the parameters or the type and clearing the calibration take the same path: read
 * the whole tree, change this sensor's entry, write it, then reload the members from the file, so
 * memory follows what was stored. m_lock guards the members, and the getters hand out copies. The
 * ground-rail functions keep one flag per robot, shared by that robot's sensors, and shift poses
 * along the rail.
 */
#include "seam/laser_sensor.h"

#include <arpa/inet.h>

#include <atomic>
#include <cmath>

#include "foundation/catalogue/device_catalogue.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "seam/laser_comm.h"
#include "seam/laser_search_hb.h"
#include "seam/seam_files.h"

namespace SeamSpace {

namespace {

// Rail travel is only meaningful along a direction with a y component.
constexpr double RAIL_MIN_Y = 0.0001;

// Indexed by robot number minus 1 and starting at 0, which means no rail. Atomic because the flags
// belong to no sensor object and so have no m_lock.
std::atomic<int> g_groundAxle[SEAM_ROBOTS] = {};

// Takes zero-based indices while the file's keys are one-based: robot 0, number 2 is found under
// robotKey(1) and numberKey(3). An entry that is found refers into root, so root must outlive the
// result.
const Json::Value& setEntry(const Json::Value& root, int robot, int number)
{
    return jsonMember(jsonMember(root, robotKey(robot + 1).c_str()), numberKey(number + 1).c_str());
}

// A host name or an address with fewer than four parts fails. The string test has to come first,
// as asCString does not accept other JSON types.
bool dottedIpv4(const Json::Value& v)
{
    in_addr addr{};
    return v.isString() && ::inet_pton(AF_INET, v.asCString(), &addr) == 1;
}

}  // namespace

// The default address is set before the file is read because readParams falls back on the present
// ip when the entry has none. readParams also goes first because it opens the file for this robot;
// the two loaders after it only read.
LaserSensor::LaserSensor(int robot, int number) : m_robot(robot), m_number(number)
{
    m_settings.ip = DEFAULT_SENSOR_IP;
    readParams();
    loadCalibration();
    readSensorType();
}

// An unreadable file or a missing laserParam object leaves the settings as they were. Inside an
// existing object a missing vendor or ip keeps its present value, while the numbers are given no
// such fallback.
void LaserSensor::readParams()
{
    log_i(SEAM_TAG, "读取激光跟踪传感器参数");
    SeamFile& file = laserTrackFile();
    file.open(m_robot + 1, STATUS_LASER_TRACK_FILE);
    Json::Value root;
    if (!file.read(root)) {
        log_i(SEAM_TAG, "读取激光跟踪传感器参数失败");
        return;
    }
    // Done before the laserParam check, so the robot's flag is taken over even when this sensor
    // number has no entry yet.
    setGroundAxleFlag(m_robot + 1, jsonInt(jsonMember(jsonMember(root, robotKey(m_robot + 1).c_str()), "groundAxle")));
    const Json::Value& l = jsonMember(setEntry(root, m_robot, m_number), "laserParam");
    if (!l.isObject()) return;
    std::lock_guard<std::mutex> lock(m_lock);
    LaserSettings& s = m_settings;
    s.vendor = jsonString(jsonMember(l, "vendor"), s.vendor);
    s.ip = jsonString(jsonMember(l, "ip"), s.ip);
    s.devid = jsonInt(jsonMember(l, "devid"));
    s.port = jsonInt(jsonMember(l, "port"));
    s.timePeriod = jsonInt(jsonMember(l, "timePeriod"));
    s.timeLimit = jsonDouble(jsonMember(l, "timeLimit"));
    s.scaleFactor = jsonDouble(jsonMember(l, "scaleFactor"));
    s.responseTimeout = jsonDouble(jsonMember(l, "responseTimeout"));
}

void LaserSensor::readSensorType()
{
    Json::Value root;
    if (!laserTrackFile().read(root)) return;
    const Json::Value& t = jsonMember(setEntry(root, m_robot, m_number), "sensorType");
    if (t.isNull()) return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_sensorType = jsonInt(t);
}

// Matrix, translation and flag change under one lock, so calibration() cannot return the rotation
// of one calibration with the translation of another. Without an entry the old values stay.
void LaserSensor::loadCalibration()
{
    Json::Value root;
    if (!laserTrackFile().read(root)) return;
    const Json::Value& c = jsonMember(setEntry(root, m_robot, m_number), "sensorCalibration");
    if (!c.isObject()) return;
    std::lock_guard<std::mutex> lock(m_lock);
    for (Json::ArrayIndex i = 0; i < 9; ++i) m_rotation[i] = jsonDouble(jsonElement(jsonMember(c, "matrix_r"), i));
    for (Json::ArrayIndex i = 0; i < 3; ++i) m_translation[i] = jsonDouble(jsonElement(jsonMember(c, "matrix_t"), i));
    m_calibrated = jsonBool(jsonMember(c, "calibrated"));
}

void LaserSensor::setLaserParam(const Json::Value& request)
{
    log_i(SEAM_TAG, "设置激光器配置参数");
    const Json::Value& l = jsonMember(request, "laserParam");
    // The address reaches the link's connect: only a plain dotted IPv4 address.
    if (!dottedIpv4(jsonMember(l, "ip")) || !jsonMember(l, "vendor").isString()) {
        sendRangeMessage(STATUS_LASER_DEVICE, "weld");
        return;
    }
    SeamFile& file = laserTrackFile();
    Json::Value root;
    if (!file.read(root)) {
        log_i(SEAM_TAG, "读取激光器配置参数失败");
        return;
    }
    // A copy from before the write: readParams at the end replaces m_settings, and the comparison
    // below needs the old address.
    const LaserSettings before = settings();
    int port = 0;
    // A port that is not an integer counts as changed. Going from port 502 to 503 drops the link,
    // while a request that alters just scaleFactor keeps it.
    if (jsonString(jsonMember(l, "ip")) != before.ip || !jsonToInt(jsonMember(l, "port"), port) ||
        port != before.port) {
        // The next connection goes to the new address.
        if (before.vendor != HB_VENDOR) {
            if (std::shared_ptr<LaserComm> link = getInstance(m_robot, m_number)) link->disconnect();
        }
    }
    Json::Value& robot = objectMember(root, robotKey(m_robot + 1));
    // Replaces laserParam as a whole but leaves its neighbours sensorType and sensorCalibration in
    // the entry, so new link settings do not cost the calibration.
    objectMember(robot, numberKey(m_number + 1))["laserParam"] = l;
    int devid = 0;
    // The flag is stored with the robot, not with the number, so the sensor saved last decides for
    // the robot. devid 4 gives 1, devid 5 or a value that is not an integer gives 0.
    robot["groundAxle"] = jsonToInt(jsonMember(l, "devid"), devid) && devid <= 4 ? 1 : 0;
    file.write(root);
    readParams();
}

void LaserSensor::setSensorType(const Json::Value& request)
{
    log_i(SEAM_TAG, "设置传感器类型");
    SeamFile& file = laserTrackFile();
    Json::Value root;
    if (!file.read(root)) return;
    int type = -1;
    // A value that is missing or outside 0..3, such as 4, is refused before the tree is changed,
    // so file and memory keep the old type.
    if (!jsonToInt(jsonMember(request, "sensorType"), type, 0, 3)) {
        log_e(SEAM_TAG, "激光传感器参数范围超限，请修改");
        sendRangeMessage(STATUS_LASER_SENSOR, SEAM_TAG);
        return;
    }
    objectMember(objectMember(root, robotKey(m_robot + 1)), numberKey(m_number + 1))["sensorType"] = type;
    file.write(root);
    readSensorType();
}

void LaserSensor::inquireLaserParam(Json::Value& reply)
{
    log_i(SEAM_TAG, "机器人%d查询激光器配置文件参数", m_robot + 1);
    const LaserSettings s = settings();
    Json::Value& l = reply["laserParam"];
    l["vendorlist"] = Json::Value(Json::arrayValue);
    for (const LaserVendorRow& row : laserVendorTable) l["vendorlist"].append(row.chineseName);
    l["vendor"] = s.vendor;
    l["devid"] = s.devid;
    l["ip"] = s.ip;
    l["port"] = s.port;
    l["timePeriod"] = s.timePeriod;
    l["timeLimit"] = s.timeLimit;
    l["scaleFactor"] = s.scaleFactor;
    l["responseTimeout"] = s.responseTimeout;
    // The HB vendor has its own object and TCP client, so its state is asked there and not from
    // LaserComm. Without an object for this sensor the state stays false.
    bool connected = false;
    if (s.vendor != HB_VENDOR) {
        const std::shared_ptr<LaserComm> link = getInstance(m_robot, m_number);
        connected = link && link->isConnected();
    } else if (const LaserSearchHB* hb = laserSearchHBOf(m_robot, m_number)) {
        connected = hb->isConnected();
    }
    l["netstate"] = connected;
    reply["robot"] = m_robot + 1;
    reply["fileNum"] = m_number + 1;
}

void LaserSensor::inquireSensorType(Json::Value& reply)
{
    log_i(SEAM_TAG, "查询传感器类型");
    reply["sensorType"] = sensorType();
    reply["robot"] = m_robot + 1;
    reply["fileNum"] = m_number + 1;
}

// When the file cannot be read the lookups run on an empty tree, and the reply still names robot
// and sensor number.
void LaserSensor::fillRecordResult(Json::Value& reply)
{
    Json::Value root;
    (void)laserTrackFile().read(root);
    reply["robot"] = m_robot + 1;
    reply["fileNum"] = m_number + 1;
    reply["recordResult"] =
        jsonMember(jsonMember(setEntry(root, m_robot, m_number), "sensorCalibration"), "recordResult");
}

// The calibration is reloaded after the write so that calibrated() follows the file at once. An
// early return leaves the reply untouched.
void LaserSensor::sensorCalib_clear(Json::Value& reply)
{
    if (refuseUnsupportedVendor(settings().vendor)) return;
    SeamFile& file = laserTrackFile();
    Json::Value root;
    if (!file.read(root)) return;
    setDefaultSensorCalibration(root, m_robot + 1, m_number + 1);
    file.write(root);
    loadCalibration();
    fillRecordResult(reply);
}

void LaserSensor::sensorCalib_inquireResult(Json::Value& reply)
{
    log_i(SEAM_TAG, "查询激光器是否已标定");
    reply["robot"] = m_robot + 1;
    reply["fileNum"] = m_number + 1;
    reply["laserCalibrated"] = calibrated();
}

LaserSettings LaserSensor::settings() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_settings;
}

int LaserSensor::sensorType() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_sensorType;
}

bool LaserSensor::calibrated() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calibrated;
}

void LaserSensor::calibration(double rotation[9], double translation[3]) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (int i = 0; i < 9; ++i) rotation[i] = m_rotation[i];
    for (int i = 0; i < 3; ++i) translation[i] = m_translation[i];
}

void setGroundAxleFlag(int robotNumber, int flag)
{
    if (robotNumber >= 1 && robotNumber <= SEAM_ROBOTS) g_groundAxle[robotNumber - 1].store(flag);
}

int groundAxleFlag(int robotNumber)
{
    return robotNumber >= 1 && robotNumber <= SEAM_ROBOTS ? g_groundAxle[robotNumber - 1].load() : 0;
}

// Just the value 1 counts as a rail; another number in the file does not.
bool hasGroundAxle(int robotNumber) { return groundAxleFlag(robotNumber) == 1; }

// sync is the travel's y part, and x and z follow in the rail's proportions. With rail (0.1, 1, 0)
// and sync 200 the pose moves by (20, 200, 0). A rail with almost no y part leaves the pose
// unchanged, as the division would blow up.
void addGroundAxle(double pose[], double sync, const double rail[3])
{
    if (std::fabs(rail[1]) < RAIL_MIN_Y) return;
    pose[0] += sync * rail[0] / rail[1];
    pose[1] += sync;
    pose[2] += sync * rail[2] / rail[1];
    log_d("debug", "直角坐标add地轨：%f, %f, %f, %f, %f, %f; sync=%f", pose[0], pose[1], pose[2], pose[3], pose[4],
          pose[5], sync);
}

// Undoes addGroundAxle when given the same sync and rail, apart from rounding. Both must keep the
// same RAIL_MIN_Y test, or a pose would be shifted one way and not back.
void subtractGroundAxle(double pose[], double sync, const double rail[3])
{
    if (std::fabs(rail[1]) < RAIL_MIN_Y) return;
    pose[0] -= sync * rail[0] / rail[1];
    pose[1] -= sync;
    pose[2] -= sync * rail[2] / rail[1];
    log_d("debug", "直角坐标subtract地轨：%f, %f, %f, %f, %f, %f; sync=%f", pose[0], pose[1], pose[2], pose[3], pose[4],
          pose[5], sync);
}

// Reads the file directly, without needing a sensor object. A robot without the groundAxle key
// keeps its present flag.
void initGroundAxle()
{
    Json::Value root;
    if (jsonutil::readJsonFile(LASER_TRACK_FILE, root) < 0) return;
    for (int r = 1; r <= SEAM_ROBOTS; ++r) {
        const Json::Value& flag = jsonMember(jsonMember(root, robotKey(r).c_str()), "groundAxle");
        if (!flag.isNull()) setGroundAxleFlag(r, jsonInt(flag));
    }
}

int refuseUncalibratedSensor(int number)
{
    log_e(SEAM_TAG, "传感器%d尚未标定", number + 1);
    sendMsgToTeachBox(MessageRecord(MSG_UNCALIBRATED_SENSOR, 0, number + 1), false);
    return SENSOR_NOT_CALIBRATED;
}

}  // namespace SeamSpace
