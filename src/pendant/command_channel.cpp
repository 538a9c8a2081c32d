#include "pendant/command_channel.h"

#include <json/value.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/config/json_writer.h"
#include "foundation/controller_state.h"
#include "foundation/log/elog.h"
#include "foundation/log/ilog_msg.h"
#include "foundation/messages/message_codes.h"
#include "foundation/messages/message_record.h"
#include "pendant/deadman.h"
#include "pendant/robot_access.h"

#define QD_LOG(level, tag, func, ...) \
    elog_output((level), (tag), "Teach_Box/Connection/qdSvr_v2", (func), __LINE__, __VA_ARGS__)

namespace {

constexpr int kJogPollMs = 100;

// The channel pointer is read from any thread; the mutex keeps a sender from using a
// channel that a test is destroying. Nothing blocks while it is held.
std::mutex g_netMutex;
std::unique_ptr<SocketConnection> g_netConnection;
CommandHandler g_commandHandler;

// Kept messages of one kind, each text once, oldest first. The connected flag is read under
// the store's mutex, so an append racing with the flush of a new connection is either
// flushed by it or sent directly, never left behind.
struct OfflineStore {
    std::mutex mutex;
    std::deque<std::string> texts;
};
OfflineStore g_offlineErrorMsgs;
OfflineStore g_offlineWarningMsgs;
OfflineStore g_offlineInfoMsgs;

OfflineStore* storeOfKind(int kind)
{
    switch (kind) {
    case 2: return &g_offlineErrorMsgs;
    case 1: return &g_offlineWarningMsgs;
    case 0:
    case 3: return &g_offlineInfoMsgs;
    default: return nullptr;
    }
}

void flushStore(OfflineStore& store, int command)
{
    std::lock_guard<std::mutex> guard(store.mutex);
    while (!store.texts.empty()) {
        const std::string& text = store.texts.front();
        netPushSendCmd(command, static_cast<uint16_t>(std::min<size_t>(text.size(), 65535)), text.data(), false);
        store.texts.pop_front();
    }
}

PendantLink g_pendantLink;

}  // namespace

void setCommandHandler(CommandHandler handler)
{
    std::lock_guard<std::mutex> guard(g_netMutex);
    g_commandHandler = std::move(handler);
}

bool startCommandChannel(int port, uint32_t address, int linkTimeoutMs)
{
    std::lock_guard<std::mutex> guard(g_netMutex);
    if (g_netConnection) return false;
    g_netConnection = std::make_unique<SocketConnection>("net", port);
    SocketConnection* channel = g_netConnection.get();
    channel->setAddress(address, port);
    channel->linkTimeoutMs = linkTimeoutMs;
    channel->onConnect = doThingWhenConnection;
    channel->onBreak = doThingWhenBreak;
    CommandHandler handler = g_commandHandler;
    channel->onCommand = [handler](CmdNode* node) {
        if (handler) handler(node);
    };
    channel->relink = 1;
    return channel->start();
}

void stopCommandChannel()
{
    std::unique_ptr<SocketConnection> channel;
    {
        std::lock_guard<std::mutex> guard(g_netMutex);
        channel = std::move(g_netConnection);
    }
    channel.reset();
}

bool commandChannelExists()
{
    std::lock_guard<std::mutex> guard(g_netMutex);
    return g_netConnection != nullptr;
}

int netBoundPort()
{
    std::lock_guard<std::mutex> guard(g_netMutex);
    return g_netConnection ? g_netConnection->boundPort() : 0;
}

bool netConnected()
{
    std::lock_guard<std::mutex> guard(g_netMutex);
    return g_netConnection && g_netConnection->connected;
}

void netPushSendCmd(int command, uint16_t length, const char* data, bool atFront)
{
    std::lock_guard<std::mutex> guard(g_netMutex);
    if (g_netConnection) g_netConnection->pushSendCmd(command, length, data, atFront);
}

void netPushRecvCmd(int command, int length, const char* data, bool atFront)
{
    std::lock_guard<std::mutex> guard(g_netMutex);
    if (g_netConnection) g_netConnection->pushRecvCmd(command, length, data, atFront);
}

void netArmLinkWatchdog()
{
    std::lock_guard<std::mutex> guard(g_netMutex);
    if (g_netConnection && g_netConnection->connected) g_netConnection->armLinkWatchdog();
}

void netRestartLink(int mode)
{
    std::lock_guard<std::mutex> guard(g_netMutex);
    if (!g_netConnection) return;
    g_netConnection->relink = mode;
    g_netConnection->giveLinkLost();
}

namespace {
std::atomic<int> g_connectSettleMs{CONNECT_SETTLE_MS};
}  // namespace

void setConnectSettleMs(int ms) { g_connectSettleMs.store(std::max(0, ms), std::memory_order_relaxed); }

// Runs on the init task right after accept; the channel outlives its own handlers.
void doThingWhenConnection()
{
    SocketConnection* channel;
    {
        std::lock_guard<std::mutex> guard(g_netMutex);
        channel = g_netConnection.get();
    }
    if (channel == nullptr) return;
    channel->startConnectionTasks();
    ControllerState& state = ControllerState::get();
    state.m_teachBoxConnected = true;
    QD_LOG(ELOG_LVL_INFO, "teachBox", "doThingWhenConnection", "socket网络已连接。");
    std::this_thread::sleep_for(std::chrono::milliseconds(g_connectSettleMs.load(std::memory_order_relaxed)));
    channel->armLinkWatchdog();

    if (state.m_startupError.load() == 1) {
        const MessageRecord notConnected(0x1201, 0);
        ilog_msg("teachBox", notConnected);
        deliverMessageToPendant(notConnected, false);
        deliverMessageToPendant(StartupStatus::get().startupErrorMsg(), false);
    }
    PendantRobots& robots = pendantRobots();
    const int robotSum = std::min(state.m_robotSum.load(), MAX_ROBOT_NUM);
    for (int i = 1; i <= robotSum; ++i) {
        const RobotFacts facts = robots.robotFacts(i);
        if (!facts.exists) continue;
        if (!facts.servoMapValid && robotTypeChosen(robots.robotType(i))) {
            deliverMessageToPendant(MessageRecord(MSG_SERVO_MAP_ERROR, i), false);
            QD_LOG(ELOG_LVL_ERROR, "robotJob", "doThingWhenConnection", "机器人%i伺服映射顺序有误！", i);
        }
        robots.checkServoMapError(i);
    }
    robots.reportServoNotOpOnConnect();
    for (int i = 1; i <= robotSum; ++i) {
        if (robots.robotFacts(i).exists) robots.reportServoError(i);
    }
    robots.reportCraftConditions();
    channel->pushRecvCmd(CMD_PENDANT_CONNECTED, 0, nullptr, false);
    flushStore(g_offlineErrorMsgs, CMD_MSG_ERROR);
    flushStore(g_offlineWarningMsgs, CMD_MSG_WARNING);
    flushStore(g_offlineInfoMsgs, CMD_MSG_INFO);
    QD_LOG(ELOG_LVL_INFO, "teachBox", "doThingWhenConnection", "doThingWhenConnection() completed");
}

// Runs on the check-link task after the channel cleared its connected flag.
void doThingWhenBreak()
{
    ControllerState& state = ControllerState::get();
    state.m_teachBoxConnected = false;
    QD_LOG(ELOG_LVL_INFO, "teachBox", "doThingWhenBreak", "socket网络已断开。");
    std::printf("socket is break!\n");
    SocketConnection* channel;
    {
        std::lock_guard<std::mutex> guard(g_netMutex);
        channel = g_netConnection.get();
    }
    if (channel != nullptr) {
        channel->disarmLinkWatchdog();
        channel->resetSendQueue();
        channel->stop = true;
    }
    if (state.m_teachState.load() != 0 || StartupStatus::get().configFileVersionMismatch.load()) return;

    state.m_deadmanOffArmed = false;
    DeadmanSupervisor::get().deadmanOffHandle();
    PendantRobots& robots = pendantRobots();
    const int robotSum = std::min(state.m_robotSum.load(), MAX_ROBOT_NUM);
    for (int i = 1; i <= robotSum; ++i) {
        const RobotFacts facts = robots.robotFacts(i);
        if (!facts.exists) continue;
        while (!robots.robotStatus(i).jogFinished) std::this_thread::sleep_for(std::chrono::milliseconds(kJogPollMs));
        if (facts.jobExists) {
            robots.jobStop(i);
            robots.jobClear(i);
            robots.jobClearRunStatus(i);
        }
        robots.manEnd(i);
    }
}

void messageRecordToJson(const MessageRecord& record, Json::Value& out)
{
    if (record.code == 0) return;
    out["kind"] = record.kind;
    out["code"] = record.code;
    out["robot"] = record.robot;
    for (size_t n = 0; n < record.param.size(); ++n) out["param"][static_cast<Json::ArrayIndex>(n)] = record.param[n];
    out["data"] = record.text;
}

int messageCommandOfKind(int kind)
{
    switch (kind) {
    case 2: return CMD_MSG_ERROR;
    case 1: return CMD_MSG_WARNING;
    case 0:
    case 3: return CMD_MSG_INFO;
    default: return 0;
    }
}

void deliverMessageToPendant(const MessageRecord& record, bool keepWhileOffline)
{
    if (record.code == 0) return;
    Json::Value json;
    messageRecordToJson(record, json);
    const std::string text = writeFastJson(json);
    if (keepWhileOffline) {
        OfflineStore* store = storeOfKind(record.kind);
        std::unique_lock<std::mutex> guard;
        if (store != nullptr) guard = std::unique_lock<std::mutex>(store->mutex);
        if (!ControllerState::get().m_teachBoxConnected.load()) {
            if (store != nullptr && std::find(store->texts.begin(), store->texts.end(), text) == store->texts.end())
                store->texts.push_back(text);
            return;
        }
    }
    if (record.kind == 2) {
        PendantRobots& robots = pendantRobots();
        if (robots.isModbusConnected()) robots.modbusWriteMessageText(record.text);
    }
    const int command = messageCommandOfKind(record.kind);
    if (command != 0)
        netPushSendCmd(command, static_cast<uint16_t>(std::min<size_t>(text.size(), 65535)), text.data(), false);
}

std::vector<std::string> offlineMessages(int kind)
{
    OfflineStore* store = storeOfKind(kind);
    if (store == nullptr) return {};
    std::lock_guard<std::mutex> guard(store->mutex);
    return std::vector<std::string>(store->texts.begin(), store->texts.end());
}

void clearOfflineMessages()
{
    for (OfflineStore* store : {&g_offlineErrorMsgs, &g_offlineWarningMsgs, &g_offlineInfoMsgs}) {
        std::lock_guard<std::mutex> guard(store->mutex);
        store->texts.clear();
    }
}

void PendantLink::sendMsgToTeachBox(const MessageRecord& record, bool keep) { deliverMessageToPendant(record, keep); }

void PendantLink::pushSendCmd(int code, uint16_t len, const char* data, bool front)
{
    netPushSendCmd(code, len, data, front);
}

void PendantLink::pushRecvCmd(int code, int len, const char* data, bool front)
{
    netPushRecvCmd(code, len, data, front);
}

bool PendantLink::isConnected() { return netConnected(); }

void PendantLink::restartLink(int mode) { netRestartLink(mode); }

void PendantLink::deadmanOffHandle() { DeadmanSupervisor::get().deadmanOffHandle(); }

void PendantLink::giveSemForJog(void* arg)
{
    DeadmanSupervisor::get().giveSemForJog(arg != nullptr ? *static_cast<int*>(arg) : 0);
}

void installPendantLink() { installPendantPort(&g_pendantLink); }
