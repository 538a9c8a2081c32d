#include "joblang/var_commands.h"

#include <json/json.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "joblang/job_parser.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

constexpr int TYPE_INT = 35;
constexpr int TYPE_BOOLEAN = 37;

std::string printed(const char* format, double value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// Each assignment of the line lands in the same record in turn: the last one decides what it sets.
std::unique_ptr<Command> parseVar(JobParser& p, int typeId)
{
    p.advance();
    auto cmd = std::make_unique<VARCommand>(typeId);
    while (p.at(TOK_VARNAME)) {
        cmd->key = p.tokenText();
        p.advance();
        p.expect(KW_EQ);
        if (p.at(TOK_VARNAME)) {
            cmd->strValue = p.tokenText();
            cmd->varType = joblang::varValueKind(cmd->strValue);
            p.advance();
        } else if (p.at(TOK_INTEGER)) {
            cmd->varType = 0;
            cmd->intValue = p.tok().ival;
            if (cmd->intValue == 0 || cmd->intValue == 1) cmd->boolValue = cmd->intValue == 1;
            cmd->strValue = std::to_string(cmd->intValue);
            p.advance();
        } else {
            const std::string written = p.tokenText();
            cmd->varType = 0;
            cmd->doubleValue = p.number();
            cmd->strValue = printed("%g", cmd->doubleValue);
            // An exponent would not read back as one number: keep the digits as written.
            if (cmd->strValue.find_first_of("eE") != std::string::npos) cmd->strValue = written;
        }
    }
    return cmd;
}

std::unique_ptr<Command> parseInt(JobParser& p) { return parseVar(p, TYPE_INT); }

Command* constructVar(int typeId) { return new VARCommand(typeId); }

}  // namespace

VARCommand::VARCommand(int t)
    : Command(t), key("I000"), varType(0), intValue(0), doubleValue(0.0), boolValue(false), strValue("0")
{}

VARCommand::~VARCommand() = default;

std::string VARCommand::toString() const
{
    const CommandCatalogEntry* entry = joblang::commandCatalogEntry(type);
    return std::string(entry ? entry->keyword : "") + " " + key + " = " + strValue + disableSuffix();
}

Json::Value VARCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["key"] = key;
    json["intValue"] = intValue;
    json["doubleValue"] = doubleValue;
    json["boolValue"] = boolValue;
    json["varType"] = varType;
    json["strValue"] = strValue;
    return json;
}

bool VARCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    key = jsonString(json, "key");
    intValue = jsonInt(json, "intValue");
    doubleValue = jsonDouble(json, "doubleValue");
    boolValue = jsonBool(json, "boolValue");
    varType = jsonInt(json, "varType");
    strValue = jsonString(json, "strValue");
    return std::isfinite(doubleValue);
}

bool VARCommand::isVarDefine() const { return type >= TYPE_INT && type <= TYPE_BOOLEAN; }

namespace joblang {

int varValueKind(const std::string& name)
{
    const bool global = name.size() > 1 && name[0] == 'G';
    const char letter = global ? name[1] : name.empty() ? '\0' : name[0];
    switch (letter) {
    case 'A':
    case 'B': return global ? 4 : 1;
    case 'I': return global ? 5 : 2;
    case 'D': return global ? 6 : 3;
    default: return 0;
    }
}

void registerVarCommands()
{
    registerCommandClass(TYPE_INT, constructVar);
    registerStatementParser(KW_INT, parseInt);
}

}  // namespace joblang
