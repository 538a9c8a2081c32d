// Servo drive and encoder commands: soft reset of drive alarms, encoder zeroing and the
// undervoltage flags, the single-turn values that tie encoder counts to joint angles, and the
// drive's tuning parameters.
#include <json/value.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/setup_robots.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/ports/pendant_port.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_params.h"
#include "robot/robot_table.h"
#include "robot/run_state.h"

namespace {

// Sent by encoderClear, syncEncoderClear and zeroFromPositions when the run state does not permit
// the change; the request then ends without a reply.
constexpr int MSG_CLEAR_REFUSED = 0x1007;
constexpr uint32_t VENDOR_ZEROED_WHILE_POWERED = 1864;
// Length of the arrays that hold one value per robot axis; numbersArg refuses a larger count
// before it writes into them.
constexpr int ROBOT_AXES_MAX = 7;
constexpr int MSG_PARAMS_WHILE_POWERED = 0x63b3;
constexpr size_t SERVO_PARAMS_PER_FRAME = 10;

// The robot of "robot", or null after the refusal was set.
std::shared_ptr<Robot> requestedRobot(Dispatcher& d)
{
    int number;
    // The short circuit keeps the order: the robot number is looked at once the request has
    // parsed. A number without a robot is marked as a Param error here, while the two Dispatcher
    // checks are relied on to record their own failures. Callers just return on null.
    if (!d.parseRequest() || !d.checkRobotNumber(number)) return nullptr;
    std::shared_ptr<Robot> r = robotOfNumber(number);
    if (!r) d.parseState = PARSE_PARAM_ERROR;
    return r;
}

// key with one number of the wanted kind per axis; Param error otherwise.
bool numbersArg(Dispatcher& d, int count, bool integral, double* out, const char* key = "value")
{
    const Json::Value& v = jsonMember(d.requestJson, key);
    // Extra elements are tolerated and ignored, missing ones are not: with a count of 6, an array
    // of 7 passes and one of 5 is refused. The limit on count protects out, whose length this
    // function cannot see.
    if (count > ROBOT_AXES_MAX || !v.isArray() || v.size() < static_cast<Json::ArrayIndex>(count)) {
        d.parseState = PARSE_PARAM_ERROR;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const Json::Value& e = v[static_cast<Json::ArrayIndex>(i)];
        // The isBool test keeps true and false out, whatever isNumeric says of them. On a bad
        // element, the elements before it are already in out, so callers must not use the array
        // after false.
        const bool ok = integral ? e.isInt() : (e.isNumeric() && !e.isBool());
        if (!ok) {
            d.parseState = PARSE_PARAM_ERROR;
            return false;
        }
        out[i] = e.asDouble();
    }
    return true;
}

// An empty reply goes out as the JSON text null.
void sendNullableReply(Dispatcher& d, uint16_t code)
{
    const std::string text = d.replyJson.isNull() ? std::string("null") : writeFastJson(d.replyJson);
    pushSendCmd(code, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

// Sends no reply of its own; a request that names no usable robot ends with the parse state set by
// requestedRobot.
void servoSoftReset(Dispatcher& d)
{
    if (std::shared_ptr<Robot> r = requestedRobot(d)) r->faultReset();
}

// May the encoders of the robot's axes (group 0) or external axes (group 1) be cleared now.
bool encoderClearPermitted(const Robot& r, int group, bool clearEncoder)
{
    const int state = r.getRunState();
    if (state == RUN_POWER_OFF) return true;
    // In the servo error state the clear is permitted when noServoError returns 1 for this group,
    // so the group passed in matters: the robot's axes and the external axes are judged
    // separately.
    if (state == RUN_SERVO_ERROR && r.noServoError(group) == 1) return true;
    // Drives of this vendor lift the run-state condition, but just for requests that set
    // clearEncoder.
    return r.hasDriveOfVendor(VENDOR_ZEROED_WHILE_POWERED) && clearEncoder;
}

// Works on the controller's current robot, not on a "robot" member of the request, which is why it
// does not go through requestedRobot.
void encoderClear(Dispatcher& d)
{
    int axis;
    bool clearEncoder;
    if (!d.parseRequest() || !d.intArg("axis", axis) || !d.boolArg("clearEncoder", clearEncoder)) return;
    const std::shared_ptr<Robot> r = robotOfNumber(ControllerState::get().m_robotNumber.load());
    if (!r) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (!encoderClearPermitted(*r, 0, clearEncoder)) {
        d.sendMsg(MSG_CLEAR_REFUSED, 0);
        return;
    }
    // Both ends of the range count: on a robot with six axes, 0 to 6 reach encoderReset.
    if (axis >= 0 && axis <= r->robotAxisNum()) r->encoderReset(axis, clearEncoder);
    d.replyJson["axis"] = axis;
    d.sendReply(0x3303);
}

void undervoltageQuery(Dispatcher& d)
{
    const std::shared_ptr<Robot> r = requestedRobot(d);
    if (!r) return;
    Json::Value file;
    // The model file is addressed from zero, so robot 1 reads index 0. If it cannot be read, the
    // request ends without a reply.
    if (readRobotModelFile(r->robotNum() - 1, 0, file) < 0) return;
    // This assignment replaces the whole reply, so "robot" has to be added after it.
    d.replyJson = encoderUndervoltageFlags(file, r->robotAxisNum(), r->externalAxisNum(), r->robotNum(), true);
    d.replyJson["robot"] = d.requestJson["robot"];
    d.sendReply(0x3306);
}

// Checks run from the request to the machine: a bad axis or value list is a Param error even while
// the robot is powered, and the run state is looked at last. Nothing is sent from here on success.
void zeroFromPositions(Dispatcher& d)
{
    const std::shared_ptr<Robot> r = requestedRobot(d);
    int axis;
    if (!r || !d.intArg("axis", axis)) return;
    if (axis < 0 || axis > r->robotAxisNum()) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    // Filled with zeros because numbersArg writes just the robot's own axes; on a six-axis robot
    // the seventh place stays 0 in the call below.
    double values[ROBOT_AXES_MAX] = {0, 0, 0, 0, 0, 0, 0};
    if (!numbersArg(d, r->robotAxisNum(), false, values)) return;
    if (r->getRunState() != RUN_POWER_OFF) {
        d.sendMsg(MSG_CLEAR_REFUSED, 0);
        return;
    }
    r->setSingleTurnByPos(axis, values);
}

void zeroFromCounts(Dispatcher& d)
{
    const std::shared_ptr<Robot> r = requestedRobot(d);
    if (!r) return;
    double values[ROBOT_AXES_MAX] = {0, 0, 0, 0, 0, 0, 0};
    // The integral check admits whole numbers in the int range, which a double holds exactly, so
    // the cast back to int32_t below loses nothing.
    if (!numbersArg(d, r->robotAxisNum(), true, values)) return;
    int32_t counts[ROBOT_AXES_MAX] = {0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < ROBOT_AXES_MAX; ++i) counts[i] = static_cast<int32_t>(values[i]);
    r->setSingleTurnValues(counts);
}

void singleTurnQuery(Dispatcher& d)
{
    const std::shared_ptr<Robot> r = requestedRobot(d);
    if (!r) return;
    int32_t counts[ROBOT_AXES_MAX] = {0, 0, 0, 0, 0, 0, 0};
    r->getSingleTurnValues(counts);
    d.replyJson["value"] = Json::Value(Json::arrayValue);
    // The reply lists as many values as the robot has axes; the second bound keeps the loop inside
    // counts.
    for (int i = 0; i < r->robotAxisNum() && i < ROBOT_AXES_MAX; ++i) d.replyJson["value"].append(counts[i]);
    d.replyJson["robot"] = d.requestJson["robot"];
    d.sendReply(0x330a);
}

void servoParamWrite(Dispatcher& d)
{
    const std::shared_ptr<Robot> r = requestedRobot(d);
    int axis;
    if (!r || !d.intArg("servoNum", axis)) return;
    // Servo state 3 refuses the write before the robot sees the parameters. The check comes after
    // the request checks, so a malformed request is reported as such in this state too.
    if (r->getServoState() == 3) {
        d.sendMsg(MSG_PARAMS_WHILE_POWERED, 0);
        return;
    }
    if (r->writeServoParm(axis, d.requestJson) < 0) d.parseState = PARSE_PARAM_ERROR;
}

// The parameters in frames of at most ten; "sendNum" counts over all frames.
void servoParamRead(Dispatcher& d)
{
    // A request that does not parse is dropped silently: the parse state is put back to PARSE_OK
    // so that it does not count as an error. requestedRobot then parses the same request again,
    // this time to find the robot.
    if (!d.parseRequest()) {
        d.parseState = PARSE_OK;
        return;
    }
    const std::shared_ptr<Robot> r = requestedRobot(d);
    int axis;
    if (!r || !d.intArg("servoNum", axis)) return;
    Json::Value params;
    const int read = r->readServoParm(axis, params);
    if (read < 0) d.parseState = PARSE_PARAM_ERROR;
    // Just a result of 1 leads to a reply; a negative one is a Param error, and other values end
    // the request without an answer.
    if (read != 1) return;
    const Json::Value& servo = params["servo"];
    const std::vector<std::string> names = servo.getMemberNames();
    // Starts each frame from an empty object, so parameters already sent do not go out again.
    // "totalNum" is repeated in every frame and lets the receiver tell when it has them all.
    const auto head = [&] {
        d.replyJson = Json::Value(Json::objectValue);
        d.replyJson["robot"] = d.requestJson["robot"];
        d.replyJson["servoNum"] = d.requestJson["servoNum"];
        d.replyJson["totalNum"] = static_cast<int>(names.size());
    };
    head();
    // Needed for a drive without parameters: the loop does not run, and the final send gives one
    // frame with "totalNum" and "sendNum" both 0.
    d.replyJson["sendNum"] = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        d.replyJson["servo"][names[i]] = servo[names[i]];
        d.replyJson["sendNum"] = static_cast<int>(i + 1);
        // The second condition leaves the last frame to the send after the loop. 23 parameters go
        // out as 10, 10 and 3 with "sendNum" 10, 20 and 23; 20 go out as two frames, without an
        // empty third.
        if ((i + 1) % SERVO_PARAMS_PER_FRAME == 0 && i + 1 < names.size()) {
            d.sendReply(0x5073);
            head();
        }
    }
    d.sendReply(0x5073);
}

void collisionParamSet(Dispatcher& d)
{
    if (std::shared_ptr<Robot> r = requestedRobot(d))
        if (r->setNepCollisionParam(d.requestJson) < 0) d.parseState = PARSE_PARAM_ERROR;
}

// Replies in every case; for other drives the robot leaves the reply empty (the text null).
void collisionParamQuery(Dispatcher& d)
{
    if (std::shared_ptr<Robot> r = requestedRobot(d)) {
        // Null is the state that sendNullableReply tests, so the reply must start out null for an
        // untouched one to be recognised.
        d.replyJson = Json::Value();
        r->inquireNepCollisionParam(d.requestJson, d.replyJson);
        sendNullableReply(d, 0x3205);
    }
}

void collisionAlarmClear(Dispatcher& d)
{
    if (std::shared_ptr<Robot> r = requestedRobot(d)) {
        d.replyJson = Json::Value();
        r->clearNepCollisionAlarm(d.requestJson, d.replyJson);
        sendNullableReply(d, 0x3207);
    }
}

// --- External axes ---

void syncEncoderClear(Dispatcher& d)
{
    const std::shared_ptr<Robot> r = robotOfNumber(ControllerState::get().m_robotNumber.load());
    // Without external axes the request ends here, unparsed and unanswered.
    if (!r || r->externalAxisNum() == 0) return;
    int axis;
    bool clearEncoder;
    if (!d.parseRequest() || !d.intArg("axis", axis) || !d.boolArg("clearEncoder", clearEncoder)) return;
    if (!encoderClearPermitted(*r, 1, clearEncoder)) {
        d.sendMsg(MSG_CLEAR_REFUSED, 0);
        return;
    }
    if (axis >= 0 && axis <= r->externalAxisNum()) r->encoderResetSync(axis, clearEncoder);
    d.replyJson["axis"] = axis;
    d.sendReply(0x7033);
}

// All SYNC_VALUES places must be present in "allValue", even when the robot has fewer external
// axes. The axis range is checked before the conversion, and 0 is accepted as well as
// externalAxisNum().
void syncZeroFromPositions(Dispatcher& d)
{
    const std::shared_ptr<Robot> r = requestedRobot(d);
    int axis;
    double values[SYNC_VALUES] = {0, 0, 0, 0, 0};
    if (!r || !d.intArg("axis", axis) || !numbersArg(d, SYNC_VALUES, false, values, "allValue")) return;
    if (axis < 0 || axis > r->externalAxisNum()) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    // Axis units to output degrees (the track's conversion; 1 elsewhere).
    for (int k = 0; k < SYNC_VALUES; ++k) {
        const double factor = setupRobots().axisUnitFactor(r->robotNum(), true, k);
        // A factor of 2 turns 90 into 45, and a factor of 0.5 turns it into 180. A factor that is
        // practically zero leaves the value as it came instead of dividing by it.
        values[k] = std::fabs(factor) > 1e-12 ? values[k] / factor : values[k];
    }
    r->setSyncSingleTurnByPos(axis, values);
}

void syncZeroFromCounts(Dispatcher& d)
{
    const std::shared_ptr<Robot> r = requestedRobot(d);
    double values[SYNC_VALUES] = {0, 0, 0, 0, 0};
    if (!r || !numbersArg(d, SYNC_VALUES, true, values, "allValue")) return;
    int32_t counts[SYNC_VALUES];
    for (int k = 0; k < SYNC_VALUES; ++k) counts[k] = static_cast<int32_t>(values[k]);
    r->setSyncSingleTurnValues(counts);
}

void syncSingleTurnQuery(Dispatcher& d)
{
    const std::shared_ptr<Robot> r = requestedRobot(d);
    if (!r) return;
    // The robot fills one value per external axis; the reply has five places.
    int32_t counts[AXIS_TABLE_SIZE] = {};
    // The robot is asked just when its axis count fits the table; otherwise counts would be
    // written past its end. Places that are not filled are reported as 0.
    if (r->externalAxisNum() <= AXIS_TABLE_SIZE) r->getSyncSingleTurnValues(counts);
    d.replyJson["allValue"] = Json::Value(Json::arrayValue);
    for (int k = 0; k < SYNC_VALUES; ++k) d.replyJson["allValue"].append(counts[k]);
    d.replyJson["robot"] = d.requestJson["robot"];
    d.sendReply(0x7037);
}

}  // namespace

// The handlers have internal linkage, so this table is their way into the dispatcher: a new
// handler stays unreachable until it has a request code here.
void registerDriveCommands(Dispatcher& dispatcher)
{
    dispatcher.addHandler(0x3201, servoSoftReset);
    dispatcher.addHandler(0x3203, collisionParamSet);
    dispatcher.addHandler(0x3204, collisionParamQuery);
    dispatcher.addHandler(0x3206, collisionAlarmClear);
    dispatcher.addHandler(0x3301, encoderClear);
    dispatcher.addHandler(0x3305, undervoltageQuery);
    dispatcher.addHandler(0x3307, zeroFromPositions);
    dispatcher.addHandler(0x3308, zeroFromCounts);
    dispatcher.addHandler(0x3309, singleTurnQuery);
    dispatcher.addHandler(0x5071, servoParamWrite);
    dispatcher.addHandler(0x5072, servoParamRead);
    dispatcher.addHandler(0x7031, syncEncoderClear);
    dispatcher.addHandler(0x7034, syncZeroFromPositions);
    dispatcher.addHandler(0x7035, syncZeroFromCounts);
    dispatcher.addHandler(0x7036, syncSingleTurnQuery);
    registerBrakeSettingCommands(dispatcher);
}
