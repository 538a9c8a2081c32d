// Operating parameters of "config/global.json" and each robot's automatic start.
#include <json/value.h>

#include <climits>
#include <cmath>
#include <string>

#include "dispatcher/cmd_parsing.h"
#include "dispatcher/dispatch_robots.h"
#include "foundation/config/global_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_table.h"

namespace {

// Reads and changes operating parameters, which live both in the global file and in running state,
// and each robot's automatic start, which is kept in its model file. The table of keys and kinds
// drives a change: every key present is checked first, then each is put into the file and applied
// to the running state, and the file is written last. The parameter query answers from the running
// state, while the automatic-start query reads the file.
enum class ParamKind { SPEED, FLAG, TEXT };

// The key names the value both in the request and under "operateParam" in the file. A new row also
// needs a branch in applyRunning, or the value is stored without taking effect.
struct OperateParam {
    const char* key;
    ParamKind kind;
};

// In the order the request's keys are applied.
const OperateParam OPERATE_PARAMS[] = {
    {"defaultRunningSpeed", ParamKind::SPEED},
    {"keepStepRunFlag", ParamKind::FLAG},
    {"runModeAutoManBegFlag", ParamKind::FLAG},
    {"remoteUseReserveModeFlag", ParamKind::FLAG},
    {"remoteAllowContinueRunFlag", ParamKind::FLAG},
    {"remoteAllowCurrentRunFlag", ParamKind::FLAG},
    {"remoteSwitchModeEnable", ParamKind::FLAG},
    {"allowReserveRunningPro", ParamKind::FLAG},
    {"language", ParamKind::TEXT},
};

bool isSpeedPercent(const Json::Value& v)
{
    int percent = 0;
    return jsonToInt(v, percent, 1, 100);
}

// Later readers take the file's value as the table's type: a value that does not convert
// would break them. Numbers stand for flags.
bool convertible(ParamKind kind, const Json::Value& v)
{
    switch (kind) {
    case ParamKind::SPEED: return isSpeedPercent(v);
    case ParamKind::FLAG: {
        // Besides what jsonToBool takes, a number passes if its magnitude is at most INT_MAX; NaN
        // fails the comparison.
        bool flag = false;
        return jsonToBool(v, flag) || (v.isDouble() && std::fabs(v.asDouble()) <= INT_MAX);
    }
    case ParamKind::TEXT: return v.isString();
    }
    return false;
}

// Only for values convertible() has accepted, since asDouble throws on types such as objects. 0 is
// false, any other number true, 0.5 included.
bool flagOf(const Json::Value& v) { return v.isBool() ? v.asBool() : v.asDouble() != 0.0; }

// Stores into atomics of two different holders, ControllerState and the remote-IO settings; the
// language goes through setLanguage. A key without a branch is ignored.
void applyRunning(const std::string& key, const Json::Value& v)
{
    ControllerState& cs = ControllerState::get();
    IoRemoteSettings& remote = StartupStatus::get().ioRemote;
    if (key == "defaultRunningSpeed")
        cs.m_defaultRunningSpeed.store(jsonIntIn(v, 1, 100, cs.m_defaultRunningSpeed.load()));
    else if (key == "keepStepRunFlag")
        cs.m_keepStepRunFlag.store(flagOf(v));
    else if (key == "runModeAutoManBegFlag")
        cs.m_runModeAutoManBegFlag.store(flagOf(v));
    else if (key == "remoteUseReserveModeFlag")
        remote.remoteUseReserveModeFlag.store(flagOf(v));
    else if (key == "remoteAllowContinueRunFlag")
        remote.remoteAllowContinueRunFlag.store(flagOf(v));
    else if (key == "remoteAllowCurrentRunFlag")
        remote.remoteAllowCurrentRunFlag.store(flagOf(v));
    else if (key == "remoteSwitchModeEnable")
        remote.remoteSwitchModeEnable.store(flagOf(v));
    else if (key == "allowReserveRunningPro")
        remote.allowReserveRunningPro.store(flagOf(v));
    else if (key == "language")
        setLanguage(v.asString());
}

// Works in two passes so that one bad value leaves file and running state untouched: a valid
// language together with a speed of 101 changes neither.
void operateParamSet(Dispatcher& d)
{
    if (!d.parseRequest()) {
        // Clears the parse error, so an unreadable request ends without one being left in
        // parseState.
        d.parseState = PARSE_OK;
        return;
    }
    for (const OperateParam& p : OPERATE_PARAMS) {
        if (d.hasArg(p.key) && !convertible(p.kind, d.requestJson[p.key])) {
            d.parseState = PARSE_PARAM_ERROR;
            return;
        }
    }
    // A result of 0 is accepted here, only a negative one stops. The object test is needed because
    // the key lookup that follows fails on arrays and plain values. Nothing has been applied yet
    // at this point.
    if (jsonutil::readJsonFile(GLOBAL_FILE_PATH, d.fileJson) < 0 || !d.fileJson.isObject()) return;
    Json::Value& operate = d.fileJson["operateParam"];
    for (const OperateParam& p : OPERATE_PARAMS) {
        // Absent keys keep their stored and running values, so the pendant may send a single
        // parameter.
        if (!d.hasArg(p.key)) continue;
        operate[p.key] = d.requestJson[p.key];
        applyRunning(p.key, operate[p.key]);
    }
    log_i("file", "修改全局配置参数文件");
    jsonutil::writeJsonFile(GLOBAL_FILE_PATH, d.fileJson);
}

// Takes no arguments and reads no file: the reply shows what is in force now.
void operateParamQuery(Dispatcher& d)
{
    const ControllerState& cs = ControllerState::get();
    const IoRemoteSettings& remote = StartupStatus::get().ioRemote;
    Json::Value& r = d.replyJson;
    r["defaultRunningSpeed"] = cs.m_defaultRunningSpeed.load();
    r["keepStepRunFlag"] = cs.m_keepStepRunFlag.load();
    r["runModeAutoManBegFlag"] = cs.m_runModeAutoManBegFlag.load();
    r["remoteUseReserveModeFlag"] = remote.remoteUseReserveModeFlag.load();
    r["remoteAllowContinueRunFlag"] = remote.remoteAllowContinueRunFlag.load();
    r["remoteAllowCurrentRunFlag"] = remote.remoteAllowCurrentRunFlag.load();
    r["remoteSwitchModeEnable"] = remote.remoteSwitchModeEnable.load();
    r["allowReserveRunningPro"] = remote.allowReserveRunningPro.load();
    r["language"] = getLanguage();
    d.sendReply(0x50a3);
}

// "isDeg" sits beside the other parameters in the file but is not in OPERATE_PARAMS nor in the
// 0x50a3 reply. The running value is stored last, so it stays as it was when the file cannot be
// read.
void isDegSet(Dispatcher& d)
{
    if (!d.parseRequest()) {
        d.parseState = PARSE_OK;
        return;
    }
    bool isDeg;
    if (!d.boolArg("isDeg", isDeg)) return;
    ControllerState& cs = ControllerState::get();
    if (isDeg == cs.m_isDeg.load()) return;
    if (jsonutil::readJsonFile(GLOBAL_FILE_PATH, d.fileJson) < 0 || !d.fileJson.isObject()) return;
    d.fileJson["operateParam"]["isDeg"] = isDeg;
    log_i("file", "修改全局配置参数文件");
    jsonutil::writeJsonFile(GLOBAL_FILE_PATH, d.fileJson);
    cs.m_isDeg.store(isDeg);
}

// A job name that stays inside the robot's job folder.
bool safeJobName(const std::string& name)
{
    // 255 bytes pass, 256 do not. Two dots are refused anywhere, so "a..b" fails too; an empty
    // name passes.
    if (name.size() > 255 || name.find("..") != std::string::npos) return false;
    // The cast to unsigned char matters for UTF-8 names: as signed char, bytes from 0x80 up would
    // be negative and count as control characters.
    for (const char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

// Changes only the "selfStart" section of the robot's model file and starts nothing. A count of 0
// is allowed, a speed must lie in 1 to 100.
void selfStartSet(Dispatcher& d)
{
    if (!d.parseRequest()) {
        d.parseState = PARSE_OK;
        return;
    }
    int robot;
    bool enable;
    int count;
    int speed;
    std::string job;
    if (!d.checkRobotNumber(robot) || !d.boolArg("enable", enable) || !d.intArg("count", count) ||
        !d.intArg("speed", speed) || !d.stringArg("jobname", job))
        return;
    // "enable" is a flag in the file: a number there would be read as another type.
    if (!d.requestJson["enable"].isBool() || count < 0 || speed < 1 || speed > 100 || !safeJobName(job)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    DispatchRobots& robots = dispatchRobots();
    if (!robots.readModelFile(robot, d.fileJson) || !d.fileJson.isObject()) return;
    // The section is created if the file has none; its other keys are kept.
    Json::Value& self = d.fileJson["selfStart"];
    self["enable"] = d.requestJson["enable"];
    // The names differ: "count" on the wire is "runCount" in the file, and selfStartQuery maps it
    // back.
    self["runCount"] = d.requestJson["count"];
    self["speed"] = d.requestJson["speed"];
    self["jobname"] = d.requestJson["jobname"];
    robots.modifyModelFile(robot, d.fileJson);
}

void selfStartQuery(Dispatcher& d)
{
    if (!d.parseRequest()) {
        d.parseState = PARSE_OK;
        return;
    }
    int robot;
    if (!d.checkRobotNumber(robot)) return;
    // An unreadable model file ends the query without any reply.
    if (!dispatchRobots().readModelFile(robot, d.fileJson)) return;
    const Json::Value& self = jsonMember(d.fileJson, "selfStart");
    d.replyJson["enable"] = jsonMember(self, "enable");
    d.replyJson["count"] = jsonMember(self, "runCount");
    d.replyJson["speed"] = jsonMember(self, "speed");
    d.replyJson["jobname"] = jsonMember(self, "jobname");
    d.replyJson["robot"] = d.requestJson["robot"];
    d.sendReply(0x5083);
}

}  // namespace

// Only the two queries answer, with 0x50a3 and 0x5083.
void registerOperatingParamCommands(Dispatcher& dispatcher)
{
    dispatcher.addHandler(0x50a1, operateParamSet);
    dispatcher.addHandler(0x50a2, operateParamQuery);
    dispatcher.addHandler(0x50a4, isDegSet);
    dispatcher.addHandler(0x5081, selfStartSet);
    dispatcher.addHandler(0x5082, selfStartQuery);
}
