#include "joblang/track_commands.h"

#include <json/json.h>

#include <memory>

#include "joblang/job_parser.h"
#include "joblang/job_text.h"
#include "joblang/json_read.h"

using namespace instrjson;

namespace {

constexpr int TYPE_LASERTRACK_ON = 83;
constexpr int TYPE_LASERTRACK_OFF = 84;
constexpr int TYPE_ARCTRACKON = 156;
constexpr int TYPE_ARCTRACKOFF = 157;

constexpr const char* kUnknownTrackLine = "#UNKNOWN COMMAND!!";

std::unique_ptr<Command> parseLaserTrack(JobParser& p)
{
    const int type = p.at(KW_LASERTRACK_ON) ? TYPE_LASERTRACK_ON : TYPE_LASERTRACK_OFF;
    p.advance();
    auto cmd = std::make_unique<TRACKCommand>(type);
    cmd->ID = joblang::truncToInt(p.clause(KW_ID));
    if (type == TYPE_LASERTRACK_ON) {
        cmd->segmentParam = joblang::truncToInt(p.number());
        cmd->delay = p.number();
    }
    return cmd;
}

std::unique_ptr<Command> parseArcTrack(JobParser& p)
{
    const int type = p.at(KW_ARCTRACKON) ? TYPE_ARCTRACKON : TYPE_ARCTRACKOFF;
    p.advance();
    auto cmd = std::make_unique<ARCTRACKCommand>(type);
    cmd->ID = joblang::truncToInt(p.clause(KW_ID));
    return cmd;
}

}  // namespace

TRACKCommand::TRACKCommand(int t) : Command(t) {}
TRACKCommand::~TRACKCommand() = default;

std::string TRACKCommand::toString() const
{
    std::string out;
    if (type == TYPE_LASERTRACK_ON) {
        out = "LASERTRACK_ON ID = ";
        joblang::appendJobInt(out, ID);
        out += " ";
        joblang::appendJobInt(out, segmentParam);
        out += " ";
        joblang::appendJobNumber(out, delay);
    } else if (type == TYPE_LASERTRACK_OFF) {
        // The pendant's own files carry two blanks here.
        out = "LASERTRACK_OFF ID =  ";
        joblang::appendJobInt(out, ID);
    } else {
        return kUnknownTrackLine;
    }
    return out + disableSuffix();
}

Json::Value TRACKCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ID"] = ID;
    json["segmentParam"] = segmentParam;
    json["delay"] = delay;
    return json;
}

bool TRACKCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    ID = jsonInt(json, "ID");
    segmentParam = jsonInt(json, "segmentParam");
    delay = jsonDouble(json, "delay");
    return jsonKindsMatch(json, {}, {"ID", "segmentParam", "delay", "logout"});
}

ARCTRACKCommand::ARCTRACKCommand(int t) : Command(t) {}
ARCTRACKCommand::~ARCTRACKCommand() = default;

std::string ARCTRACKCommand::toString() const
{
    std::string out;
    if (type == TYPE_ARCTRACKON)
        out = "ARCTRACKON ID = ";
    else if (type == TYPE_ARCTRACKOFF)
        out = "ARCTRACKOFF ID = ";
    else
        return kUnknownTrackLine;
    joblang::appendJobInt(out, ID);
    return out + disableSuffix();
}

Json::Value ARCTRACKCommand::toJson() const
{
    Json::Value json = Command::toJson();
    json["ID"] = ID;
    return json;
}

bool ARCTRACKCommand::fromJson(const Json::Value& json, ProgramJOB* program)
{
    Command::fromJson(json, program);
    ID = jsonInt(json, "ID");
    return jsonKindsMatch(json, {}, {"ID", "logout"});
}

namespace joblang {

void registerTrackCommands()
{
    registerCommandClass(TYPE_LASERTRACK_ON, construct<TRACKCommand>);
    registerCommandClass(TYPE_LASERTRACK_OFF, construct<TRACKCommand>);
    registerCommandClass(TYPE_ARCTRACKON, construct<ARCTRACKCommand>);
    registerCommandClass(TYPE_ARCTRACKOFF, construct<ARCTRACKCommand>);
    registerStatementParser(KW_LASERTRACK_ON, parseLaserTrack);
    registerStatementParser(KW_LASERTRACK_OFF, parseLaserTrack);
    registerStatementParser(KW_ARCTRACKON, parseArcTrack);
    registerStatementParser(KW_ARCTRACKOFF, parseArcTrack);
}

}  // namespace joblang
