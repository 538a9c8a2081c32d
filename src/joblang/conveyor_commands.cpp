#include "joblang/conveyor_commands.h"

#include <json/json.h>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_position.h"
#include "joblang/json_read.h"
#include "joblang/program_job.h"
#include "joblang/robot_pos.h"

using namespace instrjson;

namespace {

constexpr int TYPE_CONVEYOR_ON = 103;
constexpr int TYPE_CONVEYOR_CHECKEND = 106;

int conveyorType(int kind)
{
    switch (kind) {
    case KW_CONVEYOR_ON: return 103;
    case KW_CONVEYOR_OFF: return 104;
    case KW_CONVEYOR_CHECKPOS: return 105;
    default: return 106;
    }
}

const char* conveyorKeyword(int type)
{
    switch (type) {
    case 103: return "CONVEYOR_ON ";
    case 104: return "CONVEYOR_OFF ";
    case 105: return "CONVEYOR_CHECKPOS ";
    case 106: return "CONVEYOR_CHECKEND ";
    default: return nullptr;
    }
}

std::unique_ptr<Command> parseConveyor(JobParser& p)
{
    const int type = conveyorType(p.tok().kind);
    p.advance();
    auto cmd = std::make_unique<CONYTRACKCommand>(type);
    if (type == TYPE_CONVEYOR_ON) {
        if (p.accept(KW_OUTP)) {
            cmd->m_postype = 1;
        } else {
            const uint32_t key = p.positionRef();
            cmd->m_positionId = static_cast<int>(key);
            cmd->referPosition(p.lookupPosition(key));
            cmd->m_postype = 0;
        }
    }
    cmd->ID = joblang::truncToInt(p.clause(KW_ID));
    if (type == TYPE_CONVEYOR_ON) {
        if (!p.at(KW_VJ) && !p.at(KW_V)) p.syntaxError();
        cmd->V = p.clause(p.kind());
        if (!p.at(TOK_UNIT)) p.syntaxError();
        cmd->vUnit = p.tok().ival;
        p.advance();
        cmd->ACC = p.clause(KW_ACC);
    }
    return cmd;
}

}  // namespace

CONYTRACKCommand::CONYTRACKCommand(int t) : Command(t), ID(1), m_positionId(0), vUnit(1), m_postype(0), V(0.0), ACC(0.0)
{}
CONYTRACKCommand::~CONYTRACKCommand() = default;

void CONYTRACKCommand::referPosition(RobotPos* pos)
{
    m_ownPos.reset();
    m_pos = pos;
}

void CONYTRACKCommand::ownPosition(std::unique_ptr<RobotPos> pos)
{
    m_ownPos = std::move(pos);
    m_pos = m_ownPos.get();
}

std::string CONYTRACKCommand::toString() const
{
    const char* keyword = conveyorKeyword(type);
    if (!keyword) return "#UNKNOWN COMMAND!!";
    std::string out = keyword;
    if (type != TYPE_CONVEYOR_ON) {
        out += "ID = ";
        joblang::appendJobInt(out, ID);
        return out + disableSuffix();
    }
    if (m_postype == 0) {
        const uint32_t key = static_cast<uint32_t>(m_positionId);
        joblang::appendPositionKey(out, joblang::positionKeyLetter(key), joblang::positionKeyNumber(key));
    } else {
        out += "OUTP";
    }
    out += " ID = ";
    joblang::appendJobInt(out, ID);
    out += " V = ";
    joblang::appendJobNumber(out, V);
    out += joblang::speedUnitText(vUnit);
    out += " ACC = ";
    joblang::appendJobNumber(out, ACC);
    return out + disableSuffix();
}

Json::Value CONYTRACKCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ID"] = ID;
    json["m_positionId"] = m_positionId;
    json["vUnit"] = vUnit;
    json["m_postype"] = m_postype;
    json["V"] = V;
    json["ACC"] = ACC;
    if (m_postype == 0 && m_pos) json["RobotPos"] = m_pos->toJson();
    return json;
}

bool CONYTRACKCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    ID = jsonInt(json, "ID");
    m_positionId = jsonInt(json, "m_positionId");
    vUnit = jsonInt(json, "vUnit");
    m_postype = jsonInt(json, "m_postype");
    V = jsonDouble(json, "V");
    ACC = jsonDouble(json, "ACC");
    referPosition(nullptr);
    const bool kinds = jsonKindsMatch(json, {}, {"ID", "m_positionId", "vUnit", "m_postype", "V", "ACC", "logout"});
    const Json::Value* posJson = jsonMember(json, "RobotPos");
    if (type != TYPE_CONVEYOR_ON || m_postype != 0 || !posJson) return kinds;
    auto pos = std::make_unique<RobotPos>();
    if (!kinds || !pos->fromJson(*posJson)) return false;
    joblang::placeJsonPosition(*this, std::move(pos), jsonBool(json, "noFile"), program);
    return true;
}

namespace joblang {

void registerConveyorCommands()
{
    for (int id = TYPE_CONVEYOR_ON; id <= TYPE_CONVEYOR_CHECKEND; ++id)
        registerCommandClass(id, construct<CONYTRACKCommand>);
    for (int k : {KW_CONVEYOR_ON, KW_CONVEYOR_OFF, KW_CONVEYOR_CHECKPOS, KW_CONVEYOR_CHECKEND})
        registerStatementParser(k, parseConveyor);
}

}  // namespace joblang
