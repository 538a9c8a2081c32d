// Link, joint, Cartesian and encoder-overflow parameters, presets, the working range, the
// interference zones and the run status of a robot. A setting is either written whole to
// the model file and the robot rebuilt from it, or refused with nothing changed.
#include <json/value.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "dispatcher/setup_robots.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/preset_list.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/ports/pendant_port.h"
#include "robot/link_params.h"
#include "robot/robot_config_file.h"

namespace {

constexpr int MSG_DH_PARAM_WRONG = 0x4211;
constexpr int MSG_JOINT_PARAM_OUT_OF_RANGE = 0x4212;
constexpr int MSG_CARTESIAN_PARAM_OUT_OF_RANGE = 0x4213;
constexpr int MSG_ROBOT_RANGE_OUT_OF_RANGE = 0x4215;
// Names in one reply of presetList; a list of exactly 30 still fits a single page.
constexpr int PRESET_PAGE = 30;
// Upper bound of the request's "num"; zone num is kept at index num - 1 of "interferRange", so the
// indices run from 0 to 8.
constexpr int INTERFER_ZONES = 9;
constexpr double ZONE_BOUND = 10000.0;  // mm, as the working range

// Null passes in both helpers because jsoncpp turns a null value into an array or object on the
// first indexed write. Indexing a value of another kind that way is an error in jsoncpp, so the
// shape is tested before a write.
bool isArrayOrNull(const Json::Value& v) { return v.isNull() || v.isArray(); }
bool isObjectOrNull(const Json::Value& v) { return v.isNull() || v.isObject(); }

// "RatedVel" and "DeRatedVel" of a joint entry from its motor speeds: rpm through the
// reduction to degrees per second, times the axis-unit factor. An entry without a usable
// reduction keeps its values (a division by 0 would store infinities).
void deriveRatedSpeeds(Json::Value& joint, double factor)
{
    if (!joint.isObject()) return;
    const double ratio = jsonDouble(jsonMember(joint, "ReducRatio"));
    if (ratio == 0.0 || !std::isfinite(ratio)) return;
    // 6 is 360 degrees over 60 seconds. A motor at 3000 rpm behind a reduction of 100 turns the
    // axis at 30 rpm, which is 180 degrees per second at a factor of 1.
    joint["RatedVel"] = jsonDouble(jsonMember(joint, "RatedRotSpeed")) / ratio * 6.0 * factor;
    joint["DeRatedVel"] = jsonDouble(jsonMember(joint, "RatedDeRotSpeed")) / ratio * 6.0 * factor;
}

// --- Link parameters ---

void linkSet(Dispatcher& d)
{
    // d.fileJson is the working copy of the model: the steps below change it in memory, and it
    // reaches the disk only through writeModelAndRebuild at the end.
    if (!d.parseRequest() || !readModel(d)) return;
    const int robot = currentRobot();
    if (!setLinkParamFromTeach(dispatchRobots().robotType(robot), d.requestJson, d.fileJson)) {
        d.sendMsg(MSG_DH_PARAM_WRONG, 0);
        return;
    }
    ISetupRobots& setup = setupRobots();
    const Json::Value& pitch = jsonMember(d.requestJson, "pitch");
    if (pitch.isNumeric()) setup.setScaraPitch(robot, pitch.asDouble());
    Json::Value& joints = d.fileJson["Joint"];
    const int axes = dispatchRobots().robotFacts(robot).axisNum;
    // The loop is bounded by the array size as well as the axis count, because a non-const jsoncpp
    // index past the end would add null entries to the model.
    if (joints.isArray())
        for (int i = 0; i < axes && static_cast<Json::ArrayIndex>(i) < joints.size(); ++i)
            deriveRatedSpeeds(joints[static_cast<Json::ArrayIndex>(i)], setup.axisUnitFactor(robot, false, i));
    (void)writeModelAndRebuild(d, robot, MSG_DH_PARAM_WRONG);
}

void linkQuery(Dispatcher& d)
{
    if (!readModel(d)) return;
    if (!getLinkParamToTeach(dispatchRobots().robotType(currentRobot()), d.fileJson, d.replyJson)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    d.sendReply(0x3a03);
}

// --- Joint and Cartesian limits ---

// "AxisNum" of obj within 1 to the file's "totalAxisNum" (and the file's "Joint" entries).
bool axisIndexIn(Dispatcher& d, const Json::Value& obj, Json::ArrayIndex& index)
{
    const Json::Value& v = jsonMember(obj, "AxisNum");
    // A missing "AxisNum" is a format error, while one that is present but no usable axis is a
    // parameter error. In both cases index stays as the caller set it.
    if (v.isNull()) {
        d.parseState = PARSE_FORMAT_ERROR;
        return false;
    }
    const int axis = jsonInt(v, -1);
    const Json::Value& joints = jsonMember(d.fileJson, "Joint");
    // With a "totalAxisNum" of 6 and six joint entries, 6 is accepted and becomes index 5, while 0
    // and 7 are refused. The test against the array size lets callers index "Joint" without making
    // it longer.
    if (!jsonIsIntegral(v) || axis < 1 || axis > jsonInt(jsonMember(d.fileJson, "totalAxisNum")) || !joints.isArray() ||
        static_cast<Json::ArrayIndex>(axis) > joints.size()) {
        d.parseState = PARSE_PARAM_ERROR;
        return false;
    }
    index = static_cast<Json::ArrayIndex>(axis - 1);
    return true;
}

void jointSet(Dispatcher& d)
{
    if (!d.parseRequest() || !readModel(d)) return;
    const Json::Value& joint = jsonMember(d.requestJson, "Joint");
    if (!joint.isObject()) {
        d.parseState = PARSE_FORMAT_ERROR;
        return;
    }
    Json::ArrayIndex index = 0;
    if (!axisIndexIn(d, joint, index)) return;
    const int robot = currentRobot();
    ISetupRobots& setup = setupRobots();
    // stored refers into d.fileJson, while checked is a separate copy. The request is merged into
    // the copy, so a refused value never gets into the model tree.
    Json::Value& stored = d.fileJson["Joint"][index];
    Json::Value checked(Json::objectValue);
    checked["Joint"] = stored;
    mergeModelSection(checked["Joint"], joint);
    if (!setup.checkJointParam(robot, checked)) {
        d.sendMsg(MSG_JOINT_PARAM_OUT_OF_RANGE, 0);
        return;
    }
    stored = checked["Joint"];
    // Runs after the merge, so with a usable reduction the rated axis speeds follow from the motor
    // speeds and replace whatever the pendant sent for them.
    deriveRatedSpeeds(stored, setup.axisUnitFactor(robot, false, static_cast<int>(index)));
    (void)writeModelAndRebuild(d, robot, MSG_JOINT_PARAM_OUT_OF_RANGE);
}

void jointQuery(Dispatcher& d)
{
    if (!d.parseRequest() || !readModel(d)) return;
    Json::ArrayIndex index = 0;
    // Here "AxisNum" stands at the top level of the request, whereas jointSet looks for it inside
    // the "Joint" object.
    if (!axisIndexIn(d, d.requestJson, index)) return;
    d.replyJson["Joint"] = d.fileJson["Joint"][index];
    d.sendReply(0x3b03);
}

void decareSet(Dispatcher& d)
{
    if (!d.parseRequest() || !readModel(d)) return;
    const int robot = currentRobot();
    const Json::Value& decare = jsonMember(d.requestJson, "Decare");
    Json::Value checked(Json::objectValue);
    // The section is wrapped under its own key, as it stands in the file, and the merge goes into
    // this copy. Members the pendant leaves out are therefore checked with their stored values.
    checked["Decare"] = jsonMember(d.fileJson, "Decare");
    mergeModelSection(checked["Decare"], decare);
    // The object test comes first, so the range check is not reached by a request whose "Decare"
    // is missing or of another kind.
    if (!decare.isObject() || !setupRobots().checkDecareParam(robot, checked)) {
        d.sendMsg(MSG_CARTESIAN_PARAM_OUT_OF_RANGE, 0);
        return;
    }
    d.fileJson["Decare"] = checked["Decare"];
    (void)writeModelAndRebuild(d, robot, MSG_CARTESIAN_PARAM_OUT_OF_RANGE);
}

void decareQuery(Dispatcher& d)
{
    if (!readModel(d)) return;
    d.replyJson["Decare"] = jsonMember(d.fileJson, "Decare");
    d.sendReply(0x3b06);
}

// --- Encoder-overflow limits ---

// The model's drive entries of one axis list, when their shape takes the writes.
bool overflowListWritable(const Json::Value& file, const char* list)
{
    // The expected nesting is section object, list of axes, list of drives, drive object. Every
    // level is checked before the first write, since a wrong kind found halfway would leave the
    // tree partly changed.
    const Json::Value& overflow = jsonMember(file, "encodeOverflow");
    if (!isObjectOrNull(overflow)) return false;
    const Json::Value& axes = jsonMember(overflow, list);
    if (!isArrayOrNull(axes)) return false;
    for (Json::ArrayIndex i = 0; axes.isArray() && i < axes.size(); ++i) {
        if (!isArrayOrNull(axes[i])) return false;
        for (Json::ArrayIndex k = 0; axes[i].isArray() && k < axes[i].size(); ++k)
            if (!isObjectOrNull(axes[i][k])) return false;
    }
    return true;
}

// jsoncpp also counts a real with a whole value as integral, so 3.0 passes; 3.5 and true do not.
bool integralOrNull(const Json::Value& v) { return v.isNull() || (v.isIntegral() && !v.isBool()); }
// Any whole number is taken as a flag, not just 0 and 1.
bool flagOrNull(const Json::Value& v) { return v.isNull() || v.isBool() || v.isIntegral(); }

// An encoder count limit: a whole number, or its decimal text as the file keeps it.
bool countOrNull(const Json::Value& v)
{
    if (!v.isString()) return integralOrNull(v);
    const std::string text = v.asString();
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    (void)std::strtoll(text.c_str(), &end, 10);
    // The parse has to end exactly at the end of the text: "1200" passes, "12a" stops at the
    // letter, and a number too large for 64 bits sets errno.
    return !text.empty() && errno == 0 && end == text.c_str() + text.size();
}

// The pendant's overflow list holds, where it holds anything, flags and count limits: the
// drives read them as such.
bool overflowValuesUsable(const Json::Value& axes)
{
    // An absent list is accepted, which lets a request carry just one of "robotAxis" and
    // "syncAxis".
    if (!isArrayOrNull(axes)) return false;
    for (const Json::Value& axis : axes) {
        if (!isObjectOrNull(axis) || !flagOrNull(jsonMember(axis, "enable"))) return false;
        const Json::Value& encode = jsonMember(axis, "encode");
        if (!isArrayOrNull(encode)) return false;
        for (const Json::Value& limits : encode)
            if (!isObjectOrNull(limits) || !countOrNull(jsonMember(limits, "max")) ||
                !countOrNull(jsonMember(limits, "min")))
                return false;
    }
    return true;
}

// One axis's overflow entries (drive d at d) from the pendant's {"enable", "encode": [{"max",
// "min"}, ...]}; drive entries of another kind than an object are left alone.
void storeOverflowLimits(Json::Value& stored, const Json::Value& axis, int drives)
{
    // The axis's enable flag is kept in the entry of its first drive, so an axis whose first entry
    // has another kind is skipped altogether.
    if (!isObjectOrNull(stored[0])) return;
    mergeModelSection(stored[0]["enable"], jsonMember(axis, "enable"));
    for (int k = 0; k < drives; ++k) {
        // Limits are paired with drives by position: for an axis with two drives, encode[0] goes
        // to drive 0 and encode[1] to drive 1. Further elements of the request are ignored.
        const Json::Value& limits = jsonElement(jsonMember(axis, "encode"), static_cast<Json::ArrayIndex>(k));
        Json::Value& drive = stored[static_cast<Json::ArrayIndex>(k)];
        if (!isObjectOrNull(drive)) continue;
        mergeModelSection(drive["encoderValueMax"], jsonMember(limits, "max"));
        mergeModelSection(drive["encoderValueMin"], jsonMember(limits, "min"));
    }
}

// The pendant's form of one axis's overflow entries; an axis without drives reports no
// driven shafts and no limits.
Json::Value overflowReport(const Json::Value& axis, int drives)
{
    Json::Value entry;
    // Read from drive 0, the place where storeOverflowLimits puts it.
    entry["enable"] = jsonMember(jsonElement(axis, 0), "enable");
    // Counts the drives besides the first one: an axis with two drives reports 1, an axis with a
    // single drive 0.
    entry["drivenShaftNum"] = drives > 0 ? drives - 1 : 0;
    for (int k = 0; k < drives; ++k) {
        const Json::Value& drive = jsonElement(axis, static_cast<Json::ArrayIndex>(k));
        Json::Value limits;
        limits["max"] = jsonMember(drive, "encoderValueMax");
        limits["min"] = jsonMember(drive, "encoderValueMin");
        // append makes "encode" an array on first use, so an axis without drives has no such
        // member in its report.
        entry["encode"].append(limits);
    }
    return entry;
}

// Axes first..first+count-1 of the robot's axis list are the entries 0.. of the list.
void writeOverflow(Dispatcher& d, int robot, const char* list, int first, int count)
{
    // The caller must have passed overflowListWritable for this list, because the indexing below
    // creates missing entries and relies on the existing ones having the right kind.
    const Json::Value& axes = jsonMember(d.requestJson, list);
    Json::Value& stored = d.fileJson["encodeOverflow"][list];
    ISetupRobots& setup = setupRobots();
    for (int i = 0; i < count; ++i) {
        const Json::ArrayIndex ai = static_cast<Json::ArrayIndex>(i);
        // first shifts only the drive lookup, not the list position: with first at 6, entry 1 of
        // the list uses the drive count of axis 7.
        storeOverflowLimits(stored[ai], jsonElement(axes, ai), setup.axisDriveCount(robot, first + i));
    }
}

// Declared ahead because overflowSet calls it, while its body depends on the external-axis helpers
// further down.
bool writeSyncOverflow(Dispatcher& d, int robot);

void overflowSet(Dispatcher& d)
{
    int robot = 0;
    // The robot comes from the request instead of currentRobot(), so the file read here and the
    // robot rebuilt at the end must both go by this number.
    if (!d.parseRequest() || !d.checkRobotNumber(robot) || !readModelOf(d, robot)) return;
    const RobotFacts facts = dispatchRobots().robotFacts(robot);
    // Both lists are checked before either is stored, so a bad "syncAxis" refuses the request even
    // when "robotAxis" is the list that would be written.
    if (!overflowValuesUsable(jsonMember(d.requestJson, "robotAxis")) ||
        !overflowValuesUsable(jsonMember(d.requestJson, "syncAxis"))) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    // "robotAxis" has precedence: a request that carries both lists stores that one only. With
    // neither list, the model as read still goes through the check, the write and the rebuild.
    if (d.hasArg("robotAxis")) {
        if (!overflowListWritable(d.fileJson, "robotAxis")) {
            d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
            return;
        }
        writeOverflow(d, robot, "robotAxis", 0, facts.axisNum);
    } else if (d.hasArg("syncAxis") && !writeSyncOverflow(d, robot)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    (void)writeModelAndRebuild(d, robot, MSG_CONFIG_FILE_RW_FAILED);
}

void overflowQuery(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !d.checkRobotNumber(robot) || !readModelOf(d, robot)) return;
    const Json::Value& axes = jsonMember(jsonMember(d.fileJson, "encodeOverflow"), "robotAxis");
    const int count = dispatchRobots().robotFacts(robot).axisNum;
    Json::Value& out = d.replyJson["robotAxis"];
    // Set to an array up front so that a robot without axes answers with an empty list instead of
    // null.
    out = Json::Value(Json::arrayValue);
    for (int i = 0; i < count; ++i) {
        out.append(overflowReport(jsonElement(axes, static_cast<Json::ArrayIndex>(i)),
                                  setupRobots().axisDriveCount(robot, i)));
    }
    d.sendReply(0x3b09);
}

// --- Presets ---

// One name of the folder: the preset path is built from two pendant texts, so each must be
// a single path component of its own.
bool presetNamePart(const std::string& s)
{
    // The leading letter rules out names that start with a dot, a digit or a separator.
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    // The embedded zero is refused because the path is later opened through c_str(), which would
    // end the name at that point.
    return s.find('/') == std::string::npos && s.find('\\') == std::string::npos && s.find('\0') == std::string::npos &&
           s.find("..") == std::string::npos;
}

// The older joint form named the rated speeds "MaxVel" and "ReducedVel" and gave the
// accelerations in speed units.
void convertOldJoint(Json::Value& j)
{
    // The copy is needed because some names exist in both forms with different meanings:
    // "MaxRotSpeed" is read as the rated motor speed and then overwritten with 1.0 further down.
    const Json::Value old = j;
    j["RatedVel"] = old["MaxVel"];
    j["DeRatedVel"] = old["ReducedVel"];
    j["RatedRotSpeed"] = old["MaxRotSpeed"];
    j["RatedDeRotSpeed"] = old["MaxDeRotSpeed"];
    const double maxVel = jsonDouble(old["MaxVel"]);
    const double reducedVel = jsonDouble(old["ReducedVel"]);
    // A zero speed gives no ratio; the value is then kept as it was.
    if (maxVel != 0.0) j["MaxAcc"] = jsonDouble(old["MaxAcc"]) / maxVel;
    // Deceleration is stored negative and relative to its speed: a "MaxDecel" of 400 with a
    // "ReducedVel" of 100 becomes -4. In the same way a "MaxAcc" of 600 with a "MaxVel" of 200
    // becomes 3.
    if (reducedVel != 0.0) j["MaxDecel"] = -(jsonDouble(old["MaxDecel"]) / reducedVel);
    j["MaxRotSpeed"] = 1.0;
    j["MaxDeRotSpeed"] = -1.0;
    // presetApply recognises the older form by "MaxVel", so a converted entry must not keep that
    // member.
    j.removeMember("ReducedVel");
    j.removeMember("MaxVel");
}

void presetApply(Dispatcher& d)
{
    std::string family, preset;
    if (!d.parseRequest() || !d.stringArg("name", family) || !d.stringArg("presetRobotName", preset)) return;
    if (!presetNamePart(family) || !presetNamePart(preset)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    // The two names are joined by an underscore with no extension added: "abc" and "arm1" open the
    // file abc_arm1 in the preset folder.
    const std::string path = std::string(ROBOT_PRESET_DIR) + "/" + family + "_" + preset;
    Json::Value presetJson;
    if (jsonutil::readJsonFile(path.c_str(), presetJson) < 0 || !presetJson.isObject()) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    if (!readModel(d)) return;
    // The axis count comes from the robot's current model, so the preset has to cover this robot;
    // a preset with more joint entries than axes is accepted.
    const int axes = jsonInt(jsonMember(d.fileJson, "totalAxisNum"));
    const Json::Value& joints = jsonMember(presetJson, "Joint");
    // A preset without a joint entry per axis would leave the robot without its limits.
    bool usable = joints.isArray() && static_cast<int>(joints.size()) >= axes &&
                  isObjectOrNull(jsonMember(d.fileJson, "Link&CoupleCoe"));
    // Each entry must be an object because the loop further down calls isMember and assigns
    // members on it.
    for (int i = 0; usable && i < axes; ++i) usable = joints[static_cast<Json::ArrayIndex>(i)].isObject();
    if (!usable) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    // Other members of this section keep their values. The three below are replaced outright, and
    // one that the preset lacks becomes null.
    Json::Value& section = d.fileJson["Link&CoupleCoe"];
    section["Link"] = presetJson["Link"];
    section["CoupleCoe"] = presetJson["CoupleCoe"];
    section["upsideDown"] = presetJson["upsideDown"];
    Json::Value& stored = d.fileJson["Joint"];
    // The joint list is replaced, not merged, so no limit of the previous setup remains in it.
    stored = joints;
    for (int i = 0; i < axes; ++i) {
        Json::Value& j = stored[static_cast<Json::ArrayIndex>(i)];
        if (j.isMember("MaxVel")) convertOldJoint(j);
        // Fills in a direction only where the preset has none; a stored direction is kept.
        if (!j.isMember("AxisDirection")) j["AxisDirection"] = 1;
    }
    const int robot = currentRobot();
    // Called only after the new model has been written and the robot rebuilt, so it meets the new
    // robot object and not the one it replaced.
    if (writeModelAndRebuild(d, robot, MSG_CONFIG_FILE_RW_FAILED)) setupRobots().paramIsValidStartUp(robot);
}

void sendPresetPage(Dispatcher& d, const std::vector<std::string>& names, size_t from, size_t to)
{
    // Starts every page from an empty object; otherwise the names of the page before would be sent
    // again. A page without names has a "listnum" of 0 and no "nameList".
    d.replyJson = Json::Value(Json::objectValue);
    for (size_t i = from; i < to; ++i) d.replyJson["nameList"].append(names[i]);
    d.replyJson["listnum"] = static_cast<int>(to - from);
    d.sendReply(0x3e03);
}

void presetList(Dispatcher& d)
{
    std::string family;
    if (!d.parseRequest() || !d.stringArg("name", family)) return;
    std::vector<std::string> names;
    (void)getPresetRobotFileList(names, family);
    size_t from = 0;
    // 70 names go out as pages of 30, 30 and 10. The strict comparison leaves the last page, full
    // or not, to the call after the loop, which also sends one page when there are no names.
    while (names.size() - from > static_cast<size_t>(PRESET_PAGE)) {
        sendPresetPage(d, names, from, from + PRESET_PAGE);
        from += PRESET_PAGE;
    }
    sendPresetPage(d, names, from, names.size());
    d.replyJson = Json::Value();
    // One more 0x3e03 message follows the last page, however many pages were sent.
    pushSendCmd(0x3e03, 0, "", false);
}

// --- Working range, interference zones, run status ---

void rangeSet(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const int robot = currentRobot();
    DispatchRobots& robots = dispatchRobots();
    // An unreadable model or a "Range" of the wrong kind ends the request without a message from
    // here.
    if (!robots.readModelFile(robot, d.fileJson) || !isObjectOrNull(jsonMember(d.fileJson, "Range"))) return;
    ISetupRobots& setup = setupRobots();
    if (!setup.checkRobotRangeParam(robot, d.requestJson)) {
        d.sendMsg(MSG_ROBOT_RANGE_OUT_OF_RANGE, 0);
        return;
    }
    // The request as a whole becomes the stored range, so members absent from it are gone
    // afterwards; "interferRange" beside it is untouched.
    d.fileJson["Range"]["robotRange"] = d.requestJson;
    // The running robot takes the range over without being rebuilt, and only once the file has
    // been written, so a failed write leaves both on the previous range.
    if (robots.modifyModelFile(robot, d.fileJson)) setup.updateRobotRange(robot);
}

void rangeQuery(Dispatcher& d)
{
    if (!dispatchRobots().readModelFile(currentRobot(), d.fileJson)) return;
    d.replyJson = jsonMember(jsonMember(d.fileJson, "Range"), "robotRange");
    d.sendReply(0x3f03);
}

// "robot" within the robot count and "num" 1 to 9.
bool zoneArgs(Dispatcher& d, int& robot, int& num)
{
    // The short-circuit order matters: the arguments can be read only after the request has been
    // parsed.
    if (!d.parseRequest() || !d.checkRobotNumber(robot) || !d.intArg("num", num)) return false;
    if (num < 1 || num > INTERFER_ZONES) {
        d.parseState = PARSE_PARAM_ERROR;
        return false;
    }
    return true;
}

// A zone bound: empty (unset) or the whole text one number within the working range's bound.
bool zoneBoundUsable(const Json::Value& v)
{
    // Bounds are kept as text, so a JSON number is refused here even when its value would fit.
    if (!v.isString()) return false;
    const std::string text = v.asString();
    if (text.empty()) return true;
    char* end = nullptr;
    const double x = std::strtod(text.c_str(), &end);
    // "10000" passes, while "10000.5" is out of bounds and "12mm" leaves unread characters. strtod
    // also accepts "nan" and "inf", which the finite test refuses.
    return end == text.c_str() + text.size() && std::isfinite(x) && std::fabs(x) <= ZONE_BOUND;
}

bool zoneUsable(const Json::Value& zone)
{
    // zoneSet passes the merged zone, so values already in the file have to meet these rules as
    // well as the new ones.
    if (!zone.isObject() || !flagOrNull(jsonMember(zone, "enable")) || !integralOrNull(jsonMember(zone, "port")) ||
        !integralOrNull(jsonMember(zone, "value")))
        return false;
    for (const char* key : {"maxX", "maxY", "maxZ", "minX", "minY", "minZ"})
        if (!jsonMember(zone, key).isNull() && !zoneBoundUsable(jsonMember(zone, key))) return false;
    return true;
}

void zoneSet(Dispatcher& d)
{
    int robot = 0, num = 0;
    if (!zoneArgs(d, robot, num)) return;
    if (!d.hasArg("param")) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    DispatchRobots& robots = dispatchRobots();
    if (!robots.readModelFile(robot, d.fileJson)) return;
    const Json::Value& range = jsonMember(d.fileJson, "Range");
    if (!isObjectOrNull(range) || !isArrayOrNull(jsonMember(range, "interferRange"))) return;
    // A copy of the stored zone, so a request with only "enable" keeps the port, value and bounds,
    // and a refusal leaves d.fileJson as read.
    Json::Value zone = jsonElement(jsonMember(range, "interferRange"), static_cast<Json::ArrayIndex>(num - 1));
    mergeModelSection(zone, d.requestJson["param"]);
    if (!zoneUsable(zone)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    // Writing past the end lengthens the list: num 4 on an empty list gives four entries, the
    // first three of them null.
    d.fileJson["Range"]["interferRange"][static_cast<Json::ArrayIndex>(num - 1)] = zone;
    // The zones are reloaded into the running robot only after a successful write; no rebuild
    // takes place.
    if (robots.modifyModelFile(robot, d.fileJson)) setupRobots().loadInterferRanges(robot);
}

void zoneQuery(Dispatcher& d)
{
    int robot = 0, num = 0;
    if (!zoneArgs(d, robot, num)) return;
    if (!dispatchRobots().readModelFile(robot, d.fileJson)) return;
    d.replyJson["param"] = jsonElement(jsonMember(jsonMember(d.fileJson, "Range"), "interferRange"),
                                       static_cast<Json::ArrayIndex>(num - 1));
    d.replyJson["robot"] = d.requestJson["robot"];
    d.replyJson["num"] = d.requestJson["num"];
    d.sendReply(0x3f09);
}

void runStatusQuery(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !d.intArg("robot", robot)) return;
    // The number is tested against the table size before it is passed on, and a false from
    // sendRunStatus gives the same parameter error as a number out of range.
    if (robot < 1 || robot > MAX_ROBOT_NUM || !setupRobots().sendRunStatus(robot)) d.parseState = PARSE_PARAM_ERROR;
}

// --- External axis parameters ---

// Flat external-axis index of axis a of group g (both 0-based); -1 when the robot lacks it.
int syncAxisIndex(int robot, int g, int a)
{
    DispatchRobots& robots = dispatchRobots();
    // syncGroupAxisNum counts groups from 1, hence g + 1 for the 0-based group used here.
    if (g < 0 || g >= robots.syncGroupNum(robot) || a < 0 || a >= robots.syncGroupAxisNum(robot, g + 1)) return -1;
    int flat = 0;
    // Adds up the axes of the groups before g. With groups of 2 and 3 axes, axis 2 of group 1 has
    // the flat index 2 + 2 = 4.
    for (int k = 1; k <= g; ++k) flat += robots.syncGroupAxisNum(robot, k);
    return flat + a;
}

bool hasExternalAxes(int robot) { return dispatchRobots().robotFacts(robot).externalAxisNum > 0; }

// "syncGroupNum" (1-based) as a 0-based group the robot has; Param error otherwise.
bool groupArg(Dispatcher& d, int robot, int& g)
{
    int n = 0;
    if (!d.intArg("syncGroupNum", n)) return false;
    // g is written even when the group is refused, so callers may use it only after a true result.
    g = n - 1;
    if (g >= 0 && g < dispatchRobots().syncGroupNum(robot)) return true;
    d.parseState = PARSE_PARAM_ERROR;
    return false;
}

// The file's per-group table under path (e.g. "SyncPositioner"/"Joint") takes a write at [g][a]:
// objects and arrays where they stand, nothing of another kind in the way.
bool groupTableWritable(const Json::Value& file, std::initializer_list<const char*> path, int g)
{
    const Json::Value* v = &file;
    // The walk only reads, so a refused request adds no empty members to the file tree.
    for (const char* key : path) {
        if (!isObjectOrNull(*v)) return false;
        v = &jsonMember(*v, key);
    }
    if (!isArrayOrNull(*v)) return false;
    // A group past the end passes because the write will add it. g must not be negative: the cast
    // would turn it into a huge index that also passes, so callers check the group first. The
    // entry of the single axis is not examined here.
    return !v->isArray() || static_cast<Json::ArrayIndex>(g) >= v->size() ||
           isArrayOrNull((*v)[static_cast<Json::ArrayIndex>(g)]);
}

int intMember(const Json::Value& v, const char* key)
{
    const Json::Value& m = jsonMember(v, key);
    // A missing or non-integer member gives -1, which callers turn into -2 by subtracting 1, so it
    // fails their tests for a 0-based index.
    return m.isInt() ? m.asInt() : -1;
}

void syncJointSet(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const int robot = currentRobot();
    if (!hasExternalAxes(robot)) return;
    const Json::Value& joints = jsonMember(d.requestJson, "Joint");
    if (!isArrayOrNull(joints)) {
        d.parseState = PARSE_FORMAT_ERROR;
        return;
    }
    if (joints.empty() || !readModel(d)) return;
    // Every accepted entry is written and rebuilt on its own: three valid joints mean three file
    // writes and three rebuilds of the robot.
    for (const Json::Value& joint : joints) {
        const int g = intMember(joint, "syncGroupNum") - 1;
        const int a = intMember(joint, "syncAxisNum") - 1;
        const int i = joint.isObject() ? syncAxisIndex(robot, g, a) : -1;
        if (i < 0 || !groupTableWritable(d.fileJson, {"SyncPositioner", "Joint"}, g)) {
            // A bad entry marks the request as wrong but does not stop the loop, so valid entries
            // before and after it still take effect.
            d.parseState = PARSE_PARAM_ERROR;
            continue;
        }
        Json::Value& stored = d.fileJson["SyncPositioner"]["Joint"][g][a];
        const Json::Value kept = stored;
        mergeModelSection(stored, joint);
        // The flag selects the external axes, which are numbered by the flat index over all groups
        // and not by g and a.
        deriveRatedSpeeds(stored, setupRobots().axisUnitFactor(robot, true, i));
        // A refused axis leaves the next one the file as it was.
        if (!writeModelAndRebuild(d, robot, MSG_JOINT_PARAM_OUT_OF_RANGE)) stored = kept;
    }
}

void syncJointQuery(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const int robot = currentRobot();
    int g = 0;
    if (!hasExternalAxes(robot) || !readModel(d) || !groupArg(d, robot, g)) return;
    d.replyJson["syncGroupNum"] = d.requestJson["syncGroupNum"];
    d.replyJson["Joint"] =
        jsonElement(jsonMember(jsonMember(d.fileJson, "SyncPositioner"), "Joint"), static_cast<Json::ArrayIndex>(g));
    d.sendReply(0x7023);
}

void syncJogSet(Dispatcher& d)
{
    const int robot = currentRobot();
    int g = 0;
    if (!d.parseRequest() || !readModel(d) || !groupArg(d, robot, g)) return;
    const int n = dispatchRobots().syncGroupAxisNum(robot, g + 1);
    // Tested before the non-const indexing below, which creates the missing levels of the path on
    // the way to the group.
    if (!groupTableWritable(d.fileJson, {"SyncPositioner", "Jog", "Joint"}, g)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    const Json::Value& jog = jsonMember(d.requestJson, "syncJog");
    const int axis = intMember(d.requestJson, "axisNum") - 1;
    Json::Value& stored = d.fileJson["SyncPositioner"]["Jog"]["Joint"][g];
    // Two request forms are taken: "syncJog" with one element for each axis of the group, or
    // "axisNum" with the limits of one axis. An array of another length falls through to the
    // second form.
    if (jog.isArray() && jog.size() == static_cast<Json::ArrayIndex>(n)) {
        mergeModelSection(stored, jog);
    } else if (axis >= 0 && axis < n) {
        Json::Value& entry = stored[static_cast<Json::ArrayIndex>(axis)];
        if (!isObjectOrNull(entry)) {
            d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
            return;
        }
        // Only these two members are picked out, so "syncGroupNum", "axisNum" and anything else in
        // the request stay out of the axis entry.
        Json::Value limits(Json::objectValue);
        limits["MaxSpeed"] = jsonMember(d.requestJson, "MaxSpeed");
        limits["MaxAcc"] = jsonMember(d.requestJson, "MaxAcc");
        mergeModelSection(entry, limits);
    }
    (void)writeModelAndRebuild(d, robot, MSG_CONFIG_FILE_RW_FAILED);
}

void syncJogQuery(Dispatcher& d)
{
    const int robot = currentRobot();
    int g = 0;
    if (!d.parseRequest() || !readModel(d) || !groupArg(d, robot, g)) return;
    d.replyJson["syncJog"] =
        jsonElement(jsonMember(jsonMember(jsonMember(d.fileJson, "SyncPositioner"), "Jog"), "Joint"),
                    static_cast<Json::ArrayIndex>(g));
    d.replyJson["syncGroupNum"] = d.requestJson["syncGroupNum"];
    d.sendReply(0x7026);
}

// The drives of external axis a of group g on the named robot (0 without such an axis).
int syncAxisDrives(int robot, int g, int a)
{
    const int i = syncAxisIndex(robot, g, a);
    if (i < 0) return 0;
    // Drive counts are looked up with the external axes after the robot's own: on a robot with 6
    // axes, flat external axis 1 is axis 7.
    return setupRobots().axisDriveCount(robot, dispatchRobots().robotFacts(robot).axisNum + i);
}

// The pendant's list over every external axis, in group order, into the file's groups ->
// axes -> drives; false (nothing written) when the file's table has another shape.
bool writeSyncOverflow(Dispatcher& d, int robot)
{
    const int groups = dispatchRobots().syncGroupNum(robot);
    // All groups are checked in a loop of their own, so a bad shape in the last group is found
    // before the first one has been changed.
    for (int g = 0; g < groups; ++g)
        if (!groupTableWritable(d.fileJson, {"encodeOverflow", "syncAxis"}, g)) return false;
    const Json::Value& axes = jsonMember(d.requestJson, "syncAxis");
    for (int g = 0; g < groups; ++g) {
        const int n = dispatchRobots().syncGroupAxisNum(robot, g + 1);
        for (int a = 0; a < n; ++a) {
            Json::Value& stored = d.fileJson["encodeOverflow"]["syncAxis"][g][a];
            // An axis entry of another kind is skipped on its own; the remaining axes are still
            // stored.
            if (!isArrayOrNull(stored)) continue;
            // The request's list runs across the groups: with a first group of 2 axes, axis 0 of
            // the second group takes element 2.
            const auto flat = static_cast<Json::ArrayIndex>(syncAxisIndex(robot, g, a));
            storeOverflowLimits(stored, jsonElement(axes, flat), syncAxisDrives(robot, g, a));
        }
    }
    return true;
}

// The overflow settings of the named robot's external axes go into that robot's own file.
void syncOverflowSet(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !d.checkRobotNumber(robot) || !readModelOf(d, robot)) return;
    const int g = intMember(d.requestJson, "syncGroupNum") - 1;
    // An unusable "syncGroupNum" leaves n at 0, so nothing is stored below, yet the model as read
    // still goes through writeModelAndRebuild.
    const int n = g >= 0 ? dispatchRobots().syncGroupAxisNum(robot, g + 1) : 0;
    if (!overflowValuesUsable(jsonMember(d.requestJson, "syncAxis"))) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (n > 0 && !groupTableWritable(d.fileJson, {"encodeOverflow", "syncAxis"}, g)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    const Json::Value& axes = jsonMember(d.requestJson, "syncAxis");
    for (int a = 0; a < n; ++a) {
        Json::Value& stored = d.fileJson["encodeOverflow"]["syncAxis"][g][a];
        if (!isArrayOrNull(stored)) continue;
        // Unlike in writeSyncOverflow, the list holds the axes of this one group, so it is indexed
        // by a and not by the flat index.
        storeOverflowLimits(stored, jsonElement(axes, static_cast<Json::ArrayIndex>(a)), syncAxisDrives(robot, g, a));
    }
    (void)writeModelAndRebuild(d, robot, MSG_CONFIG_FILE_RW_FAILED);
}

void syncOverflowQuery(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !d.checkRobotNumber(robot) || !readModelOf(d, robot)) return;
    const int g = intMember(d.requestJson, "syncGroupNum") - 1;
    const int n = g >= 0 ? dispatchRobots().syncGroupAxisNum(robot, g + 1) : 0;
    // The fallback to group 0 only provides a valid index: for a negative g, n is 0 and no axis is
    // reported.
    const Json::Value& group = jsonElement(jsonMember(jsonMember(d.fileJson, "encodeOverflow"), "syncAxis"),
                                           static_cast<Json::ArrayIndex>(g < 0 ? 0 : g));
    Json::Value& out = d.replyJson["syncAxis"];
    out = Json::Value(Json::arrayValue);
    for (int a = 0; a < n; ++a) {
        out.append(overflowReport(jsonElement(group, static_cast<Json::ArrayIndex>(a)), syncAxisDrives(robot, g, a)));
    }
    d.replyJson["syncGroupNum"] = d.requestJson["syncGroupNum"];
    d.replyJson["robot"] = d.requestJson["robot"];
    d.sendReply(0x7029);
}

}  // namespace

bool writeModelAndRebuild(Dispatcher& d, int robot, int refusal)
{
    DispatchRobots& robots = dispatchRobots();
    // The changed model is checked in memory first. An empty result means no problem; otherwise
    // the caller's refusal code is sent and the file on disk stays as it was.
    const std::string problem = robots.modelFileProblem(robot, d.fileJson);
    if (!problem.empty()) {
        log_e("robot", "机器人%d的模型参数未修改:修改后内容错误(%s)", robot, problem.c_str());
        d.sendMsg(refusal, 0);
        return false;
    }
    // A failed write returns false without sending the refusal code, and the running robot is left
    // in place.
    if (!robots.modifyModelFile(robot, d.fileJson)) return false;
    // recreateRobot takes the 0-based slot, so robot 1 is slot 0. The file must be written by now
    // because the new robot is built from it.
    robots.recreateRobot(robot - 1);
    return true;
}

void registerRobotSetupCommands(Dispatcher& d)
{
    // Queries that answer through sendReply use their own code plus one, for example 0x3a02 with
    // 0x3a03 and 0x7028 with 0x7029.
    d.addHandler(0x3a01, linkSet);
    d.addHandler(0x3a02, linkQuery);
    d.addHandler(0x3b01, jointSet);
    d.addHandler(0x3b02, jointQuery);
    d.addHandler(0x3b04, decareSet);
    d.addHandler(0x3b05, decareQuery);
    d.addHandler(0x3b07, overflowSet);
    d.addHandler(0x3b08, overflowQuery);
    d.addHandler(0x3d02, runStatusQuery);
    d.addHandler(0x3e01, presetApply);
    d.addHandler(0x3e02, presetList);
    d.addHandler(0x3f01, rangeSet);
    d.addHandler(0x3f02, rangeQuery);
    d.addHandler(0x3f07, zoneSet);
    d.addHandler(0x3f08, zoneQuery);
    d.addHandler(0x7021, syncJointSet);
    d.addHandler(0x7022, syncJointQuery);
    d.addHandler(0x7024, syncJogSet);
    d.addHandler(0x7025, syncJogQuery);
    d.addHandler(0x7027, syncOverflowSet);
    d.addHandler(0x7028, syncOverflowQuery);
}
