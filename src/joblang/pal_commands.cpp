#include "joblang/pal_commands.h"

#include <json/json.h>

#include <cmath>
#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

constexpr int PAL_PALON = 69;
constexpr int PAL_GRIPPER = 70;
constexpr int PAL_PALLET = 71;
constexpr int PAL_ENTER = 72;
constexpr int PAL_SHIFT = 73;
constexpr int PAL_REAL = 74;
constexpr int PAL_CLEAR = 75;
constexpr int PAL_OFF = 76;

int palTypeOf(int kind)
{
    switch (kind) {
    case KW_PALLET: return PAL_PALLET;
    case KW_PALON: return PAL_PALON;
    case KW_PALGRIPPER: return PAL_GRIPPER;
    case KW_PALENTER: return PAL_ENTER;
    case KW_PALSHIFT: return PAL_SHIFT;
    case KW_PALREAL: return PAL_REAL;
    case KW_PALCLEAR: return PAL_CLEAR;
    default: return PAL_OFF;
    }
}

void palMovePart(JobParser& p, PALCommand& cmd)
{
    if (!p.at(TOK_MOVEWORD)) p.syntaxError();
    cmd.moveType = p.tokenText();
    p.advance();
    if (!p.at(KW_VJ) && !p.at(KW_V)) p.syntaxError();
    cmd.V = p.clause(p.kind());
    if (!p.at(TOK_UNIT)) p.syntaxError();
    cmd.vUnit = p.tok().ival;
    p.advance();
    cmd.PL = joblang::truncToInt(p.clause(KW_PL));
    cmd.ACC = p.clause(KW_ACC);
    cmd.DEC = p.clause(KW_DEC);
}

std::unique_ptr<Command> parsePallet(JobParser& p)
{
    const int typeId = palTypeOf(p.kind());
    p.advance();
    auto cmd = std::make_unique<PALCommand>(typeId);
    cmd->ID = joblang::truncToInt(p.clause(KW_ID));
    switch (typeId) {
    case PAL_PALLET:
        cmd->STACKTYPE = joblang::truncToInt(p.clause(KW_TYPE));
        cmd->NUM = joblang::truncToInt(p.clause(KW_NUM));
        break;
    case PAL_PALON:
        cmd->STACKTYPE = joblang::truncToInt(p.clause(KW_TYPE));
        cmd->PalVar = joblang::varNameToken(p);
        cmd->PalLevel = joblang::varNameToken(p);
        cmd->PalNumber = joblang::varNameToken(p);
        cmd->MULTIPAL = joblang::truncToInt(p.clause(KW_MULTI));
        break;
    case PAL_GRIPPER: cmd->tool = joblang::truncToInt(p.clause(KW_GRIPPERS)); break;
    case PAL_ENTER:
        palMovePart(p, *cmd);
        cmd->xyOpt = p.integer();
        cmd->zOpt = p.integer();
        if (p.at(TOK_INTEGER) || p.at(TOK_REAL)) cmd->time = joblang::truncToInt(p.number());
        break;
    case PAL_SHIFT:
    case PAL_REAL:
        palMovePart(p, *cmd);
        if (p.at(TOK_INTEGER) || p.at(TOK_REAL)) cmd->time = joblang::truncToInt(p.number());
        break;
    case PAL_OFF: cmd->VARNAME = joblang::varNameToken(p); break;
    default: break;
    }
    return cmd;
}

std::string palMoveText(const PALCommand& c)
{
    std::string out;
    if (c.moveType == "MovJ")
        out = " MovJ VJ = ";
    else if (c.moveType == "MovL")
        out = " MovL V = ";
    else if (c.moveType == "MovC")
        out = " MovC V = ";
    joblang::appendJobNumber(out, c.V);
    out += joblang::speedUnitText(c.vUnit);
    out += " PL = ";
    joblang::appendJobInt(out, c.PL);
    out += " ACC = ";
    joblang::appendJobNumber(out, c.ACC);
    out += " DEC = ";
    joblang::appendJobNumber(out, c.DEC);
    return out;
}

std::string withId(const char* prefix, int id)
{
    std::string out = prefix;
    out += "ID = ";
    joblang::appendJobInt(out, id);
    return out;
}

}  // namespace

PALCommand::PALCommand(int t)
    : Command(t),
      ID(1),
      STACKTYPE(0),
      NUM(0),
      MULTIPAL(0),
      tool(0),
      xyOpt(0),
      zOpt(0),
      moveType("MovC"),
      V(0.0),
      PL(0),
      ACC(0.0),
      DEC(0.0),
      time(0),
      vUnit(0),
      VARNAME("[-]"),
      PalVar("[-]"),
      PalLevel("[-]"),
      PalNumber("[-]")
{}

PALCommand::~PALCommand() = default;

std::string PALCommand::toString() const
{
    std::string out;
    switch (type) {
    case PAL_PALLET:
        out = withId("PALLET ", ID) + " TYPE = ";
        joblang::appendJobInt(out, STACKTYPE);
        out += " NUM = ";
        joblang::appendJobInt(out, NUM);
        break;
    case PAL_PALON:
        out = withId("PALON ", ID) + " TYPE = ";
        joblang::appendJobInt(out, STACKTYPE);
        out += " " + PalVar + " " + PalLevel + " " + PalNumber + " MULTI = ";
        joblang::appendJobInt(out, MULTIPAL);
        break;
    case PAL_GRIPPER:
        out = withId("PALGRIPPER ", ID) + " GRIPPERS = ";
        joblang::appendJobInt(out, tool);
        break;
    case PAL_ENTER:
        out = withId("PALENTER ", ID) + palMoveText(*this) + " " + (xyOpt != 0 ? "ON " : "OFF ") +
              (zOpt != 0 ? "ON" : "OFF") + " ";
        joblang::appendJobInt(out, time);
        break;
    case PAL_SHIFT:
    case PAL_REAL:
        out = withId(type == PAL_SHIFT ? "PALSHIFT " : "PALREAL ", ID) + palMoveText(*this) + "  ";
        joblang::appendJobInt(out, time);
        break;
    case PAL_CLEAR: out = withId("PALCLEAR ", ID); break;
    default: out = withId("PALOFF ", ID) + " " + VARNAME; break;
    }
    return out + disableSuffix();
}

Json::Value PALCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ID"] = ID;
    json["STACKTYPE"] = STACKTYPE;
    json["NUM"] = NUM;
    json["MULTIPAL"] = MULTIPAL;
    json["tool"] = tool;
    json["xyOpt"] = xyOpt;
    json["zOpt"] = zOpt;
    json["moveType"] = moveType;
    json["V"] = V;
    json["PL"] = PL;
    json["ACC"] = ACC;
    json["DEC"] = DEC;
    json["time"] = time;
    json["vUnit"] = vUnit;
    json["VARNAME"] = VARNAME;
    json["PalVar"] = PalVar;
    json["PalLevel"] = PalLevel;
    json["PalNumber"] = PalNumber;
    return json;
}

bool PALCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    ID = jsonInt(json, "ID");
    STACKTYPE = jsonInt(json, "STACKTYPE");
    NUM = jsonInt(json, "NUM");
    MULTIPAL = jsonInt(json, "MULTIPAL");
    tool = jsonInt(json, "tool");
    xyOpt = jsonInt(json, "xyOpt");
    zOpt = jsonInt(json, "zOpt");
    moveType = jsonString(json, "moveType");
    V = jsonDouble(json, "V");
    PL = jsonInt(json, "PL");
    ACC = jsonDouble(json, "ACC");
    DEC = jsonDouble(json, "DEC");
    time = jsonInt(json, "time");
    vUnit = jsonInt(json, "vUnit");
    VARNAME = jsonString(json, "VARNAME");
    PalVar = jsonString(json, "PalVar");
    PalLevel = jsonString(json, "PalLevel");
    PalNumber = jsonString(json, "PalNumber");
    return jsonKindsMatch(json, {"moveType", "VARNAME", "PalVar", "PalLevel", "PalNumber"},
                          {"ID", "STACKTYPE", "NUM", "MULTIPAL", "tool", "xyOpt", "zOpt", "V", "PL", "ACC", "DEC",
                           "time", "vUnit", "logout"});
}

namespace joblang {

void registerPalletCommands()
{
    for (int id = PAL_PALON; id <= PAL_OFF; ++id) registerCommandClass(id, construct<PALCommand>);
    for (int k : {KW_PALLET, KW_PALON, KW_PALGRIPPER, KW_PALENTER, KW_PALSHIFT, KW_PALREAL, KW_PALCLEAR, KW_PALOFF})
        registerStatementParser(k, parsePallet);
}

}  // namespace joblang
