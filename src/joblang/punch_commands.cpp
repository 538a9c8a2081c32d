/*
 * Reads and writes the press lines, types 158 to 167, with one command class whose type number
 * decides which operands a line has. parsePunch builds a command from text, toString writes the
 * operands back in the same order, and toJson and fromJson carry the full set of fields whatever
 * the type. The target position is kept as a key plus a record pointer, and the record is either
 * borrowed from the program or owned by the command. registerPunchCommands ties the type numbers
 * and keywords to this code.
 */
#include "joblang/punch_commands.h"

#include <json/json.h>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_position.h"
#include "joblang/json_read.h"
#include "joblang/program_job.h"
#include "joblang/robot_pos.h"

using namespace instrjson;

namespace {

constexpr int TYPE_PUNCH = 158;
constexpr int TYPE_PUNCH_PICK = 160;
constexpr int TYPE_PUNCH_LAY = 164;
constexpr int TYPE_PUNCH_LAST = 167;

// The default stands for PUNCH_LAYPOS, the one registered keyword without a case here, so another
// keyword registered for parsePunch needs its own case or it turns into a 167.
int punchType(int kind)
{
    switch (kind) {
    case KW_PUNCH: return 158;
    case KW_PUNCH_MOVE: return 159;
    case KW_PUNCH_PICK: return 160;
    case KW_PUNCH_PICKSAFEPOS: return 161;
    case KW_PUNCH_PICKUPPERPOS: return 162;
    case KW_PUNCH_PICKPOS: return 163;
    case KW_PUNCH_LAY: return 164;
    case KW_PUNCH_LAYSAFEPOS: return 165;
    case KW_PUNCH_LAYUPPERPOS: return 166;
    default: return 167;
    }
}

// Null for a number outside 158 to 167; toString tests for that before it builds the line.
const char* punchKeyword(int type)
{
    switch (type) {
    case 158: return "PUNCH";
    case 159: return "PUNCH_MOVE";
    case 160: return "PUNCH_PICK";
    case 161: return "PUNCH_PICKSAFEPOS";
    case 162: return "PUNCH_PICKUPPERPOS";
    case 163: return "PUNCH_PICKPOS";
    case 164: return "PUNCH_LAY";
    case 165: return "PUNCH_LAYSAFEPOS";
    case 166: return "PUNCH_LAYUPPERPOS";
    case 167: return "PUNCH_LAYPOS";
    default: return nullptr;
    }
}

// An integer field of the line: a number given there is truncated toward zero.
int intField(JobParser& p) { return joblang::truncToInt(p.number()); }

// The type picks one of three operand lists: a lone unDelete for 158, time and unDelete for 160
// and 164, and move word, position, V, markPoint and perhaps step for the rest. Operands have no
// names in the text, so the order of these reads is the line format and must stay the same as in
// toString.
std::unique_ptr<Command> parsePunch(JobParser& p)
{
    const int type = punchType(p.tok().kind);
    p.advance();
    auto cmd = std::make_unique<PUNCHCommand>(type);
    if (type == TYPE_PUNCH) {
        cmd->unDelete = intField(p);
    } else if (type == TYPE_PUNCH_PICK || type == TYPE_PUNCH_LAY) {
        cmd->time = static_cast<double>(intField(p));
        cmd->unDelete = intField(p);
    } else {
        if (!p.at(TOK_MOVEWORD)) p.syntaxError();
        cmd->moveType = p.tokenText();
        p.advance();
        const uint32_t key = p.positionRef();
        // The unsigned key is kept in an int field; toString casts it back to unsigned before
        // splitting it into letter and number.
        cmd->positionId = static_cast<int>(key);
        cmd->referPosition(p.lookupPosition(key));
        cmd->V = p.number();
        cmd->markPoint = intField(p);
        if (PUNCHCommand::hasStep(type)) cmd->step = intField(p);
    }
    return cmd;
}

}  // namespace

PUNCHCommand::PUNCHCommand(int t) : Command(t) {}
PUNCHCommand::~PUNCHCommand() = default;

// True for 159, 161, 162, 163, 165, 166 and 167; the two gripper lines inside the range are cut
// out.
bool PUNCHCommand::hasPosition(int t) { return t >= 159 && t <= 167 && t != TYPE_PUNCH_PICK && t != TYPE_PUNCH_LAY; }
bool PUNCHCommand::hasStep(int t) { return t == 161 || t == 162 || t == 165 || t == 166; }

// Any owned record is freed first, so pos must not point to the record this command owns. Null
// leaves the command without a record.
void PUNCHCommand::referPosition(RobotPos* pos)
{
    m_ownPos.reset();
    m_pos = pos;
}

void PUNCHCommand::ownPosition(std::unique_ptr<RobotPos> pos)
{
    // The pointer is taken from m_ownPos after the move, because pos is empty by then.
    m_ownPos = std::move(pos);
    m_pos = m_ownPos.get();
}

std::string PUNCHCommand::toString() const
{
    const char* keyword = punchKeyword(type);
    if (!keyword) return "#UNKNOWN COMMAND!!";
    std::string out = keyword;
    out += " ";
    if (type == TYPE_PUNCH) {
        // The branches mirror those of parsePunch; a change to one operand list has to be made in
        // both.
        joblang::appendJobInt(out, unDelete);
    } else if (type == TYPE_PUNCH_PICK || type == TYPE_PUNCH_LAY) {
        joblang::appendJobInt(out, joblang::truncToInt(time));
        out += " ";
        joblang::appendJobInt(out, unDelete);
    } else {
        // Any move word the scanner took reads back; the run side treats all but MovL as joint.
        out += moveType.size() == 4 && moveType.compare(0, 3, "Mov") == 0 ? moveType : std::string("MovJ");
        out += " ";
        const uint32_t key = static_cast<uint32_t>(positionId);
        joblang::appendPositionKey(out, joblang::positionKeyLetter(key), joblang::positionKeyNumber(key));
        out += " ";
        joblang::appendJobNumber(out, V);
        out += " ";
        joblang::appendJobInt(out, markPoint);
        if (hasStep(type)) {
            out += " ";
            joblang::appendJobInt(out, step);
        }
    }
    return out + disableSuffix();
}

Json::Value PUNCHCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["positionId"] = positionId;
    json["markPoint"] = markPoint;
    json["unDelete"] = unDelete;
    json["step"] = step;
    json["V"] = V;
    json["time"] = time;
    json["moveType"] = moveType;
    if (m_pos) json["RobotPos"] = m_pos->toJson();
    return json;
}

// Kinds are checked before the fields of this class are assigned, so a mismatch leaves them as
// they were. A refused position returns false later, when they already hold the new values.
bool PUNCHCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    if (!jsonKindsMatch(json, {"moveType"}, {"positionId", "markPoint", "unDelete", "step", "V", "time", "logout"}))
        return false;
    positionId = jsonInt(json, "positionId");
    markPoint = jsonInt(json, "markPoint");
    unDelete = jsonInt(json, "unDelete");
    step = jsonInt(json, "step");
    V = jsonDouble(json, "V");
    // Read as an integer so that time stays a whole number, as it does after parsing.
    time = static_cast<double>(jsonInt(json, "time"));
    moveType = jsonString(json, "moveType");
    // Drops the earlier record, so a command loaded twice does not keep a position that the second
    // JSON lacks.
    referPosition(nullptr);
    const Json::Value* posJson = jsonMember(json, "RobotPos");
    // A type without a position, or JSON without a record, still loads; the command then has a key
    // but no record.
    if (!hasPosition(type) || !posJson) return true;
    auto pos = std::make_unique<RobotPos>();
    if (!pos->fromJson(*posJson)) return false;
    joblang::placeJsonPosition(*this, std::move(pos), jsonBool(json, "noFile"), program);
    return true;
}

namespace joblang {

void registerPunchCommands()
{
    // Relies on the ten type numbers being contiguous, with both ends included.
    for (int id = TYPE_PUNCH; id <= TYPE_PUNCH_LAST; ++id) registerCommandClass(id, construct<PUNCHCommand>);
    for (int k : {KW_PUNCH, KW_PUNCH_MOVE, KW_PUNCH_PICK, KW_PUNCH_PICKSAFEPOS, KW_PUNCH_PICKUPPERPOS, KW_PUNCH_PICKPOS,
                  KW_PUNCH_LAY, KW_PUNCH_LAYSAFEPOS, KW_PUNCH_LAYUPPERPOS, KW_PUNCH_LAYPOS})
        registerStatementParser(k, parsePunch);
}

}  // namespace joblang
