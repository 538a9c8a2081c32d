// Steps of the sensor-guided craft files: vision, message channels, conveyor tracking, laser
// seam tracking, arc tracking and touch search.
#include <string>

#include "upgrade/settings_steps.h"
#include "upgrade/step_json.h"
#include "upgrade/upgrade_settings.h"

using step::at;
using step::peek;

namespace {

constexpr int ENTRIES = 9;  // cameras, channels, conveyors, sensors and craft numbers alike
constexpr int PARAMETER_SETS = 99;
constexpr int CALIBRATION_POINTS = 7;

void beginVision(const char* func, const std::string& path, Json::Value& doc, const char* from, const char* to)
{
    step::begin("视觉配置文件", func, path, doc, from, to);
}

void update_Vision_109_To_110(const std::string& path, Json::Value& doc)
{
    beginVision(__func__, path, doc, "1.0.9", "1.1.0");
    const Json::Value vision = step::take(doc, "vision");
    const Json::Value position = step::take(doc, "position");
    Json::Value oldRange = step::take(doc, "Range");
    const Json::Value range = step::take(oldRange, "visionRange");
    for (Json::ArrayIndex i = 0; i < ENTRIES; ++i) {
        at(at(doc, "vision"), i) = peek(vision, i);
        at(at(doc, "position"), i) = peek(position, i);
        at(at(at(doc, "Range"), "visionRange"), i) = peek(range, i);
    }
    for (Json::ArrayIndex i = 0; i < ENTRIES; ++i) {
        Json::Value& protocol = at(at(at(doc, "vision"), i), "protocol");
        at(protocol, "hasTCS") = false;
        at(protocol, "hasUCS") = false;
        Json::Value& camera = at(at(doc, "position"), i);
        for (const char* point : {"cameraPoint", "datumPoint"}) {
            for (Json::ArrayIndex j = 6; j <= 13; ++j) at(at(camera, point), j) = 0;
            at(at(camera, point), 7) = 1;
            at(at(camera, point), 8) = 1;
        }
    }
}

void update_Vision_108_To_109(const std::string& path, Json::Value& doc)
{
    beginVision(__func__, path, doc, "1.0.8", "1.0.9");
    const Json::ArrayIndex n = step::arraySize(peek(doc, "vision"));
    for (Json::ArrayIndex i = 0; i < n; ++i) {
        Json::Value& protocol = at(at(at(doc, "vision"), i), "protocol");
        at(protocol, "type") = step::toBool(peek(protocol, "height")) ? 1 : 0;
        step::removeKey(protocol, "height");
        Json::Value& camera = at(at(at(doc, "position"), i), "cameraPoint");
        at(camera, 4) = 0;
        at(camera, 5) = 0;
    }
    update_Vision_109_To_110(path, doc);
}

void update_Vision_107_To_108(const std::string& path, Json::Value& doc)
{
    beginVision(__func__, path, doc, "1.0.7", "1.0.8");
    for (Json::ArrayIndex i = 0; i < ENTRIES; ++i) {
        at(at(at(at(doc, "vision"), i), "protocol"), "angleUnit") = 0;
        at(at(at(at(doc, "position"), i), "excursion"), "angle") = 0;
    }
    update_Vision_108_To_109(path, doc);
}

void update_MsgCommunication_102_To_103(const std::string& path, Json::Value& doc)
{
    step::begin("网络通讯配置文件", __func__, path, doc, "1.0.2", "1.0.3");
    step::removeKey(doc, "customer");
    for (Json::ArrayIndex i = 0; i < ENTRIES; ++i) at(at(at(doc, "commParm"), i), "vendor") = "brevant";
}

Json::Value& conveyor(Json::Value& doc, Json::ArrayIndex i) { return at(at(doc, "conveyortrack"), i); }

void update_Conveyor_103_To_104(const std::string& path, Json::Value& doc)
{
    step::begin("传送带跟踪配置文件", __func__, path, doc, "1.0.3", "1.0.4");
    for (Json::ArrayIndex i = 0; i < ENTRIES; ++i) at(at(conveyor(doc, i), "conveyor"), "minEncoderVal") = 0;
}

void update_Conveyor_104_To_105(const std::string& path, Json::Value& doc)
{
    step::begin("传送带跟踪配置文件", __func__, path, doc, "1.0.4", "1.0.5");
    for (Json::ArrayIndex i = 0; i < ENTRIES; ++i) {
        at(at(conveyor(doc, i), "conveyor"), "encoderDirection") = 1;
        at(at(conveyor(doc, i), "conveyor"), "checkSpeed") = 0;
        at(at(conveyor(doc, i), "identification"), "sensorTrg") = 1;
    }
}

void beginLaser(const char* func, const std::string& path, Json::Value& doc, const char* from, const char* to)
{
    step::begin("焊缝跟踪配置文件", func, path, doc, from, to);
}

std::string pointKey(int k) { return "point" + std::to_string(k); }

// Runs edit on every sensor entry laserTrack.robot<r>[j] of the per-robot lists.
template <typename Edit>
void forEachSensor(Json::Value& doc, Edit edit)
{
    for (int r = 1; r <= step::ROBOTS; ++r) {
        for (Json::ArrayIndex j = 0; j < ENTRIES; ++j) edit(at(at(at(doc, "laserTrack"), step::robotKey(r)), j), j);
    }
}

void update_LaserTrack_102_To_103(const std::string& path, Json::Value& doc)
{
    const Json::Value sensors = step::take(doc, "laserTrack");
    beginLaser(__func__, path, doc, "1.0.2", "1.0.3");
    forEachSensor(doc, [&](Json::Value& e, Json::ArrayIndex j) {
        at(e, "params") = peek(sensors, j);
        at(e, "vendor") = "CRNT";
        Json::Value& calibration = at(e, "sensorCalibration");
        for (int k = 1; k <= CALIBRATION_POINTS; ++k) {
            for (Json::ArrayIndex m = 0; m < 6; ++m) at(at(calibration, pointKey(k)), m) = 0.0;
            at(at(calibration, "recordResult"), pointKey(k)) = false;
        }
        at(calibration, "calibrated") = 0;
        for (Json::ArrayIndex m = 0; m < 9; ++m) at(at(calibration, "matrix_r"), m) = 0.0;
        for (Json::ArrayIndex m = 0; m < 3; ++m) at(at(calibration, "matrix_t"), m) = 0.0;
    });
}

void writeTrackParam(Json::Value& p)
{
    at(p, "laserTaskId") = 1;
    at(p, "trackMode") = 1;
    at(p, "sensitivity") = 3;
    at(p, "compensateY") = 0.0;
    at(p, "compensateZ") = 0.0;
    at(at(p, "exceptionHandle"), "type") = 0;
    at(at(p, "exceptionHandle"), "length") = 0.0;
    at(at(p, "positionHold"), "switchon") = false;
    at(at(p, "positionHold"), "time") = 1.0;
    at(at(p, "endPoint"), "frontDistance") = 100.0;
    at(at(p, "endPoint"), "backDistance") = 5.0;
}

void writeSearchParam(Json::Value& p)
{
    at(p, "laserTaskId") = 1;
    at(p, "storeType") = 1;
    at(p, "compensateY") = 0.0;
    at(p, "compensateZ") = 0.0;
    Json::Value& dynamic = at(p, "dynamic");
    at(dynamic, "switchon") = false;
    at(dynamic, "direction") = 0;
    at(dynamic, "distance") = 50.0;
    at(dynamic, "speed") = 10.0;
    at(dynamic, "pointIndex") = 5;
}

// A parameter set that did not exist yet is the default set; one that did gets its members set.
void setParameterSet(Json::Value& p, void (*write)(Json::Value&), const Json::Value& defaults)
{
    if (p.isNull()) {
        p = defaults;
    } else {
        write(p);
    }
}

Json::Value defaultSet(void (*write)(Json::Value&))
{
    Json::Value v(Json::objectValue);
    write(v);
    return v;
}

void update_LaserTrack_103_To_104(const std::string& path, Json::Value& doc)
{
    beginLaser(__func__, path, doc, "1.0.3", "1.0.4");
    forEachSensor(doc, [](Json::Value& e, Json::ArrayIndex /*j*/) {
        step::removeKey(e, "params");
        Json::Value& link = at(e, "laserParam");
        at(link, "devid") = 1;
        at(link, "ip") = UPGRADE_LASER_SENSOR_IP;
        at(link, "port") = 502;
        at(link, "timePeriod") = 50;
        at(link, "timeLimit") = 30.0;
        at(link, "scaleFactor") = 0.1;
        static const Json::Value trackDefaults = defaultSet(writeTrackParam);
        static const Json::Value searchDefaults = defaultSet(writeSearchParam);
        Json::Value& track = at(e, "trackParam");
        Json::Value& search = at(e, "searchParam");
        for (Json::ArrayIndex t = 0; t < PARAMETER_SETS; ++t) {
            setParameterSet(at(track, t), writeTrackParam, trackDefaults);
            setParameterSet(at(search, t), writeSearchParam, searchDefaults);
        }
        for (int k = 1; k <= CALIBRATION_POINTS; ++k) {
            Json::Value& sensor = at(at(e, "sensorCalibration"), "sensor" + std::to_string(k));
            at(sensor, "x") = 0.0;
            at(sensor, "z") = 0.0;
        }
    });
}

void update_LaserTrack_104_To_105(const std::string& path, Json::Value& doc)
{
    beginLaser(__func__, path, doc, "1.0.4", "1.0.5");
    forEachSensor(doc, [](Json::Value& e, Json::ArrayIndex /*j*/) {
        at(at(e, "laserParam"), "responseTimeout") = 0.3;
        Json::Value& track = at(e, "trackParam");
        Json::Value& search = at(e, "searchParam");
        for (Json::ArrayIndex t = 0; t < PARAMETER_SETS; ++t) {
            Json::Value& dynamic = at(at(search, t), "dynamic");
            step::removeKey(dynamic, "switchon");
            step::removeKey(dynamic, "direction");
            at(at(track, t), "compensateX") = 0.0;
            at(at(search, t), "compensateX") = 0.0;
        }
        for (int k = 1; k <= CALIBRATION_POINTS; ++k) at(at(at(e, "sensorCalibration"), pointKey(k)), 6) = 0.0;
    });
}

void update_LaserTrack_105_To_106(const std::string& path, Json::Value& doc)
{
    beginLaser(__func__, path, doc, "1.0.5", "1.0.6");
    forEachSensor(doc, [](Json::Value& e, Json::ArrayIndex /*j*/) {
        step::removeKey(e, "vendor");
        at(e, "vendor") = "通用";
    });
}

void update_LaserTrack_106_To_107(const std::string& path, Json::Value& doc)
{
    beginLaser(__func__, path, doc, "1.0.6", "1.0.7");
    Json::Value old = step::take(doc, "laserTrack");
    if (!doc.isMember("groundAxle")) doc["groundAxle"] = false;
    for (int r = 1; r <= step::ROBOTS; ++r) {
        Json::Value& robot = at(doc, step::robotKey(r));
        for (int s = 1; s <= ENTRIES; ++s) {
            Json::Value o;
            Json::Value& list = at(old, step::robotKey(r));
            if (list.isArray() && static_cast<Json::ArrayIndex>(s - 1) < list.size()) o.swap(list[s - 1]);
            Json::Value& sensor = at(robot, std::to_string(s));
            at(sensor, "laserParam") = step::take(o, "laserParam");
            at(at(sensor, "laserParam"), "vendor") = step::take(o, "vendor");
            at(sensor, "sensorCalibration") = step::take(o, "sensorCalibration");
            at(sensor, "sensorType") = 1;
            at(sensor, "trackParam") = step::keyedByNumber(step::take(o, "trackParam"), ENTRIES);
            at(sensor, "searchParam") = step::keyedByNumber(step::take(o, "searchParam"), ENTRIES);
        }
    }
}

void update_LaserTrack_107_To_108(const std::string& path, Json::Value& doc)
{
    beginLaser(__func__, path, doc, "1.0.7", "1.0.8");
    const bool groundAxle = step::toBool(at(doc, "groundAxle"));
    for (int r = 1; r <= step::ROBOTS; ++r) at(at(doc, step::robotKey(r)), "groundAxle") = groundAxle ? 1 : 0;
    step::removeKey(doc, "groundAxle");
}

// The per-robot lists of nine craft entries become objects keyed "1" to "9".
void keyPerRobotCrafts(Json::Value& doc, const char* member)
{
    Json::Value old = step::take(doc, member);
    for (int r = 1; r <= step::ROBOTS; ++r) {
        at(at(doc, member), step::robotKey(r)) = step::keyedByNumber(step::take(old, step::robotKey(r)), ENTRIES);
    }
}

// Runs edit on every craft entry of every robot's object; a robot that is missing is left as null.
template <typename Edit>
void forEachCraft(Json::Value& doc, const char* member, Edit edit)
{
    for (int r = 1; r <= step::ROBOTS; ++r) {
        Json::Value& robot = at(at(doc, member), step::robotKey(r));
        for (const std::string& k : step::memberNames(robot)) edit(robot[k]);
    }
}

// One direction of the arc tracking's compensation, switched on, with its threshold and step.
Json::Value compensationSettings(const Json::Value& threshold, const Json::Value& maxSingleLen)
{
    Json::Value c(Json::objectValue);
    c["switchon"] = true;
    c["algorithmType"] = 0;
    c["beginCycleNum"] = 4;
    c["threshold"] = threshold;
    c["maxSingleLen"] = maxSingleLen;
    c["factor"] = 0.01;
    c["accFactor"] = 1;
    return c;
}

void update_ArcTrack_101_To_102(const std::string& path, Json::Value& doc)
{
    step::begin("电弧跟踪配置文件", __func__, path, doc, "1.0.1", "1.0.2");
    forEachCraft(doc, "arcTrack", [](Json::Value& e) {
        const Json::Value compensation = step::take(e, "compensation");
        step::setMembers(at(e, "lateralCompensation"),
                         compensationSettings(peek(compensation, "threshold"), peek(compensation, "maxSingleLen")));
        step::setMembers(at(e, "verticalCompensation"), compensationSettings(5, 0.5));
    });
}

void update_ArcTrack_100_To_101(const std::string& path, Json::Value& doc)
{
    step::begin("电弧跟踪配置文件", __func__, path, doc, "1.0.0", "1.0.1");
    keyPerRobotCrafts(doc, "arcTrack");
    update_ArcTrack_101_To_102(path, doc);
}

void update_TouchSearch_101_To_102(const std::string& path, Json::Value& doc)
{
    step::begin("电弧寻位配置文件", __func__, path, doc, "1.0.1", "1.0.2");
    forEachCraft(doc, "touchSearch", [](Json::Value& e) {
        at(e, "isChangePose") = false;
        at(e, "compensation") = 0;
    });
}

void update_TouchSearch_100_To_101(const std::string& path, Json::Value& doc)
{
    step::begin("电弧寻位配置文件", __func__, path, doc, "1.0.0", "1.0.1");
    keyPerRobotCrafts(doc, "touchSearch");
    update_TouchSearch_101_To_102(path, doc);
}

}  // namespace

UpgradeChain visionChain()
{
    return {
        {"1.0.7", update_Vision_107_To_108}, {"1.0.8", update_Vision_108_To_109}, {"1.0.9", update_Vision_109_To_110}};
}

UpgradeChain msgCommunicationChain() { return {{"1.0.2", update_MsgCommunication_102_To_103}}; }

UpgradeChain conveyorChain() { return {{"1.0.3", update_Conveyor_103_To_104}, {"1.0.4", update_Conveyor_104_To_105}}; }

UpgradeChain laserTrackChain()
{
    return {
        {"1.0.2", update_LaserTrack_102_To_103}, {"1.0.3", update_LaserTrack_103_To_104},
        {"1.0.4", update_LaserTrack_104_To_105}, {"1.0.5", update_LaserTrack_105_To_106},
        {"1.0.6", update_LaserTrack_106_To_107}, {"1.0.7", update_LaserTrack_107_To_108},
    };
}

UpgradeChain arcTrackChain() { return {{"1.0.0", update_ArcTrack_100_To_101}, {"1.0.1", update_ArcTrack_101_To_102}}; }

UpgradeChain touchSearchChain()
{
    return {{"1.0.0", update_TouchSearch_100_To_101}, {"1.0.1", update_TouchSearch_101_To_102}};
}
