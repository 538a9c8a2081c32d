#include "joblang/robot_pos.h"

#include <json/json.h>

#include <cmath>

#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

RobotPos::RobotPos() : key(0), valueCount(0), data{}, ctype('P') {}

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

bool RobotPos::fromJson(const Json::Value& json)
{
    if (!json.isObject()) return false;
    double values[kRobotPosValues];
    const Json::Value* array = jsonMember(json, "data");
    for (int i = 0; i < kRobotPosValues; i++) {
        values[i] = array && array->isArray() ? jsonNumber((*array)[i]) : 0.0;
        if (!std::isfinite(values[i])) return false;
    }
    key = jsonUInt(json, "key");
    ctype = static_cast<char>(jsonInt(json, "ctype"));
    for (int i = 0; i < kRobotPosValues; i++) data[i] = values[i];
    return true;
}
