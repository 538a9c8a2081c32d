/*
 * Answers the pendant's pallet requests: settings kept in one JSON file per robot, the layer
 * patterns, the run state and point debugging. Two tables at the end bind message codes to
 * handlers, and registerPalletCommands hands them to the command registry. A settings change runs
 * in a fixed order: check the request, lock the robot's file, read it, change the pallet's entry,
 * write it back, and only then reload the unit in memory. Inquiries mostly work on a copy of the
 * loaded unit and reply from that. Custom patterns arrive in chunks, so their pieces wait in
 * PalletConfig between requests until the last chunk is in.
 */
#include "pallet/pallet_commands.h"

#include <json/value.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "joblang/robot_pos.h"
#include "jobs/controller.h"
#include "pallet/pallet_config.h"
#include "pallet/pallet_point_debug.h"
#include "pallet/pallet_run.h"
#include "robot/craft_commands.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace {

constexpr const char* CMD_TAG = "pallet";
// The number of the message that sendRangeMessage shows; the STATUS_ numbers below choose the text
// put into it.
constexpr int MSG_RANGE = 0x4005;
constexpr int STATUS_APPROACH = 52;
constexpr int STATUS_HEIGHT = 53;
constexpr int STATUS_PLANE = 54;
// The highest piece number in one layer pattern: it bounds columns times rows as well as the
// chunks of a custom pattern.
constexpr int MAX_PIECES = 9999;
constexpr int FRAME_PIECES = 10;
// Multiplying by it turns radians into degrees: 1.5708 becomes about 90.
constexpr double DEG_PER_RAD = 180.0 / 3.141592653589793;

using Result = CraftCommandResult;

// What a set command's member must be before it is copied into the file; a missing member is
// copied as null and the unit's setter decides on reload.
enum class Kind { REAL, INT, FLAG, POSE, INT_LIST, REAL_LIST };

// Checks type and shape only; ranges are up to the set command. The lists and poses call it again
// for their elements, so the null rule holds inside an array too: a pose of seven values of which
// one is null passes.
bool validMember(const Json::Value& v, Kind kind)
{
    if (v.isNull()) return true;
    int n = 0;
    switch (kind) {
    // JsonCpp's isDouble is also true for integers, so 100 is as good as 100.0 here.
    case Kind::REAL: return v.isDouble() && std::isfinite(v.asDouble());
    case Kind::INT: return jsonToInt(v, n);
    case Kind::FLAG: return v.isBool() || jsonToInt(v, n);
    case Kind::POSE:
        // Seven values are the minimum. A longer array passes as well, but only its first seven
        // are checked, and copyPose takes no more than those.
        if (!v.isArray() || v.size() < 7) return false;
        for (Json::ArrayIndex i = 0; i < 7; ++i)
            if (!validMember(v[i], Kind::REAL)) return false;
        return true;
    case Kind::INT_LIST:
    case Kind::REAL_LIST:
        if (!v.isArray()) return false;
        for (const Json::Value& e : v)
            if (!validMember(e, kind == Kind::INT_LIST ? Kind::INT : Kind::REAL)) return false;
        return true;
    }
    return false;
}

// One row of a command's member table. Some commands also address their rows by index for range
// checks, so the order of such a table matters.
struct Member {
    const char* key;
    Kind kind;
};

// Stops at the first bad member. A src that is neither an object nor null is refused outright,
// before a member is looked up in it.
bool validMembers(const Json::Value& src, const Member* members, size_t n)
{
    if (!src.isObject() && !src.isNull()) return false;
    for (size_t i = 0; i < n; ++i)
        if (!validMember(jsonMember(src, members[i].key), members[i].kind)) return false;
    return true;
}

// Reads a request member as a number of an int's range: false for another type.
bool requestInt(const Json::Value& req, const char* key, int& out)
{
    const Json::Value& v = jsonMember(req, key);
    // A missing number reads as 0 and counts as success, so the caller's range check has to decide
    // whether 0 is acceptable.
    if (v.isNull()) {
        out = 0;
        return true;
    }
    return jsonToInt(v, out);
}

// Turns anything that is not a number into 0. For a missing member this makes the range check
// decide: a missing workpiece length becomes 0 and is refused, a missing gap becomes 0 and is
// accepted.
double requestReal(const Json::Value& v) { return v.isDouble() ? v.asDouble() : 0.0; }

// The first three values are lengths and go out unchanged; the four after them are angles and go
// out in degrees. A pose with 500 at index 0 and 1.5708 at index 5 gives 500 and about 90.
Json::Value degForm(const PalletPos& p)
{
    Json::Value a(Json::arrayValue);
    for (size_t i = 0; i < 7; ++i) a.append(i < 3 ? p[i] : p[i] * DEG_PER_RAD);
    return a;
}

// The pose in its stored units, with angles in radians; the set commands take poses back in this
// form.
Json::Value poseValue(const PalletPos& p)
{
    Json::Value a(Json::arrayValue);
    for (double v : p) a.append(v);
    return a;
}

// Tells the operator about a value out of range, on the teach box and in the log. The commands
// that use it then return OK, so the message is the only sign that nothing was stored.
void sendRangeMessage(int statusText)
{
    MessageRecord record(MSG_RANGE, 0);
    formatMessage(record.text, record.text, getStatusText(statusText).c_str());
    sendMsgToTeachBox(record, false);
    ilog_msg("weld", record);
}

// One robot's read-change-write of its file at a time.
std::mutex& fileLock(int robot)
{
    // Robots 1 to 4 get locks 0 to 3. The mask keeps the index inside the array for other numbers
    // too: robot 5 would share the lock of robot 1.
    static std::array<std::mutex, 4> locks;
    return locks[static_cast<size_t>((robot - 1) & 3)];
}

class PalletRequest {
public:
    explicit PalletRequest(ICraftRequest& r) : m_r(r) {}
    bool parse()
    {
        m_json = m_r.json();
        return m_json != nullptr;
    }
    const Json::Value& json() const { return *m_json; }
    ICraftRequest& raw() { return m_r; }

private:
    ICraftRequest& m_r;
    const Json::Value* m_json = nullptr;
};

using Changer = bool (*)(const Json::Value& req, Json::Value& entry);

// The common steps of a set command once its own checks passed.
Result applySet(const Json::Value& req, int robot, int palletNum, Changer change, const char* logText)
{
    PalletConfig* config = PalletConfig::instance();
    if (!config) return Result::PARAM_ERROR;
    // Held until the function returns, from the test for an existing entry to the reload. If it
    // covered less, two requests for one robot could both read the old file and the later write
    // would drop the earlier change.
    std::lock_guard<std::mutex> guard(fileLock(robot));
    PalletConfigSet* set = config->configSet(robot);
    if (!set) return Result::PARAM_ERROR;
    // A pallet without an entry gets one before the file is read, so that the document read next
    // already contains it.
    if (!set->hasCraft(palletNum) && !config->createCraftParm(palletNum, robot)) return Result::PARAM_ERROR;
    Json::Value doc;
    if (!config->readPalletFile(robot, doc) || !doc.isObject()) return Result::PARAM_ERROR;
    // Indexing a JSON object adds a null member when the key is missing, so the type test that
    // follows also catches a missing entry. The addition stays in the local document.
    Json::Value& entry = doc["pallet"][std::to_string(palletNum)];
    if (!entry.isObject()) return Result::PARAM_ERROR;
    // The changer works on the local document, so a refusal here, even after some members were
    // changed, leaves the file as it was.
    if (!change(req, entry)) return Result::PARAM_ERROR;
    // Any stored setting switches off the saved debug points of the pallet; savePointDebug is what
    // switches them on.
    entry["usePalletPointDebug"] = false;
    log_i(CMD_TAG, "%s", logText);
    if (jsonutil::writeJsonFile(PalletConfig::getPalletFilePath(robot).c_str(), doc) < 0) return Result::PARAM_ERROR;
    // Comes last because the unit is to take what the file now holds. After a failed write it is
    // not reached, and the loaded unit keeps its old settings.
    config->reloadPallet(robot, palletNum);
    return Result::OK;
}

// Robot and pallet number of a request; false when either is out of range or no number.
bool robotAndPallet(const Json::Value& req, const char* key, int& robot, int& palletNum)
{
    PalletConfig* config = PalletConfig::instance();
    if (!config) return false;
    // The pallet number goes by different names: craftID, craftID_source, craftID_target or craft,
    // so the caller passes the key. On failure the two outputs may be partly filled and must not
    // be used.
    if (!jsonToInt(jsonMember(req, "robot"), robot) || !jsonToInt(jsonMember(req, key), palletNum)) return false;
    // Both numbers count from 1. The limit of 4 holds even with a larger robot count, because
    // there are four file locks.
    return robot >= 1 && robot <= config->robotCount() && robot <= 4 && palletNum >= 1 &&
           palletNum <= PalletConfig::MAX_PALLETS;
}

// Overwrites the first count elements and leaves those behind them alone: with count 2, [7, 8]
// copied over [1, 2, 3, 4] gives [7, 8, 3, 4]. Readers therefore have to go by the stored number
// and not by the array's length. A dst of another type is replaced by an empty array first.
void copyIndexed(const Json::Value& src, Json::Value& dst, int count)
{
    if (!dst.isArray()) dst = Json::Value(Json::arrayValue);
    for (int i = 0; i < count; ++i)
        dst[static_cast<Json::ArrayIndex>(i)] = jsonElement(src, static_cast<Json::ArrayIndex>(i));
}

// Seven is the length that the POSE check guarantees; further values in the request are dropped.
void copyPose(const Json::Value& src, Json::Value& dst) { copyIndexed(src, dst, 7); }

// Set commands.

constexpr Member GRIPPER_MEMBERS[] = {{"gripperNum", Kind::INT}, {"gripper", Kind::INT_LIST}};

// Serves both pallet types: target is the pallet's entry for the full one and its "simple" object
// for the other. If the number is missing, n is 0, no list element is copied and the number itself
// is stored as null.
bool changeGripper(const Json::Value& pallet, Json::Value& target)
{
    int n = 0;
    if (!requestInt(pallet, "gripperNum", n)) return false;
    target["gripperNum"] = jsonMember(pallet, "gripperNum");
    // Bounded: the count comes from the pendant.
    copyIndexed(jsonMember(pallet, "gripper"), target["gripper"], std::clamp(n, 0, 100));
    return true;
}

Result modifyGripper_Set_Parm(const Json::Value& req, int robot, int n)
{
    const Json::Value& pallet = jsonMember(req, "pallet");
    if (!validMembers(pallet, GRIPPER_MEMBERS, 2)) return Result::PARAM_ERROR;
    // A changer is a plain function pointer, so the lambdas handed to applySet cannot capture
    // anything. That is why each of them looks its members up in the request again instead of
    // using what was found above.
    return applySet(
        req, robot, n, [](const Json::Value& r, Json::Value& e) { return changeGripper(jsonMember(r, "pallet"), e); },
        "修改码垛配置参数文件(修改“抓手设置“参数)");
}

Result modifySimpleGripper_Set_Parm(const Json::Value& req, int robot, int n)
{
    const Json::Value& pallet = jsonMember(req, "pallet");
    if (!validMembers(pallet, GRIPPER_MEMBERS, 2)) return Result::PARAM_ERROR;
    // Differs from the full pallet's command only in the place it writes to; indexing creates the
    // "simple" object if the entry has none.
    return applySet(
        req, robot, n,
        [](const Json::Value& r, Json::Value& e) { return changeGripper(jsonMember(r, "pallet"), e["simple"]); },
        "修改码垛配置参数文件(修改“抓手设置“参数)");
}

Result modifyPallet_Set_Parm(const Json::Value& req, int robot, int n)
{
    constexpr Member members[] = {{"userNum", Kind::INT}};
    // Only the type is checked here, so any whole number gets into the file.
    if (!validMembers(jsonMember(req, "pallet"), members, 1)) return Result::PARAM_ERROR;
    return applySet(
        req, robot, n,
        [](const Json::Value& r, Json::Value& e) {
            e["userNum"] = jsonMember(jsonMember(r, "pallet"), "userNum");
            return true;
        },
        "修改码垛配置参数文件(修改“托盘设置“参数)");
}

Result modifyPos_Set_Parm(const Json::Value& req, int robot, int n)
{
    constexpr Member members[] = {{"enterPos", Kind::POSE}, {"shiftPos", Kind::POSE}, {"realPos", Kind::POSE}};
    if (!validMembers(jsonMember(req, "pallet"), members, 3)) return Result::PARAM_ERROR;
    return applySet(
        req, robot, n,
        [](const Json::Value& r, Json::Value& e) {
            const Json::Value& p = jsonMember(r, "pallet");
            // The values are stored as they come, so the request has to carry angles in radians.
            // The degree forms that fillPos adds to its reply are not read back.
            for (const char* k : {"enterPos", "shiftPos", "realPos"}) copyPose(jsonMember(p, k), e[k]);
            return true;
        },
        "修改码垛配置参数文件(修改“位置设置“参数)");
}

Result modifyWorkpiece_Set_Parm(const Json::Value& req, int robot, int n)
{
    constexpr Member members[] = {{"workpieceLength", Kind::REAL},
                                  {"workpieceWidth", Kind::REAL},
                                  {"workpieceHeight", Kind::REAL},
                                  {"workpieceGapX", Kind::REAL},
                                  {"workpieceGapY", Kind::REAL}};
    const Json::Value& p = jsonMember(req, "pallet");
    if (!validMembers(p, members, 5)) return Result::PARAM_ERROR;
    // The first three rows of the table are the sizes, which must be above 0 and at most 5000. The
    // next loop takes the last two rows, the gaps, where 0 is allowed and 3000 is the limit.
    // Reordering the table would swap these rules.
    for (int i = 0; i < 3; ++i) {
        const double v = requestReal(jsonMember(p, members[i].key));
        // Written as a negated condition, so a value that compares false with everything would be
        // refused as well.
        if (!(v > 0.0 && v <= 5000.0)) return Result::PARAM_ERROR;
    }
    for (int i = 3; i < 5; ++i) {
        const double v = requestReal(jsonMember(p, members[i].key));
        if (!(v >= 0.0 && v <= 3000.0)) return Result::PARAM_ERROR;
    }
    return applySet(
        req, robot, n,
        [](const Json::Value& r, Json::Value& e) {
            const Json::Value& q = jsonMember(r, "pallet");
            for (const char* k :
                 {"workpieceLength", "workpieceWidth", "workpieceHeight", "workpieceGapX", "workpieceGapY"})
                e[k] = jsonMember(q, k);
            return true;
        },
        "修改码垛配置参数文件(修改“工件参数“参数)");
}

Result modifyAppro_Set_Parm(const Json::Value& req, int robot, int n)
{
    constexpr Member members[] = {{"workpieceApproEnable", Kind::FLAG},
                                  {"workpieceApproMode", Kind::INT},
                                  {"workpieceApproLenX", Kind::REAL},
                                  {"workpieceApproLenY", Kind::REAL},
                                  {"workpieceApproLenZ", Kind::REAL}};
    const Json::Value& p = jsonMember(req, "pallet");
    if (!validMembers(p, members, 5)) return Result::PARAM_ERROR;
    // Rows 2 to 4 are the three approach lengths; the enable flag and the mode before them have no
    // range check.
    for (int i = 2; i < 5; ++i) {
        const double v = requestReal(jsonMember(p, members[i].key));
        if (!(v >= 0.0 && v <= 5000.0)) {
            // Unlike the workpiece command, a length out of range is reported to the operator and
            // the request still ends with OK; nothing has been stored.
            sendRangeMessage(STATUS_APPROACH);
            return Result::OK;
        }
    }
    return applySet(
        req, robot, n,
        [](const Json::Value& r, Json::Value& e) {
            const Json::Value& q = jsonMember(r, "pallet");
            for (const char* k : {"workpieceApproEnable", "workpieceApproMode", "workpieceApproLenX",
                                  "workpieceApproLenY", "workpieceApproLenZ"})
                e[k] = jsonMember(q, k);
            return true;
        },
        "修改码垛配置参数文件(修改“接近参数“参数)");
}

Result modifyOverlap_Set_Parm(const Json::Value& req, int robot, int n)
{
    constexpr Member members[] = {
        {"floorSum", Kind::INT},          {"overlapType", Kind::INT},     {"layHeightOffset", Kind::REAL},
        {"fixedLayHeight", Kind::FLAG},   {"columnLay", Kind::FLAG},      {"floorAutoJustified", Kind::FLAG},
        {"poseAutorotation", Kind::FLAG}, {"graphicNum", Kind::INT_LIST}, {"heightRevise", Kind::REAL_LIST}};
    const Json::Value& p = jsonMember(req, "pallet");
    if (!validMembers(p, members, 9)) return Result::PARAM_ERROR;
    // The result can be ignored because validMembers has already settled the type. A missing
    // number leaves 0, which fails the lower limit of 1 below.
    int floors = 0;
    (void)requestInt(p, "floorSum", floors);
    const double offset = requestReal(jsonMember(p, "layHeightOffset"));
    const Json::Value& fixed = jsonMember(p, "fixedLayHeight");
    // The fixed layer height may come as a boolean or as a whole number. true counts as 1 and
    // false as 0, so a boolean is in range by itself; only a number can miss the limits of -5000
    // and 5000.
    const int fixedValue = fixed.isBool() ? (fixed.asBool() ? 1 : 0) : jsonInt(fixed);
    // The height offset is compared by its whole part: 5000.9 is cut to 5000 and passes, 5001 does
    // not.
    bool inRange = floors >= 1 && floors <= PalletUnit::MAX_FLOORS && static_cast<long long>(offset) >= 0 &&
                   static_cast<long long>(offset) <= 5000 && fixedValue >= -5000 && fixedValue <= 5000;
    const Json::Value& revise = jsonMember(p, "heightRevise");
    // Runs only once floors has passed its own limits, so a huge number from the request cannot
    // drive the loop. It ends at the first revision out of range.
    for (int i = 0; inRange && i < floors; ++i) {
        const double v = requestReal(jsonElement(revise, static_cast<Json::ArrayIndex>(i)));
        inRange = v >= -5000.0 && v <= 5000.0;
    }
    if (!inRange) {
        sendRangeMessage(STATUS_HEIGHT);
        return Result::OK;
    }
    return applySet(
        req, robot, n,
        [](const Json::Value& r, Json::Value& e) {
            const Json::Value& q = jsonMember(r, "pallet");
            for (const char* k : {"floorSum", "overlapType", "layHeightOffset", "fixedLayHeight", "columnLay",
                                  "floorAutoJustified", "poseAutorotation"})
                e[k] = jsonMember(q, k);
            // The number is in range by now, since applySet is only reached after the checks.
            // Going from 5 floors to 3 replaces elements 0 to 2 of both lists and leaves 3 and 4
            // in the file; fillOverlap does not go beyond the floor number.
            const int count = jsonInt(jsonMember(q, "floorSum"));
            copyIndexed(jsonMember(q, "graphicNum"), e["graphicNum"], count);
            copyIndexed(jsonMember(q, "heightRevise"), e["heightRevise"], count);
            return true;
        },
        "修改码垛配置参数文件(修改“重叠模式“参数)");
}

Result modifyUsePalletType_Set_Parm(const Json::Value& req, int robot, int n)
{
    constexpr Member members[] = {{"usePalletType", Kind::INT}};
    // This member lies at the top of the request and not under "pallet".
    if (!validMembers(req, members, 1)) return Result::PARAM_ERROR;
    return applySet(
        req, robot, n,
        [](const Json::Value& r, Json::Value& e) {
            e["usePalletType"] = jsonMember(r, "usePalletType");
            return true;
        },
        "修改码垛配置参数文件(修改“使用简易码垛或完整码垛“参数)");
}

Result modifySimplePos_Set_Parm(const Json::Value& req, int robot, int n)
{
    constexpr Member members[] = {{"numX", Kind::INT}, {"numY", Kind::INT},   {"numZ", Kind::INT},
                                  {"O", Kind::POSE},   {"X", Kind::POSE},     {"Y", Kind::POSE},
                                  {"Z", Kind::POSE},   {"enter", Kind::POSE}, {"shift", Kind::POSE}};
    // As with the pallet type, the members lie at the top level of the request.
    if (!validMembers(req, members, 9)) return Result::PARAM_ERROR;
    int x = 0, y = 0, z = 0;
    (void)requestInt(req, "numX", x);
    (void)requestInt(req, "numY", y);
    (void)requestInt(req, "numZ", z);
    // Formed in 64 bits because it is computed before x and y are checked, when both can still be
    // any int.
    const long long perLayer = static_cast<long long>(x) * y;
    // Limits the pieces per layer and in total: 100 by 99 in 10 layers is 9900 and 99000 and
    // passes, while 11 layers make 108900 and fail. The product with z is only formed once the
    // tests before it have bounded its factors.
    if (x < 1 || x > 999 || y < 1 || y > 999 || z < 1 || z > 9999 || perLayer > 9999 || perLayer * z > 99999)
        return Result::PARAM_ERROR;
    return applySet(
        req, robot, n,
        [](const Json::Value& r, Json::Value& e) {
            Json::Value& s = e["simple"];
            for (const char* k : {"O", "X", "Y", "Z", "enter", "shift"}) copyPose(jsonMember(r, k), s[k]);
            // The "real" pose has no member of its own in the request: it takes the value of "O".
            copyPose(jsonMember(r, "O"), s["real"]);
            for (const char* k : {"numX", "numY", "numZ"}) s[k] = jsonMember(r, k);
            return true;
        },
        "修改码垛配置参数文件(修改“简易码垛位置设置“参数)");
}

// Inquiries.

using Filler = void (*)(PalletUnit& unit, Json::Value& reply);

// The common path of the plain inquiries: check the numbers, copy the unit, let fill write its
// section and send one reply.
Result inquire(ICraftRequest& r, int replyCode, Filler fill)
{
    const Json::Value& req = *r.json();
    PalletConfig* config = PalletConfig::instance();
    int robot = 0;
    int n = 0;
    if (!config || !jsonToInt(jsonMember(req, "robot"), robot) || !jsonToInt(jsonMember(req, "craftID"), n))
        return Result::PARAM_ERROR;
    Json::Value doc;
    // The document is not used further, since the values come from the loaded unit. The read is a
    // condition: if the file cannot be read, the inquiry is refused instead of answered.
    if (!config->readPalletFile(robot, doc)) return Result::PARAM_ERROR;
    if (n < 1 || n > PalletConfig::MAX_PALLETS) return Result::PARAM_ERROR;
    // A copy, so fill can call methods that change the unit without touching the loaded one.
    PalletUnit unit = config->configSet(robot)->getUnitCopy(n);
    Json::Value reply(Json::objectValue);
    fill(unit, reply);
    // Robot and pallet number go back exactly as they were sent.
    reply["robot"] = req["robot"];
    reply["craftID"] = req["craftID"];
    r.reply(replyCode, reply);
    return Result::OK;
}

// Lists the first n tools, but no more than the four the array holds: n = 6 gives four elements.
Json::Value gripperList(const std::array<uint32_t, 4>& tools, uint32_t n)
{
    Json::Value a(Json::arrayValue);
    for (uint32_t i = 0; i < n && i < 4; ++i) a.append(static_cast<int>(tools[i]));
    return a;
}

void fillGripper(PalletUnit& u, Json::Value& reply)
{
    Json::Value& p = reply["pallet"];
    p["gripperNum"] = static_cast<int>(u.base.gripperNum);
    p["gripper"] = gripperList(u.base.gripper, u.base.gripperNum);
}

void fillSimpleGripper(PalletUnit& u, Json::Value& reply)
{
    Json::Value& p = reply["pallet"];
    p["gripperNum"] = static_cast<int>(u.simple.gripperNum);
    p["gripper"] = gripperList(u.simple.gripper, u.simple.gripperNum);
}

void fillPallet(PalletUnit& u, Json::Value& reply) { reply["pallet"]["userNum"] = static_cast<int>(u.base.userNum); }

// Each pose goes out twice, under its own key in stored units and under the key with "Deg" added
// in degrees: "enterPos" and "enterPosDeg".
void fillPos(PalletUnit& u, Json::Value& reply)
{
    Json::Value& p = reply["pallet"];
    const std::pair<const char*, const PalletPos*> poses[] = {
        {"enterPos", &u.base.enterPos}, {"shiftPos", &u.base.shiftPos}, {"realPos", &u.base.realPos}};
    for (const auto& [key, pose] : poses) {
        p[key] = poseValue(*pose);
        p[std::string(key) + "Deg"] = degForm(*pose);
    }
}

void fillWorkpiece(PalletUnit& u, Json::Value& reply)
{
    Json::Value& p = reply["pallet"];
    p["workpieceLength"] = u.workpiece.workpieceLength;
    p["workpieceWidth"] = u.workpiece.workpieceWidth;
    p["workpieceHeight"] = u.workpiece.workpieceHeight;
    p["workpieceGapX"] = u.workpiece.workpieceGapX;
    p["workpieceGapY"] = u.workpiece.workpieceGapY;
}

void fillAppro(PalletUnit& u, Json::Value& reply)
{
    Json::Value& p = reply["pallet"];
    // The flag goes out as the number 1 or 0, not as a boolean.
    p["workpieceApproEnable"] = u.workpiece.workpieceApproEnable ? 1.0 : 0.0;
    p["workpieceApproMode"] = static_cast<double>(u.workpiece.workpieceApproMode);
    p["workpieceApproLenX"] = u.workpiece.workpieceApproLenX;
    p["workpieceApproLenY"] = u.workpiece.workpieceApproLenY;
    p["workpieceApproLenZ"] = u.workpiece.workpieceApproLenZ;
}

void fillOverlap(PalletUnit& u, Json::Value& reply)
{
    Json::Value& p = reply["pallet"];
    const PalletLayerData& l = u.layer;
    p["floorSum"] = l.floorSum;
    p["overlapType"] = static_cast<int>(l.overlapType);
    p["layHeightOffset"] = l.layHeightOffset;
    p["fixedLayHeight"] = l.fixedLayHeight;
    p["columnLay"] = l.columnLay;
    p["floorAutoJustified"] = l.floorAutoJustified;
    p["poseAutorotation"] = l.poseAutorotation;
    Json::Value g(Json::arrayValue);
    Json::Value h(Json::arrayValue);
    // The reply has one element per floor even if the stored lists are shorter. Missing pattern
    // numbers become 1 and missing revisions 0: four floors with patterns [2, 3] are reported as
    // [2, 3, 1, 1].
    for (int i = 0; i < l.floorSum; ++i) {
        const size_t k = static_cast<size_t>(i);
        g.append(k < l.graphicNum.size() ? l.graphicNum[k] : 1);
        h.append(k < l.heightRevise.size() ? l.heightRevise[k] : 0.0);
    }
    p["graphicNum"] = g;
    p["heightRevise"] = h;
}

void fillUseType(PalletUnit& u, Json::Value& reply) { reply["usePalletType"] = static_cast<int>(u.getUsePalletType()); }

// Writes at the top level of the reply, in the same layout that modifySimplePos_Set_Parm accepts.
// The "real" pose is not part of it.
void fillSimplePos(PalletUnit& u, Json::Value& reply)
{
    const SimplePalletData& s = u.simple;
    const std::pair<const char*, const PalletPos*> poses[] = {{"O", &s.O}, {"X", &s.X},         {"Y", &s.Y},
                                                              {"Z", &s.Z}, {"enter", &s.enter}, {"shift", &s.shift}};
    for (const auto& [key, pose] : poses) {
        reply[key] = poseValue(*pose);
        reply[std::string(key) + "Deg"] = degForm(*pose);
    }
    reply["numX"] = s.numX;
    reply["numY"] = s.numY;
    reply["numZ"] = s.numZ;
}

// Copy and reset of whole sections.

Result copyCraftParm(const Json::Value& req)
{
    int robot = 0, source = 0, target = 0;
    // The robot is read twice from the same member, so source and target lie with the same robot
    // and one file lock is enough.
    if (!robotAndPallet(req, "craftID_source", robot, source) || !robotAndPallet(req, "craftID_target", robot, target))
        return Result::PARAM_ERROR;
    PalletConfig& config = *PalletConfig::instance();
    std::lock_guard<std::mutex> guard(fileLock(robot));
    PalletConfigSet* set = config.configSet(robot);
    // Both entries have to exist before the file is read, or the document would lack the new one.
    for (int n : {source, target})
        if (!set->hasCraft(n) && !config.createCraftParm(n, robot)) return Result::PARAM_ERROR;
    Json::Value doc;
    if (!config.readPalletFile(robot, doc) || !doc.isObject()) return Result::PARAM_ERROR;
    if (source == target) return Result::OK;
    Json::Value& pallets = doc["pallet"];
    // The whole section is copied, including saved debug points and their switch if the source has
    // them.
    Json::Value copy = pallets[std::to_string(source)];
    // The entry carries its own pallet number, so the copy must get the target's; otherwise pallet
    // 5 copied from pallet 2 would still call itself 2.
    copy["craftNum"] = target;
    pallets[std::to_string(target)] = copy;
    if (jsonutil::writeJsonFile(PalletConfig::getPalletFilePath(robot).c_str(), doc) < 0) return Result::PARAM_ERROR;
    config.reloadPallet(robot, target);
    return Result::OK;
}

Result copyGraphicParm(const Json::Value& req)
{
    int robot = 0, source = 0, target = 0, gs = 0, gt = 0;
    if (!robotAndPallet(req, "craftID_source", robot, source) || !robotAndPallet(req, "craftID_target", robot, target))
        return Result::PARAM_ERROR;
    // Patterns are numbered from 1 to 9 in requests and lie at indexes 0 to 8 in the file.
    if (!jsonToInt(jsonMember(req, "graphic_source"), gs, 1, 9) ||
        !jsonToInt(jsonMember(req, "graphic_target"), gt, 1, 9))
        return Result::PARAM_ERROR;
    PalletConfig& config = *PalletConfig::instance();
    std::lock_guard<std::mutex> guard(fileLock(robot));
    PalletConfigSet* set = config.configSet(robot);
    for (int n : {source, target})
        if (!set->hasCraft(n) && !config.createCraftParm(n, robot)) return Result::PARAM_ERROR;
    Json::Value doc;
    if (!config.readPalletFile(robot, doc) || !doc.isObject()) return Result::PARAM_ERROR;
    // Only the same pattern of the same pallet is nothing to do. Copying pattern 1 to pattern 4
    // within one pallet goes on.
    if (source == target && gs == gt) return Result::OK;
    Json::Value& pallets = doc["pallet"];
    // Taken by value: source and target may be elements of the same array, and the target array
    // may be replaced or extended below.
    const Json::Value pattern =
        jsonElement(jsonMember(pallets[std::to_string(source)], "graphic"), static_cast<Json::ArrayIndex>(gs - 1));
    Json::Value& graphic = pallets[std::to_string(target)]["graphic"];
    if (!graphic.isArray()) graphic = Json::Value(Json::arrayValue);
    // JsonCpp extends the array as needed, so a target beyond its present end is possible.
    graphic[static_cast<Json::ArrayIndex>(gt - 1)] = pattern;
    if (jsonutil::writeJsonFile(PalletConfig::getPalletFilePath(robot).c_str(), doc) < 0) return Result::PARAM_ERROR;
    config.reloadPallet(robot, target);
    return Result::OK;
}

Result resetCraftParm(const Json::Value& req)
{
    int robot = 0, n = 0;
    if (!robotAndPallet(req, "craftID", robot, n)) return Result::PARAM_ERROR;
    PalletConfig& config = *PalletConfig::instance();
    std::lock_guard<std::mutex> guard(fileLock(robot));
    Json::Value doc;
    if (!config.readPalletFile(robot, doc) || !doc.isObject()) return Result::PARAM_ERROR;
    const std::string key = std::to_string(n);
    // The reset works by removing the entry from the file and having createCraftParm build it
    // anew. The write must come in between; the local document is out of date after that call and
    // is not written again.
    if (doc["pallet"].isObject()) doc["pallet"].removeMember(key);
    if (jsonutil::writeJsonFile(PalletConfig::getPalletFilePath(robot).c_str(), doc) < 0) return Result::PARAM_ERROR;
    if (!config.createCraftParm(n, robot)) return Result::PARAM_ERROR;
    config.reloadPallet(robot, n);
    return Result::OK;
}

// The run state of a pallet starts over; the file stays as it is.
Result resetPal_Data(const Json::Value& req)
{
    int robot = 0, n = 0;
    if (!robotAndPallet(req, "craftID", robot, n)) return Result::PARAM_ERROR;
    Json::Value doc;
    // Only tests that the robot's file can be read; its contents play no part in the reset.
    if (!PalletConfig::instance()->readPalletFile(robot, doc)) return Result::PARAM_ERROR;
    log_i(CMD_TAG, "机器人%d码垛状态复位PAR_PARM_RESET (id=%d)", robot, n);
    // Run states count robots from 0. If the robot has no run state there is nothing to clear, and
    // the request still succeeds.
    if (PalletRun* run = getPalletRun(robot - 1)) run->clearPalletStatus(n);
    return Result::OK;
}

// Layer patterns.

const char* const KIND_KEYS[] = {"ranks", "intertwining", "gearType", "custom"};

// Both limits are included. In contrast to requestReal a missing member fails here, and so does a
// NaN, because its comparisons are false.
bool inRange(const Json::Value& v, double lo, double hi)
{
    return v.isDouble() && v.asDouble() >= lo && v.asDouble() <= hi;
}

// How the set of one pattern ended: a value out of range, or a file that cannot be changed (its
// reader told the operator why, as for the other settings). Nothing is written unless stored.
enum class PlaneSet { STORED, OUT_OF_RANGE, FILE_REFUSED };

// Kinds 0 to 2 come in one request and are written at once. Kind 3, the custom pattern, can take
// several: its pieces gather in customGraphicBuffer, and the file is written only with the last
// chunk. STORED therefore also stands for a chunk that has merely been buffered.
PlaneSet setPlane(const Json::Value& req)
{
    PalletConfig* config = PalletConfig::instance();
    int robot = 0, n = 0, graphic = 0;
    if (!robotAndPallet(req, "craftID", robot, n) || !jsonToInt(jsonMember(req, "graphic"), graphic, 1, 9))
        return PlaneSet::OUT_OF_RANGE;
    const Json::Value& p = jsonMember(req, "pallet");
    if (!inRange(jsonMember(p, "transLenX"), -5000, 5000) || !inRange(jsonMember(p, "transLenY"), -5000, 5000))
        return PlaneSet::OUT_OF_RANGE;
    int kind = 0;
    // The limits matter beyond the check itself, as the kind is used as an index into KIND_KEYS.
    if (!jsonToInt(jsonMember(p, "graphicType"), kind, 0, 3)) return PlaneSet::OUT_OF_RANGE;
    std::lock_guard<std::mutex> guard(fileLock(robot));
    PalletConfigSet* set = config->configSet(robot);
    if (!set->hasCraft(n) && !config->createCraftParm(n, robot)) return PlaneSet::FILE_REFUSED;
    const Json::ArrayIndex gi = static_cast<Json::ArrayIndex>(graphic - 1);
    const std::string key = std::to_string(n);
    Json::Value doc;
    if (kind != 3) {
        if (!config->readPalletFile(robot, doc) || !doc.isObject()) return PlaneSet::FILE_REFUSED;
        // The entry is filled while checks are still to come. That does no harm to the file: doc
        // is local, and a return before the write below discards it.
        Json::Value& entry = doc["pallet"][key]["graphic"][gi];
        entry["graphicType"] = p["graphicType"];
        entry["transLenX"] = p["transLenX"];
        entry["transLenY"] = p["transLenY"];
        // Drops the settings of the other kinds, so the entry keeps only those of the kind it
        // names.
        for (int k = 0; k < 4; ++k)
            if (k != kind) entry.removeMember(KIND_KEYS[k]);
        const Json::Value& src = jsonMember(p, KIND_KEYS[kind]);
        Json::Value& dst = entry[KIND_KEYS[kind]];
        // Kinds 0 and 1 have columns and rows; the gear pattern has only its two angles.
        if (kind < 2) {
            int x = 0, y = 0;
            // Each number is at most 999, so the product, at most 998001, fits an int. 99 by 101
            // is 9999 and passes, 100 by 100 is 10000 and does not.
            if (!jsonToInt(jsonMember(src, "numX"), x, 1, 999) || !jsonToInt(jsonMember(src, "numY"), y, 1, 999) ||
                x * y > MAX_PIECES)
                return PlaneSet::OUT_OF_RANGE;
            dst["numX"] = x;
            dst["numY"] = y;
        }
        int angle = 0;
        for (const char* a : {"rotationAngleWhole", "rotationAngleSingle"}) {
            // The angle must be present and a whole number; its size is not checked here.
            if (!jsonToInt(jsonMember(src, a), angle)) return PlaneSet::OUT_OF_RANGE;
            dst[a] = angle;
        }
    } else {
        // Each chunk finds the file it is to end in writable, as every other setting does: a
        // file of another version refuses the first chunk, not the last one.
        if (!config->readPalletFile(robot, doc) || !doc.isObject()) return PlaneSet::FILE_REFUSED;
        const Json::Value& custom = jsonMember(p, "custom");
        int sum = 0, count = 0, start = 0;
        // Pieces are numbered from 1, so start is too. The count may be 0, and start may then lie
        // one past the last possible piece.
        if (!jsonToInt(jsonMember(custom, "sum"), sum, 1, MAX_PIECES) ||
            !jsonToInt(jsonMember(custom, "count"), count, 0, MAX_PIECES) ||
            !jsonToInt(jsonMember(custom, "start"), start, 1, MAX_PIECES + 1))
            return PlaneSet::OUT_OF_RANGE;
        // A chunk reaching past the last piece number is refused before anything is stored.
        if (start - 1 + count > MAX_PIECES) return PlaneSet::OUT_OF_RANGE;
        Json::Value& buffer = config->customGraphicBuffer;
        // The first chunk empties the buffer, which also drops the pieces of a transfer that was
        // broken off. Later chunks add to what is there, so a transfer has to begin with piece 1.
        if (start == 1) buffer = Json::Value(Json::objectValue);
        const Json::Value& each = jsonMember(custom, "eachVec");
        for (int i = 0; i < count; ++i) {
            const Json::Value& piece = jsonElement(each, static_cast<Json::ArrayIndex>(i));
            if (!piece.isObject() || !inRange(jsonMember(piece, "X"), -9999, 9999) ||
                !inRange(jsonMember(piece, "Y"), -9999, 9999) || !inRange(jsonMember(piece, "t"), -180, 180) ||
                !inRange(jsonMember(piece, "h"), -5000, 5000))
                return PlaneSet::OUT_OF_RANGE;
            // Piece numbers become array indexes: with start 11 the first piece of the chunk goes
            // to index 10. Sending a chunk again overwrites its pieces instead of adding them.
            buffer["eachVec"][static_cast<Json::ArrayIndex>(start - 1 + i)] = piece;
        }
        // start + count is the number of the next piece; as long as it does not exceed sum, more
        // is to come. For 25 pieces in tens it is 11, then 21, and both return here; the last
        // chunk gives 26 and goes on to the file.
        if (start + count <= sum) return PlaneSet::STORED;
        // With this member the buffer has the form of the "custom" section, sum and eachVec, and
        // can be copied into the entry as a whole.
        buffer["sum"] = sum;
        if (!config->readPalletFile(robot, doc) || !doc.isObject()) return PlaneSet::FILE_REFUSED;
        Json::Value& entry = doc["pallet"][key]["graphic"][gi];
        entry["graphicType"] = p["graphicType"];
        entry["transLenX"] = p["transLenX"];
        entry["transLenY"] = p["transLenY"];
        for (int k = 0; k < 3; ++k) entry.removeMember(KIND_KEYS[k]);
        entry["custom"] = buffer;
    }
    doc["pallet"][key]["usePalletPointDebug"] = false;
    log_i(CMD_TAG, "修改码垛配置参数文件(修改“平面模式“参数)");
    if (jsonutil::writeJsonFile(PalletConfig::getPalletFilePath(robot).c_str(), doc) < 0) return PlaneSet::FILE_REFUSED;
    config->reloadPallet(robot, n);
    return PlaneSet::STORED;
}

Result modifyPlane_Set_Parm(const Json::Value& req)
{
    // The two failures are told apart for the pendant: a value out of range gives the range
    // message and OK, a refused file gives an error result and no message from here.
    switch (setPlane(req)) {
    case PlaneSet::STORED: break;
    case PlaneSet::OUT_OF_RANGE: sendRangeMessage(STATUS_PLANE); break;
    case PlaneSet::FILE_REFUSED: return Result::PARAM_ERROR;
    }
    return Result::OK;
}

Json::Value eachPosValue(const Pallet::EachPos& e)
{
    Json::Value v(Json::objectValue);
    v["X"] = e.X;
    v["Y"] = e.Y;
    v["t"] = e.t;
    v["dir"] = e.dir;
    v["h"] = e.h;
    return v;
}

// The pieces in frames of at most ten.
void sendPieces(ICraftRequest& r, int code, const Json::Value& base, const std::vector<Pallet::EachPos>& pieces)
{
    const int n = static_cast<int>(pieces.size());
    // 23 pieces go out in three frames with start 1, 11 and 21 and counts 10, 10 and 3. Each frame
    // repeats the members of base, and sum is the total, so a receiver can tell which frame is the
    // last. An empty list sends no frame.
    for (int start = 1; start <= n; start += FRAME_PIECES) {
        Json::Value frame = base;
        Json::Value& custom = frame["pallet"]["custom"];
        Json::Value each(Json::arrayValue);
        const int count = std::min(FRAME_PIECES, n - start + 1);
        for (int i = 0; i < count; ++i) each.append(eachPosValue(pieces[static_cast<size_t>(start - 1 + i)]));
        custom["sum"] = n;
        custom["count"] = count;
        custom["start"] = start;
        custom["eachVec"] = each;
        r.reply(code, frame);
    }
}

// The three members that identify a pattern, returned as sent; one missing from the request comes
// back as null.
Json::Value planeBase(const Json::Value& req)
{
    Json::Value base(Json::objectValue);
    base["graphic"] = req["graphic"];
    base["robot"] = req["robot"];
    base["craftID"] = req["craftID"];
    return base;
}

Result inquirePlane_Get_Parm(ICraftRequest& r)
{
    const Json::Value& req = *r.json();
    PalletConfig* config = PalletConfig::instance();
    int robot = 0, n = 0, graphic = 0;
    if (!config || !jsonToInt(jsonMember(req, "robot"), robot) || !jsonToInt(jsonMember(req, "craftID"), n) ||
        !jsonToInt(jsonMember(req, "graphic"), graphic))
        return Result::PARAM_ERROR;
    Json::Value doc;
    if (!config->readPalletFile(robot, doc)) return Result::PARAM_ERROR;
    if (n < 1 || n > PalletConfig::MAX_PALLETS || graphic < 1 || graphic > 9) return Result::PARAM_ERROR;
    PalletUnit unit = config->configSet(robot)->getUnitCopy(n);
    // Refers into the local copy of the unit, so it is valid only as long as that copy. The calls
    // for the automatic translation are not const; on the copy they cannot disturb the loaded
    // unit.
    Pallet::GraphicHolder& h = unit.graphicHolder(graphic - 1);
    Json::Value base = planeBase(req);
    Json::Value& p = base["pallet"];
    const uint32_t kind = h.getGraphicType();
    p["graphicType"] = static_cast<int>(kind);
    p["transLenX"] = h.getTransLenX();
    p["transLenY"] = h.getTransLenY();
    p["autoTransLenX"] = h.getAutoTransLenX();
    p["autoTransLenY"] = h.getAutoTransLenY();
    if (kind == Pallet::CUSTOM) {
        std::vector<Pallet::EachPos> pieces = h.getEachPos();
        // The piece list may be longer than the number of pieces in use, so the surplus is cut
        // off: 12 entries with a sum of 8 send 8. A negative sum counts as 0.
        pieces.resize(std::min(pieces.size(), static_cast<size_t>(std::max(h.getWorkpieceSum(), 0))));
        sendPieces(r, 0x4215, base, pieces);
        return Result::OK;
    }
    // Only kinds 0 to 2 get here, each with its own section name; the custom pattern has returned
    // above.
    Json::Value& k = p[KIND_KEYS[kind]];
    if (kind != Pallet::GEAR_TYPE) {
        k["numX"] = h.getXNum();
        k["numY"] = h.getYNum();
    }
    k["rotationAngleWhole"] = h.getRotationAngleWhole();
    k["rotationAngleSingle"] = h.getRotationAngleSingle();
    r.reply(0x4215, base);
    return Result::OK;
}

Result convertPlaneToCustom_Set_Parm(ICraftRequest& r)
{
    const Json::Value& req = *r.json();
    PalletConfig* config = PalletConfig::instance();
    int robot = 0, n = 0, graphic = 0;
    if (!robotAndPallet(req, "craftID", robot, n) || !jsonToInt(jsonMember(req, "graphic"), graphic, 1, 9))
        return Result::PARAM_ERROR;
    std::lock_guard<std::mutex> guard(fileLock(robot));
    PalletConfigSet* set = config->configSet(robot);
    if (!set->hasCraft(n) && !config->createCraftParm(n, robot)) return Result::PARAM_ERROR;
    Json::Value doc;
    if (!config->readPalletFile(robot, doc) || !doc.isObject()) return Result::PARAM_ERROR;
    // The conversion is done on a copy. The loaded unit changes only through the reload at the
    // end, after the file has been written.
    PalletUnit unit = set->getUnitCopy(n);
    Pallet::GraphicHolder& h = unit.graphicHolder(graphic - 1);
    h.convertToCustom();
    std::vector<Pallet::EachPos> pieces = h.getEachPos();
    // The sum written to the file is taken from the list after this cut, so sum and the length of
    // eachVec agree.
    pieces.resize(std::min(pieces.size(), static_cast<size_t>(std::max(h.getWorkpieceSum(), 0))));
    const std::string key = std::to_string(n);
    Json::Value& entry = doc["pallet"][key]["graphic"][static_cast<Json::ArrayIndex>(graphic - 1)];
    entry["custom"]["sum"] = static_cast<int>(pieces.size());
    entry["graphicType"] = 3;
    // The translation is stored as 0 together with the converted pieces, and the reply reports the
    // same.
    entry["transLenX"] = 0;
    entry["transLenY"] = 0;
    Json::Value each(Json::arrayValue);
    for (const Pallet::EachPos& e : pieces) each.append(eachPosValue(e));
    entry["custom"]["eachVec"] = each;
    Json::Value base = planeBase(req);
    base["pallet"]["graphicType"] = 3;
    base["pallet"]["transLenX"] = 0;
    base["pallet"]["transLenY"] = 0;
    sendPieces(r, 0x4217, base, pieces);
    doc["pallet"][key]["usePalletPointDebug"] = false;
    if (jsonutil::writeJsonFile(PalletConfig::getPalletFilePath(robot).c_str(), doc) < 0) return Result::PARAM_ERROR;
    config->reloadPallet(robot, n);
    return Result::OK;
}

// Current pallet status and point debugging.

Result setCurrentPalletStatus(const Json::Value& req)
{
    int robot = 0, n = 0, layer = 0, count = 0;
    if (!robotAndPallet(req, "craftID", robot, n)) return Result::PARAM_ERROR;
    const Json::Value& p = jsonMember(req, "pallet");
    // The layer counts from 1, while the number of pieces already placed in it may be 0.
    if (!jsonToInt(jsonMember(p, "curLayerNum"), layer, 1, 9999) ||
        !jsonToInt(jsonMember(p, "curLayerPalletedWpNum"), count, 0, 9999))
        return Result::PARAM_ERROR;
    // Changes the run state only; the settings file is not touched.
    if (PalletRun* run = getPalletRun(robot - 1)) run->setCurrentLayerStatus(n, layer, count);
    return Result::OK;
}

Result inquireCurrentPalletStatus(ICraftRequest& r)
{
    const Json::Value& req = *r.json();
    int robot = 0, n = 0;
    if (!robotAndPallet(req, "craftID", robot, n)) return Result::PARAM_ERROR;
    PalletRun* run = getPalletRun(robot - 1);
    // Two sources feed this reply: the planned totals come from the unit's settings, the current
    // layer and the pieces placed so far from the run state.
    PalletUnit unit = PalletConfig::instance()->configSet(robot)->getUnitCopy(n);
    const int layer = run->getCurrentLayer(n);
    Json::Value reply(Json::objectValue);
    Json::Value& p = reply["pallet"];
    p["totalWpNum"] = unit.getTotalWpNum();
    p["totalLayerNum"] = unit.getTotalLayerNum();
    p["curLayerWpSum"] = unit.getLayerWpSum(layer);
    p["curLayerNum"] = layer;
    p["curPalletedWpSum"] = run->getCurrentCount(n);
    p["curLayerPalletedWpNum"] = run->getCurrentLayerCount(n);
    reply["robot"] = req["robot"];
    reply["craftID"] = req["craftID"];
    r.reply(0x421c, reply);
    return Result::OK;
}

// Records in frames of at most ten under "pallet"; none for an empty list.
void sendRecords(ICraftRequest& r, int code, const Json::Value& base, const std::vector<Json::Value>& records)
{
    const int n = static_cast<int>(records.size());
    // Numbers the frames as sendPieces does, but puts the list and its counters directly under
    // "pallet" instead of under "custom".
    for (int start = 1; start <= n; start += FRAME_PIECES) {
        Json::Value frame = base;
        Json::Value& p = frame["pallet"];
        const int count = std::min(FRAME_PIECES, n - start + 1);
        Json::Value each(Json::arrayValue);
        for (int i = 0; i < count; ++i) each.append(records[static_cast<size_t>(start - 1 + i)]);
        p["eachVec"] = each;
        p["sum"] = n;
        p["count"] = count;
        p["start"] = start;
        r.reply(code, frame);
    }
}

Result inquireGraphicPos(ICraftRequest& r)
{
    const Json::Value& req = *r.json();
    int robot = 0, n = 0, graphic = 0;
    if (!robotAndPallet(req, "craftID", robot, n) || !jsonToInt(jsonMember(req, "graphic"), graphic, 1, 9))
        return Result::PARAM_ERROR;
    PalletUnit unit = PalletConfig::instance()->configSet(robot)->getUnitCopy(n);
    std::vector<Pallet::EachPos> each;
    // Asks the pattern for its computed positions, whatever its kind, while inquirePlane_Get_Parm
    // sends the settings.
    unit.graphicHolder(graphic - 1).getEachVec(each);
    Json::Value base = planeBase(req);
    // The sizes are cut to whole numbers for this reply: 250.7 is sent as 250.
    base["pallet"]["workpieceLength"] = static_cast<int>(unit.workpiece.workpieceLength);
    base["pallet"]["workpieceWidth"] = static_cast<int>(unit.workpiece.workpieceWidth);
    std::vector<Json::Value> records;
    for (const Pallet::EachPos& e : each) {
        Json::Value v(Json::objectValue);
        v["X"] = e.X;
        v["Y"] = e.Y;
        v["t"] = e.t;
        records.push_back(v);
    }
    sendRecords(r, 0x4219, base, records);
    return Result::OK;
}

// The robot number and the unit of a point-debug request ("craft"); false when either is out
// of range. fn runs under the set's lock on the unit itself.
bool withDebugUnit(const Json::Value& req, const std::function<void(int robot, PalletUnit&, Robot*)>& fn)
{
    int robot = 0, n = 0;
    if (!robotAndPallet(req, "craft", robot, n)) return false;
    // The shared pointer is kept until fn has returned, so the plain pointer fn receives stays
    // valid during the call.
    std::shared_ptr<Robot> r = robotOfNumber(robot);
    // Because fn has the loaded unit itself, its changes take effect at once. The return value
    // only tells whether the request's numbers were valid; fn reports its own outcome through what
    // it captures.
    PalletConfig::instance()->configSet(robot)->withUnit(n, [&](PalletUnit& u) { fn(robot, u, r.get()); });
    return true;
}

// Clears ok on failure and never sets it, so a handler can read several members in a row and test
// ok once at the end. A missing member is a failure here, unlike in requestInt.
int reqInt(const Json::Value& req, const char* key, bool& ok)
{
    int v = 0;
    if (!jsonToInt(jsonMember(req, key), v)) ok = false;
    return v;
}

double reqReal(const Json::Value& req, const char* key, bool& ok)
{
    const Json::Value& v = jsonMember(req, key);
    // An infinite or NaN value clears ok but is still returned, so the result must not be used
    // before ok has been tested.
    if (!v.isDouble() || !std::isfinite(v.asDouble())) ok = false;
    return v.isDouble() ? v.asDouble() : 0.0;
}

Json::Value pointRecord(const PointDebugPoint& p)
{
    Json::Value v(Json::objectValue);
    v["X"] = p.x;
    v["Y"] = p.y;
    v["Z"] = p.z;
    v["t"] = p.t;
    v["over"] = p.over;
    return v;
}

// Picks one point over its limit to report. Without lastLayer it is the first one in the table;
// with it, the first one in the last layer that has any. If point 3 of layer 2 and points 1 and 4
// of layer 5 are over, the answers are layer 2, num 3 and layer 5, num 1.
Json::Value overLimit(const Pallet::PointTable& t, bool lastLayer)
{
    Json::Value o(Json::objectValue);
    o["over"] = 0;
    for (size_t i = 0; i < t.size(); ++i)
        for (size_t j = 0; j < t[i].size(); ++j) {
            if (t[i][j].over == 0) continue;
            o["over"] = t[i][j].over;
            o["layer"] = static_cast<int>(i) + 1;
            o["num"] = static_cast<int>(j) + 1;
            if (!lastLayer) return o;
            // Leaves only the loop over this layer's points; the search continues with the next
            // layer, whose finding overwrites this one.
            break;
        }
    return o;
}

Result inquirePointDebugLayer(ICraftRequest& r)
{
    const Json::Value& req = *r.json();
    bool ok = true;
    // ok and the layer are not tested until the table is there: the answer for an empty table
    // needs no valid layer.
    const int layer = reqInt(req, "layer", ok);
    const bool clear = jsonBool(jsonMember(req, "clear"));
    Pallet::PointTable table;
    PalletWorkpieceData sizes;
    SimplePalletData simple;
    bool full = true;
    bool tooMany = false;
    if (!withDebugUnit(req, [&](int robot, PalletUnit& u, Robot* rb) {
            full = u.getUsePalletType() != 0;
            // The sizes are copied while the set's lock is held, since the reply is built after it
            // has been released.
            sizes = u.workpiece;
            simple = u.simple;
            // Above 999 pieces no table is prepared. The operator gets a message, and the reply
            // below says 0 layers.
            if (u.getTotalWpNum() > 999) {
                tooMany = true;
                MessageRecord record(0x6331, robot);
                sendMsgToTeachBox(record, false);
                ilog_msg(CMD_TAG, record);
                return;
            }
            Pallet::preparePointDebug(u, rb, clear, &table);
        }))
        return Result::PARAM_ERROR;
    Json::Value base(Json::objectValue);
    base["robot"] = req["robot"];
    base["craft"] = req["craft"];
    if (tooMany || table.empty()) {
        base["sumLayer"] = 0;
        r.reply(0x4243, base);
        return Result::OK;
    }
    if (!ok || layer < 1 || layer > static_cast<int>(table.size())) return Result::PARAM_ERROR;
    base["layer"] = req["layer"];
    base["sumLayer"] = static_cast<int>(table.size());
    // The sizes come from the workpiece settings for the full pallet and are obtained from the
    // simple pallet's own data otherwise.
    base["length"]["L"] = full ? sizes.workpieceLength : simple.getLength();
    base["length"]["W"] = full ? sizes.workpieceWidth : simple.getWidth();
    // Covers the whole table, not just the requested layer, so the pendant learns of a point over
    // its limit elsewhere.
    base["overLimit"] = overLimit(table, false);
    std::vector<Json::Value> records;
    for (const PointDebugPoint& p : table[static_cast<size_t>(layer - 1)]) records.push_back(pointRecord(p));
    sendRecords(r, 0x4243, base, records);
    return Result::OK;
}

Result pointDebugFloorTranslation(const Json::Value& req)
{
    bool ok = true;
    const int layer = reqInt(req, "layer", ok);
    const double dx = reqReal(req, "transLenX", ok), dy = reqReal(req, "transLenY", ok),
                 dz = reqReal(req, "transLenZ", ok), da = reqReal(req, "rotationAngle", ok);
    if (!ok) return Result::PARAM_ERROR;
    bool done = false;
    if (!withDebugUnit(req, [&](int, PalletUnit& u, Robot* rb) {
            // Runs before the translation, in the same locked call, so no other user of the set's
            // lock can get in between. The null pointer means that no copy of the table is wanted.
            Pallet::preparePointDebug(u, rb, false, nullptr);
            done = Pallet::PointDebug_FloorWholeTranslation(u, rb, layer, dx, dy, dz, da);
        }))
        return Result::PARAM_ERROR;
    // There are two ways to fail: bad numbers in the request return above, a refusal by the
    // translation itself ends here.
    return done ? Result::OK : Result::PARAM_ERROR;
}

Result pointDebugApplyLayer(const Json::Value& req)
{
    bool ok = true;
    const int layer = reqInt(req, "layer", ok);
    const bool clear = jsonBool(jsonMember(req, "clear"));
    if (!ok) return Result::PARAM_ERROR;
    bool done = false;
    if (!withDebugUnit(req, [&](int, PalletUnit& u, Robot* rb) {
            Pallet::preparePointDebug(u, rb, clear, nullptr);
            done = Pallet::PointDebug_ApplyLayer(u, rb, layer);
        }))
        return Result::PARAM_ERROR;
    return done ? Result::OK : Result::PARAM_ERROR;
}

Result pointDebugSetPos(const Json::Value& req)
{
    bool ok = true;
    const int layer = reqInt(req, "layer", ok), num = reqInt(req, "num", ok), mode = reqInt(req, "mode", ok);
    double X = 0, Y = 0, Z = 0, angle = 0;
    // Coordinates are read for mode 0 only. In other modes the point is taught through
    // PointDebug_TeachPos, and a request may leave them out without clearing ok.
    if (mode == 0) {
        X = reqReal(req, "X", ok);
        Y = reqReal(req, "Y", ok);
        Z = reqReal(req, "Z", ok);
        angle = reqReal(req, "angle", ok);
    }
    if (!ok) return Result::PARAM_ERROR;
    bool done = false;
    if (!withDebugUnit(req, [&](int, PalletUnit& u, Robot* rb) {
            Pallet::preparePointDebug(u, rb, false, nullptr);
            done = mode != 0 ? Pallet::PointDebug_TeachPos(u, rb, layer, num)
                             : Pallet::PointDebug_SetPos(u, rb, layer, num, X, Y, Z, angle);
        }))
        return Result::PARAM_ERROR;
    return done ? Result::OK : Result::PARAM_ERROR;
}

Result inquirePointDebugPos(ICraftRequest& r)
{
    const Json::Value& req = *r.json();
    bool ok = true;
    const int layer = reqInt(req, "layer", ok), num = reqInt(req, "num", ok);
    const bool clear = jsonBool(jsonMember(req, "clear"));
    if (!ok) return Result::PARAM_ERROR;
    PointDebugPoint p;
    bool found = false;
    Pallet::PointTable table;
    if (!withDebugUnit(req,
                       [&](int, PalletUnit& u, Robot* rb) {
                           // The point is fetched before the preparation, so p holds its values
                           // from before that call. If there is no such point, the preparation is
                           // skipped and the request refused.
                           found = Pallet::PointDebug_GetPos(u, layer, num, p);
                           if (found) Pallet::preparePointDebug(u, rb, clear, &table);
                       }) ||
        !found)
        return Result::PARAM_ERROR;
    Json::Value frame = pointRecord(p);
    for (const char* k : {"robot", "craft", "layer", "num"}) frame[k] = req[k];
    // Asks for the last layer with a point over its limit, whereas the layer inquiry reports the
    // first one.
    frame["overLimit"] = overLimit(table, true);
    r.reply(0x4249, frame);
    return Result::OK;
}

Result savePointDebug(const Json::Value& req)
{
    int robot = 0, n = 0;
    if (!robotAndPallet(req, "craft", robot, n)) return Result::PARAM_ERROR;
    PalletConfig& config = *PalletConfig::instance();
    std::lock_guard<std::mutex> guard(fileLock(robot));
    PalletConfigSet* set = config.configSet(robot);
    // A pallet without an entry gets its defaults first rather than an entry of two members.
    if (!set->hasCraft(n) && !config.createCraftParm(n, robot)) return Result::PARAM_ERROR;
    Json::Value doc;
    if (!config.readPalletFile(robot, doc) || !doc.isObject()) return Result::PARAM_ERROR;
    Json::Value& entry = doc["pallet"][std::to_string(n)];
    Json::Value saved(Json::arrayValue);
    // The set's lock is taken while the file lock is already held; code that needs both should
    // keep to this order. It covers only the conversion to JSON, not the writing of the file.
    set->withUnit(n, [&](PalletUnit& u) {
        const Pallet::PointTable* t = u.getPointDebugData();
        if (!t) return;
        for (const auto& layer : *t) {
            Json::Value l(Json::arrayValue);
            for (const PointDebugPoint& p : layer) {
                Json::Value v(Json::objectValue);
                // Only the position and the angle are saved; the "over" value that pointRecord
                // sends to the pendant is left out.
                v["X"] = p.x;
                v["Y"] = p.y;
                v["Z"] = p.z;
                v["t"] = p.t;
                l.append(v);
            }
            saved.append(l);
        }
    });
    entry["pointDebug"] = saved;
    // The counterpart of the set commands, which write false here: from now on the pallet uses its
    // saved points until a setting is changed.
    entry["usePalletPointDebug"] = true;
    if (jsonutil::writeJsonFile(PalletConfig::getPalletFilePath(robot).c_str(), doc) < 0) return Result::PARAM_ERROR;
    config.reloadPallet(robot, n);
    return Result::OK;
}

Result pointDebugMoveToPos(const Json::Value& req)
{
    bool ok = true;
    const int layer = reqInt(req, "layer", ok), num = reqInt(req, "num", ok), type = reqInt(req, "type", ok);
    if (!ok) return Result::PARAM_ERROR;
    int robot = 0, n = 0;
    if (!robotAndPallet(req, "craft", robot, n)) return Result::PARAM_ERROR;
    std::shared_ptr<Robot> rb = robotOfNumber(robot);
    // A move from the pendant: only in teach mode with the servo on, which takes the deadman held.
    if (!rb || ControllerState::get().m_teachState.load() != MODE_TEACH || rb->getServoState() != 3)
        return Result::PARAM_ERROR;
    double base[7] = {};
    bool found = false;
    // The result needs no check, as the same request has just passed robotAndPallet. Only the
    // target is worked out under the set's lock; the move starts after its release.
    withDebugUnit(req, [&](int, PalletUnit& u, Robot* r) {
        Pallet::preparePointDebug(u, r, false, nullptr);
        found = Pallet::pointDebugTarget(u, r, layer, num, type, base);
    });
    if (!found) return Result::PARAM_ERROR;
    RobotPos target;
    target.data[0] = 1;
    target.data[1] = 1;
    // The seven values of the target go to places 7 to 13 of the position.
    for (int i = 0; i < 7; ++i) target.data[7 + i] = base[i];
    // The move runs at the current jog speed stage, which is passed for all three speed arguments.
    const int v = rb->jogState().jogSpeedStage.load();
    Controller::getInstance()->runMoveInstruction(robot, 1, target, v, v, v);
    return Result::OK;
}

// Computes the positions of a custom pattern without storing it. The chunks gather in a holder
// kept in PalletConfig; the last one triggers the reply and discards the holder. Earlier chunks
// get OK but no frame.
Result calcCustomGraphicPos(ICraftRequest& r)
{
    const Json::Value& req = *r.json();
    int robot = 0, n = 0;
    if (!robotAndPallet(req, "craftID", robot, n)) return Result::PARAM_ERROR;
    const Json::Value& p = jsonMember(req, "pallet");
    int sum = 0, count = 0, start = 0, whole = 0;
    bool ok = jsonToInt(jsonMember(p, "sum"), sum, 0, MAX_PIECES) &&
              jsonToInt(jsonMember(p, "count"), count, 0, MAX_PIECES) &&
              jsonToInt(jsonMember(p, "start"), start, 1, MAX_PIECES + 1) && start - 1 + count <= MAX_PIECES &&
              jsonToInt(jsonMember(req, "rotationAngleWhole"), whole);
    // ok already carries the outcome of the checks above, and reqReal can only clear it, so the
    // single test below covers everything.
    double tx = reqReal(req, "transLenX", ok), ty = reqReal(req, "transLenY", ok);
    if (!ok) return Result::PARAM_ERROR;
    PalletConfig& config = *PalletConfig::instance();
    PalletConfigSet* set = config.configSet(robot);
    PalletUnit work;
    // Copies the unit under the set's lock; the rest of the work uses the copy.
    set->withUnit(n, [&](PalletUnit& u) { work = u; });
    set->setWorkUnit(work);
    std::unique_ptr<Pallet::GraphicHolder>& holder = config.customHolder;
    if (!holder) {
        // The holder keeps a pointer to its unit, so it needs one that outlives this request; the
        // local copy would be gone by the next chunk. Later chunks find the holder and keep using
        // the unit as it was at the first one.
        config.customHolderUnit = std::make_unique<PalletUnit>(work);
        holder = std::make_unique<Pallet::GraphicHolder>(config.customHolderUnit.get());
        holder->setGraphicType(Pallet::CUSTOM);
    }
    holder->setWorkpieceSum(sum);
    const Json::Value& each = jsonMember(p, "eachVec");
    for (int i = 0; i < count; ++i) {
        const Json::Value& e = jsonElement(each, static_cast<Json::ArrayIndex>(i));
        // The piece number is passed as it is, counted from 1, whereas setPlane turns it into an
        // array index. Direction and height are set to 0 and have no part in the reply.
        holder->setEachPos(start + i, Pallet::EachPos{jsonDouble(jsonMember(e, "X")), jsonDouble(jsonMember(e, "Y")),
                                                      jsonDouble(jsonMember(e, "t")), 0, 0.0});
    }
    holder->setRotationAngleWhole(whole);
    holder->setTransLen(tx, ty);
    // The same test for the last chunk as in setPlane, the other way round: with sum 25, start 21
    // and count 5, 25 is below 26 and the result is sent.
    if (sum < start + count) {
        std::vector<Pallet::EachPos> list;
        holder->getEachVec(list);
        list.resize(std::min(list.size(), static_cast<size_t>(sum)));
        std::vector<Json::Value> records;
        for (const Pallet::EachPos& e : list) {
            Json::Value v(Json::objectValue);
            v["X"] = e.X;
            v["Y"] = e.Y;
            v["t"] = e.t;
            records.push_back(v);
        }
        Json::Value base(Json::objectValue);
        base["graphic"] = req["graphic"];
        base["robot"] = req["robot"];
        base["craftID"] = req["craftID"];
        sendRecords(r, 0x4233, base, records);
        // The holder goes first because it points to the unit released after it. With both gone,
        // the next request starts a new pattern.
        holder.reset();
        config.customHolderUnit.reset();
    }
    return Result::OK;
}

// The table of codes.

using SetHandler = Result (*)(const Json::Value& req, int robot, int palletNum);
using WholeHandler = Result (*)(const Json::Value& req);
using RequestHandler = Result (*)(ICraftRequest& request);

// The start-up leaves the crafts unstarted when a settings file is of another version: no
// pallet request then has a file to read or change, and each is refused as such (never as a
// value out of range).
bool moduleStarted(int code)
{
    // Handlers rely on this test: several of them use the instance without checking it again.
    if (PalletConfig::instance() != nullptr) return true;
    log_e(CMD_TAG, "码垛工艺未启动,指令0x%04x不执行", code);
    return false;
}

// A handler that sends its own reply frames.
class PalletFramesCommand : public ICraftCommand {
public:
    explicit PalletFramesCommand(RequestHandler handler) : m_handler(handler) {}
    CraftCommandResult handle(ICraftRequest& request) override
    {
        // Must come before the handler, which dereferences the JSON pointer without a test of its
        // own.
        if (request.json() == nullptr) return Result::FORMAT_ERROR;
        if (!moduleStarted(request.code())) return Result::PARAM_ERROR;
        return m_handler(request);
    }

private:
    RequestHandler m_handler;
};

// One command in one of three roles, chosen by the pointer that is set: fill makes it an inquiry,
// whole a handler that checks the request's numbers itself, set a change of one pallet. They are
// tried in that order, and m_set is called without a null test, so an entry has to have one of the
// three.
class PalletCommand : public ICraftCommand {
public:
    PalletCommand(SetHandler set, WholeHandler whole, int replyCode, Filler fill)
        : m_set(set), m_whole(whole), m_replyCode(replyCode), m_fill(fill)
    {}
    CraftCommandResult handle(ICraftRequest& request) override
    {
        const Json::Value* req = request.json();
        if (req == nullptr) return Result::FORMAT_ERROR;
        if (!moduleStarted(request.code())) return Result::PARAM_ERROR;
        if (m_fill) return inquire(request, m_replyCode, m_fill);
        if (m_whole) return m_whole(*req);
        int robot = 0;
        int n = 0;
        // Set handlers get their robot and pallet number checked from here and need not repeat it.
        if (!robotAndPallet(*req, "craftID", robot, n)) return Result::PARAM_ERROR;
        return m_set(*req, robot, n);
    }

private:
    SetHandler m_set;
    WholeHandler m_whole;
    int m_replyCode;
    Filler m_fill;
};

struct CodeEntry {
    int code;
    PalletCommand command;
};

// The values in braces are the set handler, the whole-request handler, the reply code and the fill
// function. In the inquiry rows the reply code is the request code plus one, as with 0x4202 and
// 0x4203. The registry receives pointers to these commands, so the table has to live as long as
// the program.
CodeEntry g_codes[] = {
    {0x4201, {modifyGripper_Set_Parm, nullptr, 0, nullptr}},
    {0x4202, {nullptr, nullptr, 0x4203, fillGripper}},
    {0x4204, {modifyPallet_Set_Parm, nullptr, 0, nullptr}},
    {0x4205, {nullptr, nullptr, 0x4206, fillPallet}},
    {0x4207, {modifyPos_Set_Parm, nullptr, 0, nullptr}},
    {0x4208, {nullptr, nullptr, 0x4209, fillPos}},
    {0x420a, {modifyWorkpiece_Set_Parm, nullptr, 0, nullptr}},
    {0x420b, {nullptr, nullptr, 0x420c, fillWorkpiece}},
    {0x420d, {modifyAppro_Set_Parm, nullptr, 0, nullptr}},
    {0x420e, {nullptr, nullptr, 0x420f, fillAppro}},
    {0x4210, {modifyOverlap_Set_Parm, nullptr, 0, nullptr}},
    {0x4211, {nullptr, nullptr, 0x4212, fillOverlap}},
    {0x421d, {nullptr, copyCraftParm, 0, nullptr}},
    {0x421e, {nullptr, resetCraftParm, 0, nullptr}},
    {0x421f, {nullptr, copyGraphicParm, 0, nullptr}},
    {0x4221, {modifyUsePalletType_Set_Parm, nullptr, 0, nullptr}},
    {0x4222, {nullptr, nullptr, 0x4223, fillUseType}},
    {0x4224, {modifySimplePos_Set_Parm, nullptr, 0, nullptr}},
    {0x4225, {nullptr, nullptr, 0x4226, fillSimplePos}},
    {0x4227, {modifySimpleGripper_Set_Parm, nullptr, 0, nullptr}},
    {0x4228, {nullptr, nullptr, 0x4229, fillSimpleGripper}},
    {0x422c, {nullptr, resetPal_Data, 0, nullptr}},
    {0x4213, {nullptr, modifyPlane_Set_Parm, 0, nullptr}},
    {0x421a, {nullptr, setCurrentPalletStatus, 0, nullptr}},
    {0x4244, {nullptr, pointDebugFloorTranslation, 0, nullptr}},
    {0x4245, {nullptr, pointDebugApplyLayer, 0, nullptr}},
    {0x4247, {nullptr, pointDebugSetPos, 0, nullptr}},
    {0x424a, {nullptr, savePointDebug, 0, nullptr}},
    {0x424d, {nullptr, pointDebugMoveToPos, 0, nullptr}},
};

struct FramesEntry {
    int code;
    PalletFramesCommand command;
};

// These rows have no reply code because the handlers name theirs themselves; here too it is the
// request code plus one, such as 0x4215 for 0x4214.
FramesEntry g_frameCodes[] = {
    {0x4214, PalletFramesCommand(inquirePlane_Get_Parm)},
    {0x4216, PalletFramesCommand(convertPlaneToCustom_Set_Parm)},
    {0x421b, PalletFramesCommand(inquireCurrentPalletStatus)},
    {0x4218, PalletFramesCommand(inquireGraphicPos)},
    {0x4232, PalletFramesCommand(calcCustomGraphicPos)},
    {0x4242, PalletFramesCommand(inquirePointDebugLayer)},
    {0x4248, PalletFramesCommand(inquirePointDebugPos)},
};

}  // namespace

// Hands the registry the addresses of the commands in both tables. The tables are built during
// static initialization, so this is to be called after main has begun and not from another static
// object's constructor.
void registerPalletCommands()
{
    for (CodeEntry& e : g_codes) (void)CraftCommands::get().add(e.code, "pallet", &e.command);
    for (FramesEntry& e : g_frameCodes) (void)CraftCommands::get().add(e.code, "pallet", &e.command);
}
