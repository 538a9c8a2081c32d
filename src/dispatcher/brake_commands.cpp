// Brake anti-crush settings, per-joint encoder and brake settings and the static-torque
// capture of the current robot, all in its model file.
#include <json/value.h>

#include <memory>

#include "dispatcher/cmd_parsing.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_codes.h"
#include "kinematics/joint_vector.h"
#include "robot/axis_monitors.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_params.h"
#include "robot/robot_table.h"

namespace {

constexpr int MSG_NEGATIVE_DELAY = 0x4329;
constexpr int MSG_ENCODER_TWO_RESOLUTION = 0x432a;
// A pendant joint number of 1 to 6 becomes array index 0 to 5 in the handlers below.
constexpr int BRAKE_JOINTS = 6;

// Null entries pass because jsoncpp turns a null value into an array on the first indexed write,
// as staticTorqueCapture does. An object, number or text cannot be indexed that way, so it refuses
// the whole file.
bool brakeArraysUsable(const Json::Value& brake)
{
    for (const char* key : {"staticTorq", "staticPos"}) {
        const Json::Value& a = jsonMember(brake, key);
        if (!a.isNull() && !a.isArray()) return false;
    }
    return true;
}

// The current robot and its model file; null after the refusal was set or reported.
std::shared_ptr<Robot> currentRobotFile(Dispatcher& d, Json::Value& file)
{
    // The robot comes from the controller's state, not from the request, so no handler here reads
    // a "robot" argument.
    std::shared_ptr<Robot> r = robotOfNumber(ControllerState::get().m_robotNumber.load());
    if (!r) {
        d.parseState = PARSE_PARAM_ERROR;
        return nullptr;
    }
    // A file whose brake section has another shape is treated as unreadable: nothing is
    // written into it.
    if (readRobotModelFile(r->robotNum() - 1, 0, file) < 0 || !jsonMember(file, "brakeAvoidCrushed").isObject() ||
        !brakeArraysUsable(jsonMember(file, "brakeAvoidCrushed"))) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return nullptr;
    }
    return r;
}

// Stores the whole document, so callers change a copy just read by currentRobotFile and every
// other section survives. The index is the robot number less one, as in the read.
void writeFile(const Robot& r, const Json::Value& file) { modifyRobotModelFile(r.robotNum() - 1, 0, file); }

// A member that must be a number (not text, not a bool); Param error otherwise.
bool numberMember(Dispatcher& d, const char* key, Json::Value& out)
{
    const Json::Value& v = jsonMember(d.requestJson, key);
    if (!v.isNumeric() || v.isBool()) {
        d.parseState = PARSE_PARAM_ERROR;
        return false;
    }
    // Copied as JSON rather than converted, so an integer goes into the file as an integer and a
    // fraction keeps its decimals.
    out = v;
    return true;
}

// "jointNum" 1 to 6: the per-joint arrays' range.
bool jointArg(Dispatcher& d, int& joint)
{
    if (!d.intArg("jointNum", joint)) return false;
    if (joint >= 1 && joint <= BRAKE_JOINTS) return true;
    d.parseState = PARSE_PARAM_ERROR;
    return false;
}

void brakeEnableSet(Dispatcher& d)
{
    bool enable;
    if (!d.parseRequest() || !d.boolArg("enable", enable)) return;
    Json::Value file;
    const std::shared_ptr<Robot> r = currentRobotFile(d, file);
    if (!r) return;
    file["brakeAvoidCrushed"]["enable"] = enable;
    writeFile(*r, file);
}

void brakeEnableQuery(Dispatcher& d)
{
    Json::Value file;
    if (!currentRobotFile(d, file)) return;
    d.replyJson["enable"] = jsonMember(jsonMember(file, "brakeAvoidCrushed"), "enable");
    d.sendReply(0x7703);
}

// The same names serve as request, file and reply keys; values[i] below belongs to kDelays[i].
const char* const kDelays[] = {"enableDelay", "brakeOnDelay", "brakeOffDelay"};

void brakeDelaysSet(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    Json::Value values[3];
    for (int i = 0; i < 3; ++i)
        if (!numberMember(d, kDelays[i], values[i])) return;
    Json::Value file;
    const std::shared_ptr<Robot> r = currentRobotFile(d, file);
    if (!r) return;
    // All three are tested before any is stored: 10, 0 and -1 leave the file untouched, while 0
    // itself is accepted. An unusable file is reported ahead of a negative delay.
    for (const Json::Value& v : values) {
        if (v.asDouble() < 0) {
            d.sendMsg(MSG_NEGATIVE_DELAY, 0);
            return;
        }
    }
    for (int i = 0; i < 3; ++i) file["brakeAvoidCrushed"][kDelays[i]] = values[i];
    writeFile(*r, file);
}

void brakeDelaysQuery(Dispatcher& d)
{
    Json::Value file;
    if (!currentRobotFile(d, file)) return;
    for (const char* key : kDelays) d.replyJson[key] = jsonMember(jsonMember(file, "brakeAvoidCrushed"), key);
    d.sendReply(0x7706);
}

// Request key and where it stands in "brakeAvoidCrushed" (null: "Joint"[j]."EncoderResolution").
const struct {
    // Row order matters: jointBrakeSet tests rows 0 and 2 by position, and its loops and value
    // array have a fixed size of seven.
    const char* request;
    const char* file;
} kJointKeys[] = {
    {"EncodeNum", "EncodeNum"}, {"Encode1Resolusion", nullptr}, {"Encode2Resolusion", "moterEncodeResolution"},
    {"BrakeType", "brakeType"}, {"Distance", "distance"},       {"CheckDistance", "checkDistance"},
    {"CheckTorq", "checkTorq"}};

// Returns a reference into the document, so assigning to it edits the file image. The non-const
// lookups insert what is missing, hence the need for jointSlotsPresent before writing.
Json::Value& jointSlot(Json::Value& file, const char* key, int j)
{
    const auto i = static_cast<Json::ArrayIndex>(j);
    if (!key) return file["Joint"][i]["EncoderResolution"];
    return file["brakeAvoidCrushed"][key][i];
}

// The per-joint slots may be written only where the file's arrays have the shape the
// defaults give them.
bool jointSlotsPresent(const Json::Value& file, int j)
{
    const auto i = static_cast<Json::ArrayIndex>(j);
    const Json::Value& joints = jsonMember(file, "Joint");
    // Joint 6 has index 5, so the array needs at least six elements. "EncoderResolution" itself
    // may be absent, since the assignment adds it to the object.
    if (!joints.isArray() || joints.size() <= i || !joints[i].isObject()) return false;
    const Json::Value& brake = jsonMember(file, "brakeAvoidCrushed");
    for (const auto& k : kJointKeys) {
        if (!k.file) continue;
        const Json::Value& a = jsonMember(brake, k.file);
        if (!a.isArray() || a.size() <= i) return false;
    }
    return true;
}

void jointBrakeSet(Dispatcher& d)
{
    int joint;
    if (!d.parseRequest() || !jointArg(d, joint)) return;
    Json::Value values[7];
    for (size_t k = 0; k < 7; ++k)
        if (!numberMember(d, kJointKeys[k].request, values[k])) return;
    Json::Value file;
    const std::shared_ptr<Robot> r = currentRobotFile(d, file);
    if (!r) return;
    // With "EncodeNum" 1, "Encode2Resolusion" must be 0: 1 with 4096 is refused, 1 with 0 or 2
    // with 4096 goes on.
    if (values[0].asDouble() == 1 && values[2].asDouble() != 0) {
        d.sendMsg(MSG_ENCODER_TWO_RESOLUTION, 0);
        return;
    }
    const int j = joint - 1;
    if (!jointSlotsPresent(file, j)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    for (size_t k = 0; k < 7; ++k) jointSlot(file, kJointKeys[k].file, j) = values[k];
    writeFile(*r, file);
    // The running robot takes the encoder resolutions and this joint's brake type from the edited
    // document at once; the other values are only stored here.
    r->readEncoderResolution(file);
    r->setBrakeType(jsonInt(jointSlot(file, "brakeType", j)), j);
}

void jointBrakeQuery(Dispatcher& d)
{
    int joint;
    if (!d.parseRequest() || !jointArg(d, joint)) return;
    Json::Value file;
    if (!currentRobotFile(d, file)) return;
    const auto i = static_cast<Json::ArrayIndex>(joint - 1);
    d.replyJson["jointNum"] = d.requestJson["jointNum"];
    for (const auto& k : kJointKeys) {
        // Uses the read-only lookups instead of jointSlot, so a query never adds members to the
        // document.
        d.replyJson[k.request] = k.file ? jsonElement(jsonMember(jsonMember(file, "brakeAvoidCrushed"), k.file), i)
                                        : jsonMember(jsonElement(jsonMember(file, "Joint"), i), "EncoderResolution");
    }
    d.sendReply(0x7709);
}

// Stores torque and position together, index by index, as one sample of the present pose; the
// reply carries the torques alone.
void staticTorqueCapture(Dispatcher& d)
{
    Json::Value file;
    const std::shared_ptr<Robot> r = currentRobotFile(d, file);
    if (!r) return;
    double torques[AXIS_TABLE_SIZE] = {0};
    r->monitorState().getActualTorque(torques);
    JointVector joints;
    r->getActualJointPos(joints);
    // A reference, not a copy: the writes in the loop land in the document that writeFile stores.
    Json::Value& brake = file["brakeAvoidCrushed"];
    // The drives give values for the robot's own axes; external axes' entries stay as they are.
    for (int i = 0; i < r->robotAxisNum() && i < AXIS_TABLE_SIZE; ++i) {
        brake["staticTorq"][i] = torques[i];
        brake["staticPos"][i] = joints[i];
    }
    writeFile(*r, file);
    const int n = jsonInt(jsonMember(file, "totalAxisNum"));
    // Set to an array first so that a count of zero still replies with an empty list, not null.
    d.replyJson["torq"] = Json::Value(Json::arrayValue);
    // Covers the file's total axis count, not just the robot's own axes: with 6 own axes and a
    // total of 8, entries 0 to 5 are fresh and 6 and 7 are those already stored. The upper limit
    // bounds the reply should the file hold a huge count.
    for (int i = 0; i < n && i < AXIS_TABLE_SIZE * 2; ++i)
        d.replyJson["torq"].append(jsonElement(brake["staticTorq"], static_cast<Json::ArrayIndex>(i)));
    d.sendReply(0x770c);
}

}  // namespace

// Each query answers with its own code plus one, such as 0x7702 with 0x7703, and so does the
// capture. The three setters send no reply on success.
void registerBrakeSettingCommands(Dispatcher& dispatcher)
{
    dispatcher.addHandler(0x7701, brakeEnableSet);
    dispatcher.addHandler(0x7702, brakeEnableQuery);
    dispatcher.addHandler(0x7704, brakeDelaysSet);
    dispatcher.addHandler(0x7705, brakeDelaysQuery);
    dispatcher.addHandler(0x7707, jointBrakeSet);
    dispatcher.addHandler(0x7708, jointBrakeQuery);
    dispatcher.addHandler(0x770b, staticTorqueCapture);
}
