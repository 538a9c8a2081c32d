/*
 * Reads and writes the small job lines for clocks, speed, craft line, axis reset and user-defined
 * calls, as job text and as JSON. registerClockCommands links keywords to parsers and type ids to
 * classes. Each parser steps over its keyword, fills one command and returns it, and toString
 * rebuilds the line from those fields. The three clock lines share a parser and a class and differ
 * by type id; the other lines have one of each to themselves.
 */
#include "joblang/clock_commands.h"

#include <json/json.h>

#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

constexpr int TYPE_CLKSTART = 126;

// Shared by the lines built from a fixed text and one integer. The prefix must bring its own
// closing blank, since none is put in between.
std::string withInt(const char* prefix, int value)
{
    std::string out = prefix;
    joblang::appendJobInt(out, value);
    return out;
}

std::unique_ptr<Command> parseClock(JobParser& p)
{
    // Decided before advance(), while the keyword is still the current token. The last branch
    // stands for KW_CLKRESET, the only other keyword registered for this parser.
    const int typeId = p.at(KW_CLKSTART) ? TYPE_CLKSTART : p.at(KW_CLKSTOP) ? 127 : 128;
    p.advance();
    auto cmd = std::make_unique<ClkCommand>(typeId);
    cmd->ID = joblang::truncToInt(p.clause(KW_ID));
    if (typeId == TYPE_CLKSTART) {
        // Only CLKSTART names a variable, and there it is required; the stop and reset lines end
        // after the ID.
        if (!p.at(TOK_VARNAME)) p.syntaxError();
        // The text belongs to the current token, so it is copied before advance() moves on.
        cmd->m_varname = p.tokenText();
        p.advance();
        // The first letter decides the kind: "D001" gives 0 and "GD001" gives 1, since just the
        // leading character is looked at. A name starting with another letter keeps the 0 set by
        // the constructor.
        if (cmd->m_varname[0] == 'D')
            cmd->m_vartype = 0;
        else if (cmd->m_varname[0] == 'G')
            cmd->m_vartype = 1;
    }
    return cmd;
}

std::unique_ptr<Command> parseSpeed(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<SysSettingCommand>();
    p.expect(KW_EQ);
    cmd->speed = p.number();
    // The unit is mandatory: a bare "SPEED = 50" is a syntax error. Which unit it was comes from
    // the token's ival, read before advance() replaces the token.
    if (!p.at(TOK_UNIT)) p.syntaxError();
    cmd->sUnit = p.tok().ival;
    p.advance();
    return cmd;
}

std::unique_ptr<Command> parseCraftLine(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<CRAFTLINECommand>();
    // A plain integer follows the keyword, with no "ID =" clause as in the clock and USERDEFINE
    // lines; toString writes it the same way.
    cmd->line = p.integer();
    return cmd;
}

std::unique_ptr<Command> parseMreset(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<MRESETCommand>();
    cmd->exterAxis = p.integer();
    return cmd;
}

std::unique_ptr<Command> parseUserDefine(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<USERDEFINECommand>();
    cmd->id = joblang::truncToInt(p.clause(KW_ID));
    return cmd;
}

}  // namespace

// m_vartype 0 is the value for names starting with D, and parseClock relies on it being set here
// when no letter matches.
ClkCommand::ClkCommand(int t) : Command(t), m_vartype(0), ID(1) {}
ClkCommand::~ClkCommand() = default;

std::string ClkCommand::toString() const
{
    const char* prefix = type == TYPE_CLKSTART ? "CLKSTART ID = " : type == 127 ? "CLKSTOP ID = " : "CLKRESET ID = ";
    std::string out = withInt(prefix, ID);
    // The name is written for CLKSTART alone, matching what parseClock reads. A stop or reset
    // command may hold a name from JSON, but its line doesn't show it.
    if (type == TYPE_CLKSTART) out += " " + m_varname;
    return out + disableSuffix();
}

Json::Value ClkCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ID"] = ID;
    json["m_vartype"] = m_vartype;
    json["m_varname"] = m_varname;
    return json;
}

bool ClkCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    ID = jsonInt(json, "ID");
    // Taken as given, not worked out from m_varname again as the parser does, so whoever builds
    // the JSON has to keep the two in agreement.
    m_vartype = jsonInt(json, "m_vartype");
    m_varname = jsonString(json, "m_varname");
    // Names expected as strings come in the first list and numeric ones in the second; a new field
    // has to go into the list for its kind. The members are already assigned by now, so false
    // doesn't mean the command is unchanged.
    return jsonKindsMatch(json, {"m_varname"}, {"ID", "m_vartype", "logout"});
}

SysSettingCommand::SysSettingCommand(int t) : Command(t), speed(0.0), sUnit(2) {}
SysSettingCommand::~SysSettingCommand() = default;

std::string SysSettingCommand::toString() const
{
    std::string out = "SPEED = ";
    joblang::appendJobNumber(out, speed);
    return out + " %" + disableSuffix();
}

Json::Value SysSettingCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["speed"] = speed;
    json["sUnit"] = sUnit;
    return json;
}

// Speed and unit number travel separately in JSON, so sUnit keeps the parsed token's number across
// a round trip.
bool SysSettingCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    speed = jsonDouble(json, "speed");
    sUnit = jsonInt(json, "sUnit");
    return jsonKindsMatch(json, {}, {"speed", "sUnit", "logout"});
}

CRAFTLINECommand::CRAFTLINECommand(int t) : Command(t), line(1) {}
CRAFTLINECommand::~CRAFTLINECommand() = default;

std::string CRAFTLINECommand::toString() const { return withInt("CRAFTLINE ", line) + disableSuffix(); }

Json::Value CRAFTLINECommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["line"] = line;
    return json;
}

bool CRAFTLINECommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    line = jsonInt(json, "line");
    return jsonKindsMatch(json, {}, {"line", "logout"});
}

// Starts from axis 0, whereas the line number and the user-defined id in the neighbouring classes
// start from 1.
MRESETCommand::MRESETCommand(int t) : Command(t), exterAxis(0) {}
MRESETCommand::~MRESETCommand() = default;

std::string MRESETCommand::toString() const { return withInt("MRESET ", exterAxis) + disableSuffix(); }

Json::Value MRESETCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["exterAxis"] = exterAxis;
    return json;
}

bool MRESETCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    exterAxis = jsonInt(json, "exterAxis");
    return jsonKindsMatch(json, {}, {"exterAxis", "logout"});
}

USERDEFINECommand::USERDEFINECommand(int t) : Command(t), id(1) {}
USERDEFINECommand::~USERDEFINECommand() = default;

std::string USERDEFINECommand::toString() const { return withInt("USERDEFINE ID = ", id) + disableSuffix(); }

Json::Value USERDEFINECommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["id"] = id;
    return json;
}

bool USERDEFINECommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    id = jsonInt(json, "id");
    return jsonKindsMatch(json, {}, {"id", "logout"});
}

namespace joblang {

void registerClockCommands()
{
    // The ids must match those parseClock assigns and ClkCommand::toString tests, where 126 is
    // start, 127 stop and 128 reset.
    for (int id : {126, 127, 128}) registerCommandClass(id, construct<ClkCommand>);
    registerCommandClass(30, construct<SysSettingCommand>);
    registerCommandClass(87, construct<CRAFTLINECommand>);
    registerCommandClass(147, construct<MRESETCommand>);
    registerCommandClass(169, construct<USERDEFINECommand>);

    // A keyword added to this list also needs a branch in parseClock, which would otherwise take
    // it for CLKRESET.
    for (int k : {KW_CLKSTART, KW_CLKSTOP, KW_CLKRESET}) registerStatementParser(k, parseClock);
    registerStatementParser(KW_SPEED, parseSpeed);
    registerStatementParser(KW_CRAFTLINE, parseCraftLine);
    registerStatementParser(KW_MRESET, parseMreset);
    registerStatementParser(KW_USERDEFINE, parseUserDefine);
}

}  // namespace joblang
