// The encoder and gear records of every drive, loaded from the model file into the axes,
// which turn encoder counts into axis positions and back with them.
#include <json/value.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ethercat/servo_axis.h"
#include "foundation/config/json_value.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"
#include "robot/robot_model_file.h"

namespace {

// The file keeps the 64-bit count limits as decimal texts; a plain number is taken as well.
int64_t countLimit(const Json::Value& v)
{
    // Text that strtoll can't take, or that overflows 64 bits, gives 0. errno is cleared first
    // because strtoll sets it only on failure, so an older error would otherwise look like an
    // overflow. Digits followed by other characters still count: "123abc" gives 123.
    if (v.isString()) {
        const std::string text = v.asString();
        errno = 0;
        char* end = nullptr;
        const long long n = std::strtoll(text.c_str(), &end, 10);
        return errno == 0 && end != text.c_str() ? static_cast<int64_t>(n) : 0;
    }
    return jsonInt64(v);
}

// Called only for an axis whose overflow counting is enabled; otherwise these fields keep the
// defaults of AxisData.
void takeOverflow(const Json::Value& entry, AxisData& r)
{
    r.overflowEnable = true;
    r.targetOverflowCount = jsonInt(jsonMember(entry, "targetOverflowCount"));
    r.actualOverflowCount = jsonInt(jsonMember(entry, "actualOverflowCount"));
    r.encoderValueMax = countLimit(jsonMember(entry, "encoderValueMax"));
    r.encoderValueMin = countLimit(jsonMember(entry, "encoderValueMin"));
}

// Where one axis's drive data stand in the file: its joint entry and zero offset (master),
// its driven-shaft entries (drive d at d - 1) and its overflow entries (drive d at d).
struct AxisKeys {
    // References into the parsed file, so a set of keys must not outlive the Json::Value it was
    // taken from.
    const Json::Value& joint;
    const Json::Value& singleTurn;
    const Json::Value& drivenShafts;
    const Json::Value& overflow;
};

// Builds one fresh record per drive and hands it to the axis: drive 0, the master, from the joint
// entry, the others from their driven-shaft entries.
void loadAxis(ServoAxis& axis, const AxisKeys& k)
{
    AxisData master;
    master.reducRatio = jsonDouble(jsonMember(k.joint, "ReducRatio"));
    master.encoderResolution = jsonInt(jsonMember(k.joint, "EncoderResolution"));
    master.moterEncodeResolution = jsonInt(jsonMember(k.joint, "moterEncodeResolution"));
    master.singleTurn = jsonDouble(k.singleTurn);
    // The master's entry decides for the whole axis; an "enable" in the entry of a driven drive is
    // not looked at.
    const bool overflow = jsonInt(jsonMember(jsonElement(k.overflow, 0), "enable")) != 0;
    if (overflow) takeOverflow(jsonElement(k.overflow, 0), master);
    axis.setAxisData(0, master);
    for (int d = 1; d < axis.getServoNum(); ++d) {
        // The two lists are offset by one: drive 2 takes its gear from drivenShafts[1] but its
        // overflow counts from overflow[2].
        const Json::Value& shaft = jsonElement(k.drivenShafts, static_cast<Json::ArrayIndex>(d - 1));
        AxisData r;
        r.direction = jsonInt(jsonMember(shaft, "direction"), 1);
        r.encoderResolution = jsonInt(jsonMember(shaft, "EncoderResolution"));
        r.reducRatio = jsonDouble(jsonMember(shaft, "ReducRatio"));
        r.singleTurn = jsonDouble(jsonMember(shaft, "SingleTurn"));
        if (overflow) takeOverflow(jsonElement(k.overflow, static_cast<Json::ArrayIndex>(d)), r);
        axis.setAxisData(d, r);
    }
}

}  // namespace

// Also the way to reload the offsets later (refreshSingleTurn). When the file can't be read, the
// axes keep the records they have.
void Robot::initEncoderOverflow()
{
    Json::Value file;
    if (readRobotModelFile(m_robotNum - 1, m_modelFileId, file) < 0) {
        reportRobotMessage("robot", MessageRecord(MSG_CONFIG_FILE_RW_FAILED, 0), false);
        return;
    }
    const Json::Value& driven = jsonMember(file, "drivenShaft");
    const Json::Value& overflow = jsonMember(file, "encodeOverflow");
    const Json::Value& joints = jsonMember(file, "Joint");
    const Json::Value& singleTurn = jsonMember(file, "SingleTurn");
    const Json::Value& robotShafts = jsonMember(driven, "robotAxis");
    const Json::Value& robotOverflow = jsonMember(overflow, "robotAxis");
    for (int a = 0; a < m_robotAxisNum; ++a) {
        ServoAxis* axis = this->axis(a);
        // A missing axis is skipped without moving the others: the index is that of the file's
        // lists as well.
        if (!axis) continue;
        const auto i = static_cast<Json::ArrayIndex>(a);
        loadAxis(*axis, {jsonElement(joints, i), jsonElement(singleTurn, i), jsonElement(robotShafts, i),
                         jsonElement(robotOverflow, i)});
    }

    const Json::Value& sync = jsonMember(file, "SyncPositioner");
    const Json::Value& syncJoints = jsonMember(sync, "Joint");
    const Json::Value& syncSingleTurn = jsonMember(sync, "SingleTurn");
    const Json::Value& syncShafts = jsonMember(driven, "syncAxis");
    const Json::Value& syncOverflow = jsonMember(overflow, "syncAxis");
    int k = 0;
    // The file nests external axes by group and member, while the robot numbers them in one row
    // behind its own axes. With 6 robot axes and groups of 2 and 1 axes, the axis of the second
    // group has g = 1, m = 0, k = 2 and is axis 8.
    for (int g = 0; g < m_syncGroupSum && g < static_cast<int>(m_syncType.size()); ++g) {
        const auto gi = static_cast<Json::ArrayIndex>(g);
        const int inGroup = syncGroupAxisCount(m_syncType[static_cast<size_t>(g)]);
        // k counts on across groups and ends at m_externalAxisNum even if the group types add up
        // to more. It advances in the loop head, so a missing axis still uses up its number.
        for (int m = 0; m < inGroup && k < m_externalAxisNum; ++m, ++k) {
            ServoAxis* axis = this->axis(m_robotAxisNum + k);
            if (!axis) continue;
            const auto mi = static_cast<Json::ArrayIndex>(m);
            loadAxis(*axis,
                     {jsonElement(jsonElement(syncJoints, gi), mi), jsonElement(jsonElement(syncSingleTurn, gi), mi),
                      jsonElement(jsonElement(syncShafts, gi), mi), jsonElement(jsonElement(syncOverflow, gi), mi)});
        }
    }
}
