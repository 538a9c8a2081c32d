// The control cycle, the cooperation switch, the driven shafts and the bus slave and ENI
// reports of config/controller.json.
#include <json/value.h>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/driven_shafts.h"
#include "ethercat/slave_teach.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/log/elog.h"

namespace {

// Logs before reading, so the attempt is on record even when the read fails. A negative result of
// readJsonFile counts as failure.
bool readControllerJson(Dispatcher& d, const char* line)
{
    log_i("file", "%s", line);
    return jsonutil::readJsonFile(CONTROLLER_FILE_PATH, d.fileJson) >= 0;
}

// Writes d.fileJson as a whole, so a setter must load the file first and change only its own key;
// otherwise the other settings would be lost.
void writeControllerJson(Dispatcher& d, const char* line)
{
    log_i("file", "%s", line);
    (void)jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, d.fileJson);
}

constexpr const char* READ_LINE = "读取控制器启动配置参数文件";
constexpr const char* WRITE_LINE = "修改控制器启动配置参数文件";
constexpr const char* READ_COOP_LINE = "读取控制器启动配置协作机器人参数文件";
constexpr const char* WRITE_COOP_LINE = "修改控制器启动配置协作机器人参数文件";

void controlCycleSet(Dispatcher& d)
{
    int cycle = 0;
    // Both calls set parseState themselves on failure, so returning is enough to have the request
    // refused.
    if (!d.parseRequest() || !d.intArg("controlCycle", cycle)) return;
    // The next start divides its cycle counts by it.
    if (cycle < 1) {
        // A cycle of 0 or -4 ends here, before the file is read or written.
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (!readControllerJson(d, READ_LINE)) return;
    d.fileJson["controlCycle"] = cycle;
    writeControllerJson(d, WRITE_LINE);
}

void controlCycleQuery(Dispatcher& d)
{
    if (!readControllerJson(d, READ_LINE)) return;
    // The value comes from the file, so after a set it is the new cycle, which takes effect at the
    // next start.
    d.replyJson["controlCycle"] = jsonMember(d.fileJson, "controlCycle");
    d.sendReply(0x2e09);
}

void slaveTypeQuery(Dispatcher& d)
{
    getSlaveTypeToTeach(d.replyJson);
    d.sendReply(0x2e0f);
}

void cooperationFileSet(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    if (!d.hasArg("cooperativeRobot")) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (!readControllerJson(d, READ_COOP_LINE)) return;
    // Copied as sent, whatever its JSON type. Only the file changes here; the live cooperation
    // flag is left alone, unlike in 0x7015.
    d.fileJson["cooperativeRobot"] = d.requestJson["cooperativeRobot"];
    writeControllerJson(d, WRITE_COOP_LINE);
}

void cooperationFileQuery(Dispatcher& d)
{
    if (!readControllerJson(d, READ_COOP_LINE)) {
        // Turns an unreadable file into a refusal, so the pendant gets MSG_COMMAND_REFUSED instead
        // of silence.
        d.parseState = PARSE_FORMAT_ERROR;
        return;
    }
    d.replyJson["cooperativeRobot"] = jsonMember(d.fileJson, "cooperativeRobot");
    d.sendReply(0x2e13);
}

void drivenShaftSet(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    (void)setRobotDrivenShaft(d.requestJson);
}

void drivenShaftQuery(Dispatcher& d)
{
    if (getRobotDrivenShaftToTeach(d.replyJson)) d.sendReply(0x2e19);
}

void eniNameQuery(Dispatcher& d)
{
    getEniNameToTeach(d.replyJson);
    d.sendReply(0x2e1c);
}

}  // namespace

// Each query answers under its own code plus one, such as 0x2e08 with 0x2e09 and 0x2e1b with
// 0x2e1c.
void registerControllerConfigCommands(Dispatcher& d)
{
    d.addHandler(0x2e07, controlCycleSet);
    d.addHandler(0x2e08, controlCycleQuery);
    d.addHandler(0x2e0e, slaveTypeQuery);
    d.addHandler(0x2e11, cooperationFileSet);
    d.addHandler(0x2e12, cooperationFileQuery);
    d.addHandler(0x2e17, drivenShaftSet);
    d.addHandler(0x2e18, drivenShaftQuery);
    d.addHandler(0x2e1b, eniNameQuery);
}
