#include "joblang/move_commands.h"

#include <json/json.h>

#include <cmath>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_position.h"
#include "joblang/json_read.h"
#include "joblang/program_job.h"
#include "joblang/robot_pos.h"

using namespace instrjson;

namespace {

struct MoveKeyword {
    int token;
    int type;
    const char* text;
};

const MoveKeyword kMoveKeywords[] = {
    {KW_MOVJ, MoveCommand::MOVJ, "MOVJ"},
    {KW_MOVL, MoveCommand::MOVL, "MOVL"},
    {KW_MOVC, MoveCommand::MOVC, "MOVC"},
    {KW_MOVCA, MoveCommand::MOVCA, "MOVCA"},
    {KW_IMOV, MoveCommand::IMOV, "IMOV"},
    {KW_MOVS, MoveCommand::MOVS, "MOVS"},
    {KW_CIL, MoveCommand::CIL, "CIL"},
    {KW_MOVJEXT, MoveCommand::MOVJEXT, "MOVJEXT"},
    {KW_MOVLEXT, MoveCommand::MOVLEXT, "MOVLEXT"},
    {KW_MOVCEXT, MoveCommand::MOVCEXT, "MOVCEXT"},
    {KW_CILEXT_BEGIN, MoveCommand::CILEXT_BEGIN, "CILEXT_BEGIN"},
    {KW_CILEXT_MOVE, MoveCommand::CILEXT_MOVE, "CILEXT_MOVE"},
    {KW_MOVJDOUBLE, MoveCommand::MOVJDOUBLE, "MOVJDOUBLE"},
    {KW_MOVLDOUBLE, MoveCommand::MOVLDOUBLE, "MOVLDOUBLE"},
    {KW_MOVCDOUBLE, MoveCommand::MOVCDOUBLE, "MOVCDOUBLE"},
    {KW_MOVCADOUBLE, MoveCommand::MOVCADOUBLE, "MOVCADOUBLE"},
    {KW_SAMOV, MoveCommand::SAMOV, "SAMOV"},
    {KW_LASER_CIRCLE, MoveCommand::LASER_CIRCLE, "LASER_CIRCLE"},
    {KW_LASER_RECTANGLE, MoveCommand::LASER_RECTANGLE, "LASER_RECTANGLE"},
    {KW_LASER_MIDDLEHOLE, MoveCommand::LASER_MIDDLEHOLE, "LASER_MIDDLEHOLE"},
    {KW_LASER_HEX, MoveCommand::LASER_HEX, "LASER_HEX"},
    {KW_POLISH_EDGE, MoveCommand::POLISH_EDGE, "POLISH_EDGE"},
};

int moveTypeOfToken(int token)
{
    for (const auto& k : kMoveKeywords) {
        if (k.token == token) return k.type;
    }
    return 0;
}

bool isLaserShape(int type) { return type >= MoveCommand::LASER_CIRCLE && type <= MoveCommand::LASER_HEX; }
bool isCilExt(int type) { return type == MoveCommand::CILEXT_BEGIN || type == MoveCommand::CILEXT_MOVE; }

// Speed clause and unit: "VJ =" or "V =", a number, a unit word.
void speed(JobParser& p, MoveCommand& cmd)
{
    if (!p.at(KW_VJ) && !p.at(KW_V)) p.syntaxError();
    cmd.velocity = p.clause(p.kind());
    if (!p.at(TOK_UNIT)) p.syntaxError();
    cmd.vUnit = p.tok().ival;
    p.advance();
}

void position(JobParser& p, MoveCommand& cmd)
{
    uint32_t key = p.positionRef();
    cmd.positionId = static_cast<int>(key);
    cmd.referPosition(p.lookupPosition(key));
}

std::unique_ptr<Command> parseLaserShape(JobParser& p, int type)
{
    auto cmd = std::make_unique<MoveCommand>(type);
    position(p, *cmd);
    if (type == MoveCommand::LASER_CIRCLE) {
        cmd->radius = p.clause(KW_R);
    } else if (type == MoveCommand::LASER_HEX) {
        cmd->side = p.clause(KW_SIDE);
    } else {
        cmd->length = p.clause(KW_LENGTH);
        cmd->width = p.clause(KW_WIDTH);
    }
    speed(p, *cmd);
    cmd->acc = p.clause(KW_ACC);
    cmd->dec = p.clause(KW_DEC);
    if (type == MoveCommand::LASER_CIRCLE) {
        cmd->margin = p.clause(KW_M);
        if (p.at(TOK_INTEGER) || p.at(TOK_REAL)) cmd->time = joblang::truncToInt(p.number());
    }
    return cmd;
}

std::unique_ptr<Command> parseMove(JobParser& p)
{
    int type = moveTypeOfToken(p.kind());
    p.advance();
    if (isLaserShape(type)) return parseLaserShape(p, type);
    auto cmd = std::make_unique<MoveCommand>(type);
    // Any number of clauses, in any order; a repeated clause keeps its last value.
    for (;;) {
        switch (p.kind()) {
        case TOK_POSLETTER:
            position(p, *cmd);
            speed(p, *cmd);
            break;
        case KW_VJ:
        case KW_V: speed(p, *cmd); break;
        case KW_PL:
            cmd->pl = p.clause(KW_PL);
            cmd->acc = p.clause(KW_ACC);
            cmd->dec = p.clause(KW_DEC);
            break;
        case KW_ACC:
            cmd->acc = p.clause(KW_ACC);
            cmd->dec = p.clause(KW_DEC);
            break;
        case KW_ID: cmd->para = joblang::truncToInt(p.clause(KW_ID)); break;
        case KW_SPIN: cmd->spin = joblang::truncToInt(p.clause(KW_SPIN)); break;
        case KW_TIMES:
        case KW_T:
            cmd->polish = joblang::truncToInt(p.clause(p.kind()));
            if (p.at(KW_ID)) {
                cmd->polishID = joblang::truncToInt(p.clause(KW_ID));
                if (p.at(KW_ANGLE)) cmd->polishAngle = p.clause(KW_ANGLE);
            }
            break;
        case KW_SYNC: cmd->sync = joblang::truncToInt(p.clause(KW_SYNC)); break;
        case TOK_FRAME:
            cmd->imovecoord = p.tokenText();
            p.advance();
            break;
        case KW_CTYPE:
            p.advance();
            p.expect(KW_EQ);
            cmd->ctype = p.integer();
            break;
        case TOK_INTEGER:
        case TOK_REAL: cmd->time = joblang::truncToInt(p.number()); break;
        default: return cmd;
        }
    }
}

std::unique_ptr<Command> parseMovComm(JobParser& p)
{
    p.advance();
    auto cmd = std::make_unique<MOVCOMMCommand>();
    if (!p.at(TOK_MOVEWORD)) p.syntaxError();
    cmd->moveType = p.tokenText();
    p.advance();
    if (!p.at(KW_VJ) && !p.at(KW_V)) p.syntaxError();
    cmd->V = p.clause(p.kind());
    if (!p.at(TOK_UNIT)) p.syntaxError();
    cmd->vUnit = p.tok().ival;
    p.advance();
    cmd->PL = joblang::truncToInt(p.clause(KW_PL));
    cmd->ACC = p.clause(KW_ACC);
    cmd->DEC = p.clause(KW_DEC);
    while (p.at(TOK_INTEGER) || p.at(TOK_REAL)) cmd->time = joblang::truncToInt(p.number());
    return cmd;
}

void appendClause(std::string& out, const char* label, double value)
{
    out += label;
    joblang::appendJobNumber(out, value);
}

void appendIntClause(std::string& out, const char* label, long long value)
{
    out += label;
    joblang::appendJobInt(out, value);
}

Command* constructMove(int typeId) { return new MoveCommand(typeId); }
Command* constructMovComm(int) { return new MOVCOMMCommand(); }

}  // namespace

namespace joblang {

const char* moveKeyword(int type)
{
    for (const auto& k : kMoveKeywords) {
        if (k.type == type) return k.text;
    }
    return nullptr;
}

}  // namespace joblang

MoveCommand::MoveCommand(int t)
    : Command(t),
      velocity(0),
      vUnit(0),
      acc(0),
      dec(0),
      pl(0),
      radius(0),
      side(0),
      length(0),
      width(0),
      margin(0),
      spin(0),
      sync(0),
      time(0),
      ctype(0),
      positionId(0),
      imovecoord("UF"),
      para(0),
      polish(0),
      polishID(1),
      polishAngle(0)
{}

MoveCommand::~MoveCommand() = default;

void MoveCommand::referPosition(RobotPos* pos)
{
    m_ownPos.reset();
    m_pos = pos;
}

void MoveCommand::ownPosition(std::unique_ptr<RobotPos> pos)
{
    m_ownPos = std::move(pos);
    m_pos = m_ownPos.get();
}

std::string MoveCommand::toString() const
{
    const char* keyword = joblang::moveKeyword(type);
    if (!keyword) return "#UNKNOWN COMMAND!!" + disableSuffix();
    uint32_t key = static_cast<uint32_t>(positionId);
    bool hasPos = joblang::positionKeyLetter(key) != 0;
    uint32_t number = joblang::positionKeyNumber(key);
    const char* unit = joblang::speedUnitText(vUnit);

    std::string out;
    out.reserve(96);
    out += keyword;
    auto pos = [&](char fixedLetter) {
        if (!hasPos) return;
        out += ' ';
        joblang::appendPositionKey(out, fixedLetter ? fixedLetter : joblang::positionKeyLetter(key), number);
    };
    auto speedPart = [&](const char* label) {
        appendClause(out, label, velocity);
        out += unit;
    };

    switch (type) {
    case MOVJ:
        pos(0);
        speedPart(" VJ = ");
        break;
    case MOVJEXT:
    case MOVJDOUBLE:
        pos('E');
        speedPart(" VJ = ");
        break;
    case MOVLEXT:
    case MOVCEXT:
    case MOVLDOUBLE:
    case MOVCDOUBLE:
    case MOVCADOUBLE:
        pos('E');
        speedPart(" V = ");
        break;
    case IMOV:
    case SAMOV:
        pos(type == IMOV ? 'S' : 'R');
        // The frame name follows the unit without a blank; the scanner splits them again.
        speedPart(vUnit == 2 ? " VJ = " : " V = ");
        out += imovecoord;
        break;
    case CILEXT_BEGIN:
    case CILEXT_MOVE: speedPart(" VJ = "); break;
    case LASER_CIRCLE:
        pos(0);
        appendClause(out, " R = ", radius);
        speedPart(" V = ");
        break;
    case LASER_RECTANGLE:
    case LASER_MIDDLEHOLE:
        pos(0);
        appendClause(out, " LENGTH = ", length);
        appendClause(out, " WIDTH = ", width);
        speedPart(" V = ");
        break;
    case LASER_HEX:
        pos(0);
        appendClause(out, " SIDE = ", side);
        speedPart(" V = ");
        break;
    default:  // MOVL, MOVC, MOVCA, MOVS, CIL, POLISH_EDGE
        pos(0);
        speedPart(" V = ");
        break;
    }

    if (isCilExt(type) || isLaserShape(type)) {
        appendClause(out, " ACC = ", acc);
        appendClause(out, " DEC = ", dec);
        if (type == LASER_CIRCLE) appendClause(out, " M = ", margin);
    } else {
        appendClause(out, " PL = ", pl);
        appendClause(out, " ACC = ", acc);
        appendClause(out, " DEC = ", dec);
        if (type == MOVCA || type == MOVCADOUBLE) appendIntClause(out, " SPIN = ", spin);
    }
    if (type == MOVLEXT || type == MOVCEXT) appendIntClause(out, " SYNC = ", sync);
    if (type == CIL || type == CILEXT_BEGIN) appendIntClause(out, " ID = ", para);
    if (type == POLISH_EDGE) {
        appendIntClause(out, " T = ", polish);
        appendIntClause(out, " ID = ", polishID);
        appendClause(out, " ANGLE = ", polishAngle);
    }
    if (!isCilExt(type) && type != LASER_RECTANGLE && type != LASER_MIDDLEHOLE && type != LASER_HEX)
        appendIntClause(out, " ", time);
    out += disableSuffix();
    return out;
}

Json::Value MoveCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["velocity"] = velocity;
    json["vUnit"] = vUnit;
    json["acc"] = acc;
    json["dec"] = dec;
    json["pl"] = pl;
    json["radius"] = radius;
    json["side"] = side;
    json["length"] = length;
    json["width"] = width;
    json["margin"] = margin;
    json["spin"] = spin;
    json["sync"] = sync;
    json["time"] = time;
    json["ctype"] = ctype;
    json["positionId"] = positionId;
    json["imovecoord"] = imovecoord;
    json["para"] = para;
    json["polish"] = polish;
    json["polishID"] = polishID;
    json["polishAngle"] = polishAngle;
    if (m_pos) json["RobotPos"] = m_pos->toJson();
    return json;
}

Json::Value MoveCommand::getRobotPosJson() const
{
    if (!m_pos) return Json::Value(Json::nullValue);
    Json::Value json(Json::objectValue);
    json["RobotPos"] = m_pos->toJson();
    return json;
}

bool MoveCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    velocity = jsonDouble(json, "velocity");
    vUnit = jsonInt(json, "vUnit");
    acc = jsonDouble(json, "acc");
    dec = jsonDouble(json, "dec");
    pl = jsonDouble(json, "pl");
    radius = jsonDouble(json, "radius");
    side = jsonDouble(json, "side");
    length = jsonDouble(json, "length");
    width = jsonDouble(json, "width");
    margin = jsonDouble(json, "margin");
    spin = jsonInt(json, "spin");
    sync = jsonInt(json, "sync");
    time = jsonInt(json, "time");
    ctype = jsonInt(json, "ctype");
    positionId = jsonInt(json, "positionId");
    imovecoord = jsonString(json, "imovecoord");
    para = jsonInt(json, "para");
    polish = jsonInt(json, "polish");
    polishID = jsonInt(json, "polishID");
    polishAngle = jsonDouble(json, "polishAngle");
    referPosition(nullptr);
    for (double v : {velocity, acc, dec, pl, radius, side, length, width, margin, polishAngle}) {
        if (!std::isfinite(v)) return false;
    }

    const Json::Value* posJson = jsonMember(json, "RobotPos");
    if (isCilExt(type) || !posJson) return true;
    auto pos = std::make_unique<RobotPos>();
    if (!pos->fromJson(*posJson)) return false;
    joblang::placeJsonPosition(*this, std::move(pos), jsonBool(json, "noFile"), program);
    return true;
}

MOVCOMMCommand::MOVCOMMCommand(int t) : Command(t), moveType("MovJ"), V(0), vUnit(0), PL(0), ACC(0), DEC(0), time(0) {}

MOVCOMMCommand::~MOVCOMMCommand() = default;

std::string MOVCOMMCommand::toString() const
{
    std::string out = "MOVCOMM ";
    if (moveType == "MovJ")
        out += " MovJ VJ = ";
    else if (moveType == "MovL")
        out += " MovL V = ";
    else if (moveType == "MovS")
        out += " MovS V = ";
    else
        out += " " + moveType + " V = ";
    joblang::appendJobNumber(out, V);
    out += joblang::speedUnitText(vUnit);
    appendIntClause(out, " PL = ", PL);
    appendClause(out, " ACC = ", ACC);
    appendClause(out, " DEC = ", DEC);
    appendIntClause(out, " ", time);
    return out + disableSuffix();
}

Json::Value MOVCOMMCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["moveType"] = moveType;
    json["V"] = V;
    json["vUnit"] = vUnit;
    json["PL"] = PL;
    json["ACC"] = ACC;
    json["DEC"] = DEC;
    json["time"] = time;
    return json;
}

bool MOVCOMMCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    moveType = jsonString(json, "moveType");
    V = jsonDouble(json, "V");
    vUnit = jsonInt(json, "vUnit");
    PL = jsonInt(json, "PL");
    ACC = jsonDouble(json, "ACC");
    DEC = jsonDouble(json, "DEC");
    time = jsonInt(json, "time");
    return std::isfinite(V) && std::isfinite(ACC) && std::isfinite(DEC);
}

namespace joblang {

void registerMoveCommands()
{
    for (const auto& k : kMoveKeywords) {
        registerCommandClass(k.type, constructMove);
        registerStatementParser(k.token, parseMove);
    }
    registerCommandClass(99, constructMovComm);
    registerStatementParser(KW_MOVCOMM, parseMovComm);
}

}  // namespace joblang
