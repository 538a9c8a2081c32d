// Tuning parameters of an axis's servo drive, moved between the drive (by SDO) and the
// pendant's JSON; which parameters exist and where they live comes from the drive maker's
// preset file.
#include <json/value.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ethercat/ec_app.h"
#include "ethercat/servo_axis.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "robot/axis_sdo.h"
#include "robot/robot.h"

namespace {

// Why a download gave nothing: the drive's abort (code and meaning), or what kept it from the bus.
std::string sdoFailureText(int result)
{
    // The three AXIS_SDO results arise before any transfer takes place, so they are named here;
    // every other value is passed on as a result of the transfer itself.
    switch (result) {
    case AXIS_SDO_NO_DRIVE: return "no drive";
    case AXIS_SDO_NOT_ON_BUS: return "not a drive on the bus";
    case AXIS_SDO_NO_BUS: return "no bus";
    default: return ecatSdoFailureText(result);
    }
}

// A write the drive did not take must not pass for done, nor for a value out of range: the
// operator hears that the transfer to the drive failed, the log says why.
void reportRefusedWrite()
{
    // Sent once per write request, however many parameters were refused; the log entries of
    // writeServoParm name each of them.
    const MessageRecord rec(MSG_SLAVE_COMMUNICATION_FAILED, 0);
    sendMsgToTeachBox(rec, false);
    ilog_msg("robotJob", rec);
}

// Bytes of a preset width; 0 for a width that is not transferred.
size_t syntaxBytes(int syntax)
{
    // The preset gives widths in bits, the SDO functions take bytes: 16 becomes 2. For a result of
    // 0, reading reports the value 0 and writing leaves the parameter out.
    switch (syntax) {
    case 8: return 1;
    case 16: return 2;
    case 32: return 4;
    default: return 0;
    }
}

int64_t signExtend(uint32_t raw, size_t bytes)
{
    // Needs a width of at least one byte and no bits set above it. For 0xFFFE in two bytes,
    // flipping the sign bit gives 0x7FFE, or 32766, and subtracting 32768 gives -2.
    const int bits = static_cast<int>(bytes * 8);
    if (bits >= 32) return static_cast<int32_t>(raw);
    const uint32_t sign = 1u << (bits - 1);
    return static_cast<int64_t>((raw ^ sign)) - static_cast<int64_t>(sign);
}

// A value the pendant sends for a parameter: an integer of the parameter's width and sign,
// within the preset's limits where they are numbers.
bool acceptableValue(const Json::Value& param, const Json::Value& value, int64_t& out)
{
    // The caller must have excluded width 0 already, as the shifts below would otherwise be by a
    // negative amount. On refusal, out is left unchanged.
    if (!jsonIsIntegral(value)) return false;
    const size_t bytes = syntaxBytes(jsonInt(jsonMember(param, "syntax")));
    const bool isUnsigned = jsonInt(jsonMember(param, "isUnsigned")) != 0;
    // Numbers beyond the signed 64-bit range are refused first, because asInt64 cannot represent
    // them.
    if (value.isUInt64() && !value.isInt64()) return false;
    const int64_t v = value.asInt64();
    const int bits = static_cast<int>(bytes * 8);
    // Sixteen bits allow -32768 to 32767 when signed and 0 to 65535 when unsigned. The 64-bit
    // constant keeps the shift valid for a width of 32.
    const int64_t lo = isUnsigned ? 0 : -(int64_t{1} << (bits - 1));
    const int64_t hi = isUnsigned ? (int64_t{1} << bits) - 1 : (int64_t{1} << (bits - 1)) - 1;
    if (v < lo || v > hi) return false;
    const Json::Value& low = jsonMember(param, "lowLimit");
    const Json::Value& up = jsonMember(param, "upLimit");
    // These limits can only narrow the range given by the width. A limit that is missing or
    // written as text does not restrict the value.
    if (low.isNumeric() && !low.isBool() && static_cast<double>(v) < low.asDouble()) return false;
    if (up.isNumeric() && !up.isBool() && static_cast<double>(v) > up.asDouble()) return false;
    out = v;
    return true;
}

int downloadValue(ServoAxis& axis, int index, int subIndex, size_t bytes, uint32_t value)
{
    // Narrowing keeps the low bytes, which preserves negative numbers: -2 arrives as 0xFFFFFFFE
    // and goes out as 0xFFFE in two bytes. Any width other than 1 or 2 is sent as 32 bits, so
    // callers filter out 0 beforehand.
    const auto object = static_cast<uint16_t>(index);
    const auto sub = static_cast<uint8_t>(subIndex);
    switch (bytes) {
    case 1: return setAxisSdo8(axis, 0, object, sub, static_cast<uint8_t>(value));
    case 2: return setAxisSdo16(axis, 0, object, sub, static_cast<uint16_t>(value));
    default: return setAxisSdo32(axis, 0, object, sub, value);
    }
}

}  // namespace

bool servoPresetPath(const std::string& typeName, std::string& path)
{
    // Takes the text before the first underscore, or the whole name if there is none: "AB12_X"
    // leads to preset/servo/pre_servo_AB12.json. Since dots and slashes are refused, the name
    // cannot lead out of the preset directory. On false, path stays as it was.
    const std::string prefix = typeName.substr(0, typeName.find('_'));
    if (prefix.empty()) return false;
    // The prefix becomes part of a path: capitals and digits only.
    for (char c : prefix)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    path = "preset/servo/pre_servo_" + prefix + ".json";
    return true;
}

int Robot::openServoPreset(int axisNum, Json::Value& preset, ServoAxis*& drive)
{
    // Axis numbers start at 1. The result is 1 with preset and drive filled in, 0 when parameters
    // are not available at present, and -1 when the axis number is out of range or the axis has no
    // servo object. Both callers rely on this distinction.
    if (axisNum < 1 || axisNum > m_totalAxisNum) return -1;
    drive = axis(axisNum - 1);
    if (!drive) return -1;
    if (m_robotType == R_NULL) {
        const MessageRecord rec(MSG_ROBOT_MODEL_NOT_SELECTED, 0);
        sendMsgToTeachBox(rec, false);
        log_e("startup", "%s", rec.text.c_str());
        return 0;
    }
    // After a failed start-up the operator gets two messages: that the servo is not connected, and
    // the start-up error behind it.
    if (ControllerState::get().m_startupError.load() != 0) {
        sendMsgToTeachBox(MessageRecord(MSG_SERVO_NOT_CONNECTED, 0), false);
        sendMsgToTeachBox(StartupStatus::get().startupErrorMsg(), false);
        return 0;
    }
    const std::string type = drive->getServoTypeName();
    std::string path;
    const bool named = servoPresetPath(type, path);
    log_i("file", "预置伺服参数文件名称为%s %i", path.c_str(), named ? access(path.c_str(), F_OK) : -1);
    // The path is relative, so the file is looked up from the working directory of the process. A
    // type name that yields no path is reported like a missing preset, as an unsupported servo.
    if (!named || access(path.c_str(), F_OK) != 0) {
        MessageRecord rec;
        rec.setMsg(MSG_SERVO_NOT_SUPPORTED, 0);
        formatMessage(rec.text, rec.text, type.c_str());
        sendMsgToTeachBox(rec, false);
        ilog_msg("robotJob", rec);
        return 0;
    }
    return jsonutil::readJsonFile(path.c_str(), preset) > 0 ? 1 : 0;
}

int Robot::readServoParm(int axisNum, Json::Value& reply)
{
    Json::Value preset;
    ServoAxis* a = nullptr;
    const int opened = openServoPreset(axisNum, preset, a);
    if (opened != 1) return opened;
    const Json::Value& servo = jsonMember(preset, "servo");
    // Created before the preset is examined, so the reply holds an object, though an empty one,
    // even if the preset lists no parameters.
    reply["servo"] = Json::Value(Json::objectValue);
    if (!servo.isObject()) return 1;
    for (const std::string& name : servo.getMemberNames()) {
        const Json::Value& p = servo[name];
        const int index = jsonInt(jsonMember(p, "index"));
        const int subIndex = jsonInt(jsonMember(p, "subIndex"));
        const size_t bytes = syntaxBytes(jsonInt(jsonMember(p, "syntax")));
        // Starts at 0, which is also the value reported for a parameter whose width is not
        // transferred.
        uint32_t raw = 0;
        if (bytes != 0) getAxisSdo(*a, 0, static_cast<uint16_t>(index), static_cast<uint8_t>(subIndex), bytes, raw);
        Json::Value& out = reply["servo"][name];
        // The same two bytes 0xFFFE are reported as 65534 for an unsigned parameter and as -2 for
        // a signed one.
        if (jsonInt(jsonMember(p, "isUnsigned")) != 0)
            out["value"] = Json::UInt(raw);
        else
            out["value"] = Json::Int64(bytes != 0 ? signExtend(raw, bytes) : 0);
        for (const char* key : {"upLimit", "lowLimit", "unit", "hex", "index"}) out[key] = jsonMember(p, key);
        log_i("robot", "readServoParm name=%s, index=0x%x, subIndex=0x%x,value=%d", name.c_str(), index, subIndex,
              static_cast<int>(raw));
    }
    return 1;
}

int Robot::writeServoParm(int axisNum, const Json::Value& request)
{
    Json::Value preset;
    ServoAxis* a = nullptr;
    const int opened = openServoPreset(axisNum, preset, a);
    // Returns -1 for a wrong axis and -2 for an unacceptable value. A refusal by the drive still
    // returns 0; the operator learns of it through the message at the end.
    if (opened == -1) return -1;
    if (opened != 1) return 0;
    const Json::Value& servo = jsonMember(preset, "servo");
    const Json::Value& wanted = jsonMember(request, "servo");
    struct Write {
        std::string name;
        int index, subIndex;
        size_t bytes;
        int64_t value;
    };
    std::vector<Write> writes;
    if (wanted.isObject()) {
        // Every value is checked before any is written: a refused request changes nothing.
        for (const std::string& name : wanted.getMemberNames()) {
            // Index, width and limits come from the preset, never from the request. A name the
            // preset does not know has width 0 and is skipped without failing the request.
            const Json::Value& p = jsonMember(servo, name.c_str());
            const size_t bytes = syntaxBytes(jsonInt(jsonMember(p, "syntax")));
            if (bytes == 0) continue;
            int64_t v = 0;
            if (!acceptableValue(p, jsonMember(wanted[name], "value"), v)) return -2;
            writes.push_back({name, jsonInt(jsonMember(p, "index")), jsonInt(jsonMember(p, "subIndex")), bytes, v});
        }
    }
    bool refused = false;
    // One refused write does not stop the others, so a request can end up partly applied; the flag
    // remembers the refusal until all have been tried.
    for (const Write& w : writes) {
        const int rc = downloadValue(*a, w.index, w.subIndex, w.bytes, static_cast<uint32_t>(w.value));
        log_i("robotJob", "index=%x,subIndex=%x,moderValue=%d", w.index, w.subIndex, static_cast<int>(w.value));
        if (rc == AXIS_SDO_DONE) continue;
        refused = true;
        log_e("robotJob", "servo parameter %s (index=%x,subIndex=%x,value=%lld) refused by the drive: %s",
              w.name.c_str(), w.index, w.subIndex, static_cast<long long>(w.value), sdoFailureText(rc).c_str());
    }
    // The save command must follow the values, since it makes the drive keep what it holds at that
    // moment. It is also sent when a write was refused or nothing was to be written, and left out
    // when the preset names no save object.
    const Json::Value& save = jsonMember(preset, "saveParam");
    const Json::Value& saveIndex = jsonMember(save, "index");
    if (!saveIndex.isNull()) {
        const size_t bytes = syntaxBytes(jsonInt(jsonMember(save, "syntax")));
        const Json::Value& value = jsonMember(save, "value");
        // Non-negative integers take the first branch and negative ones the second, where -1
        // becomes 0xFFFFFFFF. A value that is not an integer is sent as 0.
        const uint32_t v = value.isUInt64()  ? static_cast<uint32_t>(value.asUInt64())
                           : value.isInt64() ? static_cast<uint32_t>(value.asInt64())
                                             : 0;
        if (bytes != 0) {
            const int rc = downloadValue(*a, jsonInt(saveIndex), jsonInt(jsonMember(save, "subIndex")), bytes, v);
            log_i("robotJob", "index=%x,subindex=%i,moderValue=%d", jsonInt(saveIndex),
                  jsonInt(jsonMember(save, "subIndex")), static_cast<int>(v));
            // The values stay in the drive until it loses power.
            if (rc != AXIS_SDO_DONE) {
                refused = true;
                log_e("robotJob", "servo parameters not stored by the drive: %s", sdoFailureText(rc).c_str());
            }
        }
    }
    if (refused) reportRefusedWrite();
    return 0;
}
