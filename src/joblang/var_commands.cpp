#include "joblang/var_commands.h"

#include <json/json.h>

#include <cstdio>
#include <memory>

#include "joblang/job_parser.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

constexpr int TYPE_INT = 35;
constexpr int TYPE_BOOLEAN = 37;
constexpr int TYPE_LOGICAL_OP = 119;
// The longest constant text a LOGICAL_OP operand holds.
constexpr size_t kMaxLogicalConstant = 15;

std::string printed(const char* format, double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// A real constant as "%g" prints it, or as written where "%g" would need an exponent (which
// would not read back as one number).
std::string realText(JobParser& p, double& value)
{
    const std::string written = p.tokenText();
    value = p.number();
    // Zero of either sign is written 0, as every number of the file: "-0" would read back as the
    // integer 0, and the written line would not read back as itself.
    std::string text = value == 0.0 ? std::string("0") : printed("%g", value);
    if (text.find_first_of("eE") != std::string::npos) text = written;
    return text;
}

int varTypeOfKeyword(int kind)
{
    switch (kind) {
    case KW_INT: return 35;
    case KW_DOUBLE: return 36;
    case KW_BOOLEAN: return 37;
    case KW_SETINT: return 38;
    case KW_SETDOUBLE: return 39;
    case KW_SETBOOL: return 40;
    default: return 0;
    }
}

int opTypeOfKeyword(int kind)
{
    switch (kind) {
    case KW_ADD: return 42;
    case KW_SUB: return 43;
    case KW_MUL: return 44;
    case KW_DIV: return 45;
    case KW_MOD: return 46;
    case KW_SIN: return 100;
    case KW_COS: return 101;
    case KW_ATAN: return 102;
    default: return 0;
    }
}

// Each assignment of the line lands in the same record in turn: the last one decides what it sets.
std::unique_ptr<Command> parseVar(JobParser& p)
{
    auto cmd = std::make_unique<VARCommand>(varTypeOfKeyword(p.kind()));
    p.advance();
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
            cmd->varType = 0;
            cmd->strValue = realText(p, cmd->doubleValue);
        }
    }
    return cmd;
}

std::unique_ptr<Command> parseOp(JobParser& p)
{
    auto cmd = std::make_unique<OPCommand>(opTypeOfKeyword(p.kind()));
    p.advance();
    while (p.at(TOK_VARNAME)) {
        cmd->key = p.tokenText();
        p.advance();
        if (p.at(TOK_VARNAME)) {
            cmd->desValue = p.tokenText();
            cmd->desType = joblang::opOperandKind(cmd->desValue);
            p.advance();
        } else if (p.at(TOK_INTEGER)) {
            cmd->desType = 0;
            cmd->desValue = std::to_string(p.tok().ival);
            p.advance();
        } else {
            double value = 0.0;
            cmd->desType = 0;
            cmd->desValue = realText(p, value);
        }
    }
    return cmd;
}

// A variable operand (code 1 to 6) or "DIN" and a port (code 7).
void logicalOperand(JobParser& p, int& type, std::string& name)
{
    if (p.at(TOK_VARNAME)) {
        name = p.tokenText();
        type = joblang::logicalOperandKind(name);
        if (type == 0) p.syntaxError();
        p.advance();
        return;
    }
    p.expect(KW_DIN);
    const int port = p.integer();
    name = "DIN" + std::to_string(port);
    type = 7;
}

std::unique_ptr<Command> parseLogicalOp(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<LOGICAL_OPCommand>();
    if (!p.at(TOK_VARNAME)) p.syntaxError();
    cmd->answerName = p.tokenText();
    cmd->answerType = joblang::logicalOperandKind(cmd->answerName);
    if (cmd->answerType == 0) p.syntaxError();
    p.advance();
    p.expect(KW_EQ);
    if (p.accept(KW_NOT)) {
        logicalOperand(p, cmd->firstType, cmd->firstName);
        cmd->logicalType = 2;
        cmd->secondType = 0;
        cmd->secondName.clear();
        return cmd;
    }
    logicalOperand(p, cmd->firstType, cmd->firstName);
    if (p.accept(KW_AND))
        cmd->logicalType = 0;
    else if (p.accept(KW_OR))
        cmd->logicalType = 1;
    else
        p.syntaxError();
    if (p.at(TOK_INTEGER) || p.at(TOK_REAL)) {
        std::string text = printed("%.3f", p.tok().kind == TOK_INTEGER ? p.tok().ival : p.tok().dval);
        // The record holds at most 15 characters; a longer constant is no LOGICAL_OP line.
        if (text.size() > kMaxLogicalConstant) p.syntaxError();
        (void)p.number();
        cmd->secondType = 0;
        cmd->secondName = std::move(text);
    } else {
        logicalOperand(p, cmd->secondType, cmd->secondName);
    }
    return cmd;
}

std::unique_ptr<Command> parseForceSet(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<FORCESETCommand>();
    if (!p.at(TOK_VARNAME)) p.syntaxError();
    cmd->gVarName = p.tokenText();
    p.advance();
    const char letter = cmd->gVarName.size() > 1 ? cmd->gVarName[1] : '\0';
    if (letter == 'I')
        cmd->gVarType = 2;
    else if (letter == 'D')
        cmd->gVarType = 3;
    else if (letter == 'A' || letter == 'B')
        cmd->gVarType = 1;
    return cmd;
}

Command* constructVar(int typeId) { return new VARCommand(typeId); }
Command* constructOp(int typeId) { return new OPCommand(typeId); }
Command* constructLogicalOp(int) { return new LOGICAL_OPCommand(); }
Command* constructForceSet(int typeId) { return new FORCESETCommand(typeId); }

const char* keywordOf(int typeId)
{
    const CommandCatalogEntry* entry = joblang::commandCatalogEntry(typeId);
    return entry ? entry->keyword : "";
}

}  // namespace

VARCommand::VARCommand(int t)
    : Command(t), key("I000"), varType(0), intValue(0), doubleValue(0.0), boolValue(false), strValue("0")
{}

VARCommand::~VARCommand() = default;

std::string VARCommand::toString() const
{
    return std::string(keywordOf(type)) + " " + key + " = " + strValue + disableSuffix();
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
    return jsonKindsMatch(json, {"key", "strValue"}, {"intValue", "doubleValue", "boolValue", "varType", "logout"});
}

bool VARCommand::isVarDefine() const { return type >= TYPE_INT && type <= TYPE_BOOLEAN; }

OPCommand::OPCommand(int t) : Command(t), key("I000"), desType(2), desValue("0") {}
OPCommand::~OPCommand() = default;

std::string OPCommand::toString() const
{
    return std::string(keywordOf(type)) + " " + key + " " + desValue + disableSuffix();
}

Json::Value OPCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["key"] = key;
    json["desType"] = desType;
    json["desValue"] = desValue;
    return json;
}

bool OPCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    key = jsonString(json, "key");
    desType = jsonInt(json, "desType");
    desValue = jsonString(json, "desValue");
    return jsonKindsMatch(json, {"key", "desValue"}, {"desType", "logout"});
}

LOGICAL_OPCommand::LOGICAL_OPCommand()
    : Command(TYPE_LOGICAL_OP),
      answerType(6),
      answerName("GA001"),
      firstType(6),
      firstName("GA001"),
      secondType(6),
      secondName("GA001"),
      logicalType(0)
{}
LOGICAL_OPCommand::~LOGICAL_OPCommand() = default;

std::string LOGICAL_OPCommand::toString() const
{
    std::string out = "LOGICAL_OP " + answerName + " = ";
    switch (logicalType) {
    case 0: out += firstName + " AND " + secondName; break;
    case 1: out += firstName + " OR " + secondName; break;
    case 2: out += "NOT " + firstName; break;
    default: out += firstName; break;
    }
    return out + disableSuffix();
}

Json::Value LOGICAL_OPCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["answerType"] = answerType;
    json["firstType"] = firstType;
    json["secondType"] = secondType;
    json["logicalType"] = logicalType;
    json["answerName"] = answerName;
    json["firstName"] = firstName;
    json["secondName"] = secondName;
    return json;
}

bool LOGICAL_OPCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    answerType = jsonInt(json, "answerType");
    firstType = jsonInt(json, "firstType");
    secondType = jsonInt(json, "secondType");
    logicalType = jsonInt(json, "logicalType");
    answerName = jsonString(json, "answerName");
    firstName = jsonString(json, "firstName");
    secondName = jsonString(json, "secondName");
    return logicalType >= 0 && logicalType <= 2 &&
           jsonKindsMatch(json, {"answerName", "firstName", "secondName"},
                          {"answerType", "firstType", "secondType", "logicalType", "logout"});
}

FORCESETCommand::FORCESETCommand(int t) : Command(t), gVarType(2), gVarName("GIOO1") {}
FORCESETCommand::~FORCESETCommand() = default;

std::string FORCESETCommand::toString() const { return "FORCESET " + gVarName + disableSuffix(); }

Json::Value FORCESETCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["gVarName"] = gVarName;
    json["gVarType"] = gVarType;
    return json;
}

bool FORCESETCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    gVarName = jsonString(json, "gVarName");
    gVarType = jsonInt(json, "gVarType");
    return jsonKindsMatch(json, {"gVarName"}, {"gVarType", "logout"});
}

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

int opOperandKind(const std::string& name)
{
    switch (varValueKind(name)) {
    case 4: return 6;
    case 5: return 4;
    case 6: return 5;
    default: return varValueKind(name);
    }
}

int logicalOperandKind(const std::string& name)
{
    switch (varValueKind(name)) {
    case 1: return 3;
    case 2: return 1;
    case 3: return 2;
    case 4: return 6;
    case 5: return 4;
    case 6: return 5;
    default: return 0;
    }
}

void registerVarCommands()
{
    for (int id = 35; id <= 40; ++id) registerCommandClass(id, constructVar);
    for (int id : {42, 43, 44, 45, 46, 100, 101, 102}) registerCommandClass(id, constructOp);
    registerCommandClass(TYPE_LOGICAL_OP, constructLogicalOp);
    registerCommandClass(41, constructForceSet);

    for (int k : {KW_INT, KW_DOUBLE, KW_BOOLEAN, KW_SETINT, KW_SETDOUBLE, KW_SETBOOL})
        registerStatementParser(k, parseVar);
    for (int k : {KW_ADD, KW_SUB, KW_MUL, KW_DIV, KW_MOD, KW_SIN, KW_COS, KW_ATAN}) registerStatementParser(k, parseOp);
    registerStatementParser(KW_LOGICAL_OP, parseLogicalOp);
    registerStatementParser(KW_FORCESET, parseForceSet);
}

}  // namespace joblang
