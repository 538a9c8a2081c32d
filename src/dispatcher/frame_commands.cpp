// Tool frame and user frame commands: direct entry, recorded points and their calibration,
// notes and the current frame of a robot. The commands edit a copy of the robot's frame file
// taken from the configuration-file cache and put it back whole.
#include <json/value.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/command_helpers.h"
#include "dispatcher/dispatch_robots.h"
#include "dispatcher/frame_robots.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/default_files.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "kinematics/units.h"

#define DSP_LOG(level, tag, func, ...) \
    elog_output((level), (tag), "Teach_Box/Connection/cmdParsing", (func), __LINE__, __VA_ARGS__)

namespace {

constexpr int FRAME_NUMBER_MAX = 999;
constexpr int TOOL_POINT_COUNT = 7;
constexpr int TOOL_POINT_VALUES = 7;
constexpr int FRAME_SAVE_DELAY_MS = 1;
// The seven-point calibration refuses a tool centre point farther out than this in x, y or z.
constexpr double TOOL_OFFSET_MAX_MM = 2000.0;
const char* const USER_POINTS[] = {"O", "X", "Y"};

const char* sectionOf(FrameKind kind) { return kind == FrameKind::TOOL ? "Tool" : "User"; }

// The robot's frame file from the cache into fileJson; false (the command ends without
// effect) when the file is not there or has no list of frames.
bool readFrameFile(Dispatcher& d, int robot, FrameKind kind, FrameFileRef& file)
{
    if (!frameRobots().frameFile(robot, kind, file) ||
        CfgFileBuff::getInstance()->readFileValue(std::string(), file.id, d.fileJson) != 1)
        return false;
    if (jsonMember(jsonMember(d.fileJson, sectionOf(kind)), "data").isArray()) return true;
    DSP_LOG(ELOG_LVL_ERROR, "teachBox", "readFrameFile", "坐标系文件%s格式错误,指令[0x%x]未执行", file.name.c_str(),
            d.code());
    return false;
}

void putBack(const FrameFileRef& file, const Json::Value& value)
{
    CfgFileBuff::getInstance()->writeFileValue(std::string(), file.id, value, FRAME_SAVE_DELAY_MS);
}

// An integer argument within lo..hi; parseState 2 otherwise.
bool numberArg(Dispatcher& d, const char* key, int lo, int hi, int& out)
{
    if (!d.intArg(key, out)) return false;
    if (out >= lo && out <= hi) return true;
    d.parseState = PARSE_PARAM_ERROR;
    return false;
}

bool oneOf(const std::string& text, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (text == n) return true;
    return false;
}

// Entry number of the file's frame list, or null when the file has none (or none of an entry's shape).
const Json::Value& existingEntry(const Json::Value& file, FrameKind kind, int number)
{
    static const Json::Value none;
    const Json::Value& e =
        jsonElement(jsonMember(jsonMember(file, sectionOf(kind)), "data"), static_cast<Json::ArrayIndex>(number));
    return e.isObject() ? e : none;
}

// Entry number, with default entries appended up to it; null when what stands there is no
// entry (a hand-edited file), which is left as it is.
Json::Value* grownEntry(Json::Value& file, FrameKind kind, int number)
{
    Json::Value& data = file[sectionOf(kind)]["data"];
    while (static_cast<int>(data.size()) <= number) {
        const int next = static_cast<int>(data.size());
        if (kind == FrameKind::TOOL)
            resetToolFrame(file, next);
        else
            resetUserFrame(file, next);
    }
    Json::Value& entry = data[static_cast<Json::ArrayIndex>(number)];
    return entry.isObject() ? &entry : nullptr;
}

Json::Value poseArray(const double* values, int n)
{
    Json::Value a(Json::arrayValue);
    for (int i = 0; i < n; ++i) a.append(values[i]);
    return a;
}

// Six values of a stored pose (missing ones read 0) with the angles in degrees.
Json::Value poseInDegrees(const Json::Value& pose)
{
    Json::Value a(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < POSE_VALUES; ++i) {
        const double v = jsonDouble(jsonElement(pose, i));
        a.append(i < 3 ? v : v * DEG_PER_RAD);
    }
    return a;
}

// A handler that meets a frame file edited into another shape leaves the file as it is.
template <void (*Handler)(Dispatcher&)>
void guardedFrameCommand(Dispatcher& d)
{
    try {
        Handler(d);
    } catch (const Json::Exception& e) {
        DSP_LOG(ELOG_LVL_ERROR, "teachBox", "frameCommand", "坐标系文件格式错误,指令[0x%x]未执行(%s)", d.code(),
                e.what());
    }
}

// --- Shared by both frame kinds ---

// Sets the current frame of the request's robot when the number is one (the robot reports it
// too), then answers with the robot's current frame.
void selectCurrentFrame(Dispatcher& d, FrameKind kind, const char* numberKey, const char* replyKey, int lowest,
                        int replyCode)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    int number;
    // Outside the range nothing changes; a missing or non-integer number is refused.
    if (d.intArg(numberKey, number) && number >= lowest && number <= FRAME_NUMBER_MAX) {
        FrameFileRef file;
        if (readFrameFile(d, robot, kind, file)) {
            d.fileJson[sectionOf(kind)][replyKey] = number;
            putBack(file, d.fileJson);
            frameRobots().selectFrame(robot, kind, number);
        }
    }
    d.replyJson["robot"] = d.requestJson["robot"];
    d.replyJson[replyKey] = frameRobots().currentFrame(robot, kind);
    d.sendReply(replyCode);
}

void queryCurrentFrame(Dispatcher& d, FrameKind kind, const char* replyKey, int replyCode)
{
    int robot;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    d.replyJson["robot"] = d.requestJson["robot"];
    d.replyJson[replyKey] = frameRobots().currentFrame(robot, kind);
    d.sendReply(replyCode);
}

// --- Tool frames ---

const Json::Value& toolDataPoint(const Json::Value& file) { return jsonMember(jsonMember(file, "Tool"), "dataPoint"); }

// Parses, reads the current robot's tool file and checks the tool number (and the point
// number when pointKey is given; and that calibration points exist at all when needPoints).
bool toolRequest(Dispatcher& d, FrameFileRef& file, int& robot, int& tool, const char* pointKey, int* point,
                 bool needPoints)
{
    robot = currentRobot();
    if (!d.parseRequest() || !readFrameFile(d, robot, FrameKind::TOOL, file)) return false;
    if (needPoints && !toolDataPoint(d.fileJson).isArray()) {
        d.sendMsg(MSG_TOOL_POINTS_UNSUPPORTED, 0);
        return false;
    }
    if (!numberArg(d, "toolNum", 1, FRAME_NUMBER_MAX, tool)) return false;
    return pointKey == nullptr || numberArg(d, pointKey, 0, TOOL_POINT_COUNT - 1, *point);
}

void toolCalibrate(Dispatcher& d)
{
    FrameFileRef file;
    int robot, tool;
    if (!toolRequest(d, file, robot, tool, nullptr, nullptr, false)) return;
    const Json::Value& points =
        jsonMember(jsonElement(toolDataPoint(d.fileJson), static_cast<Json::ArrayIndex>(tool)), "pointArray");
    double p[TOOL_POINT_COUNT][POSE_VALUES];
    for (int k = 0; k < TOOL_POINT_COUNT; ++k) {
        const Json::Value& point = jsonElement(points, static_cast<Json::ArrayIndex>(k));
        for (int i = 0; i < POSE_VALUES; ++i) {
            const double v = jsonDouble(jsonElement(point, static_cast<Json::ArrayIndex>(i)));
            p[k][i] = i < 3 ? v : v * DEG_PER_RAD;
        }
        std::printf("%f %f %f %f %f %f\n", p[k][0], p[k][1], p[k][2], p[k][3], p[k][4], p[k][5]);
    }
    double out[POSE_VALUES] = {0, 0, 0, 0, 0, 0};
    const int result = frameRobots().calibrateToolFrame(robot, p, out);
    std::printf("res=%d %f %f %f\n", result, out[0], out[1], out[2]);
    std::fflush(stdout);
    // A NaN offset fails the comparison below; the model reports it as a failure anyway.
    const bool usable = result == 0 && !(std::fabs(out[0]) > TOOL_OFFSET_MAX_MM) &&
                        !(std::fabs(out[1]) > TOOL_OFFSET_MAX_MM) && !(std::fabs(out[2]) > TOOL_OFFSET_MAX_MM);
    Json::Value* entry = usable ? grownEntry(d.fileJson, FrameKind::TOOL, tool) : nullptr;
    if (entry != nullptr) {
        const char* keys[] = {"x", "y", "z", "A", "B", "C"};
        for (int i = 0; i < POSE_VALUES; ++i) (*entry)[keys[i]] = out[i];
        putBack(file, d.fileJson);
        // The model keeps its tool until the current tool is next loaded.
        frameRobots().reloadFrame(robot, FrameKind::TOOL, tool, false);
    }
    d.replyJson["result"] = entry != nullptr;
    d.sendReply(0x3804);
}

Json::Value emptyToolPoints()
{
    Json::Value set;
    set["pointArray"] = jsonutil::jsonFilledArray(TOOL_POINT_COUNT, jsonutil::jsonFilledArray(TOOL_POINT_VALUES, 0));
    set["status"] = jsonutil::jsonFilledArray(TOOL_POINT_COUNT, 0);
    return set;
}

void toolRecordPoint(Dispatcher& d)
{
    FrameFileRef file;
    int robot, tool, point;
    if (!toolRequest(d, file, robot, tool, "pointNum", &point, false)) return;
    double pos[TOOL_POINT_VALUES];
    if (!frameRobots().basePosition(robot, pos)) return;
    Json::Value& set = d.fileJson["Tool"]["dataPoint"][static_cast<Json::ArrayIndex>(tool)];
    if (set.isNull()) set = emptyToolPoints();
    const Json::Value values = poseArray(pos, TOOL_POINT_VALUES);
    set["pointArray"][static_cast<Json::ArrayIndex>(point)] = values;
    set["status"][static_cast<Json::ArrayIndex>(point)] = 1;
    putBack(file, d.fileJson);
    d.replyJson["pos"] = values;
    d.replyJson["pointNum"] = d.requestJson["pointNum"];
    d.sendReply(0x3803);
}

void toolEnter(Dispatcher& d)
{
    const int robot = currentRobot();
    FrameFileRef file;
    if (!d.parseRequest() || !readFrameFile(d, robot, FrameKind::TOOL, file)) return;
    if (!frameRobots().frameParamValid(robot, FrameKind::TOOL, d.requestJson)) {
        d.sendMsg(MSG_TOOL_PARAM_TOO_LARGE, 0);
        return;
    }
    int tool;
    if (!numberArg(d, "toolNum", 1, FRAME_NUMBER_MAX, tool)) return;
    Json::Value* entry = grownEntry(d.fileJson, FrameKind::TOOL, tool);
    if (entry == nullptr) return;
    *entry = d.requestJson["tool"];
    putBack(file, d.fileJson);
    frameRobots().reloadFrame(robot, FrameKind::TOOL, tool, true);
}

void toolQuery(Dispatcher& d)
{
    FrameFileRef file;
    int robot, tool;
    if (!toolRequest(d, file, robot, tool, nullptr, nullptr, false)) return;
    Json::Value entry = existingEntry(d.fileJson, FrameKind::TOOL, tool);
    if (entry.isNull())
        for (const char* k : {"x", "y", "z", "A", "B", "C"}) entry[k] = 0;
    d.replyJson["tool"] = entry;
    for (const char* k : {"A", "B", "C"}) d.replyJson["toolDeg"][k] = jsonDouble(jsonMember(entry, k)) * DEG_PER_RAD;
    d.replyJson["toolNum"] = d.requestJson["toolNum"];
    d.sendReply(0x3807);
}

void toolSelect(Dispatcher& d) { selectCurrentFrame(d, FrameKind::TOOL, "curToolNum", "curToolNum", 0, 0x380c); }

void toolCurrent(Dispatcher& d) { queryCurrentFrame(d, FrameKind::TOOL, "curToolNum", 0x380c); }

void toolPointQuery(Dispatcher& d)
{
    FrameFileRef file;
    int robot, tool, point;
    if (!toolRequest(d, file, robot, tool, "pointNum", &point, true)) return;
    const Json::Value& set = jsonElement(toolDataPoint(d.fileJson), static_cast<Json::ArrayIndex>(tool));
    d.replyJson["pointNum"] = d.requestJson["pointNum"];
    d.replyJson["pos"] = jsonElement(jsonMember(set, "pointArray"), static_cast<Json::ArrayIndex>(point));
    d.sendReply(0x3813);
}

void toolPointStatus(Dispatcher& d)
{
    FrameFileRef file;
    int robot, tool;
    if (!toolRequest(d, file, robot, tool, nullptr, nullptr, false)) return;
    const Json::Value& set = jsonElement(toolDataPoint(d.fileJson), static_cast<Json::ArrayIndex>(tool));
    d.replyJson["status"] = jsonMember(set, "status");
    d.sendReply(0x3816);
}

void toolPointDiscard(Dispatcher& d)
{
    FrameFileRef file;
    int robot, tool, point;
    if (!toolRequest(d, file, robot, tool, "pointNum", &point, true)) return;
    Json::Value& points = d.fileJson["Tool"]["dataPoint"];
    if (static_cast<int>(points.size()) <= tool) return;  // no point of this tool to discard
    Json::Value& set = points[static_cast<Json::ArrayIndex>(tool)];
    if (!set.isObject()) return;
    set["status"][static_cast<Json::ArrayIndex>(point)] = 0;
    putBack(file, d.fileJson);
}

// --- User frames ---

// Parses, reads the current robot's user file and checks the frame number (and "inquire"
// against names when given).
bool userRequest(Dispatcher& d, FrameFileRef& file, int& robot, int& user,
                 std::initializer_list<const char*> names = {}, std::string* inquire = nullptr)
{
    robot = currentRobot();
    if (!d.parseRequest() || !readFrameFile(d, robot, FrameKind::USER, file)) return false;
    if (inquire != nullptr && (!d.stringArg("inquire", *inquire) || !oneOf(*inquire, names))) {
        d.parseState = PARSE_PARAM_ERROR;
        return false;
    }
    return numberArg(d, "userNum", 1, FRAME_NUMBER_MAX, user);
}

bool allPointsRecorded(const Json::Value& entry)
{
    const Json::Value& flags = jsonMember(entry, "result");
    for (const char* k : USER_POINTS)
        if (!jsonBool(jsonMember(flags, k))) return false;
    return true;
}

void userCalibrate(Dispatcher& d)
{
    FrameFileRef file;
    int robot, user;
    if (!userRequest(d, file, robot, user)) return;
    const Json::Value& entry = existingEntry(d.fileJson, FrameKind::USER, user);
    bool calibrated = false;
    if (allPointsRecorded(entry)) {
        double p[3][POSE_VALUES];
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < POSE_VALUES; ++i)
                p[k][i] = jsonDouble(jsonElement(jsonMember(entry, USER_POINTS[k]), static_cast<Json::ArrayIndex>(i)));
        double frame[POSE_VALUES];
        // The entry exists: its points are recorded.
        Json::Value* e = frameRobots().calibrateUserFrame(robot, p, frame) == 0
                             ? grownEntry(d.fileJson, FrameKind::USER, user)
                             : nullptr;
        calibrated = e != nullptr;
        if (calibrated) {
            for (int i = 0; i < POSE_VALUES; ++i) (*e)["Calibration"][static_cast<Json::ArrayIndex>(i)] = frame[i];
            // The points must be recorded again before the next calibration; their values stay.
            for (const char* k : USER_POINTS) (*e)["result"][k] = false;
            putBack(file, d.fileJson);
            frameRobots().reloadFrame(robot, FrameKind::USER, user, true);
        }
    }
    d.replyJson["result"] = calibrated;
    d.replyJson["status"] = jsonMember(existingEntry(d.fileJson, FrameKind::USER, user), "result");
    d.sendReply(0x3c02);
}

void userRecordPoint(Dispatcher& d)
{
    FrameFileRef file;
    int robot, user;
    std::string inquire;
    if (!userRequest(d, file, robot, user, {"O", "X", "Y"}, &inquire)) return;
    double pos[TOOL_POINT_VALUES];
    if (!frameRobots().basePosition(robot, pos)) return;
    Json::Value* entry = grownEntry(d.fileJson, FrameKind::USER, user);
    if (entry == nullptr) return;
    const Json::Value values = poseArray(pos, POSE_VALUES);
    (*entry)[inquire] = values;
    (*entry)["result"][inquire] = true;
    d.replyJson["status"] = true;
    d.replyJson["pos"] = values;
    d.replyJson["posDeg"] = poseInDegrees(values);
    d.replyJson["inquire"] = inquire;
    d.replyJson["userNum"] = user;
    d.sendReply(0x3c04);
    putBack(file, d.fileJson);
}

void userEnter(Dispatcher& d)
{
    FrameFileRef file;
    int robot, user;
    if (!userRequest(d, file, robot, user)) return;
    if (!frameRobots().frameParamValid(robot, FrameKind::USER, d.requestJson)) {
        d.sendMsg(MSG_USER_FRAME_OUT_OF_RANGE, 0);
        return;
    }
    Json::Value* entry = grownEntry(d.fileJson, FrameKind::USER, user);
    if (entry == nullptr) return;
    (*entry)["Calibration"] = d.requestJson["pos"];
    putBack(file, d.fileJson);
    frameRobots().reloadFrame(robot, FrameKind::USER, user, true);
}

void userQuery(Dispatcher& d)
{
    FrameFileRef file;
    int robot, user;
    std::string inquire;
    if (!userRequest(d, file, robot, user, {"Calibration", "O", "X", "Y"}, &inquire)) return;
    const bool isPoint = inquire != "Calibration";
    Json::Value pos = jsonutil::jsonFilledArray(POSE_VALUES, 0);
    // An entry beyond the file is looked at as zeros and not created.
    const bool exists = existingEntry(d.fileJson, FrameKind::USER, user).isObject();
    if (Json::Value* entry = exists ? grownEntry(d.fileJson, FrameKind::USER, user) : nullptr) {
        pos = (*entry)[inquire];
        // Looking at a point takes it back: it must be recorded again for a calibration.
        if (isPoint) {
            (*entry)["result"][inquire] = false;
            putBack(file, d.fileJson);
        }
    }
    if (isPoint) d.replyJson["status"] = false;
    d.replyJson["pos"] = pos;
    d.replyJson["posDeg"] = poseInDegrees(pos);
    d.replyJson["inquire"] = inquire;
    d.replyJson["userNum"] = d.requestJson["userNum"];
    d.sendReply(0x3c09);
}

void userSelect(Dispatcher& d) { selectCurrentFrame(d, FrameKind::USER, "userNum", "curUserNum", 1, 0x3c0c); }

void userCurrent(Dispatcher& d) { queryCurrentFrame(d, FrameKind::USER, "curUserNum", 0x3c0c); }

void userSetNote(Dispatcher& d)
{
    FrameFileRef file;
    int robot, user;
    std::string note;
    if (!userRequest(d, file, robot, user) || !d.stringArg("note", note)) return;
    Json::Value* entry = grownEntry(d.fileJson, FrameKind::USER, user);
    if (entry == nullptr) return;
    (*entry)["note"] = note;
    putBack(file, d.fileJson);
}

void userNoteQuery(Dispatcher& d)
{
    FrameFileRef file;
    int robot, user;
    if (!userRequest(d, file, robot, user)) return;
    d.replyJson["userNum"] = d.requestJson["userNum"];
    d.replyJson["note"] = jsonString(jsonMember(existingEntry(d.fileJson, FrameKind::USER, user), "note"));
    d.sendReply(0x3c0f);
}

}  // namespace

void registerFrameCommands(Dispatcher& d)
{
    d.addHandler(0x3801, guardedFrameCommand<toolCalibrate>);
    d.addHandler(0x3802, guardedFrameCommand<toolRecordPoint>);
    d.addHandler(0x3805, guardedFrameCommand<toolEnter>);
    d.addHandler(0x3806, guardedFrameCommand<toolQuery>);
    d.addHandler(0x380a, guardedFrameCommand<toolSelect>);
    d.addHandler(0x380b, guardedFrameCommand<toolCurrent>);
    d.addHandler(0x3812, guardedFrameCommand<toolPointQuery>);
    d.addHandler(0x3815, guardedFrameCommand<toolPointStatus>);
    d.addHandler(0x3817, guardedFrameCommand<toolPointDiscard>);
    d.addHandler(0x3c01, guardedFrameCommand<userCalibrate>);
    d.addHandler(0x3c03, guardedFrameCommand<userRecordPoint>);
    d.addHandler(0x3c07, guardedFrameCommand<userEnter>);
    d.addHandler(0x3c08, guardedFrameCommand<userQuery>);
    d.addHandler(0x3c0a, guardedFrameCommand<userSelect>);
    d.addHandler(0x3c0b, guardedFrameCommand<userCurrent>);
    d.addHandler(0x3c0d, guardedFrameCommand<userSetNote>);
    d.addHandler(0x3c0e, guardedFrameCommand<userNoteQuery>);
}
