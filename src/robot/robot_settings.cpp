// Operator settings, the working range and the interference zones, from the model file.
#include <cstdlib>
#include <memory>
#include <string>

#include <json/json.h>

#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/util/text_util.h"
#include "interpolation/robot_model_proxy.h"
#include "io/io_function_table.h"
#include "kinematics/robot_model.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_table.h"

namespace {

// Values inside the range pass unchanged; with the bounds 0.0001 and 0.1, a stored 0.5 comes back
// as 0.1 and a stored 0 as 0.0001.
double clampTo(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// The bounds are stored as text, so an empty text can mean "no limit on this side"; unset is
// returned for it, while a text of "0" stays a real bound at 0.
double rangeBound(const Json::Value& box, const char* key, double unset)
{
    const std::string text = jsonString(jsonMember(box, key));
    return text.empty() ? unset : textutil::stringToDouble(text);
}

// Number of external axes in a sync group: kind 0 has none, kind 2 has two, and every other value
// counts as one.
int axesOfGroupKind(int kind) { return kind == 0 ? 0 : kind == 2 ? 2 : 1; }

}  // namespace

// The two resolutions of an axis come from different places: the motor's from one array indexed by
// axis, the other from the axis's own entry under Joint. The loop stops at AXIS_TABLE_SIZE, so a
// larger axis count cannot run past the table.
void Robot::readEncoderResolution(const Json::Value& file)
{
    const Json::Value& motor = jsonMember(jsonMember(file, "brakeAvoidCrushed"), "moterEncodeResolution");
    const Json::Value& joints = jsonMember(file, "Joint");
    for (int i = 0; i < m_robotAxisNum && i < AXIS_TABLE_SIZE; ++i) {
        AxisTable& a = m_params.robotAxes[static_cast<size_t>(i)];
        a.motorEncoderResolution = jsonInt(jsonElement(motor, static_cast<Json::ArrayIndex>(i)));
        a.encoderResolution =
            jsonInt(jsonMember(jsonElement(joints, static_cast<Json::ArrayIndex>(i)), "EncoderResolution"));
    }
}

// Takes the settings from the model file into memory. Also called at the end of
// modifyRobotParameter, so stored changes take effect by the same path.
void Robot::refreshRobotParameter()
{
    Json::Value file;
    // A failed read leaves all settings as they were.
    if (readRobotModelFile(m_robotNum - 1, m_modelFileId, file) < 0) return;
    readEncoderResolution(file);
    RobotSettings& s = m_settings;
    s.interpolationMethod = jsonInt(jsonMember(file, "interpolationMethod"));
    s.jogSensitivity = jsonDouble(jsonMember(jsonMember(file, "Jog"), "Sensitivity"));
    // A value outside the range is pulled to the nearer bound here without a message;
    // modifyRobotParameter refuses it and reports it instead.
    s.absolutePosResolution = clampTo(jsonDouble(jsonMember(file, "absolutePosResolution")), 0.0001, 0.1);
    s.remoteDefaultSpeed = clampTo(jsonDouble(jsonMember(file, "remoteDefaultSpeed")), 1.0, 100.0);
    const Json::Value& selfStart = jsonMember(file, "selfStart");
    s.selfStartEnable = jsonBool(jsonMember(selfStart, "enable"));
    s.selfStartRunCount = jsonInt(jsonMember(selfStart, "runCount"));
    s.selfStartSpeed = jsonInt(jsonMember(selfStart, "speed"));
    s.selfStartJob = jsonString(jsonMember(selfStart, "jobname"));
    s.backgroundProgram = jsonString(jsonMember(jsonMember(file, "globalPthread"), "jobname"));
    // Clamped while still a double, so the conversion to int only sees 500 to 20000.
    s.runDelayTime = static_cast<int>(clampTo(jsonDouble(jsonMember(file, "runDelayTime")), 500.0, 20000.0));

    const int stop = jsonInt(jsonMember(file, "stopTime"));
    // Half the stop time, in bus cycles, with the stop time held to 240 to 2000 ms. With a 4 ms
    // cycle, 1000 gives 1000 / 2 / 4 = 125 cycles, 100 gives 120 / 4 = 30 and 5000 gives 1000 / 4
    // = 250.
    int half = stop > 2000 ? 1000 / m_cycleMs : stop < 240 ? 120 / m_cycleMs : stop / 2 / m_cycleMs;
    // The integer division yields 0 when the cycle is longer than the half time; the count is kept
    // at 1 or more.
    m_halfStopCycles = half < 1 ? 1 : half;

    const Json::Value& dyn = jsonMember(file, "dynamicTrackingError");
    const Json::Value& sta = jsonMember(file, "staticTrackingError");
    for (int i = 0; i < m_robotAxisNum; ++i) {
        m_dynamicTrackingError[static_cast<size_t>(i)] = jsonInt(jsonElement(dyn, i));
        m_staticTrackingError[static_cast<size_t>(i)] = jsonInt(jsonElement(sta, i));
    }
    const ControllerState& cs = ControllerState::get();
    // In cooperation the external axes are the axes of robot 2, so their tolerances are copied
    // from that robot. Otherwise they come from this robot's own file, sorted by sync group.
    if (m_hasExternalAxes && cs.m_cooperative.load()) {
        if (cs.m_robotSum.load() < 2) {
            sendMsgToTeachBox(MessageRecord(MSG_COOPERATION_NEEDS_TWO_ROBOTS, 0), false);
            log_e("startup", "一个机器人不能设置双机协作");
            return;
        }
        // The shared reference keeps the partner alive during the copy, even if its slot is given
        // to another robot meanwhile.
        std::shared_ptr<Robot> partner = robotOfNumber(2);
        if (!partner || (m_externalAxisNum != 6 && m_externalAxisNum != 7)) {
            m_cooperationValid = false;
            // With this flag cleared powerOn reports the parameters as not ready and refuses to
            // switch the drives on.
            m_paramsReady = false;
            MessageRecord rec;
            rec.setMsg(MSG_COOPERATION_WITH_EXTERNAL_AXIS, m_robotNum);
            reportRobotMessage("robotJob", rec, false);
            return;
        }
        // Copies what the partner holds in memory, not its file, so the partner's settings have to
        // be loaded first for the values to be current.
        for (int k = 0; k < m_externalAxisNum; ++k) {
            const size_t from = static_cast<size_t>(k);
            if (from >= partner->m_dynamicTrackingError.size()) break;
            m_dynamicTrackingErrorSync[from] = partner->m_dynamicTrackingError[from];
            m_staticTrackingErrorSync[from] = partner->m_staticTrackingError[from];
        }
    } else if (m_hasExternalAxes) {
        const Json::Value& dynSync = jsonMember(file, "dynamicTrackingErrorSync");
        const Json::Value& staSync = jsonMember(file, "staticTrackingErrorSync");
        // The file nests the values by group and axis, the target arrays are flat, and k runs on
        // across the groups. Kinds 2 and 1 fill slots 0, 1 and 2 from [0][0], [0][1] and [1][0]; a
        // group of kind 0 uses no slot.
        int k = 0;
        for (int g = 0; g < m_syncGroupSum && g < 3; ++g) {
            for (int j = 0; j < axesOfGroupKind(m_syncType[static_cast<size_t>(g)]) && k < m_externalAxisNum;
                 ++j, ++k) {
                m_dynamicTrackingErrorSync[static_cast<size_t>(k)] = jsonInt(jsonElement(jsonElement(dynSync, g), j));
                m_staticTrackingErrorSync[static_cast<size_t>(k)] = jsonInt(jsonElement(jsonElement(staSync, g), j));
            }
        }
    }
    s.mainProgram = jsonString(jsonMember(jsonMember(file, "mainProgram"), "jobName"));
}

// Changes the model file on a pendant request: the file is read, the accepted values are put into
// it and it is written back. A refused limit value is reported by itself and does not hold up the
// others.
void Robot::modifyRobotParameter(const Json::Value& request)
{
    const std::string label = "机器人" + std::to_string(m_robotNum % 10);
    Json::Value file;
    if (readRobotModelFile(m_robotNum - 1, m_modelFileId, file) < 0) {
        sendMsgToTeachBox(MessageRecord(MSG_CONFIG_FILE_RW_FAILED, 0), true);
        return;
    }
    file["interpolationMethod"] = jsonInt(jsonMember(request, "interpolationMethod"));
    struct Limit {
        const char* key;
        double lo, hi;
        bool asInt;
        const char* chineseName;
    };
    // The same bounds that refreshRobotParameter clamps to, so an accepted value is not altered
    // when it is loaded again.
    static const Limit limits[] = {
        {"absolutePosResolution", 0.0001, 0.1, false, "绝对位置分辨率"},
        {"remoteDefaultSpeed", 1.0, 100.0, false, "远程模式默认速度"},
        {"runDelayTime", 500.0, 20000.0, true, "运行延时时间"},
        {"stopTime", 240.0, 2000.0, true, "暂停时间"},
    };
    for (const Limit& l : limits) {
        if (!request.isObject() || !request.isMember(l.key)) continue;
        const double v = jsonDouble(request[l.key]);
        // Both ends are allowed. The check comes before the fraction is cut off: a stopTime of
        // 2000.5 is refused, while 240.9 is stored as 240.
        if (v >= l.lo && v <= l.hi) {
            file[l.key] = l.asInt ? Json::Value(static_cast<int>(v)) : Json::Value(v);
        } else {
            MessageRecord rec;
            rec.setMsgParam(MSG_CONFIG_DATA_ERROR, m_robotNum, 1);
            formatMessage(rec.text, rec.text, label.c_str(), l.chineseName);
            sendMsgToTeachBox(rec, true);
        }
    }
    modifyRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    // Loading again also renews derived values such as m_halfStopCycles.
    refreshRobotParameter();
}

// Hands the working range to the model proxy; a side left empty in the file becomes 9999 or -9999.
// Without a proxy nothing is passed on.
void Robot::updateRobotRange()
{
    log_i("robot", "机器人%d更新机器人运动范围", m_robotNum);
    Json::Value file;
    readRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    const Json::Value& box = jsonMember(jsonMember(file, "Range"), "robotRange");
    RobotRange r;
    r.maxX = rangeBound(box, "maxX", 9999);
    r.maxY = rangeBound(box, "maxY", 9999);
    r.maxZ = rangeBound(box, "maxZ", 9999);
    r.minX = rangeBound(box, "minX", -9999);
    r.minY = rangeBound(box, "minY", -9999);
    r.minZ = rangeBound(box, "minZ", -9999);
    if (m_modelProxy) m_modelProxy->updateRobotRange(r);
}

void Robot::loadInterferRanges()
{
    Json::Value file;
    readRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    const Json::Value& zones = jsonMember(jsonMember(file, "Range"), "interferRange");
    for (int n = 0; n < INTERFER_RANGE_NUM; ++n) {
        const Json::Value& z = jsonElement(zones, n);
        InterferRange& r = m_interferRanges[static_cast<size_t>(n)];
        r.enable = jsonBool(jsonMember(z, "enable"));
        r.value = jsonInt(jsonMember(z, "value"));
        r.port = jsonInt(jsonMember(z, "port"));
        // The function type sits above the low eight bits and the port in them, so port 5 adds 5
        // to the type times 256. Zone names count from 1, the array from 0. The output is assigned
        // for disabled zones too.
        setIoFunction(interferenceFunctionName(m_robotNum, n + 1), IO_FUNCTION_DIGITAL_OUTPUT * 256 + r.port);
        r.maxX = textutil::stringToDouble(jsonString(jsonMember(z, "maxX")));
        r.maxY = textutil::stringToDouble(jsonString(jsonMember(z, "maxY")));
        r.maxZ = textutil::stringToDouble(jsonString(jsonMember(z, "maxZ")));
        r.minX = textutil::stringToDouble(jsonString(jsonMember(z, "minX")));
        r.minY = textutil::stringToDouble(jsonString(jsonMember(z, "minY")));
        r.minZ = textutil::stringToDouble(jsonString(jsonMember(z, "minZ")));
    }
}

// The index is 0-based, unlike the zone number in the IO function name. A point on the border
// counts as inside; a disabled zone, or one whose minimum exceeds its maximum, contains no point.
bool Robot::isInInterferRange(int i, double x, double y, double z) const
{
    if (i < 0 || i >= INTERFER_RANGE_NUM) return false;
    const InterferRange& r = m_interferRanges[static_cast<size_t>(i)];
    return r.enable && x >= r.minX && x <= r.maxX && y >= r.minY && y <= r.maxY && z >= r.minZ && z <= r.maxZ;
}
