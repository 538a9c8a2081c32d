// The pendant's commands of the production-data upload: switching it on and off, the server
// and timing settings, and the name and content formats.
#include <json/value.h>

#include "dispatcher/cmd_parsing.h"
#include "pendant/logged_payload.h"
#include "remote/remote_data_upload.h"

namespace {

// The reply is read back after the change instead of being echoed from the request, and it uses
// the same code as inquireEnable, so the pendant handles both answers alike.
void setEnable(Dispatcher& d)
{
    int robot = 0;
    // The order counts: the robot number is checked only once the request has parsed.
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
    // Success sends nothing from here, unlike setEnable; a refused setting shows only in
    // parseState.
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
    // This inquiry also takes the request's JSON, so unlike the other two it can be refused; the
    // reply is then not sent.
    if (!inquireRemoteDataUploadFormat(robot, d.requestJson, d.replyJson)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    d.sendReply(0x5729);
}

}  // namespace

void registerUploadCommands(Dispatcher& d)
{
    // The replies fill the gaps between the request codes: 0x5723 answers both 0x5721 and 0x5722,
    // 0x5726 answers 0x5725, and 0x5729 answers 0x5728.
    d.addHandler(0x5721, setEnable);
    d.addHandler(0x5722, inquireEnable);
    d.addHandler(0x5724, setUploadParam);
    // The server password, set by 0x5724 and (masked already) answered by 0x5726.
    declareSecretKeys(0x5724, {"password"});
    declareSecretKeys(0x5726, {"password"});
    d.addHandler(0x5725, inquireUploadParam);
    d.addHandler(0x5727, setFormat);
    d.addHandler(0x5728, inquireFormat);
}
