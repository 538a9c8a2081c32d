/*
 * Parses the position lines into command objects and writes those objects back as job text or
 * JSON. registerPositionCommands connects type numbers to classes and keywords to the parse
 * functions; each parse function steps past its keyword, builds one command and fills its public
 * fields through the shared operand helpers. A position operand is held as three values, key, kind
 * and text, and operandText reverses what positionOperand read. A toString returns an empty
 * string, without even the disable suffix, when its fields have no written form.
 */
#include "joblang/position_commands.h"

#include <json/json.h>

#include <cstdio>
#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

// A position operand as the line holds it: a reference, CURPOS (key 0) or an indirect text.
struct PosOperand {
    // The defaults describe CURPOS: key 0 with kind 0. An indirect operand has key 0 too, so the
    // key means nothing until the kind has been checked.
    uint32_t key = 0;
    int kind = 0;
    std::string text;
};

bool atPosition(const JobParser& p) { return p.at(TOK_POSLETTER) || p.at(TOK_INDIRECTPOS); }

// Takes one operand and moves past it. With currentAllowed false, CURPOS gets no special treatment
// and goes to positionRef like any other token, which is how the lines that change a position keep
// the current position out as a target.
PosOperand positionOperand(JobParser& p, bool currentAllowed)
{
    PosOperand op;
    if (currentAllowed && p.accept(KW_CURPOS)) return op;
    if (p.at(TOK_INDIRECTPOS)) {
        op.kind = 1;
        op.text = p.tokenText();
        p.advance();
        return op;
    }
    op.key = p.positionRef();
    return op;
}

// The written operand, or "" where no line form exists (a direct key 0 where CURPOS is not meant).
std::string operandText(uint32_t key, int kind, const std::string& text, bool currentAllowed)
{
    // The kind decides first: 1 returns the stored text whatever the key is, and another nonzero
    // kind gives "". For kind 0, key 0 becomes CURPOS in READPOS or as a COPYPOS source, but "" as
    // a COPYPOS destination, and the caller then returns an empty line.
    if (kind == 1) return text;
    if (kind != 0) return std::string();
    if (key == 0) return currentAllowed ? "CURPOS" : std::string();
    return joblang::positionKeyText(key);
}

// A direct or indirect position into a record with the family's three position fields.
template <typename T>
void storePosition(T& cmd, JobParser& p)
{
    // All three fields are replaced together, so a second position on the line leaves nothing of
    // the first, such as an old indirect name beside a new direct key.
    PosOperand op = positionOperand(p, false);
    cmd.positionId = op.key;
    cmd.posidtype = op.kind;
    cmd.posidname = op.text;
}

std::string variableName(JobParser& p)
{
    // The check comes before the token text is taken; what follows counts on syntaxError not
    // returning.
    if (!p.at(TOK_VARNAME)) p.syntaxError();
    std::string name = p.tokenText();
    p.advance();
    return name;
}

std::string frameName(JobParser& p)
{
    if (!p.at(TOK_FRAME)) p.syntaxError();
    std::string name = p.tokenText();
    p.advance();
    return name;
}

// A constant or a variable operand; datatype 1 for a variable.
std::string valueOperand(JobParser& p, int& datatype)
{
    // The caller stores datatype beside the text, and the two must stay in step: a variable gives
    // 1 and its name, the integer 5 gives 0 and "5", the real 2.5 gives 0 and "2.500".
    if (p.at(TOK_VARNAME)) {
        datatype = 1;
        return variableName(p);
    }
    datatype = 0;
    // Asked in a statement of its own because number() moves past the token and C++ does not fix
    // the order in which call arguments are evaluated.
    const bool isInt = p.at(TOK_INTEGER);
    return joblang::operandConstantText(isInt, p.number());
}

std::unique_ptr<Command> parseReadPos(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<READPOSCommand>();
    cmd->varname = variableName(p);
    // CURPOS is accepted here, since the line only reads the position.
    PosOperand op = positionOperand(p, true);
    cmd->positionId = op.key;
    cmd->posidtype = op.kind;
    cmd->posidname = op.text;
    cmd->coord = frameName(p);
    cmd->axis = p.integer();
    return cmd;
}

std::unique_ptr<Command> parseReadPosMsg(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<READPOSMSGCommand>();
    cmd->positionId = p.positionRef();
    // These numbers are also the indexes into kPosMsgWords, so the two lists must keep the same
    // order.
    switch (p.kind()) {
    case KW_TCS: cmd->message = 0; break;
    case KW_UCS: cmd->message = 1; break;
    case KW_CSTYPE: cmd->message = 2; break;
    case KW_ANGLEUNIT: cmd->message = 3; break;
    case KW_SHARP: cmd->message = 4; break;
    default: p.syntaxError();
    }
    p.advance();
    cmd->varName = variableName(p);
    // Derived from the first two letters of the name: "GI001" gives 1, "I001" gives 0. It is
    // stored separately, so code that changes varName later must set varType as well.
    cmd->varType = cmd->varName.compare(0, 2, "GI") == 0 ? 1 : 0;
    return cmd;
}

std::unique_ptr<Command> parseCopyPos(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<COPYPOSCommand>();
    // The source may be CURPOS, the destination may not; toString applies the same rule through
    // the last argument of operandText.
    PosOperand src = positionOperand(p, true);
    p.expect(KW_TO);
    PosOperand dst = positionOperand(p, false);
    cmd->cpposId = src.key;
    cmd->cppostype = src.kind;
    cmd->cpposname = src.text;
    cmd->cpdposId = dst.key;
    cmd->cpdpostype = dst.kind;
    cmd->cpdposname = dst.text;
    return cmd;
}

std::unique_ptr<Command> parsePosCal(JobParser& p)
{
    // Read before advance(), while the keyword is still the current token. The last case needs no
    // test because the parser is registered for three keywords only.
    const int caltype = p.at(KW_POSADD) ? 0 : p.at(KW_POSSUB) ? 1 : 2;
    p.advance();
    auto cmd = std::make_unique<POSCALCommand>();
    cmd->caltype = caltype;
    bool hasPosition = false;
    // The position and the group of frame, axis and value may come in either order, and a repeated
    // one replaces the earlier. With no group the constructor's values stay: frame "RF", axis 1
    // and constant "0".
    for (;;) {
        if (atPosition(p)) {
            storePosition(*cmd, p);
            hasPosition = true;
        } else if (p.at(TOK_FRAME)) {
            cmd->coord = frameName(p);
            cmd->axis = p.integer();
            cmd->desData = valueOperand(p, cmd->datatype);
        } else {
            break;
        }
    }
    // Without a position the line has no written form that reads back.
    if (!hasPosition) p.syntaxError();
    return cmd;
}

std::unique_ptr<Command> parsePosCalAll(JobParser& p)
{
    const int caltype = p.at(KW_POSADDALL) ? 0 : p.at(KW_POSSUBALL) ? 1 : 2;
    p.advance();
    auto cmd = std::make_unique<POSCALALLCommand>();
    cmd->caltype = caltype;
    bool hasPosition = false;
    // A position must be followed directly by its frame name, while the values may stand before or
    // after that pair. They fill the slots from left to right: 1 2.5 D001 gives "1", "2.500",
    // "D001" with datatypes 0, 0, 1 and operandCount 3, and the other four slots stay "0".
    for (;;) {
        if (atPosition(p)) {
            storePosition(*cmd, p);
            cmd->coord = frameName(p);
            hasPosition = true;
        } else if (p.at(TOK_VARNAME) || p.at(TOK_INTEGER) || p.at(TOK_REAL)) {
            int datatype = 0;
            std::string value = valueOperand(p, datatype);
            // Values beyond the seventh are still read, so that the loop moves on, but they are
            // dropped. Without this bound the writes would run past both arrays.
            if (cmd->operandCount < POSCALALLCommand::kOperands) {
                cmd->calData[cmd->operandCount] = value;
                cmd->datatype[cmd->operandCount] = datatype;
                ++cmd->operandCount;
            }
        } else {
            break;
        }
    }
    if (!hasPosition) p.syntaxError();
    return cmd;
}

std::unique_ptr<Command> parsePosReachable(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<POS_REACHABLECommand>();
    if (p.at(KW_MOVJ))
        cmd->moveType = 0;
    else if (p.at(KW_MOVL))
        cmd->moveType = 1;
    else
        p.syntaxError();
    p.advance();
    // Only a direct reference is taken here; the command has no fields for an indirect position.
    cmd->positionId = p.positionRef();
    cmd->m_varname = variableName(p);
    // Any name that starts with G counts as global here, while READPOSMSG asks for "GI".
    cmd->m_varType = cmd->m_varname[0] == 'G' ? 1 : 0;
    return cmd;
}

// Both word tables are indexed by caltype. The toString methods check for 0 to 2 before indexing,
// so a new word needs a wider check there and a new case in the parser.
const char* const kPosCalWords[] = {"POSADD", "POSSUB", "POSSET"};
const char* const kPosCalAllWords[] = {"POSADDALL", "POSSUBALL", "POSSETALL"};
// The blanks around each word are the separators of the written line; READPOSMSGCommand::toString
// adds none itself.
const char* const kPosMsgWords[] = {" TCS ", " UCS ", " CSTYPE ", " ANGLEUNIT ", " SHARP "};

}  // namespace

namespace joblang {

// Rounding happens when the line is parsed, not when it is written: 0.0004 is stored as "0.000"
// and the lost digits do not reach the JSON either.
std::string operandConstantText(bool isInteger, double value)
{
    char buf[64];
    if (isInteger)
        std::snprintf(buf, sizeof buf, "%d", truncToInt(value));
    else
        std::snprintf(buf, sizeof buf, "%.3f", value);
    return buf;
}

}  // namespace joblang

// The defaults form a writable line: key 0 with kind 0 is CURPOS, so toString gives "READPOS D001
// CURPOS RF " and then the axis.
READPOSCommand::READPOSCommand(int t) : Command(t), varname("D001"), positionId(0), coord("RF"), axis(1), posidtype(0)
{}
READPOSCommand::~READPOSCommand() = default;

std::string READPOSCommand::toString() const
{
    const std::string pos = operandText(positionId, posidtype, posidname, true);
    if (pos.empty()) return std::string();
    std::string out = "READPOS " + varname + " " + pos + " " + coord + " ";
    joblang::appendJobInt(out, axis);
    return out + disableSuffix();
}

Json::Value READPOSCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["varname"] = varname;
    json["positionId"] = positionId;
    json["coord"] = coord;
    json["axis"] = axis;
    json["posidtype"] = posidtype;
    json["posidname"] = posidname;
    return json;
}

bool READPOSCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    varname = jsonString(json, "varname");
    positionId = jsonUInt(json, "positionId");
    coord = jsonString(json, "coord");
    axis = jsonInt(json, "axis");
    posidtype = jsonInt(json, "posidtype");
    posidname = jsonString(json, "posidname");
    // The first list names the text fields, the second the number fields. The members have been
    // assigned by now, so false does not mean that the object is unchanged. A new field must be
    // added to toJson, to the reads above and to one of these lists.
    return jsonKindsMatch(json, {"varname", "coord", "posidname"}, {"positionId", "axis", "posidtype", "logout"});
}

// With key 0 a new object writes as an empty line until a position is set.
READPOSMSGCommand::READPOSMSGCommand(int t) : Command(t), varType(0), positionId(0), varName("I001"), message(0) {}
READPOSMSGCommand::~READPOSMSGCommand() = default;

std::string READPOSMSGCommand::toString() const
{
    // Key 0 names no position; an unknown item has no word: neither line reads back.
    if (positionId == 0 || message < 0 || message > 4) return std::string();
    return "READPOSMSG " + joblang::positionKeyText(positionId) + kPosMsgWords[message] + varName + disableSuffix();
}

Json::Value READPOSMSGCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["varType"] = varType;
    json["positionId"] = positionId;
    json["varName"] = varName;
    json["message"] = message;
    return json;
}

bool READPOSMSGCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    varType = jsonInt(json, "varType");
    positionId = jsonUInt(json, "positionId");
    varName = jsonString(json, "varName");
    message = jsonInt(json, "message");
    return jsonKindsMatch(json, {"varName"}, {"varType", "positionId", "message", "logout"});
}

// A new object has CURPOS as its source but no destination, so it too writes as an empty line.
COPYPOSCommand::COPYPOSCommand(int t) : Command(t), cpposId(0), cppostype(0), cpdposId(0), cpdpostype(0) {}
COPYPOSCommand::~COPYPOSCommand() = default;

std::string COPYPOSCommand::toString() const
{
    const std::string src = operandText(cpposId, cppostype, cpposname, true);
    const std::string dst = operandText(cpdposId, cpdpostype, cpdposname, false);
    // Either side without a written form drops the whole line rather than leaving half of it.
    if (src.empty() || dst.empty()) return std::string();
    return "COPYPOS " + src + " TO " + dst + disableSuffix();
}

Json::Value COPYPOSCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["cpposId"] = cpposId;
    json["cppostype"] = cppostype;
    json["cpposname"] = cpposname;
    json["cpdposId"] = cpdposId;
    json["cpdpostype"] = cpdpostype;
    json["cpdposname"] = cpdposname;
    return json;
}

bool COPYPOSCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    cpposId = jsonUInt(json, "cpposId");
    cppostype = jsonInt(json, "cppostype");
    cpposname = jsonString(json, "cpposname");
    cpdposId = jsonUInt(json, "cpdposId");
    cpdpostype = jsonInt(json, "cpdpostype");
    cpdposname = jsonString(json, "cpdposname");
    return jsonKindsMatch(json, {"cpposname", "cpdposname"},
                          {"cpposId", "cppostype", "cpdposId", "cpdpostype", "logout"});
}

POSCALCommand::POSCALCommand(int t)
    : Command(t), caltype(0), positionId(0), coord("RF"), axis(1), datatype(0), desData("0"), posidtype(0)
{}
POSCALCommand::~POSCALCommand() = default;

std::string POSCALCommand::toString() const
{
    const std::string pos = operandText(positionId, posidtype, posidname, false);
    if (pos.empty() || caltype < 0 || caltype > 2) return std::string();
    std::string out = std::string(kPosCalWords[caltype]) + " " + pos + " " + coord + " ";
    joblang::appendJobInt(out, axis);
    // desData is written as it stands, and datatype plays no part in the text.
    return out + " " + desData + disableSuffix();
}

Json::Value POSCALCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["caltype"] = caltype;
    json["positionId"] = positionId;
    json["coord"] = coord;
    json["axis"] = axis;
    json["datatype"] = datatype;
    json["desData"] = desData;
    json["posidtype"] = posidtype;
    json["posidname"] = posidname;
    return json;
}

bool POSCALCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    caltype = jsonInt(json, "caltype");
    positionId = jsonUInt(json, "positionId");
    coord = jsonString(json, "coord");
    axis = jsonInt(json, "axis");
    datatype = jsonInt(json, "datatype");
    desData = jsonString(json, "desData");
    posidtype = jsonInt(json, "posidtype");
    posidname = jsonString(json, "posidname");
    return jsonKindsMatch(json, {"coord", "desData", "posidname"},
                          {"caltype", "positionId", "axis", "datatype", "posidtype", "logout"});
}

POSCALALLCommand::POSCALALLCommand(int t)
    : Command(t), caltype(0), positionId(0), coord("RF"), datatype{}, posidtype(0), operandCount(0)
{
    // Matches datatype{}, which marks all seven slots as constants, so slots that a line leaves
    // out are valid "0" operands.
    for (auto& d : calData) d = "0";
}
POSCALALLCommand::~POSCALALLCommand() = default;

std::string POSCALALLCommand::toString() const
{
    const std::string pos = operandText(positionId, posidtype, posidname, false);
    if (pos.empty() || caltype < 0 || caltype > 2) return std::string();
    std::string out = std::string(kPosCalAllWords[caltype]) + " " + pos + " " + coord;
    // The one-blank gap of POSADDALL with a direct position is the controller's own text.
    if (!(caltype == 0 && posidtype == 0)) out += ' ';
    // All seven slots are written whatever operandCount says, so a line parsed with three values
    // comes back with seven. Each value brings its own blank: POSADDALL with a direct position has
    // one blank after the frame name, the other forms have two.
    for (const auto& d : calData) out += " " + d;
    return out + disableSuffix();
}

Json::Value POSCALALLCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["caltype"] = caltype;
    json["positionId"] = positionId;
    json["coord"] = coord;
    Json::Value types(Json::arrayValue);
    Json::Value values(Json::arrayValue);
    // Both arrays have seven entries, and entry i of one describes entry i of the other.
    for (int i = 0; i < kOperands; ++i) {
        types.append(datatype[i]);
        values.append(calData[i]);
    }
    json["datatype"] = types;
    json["posidtype"] = posidtype;
    json["posidname"] = posidname;
    json["calData"] = values;
    return json;
}

bool POSCALALLCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    caltype = jsonInt(json, "caltype");
    positionId = jsonUInt(json, "positionId");
    coord = jsonString(json, "coord");
    posidtype = jsonInt(json, "posidtype");
    posidname = jsonString(json, "posidname");
    // The count belongs to parsed lines, so 0 here does not mean that the object has no values.
    operandCount = 0;
    // && stops at the first failure: if datatype fails, calData is not read and the kinds below
    // are not checked.
    const bool arrays =
        jsonIntArray(json, "datatype", datatype, kOperands) && jsonTextArray(json, "calData", calData, kOperands);
    return arrays && jsonKindsMatch(json, {"coord", "posidname"}, {"caltype", "positionId", "posidtype", "logout"});
}

POS_REACHABLECommand::POS_REACHABLECommand(int t)
    : Command(t), m_varType(0), positionId(0), moveType(0), m_varname("A001")
{}
POS_REACHABLECommand::~POS_REACHABLECommand() = default;

std::string POS_REACHABLECommand::toString() const
{
    if (positionId == 0 || moveType < 0 || moveType > 1) return std::string();
    // The word and the move type each bring a blank, so two blanks stand between them.
    return std::string("POS_REACHABLE ") + (moveType == 0 ? " MOVJ " : " MOVL ") +
           joblang::positionKeyText(positionId) + " " + m_varname + disableSuffix();
}

Json::Value POS_REACHABLECommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["m_varType"] = m_varType;
    json["positionId"] = positionId;
    json["moveType"] = moveType;
    json["m_varname"] = m_varname;
    return json;
}

bool POS_REACHABLECommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    m_varType = jsonInt(json, "m_varType");
    positionId = jsonUInt(json, "positionId");
    moveType = jsonInt(json, "moveType");
    m_varname = jsonString(json, "m_varname");
    return jsonKindsMatch(json, {"m_varname"}, {"m_varType", "positionId", "moveType", "logout"});
}

namespace joblang {

void registerPositionCommands()
{
    // These numbers must equal the default type arguments of the constructors, because the parse
    // functions build their commands with those defaults.
    registerCommandClass(90, construct<READPOSCommand>);
    registerCommandClass(91, construct<POSCALCommand>);
    registerCommandClass(116, construct<COPYPOSCommand>);
    registerCommandClass(131, construct<POS_REACHABLECommand>);
    registerCommandClass(138, construct<POSCALALLCommand>);
    registerCommandClass(171, construct<READPOSMSGCommand>);

    registerStatementParser(KW_READPOS, parseReadPos);
    registerStatementParser(KW_READPOSMSG, parseReadPosMsg);
    registerStatementParser(KW_COPYPOS, parseCopyPos);
    // The parser works out caltype from the keyword, so it has to be called with that keyword
    // still current.
    for (int k : {KW_POSADD, KW_POSSUB, KW_POSSET}) registerStatementParser(k, parsePosCal);
    for (int k : {KW_POSADDALL, KW_POSSUBALL, KW_POSSETALL}) registerStatementParser(k, parsePosCalAll);
    registerStatementParser(KW_POS_REACHABLE, parsePosReachable);
}

}  // namespace joblang
