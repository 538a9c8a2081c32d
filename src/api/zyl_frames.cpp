// Robot 1's user frames and tools: set and chosen through the dispatcher, read and calibrated
// on the frame files, and the 20-point calibration's recorded points, result and application.
#include <json/json.h>

#include <cmath>
#include <memory>

#include "api/zylAPI.h"
#include "api/zyl_internal.h"
#include "dispatcher/calibration_robots.h"
#include "dispatcher/dispatch_robots.h"
#include "dispatcher/frame_robots.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/default_files.h"
#include "foundation/config/json_value.h"
#include "foundation/messages/message_record.h"
#include "kinematics/matrix_fwd.h"
#include "kinematics/robot_type.h"

#include <Eigen/Dense>

namespace {

using namespace zylint;

// These five codes travel through queueJson, so the functions that send them return once the
// command is queued. OK from them means the request was accepted for dispatch; it does not say
// that the dispatcher has finished it.
constexpr int kCmdSetUserFrame = 0x3C07;
constexpr int kCmdCurrentUserFrame = 0x3C0A;
constexpr int kCmdSetTool = 0x3805;
constexpr int kCmdCurrentTool = 0x380A;
constexpr int kCmdCalibrateUserFrame = 0x3C01;
constexpr int kFramePauseMs = 10;
constexpr int kMsgFileFailed = 0x4111;
constexpr int kMsgCalibrationPoints = 0x1022;
constexpr double kPi = 3.141592653589793;
// Bound on x, y and z of a calculated tool, each compared by its absolute value.
// Zyl_CalibrateToolFrame discards a result beyond it before anything is written to the file.
constexpr double kToolReach = 2000.0;
// Size of the recorded set. Point numbers of the interface run from 1 to 20, while the rows in the
// model file run from 0 to 19.
constexpr int kPoints20 = 20;
// The result of the 20-point calculation that was applied last: applying the same result
// again would shift the encoders' zero a second time.
constexpr const char* kAppliedKey = "applied";

// jsoncpp's array index is unsigned, so a negative i would turn into a huge index. The callers
// check their numbers first and pass 0 or more.
Json::ArrayIndex at(int i) { return static_cast<Json::ArrayIndex>(i); }

// The 10 ms after queueing is a plain delay, not an acknowledgement: a command that takes longer
// is still running when the caller gets its answer.
void queueAndPause(int code, const Json::Value& payload)
{
    queueJson(code, payload);
    sleepMs(kFramePauseMs);
}

// Looks up robot 1's file of this kind, then reads it by its id through the cache. The isObject
// test matters because jsoncpp throws when a member is looked up by name in a value that is
// neither an object nor null. On success ref.id stays with the caller, who needs it for
// writeFrameFileNow.
bool readFrameFile(FrameKind kind, FrameFileRef& ref, Json::Value& file)
{
    return frameRobots().frameFile(1, kind, ref) &&
           CfgFileBuff::getInstance()->readFileValue(std::string(), ref.id, file) == 1 && file.isObject();
}

// The frame file with its new content, on disk before the caller gets the answer: a power
// cut right after it keeps the frame.
void writeFrameFileNow(int id, const Json::Value& file)
{
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    // An answer of 0 from writeFileValue skips the flush, and neither outcome is reported to the
    // caller.
    if (cache->writeFileValue(std::string(), id, file, 0) != 0) (void)cache->flushFile(id);
}

// Text or a missing value counts as 0 here, because asDouble would throw on text.
double numberOr0(const Json::Value& v) { return v.isNumeric() ? v.asDouble() : 0.0; }
// Element i of an array as a number; 0 where the file holds none.
double elementOr0(const Json::Value& list, int i)
{
    return list.isArray() && list.size() > at(i) ? numberOr0(list[at(i)]) : 0.0;
}
// Hands out a reference, so the fallback is a static null that outlives the call. A reference to a
// real element is valid only as long as the list it came from. Unlike indexing a non-const jsoncpp
// array, this lookup never adds an element.
const Json::Value& elementOrNull(const Json::Value& list, int i)
{
    static const Json::Value kNull;
    return list.isArray() && list.size() > at(i) ? list[at(i)] : kNull;
}

// C, R, Y and the axis count of the 20-point calibration (4 or 6 robot axes).
int calibration20Checks(std::shared_ptr<Robot>& robot)
{
    robot = robot1();
    if (controller == nullptr || !robot) return MISSING;
    if (notReady()) return REFUSED;
    const int axes = robot->robotAxisNum();
    // The other 20-point functions rely on this answer: they treat an axis count other than 6 as
    // four axes without testing again.
    return axes == 4 || axes == 6 ? OK : REFUSED;
}

// On failure the pendant gets a message as well, since the callers' return codes do not say that
// it was the model file that could not be read.
bool readModelReporting(Json::Value& file)
{
    if (dispatchRobots().readModelFile(1, file) && file.isObject()) return true;
    sendMsgToTeachBox(MessageRecord(kMsgFileFailed, 0), false);
    return false;
}

// Nothing was calculated while every value of the result is zero or missing: applying it
// would set the tool to zero.
bool holdsResult(const Json::Value& cal)
{
    // A four-axis result has zeros in dTheta, so there toolOffset alone decides. One nonzero value
    // among the twelve is enough.
    for (const char* key : {"dTheta", "toolOffset"})
        for (int i = 0; i < 6; ++i)
            if (elementOr0(cal[key], i) != 0.0) return true;
    return false;
}

// Copies just the two members that make up a result. Recorded points, their status and the applied
// mark stay out, so recording a new point does not make an already applied result look like a new
// one.
Json::Value resultOf(const Json::Value& cal)
{
    Json::Value r(Json::objectValue);
    r["dTheta"] = cal["dTheta"];
    r["toolOffset"] = cal["toolOffset"];
    return r;
}

// The recorded set of a six-axis robot: points 1 to 12, 1 to 15 or all 20; 0 for another set.
int recordedRows(const Json::Value& status)
{
    int count = 0;
    for (int i = 0; i < kPoints20; ++i) {
        if (elementOr0(status, i) == 1.0) ++count;
    }
    // The count alone is not enough, so the loop below also asks that the points are consecutive
    // from the first. Points 1 to 11 plus point 13 make a count of 12, but row 11 is empty and the
    // answer is 0. Thirteen recorded points fail at this line already.
    if (count != 12 && count != 15 && count != 20) return 0;
    for (int i = 0; i < count; ++i)
        if (elementOr0(status, i) != 1.0) return 0;
    return count;
}

}  // namespace

int Zyl_SetUserFrame(int userNum, const Zyl_Position& frame)
{
    std::shared_ptr<Robot> robot;
    if (const int code = linkControllerRobotReady(robot); code != OK) return code;
    if (userNum < 1 || userNum > 9 || !positionBounded(frame, 6)) return RANGE;
    Json::Value payload(Json::objectValue);
    // Appending to a missing member turns it into an array, so pos ends up with six numbers in the
    // order of frame.values.
    for (int i = 0; i < 6; ++i) payload["pos"].append(frame.values[i]);
    payload["userNum"] = userNum;
    // The dispatcher's own check: what it refuses would be told to the pendant alone.
    if (!frameRobots().frameParamValid(1, FrameKind::USER, payload)) return RANGE;
    queueAndPause(kCmdSetUserFrame, payload);
    return OK;
}

int Zyl_SetCurrentUserFrame(int userNum)
{
    std::shared_ptr<Robot> robot;
    if (const int code = linkControllerRobotReady(robot); code != OK) return code;
    if (userNum < 1 || userNum > 9) return RANGE;
    Json::Value payload(Json::objectValue);
    // Choosing a frame names the robot in the payload, whereas setting one in Zyl_SetUserFrame
    // sends just the number and the values.
    payload["robot"] = 1;
    payload["userNum"] = userNum;
    queueAndPause(kCmdCurrentUserFrame, payload);
    return OK;
}

int Zyl_SetToolFrame(int toolNum, const Zyl_Position& tool)
{
    std::shared_ptr<Robot> robot;
    if (const int code = linkControllerRobotReady(robot); code != OK) return code;
    if (toolNum < 1 || toolNum > 9 || !positionBounded(tool, 6)) return RANGE;
    Json::Value payload(Json::objectValue);
    Json::Value& t = payload["tool"];
    // The command replaces the whole entry: it carries the members set here over the entry's
    // others (its note among them).
    FrameFileRef ref;
    Json::Value tools;
    // If the tool file cannot be read, the command still goes out with the six members set below
    // and nothing else.
    if (readFrameFile(FrameKind::TOOL, ref, tools)) {
        // The file's data array is indexed by the tool number itself, so tool 3 is element 3. The
        // robot's own tool list, read in Zyl_GetToolFrame, starts tool 1 at index 0.
        const Json::Value& entry = elementOrNull(jsonMember(jsonMember(tools, "Tool"), "data"), toolNum);
        if (entry.isObject()) t = entry;
    }
    // The position keeps x, y, z in values 0 to 2 and A, B, C in 3 to 5. These writes must follow
    // the copy of the old entry, or the old values would overwrite the new ones.
    t["A"] = tool.values[3];
    t["B"] = tool.values[4];
    t["C"] = tool.values[5];
    t["x"] = tool.values[0];
    t["y"] = tool.values[1];
    t["z"] = tool.values[2];
    payload["toolNum"] = toolNum;
    if (!frameRobots().frameParamValid(1, FrameKind::TOOL, payload)) return RANGE;
    queueAndPause(kCmdSetTool, payload);
    return OK;
}

int Zyl_SetCurrentToolFrame(int toolNum)
{
    std::shared_ptr<Robot> robot;
    if (const int code = linkControllerRobotReady(robot); code != OK) return code;
    // Unlike setting a tool, choosing one accepts 0, for which Zyl_GetToolFrame answers with a
    // default frame.
    if (toolNum < 0 || toolNum > 9) return RANGE;
    Json::Value payload(Json::objectValue);
    payload["curToolNum"] = toolNum;
    payload["robot"] = 1;
    queueAndPause(kCmdCurrentTool, payload);
    return OK;
}

int Zyl_GetUserFrame(int userNum, Zyl_Position& frame)
{
    return guardJson("Zyl_GetUserFrame", OK, [&]() -> int {
        std::shared_ptr<Robot> robot;
        if (const int code = linkControllerRobotReady(robot); code != OK) return code;
        if (userNum < 1 || userNum > 9) return RANGE;
        FrameFileRef ref;
        Json::Value file;
        const bool read = readFrameFile(FrameKind::USER, ref, file);
        const Json::Value& entry = elementOrNull(file["User"]["data"], userNum);
        // Without a readable file or an entry for this number, values refers to the static null,
        // and the loop below fills the frame with six zeros while the answer stays OK.
        const Json::Value& values = read && entry.isObject() ? entry["Calibration"] : elementOrNull(Json::Value(), 0);
        for (int i = 0; i < 6; ++i) frame.values[i] = elementOr0(values, i);
        return OK;
    });
}

int Zyl_GetCurrentUserFrame()
{
    if (linkMissing() || controller == nullptr) return MISSING;
    const std::shared_ptr<Robot> robot = robot1();
    // The frame number and the error code share this return value, so a caller must test for the
    // error before using it as a number.
    return robot ? robot->curUserNum() : MISSING;
}

int Zyl_GetToolFrame(int toolNum, Zyl_Position& tool)
{
    std::shared_ptr<Robot> robot;
    if (const int code = linkControllerRobotReady(robot); code != OK) return code;
    if (toolNum < 0 || toolNum > 9) return RANGE;
    tool.coord = 1;
    // Tool 0 has no entry in the robot's list: toolNum - 1 would be -1, so it gets default values
    // instead. Tool 1 reads index 0. The values come from the running robot, not from the file
    // that Zyl_GetUserFrame reads.
    const FrameValues f = toolNum == 0 ? FrameValues() : robot->getToolFrames().getFrame(toolNum - 1);
    const double values[6] = {f.x, f.y, f.z, f.A, f.B, f.C};
    for (int i = 0; i < 6; ++i) tool.values[i] = values[i];
    return OK;
}

int Zyl_GetCurrentToolFrame()
{
    if (linkMissing() || controller == nullptr) return MISSING;
    const std::shared_ptr<Robot> robot = robot1();
    return robot ? robot->curToolNum() : MISSING;
}

int Zyl_CalibrateUserFrame(int userNum, const Zyl_Position& origin, const Zyl_Position& xPoint,
                           const Zyl_Position& yPoint)
{
    return guardJson("Zyl_CalibrateUserFrame", MISSING, [&]() -> int {
        std::shared_ptr<Robot> robot;
        if (const int code = linkControllerRobotReady(robot); code != OK) return code;
        // The three points must be given in coordinate system 1; points in another one are
        // refused, not converted.
        if (userNum < 1 || userNum > 9 || origin.coord != 1 || xPoint.coord != 1 || yPoint.coord != 1 ||
            !positionBounded(origin, 6) || !positionBounded(xPoint, 6) || !positionBounded(yPoint, 6))
            return RANGE;
        // Three points that give no frame are refused before anything is taught: the dispatcher
        // would refuse them as well, and the file would keep them as taught.
        double points[3][6];
        // The row order is fixed: origin, point on X, point on Y. It matches the order of the
        // taught table further down.
        for (int i = 0; i < 6; ++i) {
            points[0][i] = origin.values[i];
            points[1][i] = xPoint.values[i];
            points[2][i] = yPoint.values[i];
        }
        double frame[6] = {};
        // A trial run whose frame is thrown away; just its verdict counts here.
        if (frameRobots().calibrateUserFrame(1, points, frame) != 0) return RANGE;
        FrameFileRef ref;
        Json::Value file;
        if (!readFrameFile(FrameKind::USER, ref, file)) return MISSING;
        Json::Value& data = file["User"]["data"];
        if (!data.isArray()) return MISSING;
        while (static_cast<int>(data.size()) <= userNum) resetUserFrame(file, static_cast<int>(data.size()));
        // The loop above has filled the array up to this number with reset entries. With three
        // entries and userNum 5 it resets 3, 4 and 5, so the gap holds proper entries and not
        // nulls.
        Json::Value& entry = data[at(userNum)];
        const std::pair<const char*, const Zyl_Position*> taught[] = {{"O", &origin}, {"X", &xPoint}, {"Y", &yPoint}};
        for (const auto& [key, point] : taught) {
            // The points are stored under the keys O, X and Y, and the matching flag under result
            // marks each one as taught.
            for (int i = 0; i < 6; ++i) entry[key][at(i)] = point->values[i];
            entry["result"][key] = true;
        }
        // The queued command carries nothing but the frame number, so the points have to be in the
        // file before it is sent.
        writeFrameFileNow(ref.id, file);
        Json::Value payload(Json::objectValue);
        payload["userNum"] = userNum;
        // The dispatcher calculates the frame again and stores it.
        queueJson(kCmdCalibrateUserFrame, payload);
        return OK;
    });
}

// Calculates a tool from seven points, stores it and loads it at once, without the command queue.
// Success is 1 here and a calculation or file that fails gives 0, unlike the functions where OK
// reports success. Bad arguments and a robot that is missing or not ready give the usual codes.
int Zyl_CalibrateToolFrame(int toolNum, const Zyl_Position& p1, const Zyl_Position& p2, const Zyl_Position& p3,
                           const Zyl_Position& p4, const Zyl_Position& p5, const Zyl_Position& p6,
                           const Zyl_Position& p7)
{
    return guardJson("Zyl_CalibrateToolFrame", 0, [&]() -> int {
        if (controller == nullptr) return MISSING;
        const std::shared_ptr<Robot> robot = robot1();
        if (!robot) return MISSING;
        if (notReady()) return REFUSED;
        if (toolNum < 1 || toolNum > 999) return RANGE;
        if (robot->robotType() != R_GENERAL_6S) return MISSING;
        const Zyl_Position* points[7] = {&p1, &p2, &p3, &p4, &p5, &p6, &p7};
        for (const Zyl_Position* p : points)
            if (p->coord != 1 || !positionBounded(*p, 7)) return RANGE;
        FrameFileRef ref;
        Json::Value file;
        if (!readFrameFile(FrameKind::TOOL, ref, file)) return 0;
        // The calculation takes six values per point with the angles in degrees, while the points
        // arrive in radians: an angle of pi/2 becomes 90. The file keeps the seven values as they
        // came.
        double records[7][6];
        // Creates the entry if it is missing. This changes the copy in memory alone; each return
        // of 0 below leaves the file on disk as it was.
        Json::Value& dataPoint = file["Tool"]["dataPoint"][at(toolNum)];
        for (int k = 0; k < 7; ++k) {
            for (int i = 0; i < 6; ++i)
                records[k][i] = i < 3 ? points[k]->values[i] : points[k]->values[i] * 180.0 / kPi;
            for (int i = 0; i < 7; ++i) dataPoint["pointArray"][at(k)][at(i)] = points[k]->values[i];
            dataPoint["status"][at(k)] = 1;
        }
        double tool[6] = {};
        if (frameRobots().calibrateToolFrame(1, records, tool) != 0) return 0;
        // The calculation can report success and still give a value that is not finite or far out
        // of reach, so the offsets are tested before they replace the stored tool.
        for (int i = 0; i < 3; ++i)
            if (!std::isfinite(tool[i]) || std::fabs(tool[i]) > kToolReach) return 0;
        Json::Value& data = file["Tool"]["data"];
        if (!data.isArray()) return 0;
        while (static_cast<int>(data.size()) <= toolNum) resetToolFrame(file, static_cast<int>(data.size()));
        const char* const keys[6] = {"x", "y", "z", "A", "B", "C"};
        for (int i = 0; i < 6; ++i) data[at(toolNum)][keys[i]] = tool[i];
        writeFrameFileNow(ref.id, file);
        // Comes after the write, so that the reload finds the new tool.
        frameRobots().reloadFrame(1, FrameKind::TOOL, toolNum, false);
        return 1;
    });
}

int Zyl_SetCalibrationWith20PointsPos(int pointNum, const Zyl_Position& joints)
{
    return guardJson("Zyl_SetCalibrationWith20PointsPos", OK, [&]() -> int {
        std::shared_ptr<Robot> robot;
        if (const int code = calibration20Checks(robot); code != OK) return code;
        // Recorded points are joint values, coordinate system 0.
        if (joints.coord != 0 || pointNum < 1 || pointNum > kPoints20 || !positionBounded(joints, 6)) return RANGE;
        Json::Value file;
        if (!readModelReporting(file)) return OK;
        Json::Value& cal = file["CalibrationWith20Points"];
        // Values are stored as given. Zyl_CalculateCalibrationWith20Points later multiplies them
        // by pi/180, so they have to be degrees. Point 20 lands in row 19.
        for (int i = 0; i < 6; ++i) cal["data"][at(pointNum - 1)][at(i)] = joints.values[i];
        // recordedRows counts a point only if its status is 1. Recording the same point again
        // replaces the earlier values.
        cal["status"][at(pointNum - 1)] = 1;
        (void)dispatchRobots().modifyModelFile(1, file);
        return OK;
    });
}

int Zyl_ApplyCalibrationWith20Points(int toolNum)
{
    return guardJson("Zyl_ApplyCalibrationWith20Points", REFUSED, [&]() -> int {
        std::shared_ptr<Robot> robot;
        if (const int code = calibration20Checks(robot); code != OK) return code;
        if (toolNum < 1 || toolNum > 9) return RANGE;
        Json::Value file;
        if (!readModelReporting(file)) return REFUSED;
        Json::Value& cal = file["CalibrationWith20Points"];
        if (!holdsResult(cal)) return REFUSED;
        const Json::Value result = resultOf(cal);
        // Compares with the result saved at the last application. A new calculation with different
        // values passes; the same values are refused, even for another tool number.
        if (cal.isMember(kAppliedKey) && cal[kAppliedKey] == result) return REFUSED;
        const bool sixAxes = robot->robotAxisNum() == 6;
        ICalibrationRobots& robots = calibrationRobots();
        // Four-axis robots skip the encoder part: their calculation yields a tool offset and no
        // joint corrections.
        if (sixAxes) {
            JointVector degrees(6, 0.0);
            // dTheta is stored in radians, but jointToMotorPos is given degrees.
            for (int i = 0; i < 6; ++i) degrees[i] = elementOr0(cal["dTheta"], i) * 180.0 / kPi;
            JointVector motor(6, 0.0);
            robots.jointToMotorPos(1, degrees, motor);
            Json::Value& single = file["SingleTurn"];
            // The correction is subtracted from the stored value, so it accumulates over
            // applications. A stored 100 and a motor correction of 3 leave 97; a second run would
            // leave 94, which the applied mark prevents.
            for (int i = 0; i < 6 && i < motor.size(); ++i) single[at(i)] = elementOr0(single, i) - motor[i];
        }
        FrameFileRef ref;
        Json::Value tools;
        if (readFrameFile(FrameKind::TOOL, ref, tools) && tools["Tool"]["data"].isArray()) {
            Json::Value& data = tools["Tool"]["data"];
            while (static_cast<int>(data.size()) <= toolNum) resetToolFrame(tools, static_cast<int>(data.size()));
            const char* const keys[6] = {"x", "y", "z", "A", "B", "C"};
            const Json::Value& offset = cal["toolOffset"];
            for (int i = 0; i < 6; ++i) data[at(toolNum)][keys[i]] = elementOr0(offset, i);
            writeFrameFileNow(ref.id, tools);
            frameRobots().reloadFrame(1, FrameKind::TOOL, toolNum, true);
        }
        // Saved in the same write as the corrected SingleTurn values, so the file does not hold
        // one without the other.
        cal[kAppliedKey] = result;
        (void)dispatchRobots().modifyModelFile(1, file);
        // Has to follow modifyModelFile, so that the corrected values are in place before the
        // refresh.
        if (sixAxes) robots.refreshSingleTurn(1);
        return OK;
    });
}

int Zyl_CalculateCalibrationWith20Points()
{
    return guardJson("Zyl_CalculateCalibrationWith20Points", REFUSED, [&]() -> int {
        std::shared_ptr<Robot> robot;
        if (const int code = calibration20Checks(robot); code != OK) return code;
        Json::Value file;
        if (!readModelReporting(file)) return REFUSED;
        Json::Value& cal = file["CalibrationWith20Points"];
        const int axes = robot->robotAxisNum();
        // Four-axis robots use the first two rows and their status is not examined; the set of 12,
        // 15 or 20 points applies to six axes.
        int rows = 2;
        if (axes == 6) {
            rows = recordedRows(cal["status"]);
            if (rows == 0) {
                sendMsgToTeachBox(MessageRecord(kMsgCalibrationPoints, 0), false);
                return REFUSED;
            }
        }
        DenseMatrix joints(rows, axes);
        const Json::Value& data = cal["data"];
        // Builds one row per point and one column per axis, in radians. A value missing in the
        // file enters as 0.
        for (int r = 0; r < rows; ++r)
            for (int j = 0; j < axes; ++j) joints(r, j) = elementOr0(elementOrNull(data, r), j) * kPi / 180.0;
        JointVector dTheta(axes, 0.0);
        JointVector toolOffset(6, 0.0);
        double distance = 0.0;
        ICalibrationRobots& robots = calibrationRobots();
        // The four-axis calculation is not given dTheta, which therefore keeps its zeros and is
        // stored that way.
        const int rc = axes == 6 ? robots.calibrateWith20Points(1, joints, dTheta, distance, toolOffset)
                                 : robots.calibrateWith20Points4Axis(1, joints, toolOffset);
        // Runs before rc is examined, so it also happens after a failed calculation.
        robots.updateToolTransMatrix(1);
        if (rc != 0) return -1;
        for (int j = 0; j < axes; ++j) cal["dTheta"][at(j)] = j < dTheta.size() ? dTheta[j] : 0.0;
        for (int k = 0; k < 6; ++k) cal["toolOffset"][at(k)] = k < toolOffset.size() ? toolOffset[k] : 0.0;
        // Clearing the status means a six-axis robot needs a fresh recording before the next
        // calculation. A failed one returned earlier and keeps its points, so single points can be
        // recorded again. The joint values themselves stay in the file.
        for (int r = 0; r < rows; ++r) cal["status"][at(r)] = 0;
        (void)dispatchRobots().modifyModelFile(1, file);
        return OK;
    });
}
