/*
 * Builds the default JSON of a robot's model file and writes it to disk. createRobotModelContent
 * looks up the type's row, replaces the whole value with a fresh header and lets the write helpers
 * add one section after another; create_Robot_ModelFile finds the type through the letter in the
 * path and saves the result. The group helpers are shared with createSyncPositionerParm, so a new
 * file and a group reset give equal slots. They rely on jsoncpp creating missing members on access
 * and so work on an empty value as well as a loaded one. Some steps overwrite what earlier ones
 * wrote, so their order matters.
 */
#include "robot/robot_model_file.h"

#include <json/value.h>

#include <cstring>

#include "foundation/catalogue/device_catalogue.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "robot/link_params.h"

// getRobotPara reads coefficient i through coupleKeys[i], so reordering the names would swap
// coefficients without an error.
const char* const coupleKeys[7] = {"Couple_Coe_1_2", "Couple_Coe_2_3", "Couple_Coe_3_2", "Couple_Coe_3_4",
                                   "Couple_Coe_4_5", "Couple_Coe_4_6", "Couple_Coe_5_6"};

namespace {

// Goes into entry 0 of the coordinate and work piece lists, which marks that entry as the fixed
// one.
constexpr const char* FIXED_NOTE = "This cannot be modified.";
constexpr int TRACKING_ERROR_LIMIT = 5000000;

// The value is a double, so even Direction and EncoderResolution enter the joint entries as JSON
// reals.
struct JointDefault {
    const char* key;
    double value;
};

// One table for every robot axis and every external axis.
const JointDefault jointDefaults[] = {
    {"PosSWLimit", 1.0},         {"NegSWLimit", -1.0},    {"RatedRotSpeed", 6.0},
    {"RatedDeRotSpeed", -6.0},   {"RatedVel", 1.0},       {"DeRatedVel", -1.0},
    {"MaxRotSpeed", 1.0},        {"MaxDeRotSpeed", -1.0}, {"MaxAcc", 1.0},
    {"MaxDecel", -1.0},          {"ReducRatio", 1.0},     {"Direction", 1.0},
    {"EncoderResolution", 17.0}, {"BackLash", 0.0},
};

// Overwrites just the keys of the table; other members already in the joint entry survive, which
// matters when a loaded file is reset.
void setJointReals(Json::Value& joint)
{
    for (const JointDefault& d : jointDefaults) joint[d.key] = d.value;
}

// Returned by value so that writeSyncDrivenShaft can add its group and axis numbers, while a robot
// axis stores the entry as it is.
Json::Value drivenShaftEntry()
{
    Json::Value e;
    e["direction"] = 1;
    e["EncoderResolution"] = 17;
    e["ReducRatio"] = 1;
    e["SingleTurn"] = 0;
    e["SingleTurnValue"] = 0;
    return e;
}

Json::Value encodeOverflowEntry()
{
    Json::Value e;
    e["enable"] = 0;
    // The two bounds are JSON strings, not numbers; a reader has to convert them.
    e["encoderValueMax"] = "0";
    e["encoderValueMin"] = "0";
    e["targetOverflowCount"] = 0;
    e["actualOverflowCount"] = 0;
    return e;
}

Json::Value zeroRows(int rows, int columns)
{
    // Starting from an array value makes zero rows come out as an empty array instead of null.
    // zeroRows(2, 6) gives two rows of six zeros.
    Json::Value out(Json::arrayValue);
    for (int r = 0; r < rows; ++r) out[r] = jsonutil::jsonFilledArray(columns, 0);
    return out;
}

// Adds the six bounds to whatever members the box brings along, so an interference zone keeps its
// port, value and enable.
Json::Value rangeBox(Json::Value box)
{
    for (const char* key : {"maxX", "maxY", "maxZ", "minX", "minY", "minZ"}) box[key] = "";
    return box;
}

// The group-g slots that a new file and createSyncPositionerParm share.
void writeSyncGroupSlots(int g, Json::Value& root)
{
    Json::Value& sync = root["SyncPositioner"];
    for (int j = 0; j < SYNC_GROUP_AXES; ++j) {
        Json::Value& joint = sync["Joint"][g][j];
        setJointReals(joint);
        // Indexes count from 0 but the numbers stored in the file count from 1: g = 0, j = 1 is
        // written as group 1, axis 2.
        joint["syncGroupNum"] = g + 1;
        joint["syncAxisNum"] = j + 1;
        joint["AxisDirection"] = 1;
        sync["SingleTurn"][g][j] = 0;
        sync["SingleTurnValue"][g][j] = 0;
        sync["Jog"]["Joint"][g][j]["MaxSpeed"] = 40.0;
        sync["Jog"]["Joint"][g][j]["MaxAcc"] = 800.0;
    }
}

void writeSyncDrivenShaft(int g, int j, Json::Value& root)
{
    Json::Value e = drivenShaftEntry();
    e["syncGroupNum"] = g + 1;
    e["syncAxisNum"] = j + 1;
    // Replaces element 0 as a whole, including members it may have gained since.
    root["drivenShaft"]["syncAxis"][g][j][0] = e;
}

// Entry k belongs to group k - 1, because entry 0 is the fixed one; callers with a group index
// pass g + 1.
void writeSyncCoord(int k, Json::Value& root)
{
    Json::Value& data = root["SyncPositionerCoord"]["data"][k];
    data["note"] = "";
    data["calibrateResult"] = false;
    data["resultArray"] = zeroRows(2, 6);
    data["pointArray"] = zeroRows(5, 6);
}

void writeSyncTrackingErrors(int g, int j, Json::Value& root)
{
    root["dynamicTrackingErrorSync"][g][j] = TRACKING_ERROR_LIMIT;
    root["staticTrackingErrorSync"][g][j] = TRACKING_ERROR_LIMIT;
}

void writeSyncOverflow(int g, int j, Json::Value& root)
{
    Json::Value e = encodeOverflowEntry();
    e["syncGroupNum"] = g + 1;
    e["syncAxisNum"] = j + 1;
    root["encodeOverflow"]["syncAxis"][g][j][0] = e;
}

// getRobotPara takes a ratio above 9998 as a track that is not set, so 9999 keeps the parameters
// from being ready until real ratios are stored. The track record is not tied to a group, so
// createSyncPositionerParm leaves it as it is.
void resetTrack(Json::Value& root)
{
    Json::Value& track = root["SyncPositionerCoord"]["track"];
    track["calibrateResult"] = false;
    track["xConversionRatio"] = 9999;
    track["yConversionRatio"] = 9999;
    track["zConversionRatio"] = 9999;
}

void writeRobotArm(int n, Json::Value& root)
{
    root["interpolationMethod"] = 0;
    root["absolutePosResolution"] = 0.01;
    root["remoteDefaultSpeed"] = 15;
    root["runDelayTime"] = 500;
    root["stopTime"] = 240;
    root["eulerAngle"] = "XYZ";
    // The per-axis arrays get exactly n entries; with n = 0 none of them is created.
    for (int i = 0; i < n; ++i) {
        root["encoderUndervoltage"][i] = false;
        Json::Value& joint = root["Joint"][i];
        setJointReals(joint);
        joint["AxisNum"] = i + 1;
        joint["AxisDirection"] = 1;
        root["SingleTurn"][i] = 0;
        root["SingleTurnValue"][i] = 0;
        root["drivenShaft"]["robotAxis"][i][0] = drivenShaftEntry();
    }
}

void writeLimits(int n, Json::Value& root)
{
    Json::Value& decare = root["Decare"];
    decare["MaxVel"] = 1000.0;
    decare["MaxAcc"] = 3.0;
    // Decelerations are stored as negative numbers, as in the joint defaults.
    decare["MaxDec"] = -3.0;
    decare["MaxJerk"] = 10000.0;
    Json::Value& jog = root["Jog"];
    for (int i = 0; i < n; ++i) {
        jog["Joint"][i]["MaxSpeed"] = 40.0;
        jog["Joint"][i]["MaxAcc"] = 800.0;
        jog["Joint"][i]["AxisNum"] = i + 1;
    }
    jog["Rect"]["MaxSpeed"] = 200.0;
    jog["Rect"]["MaxAcc"] = 3000.0;
    jog["Sensitivity"] = 0.001;
    root["Range"]["robotRange"] = rangeBox(Json::Value(Json::objectValue));
    for (int z = 0; z < 9; ++z) {
        Json::Value zone;
        zone["port"] = 0;
        zone["value"] = 1;
        zone["enable"] = false;
        root["Range"]["interferRange"][z] = rangeBox(zone);
    }
    root["speedLimit"]["bogusMaxVelPer"] = 100;
    root["speedLimit"]["stepMaxJogSpeed"] = 30;
    root["speedLimit"]["stepMaxDecareSpeed"] = 300;
}

void writeExternalAxes(Json::Value& root)
{
    // This reference stays valid while the helpers add members to root, because jsoncpp keeps
    // object members in a std::map. Assigning to root itself would break it.
    Json::Value& sync = root["SyncPositioner"];
    sync["totalAxisNum"] = 0;
    sync["syncGroupSum"] = 0;
    for (int g = 0; g < SYNC_GROUP_NUM; ++g) sync["syncType"][g] = 0;
    for (int g = 0; g < SYNC_GROUP_NUM; ++g) writeSyncGroupSlots(g, root);
    sync["Decare"]["MaxVel"] = 1000.0;
    sync["Decare"]["MaxAcc"] = 3.0;
    sync["Jog"]["Rect"]["MaxSpeed"] = 200.0;
    sync["Jog"]["Rect"]["MaxAcc"] = 3000.0;
    for (int g = 0; g < SYNC_GROUP_NUM; ++g)
        for (int j = 0; j < SYNC_GROUP_AXES; ++j) writeSyncDrivenShaft(g, j, root);
    // Runs to SYNC_GROUP_NUM inclusive: three groups need four entries, the fixed one and one per
    // group.
    for (int k = 0; k <= SYNC_GROUP_NUM; ++k) writeSyncCoord(k, root);
    // Has to follow the loop, which writes an empty note into every entry.
    root["SyncPositionerCoord"]["data"][0]["note"] = FIXED_NOTE;
    root["SyncPositionerCoord"]["curSyncPositionerCoordNum"] = 0;
    resetTrack(root);
}

// Most arrays here have a fixed length whatever the robot type; n sizes just the rows of
// "Dynamic"."param"."joint".
void writeProcesses(int n, Json::Value& root)
{
    Json::Value& cyl = root["CylinderIntersectWelding"];
    for (int k = 0; k < 4; ++k) {
        Json::Value& d = cyl["data"][k];
        d["note"] = "";
        d["WorkPieceCoord"] = jsonutil::jsonFilledArray(6, 0);
        d["pointArray"] = zeroRows(6, 6);
        for (const char* key : {"R", "r", "e", "alpha"}) d["CylinderIntersectLineParam"][key] = 0;
        d["startAngle"] = 0;
        d["totalAngle"] = 0;
        for (const char* key : {"alpha", "beta", "gama"}) d["WeldingGunParam"][key] = 0;
        d["WeldingGunParam"]["pos_hf_hq"] = jsonutil::jsonFilledArray(3, 0);
        d["withSyncPosFlag"] = 0;
    }
    // Set after the loop for the same reason as the coordinate note. The current number starts at
    // 1, the entry after the fixed one.
    cyl["data"][0]["note"] = FIXED_NOTE;
    cyl["curWorkPieceNum"] = 1;

    Json::Value& cal20 = root["CalibrationWith20Points"];
    cal20["data"] = zeroRows(20, 6);
    cal20["status"] = jsonutil::jsonFilledArray(20, 0);
    cal20["dTheta"] = jsonutil::jsonFilledArray(6, 0);
    cal20["toolOffset"] = jsonutil::jsonFilledArray(6, 0);
    cal20["result"] = false;

    root["NEP"]["CollisionThreshold"] = jsonutil::jsonFilledArray(6, 1300);
    root["NEP"]["collisionDetectionFlag"] = false;
    root["NEP"]["dragTeachFlag"] = false;

    root["selfStart"]["enable"] = false;
    root["selfStart"]["runCount"] = 1;
    root["selfStart"]["speed"] = 15;
    root["selfStart"]["jobname"] = "";
    root["globalPthread"]["jobname"] = "";
    root["mainProgram"]["jobName"] = "";

    Json::Value& cal4 = root["CalibrationWith4Points"];
    cal4["data"] = zeroRows(4, 4);
    cal4["status"] = jsonutil::jsonFilledArray(4, 0);
    cal4["length"] = jsonutil::jsonFilledArray(2, 0);
    cal4["dtheta"] = jsonutil::jsonFilledArray(2, 0);

    root["drag_mode"] = 0;
    root["dragIOPort"] = 0;
    root["dragIOValue"] = 0;

    // The spellings below are keys of the file format. Changing one here alone would part new
    // files from existing ones and from the code that reads them.
    Json::Value& dyn = root["Dynamic"];
    dyn["switch"] = false;
    dyn["Iden_secend"] = false;
    dyn["restrart_switch"] = false;
    dyn["DecareLimit"] = 2.5;
    dyn["JointVelLimit"] = 100;
    dyn["dragMode"] = 0;
    dyn["Colli_Detec"] = jsonutil::jsonFilledArray(6, 50);
    dyn["frictionOffset"] = jsonutil::jsonFilledArray(6, 0);
    dyn["torq_feedback"] = false;
    dyn["SamplingInterval"] = 0.03;
    dyn["MaxSamplingNum"] = 300;
    for (const char* key :
         {"axis1_para1", "axis1_para2", "axis2_para1", "axis2_para2", "axis2_para3", "axis3_para1", "axis3_para2",
          "axis4_para1", "axis4_para2", "axis5_para1", "axis5_para2", "axis6_para1", "axis6_para2"})
        dyn[key] = 0;
    dyn["torq_f"] = jsonutil::jsonFilledArray(12, 0);
    dyn["alreadyIden"] = false;
    dyn["param"]["joint"] = zeroRows(n, 12);
    dyn["beta"] = jsonutil::jsonFilledArray(64, 0);
}

// The arrays hold six entries for every robot type. getRobotPara later picks brakeType by robot
// axis index.
void writeBrake(Json::Value& root)
{
    Json::Value& brake = root["brakeAvoidCrushed"];
    brake["enable"] = false;
    brake["enableDelay"] = 0;
    brake["brakeOnDelay"] = 0;
    brake["brakeOffDelay"] = 0;
    brake["EncodeNum"] = jsonutil::jsonFilledArray(6, 1);
    brake["moterEncodeResolution"] = jsonutil::jsonFilledArray(6, 0);
    brake["brakeType"] = jsonutil::jsonFilledArray(6, 2);
    for (const char* key : {"distance", "checkDistance", "checkTorq", "staticTorq", "staticPos"})
        brake[key] = jsonutil::jsonFilledArray(6, 0);
}

}  // namespace

int syncGroupAxisCount(int syncType)
{
    // Negative kinds count as no group. Below 3 the kind is itself the number of axes, so 2 gives
    // 2, while 3 and 7 both give 1.
    if (syncType <= 0) return 0;
    return syncType < 3 ? syncType : 1;
}

void createRobotModelContent(int robotType, Json::Value& root)
{
    const RobotTypeRow* row = robotTypeRow(robotType);
    // An unknown type gets the content of the null type. That row must exist in the catalogue,
    // since it is used without a further check.
    if (row == nullptr) row = robotTypeRow(ROBOT_TYPE_NULL);
    const int n = row->axisNum;

    // Replaces everything in root, so it has to come before the sections are written.
    root = jsonutil::configFileHeader(ROBOT_MODEL_FILE_VERSION);
    root["robotType"] = row->name;
    root["totalAxisNum"] = n;
    writeRobotArm(n, root);
    linkParamOps(row->type).createLinkParam(root);
    // After the family's rows, so these zeros stand whatever the family wrote.
    for (const char* key : coupleKeys) root["Link&CoupleCoe"]["CoupleCoe"][key] = 0;
    writeLimits(n, root);
    writeExternalAxes(root);
    writeProcesses(n, root);
    for (int i = 0; i < n; ++i) {
        root["dynamicTrackingError"][i] = TRACKING_ERROR_LIMIT;
        root["staticTrackingError"][i] = TRACKING_ERROR_LIMIT;
    }
    for (int g = 0; g < SYNC_GROUP_NUM; ++g)
        for (int j = 0; j < SYNC_GROUP_AXES; ++j) writeSyncTrackingErrors(g, j, root);
    writeBrake(root);
    for (int i = 0; i < n; ++i) root["encodeOverflow"]["robotAxis"][i][0] = encodeOverflowEntry();
    for (int g = 0; g < SYNC_GROUP_NUM; ++g)
        for (int j = 0; j < SYNC_GROUP_AXES; ++j) writeSyncOverflow(g, j, root);
}

void create_Robot_ModelFile(const char* path)
{
    const size_t length = path ? std::strlen(path) : 0;
    // ".json" takes the last five characters, so the letter stands at length - 6. "Robot_B.json"
    // has 12 characters, path[6] is 'B' and r becomes 1. A null or short path gives -1, and the
    // range test then returns before strcmp can touch the path.
    const int r = length >= 6 ? path[length - 6] - 'A' : -1;
    if (r < 0 || r >= MAX_ROBOT_NUM || std::strcmp(path + length - 5, ".json") != 0) {
        log_e("file", "机器人模型参数配置文件名错误<%s>", path ? path : "");
        return;
    }
    Json::Value root;
    // The type comes from the controller's configuration record, so that record has to be loaded
    // before the file is created.
    createRobotModelContent(StartupStatus::get().robotConfigs[r].robotType, root);
    log_i("file", "创建机器人模型参数配置文件<%s>。", path);
    jsonutil::writeJsonFile(path, root);
}

void createSyncPositionerParm(int g, Json::Value& root)
{
    // Without this check a wrong g would make jsoncpp grow the arrays or index them with a
    // negative number.
    if (g < 0 || g >= SYNC_GROUP_NUM) return;
    writeSyncGroupSlots(g, root);
    for (int j = 0; j < SYNC_GROUP_AXES; ++j) writeSyncDrivenShaft(g, j, root);
    writeSyncCoord(g + 1, root);
    for (int j = 0; j < SYNC_GROUP_AXES; ++j) writeSyncTrackingErrors(g, j, root);
    for (int j = 0; j < SYNC_GROUP_AXES; ++j) writeSyncOverflow(g, j, root);
    const int total = jsonInt(jsonMember(jsonMember(root, "SyncPositioner"), "totalAxisNum"));
    // This list is flat over the axes of all groups, not split by g, so resetting one group clears
    // the flags of the others too.
    for (int k = 0; k < total; ++k) root["SyncPositioner"]["encoderUndervoltageSync"][k] = false;
}
