/*
 * Carries the message statements and the comment line between job text, command objects and JSON.
 * A statement parser is entered with its keyword as the current token, steps past it and fills the
 * fields in the order in which toString writes them, so that text can make the round trip. The
 * comment parser has no keyword to skip and keeps its token whole. Each toJson and fromJson pair
 * shares its key names and builds on what Command does. registerMessageCommands connects the
 * parsers to tokens and the classes to type numbers.
 */
#include "joblang/message_commands.h"

#include <json/json.h>

#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

// The text of a #...# token without its two enclosing "#".
std::string messageText(JobParser& p)
{
    // The cut below fits a TOK_TEXT token only; on another kind it would drop two real characters.
    if (!p.at(TOK_TEXT)) p.syntaxError();
    std::string_view t = p.tok().text;
    // Copied into a string before advance, because t is only a view of the current token's text.
    // For #hello# the length is 7, so five characters from index 1 give hello.
    std::string text(t.substr(1, t.size() - 2));
    p.advance();
    return text;
}

int idClause(JobParser& p) { return joblang::truncToInt(p.clause(KW_ID)); }

std::string idText(int id)
{
    std::string out = "ID = ";
    joblang::appendJobInt(out, id);
    return out;
}

std::unique_ptr<Command> parseSendMsg(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<SENDMSGCommand>();
    cmd->id = idClause(p);
    cmd->sendChar = messageText(p);
    return cmd;
}

std::unique_ptr<Command> parseConnState(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<MSG_CONN_STCommand>();
    cmd->id = joblang::truncToInt(p.number());
    cmd->valueName = joblang::varNameToken(p);
    const char first = cmd->valueName[0];
    // Derived from the name: GI001 gives 1, I001 gives 0. toString does not write varType, so it
    // has to be worked out again on each parse.
    cmd->varType = first == 'G' ? 1 : 0;
    return cmd;
}

std::unique_ptr<Command> parseParseMsg(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<PARSEMSGCommand>();
    cmd->id = idClause(p);
    cmd->explainValue = joblang::varNameToken(p);
    // In a name that starts with G the second character is the type letter: GD001 gives 1, while
    // GI001 keeps the constructor's 0. The size test comes first so that index 1 is read only in a
    // name of two or more characters.
    if (cmd->explainValue.size() > 1 && cmd->explainValue[1] == 'D') cmd->expvarType = 1;
    // The clause may be left out, and clearCache then stays 0. toString writes it regardless, so a
    // line without it comes back with CLEARCACHE = 0 added.
    if (p.at(KW_CLEARCACHE)) cmd->clearCache = joblang::truncToInt(p.clause(KW_CLEARCACHE));
    return cmd;
}

std::unique_ptr<Command> parseReadComm(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<READCOMMCommand>();
    cmd->id = idClause(p);
    // One of the two words is required. commType holds the choice, and toString maps 0 and 1 back
    // to the same words.
    if (p.accept(KW_EHTERNET))
        cmd->commType = 0;
    else if (p.accept(KW_MODBUS))
        cmd->commType = 1;
    else
        p.syntaxError();
    p.expect(KW_TO);
    // Letter and number packed into one integer: P001 is 0x500001, which appears in JSON as
    // 5242881. toString unpacks it with positionKeyLetter and positionKeyNumber.
    cmd->positionId = p.positionRef();
    cmd->varName = joblang::varNameToken(p);
    return cmd;
}

std::unique_ptr<Command> parseOpenClose(JobParser& p)
{
    // The keyword has to be looked at before advance, since it is all that tells the two
    // statements apart. The numbers must match those registered for the class and the one that
    // toString tests.
    const int typeId = p.at(KW_OPENMSG) ? 113 : 114;
    p.advance();
    auto cmd = std::make_unique<OPENCLOSEMSGCommand>(typeId);
    cmd->id = idClause(p);
    return cmd;
}

std::unique_ptr<Command> parsePrintMsg(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<PRINTMSGCommand>();
    cmd->printChar = messageText(p);
    return cmd;
}

std::unique_ptr<Command> parseComment(JobParser& p)
{
    auto cmd = std::make_unique<CMDNOTECommand>();
    // The comment marks stay in the note, since toString writes it back without adding them. The
    // text is taken before advance, while the comment is still the current token.
    cmd->note = p.tokenText();
    p.advance();
    return cmd;
}

}  // namespace

SENDMSGCommand::SENDMSGCommand(int t) : Command(t), id(1) {}
SENDMSGCommand::~SENDMSGCommand() = default;

std::string SENDMSGCommand::toString() const
{
    return "SENDMSG " + idText(id) + " #" + sendChar + "#" + disableSuffix();
}

Json::Value SENDMSGCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["sendChar"] = sendChar;
    json["ID"] = id;
    return json;
}

// The fields are set before the kinds are checked, so a false result leaves the object with
// converted values, not with its old ones. An absent key is no error: a missing ID passes and
// gives 0 in place of the constructor's 1. The other fromJson methods here follow the same order.
bool SENDMSGCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    sendChar = jsonString(json, "sendChar");
    id = jsonInt(json, "ID");
    return jsonKindsMatch(json, {"sendChar"}, {"ID", "logout"});
}

MSG_CONN_STCommand::MSG_CONN_STCommand(int t) : Command(t), varType(0), valueName("AOO1"), id(1) {}
MSG_CONN_STCommand::~MSG_CONN_STCommand() = default;

std::string MSG_CONN_STCommand::toString() const
{
    std::string out = "MSG_CONN_ST ";
    joblang::appendJobInt(out, id);
    return out + " " + valueName + disableSuffix();
}

Json::Value MSG_CONN_STCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["m_varType"] = varType;
    json["m_valueName"] = valueName;
    json["ID"] = id;
    return json;
}

bool MSG_CONN_STCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    // Taken as given. Unlike the parser, this does not derive it from valueName, so the two agree
    // only if the JSON has them so.
    varType = jsonInt(json, "m_varType");
    valueName = jsonString(json, "m_valueName");
    id = jsonInt(json, "ID");
    return jsonKindsMatch(json, {"m_valueName"}, {"m_varType", "ID", "logout"});
}

PARSEMSGCommand::PARSEMSGCommand(int t) : Command(t), expvarType(0), explainValue("GIOO1"), id(1), clearCache(0) {}
PARSEMSGCommand::~PARSEMSGCommand() = default;

std::string PARSEMSGCommand::toString() const
{
    std::string out = "PARSEMSG " + idText(id) + " " + explainValue + " CLEARCACHE = ";
    joblang::appendJobInt(out, clearCache);
    return out + disableSuffix();
}

Json::Value PARSEMSGCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["expvarType"] = expvarType;
    json["explainValue"] = explainValue;
    json["ID"] = id;
    json["clearCache"] = clearCache;
    return json;
}

bool PARSEMSGCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    expvarType = jsonInt(json, "expvarType");
    explainValue = jsonString(json, "explainValue");
    id = jsonInt(json, "ID");
    clearCache = jsonInt(json, "clearCache");
    return jsonKindsMatch(json, {"explainValue"}, {"expvarType", "ID", "clearCache", "logout"});
}

READCOMMCommand::READCOMMCommand(int t) : Command(t), id(1), commType(0), positionId(0), varName("GIOO1") {}
READCOMMCommand::~READCOMMCommand() = default;

std::string READCOMMCommand::toString() const
{
    std::string out = "READCOMM " + idText(id);
    if (commType == 0)
        out += " EHTERNET ";
    else if (commType == 1)
        out += " MODBUS ";
    out += "TO ";
    joblang::appendPositionKey(out, joblang::positionKeyLetter(positionId), joblang::positionKeyNumber(positionId));
    return out + " " + varName + disableSuffix();
}

Json::Value READCOMMCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ID"] = id;
    json["commType"] = commType;
    json["positionId"] = positionId;
    json["m_varname"] = varName;
    return json;
}

bool READCOMMCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    id = jsonInt(json, "ID");
    commType = jsonInt(json, "commType");
    // Read as unsigned because it is a packed key. A negative number passes the check below but
    // gives 0, a key without a letter.
    positionId = jsonUInt(json, "positionId");
    varName = jsonString(json, "m_varname");
    return jsonKindsMatch(json, {"m_varname"}, {"ID", "commType", "positionId", "logout"});
}

OPENCLOSEMSGCommand::OPENCLOSEMSGCommand(int t) : Command(t), id(1) {}
OPENCLOSEMSGCommand::~OPENCLOSEMSGCommand() = default;

std::string OPENCLOSEMSGCommand::toString() const
{
    // Only the type tells the two statements apart; a number other than 113 is written as
    // CLOSEMSG.
    return std::string(type == 113 ? "OPENMSG " : "CLOSEMSG ") + idText(id) + disableSuffix();
}

Json::Value OPENCLOSEMSGCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ID"] = id;
    return json;
}

bool OPENCLOSEMSGCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    id = jsonInt(json, "ID");
    return jsonKindsMatch(json, {}, {"ID", "logout"});
}

PRINTMSGCommand::PRINTMSGCommand(int t) : Command(t) {}
PRINTMSGCommand::~PRINTMSGCommand() = default;

std::string PRINTMSGCommand::toString() const { return "PRINTMSG #" + printChar + "#" + disableSuffix(); }

Json::Value PRINTMSGCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["printChar"] = printChar;
    return json;
}

bool PRINTMSGCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    printChar = jsonString(json, "printChar");
    return jsonKindsMatch(json, {"printChar"}, {"logout"});
}

CMDNOTECommand::CMDNOTECommand(int t) : Command(t) {}
CMDNOTECommand::~CMDNOTECommand() = default;

std::string CMDNOTECommand::toString() const { return note + disableSuffix(); }

Json::Value CMDNOTECommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["note"] = note;
    return json;
}

bool CMDNOTECommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    note = jsonString(json, "note");
    return jsonKindsMatch(json, {"note"}, {"logout"});
}

namespace joblang {

// Classes are entered by type number and parsers by the token that begins the statement, so a new
// statement needs an entry in both groups. 113 and 114 share one class and one parser, which tell
// them apart themselves. The comment line is entered under TOK_COMMENT, as it has no keyword.
void registerMessageCommands()
{
    registerCommandClass(92, construct<SENDMSGCommand>);
    registerCommandClass(93, construct<MSG_CONN_STCommand>);
    registerCommandClass(94, construct<PARSEMSGCommand>);
    registerCommandClass(108, construct<READCOMMCommand>);
    registerCommandClass(113, construct<OPENCLOSEMSGCommand>);
    registerCommandClass(114, construct<OPENCLOSEMSGCommand>);
    registerCommandClass(118, construct<PRINTMSGCommand>);
    registerCommandClass(125, construct<CMDNOTECommand>);

    registerStatementParser(KW_SENDMSG, parseSendMsg);
    registerStatementParser(KW_MSG_CONN_ST, parseConnState);
    registerStatementParser(KW_PARSEMSG, parseParseMsg);
    registerStatementParser(KW_READCOMM, parseReadComm);
    registerStatementParser(KW_OPENMSG, parseOpenClose);
    registerStatementParser(KW_CLOSEMSG, parseOpenClose);
    registerStatementParser(KW_PRINTMSG, parsePrintMsg);
    registerStatementParser(TOK_COMMENT, parseComment);
}

}  // namespace joblang
