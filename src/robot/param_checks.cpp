/*
 * Decides whether settings sent by the pendant or stored in a robot's model file lie within their
 * permitted ranges. The request checks share a few small helpers that treat a missing or
 * non-numeric member as a failure, and they change neither the request nor the robot. At start-up,
 * paramIsValidStartUp runs several of the same checks over the model file, adds the tool and user
 * frames and the screw pitch, reports each bad section to the log and the pendant, and keeps the
 * result in m_paramValid. decareMotionLimits goes one step further and turns checked factors into
 * motion limits.
 */
#include "robot/param_checks.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include <json/json.h>

#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "joblang/robot_pos.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"

namespace {

// Frame angles may exceed pi by a hair from rounding on the pendant.
constexpr double ANGLE_BOUND = 3.141602653589793;

// Says whether the limit itself is allowed: with EXCL at 0, the value 0 fails and 0.001 passes.
enum Bound { INCL, EXCL };

bool present(const Json::Value& v, const char* key)
{
    if (!v.isObject() || !v.isMember(key)) return false;
    const Json::Value& m = v[key];
    // An empty array or object counts as absent. A null or an empty text counts as present here
    // and is stopped by the numeric tests of the callers.
    return !((m.isArray() || m.isObject()) && m.empty());
}

// NaN fails whichever kinds are chosen, because each comparison with it is false.
bool within(double x, double lo, Bound loKind, double hi, Bound hiKind)
{
    const bool aboveLo = loKind == INCL ? x >= lo : x > lo;
    const bool belowHi = hiKind == INCL ? x <= hi : x < hi;
    return aboveLo && belowHi;
}

bool keyWithin(const Json::Value& v, const char* key, double lo, double hi, Bound loKind = INCL, Bound hiKind = INCL)
{
    return present(v, key) && v[key].isNumeric() && within(v[key].asDouble(), lo, loKind, hi, hiKind);
}

bool absWithin(const Json::Value& v, const char* key, double bound)
{
    return present(v, key) && v[key].isNumeric() && std::fabs(v[key].asDouble()) <= bound;
}

// Settings the receiver stores as int are compared after the conversion to int.
bool intWithin(const Json::Value& v, const char* key, int lo, int hi)
{
    if (!present(v, key) || !v[key].isNumeric()) return false;
    // INT_MIN is the fallback for a number that does not convert, which is why it is rejected even
    // if lo would allow it.
    const int x = jsonInt(v[key], INT_MIN);
    return x != INT_MIN && x >= lo && x <= hi;
}

double textToDouble(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    // Reads the leading number and ignores the rest: "12abc" gives 12, while "abc" and an empty
    // text give 0.
    const double v = std::strtod(begin, &end);
    return end == begin ? 0.0 : v;
}

}  // namespace

namespace {

// MaxAcc and MaxDec are multiples of MaxVel, not accelerations, as decareMotionLimits shows; the
// deceleration is written as a negative number.
bool decareWithin(const Json::Value& d)
{
    return keyWithin(d, "MaxVel", 0, 5000, EXCL) && keyWithin(d, "MaxAcc", 1, 15) && keyWithin(d, "MaxDec", -15, -1);
}

}  // namespace

// A jerk, where one is given, must be one the planner can divide by.
bool checkDecareParam(const Robot&, const Json::Value& request)
{
    const Json::Value& decare = jsonMember(request, "Decare");
    const Json::Value& jerk = jsonMember(decare, "MaxJerk");
    // A jerk may be left out, but one that is sent must be above zero: 0 is refused.
    return decareWithin(decare) && (jerk.isNull() || keyWithin(decare, "MaxJerk", 0, DBL_MAX, EXCL));
}

// Turns the factors into absolute limits: MaxVel 1000, MaxAcc 3 and MaxDec -4 give 1000, 3000 and
// 4000, the deceleration losing its sign. out is left as it was when the factors are out of range.
bool decareMotionLimits(const Json::Value& decare, CartesianMotionLimits& out)
{
    if (!decareWithin(decare)) return false;
    const double vel = decare["MaxVel"].asDouble();
    out.maxVel = vel;
    out.maxAcc = decare["MaxAcc"].asDouble() * vel;
    out.maxDec = std::fabs(decare["MaxDec"].asDouble()) * vel;
    out.maxJerk = jsonDouble(jsonMember(decare, "MaxJerk"));
    return true;
}

bool checkJointParam(const Robot&, const Json::Value& request)
{
    const Json::Value& j = jsonMember(request, "Joint");
    // The software limits must enclose zero: the positive one lies strictly above it and the
    // negative one strictly below. An infinite outer bound leaves their size free.
    return keyWithin(j, "PosSWLimit", 0, HUGE_VAL, EXCL) && keyWithin(j, "NegSWLimit", -HUGE_VAL, 0, INCL, EXCL) &&
           keyWithin(j, "ReducRatio", 1, 1000) && keyWithin(j, "EncoderResolution", 1, 100) &&
           keyWithin(j, "RatedRotSpeed", 1, 10000, EXCL) && keyWithin(j, "RatedDeRotSpeed", -10000, 1, INCL, EXCL) &&
           keyWithin(j, "MaxRotSpeed", 1, 5) && keyWithin(j, "MaxDeRotSpeed", -5, -1) &&
           keyWithin(j, "MaxAcc", 1, 15) && keyWithin(j, "MaxDecel", -15, -1);
}

// For types with checked screw parameters, the screw axis gets wider limits than joints do
// elsewhere (speed 1000 instead of 100), and the remaining axes are tested just for being numbers.
bool checkJogJointParam(const Robot& robot, const Json::Value& entry)
{
    const RobotTypeRow& type = typeRow(robot.robotType());
    if (type.screwParamsChecked) {
        // The other axes have no bounds, but the jog still reads numbers.
        if (!present(entry, "AxisNum") || jsonInt(entry["AxisNum"], -1) != type.screwAxis() + 1)
            return keyWithin(entry, "MaxSpeed", -DBL_MAX, DBL_MAX) && keyWithin(entry, "MaxAcc", -DBL_MAX, DBL_MAX);
        return keyWithin(entry, "MaxSpeed", 1, 1000) && keyWithin(entry, "MaxAcc", 1, 10000);
    }
    return keyWithin(entry, "MaxSpeed", 1, 100) && keyWithin(entry, "MaxAcc", 1, 1000);
}

bool checkJogRectParam(const Robot&, const Json::Value& request)
{
    return keyWithin(request, "MaxSpeed", 1, 250) && keyWithin(request, "MaxAcc", 1, 4000);
}

bool checkJogSensitivityParam(const Robot&, const Json::Value& request)
{
    return keyWithin(request, "Sensitivity", 0.0001, 1);
}

bool checkRobotRangeParam(const Robot&, const Json::Value& range)
{
    static const char* const keys[] = {"maxX", "minX", "maxY", "minY", "maxZ", "minZ"};
    // Six empty texts mean that no range has been entered, which is accepted. As soon as one field
    // is filled, or is no text, all six must pass the loop below.
    bool allEmpty = true;
    for (const char* k : keys)
        if (!jsonMember(range, k).isString() || !jsonMember(range, k).asString().empty()) allEmpty = false;
    if (allEmpty) return true;
    for (const char* k : keys) {
        const Json::Value& v = jsonMember(range, k);
        if (!v.isString()) return false;
        // An empty or unreadable text counts as 0 here and so passes.
        if (std::fabs(textToDouble(v.asString())) > 10000) return false;
    }
    return true;
}

bool checkToolParam(const Robot&, const Json::Value& request)
{
    const Json::Value& t = jsonMember(request, "tool");
    return absWithin(t, "x", 2000) && absWithin(t, "y", 2000) && absWithin(t, "z", 2000) &&
           absWithin(t, "A", ANGLE_BOUND) && absWithin(t, "B", ANGLE_BOUND) && absWithin(t, "C", ANGLE_BOUND);
}

bool checkPosParam(const Robot&, const Json::Value& request)
{
    const Json::Value& p = jsonMember(request, "pos");
    // Needs six values, three coordinates and then three angles; further entries are ignored.
    if (!p.isArray() || p.size() < 6) return false;
    for (Json::ArrayIndex i = 0; i < 6; ++i) {
        if (!p[i].isNumeric()) return false;
        if (std::fabs(p[i].asDouble()) > (i < 3 ? 10000.0 : ANGLE_BOUND)) return false;
    }
    return true;
}

bool checkPosArrayParam(const Robot&, const Json::Value& request)
{
    // A global position's 14 values as a position line holds them: the coordinate kind
    // (0 joints, 1 to 3 a Cartesian pose), the unit (0 degrees, else radians), five more
    // header numbers, then seven axis values; a pose's three angles lie within one turn.
    constexpr Json::ArrayIndex kValues = 14;
    constexpr Json::ArrayIndex kFirstAngle = 10;
    constexpr Json::ArrayIndex kLastAngle = 12;
    constexpr double kTurnRad = 2.0 * M_PI;
    constexpr double kTurnDeg = 360.0;
    constexpr int kLastCoord = 3;
    const Json::Value& p = jsonMember(request, "pos");
    // Exactly 14, since the indexes below depend on the layout; a shorter or longer list is
    // refused.
    if (!p.isArray() || p.size() != kValues) return false;
    for (const Json::Value& v : p)
        if (v.isBool() || !v.isNumeric() || !(std::fabs(v.asDouble()) <= kPositionValueMax)) return false;
    const double coord = p[0].asDouble();
    // The kind must be a whole number from 0 to 3, so 1.5, -1 and 4 are refused.
    if (coord != std::floor(coord) || coord < 0 || coord > kLastCoord) return false;
    // Joint positions end here: their axis values have no turn limit beyond the general bound
    // above.
    if (coord == 0) return true;
    // Seven header numbers fill indexes 0 to 6 and x, y, z follow at 7 to 9, which puts the angles
    // at 10 to 12. In degrees 370 is refused; in radians 6.3 is refused, as a turn is about 6.283.
    const double turn = p[1].asDouble() != 0 ? kTurnRad : kTurnDeg;
    for (Json::ArrayIndex i = kFirstAngle; i <= kLastAngle; ++i)
        if (std::fabs(p[i].asDouble()) > turn) return false;
    return true;
}

bool checkValueParam(const Robot&, const Json::Value& request) { return absWithin(request, "value", 999); }

// The factors may have either sign up to 999, while the four set values must lie between 0 and 10.
bool checkWeldAnalogParam(const Robot&, const Json::Value& request)
{
    const Json::Value& voltage = jsonMember(request, "voltage");
    const Json::Value& current = jsonMember(request, "current");
    return absWithin(voltage, "fact_A", 999) && absWithin(voltage, "fact_B", 999) &&
           absWithin(current, "fact_A", 999) && absWithin(current, "fact_B", 999) &&
           keyWithin(current, "set_A", 0, 10) && keyWithin(voltage, "set_B", 0, 10) &&
           keyWithin(voltage, "set_A", 0, 10) && keyWithin(current, "set_B", 0, 10);
}

bool checkVisionParam(const Robot&, const Json::Value& request)
{
    const Json::Value& v = jsonMember(request, "vision");
    const Json::Value& socket = jsonMember(v, "socket");
    // The time-out and the interval must be above 0, whereas 0 is accepted for the user coordinate
    // number and the ports.
    return keyWithin(jsonMember(v, "protocol"), "timeOut", 0, 5000, EXCL) &&
           keyWithin(jsonMember(v, "trigger"), "intervals", 0, 30000, EXCL) && intWithin(v, "userCoordNum", 0, 999) &&
           intWithin(socket, "portOne", 0, 65535) && intWithin(socket, "portTwo", 0, 65535);
}

bool checkVisionPositionParam(const Robot&, const Json::Value& request)
{
    const Json::Value& p = jsonMember(request, "position");
    const Json::Value& excursion = jsonMember(p, "excursion");
    const Json::Value& camera = jsonMember(p, "cameraPoint");
    // The size test stands before camera[2], so the third value is read only if it exists. The
    // first two values of the camera point are not range-checked.
    return keyWithin(excursion, "Xexcursion", -100, 100) && keyWithin(excursion, "Yexcursion", -100, 100) &&
           keyWithin(excursion, "Zexcursion", -100, 100) && keyWithin(p, "scale", 0, 1000, EXCL) && camera.isArray() &&
           camera.size() > 2 && camera[2].isNumeric() && within(camera[2].asDouble(), -10000, INCL, 10000, INCL);
}

bool checkLaserParam(const Robot&, const Json::Value& request)
{
    const Json::Value& l = jsonMember(request, "laserParam");
    // The first three members need only be there, whatever their kind. The port starts at 1,
    // unlike the vision ports, which accept 0.
    return present(l, "vendor") && present(l, "devid") && present(l, "ip") && intWithin(l, "port", 1, 65535) &&
           intWithin(l, "timePeriod", 10, 5000) && intWithin(l, "timeLimit", 30, 1000) &&
           keyWithin(l, "scaleFactor", 0.001, 1000) && keyWithin(l, "responseTimeout", 0.001, 10);
}

bool checkTrackParam(const Robot&, const Json::Value& request)
{
    const Json::Value& t = jsonMember(request, "trackParam");
    const Json::Value& end = jsonMember(t, "endPoint");
    // The checks of nested groups need no separate test for the group: a missing "exceptionHandle"
    // has no "length" and fails in keyWithin.
    return keyWithin(t, "laserTaskId", 1, 999) && absWithin(t, "compensateX", 1000) &&
           absWithin(t, "compensateY", 1000) && absWithin(t, "compensateZ", 1000) &&
           keyWithin(jsonMember(t, "exceptionHandle"), "length", 0, 100) &&
           keyWithin(jsonMember(t, "positionHold"), "time", 1, 10000) && keyWithin(end, "frontDistance", 20, 1000) &&
           keyWithin(end, "backDistance", 0, 100);
}

bool checkSearchParam(const Robot&, const Json::Value& request)
{
    const Json::Value& s = jsonMember(request, "searchParam");
    const Json::Value& dynamic = jsonMember(s, "dynamic");
    return keyWithin(s, "laserTaskId", 1, 999) && absWithin(s, "compensateX", 1000) &&
           absWithin(s, "compensateY", 1000) && absWithin(s, "compensateZ", 1000) &&
           keyWithin(dynamic, "distance", 1, 1000) && keyWithin(dynamic, "speed", 1, 1000);
}

namespace {

void reportBadSection(int robotNum, const std::string& label, const std::string& section, const char* logText)
{
    // logText is used as a format string, so it must contain exactly one integer placeholder, for
    // the robot number.
    elog_output(ELOG_LVL_ERROR, "teachBox", __FILE__, __func__, __LINE__, logText, robotNum);
    MessageRecord rec;
    rec.setMsgParam(MSG_CONFIG_DATA_ERROR, robotNum, 1);
    // rec.text is both template and destination: setMsgParam must have run first, and the label
    // and section are then filled in.
    formatMessage(rec.text, rec.text, label.c_str(), section.c_str());
    sendMsgToTeachBox(rec, true);
}

// The start-up counterpart of checkJogJointParam. The axis comes from the entry's place in the
// array, so "AxisNum" is not needed, and on screw types the other axes pass without being looked
// at.
bool jogEntryValid(RobotType robotType, int axisIndex, const Json::Value& entry)
{
    const RobotTypeRow& type = typeRow(robotType);
    if (type.screwParamsChecked) {
        if (axisIndex != type.screwAxis()) return true;
        return keyWithin(entry, "MaxSpeed", 1, 1000) && keyWithin(entry, "MaxAcc", 1, 10000);
    }
    return keyWithin(entry, "MaxSpeed", 1, 100) && keyWithin(entry, "MaxAcc", 1, 1000);
}

}  // namespace

bool Robot::paramIsValidStartUp()
{
    Json::Value file;
    readRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    // One character is made from the number, so this works for robot numbers 0 to 9.
    const std::string label = std::string("机器人") + static_cast<char>('0' + m_robotNum);
    bool valid = true;
    // Records the failure and lets the checks go on, so one start-up reports all bad sections and
    // not just the first.
    auto fail = [&](const std::string& section, const char* logText) {
        reportBadSection(m_robotNum, label, section, logText);
        valid = false;
    };

    if (!checkDecareParam(*this, file)) fail("笛卡尔参数", "机器人%i笛卡尔参数错误");
    // A missing or negative axis count becomes 0, and both loops over the axes are then skipped.
    const int axes = jsonIntIn(jsonMember(file, "totalAxisNum"), 0, INT_MAX, 0);
    const Json::Value& joints = jsonMember(file, "Joint");
    for (int i = 0; i < axes; ++i) {
        Json::Value wrapped;
        // checkJointParam expects a single object under "Joint", while the file holds an array, so
        // each element is wrapped. An axis without an element gets null and is reported as bad.
        wrapped["Joint"] = joints.isArray() ? joints[static_cast<Json::ArrayIndex>(i)] : Json::Value();
        if (!checkJointParam(*this, wrapped)) fail("关节" + std::to_string(i + 1) + "关节参数", "机器人%i关节参数错误");
    }
    const Json::Value& jog = jsonMember(file, "Jog");
    const Json::Value& jogJoints = jsonMember(jog, "Joint");
    for (int i = 0; i < axes; ++i) {
        const Json::Value entry = jogJoints.isArray() ? jogJoints[static_cast<Json::ArrayIndex>(i)] : Json::Value();
        if (!jogEntryValid(m_robotType, i, entry))
            fail("关节" + std::to_string(i + 1) + "点动参数", "机器人%i关节点动参数错误");
    }
    if (!keyWithin(jog, "Sensitivity", 0.0001, 1)) fail("点动灵敏度参数", "机器人%i点动灵敏度参数错误");
    if (!checkRobotRangeParam(*this, jsonMember(jsonMember(file, "Range"), "robotRange")))
        fail("机器人范围参数", "机器人%i机器人范围参数错误");
    if (!checkJogRectParam(*this, jsonMember(jog, "Rect"))) fail("直角点动参数", "机器人%i直角点动参数错误");

    // The frames are read again before the loop, so the check sees the stored values and not what
    // was in memory.
    m_toolFrames.readFrames();
    for (int i = 0; i < FRAME_COUNT; ++i) {
        const FrameValues f = m_toolFrames.getFrame(i);
        const std::string name = "工具手" + std::to_string(i + 1);
        if (std::fabs(f.x) > 2000 || std::fabs(f.y) > 2000 || std::fabs(f.z) > 2000)
            fail(name + "的X、Y、Z参数", "机器人%i工具手X、Y、Z参数错误");
        else if (std::fabs(f.A) > ANGLE_BOUND || std::fabs(f.B) > ANGLE_BOUND || std::fabs(f.C) > ANGLE_BOUND)
            fail(name + "的A、B、C参数", "机器人%i工具手A、B、C参数错误");
    }
    m_userFrames.readFrames();
    for (int i = 0; i < FRAME_COUNT; ++i) {
        const FrameValues f = m_userFrames.getFrame(i);
        const std::string name = "用户坐标" + std::to_string(i + 1);
        if (std::fabs(f.x) > 10000 || std::fabs(f.y) > 10000 || std::fabs(f.z) > 10000)
            fail(name + "的X、Y、Z参数", "机器人%i用户坐标X、Y、Z参数错误");
        if (std::fabs(f.A) > ANGLE_BOUND || std::fabs(f.B) > ANGLE_BOUND || std::fabs(f.C) > ANGLE_BOUND)
            fail(name + "的A、B、C参数", "机器人%i用户坐标A、B、C参数错误");
    }
    if (typeRow(m_robotType).screwParamsChecked) {
        const double pitch = m_params.scaraPitch;
        // Written as a negated range so that NaN also fails. The 9999 used as PITCH_UNSET lies
        // outside it and is reported as not filled in.
        if (!(pitch >= 0 && pitch <= 9998)) fail("螺距参数未填写，请修改", "机器人%i螺距参数未填写");
    }
    // Keeps the result for later use by the robot object as well as returning it.
    m_paramValid = valid;
    return valid;
}
