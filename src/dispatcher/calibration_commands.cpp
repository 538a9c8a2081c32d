// Kinematic calibrations from the pendant: the twenty-point calibration of joint zeros and
// tool tip (12, 15 or 20 taught positions; two on a four-axis arm) and the four-point
// calibration of a SCARA arm's link lengths and zeros. Taught positions and results live in
// the current robot's model file; applying them changes its single-turn values, a tool frame
// or the link lengths.
#include <json/value.h>

#include <Eigen/Core>
#include <cmath>
#include <string>

#include "dispatcher/calibration_robots.h"
#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "dispatcher/frame_robots.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/default_files.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "joblang/robot_pos.h"
#include "kinematics/units.h"
#include "robot/robot.h"

// Entries carry the cmdParsing path as their source, while __LINE__ counts within the file that
// uses the macro.
#define DSP_LOG(level, tag, func, ...) \
    elog_output((level), (tag), "Teach_Box/Connection/cmdParsing", (func), __LINE__, __VA_ARGS__)

namespace {

constexpr int MSG_CALIBRATION_INACCURATE = 0x1021;
constexpr int MSG_CALIBRATION_POINT_COUNT = 0x1022;
constexpr int POINTS_20 = 20;
constexpr int POINTS_4 = 4;
// Also the length of a stored twenty-point row: record20() writes six values whatever the arm's
// axis count.
constexpr int JOINT_VALUES = 6;
constexpr int TOOL_VALUES = 6;
constexpr int TOOL_NUMBER_MAX = 999;
constexpr double DISTANCE_WARN_MM = 10.0;
// Joint k of a position record stands at value JOINTS_AT + k - 1.
constexpr int JOINTS_AT = 7;
constexpr int MOVJ = 1;

int ownAxisCount(int robot) { return dispatchRobots().robotFacts(robot).axisNum; }

// The pendant may send these commands without a payload; what it sends must be an object.
bool parsedOrEmpty(Dispatcher& d)
{
    // An empty object stands in for the null value that dispatch() leaves, so lookups in
    // requestJson still find an object.
    if (d.payloadLength() == 0) {
        d.requestJson = Json::Value(Json::objectValue);
        return true;
    }
    return d.parseRequest();
}

// Loads the model file into d.fileJson, the document that cal20(), cal4() and writeModel() work
// on, so a handler calls it before any of them and stops on false. The failure message has already
// gone to the pendant by then, and the caller adds none.
bool readModelObject(Dispatcher& d, int robot)
{
    if (dispatchRobots().readModelFile(robot, d.fileJson) && d.fileJson.isObject()) return true;
    d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
    return false;
}

// Hands over the whole document, not only the changed members, so every edit of fileJson has to be
// made before this call.
void writeModel(Dispatcher& d, int robot) { (void)dispatchRobots().modifyModelFile(robot, d.fileJson); }

// Bounds are inclusive. intArg() sets parseState for a missing or unsuitable value, and a number
// out of range sets it here; the refusal goes out after the handler has returned. Number 20 is
// therefore refused by record20(), which passes 19 as hi, but accepted by forget20(), which passes
// 20.
bool pointArg(Dispatcher& d, int lo, int hi, int& out)
{
    if (!d.intArg("pointNum", out)) return false;
    if (out >= lo && out <= hi) return true;
    d.parseState = PARSE_PARAM_ERROR;
    return false;
}

// The order matters: asDouble() throws on a string or an array, so the type is tested first.
bool isNumber(const Json::Value& v) { return v.isNumeric() && !v.isBool() && std::isfinite(v.asDouble()); }

// rows x cols of "data" in radians; false when a value there is no finite number.
bool jointMatrix(const Json::Value& data, int rows, int cols, DenseMatrix& m)
{
    m.resize(rows, cols);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            // Columns beyond cols are ignored: a stored row has six values, and a four-axis arm
            // uses the first four.
            const Json::Value& v = jsonElement(jsonElement(data, idx(i)), idx(j));
            // The matrix already has its full size here but only the elements before (i, j) are
            // set, so a caller must not use it after false.
            if (!isNumber(v)) return false;
            m(i, j) = v.asDouble() * KIN_PI / 180.0;
        }
    return true;
}

// Handlers call this before they touch fileJson, so a failed reading leaves the earlier record of
// that point as it was. The failure goes to the log only; no reply follows.
bool recordedJoints(int robot, double joints[POS_VALUES])
{
    if (dispatchRobots().currentPos(robot, 0, joints)) return true;
    DSP_LOG(ELOG_LVL_ERROR, "teachBox", "recordPoint", "机器人%d关节位置读取失败,标定点未记录", robot);
    return false;
}

// ---------------------------------------------------------------- twenty points

Json::Value& cal20(Dispatcher& d) { return d.fileJson["CalibrationWith20Points"]; }

// Rows of the recorded set: the first 12, the first 15 or all 20; 0 for any other set.
int recordedPointCount(const Json::Value& status)
{
    int count = 0;
    for (int i = 0; i < POINTS_20; ++i) {
        const Json::Value& s = jsonElement(status, idx(i));
        if (s.isInt() && s.asInt() == 1) ++count;
        // The first twelve must be complete. With points 0 to 10 and 12 recorded, count is 11 here
        // and the set is refused.
        if (i == 11 && count != 12) return 0;
        // Points 12 to 14 count together: none of them gives 12 rows, whatever stands at 15 to 19;
        // one or two give 0; all three let the loop go on.
        if (i == 14) {
            if (count == 12) return 12;
            if (count != 15) return 0;
        }
    }
    // The last five are again all or none: 15 + 0 gives 15, 15 + 5 gives 20, and 15 + 2 = 17 gives
    // 0.
    return count == 15 || count == 20 ? count : 0;
}

// Solves from the stored positions and stores the corrections in the model file. The zeros and the
// tool frame stay as they are until apply20() is called.
void calibrate20(Dispatcher& d)
{
    if (!parsedOrEmpty(d)) return;
    const int robot = currentRobot();
    const int m = ownAxisCount(robot);
    if (m != 6 && m != 4) return;
    if (!readModelObject(d, robot)) return;
    // A four-axis arm uses rows 0 and 1 of the data and does not consult the status list.
    int rows = 2;
    if (m == 6) {
        rows = recordedPointCount(jsonMember(jsonMember(d.fileJson, "CalibrationWith20Points"), "status"));
        if (rows == 0) {
            d.sendMsg(MSG_CALIBRATION_POINT_COUNT, 0);
            return;
        }
    }
    DenseMatrix joints;
    JointVector dTheta(m, 0.0);
    JointVector toolOffset(TOOL_VALUES, 0.0);
    double distance = 0.0;
    // Stays -1 when the matrix cannot be read, so unusable data and a failed solution take the
    // same branch below.
    int rc = -1;
    ICalibrationRobots& robots = calibrationRobots();
    if (jointMatrix(jsonMember(jsonMember(d.fileJson, "CalibrationWith20Points"), "data"), rows, m, joints)) {
        rc = m == 6 ? robots.calibrateWith20Points(robot, joints, dTheta, distance, toolOffset)
                    : robots.calibrateWith20Points4Axis(robot, joints, toolOffset);
    }
    // Called after success and failure alike, so that a failed solution also leaves the kinematic
    // model with the robot's current tool.
    robots.updateToolTransMatrix(robot);
    if (rc != 0) {
        d.replyJson["result"] = false;
        d.replyJson["distance"] = -1.0;
    } else {
        Json::Value& c = cal20(d);
        // The values are stored in radians; apply20() and moveToCorrectedZero() convert them to
        // degrees. The four-axis solution yields no dTheta, so four zeros are stored for such an
        // arm.
        for (int j = 0; j < m; ++j) c["dTheta"][idx(j)] = j < dTheta.size() ? dTheta[j] : 0.0;
        for (int k = 0; k < TOOL_VALUES; ++k) c["toolOffset"][idx(k)] = k < toolOffset.size() ? toolOffset[k] : 0.0;
        writeModel(d, robot);
        d.replyJson["result"] = true;
        d.replyJson["distance"] = distance;
        // Only a warning: the result is already stored and the reply says true. A distance of
        // exactly 10.0 gives no message, 10.5 does.
        if (distance > DISTANCE_WARN_MM) d.sendMsg(MSG_CALIBRATION_INACCURATE, 0);
    }
    d.sendReply(0x7104);
}

void record20(Dispatcher& d)
{
    int point;
    if (!d.parseRequest() || !pointArg(d, 0, POINTS_20 - 1, point)) return;
    const int robot = currentRobot();
    if (!readModelObject(d, robot)) return;
    double joints[POS_VALUES] = {};
    if (!recordedJoints(robot, joints)) return;
    Json::Value& c = cal20(d);
    // Missing members and rows come into being on assignment. Recording point 5 first makes an
    // array of six in which rows 0 to 4 read as null, and recording a point again overwrites its
    // row.
    for (int j = 0; j < JOINT_VALUES; ++j) c["data"][idx(point)][idx(j)] = joints[j];
    c["status"][idx(point)] = 1;
    d.replyJson["pointNum"] = d.requestJson["pointNum"];
    // Read back from the document, so the pendant sees exactly the row that writeModel() is about
    // to store, in degrees.
    d.replyJson["pos"] = c["data"][idx(point)];
    d.sendReply(0x7103);
    writeModel(d, robot);
}

// The robot's tool file from the cache; false (nothing to change) when it is not there.
bool readToolFile(int robot, FrameFileRef& file, Json::Value& t)
{
    // The chain fixes the order: frameFile() supplies the id that the cache is asked for, and the
    // contents are examined only after a successful read. "data" must be an array because
    // applyToolOffset() indexes it by tool number.
    return frameRobots().frameFile(robot, FrameKind::TOOL, file) &&
           CfgFileBuff::getInstance()->readFileValue(std::string(), file.id, t) == 1 &&
           jsonMember(jsonMember(t, "Tool"), "data").isArray();
}

// Tool number tool takes the stored offset; entries up to it are added as needed.
void applyToolOffset(Dispatcher& d, int robot, int tool, const FrameFileRef& file, Json::Value& t)
{
    // The tool number is the array index, so the size has to exceed it. With three entries and
    // tool 5, frames 3, 4 and 5 are added; the loop ends only because resetToolFrame() lengthens
    // this same array.
    Json::Value& data = t["Tool"]["data"];
    while (static_cast<int>(data.size()) <= tool) resetToolFrame(t, static_cast<int>(data.size()));
    Json::Value& entry = data[idx(tool)];
    if (!entry.isObject()) return;
    const Json::Value& offset = jsonMember(jsonMember(d.fileJson, "CalibrationWith20Points"), "toolOffset");
    // The keys follow the order of the stored offset: element 0 goes to x, element 2 to z, element
    // 5 to C.
    const char* const keys[TOOL_VALUES] = {"x", "y", "z", "A", "B", "C"};
    for (int k = 0; k < TOOL_VALUES; ++k) entry[keys[k]] = jsonDouble(jsonElement(offset, idx(k)));
    // The new values are written before the robot is told to reload this one tool.
    CfgFileBuff::getInstance()->writeFileValue(std::string(), file.id, t, 0);
    frameRobots().reloadFrame(robot, FrameKind::TOOL, tool, true);
}

void apply20(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const int robot = currentRobot();
    if (!readModelObject(d, robot)) return;
    int tool = 0;
    // A missing or unsuitable tool number does not end the command. The joint zeros are still
    // corrected and the reply is sent, while parseState adds a refusal for the parameter.
    const bool toolGiven = d.intArg("toolNum", tool) && tool >= 1 && tool <= TOOL_NUMBER_MAX;
    if (!toolGiven) d.parseState = PARSE_PARAM_ERROR;
    FrameFileRef file;
    Json::Value t;
    // Either both corrections or none: an unreadable tool file changes nothing.
    if (toolGiven && !readToolFile(robot, file, t)) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    const int m = ownAxisCount(robot);
    ICalibrationRobots& robots = calibrationRobots();
    if (m == 6) {
        const Json::Value& dTheta = jsonMember(jsonMember(d.fileJson, "CalibrationWith20Points"), "dTheta");
        JointVector v(JOINT_VALUES, 0.0);
        // Stored radians become the degrees that jointToMotorPos() takes: 0.01 becomes about
        // 0.573.
        for (int k = 0; k < JOINT_VALUES; ++k) v[k] = jsonDouble(jsonElement(dTheta, idx(k))) * 180.0 / KIN_PI;
        JointVector w(JOINT_VALUES, 0.0);
        // When no robot has this number the call does nothing, w stays zero and the single-turn
        // values below keep their amounts.
        robots.jointToMotorPos(robot, v, w);
        // Joints 1 and 6 are not identified by every method; their zeros stay.
        Json::Value& single = d.fileJson["SingleTurn"];
        // Indexes 1 to 4 are joints 2 to 5. The motor-side correction is subtracted: a stored
        // 120.0 with w[k] = 0.5 becomes 119.5.
        for (int k = 1; k <= 4; ++k) single[idx(k)] = jsonDouble(jsonElement(single, idx(k))) - w[k];
    }
    if (toolGiven) applyToolOffset(d, robot, tool, file, t);
    // Must come before refreshSingleTurn(), which makes the axes take their values from the model
    // file.
    writeModel(d, robot);
    if (m == 6) robots.refreshSingleTurn(robot);
    d.replyJson["apply"] = true;
    d.sendReply(0x7106);
}

void status20(Dispatcher& d)
{
    if (!parsedOrEmpty(d)) return;
    const int robot = currentRobot();
    if (!readModelObject(d, robot)) return;
    d.replyJson["status"] = jsonMember(jsonMember(d.fileJson, "CalibrationWith20Points"), "status");
    d.sendReply(0x7108);
}

// Point 20 stands for all points. Only the status marks are cleared: the rows in "data" stay, and
// point20() still returns them. Clearing one of the first twelve is enough to make calibrate20()
// refuse a six-axis set. No reply is sent.
void forget20(Dispatcher& d)
{
    int point;
    if (!d.parseRequest() || !pointArg(d, 0, POINTS_20, point)) return;
    const int robot = currentRobot();
    if (!readModelObject(d, robot)) return;
    Json::Value& status = cal20(d)["status"];
    if (point < POINTS_20) {
        status[idx(point)] = 0;
    } else {
        for (int i = 0; i < POINTS_20; ++i) status[idx(i)] = 0;
    }
    writeModel(d, robot);
}

void point20(Dispatcher& d)
{
    int point;
    if (!d.parseRequest() || !pointArg(d, 0, POINTS_20 - 1, point)) return;
    const int robot = currentRobot();
    if (!readModelObject(d, robot)) return;
    d.replyJson["pointNum"] = d.requestJson["pointNum"];
    d.replyJson["pos"] = jsonElement(jsonMember(jsonMember(d.fileJson, "CalibrationWith20Points"), "data"), idx(point));
    d.sendReply(0x710b);
}

// Moves the arm to where the last calibration places its zero, without changing any stored value.
void moveToCorrectedZero(Dispatcher& d)
{
    int robot;
    // The order counts: checkRobotNumber() fills in robot, which the running-job test then needs.
    if (!d.parseRequest() || !d.checkRobotNumber(robot) || d.refuseIfJobRunning(robot)) return;
    if (!readModelObject(d, currentRobot())) return;
    const Json::Value& dTheta = jsonMember(jsonMember(d.fileJson, "CalibrationWith20Points"), "dTheta");
    RobotPos target;
    target.ctype = 'P';
    for (double& v : target.data) v = 0.0;
    // Element k belongs to joint k + 1, which stands at JOINTS_AT + k, so values 8 to 12 are set
    // and joint 1 goes to 0. The sign is reversed and radians become degrees: dTheta[1] = 0.02
    // puts about -1.146 at value 8.
    for (int k = 1; k <= 5; ++k) target.data[JOINTS_AT + k] = -jsonDouble(jsonElement(dTheta, idx(k))) * 180.0 / KIN_PI;
    // The jog speed serves as speed, acceleration and deceleration alike.
    const int speed = dispatchRobots().jogSpeed(robot);
    calibrationRobots().runMoveInstruction(robot, MOVJ, target, speed, speed, speed);
}

// ---------------------------------------------------------------- four points

bool fourPointType(RobotType t) { return t == R_SCARA || t == R_SCARA_TWOAXIS; }
// Wider than fourPointType(), which calibrate4() uses: R_SCARA_1 may also query and apply. The
// axis count must be 4 because apply4() corrects four single-turn values.
bool fourPointApplicable(int robot)
{
    const RobotType t = dispatchRobots().robotType(robot);
    return (fourPointType(t) || t == R_SCARA_1) && ownAxisCount(robot) == 4;
}

// Creates the member when it is absent, as cal20() does, so both serve the writing paths; plain
// reads go through jsonMember().
Json::Value& cal4(Dispatcher& d) { return d.fileJson["CalibrationWith4Points"]; }

Json::Value pair(double a, double b)
{
    Json::Value v(Json::arrayValue);
    v.append(a);
    v.append(b);
    return v;
}

void calibrate4(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const int robot = currentRobot();
    if (!fourPointType(dispatchRobots().robotType(robot))) return;
    const Json::Value& param = jsonMember(d.requestJson, "ParamOf4Points");
    double sides[2] = {0.0, 0.0};
    for (int i = 0; i < 2; ++i) {
        const Json::Value& v = jsonElement(param, idx(i));
        // A null side keeps 0.0, so [null, 250] gives {0.0, 250.0}. Any other value that is no
        // finite number refuses the command before the model file is read.
        if (v.isNull()) continue;
        if (!isNumber(v)) {
            d.parseState = PARSE_PARAM_ERROR;
            return;
        }
        sides[i] = v.asDouble();
    }
    if (!readModelObject(d, robot)) return;
    const int m = ownAxisCount(robot);
    DenseMatrix joints;
    double length[2] = {-1.0, -1.0}, dTheta[2] = {-1.0, -1.0};
    int rc = -1;
    if (m >= 2 &&
        jointMatrix(jsonMember(jsonMember(d.fileJson, "CalibrationWith4Points"), "data"), POINTS_4, m, joints))
        rc = calibrationRobots().calibrateWith4Points(robot, joints, length, sides, dTheta);
    if (rc == 0) {
        Json::Value& c = cal4(d);
        c["length"] = pair(length[0], length[1]);
        c["dtheta"] = pair(dTheta[0], dTheta[1]);
        // Marks the points as no longer recorded for status4(); their rows in "data" stay.
        for (int i = 0; i < POINTS_4; ++i) c["status"][idx(i)] = 0;
        // The flag of the four-point result is kept under "CalibrationWith20Points". apply4() and
        // status4() look for it there, so the place can only be changed in all of them together.
        cal20(d)["result"] = true;
        d.replyJson["result"] = true;
        d.replyJson["length"] = pair(length[0], length[1]);
        d.replyJson["dtheta"] = pair(dTheta[0], dTheta[1]);
    } else {
        // A failed run also withdraws an earlier result: its length and dtheta stay in the file,
        // but apply4() no longer takes them.
        cal20(d)["result"] = false;
        d.replyJson["result"] = false;
        d.replyJson["length"] = pair(-1.0, -1.0);
        d.replyJson["dtheta"] = pair(-1.0, -1.0);
    }
    writeModel(d, robot);
    d.sendReply(0x7204);
}

void record4(Dispatcher& d)
{
    int point;
    if (!d.parseRequest() || !pointArg(d, 0, POINTS_4 - 1, point)) return;
    const int robot = currentRobot();
    if (!readModelObject(d, robot)) return;
    double joints[POS_VALUES] = {};
    if (!recordedJoints(robot, joints)) return;
    Json::Value& c = cal4(d);
    // POINTS_4 serves here as the number of joints: four values per row, which with four points
    // makes a 4 x 4 matrix for a four-axis arm.
    for (int j = 0; j < POINTS_4; ++j) c["data"][idx(point)][idx(j)] = joints[j];
    // The mark comes from the request, unlike in record20(), which sets 1 itself.
    c["status"][idx(point)] = jsonMember(d.requestJson, "status");
    d.replyJson["pointNum"] = d.requestJson["pointNum"];
    d.replyJson["pos"] = c["data"][idx(point)];
    d.sendReply(0x7203);
    writeModel(d, robot);
}

// Only a result that a calibration produced since the last apply goes into the robot: the
// corrections are relative to the zeros they were measured with.
void apply4(Dispatcher& d)
{
    if (!parsedOrEmpty(d)) return;
    const int robot = currentRobot();
    if (!fourPointApplicable(robot)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (!readModelObject(d, robot)) return;
    const Json::Value& c = jsonMember(d.fileJson, "CalibrationWith4Points");
    const Json::Value& length = jsonMember(c, "length");
    const Json::Value& dtheta = jsonMember(c, "dtheta");
    const Json::Value& result = jsonMember(jsonMember(d.fileJson, "CalibrationWith20Points"), "result");
    // These tests also cover the asDouble() calls below, which may then read all four values
    // without a further check. A refusal here is an ordinary reply with "apply" false, and
    // parseState stays as it is.
    const bool usable = result.isBool() && result.asBool() && isNumber(jsonElement(length, 0)) &&
                        isNumber(jsonElement(length, 1)) && isNumber(jsonElement(dtheta, 0)) &&
                        isNumber(jsonElement(dtheta, 1));
    if (!usable) {
        DSP_LOG(ELOG_LVL_WARN, "teachBox", "apply4Points", "四点标定结果未更新,不能重复应用");
        d.replyJson["apply"] = false;
        d.sendReply(0x7206);
        return;
    }
    d.fileJson["Link&CoupleCoe"]["Link"][0]["a"] = length[0].asDouble();
    d.fileJson["Link&CoupleCoe"]["Link"][1]["a"] = length[1].asDouble();
    JointVector v(POINTS_4, 0.0);
    // Passed on without conversion, since jointToMotorPos() takes degrees; the twenty-point result
    // is in radians and is converted first. Joints 3 and 4 enter with 0.0.
    v[0] = dtheta[0].asDouble();
    v[1] = dtheta[1].asDouble();
    JointVector w(POINTS_4, 0.0);
    ICalibrationRobots& robots = calibrationRobots();
    robots.jointToMotorPos(robot, v, w);
    Json::Value& single = d.fileJson["SingleTurn"];
    // Covers all four axes although only two joints carry a correction, so that whatever the
    // conversion puts on axes 3 and 4 is applied too.
    for (int k = 0; k < POINTS_4; ++k) single[idx(k)] = jsonDouble(jsonElement(single, idx(k))) - w[k];
    // Cleared in the same write that stores the new zeros, so a second apply finds no usable
    // result and cannot subtract the corrections twice.
    cal20(d)["result"] = false;
    // Written before the robot is re-created, so that the new robot has the new lengths.
    writeModel(d, robot);
    // Takes a 0-based index: robot 1 is passed as 0. The refresh comes afterwards and looks the
    // robot up by number again, so it reaches the new object.
    dispatchRobots().recreateRobot(robot - 1);
    robots.refreshSingleTurn(robot);
    d.replyJson["apply"] = true;
    d.sendReply(0x7206);
}

void status4(Dispatcher& d)
{
    if (!parsedOrEmpty(d)) return;
    const int robot = currentRobot();
    if (!fourPointApplicable(robot)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (!readModelObject(d, robot)) return;
    const Json::Value& c = jsonMember(d.fileJson, "CalibrationWith4Points");
    d.replyJson["status"] = jsonMember(c, "status");
    d.replyJson["length"] = jsonMember(c, "length");
    d.replyJson["dtheta"] = jsonMember(c, "dtheta");
    d.replyJson["result"] = jsonMember(jsonMember(d.fileJson, "CalibrationWith20Points"), "result");
    d.sendReply(0x7208);
}

// A model file edited into another shape leaves the command without effect.
template <void (*Handler)(Dispatcher&)>
void guardedModelCommand(Dispatcher& d)
{
    // Catches jsoncpp's errors ahead of dispatch(), so they are logged here and neither counted
    // nor turned into a refusal there. Handlers edit fileJson before they call writeModel(), so an
    // edit that throws leaves the model file unwritten.
    try {
        Handler(d);
    } catch (const Json::Exception& e) {
        DSP_LOG(ELOG_LVL_ERROR, "teachBox", "calibrationCommand", "机器人模型文件格式错误,指令[0x%x]未执行(%s)",
                d.code(), e.what());
    }
}

}  // namespace

// Most replies carry the command's code plus one, such as 0x7103 for 0x7102; the two calibrations
// answer 0x7101 with 0x7104 and 0x7201 with 0x7204. Commands 0x7109 and 0x710c have no reply of
// their own.
void registerCalibrationCommands(Dispatcher& dispatcher)
{
    dispatcher.addHandler(0x7101, guardedModelCommand<calibrate20>);
    dispatcher.addHandler(0x7102, guardedModelCommand<record20>);
    dispatcher.addHandler(0x7105, guardedModelCommand<apply20>);
    dispatcher.addHandler(0x7107, guardedModelCommand<status20>);
    dispatcher.addHandler(0x7109, guardedModelCommand<forget20>);
    dispatcher.addHandler(0x710a, guardedModelCommand<point20>);
    dispatcher.addHandler(0x710c, guardedModelCommand<moveToCorrectedZero>);
    dispatcher.addHandler(0x7201, guardedModelCommand<calibrate4>);
    dispatcher.addHandler(0x7202, guardedModelCommand<record4>);
    dispatcher.addHandler(0x7205, guardedModelCommand<apply4>);
    dispatcher.addHandler(0x7207, guardedModelCommand<status4>);
}
