#include "upgrade/robot_chain.h"

#include <json/value.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "foundation/config/default_files.h"
#include "foundation/config/json_file.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "upgrade/step_json.h"
#include "upgrade/upgrade_step.h"

// Every step reaches members through the library's creating access, as the file's readers
// do: a member that is absent reads as zero and appears in the document. A member of another
// JSON type than the step expects makes the library throw; the driver then reports the file
// and leaves it as it was.

namespace {

// What the controller's records hold: counts read from a file never drive loops beyond them.
constexpr int MAX_ROBOT_AXES = 7;
constexpr int SYNC_GROUP_AXES = 2;
constexpr int MAX_SYNC_AXES = step::SYNC_GROUPS * SYNC_GROUP_AXES;
// Up to 2.3.5 the synchronised axes form one list of three.
constexpr int OLD_SYNC_AXES = 3;

constexpr const char* FILE_WORD = "机器人模型文件";
constexpr const char* FIXED_NOTE = "This cannot be modified.";
constexpr int DEFAULT_TRACKING_ERROR = 5000000;
constexpr int UNSET_RATIO = 9999;

thread_local int g_upgradeSlot = 0;

#define ROBOT_STEP(from, to) beginUpgradeStep(__func__, FILE_WORD, path, doc, from, to)

int clampCount(const Json::Value& v, int most) { return std::clamp(v.asInt(), 0, most); }

// N: the robot's axes.
int axisCount(Json::Value& doc) { return clampCount(doc["totalAxisNum"], MAX_ROBOT_AXES); }

bool isRobotType(Json::Value& doc, std::initializer_list<const char*> types)
{
    const std::string type = doc["robotType"].asString();
    return std::any_of(types.begin(), types.end(), [&](const char* t) { return type == t; });
}

// target = sign * numerator / divisor; a divisor of 0 (or absent) or a quotient out of range
// keeps the old value, so the file never holds a number that cannot be read back.
void setQuotient(Json::Value& target, double numerator, double divisor, double sign)
{
    if (divisor == 0.0) return;
    const double q = sign * numerator / divisor;
    if (std::isfinite(q)) target = q;
}

void setReals(Json::Value& obj, std::initializer_list<std::pair<const char*, double>> values)
{
    for (const auto& v : values) obj[v.first] = v.second;
}

void setInts(Json::Value& obj, std::initializer_list<const char*> keys, int value)
{
    for (const char* key : keys) obj[key] = value;
}

void removeMembers(Json::Value& obj, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) obj.removeMember(key);
}

// A calibration record: values per point, a status per point and further lists, all int 0.
void zeroCalibration(Json::Value& calibration, int points, int values,
                     std::initializer_list<std::pair<const char*, int>> lists)
{
    for (int p = 0; p < points; ++p) fillElements(calibration["data"][p], values, 0);
    fillElements(calibration["status"], points, 0);
    for (const auto& list : lists) fillElements(calibration[list.first], list.second, 0);
}

// An interference zone that is off.
Json::Value interferenceZone()
{
    Json::Value zone(Json::objectValue);
    for (const char* key : {"maxX", "maxY", "maxZ", "minX", "minY", "minZ"}) zone[key] = "";
    zone["port"] = 0;
    zone["value"] = 1;
    zone["enable"] = false;
    return zone;
}

// count(S, E): 2^E times the single-turn angle S over a turn, cut toward zero. A resolution
// outside 0..30 is taken as 0..62 in 64 bits and the count held to the int range.
int encoderCount(double singleTurn, int resolution)
{
    const int bits = std::clamp(resolution, 0, 62);
    const double count = std::trunc(static_cast<double>(int64_t{1} << bits) * singleTurn / 360.0);
    if (std::isnan(count)) return 0;
    return static_cast<int>(std::clamp(count, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

void setSingleTurnValues(Json::Value& shafts)
{
    for (Json::ArrayIndex n = 0; n < shafts.size(); ++n) {
        Json::Value& shaft = shafts[n];
        shaft["SingleTurnValue"] = encoderCount(shaft["SingleTurn"].asDouble(), shaft["EncoderResolution"].asInt());
    }
}

void setDrivenShaftDefaults(Json::Value& shaft)
{
    shaft["direction"] = 1;
    shaft["EncoderResolution"] = 17;
    shaft["ReducRatio"] = 1;
    shaft["SingleTurn"] = 0;
}

void setOverflowDefaults(Json::Value& record)
{
    setInts(record, {"enable", "encoderValueMax", "encoderValueMin", "targetOverflowCount", "actualOverflowCount"}, 0);
}

void setSyncMembers(Json::Value& record, int group, int axis)
{
    record["syncGroupNum"] = group + 1;
    record["syncAxisNum"] = axis + 1;
}

// The former maximum speeds become rated speeds, the accelerations ratios to the speed.
void convertJointSpeeds(Json::Value& joint)
{
    joint["RatedVel"] = Json::Value(joint["MaxVel"]);
    joint["DeRatedVel"] = Json::Value(joint["ReducedVel"]);
    joint["RatedRotSpeed"] = Json::Value(joint["MaxRotSpeed"]);
    joint["RatedDeRotSpeed"] = Json::Value(joint["MaxDeRotSpeed"]);
    setQuotient(joint["MaxAcc"], joint["MaxAcc"].asDouble(), joint["MaxVel"].asDouble(), 1.0);
    setQuotient(joint["MaxDecel"], joint["MaxDecel"].asDouble(), joint["ReducedVel"].asDouble(), -1.0);
    joint["MaxRotSpeed"] = 1.0;
    joint["MaxDeRotSpeed"] = -1.0;
    removeMembers(joint, {"ReducedVel", "MaxVel"});
}

void convertDecareSpeeds(Json::Value& decare)
{
    setQuotient(decare["MaxAcc"], decare["MaxAcc"].asDouble(), decare["MaxVel"].asDouble(), 1.0);
    setQuotient(decare["MaxDec"], decare["MaxDec"].asDouble(), decare["MaxVel"].asDouble(), 1.0);
}

void replaceByDecimalText(Json::Value& value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value.asInt());
    value = text;
}

void scaleThirdSCARAJoint(Json::Value& value) { value = value.asDouble() / 360.0 * 20.0; }

void negate(Json::Value& value) { value = -value.asDouble(); }

// Copies the robot document's frames (member key) into the frame file and removes them from
// the robot document only once the frame file holds them.
void moveFrames(Json::Value& doc, const std::string& framePath, jsonutil::JsonFileCreator create, const char* key)
{
    if (upgradeTrialRun()) return;
    if (access(framePath.c_str(), F_OK) != 0) create(framePath.c_str());
    Json::Value frames;
    if (jsonutil::readJsonFile(framePath.c_str(), frames) == -1 || !frames.isObject()) {
        log_w("startup", "坐标系文件<%s>无法读取,%s保留在机器人模型文件中", framePath.c_str(), key);
        return;
    }
    // Without frames in the robot document the frame file keeps its own.
    if (!doc.isMember(key)) return;
    frames[key] = doc[key];
    if (jsonutil::writeJsonFile(framePath.c_str(), frames) == -1) {
        log_w("startup", "坐标系文件<%s>写入失败,%s保留在机器人模型文件中", framePath.c_str(), key);
        return;
    }
    doc.removeMember(key);
}

void update_RobotModel_200_To_201(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.0.0", "2.0.1");
    Json::Value& limit = doc["speedLimit"];
    limit["bogusMaxVelPer"] = 100;
    limit["stepMaxJogSpeed"] = 30;
    limit["stepMaxDecareSpeed"] = 300;
}

void update_RobotModel_201_To_202(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.0.1", "2.0.2");
    Json::Value& sync = doc["SyncPositioner"];
    sync["totalAxisNum"] = 2;
    for (int j = 0; j < 2; ++j) {
        Json::Value& joint = sync["Joint"][j];
        const double range = j == 0 ? 70.0 : 350.0;
        const double vel = j == 0 ? 198.0 : 480.0;
        const double acc = j == 0 ? 420.0 : 900.0;
        setReals(joint, {{"PosSWLimit", range},
                         {"NegSWLimit", -range},
                         {"MaxVel", vel},
                         {"ReducedVel", -vel},
                         {"MaxRotSpeed", 4000.0},
                         {"MaxDeRotSpeed", -4000.0},
                         {"MaxAcc", acc},
                         {"MaxDecel", -acc},
                         {"ReducRatio", 10.0},
                         {"Direction", 1.0},
                         {"EncoderResolution", 17.0}});
        joint["AxisNum"] = j + 1;
        sync["SingleTurn"][j] = 0;
    }
    setReals(sync["Decare"], {{"MaxVel", 1000.0}, {"MaxAcc", 3000.0}});
    for (int j = 0; j < 2; ++j) {
        Json::Value& jog = sync["Jog"]["Joint"][j];
        setReals(jog, {{"MaxSpeed", 40.0}, {"MaxAcc", 800.0}});
        jog["AxisNum"] = j + 1;
    }
    setReals(sync["Jog"]["Rect"], {{"MaxSpeed", 200.0}, {"MaxAcc", 3000.0}});
    Json::Value& coord = doc["SyncPositionerCoord"];
    for (int k = 0; k < 4; ++k) {
        Json::Value& record = coord["data"][k];
        record["note"] = "";
        for (const char* key : {"Calibration_T1", "Calibration_T2", "P1", "P2", "P3", "P4", "P5"})
            fillElements(record[key], 6, 0);
    }
    coord["data"][0]["note"] = FIXED_NOTE;
    coord["curSyncPositionerCoordNum"] = 1;
}

void update_RobotModel_202_To_203(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.0.2", "2.0.3");
    doc["interpolationMethod"] = 0;
    doc["Jog"]["Sensitivity"] = 0.001;
}

void update_RobotModel_203_To_204(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.0.3", "2.0.4");
    for (int k = 0; k < 4; ++k) {
        Json::Value& record = doc["SyncPositionerCoord"]["data"][k];
        removeMembers(record, {"Calibration_T1", "Calibration_T2", "P1", "P2", "P3", "P4", "P5"});
        for (int r = 0; r < 2; ++r) fillElements(record["resultArray"][r], 6, 0);
        for (int p = 0; p < 5; ++p) fillElements(record["pointArray"][p], 6, 0);
    }
    Json::Value& sync = doc["SyncPositioner"];
    sync["totalAxisNum"] = 0;
    Json::Value& joint = sync["Joint"][2];
    setReals(joint, {{"PosSWLimit", 1.0},
                     {"NegSWLimit", -1.0},
                     {"MaxVel", 1.0},
                     {"ReducedVel", -1.0},
                     {"MaxRotSpeed", 6.0},
                     {"MaxDeRotSpeed", -6.0},
                     {"MaxAcc", 1.0},
                     {"MaxDecel", -1.0},
                     {"ReducRatio", 1.0},
                     {"Direction", 1.0},
                     {"EncoderResolution", 17.0}});
    joint["AxisNum"] = 3;
    sync["SingleTurn"][2] = 0;
    Json::Value& jog = sync["Jog"]["Joint"][2];
    setReals(jog, {{"MaxSpeed", 40.0}, {"MaxAcc", 800.0}});
    jog["AxisNum"] = 3;
}

void update_RobotModel_204_To_205(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.0.4", "2.0.5");
    Json::Value& welding = doc["CylinderIntersectWelding"];
    for (int k = 0; k < 4; ++k) {
        Json::Value& record = welding["data"][k];
        record["note"] = "";
        fillElements(record["WorkPieceCoord"], 6, 0);
        for (int p = 0; p < 6; ++p) fillElements(record["pointArray"][p], 6, 0);
        setInts(record["CylinderIntersectLineParam"], {"R", "r", "e", "alpha"}, 0);
    }
    welding["data"][0]["note"] = FIXED_NOTE;
    welding["curWorkPieceNum"] = 1;
}

void update_RobotModel_205_To_206(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.0.5", "2.0.6");
    setInts(doc["Link&CoupleCoe"]["CoupleCoe"],
            {"Couple_Coe_1_2", "Couple_Coe_2_3", "Couple_Coe_3_2", "Couple_Coe_3_4"}, 0);
}

void update_RobotModel_206_To_207(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.0.6", "2.0.7");
    zeroCalibration(doc["CalibrationWith20Points"], 20, 6, {{"dTheta", 6}, {"toolOffset", 6}});
}

void update_RobotModel_207_To_208(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.0.7", "2.0.8");
    doc["absolutePosResolution"] = 0.01;
}

void update_RobotModel_208_To_209(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.0.8", "2.0.9");
    if (!isRobotType(doc, {"R_SCARA"})) return;
    Json::Value& couple = doc["Link&CoupleCoe"]["CoupleCoe"];
    couple["Couple_Coe_2_3"] = Json::Value(couple["Couple_Coe_4_6"]);
    couple["Couple_Coe_3_4"] = Json::Value(couple["Couple_Coe_5_6"]);
}

void update_RobotModel_209_To_210(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.0.9", "2.1.0");
    for (int k = 0; k < 4; ++k) {
        Json::Value& record = doc["CylinderIntersectWelding"]["data"][k];
        setInts(record, {"startAngle", "totalAngle"}, 0);
        Json::Value& gun = record["WeldingGunParam"];
        setInts(gun, {"alpha", "beta", "gama"}, 0);
        fillElements(gun["pos_hf_hq"], 3, 0);
        record["withSyncPosFlag"] = 0;
    }
}

void update_RobotModel_210_To_211(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.1.0", "2.1.1");
    const int axes = axisCount(doc);
    for (int i = 0; i < axes; ++i) convertJointSpeeds(doc["Joint"][i]);
    for (int j = 0; j < OLD_SYNC_AXES; ++j) convertJointSpeeds(doc["SyncPositioner"]["Joint"][j]);
    convertDecareSpeeds(doc["Decare"]);
    convertDecareSpeeds(doc["SyncPositioner"]["Decare"]);
}

void update_RobotModel_211_To_212(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.1.1", "2.1.2");
    Json::Value& nep = doc["NEP"];
    fillElements(nep["CollisionThreshold"], 6, 1300);
    nep["collisionDetectionFlag"] = false;
    nep["dragTeachFlag"] = false;
}

void update_RobotModel_212_To_213(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.1.2", "2.1.3");
    doc["Link&CoupleCoe"]["upsideDown"] = false;
}

void update_RobotModel_213_To_214(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.1.3", "2.1.4");
    const int axes = axisCount(doc);
    for (int i = 0; i < axes; ++i) doc["Joint"][i]["AxisDirection"] = 1;
    for (int j = 0; j < OLD_SYNC_AXES; ++j) doc["SyncPositioner"]["Joint"][j]["AxisDirection"] = 1;
}

void update_RobotModel_214_To_215(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.1.4", "2.1.5");
    doc["Range"]["interferRange"] = interferenceZone();
}

void update_RobotModel_215_To_216(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.1.5", "2.1.6");
    doc["remoteDefaultSpeed"] = 15;
}

void update_RobotModel_216_To_217(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.1.6", "2.1.7");
    doc["encoderUndervoltage"] = false;
}

void update_RobotModel_217_To_218(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.1.7", "2.1.8");
    Json::Value& selfStart = doc["selfStart"];
    selfStart["enable"] = false;
    selfStart["runCount"] = 1;
    selfStart["speed"] = 15;
    selfStart["jobname"] = "";
}

void update_RobotModel_218_To_219(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.1.8", "2.1.9");
    zeroCalibration(doc["CalibrationWith4Points"], 4, 4, {{"length", 2}, {"dtheta", 2}});
}

void update_RobotModel_219_To_220(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.1.9", "2.2.0");
    doc["runDelayTime"] = 500;
}

void update_RobotModel_220_To_221(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.2.0", "2.2.1");
    for (int k = 0; k < 5; ++k) doc["SyncPositionerCoord"]["data"][k]["calibrateResult"] = false;
}

void update_RobotModel_221_To_222(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.2.1", "2.2.2");
    fillElements(doc["Dynamic"]["param"], 10, 0);
    doc["switch"] = false;
    doc["Iden_secend"] = false;
    doc["restrart_switch"] = false;
    fillElements(doc["Colli_Detec"]["param"], 6, 50);
    fillElements(doc["Torq_diff"]["param"], 6, 60);
    doc["drag_switch"] = false;
}

void update_RobotModel_222_To_223(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.2.2", "2.2.3");
    Json::Value& shafts = doc["drivenShaft"];
    for (int i = 0; i < 6; ++i) setDrivenShaftDefaults(shafts["robotAxis"][i][0]);
    for (int j = 0; j < OLD_SYNC_AXES; ++j) setDrivenShaftDefaults(shafts["syncAxis"][j][0]);
}

void update_RobotModel_223_To_224(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.2.3", "2.2.4");
    Json::Value& dynamic = doc["Dynamic"];
    dynamic.removeMember("param");
    const int axes = axisCount(doc);
    for (int i = 0; i < axes; ++i) fillElements(dynamic["param"]["joint"][i], 12, 0);
    dynamic["switch"] = false;
    dynamic["Iden_secend"] = false;
    dynamic["restrart_switch"] = false;
    fillElements(dynamic["Colli_Detec"], 6, 50);
    fillElements(dynamic["Torq_diff"], 6, 60);
    dynamic["drag_switch"] = false;
}

void update_RobotModel_224_To_225(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.2.4", "2.2.5");
    doc["stopTime"] = 240;
}

void update_RobotModel_225_To_226(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.2.5", "2.2.6");
    doc["positionTrackingError"] = 50000;
}

void update_RobotModel_226_To_227(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.2.6", "2.2.7");
    Json::Value& range = doc["Range"];
    const Json::Value old = range["interferRange"];
    range.removeMember("interferRange");
    for (int z = 0; z < 9; ++z) range["interferRange"][z] = interferenceZone();
    range["interferRange"][0] = old;
}

void update_RobotModel_227_To_228(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.2.7", "2.2.8");
    doc.removeMember("positionTrackingError");
    const int axes = axisCount(doc);
    fillElements(doc["dynamicTrackingError"], axes, DEFAULT_TRACKING_ERROR);
    fillElements(doc["staticTrackingError"], axes, DEFAULT_TRACKING_ERROR);
    fillElements(doc["dynamicTrackingErrorSync"], OLD_SYNC_AXES, DEFAULT_TRACKING_ERROR);
    fillElements(doc["staticTrackingErrorSync"], OLD_SYNC_AXES, DEFAULT_TRACKING_ERROR);
}

void update_RobotModel_228_To_229(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.2.8", "2.2.9");
    doc["Dynamic"]["torq_feedback"] = false;
    fillElements(doc["Dynamic"]["beta"], 48, 0);
}

void update_RobotModel_229_To_230(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.2.9", "2.3.0");
    const int axes = axisCount(doc);
    for (int i = 0; i < axes; ++i) {
        doc["SingleTurnValue"][i] =
            encoderCount(doc["SingleTurn"][i].asDouble(), doc["Joint"][i]["EncoderResolution"].asInt());
        setSingleTurnValues(doc["drivenShaft"]["robotAxis"][i]);
    }
    Json::Value& sync = doc["SyncPositioner"];
    for (int j = 0; j < OLD_SYNC_AXES; ++j) {
        sync["SingleTurnValue"][j] =
            encoderCount(sync["SingleTurn"][j].asDouble(), sync["Joint"][j]["EncoderResolution"].asInt());
        setSingleTurnValues(doc["drivenShaft"]["syncAxis"][j]);
    }
}

void update_RobotModel_230_To_231(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.3.0", "2.3.1");
    Json::Value& brake = doc["brakeAvoidCrushed"];
    brake["enable"] = false;
    setInts(brake, {"enableDelay", "brakeOnDelay", "brakeOffDelay"}, 0);
    const int axes = axisCount(doc);
    for (int i = 0; i < axes; ++i) {
        brake["EncodeNum"][i] = 1;
        brake["moterEncodeResolution"][i] = 0;
        brake["brakeType"][i] = 2;
        for (const char* key : {"distance", "checkDistance", "checkTorq", "staticTorq", "staticPos"}) brake[key][i] = 0;
    }
}

void update_RobotModel_231_To_232(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.3.1", "2.3.2");
    Json::Value& overflow = doc["encodeOverflow"];
    for (int i = 0; i < 6; ++i) setOverflowDefaults(overflow["robotAxis"][i][0]);
    for (int j = 0; j < OLD_SYNC_AXES; ++j) setOverflowDefaults(overflow["syncAxis"][j][0]);
}

void update_RobotModel_232_To_233(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.3.2", "2.3.3");
    const int axes = axisCount(doc);
    for (int i = 0; i < axes; ++i) doc["Joint"][i]["BackLash"] = 0.0;
    for (int j = 0; j < OLD_SYNC_AXES; ++j) doc["SyncPositioner"]["Joint"][j]["BackLash"] = 0.0;
}

void update_RobotModel_233_To_234(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.3.3", "2.3.4");
    if (!isRobotType(doc, {"R_SCARA", "R_SCARA_THREEAXIS"})) return;
    Json::Value& link = doc["Link&CoupleCoe"];
    link["Link"][0]["d"] = 0;
    link["pitch"] = UNSET_RATIO;
    Json::Value& joint = doc["Joint"][2];
    for (const char* key : {"PosSWLimit", "NegSWLimit", "RatedVel", "DeRatedVel"}) scaleThirdSCARAJoint(joint[key]);
    Json::Value& jog = doc["Jog"]["Joint"][2];
    scaleThirdSCARAJoint(jog["MaxSpeed"]);
    scaleThirdSCARAJoint(jog["MaxAcc"]);
}

void update_RobotModel_234_To_235(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.3.4", "2.3.5");
    if (!isRobotType(doc, {"R_SCARA", "R_SCARA_THREEAXIS"})) return;
    Json::Value& link = doc["Link&CoupleCoe"];
    link["Link"][0]["d"] = 0;
    link["Link"][1]["alpha"] = 0;
    link["Link"][2]["alpha"] = 180;
    negate(link["CoupleCoe"]["Couple_Coe_3_4"]);
}

// Moves the elements of one old shaft list into group 0 with their group and axis numbers.
void regroupShafts(Json::Value& oldShafts, Json::Value& groups, int axis)
{
    for (Json::ArrayIndex n = 0; n < oldShafts.size(); ++n) {
        Json::Value& shaft = groups[0][axis][n];
        shaft = oldShafts[n];
        setSyncMembers(shaft, 0, axis);
    }
}

void update_RobotModel_235_To_236(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.3.5", "2.3.6");
    Json::Value& sync = doc["SyncPositioner"];
    Json::Value& shafts = doc["drivenShaft"];
    Json::Value& overflow = doc["encodeOverflow"];
    Json::Value oldJoint = sync["Joint"];
    Json::Value oldSingleTurn = sync["SingleTurn"];
    Json::Value oldSingleTurnValue = sync["SingleTurnValue"];
    Json::Value oldJog = sync["Jog"];
    Json::Value oldShafts = shafts["syncAxis"];
    Json::Value oldDynamicError = doc["dynamicTrackingErrorSync"];
    Json::Value oldStaticError = doc["staticTrackingErrorSync"];
    Json::Value oldOverflow = overflow["syncAxis"];
    removeMembers(sync, {"Joint", "SingleTurn", "SingleTurnValue", "Jog"});
    shafts.removeMember("syncAxis");
    removeMembers(doc, {"dynamicTrackingErrorSync", "staticTrackingErrorSync"});
    overflow.removeMember("syncAxis");

    for (int a = 0; a < SYNC_GROUP_AXES; ++a) {
        Json::Value& joint = sync["Joint"][0][a];
        joint = oldJoint[a];
        joint.removeMember("AxisNum");
        setSyncMembers(joint, 0, a);
        sync["SingleTurn"][0][a] = oldSingleTurn[a];
        sync["SingleTurnValue"][0][a] = oldSingleTurnValue[a];
        sync["Jog"]["Joint"][0][a] = oldJog["Joint"][a];
        regroupShafts(oldShafts[a], shafts["syncAxis"], a);
        doc["dynamicTrackingErrorSync"][0][a] = oldDynamicError[a];
        doc["staticTrackingErrorSync"][0][a] = oldStaticError[a];
        regroupShafts(oldOverflow[a], overflow["syncAxis"], a);
    }
    for (int g = 1; g < step::SYNC_GROUPS; ++g) {
        for (int a = 0; a < SYNC_GROUP_AXES; ++a) {
            Json::Value& joint = sync["Joint"][g][a];
            setReals(joint, {{"PosSWLimit", 1.0},
                             {"NegSWLimit", -1.0},
                             {"RatedRotSpeed", 6.0},
                             {"RatedDeRotSpeed", -6.0},
                             {"RatedVel", 1.0},
                             {"DeRatedVel", -1.0},
                             {"MaxRotSpeed", 1.0},
                             {"MaxDeRotSpeed", -1.0},
                             {"MaxAcc", 1.0},
                             {"MaxDecel", -1.0},
                             {"ReducRatio", 1.0},
                             {"Direction", 1.0},
                             {"EncoderResolution", 17.0},
                             {"BackLash", 0.0}});
            setSyncMembers(joint, g, a);
            joint["AxisDirection"] = 1;
            sync["SingleTurn"][g][a] = 0;
            sync["SingleTurnValue"][g][a] = 0;
            setReals(sync["Jog"]["Joint"][g][a], {{"MaxSpeed", 40.0}, {"MaxAcc", 800.0}});
            Json::Value& shaft = shafts["syncAxis"][g][a][0];
            setDrivenShaftDefaults(shaft);
            shaft["SingleTurnValue"] = 0;
            setSyncMembers(shaft, g, a);
            doc["dynamicTrackingErrorSync"][g][a] = DEFAULT_TRACKING_ERROR;
            doc["staticTrackingErrorSync"][g][a] = DEFAULT_TRACKING_ERROR;
            Json::Value& record = overflow["syncAxis"][g][a][0];
            setOverflowDefaults(record);
            setSyncMembers(record, g, a);
        }
    }
    Json::Value& coord = doc["SyncPositionerCoord"];
    coord["track"]["calibrateResult"] = false;
    coord["track"]["conversionRatio"] = UNSET_RATIO;
    const int syncAxes = sync["totalAxisNum"].asInt();
    sync["syncGroupSum"] = syncAxes > 0 ? 1 : 0;
    sync["syncType"][0] = syncAxes;
    sync["syncType"][1] = 0;
    sync["syncType"][2] = 0;
    coord["curSyncPositionerCoordNum"] = syncAxes > 0 && coord["data"][1]["calibrateResult"].asBool() ? 1 : 0;
}

void update_RobotModel_236_To_237(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.3.6", "2.3.7");
    const int slot = upgradeSlot();
    if (slot < 1 || slot > MAX_ROBOT_NUM) {
        log_w("startup", "机器人模型文件<%s>没有机器人编号,坐标系保留在文件中", path.c_str());
        return;
    }
    const std::string letter(1, static_cast<char>('A' + slot - 1));
    moveFrames(doc, "config/userFrame_" + letter + ".json", createUsrFrameFile, "User");
    moveFrames(doc, "config/toolFrame_" + letter + ".json", createToolFrameFile, "Tool");
}

void update_RobotModel_237_To_238(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.3.7", "2.3.8");
    Json::Value& track = doc["SyncPositionerCoord"]["track"];
    track["xConversionRatio"] = UNSET_RATIO;
    track["yConversionRatio"] = Json::Value(track["conversionRatio"]);
    track["zConversionRatio"] = UNSET_RATIO;
    track.removeMember("conversionRatio");
}

void update_RobotModel_238_To_239(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.3.8", "2.3.9");
    doc.removeMember("encoderUndervoltage");
    fillElements(doc["encoderUndervoltage"], axisCount(doc), false);
    Json::Value& sync = doc["SyncPositioner"];
    fillElements(sync["encoderUndervoltageSync"], clampCount(sync["totalAxisNum"], MAX_SYNC_AXES), false);
}

void update_RobotModel_239_To_240(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.3.9", "2.4.0");
    doc["globalPthread"]["jobname"] = "";
}

void update_RobotModel_240_To_241(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.4.0", "2.4.1");
    Json::Value& overflow = doc["encodeOverflow"];
    const int axes = axisCount(doc);
    for (int i = 0; i < axes; ++i) {
        Json::Value& record = overflow["robotAxis"][i][0];
        replaceByDecimalText(record["encoderValueMax"]);
        replaceByDecimalText(record["encoderValueMin"]);
    }
    for (int g = 0; g < step::SYNC_GROUPS; ++g) {
        for (int a = 0; a < SYNC_GROUP_AXES; ++a) {
            Json::Value& record = overflow["syncAxis"][g][a][0];
            replaceByDecimalText(record["encoderValueMax"]);
            replaceByDecimalText(record["encoderValueMin"]);
        }
    }
}

void update_RobotModel_241_To_242(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.4.1", "2.4.2");
    doc["mainProgram"]["jobName"] = "";
    if (isRobotType(doc, {"R_SCARA", "R_SCARA_1"})) negate(doc["Link&CoupleCoe"]["Link"][3]["d"]);
}

void update_RobotModel_242_To_243(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.4.2", "2.4.3");
    doc["CalibrationWith20Points"]["result"] = false;
}

void update_RobotModel_243_To_244(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.4.3", "2.4.4");
    Json::Value& dynamic = doc["Dynamic"];
    removeMembers(dynamic, {"Torq_diff", "drag_switch"});
    dynamic["DecareLimit"] = 2.5;
    dynamic["JointVelLimit"] = 100;
    fillElements(dynamic["frictionOffset"], 6, 0);
    dynamic["SamplingInterval"] = 0.03;
    dynamic["MaxSamplingNum"] = 300;
    setInts(doc, {"dragIOPort", "dragIOValue", "drag_mode"}, 0);
    setInts(dynamic,
            {"axis1_para1", "axis1_para2", "axis2_para1", "axis2_para2", "axis2_para3", "axis3_para1", "axis3_para2",
             "axis4_para1", "axis4_para2", "axis5_para1", "axis5_para2", "axis6_para1", "axis6_para2"},
            0);
    fillElements(dynamic["torq_f"], 12, 0);
    dynamic["alreadyIden"] = false;
}

void update_RobotModel_244_To_245(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.4.4", "2.4.5");
    doc["Dynamic"]["dragMode"] = 0;
}

void update_RobotModel_245_To_246(const std::string& path, Json::Value& doc)
{
    ROBOT_STEP("2.4.5", "2.4.6");
    doc["eulerAngle"] = "XYZ";
}

#undef ROBOT_STEP

}  // namespace

int upgradeSlot() { return g_upgradeSlot; }

ScopedUpgradeSlot::ScopedUpgradeSlot(int slot) : m_previous(g_upgradeSlot) { g_upgradeSlot = slot; }

ScopedUpgradeSlot::~ScopedUpgradeSlot() { g_upgradeSlot = m_previous; }

void addRobotChains(std::map<std::string, UpgradeChain>& table)
{
    table["RobotModel"] = {
        {"2.0.0", update_RobotModel_200_To_201}, {"2.0.1", update_RobotModel_201_To_202},
        {"2.0.2", update_RobotModel_202_To_203}, {"2.0.3", update_RobotModel_203_To_204},
        {"2.0.4", update_RobotModel_204_To_205}, {"2.0.5", update_RobotModel_205_To_206},
        {"2.0.6", update_RobotModel_206_To_207}, {"2.0.7", update_RobotModel_207_To_208},
        {"2.0.8", update_RobotModel_208_To_209}, {"2.0.9", update_RobotModel_209_To_210},
        {"2.1.0", update_RobotModel_210_To_211}, {"2.1.1", update_RobotModel_211_To_212},
        {"2.1.2", update_RobotModel_212_To_213}, {"2.1.3", update_RobotModel_213_To_214},
        {"2.1.4", update_RobotModel_214_To_215}, {"2.1.5", update_RobotModel_215_To_216},
        {"2.1.6", update_RobotModel_216_To_217}, {"2.1.7", update_RobotModel_217_To_218},
        {"2.1.8", update_RobotModel_218_To_219}, {"2.1.9", update_RobotModel_219_To_220},
        {"2.2.0", update_RobotModel_220_To_221}, {"2.2.1", update_RobotModel_221_To_222},
        {"2.2.2", update_RobotModel_222_To_223}, {"2.2.3", update_RobotModel_223_To_224},
        {"2.2.4", update_RobotModel_224_To_225}, {"2.2.5", update_RobotModel_225_To_226},
        {"2.2.6", update_RobotModel_226_To_227}, {"2.2.7", update_RobotModel_227_To_228},
        {"2.2.8", update_RobotModel_228_To_229}, {"2.2.9", update_RobotModel_229_To_230},
        {"2.3.0", update_RobotModel_230_To_231}, {"2.3.1", update_RobotModel_231_To_232},
        {"2.3.2", update_RobotModel_232_To_233}, {"2.3.3", update_RobotModel_233_To_234},
        {"2.3.4", update_RobotModel_234_To_235}, {"2.3.5", update_RobotModel_235_To_236},
        {"2.3.6", update_RobotModel_236_To_237}, {"2.3.7", update_RobotModel_237_To_238},
        {"2.3.8", update_RobotModel_238_To_239}, {"2.3.9", update_RobotModel_239_To_240},
        {"2.4.0", update_RobotModel_240_To_241}, {"2.4.1", update_RobotModel_241_To_242},
        {"2.4.2", update_RobotModel_242_To_243}, {"2.4.3", update_RobotModel_243_To_244},
        {"2.4.4", update_RobotModel_244_To_245}, {"2.4.5", update_RobotModel_245_To_246},
    };
}
