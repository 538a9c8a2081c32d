// The extern program table (job names started by program number) and the Modbus settings as
// the pendant edits them, the Modbus switch and the link state.
#include <json/value.h>

#include <string>

#include "dispatcher/cmd_parsing.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/default_files.h"
#include "foundation/config/json_file.h"
#include "foundation/messages/message_record.h"
#include "joblang/job_text.h"
#include "remote/modbus_comm.h"

namespace {

// Serves pendant commands on two JSON files: the table of job names per robot and program number,
// and the "modbus" section of the controller file. A handler checks its arguments first, loads the
// file into the dispatcher's fileJson, then either edits and writes it back or copies values into
// replyJson and sends the reply. A bad argument ends the handler before any file is written.
// Changing the settings touches only the file; the running Modbus object is started or stopped
// only by the enable switch.
constexpr const char* kExternProgramFile = "config/externProgram.json";
constexpr const char* kControllerFile = "config/controller.json";
constexpr int kExternProgramStatusText = 40;  // "外部启动程序"
constexpr int kExternProgramGroup = 5;
// Program numbers 1 to 300 map to list indexes 0 to 299; setting and listing both check against
// this bound.
constexpr int kProgramSlots = 300;

// Returns no status: callers go on with whatever the read left in d.fileJson. The two records are
// the messages for a newly created file and for one of a wrong format.
void readExternProgramTable(Dispatcher& d)
{
    MessageRecord missing =
        jsonutil::configFileRecord(MSG_CONFIG_FILE_CREATED, kExternProgramGroup, kExternProgramStatusText);
    MessageRecord bad =
        jsonutil::configFileRecord(MSG_CONFIG_FILE_FORMAT_ERROR, kExternProgramGroup, kExternProgramStatusText);
    jsonutil::readOrCreateJsonFile(createExternProgramFile, kExternProgramFile, &missing, &bad, d.fileJson);
}

// The controller file, or false after message 0x4111.
bool readControllerFileOrReport(Dispatcher& d)
{
    // Zero counts as a failure here, not only a negative result.
    if (jsonutil::readJsonFile(kControllerFile, d.fileJson) > 0) return true;
    d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
    return false;
}

// Stores one name in one slot: robot 2 with programid 5 writes externProgram[1][4]. An empty name
// is accepted and clears the slot. readExternProgramFile() has to come after the write, so that it
// meets the new table.
void setExternProgram(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int robot = 0;
    int program = 0;
    std::string name;
    if (!d.checkRobotNumber(robot, 4, true) || !d.intArg("programid", program) || !d.stringArg("jobname", name)) return;
    // The name becomes a job file name when the program is started: only names the job start takes.
    if (program < 1 || program > kProgramSlots || (!name.empty() && !joblang::isSafeJobName(name))) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    readExternProgramTable(d);
    Json::Value& table = d.fileJson["externProgram"];
    // jsoncpp refuses a numeric index on a value that is neither array nor null, so another shape
    // is replaced, and its content dropped, before indexing.
    if (!table.isArray()) table = Json::Value(Json::arrayValue);
    Json::Value& list = table[robot - 1];
    if (!list.isArray()) list = Json::Value(Json::arrayValue);
    // Pads the list with empty strings up to 300 entries, so that writing a high slot leaves no
    // null gaps. A list of 10 names gets indexes 10 to 299 filled.
    for (Json::ArrayIndex i = list.size(); i < static_cast<Json::ArrayIndex>(kProgramSlots); ++i) list[i] = "";
    list[program - 1] = name;
    jsonutil::writeJsonFile(kExternProgramFile, d.fileJson);
    readExternProgramFile();
}

void listExternPrograms(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int robot = 0;
    int start = 0;
    int num = 0;
    if (!d.checkRobotNumber(robot, 4, true) || !d.intArg("startprogramid", start) || !d.intArg("num", num)) return;
    // Start 291 with num 10 gives 290 + 10 = 300 and passes; num 11 gives 301 and is refused. The
    // cast keeps the sum out of int, where a huge num could overflow if long is the wider type.
    if (start < 1 || static_cast<long>(start) - 1 + num > kProgramSlots) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    readExternProgramTable(d);
    const Json::Value& list = d.fileJson["externProgram"][robot - 1];
    for (int i = 0; i < num; ++i) {
        // Missing slots and entries that are not strings go out as empty names, so position i of
        // the reply stays program startprogramid + i.
        const Json::Value& name = list.isArray() ? list[start - 1 + i] : Json::Value::nullSingleton();
        d.replyJson["jobnamelist"][i] = name.isString() ? name.asString() : std::string();
    }
    d.replyJson["robot"] = robot;
    d.replyJson["startprogramid"] = start;
    d.sendReply(0x5703);
}

// Merges into the existing section key by key, so "enable" and other stored keys survive. Both the
// TCP and the RTU part must be complete, whichever type is chosen.
void setModbusSettings(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    const Json::Value& req = d.requestJson;
    std::string type;
    int role = 0;
    if (!d.stringArg("type", type) || !d.intArg("master-slave", role)) return;
    const Json::Value& tcp = req["TCP"];
    const Json::Value& rtu = req["RTU"];
    // The isObject tests stand first because looking up a key in a number or string is an error in
    // jsoncpp.
    if (!tcp.isObject() || !rtu.isObject() || !tcp["IP"].isString() || !tcp["port"].isInt() ||
        !rtu["slaveId"].isInt() || !rtu["port"].isInt() || !rtu["baudrate"].isInt()) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    if (!readControllerFileOrReport(d)) return;
    Json::Value& modbus = d.fileJson["modbus"];
    modbus["type"] = type;
    // The file holds words where the pendant uses numbers: 0 is "master", any other number
    // "slave". sendModbusSettings maps back, with a missing value reported as 1.
    modbus["master-slave"] = role == 0 ? "master" : "slave";
    modbus["TCP"]["IP"] = tcp["IP"];
    modbus["TCP"]["port"] = tcp["port"];
    modbus["RTU"]["slaveId"] = rtu["slaveId"];
    modbus["RTU"]["port"] = rtu["port"];
    modbus["RTU"]["baudrate"] = rtu["baudrate"];
    jsonutil::writeJsonFile(kControllerFile, d.fileJson);
}

// Needs no arguments, so the request is not parsed. Keys absent from the section are sent as null;
// if the file cannot be read, only the message goes out and no 0x5713.
void sendModbusSettings(Dispatcher& d)
{
    if (!readControllerFileOrReport(d)) return;
    const Json::Value& modbus = d.fileJson["modbus"];
    d.replyJson["enable"] = modbus["enable"];
    d.replyJson["type"] = modbus["type"];
    d.replyJson["master-slave"] =
        modbus["master-slave"].isString() && modbus["master-slave"].asString() == "master" ? 0 : 1;
    d.replyJson["TCP"]["IP"] = modbus["TCP"]["IP"];
    d.replyJson["TCP"]["port"] = modbus["TCP"]["port"];
    d.replyJson["RTU"]["slaveId"] = modbus["RTU"]["slaveId"];
    d.replyJson["RTU"]["port"] = modbus["RTU"]["port"];
    d.replyJson["RTU"]["baudrate"] = modbus["RTU"]["baudrate"];
    d.sendReply(0x5713);
}

// The file is written even when the running state already matches, so the stored and the running
// switch end up agreeing.
void switchModbus(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    bool enable = false;
    if (!d.boolArg("enable", enable)) return;
    if (!readControllerFileOrReport(d)) return;
    d.fileJson["modbus"]["enable"] = enable;
    jsonutil::writeJsonFile(kControllerFile, d.fileJson);
    ModbusSpace::ModbusSetting& setting = ModbusSpace::ModbusSetting::getInstance();
    // Keeps a repeated switch from starting or stopping Modbus a second time.
    if (enable == setting.getEnable()) return;
    setting.setEnable(enable);
    // Asks the object again, so the branch follows the state setEnable left behind and not the
    // request.
    if (setting.getEnable())
        (void)setting.startModbus();
    else
        setting.stopModbus();
}

void sendModbusLinkState(Dispatcher& d)
{
    d.replyJson["ModbusConnect"] = ModbusSpace::ModbusSetting::getInstance().isConnected();
    d.sendReply(0x5719);
}

}  // namespace

// A reply carries the number after its request, such as 0x5702 and 0x5703. The three commands that
// change something send no reply of their own here.
void registerModbusCommands(Dispatcher& dispatcher)
{
    dispatcher.addHandler(0x5701, setExternProgram);
    dispatcher.addHandler(0x5702, listExternPrograms);
    dispatcher.addHandler(0x5711, setModbusSettings);
    dispatcher.addHandler(0x5712, sendModbusSettings);
    dispatcher.addHandler(0x5714, switchModbus);
    dispatcher.addHandler(0x5718, sendModbusLinkState);
}
