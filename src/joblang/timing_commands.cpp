#include "joblang/timing_commands.h"

#include <json/json.h>

#include <cmath>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

int timerVarKind(const std::string& name)
{
    if (name.empty()) return 0;
    if (name[0] == 'I') return 1;
    if (name[0] == 'D') return 2;
    if (name.size() > 1 && name[0] == 'G' && name[1] == 'I') return 3;
    if (name.size() > 1 && name[0] == 'G' && name[1] == 'D') return 4;
    return 0;
}

std::unique_ptr<Command> parseTimer(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<TimerCommand>();
    p.expect(KW_T);
    p.expect(KW_EQ);
    if (p.at(TOK_VARNAME)) {
        cmd->desValue = p.tokenText();
        cmd->desType = timerVarKind(cmd->desValue);
        p.advance();
    } else {
        cmd->duration = p.number();
    }
    return cmd;
}

std::unique_ptr<Command> parseWait(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<WaitCommand>();
    cmd->waitCondition = p.condition();
    if (p.at(KW_T)) cmd->duration = p.clause(KW_T);
    if (p.accept(KW_NOW)) {
        p.expect(KW_EQ);
        cmd->now = p.integer();
        cmd->hasNow = true;
    }
    return cmd;
}

std::unique_ptr<Command> parseProgramRun(JobParser& p)
{
    int k = p.kind();
    p.advance();
    int id = k == KW_PAUSERUN ? 109 : k == KW_CONTINUERUN ? 110 : k == KW_STOPRUN ? 111 : 117;
    auto cmd = std::make_unique<PROGRAMRUNCommand>(id);
    if (id == 109 || id == 110) {
        if (id == 109 && p.accept(KW_ALL)) {
            cmd->programtype = 0;
        } else if (p.accept(KW_MAIN)) {
            cmd->programtype = 1;
        } else {
            cmd->jobname = p.jobName();
            cmd->programtype = 2;
        }
    }
    return cmd;
}

Command* constructTimer(int) { return new TimerCommand(); }
Command* constructWait(int) { return new WaitCommand(); }
Command* constructProgramRun(int typeId) { return new PROGRAMRUNCommand(typeId); }

}  // namespace

TimerCommand::TimerCommand(int t) : Command(t), duration(0.0), desValue("0"), desType(0) {}
TimerCommand::~TimerCommand() = default;

std::string TimerCommand::toString() const
{
    std::string out = "TIMER T = ";
    if (desType != 0)
        out += desValue;
    else
        joblang::appendJobNumber(out, duration);
    return out + disableSuffix();
}

Json::Value TimerCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["duration"] = duration;
    json["desType"] = desType;
    json["desValue"] = desValue;
    return json;
}

bool TimerCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    duration = jsonDouble(json, "duration");
    desType = jsonInt(json, "desType");
    desValue = jsonString(json, "desValue");
    return std::isfinite(duration);
}

WaitCommand::WaitCommand(int t) : TimerCommand(t), now(0), hasNow(false) {}
WaitCommand::~WaitCommand() = default;

std::string WaitCommand::toString() const
{
    std::string out = "WAIT";
    if (waitCondition) out += " " + waitCondition->toString();
    if (duration != 0.0) {
        out += "  T = ";
        joblang::appendJobNumber(out, duration);
    }
    if (hasNow) {
        out += " NOW = ";
        joblang::appendJobInt(out, now);
    }
    return out + disableSuffix();
}

Json::Value WaitCommand::toJson() const
{
    Json::Value json = TimerCommand::toJson();
    if (waitCondition) json["waitCondition"] = waitCondition->toJson();
    if (hasNow) json["now"] = now;
    return json;
}

bool WaitCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    bool ok = TimerCommand::fromJson(json, program);
    if (const Json::Value* cond = jsonMember(json, "waitCondition")) {
        waitCondition = std::make_unique<CommandCondition>();
        waitCondition->fromJson(*cond);
    }
    if (jsonMember(json, "now")) {
        now = jsonInt(json, "now");
        hasNow = true;
    }
    return ok;
}

PROGRAMRUNCommand::PROGRAMRUNCommand(int t) : Command(t), programtype(0) {}
PROGRAMRUNCommand::~PROGRAMRUNCommand() = default;

std::string PROGRAMRUNCommand::toString() const
{
    std::string out;
    switch (type) {
    case 109:
        if (programtype == 0)
            out = "PAUSERUN ALL";
        else if (programtype == 1)
            out = "PAUSERUN MAIN";
        else if (programtype == 2)
            out = "PAUSERUN [$" + jobname + "$]";
        break;
    case 110:
        if (programtype == 1)
            out = "CONTINUERUN MAIN";
        else if (programtype == 2)
            out = "CONTINUERUN [$" + jobname + "$]";
        break;
    case 111: out = "STOPRUN"; break;
    case 117: out = "RESTARTRUN"; break;
    default: break;
    }
    return out + disableSuffix();
}

Json::Value PROGRAMRUNCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["programtype"] = programtype;
    json["jobname"] = jobname;
    return json;
}

bool PROGRAMRUNCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    programtype = jsonInt(json, "programtype");
    jobname = jsonString(json, "jobname");
    bool named = (type == 109 || type == 110) && programtype == 2;
    return !named || joblang::isSafeJobName(jobname);
}

namespace joblang {

void registerTimingCommands()
{
    registerCommandClass(7, constructTimer);
    registerCommandClass(8, constructWait);
    for (int id : {109, 110, 111, 117}) registerCommandClass(id, constructProgramRun);

    registerStatementParser(KW_TIMER, parseTimer);
    registerStatementParser(KW_WAIT, parseWait);
    for (int k : {KW_PAUSERUN, KW_CONTINUERUN, KW_STOPRUN, KW_RESTARTRUN}) registerStatementParser(k, parseProgramRun);
}

}  // namespace joblang
