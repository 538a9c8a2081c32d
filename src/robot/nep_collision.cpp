// Collision detection and drag teaching in the drives that have them (vendor 0x99): two
// control-word bits switch them, a threshold per axis lives in the drive and in the model
// file's "NEP" object.
#include <json/value.h>
#include <unistd.h>

#include <string>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "foundation/config/json_value.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"

namespace {

constexpr uint32_t NEP_VENDOR = 0x99;
// The bit works in reverse: setting it switches detection off, clearing it switches detection on.
constexpr int CW_COLLISION_OFF = 0x10;
constexpr int CW_DRAG_TEACH = 0x20;
constexpr int DEFAULT_THRESHOLD = 1300;
constexpr int THRESHOLD_MAX = 32767;
// Indexed by the axis's place in the robot. writeCollisionSettings leaves the speed limit of axes
// beyond the sixth alone.
constexpr int kSpeedLimits[6] = {1800, 1800, 2000, 3000, 3000, 3000};

int thresholdOf(const ServoAxis& a)
{
    if (a.isNullCollisionThreshold()) return DEFAULT_THRESHOLD;
    // The object is signed 16-bit, so the raw number is cut to 16 bits and read with its sign:
    // 1300 stays 1300, while 65535 becomes -1.
    return static_cast<int16_t>(static_cast<uint16_t>(a.getCollisionThreshold()));
}

// Moves each drive's target to where it stands, so that a change of mode does not send it off to
// an older target. A drive that reports no position keeps its target.
void holdAtActual(ServoAxis& a)
{
    for (int d = 0; d < a.getServoNum(); ++d) {
        const Slave::SlaveBase* drive = a.getDrive(d);
        if (drive && !drive->isNullActPosition()) a.setTargetPositionAt(d, drive->getActPosition());
    }
}

// Sets or clears bits in each drive's current control word.
void changeControlBits(ServoAxis& a, int bits, bool set)
{
    for (int d = 0; d < a.getServoNum(); ++d) {
        const Slave::SlaveBase* drive = a.getDrive(d);
        // Starts from the current word so that the other bits survive: setting 0x10 in 0x0F gives
        // 0x1F, and clearing it gives 0x0F again. Where no word can be read, the start is 0.
        const int cw = drive && !drive->isNullControlWord() ? drive->getControlWord() : 0;
        a.setControlWordAt(d, set ? (cw | bits) : (cw & ~bits));
    }
}

}  // namespace

bool Robot::hasNepDrives() const
{
    // The first axis speaks for the whole robot; a robot without axes counts as having no such
    // drives.
    const ServoAxis* first = axis(0);
    return first && first->getVendorID() == NEP_VENDOR;
}

void Robot::refuseNepCommand(bool onlyWhenFlagged)
{
    Json::Value file;
    const bool read = readRobotModelFile(m_robotNum - 1, m_modelFileId, file) >= 0;
    // With onlyWhenFlagged set, the operator hears of the refusal just when the model file asks
    // for collision detection. An unreadable file also keeps it quiet.
    if (onlyWhenFlagged && !(read && jsonBool(jsonMember(jsonMember(file, "NEP"), "collisionDetectionFlag")))) return;
    const ServoAxis* first = axis(0);
    MessageRecord rec;
    rec.setMsg(MSG_SERVO_NOT_SUPPORTED, 0);
    formatMessage(rec.text, rec.text, first ? first->getServoTypeName().c_str() : "");
    sendMsgToTeachBox(rec, false);
    ilog_msg("robotJob", rec);
}

// Writes back the threshold the axis now reports, or the default if it reports none, so both
// switching on and switching off leave the drives with a defined value.
void Robot::writeCollisionSettings(ServoAxis& a, int index)
{
    a.setCollisionThresholdAll(thresholdOf(a));
    if (index < 6) a.setSpeedLimitAll(kSpeedLimits[index]);
}

void Robot::enableNepCollisionDetect()
{
    for (int i = 0; i < static_cast<int>(m_axes.size()); ++i) {
        ServoAxis& a = *m_axes[static_cast<size_t>(i)];
        writeCollisionSettings(a, i);
        changeControlBits(a, CW_COLLISION_OFF, false);
    }
    // Cleared after the last axis has been switched, so a collision noted before detection was
    // turned on does not count as a new one.
    collisionPending.store(false);
    collisionHandled.store(false);
}

void Robot::disableNepCollisionDetect()
{
    for (int i = 0; i < static_cast<int>(m_axes.size()); ++i) {
        ServoAxis& a = *m_axes[static_cast<size_t>(i)];
        writeCollisionSettings(a, i);
        // The target is brought to the actual position before the control bit changes; the drive
        // then has no distance to make up when detection goes off.
        holdAtActual(a);
        changeControlBits(a, CW_COLLISION_OFF, true);
    }
    collisionPending.store(false);
}

void Robot::enableNepDragTeach()
{
    for (ServoAxis* a : m_axes) changeControlBits(*a, CW_DRAG_TEACH, true);
    settledJointStale = true;
}

void Robot::disableNepDragTeach()
{
    for (ServoAxis* a : m_axes) {
        // The arm may have been moved by hand, leaving the old target far away. Holding must
        // therefore come before the drag bit is cleared, or the drive could run back to that
        // target.
        holdAtActual(*a);
        changeControlBits(*a, CW_DRAG_TEACH, false);
    }
    settledJointStale = true;
}

// Returns 0 when the drives lack the function, -1 for a malformed request and 1 when applied. All
// thresholds are checked into a local array first, so a bad one refuses the request before any
// drive, flag or file is changed.
int Robot::setNepCollisionParam(const Json::Value& request)
{
    if (!hasNepDrives()) {
        refuseNepCommand(true);
        return 0;
    }
    const Json::Value& detectFlag = jsonMember(request, "collisionDetectionFlag");
    const Json::Value& dragFlag = jsonMember(request, "dragTeachFlag");
    const Json::Value& thresholds = jsonMember(request, "collisionThreshold");
    const int n = static_cast<int>(m_axes.size());
    // At least the robot's own axes need a threshold; entries for further axes in m_axes are
    // optional.
    if (!detectFlag.isBool() || !dragFlag.isBool() || !thresholds.isArray() ||
        thresholds.size() < static_cast<Json::ArrayIndex>(m_robotAxisNum))
        return -1;
    // A threshold goes into a signed 16-bit object: 1 to 32767, 0 standing for the default.
    int values[64] = {};
    for (int i = 0; i < n && i < 64; ++i) {
        if (i >= static_cast<int>(thresholds.size())) {
            values[i] = -1;  // not sent: the drive keeps its own
            continue;
        }
        const Json::Value& t = thresholds[static_cast<Json::ArrayIndex>(i)];
        if (!t.isInt() || t.asInt() < 0 || t.asInt() > THRESHOLD_MAX) return -1;
        // For example, a sent 0 is stored and written as 1300, so the file holds the value
        // actually used.
        values[i] = t.asInt() == 0 ? DEFAULT_THRESHOLD : t.asInt();
    }
    Json::Value file;
    // An unreadable file does not stop the change: drives and flags are still set, but nothing is
    // written back.
    const bool read = readRobotModelFile(m_robotNum - 1, m_modelFileId, file) >= 0 && file.isObject();
    for (int i = 0; i < n && i < 64; ++i) {
        if (values[i] < 0) continue;
        m_axes[static_cast<size_t>(i)]->setCollisionThresholdAll(values[i]);
        if (read) file["NEP"]["CollisionThreshold"][i] = values[i];
    }
    const bool detect = detectFlag.asBool();
    const bool drag = dragFlag.asBool();
    if (read) {
        file["NEP"]["collisionDetectionFlag"] = detect;
        file["NEP"]["dragTeachFlag"] = drag;
        modifyRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    }
    collisionDetectOn.store(detect);
    dragTeachOn.store(drag);
    if (detect)
        enableNepCollisionDetect();
    else
        disableNepCollisionDetect();
    if (drag)
        enableNepDragTeach();
    else
        disableNepDragTeach();
    return 1;
}

// More than a query: the file's thresholds are written to the drives and its flags taken over
// before the reply is built. If the file cannot be read, the reply shows the present flags and the
// drives' thresholds.
int Robot::inquireNepCollisionParam(const Json::Value& request, Json::Value& reply)
{
    if (!hasNepDrives()) {
        refuseNepCommand(true);
        return 0;
    }
    Json::Value file;
    const bool read = readRobotModelFile(m_robotNum - 1, m_modelFileId, file) >= 0;
    const Json::Value& nep = jsonMember(file, "NEP");
    if (read) {
        for (int i = 0; i < static_cast<int>(m_axes.size()); ++i) {
            const int t = jsonInt(jsonElement(jsonMember(nep, "CollisionThreshold"), static_cast<Json::ArrayIndex>(i)));
            // An entry that is absent, 0 or beyond 32767 becomes 1300.
            m_axes[static_cast<size_t>(i)]->setCollisionThresholdAll(t > 0 && t <= THRESHOLD_MAX ? t
                                                                                                 : DEFAULT_THRESHOLD);
        }
        collisionDetectOn.store(jsonBool(jsonMember(nep, "collisionDetectionFlag")));
        dragTeachOn.store(jsonBool(jsonMember(nep, "dragTeachFlag")));
    }
    reply["robot"] = jsonMember(request, "robot");
    reply["collisionDetectionFlag"] = collisionDetectOn.load();
    reply["dragTeachFlag"] = dragTeachOn.load();
    reply["collisionThreshold"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < m_robotAxisNum; ++i) {
        const ServoAxis* a = axis(i);
        reply["collisionThreshold"].append(a ? thresholdOf(*a) : DEFAULT_THRESHOLD);
    }
    return 1;
}

int Robot::clearNepCollisionAlarm(const Json::Value& request, Json::Value& reply)
{
    if (!hasNepDrives()) {
        // Passing false reports the refusal whatever the model file says, unlike in the two
        // parameter calls.
        refuseNepCommand(false);
        return 0;
    }
    bool cleared = false;
    if (collisionPending.load()) {
        disableNepCollisionDetect();
        // Detection stays off for 10 ms so that the off state can reach the drives before it is
        // switched on again. The wait blocks the calling thread.
        usleep(10 * 1000);
        enableNepCollisionDetect();
        collisionPending.store(false);
        collisionHandled.store(false);
        cleared = true;
    }
    // With no collision pending, nothing is switched and "clear" is false, though the call still
    // returns 1.
    reply["clear"] = cleared;
    reply["robot"] = jsonMember(request, "robot");
    return 1;
}
