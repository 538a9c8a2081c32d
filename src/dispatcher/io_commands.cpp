// The pendant's IO page (digital and analog outputs set, every port's state read back), the
// version exchange, the IO function list, the IO board list and its simulated and serial
// analog settings, and the remote-IO settings, which go to the remote control.
#include <json/value.h>

#include <string>
#include <utility>
#include <vector>

#include "dispatcher/cmd_parsing.h"
#include "ethercat/slave_manager.h"
#include "foundation/config/controller_file.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/util/build_info.h"
#include "foundation/util/time_util.h"
#include "io/io_function_table.h"
#include "io/logical_io.h"
#include "robot/remote_hooks.h"

namespace {

// Turns pendant IO requests into calls on the IO layer, the controller file and the remote
// control, and sends their results back. A handler works on the Dispatcher's shared JSON members:
// parseRequest fills requestJson, fileJson holds the controller file while it is read or changed,
// and replyJson is reset before it is filled, so no earlier keys reach the pendant. A rejected
// argument sets parseState to PARSE_PARAM_ERROR and returns before a reply is sent. The port lists
// share one read, cut and send path, and the remote-IO codes share one handler driven by a table.
// registerIoCommands binds the codes to the handlers.
constexpr size_t kMaxDigitalList = 256;
// Both limits cut the joined list of all boards, not the share of one board: of 300 digital ports
// the first 256 are sent and the rest dropped without an error.
constexpr size_t kMaxAnalogList = 64;
constexpr const char* kJobFileVersion = "1.0.2";
constexpr const char* kRtlVersion = "20.10.0";
constexpr int MSG_SAFE_POINT_RANGE_TOO_LARGE = 0x4219;

// An empty vector gives an empty array, which sendList recognises by empty(); the order of the
// values is kept.
template <typename T>
Json::Value listOf(const std::vector<T>& values, size_t limit)
{
    Json::Value out(Json::arrayValue);
    for (size_t i = 0; i < values.size() && i < limit; ++i) out.append(values[i]);
    return out;
}

// Every board of the kind, board 1 first, into one list.
template <typename T>
std::vector<T> allBoards(int kind, int (*read)(int, std::vector<T>&))
{
    // The same vector goes to every read call, so a reader passed in here has to append to it and
    // must not clear it.
    std::vector<T> values;
    const int boards = IO_Get_BoardNum(kind);
    // Board numbers start at 1. The result of a read is dropped, so one failing board does not end
    // the loop.
    for (int b = 1; b <= boards; ++b) (void)read(b, values);
    return values;
}

// A list without entries leaves its key out: the reply is then the JSON text null.
void sendList(Dispatcher& d, const char* key, Json::Value list, int replyCode)
{
    d.replyJson = Json::Value();
    if (list.empty()) {
        // This path bypasses sendReply and hands the text to pushSendCmd with its byte count; the
        // short null text fits the 16-bit length.
        const std::string text = writeFastJson(Json::Value());
        pushSendCmd(replyCode, static_cast<uint16_t>(text.size()), text.data(), false);
        return;
    }
    d.replyJson[key] = std::move(list);
    d.sendReply(replyCode);
}

// The reader's element type picks the allBoards and listOf instances, int here. The analog twin
// differs in using double, the key "value" and the smaller limit.
void putDigitalList(Dispatcher& d, int kind, int (*read)(int, std::vector<int>&), int replyCode)
{
    sendList(d, "status", listOf(allBoards(kind, read), kMaxDigitalList), replyCode);
}

void putAnalogList(Dispatcher& d, int kind, int (*read)(int, std::vector<double>&), int replyCode)
{
    sendList(d, "value", listOf(allBoards(kind, read), kMaxAnalogList), replyCode);
}

void setDigitalOutput(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int port = 0, status = 0;
    if (!d.intArg("port", port) || !d.intArg("status", status)) return;
    // Status must be exactly 0 or 1, so a 2 is refused rather than taken as on. Ports count from
    // 1.
    if ((status != 0 && status != 1) || port < 1) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    (void)Dig_IO_Out(port, status);
}

void setAnalogOutput(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int port = 0;
    double value = 0;
    if (!d.intArg("port", port) || !d.doubleArg("value", value)) return;
    // Written as a negated comparison so that NaN is refused too; value < 0 would let it through.
    if (port < 1 || !(value >= 0)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    (void)Ana_IO_Out(port, value);
}

// The four list queries take no arguments and never parse their payload, so a malformed one does
// not stop the reply.
void readDigitalOutputs(Dispatcher& d) { putDigitalList(d, IO_KIND_DO, Dig_IO_Read_BatchOut, 0x3603); }
void readDigitalInputs(Dispatcher& d) { putDigitalList(d, IO_KIND_DI, Dig_IO_Read_BatchIn, 0x3606); }
void readAnalogOutputs(Dispatcher& d) { putAnalogList(d, IO_KIND_AO, Ana_IO_Read_BatchOut, 0x3609); }
void readAnalogInputs(Dispatcher& d) { putAnalogList(d, IO_KIND_AI, Ana_IO_Read_BatchIn, 0x360b); }

void versionExchange(Dispatcher& d)
{
    // A payload that is no JSON is ignored without a report.
    if (!d.parseRequest()) {
        // parseRequest has left its failure in parseState; putting PARSE_OK back is what keeps
        // this return silent.
        d.parseState = PARSE_OK;
        return;
    }
    // The pendant's version is only logged, never compared, so a missing or non-string one becomes
    // an empty text and the exchange goes on.
    const Json::Value& version = d.requestJson["version"];
    const std::string pendant = version.isString() ? version.asString() : std::string();
    log_i("teachBox", "示教盒的版本号为\"%s\"", pendant.c_str());
    d.replyJson = Json::Value();
    d.replyJson["version"] =
        std::string(build_info::kBuildTag) + "-" + buildDateTimeText() + "-" + build_info::kSoftwareVersion;
    d.replyJson["jobFileVersion"] = kJobFileVersion;
    d.replyJson["rtlVersion"] = kRtlVersion;
    d.replyJson["configFileVersionMismatch"] = StartupStatus::get().configFileVersionMismatch.load();
    d.sendReply(0x3403);
}

void ioFunctionList(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    int type = 0;
    if (!d.intArg("type", type)) return;
    d.replyJson = Json::Value();
    // The lookup writes straight into replyJson. When it returns false, the return below keeps a
    // partly filled reply from being sent.
    if (!getIOFunctionsOfPorts(type, d.replyJson)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    d.sendReply(0x2f13);
}

// jsoncpp's isInt looks at the value and the int range: 3 and 3.0 pass, while 3.5, true, null and
// numbers beyond int do not. A value that passes can be read with asInt without throwing.
bool isIntegral(const Json::Value& v) { return v.isInt(); }

// The simulated IO boards and the serial analog board of config/controller.json.
void setIoBoardSettings(Dispatcher& d)
{
    if (!d.parseRequest()) return;
    // This and the next reference point into d.requestJson, so the request must stay untouched
    // until the values are copied into the file's JSON.
    const Json::Value& simu = d.requestJson["simuNum"];
    // Its object check comes before the key lookups in the condition below, because jsoncpp
    // rejects a key lookup on a string, number or array.
    const Json::Value& analog = d.requestJson["serialAnalog"];
    // Checked before the file is read, so that a refused request leaves it as it was.
    if (!isIntegral(simu) || simu.asInt() < 0 || !analog.isObject() || !analog["type"].isString() ||
        !isIntegral(analog["port"]) || analog["port"].asInt() < 1 || !isIntegral(analog["baudRate"]) ||
        analog["baudRate"].asInt() < 1) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    // The whole file is loaded, four values are replaced and everything is written back, so other
    // settings survive. A root that is no object counts as a failed read, since the assignments
    // below need keys.
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, d.fileJson) < 0 || !d.fileJson.isObject()) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    // The non-const lookup creates "IO" when the file lacks it, and "analog" below in the same
    // way.
    Json::Value& io = d.fileJson["IO"];
    io["simuIONum"] = simu.asInt();
    io["analog"]["type"] = analog["type"].asString();
    io["analog"]["port"] = analog["port"].asInt();
    io["analog"]["baudRate"] = analog["baudRate"].asInt();
    if (jsonutil::writeJsonFile(CONTROLLER_FILE_PATH, d.fileJson) < 0) d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
}

// Joins two sources: board names and port counts come from the running IO layer, the simulated and
// serial settings from the file. The file is read first, so a failure there sends the message and
// no partial reply.
void ioBoardList(Dispatcher& d)
{
    if (jsonutil::readJsonFile(CONTROLLER_FILE_PATH, d.fileJson) < 0 || !d.fileJson.isObject()) {
        d.sendMsg(MSG_CONFIG_FILE_RW_FAILED, 0);
        return;
    }
    const IoLayerState& io = ioLayerState();
    std::vector<std::string> names;
    // The order of names is the board index used below. With EXIO and two EtherCAT slaves, EXIO is
    // 0 and the slaves are 1 and 2; boardPorts must be filled in that same order.
    if (io.exioPresent) names.emplace_back("EXIO");
    if (io.ethercatIoPresent) {
        const SlaveManager* manager = SlaveManager::getInstance();
        const int english = currentLanguage.load() == 1 ? 1 : 0;
        for (const SlaveHandle* h : io.ioSlaves) names.push_back(manager->getIoTypeDisplayName(h, english));
    }
    d.replyJson = Json::Value();
    d.replyJson["num"] = static_cast<int>(names.size());
    Json::Value types(Json::arrayValue);
    Json::Value ports(Json::arrayValue);
    // "type" and "portNum" are parallel arrays: entry i of "portNum" lists the counts of board i,
    // one per IO kind in the order of the kind numbers.
    for (size_t i = 0; i < names.size(); ++i) {
        types.append(names[i]);
        Json::Value counts(Json::arrayValue);
        for (int k = 0; k < IO_KIND_COUNT; ++k) {
            const std::vector<int>& perBoard = io.map.boardPorts[k];
            // A kind whose list is shorter than the board list counts as 0 ports, which keeps the
            // inner arrays equally long.
            counts.append(i < perBoard.size() ? perBoard[i] : 0);
        }
        ports.append(counts);
    }
    d.replyJson["type"] = types;
    d.replyJson["portNum"] = ports;
    const Json::Value& fileIo = d.fileJson["IO"];
    // Both branches refer to existing values, so the reference stays valid without a copy. A file
    // without an "IO" object yields null here instead of a failed lookup.
    const Json::Value& simu = fileIo.isObject() ? fileIo["simuIONum"] : Json::Value::nullSingleton();
    d.replyJson["simuNum"] = jsonInt(simu);
    const Json::Value& analog = fileIo.isObject() ? fileIo["analog"] : Json::Value::nullSingleton();
    Json::Value serial(Json::objectValue);
    // The three keys are always sent; a setting the file lacks goes out as null.
    for (const char* key : {"type", "port", "baudRate"})
        serial[key] = analog.isObject() ? analog[key] : Json::Value::nullSingleton();
    d.replyJson["serialAnalog"] = serial;
    d.sendReply(0x2f23);
}

// How a forwarded command treats the remote control's answer.
enum class OnRefusal { PARAM_ERROR, IGNORED, ALWAYS_REPLY, SAFE_DEVIATION };

struct RemoteRow {
    int code;
    RemoteIoFunction function;
    // When false the payload is not parsed, and the remote control is handed requestJson as it
    // stands.
    bool hasPayload;
    int replyCode;  // 0 none
    // Applies when the remote control returns false: PARAM_ERROR sets the parse error,
    // SAFE_DEVIATION sends a message as well, IGNORED does nothing, and ALWAYS_REPLY still sends
    // replyJson.
    OnRefusal refusal;
};

// Registration and lookup both read this table, so a new row needs no other entry. Codes must be
// unique, because the lookup keeps the last match.
constexpr RemoteRow kRemoteRows[] = {
    {0x2f01, RemoteIoFunction::MODIFY_CONTROL_DATA, true, 0, OnRefusal::PARAM_ERROR},
    {0x2f02, RemoteIoFunction::SEND_CONTROL_DATA, true, 0x2f03, OnRefusal::PARAM_ERROR},
    {0x2f04, RemoteIoFunction::MODIFY_RESET_POS, true, 0, OnRefusal::PARAM_ERROR},
    {0x2f05, RemoteIoFunction::SEND_POS_RESET, true, 0x2f06, OnRefusal::PARAM_ERROR},
    {0x2f09, RemoteIoFunction::MODIFY_OUTPUT_DATA, true, 0, OnRefusal::IGNORED},
    {0x2f0a, RemoteIoFunction::SEND_OUTPUT_DATA, false, 0x2f0b, OnRefusal::ALWAYS_REPLY},
    {0x2f0d, RemoteIoFunction::MODIFY_IO_RESET_DATA, true, 0, OnRefusal::PARAM_ERROR},
    {0x2f0e, RemoteIoFunction::SEND_IO_RESET_DATA, true, 0x2f0f, OnRefusal::PARAM_ERROR},
    {0x2f14, RemoteIoFunction::MODIFY_RESET_PORT, true, 0, OnRefusal::PARAM_ERROR},
    {0x2f15, RemoteIoFunction::MODIFY_RESET_SAFE_DEVIATION, true, 0, OnRefusal::SAFE_DEVIATION},
    {0x2f31, RemoteIoFunction::MODIFY_SAFE_CHECK, true, 0, OnRefusal::PARAM_ERROR},
    {0x2f32, RemoteIoFunction::SEND_SAFE_CHECK, true, 0x2f33, OnRefusal::PARAM_ERROR},
    {0x2f41, RemoteIoFunction::MODIFY_DIN_TRIGGER_MSG, true, 0, OnRefusal::IGNORED},
    {0x2f42, RemoteIoFunction::SEND_DIN_TRIGGER_MSG, false, 0x2f43, OnRefusal::ALWAYS_REPLY},
    {0x2f44, RemoteIoFunction::MODIFY_DOUT_TRIGGER_MSG, true, 0, OnRefusal::IGNORED},
    {0x2f45, RemoteIoFunction::SEND_DOUT_TRIGGER_MSG, false, 0x2f46, OnRefusal::ALWAYS_REPLY},
    {0x2f47, RemoteIoFunction::MODIFY_DIN_ANNOTATION, true, 0, OnRefusal::IGNORED},
    {0x2f48, RemoteIoFunction::SEND_DIN_ANNOTATION, false, 0x2f49, OnRefusal::ALWAYS_REPLY},
    {0x2f4a, RemoteIoFunction::MODIFY_DOUT_ANNOTATION, true, 0, OnRefusal::IGNORED},
    {0x2f4b, RemoteIoFunction::SEND_DOUT_ANNOTATION, false, 0x2f4c, OnRefusal::ALWAYS_REPLY},
    {0x2f4d, RemoteIoFunction::MODIFY_AIN_ANNOTATION, true, 0, OnRefusal::IGNORED},
    {0x2f4e, RemoteIoFunction::SEND_AIN_ANNOTATION, false, 0x2f4f, OnRefusal::ALWAYS_REPLY},
    {0x2f50, RemoteIoFunction::MODIFY_AOUT_ANNOTATION, true, 0, OnRefusal::IGNORED},
    {0x2f51, RemoteIoFunction::SEND_AOUT_ANNOTATION, false, 0x2f52, OnRefusal::ALWAYS_REPLY},
};

// Tolerances that are no list of numbers are a malformed request, not a range too large.
bool toleranceListsWellFormed(const Json::Value& request)
{
    for (const char* key : {"deviation", "deviationSync"}) {
        // A missing key gives null, which is no array, so both lists are required. Empty lists
        // pass.
        const Json::Value& v = request.isObject() ? request[key] : Json::Value::nullSingleton();
        if (!v.isArray()) return false;
        for (const Json::Value& e : v)
            if (!e.isNumeric()) return false;
    }
    return true;
}

void remoteIoSetting(Dispatcher& d)
{
    const RemoteRow* row = nullptr;
    for (const RemoteRow& r : kRemoteRows)
        if (r.code == d.code()) row = &r;
    if (!row) return;
    if (row->hasPayload && !d.parseRequest()) return;
    // Checked before the call, so a refusal from the remote control can be reported as a range
    // that is too large.
    if (row->refusal == OnRefusal::SAFE_DEVIATION && !toleranceListsWellFormed(d.requestJson)) {
        d.parseState = PARSE_PARAM_ERROR;
        return;
    }
    d.replyJson = Json::Value();
    const bool accepted = remoteHooks().ioControlSetting(row->function, d.requestJson, d.replyJson);
    if (!accepted) {
        if (row->refusal == OnRefusal::SAFE_DEVIATION) d.sendMsg(MSG_SAFE_POINT_RANGE_TOO_LARGE, 0);
        if (row->refusal == OnRefusal::PARAM_ERROR || row->refusal == OnRefusal::SAFE_DEVIATION) {
            d.parseState = PARSE_PARAM_ERROR;
            return;
        }
    }
    // An accepted 0x2f02 answers 0x2f03, a refused 0x2f0a still answers 0x2f0b, and 0x2f01 with
    // reply code 0 sends nothing.
    if (row->replyCode != 0 && (accepted || row->refusal == OnRefusal::ALWAYS_REPLY)) d.sendReply(row->replyCode);
}

// "robot" within 1 .. the robot count, handed on 0-based.
bool remoteRobot(Dispatcher& d, int& robot)
{
    // The number stays 1-based in robot and is meaningful only when true is returned; the callers
    // subtract 1 for the remote hooks.
    if (!d.parseRequest() || !d.intArg("robot", robot)) return false;
    if (robot < 1 || robot > ControllerState::get().m_robotSum.load()) {
        d.parseState = PARSE_PARAM_ERROR;
        return false;
    }
    return true;
}

void moveToRemoteResetPos(Dispatcher& d)
{
    int robot = 0;
    if (remoteRobot(d, robot)) remoteHooks().moveToResetPos(robot - 1);
}

void remoteProgQueueStatus(Dispatcher& d)
{
    int robot = 0;
    if (!remoteRobot(d, robot)) return;
    d.replyJson = Json::Value();
    // An empty queue is still listed: the report appends its stations to this list.
    d.replyJson["queue"] = Json::Value(Json::arrayValue);
    // A false result ends the command without a reply and without a parse error.
    if (remoteHooks().sendRemoteProgQueueStatus(robot - 1, d.replyJson)) d.sendReply(0x2f1c);
}

}  // namespace

void registerIoCommands(Dispatcher& d)
{
    d.addHandler(0x3601, setDigitalOutput);
    d.addHandler(0x3602, readDigitalOutputs);
    d.addHandler(0x3605, readDigitalInputs);
    d.addHandler(0x3607, setAnalogOutput);
    d.addHandler(0x3608, readAnalogOutputs);
    d.addHandler(0x360a, readAnalogInputs);
    d.addHandler(0x3402, versionExchange);
    d.addHandler(0x2f12, ioFunctionList);
    d.addHandler(0x2f21, setIoBoardSettings);
    d.addHandler(0x2f22, ioBoardList);
    // All these codes lead to one handler, which finds its row again through d.code().
    for (const RemoteRow& r : kRemoteRows) d.addHandler(r.code, remoteIoSetting);
    d.addHandler(0x2f17, moveToRemoteResetPos);
    d.addHandler(0x2f1b, remoteProgQueueStatus);
}
