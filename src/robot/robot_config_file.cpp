/*
 * Checks, repairs, creates and reads the model file of each robot, and turns its JSON into the
 * parameters the kinematics use. createConfigFile prepares the file: it first repairs craft
 * sections, then lets the shared file cache check or create it, judges the content and brings the
 * external-axis section in line with the configuration. readModelParam later reads through the
 * same cache, applies the same content check and falls back to default parameters when it fails.
 * The remaining functions read, write or merge raw JSON for callers that work on the file itself.
 */
#include "robot/robot_config_file.h"

#include <json/value.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "foundation/catalogue/device_catalogue.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/robot_file_check.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "kinematics/units.h"
#include "robot/robot_model_file.h"

namespace {

constexpr int ROBOT_PARAM_STATUS_TEXT = 32;  // "机器人%i参数"
// The external-axis kind whose limits are scaled by a conversion ratio, which therefore has to be
// present and nonzero.
constexpr int TRACK_KIND = 3;

// Required as numbers in each joint entry in use, for robot axes and external axes alike. All but
// the last two are read by axisLimitsFrom, the directions by axisFrom.
const char* const jointNumberKeys[] = {"PosSWLimit",    "NegSWLimit",      "RatedVel",      "DeRatedVel",
                                       "MaxAcc",        "MaxDecel",        "MaxRotSpeed",   "MaxDeRotSpeed",
                                       "RatedRotSpeed", "RatedDeRotSpeed", "AxisDirection", "Direction"};

int robotIndexOf(const RobotConfig& config)
{
    // Numbers are 1-based and the index 0-based, so 2 gives 1. A number out of range falls back to
    // the first robot's index rather than failing.
    return config.number >= 1 && config.number <= MAX_ROBOT_NUM ? config.number - 1 : 0;
}

std::string displayName(int robotNumber)
{
    std::string name;
    formatMessage(name, getStatusText(ROBOT_PARAM_STATUS_TEXT), robotNumber);
    return name;
}

MessageRecord fileRecord(int code, const std::string& name)
{
    MessageRecord record;
    // This has to come before the formatting, because record.text serves both as the template and
    // as the destination of the next call.
    record.setMsgParam(code, 0, 1);
    formatMessage(record.text, record.text, name.c_str());
    return record;
}

// Booleans are excluded explicitly so that true cannot pass as the number 1.
bool isNumber(const Json::Value& v) { return v.isNumeric() && !v.isBool(); }

bool numbersPresent(const Json::Value& object, std::initializer_list<const char*> keys)
{
    if (!object.isObject()) return false;
    for (const char* key : keys)
        if (!isNumber(jsonMember(object, key))) return false;
    return true;
}

bool jointNumbersPresent(const Json::Value& joint)
{
    if (!joint.isObject()) return false;
    for (const char* key : jointNumberKeys)
        if (!isNumber(jsonMember(joint, key))) return false;
    return true;
}

// By the type the file names, which may differ from the configured one.
bool isLeadScrewAxis(const std::string& fileType, int i)
{
    const RobotTypeRow* row = findRobotType(fileType);
    // A type that is not in the table has no lead screw, so its axes keep a scale of 1.
    return row && row->screwAxis() == i;
}

// limitScale reaches just the position and speed limits that axisLimitsFrom marks as scaled. Each
// direction falls back to 1, meaning no reversal.
AxisParam axisFrom(const Json::Value& joint, int axisNum, double limitScale)
{
    AxisParam axis;
    static_cast<AxisLimitSet&>(axis) = axisLimitsFrom(joint, limitScale);
    axis.axisNum = axisNum;
    axis.AxisDirection = jsonInt(jsonMember(joint, "AxisDirection"), 1);
    axis.Direction = jsonInt(jsonMember(joint, "Direction"), 1);
    return axis;
}

// The axis count comes from the defaults of RobotModelParam, and the axes are numbered from 1. No
// external axes are added, whatever the configuration says.
void fillFallback(const RobotConfig& config, RobotModelParam& param)
{
    param = RobotModelParam();
    param.name = "Robot_" + config.letter;
    for (int i = 0; i < param.robotAxisCount; ++i) {
        AxisParam axis;
        axis.axisNum = i + 1;
        param.axes.push_back(axis);
    }
}

// The external-axis section brought in line with the entry; true when anything changed.
bool alignExternalAxes(const RobotConfig& config, Json::Value& root)
{
    bool changed = false;
    // Indexing a non-const Json::Value creates a missing member and throws when the parent has an
    // unsuitable type, which is why the caller wraps this function in a try block.
    Json::Value& sync = root["SyncPositioner"];
    // A value that matches but is not stored as an integer is rewritten too, so a number of the
    // right size alone does not count as aligned.
    if (jsonInt(jsonMember(sync, "totalAxisNum"), -1) != config.syncAxisNum ||
        !jsonIsIntegral(jsonMember(sync, "totalAxisNum"))) {
        sync["totalAxisNum"] = config.syncAxisNum;
        changed = true;
    }
    if (jsonInt(jsonMember(sync, "syncGroupSum"), -1) != config.syncGroupNum ||
        !jsonIsIntegral(jsonMember(sync, "syncGroupSum"))) {
        sync["syncGroupSum"] = config.syncGroupNum;
        changed = true;
    }
    // Goes over all the group slots, not just the first syncGroupNum, so slots that are no longer
    // in use follow the configuration as well.
    for (int g = 0; g < SYNC_GROUP_NUM; ++g) {
        const Json::Value& old = jsonElement(jsonMember(sync, "syncType"), g);
        const int kind = config.syncType[g];
        if (jsonIsIntegral(old) && jsonInt(old) == kind) continue;
        Json::Value& coord = root["SyncPositionerCoord"];
        // The selected coordinate number is reset if it equals the kind being replaced: with kind
        // 2 becoming 3, a selection of 2 turns to 0 while a selection of 1 stays. This must run
        // before syncType[g] is overwritten, as old may refer to that element.
        if (jsonIsIntegral(old) && jsonInt(jsonMember(coord, "curSyncPositionerCoordNum"), -1) == jsonInt(old))
            coord["curSyncPositionerCoordNum"] = 0;
        sync["syncType"][g] = kind;
        // Called after the new kind is stored, since it is handed just the group index and root
        // and has to find the kind there.
        createSyncPositionerParm(g, root);
        if (kind == TRACK_KIND) {
            // A changed group invalidates the track calibration. The ratios are reset to a nonzero
            // value because yConversionRatio is later used as a divisor and modelFileProblem
            // refuses 0.
            Json::Value& track = coord["track"];
            track["calibrateResult"] = false;
            track["xConversionRatio"] = 9999;
            track["yConversionRatio"] = 9999;
            track["zConversionRatio"] = 9999;
        }
        changed = true;
    }
    return changed;
}

// The sections that belong to crafts (dynamics and drag teaching, the saddle weld): a value
// no reader can use there costs the section, never the robot.
const char* const kCraftSections[] = {"Dynamic", "CylinderIntersectWelding", "drag_mode", "dragIOPort", "dragIOValue"};

// NaN or an infinity anywhere in v (the reader bounds the nesting).
bool holdsNonFinite(const Json::Value& v)
{
    if (v.isDouble()) return !std::isfinite(v.asDouble());
    if (v.isArray() || v.isObject())
        for (const Json::Value& member : v)
            if (holdsNonFinite(member)) return true;
    return false;
}

// --- The "Dynamic" section: each value as the pendant's own requests bound it ---

// The identification's values (base parameters, gravity and friction terms) of any arm lie
// far within this; beyond it they would only make model torques no drive can take.
constexpr double DYN_IDENTIFIED_BOUND = 1e6;
// The drives take the drag speed limit as a 16-bit value.
constexpr double DYN_MAX_JOINT_VEL_LIMIT = 65535.0;
constexpr int DYN_MAX_DRAG_METHOD = 2;
// The drag-path sampler: longest interval (s) and most samples.
constexpr double DYN_MAX_SAMPLING_INTERVAL = 10.0;
constexpr int DYN_MAX_SAMPLES = 100000;

// Both bounds are inclusive. Rules that must refuse 0 add their own test, as JointVelLimit and
// SamplingInterval do.
bool finiteIn(const Json::Value& v, double low, double high)
{
    return isNumber(v) && std::isfinite(v.asDouble()) && v.asDouble() >= low && v.asDouble() <= high;
}

bool intIn(const Json::Value& v, int low, int high) { return v.isInt() && v.asInt() >= low && v.asInt() <= high; }

// An array of count numbers (any count when 0) each within [low, high].
bool numbersIn(const Json::Value& v, unsigned count, double low, double high)
{
    // With count 0 an empty array passes as well, which is how beta may have any length.
    if (!v.isArray() || (count != 0 && v.size() != count)) return false;
    for (const Json::Value& e : v)
        if (!finiteIn(e, low, high)) return false;
    return true;
}

// As a bound in finiteIn this demands nothing beyond a finite number, or a finite number of at
// least 0 when the lower bound is 0.
constexpr double DYN_HUGE = std::numeric_limits<double>::max();

bool isBoolValue(const Json::Value& v) { return v.isBool(); }
bool isIdentifiedValue(const Json::Value& v) { return finiteIn(v, -DYN_IDENTIFIED_BOUND, DYN_IDENTIFIED_BOUND); }

// Pairs a key of the section with its test. The test is a plain function pointer, so the lambdas
// in the table cannot capture anything.
struct DynamicRule {
    const char* key;
    bool (*valid)(const Json::Value&);
};

// A key that has no row here is still covered by the search for non-finite values, but its type
// and range go unchecked.
const DynamicRule kDynamicRules[] = {
    {"switch", isBoolValue},
    {"Iden_secend", isBoolValue},
    {"restrart_switch", isBoolValue},
    {"torq_feedback", isBoolValue},
    {"alreadyIden", isBoolValue},
    {"DecareLimit", [](const Json::Value& v) { return finiteIn(v, 0.0, DYN_HUGE); }},
    {"JointVelLimit",
     [](const Json::Value& v) { return finiteIn(v, 0.0, DYN_MAX_JOINT_VEL_LIMIT) && v.asDouble() > 0.0; }},
    {"dragMode", [](const Json::Value& v) { return intIn(v, 0, DYN_MAX_DRAG_METHOD); }},
    {"Colli_Detec", [](const Json::Value& v) { return numbersIn(v, 6, 0.0, DYN_HUGE); }},
    {"frictionOffset", [](const Json::Value& v) { return numbersIn(v, 6, -DYN_HUGE, DYN_HUGE); }},
    {"SamplingInterval",
     [](const Json::Value& v) { return finiteIn(v, 0.0, DYN_MAX_SAMPLING_INTERVAL) && v.asDouble() > 0.0; }},
    {"MaxSamplingNum", [](const Json::Value& v) { return intIn(v, 1, DYN_MAX_SAMPLES); }},
    {"axis1_para1", isIdentifiedValue},
    {"axis1_para2", isIdentifiedValue},
    {"axis2_para1", isIdentifiedValue},
    {"axis2_para2", isIdentifiedValue},
    {"axis2_para3", isIdentifiedValue},
    {"axis3_para1", isIdentifiedValue},
    {"axis3_para2", isIdentifiedValue},
    {"axis4_para1", isIdentifiedValue},
    {"axis4_para2", isIdentifiedValue},
    {"axis5_para1", isIdentifiedValue},
    {"axis5_para2", isIdentifiedValue},
    {"axis6_para1", isIdentifiedValue},
    {"axis6_para2", isIdentifiedValue},
    {"torq_f", [](const Json::Value& v) { return numbersIn(v, 12, -DYN_IDENTIFIED_BOUND, DYN_IDENTIFIED_BOUND); }},
    {"beta", [](const Json::Value& v) { return numbersIn(v, 0, -DYN_IDENTIFIED_BOUND, DYN_IDENTIFIED_BOUND); }},
    {"param",
     [](const Json::Value& v) {
         // Each row must hold exactly 12 finite numbers, while the number of rows is free and may
         // be 0.
         const Json::Value& rows = jsonMember(v, "joint");
         if (!rows.isArray()) return false;
         for (const Json::Value& row : rows)
             if (!numbersIn(row, 12, -DYN_HUGE, DYN_HUGE)) return false;
         return true;
     }},
};

// Why a craft section cannot serve as it is; empty when it can. In "Dynamic" a key that is
// absent is left to its reader, as an older file may lack it.
std::string craftSectionProblem(const char* key, const Json::Value& section)
{
    // Applies to all craft sections and comes first. The tests below it concern "Dynamic" alone,
    // and an absent "Dynamic" counts as usable.
    if (holdsNonFinite(section)) return "含无效数值";
    if (std::string(key) != "Dynamic" || section.isNull()) return std::string();
    if (!section.isObject()) return "不是JSON对象";
    for (const DynamicRule& r : kDynamicRules)
        if (section.isMember(r.key) && !r.valid(section[r.key])) return std::string("中") + r.key + "的值无效";
    return std::string();
}

// A model file whose only unusable values stand in craft sections: those sections get their
// defaults, the rest stays, and the file as it was is kept beside it. Any other fault is left
// to the usual check. A log line per section, one message for the file.
void repairCraftSections(const std::string& path, const MessageRecord& bad)
{
    Json::Value root;
    // An unreadable file, another version or an unknown robot type ends the repair here with
    // nothing touched. The type is needed because the defaults are generated for it.
    if (!jsonutil::loadJsonFile(path, root, true) || !root.isObject()) return;
    if (!jsonutil::hasConfigVersion(root, ROBOT_MODEL_FILE_VERSION)) return;
    const Json::Value& typeName = jsonMember(root, "robotType");
    const RobotTypeRow* row = typeName.isString() ? findRobotType(typeName.asString()) : nullptr;
    if (row == nullptr) return;
    Json::Value defaults;
    std::vector<std::pair<const char*, std::string>> repaired;
    for (const char* key : kCraftSections) {
        const std::string problem = craftSectionProblem(key, jsonMember(root, key));
        if (problem.empty()) continue;
        // The defaults are generated once, at the first faulty section, so a sound file costs no
        // more than the checks.
        if (defaults.isNull()) createRobotModelContent(row->type, defaults);
        root[key] = defaults[key];
        repaired.emplace_back(key, problem);
    }
    // If a non-finite value remains outside the craft sections, the repair would not make the file
    // usable, so it is dropped while the disk is still untouched.
    if (repaired.empty() || holdsNonFinite(root)) return;
    // The original has to be preserved before anything is written over its path. An empty result
    // means it could not be kept, and the repair stops.
    const std::string kept = jsonutil::keepDamagedFile(path);
    if (kept.empty()) return;
    // A copy read before the repair must not be served or saved back; its removal writes it
    // out, so it goes before the repaired file is written.
    CfgFileBuff::getInstance()->deleteFileID(path, 0);
    if (jsonutil::writeJsonFile(path.c_str(), root) < 0) {
        // The file as it was serves better than none.
        (void)std::rename(kept.c_str(), path.c_str());
        return;
    }
    // Logged once the repaired file is written, so the log never reports a repair that was rolled
    // back.
    for (const auto& r : repaired)
        log_w("robot", "%s的<%s>%s,已改用默认值(原文件保留为%s)", path.c_str(), r.first, r.second.c_str(),
              kept.c_str());
    sendMsgToTeachBox(bad, true);
}

}  // namespace

// Builds the limits from a table of pointers to members, so a new limit needs just one more row
// with the choice whether it is scaled. Accelerations and the RotSpeed values are taken as stored.
AxisLimitSet axisLimitsFrom(const Json::Value& joint, double scale)
{
    struct Key {
        const char* name;
        double AxisLimitSet::*field;
        bool scaled;
    };
    static constexpr Key keys[] = {
        {"PosSWLimit", &AxisLimitSet::PosSWLimit, true},
        {"NegSWLimit", &AxisLimitSet::NegSWLimit, true},
        {"RatedVel", &AxisLimitSet::RatedVel, true},
        {"DeRatedVel", &AxisLimitSet::DeRatedVel, true},
        {"MaxAcc", &AxisLimitSet::MaxAcc, false},
        {"MaxDecel", &AxisLimitSet::MaxDecel, false},
        {"MaxRotSpeed", &AxisLimitSet::MaxRotSpeed, false},
        {"MaxDeRotSpeed", &AxisLimitSet::MaxDeRotSpeed, false},
        {"RatedRotSpeed", &AxisLimitSet::RatedRotSpeed, false},
        {"RatedDeRotSpeed", &AxisLimitSet::RatedDeRotSpeed, false},
    };
    AxisLimitSet l;
    for (const Key& k : keys) {
        const double value = jsonDouble(jsonMember(joint, k.name));
        // With scale 36, a PosSWLimit of 10 becomes 360 while a MaxAcc of 10 stays 10.
        l.*k.field = k.scaled ? value * scale : value;
    }
    return l;
}

// Returns the first problem found, or an empty string when the file can be used. readModelParam
// relies on it before dividing by pitch and the track ratio, so a value newly used as a divisor
// there needs its test here.
std::string modelFileProblem(const Json::Value& root, const RobotConfig& config)
{
    if (!root.isObject()) return "不是JSON对象";
    const Json::Value& typeName = jsonMember(root, "robotType");
    const RobotTypeRow* row = typeName.isString() ? findRobotType(typeName.asString()) : nullptr;
    if (row == nullptr) return "未知的机器人类型";
    const Json::Value& total = jsonMember(root, "totalAxisNum");
    // The count has to match the type's row exactly, whereas the Joint and Link arrays below may
    // be longer, their surplus entries being ignored.
    if (!jsonIsIntegral(total) || jsonInt(total) != row->axisNum) return "轴数与机器人类型不符";
    const int n = row->axisNum;

    const Json::Value& joints = jsonMember(root, "Joint");
    const Json::Value& links = jsonMember(jsonMember(root, "Link&CoupleCoe"), "Link");
    if (!joints.isArray() || static_cast<int>(joints.size()) < n) return "Joint轴数不足";
    if (!links.isArray() || static_cast<int>(links.size()) < n) return "Link轴数不足";
    for (int i = 0; i < n; ++i) {
        if (!jointNumbersPresent(joints[i]) || !isNumber(jsonMember(joints[i], "AxisNum"))) return "Joint参数错误";
        if (!numbersPresent(links[i], {"alpha", "a", "theta", "d"})) return "Link参数错误";
        if (isLeadScrewAxis(row->name, i)) {
            const Json::Value& pitch = jsonMember(jsonMember(root, "Link&CoupleCoe"), "pitch");
            // The pitch divides 360 in readModelParam, hence the refusal of 0. Types without a
            // lead screw need no pitch at all.
            if (!isNumber(pitch) || pitch.asDouble() == 0.0) return "pitch参数错误";
        }
    }
    if (!numbersPresent(jsonMember(root, "Decare"), {"MaxVel", "MaxAcc", "MaxDec", "MaxJerk"})) return "Decare参数错误";

    const Json::Value& sync = jsonMember(root, "SyncPositioner");
    if (!sync.isObject() || !jsonMember(sync, "Joint").isArray() || !jsonMember(sync, "syncType").isArray())
        return "SyncPositioner参数错误";
    // A missing total reads as -1 and is refused, while 0 is valid and means that there are no
    // external axes.
    const int syncAxes = jsonInt(jsonMember(sync, "totalAxisNum"), -1);
    if (syncAxes < 0) return "SyncPositioner参数错误";
    // The same condition guards the external axes in readModelParam, so joint entries that will
    // not be read are not checked.
    if (syncAxes != 0 && config.syncGroupNum != 0) {
        int counted = 0;
        for (int g = 0; g < config.syncGroupNum && g < SYNC_GROUP_NUM; ++g) {
            const int axes = syncGroupAxisCount(config.syncType[g]);
            for (int j = 0; j < axes; ++j)
                if (!jointNumbersPresent(jsonElement(jsonElement(jsonMember(sync, "Joint"), g), j)))
                    return "外部轴Joint参数错误";
            if (config.syncType[g] == TRACK_KIND) {
                const Json::Value& ratio =
                    jsonMember(jsonMember(jsonMember(root, "SyncPositionerCoord"), "track"), "yConversionRatio");
                if (!isNumber(ratio) || ratio.asDouble() == 0.0) return "地轨转换比例错误";
            }
            counted += axes;
        }
        // The total in the file must equal the sum over the configured groups: groups of 1 and 2
        // axes require 3. The axis counts and the axis list built in readModelParam depend on
        // this.
        if (counted != syncAxes) return "外部轴数与外部轴组不符";
    }
    return std::string();
}

// Recursive merge in which null in update means keep what is stored. Merging [null, 7] into [1, 2,
// 3] gives [1, 7, 3]: members and elements are replaced or added but never removed.
void mergeModelSection(Json::Value& stored, const Json::Value& update)
{
    if (update.isObject()) {
        // A stored value of another kind is discarded and the merge starts from an empty object;
        // the array branch does likewise.
        if (!stored.isObject()) stored = Json::Value(Json::objectValue);
        for (const std::string& key : update.getMemberNames()) {
            const Json::Value& v = update[key];
            if (!v.isNull()) mergeModelSection(stored[key], v);
        }
    } else if (update.isArray()) {
        if (!stored.isArray()) stored = Json::Value(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i < update.size(); ++i) {
            if (!update[i].isNull()) {
                mergeModelSection(stored[i], update[i]);
            } else if (i >= stored.size()) {
                // A null past the stored end still takes up its place, so that the array gets the
                // length of update.
                stored[i] = Json::Value();
            }
        }
    } else if (!update.isNull()) {
        stored = update;
    }
}

// For a virtual robot the file is still checked, read and reported on, but neither the craft
// repair nor the external-axis alignment is carried out.
void createConfigFile(const RobotConfig& config, bool isVirtual)
{
    const int index = robotIndexOf(config);
    const std::string path = robotModelFilePath(index);
    const std::string name = displayName(config.number);
    const std::string logName = "机器人" + std::to_string(config.number) + "参数";
    log_i("file", "检测并读取%s的模型参数配置参数文件", logName.c_str());

    MessageRecord missing = fileRecord(MSG_CONFIG_FILE_CREATED, name);
    MessageRecord bad = fileRecord(MSG_CONFIG_FILE_FORMAT_ERROR, name);
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    // Runs before the check below, which then finds the repaired file and does not treat the craft
    // values as a format error.
    if (!isVirtual) repairCraftSections(path, bad);
    Json::Value root;
    cache->checkCreateReadJsonFile(path, 0, create_Robot_ModelFile, &missing, &bad, root);

    const bool versionOk = jsonutil::hasConfigVersion(root, ROBOT_MODEL_FILE_VERSION);
    // Content the robot cannot use is reported and left for the operator, never rewritten.
    const std::string problem =
        versionOk && jsonutil::jsonMemberCount(root) > 0 ? modelFileProblem(root, config) : std::string();
    if (!problem.empty()) {
        log_e("robot", "%s内容错误(%s),使用默认模型参数", path.c_str(), problem.c_str());
        sendMsgToTeachBox(bad, true);
    } else if (versionOk && !isVirtual) {
        try {
            // root is a local value and is written back only after the alignment has finished, so
            // an exception halfway leaves the stored file as it was.
            if (alignExternalAxes(config, root)) cache->writeFileValue(path, 0, root, 0);
        } catch (const Json::Exception& e) {
            log_e("robot", "%s外部轴参数结构错误(%s),未修改", path.c_str(), e.what());
        }
    }

    // Empty content is left out, so a file that could not be read is not reported as a version
    // mismatch too.
    if (jsonutil::jsonMemberCount(root) > 0 && !versionOk) {
        MessageRecord record;
        record.setMsgParam(MSG_CONFIG_VERSION_MISMATCH, 0, 1);
        formatMessage(record.text, record.text, name.c_str());
        ilog_msg("robot", record);
        sendMsgToTeachBox(record, true);
    }
    log_i("file", "检测并读取%s的模型参数配置参数文件完成", logName.c_str());
}

// param is always replaced as a whole, by the file's values or by the fallback. Callers get no
// status that tells the two apart.
void readModelParam(const RobotConfig& config, RobotModelParam& param)
{
    const int index = robotIndexOf(config);
    Json::Value root;
    // The order of the tests matters: root is looked at only after a read that returned 1, and its
    // content only once the version fits.
    if (CfgFileBuff::getInstance()->readFileValue(robotModelFilePath(index), 0, root) != 1 ||
        !jsonutil::hasConfigVersion(root, ROBOT_MODEL_FILE_VERSION) || !modelFileProblem(root, config).empty()) {
        fillFallback(config, param);
        return;
    }

    // Starting from a fresh object drops axes of an earlier read, which the push_back calls below
    // would otherwise extend.
    param = RobotModelParam();
    param.robotAxisCount = jsonInt(jsonMember(root, "totalAxisNum"));
    const Json::Value& sync = jsonMember(root, "SyncPositioner");
    param.syncAxisCount = jsonInt(jsonMember(sync, "totalAxisNum"));
    param.totalAxisCount = param.robotAxisCount + param.syncAxisCount;
    const Json::Value& link = jsonMember(root, "Link&CoupleCoe");
    param.upsideDown = jsonBool(jsonMember(link, "upsideDown"));
    // The type is taken from the configuration, whereas the lead-screw scaling below goes by the
    // type named in the file.
    param.robotType = config.robotType;
    param.syncGroupNum = config.syncGroupNum;
    param.syncType = config.syncType;
    param.name = "Robot_" + config.letter;
    param.eulerAngle = jsonString(jsonMember(root, "eulerAngle"), "XYZ");
    const Json::Value& decare = jsonMember(root, "Decare");
    param.maxVel = jsonDouble(jsonMember(decare, "MaxVel"));
    param.maxAcc = jsonDouble(jsonMember(decare, "MaxAcc"));
    param.maxDec = jsonDouble(jsonMember(decare, "MaxDec"));
    param.maxJerk = jsonDouble(jsonMember(decare, "MaxJerk"));
    const Json::Value& couple = jsonMember(link, "CoupleCoe");
    // Relies on coupleKeys having the same order as coupleCoe and at least as many entries.
    for (size_t k = 0; k < param.coupleCoe.size(); ++k)
        param.coupleCoe[k] = jsonDouble(jsonMember(couple, coupleKeys[k]));
    param.axes.reserve(param.totalAxisCount);

    const std::string fileType = jsonString(jsonMember(root, "robotType"));
    const double pitch = jsonDouble(jsonMember(link, "pitch"), 1.0);
    const Json::Value& joints = jsonMember(root, "Joint");
    const Json::Value& rows = jsonMember(link, "Link");
    for (int i = 0; i < param.robotAxisCount; ++i) {
        const Json::Value& joint = jsonElement(joints, i);
        // Converts travel along the screw into degrees of rotation: with a pitch of 20 the scale
        // is 18, so a limit of 100 becomes 1800. modelFileProblem has already ruled out a pitch of
        // 0.
        const double scale = isLeadScrewAxis(fileType, i) ? 360.0 / pitch : 1.0;
        AxisParam axis = axisFrom(joint, jsonInt(jsonMember(joint, "AxisNum")), scale);
        const Json::Value& row = jsonElement(rows, i);
        // The file holds alpha and theta in degrees and the model wants radians; the lengths a and
        // d are taken over unchanged.
        axis.alpha = degToRad(jsonDouble(jsonMember(row, "alpha")));
        axis.a = jsonDouble(jsonMember(row, "a"));
        axis.theta = degToRad(jsonDouble(jsonMember(row, "theta")));
        axis.d = jsonDouble(jsonMember(row, "d"));
        param.axes.push_back(axis);
    }

    if (param.syncAxisCount != 0 && param.syncGroupNum != 0) {
        const double trackRatio = jsonDouble(
            jsonMember(jsonMember(jsonMember(root, "SyncPositionerCoord"), "track"), "yConversionRatio"), 1.0);
        // External axes are numbered from 1 across the groups, apart from the robot's own AxisNum
        // values: groups of 1 and 2 axes get 1, then 2 and 3. In param.axes they follow the robot
        // axes.
        int running = 1;
        for (int g = 0; g < param.syncGroupNum && g < SYNC_GROUP_NUM; ++g) {
            const int kind = param.syncType[g];
            for (int j = 0; j < syncGroupAxisCount(kind); ++j) {
                const Json::Value& joint = jsonElement(jsonElement(jsonMember(sync, "Joint"), g), j);
                // A track's limits are converted to degrees as for a lead screw, with
                // yConversionRatio in the role of the pitch. Other kinds keep the file's values.
                const double scale = kind == TRACK_KIND ? 360.0 / trackRatio : 1.0;
                param.axes.push_back(axisFrom(joint, running++, scale));
            }
        }
    }
}

// Returns the number of top-level members, or -1 with out set to null when the read fails or the
// version differs. robotIndex is 0-based and the log shows it plus 1. The content is not passed
// through modelFileProblem, so a count above 0 says nothing about its validity.
int readRobotModelFile(int robotIndex, int fileId, Json::Value& out)
{
    log_i("robot", "读取机器人%d的机器人模型参数文件", robotIndex + 1);
    out = Json::Value();
    if (CfgFileBuff::getInstance()->readFileValue(robotModelFilePath(robotIndex), fileId, out) != 1 ||
        !jsonutil::hasConfigVersion(out, ROBOT_MODEL_FILE_VERSION)) {
        out = Json::Value();
        return -1;
    }
    return jsonutil::jsonMemberCount(out);
}

// Writes through the same cache, path and fileId that readRobotModelFile uses. value is handed
// over as given, without a merge into the stored content here, and the caller receives no status.
void modifyRobotModelFile(int robotIndex, int fileId, const Json::Value& value)
{
    log_i("robot", "修改机器人%d的机器人模型参数文件", robotIndex + 1);
    CfgFileBuff::getInstance()->writeFileValue(robotModelFilePath(robotIndex), fileId, value, 0);
}
