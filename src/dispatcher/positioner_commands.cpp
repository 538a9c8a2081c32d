// Positioner coordinate systems (taught points, calibration, hand entry, selection), the
// track's conversion ratios and the position report with the external axes. Most commands
// do nothing at all on a robot without external axes.
#include <json/value.h>

#include <cmath>
#include <memory>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "dispatcher/setup_robots.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "kinematics/units.h"
#include "robot/process_hooks.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_table.h"

namespace {

constexpr int MSG_NO_GROUND_TRACK = 0x4301;
// Coordinate systems are numbered from 1, and that number is used directly as the index into
// "data", so system 3 needs an array of at least four entries. Entry 0 is not reached by the
// commands here.
constexpr int COORD_SYSTEMS = 3;
// Taught points are rows 0 to 4 of "pointArray". Calibrating a two-axis group takes all five, a
// one-axis group the first three.
constexpr int POINT_ROWS = 5;
// One result row per axis of the group, so calibration fills row 0 for one axis and rows 0 and 1
// for two.
constexpr int RESULT_ROWS = 2;

bool hasExternalAxes() { return dispatchRobots().hasExternalAxes(currentRobot()); }

// Null passes because jsoncpp turns a null value into an array when it is written by index.
// Indexing a string, number or object that way is an error in the library, so those have to be
// refused beforehand.
bool arrayOrNull(const Json::Value& v) { return v.isNull() || v.isArray(); }

// Entry n of "SyncPositionerCoord"."data" takes writes of its rows: a file of another shape
// counts as unreadable.
bool coordEntryWritable(const Json::Value& file, int n)
{
    const Json::Value& coord = jsonMember(file, "SyncPositionerCoord");
    const Json::Value& data = jsonMember(coord, "data");
    // The index must be below the size: for n = 3 an array of three entries is refused and one of
    // four passes.
    if (!coord.isObject() || !data.isArray() || idx(n) >= data.size() || !data[idx(n)].isObject()) return false;
    for (const char* key : {"resultArray", "pointArray"}) {
        const Json::Value& rows = jsonMember(data[idx(n)], key);
        if (!arrayOrNull(rows)) return false;
        // The inner rows are checked too, since the writers index two levels deep. Null rows are
        // accepted: they appear when a later point is recorded before the earlier ones.
        for (Json::ArrayIndex i = 0; rows.isArray() && i < rows.size(); ++i)
            if (!arrayOrNull(rows[i])) return false;
    }
    return true;
}

// Loads the robot's model file into d.fileJson and checks entry n in one step. On failure the
// operator message has already gone out, so callers just skip their write.
bool readCoordEntry(Dispatcher& d, int robot, int n)
{
    if (!dispatchRobots().readModelFile(robot, d.fileJson) || !coordEntryWritable(d.fileJson, n)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return false;
    }
    return true;
}

// Call this after readCoordEntry has returned true for the same n: the chained indexing relies on
// the shape checked there. The reference points into d.fileJson and ends when that value is
// replaced.
Json::Value& coordEntry(Dispatcher& d, int n) { return d.fileJson["SyncPositionerCoord"]["data"][idx(n)]; }

// Both bounds are inclusive. A value outside them marks the request as a parameter error, so the
// caller has nothing more to report and simply returns.
bool inRange(Dispatcher& d, int value, int low, int high)
{
    if (value >= low && value <= high) return true;
    d.parseState = PARSE_PARAM_ERROR;
    return false;
}

// Computes the group's result rows from the taught points that recordPoint stored, then puts the
// outcome in the file, the robot and the reply. The axis count decides how many points are used:
// one axis takes 3, two axes take 5.
void calibrate(Dispatcher& d)
{
    if (!d.parseRequest() || !hasExternalAxes()) return;
    int g = 0;
    if (!d.intArg("calibrateNum", g)) return;
    const int robot = currentRobot();
    const int axes = dispatchRobots().syncGroupAxisNum(robot, g);
    int count = axes == 1 ? 3 : axes == 2 ? 5 : 0;
    if (count == 0) d.parseState = PARSE_PARAM_ERROR;
    if (g < 1 || g > COORD_SYSTEMS) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (!readCoordEntry(d, robot, g)) return;
    Json::Value& entry = coordEntry(d, g);
    double points[POINT_ROWS][POSE_VALUES] = {};
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < POSE_VALUES; ++j)
            points[i][j] = jsonDouble(jsonElement(jsonElement(entry["pointArray"], idx(i)), idx(j)));
    double results[RESULT_ROWS][POSE_VALUES] = {};
    ISetupRobots& setup = setupRobots();
    const bool ok = setup.calibrateSyncPositionerCoord(robot, points, count, results) == 0;
    if (ok)
        for (int i = 0; i < axes && i < RESULT_ROWS; ++i)
            for (int j = 0; j < POSE_VALUES; ++j) entry["resultArray"][idx(i)][idx(j)] = results[i][j];
    // The flag is written on failure as well. The earlier result rows then stay in the file but
    // are marked as not calibrated.
    entry["calibrateResult"] = ok;
    // The robot's own flag is set together with the file's, so the two agree without a reload.
    setup.setSyncCalibrated(robot, g, ok);
    (void)dispatchRobots().modifyModelFile(robot, d.fileJson);
    d.replyJson["result"] = ok;
    d.sendReply(0x7004);
}

// Stores the robot's present pose as one taught point for a later calibrate. The point row counts
// from 0 while the coordinate system counts from 1, hence the different lower bounds.
void recordPoint(Dispatcher& d)
{
    if (!d.parseRequest() || !hasExternalAxes()) return;
    int row = 0, n = 0;
    if (!d.intArg("pointNum", row) || !d.intArg("syncPositionerNum", n)) return;
    if (!inRange(d, n, 1, COORD_SYSTEMS) || !inRange(d, row, 0, POINT_ROWS - 1)) return;
    const int robot = currentRobot();
    double pos[POS_VALUES] = {};
    (void)dispatchRobots().currentPos(robot, 1, pos);
    if (readCoordEntry(d, robot, n)) {
        // Writing past the end grows the array: recording row 4 first leaves rows 0 to 3 null,
        // which coordEntryWritable still accepts on the next command.
        Json::Value& point = coordEntry(d, n)["pointArray"][idx(row)];
        for (int j = 0; j < POSE_VALUES; ++j) point[idx(j)] = pos[j];
        (void)dispatchRobots().modifyModelFile(robot, d.fileJson);
    }
    for (int j = 0; j < POSE_VALUES; ++j) d.replyJson["pos"].append(pos[j]);
    d.replyJson["pointNum"] = d.requestJson["pointNum"];
    d.replyJson["syncPositionerNum"] = n;
    d.sendReply(0x7003);
}

// Takes the robot from the request rather than the current one and does not ask for external axes.
// Once the request has parsed, a reply goes out even if the robot number is out of range or the
// model cannot be read.
void calibrationStatus(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !d.intArg("robot", robot)) return;
    if (robot < 1 || robot > dispatchRobots().controllerModes().robotSum || robot > MAX_ROBOT_NUM) {
        d.sendReply(0x7006);
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (!readModelOf(d, robot)) {
        d.sendReply(0x7006);
        return;
    }
    const Json::Value& coord = jsonMember(d.fileJson, "SyncPositionerCoord");
    for (int g = 1; g <= COORD_SYSTEMS; ++g) {
        const int t = setupRobots().syncType(robot, g);
        // The reply arrays count from 0 while "data" is indexed by the system number: system 1 is
        // read from data[1] and reported in slot 0.
        d.replyJson["syncType"][idx(g - 1)] = static_cast<unsigned>(t);
        bool calibrated = false;
        // Types 1 and 2 have a flag of their own in "data". Other non-zero types share the single
        // flag under "track", and type 0 is reported as not calibrated.
        if (t == 1 || t == 2)
            calibrated = jsonBool(jsonMember(jsonElement(jsonMember(coord, "data"), idx(g)), "calibrateResult"));
        else if (t != 0)
            calibrated = jsonBool(jsonMember(jsonMember(coord, "track"), "calibrateResult"));
        d.replyJson["calibrateResult"][idx(g - 1)] = calibrated;
    }
    d.replyJson["robot"] = d.requestJson["robot"];
    d.sendReply(0x7006);
}

// Returns one stored result row as it stands in the file. The row is 0 or 1, the system 1 to 3.
void resultRowQuery(Dispatcher& d)
{
    if (!hasExternalAxes() || !d.parseRequest()) return;
    if (!readModelOf(d, currentRobot())) return;
    int row = 0, n = 0;
    if (!d.intArg("coordNum", row) || !d.intArg("syncPositionerNum", n)) return;
    if (!inRange(d, n, 1, COORD_SYSTEMS) || !inRange(d, row, 0, RESULT_ROWS - 1)) return;
    const Json::Value& entry = jsonElement(jsonMember(jsonMember(d.fileJson, "SyncPositionerCoord"), "data"), idx(n));
    d.replyJson["pos"] = jsonElement(jsonMember(entry, "resultArray"), idx(row));
    d.replyJson["coordNum"] = d.requestJson["coordNum"];
    d.replyJson["syncPositionerNum"] = d.requestJson["syncPositionerNum"];
    d.sendReply(0x7008);
}

// Clears the reply first, so nothing a caller left there is sent. The number comes from the robot,
// not from the file or the request.
void sendSelected(Dispatcher& d)
{
    d.replyJson = Json::Value(Json::objectValue);
    d.replyJson["curSyncPositionerNum"] = setupRobots().curSyncPositionerCoordNum(currentRobot());
    d.sendReply(0x700b);
}

// Ends with the selection report even when the request is refused, so the client sees what is
// actually in force. Number 0 is accepted here, unlike in the commands that address a stored
// entry.
void selectCoord(Dispatcher& d)
{
    if (!hasExternalAxes()) return;
    int n = 0;
    if (d.parseRequest() && d.intArg("curSyncPositionerNum", n) && inRange(d, n, 0, COORD_SYSTEMS)) {
        const int robot = currentRobot();
        // The file is read before selecting, but an unreadable one does not stop the selection; it
        // just leaves the choice unsaved.
        const bool fileOk = readModelOf(d, robot) && jsonMember(d.fileJson, "SyncPositionerCoord").isObject();
        const bool ok = setupRobots().selectSyncPositionerCoord(robot, n);
        if (fileOk) {
            // A refused selection is stored as 0: if the robot rejects system 2, the file gets 0,
            // not 2 and not the previous number.
            d.fileJson["SyncPositionerCoord"]["curSyncPositionerCoordNum"] = ok ? n : 0;
            (void)dispatchRobots().modifyModelFile(robot, d.fileJson);
        }
    }
    sendSelected(d);
}

void selectedQuery(Dispatcher& d)
{
    if (hasExternalAxes()) sendSelected(d);
}

// Serves both the plain query and the closing report of enterResults, which is why it parses the
// request itself and starts from an empty reply.
void resultsQuery(Dispatcher& d)
{
    if (!hasExternalAxes()) return;
    // An unparsable payload gives nothing at all here; a caller's own report stays.
    const int before = d.parseState;
    if (!d.parseRequest()) {
        d.parseState = before;
        return;
    }
    int n = 0;
    if (!d.intArg("syncPositionerNum", n) || !inRange(d, n, 1, COORD_SYSTEMS)) return;
    const int robot = currentRobot();
    if (!readModelOf(d, robot)) return;
    const Json::Value& entry = jsonElement(jsonMember(jsonMember(d.fileJson, "SyncPositionerCoord"), "data"), idx(n));
    const Json::Value& rows = jsonMember(entry, "resultArray");
    d.replyJson = Json::Value(Json::objectValue);
    // The number of rows follows the robot's external axes, not the length of the stored array.
    const int external = dispatchRobots().robotFacts(robot).externalAxisNum;
    for (int i = 0; i < external; ++i) {
        Json::Value row(Json::arrayValue);
        for (int j = 0; j < POSE_VALUES; ++j) row.append(jsonElement(jsonElement(rows, idx(i)), idx(j)));
        d.replyJson["resultArray"].append(row);
    }
    d.replyJson["calibrateResult"] = jsonMember(entry, "calibrateResult");
    d.replyJson["syncPositionerNum"] = n;
    d.sendReply(0x7043);
}

// Checks the leading count rows of POSE_VALUES numbers each. Surplus rows or values are ignored,
// and a count of 0 passes.
bool numericRows(const Json::Value& rows, int count)
{
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < POSE_VALUES; ++j)
            if (!jsonElement(jsonElement(rows, idx(i)), idx(j)).isNumeric()) return false;
    return true;
}

// Stores result rows typed in by hand in place of a calibration, then answers through
// resultsQuery.
void enterResults(Dispatcher& d)
{
    if (!hasExternalAxes()) return;
    int n = 0;
    if (d.parseRequest() && d.intArg("syncPositionerNum", n) && inRange(d, n, 1, COORD_SYSTEMS)) {
        const int robot = currentRobot();
        const int external = dispatchRobots().robotFacts(robot).externalAxisNum;
        const Json::Value& rows = jsonMember(d.requestJson, "resultArray");
        // The whole table is checked before the first write, so a bad value in the last row cannot
        // leave the entry half replaced.
        if (!numericRows(rows, external)) {
            d.parseState = PARSE_PARAM_ERROR;
        } else if (readCoordEntry(d, robot, n)) {
            Json::Value& entry = coordEntry(d, n);
            for (int i = 0; i < external; ++i)
                for (int j = 0; j < POSE_VALUES; ++j) entry["resultArray"][idx(i)][idx(j)] = rows[idx(i)][idx(j)];
            entry["calibrateResult"] = true;
            (void)dispatchRobots().modifyModelFile(robot, d.fileJson);
        }
    }
    // Dropping both values makes resultsQuery report what the file now holds rather than the copy
    // edited here.
    d.fileJson = Json::Value();
    d.replyJson = Json::Value();
    resultsQuery(d);
}

// Works on the copy in d.fileJson and checks it in stages: shape, request values, then the merged
// model. The robot's track is changed after all three pass, the axis speeds are recalculated, and
// the file is written last.
void trackSet(Dispatcher& d)
{
    if (!hasExternalAxes() || !d.parseRequest()) return;
    const int robot = currentRobot();
    if (!readModelOf(d, robot)) return;
    ISetupRobots& setup = setupRobots();
    TrackParam track;
    if (!setup.trackParam(robot, track) || !track.enabled) {
        d.sendMsg(MSG_NO_GROUND_TRACK, robot);
        return;
    }
    const Json::Value& coord = jsonMember(d.fileJson, "SyncPositionerCoord");
    const Json::Value& sync = jsonMember(d.fileJson, "SyncPositioner");
    // Null is accepted for "track" and "SyncPositioner" because the writes below create them;
    // another non-object type would make those writes fail.
    if (!coord.isObject() || !(jsonMember(coord, "track").isObject() || jsonMember(coord, "track").isNull()) ||
        !(sync.isObject() || sync.isNull())) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    const char* keys[] = {"calibrateResult", "xConversionRatio", "yConversionRatio", "zConversionRatio"};
    Json::Value update(Json::objectValue);
    for (const char* key : keys) update[key] = jsonMember(d.requestJson, key);
    const Json::Value& flag = update["calibrateResult"];
    bool usable = flag.isNull() || flag.isBool() || flag.isIntegral();
    // Starts at 1 because keys[0] is the flag. The numeric test must come before asDouble, which
    // throws on values such as arrays.
    for (int i = 1; i < 4; ++i) {
        const Json::Value& ratio = update[keys[i]];
        usable = usable && (ratio.isNull() || (ratio.isNumeric() && std::isfinite(ratio.asDouble())));
    }
    if (!usable) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    Json::Value& stored = d.fileJson["SyncPositionerCoord"]["track"];
    mergeModelSection(stored, update);
    DispatchRobots& robots = dispatchRobots();
    // A ratio the robot could not be built with leaves the track and the file as they were.
    if (!robots.modelFileProblem(robot, d.fileJson).empty()) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    // The values are taken from the merged section, so the robot receives what the file will
    // contain.
    track.calibrated = jsonBool(stored["calibrateResult"]);
    for (int i = 0; i < 3; ++i) track.ratio[i] = jsonDouble(stored[keys[i + 1]]);
    setup.setSyncTrackParam(robot, track);

    const int external = dispatchRobots().robotFacts(robot).externalAxisNum;
    Json::Value& joints = d.fileJson["SyncPositioner"]["Joint"];
    for (int i = 0; i < external && arrayOrNull(joints); ++i) {
        int g = 0, a = 0;
        setup.syncAxisToGroup(robot, i, g, a);
        Json::Value& group = joints[idx(g)];
        // The group is tested before it is indexed. One axis of the wrong shape is skipped and the
        // others are still updated.
        if (!arrayOrNull(group) || !(group[idx(a)].isObject() || group[idx(a)].isNull())) continue;
        Json::Value& j = group[idx(a)];
        const double ratio = jsonDouble(jsonMember(j, "ReducRatio"));
        // An axis without a reduction keeps its speeds rather than infinities.
        if (ratio == 0.0) continue;
        const double factor = setup.axisUnitFactor(robot, true, i);
        // With RatedRotSpeed 3000, ReducRatio 100 and a unit factor of 1 this gives 3000 / 100 * 6
        // = 180. DeRatedVel follows the same formula from its own speed.
        j["RatedVel"] = jsonDouble(jsonMember(j, "RatedRotSpeed")) / ratio * 6.0 * factor;
        j["DeRatedVel"] = jsonDouble(jsonMember(j, "RatedDeRotSpeed")) / ratio * 6.0 * factor;
    }
    (void)writeModelAndRebuild(d, robot, MSG_CONFIG_FILE_RW_FAILED);
}

// On a robot with external axes the reply is sent in all cases; without an enabled track it
// follows the message and carries none of the four values.
void trackQuery(Dispatcher& d)
{
    if (!hasExternalAxes()) return;
    const int robot = currentRobot();
    TrackParam track;
    if (readModelOf(d, robot)) {
        if (!setupRobots().trackParam(robot, track) || !track.enabled) {
            d.sendMsg(MSG_NO_GROUND_TRACK, robot);
        } else {
            const Json::Value& t = jsonMember(jsonMember(d.fileJson, "SyncPositionerCoord"), "track");
            for (const char* key : {"calibrateResult", "xConversionRatio", "yConversionRatio", "zConversionRatio"})
                d.replyJson[key] = jsonMember(t, key);
        }
    }
    d.sendReply(0x700f);
}

// The ground rail of laser seam finding: the user-frame point gets the rail's travel, added in
// the base frame.
void addRailTravel(int robot, const TrackParam& track, const double sync[POS_VALUES], double pos[POS_VALUES])
{
    const std::shared_ptr<Robot> r = robotOfNumber(robot);
    // The axis number indexes sync below, so it is bounded here. On an early return pos keeps the
    // position already read.
    if (!r || track.axis < 0 || track.axis >= POS_VALUES) return;
    log_i("robotJob", "激光寻位带地轨程序中外部轴运动点位处理");
    double base[POS_VALUES] = {};
    if (!dispatchRobots().currentPos(robot, 1, base)) return;
    ProcessHooks::get().addGroundAxle(base, sync[track.axis], track.ratio);
    double user[POS_VALUES] = {};
    r->MCStoCurUCS(base, user);
    // Values within 0.0001 of zero become exactly 0, so -0.00003 is not reported as a tiny
    // negative. Entries from the seventh on stay as they were.
    for (int i = 0; i < 6; ++i) pos[i] = std::fabs(user[i]) < 0.0001 ? 0.0 : user[i];
}

// Reports the current robot's position in the requested coordinate type; a request for another
// robot gets no answer.
void positionReport(Dispatcher& d)
{
    int robot = 0, coord = 0;
    if (!d.parseRequest() || !d.intArg("robot", robot) || !d.intArg("coord", coord)) return;
    if (robot != currentRobot()) return;
    DispatchRobots& robots = dispatchRobots();
    if (!robots.robotFacts(robot).exists) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    double pos[POS_VALUES] = {}, sync[POS_VALUES] = {}, joints[POS_VALUES] = {};
    (void)robots.currentPos(robot, coord, pos);
    (void)setupRobots().syncAxesPos(robot, sync);
    TrackParam track;
    // The rail correction applies to coordinate type 3 alone, and needs both an enabled track and
    // the process hook's agreement.
    if (coord == 3 && setupRobots().trackParam(robot, track) && track.enabled &&
        ProcessHooks::get().hasGroundAxle(robot))
        addRailTravel(robot, track, sync, pos);
    (void)robots.currentPos(robot, 0, joints);
    // The posture is worked out from a separate reading with type 0, whatever type the request
    // asked for.
    d.replyJson["configuration"] = robots.posture(robot, joints);
    d.replyJson["robot"] = robot;
    d.replyJson["coord"] = coord;
    for (int i = 0; i < POS_VALUES; ++i) {
        d.replyJson["pos"].append(pos[i]);
        // Type 0 values are copied unchanged. For other types the entries from index 3 on are
        // converted from radians, so 1.5708 becomes about 90.
        const double deg = coord != 0 && i >= 3 ? pos[i] * DEG_PER_RAD : pos[i];
        d.replyJson["posDeg"].append(deg);
    }
    if (robots.hasExternalAxes(robot))
        for (double v : sync) d.replyJson["posSync"].append(v);
    d.sendReply(0x7013);
}

}  // namespace

// Replies use codes other than the request's. Selecting (0x7009) and querying the selection
// (0x700a) both answer with 0x700b; entering (0x7041) and querying results (0x7042) both answer
// with 0x7043.
void registerPositionerCommands(Dispatcher& d)
{
    d.addHandler(0x7001, calibrate);
    d.addHandler(0x7002, recordPoint);
    d.addHandler(0x7005, calibrationStatus);
    d.addHandler(0x7007, resultRowQuery);
    d.addHandler(0x7009, selectCoord);
    d.addHandler(0x700a, selectedQuery);
    d.addHandler(0x7041, enterResults);
    d.addHandler(0x7042, resultsQuery);
    d.addHandler(0x700d, trackSet);
    d.addHandler(0x700e, trackQuery);
    d.addHandler(0x7012, positionReport);
}
