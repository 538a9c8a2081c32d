#include "joblang/spray_commands.h"

#include <json/json.h>

#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

// keyword "=" integer: a real there is a syntax error.
int sprayIntClause(JobParser& p, int keyword)
{
    p.expect(keyword);
    p.expect(KW_EQ);
    return p.integer();
}

bool sprayAtNumber(const JobParser& p) { return p.at(TOK_INTEGER) || p.at(TOK_REAL); }

// "ID =" integer, the speed clause with its unit (accepted, never kept).
void sprayMoveHead(JobParser& p, SPRAYCommand& cmd)
{
    cmd.traID = sprayIntClause(p, KW_ID);
    if (!p.at(KW_V) && !p.at(KW_VJ)) p.syntaxError();
    cmd.V = p.clause(p.kind());
    if (!p.at(TOK_UNIT)) p.syntaxError();
    p.advance();
}

std::unique_ptr<Command> parseSpray(JobParser& p)
{
    int type = SPRAYCommand::SPRAY_ON;
    switch (p.kind()) {
    case KW_SPRAY_OFF: type = SPRAYCommand::SPRAY_OFF; break;
    case KW_SPRAY_CHANGE: type = SPRAYCommand::SPRAY_CHANGE; break;
    case KW_SPRAY_MOVE: type = SPRAYCommand::SPRAY_MOVE; break;
    case KW_SPRAY_POSE: type = SPRAYCommand::SPRAY_POSE; break;
    default: break;
    }
    p.advance();
    auto cmd = std::make_unique<SPRAYCommand>(type);
    switch (type) {
    case SPRAYCommand::SPRAY_ON:
        cmd->gunID = sprayIntClause(p, KW_G);
        cmd->seqID = sprayIntClause(p, KW_T);
        cmd->anaID = sprayIntClause(p, KW_AO);
        if (sprayAtNumber(p)) {
            cmd->flow = p.number();
            cmd->sector = p.number();
            cmd->atom = p.number();
        }
        break;
    case SPRAYCommand::SPRAY_OFF: cmd->gunID = sprayIntClause(p, KW_G); break;
    case SPRAYCommand::SPRAY_CHANGE:
        cmd->gunID = sprayIntClause(p, KW_G);
        cmd->seqID = sprayIntClause(p, KW_T);
        cmd->colorID = sprayIntClause(p, KW_COLOR);
        break;
    case SPRAYCommand::SPRAY_MOVE:
        sprayMoveHead(p, *cmd);
        cmd->PL = joblang::truncToInt(p.clause(KW_PL));
        cmd->ACC = p.clause(KW_ACC);
        cmd->DEC = p.clause(KW_DEC);
        if (sprayAtNumber(p)) cmd->time = joblang::truncToInt(p.number());
        break;
    default:
        sprayMoveHead(p, *cmd);
        cmd->ACC = p.clause(KW_ACC);
        cmd->DEC = p.clause(KW_DEC);
        if (sprayAtNumber(p)) cmd->time = joblang::truncToInt(p.number());
        break;
    }
    return cmd;
}

void appendSprayClause(std::string& out, const char* head, long long value)
{
    out += head;
    joblang::appendJobInt(out, value);
}

void appendSprayNumber(std::string& out, const char* head, double value)
{
    out += head;
    joblang::appendJobNumber(out, value);
}

}  // namespace

SPRAYCommand::SPRAYCommand(int t) : Command(t) {}

SPRAYCommand::~SPRAYCommand() = default;

std::string SPRAYCommand::toString() const
{
    std::string out;
    switch (type) {
    case SPRAY_ON:
        appendSprayClause(out, "SPRAY_ON G = ", gunID);
        appendSprayClause(out, " T = ", seqID);
        appendSprayClause(out, " AO = ", anaID);
        if (anaID == 0) {
            appendSprayNumber(out, " ", flow);
            appendSprayNumber(out, " ", sector);
            appendSprayNumber(out, " ", atom);
        }
        break;
    case SPRAY_OFF: appendSprayClause(out, "SPRAY_OFF G = ", gunID); break;
    case SPRAY_CHANGE:
        appendSprayClause(out, "SPRAY_CHANGE G = ", gunID);
        appendSprayClause(out, " T = ", seqID);
        appendSprayClause(out, " COLOR = ", colorID);
        break;
    case SPRAY_MOVE:
    case SPRAY_POSE:
        appendSprayClause(out, type == SPRAY_MOVE ? "SPRAY_MOVE ID = " : "SPRAY_POSE ID = ", traID);
        appendSprayNumber(out, " V = ", V);
        out += " mm/s";
        if (type == SPRAY_MOVE) appendSprayClause(out, " PL = ", PL);
        appendSprayNumber(out, " ACC = ", ACC);
        appendSprayNumber(out, " DEC = ", DEC);
        appendSprayClause(out, " ", time);
        break;
    default: break;
    }
    return out + disableSuffix();
}

Json::Value SPRAYCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["gunID"] = gunID;
    json["seqID"] = seqID;
    json["traID"] = traID;
    json["colorID"] = colorID;
    json["anaID"] = anaID;
    json["flow"] = flow;
    json["sector"] = sector;
    json["atom"] = atom;
    json["V"] = V;
    json["PL"] = PL;
    json["ACC"] = ACC;
    json["DEC"] = DEC;
    json["time"] = time;
    return json;
}

bool SPRAYCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    gunID = jsonInt(json, "gunID");
    seqID = jsonInt(json, "seqID");
    traID = jsonInt(json, "traID");
    colorID = jsonInt(json, "colorID");
    anaID = jsonInt(json, "anaID");
    flow = jsonDouble(json, "flow");
    sector = jsonDouble(json, "sector");
    atom = jsonDouble(json, "atom");
    V = jsonDouble(json, "V");
    PL = jsonInt(json, "PL");
    ACC = jsonDouble(json, "ACC");
    DEC = jsonDouble(json, "DEC");
    time = jsonInt(json, "time");
    return jsonKindsMatch(json, {},
                          {"gunID", "seqID", "traID", "colorID", "anaID", "flow", "sector", "atom", "V", "PL", "ACC",
                           "DEC", "time", "logout"});
}

namespace joblang {

void registerSprayCommands()
{
    for (int t : {SPRAYCommand::SPRAY_ON, SPRAYCommand::SPRAY_OFF, SPRAYCommand::SPRAY_CHANGE, SPRAYCommand::SPRAY_MOVE,
                  SPRAYCommand::SPRAY_POSE})
        registerCommandClass(t, construct<SPRAYCommand>);
    for (int k : {KW_SPRAY_ON, KW_SPRAY_OFF, KW_SPRAY_CHANGE, KW_SPRAY_MOVE, KW_SPRAY_POSE})
        registerStatementParser(k, parseSpray);
}

}  // namespace joblang
