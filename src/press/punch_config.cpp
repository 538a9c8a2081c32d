#include "press/punch_config.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>

#include "foundation/config/cfg_file_buff.h"
#include "foundation/config/config_file_util.h"
#include "foundation/config/json_file.h"
#include "foundation/config/json_value.h"
#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_record.h"
#include "foundation/ports/pendant_port.h"
#include "foundation/tasks/task_table.h"
#include "jobs/robot_job.h"
#include "press/punch.h"
#include "robot/craft_commands.h"
#include "robot/craft_request_task.h"
#include "robot/robot.h"
#include "robot/robot_table.h"

namespace press {

namespace {

constexpr int STATUS_PUNCH_CRAFT = 30;
constexpr int MSG_FILE_BAD = 0x4002;
constexpr int MSG_FILE_VERSION = 0x4003;
constexpr int MSG_UNSUPPORTED = 0x63a1;
constexpr int SAVE_DELAY_MS = 5;

std::mutex g_fileLock;  // the file identifier and each read-modify-save of the file
int g_fileId = 0;

using Result = CraftCommandResult;

void makeFolder(const char* folder)
{
    struct stat st {};
    if (::stat(folder, &st) == 0) return;
    if (::mkdir(folder, 0755) == 0) log_i(PRESS_TAG, "创建文件夹<%s>", folder);
}

Json::Value defaultEntry(int robot)
{
    const bool first = robot == 1;
    Json::Value e;
    e["IO"]["gripperOut"] = first ? 1 : 3;
    e["IO"]["punchOut"] = first ? 2 : 4;
    e["IO"]["pickSuccessIn"] = first ? 1 : 4;
    e["IO"]["upperLimitIn"] = first ? 2 : 5;
    e["IO"]["lowerLimitIn"] = first ? 3 : 6;
    e["robotMode"] = 0;
    e["robotType"] = 1;
    e["nextController"] = 0;
    e["nextIP"] = DEFAULT_NEXT_IP;
    e["nextRobotNum"] = 1;
    e["prevIP"] = PunchComm::DEFAULT_PREV_IP;
    e["PLGrade"] = 0;
    e["firstSpeed"] = 15;
    e["defaultName"] = "";
    e["escapeMode"] = 0;
    e["escapeMaxVelPer"] = 99;
    e["punchKeepTime"] = 0;
    e["useLowerLimit"] = false;
    for (const char* k : {"punchTimeout", "punchPeriod", "2ndPunchTimeout", "pickTimeout", "layTimeout"}) e[k] = 0;
    return e;
}

const Json::Value& entryOf(const Json::Value& file, int robot)
{
    static const Json::Value none;
    const Json::Value& list = jsonMember(file, "punch");
    if (!list.isArray() || static_cast<int>(list.size()) < robot) return none;
    const Json::Value& e = list[static_cast<Json::ArrayIndex>(robot - 1)];
    return e.isObject() ? e : none;
}

int intOf(const Json::Value& e, const char* key)
{
    const Json::Value& v = jsonMember(e, key);
    int n = 0;
    if (jsonToInt(v, n)) return n;
    if (v.isBool()) return v.asBool() ? 1 : 0;
    if (v.isDouble() && std::isfinite(v.asDouble()) && std::fabs(v.asDouble()) < 2e9)
        return static_cast<int>(v.asDouble());
    return 0;
}

bool boolOf(const Json::Value& e, const char* key) { return intOf(e, key) != 0; }

std::string textOf(const Json::Value& e, const char* key)
{
    const Json::Value& v = jsonMember(e, key);
    return v.isString() ? v.asString() : std::string();
}

// Seconds to whole milliseconds, the fraction cut off; negative and absurd values give 0.
int64_t msOf(const Json::Value& v)
{
    if (!v.isNumeric() && !v.isBool()) return 0;
    const double s = v.asDouble();
    if (!std::isfinite(s) || s <= 0 || s > 1e9) return 0;
    return static_cast<int64_t>(s * 1000.0 + 1e-9);
}

int lineModeOf(const Json::Value& e) { return intOf(e, "robotMode") != 0 ? intOf(e, "robotType") : 0; }

std::string prevIpOf(const Json::Value& e)
{
    const std::string ip = textOf(e, "prevIP");
    return ip.empty() ? PunchComm::DEFAULT_PREV_IP : ip;
}

bool validIpv4(const std::string& text)
{
    in_addr a{};
    return !text.empty() && ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

// --- Notifications ---

void sendNotification(int code, const Json::Value& body)
{
    if (!isConnected()) return;
    const std::string text = writeFastJson(body);
    pushSendCmd(code, static_cast<uint16_t>(text.size()), text.c_str(), false);
}

Json::Value switchReply(int robot, Punch& p)
{
    Json::Value r;
    r["robot"] = robot;
    r["enable"] = p.get_punch_enable();
    r["forcedPick"] = p.get_forced_pick();
    r["forcedLay"] = p.get_forced_lay();
    r["emptyRun"] = p.get_empty_run();
    return r;
}

Json::Value yieldReply(int robot, Punch& p)
{
    Json::Value r;
    r["robot"] = robot;
    r["target"] = Json::UInt(std::max(0, p.get_target_yield()));
    r["actual"] = p.get_actual_yield();
    return r;
}

void notify_start_cycle_run_inquiry(int robot)
{
    if (robot < 1 || robot > 4) return;
    Json::Value r;
    r["robot"] = robot;
    sendNotification(0x4912, r);
}

void notify_run_complete_wait(int robot, int value)
{
    if (robot < 1 || robot > 4) return;
    Json::Value r;
    r["robot"] = robot;
    r["value"] = value;
    sendNotification(0x4914, r);
}

void notify_pick_fail_confirm(int robot)
{
    if (robot < 1 || robot > 4) return;
    Json::Value r;
    r["robot"] = robot;
    sendNotification(0x4915, r);
}

void notify_yield_changed(int robot)
{
    if (robot < 1 || robot > 4) return;
    sendNotification(0x490f, yieldReply(robot, *getPunch(robot)));
}

void notify_switch_changed(int robot)
{
    if (robot < 1 || robot > 4) return;
    sendNotification(0x4909, switchReply(robot, *getPunch(robot)));
}

}  // namespace

// --- The file ---

void create_punch_configfile(const char* path)
{
    makeFolder("craft");
    makeFolder("craft/punch");
    Json::Value root;
    root["controllerID"] = controllerId();
    root["version"] = PUNCH_FILE_VERSION;
    root["punch"][0] = defaultEntry(1);
    root["punch"][1] = defaultEntry(2);
    log_i(PRESS_TAG, "创建冲压配置参数文件<%s>", path);
    jsonutil::writeJsonFile(path, root);
}

bool read_punch_configfile(Json::Value& out, bool keepMessage)
{
    if (g_fileId == 0) {
        MessageRecord bad = jsonutil::configFileRecord(MSG_FILE_BAD, 0, STATUS_PUNCH_CRAFT);
        Json::Value ignored;
        jsonutil::readOrCreateJsonFile(create_punch_configfile, PUNCH_FILE, nullptr, &bad, ignored);
        g_fileId = CfgFileBuff::getInstance()->getFileID(PUNCH_FILE);
        if (g_fileId == 0) return false;
    }
    CfgFileBuff::getInstance()->readFileValue(PUNCH_FILE, g_fileId, out);
    const Json::Value& version = jsonMember(out, "version");
    if (!version.isString() || version.asString() != PUNCH_FILE_VERSION) {
        MessageRecord record = jsonutil::configFileRecord(MSG_FILE_VERSION, 0, STATUS_PUNCH_CRAFT);
        ilog_msg(PRESS_TAG, record);
        sendMsgToTeachBox(record, keepMessage);
        out = Json::Value();
        return false;
    }
    return true;
}

void save_punch_configfile(const Json::Value& file)
{
    if (g_fileId == 0) return;
    // On disk before the request is answered: a power cut right after the answer keeps it.
    CfgFileBuff* cache = CfgFileBuff::getInstance();
    if (cache->writeFileValue(PUNCH_FILE, g_fileId, file, SAVE_DELAY_MS) != 0) (void)cache->flushFile(g_fileId);
}

bool is_network_param_changed(int robot, int lineMode, bool nextController, const std::string& nextIp, int nextRobotNum,
                              const std::string& prevIp)
{
    Punch* p = getPunch(robot);
    if (!p) return false;
    if (lineMode != p->lineMode() || nextController != p->get_next_controller()) return true;
    if (prevIp != p->get_prev_ip()) return true;
    if (nextController) return nextRobotNum != p->get_next_robot_num();
    return nextIp != p->get_next_ip() || nextRobotNum != p->get_next_robot_num();
}

void apply_punch_config(int robot, const Json::Value& file)
{
    Punch* p = getPunch(robot);
    if (!p) return;
    const Json::Value& e = entryOf(file, robot);
    p->setPLGrade(intOf(e, "PLGrade"));
    p->setFirstSpeed(static_cast<unsigned>(intOf(e, "firstSpeed")));
    p->setDefaultName(textOf(e, "defaultName"));
    p->setEscapeMode(intOf(e, "escapeMode") != 0);
    p->setEscapeMaxVelPer(static_cast<unsigned>(intOf(e, "escapeMaxVelPer")));
    p->setPunchKeepTime(static_cast<unsigned>(msOf(jsonMember(e, "punchKeepTime"))));
    p->setUseLowerLimit(boolOf(e, "useLowerLimit"));
    p->punchTimer.setLimit(msOf(jsonMember(e, "punchTimeout")));
    p->periodTimer.setLimit(msOf(jsonMember(e, "punchPeriod")));
    p->secondPunchTimer.setLimit(msOf(jsonMember(e, "2ndPunchTimeout")));
    p->pickTimer.setLimit(msOf(jsonMember(e, "pickTimeout")));
    p->layTimer.setLimit(msOf(jsonMember(e, "layTimeout")));
    const Json::Value& io = jsonMember(e, "IO");
    p->setGripperOut(intOf(io, "gripperOut"));
    p->setPunchOut(intOf(io, "punchOut"));
    p->setPickSuccessIn(intOf(io, "pickSuccessIn"));
    p->setUpperLimitIn(intOf(io, "upperLimitIn"));
    p->setLowerLimitIn(intOf(io, "lowerLimitIn"));
    const bool nextController = boolOf(e, "nextController");
    const std::string nextIp = textOf(e, "nextIP");
    const int nextRobotNum = intOf(e, "nextRobotNum");
    const int mode = lineModeOf(e);
    const std::string prevIp = prevIpOf(e);
    if (!is_network_param_changed(robot, mode, nextController, nextIp, nextRobotNum, prevIp)) return;
    p->stop_link();
    p->set_next_controller(nextController);
    p->set_next_ip(nextIp);
    p->set_next_robot_num(nextRobotNum);
    p->set_prev_ip(prevIp);
    p->set_line_mode(mode);
    p->start_link();
}

void init_punch_config(int robotSum)
{
    setCycleRunInquiryNotify(notify_start_cycle_run_inquiry);
    setRunCompleteNotify(notify_run_complete_wait);
    setPickFailureNotify(notify_pick_fail_confirm);
    setYieldNotify(notify_yield_changed);
    setSwitchNotify(notify_switch_changed);
    if (::access(PUNCH_FILE, F_OK) != 0) return;
    std::lock_guard<std::mutex> lock(g_fileLock);
    Json::Value file;
    // No pendant is there yet: the message waits for the first one.
    if (!read_punch_configfile(file, true)) return;
    for (int robot = 1; robot <= std::min(robotSum, 2); ++robot) {
        apply_punch_config(robot, file);
        getPunch(robot)->start_link();
    }
}

// --- Pendant handlers ---

namespace {

bool robotOf(const Json::Value& req, int& robot) { return jsonToInt(jsonMember(req, "robot"), robot, 1, 4); }

// The line's start and its answer to the cycle-run question ask the other machines and wait up
// to a second for them: the press's requests run on a task of their own, so that a silent
// machine holds no other request of the pendant (a stop among them); the others run at once
// unless one of those still waits, and then behind it, in the order they came.
CraftRequestTask& lineTask()
{
    static auto* const task = new CraftRequestTask(TaskInfos::Punch_Requests, 16);
    return *task;
}

class Handler : public ICraftCommand {
public:
    using Fn = Result (*)(ICraftAnswer& answer, const Json::Value& req, int robot);
    // asksLine: whether the request may wait for the other machines.
    using AsksLine = bool (*)(const Json::Value& req);
    explicit Handler(Fn fn, AsksLine asksLine) : m_fn(fn), m_asksLine(asksLine) {}
    Result handle(ICraftRequest& request) override
    {
        const Json::Value* req = request.json();
        if (!req) return Result::FORMAT_ERROR;
        int robot = 0;
        if (!robotOf(*req, robot)) return Result::PARAM_ERROR;
        // The request ends with the handler: the task works on a copy.
        auto payload = std::make_shared<const Json::Value>(*req);
        const Fn fn = m_fn;
        return lineTask().handle(request, m_asksLine && m_asksLine(*req),
                                 [payload, fn, robot](ICraftAnswer& answer) { return fn(answer, *payload, robot); });
    }

private:
    Fn m_fn;
    AsksLine m_asksLine;
};

bool startsTheLine(const Json::Value& req)
{
    int type = 0;
    return jsonToInt(jsonMember(req, "type"), type) && type == 1;
}

bool always(const Json::Value&) { return true; }

void unsupported(ICraftAnswer& request, int robot)
{
    MessageRecord record(MSG_UNSUPPORTED, robot);
    sendMsgToTeachBox(record, false);
    (void)request;
}

Result setNetworkParam(ICraftAnswer& request, const Json::Value& req, int robot)
{
    // Every value is checked before anything is applied or stored.
    bool nextController = false;
    int nextRobotNum = 0;
    int mode = 0;
    int type = 0;
    const Json::Value& ipValue = jsonMember(req, "nextIP");
    const Json::Value& prevValue = jsonMember(req, "prevIP");
    if (!jsonToBool(jsonMember(req, "nextController"), nextController) ||
        !jsonToInt(jsonMember(req, "nextRobotNum"), nextRobotNum, 1, 4) ||
        !jsonToInt(jsonMember(req, "mode"), mode, 0, 1) || !jsonToInt(jsonMember(req, "type"), type, 1, 3) ||
        !ipValue.isString() || !validIpv4(ipValue.asString()) ||
        (!prevValue.isNull() && (!prevValue.isString() || !validIpv4(prevValue.asString()))))
        return Result::PARAM_ERROR;
    if (robot > 2) {
        unsupported(request, robot);
        return Result::OK;
    }
    std::lock_guard<std::mutex> lock(g_fileLock);
    Json::Value file;
    if (!read_punch_configfile(file, false)) return Result::OK;
    apply_punch_config(robot, file);
    Punch* p = getPunch(robot);
    const int lineMode = mode != 0 ? type : 0;
    const std::string nextIp = ipValue.asString();
    const std::string prevIp = prevValue.isNull() ? p->get_prev_ip() : prevValue.asString();
    if (!file["punch"].isArray()) file["punch"] = Json::Value(Json::arrayValue);
    Json::Value& entry = file["punch"][static_cast<Json::ArrayIndex>(robot - 1)];
    if (!entry.isObject()) entry = defaultEntry(robot);
    if (is_network_param_changed(robot, lineMode, nextController, nextIp, nextRobotNum, prevIp)) {
        p->stop_link();
        p->set_next_controller(nextController);
        entry["nextController"] = nextController ? 1 : 0;
        p->set_next_ip(nextIp);
        entry["nextIP"] = nextIp;
        if (p->set_next_robot_num(nextRobotNum)) entry["nextRobotNum"] = nextRobotNum;
        p->set_prev_ip(prevIp);
        entry["prevIP"] = prevIp;
        p->set_line_mode(lineMode);
        entry["robotMode"] = mode;
        entry["robotType"] = type;
        p->start_link();
    }
    save_punch_configfile(file);
    return Result::OK;
}

Result getNetworkParam(ICraftAnswer& request, const Json::Value&, int robot)
{
    Punch* p = getPunch(robot);
    Json::Value r;
    r["robot"] = robot;
    r["selfIP"] = StartupStatus::get().controllerAddress();
    r["nextController"] = p->get_next_controller() ? 1 : 0;
    r["nextIP"] = p->get_next_ip();
    r["nextRobotNum"] = p->get_next_robot_num();
    r["prevIP"] = p->get_prev_ip();
    r["mode"] = p->lineMode() != 0 ? 1 : 0;
    r["type"] = p->lineMode();
    request.reply(0x4903, r);
    return Result::OK;
}

Result setProcessParam(ICraftAnswer& request, const Json::Value& req, int robot)
{
    if (robot > 2) {
        unsupported(request, robot);
        return Result::OK;
    }
    std::lock_guard<std::mutex> lock(g_fileLock);
    Json::Value file;
    if (!read_punch_configfile(file, false)) return Result::OK;
    apply_punch_config(robot, file);
    Punch* p = getPunch(robot);
    if (!file["punch"].isArray()) file["punch"] = Json::Value(Json::arrayValue);
    Json::Value& entry = file["punch"][static_cast<Json::ArrayIndex>(robot - 1)];
    if (!entry.isObject()) entry = defaultEntry(robot);
    const auto number = [&](const char* key, const Json::Value*& out) {
        out = &jsonMember(req, key);
        return out->isNumeric() || out->isBool();
    };
    const Json::Value* v = nullptr;
    if (number("PL", v)) {
        p->setPLGrade(intOf(req, "PL"));
        entry["PLGrade"] = *v;
    }
    if (number("firstSpeed", v)) {
        p->setFirstSpeed(static_cast<unsigned>(intOf(req, "firstSpeed")));
        entry["firstSpeed"] = *v;
    }
    if (jsonMember(req, "defaultName").isString()) {
        p->setDefaultName(jsonMember(req, "defaultName").asString());
        entry["defaultName"] = jsonMember(req, "defaultName");
    }
    if (number("escapeMode", v)) {
        p->setEscapeMode(intOf(req, "escapeMode") != 0);
        entry["escapeMode"] = *v;
    }
    if (number("escapeMaxVelPer", v)) {
        p->setEscapeMaxVelPer(static_cast<unsigned>(intOf(req, "escapeMaxVelPer")));
        entry["escapeMaxVelPer"] = *v;
    }
    if (number("punchKeepTime", v)) {
        p->setPunchKeepTime(static_cast<unsigned>(msOf(*v)));
        entry["punchKeepTime"] = *v;
    }
    if (number("useLowerLimit", v)) {
        p->setUseLowerLimit(intOf(req, "useLowerLimit") != 0);
        entry["useLowerLimit"] = *v;
    }
    struct TimerKey {
        const char* key;
        PunchTimer Punch::*timer;
    };
    for (const TimerKey& t :
         {TimerKey{"punchTimeout", &Punch::punchTimer}, TimerKey{"punchPeriod", &Punch::periodTimer},
          TimerKey{"2ndPunchTimeout", &Punch::secondPunchTimer}, TimerKey{"pickTimeout", &Punch::pickTimer},
          TimerKey{"layTimeout", &Punch::layTimer}}) {
        if (!number(t.key, v)) continue;
        (p->*(t.timer)).setLimit(msOf(*v));
        entry[t.key] = *v;
    }
    save_punch_configfile(file);
    return Result::OK;
}

double seconds(int64_t ms) { return static_cast<double>(ms) / 1000.0; }

Result getProcessParam(ICraftAnswer& request, const Json::Value&, int robot)
{
    Punch* p = getPunch(robot);
    Json::Value r;
    r["robot"] = robot;
    r["PL"] = Json::UInt(static_cast<unsigned>(std::max(0, p->getPLGrade())));
    r["firstSpeed"] = Json::UInt(p->getFirstSpeed());
    r["defaultName"] = p->getDefaultName();
    r["escapeMode"] = p->getEscapeMode();
    r["escapeMaxVelPer"] = Json::UInt(p->getEscapeMaxVelPer());
    r["punchKeepTime"] = seconds(p->getPunchKeepTime());
    r["useLowerLimit"] = p->getUseLowerLimit();
    r["punchTimeout"] = seconds(p->punchTimer.limit());
    r["punchPeriod"] = seconds(p->periodTimer.limit());
    r["2ndPunchTimeout"] = seconds(p->secondPunchTimer.limit());
    r["pickTimeout"] = seconds(p->pickTimer.limit());
    r["layTimeout"] = seconds(p->layTimer.limit());
    request.reply(0x4906, r);
    return Result::OK;
}

Result setSwitch(ICraftAnswer&, const Json::Value& req, int robot)
{
    int type = 0;
    bool value = false;
    if (!jsonToInt(jsonMember(req, "type"), type, 0, 3) || !jsonToBool(jsonMember(req, "value"), value))
        return Result::PARAM_ERROR;
    Punch* p = getPunch(robot);
    switch (type) {
    case 0: p->set_punch_enable(value); break;
    case 1: p->set_forced_lay(value); break;
    case 2: p->set_forced_pick(value); break;
    default: p->set_empty_run(value); break;
    }
    return Result::OK;
}

Result getSwitch(ICraftAnswer& request, const Json::Value&, int robot)
{
    request.reply(0x4909, switchReply(robot, *getPunch(robot)));
    return Result::OK;
}

Result getSignal(ICraftAnswer& request, const Json::Value&, int robot)
{
    Punch* p = getPunch(robot);
    Json::Value r;
    r["robot"] = robot;
    r["prevInterfere"] = p->get_prev_interfere();
    r["prevLay"] = p->get_prev_lay();
    r["prevPunchSuccess"] = p->get_prev_punch_success();
    r["upperLimit"] = p->get_upper_limit_signal();
    r["lowerLimit"] = p->get_lower_limit_signal();
    r["pickSuccess"] = p->get_pick_success_signal();
    r["nextInterfere"] = p->get_next_interfere();
    r["nextPick"] = p->get_next_pick();
    r["singleRunCycle"] = static_cast<double>(p->get_single_run_cycle()) / 1000.0;
    r["net"]["id"] = p->get_online_id();
    r["net"]["sum"] = p->get_online_sum();
    r["net"]["normal"] = p->get_online_normal();
    request.reply(0x490c, r);
    return Result::OK;
}

Result setTargetYield(ICraftAnswer& request, const Json::Value& req, int robot)
{
    int target = 0;
    Result result = Result::OK;
    if (jsonToInt(jsonMember(req, "target"), target, 0, INT_MAX))
        getPunch(robot)->modify_target_yield(target);
    else
        result = Result::PARAM_ERROR;
    request.reply(0x490f, yieldReply(robot, *getPunch(robot)));
    return result;
}

Result getYield(ICraftAnswer& request, const Json::Value&, int robot)
{
    request.reply(0x490f, yieldReply(robot, *getPunch(robot)));
    return Result::OK;
}

Result programControl(ICraftAnswer&, const Json::Value& req, int robot)
{
    int type = 0;
    if (!jsonToInt(jsonMember(req, "type"), type, 1, 3)) return Result::PARAM_ERROR;
    Punch* p = getPunch(robot);
    if (type == 1) {
        bool cont = false;
        const Json::Value& c = jsonMember(req, "continue");
        if (!c.isNull() && !jsonToBool(c, cont)) return Result::PARAM_ERROR;
        const Json::Value& name = jsonMember(req, "programName");
        p->program_start(name.isString() ? name.asString() : std::string(), cont);
    } else if (type == 2) {
        p->program_pause();
    } else {
        p->program_stop();
    }
    return Result::OK;
}

Result confirmCycleRun(ICraftAnswer&, const Json::Value& req, int robot)
{
    bool value = false;
    if (!jsonToBool(jsonMember(req, "value"), value)) return Result::PARAM_ERROR;
    getPunch(robot)->definite_start_cycle_run(value);
    return Result::OK;
}

Result confirmPickAgain(ICraftAnswer&, const Json::Value&, int robot)
{
    getPunch(robot)->definite_pick_fail_and_again_pick();
    return Result::OK;
}

Result judgeContinue(ICraftAnswer& request, const Json::Value& req, int robot)
{
    auto job = getRobotJob(robot);
    if (!robotOfNumber(robot) || !job) return Result::PARAM_ERROR;
    const Json::Value& name = jsonMember(req, "jobfilename");
    Json::Value r;
    r["continueRun"] = getPunch(robot)->judge_continue_run(name.isString() ? name.asString() : std::string());
    r["status"] = job->runState().programRunStatus.load();
    r["robot"] = robot;
    request.reply(0x4919, r);
    return Result::OK;
}

Result closePrompt(ICraftAnswer&, const Json::Value& req, int robot)
{
    int type = 0;
    if (!robotOfNumber(robot) || !jsonToInt(jsonMember(req, "type"), type)) return Result::PARAM_ERROR;
    if (Punch* p = findPunch(robot)) p->closePrompt(type);
    return Result::OK;
}

}  // namespace

void registerPunchCommands()
{
    struct Entry {
        int code;
        Handler::Fn fn;
        Handler::AsksLine asksLine;
    };
    static const Entry entries[] = {
        {0x4901, setNetworkParam, nullptr}, {0x4902, getNetworkParam, nullptr},
        {0x4904, setProcessParam, nullptr}, {0x4905, getProcessParam, nullptr},
        {0x4907, setSwitch, nullptr},       {0x4908, getSwitch, nullptr},
        {0x490b, getSignal, nullptr},       {0x490d, setTargetYield, nullptr},
        {0x490e, getYield, nullptr},        {0x4911, programControl, startsTheLine},
        {0x4913, confirmCycleRun, always},  {0x4916, confirmPickAgain, nullptr},
        {0x4918, judgeContinue, nullptr},   {0x491a, closePrompt, nullptr},
    };
    for (const Entry& e : entries) {
        auto* handler = new Handler(e.fn, e.asksLine);  // kept for the process, as the table
        if (!CraftCommands::get().add(e.code, "press", handler)) delete handler;
    }
}

}  // namespace press
