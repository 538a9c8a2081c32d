/*
 * Converts the SCREW line between text, command and JSON. parseScrew reads the ID, the action and
 * the result variable, and works out the variable's kind from its name; only the free rotation has
 * a spin time after that. toString writes the same order back, and registerScrewCommands connects
 * type 141 and the SCREW keyword to this code.
 */
#include "joblang/screw_commands.h"

#include <json/json.h>

#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

// The action word sets screwType to 0, 1 or 2, and these numbers index the word table in toString.
// Any other word is a syntax error.
std::unique_ptr<Command> parseScrew(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<SCREWCommand>();
    cmd->screwID = joblang::truncToInt(p.clause(KW_ID));
    if (p.at(KW_TIGHT))
        cmd->screwType = 0;
    else if (p.at(KW_UNSCREW))
        cmd->screwType = 1;
    else if (p.at(KW_FREE))
        cmd->screwType = 2;
    else
        p.syntaxError();
    p.advance();
    cmd->varName = joblang::varNameToken(p);
    cmd->varType = joblang::screwVarTypeOf(cmd->varName);
    // TIGHT and UNSCREW lines have no time operand, so maxSpinTime keeps the 0 from the
    // constructor.
    if (cmd->screwType == 2) cmd->maxSpinTime = p.number();
    return cmd;
}

// Searching backwards from position 0 can match only at the start of the string.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// The default kind 3 agrees with what screwVarTypeOf gives for GI001; change the two together.
SCREWCommand::SCREWCommand(int t) : Command(t), screwID(1), screwType(0), varType(3), varName("GI001"), maxSpinTime(0.0)
{}

SCREWCommand::~SCREWCommand() = default;

std::string SCREWCommand::toString() const
{
    static const char* const actions[] = {" TIGHT ", " UNSCREW ", " FREE "};
    // An action only JSON can give has no line that reads back: only the suffix is written.
    if (screwType < 0 || screwType > 2) return disableSuffix();
    std::string out = "SCREW ID = ";
    joblang::appendJobInt(out, screwID);
    out += actions[screwType];
    out += varName;
    if (screwType == 2) {
        out += ' ';
        joblang::appendJobNumber(out, maxSpinTime);
    }
    return out + disableSuffix();
}

Json::Value SCREWCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["screwID"] = screwID;
    json["screwType"] = screwType;
    json["varType"] = varType;
    json["varName"] = varName;
    json["maxSpinTime"] = maxSpinTime;
    return json;
}

// Fields are assigned before the kinds are checked, so a false result leaves a changed command.
// varType is taken from the JSON as it is and not derived from varName; the text carries the name
// alone, so parsing a written line derives the kind anew.
bool SCREWCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    screwID = jsonInt(json, "screwID");
    screwType = jsonInt(json, "screwType");
    varType = jsonInt(json, "varType");
    varName = jsonString(json, "varName");
    maxSpinTime = jsonDouble(json, "maxSpinTime");
    return jsonKindsMatch(json, {"varName"}, {"screwID", "screwType", "varType", "maxSpinTime", "logout"});
}

namespace joblang {

// Case matters, and A counts as B: B002 and A002 give 2, GA002 gives 5, while gi001 falls through
// to 3.
int screwVarTypeOf(const std::string& name)
{
    if (startsWith(name, "I")) return 0;
    if (startsWith(name, "D")) return 1;
    if (startsWith(name, "B") || startsWith(name, "A")) return 2;
    if (startsWith(name, "GI")) return 3;
    if (startsWith(name, "GD")) return 4;
    if (startsWith(name, "GB") || startsWith(name, "GA")) return 5;
    return 3;
}

void registerScrewCommands()
{
    registerCommandClass(141, construct<SCREWCommand>);
    registerStatementParser(KW_SCREW, parseScrew);
}

}  // namespace joblang
