// Position, speed, torque, following-error and motor-overload monitor commands, the
// coordinate conversion of a taught point, and the following-error limits of the model file.
#include <json/value.h>

#include <climits>
#include <cmath>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/messages/message_codes.h"
#include "kinematics/ik_config.h"
#include "kinematics/units.h"
#include "robot/robot.h"

namespace {

// Answers pendant queries for positions, axis monitors and following-error limits, and converts
// taught points between coordinates. The values come from dispatchRobots(); the handlers check
// arguments, shape the numbers into JSON arrays and send them. The two position queries share
// fillCurrentPosition, and the speed, torque and following-error monitors share monitorsOf. The
// limit commands act on currentRobot() and not on a robot named in the request, and use
// forEachSyncAxis to translate between the pendant's flat arrays and the file's arrays per group.
constexpr int ROBOT_MONITOR_VALUES = 7;
constexpr int SYNC_MONITOR_VALUES = 5;
// A point to convert has 14 values: a header at 0 to 6, with the coordinate type first, and the
// axis values at 7 to 13.
constexpr int CONVERT_VALUES = 14;
constexpr int CONVERT_AXES_AT = 7;

// Coordinate 0 is joint space. In 1 to 3 the values from index 3 on are handled as angles in
// radians.
bool cartesian(int coord) { return coord >= 1 && coord <= 3; }
bool validCoord(int coord) { return coord >= 0 && coord <= 3; }

// Toward zero; beyond the int range the nearest end, not a number 0.
int truncated(double v)
{
    // NaN is tested first: it compares false with both limits, and casting it to int is undefined.
    // Otherwise 2.9 gives 2, -2.9 gives -2 and 3e9 gives INT_MAX.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// The caller guarantees at least n values behind v; the same holds for integers().
Json::Value numbers(const double* v, int n)
{
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < n; ++i) a.append(v[i]);
    return a;
}

// Drops the fraction, so 1499.8 is sent as 1499. Used where whole units are enough for the
// display.
Json::Value integers(const double* v, int n)
{
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < n; ++i) a.append(truncated(v[i]));
    return a;
}

// "pos" and "posDeg": A, B, C and the seventh value of a Cartesian position in degrees.
void putPosition(Json::Value& reply, const double pos[POS_VALUES], int coord)
{
    double deg[POS_VALUES];
    // In joint space both arrays are equal. In coordinate 1 a value of 1.5708 at index 3 becomes
    // about 90, while indexes 0 to 2 stay as they are.
    for (int i = 0; i < POS_VALUES; ++i) deg[i] = cartesian(coord) && i >= 3 ? pos[i] * DEG_PER_RAD : pos[i];
    reply["pos"] = numbers(pos, POS_VALUES);
    reply["posDeg"] = numbers(deg, POS_VALUES);
}

// The current position in coord and the posture of the joint position.
void fillCurrentPosition(Dispatcher& d, int robot, int coord)
{
    DispatchRobots& robots = dispatchRobots();
    // Zeroed because the results of the two reads are not tested: the reply then holds defined
    // numbers even if a read fills nothing.
    double pos[POS_VALUES] = {0, 0, 0, 0, 0, 0, 0};
    double joints[POS_VALUES] = {0, 0, 0, 0, 0, 0, 0};
    robots.currentPos(robot, coord, pos);
    // The posture is worked out from joint values, so these are read whatever coordinates were
    // asked for.
    robots.currentPos(robot, 0, joints);
    d.replyJson["configuration"] = robots.posture(robot, joints);
    d.replyJson["coord"] = coord;
    putPosition(d.replyJson, pos, coord);
}

void currentPosition(Dispatcher& d)
{
    int robot;
    int coord;
    if (!d.parseRequest() || !d.checkRobotNumber(robot) || !d.intArg("coord", coord)) return;
    // -1: the coordinates the robot jogs in.
    if (coord == -1) coord = dispatchRobots().coordSelect(robot);
    // Runs after -1 has been replaced, so the jog coordinates pass the same range check as a
    // number from the pendant.
    if (!validCoord(coord)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    fillCurrentPosition(d, robot, coord);
    d.replyJson["deg"] = cartesian(coord) ? 1 : 0;
    d.sendReply(0x2a03);
}

// Differs from currentPosition in taking no -1 and in returning the robot number where the other
// returns the "deg" flag.
void currentPositionOfRobot(Dispatcher& d)
{
    int robot;
    int coord;
    if (!d.parseRequest() || !d.checkRobotNumber(robot, MAX_ROBOT_NUM) || !d.intArg("coord", coord)) return;
    if (!validCoord(coord)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    fillCurrentPosition(d, robot, coord);
    d.replyJson["robot"] = robot;
    d.sendReply(0x2f08);
}

// The monitors of the requested robot, its own external axes included.
bool monitorsOf(Dispatcher& d, int& robot, AxisMonitorRows& rows)
{
    // On false the rows have not been filled, so the caller must return without sending. On true
    // the reply already holds "robot".
    if (!d.parseRequest() || !d.checkRobotNumber(robot, MAX_ROBOT_NUM)) return false;
    dispatchRobots().axisMonitors(robot, rows);
    d.replyJson["robot"] = robot;
    return true;
}

// Values and peaks are cut to whole numbers. The velSync arrays carry the external axes, five
// entries each, whatever the robot has.
void motorSpeedMonitor(Dispatcher& d)
{
    int robot;
    AxisMonitorRows m;
    if (!monitorsOf(d, robot, m)) return;
    d.replyJson["vel"] = integers(m.motorSpeed, ROBOT_MONITOR_VALUES);
    d.replyJson["maxVel"] = integers(m.motorSpeedPeak, ROBOT_MONITOR_VALUES);
    d.replyJson["velSync"] = integers(m.syncMotorSpeed, SYNC_MONITOR_VALUES);
    d.replyJson["maxVelSync"] = integers(m.syncMotorSpeedPeak, SYNC_MONITOR_VALUES);
    d.sendReply(0x2a05);
}

void torqueMonitor(Dispatcher& d)
{
    int robot;
    AxisMonitorRows m;
    if (!monitorsOf(d, robot, m)) return;
    d.replyJson["torq"] = integers(m.torque, ROBOT_MONITOR_VALUES);
    d.replyJson["theoTorq"] = integers(m.modelTorque, ROBOT_MONITOR_VALUES);
    d.replyJson["maxTorq"] = integers(m.torquePeak, ROBOT_MONITOR_VALUES);
    d.replyJson["maxTheoTorq"] = integers(m.modelTorquePeak, ROBOT_MONITOR_VALUES);
    d.replyJson["torqSync"] = integers(m.syncTorque, SYNC_MONITOR_VALUES);
    d.replyJson["maxTorqSync"] = integers(m.syncTorquePeak, SYNC_MONITOR_VALUES);
    d.sendReply(0x2a07);
}

// Sent with fractions, unlike speed and torque: truncation would turn an error of 0.04 into 0.
void followErrorMonitor(Dispatcher& d)
{
    int robot;
    AxisMonitorRows m;
    if (!monitorsOf(d, robot, m)) return;
    d.replyJson["trackingError"] = numbers(m.followError, ROBOT_MONITOR_VALUES);
    d.replyJson["MaxTrackingError"] = numbers(m.followErrorPeak, ROBOT_MONITOR_VALUES);
    d.replyJson["trackingErrorSync"] = numbers(m.syncFollowError, SYNC_MONITOR_VALUES);
    d.replyJson["MaxTrackingErrorSync"] = numbers(m.syncFollowErrorPeak, SYNC_MONITOR_VALUES);
    d.sendReply(0x2a09);
}

// The overload values come from a call of their own and not from the monitor rows, hence the
// separate argument checks. The buffers have MONITOR_AXES entries; the reply takes the first 7 and
// the first 5.
void motorOverloadMonitor(Dispatcher& d)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot, MAX_ROBOT_NUM)) return;
    double axes[MONITOR_AXES] = {};
    double sync[MONITOR_AXES] = {};
    dispatchRobots().motorOverload(robot, axes, sync);
    d.replyJson["robot"] = robot;
    d.replyJson["motorOverload"] = numbers(axes, ROBOT_MONITOR_VALUES);
    d.replyJson["motorOverloadSync"] = numbers(sync, SYNC_MONITOR_VALUES);
    d.sendReply(0x2a0b);
}

// The reply keeps the request's layout: index 0 becomes the target coordinates, index 1 the degree
// flag, 2 to 6 are copied and 7 to 13 hold the converted axes.
void convertPosition(Dispatcher& d)
{
    int robot;
    int target;
    if (!d.parseRequest() || !d.checkRobotNumber(robot) || !d.intArg("targetCoord", target)) return;
    const Json::Value& pos = d.requestJson["pos"];
    bool ok = validCoord(target) && pos.isArray() && pos.size() >= CONVERT_VALUES;
    double v[CONVERT_VALUES] = {};
    // Having ok in the condition ends the loop at the first entry that is not a number; the rest
    // of v stays zero.
    for (Json::ArrayIndex i = 0; ok && i < CONVERT_VALUES; ++i) {
        ok = pos[i].isNumeric();
        if (ok) v[i] = pos[i].asDouble();
    }
    // Calculated before ok is tested, which is harmless as v starts zeroed. Going through
    // truncated() keeps an enormous header value from an undefined cast.
    const int from = truncated(v[0]);
    if (!ok || !validCoord(from)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    // Header values 2 to 4: posture, tool and user frame of the point.
    IkConfig posture;
    for (int w = 0; w < 3; ++w) posture.words[w] = truncated(v[2 + w]);
    double out[POS_VALUES];
    // Starts as a copy of the input, so if the conversion fails without writing a result, the
    // reply still carries the given axis values.
    for (int i = 0; i < POS_VALUES; ++i) out[i] = v[CONVERT_AXES_AT + i];
    // A failed conversion raises the message but does not end the handler; 0x2a13 is sent either
    // way.
    if (!dispatchRobots().convertPosCoord(robot, from, v + CONVERT_AXES_AT, target, out, posture))
        d.sendMsg(MSG_COORDS_UNREACHABLE, robot);

    Json::Value converted(Json::arrayValue);
    converted.append(target);
    converted.append(cartesian(target) ? 1 : 0);
    for (Json::ArrayIndex i = 2; i < CONVERT_AXES_AT; ++i) converted.append(pos[i]);
    for (double value : out) converted.append(value);
    // Copied before the angles are changed, so only indexes 10 to 13 (out[3] to out[6]) differ
    // between "pos" and "posDeg", and only for Cartesian targets.
    Json::Value deg = converted;
    if (cartesian(target))
        for (Json::ArrayIndex i = CONVERT_AXES_AT + 3; i < CONVERT_VALUES; ++i)
            deg[i] = out[i - CONVERT_AXES_AT] * DEG_PER_RAD;
    d.replyJson["robot"] = d.requestJson["robot"];
    d.replyJson["name"] = d.requestJson["name"];
    d.replyJson["pos"] = converted;
    d.replyJson["posDeg"] = deg;
    d.sendReply(0x2a13);
}

// --- Following-error limits of the current robot's model file ---

const char* const kLimitKeys[2] = {"dynamicTrackingError", "staticTrackingError"};
const char* const kSyncLimitKeys[2] = {"dynamicTrackingErrorSync", "staticTrackingErrorSync"};

// With atLeast 0 an empty array passes, but a missing key does not, as null is no array. Longer
// arrays pass too.
bool numberArray(const Json::Value& v, Json::ArrayIndex atLeast)
{
    if (!v.isArray() || v.size() < atLeast) return false;
    for (const Json::Value& e : v)
        if (!e.isNumeric()) return false;
    return true;
}

// The external axes of the robot's groups in group order: (group, axis) per flat number.
template <typename Visit>
void forEachSyncAxis(int robot, Visit visit)
{
    // Groups count from 1 in the robot calls and from 0 in the visit. Groups of 2 and 1 axes give
    // (0,0,0), (0,1,1) and (1,0,2).
    DispatchRobots& robots = dispatchRobots();
    Json::ArrayIndex k = 0;
    for (int g = 1; g <= robots.syncGroupNum(robot); ++g)
        for (int j = 0; j < robots.syncGroupAxisNum(robot, g); ++j)
            visit(static_cast<Json::ArrayIndex>(g - 1), static_cast<Json::ArrayIndex>(j), k++);
}

// Counts by the same walk that later reads the request, so an array that passes the length check
// covers every k of that walk.
int syncAxisCount(int robot)
{
    int n = 0;
    forEachSyncAxis(robot, [&n](Json::ArrayIndex, Json::ArrayIndex, Json::ArrayIndex) { ++n; });
    return n;
}

// Checks all arrays before reading the model file, so a refused request changes nothing. The
// external-axis arrays are required only if the robot has external axes.
void trackingErrorLimitsSet(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    DispatchRobots& robots = dispatchRobots();
    const int robot = currentRobot();
    const bool sync = robots.robotFacts(robot).externalAxisNum > 0;
    const Json::ArrayIndex syncAxes = static_cast<Json::ArrayIndex>(syncAxisCount(robot));
    for (const char* key : kLimitKeys)
        if (!numberArray(d.requestJson[key], 0)) d.parseState = PARSE_PARAM_ERROR;
    for (const char* key : kSyncLimitKeys)
        if (sync && !numberArray(d.requestJson[key], syncAxes)) d.parseState = PARSE_PARAM_ERROR;
    // The loops above only record an error; this is the one place where it ends the handler.
    if (d.parseState != PARSE_OK) return;
    if (!robots.readModelFile(robot, d.fileJson)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, robot);
        return;
    }
    // Whole arrays are replaced, so the file takes over the length the pendant sent.
    for (const char* key : kLimitKeys) d.fileJson[key] = d.requestJson[key];
    if (sync) {
        // Unfolds the flat arrays: with groups of 2 and 1 axes, request element 2 goes to element
        // [1][0] of the file.
        forEachSyncAxis(robot, [&d](Json::ArrayIndex g, Json::ArrayIndex j, Json::ArrayIndex k) {
            for (const char* key : kSyncLimitKeys) {
                // A file of another shape gets the shape of the groups.
                Json::Value& groups = d.fileJson[key];
                if (!groups.isArray()) groups = Json::Value(Json::arrayValue);
                if (!groups[g].isArray()) groups[g] = Json::Value(Json::arrayValue);
                groups[g][j] = d.requestJson[key][k];
            }
        });
    }
    // The file is changed before the refresh, so that the refresh can take up the new limits.
    robots.modifyModelFile(robot, d.fileJson);
    robots.refreshRobotParameter(robot);
}

// The reverse of trackingErrorLimitsSet: the arrays per group are flattened in the same walk, so a
// queried array can be sent back unchanged.
void trackingErrorLimitsQuery(Dispatcher& d)
{
    DispatchRobots& robots = dispatchRobots();
    const int robot = currentRobot();
    if (!robots.readModelFile(robot, d.fileJson)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, robot);
        return;
    }
    for (const char* key : kLimitKeys) d.replyJson[key] = jsonMember(d.fileJson, key);
    if (robots.robotFacts(robot).externalAxisNum > 0) {
        // Set to empty arrays first, so the keys are arrays even if the groups turn out to have no
        // axes.
        for (const char* key : kSyncLimitKeys) d.replyJson[key] = Json::Value(Json::arrayValue);
        forEachSyncAxis(robot, [&d](Json::ArrayIndex g, Json::ArrayIndex j, Json::ArrayIndex) {
            for (const char* key : kSyncLimitKeys)
                d.replyJson[key].append(jsonElement(jsonElement(jsonMember(d.fileJson, key), g), j));
        });
    }
    d.sendReply(0x2a16);
}

}  // namespace

// Each query is answered with the number after its own, such as 0x2a02 with 0x2a03 and 0x2f07 with
// 0x2f08. Setting the limits, 0x2a14, sends no reply here.
void registerMonitorCommands(Dispatcher& d)
{
    d.addHandler(0x2a02, currentPosition);
    d.addHandler(0x2a04, motorSpeedMonitor);
    d.addHandler(0x2a06, torqueMonitor);
    d.addHandler(0x2a08, followErrorMonitor);
    d.addHandler(0x2a0a, motorOverloadMonitor);
    d.addHandler(0x2a12, convertPosition);
    d.addHandler(0x2a14, trackingErrorLimitsSet);
    d.addHandler(0x2a15, trackingErrorLimitsQuery);
    d.addHandler(0x2f07, currentPositionOfRobot);
}
