/*
 * Converts two families of sensor lines between text, command and JSON: types 149 to 155 as
 * SEARCHCommand and types 132 to 137 as SeamFindCommand. For each family a parser maps the keyword
 * to a type and reads that type's operands, and toString writes them back in the same order.
 * SEARCH_CALC is the involved case: its point list is matched against kCalcLists when read, while
 * searchCalcLayout chooses from PART and TYPE which slots are written. A command that cannot be
 * written as a readable line gives the unknown-command marker instead. registerSearchCommands
 * connects types and keywords to these classes and parsers.
 */
#include "joblang/search_commands.h"

#include <json/json.h>

#include <vector>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_position.h"
#include "joblang/json_read.h"
#include "joblang/program_job.h"
#include "joblang/robot_pos.h"

using namespace instrjson;

namespace {

// Each family must stay contiguous and in this order, because registration loops from its first
// number to its last.
constexpr int TYPE_SEARCH_START = 149;
constexpr int TYPE_SEARCH_STATIC = 150;
constexpr int TYPE_SEARCH_DYNAMIC = 151;
constexpr int TYPE_SEARCH_CALC = 152;
constexpr int TYPE_SEARCH_END = 153;
constexpr int TYPE_SEARCH_OFFSET = 154;
constexpr int TYPE_SEARCH_OFFSETEND = 155;
constexpr int TYPE_FIND_INITIALIZE = 132;
constexpr int TYPE_FIND_MEASURE = 133;
constexpr int TYPE_FIND_CORR = 134;
constexpr int TYPE_FIND_CANCELCORR = 135;
constexpr int TYPE_FIND_CALBR = 136;
constexpr int TYPE_FIND_OFF = 137;

// Returned alone, without the disable suffix and without any part of the line built so far.
constexpr const char* kUnknownLine = "#UNKNOWN COMMAND!!";

// Slots of a SEARCH_CALC layout (see searchCalcLayout).
constexpr char SLOT_OUT = '7';
// Slots 8 and 9 are plain numbers and not position keys, so searchPointSlot has no field for them
// and callers must handle them first.
constexpr char SLOT_LENGTH = '8';
constexpr char SLOT_COORD = '9';

// Gives the address of the key field behind a slot, so that one function serves both reading and
// writing. The result is null for 8, 9 and any unknown character.
int* searchPointSlot(SEARCHCommand& c, char slot)
{
    switch (slot) {
    case '1': return &c.position1Id;
    case '2': return &c.position2Id;
    case '3': return &c.position3Id;
    case '4': return &c.position4Id;
    case '5': return &c.position5Id;
    case '6': return &c.position6Id;
    case SLOT_OUT: return &c.positionOutId;
    default: return nullptr;
    }
}

int searchPointValue(const SEARCHCommand& c, char slot)
{
    // The const_cast only reuses the lookup above; the field is read and not changed. The slot
    // must be one of 1 to 7, since the pointer is not tested.
    return *searchPointSlot(const_cast<SEARCHCommand&>(c), slot);
}

// The lists accepted after a SEARCH_CALC head: 'p' a position, 'i' an integer, 'n' any number,
// with the slots they fill.
struct CalcList {
    // items and slots run in parallel and must have equal length: character i of items says what
    // is expected, character i of slots says where it goes.
    const char* items;
    const char* slots;
};
// No sequence of items fits two of these lists, so their order does not matter. The slot strings
// are the same eight that searchCalcLayout can return; a new layout needs an entry in both places.
constexpr CalcList kCalcLists[] = {
    {"pp", "17"},       {"ppp", "127"},     {"pppi", "1239"},       {"pppp", "1237"},
    {"ppppi", "12349"}, {"ppppp", "12347"}, {"ppppppi", "1234569"}, {"ppnp", "1287"},
};

// One operand as read: key is meaningful for 'p', value for 'i' and 'r'.
struct CalcItem {
    char kind;  // 'p', 'i' or 'r'
    uint32_t key;
    double value;
};

// An integer may stand where any number is wanted, but a real does not fit where an integer is
// wanted, and neither fits a position.
bool calcItemFits(char want, char have)
{
    if (want == 'p') return have == 'p';
    if (want == 'i') return have == 'i';
    return have == 'i' || have == 'r';
}

// Collects the operands first and assigns them afterwards, because their meaning depends on the
// whole list. P001 P002 5 P003 has the kinds p, p, i, p, which fits "ppnp" with slots "1287": the
// first two fill slots 1 and 2, 5 becomes length and P003 the output position. artifactType and
// calculType must be set before the call, as the closing check reads them.
void parseCalcPoints(JobParser& p, SEARCHCommand& cmd)
{
    std::vector<CalcItem> items;
    // Ends at the first token that is neither a position nor a number, and leaves that token for
    // the caller.
    for (;;) {
        if (p.at(TOK_POSLETTER)) {
            items.push_back({'p', p.positionRef(), 0});
        } else if (p.at(TOK_INTEGER)) {
            items.push_back({'i', 0, static_cast<double>(p.integer())});
        } else if (p.at(TOK_REAL)) {
            items.push_back({'r', 0, p.number()});
        } else {
            break;
        }
    }
    const CalcList* match = nullptr;
    for (const CalcList& list : kCalcLists) {
        const std::string want = list.items;
        if (want.size() != items.size()) continue;
        bool fits = true;
        // The loop stops at the first item that does not fit; the lengths are already known to be
        // equal, so both indexes stay in range.
        for (size_t i = 0; i < items.size() && fits; ++i) fits = calcItemFits(want[i], items[i].kind);
        if (fits) {
            match = &list;
            break;
        }
    }
    // match is dereferenced right after this, so the code relies on syntaxError not returning.
    if (!match) p.syntaxError();
    for (size_t i = 0; i < items.size(); ++i) {
        const char slot = match->slots[i];
        // The two number slots must be sorted out before the last branch, which writes through
        // searchPointSlot without a null test.
        if (slot == SLOT_LENGTH)
            cmd.length = items[i].value;
        else if (slot == SLOT_COORD)
            cmd.coordNum = static_cast<int>(items[i].value);
        else
            *searchPointSlot(cmd, slot) = static_cast<int>(items[i].key);
    }
    // The line must write back in the form its PART and TYPE choose, every point of it given.
    const std::string layout = joblang::searchCalcLayout(cmd.artifactType, cmd.calculType);
    // Refuses a PART other than 0 and 1, and for PART 0 a TYPE outside 0 to 9.
    if (layout.empty()) p.syntaxError();
    // Key 0 counts as a point not given. With PART 0 and TYPE 1 the layout is "127", so a list of
    // two positions, which fills slots 1 and 7, is refused if slot 2 is still 0. The number slots
    // are not tested.
    for (char slot : layout)
        if (slot != SLOT_LENGTH && slot != SLOT_COORD && searchPointValue(cmd, slot) == 0) p.syntaxError();
}

// The default stands for SEARCH_OFFSETEND, the only keyword registered for parseSearch that has no
// case.
int typeOfSearchKeyword(int kind)
{
    switch (kind) {
    case KW_SEARCH_START: return TYPE_SEARCH_START;
    case KW_SEARCH_STATIC: return TYPE_SEARCH_STATIC;
    case KW_SEARCH_DYNAMIC: return TYPE_SEARCH_DYNAMIC;
    case KW_SEARCH_CALC: return TYPE_SEARCH_CALC;
    case KW_SEARCH_END: return TYPE_SEARCH_END;
    case KW_SEARCH_OFFSET: return TYPE_SEARCH_OFFSET;
    default: return TYPE_SEARCH_OFFSETEND;
    }
}

// The keyword token is read before advance moves past it. Each case then takes its operands in a
// fixed order that toString has to repeat.
std::unique_ptr<Command> parseSearch(JobParser& p)
{
    const int type = typeOfSearchKeyword(p.tok().kind);
    p.advance();
    auto cmd = std::make_unique<SEARCHCommand>(type);
    switch (type) {
    case TYPE_SEARCH_START:
        cmd->ID = joblang::truncToInt(p.clause(KW_ID));
        cmd->senseType = joblang::truncToInt(p.clause(KW_TYPE));
        break;
    case TYPE_SEARCH_STATIC:
        cmd->ID = joblang::truncToInt(p.clause(KW_ID));
        cmd->tableID = p.integer();
        cmd->positionOutId = static_cast<int>(p.positionRef());
        // The delay may be left out, in which case the field keeps its initial value; toString
        // writes a delay in either case, so a short line comes back longer.
        if (p.at(TOK_INTEGER) || p.at(TOK_REAL)) cmd->delay = p.number();
        break;
    case TYPE_SEARCH_DYNAMIC: {
        const uint32_t key = p.positionRef();
        cmd->position1Id = static_cast<int>(key);
        // This is the one search line that also attaches the program's position record; the others
        // keep keys alone.
        cmd->referPosition(p.lookupPosition(key));
        cmd->ID = joblang::truncToInt(p.clause(KW_ID));
        // The token after the ID clause tells the two forms apart: TYPE at once means the move
        // form with speed values, anything else is read as the table number of the form with an
        // output position.
        if (p.at(KW_TYPE)) {
            cmd->pointEffet = joblang::truncToInt(p.clause(KW_TYPE));
            // Only a move line of TYPE 0 writes back in this form.
            if (cmd->pointEffet != 0) p.syntaxError();
            // V and VJ are both accepted and the choice is not stored, so a VJ line is written
            // back with V.
            if (!p.at(KW_V) && !p.at(KW_VJ)) p.syntaxError();
            p.advance();
            p.expect(KW_EQ);
            cmd->velocity = p.number();
            cmd->pl = joblang::truncToInt(p.clause(KW_PL));
            cmd->acc = p.clause(KW_ACC);
        } else {
            cmd->tableID = p.integer();
            cmd->pointEffet = joblang::truncToInt(p.clause(KW_TYPE));
            // The table form writes back only with TYPE 1, because toString picks the form from
            // pointEffet alone.
            if (cmd->pointEffet != 1) p.syntaxError();
            cmd->positionOutId = static_cast<int>(p.positionRef());
            cmd->delay = p.number();
        }
        break;
    }
    case TYPE_SEARCH_CALC:
        p.expect(KW_PART);
        p.expect(KW_EQ);
        cmd->artifactType = p.integer();
        cmd->calculType = joblang::truncToInt(p.clause(KW_TYPE));
        // Comes after PART and TYPE are stored, since the list is checked against the layout they
        // select.
        parseCalcPoints(p, *cmd);
        break;
    case TYPE_SEARCH_END: cmd->ID = joblang::truncToInt(p.clause(KW_ID)); break;
    case TYPE_SEARCH_OFFSET: cmd->position1Id = static_cast<int>(p.positionRef()); break;
    // SEARCH_OFFSETEND has no operands.
    default: break;
    }
    return cmd;
}

// The key is kept in an int but is split into letter and number as unsigned, so the cast comes
// first.
void appendSearchPosition(std::string& out, int key)
{
    const auto k = static_cast<uint32_t>(key);
    joblang::appendPositionKey(out, joblang::positionKeyLetter(k), joblang::positionKeyNumber(k));
}

// A position of a written line must be one that reads back.
bool searchKeyWritable(int key) { return key != 0 && joblang::positionKeyLetter(static_cast<uint32_t>(key)) != 0; }

// "KW = " integer of a self-correcting sensor line.
int seamFindClause(JobParser& p, int keyword)
{
    // The keyword, the equals sign and an integer must follow in this order; the value is taken by
    // integer(), with no truncation step as for the ID clause.
    p.expect(keyword);
    p.expect(KW_EQ);
    return p.integer();
}

// The default stands for SEARCH_OFF, the one registered keyword of this family without a case.
int typeOfSeamFindKeyword(int kind)
{
    switch (kind) {
    case KW_SEARCH_INITIALIZE: return TYPE_FIND_INITIALIZE;
    case KW_SEARCH_MEASURE: return TYPE_FIND_MEASURE;
    case KW_SEARCH_CORR: return TYPE_FIND_CORR;
    case KW_SEARCH_CANCELCORR: return TYPE_FIND_CANCELCORR;
    case KW_SEARCH_CALBR: return TYPE_FIND_CALBR;
    default: return TYPE_FIND_OFF;
    }
}

// All six lines begin with an ID clause, which is therefore read once before the switch. The
// clauses after it are neither optional nor free in order, so each case must list them just as
// toString writes them.
std::unique_ptr<Command> parseSeamFind(JobParser& p)
{
    const int type = typeOfSeamFindKeyword(p.tok().kind);
    p.advance();
    auto cmd = std::make_unique<SeamFindCommand>(type);
    cmd->m_searchNetID = joblang::truncToInt(p.clause(KW_ID));
    switch (type) {
    case TYPE_FIND_INITIALIZE:
        cmd->m_searchProID = seamFindClause(p, KW_PRO);
        cmd->m_searchCorrect = seamFindClause(p, KW_CORR);
        break;
    case TYPE_FIND_MEASURE:
        // SEARCH_MEASURE keeps its single POINT in the field that SEARCH_CORR uses for POINTA, so
        // the type is needed to tell which clause the value belongs to.
        cmd->m_searchFeaturePA = seamFindClause(p, KW_POINT);
        cmd->m_searchWorkPieNum = seamFindClause(p, KW_PART);
        cmd->m_searchtaskNum = seamFindClause(p, KW_TASK);
        break;
    case TYPE_FIND_CORR:
        cmd->m_searchFeaturePA = seamFindClause(p, KW_POINTA);
        cmd->m_searchFeaturePB = seamFindClause(p, KW_POINTB);
        cmd->m_searchFeaturePC = seamFindClause(p, KW_POINTC);
        break;
    case TYPE_FIND_CANCELCORR: cmd->m_searchUserCoord = seamFindClause(p, KW_USER); break;
    case TYPE_FIND_CALBR:
        cmd->m_searchUserCoord = seamFindClause(p, KW_USER);
        cmd->m_searchWorkPieNum = seamFindClause(p, KW_PART);
        cmd->m_searchtaskNum = seamFindClause(p, KW_TASK);
        cmd->m_searchToolCoord = seamFindClause(p, KW_TOOL);
        break;
    // SEARCH_OFF ends after its ID.
    default: break;
    }
    return cmd;
}

// word brings its own spaces and equals sign, as in " PRO = ", so nothing is added between it and
// the value.
void appendFindClause(std::string& out, const char* word, int value)
{
    out += word;
    joblang::appendJobInt(out, value);
}

}  // namespace

namespace joblang {

// Gives the slots of a SEARCH_CALC line in writing order, or an empty string when PART and TYPE
// have no written form. Both the parser's final check and toString depend on it, which keeps
// accepted lines writable.
std::string searchCalcLayout(int artifactType, int calculType)
{
    // PART 1 has one layout for every TYPE, so calculType is not even range-checked here.
    if (artifactType == 1) return "1237";
    if (artifactType != 0) return "";
    // Indexed by calculType for PART 0. Some types share a layout: 1 and 7 both use "127", 2 and 5
    // both use "1239", so the layout alone does not identify the type.
    static const char* const kLayouts[] = {"17",   "127",   "1239", "1237",    "12347",
                                           "1239", "12349", "127",  "1234569", "1287"};
    // Must precede the lookup, because calculType can come unchecked from JSON.
    if (calculType < 0 || calculType > 9) return "";
    return kLayouts[calculType];
}

}  // namespace joblang

SEARCHCommand::SEARCHCommand(int t) : Command(t) {}
SEARCHCommand::~SEARCHCommand() = default;

// Frees an owned record before borrowing pos, so pos must not be that owned record. Null simply
// detaches the command from any record.
void SEARCHCommand::referPosition(RobotPos* pos)
{
    m_ownPos.reset();
    m_pos = pos;
}

// Takes ownership; m_pos then points into m_ownPos, so readers need not know which of the two
// cases applies.
void SEARCHCommand::ownPosition(std::unique_ptr<RobotPos> pos)
{
    m_ownPos = std::move(pos);
    m_pos = m_ownPos.get();
}

// Position keys are tested before they are written, because fromJson can store keys that have no
// readable form. An early return drops whatever is already in out.
std::string SEARCHCommand::toString() const
{
    std::string out;
    switch (type) {
    case TYPE_SEARCH_START:
        out = "SEARCH_START ID = ";
        joblang::appendJobInt(out, ID);
        out += " TYPE = ";
        joblang::appendJobInt(out, senseType);
        break;
    case TYPE_SEARCH_STATIC:
        if (!searchKeyWritable(positionOutId)) return kUnknownLine;
        out = "SEARCH_STATIC ID = ";
        joblang::appendJobInt(out, ID);
        out += " ";
        joblang::appendJobInt(out, tableID);
        out += " ";
        appendSearchPosition(out, positionOutId);
        out += " ";
        joblang::appendJobNumber(out, delay);
        break;
    case TYPE_SEARCH_DYNAMIC:
        if (!searchKeyWritable(position1Id)) return kUnknownLine;
        out = "SEARCH_DYNAMIC ";
        appendSearchPosition(out, position1Id);
        out += " ID = ";
        joblang::appendJobInt(out, ID);
        // pointEffet selects the form here just as TYPE does in the parser. A value other than 0
        // or 1, which JSON can bring, has no line.
        if (pointEffet == 0) {
            out += " TYPE = 0 V = ";
            joblang::appendJobNumber(out, velocity);
            out += " PL = ";
            joblang::appendJobInt(out, pl);
            out += " ACC = ";
            joblang::appendJobNumber(out, acc);
        } else if (pointEffet == 1) {
            if (!searchKeyWritable(positionOutId)) return kUnknownLine;
            out += " ";
            joblang::appendJobInt(out, tableID);
            out += " TYPE = 1 ";
            appendSearchPosition(out, positionOutId);
            out += " ";
            joblang::appendJobNumber(out, delay);
        } else {
            return kUnknownLine;
        }
        break;
    case TYPE_SEARCH_CALC: {
        const std::string layout = joblang::searchCalcLayout(artifactType, calculType);
        if (layout.empty()) return kUnknownLine;
        out = "SEARCH_CALC PART = ";
        joblang::appendJobInt(out, artifactType);
        out += " TYPE = ";
        joblang::appendJobInt(out, calculType);
        // Operands follow the layout character by character. PART 0 with TYPE 6 gives "12349":
        // four positions and then the coordinate number, which the parser matches again as
        // "ppppi".
        for (char slot : layout) {
            out += " ";
            if (slot == SLOT_LENGTH) {
                joblang::appendJobNumber(out, length);
            } else if (slot == SLOT_COORD) {
                joblang::appendJobInt(out, coordNum);
            } else {
                const int key = searchPointValue(*this, slot);
                // One unwritable key rejects the whole line, since leaving it out would shift the
                // operands after it.
                if (!searchKeyWritable(key)) return kUnknownLine;
                appendSearchPosition(out, key);
            }
        }
        break;
    }
    case TYPE_SEARCH_END:
        out = "SEARCH_END ID = ";
        joblang::appendJobInt(out, ID);
        break;
    case TYPE_SEARCH_OFFSET:
        if (!searchKeyWritable(position1Id)) return kUnknownLine;
        out = "SEARCH_OFFSET ";
        appendSearchPosition(out, position1Id);
        break;
    case TYPE_SEARCH_OFFSETEND: out = "SEARCH_OFFSETEND"; break;
    default: return kUnknownLine;
    }
    return out + disableSuffix();
}

// Writes the fields of all search types, whatever this command's own type is; the names must match
// those in fromJson.
Json::Value SEARCHCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["position1Id"] = position1Id;
    json["position2Id"] = position2Id;
    json["position3Id"] = position3Id;
    json["position4Id"] = position4Id;
    json["position5Id"] = position5Id;
    json["position6Id"] = position6Id;
    json["positionOutId"] = positionOutId;
    json["length"] = length;
    json["ID"] = ID;
    json["tableID"] = tableID;
    json["senseType"] = senseType;
    json["pointEffet"] = pointEffet;
    json["artifactType"] = artifactType;
    json["calculType"] = calculType;
    json["coordNum"] = coordNum;
    json["pl"] = pl;
    json["velocity"] = velocity;
    json["acc"] = acc;
    json["delay"] = delay;
    // The record is added only when one is attached, so a reader has to accept its absence.
    if (m_pos) json["RobotPos"] = m_pos->toJson();
    return json;
}

// Values are stored first and the kinds judged afterwards, so a false result does not mean an
// unchanged command.
bool SEARCHCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    position1Id = jsonInt(json, "position1Id");
    position2Id = jsonInt(json, "position2Id");
    position3Id = jsonInt(json, "position3Id");
    position4Id = jsonInt(json, "position4Id");
    position5Id = jsonInt(json, "position5Id");
    position6Id = jsonInt(json, "position6Id");
    positionOutId = jsonInt(json, "positionOutId");
    length = jsonDouble(json, "length");
    ID = jsonInt(json, "ID");
    tableID = jsonInt(json, "tableID");
    senseType = jsonInt(json, "senseType");
    pointEffet = jsonInt(json, "pointEffet");
    artifactType = jsonInt(json, "artifactType");
    calculType = jsonInt(json, "calculType");
    coordNum = jsonInt(json, "coordNum");
    pl = jsonInt(json, "pl");
    velocity = jsonDouble(json, "velocity");
    acc = jsonDouble(json, "acc");
    delay = jsonDouble(json, "delay");
    // Detaches the old record before the new JSON is looked at, so that it cannot outlive the key
    // it belonged to.
    referPosition(nullptr);
    const bool kinds =
        jsonKindsMatch(json, {}, {"position1Id", "position2Id",   "position3Id",  "position4Id", "position5Id",
                                  "position6Id", "positionOutId", "length",       "ID",          "tableID",
                                  "senseType",   "pointEffet",    "artifactType", "calculType",  "coordNum",
                                  "pl",          "velocity",      "acc",          "delay",       "logout"});
    const Json::Value* posJson = jsonMember(json, "RobotPos");
    // Only SEARCH_DYNAMIC takes a record from JSON; for the other types a RobotPos member is
    // ignored and the kind check alone decides.
    if (type != TYPE_SEARCH_DYNAMIC || !posJson) return kinds;
    auto pos = std::make_unique<RobotPos>();
    // A refused record fails the load before it is placed, so the command is left without one.
    if (!pos->fromJson(*posJson)) return false;
    // Hands the record over, with the noFile flag and the program deciding its place. This happens
    // even if kinds is false, and the result still reports the mismatch.
    joblang::placeJsonPosition(*this, std::move(pos), jsonBool(json, "noFile"), program);
    return kinds;
}

SeamFindCommand::SeamFindCommand(int t) : Command(t) {}
SeamFindCommand::~SeamFindCommand() = default;

// Two switches over the same type: the first writes the keyword and turns away unknown types, the
// second adds the clauses that follow the common ID. A new type needs a case in both, or it loses
// its clauses.
std::string SeamFindCommand::toString() const
{
    std::string out;
    switch (type) {
    case TYPE_FIND_INITIALIZE: out = "SEARCH_INITIALIZE"; break;
    case TYPE_FIND_MEASURE: out = "SEARCH_MEASURE"; break;
    case TYPE_FIND_CORR: out = "SEARCH_CORR"; break;
    case TYPE_FIND_CANCELCORR: out = "SEARCH_CANCELCORR"; break;
    case TYPE_FIND_CALBR: out = "SEARCH_CALBR"; break;
    case TYPE_FIND_OFF: out = "SEARCH_OFF"; break;
    default: return kUnknownLine;
    }
    appendFindClause(out, " ID = ", m_searchNetID);
    switch (type) {
    case TYPE_FIND_INITIALIZE:
        appendFindClause(out, " PRO = ", m_searchProID);
        appendFindClause(out, " CORR = ", m_searchCorrect);
        break;
    case TYPE_FIND_MEASURE:
        appendFindClause(out, " POINT = ", m_searchFeaturePA);
        appendFindClause(out, " PART = ", m_searchWorkPieNum);
        appendFindClause(out, " TASK = ", m_searchtaskNum);
        break;
    case TYPE_FIND_CORR:
        appendFindClause(out, " POINTA = ", m_searchFeaturePA);
        appendFindClause(out, " POINTB = ", m_searchFeaturePB);
        appendFindClause(out, " POINTC = ", m_searchFeaturePC);
        break;
    case TYPE_FIND_CANCELCORR: appendFindClause(out, " USER = ", m_searchUserCoord); break;
    case TYPE_FIND_CALBR:
        appendFindClause(out, " USER = ", m_searchUserCoord);
        appendFindClause(out, " PART = ", m_searchWorkPieNum);
        appendFindClause(out, " TASK = ", m_searchtaskNum);
        appendFindClause(out, " TOOL = ", m_searchToolCoord);
        break;
    // Reached by SEARCH_OFF alone, as unknown types have already returned.
    default: break;
    }
    return out + disableSuffix();
}

// The member names, prefix included, serve as JSON keys, so renaming one here without fromJson
// breaks reading.
Json::Value SeamFindCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["m_searchNetID"] = m_searchNetID;
    json["m_searchProID"] = m_searchProID;
    json["m_searchCorrect"] = m_searchCorrect;
    json["m_searchFeaturePA"] = m_searchFeaturePA;
    json["m_searchFeaturePB"] = m_searchFeaturePB;
    json["m_searchFeaturePC"] = m_searchFeaturePC;
    json["m_searchWorkPieNum"] = m_searchWorkPieNum;
    json["m_searchtaskNum"] = m_searchtaskNum;
    json["m_searchUserCoord"] = m_searchUserCoord;
    json["m_searchToolCoord"] = m_searchToolCoord;
    return json;
}

// As with the search lines, fields are overwritten before the kind check. Values are not limited
// to a range.
bool SeamFindCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    m_searchNetID = jsonInt(json, "m_searchNetID");
    m_searchProID = jsonInt(json, "m_searchProID");
    m_searchCorrect = jsonInt(json, "m_searchCorrect");
    m_searchFeaturePA = jsonInt(json, "m_searchFeaturePA");
    m_searchFeaturePB = jsonInt(json, "m_searchFeaturePB");
    m_searchFeaturePC = jsonInt(json, "m_searchFeaturePC");
    m_searchWorkPieNum = jsonInt(json, "m_searchWorkPieNum");
    m_searchtaskNum = jsonInt(json, "m_searchtaskNum");
    m_searchUserCoord = jsonInt(json, "m_searchUserCoord");
    m_searchToolCoord = jsonInt(json, "m_searchToolCoord");
    return jsonKindsMatch(json, {},
                          {"m_searchNetID", "m_searchProID", "m_searchCorrect", "m_searchFeaturePA",
                           "m_searchFeaturePB", "m_searchFeaturePC", "m_searchWorkPieNum", "m_searchtaskNum",
                           "m_searchUserCoord", "m_searchToolCoord", "logout"});
}

namespace joblang {

void registerSearchCommands()
{
    // Both bounds are included: seven search types here and six sensor types in the next loop.
    for (int id = TYPE_SEARCH_START; id <= TYPE_SEARCH_OFFSETEND; ++id)
        registerCommandClass(id, construct<SEARCHCommand>);
    for (int id = TYPE_FIND_INITIALIZE; id <= TYPE_FIND_OFF; ++id) registerCommandClass(id, construct<SeamFindCommand>);
    // Each keyword must go to the parser whose type mapping knows it, because both mappings send
    // an unlisted keyword to their default type without an error.
    for (int k : {KW_SEARCH_START, KW_SEARCH_STATIC, KW_SEARCH_DYNAMIC, KW_SEARCH_CALC, KW_SEARCH_END, KW_SEARCH_OFFSET,
                  KW_SEARCH_OFFSETEND})
        registerStatementParser(k, parseSearch);
    for (int k : {KW_SEARCH_INITIALIZE, KW_SEARCH_MEASURE, KW_SEARCH_CORR, KW_SEARCH_CANCELCORR, KW_SEARCH_CALBR,
                  KW_SEARCH_OFF})
        registerStatementParser(k, parseSeamFind);
}

}  // namespace joblang
