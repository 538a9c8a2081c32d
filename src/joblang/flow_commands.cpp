/*
 * Carries the job lines that steer program flow between text, command objects and JSON. A parser
 * function consumes the tokens of one line and builds the command, toString writes the line again,
 * and toJson and fromJson move the same fields through JSON. Related keywords share one class and
 * are told apart by the type code given to the constructor. A command owns its condition through a
 * unique_ptr, and a null pointer means that the line has none. registerFlowCommands links type
 * codes to classes and keywords to parsers.
 */
#include "joblang/flow_commands.h"

#include <json/json.h>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

// Written in place of the line by a CallCommand or PTHREADCommand whose type code is not one of
// its own.
const char kUnknownCommand[] = "#UNKNOWN COMMAND!!";

// A present condition key replaces the condition; an absent one keeps it.
void readCondition(const Json::Value& json, const char* key, std::unique_ptr<CommandCondition>& condition)
{
    const Json::Value* member = jsonMember(json, key);
    if (!member) return;
    // A fresh object is built, so nothing of the former condition can survive the read.
    condition = std::make_unique<CommandCondition>();
    condition->fromJson(*member);
}

// A missing condition gives an empty string and not the bare keyword, so an IF without one writes
// just the disable suffix.
std::string keywordWithCondition(const char* keyword, const std::unique_ptr<CommandCondition>& condition)
{
    if (!condition) return std::string();
    return std::string(keyword) + " " + condition->toString();
}

std::unique_ptr<Command> parseIf(JobParser& p)
{
    // The kind is kept before advance, because afterwards the parser stands on the next token.
    int k = p.kind();
    p.advance();
    switch (k) {
    case KW_IF:
    case KW_ELSEIF: {
        auto cmd = std::make_unique<IFCommand>(k == KW_IF ? 9 : 11);
        cmd->condition = p.condition();
        return cmd;
    }
    case KW_ELSE: return std::make_unique<IFCommand>(10);
    // Only four keywords are registered for this function, so what is left here is ENDIF.
    default: return std::make_unique<IFCommand>(12);
    }
}

std::unique_ptr<Command> parseWhile(JobParser& p)
{
    bool open = p.at(KW_WHILE);
    p.advance();
    auto cmd = std::make_unique<WHILECommand>(open ? 13 : 14);
    // ENDWHILE carries no condition; asking for one there would run into whatever follows the
    // keyword.
    if (open) cmd->condition = p.condition();
    return cmd;
}

// Same shape as parseWhile, with codes 85 and 86; here too the keyword has to be tested before
// advance.
std::unique_ptr<Command> parseUntil(JobParser& p)
{
    bool open = p.at(KW_UNTIL);
    p.advance();
    auto cmd = std::make_unique<UNTILCommand>(open ? 85 : 86);
    if (open) cmd->condition = p.condition();
    return cmd;
}

std::unique_ptr<Command> parseJump(JobParser& p)
{
    auto cmd = std::make_unique<JUMPCommand>(p.at(KW_LABEL) ? 50 : 51);
    p.advance();
    if (!p.at(TOK_LABEL)) p.syntaxError();
    cmd->label = p.tokenText();
    p.advance();
    // WHEN may repeat, and each round replaces the condition, so the last one counts. Flag and
    // condition are set together, so a parsed line does not have one without the other.
    while (p.accept(KW_WHEN)) {
        cmd->jumpCondition = p.condition();
        cmd->jumpConditionFlag = true;
    }
    return cmd;
}

std::unique_ptr<Command> parseCall(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<CallCommand>();
    cmd->jobName = p.jobName();
    return cmd;
}

std::unique_ptr<Command> parsePthread(JobParser& p)
{
    auto cmd = std::make_unique<PTHREADCommand>(p.at(KW_PTHREAD_START) ? 88 : 89);
    p.advance();
    cmd->jobName = p.jobName();
    // The scope words are optional and the last one wins. With none the constructor's 0 stays, so
    // a bare PTHREAD_START is written back with LOCAL; LOCAL GLOBAL ends as 1.
    for (;;) {
        if (p.accept(KW_LOCAL))
            cmd->localOrGlobal = 0;
        else if (p.accept(KW_GLOBAL))
            cmd->localOrGlobal = 1;
        else
            break;
    }
    return cmd;
}

std::unique_ptr<Command> parseMark(JobParser& p)
{
    bool nop = p.at(KW_NOP);
    p.advance();
    // The spelling is passed and not a type code: both marks have type 31, and only their text
    // tells them apart.
    return std::make_unique<DummyCommand>(nop ? "NOP" : "END");
}

// DummyCommand is built from a mark and not from a type code, so the generic construct used for
// the other classes does not fit. A command made this way starts out as NOP.
Command* constructMark(int /*typeId*/) { return new DummyCommand("NOP"); }

}  // namespace

IFCommand::IFCommand(int t) : Command(t) {}
IFCommand::~IFCommand() = default;

std::string IFCommand::toString() const
{
    std::string out;
    switch (type) {
    case 9: out = keywordWithCondition("IF", condition); break;
    case 10: out = "ELSE"; break;
    case 11: out = keywordWithCondition("ELSEIF", condition); break;
    case 12: out = "ENDIF"; break;
    default: break;
    }
    return out + disableSuffix();
}

Json::Value IFCommand::toJson() const
{
    Json::Value json = Command::toJson();
    // ELSE and ENDIF are parsed without a condition and so write no key, which readCondition takes
    // as nothing to replace.
    if (condition) json["ifcondition"] = condition->toJson();
    return json;
}

// Returns true even when the condition key is absent; a condition the command already had then
// stays.
bool IFCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    readCondition(json, "ifcondition", condition);
    return true;
}

WHILECommand::WHILECommand(int t) : Command(t) {}
WHILECommand::~WHILECommand() = default;

std::string WHILECommand::toString() const
{
    std::string out;
    if (type == 13)
        out = keywordWithCondition("WHILE", condition);
    else if (type == 14)
        out = "ENDWHILE";
    return out + disableSuffix();
}

Json::Value WHILECommand::toJson() const
{
    Json::Value json = Command::toJson();
    if (condition) json["whileCondition"] = condition->toJson();
    return json;
}

bool WHILECommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    readCondition(json, "whileCondition", condition);
    return true;
}

UNTILCommand::UNTILCommand(int t) : Command(t) {}
UNTILCommand::~UNTILCommand() = default;

std::string UNTILCommand::toString() const
{
    std::string out;
    if (type == 85)
        out = keywordWithCondition("UNTIL", condition);
    else if (type == 86)
        out = "ENDUNTIL";
    return out + disableSuffix();
}

Json::Value UNTILCommand::toJson() const
{
    Json::Value json = Command::toJson();
    if (condition) json["untilCondition"] = condition->toJson();
    return json;
}

bool UNTILCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    readCondition(json, "untilCondition", condition);
    return true;
}

JUMPCommand::JUMPCommand(int t) : Command(t), label("tip"), jumpConditionFlag(false) {}
JUMPCommand::~JUMPCommand() = default;

std::string JUMPCommand::toString() const
{
    std::string out;
    // For JUMP the condition follows after two blanks: label *a with a condition gives JUMP *a,
    // two blanks, WHEN and the condition text. A type other than 50 and 51 is written as three
    // slashes.
    if (type == 50) {
        out = "LABEL " + label;
    } else if (type == 51) {
        out = "JUMP " + label;
        // A flag without a condition (only possible from JSON) has nothing to write.
        if (jumpConditionFlag && jumpCondition) out += "  WHEN " + jumpCondition->toString();
    } else {
        out = "///";
    }
    return out + disableSuffix();
}

Json::Value JUMPCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["label"] = label;
    json["jumpConditionFlag"] = jumpConditionFlag;
    if (jumpCondition) json["jumpCondition"] = jumpCondition->toJson();
    return json;
}

bool JUMPCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    label = jsonString(json, "label");
    // Flag and condition come from separate keys, so one can be set without the other; that is why
    // toString tests both before it dereferences the condition.
    jumpConditionFlag = jsonBool(json, "jumpConditionFlag");
    readCondition(json, "jumpCondition", jumpCondition);
    return true;
}

CallCommand::CallCommand(int t) : Command(t), lineNoToCall(0) {}
CallCommand::~CallCommand() = default;

std::string CallCommand::toString() const
{
    if (type != 15) return kUnknownCommand + disableSuffix();
    // The bracket marks are added here, so jobName has to be the bare name: MAIN gives CALL
    // [$MAIN$].
    return "CALL [$" + jobName + "$]" + disableSuffix();
}

Json::Value CallCommand::toJson() const
{
    Json::Value json = Command::toJson();
    // Only JSON carries lineNoToCall. The text form has no place for it, so a call read from text
    // has 0.
    json["lineNoToCall"] = lineNoToCall;
    json["jobName"] = jobName;
    return json;
}

bool CallCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    lineNoToCall = jsonInt(json, "lineNoToCall");
    jobName = jsonString(json, "jobName");
    // The name is stored before it is tested, so the caller must look at the result before using
    // the command.
    return joblang::isSafeJobName(jobName);
}

PTHREADCommand::PTHREADCommand(int t) : Command(t), localOrGlobal(0) {}
PTHREADCommand::~PTHREADCommand() = default;

std::string PTHREADCommand::toString() const
{
    const char* keyword;
    switch (type) {
    case 88: keyword = "PTHREAD_START [$"; break;
    case 89: keyword = "PTHREAD_END [$"; break;
    // PTHREAD_ENDALL has neither job name nor scope, so it returns before the common tail that
    // would write them.
    case 112: return "PTHREAD_ENDALL" + disableSuffix();
    default: return kUnknownCommand + disableSuffix();
    }
    // keyword is a plain char pointer; the sum works because jobName is a std::string. Type 88
    // with job PUMP and scope 1 gives PTHREAD_START [$PUMP$] GLOBAL.
    if (localOrGlobal == 0) return keyword + jobName + "$] LOCAL" + disableSuffix();
    if (localOrGlobal == 1) return keyword + jobName + "$] GLOBAL" + disableSuffix();
    // A scope other than 0 and 1, possible from JSON, has no written form, so only the disable
    // suffix is left.
    return disableSuffix();
}

Json::Value PTHREADCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["jobName"] = jobName;
    json["localOrGlobal"] = localOrGlobal;
    return json;
}

bool PTHREADCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    jobName = jsonString(json, "jobName");
    localOrGlobal = jsonInt(json, "localOrGlobal");
    // Type 112 names no program, so its jobName is not tested and may be empty.
    return type == 112 || joblang::isSafeJobName(jobName);
}

DummyCommand::DummyCommand(const std::string& mark) : Command(31) { text = mark; }
DummyCommand::~DummyCommand() = default;

std::string DummyCommand::toString() const { return text + disableSuffix(); }

namespace joblang {

// The numbers here must match those that the parsers pass to the constructors and that toString
// tests. The two groups are separate: a class entry serves type codes, a parser entry serves
// keywords.
void registerFlowCommands()
{
    for (int id : {9, 10, 11, 12}) registerCommandClass(id, construct<IFCommand>);
    registerCommandClass(13, construct<WHILECommand>);
    registerCommandClass(14, construct<WHILECommand>);
    registerCommandClass(15, construct<CallCommand>);
    registerCommandClass(31, constructMark);
    registerCommandClass(50, construct<JUMPCommand>);
    registerCommandClass(51, construct<JUMPCommand>);
    registerCommandClass(85, construct<UNTILCommand>);
    registerCommandClass(86, construct<UNTILCommand>);
    for (int id : {88, 89, 112}) registerCommandClass(id, construct<PTHREADCommand>);

    for (int k : {KW_IF, KW_ELSEIF, KW_ELSE, KW_ENDIF}) registerStatementParser(k, parseIf);
    registerStatementParser(KW_WHILE, parseWhile);
    registerStatementParser(KW_ENDWHILE, parseWhile);
    registerStatementParser(KW_UNTIL, parseUntil);
    registerStatementParser(KW_ENDUNTIL, parseUntil);
    registerStatementParser(KW_LABEL, parseJump);
    registerStatementParser(KW_JUMP, parseJump);
    registerStatementParser(KW_CALL, parseCall);
    registerStatementParser(KW_PTHREAD_START, parsePthread);
    registerStatementParser(KW_PTHREAD_END, parsePthread);
    registerStatementParser(KW_NOP, parseMark);
    registerStatementParser(KW_END, parseMark);
}

}  // namespace joblang
