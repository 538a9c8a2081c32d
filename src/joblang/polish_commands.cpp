/*
 * Turns the POLISH_CONTINUE and POLISH_OFF lines into POLISHCommand objects and back, as job text
 * and as JSON. registerPolishCommands has to run first: it ties both type numbers to the class and
 * both keywords to parsePolish. The parser fills the public fields, toString writes them in the
 * order the parser reads them, and toJson and fromJson use one key per field.
 */
#include "joblang/polish_commands.h"

#include <json/json.h>

#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

// keyword "=" integer: a real there is a syntax error.
int polishIntClause(JobParser& p, int keyword)
{
    p.expect(keyword);
    p.expect(KW_EQ);
    return p.integer();
}

std::unique_ptr<Command> parsePolish(JobParser& p)
{
    // The type must be taken before advance() moves past the keyword, because both keywords share
    // this parser.
    const int type = p.at(KW_POLISH_OFF) ? POLISHCommand::POLISH_OFF : POLISHCommand::POLISH_CONTINUE;
    p.advance();
    auto cmd = std::make_unique<POLISHCommand>(type);
    cmd->polishID = polishIntClause(p, KW_ID);
    // POLISH_OFF ends after its ID. The other clauses must come in this order; a missing trailing
    // time leaves the default 0, which toString then writes out.
    if (type == POLISHCommand::POLISH_CONTINUE) {
        cmd->times = polishIntClause(p, KW_TIMES);
        cmd->angle = polishIntClause(p, KW_ANGLE);
        if (p.at(TOK_INTEGER) || p.at(TOK_REAL)) cmd->time = joblang::truncToInt(p.number());
    }
    return cmd;
}

void appendPolishClause(std::string& out, const char* head, long long value)
{
    out += head;
    joblang::appendJobInt(out, value);
}

}  // namespace

POLISHCommand::POLISHCommand(int t) : Command(t) {}

POLISHCommand::~POLISHCommand() = default;

std::string POLISHCommand::toString() const
{
    std::string out;
    if (type == POLISH_CONTINUE) {
        appendPolishClause(out, "POLISH_CONTINUE ID = ", polishID);
        appendPolishClause(out, " TIMES = ", times);
        appendPolishClause(out, " ANGLE = ", angle);
        appendPolishClause(out, " ", time);
    } else if (type == POLISH_OFF) {
        appendPolishClause(out, "POLISH_OFF ID = ", polishID);
    }
    return out + disableSuffix();
}

Json::Value POLISHCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["times"] = times;
    json["angle"] = angle;
    json["polishID"] = polishID;
    json["time"] = time;
    return json;
}

bool POLISHCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    times = jsonInt(json, "times");
    angle = jsonInt(json, "angle");
    polishID = jsonInt(json, "polishID");
    time = jsonInt(json, "time");
    // The fields are already overwritten when this check runs, so a false result leaves the object
    // changed.
    return jsonKindsMatch(json, {}, {"times", "angle", "polishID", "time", "logout"});
}

namespace joblang {

void registerPolishCommands()
{
    for (int t : {POLISHCommand::POLISH_CONTINUE, POLISHCommand::POLISH_OFF})
        registerCommandClass(t, construct<POLISHCommand>);
    for (int k : {KW_POLISH_CONTINUE, KW_POLISH_OFF}) registerStatementParser(k, parsePolish);
}

}  // namespace joblang
