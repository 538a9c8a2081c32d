/*
 * Turns the IO lines of a job into command records and writes the records back as job text or
 * JSON. registerIoCommands ties each leading keyword to a parse function and each type number to a
 * construct function; JobParser::statement then finds the parse functions through its table, so
 * registration has to come before parsing. One class serves several instructions, and the type
 * number decides which fields matter and which text toString writes. The parse functions consume
 * their own operands and leave a following disable mark to statement.
 */
#include "joblang/io_commands.h"

#include <json/json.h>

#include <cmath>
#include <initializer_list>
#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

bool oneOf(int code, std::initializer_list<int> allowed)
{
    for (int a : allowed)
        if (a == code) return true;
    return false;
}

// The code when the instruction classifies that kind, else 0.
int classified(const std::string& name, std::initializer_list<int> allowed)
{
    // A kind outside the list does not refuse the line: the name is kept and the code becomes 0.
    // For example "D2" has kind 2, which the DIN list {1, 3, 4, 6} lacks, so a DIN into it is
    // stored with varType 0.
    const int code = joblang::ioVarKind(name);
    return oneOf(code, allowed) ? code : 0;
}

// prefix "(" integer ")"
void portRef(JobParser& p, IOCommand& cmd)
{
    // Checked by hand instead of with expect, because the prefix text must be copied before
    // advance replaces the current token.
    if (!p.at(TOK_IOPREFIX)) p.syntaxError();
    cmd.groupType = p.tokenText();
    p.advance();
    p.expect(KW_LPAREN);
    cmd.portId = p.integer();
    p.expect(KW_RPAREN);
}

std::unique_ptr<Command> parseDout(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<IOCommand>(16);
    portRef(p, *cmd);
    if (p.at(TOK_VARNAME)) {
        cmd->varName = joblang::varNameToken(p);
        cmd->valueIsVariant = true;
        cmd->varType = classified(cmd->varName, {1, 2, 3, 4, 5, 6});
    } else {
        // A real value is a syntax error: digital outputs take integers.
        cmd->portValue = p.integer();
        cmd->valueIsVariant = false;
        cmd->varType = 0;
    }
    // The T clause is optional; without it time keeps the constructor's 0.0. toString writes the
    // clause either way.
    if (p.at(KW_T)) cmd->time = p.clause(KW_T);
    return cmd;
}

std::unique_ptr<Command> parseDinOrReadback(JobParser& p)
{
    // Read before advance, since this function serves two keywords and the token that tells them
    // apart is gone afterwards.
    const bool din = p.kind() == KW_DIN;
    p.advance();
    auto cmd = std::make_unique<IOCommand>(din ? 17 : 97);
    cmd->varName = joblang::varNameToken(p);
    portRef(p, *cmd);
    cmd->valueIsVariant = true;
    // The two instructions take different kinds: "D3" is classified as 2 for READ_DOUT but as 0
    // for DIN, while "B3" gives 3 for DIN and 0 for READ_DOUT.
    cmd->varType = din ? classified(cmd->varName, {1, 3, 4, 6}) : classified(cmd->varName, {1, 2, 4, 5});
    return cmd;
}

std::unique_ptr<Command> parseAout(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<IOCommand>(20);
    // The keyword stands twice in the line, first as the instruction and then in front of the port
    // number, just as toString writes it.
    p.expect(KW_AOUT);
    cmd->portId = p.integer();
    if (p.at(TOK_VARNAME)) {
        cmd->varName = joblang::varNameToken(p);
        cmd->valueIsVariant = true;
        cmd->varType = classified(cmd->varName, {2, 5});
    } else {
        // Unlike DOUT, an analog output takes a real as well as an integer constant.
        cmd->portValue = p.number();
        cmd->valueIsVariant = false;
        cmd->varType = 0;
    }
    return cmd;
}

std::unique_ptr<Command> parseAin(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<IOCommand>(21);
    // The variable comes before the port here, the reverse of AOUT.
    cmd->varName = joblang::varNameToken(p);
    p.expect(KW_AIN);
    cmd->portId = p.integer();
    cmd->valueIsVariant = true;
    cmd->varType = classified(cmd->varName, {2, 5});
    return cmd;
}

std::unique_ptr<Command> parsePulseout(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<IOCommand>(22);
    // RATE must come before SUM, the order toString writes. Both clauses accept reals, but the
    // record holds integers.
    cmd->rate = joblang::truncToInt(p.clause(KW_RATE));
    cmd->sum = joblang::truncToInt(p.clause(KW_SUM));
    return cmd;
}

std::unique_ptr<Command> parseAito(JobParser& p)
{
    const bool on = p.kind() == KW_AITOON;
    p.advance();
    auto cmd = std::make_unique<AITOCommand>(on ? 18 : 19);
    // AITOOFF has no operands, so its record keeps the constructor's defaults and toString leaves
    // them out.
    if (on) {
        p.expect(KW_AIN);
        cmd->ain = p.integer();
        p.expect(KW_AOUT);
        cmd->aout = p.integer();
        cmd->para1 = p.number();
        cmd->para2 = p.number();
        cmd->para3 = p.number();
    }
    return cmd;
}

Command* constructIo(int typeId) { return new IOCommand(typeId); }
Command* constructAito(int typeId) { return new AITOCommand(typeId); }

}  // namespace

// The -1 values stand for fields that no parse function or JSON has filled. They do reach JSON: a
// parsed PULSEOUT is written with portId -1.
IOCommand::IOCommand(int t)
    : Command(t),
      group(-1),
      groupValue(-1),
      portId(-1),
      portValue(-1.0),
      valueIsVariant(false),
      varType(0),
      sum(0),
      rate(0),
      time(0.0)
{}
IOCommand::~IOCommand() = default;

std::string IOCommand::toString() const
{
    std::string out;
    // Appends to out, so it may run only after the case has assigned its leading text; an
    // assignment made later would wipe the port.
    const auto port = [&] {
        out += groupType + "(";
        joblang::appendJobInt(out, portId);
        out += ")";
    };
    switch (type) {
    case 16:
        out = "DOUT ";
        port();
        out += " ";
        // valueIsVariant alone chooses between name and constant, so code that changes one of them
        // must keep the flag in step.
        if (valueIsVariant)
            out += varName;
        else
            joblang::appendJobNumber(out, portValue);
        out += " T = ";
        joblang::appendJobNumber(out, time);
        break;
    case 17:
        out = "DIN " + varName + " ";
        port();
        break;
    case 20:
        out = "AOUT AOUT";
        joblang::appendJobInt(out, portId);
        out += " ";
        if (valueIsVariant)
            out += varName;
        else
            joblang::appendJobNumber(out, portValue);
        break;
    case 21:
        out = "AIN " + varName + " AIN";
        joblang::appendJobInt(out, portId);
        break;
    case 22:
        out = "PULSEOUT RATE = ";
        joblang::appendJobInt(out, rate);
        out += " SUM = ";
        joblang::appendJobInt(out, sum);
        break;
    case 97:
        out = "READ_DOUT " + varName + " ";
        port();
        out += " ";
        break;
    // An unknown type yields no instruction text, just the disable suffix.
    default: break;
    }
    return out + disableSuffix();
}

Json::Value IOCommand::toJson() const
{
    // Writes the full set of fields whatever the type is, so the JSON has the same shape for the
    // six instructions; type tells which of them count.
    Json::Value json = Command::toJson();
    json["group"] = group;
    json["groupValue"] = groupValue;
    json["groupType"] = groupType;
    json["portId"] = portId;
    json["portValue"] = portValue;
    json["valueIsVariant"] = valueIsVariant;
    json["varType"] = varType;
    json["varName"] = varName;
    json["sum"] = sum;
    json["rate"] = rate;
    json["time"] = time;
    return json;
}

bool IOCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    group = jsonInt(json, "group");
    groupValue = jsonInt(json, "groupValue");
    groupType = jsonString(json, "groupType");
    portId = jsonInt(json, "portId");
    portValue = jsonDouble(json, "portValue");
    valueIsVariant = jsonBool(json, "valueIsVariant");
    varType = jsonInt(json, "varType");
    varName = jsonString(json, "varName");
    sum = jsonInt(json, "sum");
    rate = jsonInt(json, "rate");
    time = jsonDouble(json, "time");
    // Infinity and NaN are refused because toString would write them into a job line, and
    // JobParser::number takes no such value. The check comes last, so after false the record
    // already holds the new values and should be dropped.
    return std::isfinite(portValue) && std::isfinite(time);
}

AITOCommand::AITOCommand(int t) : Command(t), ain(1), aout(1), para1(0.0), para2(0.0), para3(0.0) {}
AITOCommand::~AITOCommand() = default;

std::string AITOCommand::toString() const
{
    std::string out;
    // Any type other than 18 is written as AITOOFF.
    if (type == 18) {
        out = "AITOON AIN";
        joblang::appendJobInt(out, ain);
        out += " AOUT";
        joblang::appendJobInt(out, aout);
        for (double p : {para1, para2, para3}) {
            // Two blanks precede each parameter, so ports 1 and 2 give "AITOON AIN1 AOUT2"
            // followed by three values set apart by double blanks.
            out += "  ";
            joblang::appendJobNumber(out, p);
        }
    } else {
        out = "AITOOFF";
    }
    return out + disableSuffix();
}

Json::Value AITOCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ain"] = ain;
    json["aout"] = aout;
    json["para1"] = para1;
    json["para2"] = para2;
    json["para3"] = para3;
    return json;
}

bool AITOCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    ain = jsonInt(json, "ain");
    aout = jsonInt(json, "aout");
    para1 = jsonDouble(json, "para1");
    para2 = jsonDouble(json, "para2");
    para3 = jsonDouble(json, "para3");
    // The three reals are held to the same rule as in IOCommand::fromJson, again after the fields
    // have been overwritten.
    return std::isfinite(para1) && std::isfinite(para2) && std::isfinite(para3);
}

namespace joblang {

int ioVarKind(const std::string& name)
{
    // Looks at the first one or two characters and does not check the digits. "B7" gives 3; "GD12"
    // is global, so its second letter D gives 5; a lone "G" has no second letter and gives 0.
    if (name.empty()) return 0;
    const bool global = name[0] == 'G';
    const char letter = global ? (name.size() > 1 ? name[1] : '\0') : name[0];
    switch (letter) {
    case 'I': return global ? 4 : 1;
    case 'D': return global ? 5 : 2;
    case 'B':
    case 'A': return global ? 6 : 3;
    default: return 0;
    }
}

void registerIoCommands()
{
    // These numbers must match the ones the parse functions pass to the constructors, so that a
    // record read from JSON gets the same class as one read from text.
    for (int id : {16, 17, 20, 21, 22, 97}) registerCommandClass(id, constructIo);
    for (int id : {18, 19}) registerCommandClass(id, constructAito);

    registerStatementParser(KW_DOUT, parseDout);
    registerStatementParser(KW_DIN, parseDinOrReadback);
    registerStatementParser(KW_READ_DOUT, parseDinOrReadback);
    registerStatementParser(KW_AOUT, parseAout);
    registerStatementParser(KW_AIN, parseAin);
    registerStatementParser(KW_PULSEOUT, parsePulseout);
    registerStatementParser(KW_AITOON, parseAito);
    registerStatementParser(KW_AITOOFF, parseAito);
}

}  // namespace joblang
