/*
 * Turns the two laser switch statements into one command class, and that class into text and JSON.
 * The type number alone decides which statement an object stands for; registration ties both
 * numbers to the class and both keywords to one parser.
 */
#include "joblang/laser_commands.h"

#include <json/json.h>

#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

constexpr int LASER_ON_TYPE = 59;
constexpr int LASER_OFF_TYPE = 60;

std::unique_ptr<Command> parseLaserSwitch(JobParser& p)
{
    // Must be read before advance, which moves past the keyword.
    const bool on = p.at(KW_LASER_ON);
    p.advance();
    auto cmd = std::make_unique<LASERCommand>(on ? LASER_ON_TYPE : LASER_OFF_TYPE);
    if (on) cmd->ID = joblang::truncToInt(p.clause(KW_ID));
    return cmd;
}

}  // namespace

LASERCommand::LASERCommand(int t) : Command(t), ID(1) {}

LASERCommand::~LASERCommand() = default;

std::string LASERCommand::toString() const
{
    if (type != LASER_ON_TYPE) return "LASER_OFF" + disableSuffix();
    std::string out = "LASER_ON ID = ";
    joblang::appendJobInt(out, ID);
    return out + disableSuffix();
}

Json::Value LASERCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ID"] = ID;
    return json;
}

bool LASERCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    ID = jsonInt(json, "ID");
    // ID is already set when this check fails, so false leaves a changed object. A missing ID
    // passes and has become 0, not the constructor's 1.
    return jsonKindsMatch(json, {}, {"ID", "logout"});
}

namespace joblang {

void registerLaserCommands()
{
    registerCommandClass(LASER_ON_TYPE, construct<LASERCommand>);
    registerCommandClass(LASER_OFF_TYPE, construct<LASERCommand>);
    registerStatementParser(KW_LASER_ON, parseLaserSwitch);
    registerStatementParser(KW_LASER_OFF, parseLaserSwitch);
}

}  // namespace joblang
