/*
 * Converts the job lines about tool and user frames, the sync group and the TOFFSETON offsets
 * between text, command objects and JSON. Where a line accepts either a number or a variable, the
 * parser stores a kind code next to the value. For frame switching and frame setting, toString
 * uses that code to choose between the variable name and the constant. Offset commands keep their
 * values as text, with the kinds in a parallel array. registerFrameCommands makes the classes
 * known by type code and the parsers by keyword.
 */
#include "joblang/frame_commands.h"

#include <json/json.h>

#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"
#include "joblang/position_commands.h"

using namespace instrjson;

namespace {

constexpr int TYPE_SWITCHTOOL = 47;
constexpr int TYPE_SWITCHUSER = 48;
constexpr int TYPE_USERCOORD_TRANS = 115;
constexpr int TYPE_USERFRAME_SET = 95;
constexpr int TYPE_TOFFSETON = 139;

// No length check is needed: compare clips the range to the string, so a name shorter than the
// prefix simply differs. I001 tested against GI gives false.
bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

std::unique_ptr<Command> parseSwitch(JobParser& p)
{
    const bool tool = p.at(KW_SWITCHTOOL);
    p.advance();
    auto cmd = std::make_unique<COORDCommand>(tool ? TYPE_SWITCHTOOL : TYPE_SWITCHUSER);
    // Repeats what the type code says, 0 for tool and 1 for user. It goes into the JSON, while
    // toString looks at the type alone.
    cmd->coordType = tool ? 0 : 1;
    p.expect(KW_LPAREN);
    // varType 0 means that coordNum counts, so a variable must set another code: I001 gives 1,
    // GI001 gives 2, and D001 is a syntax error.
    if (p.at(TOK_VARNAME)) {
        const std::string name = p.tokenText();
        // Only an integer variable holds a frame number; any other would be written as a number.
        if (startsWith(name, "I"))
            cmd->varType = 1;
        else if (startsWith(name, "GI"))
            cmd->varType = 2;
        else
            p.syntaxError();
        cmd->valueName = name;
        p.advance();
    } else {
        cmd->coordNum = p.integer();
    }
    p.expect(KW_RPAREN);
    return cmd;
}

int parenthesised(JobParser& p)
{
    p.expect(KW_LPAREN);
    const int v = p.integer();
    p.expect(KW_RPAREN);
    return v;
}

std::unique_ptr<Command> parseUserCoordTrans(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<COORDCommand>(TYPE_USERCOORD_TRANS);
    // Separate statements fix the reading order, which would be unspecified if the calls were
    // arguments of one function. USERCOORD_TRANS (1) (2) (3) gives CoordA 1, CoordB 2 and CoordC
    // 3.
    cmd->CoordA = parenthesised(p);
    cmd->CoordB = parenthesised(p);
    cmd->CoordC = parenthesised(p);
    return cmd;
}

std::unique_ptr<Command> parseSwitchSync(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<SWITCHSYNCCommand>();
    cmd->syncgroup = p.integer();
    return cmd;
}

// These codes are not those of parseSwitch: a GI name is 3 here and 2 there, so varType cannot be
// compared between the two classes. Other names give 0, which in a FrameSetCommand stands for a
// constant.
int frameValueKind(const std::string& name)
{
    if (startsWith(name, "GI")) return 3;
    if (startsWith(name, "GD")) return 4;
    if (startsWith(name, "I")) return 1;
    if (startsWith(name, "D")) return 2;
    return 0;
}

std::unique_ptr<Command> parseFrameSet(JobParser& p)
{
    const bool user = p.at(KW_USERFRAME_SET);
    p.advance();
    // Held as the base type, so the rest of the parsing is shared by both keywords.
    std::unique_ptr<FrameSetCommand> cmd;
    if (user)
        cmd = std::make_unique<UserCommand>();
    else
        cmd = std::make_unique<ToolCommand>();
    cmd->ID = joblang::truncToInt(p.clause(KW_ID));
    // The component must belong to the keyword's own kind of frame: a tool component after
    // USERFRAME_SET is refused.
    if (!p.at(user ? TOK_UCOMP : TOK_TCOMP)) p.syntaxError();
    cmd->coord = p.tokenText();
    p.advance();
    if (p.at(TOK_VARNAME)) {
        cmd->m_varName = p.tokenText();
        cmd->varType = frameValueKind(cmd->m_varName);
        // A boolean variable holds no frame value (and would be written as the empty constant).
        if (cmd->varType == 0) p.syntaxError();
        p.advance();
    } else {
        // The token kind has to be noted before number() consumes the token. Testing it inside the
        // call below would not do, as the order in which arguments are evaluated is not fixed.
        const bool isInt = p.at(TOK_INTEGER);
        cmd->m_newValue = joblang::operandConstantText(isInt, p.number());
    }
    return cmd;
}

// Both keywords run through the same loop, which takes frame names and values in whatever order
// until another token comes. A second frame name replaces the first.
std::unique_ptr<Command> parseToffset(JobParser& p)
{
    auto cmd = std::make_unique<TOFFSETCommand>(p.at(KW_TOFFSETON) ? TYPE_TOFFSETON : 140);
    p.advance();
    for (;;) {
        if (p.at(TOK_FRAME)) {
            cmd->coord = p.tokenText();
            p.advance();
        } else if (p.at(TOK_VARNAME) || p.at(TOK_INTEGER) || p.at(TOK_REAL)) {
            std::string value;
            int datatype = 0;
            if (p.at(TOK_VARNAME)) {
                value = p.tokenText();
                datatype = 1;
                p.advance();
            } else {
                const bool isInt = p.at(TOK_INTEGER);
                value = joblang::operandConstantText(isInt, p.number());
            }
            // The bound keeps both arrays from being overrun; values beyond kValues are consumed
            // but not stored. With D001 as the second value, calData[1] becomes D001, datatype[1]
            // becomes 1 and valueCount becomes 2.
            if (cmd->valueCount < TOFFSETCommand::kValues) {
                cmd->calData[cmd->valueCount] = value;
                cmd->datatype[cmd->valueCount] = datatype;
                ++cmd->valueCount;
            }
        } else {
            break;
        }
    }
    return cmd;
}

}  // namespace

// toJson writes all the fields whatever the type, so those that a line does not use need defined
// values as well.
COORDCommand::COORDCommand(int t)
    : Command(t), coordNum(0), coordType(0), varType(0), valueName("I001"), CoordA(1), CoordB(1), CoordC(1)
{}
COORDCommand::~COORDCommand() = default;

std::string COORDCommand::toString() const
{
    std::string out;
    if (type == TYPE_USERCOORD_TRANS) {
        out = "USERCOORD_TRANS (";
        joblang::appendJobInt(out, CoordA);
        out += ") (";
        joblang::appendJobInt(out, CoordB);
        out += ") (";
        joblang::appendJobInt(out, CoordC);
        out += ")";
    } else {
        // A type that is neither USERCOORD_TRANS nor SWITCHTOOL is written as SWITCHUSER. For type
        // 47, varType 2 with valueName GI002 gives SWITCHTOOL (GI002), and varType 0 with coordNum
        // 3 gives SWITCHTOOL (3).
        out = type == TYPE_SWITCHTOOL ? "SWITCHTOOL (" : "SWITCHUSER (";
        if (varType != 0)
            out += valueName;
        else
            joblang::appendJobInt(out, coordNum);
        out += ")";
    }
    return out + disableSuffix();
}

Json::Value COORDCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["coordNum"] = coordNum;
    json["coordType"] = coordType;
    json["CoordA"] = CoordA;
    json["CoordB"] = CoordB;
    json["CoordC"] = CoordC;
    json["varType"] = varType;
    json["valueName"] = valueName;
    return json;
}

// The members are read for all three types alike and overwritten before the kinds are checked, so
// a false result does not mean that the command kept its old values.
bool COORDCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    coordNum = jsonInt(json, "coordNum");
    coordType = jsonInt(json, "coordType");
    CoordA = jsonInt(json, "CoordA");
    CoordB = jsonInt(json, "CoordB");
    CoordC = jsonInt(json, "CoordC");
    varType = jsonInt(json, "varType");
    valueName = jsonString(json, "valueName");
    return jsonKindsMatch(json, {"valueName"},
                          {"coordNum", "coordType", "CoordA", "CoordB", "CoordC", "varType", "logout"});
}

SWITCHSYNCCommand::SWITCHSYNCCommand(int t) : Command(t), syncgroup(0) {}
SWITCHSYNCCommand::~SWITCHSYNCCommand() = default;

std::string SWITCHSYNCCommand::toString() const
{
    std::string out = "SWITCHSYNC ";
    joblang::appendJobInt(out, syncgroup);
    return out + disableSuffix();
}

Json::Value SWITCHSYNCCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["syncgroup"] = syncgroup;
    return json;
}

bool SWITCHSYNCCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    syncgroup = jsonInt(json, "syncgroup");
    return jsonKindsMatch(json, {}, {"syncgroup", "logout"});
}

FrameSetCommand::FrameSetCommand(int t) : Command(t), ID(1), varType(0), m_varName(" ") {}
FrameSetCommand::~FrameSetCommand() = default;

std::string FrameSetCommand::toString() const
{
    std::string out = type == TYPE_USERFRAME_SET ? "USERFRAME_SET ID = " : "TOOLFRAME_SET ID = ";
    joblang::appendJobInt(out, ID);
    out += " " + coord + " ";
    // varType alone decides: 4 with m_varName GD001 ends the line in GD001, while 0 ends it in the
    // text of m_newValue.
    out += varType != 0 ? m_varName : m_newValue;
    return out + disableSuffix();
}

Json::Value FrameSetCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ID"] = ID;
    json["varType"] = varType;
    json["coord"] = coord;
    json["m_varName"] = m_varName;
    json["m_newValue"] = m_newValue;
    return json;
}

bool FrameSetCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    ID = jsonInt(json, "ID");
    varType = jsonInt(json, "varType");
    coord = jsonString(json, "coord");
    // Name and constant are both read whatever varType says, so the one not in force also survives
    // a trip through JSON.
    m_varName = jsonString(json, "m_varName");
    m_newValue = jsonString(json, "m_newValue");
    return jsonKindsMatch(json, {"coord", "m_varName", "m_newValue"}, {"ID", "varType", "logout"});
}

TOFFSETCommand::TOFFSETCommand(int t) : Command(t), coord("RF"), datatype{}, valueCount(0)
{
    // The zeros reach the output: a value that the parsed line left out is written as 0.
    for (auto& d : calData) d = "0";
}
TOFFSETCommand::~TOFFSETCommand() = default;

std::string TOFFSETCommand::toString() const
{
    // The closing line has no arguments, so whatever coord and the values hold is left out.
    if (type != TYPE_TOFFSETON) return "TOFFSETOFF" + disableSuffix();
    std::string out = "TOFFSETON " + coord;
    // Walks the whole array and not just valueCount entries, so a line read with two values is
    // written with the remaining places filled by 0.
    for (const auto& d : calData) out += " " + d;
    return out + disableSuffix();
}

Json::Value TOFFSETCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["coord"] = coord;
    Json::Value values(Json::arrayValue);
    Json::Value types(Json::arrayValue);
    // Both arrays are filled in step, so an entry of datatype tells the kind of the calData entry
    // at the same index: 0 for a constant, 1 for a variable.
    for (int i = 0; i < kValues; ++i) {
        values.append(calData[i]);
        types.append(datatype[i]);
    }
    json["calData"] = values;
    json["datatype"] = types;
    return json;
}

bool TOFFSETCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    coord = jsonString(json, "coord");
    // valueCount is just the write position of parseToffset. JSON does not carry it, and toString
    // and toJson do without it.
    valueCount = 0;
    // The && stops at the first failure: if calData is refused, datatype is not read and keeps its
    // former contents.
    const bool arrays =
        jsonTextArray(json, "calData", calData, kValues) && jsonIntArray(json, "datatype", datatype, kValues);
    return arrays && jsonKindsMatch(json, {"coord"}, {"logout"});
}

namespace joblang {

// Frame setting has one parser but a class for each code, because parseFrameSet picks UserCommand
// or ToolCommand by keyword. The codes of COORDCommand and of TOFFSETCommand each share a single
// class.
void registerFrameCommands()
{
    for (int id : {TYPE_SWITCHTOOL, TYPE_SWITCHUSER, TYPE_USERCOORD_TRANS})
        registerCommandClass(id, construct<COORDCommand>);
    registerCommandClass(49, construct<SWITCHSYNCCommand>);
    registerCommandClass(TYPE_USERFRAME_SET, construct<UserCommand>);
    registerCommandClass(96, construct<ToolCommand>);
    for (int id : {TYPE_TOFFSETON, 140}) registerCommandClass(id, construct<TOFFSETCommand>);

    for (int k : {KW_SWITCHTOOL, KW_SWITCHUSER}) registerStatementParser(k, parseSwitch);
    registerStatementParser(KW_USERCOORD_TRANS, parseUserCoordTrans);
    registerStatementParser(KW_SWITCHSYNC, parseSwitchSync);
    for (int k : {KW_USERFRAME_SET, KW_TOOLFRAME_SET}) registerStatementParser(k, parseFrameSet);
    for (int k : {KW_TOFFSETON, KW_TOFFSETOFF}) registerStatementParser(k, parseToffset);
}

}  // namespace joblang
