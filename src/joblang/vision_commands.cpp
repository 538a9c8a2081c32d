#include "joblang/vision_commands.h"

#include <json/json.h>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_position.h"
#include "joblang/json_read.h"
#include "joblang/program_job.h"
#include "joblang/robot_pos.h"

using namespace instrjson;

namespace {

constexpr int TYPE_VISION_RUN = 77;
constexpr int TYPE_VISION_POSNUM = 79;
constexpr int TYPE_VISION_POS = 80;
constexpr int TYPE_VISION_END = 82;

int visionType(int kind)
{
    switch (kind) {
    case KW_VISION_RUN: return 77;
    case KW_VISION_TRG: return 78;
    case KW_VISION_POSNUM: return 79;
    case KW_VISION_POS: return 80;
    case KW_VISION_CLEAR: return 81;
    default: return 82;
    }
}

const char* visionKeyword(int type)
{
    switch (type) {
    case 77: return "VISION_RUN ";
    case 78: return "VISION_TRG ";
    case 79: return "VISION_POSNUM ";
    case 80: return "VISION_POS ";
    case 81: return "VISION_CLEAR ";
    case 82: return "VISION_END ";
    default: return nullptr;
    }
}

std::unique_ptr<Command> parseVision(JobParser& p)
{
    const int type = visionType(p.tok().kind);
    p.advance();
    auto cmd = std::make_unique<VisionCommand>(type);
    cmd->ID = joblang::truncToInt(p.clause(KW_ID));
    if (type == TYPE_VISION_POSNUM) {
        if (!p.at(TOK_VARNAME)) p.syntaxError();
        cmd->M_STRPOSNUM = p.tokenText();
        p.advance();
    } else if (type == TYPE_VISION_POS) {
        const uint32_t key = p.positionRef();
        cmd->m_positionId = static_cast<int>(key);
        cmd->referPosition(p.lookupPosition(key));
    }
    return cmd;
}

}  // namespace

VisionCommand::VisionCommand(int t) : Command(t), ID(1), m_positionId(0), M_STRPOSNUM("0") {}
VisionCommand::~VisionCommand() = default;

void VisionCommand::referPosition(RobotPos* pos)
{
    m_ownPos.reset();
    m_pos = pos;
}

void VisionCommand::ownPosition(std::unique_ptr<RobotPos> pos)
{
    m_ownPos = std::move(pos);
    m_pos = m_ownPos.get();
}

std::string VisionCommand::toString() const
{
    const char* keyword = visionKeyword(type);
    if (!keyword) return "#UNKNOWN COMMAND!!";
    std::string out = keyword;
    if (type == TYPE_VISION_POS) out += " ";
    out += "ID = ";
    joblang::appendJobInt(out, ID);
    if (type == TYPE_VISION_POSNUM) out += " " + M_STRPOSNUM;
    if (type == TYPE_VISION_POS) {
        const uint32_t key = static_cast<uint32_t>(m_positionId);
        out += " ";
        joblang::appendPositionKey(out, joblang::positionKeyLetter(key), joblang::positionKeyNumber(key));
    }
    return out + disableSuffix();
}

Json::Value VisionCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ID"] = ID;
    json["M_STRPOSNUM"] = M_STRPOSNUM;
    json["m_positionId"] = m_positionId;
    if (m_pos) json["RobotPos"] = m_pos->toJson();
    return json;
}

bool VisionCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    ID = jsonInt(json, "ID");
    M_STRPOSNUM = jsonString(json, "M_STRPOSNUM");
    m_positionId = jsonInt(json, "m_positionId");
    referPosition(nullptr);
    const Json::Value* posJson = jsonMember(json, "RobotPos");
    if (type != TYPE_VISION_POS || !posJson)
        return jsonKindsMatch(json, {"M_STRPOSNUM"}, {"ID", "m_positionId", "logout"});
    auto pos = std::make_unique<RobotPos>();
    if (!pos->fromJson(*posJson)) return false;
    joblang::placeJsonPosition(*this, std::move(pos), jsonBool(json, "noFile"), program);
    return true;
}

namespace joblang {

void registerVisionCommands()
{
    for (int id = TYPE_VISION_RUN; id <= TYPE_VISION_END; ++id) registerCommandClass(id, construct<VisionCommand>);
    for (int k : {KW_VISION_RUN, KW_VISION_TRG, KW_VISION_POSNUM, KW_VISION_POS, KW_VISION_CLEAR, KW_VISION_END})
        registerStatementParser(k, parseVision);
}

}  // namespace joblang
