/*
 * Takes one pendant command at a time, resets the request state, finds the handler for its code
 * and reports a refusal when handling fails. User commands go through a table of slots, the
 * controller's own codes through the handler map, and the remaining ones to the crafts. Handlers
 * signal trouble through parseState, which becomes one operator message after they return. Payload
 * and JSON documents belong to the request in progress, so a craft that answers later gets an
 * object holding only the code.
 */
#include "dispatcher/cmd_parsing.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>

#include "dispatcher/dispatch_robots.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/messages/message_table.h"
#include "foundation/ports/pendant_port.h"
#include "pendant/cmd_list.h"
#include "pendant/command_channel.h"
#include "pendant/logged_payload.h"
#include "robot/craft_commands.h"

#define DSP_LOG(level, tag, func, ...) \
    elog_output((level), (tag), "Teach_Box/Connection/cmdParsing", (func), __LINE__, __VA_ARGS__)

namespace {

constexpr int kUserCommandSlots = USER_COMMAND_LAST - USER_COMMAND_FIRST + 1;
// Indexed by code minus USER_COMMAND_FIRST. The slots start out null and are atomic, so a handler
// can be registered while commands are being dispatched.
std::atomic<UserCommandHandler> g_userCmdHandlers[kUserCommandSlots];

struct RefusalText {
    int statusTextId;
    int paramCopies;  // how often the code stands in the parameters before the state
};

RefusalText refusalText(int state)
{
    switch (state) {
    case PARSE_FORMAT_ERROR: return {70, 1};
    case PARSE_PARAM_ERROR: return {71, 2};
    // Any state other than the two above is worded as an unknown command.
    default: return {72, 1};
    }
}

// One operator message with the code and the state.
void sendRefusal(int code, int state)
{
    const RefusalText refusal = refusalText(state);
    MessageRecord record;
    record.setMsg(MSG_COMMAND_REFUSED, 0);
    // setMsg() has to come first: the text it leaves in the record is the pattern that is filled
    // in here, in place.
    formatMessage(record.text, record.text, code, getStatusText(refusal.statusTextId).c_str());
    // For command 0x7102 (28930) a parameter error gives 28930, 28930, state; a format error gives
    // 28930, state.
    record.param.assign(static_cast<size_t>(refusal.paramCopies), code);
    record.param.push_back(state);
    sendMsgToTeachBox(record, false);
    ilog_msg("teachBox", record);
}

}  // namespace

Dispatcher& Dispatcher::get()
{
    // Never destroyed: tasks that use it run on through static destruction at exit.
    static auto* const instance = new Dispatcher;
    return *instance;
}

Dispatcher::Dispatcher()
{
    m_fixed[0] = '\0';
    registerServoModeCommands(*this);
    registerSpeedJogCommands(*this);
    registerRobotConfigCommands(*this);
    registerJobControlCommands(*this);
    registerMonitorCommands(*this);
    registerFrameCommands(*this);
    registerIoCommands(*this);
    registerJobEditCommands(*this);
    registerControllerConfigCommands(*this);
    registerRobotSetupCommands(*this);
    registerPositionerCommands(*this);
    registerRunInfoCommands(*this);
    registerOperatingParamCommands(*this);
    registerCooperationCommands(*this);
    registerGlobalVarCommands(*this);
    registerSystemCommands(*this);
    registerFileCommands(*this);
    registerNetworkCommands(*this);
    registerUploadCommands(*this);
    registerDriveCommands(*this);
    registerCalibrationCommands(*this);
    registerBackgroundCommands(*this);
    registerModbusCommands(*this);
    registerThreeDMouseCommands(*this);
    registerPointMoveCommands(*this);
    // Has to stay last: it detects a clash only with handlers that are already in the map.
    refuseCraftCoreCodes();
}

// Drops craft commands whose code the controller uses itself. dispatch() asks the crafts last, so
// such a command would never be reached; dropping it with a log entry makes the clash visible.
// Returns how many were dropped.
int Dispatcher::refuseCraftCoreCodes()
{
    CraftCommands& crafts = CraftCommands::get();
    int refused = 0;
    for (int i = 0; i < crafts.count(); ++i) {
        const int code = crafts.codeAt(i);
        const bool own = hasHandler(code) || (code >= USER_COMMAND_FIRST && code <= USER_COMMAND_LAST);
        // A code whose craft handler is already gone is skipped, so it is not logged and counted
        // twice.
        if (!own || crafts.find(code) == nullptr) continue;
        DSP_LOG(ELOG_LVL_ERROR, "teachBox", "cmdParsing",
                "%s: pendant code 0x%x is the controller's own, not registered", crafts.craftAt(i), code);
        crafts.drop(code);
        ++refused;
    }
    return refused;
}

void Dispatcher::copyPayload(const CmdNode& node)
{
    m_heap.reset();
    // A negative length counts as an empty payload.
    const int length = std::max(0, node.length);
    // Room is kept for the closing zero: up to PAYLOAD_FIXED_BYTES - 2 bytes stay in the object's
    // own buffer, and longer payloads go to the heap.
    if (length + 1 <= PAYLOAD_FIXED_BYTES - 1) {
        m_payload = m_fixed;
    } else {
        m_heap.reset(new char[static_cast<size_t>(length) + 1]);
        m_payload = m_heap.get();
    }
    if (length > 0 && node.data) std::memcpy(m_payload, node.data.get(), static_cast<size_t>(length));
    // Lets payload() be read as a C string. The length is kept as well, since the data may itself
    // contain zero bytes.
    m_payload[length] = '\0';
    m_length = length;
}

void Dispatcher::dispatch(const CmdNode& node)
{
    parseState = PARSE_OK;
    // Only the low 16 bits select the handler: 0x17102 is treated as 0x7102.
    m_code = node.command & 0xFFFF;
    copyPayload(node);
    // A value the last request left empty is not built and torn down again.
    for (Json::Value* value : {&requestJson, &replyJson, &fileJson})
        if (!value->isNull()) *value = Json::Value();
    std::string masked;
    // Evaluated before the log call, so that a payload with secret values is logged in its masked
    // form.
    const bool secret = maskedPayloadForLog(m_code, m_payload, static_cast<size_t>(m_length), masked);
    DSP_LOG(ELOG_LVL_INFO, "teachBox", "cmdParsing", "-->>收到指令[0x%x],$%s$", m_code,
            secret ? masked.c_str() : m_payload);
    // Comes before the code is looked up, so an unknown command arms the watchdog too.
    netArmLinkWatchdog();

    // A handler that throws (a value its reading did not foresee) must not end the explain task:
    // the request is refused as a parameter error, counted, and the channel goes on serving.
    try {
        // The order sets the precedence: the user range first, then the controller's own handlers,
        // then the crafts. Only when none of them knows the code is it refused as unknown.
        if (m_code >= USER_COMMAND_FIRST && m_code <= USER_COMMAND_LAST) {
            runUserCommand();
        } else {
            auto it = m_handlers.find(m_code);
            if (it != m_handlers.end()) {
                it->second(*this);
            } else if (!runCraftCommand()) {
                parseState = PARSE_UNKNOWN_COMMAND;
            }
        }
    } catch (const std::exception& e) {
        ++m_thrown;
        DSP_LOG(ELOG_LVL_ERROR, "teachBox", "cmdParsing", "指令[0x%x]处理异常: %s", m_code, e.what());
        // Replaces whatever state the handler had set; epilogue() then sends the refusal. Replies
        // sent before the throw are not taken back.
        parseState = PARSE_PARAM_ERROR;
    } catch (...) {
        ++m_thrown;
        DSP_LOG(ELOG_LVL_ERROR, "teachBox", "cmdParsing", "指令[0x%x]处理异常", m_code);
        parseState = PARSE_PARAM_ERROR;
    }
    epilogue();
}

void Dispatcher::runUserCommand()
{
    // Loaded once, so the test and the call see the same handler even if another is registered in
    // between. An empty slot is no error, and parseState stays PARSE_OK.
    UserCommandHandler handler = g_userCmdHandlers[m_code - USER_COMMAND_FIRST].load();
    if (handler != nullptr) handler(std::string(m_payload, static_cast<size_t>(m_length)));
}

namespace {

// The answer a craft's task sends after the dispatcher went on: nothing of the dispatcher's
// state, which belongs to its own task.
class LaterAnswer : public ICraftAnswer {
public:
    explicit LaterAnswer(int code) : m_code(code) {}
    int code() const override { return m_code; }
    void reply(int replyCode, const Json::Value& body) override
    {
        const std::string text = writeFastJson(body.isNull() ? Json::Value(Json::objectValue) : body);
        const size_t length = std::min<size_t>(text.size(), std::numeric_limits<uint16_t>::max());
        pushSendCmd(replyCode, static_cast<uint16_t>(length), text.data(), false);
    }
    void refuse(CraftCommandResult result) override
    {
        // Sent directly, because epilogue() of the original request has already run. Any other
        // result sends nothing.
        if (result == CraftCommandResult::FORMAT_ERROR) sendRefusal(m_code, PARSE_FORMAT_ERROR);
        if (result == CraftCommandResult::PARAM_ERROR) sendRefusal(m_code, PARSE_PARAM_ERROR);
    }

private:
    const int m_code;
};

// A craft's view of the request being dispatched.
class CraftRequestOfDispatcher : public ICraftRequest {
public:
    explicit CraftRequestOfDispatcher(Dispatcher& d) : m_d(d) {}
    int code() const override { return m_d.code(); }
    const char* payload() const override { return m_d.payload(); }
    int payloadLength() const override { return m_d.payloadLength(); }
    const Json::Value* json() override
    {
        // The payload is parsed on the first call only. A failure is remembered too, so later
        // calls return null without parsing again.
        if (!m_parsed) {
            m_parsed = true;
            m_isObject = m_d.parseRequest();
        }
        return m_isObject ? &m_d.requestJson : nullptr;
    }
    void reply(int replyCode, const Json::Value& body) override
    {
        m_d.replyJson = body;
        m_d.sendReply(replyCode);
    }
    void sendMsg(int messageCode, int robot) override { m_d.sendMsg(messageCode, robot); }
    // The returned object holds a copy of the code and no reference to the dispatcher, so it stays
    // usable when the next request has replaced the documents.
    std::shared_ptr<ICraftAnswer> answerLater() override { return std::make_shared<LaterAnswer>(m_d.code()); }

private:
    Dispatcher& m_d;
    bool m_parsed = false;
    bool m_isObject = false;
};

}  // namespace

bool Dispatcher::runCraftCommand()
{
    ICraftCommand* handler = CraftCommands::get().find(m_code);
    if (handler == nullptr) return false;
    // Lives only until handle() returns; a craft that answers afterwards must have taken an
    // answerLater() object.
    CraftRequestOfDispatcher request(*this);
    switch (handler->handle(request)) {
    // The craft's result has the last word. It overwrites the format error that a failed json()
    // call left, so a craft that can do without JSON may still return OK.
    case CraftCommandResult::OK: parseState = PARSE_OK; break;
    case CraftCommandResult::FORMAT_ERROR: parseState = PARSE_FORMAT_ERROR; break;
    case CraftCommandResult::PARAM_ERROR: parseState = PARSE_PARAM_ERROR; break;
    }
    return true;
}

void Dispatcher::epilogue()
{
    if (parseState != PARSE_OK) sendRefusal(m_code, parseState);
}

bool Dispatcher::parseRequest()
{
    if (!jsonutil::parseJsonText(std::string(m_payload, static_cast<size_t>(m_length)), requestJson) ||
        !requestJson.isObject()) {
        // Resets the value so that no handler reads a partial or unsuitable document. Valid JSON
        // that is no object, such as [1, 2], is refused as well.
        requestJson = Json::Value();
        parseState = PARSE_FORMAT_ERROR;
        return false;
    }
    return true;
}

bool Dispatcher::memberOf(const char* key, const Json::Value*& out)
{
    // The pointer leads into requestJson and holds only while that document is unchanged. A key
    // that is present with a null value counts as found; rejecting it is left to the typed
    // readers.
    out = requestJson.isObject() ? requestJson.find(key, key + std::strlen(key)) : nullptr;
    if (out == nullptr) parseState = PARSE_PARAM_ERROR;
    return out != nullptr;
}

bool Dispatcher::intArg(const char* key, int& out)
{
    const Json::Value* v;
    if (!memberOf(key, v)) return false;
    // A real with a fraction is no integer, although jsoncpp would convert it.
    if (v->isBool()) {
        out = v->asBool() ? 1 : 0;
        return true;
    }
    if (jsonToInt(*v, out)) return true;
    parseState = PARSE_PARAM_ERROR;
    return false;
}

// Unlike intArg(), which reads true as 1 and false as 0, this refuses booleans, and the range is
// checked along with the conversion.
bool Dispatcher::strictIntArg(const char* key, int& out, int lo, int hi)
{
    const Json::Value* v;
    if (!memberOf(key, v)) return false;
    if (!v->isBool() && jsonToInt(*v, out, lo, hi)) return true;
    parseState = PARSE_PARAM_ERROR;
    return false;
}

bool Dispatcher::doubleArg(const char* key, double& out)
{
    const Json::Value* v;
    if (!memberOf(key, v)) return false;
    if (v->isNumeric() && !v->isBool()) {
        out = v->asDouble();
        return true;
    }
    parseState = PARSE_PARAM_ERROR;
    return false;
}

bool Dispatcher::boolArg(const char* key, bool& out)
{
    const Json::Value* v;
    if (!memberOf(key, v)) return false;
    if (jsonToBool(*v, out)) return true;
    parseState = PARSE_PARAM_ERROR;
    return false;
}

bool Dispatcher::stringArg(const char* key, std::string& out)
{
    const Json::Value* v;
    if (!memberOf(key, v)) return false;
    if (v->isString()) {
        out = v->asString();
        return true;
    }
    parseState = PARSE_PARAM_ERROR;
    return false;
}

bool Dispatcher::checkRobotNumber(int& robot, int bound, bool needJob)
{
    const int robotSum = dispatchRobots().controllerModes().robotSum;
    // A positive bound replaces the configured number of robots, and MAX_ROBOT_NUM caps both. With
    // two robots configured, bound 0 gives 2 and bound 4 gives 4, unless the cap is lower.
    const int limit = std::min(bound > 0 ? bound : robotSum, MAX_ROBOT_NUM);
    int r = 0;
    if (!intArg("robot", r)) return false;
    const RobotFacts facts = dispatchRobots().robotFacts(r);
    if (r < 1 || r > limit || !facts.exists || (needJob && !facts.jobExists)) {
        parseState = PARSE_PARAM_ERROR;
        return false;
    }
    // The caller's variable is written only after all checks have passed.
    robot = r;
    return true;
}

// True means refused, so a handler returns at once. Every state other than JOB_STOPPED counts as
// running. parseState is left alone, so the pendant gets this one message and no command refusal
// on top.
bool Dispatcher::refuseIfJobRunning(int robot)
{
    if (dispatchRobots().robotStatus(robot).jobRunStatus == JOB_STOPPED) return false;
    sendMsg(MSG_JOB_RUNNING, robot);
    DSP_LOG(ELOG_LVL_ERROR, "teachBox", "refuseIfJobRunning", "机器人%i作业文件正在运行中", robot);
    return true;
}

void Dispatcher::sendReply(int replyCode)
{
    // A handler that set no members still sends an object, {}, and not null.
    m_replyText = writeFastJson(replyJson.isNull() ? Json::Value(Json::objectValue) : replyJson);
    // The length travels as a uint16_t, so it is limited to 65535 before the cast, which would
    // otherwise wrap: 65536 would become 0.
    const size_t length = std::min<size_t>(m_replyText.size(), std::numeric_limits<uint16_t>::max());
    pushSendCmd(replyCode, static_cast<uint16_t>(length), m_replyText.data(), false);
}

void Dispatcher::sendMsg(int messageCode, int robot) { sendMsgToTeachBox(MessageRecord(messageCode, robot), false); }

void cmdParsing(CmdNode* node)
{
    if (node != nullptr) Dispatcher::get().dispatch(*node);
}

// Returns -101 for a code outside the user range and changes nothing then. Registering a code
// again replaces its handler, and a null handler empties the slot.
int registerUserCommand(int code, UserCommandHandler handler)
{
    if (code < USER_COMMAND_FIRST || code > USER_COMMAND_LAST) return -101;
    g_userCmdHandlers[code - USER_COMMAND_FIRST].store(handler);
    return 0;
}
