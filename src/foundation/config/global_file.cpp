#include "foundation/config/global_file.h"

#include <json/value.h>

#include <string>

#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"

namespace {

constexpr int IO_PORT_NUM = 64;
constexpr int RESERVED_PROGRAM_NUM = 10;
constexpr int IO_LIST_NUM = 128;
constexpr int GLOBAL_STATUS_TEXT = 16;  // "全局参数"

Json::Value ioList()
{
    Json::Value list;
    list["value"] = jsonutil::jsonFilledArray(IO_LIST_NUM, 0);
    list["enable"] = jsonutil::jsonFilledArray(IO_LIST_NUM, 0);
    return list;
}

Json::Value remoteIoEntry()
{
    Json::Value e;
    static const char* const inputs[] = {"start", "stop", "pause", "faultReset", "posReset"};
    for (const char* key : inputs) {
        e["inPort"][key] = 0;
        e["inValue"][key] = 1;
    }
    static const char* const outputs[] = {"faultIsFickler", "fault", "posReset", "run", "IOenable", "pause", "stop"};
    for (const char* key : outputs) e["outPort"][key] = 0;
    e["reserveIsStart"] = false;
    e["reserveTrgTime"] = 500;
    for (int k = 0; k < RESERVED_PROGRAM_NUM; ++k) {
        e["outPort"]["program" + std::to_string(k + 1)] = 0;
        Json::Value& program = e["program"][k];
        program["port"] = 0;
        program["value"] = 1;
        program["name"] = "";
        program["times"] = 1;
    }
    Json::Value& reset = e["posReset"];
    reset["pos"] = jsonutil::jsonFilledArray(7, 0);
    reset["deviation"] = jsonutil::jsonFilledArray(7, 1);
    reset["posSync"] = jsonutil::jsonFilledArray(5, 0);
    reset["deviationSync"] = jsonutil::jsonFilledArray(5, 1);
    reset["externAxisNum"] = 0;
    reset["ResetState"] = 0;
    reset["selectPiontOrFile"] = 0;
    reset["returnWay"] = 0;
    reset["safeEnable"] = false;
    e["IOReset"] = ioList();
    e["switchmodeStop"] = ioList();
    e["proErrStop"] = ioList();
    return e;
}

Json::Value safeEntry()
{
    Json::Value e;
    Json::Value& screen = e["safeScreen"];
    screen["enable"] = false;
    screen["port1"] = 0;
    screen["value1"] = 1;
    screen["port2"] = 0;
    screen["value2"] = 1;
    Json::Value& stop = e["quickStop"];
    stop["enable"] = false;
    stop["port1"] = 15;
    stop["value1"] = 1;
    stop["quickStopOut1"] = 0;
    stop["quickStopOutValue1"] = 1;
    stop["port2"] = 0;
    stop["value2"] = 1;
    stop["quickStopOut2"] = 0;
    stop["quickStopOutValue2"] = 1;
    stop["time"] = 60;
    stop["shieldTime"] = 30;
    e["outPort"]["mainJobFirstLine"] = 0;
    e["outPort"]["continuable"] = 0;
    e["teachBoxState"]["teachBoxStateOut"] = 0;
    e["teachBoxState"]["teachBoxStateOutValue"] = 1;
    return e;
}

}  // namespace

void createGlobalFile(const char* path)
{
    Json::Value root = jsonutil::configFileHeader(GLOBAL_FILE_VERSION);
    root["startupOut"] = 0;
    root["teachOut"] = 0;
    root["runOut"] = 0;
    root["remoteOut"] = 0;

    for (int k = 0; k < IO_PORT_NUM; ++k) {
        for (const char* kind : {"DIN", "DOUT"}) {
            Json::Value& msg = root["IOTriggerMsg"][kind][k];
            msg["enable"] = false;
            msg["value"] = 1;
            msg["msg"] = "";
        }
        for (const char* kind : {"DIN", "DOUT", "AIN", "AOUT"}) root["IOAnnotation"][kind][k]["name"] = "";
    }
    for (int i = 0; i < MAX_ROBOT_NUM; ++i) {
        root["RemoteIO"][i] = remoteIoEntry();
        root["safe"][i] = safeEntry();
    }

    Json::Value& op = root["operateParam"];
    op["defaultRunningSpeed"] = 5;
    op["keepStepRunFlag"] = false;
    op["runModeAutoManBegFlag"] = false;
    op["remoteUseReserveModeFlag"] = true;
    op["remoteAllowContinueRunFlag"] = true;
    op["remoteAllowCurrentRunFlag"] = false;
    op["remoteSwitchModeEnable"] = true;
    op["allowReserveRunningPro"] = true;
    op["language"] = "chinese";
    op["isDeg"] = false;

    log_i("ioControl", "创建全局参数配置文件。");
    jsonutil::writeJsonFile(path, root);
}

void readGlobalOperateParam()
{
    MessageRecord missing = jsonutil::configFileRecord(MSG_CONFIG_FILE_CREATED, 2, GLOBAL_STATUS_TEXT);
    MessageRecord bad = jsonutil::configFileRecord(MSG_CONFIG_FILE_FORMAT_ERROR, 2, GLOBAL_STATUS_TEXT);
    Json::Value root;
    jsonutil::readOrCreateJsonFile(createGlobalFile, GLOBAL_FILE_PATH, &missing, &bad, root);

    const Json::Value& op = jsonMember(root, "operateParam");
    ControllerState& controller = ControllerState::get();
    controller.m_keepStepRunFlag = jsonBool(jsonMember(op, "keepStepRunFlag"));
    controller.m_runModeAutoManBegFlag = jsonBool(jsonMember(op, "runModeAutoManBegFlag"));
    controller.m_defaultRunningSpeed = jsonInt(jsonMember(op, "defaultRunningSpeed"));
    controller.m_isDeg = jsonBool(jsonMember(op, "isDeg"));

    IoRemoteSettings& remote = StartupStatus::get().ioRemote;
    remote.remoteUseReserveModeFlag = jsonBool(jsonMember(op, "remoteUseReserveModeFlag"));
    remote.remoteAllowContinueRunFlag = jsonBool(jsonMember(op, "remoteAllowContinueRunFlag"));
    remote.remoteAllowCurrentRunFlag = jsonBool(jsonMember(op, "remoteAllowCurrentRunFlag"));
    remote.remoteSwitchModeEnable = jsonBool(jsonMember(op, "remoteSwitchModeEnable"));
    remote.allowReserveRunningPro = jsonBool(jsonMember(op, "allowReserveRunningPro"));

    setLanguage(jsonString(jsonMember(op, "language")));
}
