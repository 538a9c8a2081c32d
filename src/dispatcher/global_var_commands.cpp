// The pendant's pages of global data: the controller's global numeric variables (GB, GI and
// GD 001 to 999 with their notes), each robot's global positions G001 to G999 with their
// notes, and the values of a job's points and variables.
#include <json/value.h>

#include <climits>
#include <memory>
#include <string>

#include "dispatcher/cmd_parsing.h"
#include "foundation/config/cfg_file_buff.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "joblang/var_value.h"
#include "jobs/controller.h"
#include "jobs/robot_job.h"
#include "kinematics/units.h"
#include "robot/param_checks.h"
#include "robot/robot.h"

namespace {

constexpr int kPositionsPerReply = 20;
constexpr int kVariablesPerReply = 10;
constexpr int kPositionValues = 14;
constexpr int kPosParamStatusText = 14;  // "全局位置参数"
constexpr int kPosParamMessageParam = 13;

// The robot of the request and its job manager; parseState 2 when either is missing.
std::shared_ptr<RobotJob> robotJobOf(Dispatcher& d, int& robot)
{
    if (!d.checkRobotNumber(robot, 0, true)) return nullptr;
    std::shared_ptr<RobotJob> job = getRobotJob(robot);
    if (!job) d.parseState = PARSE_PARAM_ERROR;
    return job;
}

// A global variable's name ("G", kind letter, three digits). A key that is no text sets
// parseState 2; a text that names no variable does so only when refuse.
bool globalName(Dispatcher& d, const char* key, VarName& name, bool refuse)
{
    std::string text;
    if (!d.stringArg(key, text)) return false;
    name = VarName();
    if (name.parse(text) && name.global && name.isValid()) return true;
    if (refuse) d.parseState = PARSE_PARAM_ERROR;
    return false;
}

Json::Value slotJson(const VarValue& value, int kind)
{
    switch (kind) {
    case VarValue::BOOL: return Json::Value(value.toBool());
    case VarValue::INT: return Json::Value(value.toInt());
    default: return Json::Value(value.toDouble());
    }
}

void listGlobalPositions(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int robot = 0;
    std::shared_ptr<RobotJob> job = robotJobOf(d, robot);
    if (!job) return;
    d.fileJson = Json::Value();
    if (job->globalPositions.fileId() != 0)
        CfgFileBuff::getInstance()->readFileValue(job->globalPositions.path(), job->globalPositions.fileId(),
                                                  d.fileJson);
    const Json::Value& positions = d.fileJson["globalPosition"];
    const Json::Value& notes = d.fileJson["note"];
    d.replyJson = Json::Value();
    d.replyJson["robot"] = robot;
    int k = 0;
    const Json::Value::Members names = positions.isObject() ? positions.getMemberNames() : Json::Value::Members();
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        d.replyJson["globalPosition"][name] = positions[name];
        const Json::Value& note = notes.isObject() ? notes[name] : Json::Value::nullSingleton();
        d.replyJson["note"][name] = note.isString() ? note.asString() : std::string();
        if (i + 1 == names.size()) break;
        if (++k == kPositionsPerReply) {
            d.sendReply(0x5603);
            d.replyJson = Json::Value();
            d.replyJson["robot"] = robot;
            k = 0;
        }
    }
    d.sendReply(0x5603);
}

void setGlobalPosition(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    std::string name;
    if (!d.stringArg("posName", name)) return;
    const Json::Value& pos = d.requestJson["pos"];
    bool numbers = pos.isArray() && pos.size() == kPositionValues;
    for (Json::ArrayIndex i = 0; numbers && i < pos.size(); ++i) numbers = pos[i].isNumeric();
    std::string note;
    if (!numbers || (d.hasArg("note") && !d.stringArg("note", note))) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    std::shared_ptr<RobotJob> job = curRobotJob;
    std::shared_ptr<Robot> robot = job ? job->getRobot() : nullptr;
    if (!job || !robot) return;
    if (!checkPosArrayParam(*robot, d.requestJson)) {
        MessageRecord record;
        record.setMsgParam(MSG_CONFIG_FILE_FORMAT_ERROR, 0, kPosParamMessageParam);
        formatMessage(record.text, record.text, getStatusText(kPosParamStatusText).c_str());
        sendMsgToTeachBox(record, false);
        ilog_msg("weld", record);
        return;
    }
    double values[kPositionValues];
    for (Json::ArrayIndex i = 0; i < kPositionValues; ++i) values[i] = pos[i].asDouble();
    // On the disk before the request is done: the pendant's next answer acknowledges it.
    if (!job->setGlobalPositionDurably(name, values, note) && job->hasGlobalPosition(name))
        log_e("robotJob", "全局位置%s已设置,但未能记入变更记录", name.c_str());
}

void getGlobalPosition(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int robot = 0;
    std::shared_ptr<RobotJob> job = robotJobOf(d, robot);
    std::string name;
    if (!job || !d.stringArg("posName", name)) return;
    double values[kPositionValues];
    std::string note;
    if (!job->hasGlobalPosition(name) || !job->getGlobalPosition(name, values)) return;
    job->getGlobalPositionNote(name, note);
    Json::Value value(Json::arrayValue);
    Json::Value degrees(Json::arrayValue);
    for (int i = 0; i < kPositionValues; ++i) {
        value.append(values[i]);
        const bool angle = values[0] != 0.0 && i >= 10 && i <= 12;
        degrees.append(angle ? values[i] * DEG_PER_RAD : values[i]);
    }
    d.replyJson = Json::Value();
    d.replyJson["posValue"] = value;
    d.replyJson["posName"] = d.requestJson["posName"];
    d.replyJson["robot"] = d.requestJson["robot"];
    d.replyJson["posValueDeg"] = degrees;
    d.replyJson["note"] = note;
    d.sendReply(0x5606);
}

void setGlobalVariable(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    VarName name;
    double value = 0;
    std::string note;
    if (!globalName(d, "varName", name, true) || !d.doubleArg("varValue", value)) return;
    const bool withNote = d.hasArg("varNote");
    if (withNote && !d.stringArg("varNote", note)) return;
    // On the disk before the request is done: the pendant's next answer acknowledges it.
    if (!Controller::getInstance()->setGlobalVarDurably(name, value, withNote ? &note : nullptr))
        log_e("robot", "全局变量%s已设置,但未能记入变更记录", name.toString().c_str());
}

void listGlobalVariables(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int kind = 0;
    if (!d.intArg("varType", kind)) return;
    if (kind < VarValue::BOOL || kind > VarValue::DOUBLE) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    Controller* controller = Controller::getInstance();
    const auto head = [&] {
        d.replyJson = Json::Value();
        d.replyJson["varType"] = kind;
        d.replyJson["varNum"] = kVarsPerKind;
    };
    head();
    int k = 0;
    for (int n = 1; n <= kVarsPerKind; ++n) {
        VarName name;
        name.global = true;
        name.kind = kind;
        name.number = n;
        Json::Value& entry = d.replyJson["varList"][k];
        entry["varName"] = name.toString();
        entry["varValue"] = slotJson(controller->getGlobalVar(kind, n), kind);
        entry["varNote"] = controller->getGlobalVarNote(kind, n);
        ++k;
        if (n == kVarsPerKind) break;
        if (k == kVariablesPerReply) {
            d.sendReply(0x5609);
            head();
            k = 0;
        }
    }
    d.sendReply(0x5609);
}

void getGlobalVariable(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    VarName name;
    int kind = 0;
    // A text that names no variable gets no answer; a request without a text name or an
    // integer type is refused. A type that names no kind is answered without a value.
    if (!d.strictIntArg("varType", kind, INT_MIN, INT_MAX)) return;
    if (!globalName(d, "varName", name, false)) return;
    Controller* controller = Controller::getInstance();
    d.replyJson = Json::Value();
    if (kind >= VarValue::BOOL && kind <= VarValue::DOUBLE)
        d.replyJson["varValue"] = slotJson(controller->getGlobalVarSlot(name), kind);
    d.replyJson["varType"] = d.requestJson["varType"];
    d.replyJson["varName"] = d.requestJson["varName"];
    d.replyJson["varNote"] = controller->getGlobalVarNote(name.kind, name.number);
    d.sendReply(0x560c);
}

// The value replies of a job's position variable, point and numeric variable.
template <void (RobotJob::*Reply)(const std::string&, Json::Value&), int ReplyCode>
void jobValue(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int robot = 0;
    std::shared_ptr<RobotJob> job = robotJobOf(d, robot);
    std::string name;
    if (!job || !d.stringArg("varname", name)) return;
    d.replyJson = Json::Value();
    (job.get()->*Reply)(name, d.replyJson);
    if (ReplyCode == 0x5619) d.replyJson["vartype"] = d.requestJson["vartype"];
    d.sendReply(ReplyCode);
}

}  // namespace

void registerGlobalVarCommands(Dispatcher& d)
{
    d.addHandler(0x5602, listGlobalPositions);
    d.addHandler(0x5604, setGlobalPosition);
    d.addHandler(0x5605, getGlobalPosition);
    d.addHandler(0x5607, setGlobalVariable);
    d.addHandler(0x5608, listGlobalVariables);
    d.addHandler(0x560b, getGlobalVariable);
    d.addHandler(0x5612, jobValue<&RobotJob::sendPositionVarValue, 0x5613>);
    d.addHandler(0x5615, jobValue<&RobotJob::sendJobPositionValue, 0x5616>);
    d.addHandler(0x5618, jobValue<&RobotJob::sendJobVarValue, 0x5619>);
}
