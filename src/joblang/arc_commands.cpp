/*
 * Turns the arc-welding lines of a job into command objects and back, both as job text and as
 * JSON. registerArcCommands ties it together: it enters the parsers under their keywords and the
 * classes under their type ids. A parser starts with its keyword as the current token, picks the
 * type id from it and fills just the fields that line has. toString then works backwards from the
 * stored fields, so the order of clauses in a parser and in the matching toString has to stay the
 * same, or a written line no longer reads back.
 */
#include "joblang/arc_commands.h"

#include <json/json.h>

#include <cmath>
#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

// One set of ids serves the parsers, the type tests in toString and the registration at the end,
// so a new line needs its id in each of these places.
constexpr int ARC_ON = 23;
constexpr int ARC_OFF = 24;
constexpr int ARC_SET = 25;
constexpr int ARC_WVON = 26;
constexpr int ARC_WVOFF = 27;
constexpr int ARC_FEEDWIRE = 68;
constexpr int ARC_TIGON = 65;
constexpr int ARC_TIGOFF = 66;
constexpr int ARC_BUILTIN = 168;

// "#" and an integer, the blank between them optional.
int hashNumber(JobParser& p)
{
    p.expect(TOK_HASH);
    return p.integer();
}

std::unique_ptr<Command> parseArc(JobParser& p)
{
    // Taken before advance(), because kind() tells of the current token; afterwards that is
    // already the "#", the voltage keyword or whatever follows.
    const int keyword = p.kind();
    p.advance();
    switch (keyword) {
    case KW_ARCON:
    case KW_WVON: {
        // Both lines have the same shape and differ in the type id alone: "ARCON #3" becomes type
        // 23 and "WVON #3" type 26, each with arcParameterId 3.
        auto cmd = std::make_unique<ARCCommand>(keyword == KW_ARCON ? ARC_ON : ARC_WVON);
        cmd->arcParameterId = hashNumber(p);
        return cmd;
    }
    case KW_ARCOFF: return std::make_unique<ARCCommand>(ARC_OFF);
    case KW_WVOFF: return std::make_unique<ARCCommand>(ARC_WVOFF);
    case KW_ARCSET: {
        auto cmd = std::make_unique<ARCCommand>(ARC_SET);
        p.expect(KW_ARC_V);
        cmd->voltage = p.number();
        p.expect(KW_ARC_A);
        cmd->current = p.number();
        return cmd;
    }
    // Only KW_FEEDWIRE gets here, since parseArc is registered for six keywords and the other five
    // have a case. A further keyword registered without its own case would be read as FEEDWIRE.
    default: {
        auto cmd = std::make_unique<ARCCommand>(ARC_FEEDWIRE);
        cmd->feedtime = p.clause(KW_T);
        return cmd;
    }
    }
}

std::unique_ptr<Command> parseArcBuiltin(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<ARCBUILTINCommand>(ARC_BUILTIN);
    cmd->ID = joblang::truncToInt(p.clause(KW_ID));
    // Numbers beyond the fifth are still read, so that they don't remain in front of the parser as
    // unread tokens, but they are dropped: of seven values on the line, Value gets the first five.
    while (p.at(TOK_INTEGER) || p.at(TOK_REAL)) {
        const double v = p.number();
        if (cmd->Value.size() < ARCBUILTINCommand::LINE_VALUES) cmd->Value.push_back(v);
    }
    return cmd;
}

std::unique_ptr<Command> parseTig(JobParser& p)
{
    const bool on = p.at(KW_TIGWELDON);
    p.advance();
    auto cmd = std::make_unique<TIGWeldCommand>(on ? ARC_TIGON : ARC_TIGOFF);
    // TIGWELDOFF has no clauses; it keeps typeOFTIG 0 and zero times.
    if (!on) return cmd;
    // typeOFTIG records which of the two clauses was given, because a value of 0.0 alone could not
    // tell an absent clause from a zero one. "L2" follows in both forms.
    if (p.at(KW_T)) {
        cmd->typeOFTIG = 1;
        cmd->timeOFTIG = p.clause(KW_T);
    } else {
        cmd->typeOFTIG = 2;
        cmd->l1 = p.clause(KW_L1);
    }
    cmd->l2 = p.clause(KW_L2);
    return cmd;
}

}  // namespace

ARCCommand::ARCCommand(int t) : Command(t) {}
ARCCommand::~ARCCommand() = default;

std::string ARCCommand::toString() const
{
    std::string out;
    switch (type) {
    case ARC_ON:
        out = "ARCON #";
        joblang::appendJobInt(out, arcParameterId);
        break;
    case ARC_OFF: out = "ARCOFF "; break;
    case ARC_SET:
        out = "ARCSET V= ";
        joblang::appendJobNumber(out, voltage);
        out += " A= ";
        joblang::appendJobNumber(out, current);
        break;
    case ARC_WVON:
        out = "WVON #";
        joblang::appendJobInt(out, arcParameterId);
        break;
    case ARC_WVOFF: out = "WVOFF "; break;
    // FEEDWIRE, the one id registered for this class that has no case above.
    default:
        out = "FEEDWIRE T = ";
        joblang::appendJobNumber(out, feedtime);
        break;
    }
    return out + disableSuffix();
}

// The four fields are written whatever the type, so fromJson can read them without looking at
// which line it is; those the line doesn't use are just carried along.
Json::Value ARCCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["voltage"] = voltage;
    json["current"] = current;
    json["arcParameterId"] = arcParameterId;
    json["feedtime"] = feedtime;
    return json;
}

bool ARCCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    // The fields are overwritten before the kinds are checked, so after a false return the command
    // no longer holds its former values.
    Command::fromJson(json, program);
    voltage = jsonDouble(json, "voltage");
    current = jsonDouble(json, "current");
    arcParameterId = jsonInt(json, "arcParameterId");
    feedtime = jsonDouble(json, "feedtime");
    return jsonKindsMatch(json, {}, {"voltage", "current", "arcParameterId", "feedtime", "logout"});
}

ARCBUILTINCommand::ARCBUILTINCommand(int t) : Command(t) {}
ARCBUILTINCommand::~ARCBUILTINCommand() = default;

namespace {

// Writes at most count values, and fewer when the list is shorter. With seven values toString
// passes 7 and shows them all, while keptLine passes 5 and stops after the fifth; with three
// values both give the same line.
std::string builtinLine(int id, const std::vector<double>& values, size_t count, const std::string& suffix)
{
    std::string out = "ARCBUILTIN ID = ";
    joblang::appendJobInt(out, id);
    for (size_t i = 0; i < values.size() && i < count; ++i) {
        out += " ";
        joblang::appendJobNumber(out, values[i]);
    }
    return out + suffix;
}

}  // namespace

std::string ARCBUILTINCommand::toString() const { return builtinLine(ID, Value, Value.size(), disableSuffix()); }

std::string ARCBUILTINCommand::keptLine() const { return builtinLine(ID, Value, LINE_VALUES, disableSuffix()); }

Json::Value ARCBUILTINCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ID"] = ID;
    // An empty list is left out, which fromJson accepts: a missing or null "Value" gives an empty
    // list there.
    if (!Value.empty()) {
        Json::Value list(Json::arrayValue);
        for (double v : Value) list.append(v);
        json["Value"] = list;
    }
    return json;
}

bool ARCBUILTINCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    ID = jsonInt(json, "ID");
    // Cleared first, so that reading into a command already in use replaces its values instead of
    // adding to them.
    Value.clear();
    const Json::Value* list = jsonMember(json, "Value");
    if (list != nullptr && !list->isNull()) {
        if (!list->isArray()) return false;
        for (const Json::Value& v : *list) {
            // The first element that is no finite number ends the reading, with those ahead of it
            // already stored: [1.5, "x", 2] returns false and leaves Value with 1.5. The list
            // isn't cut to five here, unlike in the parser.
            if (!v.isNumeric() || !std::isfinite(v.asDouble())) return false;
            Value.push_back(v.asDouble());
        }
    }
    return jsonKindsMatch(json, {}, {"ID", "logout"});
}

TIGWeldCommand::TIGWeldCommand(int t) : Command(t) {}
TIGWeldCommand::~TIGWeldCommand() = default;

std::string TIGWeldCommand::toString() const
{
    std::string out;
    if (type == ARC_TIGOFF) {
        out = "TIGWELDOFF";
    } else {
        // The same choice as in parseTig, so a line read with "T" is written with "T"; any
        // typeOFTIG other than 1 is written in the "L1" form.
        if (typeOFTIG == 1) {
            out = "TIGWELDON T = ";
            joblang::appendJobNumber(out, timeOFTIG);
        } else {
            out = "TIGWELDON L1 = ";
            joblang::appendJobNumber(out, l1);
        }
        out += " L2 = ";
        joblang::appendJobNumber(out, l2);
    }
    return out + disableSuffix();
}

Json::Value TIGWeldCommand::toJson() const
{
    Json::Value json = Command::toJson();
    // Only the time that typeOFTIG selects is written. With 0, as TIGWELDOFF has it, neither the
    // selector nor a time appears, just l2.
    if (typeOFTIG == 1) {
        json["typeOFTIG"] = 1;
        json["timeOFTIG"] = timeOFTIG;
    } else if (typeOFTIG == 2) {
        json["typeOFTIG"] = 2;
        json["l1"] = l1;
    }
    json["l2"] = l2;
    return json;
}

bool TIGWeldCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    typeOFTIG = jsonInt(json, "typeOFTIG");
    // The time not selected is set to zero even if the JSON has it, so a value from an earlier use
    // of the object can't linger. typeOFTIG must therefore be read first.
    timeOFTIG = typeOFTIG == 1 ? jsonDouble(json, "timeOFTIG") : 0.0;
    l1 = typeOFTIG == 2 ? jsonDouble(json, "l1") : 0.0;
    l2 = jsonDouble(json, "l2");
    return jsonKindsMatch(json, {}, {"typeOFTIG", "timeOFTIG", "l1", "l2", "logout"});
}

namespace joblang {

void registerArcCommands()
{
    // Six ids share one class, which tells its lines apart by the type it was constructed with.
    for (int id : {ARC_ON, ARC_OFF, ARC_SET, ARC_WVON, ARC_WVOFF, ARC_FEEDWIRE})
        registerCommandClass(id, construct<ARCCommand>);
    registerCommandClass(ARC_BUILTIN, construct<ARCBUILTINCommand>);
    registerCommandClass(ARC_TIGON, construct<TIGWeldCommand>);
    registerCommandClass(ARC_TIGOFF, construct<TIGWeldCommand>);
    for (int k : {KW_ARCON, KW_ARCOFF, KW_ARCSET, KW_WVON, KW_WVOFF, KW_FEEDWIRE}) registerStatementParser(k, parseArc);
    registerStatementParser(KW_ARCBUILTIN, parseArcBuiltin);
    registerStatementParser(KW_TIGWELDON, parseTig);
    registerStatementParser(KW_TIGWELDOFF, parseTig);
}

}  // namespace joblang
