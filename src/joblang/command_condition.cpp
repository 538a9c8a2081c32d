#include "joblang/command_condition.h"

#include <json/json.h>

#include "joblang/json_read.h"

using namespace instrjson;

CommandCondition::CommandCondition()
    : keyType(1),
      key("I000"),
      inNumLeft(0),
      inNumRight(0),
      logicType(1),
      desType(0),
      desValue("0"),
      operatorTexts{"<>", "==", "<", ">", "<=", ">=", "!="}
{}

CommandCondition::~CommandCondition() = default;

std::string CommandCondition::toString() const
{
    const char* op = logicType >= 0 && logicType < kOperatorCount ? operatorTexts[logicType] : "?";
    std::string out;
    out.reserve(key.size() + desValue.size() + 8);
    out += '(';
    out += key;
    out += ' ';
    out += op;
    out += ' ';
    out += desValue;
    out += ')';
    return out;
}

Json::Value CommandCondition::toJson() const
{
    Json::Value json(Json::objectValue);
    json["keyType"] = keyType;
    json["key"] = key;
    json["inNumLeft"] = inNumLeft;
    json["inNumRight"] = inNumRight;
    json["logicType"] = logicType;
    json["desType"] = desType;
    json["desValue"] = desValue;
    return json;
}

void CommandCondition::fromJson(const Json::Value& json)
{
    keyType = jsonInt(json, "keyType");
    key = jsonString(json, "key");
    inNumLeft = jsonInt(json, "inNumLeft");
    inNumRight = jsonInt(json, "inNumRight");
    logicType = jsonInt(json, "logicType");
    desType = jsonInt(json, "desType");
    desValue = jsonString(json, "desValue");
}

int CommandCondition::varOperandKind(const std::string& name)
{
    if (name.empty()) return -1;
    bool global = name[0] == 'G';
    char letter = global ? (name.size() > 1 ? name[1] : '\0') : name[0];
    int base;
    switch (letter) {
    case 'I': base = INT_VAR; break;
    case 'D': base = DOUBLE_VAR; break;
    case 'A':
    case 'B': base = BOOL_VAR; break;
    default: return -1;
    }
    return global ? base + 3 : base;
}
