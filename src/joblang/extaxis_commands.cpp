/*
 * Turns the job lines for external-axis motion, linear speed reading, gearing and trajectory
 * playback into command objects and back into text or JSON. A parser function is entered with the
 * JobParser standing on its keyword, consumes the line and returns a filled command; toString
 * writes the same fields out again. For the paired keywords the type code given to the constructor
 * decides whether the command is the opening or the closing line. registerExtAxisCommands ties
 * type codes to classes and keywords to parsers, so it has to run before these lines are looked
 * up.
 */
#include "joblang/extaxis_commands.h"

#include <json/json.h>

#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

constexpr int TYPE_EXTMOV = 142;
constexpr int TYPE_ENDEXTMOV = 143;
constexpr int TYPE_READLINEAR = 144;
constexpr int TYPE_ENDREADLINEAR = 145;
constexpr int TYPE_GEARIN = 146;
// The gear pair is 146 and 148, with a gap, so a closing code cannot be worked out as the opening
// code plus one.
constexpr int TYPE_ENDGEARIN = 148;

// The closing keyword takes no arguments, so it returns before an axis number is asked for. For
// EXTMOV the axis comes first and the speed clauses follow: EXTMOV 2 CONST GD001 gives extaxle 2,
// movtype 1, speedtype 1 and varname GD001.
std::unique_ptr<Command> parseExtMov(JobParser& p)
{
    if (p.at(KW_ENDEXTMOV)) {
        p.advance();
        return std::make_unique<EXTMOVCommand>(TYPE_ENDEXTMOV);
    }
    p.advance();
    auto cmd = std::make_unique<EXTMOVCommand>(TYPE_EXTMOV);
    cmd->extaxle = p.integer();
    // Clauses may repeat, and the last one sets movtype. With none at all the constructor's values
    // stay, movtype 0 and factor 0.0, so the line is written back as a FOLLOW with factor zero.
    for (;;) {
        if (p.accept(KW_FOLLOW)) {
            cmd->movtype = 0;
            cmd->speedproportionfactor = p.number();
        } else if (p.accept(KW_CONST)) {
            cmd->movtype = 1;
            // speedtype records which of varname and handvalue is in force; the other one just
            // keeps its earlier value.
            if (p.at(TOK_VARNAME)) {
                cmd->speedtype = 1;
                cmd->varname = p.tokenText();
                p.advance();
            } else {
                cmd->speedtype = 0;
                cmd->handvalue = p.number();
            }
        } else {
            break;
        }
    }
    return cmd;
}

std::unique_ptr<Command> parseReadLinear(JobParser& p)
{
    if (p.at(KW_ENDREADLINEAR)) {
        p.advance();
        return std::make_unique<READLINEARCommand>(TYPE_ENDREADLINEAR);
    }
    p.advance();
    auto cmd = std::make_unique<READLINEARCommand>(TYPE_READLINEAR);
    if (!p.at(TOK_VARNAME)) p.syntaxError();
    cmd->varname = p.tokenText();
    p.advance();
    // Only the first two characters count: GD003 gives 1, D003 gives 0. compare clips the range to
    // the string, so a one-letter name is no error and gives 0.
    cmd->vartype = cmd->varname.compare(0, 2, "GD") == 0 ? 1 : 0;
    return cmd;
}

// The three numbers are known by position alone: main axle, follower, factor.
// GEARINCommand::toString has to keep that order, or a line would change its meaning when read
// again.
std::unique_ptr<Command> parseGearIn(JobParser& p)
{
    if (p.at(KW_ENDGEARIN)) {
        p.advance();
        return std::make_unique<GEARINCommand>(TYPE_ENDGEARIN);
    }
    p.advance();
    auto cmd = std::make_unique<GEARINCommand>(TYPE_GEARIN);
    cmd->mainAxle = p.integer();
    cmd->followAxle = p.integer();
    cmd->proportionfactor = p.number();
    return cmd;
}

std::unique_ptr<Command> parseDrag(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<DragCommand>();
    if (!p.at(TOK_COMMENT)) p.syntaxError();
    cmd->trackName = p.tokenText();
    // The line is written back on one line: a name block over several could not be.
    if (cmd->trackName.find('\n') != std::string::npos) p.syntaxError();
    p.advance();
    cmd->trackSpeed = p.integer();
    return cmd;
}

}  // namespace

// The fields get defined values for ENDEXTMOV too, since toJson writes them for both types.
EXTMOVCommand::EXTMOVCommand(int t)
    : Command(t), extaxle(1), movtype(0), speedtype(0), handvalue(0.0), speedproportionfactor(0.0)
{}
EXTMOVCommand::~EXTMOVCommand() = default;

// Shared by both text forms. A result starts with a blank, so callers append it straight after the
// axis. speedtype matters only when movtype is 1. Modes that match no branch, such as movtype 2
// from JSON, give an empty string.
std::string EXTMOVCommand::clause() const
{
    std::string out;
    if (movtype == 0) {
        out = " FOLLOW ";
        joblang::appendJobNumber(out, speedproportionfactor);
    } else if (movtype == 1 && speedtype == 0) {
        out = " CONST ";
        joblang::appendJobNumber(out, handvalue);
    } else if (movtype == 1 && speedtype == 1) {
        out = " CONST " + varname;
    }
    return out;
}

std::string EXTMOVCommand::toString() const
{
    if (type == TYPE_ENDEXTMOV) return "ENDEXTMOV" + disableSuffix();
    const std::string c = clause();
    // Without a clause the whole line is empty, even the disable suffix, so that no half-written
    // EXTMOV is put out.
    if (c.empty()) return std::string();
    std::string out = "EXTMOV ";
    joblang::appendJobInt(out, extaxle);
    return out + c + disableSuffix();
}

std::string EXTMOVCommand::toStringWithAxisName() const
{
    if (type == TYPE_ENDEXTMOV) return "ENDEXTMOV" + disableSuffix();
    const std::string c = clause();
    // Unlike toString, this form has names for axes 1 to 3 only: extaxle 2 gives O2, while 0 or 4
    // gives an empty string.
    if (c.empty() || extaxle < 1 || extaxle > 3) return std::string();
    return "EXTMOV O" + std::to_string(extaxle) + c + disableSuffix();
}

Json::Value EXTMOVCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["extaxle"] = extaxle;
    json["movtype"] = movtype;
    json["speedtype"] = speedtype;
    json["varname"] = varname;
    json["handvalue"] = handvalue;
    json["speedproportionfactor"] = speedproportionfactor;
    return json;
}

// The fields are assigned before the kinds are checked, so after a false result the command has
// already changed. The return value is that of the check alone; the base call's result is not
// used.
bool EXTMOVCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    extaxle = jsonInt(json, "extaxle");
    movtype = jsonInt(json, "movtype");
    speedtype = jsonInt(json, "speedtype");
    varname = jsonString(json, "varname");
    handvalue = jsonDouble(json, "handvalue");
    speedproportionfactor = jsonDouble(json, "speedproportionfactor");
    return jsonKindsMatch(json, {"varname"},
                          {"extaxle", "movtype", "speedtype", "handvalue", "speedproportionfactor", "logout"});
}

READLINEARCommand::READLINEARCommand(int t) : Command(t), vartype(0) {}
READLINEARCommand::~READLINEARCommand() = default;

std::string READLINEARCommand::toString() const
{
    if (type == TYPE_ENDREADLINEAR) return "ENDREADLINEAR" + disableSuffix();
    return "READLINEAR " + varname + disableSuffix();
}

Json::Value READLINEARCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["varname"] = varname;
    json["vartype"] = vartype;
    return json;
}

bool READLINEARCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    varname = jsonString(json, "varname");
    // vartype is taken as it stands and not worked out from varname as in parseReadLinear, so
    // whoever writes the JSON must keep the two in step.
    vartype = jsonInt(json, "vartype");
    return jsonKindsMatch(json, {"varname"}, {"vartype", "logout"});
}

GEARINCommand::GEARINCommand(int t) : Command(t), mainAxle(1), followAxle(1), proportionfactor(1.0) {}
GEARINCommand::~GEARINCommand() = default;

std::string GEARINCommand::toString() const
{
    if (type == TYPE_ENDGEARIN) return "ENDGEARIN" + disableSuffix();
    std::string out = "GEARIN ";
    joblang::appendJobInt(out, mainAxle);
    out += ' ';
    joblang::appendJobInt(out, followAxle);
    out += ' ';
    joblang::appendJobNumber(out, proportionfactor);
    return out + disableSuffix();
}

Json::Value GEARINCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["mainAxle"] = mainAxle;
    json["followAxle"] = followAxle;
    json["proportionfactor"] = proportionfactor;
    return json;
}

bool GEARINCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    mainAxle = jsonInt(json, "mainAxle");
    followAxle = jsonInt(json, "followAxle");
    proportionfactor = jsonDouble(json, "proportionfactor");
    return jsonKindsMatch(json, {}, {"mainAxle", "followAxle", "proportionfactor", "logout"});
}

DragCommand::DragCommand(int t) : Command(t), trackSpeed(10) {}
DragCommand::~DragCommand() = default;

std::string DragCommand::toString() const
{
    // trackName goes out without added quoting because it still holds the marks that let parseDrag
    // read it as one TOK_COMMENT token.
    std::string out = "DRAG_TRAJECTORY " + trackName + " ";
    joblang::appendJobInt(out, trackSpeed);
    return out + disableSuffix();
}

Json::Value DragCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["trackName"] = trackName;
    json["trackSpeed"] = trackSpeed;
    return json;
}

bool DragCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    trackName = jsonString(json, "trackName");
    trackSpeed = jsonInt(json, "trackSpeed");
    return jsonKindsMatch(json, {"trackName"}, {"trackSpeed", "logout"});
}

namespace joblang {

// A text line needs a parser entry for its keyword, and creation by type code needs a class entry,
// so a new command has to be added to both groups.
void registerExtAxisCommands()
{
    for (int id : {TYPE_EXTMOV, TYPE_ENDEXTMOV}) registerCommandClass(id, construct<EXTMOVCommand>);
    for (int id : {TYPE_READLINEAR, TYPE_ENDREADLINEAR}) registerCommandClass(id, construct<READLINEARCommand>);
    for (int id : {TYPE_GEARIN, TYPE_ENDGEARIN}) registerCommandClass(id, construct<GEARINCommand>);
    // This code must equal the default argument of DragCommand's constructor, which parseDrag
    // relies on.
    registerCommandClass(170, construct<DragCommand>);

    for (int k : {KW_EXTMOV, KW_ENDEXTMOV}) registerStatementParser(k, parseExtMov);
    for (int k : {KW_READLINEAR, KW_ENDREADLINEAR}) registerStatementParser(k, parseReadLinear);
    for (int k : {KW_GEARIN, KW_ENDGEARIN}) registerStatementParser(k, parseGearIn);
    registerStatementParser(KW_DRAG_TRAJECTORY, parseDrag);
}

}  // namespace joblang
