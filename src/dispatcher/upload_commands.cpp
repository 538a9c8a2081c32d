// The pendant's commands of the production-data upload: switching it on and off, the server
// and timing settings, and the name and content formats.
#include <json/value.h>

#include <cstring>
#include <string>

#include "dispatcher/cmd_parsing.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_writer.h"
#include "remote/remote_data_upload.h"

namespace {

void setEnable(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    if (!modifyRemoteDataUploadEnable(robot, d.requestJson)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    inquireRemoteDataUploadEnable(robot, d.replyJson);
    d.sendReply(0x5723);
}

void inquireEnable(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    inquireRemoteDataUploadEnable(robot, d.replyJson);
    d.sendReply(0x5723);
}

void setUploadParam(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    if (!modifyRemoteDataUploadParm(robot, d.requestJson)) d.parseState = PARSE_PARAM_ERROR;
}

void inquireUploadParam(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    inquireRemoteDataUploadParm(robot, d.replyJson);
    d.sendReply(0x5726);
}

void setFormat(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    if (!modifyRemoteDataUploadFormat(robot, d.requestJson)) d.parseState = PARSE_PARAM_ERROR;
}

void inquireFormat(Dispatcher& d)
{
    int robot = 0;
    if (!d.parseRequest() || !d.checkRobotNumber(robot)) return;
    if (!inquireRemoteDataUploadFormat(robot, d.requestJson, d.replyJson)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    d.sendReply(0x5729);
}

}  // namespace

const char* loggedPayload(int code, const char* payload, std::string& masked)
{
    if (code != 0x5724 || payload == nullptr || std::strstr(payload, "password") == nullptr)
        return payload ? payload : "";
    Json::Value v;
    if (!jsonutil::parseJsonText(payload, v) || !v.isObject()) return "(hidden)";
    if (v.isMember("password")) v["password"] = PASSWORD_MASK;
    masked = writeFastJson(v);
    if (!masked.empty() && masked.back() == '\n') masked.pop_back();
    return masked.c_str();
}

void registerUploadCommands(Dispatcher& d)
{
    d.addHandler(0x5721, setEnable);
    d.addHandler(0x5722, inquireEnable);
    d.addHandler(0x5724, setUploadParam);
    d.addHandler(0x5725, inquireUploadParam);
    d.addHandler(0x5727, setFormat);
    d.addHandler(0x5728, inquireFormat);
}
