// Zeroing of the drives' encoders and the single-turn offsets that tie encoder counts to axis
// positions: the makers' multi-turn resets, software zeroing, zero setting from counts or
// from positions, whole-turn removal of external axes, and the saving of the overflow counts.
#include <json/value.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ethercat/servo_axis.h"
#include "ethercat/slave_base.h"
#include "ethercat/slave_type_maps.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/ms_clock.h"
#include "robot/axis_sdo.h"
#include "robot/drive_objects.h"
#include "robot/drive_output.h"
#include "robot/robot.h"
#include "robot/robot_config_file.h"

namespace {

constexpr int CMD_ENCODER_UNDERVOLTAGE = 0x3306;
constexpr uint16_t OBJ_HOMING_METHOD = 0x6098;
constexpr int MODE_HOMING = 6;
constexpr int MODE_HOMING_YAKO = 8;
constexpr int HOMING_METHOD_CURRENT_POSITION = 35;
constexpr int CW_MULTITURN_RESET = 0x1000;
constexpr int CW_HOMING_START = 0x10;
constexpr int CW_RESET_BIT_SIX = 0x40;

// The maker's multi-turn reset of a drive type (0 software zeroing only).
int clearEncodeMode(const Slave::SlaveBase* d)
{
    // No drive and a type missing from the map both give 0, so resetEncoders zeroes them by offset
    // alone.
    if (!d) return 0;
    const auto it = servoTypeMap.find(d->name);
    return it == servoTypeMap.end() ? 0 : it->second.clearEncodeMode;
}

// Motor angle (degrees) of the drive's count, extended by its overflow count.
double countAngle(const Slave::SlaveBase* d, const AxisData& r, bool withOverflow)
{
    // Summed in 64 bits, since the overflow part can carry the count past 32 bits. A drive without
    // a position value counts as 0. With a 17-bit encoder, a count of 32768 gives 32768 * 360 /
    // 131072 = 90 degrees.
    int64_t c = d && !d->isNullActPosition() ? d->getActPosition() : 0;
    if (withOverflow && r.overflowEnable) c += static_cast<int64_t>(r.actualOverflowCount) * r.encoderRange;
    return static_cast<double>(c) * 360.0 / std::ldexp(1.0, r.encoderResolution);
}

// The bare count as the file's SingleTurnValue keeps it, without the overflow part.
int32_t rawCount(const Slave::SlaveBase* d) { return d && !d->isNullActPosition() ? d->getActPosition() : 0; }

// A member of an object, an element of an array, created on write only where the file
// already has the container of the right kind (a hand-edited file keeps its shape).
Json::Value* child(Json::Value* v, const char* key)
{
    // The non-const operator[] adds a missing key as null, so even a lookup can change the file in
    // memory. A null value is no object, so nothing is built below a missing container: without
    // "drivenShaft", the slots under it come out as nullptr.
    if (!v || !v->isObject()) return nullptr;
    return &(*v)[key];
}

Json::Value* element(Json::Value* v, int i)
{
    if (!v || i < 0) return nullptr;
    // Turns the null that child() has just created into a list. In a file without "SingleTurn",
    // asking for axis 2 makes an array of three entries, the first two null.
    if (v->isNull()) *v = Json::Value(Json::arrayValue);
    if (!v->isArray()) return nullptr;
    return &(*v)[static_cast<Json::ArrayIndex>(i)];
}

// Lets callers write without checking the slot: where the file has no place for a value, the axis
// still gets it and only the saving is left out.
void put(Json::Value* slot, const Json::Value& value)
{
    if (slot) *slot = value;
}

}  // namespace

// Where one axis's zero data stand in the model file.
struct Robot::ZeroSlots {
    // The pointers lead into the Json::Value given to zeroSlots and are valid only as long as that
    // value lives and is not replaced.
    Json::Value* singleTurn = nullptr;  // master offset (degrees of motor turn)
    Json::Value* singleTurnValue = nullptr;  // master counts at the last zero setting
    Json::Value* shafts = nullptr;  // driven-shaft entries, drive d at d - 1
    Json::Value* overflow = nullptr;  // overflow entries, drive d at d
    Json::Value* undervoltage = nullptr;

    Json::Value* shaft(int d) const { return d >= 1 ? element(shafts, d - 1) : nullptr; }
    // Offset of drive d: the master's, or its driven-shaft entry's.
    Json::Value* offset(int d) const { return d == 0 ? singleTurn : child(shaft(d), "SingleTurn"); }
    Json::Value* counts(int d) const { return d == 0 ? singleTurnValue : child(shaft(d), "SingleTurnValue"); }
    // The overflow entry of drive d, only where the file has one.
    Json::Value* overflowEntry(int d) const
    {
        // The size is checked before the access because operator[] would lengthen the list; a
        // drive without an entry must not get one here.
        if (!overflow || !overflow->isArray() || d < 0 || static_cast<Json::ArrayIndex>(d) >= overflow->size())
            return nullptr;
        Json::Value* e = &(*overflow)[static_cast<Json::ArrayIndex>(d)];
        return e->isObject() ? e : nullptr;
    }
};

// Takes the robot's running axis index, robot axes first and external axes behind them. Slots that
// can't be found stay nullptr, which put(), child() and element() accept.
Robot::ZeroSlots Robot::zeroSlots(Json::Value& file, int index) const
{
    ZeroSlots s;
    if (!file.isObject()) return s;
    Json::Value* driven = child(&file, "drivenShaft");
    Json::Value* overflow = child(&file, "encodeOverflow");
    if (index < m_robotAxisNum) {
        s.singleTurn = element(child(&file, "SingleTurn"), index);
        s.singleTurnValue = element(child(&file, "SingleTurnValue"), index);
        s.shafts = element(child(driven, "robotAxis"), index);
        s.overflow = element(child(overflow, "robotAxis"), index);
        s.undervoltage = element(child(&file, "encoderUndervoltage"), index);
        return s;
    }
    const int k = index - m_robotAxisNum;
    int g = -1, m = -1;
    syncAxisToGroup(k, g, m);
    // g still at -1 means that the axis belongs to no group, so it has no place in the file.
    if (g < 0) return s;
    Json::Value* sync = child(&file, "SyncPositioner");
    s.singleTurn = element(element(child(sync, "SingleTurn"), g), m);
    s.singleTurnValue = element(element(child(sync, "SingleTurnValue"), g), m);
    s.shafts = element(element(child(driven, "syncAxis"), g), m);
    s.overflow = element(element(child(overflow, "syncAxis"), g), m);
    // The undervoltage flags of external axes are one flat list over all groups, hence k here
    // instead of g and m.
    s.undervoltage = element(child(sync, "encoderUndervoltageSync"), k);
    return s;
}

// Callers read the file before they change any axis, so a failed read leaves offsets and file as
// they were.
bool Robot::readModelFileReporting(Json::Value& file) const
{
    if (readRobotModelFile(m_robotNum - 1, m_modelFileId, file) >= 0) return true;
    reportRobotMessage("robot", MessageRecord(MSG_CONFIG_FILE_RW_FAILED, 0), false);
    return false;
}

// Closes each change of zero, once the axes have their new offsets. The command positions are
// taken anew from the drives first, as the old ones were expressed against the former zero; then
// the settled positions are marked stale and the file is written. Only resetSyncAxisTurns passes
// false for actual.
void Robot::finishZeroChange(const Json::Value& file, bool actual)
{
    m_driveOutput->syncCmdPosFromDrives(actual);
    settledJointStale = true;
    settledSyncStale = true;
    modifyRobotModelFile(m_robotNum - 1, m_modelFileId, file);
}

// The lists are as long as the axis counts given, whatever the file holds. omitEmpty drops the key
// of a side without axes; sendEncoderUndervoltage passes false, so its message has both keys even
// when a list is empty.
Json::Value encoderUndervoltageFlags(const Json::Value& file, int robotAxes, int externalAxes, int robot,
                                     bool omitEmpty)
{
    Json::Value v(Json::objectValue);
    const Json::Value& robotFlags = jsonMember(file, "encoderUndervoltage");
    const Json::Value& syncFlags = jsonMember(jsonMember(file, "SyncPositioner"), "encoderUndervoltageSync");
    if (!omitEmpty || robotAxes > 0) {
        v["encoderUndervoltage"] = Json::Value(Json::arrayValue);
        for (int i = 0; i < robotAxes; ++i)
            v["encoderUndervoltage"].append(jsonBool(jsonElement(robotFlags, static_cast<Json::ArrayIndex>(i))));
    }
    if (!omitEmpty || externalAxes > 0) {
        v["encoderUndervoltageSync"] = Json::Value(Json::arrayValue);
        for (int k = 0; k < externalAxes; ++k)
            v["encoderUndervoltageSync"].append(jsonBool(jsonElement(syncFlags, static_cast<Json::ArrayIndex>(k))));
    }
    v["robot"] = robot;
    return v;
}

void Robot::sendEncoderUndervoltage(const Json::Value& file) const
{
    if (!pendantPort()) return;
    const std::string text =
        writeFastJson(encoderUndervoltageFlags(file, m_robotAxisNum, m_externalAxisNum, m_robotNum, false));
    pushSendCmd(CMD_ENCODER_UNDERVOLTAGE, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

// Blocks the caller through all its waits and switches drive power for methods 2 and 3. The
// methods run one after another, each over all its drives in the given axes; drives of other types
// are not touched.
void Robot::runMakerEncoderResets(const std::vector<int>& axes)
{
    struct DriveRef {
        ServoAxis* axis;
        int drive;
    };
    // Indexed by the method number itself, so entry 0 stays empty.
    std::vector<DriveRef> byMethod[4];
    for (int index : axes) {
        ServoAxis* a = axis(index);
        if (!a) continue;
        for (int d = 0; d < a->getServoNum(); ++d) {
            const int m = clearEncodeMode(a->getDrive(d));
            if (m >= 1 && m <= 3) byMethod[m].push_back({a, d});
        }
    }

    // Method 1: control word bit 12, axis by axis.
    for (const DriveRef& r : byMethod[1]) r.axis->setControlWordAt(r.drive, 0);
    // The control words were set to 0 just before; the wait lets the drives see that state, so
    // that bit 12 then rises from 0.
    if (!byMethod[1].empty()) {
        sleepMs(100);
        for (int index : axes) {
            // The wait is spent on every axis in the list, also on one without a method 1 drive.
            // Six axes take 100 + 6 * 500 + 500 = 3600 ms.
            sleepMs(500);
            for (const DriveRef& r : byMethod[1])
                if (r.axis == axis(index)) r.axis->setControlWordAt(r.drive, CW_MULTITURN_RESET);
        }
        sleepMs(500);
    }

    // Method 2: homing on the current position.
    const auto setMode = [](const DriveRef& r, int mode) {
        // Written through the drive's own mode field where it has one, otherwise as an SDO to the
        // object. The homing method below is chosen in the same way.
        const Slave::SlaveBase* d = r.axis->getDrive(r.drive);
        if (d && !d->isNullModerOfOperation())
            r.axis->setModerOfOperationAt(r.drive, mode);
        else
            setAxisSdo8(*r.axis, r.drive, OBJ_MODES_OF_OPERATION, 0, static_cast<uint8_t>(mode));
    };
    for (const DriveRef& r : byMethod[2]) r.axis->setControlWordAt(r.drive, 0);
    if (!byMethod[2].empty()) {
        // Mode and homing method are set while the power is off; the drives are powered again only
        // once both have been written.
        powerOff();
        for (const DriveRef& r : byMethod[2]) {
            const Slave::SlaveBase* d = r.axis->getDrive(r.drive);
            setMode(r, d && d->name == "YAKO_SERVO" ? MODE_HOMING_YAKO : MODE_HOMING);
        }
        sleepMs(100);
        for (const DriveRef& r : byMethod[2]) {
            const Slave::SlaveBase* d = r.axis->getDrive(r.drive);
            if (d && !d->isNullHomingMethod())
                r.axis->setHomingMethodAt(r.drive, HOMING_METHOD_CURRENT_POSITION);
            else
                setAxisSdo8(*r.axis, r.drive, OBJ_HOMING_METHOD, 0, HOMING_METHOD_CURRENT_POSITION);
        }
        sleepMs(100);
        powerOn();
        sleepMs(1000);
        for (const DriveRef& r : byMethod[2]) {
            const Slave::SlaveBase* d = r.axis->getDrive(r.drive);
            // The start bit is added to the word that the drive holds after power-on, so the bits
            // that keep it enabled stay set: 0x0F becomes 0x1F.
            const int cw = d && !d->isNullControlWord() ? d->getControlWord() : 0;
            r.axis->setControlWordAt(r.drive, cw | CW_HOMING_START);
        }
        sleepMs(1000);
        powerOff();
        // Without this the drives would stay in homing mode and not follow cyclic positions; it is
        // done with the power off again.
        for (const DriveRef& r : byMethod[2]) setMode(r, MODE_CSP);
    }

    // Method 3: control word bit 6.
    for (const DriveRef& r : byMethod[3]) r.axis->setControlWordAt(r.drive, CW_RESET_BIT_SIX);
    if (!byMethod[3].empty()) {
        sleepMs(1000);
        // The bit is held for a second and then taken back, with another second before the drives
        // are switched on and off once.
        for (const DriveRef& r : byMethod[3]) r.axis->setControlWordAt(r.drive, 0);
        sleepMs(1000);
        powerOn();
        powerOff();
    }
}

// servoNum 0 means all axes of the chosen side, n the n-th one. clearEncoder runs the makers'
// resets first and leaves software zeroing to the drives without one; otherwise every drive is
// zeroed by its offset.
void Robot::resetEncoders(bool sync, int servoNum, bool clearEncoder)
{
    if (!StartupStatus::get().robotsReady.load()) return;
    const int count = sync ? m_externalAxisNum : m_robotAxisNum;
    const int base = sync ? m_robotAxisNum : 0;
    if (servoNum < 0 || servoNum > count) return;
    Json::Value file;
    if (!readModelFileReporting(file)) return;
    std::vector<int> range;
    // Turns the 1-based number into running indices. With 6 robot axes, servoNum 3 gives index 2,
    // and for external axes index 8; servoNum 0 gives the whole side.
    for (int i = servoNum == 0 ? 0 : servoNum - 1; i < (servoNum == 0 ? count : servoNum); ++i)
        range.push_back(base + i);

    // Plain zeroing also takes back the undervoltage flags. The pendant is told from the copy in
    // memory; the file itself is written at the end by finishZeroChange.
    if (!clearEncoder) {
        for (int index : range) {
            Json::Value* flag = zeroSlots(file, index).undervoltage;
            if (flag && jsonBool(*flag)) *flag = false;
        }
        sendEncoderUndervoltage(file);
    }
    log_i("robot",
          sync ? "外部轴%d执行编码值清零命令(servoNum=%d),clearEncoder=%d"
               : "机器人%d执行编码值清零命令(servoNum=%d),clearEncoder=%d",
          m_robotNum, servoNum, clearEncoder ? 1 : 0);

    if (clearEncoder) runMakerEncoderResets(range);
    for (int index : range) {
        ServoAxis* a = axis(index);
        if (!a) continue;
        const ZeroSlots s = zeroSlots(file, index);
        for (int d = 0; d < a->getServoNum(); ++d) {
            const Slave::SlaveBase* drive = a->getDrive(d);
            // The overflow count has to go in the axis and in the file alike, because the new
            // offset is computed from the bare count. A count left in either place would shift the
            // axis by whole encoder ranges.
            a->clearOverflowCount(d);
            if (Json::Value* o = s.overflowEntry(d)) {
                (*o)["targetOverflowCount"] = 0;
                (*o)["actualOverflowCount"] = 0;
            }
            // A drive with a maker's reset keeps its single-turn offset; only its overflow counts
            // are cleared.
            if (clearEncoder && clearEncodeMode(drive) != 0) continue;
            // The motor angle at this moment becomes the offset, so the drive reads 0 where it
            // stands. A 17-bit encoder at count 32768 gets an offset of 90 degrees.
            const double offset = countAngle(drive, a->getAxisData(d), false);
            a->setSingleTurnEncoder(d, offset);
            put(s.offset(d), offset);
            if (!clearEncoder) put(s.counts(d), rawCount(drive));
        }
    }
    finishZeroChange(file, true);
}

void Robot::encoderReset(int servoNum, bool clearEncoder) { resetEncoders(false, servoNum, clearEncoder); }

void Robot::encoderResetSync(int servoNum, bool clearEncoder) { resetEncoders(true, servoNum, clearEncoder); }

// The factor between a joint's value and its axis side: two direction factors for a robot axis,
// one for an external axis. The index is not checked, so it must be that of an existing axis.
double Robot::axisSign(int index) const
{
    const DriveOutputState& d = *m_driveOutput;
    if (index < m_robotAxisNum)
        return d.direction[static_cast<size_t>(index)] * d.axisDirection[static_cast<size_t>(index)];
    return d.extDirection[static_cast<size_t>(index - m_robotAxisNum)];
}

// Gives the master the zero that belongs to the counts and moves the driven drives along, so that
// all drives of the axis keep agreeing on its position.
void Robot::setZeroFromCounts(int index, int32_t counts, Json::Value& file)
{
    ServoAxis* a = axis(index);
    if (!a) return;
    const ZeroSlots s = zeroSlots(file, index);
    // A copy taken before the master gets its new offset, since the shift is measured from the old
    // one.
    const AxisData master = a->getAxisData(0);
    const double z = static_cast<double>(counts) * 360.0 / std::ldexp(1.0, master.encoderResolution);
    // The master's shift in axis units, carried to every driven drive through its own gear.
    const double shift = (master.singleTurn - z) / master.reducRatio * axisSign(index);
    a->setSingleTurnEncoder(0, z);
    put(s.singleTurn, z);
    put(s.singleTurnValue, counts);
    for (int d = 1; d < a->getServoNum(); ++d) {
        const AxisData r = a->getAxisData(d);
        // With a master offset going from 100 to 90 degrees, ratio 10 and sign 1, the shift is 1.
        // A driven drive with ratio 5, direction 1 and offset 40 then gets 40 - 5 * 1 * 1 = 35,
        // which moves its reading by the same 1.
        const double offset = r.singleTurn - r.reducRatio * r.direction * shift;
        a->setSingleTurnEncoder(d, offset);
        put(s.offset(d), offset);
        // No counts are given for driven drives, so they are worked back from the offset and cut
        // toward zero: 35 degrees on a 17-bit encoder give 12743.
        put(s.counts(d), static_cast<int32_t>(std::trunc(std::ldexp(1.0, r.encoderResolution) * offset / 360.0)));
    }
}

// Moves the zero of one axis by a distance in joint units. Offsets change in axis and file, but
// SingleTurnValue keeps the counts of the last zero setting.
void Robot::shiftZero(int index, double value, Json::Value& file)
{
    ServoAxis* a = axis(index);
    if (!a) return;
    const ZeroSlots s = zeroSlots(file, index);
    // A screw axis's joint is in mm: its motor turns per mm carry the shift to degrees.
    const double unit =
        index < m_robotAxisNum && index < AXIS_TABLE_SIZE ? m_params.robotAxes[static_cast<size_t>(index)].u : 1.0;
    const double motor = value * unit * axisSign(index);
    for (int d = 0; d < a->getServoNum(); ++d) {
        const AxisData r = a->getAxisData(d);
        // Each drive takes the shift through its own gear and direction: a shift of 2 with ratio
        // 50 and direction 1 raises the offset by 100 motor degrees.
        const double offset = motor * r.direction * r.reducRatio + r.singleTurn;
        a->setSingleTurnEncoder(d, offset);
        put(s.offset(d), offset);
    }
}

// axisNum 0 shifts all robot axes, n only the n-th. values is indexed by axis in both cases: for
// axisNum 3 it is values[2] that counts.
void Robot::adjustSingleTurn(int axisNum, const double* values)
{
    if (!StartupStatus::get().robotsReady.load() || !values) return;
    if (axisNum < 0 || axisNum > m_robotAxisNum) return;
    Json::Value file;
    if (!readModelFileReporting(file)) return;
    for (int i = 0; i < m_robotAxisNum; ++i)
        if (axisNum == 0 || axisNum == i + 1) shiftZero(i, values[i], file);
    finishZeroChange(file, true);
}

void Robot::adjustSyncSingleTurn(int axisNum, const double* values)
{
    if (!StartupStatus::get().robotsReady.load() || !values) return;
    if (axisNum < 0 || axisNum > m_externalAxisNum) return;
    Json::Value file;
    if (!readModelFileReporting(file)) return;
    // Here values starts with the robot axes: with 6 of them, the first external axis takes
    // values[6]. The other two setters for external axes start their arrays at 0.
    for (int k = 0; k < m_externalAxisNum; ++k)
        if (axisNum == 0 || axisNum == k + 1) shiftZero(m_robotAxisNum + k, values[m_robotAxisNum + k], file);
    finishZeroChange(file, true);
}

// counts needs one entry per robot axis, as all of them are set in one go; the file is read and
// written once for the whole set.
void Robot::setSingleTurnValues(const int32_t* counts)
{
    if (!StartupStatus::get().robotsReady.load()) return;
    Json::Value file;
    if (!readModelFileReporting(file)) return;
    for (int i = 0; i < m_robotAxisNum; ++i) setZeroFromCounts(i, counts[i], file);
    finishZeroChange(file, true);
}

void Robot::setSyncSingleTurnValues(const int32_t* counts)
{
    if (!StartupStatus::get().robotsReady.load()) return;
    Json::Value file;
    if (!readModelFileReporting(file)) return;
    // counts begins with the first external axis, so only the axis index is moved up by the robot
    // axes.
    for (int k = 0; k < m_externalAxisNum; ++k) setZeroFromCounts(m_robotAxisNum + k, counts[k], file);
    finishZeroChange(file, true);
}

// Answers from the file, not from the drives. If the file can't be read, counts is left as the
// caller filled it.
void Robot::readSingleTurnCounts(bool sync, int32_t* counts)
{
    Json::Value file;
    if (!readModelFileReporting(file)) return;
    const int n = sync ? m_externalAxisNum : m_robotAxisNum;
    for (int i = 0; i < n; ++i) {
        // The lookup may add null entries to this copy of the file, which does no harm because the
        // copy is never written back. A missing slot gives 0.
        const Json::Value* v = zeroSlots(file, (sync ? m_robotAxisNum : 0) + i).singleTurnValue;
        counts[i] = v ? jsonInt(*v) : 0;
    }
}

void Robot::getSingleTurnValues(int32_t* counts) { readSingleTurnCounts(false, counts); }

void Robot::getSyncSingleTurnValues(int32_t* counts) { readSingleTurnCounts(true, counts); }

// Chooses the offsets so that the axis reads pos where it stands. pos is on the axis side, with
// signs and coupling already applied by the caller.
void Robot::setZeroAtAxisPos(int index, double pos, Json::Value& file)
{
    ServoAxis* a = axis(index);
    if (!a) return;
    const ZeroSlots s = zeroSlots(file, index);
    // Master first: a driven drive's deviation is taken against the master's new reading.
    for (int d = 0; d < a->getServoNum(); ++d) {
        const AxisData r = a->getAxisData(d);
        // The position solved for the offset: a motor angle of 500 degrees, pos 30, ratio 10 and
        // direction 1 give 500 - 300 = 200, and (500 - 200) / 10 is 30 again. The overflow part is
        // included because the overflow counts stay as they are here, unlike in resetEncoders.
        const double offset = countAngle(a->getDrive(d), r, true) - pos * r.reducRatio * r.direction;
        a->setSingleTurnEncoder(d, offset);
        put(s.offset(d), offset);
    }
}

void Robot::setSingleTurnByPos(int axisNum, const double* values)
{
    if (!StartupStatus::get().robotsReady.load()) return;
    if (axisNum < 0 || axisNum > m_robotAxisNum) return;
    Json::Value file;
    if (!readModelFileReporting(file)) return;
    // v and the coupling work on at most POS_VALUES joints, so axes beyond that are not set.
    const int n = m_robotAxisNum < POS_VALUES ? m_robotAxisNum : POS_VALUES;
    // The joints as they stand, the chosen ones replaced; then back to the axis (motor) side
    // through the signs and the coupling, so that every chosen joint reads its value.
    JointVector now;
    getActualJointPos(now);
    double v[POS_VALUES] = {0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < n; ++i) {
        double joint = now[i];
        if (axisNum == 0 || axisNum == i + 1) {
            const double unit = i < AXIS_TABLE_SIZE ? m_params.robotAxes[static_cast<size_t>(i)].v : 1.0;
            // A factor of practically 0 is taken as 1, which keeps the division from giving an
            // infinite offset.
            joint = values[i] / (std::fabs(unit) > 1e-12 ? unit : 1.0);
        }
        v[i] = joint * axisSign(i);
    }
    m_driveOutput->jointToMotorCoupling(v, n);
    // The coupling needed all joints, but only the chosen axes get a new zero; the others keep
    // their offsets.
    for (int i = 0; i < n; ++i)
        if (axisNum == 0 || axisNum == i + 1) setZeroAtAxisPos(i, v[i], file);
    finishZeroChange(file, true);
}

void Robot::setSyncSingleTurnByPos(int axisNum, const double* positions)
{
    if (!StartupStatus::get().robotsReady.load()) return;
    if (axisNum < 0 || axisNum > m_externalAxisNum) return;
    Json::Value file;
    if (!readModelFileReporting(file)) return;
    // External axes go without the coupling step, so the sign alone leads to the axis side:
    // position 90 with sign -1 is set as -90. positions starts at the first external axis.
    for (int k = 0; k < m_externalAxisNum; ++k)
        if (axisNum == 0 || axisNum == k + 1)
            setZeroAtAxisPos(m_robotAxisNum + k, positions[k] * axisSign(m_robotAxisNum + k), file);
    finishZeroChange(file, true);
}

bool Robot::resetSyncAxisTurns(int k)
{
    if (k < 0 || k >= m_externalAxisNum) return false;
    ServoAxis* a = axis(m_robotAxisNum + k);
    if (!a) return false;
    Json::Value file;
    if (!readModelFileReporting(file)) return false;
    const ZeroSlots s = zeroSlots(file, m_robotAxisNum + k);
    // Cut toward zero, so the rest keeps its sign: 800 degrees are 2 turns and leave 80, -800 are
    // -2 turns and leave -80. Below one full turn the result is 0 and the offsets keep their
    // values.
    const double turns = std::trunc(a->getTargetPos() / 360.0);
    for (int d = 0; d < a->getServoNum(); ++d) {
        const AxisData r = a->getAxisData(d);
        // Whole axis turns become motor degrees through the gear: 2 turns with ratio 50 add 36000
        // to the offset.
        const double offset = r.singleTurn + turns * 360.0 * r.reducRatio;
        a->setSingleTurnEncoder(d, offset);
        put(s.offset(d), offset);
    }
    finishZeroChange(file, false);
    return true;
}

// Meant to be called repeatedly: a first look at the change marks avoids touching the file when no
// count has moved.
void Robot::saveEncodeOverflowCount()
{
    bool pending = false;
    for (ServoAxis* a : m_axes) {
        // The master's record speaks for the whole axis, as loadAxis enables all drives of an axis
        // together.
        if (!a || !a->getAxisData(0).overflowEnable) continue;
        for (int d = 0; d < a->getServoNum() && !pending; ++d) pending = a->getAxisData(d).overflowChanged;
        if (pending) break;
    }
    if (!pending) return;
    Json::Value file;
    if (!readModelFileReporting(file)) return;
    struct Saved {
        ServoAxis* axis;
        int drive;
        int32_t target, actual;
    };
    // Remembers the counts exactly as they went into the file, to compare them with the axes after
    // the write.
    std::vector<Saved> saved;
    // The position in m_axes is the same running index that zeroSlots expects, so robot and
    // external axes are handled in one loop.
    for (int index = 0; index < static_cast<int>(m_axes.size()); ++index) {
        ServoAxis* a = m_axes[static_cast<size_t>(index)];
        if (!a || !a->getAxisData(0).overflowEnable) continue;
        const ZeroSlots s = zeroSlots(file, index);
        for (int d = 0; d < a->getServoNum(); ++d) {
            const AxisData r = a->getAxisData(d);
            if (!r.overflowChanged) continue;
            Json::Value* o = s.overflowEntry(d);
            if (!o) continue;
            (*o)["targetOverflowCount"] = r.targetOverflowCount;
            (*o)["actualOverflowCount"] = r.actualOverflowCount;
            saved.push_back({a, d, r.targetOverflowCount, r.actualOverflowCount});
        }
    }
    modifyRobotModelFile(m_robotNum - 1, m_modelFileId, file);
    // Cleared once written, and only where the counts are still the saved ones: a change
    // meanwhile stays marked for the next pass.
    for (const Saved& s : saved) {
        // Read afresh, as the axis may have counted on during the write. If 3 was saved and the
        // target count is now 4, the mark stays and the next pass saves 4.
        const AxisData r = s.axis->getAxisData(s.drive);
        if (r.targetOverflowCount == s.target && r.actualOverflowCount == s.actual)
            s.axis->clearOverflowChanged(s.drive);
    }
}

// Loads all drive records again from the model file, overflow counts included. The result is 0 in
// any case; a failed read shows only as the message from initEncoderOverflow.
int Robot::refreshSingleTurn()
{
    initEncoderOverflow();
    return 0;
}
