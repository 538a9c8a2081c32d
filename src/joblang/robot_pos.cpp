/*
 * Holds one taught point and converts it to a position line and to and from JSON. The letter in
 * ctype decides how many of the 21 stored values the text shows, while JSON output carries all 21.
 * fromJson lets shapeRefusal judge the input before it touches the record, and jsonRefusal adds a
 * magnitude limit on top of the same check.
 */
#include "joblang/robot_pos.h"

#include <json/json.h>

#include <cmath>

#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

RobotPos::RobotPos() : key(0), valueCount(0), data{}, ctype('P') {}

// The 0 for other letters also serves shapeRefusal as its sign of an unknown letter.
int RobotPos::textValueCount(char letter)
{
    switch (letter) {
    case 'E': return 21;
    case 'P':
    case 'R':
    case 'S':
    case 'G': return 14;
    default: return 0;
    }
}

std::string RobotPos::toString()
{
    std::string out;
    out.reserve(128);
    joblang::appendPositionKey(out, ctype, joblang::positionKeyNumber(key));
    out += " = ";
    int count = textValueCount(ctype);
    for (int i = 0; i < count; i++) {
        // Also turns tiny negatives such as -0.00005 into plain 0. Only the values that the letter
        // writes are touched: for P that is indexes 0 to 13.
        if (std::fabs(data[i]) < 0.0001) data[i] = 0.0;
        if (i) out += ',';
        joblang::appendJobNumber(out, data[i]);
    }
    return out;
}

Json::Value RobotPos::toJson() const
{
    Json::Value json(Json::objectValue);
    json["key"] = Json::UInt(key);
    json["ctype"] = static_cast<int>(ctype);
    Json::Value values(Json::arrayValue);
    for (double v : data) values.append(v);
    json["data"] = values;
    return json;
}

const char* RobotPos::shapeRefusal(const Json::Value& json)
{
    if (!json.isObject()) return "position is not an object";
    const Json::Value* key = jsonMember(json, "key");
    // A bool is turned away by name here and below, so that true cannot count as the number 1.
    if (!key || key->isBool() || !key->isUInt()) return "position key is no unsigned 32-bit integer";
    const Json::Value* letter = jsonMember(json, "ctype");
    if (!letter || letter->isBool() || !letter->isInt()) return "position letter is no integer";
    const int code = letter->asInt();
    // The range is checked before the cast to char; otherwise a code such as 336 (256 + 80) could
    // wrap to 80 and pass as P.
    const int needed = code > 0 && code < 128 ? textValueCount(static_cast<char>(code)) : 0;
    if (needed == 0) return "position letter unknown";
    const Json::Value* array = jsonMember(json, "data");
    if (!array || !array->isArray()) return "position values are no array";
    // P thus takes 14 to 21 values, while E needs exactly 21.
    if (static_cast<int>(array->size()) < needed || array->size() > static_cast<Json::ArrayIndex>(kRobotPosValues))
        return "position value count wrong for its letter";
    for (const Json::Value& v : *array) {
        if (v.isBool() || !v.isNumeric()) return "position value is no number";
        if (!std::isfinite(v.asDouble())) return "position value not finite";
    }
    return nullptr;
}

const char* RobotPos::jsonRefusal(const Json::Value& json)
{
    if (const char* reason = shapeRefusal(json)) return reason;
    // The shape check has already proved that data is an array of numbers, so asDouble can be
    // called directly. Exactly 10000 or -10000 still passes.
    for (const Json::Value& v : json["data"])
        if (std::fabs(v.asDouble()) > kPositionValueMax) return "position value beyond 10000";
    return nullptr;
}

// Applies the shape check but not the magnitude limit: a value of 20000 loads here, though
// jsonRefusal would refuse it.
bool RobotPos::fromJson(const Json::Value& json)
{
    if (shapeRefusal(json) != nullptr) return false;
    const Json::Value& array = json["data"];
    key = json["key"].asUInt();
    ctype = static_cast<char>(json["ctype"].asInt());
    for (int i = 0; i < kRobotPosValues; i++) {
        const auto at = static_cast<Json::ArrayIndex>(i);
        // Values the array lacks become 0, so nothing of an earlier point remains: 14 given values
        // leave indexes 14 to 20 at 0.
        data[i] = at < array.size() ? array[at].asDouble() : 0.0;
    }
    return true;
}
