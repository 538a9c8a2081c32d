#pragma once
// The pendant's command channel ("net", TCP port 6000): its connect and break handlers,
// operator-message delivery with the offline stores, and the entry points through which the
// rest of the system sends frames to the pendant and injects commands for the dispatcher.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/ports/pendant_port.h"
#include "pendant/socket_connection.h"

namespace Json {
class Value;
}
struct MessageRecord;

constexpr int CMD_MSG_ERROR = 0x2b03;
constexpr int CMD_MSG_WARNING = 0x2b04;
constexpr int CMD_MSG_INFO = 0x2b05;
constexpr int CMD_PENDANT_CONNECTED = 0x7278;
constexpr int CONNECT_SETTLE_MS = 1000;

// How long the connect handler lets a new pendant settle before it arms the link watchdog and
// sends what is waiting (CONNECT_SETTLE_MS). Tests that connect hundreds of times shorten it;
// the order of what follows is the same.
void setConnectSettleMs(int ms);

// The command handler of the channel (the dispatcher, installed from above it). Set it
// before startCommandChannel; the channel keeps the handler it found at its start.
using CommandHandler = std::function<void(CmdNode*)>;
void setCommandHandler(CommandHandler handler);

// Creates the channel and starts its tasks; false when it exists already or a task could not
// be started. Port 0 takes an ephemeral port (tests), see netBoundPort; tests may also
// shorten the link watchdog.
bool startCommandChannel(int port = PENDANT_COMMAND_PORT, uint32_t address = 0,
                         int linkTimeoutMs = DEFAULT_LINK_TIMEOUT_MS);
// Closes the channel for good and destroys it (tests; the process keeps its channel).
void stopCommandChannel();
bool commandChannelExists();
int netBoundPort();
// A pendant is connected to the command channel.
bool netConnected();
// Frames for the pendant, dropped while none is connected or before the channel exists.
void netPushSendCmd(int command, uint16_t length, const char* data, bool atFront);
// Commands for the dispatcher, run whether or not a pendant is connected; dropped before
// the channel exists.
void netPushRecvCmd(int command, int length, const char* data, bool atFront);
// Re-arms the 20 s link watchdog while a pendant is connected.
void netArmLinkWatchdog();
// Link-restart request: 0 closes the channel for good at once, 1 ends the current link.
void netRestartLink(int mode);

// The channel's connect and break handlers.
void doThingWhenConnection();
void doThingWhenBreak();

// The JSON object of a message record; nothing for code 0.
void messageRecordToJson(const MessageRecord& record, Json::Value& out);
// Frame command of a message kind, 0 for a kind that is not delivered.
int messageCommandOfKind(int kind);
// Delivers one message now, or keeps it (once per text) while no pendant is connected.
void deliverMessageToPendant(const MessageRecord& record, bool keepWhileOffline);
// Texts waiting in the offline store of a kind, oldest first.
std::vector<std::string> offlineMessages(int kind);
void clearOfflineMessages();

// The link's side of the foundation's pendant port.
class PendantLink : public PendantPort {
public:
    void sendMsgToTeachBox(const MessageRecord& record, bool keep) override;
    void pushSendCmd(int code, uint16_t len, const char* data, bool front) override;
    void pushRecvCmd(int code, int len, const char* data, bool front) override;
    bool isConnected() override;
    void restartLink(int mode) override;
    void deadmanOffHandle() override;
    void giveSemForJog(void* arg) override;
};

// The process-wide PendantLink, installed as the pendant port.
void installPendantLink();
